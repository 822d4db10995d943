// The application and its documents without any window: a main window that
// notes what it is asked and what the documents tell it. This program links
// app/ alone, so it also shows that app/ needs nothing of ui/.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_services.h"
#include "app/main_window.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "ffmpeg.h"
#include "platform/messages.h"
#include "qt_app.h"
#include "res/resource.h"

namespace {
[[maybe_unused]] auto* const g_qt = AddQtEnvironment();

// Answers the time code dialog with one choice, noting each opening.
class CFakeTimecodeDialog : public ITimecodeDialog {
public:
    CFakeTimecodeDialog(const TimecodeChoice& answer, int& runs) : m_answer(answer), m_runs(runs) {}
    bool Run(TimecodeChoice& choice) override
    {
        ++m_runs;
        choice = m_answer;
        return true;
    }

private:
    TimecodeChoice m_answer;
    int& m_runs;
};

// Holds the documents itself and notes, in order, what it is asked and what they tell it.
class CFakeMainWindow : public IMainWindow {
public:
    std::vector<std::string> m_log;
    // The raw video dialog's answer (none cancels) and the proposal it was given.
    std::optional<InputFormat> m_rawAnswer;
    InputFormat m_rawProposal;
    TimecodeChoice m_timecodeAnswer;
    int m_nTimecodeDialogs = 0, m_nTimecodeRuns = 0;
    int m_nLowest = 0, m_nFrames = 0;
    unsigned m_nFirst = 0;

    bool Create() override { return true; }
    void Show() override {}
    void Close() override { m_log.push_back("close"); }
    void OnIdleUpdate() override {}
    void PostCommand(int id) override { m_log.push_back("post " + std::to_string(id)); }
    bool OriginalSize() const override { return false; }
    bool RealTime() const override { return false; }

    void AddDocument(std::unique_ptr<CVantrelDoc> document) override
    {
        m_log.push_back("add");
        CVantrelDoc* added = document.get();
        QObject::connect(added, &CVantrelDoc::TitleChanged, [this, added] {
            m_log.push_back("title " + added->GetTitle().toStdString());
        });
        QObject::connect(added, &CVantrelDoc::Opened, [this] { m_log.push_back("opened"); });
        QObject::connect(added, &CVantrelDoc::RepaintRequested, [this] { m_log.push_back("repaint"); });
        QObject::connect(added, &CVantrelDoc::Progress, [this](int done, int total, const QString&) {
            m_log.push_back("progress " + std::to_string(done) + " of " + std::to_string(total));
        });
        QObject::connect(added, &CVantrelDoc::ProgressEnded, [this] { m_log.push_back("progress ended"); });
        m_documents.push_back({std::move(document), false});
    }
    void ShowDocument(CVantrelDoc& document) override
    {
        m_log.push_back("show");
        Find(document)->shown = true;
    }
    void ActivateDocument(CVantrelDoc&) override { m_log.push_back("activate"); }
    bool CloseDocument(CVantrelDoc& document) override
    {
        if (!document.CanCloseFrame()) return false;
        DeleteDocument(document);
        return true;
    }
    void DeleteDocument(CVantrelDoc& document) override
    {
        m_log.push_back("delete");
        m_documents.erase(Find(document));
    }
    std::vector<CVantrelDoc*> Documents() const override
    {
        std::vector<CVantrelDoc*> documents;
        for (const Entry& entry : m_documents)
            if (entry.shown) documents.push_back(entry.document.get());
        return documents;
    }
    std::optional<InputFormat> AskRawFormat(const std::string& fileName, int64_t length,
                                            const InputFormat& proposal) override
    {
        m_log.push_back("raw " + fileName + " " + std::to_string(length));
        m_rawProposal = proposal;
        return m_rawAnswer;
    }
    std::unique_ptr<ITimecodeDialog> MakeTimecodeDialog(int lowest, unsigned first, int frames) override
    {
        ++m_nTimecodeDialogs;
        m_nLowest = lowest;
        m_nFirst = first;
        m_nFrames = frames;
        return std::make_unique<CFakeTimecodeDialog>(m_timecodeAnswer, m_nTimecodeRuns);
    }

