// The desktop program on the check side, on Qt's offscreen platform: an H.264
// MP4 made by ffmpeg from a burnt IYUV AVI opens read-only, steps and seeks
// back, shows the strip of the picture on screen, and Check Strips tells the
// sequence as `read` does.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSettings>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "app/goto_picture.h"
#include "app/host_services.h"
#include "app/media_picture.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "platform/messages.h"
#include "qt_app.h"
#include "res/resource.h"
#include "sequence_cases.h"
#include "strip_paste.h"
#include "ui/check_window.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"
#include "ui/vantrel_view.h"

namespace {

static auto* const kQtEnvironment = AddQtEnvironment();

constexpr int kPictures = 12;

class CTestDialogs : public IDialogs {
public:
    QStringList GetOpenFileNames(const QString& filter) override
    {
        m_strFilter = filter;
        if (m_answers.empty()) return {};
        QStringList answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    QString GetSaveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    int RunModal(QDialog&) override { return 0; }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
    std::deque<QStringList> m_answers;
    QString m_strFilter;  // of the last open dialog
};

class GuiCheckTest : public testing::Test {
protected:
    // A burnt IYUV AVI of 12 pictures and ffmpeg's H.264 copies of it, made once.
    static void SetUpTestSuite()
    {
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(s_dir + "/source.avi", 320, 240, kPictures);
        const std::string burnt = s_dir + "/burnt.avi";
        if (avitest::Shell(avitest::Quote(VANTREL_CLI) + " burn " + avitest::Quote(source) + " -o " +
                           avitest::Quote(burnt) + " 2>/dev/null") != 0)
            return;
        s_burnt = burnt;
        // Key pictures every 5 and reordered pictures: stepping back needs a seek.
        const std::string h264 = " -c:v libx264 -g 5 -bf 2 -pix_fmt yuv420p ";
        s_mp4 = s_dir + "/burnt.mp4";
        s_dropped = s_dir + "/dropped.mp4";
        if (avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) + h264 + avitest::Quote(s_mp4)) !=
                0 ||
            // Picture 5 left out: a drop in the chain.
            avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) +
                           " -vf \"select='not(eq(n,4))'\" -fps_mode vfr" + h264 + avitest::Quote(s_dropped)) != 0)
            s_mp4.clear();
    }
    void SetUp() override
    {
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(s_mp4.empty()) << "burn or ffmpeg failed";
        QSettings().clear();
        SetMessageSink(&m_messages);
        SetDialogs(&m_dialogs);
        m_app = std::make_unique<CVantrelApp>(MakeMainFrame);
        ASSERT_TRUE(m_app->InitInstance({}));
    }
    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<CCheckStripsWindow*>(window)) delete window;
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetDialogs(nullptr);
        SetMessageSink(nullptr);
    }
    CMainFrame* Main() { return TheMainFrame(); }
    CVantrelDoc* OpenWithCommand(const std::string& path)
    {
        m_dialogs.m_answers.push_back({QString::fromStdString(path)});
        Main()->RouteCommand(ID_FILE_OPEN);
        return Main()->GetActiveDocument();
    }
    bool Enabled(int id)
    {
        m_app->OnIdle();
        return Main()->FindAction(id)->isEnabled();
    }
    QString PaneText(int id)
    {
        m_app->OnIdle();
        return Main()->Pane(id)->text();
    }
    static QList<CCheckStripsWindow*> CheckWindows()
    {
        QList<CCheckStripsWindow*> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* check = qobject_cast<CCheckStripsWindow*>(window)) windows.append(check);
        return windows;
    }

    static std::string s_dir, s_burnt, s_mp4, s_dropped;
    CRecordingMessageSink m_messages;
    CTestDialogs m_dialogs;
    std::unique_ptr<CVantrelApp> m_app;
};
std::string GuiCheckTest::s_dir, GuiCheckTest::s_burnt, GuiCheckTest::s_mp4, GuiCheckTest::s_dropped;

