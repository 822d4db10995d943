// Save with time code from the desktop: proposed names, both dialogs answered
// in code, the copy reopened at the first marked picture, and a close during
// the copy; Y4M and raw files of every depth burned in place.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/host_services.h"
#include "app/pacing.h"
#include "app/save_timecode.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "ffmpeg.h"
#include "qt_app.h"
#include "res/resource.h"
#include "timecode/timecode.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"
#include "ui/raw_video_dialog.h"
#include "ui/timecode_dialog.h"
#include "ui/vantrel_view.h"
#include "yuv/yuv_file.h"

namespace fs = std::filesystem;

namespace {
// The initializer runs before main, so the Qt environment is registered with the test framework
// before any test starts; the pointer itself is not read afterwards.
[[maybe_unused]] auto* const g_qt = AddQtEnvironment();

// The save under test stores its output directory under this key. SetUp and TearDown both remove
// it, so a directory remembered by one test does not turn up as the proposal in the next.
const QString kOutDirKey = "MAIN DLG TIMECODE DATA/AVI_OUT_DIR";

// Answers the dialogs in place of a person and notes what they were shown.
class FakeDialogs : public IDialogs {
public:
    // Time code dialog: the edits to type before OK; no answer cancels.
    std::optional<std::pair<QString, QString>> m_range;
    // Save dialog: the path to choose; empty cancels.
    QString m_saveAs;
    // Called from inside GetSaveFileName, before the copy has begun. Tests queue a zero timer
    // here, which fires once the copy itself turns the event loop. The callbacks capture locals by
    // reference, so a test that saves a second time sets this to nullptr first.
    std::function<void()> m_duringSaveDialog;
    // How many times the time code dialog is answered with OK before it is cancelled.
    int m_nAccepts = -1;
    // The audio mark's check box is clicked before OK.
    bool m_bAudioMark = false;
    // First and last as the time code dialog showed them, each time it opened.
    std::vector<std::pair<QString, QString>> m_typed;

    QStringList m_shown;  // class names of the modal dialogs run
    int m_nSaveDialogs = 0;
    // Starts as true so that a test expecting false fails when the time code dialog was not run at
    // all.
    bool m_bSaveEnabledDuringDialog = true;
    // The arguments of the latest GetSaveFileName call; each call overwrites them.
    QString m_directory, m_fileName, m_filter, m_suffix;

    QStringList GetOpenFileNames(const QString&) override { return {}; }
    QString GetSaveFileName(const QString& directory, const QString& fileName, const QString& filter,
                            const QString& suffix) override
    {
        ++m_nSaveDialogs;
        m_directory = directory;
        m_fileName = fileName;
        m_filter = filter;
        m_suffix = suffix;
        // Runs after the arguments are noted and before m_saveAs is read, so the hook sees this
        // call's arguments and could still change the answer.
        if (m_duringSaveDialog) m_duringSaveDialog();
        return m_saveAs;
    }
    // Raw video dialog: width, height, pixel format and rate to give before OK; none cancels.
    std::optional<std::array<QString, 4>> m_raw;

    // Answers without a nested event loop: the dialog is shown, its fields are found by object
    // name and filled, and accept() or reject() is called directly. The return value is read from
    // result(), so the caller gets what the dialog made of the answer, not an assumed OK.
    int RunModal(QDialog& dialog) override
    {
        // Noted before the type is looked at, so dialogs this class has no answer for are recorded
        // too.
        m_shown << dialog.metaObject()->className();
        if (auto* raw = dynamic_cast<CRawVideoDlg*>(&dialog)) {
            raw->show();
            if (!m_raw) {
                raw->reject();
                return raw->result();
            }
            raw->findChild<QLineEdit*>("1020")->setText((*m_raw)[0]);
            raw->findChild<QLineEdit*>("1021")->setText((*m_raw)[1]);
            raw->findChild<QComboBox*>("1022")->setCurrentText((*m_raw)[2]);
            raw->findChild<QLineEdit*>("1023")->setText((*m_raw)[3]);
            raw->accept();
            return raw->result();
        }
        auto* timecode = dynamic_cast<CTimecodeInsertion_Dlg*>(&dialog);
        // A dialog of another kind, such as the about box, is not shown and counts as cancelled;
        // its entry in m_shown is all a test can check.
        if (!timecode) return QDialog::Rejected;
        // The idle pass brings the actions up to date while the dialog counts as open. Without it
        // the next line would read the state from before the command.
        TheApp()->OnIdle();
        m_bSaveEnabledDuringDialog = TheMainFrame()->FindAction(ID_SAVE_TIMECODE)->isEnabled();
        timecode->show();
        // The edits' names run against their meaning: 1001 holds the first picture and 1000 the
        // last. They are read before anything is typed, so the first entry is the dialog's own
        // proposal and a later one shows what it came back with.
        m_typed.push_back({timecode->findChild<QLineEdit*>("1001")->text(), timecode->findChild<QLineEdit*>("1000")->text()});
        // With -1 the count moves away from 0, so the dialog is accepted each time. With 1 the
        // first opening compares 1 with 0, accepts and leaves 0; the second finds 0 and cancels.
        // Without a range the count is not touched.
        if (!m_range || m_nAccepts-- == 0) {
            timecode->reject();
        } else {
            timecode->findChild<QLineEdit*>("1001")->setText(m_range->first);
            timecode->findChild<QLineEdit*>("1000")->setText(m_range->second);
            // click() toggles the box, so this turns the mark on provided the dialog opened with
            // it unchecked.
            if (m_bAudioMark)
                timecode->findChild<QCheckBox*>(QString::number(CTimecodeInsertion_Dlg::IDC_AUDIO_MARK))->click();
            timecode->accept();
        }
        return timecode->result();
    }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
};

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened gives
    // an empty string, so a test sees a wrong size or content and not an exception.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pictures of the layout back to back: gentle slopes that move from picture
// to picture (the strip reader needs no flat ground, but no noise either),
// with the bits below the upper 8 from each sample's place; above 8 bits
// two bytes, little-endian.
std::string YuvPictures(const YuvLayout& l, int pictures)
{
    std::string out;
    // Plane 0 is luma at full size, planes 1 and 2 are chroma at the layout's reduced size; a mono
    // layout has luma alone.
    const int planes = l.mono ? 1 : 3;
    for (int n = 0; n < pictures; ++n) {
        for (int c = 0; c < planes; ++c) {
            const int w = c ? l.ChromaWidth() : l.width, h = c ? l.ChromaHeight() : l.height;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // For x 77, y 50 in the second picture's luma (n 1, c 0) this gives (77 + 50 +
                    // 8) / 2 = 67. The next picture is 4 levels brighter at the same place, and
                    // each chroma plane is offset by 20 more, so a mix-up of pictures or planes
                    // shows.
                    const unsigned high = static_cast<unsigned>((x + y + 8 * n + 40 * c) / 2 % 256);
                    // At 10 bits the example goes on as 67 << 2 | 435 % 4 = 268 | 3 = 271, stored
                    // as bytes 0x0F, 0x01. At 8 bits the modulus is 1, so the low part is 0 and
                    // the value is the upper 8 bits alone.
                    const unsigned v = high << (l.depth - 8) | static_cast<unsigned>(x * 5 + y) % (1u << (l.depth - 8));
                    out += static_cast<char>(v & 0xFF);
                    if (l.depth > 8) out += static_cast<char>(v >> 8);
                }
            }
        }
    }
    return out;
}