    // How many times entry was noted.
    long Count(const std::string& entry) const { return std::count(m_log.begin(), m_log.end(), entry); }

private:
    struct Entry {
        std::unique_ptr<CVantrelDoc> document;
        bool shown;
    };
    std::vector<Entry>::iterator Find(const CVantrelDoc& document)
    {
        return std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const Entry& entry) { return entry.document.get() == &document; });
    }
    std::vector<Entry> m_documents;
};

// The save dialog's answers in order; none cancels.
class CFakeDialogs : public IDialogs {
public:
    std::deque<QString> m_saveAs;
    QStringList GetOpenFileNames(const QString&) override { return {}; }
    QString GetSaveFileName(const QString&, const QString&, const QString&, const QString&) override
    {
        if (m_saveAs.empty()) return {};
        const QString answer = m_saveAs.front();
        m_saveAs.pop_front();
        return answer;
    }
    int RunModal(QDialog&) override { return QDialog::Rejected; }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
};

class GuiAppTest : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        SetMessageSink(&m_messages);
        SetDialogs(&m_dialogs);
        m_dir = avitest::TempDir();
        m_app = std::make_unique<CVantrelApp>([this] {
            auto window = std::make_unique<CFakeMainWindow>();
            m_window = window.get();
            return window;
        });
        ASSERT_TRUE(m_app->InitInstance({}));
    }
    void TearDown() override
    {
        m_app.reset();
        SetDialogs(nullptr);
        SetMessageSink(nullptr);
    }
    QString Avi(const std::string& name, int pictures, int width = 64, int height = 48)
    {
        avitest::Layout layout;
        layout.pictures = pictures;
        layout.width = width;
        layout.height = height;
        return QString::fromStdString(avitest::WriteFile(m_dir + "/" + name, avitest::MakeAvi(layout)));
    }

    CRecordingMessageSink m_messages;
    CFakeDialogs m_dialogs;
    std::string m_dir;
    std::unique_ptr<CVantrelApp> m_app;
    CFakeMainWindow* m_window = nullptr;
};

}  // namespace

// A file opens in a window of its own, shown once the document has opened and
// taken the file's name; asked again, the window is activated, and a file that
// does not open leaves no window.
TEST_F(GuiAppTest, AFileOpensInAWindowOfItsOwnOnceAndWhatFailsLeavesNone)
{
    const QString path = Avi("clip.avi", 5);
    CVantrelDoc* document = m_app->OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    const std::vector<std::string>& log = m_window->m_log;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "add");
    EXPECT_EQ(log.back(), "show");
    const auto at = [&log](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    EXPECT_LT(at("opened"), at("show"));
    EXPECT_LT(at("title clip.avi"), at("show"));
    EXPECT_EQ(document->GetTitle(), "clip.avi");
    EXPECT_EQ(m_app->RecentFiles(), QStringList{QFileInfo(path).absoluteFilePath()});

    EXPECT_EQ(m_app->OpenDocumentFile(path), document);
    EXPECT_EQ(m_window->Count("add"), 1);
    EXPECT_EQ(m_window->Count("activate"), 1);

    m_window->m_log.clear();
    EXPECT_EQ(m_app->OpenDocumentFile(QString::fromStdString(m_dir + "/missing.avi")), nullptr);
    EXPECT_EQ(m_window->m_log, (std::vector<std::string>{"add", "delete"}));
    EXPECT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_window->Documents(), std::vector<CVantrelDoc*>{document});
}

// A step repaints the views and retitles the windows; Exit closes the main window.
TEST_F(GuiAppTest, TheDocumentTellsItsWindowsAndTheApplicationItsMainWindow)
{
    CVantrelDoc* document = m_app->OpenDocumentFile(Avi("steps.avi", 3));
    ASSERT_NE(document, nullptr);
    m_window->m_log.clear();
    EXPECT_TRUE(RouteCommand({document, m_window, m_app.get()}, ID_NEXT_FRAME));
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 2);
    EXPECT_EQ(m_window->Count("repaint"), 1);
    EXPECT_EQ(m_window->m_log.front(), "title " + document->GetTitle().toStdString());
    EXPECT_NE(document->GetTitle().indexOf("Picture 2 of 3"), -1);

    EXPECT_TRUE(RouteCommand({document, m_window, m_app.get()}, ID_APP_EXIT));
    EXPECT_EQ(m_window->m_log.back(), "close");
}