TEST_F(GuiCheckTest, AnH264Mp4OpensReadOnlyWithItsCodecInTheFormatPane)
{
    CVantrelDoc* document = OpenWithCommand(s_mp4);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(m_messages.m_messages.empty());
    EXPECT_TRUE(m_dialogs.m_strFilter.startsWith("AVI container iYUV |*.avi|All videos|"));
    EXPECT_TRUE(document->IsReadOnly());
    EXPECT_EQ(document->GetTitle(), QString::fromStdString("Video - " + s_mp4 + " - Picture 1 of 12 (read-only)"));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE2), "Format 320 x 240, h264 yuv420p");
    // No bitmap's loading steps in the status pane, and the save command says why it is off.
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE1), "");
    EXPECT_TRUE(Main()->FindAction(ID_SAVE_TIMECODE)->toolTip().contains("read-only"));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), "Strip 1");
    EXPECT_FALSE(Enabled(ID_SAVE_TIMECODE));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_NEXT_FRAME));
    EXPECT_TRUE(Enabled(ID_CHECK_STRIPS));
    // The burnt IYUV AVI itself stays with the own reader, and can be saved.
    CVantrelDoc* avi = OpenWithCommand(s_burnt);
    ASSERT_NE(avi, nullptr);
    EXPECT_FALSE(avi->IsReadOnly());
    EXPECT_TRUE(Enabled(ID_SAVE_TIMECODE));
    EXPECT_FALSE(avi->GetTitle().contains("read-only"));
    EXPECT_FALSE(Main()->FindAction(ID_SAVE_TIMECODE)->toolTip().contains("read-only"));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), "Strip 1");
}

// The desktop entry passes every file chosen: each opens, and one that
// cannot leaves its message without stopping the others.
TEST_F(GuiCheckTest, EveryFileOnTheCommandLineOpens)
{
    const std::string missing = s_dir + "/missing.mp4";
    m_app.reset();
    m_app = std::make_unique<CVantrelApp>(MakeMainFrame);
    ASSERT_TRUE(m_app->InitInstance({QString::fromStdString(s_mp4), QString::fromStdString(missing),
                                     QString::fromStdString(s_burnt)}));
    ASSERT_EQ(Main()->Frames().size(), 2);
    EXPECT_EQ(Main()->Frames()[0]->GetActiveDocument()->GetPathName().toStdString(), s_mp4);
    EXPECT_EQ(Main()->Frames()[1]->GetActiveDocument()->GetPathName().toStdString(), s_burnt);
    EXPECT_EQ(m_messages.m_messages.size(), 1u);
}

// Every picture reached by stepping, jumping and stepping back is the one
// whose number was burned into it: with moves back to back, and with the
// event loop run between them, where the document decodes ahead.
TEST_F(GuiCheckTest, SteppingAndSeekingBackShowTheBurnedNumbers)
{
    CVantrelDoc* document = OpenWithCommand(s_mp4);
    ASSERT_NE(document, nullptr);
    struct Move {
        int command;  // 0: the check window's jump to picture
        int picture;
    };
    const Move moves[] = {{ID_NEXT_FRAME, 2},     {ID_NEXT_FRAME, 3},     {ID_LAST_FRAME, 12},
                          {ID_PREVIOUS_FRAME, 11}, {ID_PREVIOUS_FRAME, 10}, {0, 4},
                          {ID_PREVIOUS_FRAME, 3},  {0, 9},                 {ID_NEXT_FRAME, 10},
                          {ID_NEXT_FRAME, 11},     {ID_FIRST_FRAME, 1},    {ID_NEXT_FRAME, 2},
                          {ID_FIRST_FRAME, 1}};
    for (const bool idle : {false, true})
        for (const Move& move : moves) {
            if (move.command) Main()->RouteCommand(move.command);
            else document->GoToPicture(move.picture);
            EXPECT_EQ(document->m_pAVI->GetPictureNumber(), move.picture);
            const QString strip =
                move.picture == kPictures ? "Strip 12 (last)" : QString("Strip %1").arg(move.picture);
            EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), strip) << move.picture << (idle ? " (decoded ahead)" : "");
            if (idle) QCoreApplication::processEvents();
        }
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(GuiCheckTest, APictureWithoutAStripSaysSo)
{
    avitest::Layout layout;
    layout.pictures = 2;
    CVantrelDoc* document =
        OpenWithCommand(avitest::WriteFile(s_dir + "/plain.avi", avitest::MakeAvi(layout)));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), "No strip");
}