// Every byte of the copy is its source's, except in the strip's lines of the
// pictures first ... last (at payload + k * step), where some differ.
void ExpectOnlyStripLinesChanged(const std::string& source, const std::string& copy, const YuvLayout& l,
                                 size_t payload, size_t step, int first, int last, int position = 94)
{
    // Equal sizes come first because the loop below indexes both strings by the source's length. A
    // failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(copy.size(), source.size());
    const int cell = CTimeCode::CellSizeFor(l.width);
    // Just the vertical place is taken. The check works on whole lines, so it does not notice
    // where along a line the strip begins or ends.
    const int top = CTimeCode::Place(l.width, l.height, cell, position).y;
    const size_t sample = static_cast<size_t>(l.SampleBytes()), lumaLine = l.width * sample;
    const size_t chromaLine = l.ChromaWidth() * sample;
    // Where each plane starts in a picture and the strip's lines in it.
    std::vector<std::pair<size_t, size_t>> strip{{top * lumaLine, (top + cell) * lumaLine}};
    // Luma's lines are already in the list; the two chroma planes follow it in the picture, and a
    // mono layout adds none.
    for (size_t plane = 0; plane < (l.mono ? 0u : 2u); ++plane) {
        const size_t base = l.LumaBytes() + plane * l.ChromaBytes();
        strip.emplace_back(base + (top >> l.shiftY) * chromaLine,
                           base + (((top + cell - 1) >> l.shiftY) + 1) * chromaLine);
    }
    // Indexed by picture number, which starts at 1, so index 0 stays unused.
    std::vector<int> changed(static_cast<size_t>(last) + 2, 0);
    for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == copy[i]) continue;
        // Bytes ahead of the first picture must be identical. The check also has to precede the
        // subtraction below, which is unsigned and would wrap for a smaller i.
        ASSERT_GE(i, payload) << "header byte " << i;
        // A step may be longer than a picture. For Y4M it includes the next picture's frame
        // header, whose offsets lie behind the last plane and outside every strip range, so a
        // changed frame header fails as well.
        const size_t picture = (i - payload) / step, at = (i - payload) % step;
        const int number = static_cast<int>(picture) + 1;
        bool inStrip = false;
        for (const auto& [from, to] : strip) inStrip = inStrip || (at >= from && at < to);
        // Stops at the first stray byte, and keeps the index below within the vector, since number
        // is at most last from here on.
        ASSERT_TRUE(inStrip && number >= first && number <= last) << "picture " << number << " byte " << at;
        ++changed[static_cast<size_t>(number)];
    }
    // The other half of the check: a copy left equal to its source would pass the loop above, so
    // each marked picture must have at least one changed byte.
    for (int number = first; number <= last; ++number) EXPECT_GT(changed[static_cast<size_t>(number)], 0) << number;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. Sorted, the lists from before and after a save can
    // be compared directly, and a leftover temporary file shows as an extra name. Contents are not
    // compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own directory, a running application and fakes for messages and dialogs. The
