// The desktop program on Qt's offscreen platform: opening, the enable rules,
// playback, closing, "Original Size", the view's mouse readout, the status
// panes and the stored look. Dialogs and message boxes answer from the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenu>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QWheelEvent>
#include <QScrollBar>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <deque>
#include <functional>
#include <memory>

#include "app/goto_picture.h"
#include "app/host_services.h"
#include "app/pacing.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "qt_app.h"
#include "res/resource.h"
#include "ui/about_box.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"
#include "ui/ribbon_bar.h"
#include "ui/vantrel_view.h"

namespace {

// Each test drives a real CVantrelApp and its main window inside one process, with files built on
// the spot and with dialogs and messages answered from memory. The fixture clears the settings,
// installs its message sink and dialogs, then starts the app, which a test may restart to see what
// was remembered. Commands go through RouteCommand as a user's would, and OnIdle is run before
// enable states and pane texts are read, because they are refreshed there. Playback keeps
// RouteCommand busy until it ends, so anything meant to happen during it is queued beforehand with
// AtPicture.
class CTestDialogs : public IDialogs {
public:
    QStringList GetOpenFileNames(const QString&) override { return Next(); }
    // Save dialogs draw from the same queue as open dialogs, so answers must be queued in the
    // order the dialogs appear. An empty queue or an empty answer gives an empty string, just as a
    // cancelled dialog would.
    QString GetSaveFileName(const QString&, const QString&, const QString&, const QString&) override
    {
        const QStringList answer = Next();
        return answer.isEmpty() ? QString() : answer.first();
    }
    // Without m_modal the result is 0, which equals QDialog::Rejected. The handler gets the live
    // dialog, so it can fill in fields and look at buttons before it decides.
    int RunModal(QDialog& dialog) override { return m_modal ? m_modal(dialog) : 0; }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
    // One answer per dialog, in order: the files chosen.
    std::deque<QStringList> m_answers;
    // Answers a modal dialog; without it every one is cancelled.
    std::function<int(QDialog&)> m_modal;

private:
    // Takes the front answer off the queue, so each one serves a single dialog. With nothing
    // queued the list is empty, which reads as a cancel, and an unexpected dialog cannot block the
    // run.
    QStringList Next()
    {
        if (m_answers.empty()) return {};
        QStringList answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
};

// The order matters: EnabledNavigation reports ids in this sequence, and the tests compare its
// result with vectors written in the same order.
const int kNavigation[] = {ID_FIRST_FRAME, ID_PREVIOUS_FRAME, ID_PAUSE, ID_PLAY, ID_NEXT_FRAME, ID_LAST_FRAME};

class GuiTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The app reads its settings while it starts, so leftovers of an earlier test must go
        // first. The sink and dialogs are also in place before StartApp, because starting can
        // already show a message.
        QSettings().clear();
        SetMessageSink(&m_messages);
        SetDialogs(&m_dialogs);
        m_dir = avitest::TempDir();
        StartApp();
    }
    void TearDown() override
    {
        // The app goes first, while the sink and dialogs it may still call are installed. The
        // deferred deletes are then flushed by hand, since no event loop runs here to carry them
        // out, and only then are the two pointers into this fixture withdrawn.
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetDialogs(nullptr);
        SetMessageSink(nullptr);
    }
    // Also serves as a restart within a test: the settings are left alone, so the new app sees
    // what the old one stored. Pointers to the old main frame, its windows or its documents must
    // not be used after this call.
    void StartApp(const QStringList& arguments = {}, bool expectStarted = true)
    {
        // Without this reset the new app would be built while the old one still lives, because the
        // assignment below destroys the old object only after make_unique has returned.
        m_app.reset();
        m_app = std::make_unique<CVantrelApp>(MakeMainFrame);
        EXPECT_EQ(m_app->InitInstance(arguments), expectStarted);
    }
    // Asks again on every call instead of keeping a pointer, so it stays right after StartApp has
    // replaced the window.
    CMainFrame* Main() { return TheMainFrame(); }
    // Writes a new file into the test's own directory and returns its path. A test needs a
    // different name for each file it wants to keep apart.
    QString Avi(const std::string& name, int pictures, int width = 64, int height = 48)
    {
        avitest::Layout layout;
        layout.pictures = pictures;
        layout.width = width;
        layout.height = height;
        return QString::fromStdString(avitest::WriteFile(m_dir + "/" + name, avitest::MakeAvi(layout)));
    }
    // Open through the command, as a person would with Ctrl+O.
    CVantrelDoc* OpenWithCommand(const QString& path)
    {
        // The answer is queued before the command, which asks for the file names while it runs.
        // What comes back is the active document: null if no window is open, but an earlier
        // document if one was open and this file failed.
        m_dialogs.m_answers.push_back({path});
        Main()->RouteCommand(ID_FILE_OPEN);
        return Main()->GetActiveDocument();
    }
    bool Enabled(int id)
    {
        // The enabled state belongs to the last idle pass, so one is run first. Without it the
        // answer could describe the position before the latest command.
        m_app->OnIdle();
        return Main()->FindAction(id)->isEnabled();
    }
    std::vector<int> EnabledNavigation()
    {
        std::vector<int> on;
        for (int id : kNavigation)
            if (Enabled(id)) on.push_back(id);
        return on;
    }
    QString PaneText(int id)
    {
        m_app->OnIdle();
        return Main()->Pane(id)->text();
    }
    // Runs action once the current picture is number, during the loop that gets there.
    void AtPicture(CVantrelDoc* document, int number, std::function<void()> action)
    {
        // The check posts itself again until the picture is reached, so it advances only as events
        // are processed, and the playback loop does that. Call it before the play command, which
        // returns after the loop has ended. Comparing with >= still fires if the exact number was
        // passed between two checks. The document must outlive the wait, since the queued call is
        // tied to qApp and not to it.
        QMetaObject::invokeMethod(
            qApp,
            [this, document, number, action] {
                if (document->m_pAVI->GetPictureNumber() >= number) action();
                else AtPicture(document, number, action);
            },
            Qt::QueuedConnection);
    }

    CRecordingMessageSink m_messages;
    CTestDialogs m_dialogs;
    std::string m_dir;
    // Declared after the sink and the dialogs, so that even without the reset in TearDown it would
    // be destroyed before the objects it calls.
    std::unique_ptr<CVantrelApp> m_app;
};