// Go to a strip number finds the picture that shows it, also past a drop,
// and says so when none does.
TEST_F(GuiCheckTest, GoToAStripShowsThePictureBurnedWithIt)
{
    CVantrelDoc* document = OpenWithCommand(s_dropped);
    ASSERT_NE(document, nullptr);
    struct Case {
        int strip, picture;  // the picture afterwards
        bool found;
    };
    const Case cases[] = {{3, 3, true}, {6, 5, true}, {12, 11, true}, {5, 11, false}, {1, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strip);
        m_messages.m_messages.clear();
        GoToTarget target;
        target.kind = GoToTarget::Kind::kStrip;
        target.number = c.strip;
        EXPECT_EQ(document->GoTo(target), c.found);
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), c.picture);
        if (c.found) {
            EXPECT_TRUE(m_messages.m_messages.empty());
            EXPECT_TRUE(PaneText(ID_STATUSBAR_PANE4).startsWith(QString("Strip %1").arg(c.strip)));
        } else {
            ASSERT_EQ(m_messages.m_messages.size(), 1u);
            EXPECT_EQ(m_messages.m_messages[0].text, "No picture shows strip 5.");
        }
    }
    EXPECT_FALSE(Main()->ProgressBar()->isVisible());
    EXPECT_FALSE(document->IsLoopRunning());
    // The time is the picture's own time stamp: after the drop it is the burned picture's time.
    GoToTarget target;
    target.number = 5;
    ASSERT_TRUE(document->GoTo(target));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE5), QString::fromUtf8("Picture 5 of 11 \u00b7 00:00:00.200"));
}

TEST_F(GuiCheckTest, CheckStripsTellsTheSequenceAndItsPlotGoesToAPicture)
{
    struct Case {
        std::string file;
        const char* name;
        int pictures, dropped;
        const char* last, *result;
    };
    const Case cases[] = {{s_mp4, "burnt.mp4", 12, 0, "seen", "complete"},
                          {s_dropped, "dropped.mp4", 11, 1, "seen", "faults"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVantrelDoc* document = OpenWithCommand(c.file);
        ASSERT_NE(document, nullptr);
        Main()->RouteCommand(ID_CHECK_STRIPS);
        EXPECT_FALSE(Main()->ProgressBar()->isVisible());
        EXPECT_TRUE(Enabled(ID_CHECK_STRIPS));
        const QList<CCheckStripsWindow*> windows = CheckWindows();
        ASSERT_EQ(windows.size(), 1);
        CCheckStripsWindow* window = windows.front();
        EXPECT_EQ(window->windowTitle(), QString("Check Strips - ") + c.name);
        EXPECT_EQ(window->SummaryText().toStdString(),
                  Format("pictures:      %d\nread:          %d\nunreadable:    0\nno strip:      0\n"
                         "damaged:       0\ndropped:       %d\nrepeated:      0\nout of order:  0\n"
                         "last flag:     %s\nresult:        %s\n",
                         c.pictures, c.pictures, c.dropped, c.last, c.result));
        // A click at the right end of the plot shows the last picture.
        CStripPlot* plot = window->Plot();
        plot->resize(400, 200);
        const int x = plot->width() - 9;
        ASSERT_EQ(plot->PictureAt(x), c.pictures);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 50), plot->mapToGlobal(QPointF(x, 50)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plot, &press);
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), c.pictures);
        EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), "Strip 12 (last)");
        EXPECT_EQ(plot->Current(), c.pictures);
        // The fault places: a click shows the picture, and the plot marks it.
        QListWidget* faults = window->Faults();
        ASSERT_EQ(faults->count(), 1);
        if (c.dropped) {
            EXPECT_EQ(faults->item(0)->text(), "Picture 5: strip 6 after a drop");
            emit faults->itemClicked(faults->item(0));
            EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 5);
            EXPECT_EQ(PaneText(ID_STATUSBAR_PANE4), "Strip 6");
            EXPECT_EQ(plot->Current(), 5);
        } else {
            EXPECT_EQ(faults->item(0)->text(), "No fault places");
        }
        delete window;
    }
    EXPECT_TRUE(m_messages.m_messages.empty());
}