// application holds on to neither fake by ownership: both are members of the fixture, installed
// before the application exists and replaced by the previous ones after it has gone.
class SaveTimecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = avitest::TempDir();
        m_previousSink = SetMessageSink(&m_messages);
        m_previousDialogs = SetDialogs(&m_dialogs);
        // Done before the application starts, so nothing can read a directory left behind by an
        // earlier run.
        QSettings().remove(kOutDirKey);
        m_app = std::make_unique<CVantrelApp>(MakeMainFrame);
        // If this fails the test body is skipped, but TearDown still runs and puts the previous
        // sink and dialogs back.
        ASSERT_TRUE(m_app->InitInstance({}));
    }
    void TearDown() override
    {
        // The application goes first, while the fakes are still installed, so whatever it reports
        // or asks during shutdown lands in them. The files are removed last, after its documents
        // have let go of them.
        m_app.reset();
        SetDialogs(m_previousDialogs);
        SetMessageSink(m_previousSink);
        QSettings().remove(kOutDirKey);
        fs::remove_all(m_dir);
    }

    // A file of the given number of pictures, opened as a document at picture current.
    // Wide enough for the strip.
    CVantrelDoc* Open(const std::string& name, int pictures, int current = 1, int height = 96)
    {
        avitest::Layout layout;
        layout.pictures = pictures;
        layout.width = 192;
        layout.height = height;
        // Every call overwrites m_source. A test that opens two files has to copy the first path
        // before it opens the second.
        m_source = avitest::WriteFile(m_dir + "/" + name, avitest::MakeAvi(layout));
        CVantrelDoc* document = m_app->OpenDocumentFile(QString::fromStdString(m_source));
        // A failed open returns null and skips this; callers assert on the result before using it.
        if (document) document->m_pAVI->GotoPicture(current);
        return document;
    }
    std::vector<CVantrelDoc*> Documents() const
    {
        std::vector<CVantrelDoc*> documents;
        // The order is that of the main frame's list, in which a newly opened window is expected
        // behind the older ones.
        for (CChildFrame* frame : TheMainFrame()->Frames()) documents.push_back(frame->GetActiveDocument());
        return documents;
    }
    QString StoredDirectory() const { return QSettings().value(kOutDirKey).toString(); }

    std::string m_dir, m_source;
    CRecordingMessageSink m_messages;
    FakeDialogs m_dialogs;
    IMessageSink* m_previousSink = nullptr;
    IDialogs* m_previousDialogs = nullptr;
    std::unique_ptr<CVantrelApp> m_app;
};
}  // namespace

TEST(ProposedTimecodeName, NamedAfterTheSourceWithoutItsNumber)
{
    // Each case pins one rule: a single trailing number goes, so take_12_3 keeps its _12; both
    // kinds of slash end the directory; the dot in /v.d/ is not taken for an extension; an
    // upper-case or absent extension becomes .avi.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\v\\clip_0001.avi", "clip with Time Code.avi"},
        {"D:\\v\\clip.avi", "clip with Time Code.avi"},
        {"D:\\v\\take_12_3.avi", "take_12 with Time Code.avi"},
        {"/v/clip_0001.AVI", "clip with Time Code.avi"},
        {"/v/clip", "clip with Time Code.avi"},
        {"/v.d/clip", "clip with Time Code.avi"},
    };
    for (const auto& [source, proposal] : cases) EXPECT_EQ(ProposedTimecodeFileName(source), proposal) << source;
}

TEST(ProposedTimecodeName, LongNameIsCutToWhatTheFileSystemTakes)
{
    // Both stems are 300 bytes long, the second as 150 characters of two bytes. The ending takes
    // 19 bytes, so at most NAME_MAX - 19 remain for the stem and the cut must fall between
    // characters.
    for (const std::string& stem : {std::string(300, 'a'), [] {
             std::string s;
             for (int i = 0; i < 150; ++i) s += "\xC3\xA9";  // é: two bytes each
             return s;
         }()}) {
        const std::string name = ProposedTimecodeFileName("/v/" + stem + ".avi");
        EXPECT_LE(name.size(), static_cast<size_t>(NAME_MAX));
        EXPECT_TRUE(name.ends_with(" with Time Code.avi")) << name;
        // Decoding replaces an incomplete UTF-8 sequence with the replacement character, so
        // encoding it again gives other bytes than the name had.
        EXPECT_EQ(QString::fromUtf8(name.c_str()).toUtf8().toStdString(), name) << "a character was split";
        // Ten bytes are five whole characters of the second stem; the cut has to come off the end
        // and not the beginning.
        EXPECT_EQ(name.substr(0, 10), stem.substr(0, 10));
    }
}

TEST_F(SaveTimecodeTest, SaveDialogProposesTheNameAndRemembersTheDirectory)
{
    CVantrelDoc* document = Open("clip_0001.avi", 3);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(TheMainFrame()->FindAction(ID_SAVE_TIMECODE)->isEnabled());
    fs::create_directory(m_dir + "/out");
    m_dialogs.m_range = {"1", "3"};
    m_dialogs.m_saveAs = QString::fromStdString(m_dir + "/out/x.avi");
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);

    EXPECT_FALSE(m_dialogs.m_bSaveEnabledDuringDialog);
    // No directory has been stored yet, and an empty one is passed on to the dialog.
    EXPECT_EQ(m_dialogs.m_directory, "");
    EXPECT_EQ(m_dialogs.m_fileName, "clip with Time Code.avi");
    EXPECT_EQ(m_dialogs.m_filter, "Container for IYUV (*.avi)|*.avi|All Files (*.*)|*.*||");
    EXPECT_EQ(m_dialogs.m_suffix, "avi");
    // Stored with its closing slash, and without the file name.
    EXPECT_EQ(StoredDirectory(), QString::fromStdString(m_dir + "/out/"));
    EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
    EXPECT_FALSE(document->m_pAVI->m_bRunning);

    // The empty answer cancels this second save, but by then the dialog has already been given the
    // remembered directory, which is what is checked.
    m_dialogs.m_saveAs.clear();
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
    EXPECT_EQ(m_dialogs.m_directory, QString::fromStdString(m_dir + "/out/"));
}

TEST_F(SaveTimecodeTest, CancelAtEitherDialogChangesNothing)
{
    CVantrelDoc* document = Open("clip.avi", 10, 4);
    ASSERT_NE(document, nullptr);
    const std::vector<std::string> files = FilesIn(m_dir);
    for (bool atSaveDialog : {false, true}) {
        SCOPED_TRACE(atSaveDialog ? "save dialog" : "time code dialog");
        m_dialogs.m_range.reset();
        if (atSaveDialog) m_dialogs.m_range = {"5", "7"};
        m_dialogs.m_saveAs.clear();
        TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
        // The counter is not reset between the rounds: the first is cancelled ahead of the save
        // dialog and leaves 0, the second gets as far as that dialog and makes it 1.
        EXPECT_EQ(m_dialogs.m_nSaveDialogs, atSaveDialog ? 1 : 0);
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 4);
        EXPECT_FALSE(document->m_pAVI->m_bRunning);
        // contains() also catches a key written with an empty value, which reading the value would
        // not show.
        EXPECT_FALSE(QSettings().contains(kOutDirKey));
        EXPECT_EQ(FilesIn(m_dir), files);
        EXPECT_TRUE(m_messages.Texts().empty());
    }
    m_app->OnIdle();
    EXPECT_TRUE(TheMainFrame()->FindAction(ID_SAVE_TIMECODE)->isEnabled());
}