TEST_F(GuiTest, OpeningAnAviShowsItsFirstPictureTitleAndPanes)
{
    const QString path = Avi("clip.avi", 3);
    CVantrelDoc* document = OpenWithCommand(path);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(m_messages.m_messages.empty());
    const QString title = "AVI - " + path + " - Picture 1 of 3";
    EXPECT_EQ(document->GetTitle(), title);
    EXPECT_EQ(Main()->GetActiveFrame()->windowTitle(), title);
    EXPECT_EQ(Main()->windowTitle(), "Vantrel - " + title);
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE2), QString::fromStdString(document->m_pAVI->GetFormatText()));
    // The pane is compared with the picture's own format text above; this line pins the wording,
    // so that an empty text on both sides cannot pass.
    EXPECT_TRUE(PaneText(ID_STATUSBAR_PANE2).endsWith(" 4:2:0"));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE1), QString::fromStdString(document->m_pAVI->m_strStatus));
    // Before the mouse has moved over the view the position pane is empty.
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "");

    // The frame fits around the picture: the view shows it one-to-one without scroll bars.
    CVantrelView* view = Main()->GetActiveFrame()->GetActiveView();
    EXPECT_EQ(view->viewport()->size(), QSize(64, 48));

    // The same file again activates its window; a second file gets its own.
    const QString other = Avi("other.avi", 2);
    EXPECT_NE(OpenWithCommand(other), document);
    EXPECT_EQ(OpenWithCommand(path), document);
    // Three opens since the start, of two different files, leave two windows.
    EXPECT_EQ(Main()->Frames().size(), 2);
}

TEST_F(GuiTest, OpenedFromTheCommandLineTheTitleIsTheFileName)
{
    const QString path = Avi("start.avi", 3);
    // Replaces the app that SetUp started, so the path arrives the way a program argument does.
    StartApp({path});
    CVantrelDoc* document = Main()->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "start.avi");
    // The first step switches the title from the bare file name to the long form with path and
    // position.
    Main()->RouteCommand(ID_NEXT_FRAME);
    EXPECT_EQ(document->GetTitle(), "AVI - " + path + " - Picture 2 of 3");
}

TEST_F(GuiTest, WithoutArgumentsTheMainFrameIsEmptyAndThePanesDescribeNoDocument)
{
    EXPECT_TRUE(Main()->Frames().isEmpty());
    EXPECT_TRUE(m_messages.m_messages.empty());
    EXPECT_EQ(Main()->windowTitle(), "Vantrel");
    // The panes are enabled or disabled in the idle pass, so it has to run before isEnabled is
    // read directly. With no document the position pane alone, of these three, is disabled.
    m_app->OnIdle();
    EXPECT_TRUE(Main()->Pane(ID_STATUSBAR_PANE1)->isEnabled());
    EXPECT_TRUE(Main()->Pane(ID_STATUSBAR_PANE2)->isEnabled());
    EXPECT_FALSE(Main()->Pane(ID_STATUSBAR_PANE3)->isEnabled());
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "");
    EXPECT_TRUE(EnabledNavigation().empty());
    EXPECT_FALSE(Enabled(ID_FILE_PRINT));
    EXPECT_FALSE(Enabled(ID_SAVE_TIMECODE));
    EXPECT_TRUE(Enabled(ID_FILE_OPEN));
}

// Covers content that is no video, a header that breaks off, a missing file, three AVI files
// without pictures, and a folder. Each must give exactly one message and leave no window behind.
TEST_F(GuiTest, FilesThatCannotOpenLeaveNoWindowAndSayWhy)
{
    // Whether a file opens is decided by its content, not by its name.
    const QString mpg = QString::fromStdString(avitest::WriteFile(m_dir + "/clip.mpg", {'n', 'o', ' ', 'v', 'i', 'd', 'e', 'o'}));
    // Six bytes: the RIFF tag and only half of the four-byte size that follows it.
    const QString broken = QString::fromStdString(avitest::WriteFile(m_dir + "/broken.avi", {'R', 'I', 'F', 'F', 1, 0}));
    const QString missing = QString::fromStdString(m_dir + "/missing.avi");
    using namespace avitest;
    const QString headersOnly =
        QString::fromStdString(WriteFile(m_dir + "/headers.avi", Serialize(Riff("AVI ", {Hdrl(64, 48)}))));
    const QString emptyMovi = QString::fromStdString(
        WriteFile(m_dir + "/empty.avi", Serialize(Riff("AVI ", {Hdrl(64, 48), List("movi", {})}))));
    // Cut after the headers and the movi list's own header: the file claims pictures it no longer holds.
    Bytes cut = MakeAvi({});
    // The kept part is the RIFF header with the header list, plus 12 bytes for the movi list's
    // tag, size and type at four bytes each. Not one picture chunk is left.
    cut.resize(Serialize(Riff("AVI ", {Hdrl(64, 48)})).size() + 12);
    const QString truncated = QString::fromStdString(WriteFile(m_dir + "/cut.avi", cut));
    // The folder carries the .avi ending on purpose, so that only a look at what the path really
    // is can tell it from a video.
    const QString folder = QString::fromStdString(m_dir + "/clips.avi");
    QDir().mkpath(folder);
    const std::string folderText = folder.toStdString() + "\nThis is a folder, not a file.\n\nFailed to open document.";
    // An empty caption is likewise not compared, so such a case only requires that one message
    // appears.
    struct Case {
        QString path;
        std::string caption, text;  // empty text: the picture's own message, any wording
    };
    const Case cases[] = {
        {mpg, "Open Graphic File", ""},
        {broken, "", ""},
        {missing, "Vantrel", ""},
        {headersOnly, "Open Graphic File", headersOnly.toStdString() + " holds no pictures."},
        {emptyMovi, "Open Graphic File", emptyMovi.toStdString() + " holds no pictures."},
        {truncated, "Open Graphic File", truncated.toStdString() + " holds no pictures."},
        {folder, "Vantrel", folderText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Cleared for each case, so the count below belongs to this file alone.
        m_messages.m_messages.clear();
        // A null result proves the failure only because no window is open here; with one open, the
        // helper would return that window's document.
        EXPECT_EQ(OpenWithCommand(c.path), nullptr);
        EXPECT_TRUE(Main()->Frames().isEmpty());
        // This has to stop the test on failure, since the checks after it index the first message.
        ASSERT_EQ(m_messages.m_messages.size(), 1u);
        if (!c.caption.empty()) {
            EXPECT_EQ(m_messages.m_messages[0].caption, c.caption);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(m_messages.m_messages[0].text, c.text);
        }
    }
    // From the command line a file that fails ends the program after its message.
    for (const QString& path : {mpg, folder}) {
        m_messages.m_messages.clear();
        // InitInstance is expected to return false here; StartApp checks that through its second
        // argument.
        StartApp({path}, false);
        EXPECT_EQ(m_messages.m_messages.size(), 1u);
    }
    // The folder is the last path in the loop, so the message still held is the folder's.
    EXPECT_EQ(m_messages.m_messages.back().text, folderText);
}

TEST_F(GuiTest, AFileCutShortOpensAndItsTitleSaysSo)
{
    // Three pictures written, the file cut inside the second: the first shows.
    avitest::Layout layout;
    layout.pictures = 3;
    avitest::Bytes bytes = avitest::MakeAvi(layout);
    // Counted from the end: the index of three entries takes 8 + 3 x 16 = 56 bytes, the third
    // picture's chunk 8 + 64 x 48 x 3/2 = 4616, and 100 more reach into the second picture. If the
    // default layout changes size or gains trailing data, these numbers must follow.
    bytes.resize(bytes.size() - 56 - 4616 - 100);
    const QString path = QString::fromStdString(avitest::WriteFile(m_dir + "/short.avi", bytes));
    CVantrelDoc* document = OpenWithCommand(path);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->GetTitle().endsWith(" (file ends early, pictures missing)")) << document->GetTitle().toStdString();
    EXPECT_TRUE(Main()->windowTitle().endsWith(" (file ends early, pictures missing)"));
}