TEST_F(GuiCheckTest, TheCheckWindowClosesByKeyAndWithItsDocument)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        ASSERT_NE(OpenWithCommand(s_mp4), nullptr);
        Main()->RouteCommand(ID_CHECK_STRIPS);
        ASSERT_EQ(CheckWindows().size(), 1);
        CCheckStripsWindow* window = CheckWindows().front();
        // From the list, which holds the focus in the window.
        QTest::keySequence(window->Faults(), keys);
        EXPECT_FALSE(window->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(CheckWindows().isEmpty());
    }
    Main()->RouteCommand(ID_CHECK_STRIPS);
    ASSERT_EQ(CheckWindows().size(), 1);
    Main()->RouteCommand(ID_FILE_CLOSE);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(CheckWindows().isEmpty());
}

TEST_F(GuiCheckTest, CtrlWClosesTheActiveDocumentsWindowAndNoOther)
{
    ASSERT_NE(OpenWithCommand(s_burnt), nullptr);
    ASSERT_NE(OpenWithCommand(s_mp4), nullptr);
    const QList<CChildFrame*> frames = Main()->Frames();
    ASSERT_EQ(frames.size(), 2);
    CChildFrame* active = Main()->GetActiveFrame();
    Main()->activateWindow();
    QCoreApplication::processEvents();
    QTest::keySequence(active->GetActiveView(), QKeySequence(Qt::CTRL | Qt::Key_W));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(Main()->Frames().size(), 1);
    EXPECT_EQ(Main()->Frames().front(), frames[frames.front() == active ? 1 : 0]);
}

TEST_F(GuiCheckTest, PauseStopsTheCheckAndTheSummarySaysSo)
{
    CVantrelDoc* document = OpenWithCommand(s_mp4);
    ASSERT_NE(document, nullptr);
    bool progressShown = false, checkOff = true;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            progressShown = Main()->ProgressBar()->isVisible();
            checkOff = !Main()->IsEnabled(ID_CHECK_STRIPS) && !Main()->IsEnabled(ID_NEXT_FRAME);
            Main()->RouteCommand(ID_PAUSE);
        },
        Qt::QueuedConnection);
    Main()->RouteCommand(ID_CHECK_STRIPS);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(checkOff);
    const QList<CCheckStripsWindow*> windows = CheckWindows();
    ASSERT_EQ(windows.size(), 1);
    const QString summary = windows.front()->SummaryText();
    EXPECT_TRUE(summary.startsWith("pictures:      1\n")) << summary.toStdString();
    EXPECT_TRUE(summary.endsWith("result:        stopped early\nstopped:       paused after 1 pictures.\n"))
        << summary.toStdString();
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 1);
    EXPECT_TRUE(Enabled(ID_CHECK_STRIPS));
    // The long value wraps under its column, not under the names.
    QTextEdit* text = windows.front()->Summary();
    windows.front()->show();
    QCoreApplication::processEvents();
    const QTextBlock stopped = text->document()->findBlock(static_cast<int>(summary.indexOf("stopped:")));
    ASSERT_GE(stopped.layout()->lineCount(), 2);
    const qreal column = text->fontMetrics().horizontalAdvance(QString(15, 'x'));
    EXPECT_NEAR(stopped.layout()->lineAt(1).x(), column, 1.0);
    EXPECT_NEAR(stopped.layout()->lineAt(0).x(), 0, 1.0);
}