TEST_F(SaveTimecodeTest, CopyOpensAtTheFirstMarkedPicture)
{
    CVantrelDoc* source = Open("clip_0001.avi", 10, 5);
    ASSERT_NE(source, nullptr);
    const std::string copy = m_dir + "/clip with Time Code.avi";
    m_dialogs.m_range = {"5", "7"};
    m_dialogs.m_saveAs = QString::fromStdString(copy);
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);

    EXPECT_TRUE(m_messages.Texts().empty());
    // The source was opened at picture 5; after the save it stands at its first picture.
    EXPECT_EQ(source->m_pAVI->GetPictureNumber(), 1);
    // The copy is opened from the event loop after the command has returned, so the loop must run
    // before there is a second window. The size is asserted again below because indexing a shorter
    // list would be undefined.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Documents().size() == 2; }));
    ASSERT_EQ(Documents().size(), 2u);
    CVantrelDoc* reopened = Documents()[1];
    EXPECT_EQ(reopened->GetPathName(), QString::fromStdString(copy));
    EXPECT_EQ(reopened->m_pAVI->GetPictureNumber(), 5);
    EXPECT_EQ(source->m_pAVI->GetPictureNumber(), 1);

    // Same layout, other payloads in the range only.
    const std::string original = ReadAll(m_source), written = ReadAll(copy);
    ASSERT_EQ(written.size(), original.size());
    EXPECT_NE(written, original);
    const CAVI& avi = *reopened->m_pAVI;
    int number = 1;
    // The file positions come from the copy's records but are used on both files, which works
    // because the strip is written over existing bytes and moves nothing. With the range 5 to 7,
    // pictures 4 and 8 must be equal and 5, 6 and 7 must differ.
    for (const CPicture* p = avi.m_pFirstPicture; p; p = p->m_pNext, ++number) {
        const bool same = written.compare(p->m_nFilePos, p->m_nSize, original, p->m_nFilePos, p->m_nSize) == 0;
        EXPECT_EQ(same, number < 5 || number > 7) << "picture " << number;
    }
}

// With "Audio mark" checked the copy is vantrel-cli burn --audio-mark's, byte
// for byte; a file whose sound is not PCM is refused with nothing written.
TEST_F(SaveTimecodeTest, AudioMarkCopyIsTheCommandLinesAndRefusesOtherSound)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    m_source = m_dir + "/sound.avi";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=192x96:rate=25 -f lavfi -i sine=duration=2 "
                             "-frames:v 30 -c:v rawvideo -pix_fmt yuv420p -vtag I420 -c:a pcm_s16le '" +
                             m_source + "'"),
              0);
    const std::string byCli = m_dir + "/cli.avi", byDesktop = m_dir + "/desktop.avi";
    // The command line gets the same source and the same range as the dialog below, so the two
    // copies may not differ in a single byte, headers and sound included.
    ASSERT_EQ(avitest::Shell(std::string("'") + VANTREL_CLI + "' burn --audio-mark --first 3 --last 30 '" + m_source +
                             "' -o '" + byCli + "' 2>/dev/null"),
              0);
    ASSERT_NE(m_app->OpenDocumentFile(QString::fromStdString(m_source)), nullptr);
    m_dialogs.m_range = {"3", "30"};
    m_dialogs.m_bAudioMark = true;
    m_dialogs.m_saveAs = QString::fromStdString(byDesktop);
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
    EXPECT_TRUE(m_messages.Texts().empty());
    EXPECT_EQ(ReadAll(byDesktop), ReadAll(byCli));

    // The builder's sound is of no PCM layout.
    const std::string other = avitest::WriteFile(
        m_dir + "/other.avi", avitest::MakeAvi({.width = 192, .height = 96, .pictures = 4, .audio = true}));
    // This document becomes the active one, so the command below works on it. m_bAudioMark is
    // still set from the first save.
    ASSERT_NE(m_app->OpenDocumentFile(QString::fromStdString(other)), nullptr);
    m_dialogs.m_range = {"1", "4"};
    const std::string refused = m_dir + "/refused.avi";
    m_dialogs.m_saveAs = QString::fromStdString(refused);
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
    const std::vector<std::string> texts = m_messages.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.front().find("only PCM audio can be marked"), std::string::npos) << texts.front();
    EXPECT_FALSE(fs::exists(refused));
}