// One dialog answer holds three paths, so a single command has to open them all. The files have 2,
// 3 and 4 pictures, which lets the titles show that each window got its own file.
TEST_F(GuiTest, EveryFileSelectedInTheOpenDialogOpensInItsWindow)
{
    const QStringList paths = {Avi("a.avi", 2), Avi("b.avi", 3), Avi("c.avi", 4)};
    m_dialogs.m_answers.push_back(paths);
    Main()->RouteCommand(ID_FILE_OPEN);
    ASSERT_EQ(Main()->Frames().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const CVantrelDoc* document = Main()->Frames()[i]->GetActiveDocument();
        EXPECT_EQ(document->GetPathName(), paths[i]);
        EXPECT_EQ(document->GetTitle(), QString("AVI - %1 - Picture 1 of %2").arg(paths[i]).arg(i + 2));
    }
    // The file opened last ends up active.
    EXPECT_EQ(Main()->GetActiveDocument()->GetPathName(), paths[2]);
}

// Walks from the first picture over a middle one to the last. Going back is off at the start,
// going forward and Play are off at the end, and only in between are all five on.
TEST_F(GuiTest, EnableRulesFollowThePositionAndTheLoop)
{
    CVantrelDoc* document = OpenWithCommand(Avi("three.avi", 3));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(EnabledNavigation(), (std::vector<int>{ID_PLAY, ID_NEXT_FRAME, ID_LAST_FRAME}));
    Main()->RouteCommand(ID_NEXT_FRAME);
    EXPECT_EQ(EnabledNavigation(),
              (std::vector<int>{ID_FIRST_FRAME, ID_PREVIOUS_FRAME, ID_PLAY, ID_NEXT_FRAME, ID_LAST_FRAME}));
    Main()->RouteCommand(ID_LAST_FRAME);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 3);
    EXPECT_EQ(EnabledNavigation(), (std::vector<int>{ID_FIRST_FRAME, ID_PREVIOUS_FRAME}));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_SAVE_TIMECODE));

    // While a loop runs only Pause is available, and only when the loop may pause.
    document->m_pAVI->m_bRunning = true;
    EXPECT_EQ(EnabledNavigation(), (std::vector<int>{ID_PAUSE}));
    EXPECT_FALSE(Enabled(ID_SAVE_TIMECODE));
    document->m_pAVI->m_bPausable = false;
    EXPECT_TRUE(EnabledNavigation().empty());
    // Both flags go back to their resting values, because a document that counts as running has
    // its commands disabled and its window will not close.
    document->m_pAVI->m_bRunning = false;
    document->m_pAVI->m_bPausable = true;

    // The only picture is both first and last, so the rules for both ends apply together and
    // nothing is left to enable.
    CVantrelDoc* single = OpenWithCommand(Avi("one.avi", 1));
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(EnabledNavigation().empty());
}

TEST_F(GuiTest, PlayShowsEveryPictureToTheLast)
{
    CVantrelDoc* document = OpenWithCommand(Avi("play.avi", 6));
    ASSERT_NE(document, nullptr);
    Main()->RouteCommand(ID_NEXT_FRAME);
    QStringList titles;
    // Connected after the step to picture 2, so that step's title is not recorded and the list
    // starts with 3. The last 14 characters are exactly "Picture 3 of 6"; this holds only while
    // both numbers have one digit.
    QObject::connect(Main()->GetActiveFrame(), &QWidget::windowTitleChanged,
                     [&titles](const QString& title) { titles << title.right(14); });
    bool pauseDuringPlay = false;
    // Enabled runs an idle pass from inside the playback loop, so this also shows that the
    // commands are updated while pictures pass.
    AtPicture(document, 3, [&] { pauseDuringPlay = Enabled(ID_PAUSE) && !Enabled(ID_NEXT_FRAME); });
    Main()->RouteCommand(ID_PLAY);
    EXPECT_EQ(titles, (QStringList{"Picture 3 of 6", "Picture 4 of 6", "Picture 5 of 6", "Picture 6 of 6"}));
    EXPECT_TRUE(pauseDuringPlay);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 6);
    EXPECT_FALSE(document->m_pAVI->m_bRunning);
    EXPECT_FALSE(Enabled(ID_PAUSE));
}

// Real Time: off at first, remembered, and a paced play still reaches the last picture.
TEST_F(GuiTest, RealTimeIsOffByDefaultRememberedAndPlaysToTheLast)
{
    m_app->OnIdle();
    QAction* realTime = Main()->FindAction(ID_REAL_TIME);
    ASSERT_NE(realTime, nullptr);
    EXPECT_FALSE(realTime->isChecked());
    Main()->RouteCommand(ID_REAL_TIME);
    // A restart without clearing the settings: the checked state below can only come from what the
    // first app stored.
    StartApp();
    m_app->OnIdle();
    EXPECT_TRUE(Main()->FindAction(ID_REAL_TIME)->isChecked());
    CVantrelDoc* document = OpenWithCommand(Avi("paced.avi", 4));
    ASSERT_NE(document, nullptr);
    // Pacing needs a rate to work out when a picture is due, so a rate of 0 would leave the paced
    // play untested.
    ASSERT_GT(document->PictureRate(), 0);
    Main()->RouteCommand(ID_PLAY);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 4);
    EXPECT_TRUE(Main()->GetActiveFrame()->windowTitle().endsWith("Picture 4 of 4"));
    EXPECT_FALSE(document->m_pAVI->m_bRunning);
    // Switched off and restarted once more, since storing "on" alone would not show that "off" is
    // remembered too.
    Main()->RouteCommand(ID_REAL_TIME);
    StartApp();
    m_app->OnIdle();
    EXPECT_FALSE(Main()->FindAction(ID_REAL_TIME)->isChecked());
}