// The command line, its HTML report and the desktop judge a sequence of
// strip numbers by one rule: the same counts and the same marked pictures.
TEST_F(GuiCheckTest, TheThreeViewsTellOneSequence)
{
    // A step letter per picture from notes on some of them; the rest in order.
    const auto stepOf = [](const std::string& note) {
        return note.find("after a drop") != std::string::npos   ? 'g'
               : note.find("repeated") != std::string::npos     ? 'r'
               : note.find("out of order") != std::string::npos ? 'b'
                                                                 : '-';
    };
    int index = 0;
    for (const avitest::SequenceCase& c : avitest::SequenceCases()) {
        SCOPED_TRACE(c.what);
        const std::string base = s_dir + "/sequence" + std::to_string(++index);
        const std::string y4m = avitest::WriteStripY4m(base + ".y4m", c.numbers), html = base + ".html";
        ASSERT_FALSE(y4m.empty());
        const size_t pictures = c.numbers.size();

        // read: the counts of its JSON summary; its report: the pictures it lists.
        const avitest::CommandResult read = avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " read " +
                                                                avitest::Quote(y4m) + " --json --html " +
                                                                avitest::Quote(html) + " 2>/dev/null");
        const auto count = [&](const char* key) {
            std::smatch m;
            const std::regex pattern(std::string("\"") + key + "\":\\s*(\\d+)");
            return std::regex_search(read.output, m, pattern) ? std::stoi(m[1]) : -1;
        };
        EXPECT_EQ(count("dropped"), c.dropped) << read.output;
        EXPECT_EQ(count("repeated"), c.repeated);
        EXPECT_EQ(count("out_of_order"), c.outOfOrder);
        EXPECT_EQ(read.exitCode, c.complete ? 0 : 3);
        const avitest::Bytes page = avitest::ReadFile(html);
        const std::string report(page.begin(), page.end());
        const size_t table = report.find("<table id=\"worst\"");
        std::string reported(pictures, 'o');
        if (table != std::string::npos) {
            const std::string rows = report.substr(table, report.find("</table>", table) - table);
            const std::regex row("<tr><td>(\\d+)</td>(?:<td>[^<]*</td>){3}<td>([^<]*)</td></tr>");
            for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row); it != std::sregex_iterator(); ++it)
                reported.at(std::stoul((*it)[1]) - 1) = stepOf((*it)[2]);
        }
        EXPECT_EQ(reported, c.steps);

        // The desktop: the summary's counts and the fault places of Check Strips.
        CVantrelDoc* document = OpenWithCommand(y4m);
        ASSERT_NE(document, nullptr);
        Main()->RouteCommand(ID_CHECK_STRIPS);
        const QList<CCheckStripsWindow*> windows = CheckWindows();
        ASSERT_EQ(windows.size(), 1);
        const std::string summary = windows.front()->SummaryText().toStdString();
        for (const auto& [key, value] : {std::pair{"dropped:", c.dropped}, std::pair{"repeated:", c.repeated},
                                         std::pair{"out of order:", c.outOfOrder}})
            EXPECT_NE(summary.find(key + std::string(14 - std::strlen(key) + 1, ' ') + std::to_string(value) + "\n"),
                      std::string::npos)
                << key << "\n" << summary;
        std::string shown(pictures, 'o');
        QListWidget* faults = windows.front()->Faults();
        const std::regex place("Pictures? (\\d+)(?: to (\\d+))?: (.*)");
        for (int i = 0; i < faults->count(); ++i) {
            const std::string text = faults->item(i)->text().toStdString();
            std::smatch m;
            if (!std::regex_match(text, m, place)) continue;
            const size_t first = std::stoul(m[1]), last = m[2].matched ? std::stoul(m[2]) : first;
            for (size_t p = first; p <= last; ++p) shown.at(p - 1) = stepOf(m[3]);
        }
        EXPECT_EQ(shown, c.steps);
        // The plot rises on through a wrap: its axis spans a few numbers, not
        // the whole count of the strip.
        const CStripPlot* plot = windows.front()->Plot();
        EXPECT_LE(plot->High() - plot->Low(), static_cast<int64_t>(2 * pictures));
        delete windows.front();
        document->OnCloseDocument();
    }
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// Pictures the decoder failed on count in Check Strips as in read: every
// line of the check's summary is one of read's, the damaged count included,
// and they are fault places without a number.
TEST_F(GuiCheckTest, CheckStripsCountsDamagedPicturesAsReadDoes)
{
    // Every seventh byte of the seventh packet changed, coded on one thread: the same bytes everywhere.
    const std::string noise = s_dir + "/noise.ts";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(s_burnt) +
                             " -c:v libx264 -threads 1 -pix_fmt yuv420p"
                             " -bsf:v 'noise=amount=if(eq(n\\,6)\\,7\\,0)' -f mpegts " +
                             avitest::Quote(noise)),
              0);
    const avitest::CommandResult read = avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " read " +
                                                            avitest::Quote(noise) + " --quiet 2>/dev/null");
    EXPECT_EQ(read.exitCode, 3) << read.output;
    CVantrelDoc* document = OpenWithCommand(noise);
    ASSERT_NE(document, nullptr);
    Main()->RouteCommand(ID_CHECK_STRIPS);
    const QList<CCheckStripsWindow*> windows = CheckWindows();
    ASSERT_EQ(windows.size(), 1);
    const std::string summary = windows.front()->SummaryText().toStdString();
    EXPECT_EQ(summary.find("damaged:       0\n"), std::string::npos) << summary;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(read.output.find(line + "\n"), std::string::npos) << line << "\n" << read.output;
    QListWidget* faults = windows.front()->Faults();
    ASSERT_GT(faults->count(), 0);
    EXPECT_NE(faults->item(0)->text().indexOf("no number"), -1) << faults->item(0)->text().toStdString();
    delete windows.front();
    document->OnCloseDocument();
}