// The save asks its range through the main window's time code dialog, the
// same dialog again after a refused target, and writes what `burn` writes
// for that range and position; its progress reaches the main window, and the
// copy is reopened at the first picture with a strip.
TEST_F(GuiAppTest, SaveWithTimeCodeAsksThroughTheMainWindowAndReopensTheCopy)
{
    const QString path = Avi("source.avi", 5, 192, 96);  // wide enough for the strip
    const std::string byCli = m_dir + "/cli.avi";
    ASSERT_EQ(avitest::Shell(std::string("'") + VANTREL_CLI + "' burn --first 2 --last 4 --position 50 '" +
                             path.toStdString() + "' -o '" + byCli + "' >/dev/null 2>&1"),
              0);
    CVantrelDoc* document = m_app->OpenDocumentFile(path);
    ASSERT_NE(document, nullptr);
    document->GoToPicture(3);
    m_window->m_timecodeAnswer = {2, 4, 50, false};
    const QString copy = QString::fromStdString(m_dir + "/copy.avi");
    m_dialogs.m_saveAs = {path, copy};
    m_window->m_log.clear();
    document->OnSaveTimeCode();

    EXPECT_EQ(m_window->m_nTimecodeDialogs, 1);
    EXPECT_EQ(m_window->m_nTimecodeRuns, 2);  // the source refused as the target
    EXPECT_EQ(m_window->m_nLowest, 1);
    EXPECT_EQ(m_window->m_nFirst, 3u);
    EXPECT_EQ(m_window->m_nFrames, 5);
    EXPECT_EQ(m_messages.Texts().size(), 1u);  // the refused target's
    EXPECT_TRUE(avitest::ReadFile(copy.toStdString()) == avitest::ReadFile(byCli)) << "the copy is not burn's";
    EXPECT_TRUE(std::any_of(m_window->m_log.begin(), m_window->m_log.end(), [](const std::string& entry) {
        return entry.rfind("progress ", 0) == 0 && entry.find(" of 5") != std::string::npos;
    }));
    EXPECT_EQ(m_window->Count("progress ended"), 1);
    EXPECT_EQ(m_window->m_log.back(), "post " + std::to_string(ID_REOPEN_TIMECODE_COPY));
    EXPECT_EQ(m_app->m_strReopenPath, copy);
    EXPECT_EQ(m_app->m_nReopenPicture, 2);

    m_app->OnReopenTimecodeCopy();
    CVantrelDoc* reopened = m_app->OpenDocumentFile(copy);
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, document);
    EXPECT_EQ(reopened->m_pAVI->GetPictureNumber(), 2);
}

// A raw file's layout is asked through the main window, proposed as given last.
TEST_F(GuiAppTest, ARawFileAsksItsLayoutProposingTheOneGivenLast)
{
    const auto raw = [this](const std::string& name) {
        const std::string path = m_dir + "/" + name;
        avitest::WriteFile(path, avitest::Bytes(64 * 48 * 3 / 2 * 2, 0x80));
        return QString::fromStdString(path);
    };
    EXPECT_EQ(m_app->OpenDocumentFile(raw("cancelled.yuv")), nullptr);
    EXPECT_EQ(m_window->Count("raw cancelled.yuv 9216"), 1);
    EXPECT_EQ(m_window->m_rawProposal.width, 0);
    EXPECT_EQ(m_window->m_rawProposal.pixelFormat, "");  // the dialog's own

    m_window->m_rawAnswer = InputFormat{"", 64, 48, "yuv420p", "25"};
    CVantrelDoc* first = m_app->OpenDocumentFile(raw("first.yuv"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_pAVI->GetPictureCount(), 2);
    ASSERT_NE(first->RawFormat(), nullptr);
    EXPECT_EQ(first->RawFormat()->width, 64);

    m_window->m_rawAnswer.reset();
    EXPECT_EQ(m_app->OpenDocumentFile(raw("second.yuv")), nullptr);
    EXPECT_EQ(m_window->m_rawProposal.width, 64);
    EXPECT_EQ(m_window->m_rawProposal.height, 48);
    EXPECT_EQ(m_window->m_rawProposal.pixelFormat, "yuv420p");
    EXPECT_EQ(m_window->m_rawProposal.rate, "25");
}