// The pacing of a Real Time play: wait for an early picture, show a late one
// while the next is not due, skip it once the next is due; the last is always shown.
TEST(RealTimePacing, WaitsShowsOrSkips)
{
    using Kind = PaceDecision::Kind;
    // Times are seconds on one clock. A nextDue of -1 means that no picture follows.
    struct Case {
        double due, nextDue, now;
        Kind kind;
        double wait;
    };
    // With pictures due at 0.04 and 0.08, a clock at 0.01 waits 0.03, and at 0.07 the picture is
    // late but still shown. At exactly 0.08 the next one counts as due, so this one is skipped.
    // The last case is just as late as the one before it, yet is shown because nothing follows.
    for (const Case& c : {Case{0.04, 0.08, 0.01, Kind::kShow, 0.03}, Case{0.04, 0.08, 0.04, Kind::kShow, 0},
                          Case{0.04, 0.08, 0.07, Kind::kShow, 0}, Case{0.04, 0.08, 0.08, Kind::kSkip, 0},
                          Case{0.04, 0.08, 0.50, Kind::kSkip, 0}, Case{0.04, -1, 0.50, Kind::kShow, 0}}) {
        const PaceDecision pace = PacePicture(c.due, c.nextDue, c.now);
        EXPECT_EQ(pace.kind, c.kind) << c.due << " " << c.nextDue << " " << c.now;
        // Compared with a tolerance because 0.04 - 0.01 need not give exactly 0.03 in floating
        // point.
        EXPECT_NEAR(pace.waitSeconds, c.wait, 1e-9) << c.due << " " << c.nextDue << " " << c.now;
    }
}

TEST_F(GuiTest, PauseEndsPlaybackOnThePictureShown)
{
    CVantrelDoc* document = OpenWithCommand(Avi("pause.avi", 10));
    ASSERT_NE(document, nullptr);
    // An explicitly disabled QAction ignores trigger(), so this works only if an idle update has
    // enabled Pause while the loop runs.
    AtPicture(document, 4, [this] { Main()->FindAction(ID_PAUSE)->trigger(); });
    Main()->RouteCommand(ID_PLAY);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 4);
    EXPECT_EQ(EnabledNavigation(),
              (std::vector<int>{ID_FIRST_FRAME, ID_PREVIOUS_FRAME, ID_PLAY, ID_NEXT_FRAME, ID_LAST_FRAME}));
}

// A window cannot go away under its own playback loop. The first close is turned down but recorded
// as a request that ends the loop; once nothing runs, a close succeeds.
TEST_F(GuiTest, ClosingDuringPlaybackStopsItAndTheSecondCloseCloses)
{
    CVantrelDoc* document = OpenWithCommand(Avi("close.avi", 10));
    ASSERT_NE(document, nullptr);
    CChildFrame* frame = Main()->GetActiveFrame();
    bool refused = false;
    // close() returns false when the window refuses, hence the negation. The flag starts as false,
    // so it also shows that the queued action ran at all.
    AtPicture(document, 3, [&] { refused = !frame->close(); });
    Main()->RouteCommand(ID_PLAY);
    EXPECT_TRUE(refused);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 3);
    EXPECT_FALSE(document->m_pAVI->m_bRunning);
    ASSERT_EQ(Main()->Frames().size(), 1);

    // A close request stays: a later playback ends after its first picture.
    Main()->RouteCommand(ID_PLAY);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 3);

    EXPECT_TRUE(frame->close());
    // Closing only schedules the deletion, so the pending deletes are run before the windows are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Main()->Frames().isEmpty());
}

// Quitting takes two stages: the close is refused while the loop runs and the window stays up, and
// the program leaves only after the loop has returned.
TEST_F(GuiTest, QuittingDuringPlaybackEndsTheLoopFirst)
{
    CVantrelDoc* document = OpenWithCommand(Avi("quit.avi", 10));
    ASSERT_NE(document, nullptr);
    AtPicture(document, 2, [this] { EXPECT_FALSE(Main()->close()); });
    Main()->RouteCommand(ID_PLAY);
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 2);
    EXPECT_TRUE(Main()->isVisible());
    // The idle pass after the loop finishes the quit.
    m_app->OnIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Main()->isVisible());
}

TEST_F(GuiTest, OriginalSizeWithAndWithoutDocument)
{
    // No document: the frame's own setting, which the next document starts with.
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    m_app->OnIdle();
    EXPECT_TRUE(Main()->m_bOriginalSize);
    EXPECT_TRUE(Main()->FindAction(ID_ORIGINAL_SIZE)->isChecked());
    CVantrelDoc* first = OpenWithCommand(Avi("big.avi", 2, 640, 480));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_bOriginalSize);
    EXPECT_FALSE(first->m_pAVI->m_bReduce);
    // Now the command goes to the document: its flag turns off, as checked further down, while the
    // frame's own stays on.
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    EXPECT_TRUE(Main()->m_bOriginalSize);

    // With a document: the document's setting, reaching the picture at the next idle update.
    CChildFrame* frame = Main()->GetActiveFrame();
    // A 640 x 480 picture cannot fit into a 200 x 150 window, so a reduced scale is certain once
    // the setting allows one.
    frame->resize(200, 150);
    QCoreApplication::processEvents();
    EXPECT_FALSE(first->m_bOriginalSize);
    m_app->OnIdle();
    EXPECT_TRUE(first->m_pAVI->m_bReduce);
    // A negative zoom means reduced, -2 standing for 1:2. Zero is one-to-one, and positive values
    // enlarge.
    EXPECT_LT(first->m_pAVI->m_nZoom, 0);
    EXPECT_FALSE(Main()->FindAction(ID_ORIGINAL_SIZE)->isChecked());
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    m_app->OnIdle();
    EXPECT_FALSE(first->m_pAVI->m_bReduce);
    EXPECT_EQ(first->m_pAVI->m_nZoom, 0);
    EXPECT_EQ(first->GetTitle(), "AVI - " + first->GetPathName() + " - Picture 1 of 2");
}

TEST_F(GuiTest, MouseOverAReducedPictureNamesTheSourcePixel)
{
    CVantrelDoc* document = OpenWithCommand(Avi("mouse.avi", 1, 320, 240));
    ASSERT_NE(document, nullptr);
    CChildFrame* frame = Main()->GetActiveFrame();
    CVantrelView* view = frame->GetActiveView();
    frame->resize(150, 150);
    QCoreApplication::processEvents();
    // Forces a paint at the new size before the zoom and the drawing corner are read from the
    // picture below.
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const CAVI* picture = document->m_pAVI;
    // The number of source pixels for each display pixel. The assertion after it matters because
    // at one-to-one the "n, n" check could not tell display pixels from source pixels.
    const int n = -picture->m_nZoom;
    ASSERT_GT(n, 1);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    // The picture's top left corner within the viewport, from which the mouse position is
    // measured.
    const QPoint corner(picture->m_nDrawX, picture->m_nDrawY);
    const auto moveTo = [view](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    };
    moveTo(corner);
    EXPECT_EQ(view->m_ptMouse, QPoint(0, 0));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "0, 0");
    // One display pixel right and down is n source pixels each way, so at 1:3 the pane would read
    // "3, 3".
    moveTo(corner + QPoint(1, 1));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), QString("%1, %1").arg(n));
    // The viewport's own corner lies outside the picture. m_ptMouse then holds the negative
    // distance to the drawing corner, and the pane goes empty instead of showing negative numbers.
    moveTo(QPoint(0, 0));
    EXPECT_EQ(view->m_ptMouse, -corner);
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "");
}