// The display colour (B, G, R) of a studio-range BT.601 sample, worked out
// in floating point.
std::array<int, 3> DisplayBgr(int y, int cb, int cr)
{
    const double k = 255.0 / 219.0;
    const auto byte = [](double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte((y + 1.734375 * (cb - 128) - 16) * k),
            byte((y - 0.69921875 * (cr - 128) - 0.3359375 * (cb - 128) - 16) * k),
            byte((y + 1.37109375 * (cr - 128) - 16) * k)};
}

// Whether the matrix pixel at (x, row) shows the colour within one step.
bool Shows(const CMediaPicture& picture, int x, int row, const std::array<int, 3>& bgr)
{
    const BYTE* px = picture.m_ppMatrix[row] + 3 * x;
    for (int i = 0; i < 3; ++i)
        if (std::abs(px[i] - bgr[i]) > 1) return false;
    return true;
}

// The picture on screen holds the decoded samples, each chroma sample over
// the pixels it stands for, and shows their colours. Pixels go to the
// display in pairs counted over the whole picture (across lines when the
// width is odd): each shows the Cb of its pair's first pixel and the Cr of
// the second. The last pixel of an odd count has no pair: it shows its own
// Cb and the Cr of the pair before it.
struct Layout {
    const char* name;
    const char* pixelFormat;
    int width, height;
    int chromaShiftX, chromaShiftY;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class MediaPictureLayout : public testing::TestWithParam<Layout> {};

TEST_P(MediaPictureLayout, PlanesAndMatrixHoldTheDecodedPicture)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Layout& layout = GetParam();
    const std::string dir = avitest::TempDir();
    const std::string path = dir + "/" + layout.name + ".mkv";
    const int w = layout.width, h = layout.height;
    constexpr int kShown = 3;
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
                             std::to_string(h) + ":rate=25 -frames:v 4 -c:v ffv1 -pix_fmt " + layout.pixelFormat +
                             " " + avitest::Quote(path)),
              0);
    const avitest::Bytes raw = avitest::FfmpegDecode(path, layout.pixelFormat);
    const int cw = -((-w) >> layout.chromaShiftX), ch = -((-h) >> layout.chromaShiftY);
    const size_t pictureBytes = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
    ASSERT_EQ(raw.size(), 4 * pictureBytes);
    const uint8_t* y = raw.data() + (kShown - 1) * pictureBytes;
    const uint8_t* cb = y + static_cast<size_t>(w) * h;
    const uint8_t* cr = cb + static_cast<size_t>(cw) * ch;

    CRecordingMessageSink messages;
    SetMessageSink(&messages);
    {
        CMediaPicture picture;
        ASSERT_TRUE(picture.LoadPicture(path));
        ASSERT_TRUE(picture.GotoPicture(kShown));
        ASSERT_TRUE(picture.HasYCbCrPlanes());
        int wrong = 0;
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                const size_t at = static_cast<size_t>(row) * w + x;
                const size_t c = static_cast<size_t>(row >> layout.chromaShiftY) * cw + (x >> layout.chromaShiftX);
                wrong += picture.m_pY[at] != y[at] << 8 || picture.m_pCb[at] != cb[c] << 8 ||
                         picture.m_pCr[at] != cr[c] << 8;
            }
        EXPECT_EQ(wrong, 0);
        const auto chroma = [&](const uint8_t* plane, size_t n) {
            const size_t row = n / w, x = n % w;
            return plane[(row >> layout.chromaShiftY) * cw + (x >> layout.chromaShiftX)];
        };
        const size_t pairs = static_cast<size_t>(w) * h / 2;
        for (size_t n = 0; n < 2 * pairs; ++n) {
            const size_t even = n & ~size_t(1);
            const int row = static_cast<int>(n / w), x = static_cast<int>(n % w);
            wrong += !Shows(picture, x, row, DisplayBgr(y[n], chroma(cb, even), chroma(cr, even + 1)));
        }
        if (const size_t last = static_cast<size_t>(w) * h - 1; last % 2 == 0)
            wrong += !Shows(picture, w - 1, h - 1, DisplayBgr(y[last], chroma(cb, last), chroma(cr, last - 1)));
        EXPECT_EQ(wrong, 0);
    }
    SetMessageSink(nullptr);
    EXPECT_TRUE(messages.m_messages.empty());
    std::filesystem::remove_all(dir);
}