TEST_F(SaveTimecodeTest, CopyOverAFileOpenInAnotherWindowReloadsThatWindow)
{
    // Once with that window idle, once with a loop of its own running, which
    // ends first: its window then goes at the next try.
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "its loop runs" : "idle");
        CVantrelDoc* stale = Open(busy ? "old_b.avi" : "old_a.avi", 10, 4);
        ASSERT_NE(stale, nullptr);
        // Taken before the next Open replaces m_source.
        const QString target = QString::fromStdString(m_source);
        // The new file has 12 pictures and the old one 10, so the picture count tells the reopened
        // copy from the stale document on the same path.
        CVantrelDoc* source = Open(busy ? "new_b.avi" : "new_a.avi", 12, 1);
        ASSERT_NE(source, nullptr);
        // Gives null in the time between the old window's end and the copy's opening, so the wait
        // below has to test for that as well.
        const auto onTarget = [&]() -> CVantrelDoc* {
            for (CVantrelDoc* document : Documents())
                if (document->GetPathName() == target) return document;
            return nullptr;
        };
        m_dialogs.m_range = {"5", "7"};
        m_dialogs.m_saveAs = target;
        // Stands in for a loop running in that window. The document can then be asked to close but
        // has to stay until the flag is cleared.
        if (busy) stale->m_pAVI->m_bRunning = true;
        TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
        EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
        if (busy) {
            QTest::qWait(20);
            // After some turns of the event loop the old document is still there, marked as
            // closing: the reopen waits for it and does not pull it from under its loop.
            EXPECT_EQ(onTarget(), stale);
            EXPECT_TRUE(stale->m_bClosing);
            stale->m_pAVI->m_bRunning = false;  // the loop has seen the close request and ended
        }

        // The window on the old file has gone; the copy is open afresh at the first marked picture.
        EXPECT_TRUE(QTest::qWaitFor([&] { return onTarget() && onTarget()->m_pAVI->GetPictureCount() == 12; }));
        // The source's window and the copy's; the stale one has been replaced, not joined.
        EXPECT_EQ(Documents().size(), 2u);
        CVantrelDoc* reopened = onTarget();
        ASSERT_NE(reopened, nullptr);
        EXPECT_EQ(reopened->m_pAVI->GetPictureNumber(), 5);
        EXPECT_EQ(reopened->GetTitle(), "AVI - " + target + " - Picture 5 of 12");
        EXPECT_EQ(TheMainFrame()->GetActiveDocument(), reopened);
        // Its records are the new file's: the last picture loads.
        EXPECT_TRUE(reopened->m_pAVI->GotoPicture(12));
        EXPECT_TRUE(m_messages.Texts().empty());
        // The closed windows are deleted later by Qt. Sending those deletions now empties the
        // list, so that the second round also counts two windows.
        for (CChildFrame* frame : TheMainFrame()->Frames()) frame->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(SaveTimecodeTest, FormatPaneShowsTheRealDepthWhileTheCopyRuns)
{
    CVantrelDoc* document = Open("depth.avi", 4);
    ASSERT_NE(document, nullptr);
    CMainFrame* mainFrame = TheMainFrame();
    m_app->OnIdle();
    const QString before = mainFrame->Pane(ID_STATUSBAR_PANE2)->text();
    EXPECT_EQ(before, "Format 192 x 96, YCbCr, YUV 4:2:0");
    // Noted while the marked pictures pass, strip and all.
    QStringList during;
    QObject noting;  // ends the noting with the test
    // Each call notes one sample and queues the next, which runs at the copy's next turn of the
    // event loop. The chain ends when m_bRunning is false, so it does not go on after the save.
    std::function<void()> note = [&] {
        if (!document->m_pAVI->m_bRunning) return;
        m_app->OnIdle();
        during << QString::number(document->m_pAVI->GetPictureNumber()) + ": " + mainFrame->Pane(ID_STATUSBAR_PANE2)->text();
        QTimer::singleShot(0, &noting, note);
    };
    m_dialogs.m_duringSaveDialog = [&] { QTimer::singleShot(0, &noting, note); };
    m_dialogs.m_range = {"2", "3"};
    m_dialogs.m_saveAs = QString::fromStdString(m_dir + "/copy.avi");
    mainFrame->RouteCommand(ID_SAVE_TIMECODE);
    // With no sample the loop below would pass without checking anything.
    ASSERT_FALSE(during.isEmpty());
    for (const QString& text : during) EXPECT_TRUE(text.endsWith(": " + before)) << text.toStdString();
}

TEST_F(SaveTimecodeTest, CloseDuringTheCopyEndsItWithAborted)
{
    for (bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "existing target" : "new target");
        CVantrelDoc* document = Open(targetExists ? "b.avi" : "a.avi", 30, 1, 480);
        ASSERT_NE(document, nullptr);
        const std::string target = m_dir + "/copy.avi";
        if (targetExists) avitest::WriteFile(target, {'k', 'e', 'e', 'p'});
        // Listed after the target was written, so in the second round copy.avi belongs to the
        // expected names and anything else left by the save stands out.
        const std::vector<std::string> files = FilesIn(m_dir);
        // The sink keeps messages from round to round, and the check below compares the whole
        // list.
        m_messages.m_messages.clear();
        m_dialogs.m_range = {"1", "30"};
        m_dialogs.m_saveAs = QString::fromStdString(target);
        // The frame is also the timer's context object, so the queued close is dropped if the
        // frame is destroyed first.
        CChildFrame* frame = TheMainFrame()->FrameOf(document);
        // The person closes the window while the copy runs.
        m_dialogs.m_duringSaveDialog = [frame] { QTimer::singleShot(0, frame, [frame] { frame->close(); }); };
        TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);

        EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Aborted!"});
        EXPECT_EQ(m_messages.m_messages.back().caption, "Information");
        EXPECT_EQ(FilesIn(m_dir), files);
        if (targetExists) {
            // An aborted save leaves the old content in place, so the copy may not touch the
            // target until it is complete.
            EXPECT_EQ(ReadAll(target), "keep");
        }
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 1);
        EXPECT_FALSE(document->m_pAVI->m_bRunning);
        // The window stays open; the reopen is not posted.
        QTest::qWait(20);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(Documents().size(), 1u);
        m_dialogs.m_duringSaveDialog = nullptr;
        // With no copy running the same close now goes through. The wait after it lets the window
        // be deleted, so the next round starts with none and can expect exactly one.
        EXPECT_TRUE(frame->close());
        QTest::qWait(0);
    }
}