TEST_F(GuiTest, MouseOverAScrolledPictureAddsTheScrollPosition)
{
    // Given before any document is open, so it sets what the next one starts with, and the picture
    // is scrolled instead of reduced.
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    CVantrelDoc* document = OpenWithCommand(Avi("scroll.avi", 1, 320, 240));
    ASSERT_NE(document, nullptr);
    CChildFrame* frame = Main()->GetActiveFrame();
    CVantrelView* view = frame->GetActiveView();
    frame->resize(200, 200);
    QCoreApplication::processEvents();
    view->horizontalScrollBar()->setValue(30);
    const auto moveTo = [view](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    };
    // The column is 100 in the window plus 30 scrolled, giving 130. The row stays at 50, as
    // nothing has been scrolled down.
    moveTo(QPoint(100, 50));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "130, 50");
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    // Scrolled fully right, the last column of the viewport must be the picture's last one: 320
    // columns counted from 0 end at 319.
    moveTo(QPoint(view->viewport()->width() - 1, 0));
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), "319, 0");
}

TEST_F(GuiTest, PositionPaneAndGoToByPictureAndTime)
{
    // Opened from the command line: the pane tells the place before any step.
    StartApp({Avi("where.avi", 250)});
    CVantrelDoc* document = Main()->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    const QString dot = QString::fromUtf8(" \u00b7 ");
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE5), "Picture 1 of 250" + dot + "00:00:00.000");
    // Typed into the Go to dialog; OK pressed when it is available.
    const auto goTo = [this](const QString& text) {
        // The text is captured by value because the handler stays in m_dialogs after this call has
        // returned. It must be set before the command, which opens the dialog while it runs.
        m_dialogs.m_modal = [text](QDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>();
            field->setText(text);
            QPushButton* ok = nullptr;
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text().remove('&') == "OK") ok = button;
            // A disabled OK is answered like Cancel, since a person could not press it either.
            return ok && ok->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        m_messages.m_messages.clear();
        Main()->RouteCommand(ID_GOTO_PICTURE);
    };
    struct Case {
        QString typed;
        int picture;  // afterwards
        // True when the text is readable but its target lies outside the file: OK can be pressed
        // and one message follows. Unreadable text keeps OK off and gives no message.
        bool refused;
    };
    // At 25 pictures a second, 1.5 s is 37.5 picture lengths in, so picture 38 is showing; 2.999 s
    // gives 74.975 and picture 75; four seconds gives 101. Ten seconds is just past the end of 250
    // pictures and is refused like 300. Refused and unreadable entries leave the picture at 101.
    const Case cases[] = {
        {"17", 17, false},         {"00:00:01.5", 38, false}, {"2.999s", 75, false}, {"0:04", 101, false},
        {"300", 101, true},        {"10s", 101, true},        {"abc", 101, false},   {"1:75", 101, false},
        {"250", 250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        goTo(c.typed);
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), c.picture);
        EXPECT_EQ(m_messages.m_messages.size(), c.refused ? 1u : 0u);
    }
    goTo("17");
    // Picture 17 starts after 16 pictures, and 16 / 25 s is 0.640.
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE5), "Picture 17 of 250" + dot + "00:00:00.640");
    EXPECT_EQ(document->GetTitle(), "AVI - " + document->GetPathName() + " - Picture 17 of 250");

    // Page Up/Down ten pictures, Shift+Left/Right one second (25 at this rate), stopping at the ends.
    CVantrelView* view = Main()->GetActiveFrame()->GetActiveView();
    const auto press = [view](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(view, &event);
    };
    // The rows build on each other from picture 17: 27, 52, 42 and 17 again. Another second back
    // would fall below 1 and stops there, and Page Down at 250 stays put.
    const std::tuple<int, Qt::KeyboardModifiers, int> keys[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 27}, {Qt::Key_Right, Qt::ShiftModifier, 52},
        {Qt::Key_PageUp, Qt::NoModifier, 42},   {Qt::Key_Left, Qt::ShiftModifier, 17},
        {Qt::Key_Left, Qt::ShiftModifier, 1},   {Qt::Key_End, Qt::NoModifier, 250},
        {Qt::Key_PageDown, Qt::NoModifier, 250},
    };
    for (const auto& [key, modifiers, picture] : keys) {
        press(key, modifiers);
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), picture) << key;
    }
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE5), "Picture 250 of 250" + dot + "00:00:09.960");

    // The last window closed: no pane keeps a text of it.
    Main()->RouteCommand(ID_FILE_CLOSE);
    // The closed window is only marked for deletion; the panes are read after it is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int pane : {ID_STATUSBAR_PANE1, ID_STATUSBAR_PANE2, ID_STATUSBAR_PANE3, ID_STATUSBAR_PANE4, ID_STATUSBAR_PANE5})
        EXPECT_EQ(PaneText(pane), "") << pane;
}