// Flat pictures of named colours, coded by ffmpeg: each shows on screen as
// that colour, within the rounding of its trip through YCbCr.
TEST(MediaPictureColours, NamedColoursShowAsThemselves)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = avitest::TempDir();
    const struct {
        const char* name;
        int r, g, b;
    } colours[] = {{"black", 0, 0, 0},   {"white", 255, 255, 255}, {"red", 255, 0, 0},  {"lime", 0, 255, 0},
                   {"blue", 0, 0, 255}, {"yellow", 255, 255, 0}, {"gray", 128, 128, 128}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".mkv";
        ASSERT_EQ(avitest::Shell(std::string("ffmpeg -v error -nostdin -y -f lavfi -i color=c=") + c.name +
                                 ":size=16x8:rate=25 -frames:v 1 -c:v ffv1 -pix_fmt yuv420p " + avitest::Quote(path)),
                  0);
        CMediaPicture picture;
        ASSERT_TRUE(picture.LoadPicture(path));
        ASSERT_TRUE(picture.GotoPicture(1));
        for (const auto& [x, row] : {std::pair{0, 0}, std::pair{15, 7}, std::pair{7, 4}}) {
            const BYTE* px = picture.m_ppMatrix[row] + 3 * x;
            EXPECT_NEAR(px[2], c.r, 3) << x << ", " << row;
            EXPECT_NEAR(px[1], c.g, 3) << x << ", " << row;
            EXPECT_NEAR(px[0], c.b, 3) << x << ", " << row;
        }
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MediaPictureLayout,
                         testing::Values(Layout{"Yuv420", "yuv420p", 64, 36, 1, 1},
                                         Layout{"Yuv420OddSize", "yuv420p", 33, 17, 1, 1},
                                         Layout{"Yuv422", "yuv422p", 34, 18, 1, 0},
                                         Layout{"Yuv444OddSize", "yuv444p", 33, 17, 0, 0}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