// Pause and Esc stop a save the way a close does, but the document stays usable;
// meanwhile the status bar shows which picture is written, and how fast.
TEST_F(SaveTimecodeTest, PauseOrEscDuringTheCopyStopsItWithNothingLeft)
{
    for (bool byEsc : {false, true}) {
        SCOPED_TRACE(byEsc ? "Esc" : "Pause");
        CVantrelDoc* document = Open(byEsc ? "esc.avi" : "pause.avi", 30, 1, 480);
        ASSERT_NE(document, nullptr);
        CMainFrame* mainFrame = TheMainFrame();
        const std::string target = m_dir + "/copy.avi";
        const std::vector<std::string> files = FilesIn(m_dir);
        m_messages.m_messages.clear();
        m_dialogs.m_range = {"1", "30"};
        m_dialogs.m_saveAs = QString::fromStdString(target);
        // Filled from the timer while the copy runs and checked after it, since the progress bar
        // is hidden again once the save has ended.
        QString status, progress;
        bool progressShown = false;
        CChildFrame* frame = TheMainFrame()->FrameOf(document);
        m_dialogs.m_duringSaveDialog = [&] {
            QTimer::singleShot(0, frame, [&] {
                // The panes are refreshed by the idle pass, so it has to come before they are
                // read.
                m_app->OnIdle();
                status = mainFrame->Pane(ID_STATUSBAR_PANE1)->text();
                progressShown = mainFrame->ProgressBar()->isVisible();
                progress = mainFrame->ProgressBar()->text();
                if (byEsc) QTest::keyClick(frame->GetActiveView(), Qt::Key_Escape);
                else EXPECT_TRUE(mainFrame->RunIfEnabled(ID_PAUSE));
            });
        };
        mainFrame->RouteCommand(ID_SAVE_TIMECODE);

        // The picture's own number is left open, as it depends on how far the copy is when the
        // timer fires.
        EXPECT_TRUE(status.startsWith("Writing picture ")) << status.toStdString();
        EXPECT_TRUE(status.endsWith(" of 30")) << status.toStdString();
        EXPECT_TRUE(progressShown);
        EXPECT_TRUE(progress.endsWith(" pictures/s")) << progress.toStdString();
        EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Aborted!"});
        EXPECT_EQ(FilesIn(m_dir), files);
        EXPECT_FALSE(document->m_pAVI->m_bRunning);
        EXPECT_FALSE(mainFrame->ProgressBar()->isVisible());
        // Still open and usable: it steps, and it saves again.
        QTest::qWait(20);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(mainFrame->RunIfEnabled(ID_NEXT_FRAME));
        // The aborted save left the document at picture 1, so one step leads to 2.
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 2);
        m_dialogs.m_duringSaveDialog = nullptr;
        m_messages.m_messages.clear();
        mainFrame->RouteCommand(ID_SAVE_TIMECODE);
        EXPECT_TRUE(m_messages.Texts().empty());
        EXPECT_TRUE(fs::exists(target));
        // Lets the copy open in its own window, so that the loop below finds and closes that one
        // too.
        QTest::qWait(0);
        for (CChildFrame* open : mainFrame->Frames()) EXPECT_TRUE(open->close());
        QTest::qWait(0);
        // Removed after its window has closed; otherwise the Esc round would start with an
        // existing target.
        fs::remove(target);
    }
}

// The view follows a save at most at the screen's rate, and never takes more
// than an eighth of the time however slow a display is.
TEST(SavePacing, ViewFollowsAtTheScreenRateAndWithinAnEighthOfTheTime)
{
    struct Case {
        int64_t since, cost;
        bool due;
    };
    // The last rows mark the boundary for a display that costs 40 ms: after 280 ms it takes 40 of
    // 320, exactly an eighth, and is due; after 279 it is not. At a cost of 4 ms the share asks
    // for just 28 ms, and the interval is what decides.
    for (const Case& c : {Case{0, 0, false}, Case{kViewIntervalMs - 1, 0, false}, Case{kViewIntervalMs, 0, true},
                          Case{kViewIntervalMs, 4, true}, Case{279, 40, false}, Case{280, 40, true}})
        EXPECT_EQ(ViewDue(c.since, c.cost), c.due) << c.since << " ms since, " << c.cost << " ms cost";
}

TEST_F(SaveTimecodeTest, SourceChosenAsOutputIsRefusedBeforeTheCopy)
{
    CVantrelDoc* document = Open("clip.avi", 3, 2);
    ASSERT_NE(document, nullptr);
    const std::string before = ReadAll(m_source);
    m_dialogs.m_range = {"1", "3"};
    // Another spelling of the source's path, so comparing the two names as text would not
    // recognise it.
    m_dialogs.m_saveAs = QString::fromStdString(m_dir + "/./clip.avi");
    // The refusal brings the time code dialog back. One OK followed by a cancel ends the save; the
    // default of -1 would give the same answer again each time.
    m_dialogs.m_nAccepts = 1;
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);

    ASSERT_EQ(m_messages.Texts().size(), 1u);
    EXPECT_NE(m_messages.Texts()[0].find("is the file being copied"), std::string::npos);
    // The dialog came back with the values typed, and its Cancel ended the save.
    const std::vector<std::pair<QString, QString>> typed = {{"2", "4"}, {"1", "3"}};
    // The first pair is the dialog's proposal: the current picture, 2, and one above the last of
    // 3. The second is what was typed before the refusal.
    EXPECT_EQ(m_dialogs.m_typed, typed);
    EXPECT_EQ(m_dialogs.m_nSaveDialogs, 1);
    EXPECT_EQ(ReadAll(m_source), before);
    // A refused choice is not remembered as the output directory.
    EXPECT_FALSE(QSettings().contains(kOutDirKey));
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 2);
    EXPECT_FALSE(document->m_pAVI->m_bRunning);
}

TEST_F(SaveTimecodeTest, AboutCommandShowsTheAboutBoxOverTheMainWindow)
{
    TheMainFrame()->RouteCommand(ID_APP_ABOUT);
    // The whole list is compared, so this also shows that no dialog ran while the application
    // started.
    EXPECT_EQ(m_dialogs.m_shown, QStringList{"CAboutDlg"});
}