// Plain numbers name pictures, "s" or "Strip" a strip, and a colon or a trailing "s" a time. The
// parser must give a reason exactly when it refuses.
TEST(GoToTarget, ReadsPictureStripAndTimeAndSaysWhyNot)
{
    using Kind = GoToTarget::Kind;
    struct Case {
        const char* text;
        bool ok;
        Kind kind;
        int number;
        double seconds;
    };
    // "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5 seconds. Strips run from 1 to 65536, so both
    // neighbours, 0 and 65537, are tried. The eleven-digit number does not fit a 32-bit int and
    // must be refused, not wrapped.
    const Case cases[] = {
        {" 17 ", true, Kind::kPicture, 17, 0},   {"s17", true, Kind::kStrip, 17, 0},
        {"Strip 65536", true, Kind::kStrip, 65536, 0}, {"1:02:03.5", true, Kind::kTime, 0, 3723.5},
        {"12.5s", true, Kind::kTime, 0, 12.5},   {"0", false, Kind::kPicture, 0, 0},
        {"s0", false, Kind::kStrip, 0, 0},       {"s65537", false, Kind::kStrip, 0, 0},
        {"99999999999", false, Kind::kPicture, 0, 0}, {"1:60:00", false, Kind::kTime, 0, 0},
        {"", false, Kind::kPicture, 0, 0},       {"17x", false, Kind::kPicture, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GoToTarget target;
        QString reason;
        ASSERT_EQ(ParseGoToTarget(c.text, target, reason), c.ok);
        EXPECT_EQ(reason.isEmpty(), c.ok);
        // After a refusal the target is not looked at, so the kind and numbers in those rows are
        // only fillers.
        if (!c.ok) continue;
        EXPECT_EQ(target.kind, c.kind);
        // A time is held in seconds, pictures and strips in number; the other field of the row is
        // not compared.
        if (c.kind == Kind::kTime) EXPECT_DOUBLE_EQ(target.seconds, c.seconds);
        else EXPECT_EQ(target.number, c.number);
    }
    // The dialog shows the reason beside the field and keeps OK off meanwhile.
    CGoToDialog dialog;
    dialog.Field()->setText("17x");
    EXPECT_FALSE(dialog.Reason().isEmpty());
    dialog.Field()->setText("s17");
    EXPECT_TRUE(dialog.Reason().isEmpty());
}

TEST_F(GuiTest, TheWheelZoomsInStepsAroundTheCursor)
{
    const QString path = Avi("zoom.avi", 1, 160, 120);
    CVantrelDoc* document = OpenWithCommand(path);
    ASSERT_NE(document, nullptr);
    CVantrelView* view = Main()->GetActiveFrame()->GetActiveView();
    QCoreApplication::processEvents();
    // The cursor arithmetic below assumes a viewport exactly as large as the picture.
    ASSERT_EQ(view->viewport()->size(), QSize(160, 120));
    const auto wheel = [view](QPoint at, int delta) {
        // The turn goes into the angle delta, where 120 is one notch of an ordinary wheel. The
        // pixel delta stays empty.
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    const auto moveTo = [view](QPoint point) {
        QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    };
    const QPoint cursor(40, 30);
    // Each step starts from the zoom the step before left, so the order of the rows is part of the
    // test.
    struct Step {
        int delta, zoom;
        const char* scale;  // in the title
    };
    const Step steps[] = {
        {120, 2, " [2:1]"}, {120, 4, " [4:1]"}, {120, 8, " [8:1]"}, {120, 8, " [8:1]"},  // no step past 8:1
        {-120, 4, " [4:1]"}, {-120, 2, " [2:1]"}, {-120, 0, ""},    {-120, -2, " [1:2]"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.scale);
        wheel(cursor, step.delta);
        EXPECT_EQ(document->m_pAVI->m_nZoom, step.zoom);
        EXPECT_EQ(document->GetTitle(), "AVI - " + path + step.scale);
        // The pixel under the cursor stays there: picture pixel (40, 30); at 1:2 the
        // picture fits the window and is centred, its corner under the cursor.
        moveTo(cursor);
        // At 1:2 the picture is 80 x 60 in a 160 x 120 view. Centring leaves (160 - 80) / 2 = 40
        // columns and 30 rows, so the cursor at (40, 30) sits on pixel (0, 0).
        EXPECT_EQ(PaneText(ID_STATUSBAR_PANE3), step.zoom == -2 ? "0, 0" : "40, 30");
    }
    // A touchpad's small turns add up to a step; at 4:1 every pixel is a 4 x 4 block of one colour.
    wheel(cursor, 60);
    EXPECT_EQ(document->m_pAVI->m_nZoom, -2);
    wheel(cursor, 60);
    EXPECT_EQ(document->m_pAVI->m_nZoom, 0);
    wheel(cursor, 120);
    wheel(cursor, 120);
    ASSERT_EQ(document->m_pAVI->m_nZoom, 4);
    const QImage shot = view->viewport()->grab().toImage();
    // Picture pixel (40, 30) covers display (160, 120) to (163, 123).
    const QPoint block(160 - view->GetScrollPosition().x(), 120 - view->GetScrollPosition().y());
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) EXPECT_EQ(shot.pixel(block + QPoint(dx, dy)), shot.pixel(block)) << dx << dy;
    // Original Size gives the scale back to the window.
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    m_app->OnIdle();
    EXPECT_EQ(document->m_pAVI->m_nZoom, 0);
}

TEST_F(GuiTest, APostedCommandWaitsUntilTheMessageBoxIsAnswered)
{
    CVantrelDoc* document = OpenWithCommand(Avi("box.avi", 3));
    ASSERT_NE(document, nullptr);
    // The other tests only record messages. This one needs the sink that shows a real box, because
    // the point is what happens while its event loop runs.
    CQtMessageSink boxes;
    SetMessageSink(&boxes);
    // Posted before the box opens, so the command is already pending when the box starts to
    // process events.
    Main()->PostCommand(ID_NEXT_FRAME);
    int pictureWhileShown = 0;
    bool modal = false;
    // Scheduled beforehand because ShowMessage blocks until the box is closed. The timer fires
    // inside the box's own loop, notes the state there and closes the box, which lets the test go
    // on.
    QTimer::singleShot(200, [&] {
        pictureWhileShown = document->m_pAVI->GetPictureNumber();
        QWidget* box = QApplication::activeModalWidget();
        modal = box && !box->parentWidget() && box->isModal();
        if (box) box->close();
    });
    ShowMessage("Information", "Aborted!", MessageIcon::Error);
    // Back to the recording sink before the local one goes out of scope, as the app would
    // otherwise hold a dangling pointer.
    SetMessageSink(&m_messages);
    EXPECT_TRUE(modal);
    EXPECT_EQ(pictureWhileShown, 1);
    // The held-back command arrives some time after the box is gone. The loop allows up to 20
    // rounds of 10 ms and leaves as soon as the picture changes.
    for (int i = 0; i < 20 && document->m_pAVI->GetPictureNumber() == 1; ++i) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), 2);
}

TEST_F(GuiTest, KeysOnTheViewStepAndPlayByTheRibbonsRules)
{
    CVantrelDoc* document = OpenWithCommand(Avi("keys.avi", 5));
    ASSERT_NE(document, nullptr);
    CVantrelView* view = Main()->GetActiveFrame()->GetActiveView();
    // The opened window's view takes the keys.
    Main()->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view);
    const auto press = [view](int key, bool repeat = false) {
        // The last argument marks the event as an automatic repeat, which is how a held key
        // differs from a new press.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(view, &event);
    };
    CAVI* picture = document->m_pAVI;
    struct Step {
        int key;
        int picture;  // current afterwards
    };
    // Starts on picture 1 of 5, and each row continues from the one before. Keys whose command is
    // disabled must leave the picture where it is.
    const Step steps[] = {
        {Qt::Key_Left, 1},  // Previous is disabled on the first picture
        {Qt::Key_Home, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_End, 5},
        {Qt::Key_Right, 5},  // and Next on the last
        {Qt::Key_Space, 5},  // and Play
        {Qt::Key_Left, 4},  {Qt::Key_Home, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        press(steps[i].key);
        EXPECT_EQ(picture->GetPictureNumber(), steps[i].picture) << "step " << i;
    }

    // Space plays; Space again, while the pictures pass, pauses; a held Space does not toggle.
    AtPicture(document, 3, [&] {
        press(Qt::Key_Space, true);
        EXPECT_TRUE(picture->m_bRunning);
        press(Qt::Key_Space);
    });
    press(Qt::Key_Space);
    EXPECT_EQ(picture->GetPictureNumber(), 3);
    EXPECT_FALSE(picture->m_bRunning);

    // While a loop that cannot pause runs (the writer's), no key moves the picture.
    document->m_pAVI->m_bRunning = true;
    document->m_pAVI->m_bPausable = false;
    for (int key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Home, Qt::Key_End, Qt::Key_Space}) press(key);
    EXPECT_EQ(picture->GetPictureNumber(), 3);
    EXPECT_TRUE(picture->m_bRunning);
    // Put back so that the fixture can close a document that is not running.
    document->m_pAVI->m_bRunning = false;
    document->m_pAVI->m_bPausable = true;
}