namespace {
// The stream is a temporary and closes at the end of the statement, so the file is complete before
// the caller opens it.
void WriteText(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The document open on path, once it is there.
CVantrelDoc* WaitForDocument(const std::string& path)
{
    // Stays null if the document does not appear before the wait times out; callers assert on it.
    CVantrelDoc* found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (CChildFrame* frame : TheMainFrame()->Frames())
            if (frame->GetActiveDocument()->GetPathName() == QString::fromStdString(path))
                found = frame->GetActiveDocument();
        return found != nullptr;
    });
    return found;
}

// The strip the document reads in picture number.
QString StripAt(CVantrelDoc& document, int number)
{
    // Leaves the document at that picture, so a check of the position it opened at has to come
    // first.
    document.GoToPicture(number);
    return document.StripText();
}
}  // namespace

// A Y4M file of any depth and sampling shows its pictures at 8 bits and
// saves its copy in place: only the strip's lines change, and the copy,
// reopened, shows the strips.
TEST_F(SaveTimecodeTest, Y4mOfEveryDepthShowsAndSavesInPlace)
{
    struct Case {
        const char* colourSpace;
        const char* pixelFormat;
    };
    // One case for each of the depths 8, 10, 12 and 16, which between them cover 4:2:0, 4:2:2 and
    // luma alone.
    for (const Case& c : {Case{"420jpeg", "yuv420p"}, Case{"420p10", "yuv420p10le"}, Case{"422p12", "yuv422p12le"},
                          Case{"mono16", "gray16le"}}) {
        SCOPED_TRACE(c.pixelFormat);
        YuvLayout l;
        ASSERT_TRUE(ParsePixelFormat(c.pixelFormat, l));
        l.width = 192;
        l.height = 96;
        const std::string header = std::string("YUV4MPEG2 W192 H96 F25:1 It A1:1 C") + c.colourSpace + " XYSCSS=1\n";
        const std::string pictures = YuvPictures(l, 4);
        std::string bytes = header;
        // Every picture gets its own FRAME line; the pictures string stays without them and is
        // used for the comparison below.
        for (int n = 0; n < 4; ++n) bytes += "FRAME\n" + pictures.substr(n * l.PictureBytes(), l.PictureBytes());
        const std::string stem = std::string("clip_") + c.pixelFormat, source = m_dir + "/" + stem + "_0001.y4m";
        WriteText(source, bytes);
        CVantrelDoc* document = m_app->OpenDocumentFile(QString::fromStdString(source));
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->m_pAVI->GetPictureCount(), 4);
        EXPECT_FALSE(document->GetTitle().contains("read-only")) << document->GetTitle().toStdString();
        EXPECT_EQ(document->PictureRate(), 25);
        // Shown at 8 bits: the upper bits of each luma sample.
        document->GoToPicture(2);
        for (const size_t at : {size_t{0}, size_t{191}, size_t{192 * 50 + 77}}) {
            // Picture 2 starts one picture into the string. For 10-bit 4:2:0 that is 55296, and
            // index 9677 at two bytes a sample leads to 55296 + 19354 = 74650.
            const size_t stored = l.PictureBytes() + at * l.SampleBytes();
            // Through unsigned char, because a plain char of 0x80 or more may be negative and
            // would fill the upper bits.
            unsigned sample = static_cast<unsigned char>(pictures[stored]);
            if (l.depth > 8) sample |= static_cast<unsigned>(static_cast<unsigned char>(pictures[stored + 1])) << 8;
            EXPECT_EQ(document->m_pAVI->m_pY[at] >> 8, sample >> (l.depth - 8)) << "pixel " << at;
        }
        m_app->OnIdle();
        EXPECT_TRUE(TheMainFrame()->FindAction(ID_SAVE_TIMECODE)->isEnabled());

        const std::string copy = m_dir + "/" + stem + " with Time Code.y4m";
        m_dialogs.m_range = {"2", "3"};
        m_dialogs.m_saveAs = QString::fromStdString(copy);
        TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
        EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
        EXPECT_EQ(m_dialogs.m_fileName, QString::fromStdString(stem + " with Time Code.y4m"));
        EXPECT_EQ(m_dialogs.m_filter, "YUV4MPEG2 (*.y4m)|*.y4m|All Files (*.*)|*.*||");
        EXPECT_EQ(m_dialogs.m_suffix, "y4m");
        // 6 is the length of a FRAME line with its newline. The first picture starts behind the
        // header and one such line, and each further one lies a picture and one such line later.
        ExpectOnlyStripLinesChanged(bytes, ReadAll(copy), l, header.size() + 6, l.PictureBytes() + 6, 2, 3);

        CVantrelDoc* reopened = WaitForDocument(copy);
        ASSERT_NE(reopened, nullptr);
        // Checked before StripAt moves the document.
        EXPECT_EQ(reopened->m_pAVI->GetPictureNumber(), 2);
        EXPECT_EQ(StripAt(*reopened, 1), "No strip");
        // Strips count from the first marked picture, so picture 2 carries Strip 1. Picture 3 ends
        // the range and its text may go on after the number, hence the comparison of the start
        // alone.
        EXPECT_EQ(StripAt(*reopened, 2), "Strip 1");
        EXPECT_TRUE(StripAt(*reopened, 3).startsWith("Strip 2")) << StripAt(*reopened, 3).toStdString();
        EXPECT_EQ(StripAt(*reopened, 4), "No strip");
        for (CChildFrame* frame : TheMainFrame()->Frames()) EXPECT_TRUE(frame->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A raw file opens after its layout is given, saves in place as a raw copy,
// and the copy reopens with the same layout without asking again.
TEST_F(SaveTimecodeTest, RawFileAsksItsLayoutAndSavesInPlace)
{
    YuvLayout l;
    ASSERT_TRUE(ParsePixelFormat("yuv422p10le", l));
    l.width = 192;
    l.height = 96;
    const std::string bytes = YuvPictures(l, 5), source = m_dir + "/take.yuv";
    WriteText(source, bytes);

    // Cancelled, nothing opens and nothing is said.
    EXPECT_EQ(m_app->OpenDocumentFile(QString::fromStdString(source)), nullptr);
    // Proves that the layout was asked for, and not that the open failed for some other reason.
    EXPECT_EQ(m_dialogs.m_shown, QStringList{"CRawVideoDlg"});
    EXPECT_TRUE(Documents().empty());
    EXPECT_TRUE(m_messages.Texts().empty());

    m_dialogs.m_raw = {"192", "96", "yuv422p10le", "30000/1001"};
    CVantrelDoc* document = m_app->OpenDocumentFile(QString::fromStdString(source));
    ASSERT_NE(document, nullptr);
    // A raw file has no header, so the count follows from its size: 192 x 96 in 10-bit 4:2:2 takes
    // 73728 bytes, and 368640 / 73728 = 5.
    EXPECT_EQ(document->m_pAVI->GetPictureCount(), 5);
    // 30000/1001 is 29.97003, so the fraction was evaluated and not cut off at the slash.
    EXPECT_NEAR(document->PictureRate(), 29.97, 0.001);
    EXPECT_FALSE(document->GetTitle().contains("read-only"));
    m_app->OnIdle();
    EXPECT_TRUE(TheMainFrame()->FindAction(ID_SAVE_TIMECODE)->isEnabled());

    const std::string copy = m_dir + "/take with Time Code.yuv";
    m_dialogs.m_range = {"1", "6"};  // to one above the last, as the dialog proposes
    m_dialogs.m_saveAs = QString::fromStdString(copy);
    TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
    EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
    EXPECT_EQ(m_dialogs.m_fileName, "take with Time Code.yuv");
    EXPECT_EQ(m_dialogs.m_filter, "Raw YUV (*.yuv)|*.yuv|All Files (*.*)|*.*||");
    // No headers here, so the first picture starts at byte 0 and the step is the picture alone.
    // The typed 6 lies above the last picture, and the marking ends at 5.
    ExpectOnlyStripLinesChanged(bytes, ReadAll(copy), l, 0, l.PictureBytes(), 1, 5);

    CVantrelDoc* reopened = WaitForDocument(copy);
    ASSERT_NE(reopened, nullptr);
    // One for the cancelled open and one for the answered one; the copy's reopening has added
    // none.
    EXPECT_EQ(m_dialogs.m_shown.count("CRawVideoDlg"), 2);
    EXPECT_EQ(reopened->m_pAVI->GetPictureCount(), 5);
    EXPECT_EQ(StripAt(*reopened, 1), "Strip 1");
    EXPECT_EQ(StripAt(*reopened, 5), "Strip 5 (last)");
    // Check Strips reads the raw copy with its layout too.
    reopened->OnCheckStrips();
    EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
}

// Pause stops a Y4M save after the picture it was given at, with nothing
// left, and the status bar has said which picture was written.
TEST_F(SaveTimecodeTest, PauseStopsAY4mSaveWithNothingLeft)
{
    YuvLayout l;
    ASSERT_TRUE(ParsePixelFormat("yuv420p10le", l));
    l.width = 192;
    l.height = 96;
    const std::string pictures = YuvPictures(l, 5);
    std::string bytes = "YUV4MPEG2 W192 H96 F25:1 C420p10\n";
    for (int n = 0; n < 5; ++n) bytes += "FRAME\n" + pictures.substr(n * l.PictureBytes(), l.PictureBytes());
    WriteText(m_dir + "/clip.y4m", bytes);
    CVantrelDoc* document = m_app->OpenDocumentFile(QString::fromStdString(m_dir + "/clip.y4m"));
    ASSERT_NE(document, nullptr);
    CMainFrame* mainFrame = TheMainFrame();
    // Taken with the source already written, so the list after the abort must hold that file and
    // nothing new.
    const std::vector<std::string> files = FilesIn(m_dir);
    m_dialogs.m_range = {"1", "5"};
    m_dialogs.m_saveAs = QString::fromStdString(m_dir + "/copy.y4m");
    QString status;
    m_dialogs.m_duringSaveDialog = [&] {
        QTimer::singleShot(0, TheMainFrame()->FrameOf(document), [&] {
            m_app->OnIdle();
            status = mainFrame->Pane(ID_STATUSBAR_PANE1)->text();
            EXPECT_TRUE(mainFrame->RunIfEnabled(ID_PAUSE));
        });
    };
    mainFrame->RouteCommand(ID_SAVE_TIMECODE);

    // Here the number is exact: the timer queued in the save dialog fires at the copy's first turn
    // of the event loop, while picture 1 is being written.
    EXPECT_EQ(status, "Writing picture 1 of 5");
    EXPECT_EQ(m_messages.Texts(), std::vector<std::string>{"Aborted!"});
    EXPECT_EQ(FilesIn(m_dir), files);
    EXPECT_FALSE(document->m_pAVI->m_bRunning);
    EXPECT_FALSE(mainFrame->ProgressBar()->isVisible());
    // Still usable: it saves again.
    m_dialogs.m_duringSaveDialog = nullptr;
    m_messages.m_messages.clear();
    mainFrame->RouteCommand(ID_SAVE_TIMECODE);
    EXPECT_TRUE(m_messages.Texts().empty()) << ::testing::PrintToString(m_messages.Texts());
    // Strips are written over existing samples, so a complete copy is as long as its source and a
    // truncated one is not.
    EXPECT_EQ(ReadAll(m_dir + "/copy.y4m").size(), bytes.size());
}