TEST_F(GuiTest, TitleNamesTheScaleThePictureIsDrawnAt)
{
    const QString path = Avi("scale.avi", 2, 320, 240);
    CVantrelDoc* document = OpenWithCommand(path);
    ASSERT_NE(document, nullptr);
    CChildFrame* frame = Main()->GetActiveFrame();
    // Besides resizing, this processes the events and forces a paint, so zoom and title are read
    // for the new size and not the old one.
    const auto resize = [frame](int w, int h) {
        frame->resize(w, h);
        QCoreApplication::processEvents();
        frame->GetActiveView()->viewport()->repaint();
    };
    const QString oneToOne = "AVI - " + path + " - Picture 1 of 2";
    // Reads the zoom at each call, so the expected title follows the present size: a zoom of -3
    // gives "[1:3]".
    const auto reduced = [&] { return QString("AVI - %1 [1:%2] - Picture 1 of 2").arg(path).arg(-document->m_pAVI->m_nZoom); };
    // The frame fits the picture: drawn one-to-one.
    QCoreApplication::processEvents();
    EXPECT_EQ(document->m_pAVI->m_nZoom, 0);
    EXPECT_EQ(document->GetTitle(), oneToOne);

    resize(150, 150);
    ASSERT_LT(document->m_pAVI->m_nZoom, -1);
    EXPECT_EQ(document->GetTitle(), reduced());
    resize(500, 400);
    EXPECT_EQ(document->m_pAVI->m_nZoom, 0);
    EXPECT_EQ(document->GetTitle(), oneToOne);
    // Reduced once more, so that Original Size has a scale to undo at this same window size.
    resize(150, 150);
    EXPECT_EQ(document->GetTitle(), reduced());
    Main()->RouteCommand(ID_ORIGINAL_SIZE);
    m_app->OnIdle();
    EXPECT_EQ(document->m_pAVI->m_nZoom, 0);
    EXPECT_EQ(document->GetTitle(), oneToOne);
    EXPECT_EQ(Main()->windowTitle(), "Vantrel - " + oneToOne);

    // A title that is the file name stays the file name.
    StartApp({path});
    // The restart has destroyed the old document and its frame, so the pointer is fetched anew.
    // The resize helper above still holds the old frame, which is why the steps are written out
    // here.
    document = Main()->GetActiveDocument();
    ASSERT_NE(document, nullptr);
    Main()->GetActiveFrame()->resize(150, 150);
    QCoreApplication::processEvents();
    Main()->GetActiveFrame()->GetActiveView()->viewport()->repaint();
    EXPECT_LT(document->m_pAVI->m_nZoom, -1);
    EXPECT_EQ(document->GetTitle(), "scale.avi");
}

TEST_F(GuiTest, TheApplicationsIconIsEveryWindowsIcon)
{
    const auto image = [](const QIcon& icon, QSize size) {
        // QImage compares unequal when formats differ, so both sides are brought to the same one.
        return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QIcon icon = QApplication::windowIcon();
    const QImage own = QImage(":/icons/app_32.png").convertToFormat(QImage::Format_ARGB32);
    // Two null images compare equal, so a missing resource could otherwise let the comparisons
    // below pass.
    ASSERT_FALSE(own.isNull());
    EXPECT_EQ(image(icon, QSize(32, 32)), own);
    EXPECT_EQ(image(Main()->windowIcon(), QSize(32, 32)), own);
    ASSERT_NE(OpenWithCommand(Avi("icon.avi", 1)), nullptr);
    EXPECT_EQ(image(Main()->GetActiveFrame()->windowIcon(), QSize(32, 32)), own);

    CAboutDlg about(Main());
    const QLabel* shown = nullptr;
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (!label->pixmap().isNull()) shown = label;
    ASSERT_NE(shown, nullptr);
    // Compared at the label's own size, because the dialog need not use the 32-pixel picture.
    EXPECT_EQ(shown->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), image(icon, shown->size()));
}

// The darkest (or, on a dark menu, lightest) pixel of an item's row: its text at full strength.
int StrongestInk(const QImage& menu, const QRect& row, const QColor& background)
{
    // Works with the distance in lightness from the background, from 0 to 255, so dark text on
    // light and light text on dark count alike. A row of plain background gives 0.
    int strongest = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x)
            strongest = std::max(strongest, std::abs(QColor(menu.pixel(x, y)).lightness() - background.lightness()));
    return strongest;
}

TEST_F(GuiTest, DisabledMenuItemsLookDisabledInEveryLook)
{
    ASSERT_NE(OpenWithCommand(Avi("menu.avi", 2)), nullptr);
    QMenu* fileMenu = Main()->RibbonBar()->ApplicationButton()->menu();
    QMenu* printMenu = nullptr;
    for (QAction* action : fileMenu->actions())
        if (action->menu() && action->text() == "Print") printMenu = action->menu();
    ASSERT_NE(printMenu, nullptr);
    // Print Setup has no handler: disabled; Print Preview is available.
    QAction* setup = Main()->FindAction(ID_FILE_PRINT_SETUP);
    QAction* preview = Main()->FindAction(ID_FILE_PRINT_PREVIEW);
    m_app->OnIdle();
    ASSERT_FALSE(setup->isEnabled());
    ASSERT_TRUE(preview->isEnabled());
    // Steps through the looks by number, which relies on their ids being consecutive in the
    // resource header.
    for (int look = ID_VIEW_APPLOOK_WIN_2000; look <= ID_VIEW_APPLOOK_OFF_2007_AQUA; ++look) {
        SCOPED_TRACE(look);
        // The look is changed before the menu pops up, so the grabbed image is drawn in the new
        // style.
        Main()->RouteCommand(look);
        printMenu->popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        const QImage shot = printMenu->grab().toImage();
        printMenu->hide();
        // Text only: right of the icons.
        const auto textRow = [&](QAction* action) { return printMenu->actionGeometry(action).adjusted(32, 0, 0, 0); };
        // Sampled just inside the row's top right corner, away from the text, so it fits whatever
        // colour the look uses.
        const QColor background(shot.pixel(textRow(setup).topRight() + QPoint(-2, 2)));
        const int enabled = StrongestInk(shot, textRow(preview), background);
        const int disabled = StrongestInk(shot, textRow(setup), background);
        // Makes sure enabled text really stands out. The disabled text must then stay below three
        // quarters of it: with 200 for the enabled row, less than 150.
        EXPECT_GT(enabled, 60);
        EXPECT_LT(disabled, enabled * 3 / 4);
    }
}

TEST_F(GuiTest, PrintSubMenuShowsItsHeadingWhole)
{
    QMenu* fileMenu = Main()->RibbonBar()->ApplicationButton()->menu();
    QMenu* printMenu = nullptr;
    for (QAction* action : fileMenu->actions())
        if (action->menu() && action->text() == "Print") printMenu = action->menu();
    ASSERT_NE(printMenu, nullptr);
    // The menu has to be shown once for its heading to get a place and a width that can be
    // measured.
    printMenu->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QLabel* heading = nullptr;
    for (const QLabel* label : printMenu->findChildren<QLabel*>())
        if (label->text() == "Preview and print the document") heading = label;
    ASSERT_NE(heading, nullptr);
    EXPECT_TRUE(heading->isVisible());
    // The text's full width in the label's own font must fit, and the line after it checks that
    // the label does not stick out of the menu.
    EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()));
    EXPECT_TRUE(printMenu->rect().contains(heading->geometry()));
    printMenu->hide();
}

TEST_F(GuiTest, RecentDocumentsAndTheWindowsPlaceSurviveARestart)
{
    // The empty window says how to start.
    m_app->OnIdle();
    // Asks whether the hint would show if the main window does, so the answer does not depend on
    // the window itself.
    EXPECT_TRUE(Main()->EmptyHint()->isVisibleTo(Main()));
    EXPECT_EQ(Main()->EmptyHint()->text(), "Open a video with Ctrl+O, or drop it here");
    const QStringList paths = {Avi("a.avi", 1), Avi("b.avi", 1), Avi("c.avi", 1), Avi("d.avi", 1), Avi("e.avi", 1)};
    for (const QString& path : paths) OpenWithCommand(path);
    // Opening b again only activates its window, yet it moves to the front of the recent list.
    OpenWithCommand(paths[1]);
    m_app->OnIdle();
    EXPECT_FALSE(Main()->EmptyHint()->isVisibleTo(Main()));
    // Newest first, each once, four at most.
    const QStringList recent = {paths[1], paths[4], paths[3], paths[2]};
    EXPECT_EQ(m_app->RecentFiles(), recent);
    Main()->setGeometry(40, 30, 700, 500);
    // Read back instead of assumed, in case the window did not take exactly the geometry asked
    // for.
    const QRect placed = Main()->geometry();
    Main()->close();

    StartApp();
    EXPECT_EQ(Main()->geometry(), placed);
    EXPECT_EQ(m_app->RecentFiles(), recent);
    // The entries are taken after the signal a menu sends before it opens, so nothing has to be
    // shown on screen.
    emit Main()->RecentMenu()->aboutToShow();
    const QList<QAction*> entries = Main()->RecentMenu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), "&1 b.avi");
    // The third entry is d, which then leads the list: d, b, e, c.
    entries[2]->trigger();
    ASSERT_NE(Main()->GetActiveDocument(), nullptr);
    EXPECT_EQ(Main()->GetActiveDocument()->GetPathName(), paths[3]);
    // An entry whose file is gone says why and leaves the list.
    QFile::remove(paths[4]);
    m_messages.m_messages.clear();
    // The ids count up from the first entry, so + 2 is the third, now e, whose file was just
    // removed. Dropping it leaves d, b, c.
    Main()->RouteCommand(ID_FILE_MRU_FILE1 + 2);
    EXPECT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_app->RecentFiles(), (QStringList{paths[3], paths[1], paths[2]}));
}

TEST_F(GuiTest, CascadeKeepsEveryPictureAtAUsableSize)
{
    Main()->resize(900, 700);
    QCoreApplication::processEvents();
    const QStringList paths = {Avi("big.avi", 1, 1280, 960), Avi("small.avi", 1, 160, 120), Avi("mid.avi", 1, 320, 240)};
    for (const QString& path : paths) OpenWithCommand(path);
    // Squeezed first, as cascading does elsewhere.
    for (CChildFrame* frame : Main()->Frames()) frame->resize(120, 100);
    Main()->RouteCommand(ID_WINDOW_CASCADE);
    QCoreApplication::processEvents();
    const QSize area = Main()->MdiArea()->viewport()->size();
    const QList<CChildFrame*> frames = Main()->Frames();
    ASSERT_EQ(frames.size(), 3);
    // A title bar's step apart, from the corner, each inside the area.
    const int step = frames[1]->geometry().left();
    EXPECT_GT(step, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QRect g = frames[i]->geometry();
        // Window i must lie i steps right and i steps down, in the order the files were opened.
        EXPECT_EQ(g.topLeft(), QPoint(i, i) * step);
        EXPECT_LE(g.right(), area.width());
        EXPECT_LE(g.bottom(), area.height());
    }
    // The large picture takes the area (its window at least half of it); the others show one-to-one.
    EXPECT_GT(frames[0]->width(), area.width() / 2);
    EXPECT_GT(frames[0]->height(), area.height() / 2);
    EXPECT_EQ(frames[1]->GetActiveView()->viewport()->size(), QSize(160, 120));
    EXPECT_EQ(frames[2]->GetActiveView()->viewport()->size(), QSize(320, 240));
}

TEST_F(GuiTest, TheLookIsStoredAndReadBack)
{
    // The settings were cleared in SetUp, so 215 was written by the first start itself as the
    // default look.
    EXPECT_EQ(QSettings().value("Workspace/ApplicationLook").toInt(), 215);
    Main()->RouteCommand(ID_VIEW_APPLOOK_OFF_2007_BLACK);
    m_app->OnIdle();
    EXPECT_EQ(QSettings().value("Workspace/ApplicationLook").toInt(), 216);
    EXPECT_TRUE(Main()->FindAction(ID_VIEW_APPLOOK_OFF_2007_BLACK)->isChecked());
    EXPECT_FALSE(Main()->FindAction(ID_VIEW_APPLOOK_OFF_2007_BLUE)->isChecked());
    StartApp();
    EXPECT_EQ(m_app->m_nApplicationLook, 216u);
    EXPECT_TRUE(Main()->FindAction(ID_VIEW_APPLOOK_OFF_2007_BLACK)->isChecked());
    // A number only the settings know is kept as it is.
    QSettings().setValue("Workspace/ApplicationLook", 300);
    StartApp();
    EXPECT_EQ(m_app->m_nApplicationLook, 300u);
    EXPECT_EQ(QSettings().value("Workspace/ApplicationLook").toInt(), 300);
}

}  // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Settings go to a directory of this run, never to the user's.
    const std::string settings = avitest::TempDir();
    // Format and path are set before a test creates its first QSettings, because a changed path
    // does not affect objects that already exist.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(settings));
    // QApplication has by now taken its own options out of argc and argv, so GoogleTest sees what
    // remains.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Standing after main makes no difference: a test registers itself during static initialisation,
// before main runs.
TEST(FileDialogFilter, PatternsShownOnce)
{
    // The filter text pairs a label with a pattern, split by "|". A label without its pattern gets
    // it added in brackets, with the loose space before the bar removed.
    EXPECT_EQ(QtFileFilter("AVI container iYUV |*.avi"), "AVI container iYUV (*.avi)");
    // These labels already name their pattern, so it is not added twice. The closing "||" ends the
    // list and yields no empty entry, and ";;" is what Qt expects between filters.
    EXPECT_EQ(QtFileFilter("Container for IYUV (*.avi)|*.avi|All Files (*.*)|*.*||"),
              "Container for IYUV (*.avi);;All Files (*.*)");
}
