// Compare with Reference in the desktop program, on Qt's offscreen platform:
// an H.264 copy of a burnt IYUV AVI beside the AVI, paired by strip number,
// with the numbers `vantrel-cli compare` gives for the same pairs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/compare_pair.h"
#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "platform/messages.h"
#include "qt_app.h"
#include "res/resource.h"
#include "ui/check_window.h"
#include "ui/child_frame.h"
#include "ui/compare_window.h"
#include "ui/main_frame.h"

namespace {

// Runs the desktop application inside the test process and holds what its compare and check
// windows show against the numbers the command line prints for the same clips. The clips are made
// once for the suite; a test then gets a new application object, started after a message recorder
// and scripted file dialogs are in place. A typical test queues the reference's path, opens a test
// file and runs the compare command, which takes that path from the queue. Expected status texts
// are built from the command line's cells as strings, so the two programs must agree to the last
// printed digit.
static auto* const kQtEnvironment = AddQtEnvironment();

// Picture numbers start at 1, so this is also the number of the last picture. The copy that lacks
// one picture has kPictures - 1 = 11.
constexpr int kPictures = 12;

// Keeps the tests from blocking on a modal dialog. The open dialog plays back queued answers; the
// others answer as if cancelled, 0 being QDialog::Rejected.
class CTestDialogs : public IDialogs {
public:
    // Answers are taken in the order they were pushed. An empty queue gives an empty list, as a
    // cancelled file dialog does, so a test must push its answer before it runs the command.
    QStringList GetOpenFileNames(const QString&) override
    {
        if (m_answers.empty()) return {};
        QStringList answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    QString GetSaveFileName(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    int RunModal(QDialog&) override { return 0; }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
    // One entry is used up per dialog opened; an entry is the list of files chosen in it.
    std::deque<QStringList> m_answers;
};

// The picture's psnr_avg and ssim_all as `vantrel-cli compare --csv` prints
// them, by picture of the test; pictures without a pair are left out.
std::map<int, std::pair<std::string, std::string>> CliNumbers(const std::string& reference, const std::string& test)
{
    // A run that prints nothing leaves the map empty, which the tests notice as a wrong size or as
    // an exception from at().
    const avitest::CommandResult run = avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " compare --csv " +
                                                           avitest::Quote(reference) + " " + avitest::Quote(test) +
                                                           " 2>/dev/null");
    std::map<int, std::pair<std::string, std::string>> numbers;
    std::istringstream lines(run.output);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        // Splitting with getline yields no cell after a trailing comma, so a row whose last column
        // is empty has fewer than 12 cells and is passed over. The cells stay strings to keep the
        // printed digits.
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        // picture,time,number,status,psnr_y,psnr_u,psnr_v,psnr_avg,ssim_y,ssim_u,ssim_v,ssim_all
        if (cells.size() == 12 && cells[3] == "compared") numbers[std::stoi(cells[0])] = {cells[7], cells[11]};
    }
    return numbers;
}

// The clip paths are static and shared by the tests of the suite; the application, recorder and
// dialogs are members, so they are new for each test.
class GuiCompareTest : public testing::Test {
protected:
    // A burnt IYUV AVI of 12 pictures, ffmpeg's H.264 copy of it, and one
    // without picture 5, made once.
    static void SetUpTestSuite()
    {
        // The paths stay empty here, and SetUp then skips the tests before it looks at them.
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(s_dir + "/source.avi", 320, 240, kPictures);
        const std::string burnt = s_dir + "/burnt.avi";
        if (avitest::Shell(avitest::Quote(VANTREL_CLI) + " burn " + avitest::Quote(source) + " -o " +
                           avitest::Quote(burnt) + " 2>/dev/null") != 0)
            return;
        // Key pictures come at most five apart with up to two B-pictures between references, so
        // steps and jumps land on pictures that depend on others and are stored out of display
        // order. yuv420p has the same chroma layout as the IYUV source.
        const std::string h264 = " -c:v libx264 -g 5 -bf 2 -pix_fmt yuv420p ";
        const std::string mp4 = s_dir + "/burnt.mp4", dropped = s_dir + "/dropped.mp4";
        // The select filter counts n from 0, so n = 4 is picture 5. With vfr, ffmpeg leaves the
        // gap instead of repeating a picture to fill it, and 11 pictures remain.
        if (avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) + h264 + avitest::Quote(mp4)) !=
                0 ||
            avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) +
                           " -vf \"select='not(eq(n,4))'\" -fps_mode vfr" + h264 + avitest::Quote(dropped)) != 0)
            return;
        // Assigned only after every command has succeeded: SetUp reads an empty s_mp4 as a failed
        // preparation.
        s_burnt = burnt;
        s_mp4 = mp4;
        s_dropped = dropped;
    }
    // The order matters: settings are cleared and the recorder and dialogs installed before the
    // application starts, so that start-up neither finds settings left by another test nor reports
    // past the recorder.
    void SetUp() override
    {
        // GoogleTest still calls TearDown after a skip or a fatal failure here, so TearDown has to
        // cope with an m_app that was never made.
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(s_mp4.empty()) << "burn or ffmpeg failed";
        QSettings().clear();
        SetMessageSink(&m_messages);
        SetDialogs(&m_dialogs);
        m_app = std::make_unique<CVantrelApp>(MakeMainFrame);
        ASSERT_TRUE(m_app->InitInstance({}));
    }
    // Takes things down in the reverse of their dependence: windows that show a document, then the
    // application, then the deletions still queued, and last the two global hooks that point into
    // this fixture.
    void TearDown() override
    {
        // topLevelWidgets returns a list of its own, so deleting a window does not upset the loop
        // over it.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<CCheckStripsWindow*>(window) || qobject_cast<CCompareWindow*>(window)) delete window;
        m_app.reset();
        // No event loop runs between tests, so objects handed to deleteLater would otherwise
        // outlive the test that made them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The hooks point at members that die with the fixture; they are reset only now so that
        // closing windows can still use them.
        SetDialogs(nullptr);
        SetMessageSink(nullptr);
    }
    CMainFrame* Main() { return TheMainFrame(); }
    // Opens test, then Compare with Reference answered with reference.
    CVantrelDoc* OpenPair(const std::string& test, const std::string& reference)
    {
        CVantrelDoc* document = m_app->OpenDocumentFile(QString::fromStdString(test));
        // Leaves before an answer is queued, so a failed open does not hand a stale path to the
        // next dialog.
        if (!document) return nullptr;
        // Must come before the command, which asks for the file while it runs.
        m_dialogs.m_answers.push_back({QString::fromStdString(reference)});
        // This checks that the command was enabled and ran, not that the reference was accepted:
        // with a file without strips it also holds, and Compare() stays null.
        EXPECT_TRUE(Main()->RunIfEnabled(ID_COMPARE_REFERENCE));
        return document;
    }
    // Runs an idle pass before reading, so that the pane has had its chance to catch up with the
    // last command.
    QString PaneText(int id)
    {
        m_app->OnIdle();
        return Main()->Pane(id)->text();
    }
    // Searches all top-level windows, whichever document they belong to, and leaves out hidden
    // ones, so a window that is closed but not yet deleted does not count.
    static QList<CCompareWindow*> CompareWindows()
    {
        QList<CCompareWindow*> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* compare = qobject_cast<CCompareWindow*>(window); compare && compare->isVisible())
                windows.append(compare);
        return windows;
    }
    // Builds the text expected in both the pane and the window. Picture 5 with {"41.250",
    // "0.981234"} gives "Reference picture 5 · psnr_avg 41.250 dB · ssim_all 0.981234". The two
    // strings go in with one arg call, which fills both places in a single pass.
    static QString PairText(int referencePicture, const std::pair<std::string, std::string>& numbers)
    {
        return QString::fromUtf8("Reference picture %1 \u00b7 psnr_avg %2 dB \u00b7 ssim_all %3")
            .arg(referencePicture)
            .arg(QString::fromStdString(numbers.first), QString::fromStdString(numbers.second));
    }

    static std::string s_dir, s_burnt, s_mp4, s_dropped;
    CRecordingMessageSink m_messages;
    CTestDialogs m_dialogs;
    // Declared last, so it is destroyed before the recorder and the dialogs it may still call.
    std::unique_ptr<CVantrelApp> m_app;
};
std::string GuiCompareTest::s_dir, GuiCompareTest::s_burnt, GuiCompareTest::s_mp4, GuiCompareTest::s_dropped;

// The view opens on the pair, the status bar and the window give the
// numbers `compare` gives, and each step of the test steps the pair: by the
// ribbon's command, by a key in the compare window, and by a jump.
TEST_F(GuiCompareTest, TheViewOpensOnTheBurnedPairAndStepsWithTheTest)
{
    // The size check shows that all twelve pictures found a pair, so the cli.at() calls below
    // cannot throw.
    const auto cli = CliNumbers(s_burnt, s_mp4);
    ASSERT_EQ(cli.size(), static_cast<size_t>(kPictures));
    CVantrelDoc* document = OpenPair(s_mp4, s_burnt);
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->Compare(), nullptr);
    ASSERT_EQ(CompareWindows().size(), 1);
    CCompareWindow* window = CompareWindows().front();
    EXPECT_EQ(window->windowTitle(), "Compare - burnt.mp4 with burnt.avi");
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), PairText(1, cli.at(1)));
    EXPECT_EQ(window->Status()->text(), PaneText(ID_STATUSBAR_PANE6));
    CCompareCanvas* canvas = window->Canvas();
    EXPECT_EQ(canvas->Test().size(), QSize(320, 240));
    EXPECT_EQ(canvas->Reference().size(), QSize(320, 240));
    EXPECT_EQ(canvas->Difference().size(), QSize(320, 240));

    // A step moves the test by one route and names the picture it must land on.
    struct Step {
        std::function<void()> move;
        int picture;
    };
    // The steps build on one another and must keep their order: from picture 1 they go to 2, 3,
    // 12, 2, 7 and 6. Page Up goes back ten, so from 12 it reaches 2.
    const Step steps[] = {
        {[&] { Main()->RouteCommand(ID_NEXT_FRAME); }, 2},
        {[&] { QTest::keyClick(window, Qt::Key_Right); }, 3},
        {[&] { QTest::keyClick(window, Qt::Key_End); }, kPictures},
        {[&] { QTest::keyClick(window, Qt::Key_PageUp); }, kPictures - 10},
        {[&] { document->GoToPicture(7); }, 7},
        {[&] { Main()->RouteCommand(ID_PREVIOUS_FRAME); }, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.picture);
        step.move();
        // The document and the pair are checked apart, since a pair left behind on the old picture
        // would otherwise show only in the numbers.
        EXPECT_EQ(document->m_pAVI->GetPictureNumber(), step.picture);
        EXPECT_EQ(document->Compare()->TestPicture(), step.picture);
        EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), PairText(step.picture, cli.at(step.picture)));
        EXPECT_EQ(window->Status()->text(), PaneText(ID_STATUSBAR_PANE6));
    }
    // The last step left the test at picture 6, so both the planes and the images below belong to
    // that picture.
    const CComparePair& pair = *document->Compare();
    // The difference is the test's luma against the reference's, amplified.
    const QImage difference = canvas->Difference();
    int wrong = 0, nonZero = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            // Rows are reached through each picture's own stride, which may be wider than 320 and
            // differ between the two. The amplified value is capped at 255, the most an 8-bit
            // pixel holds.
            const int d = std::min(255, std::abs(pair.Test().planes[0][y * pair.Test().stride[0] + x] -
                                                 pair.Reference().planes[0][y * pair.Reference().stride[0] + x]) *
                                            CCompareCanvas::kGain);
            // For a pixel with equal red, green and blue, qGray returns that very value, because
            // its weights 11, 16 and 5 add up to its divisor 32.
            wrong += qGray(difference.pixel(x, y)) != d;
            // Counted so that a black difference picture over two identical planes cannot pass for
            // a correct one.
            nonZero += d != 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(nonZero, 0);
    // Both pictures show as their own documents show them.
    const QImage test = canvas->Test(), reference = canvas->Reference();
    CVantrelDoc* own = m_app->OpenDocumentFile(QString::fromStdString(s_burnt));
    ASSERT_NE(own, nullptr);
    // The burnt AVI must stand at the picture that pairs with the test's picture 6, which is its
    // own picture 6 as no strip is missing.
    own->GoToPicture(6);
    for (const auto& [image, picture] : {std::pair{test, static_cast<const CDib*>(document->m_pAVI)},
                                         std::pair{reference, static_cast<const CDib*>(own->m_pAVI)}}) {
        ASSERT_EQ(image.size(), QSize(picture->m_nWidth, picture->m_nHeight));
        wrong = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // The pixels lie as blue, green, red, three bytes each, while qRgb takes red
                // first; hence the indices 2, 1, 0.
                const BYTE* bgr = picture->m_ppMatrix[y] + 3 * x;
                wrong += image.pixel(x, y) != qRgb(bgr[2], bgr[1], bgr[0]);
            }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// Pairs by strip number rather than by position, which the gap in the reference brings out.
TEST_F(GuiCompareTest, APictureWhoseNumberIsNotInTheReferenceSaysSo)
{
    // The reference lacks strip 5: the test's picture 5 has no pair, its
    // picture 6 pairs with the reference's picture 5.
    const auto cli = CliNumbers(s_dropped, s_mp4);
    CVantrelDoc* document = OpenPair(s_mp4, s_dropped);
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(CompareWindows().size(), 1);
    CCompareWindow* window = CompareWindows().front();
    document->GoToPicture(5);
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), "Strip 5 is not in the reference");
    EXPECT_EQ(window->Status()->text(), "Strip 5 is not in the reference");
    // The reference image must be emptied, not left on the pair shown before, while the test's own
    // picture stays on view.
    EXPECT_TRUE(window->Canvas()->Reference().isNull());
    EXPECT_FALSE(window->Canvas()->Test().isNull());
    EXPECT_EQ(cli.count(5), 0u);
    Main()->RouteCommand(ID_NEXT_FRAME);
    // The numbers are keyed by the test's picture, so picture 6 looks up cli.at(6), though the
    // text names reference picture 5.
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), PairText(5, cli.at(6)));
    EXPECT_FALSE(window->Canvas()->Reference().isNull());
    // A test picture without a strip says so too.
    avitest::Layout layout;
    // MakeAvi's pictures carry no burnt strip; here such a file is the test, which is allowed, and
    // not the reference.
    layout.pictures = 2;
    const std::string plain = avitest::WriteFile(s_dir + "/plain.avi", avitest::MakeAvi(layout));
    ASSERT_NE(OpenPair(plain, s_burnt), nullptr);
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), "No strip: no reference picture");
    EXPECT_TRUE(m_messages.m_messages.empty());
}

// A file without readable strips cannot be a reference: it says why, and
// the reference set before stays.
TEST_F(GuiCompareTest, AFileWithoutStripsIsRefusedAsTheReference)
{
    avitest::Layout layout;
    layout.pictures = 2;
    const std::string plain = avitest::WriteFile(s_dir + "/plain2.avi", avitest::MakeAvi(layout));
    CVantrelDoc* document = OpenPair(s_mp4, plain);
    ASSERT_NE(document, nullptr);
    // A refusal must leave no trace: no pair, no window and an empty pane, with one message as the
    // sole result.
    EXPECT_EQ(document->Compare(), nullptr);
    EXPECT_TRUE(CompareWindows().isEmpty());
    EXPECT_EQ(PaneText(ID_STATUSBAR_PANE6), "");
    ASSERT_EQ(m_messages.m_messages.size(), 1u);
    EXPECT_EQ(m_messages.m_messages[0].caption, "Compare with Reference");
    EXPECT_EQ(m_messages.m_messages[0].text,
              plain + " holds no picture with a readable strip: the reference must be the burned copy.");
    // First a good reference is set after the refusal, then the bad one is offered again, and the
    // good one must survive it.
    m_dialogs.m_answers.push_back({QString::fromStdString(s_burnt)});
    Main()->RouteCommand(ID_COMPARE_REFERENCE);
    ASSERT_NE(document->Compare(), nullptr);
    m_dialogs.m_answers.push_back({QString::fromStdString(plain)});
    Main()->RouteCommand(ID_COMPARE_REFERENCE);
    ASSERT_NE(document->Compare(), nullptr);
    EXPECT_EQ(document->Compare()->ReferenceName(), s_burnt);
    EXPECT_EQ(CompareWindows().size(), 1);
    // The window goes with its document.
    Main()->RouteCommand(ID_FILE_CLOSE);
    // The window is deleted later rather than at once. The second pass picks up deletions queued
    // while the first was running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(CompareWindows().isEmpty());
}

TEST_F(GuiCompareTest, TheModesAndTheWipeSplitFollowTheMouse)
{
    ASSERT_NE(OpenPair(s_mp4, s_burnt), nullptr);
    ASSERT_EQ(CompareWindows().size(), 1);
    CCompareWindow* window = CompareWindows().front();
    CCompareCanvas* canvas = window->Canvas();
    // Gives the wipe area room: above 100 pixels wide, an error of one pixel moves the split by
    // less than the 0.01 allowed below.
    window->resize(800, 400);
    EXPECT_EQ(canvas->GetMode(), CCompareCanvas::Mode::kSideBySide);
    window->ModeButton(CCompareCanvas::Mode::kDifference)->click();
    EXPECT_EQ(canvas->GetMode(), CCompareCanvas::Mode::kDifference);
    window->ModeButton(CCompareCanvas::Mode::kWipe)->click();
    EXPECT_EQ(canvas->GetMode(), CCompareCanvas::Mode::kWipe);
    EXPECT_TRUE(window->ModeButton(CCompareCanvas::Mode::kWipe)->isChecked());
    // The mode buttons exclude one another, so choosing the wipe must release the others.
    EXPECT_FALSE(window->ModeButton(CCompareCanvas::Mode::kSideBySide)->isChecked());
    const QRect area = canvas->WipeArea();
    ASSERT_GT(area.width(), 100);
    const int y = area.center().y();
    // A press alone sets the split, without a drag: a quarter of the width from the left edge
    // gives 0.25.
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(area.left() + area.width() / 4, y));
    EXPECT_NEAR(canvas->Split(), 0.25, 0.01);
    const QPointF beyond(area.right() + 50, y);
    // Built by hand so that the left button counts as held during the move. A move event names no
    // button of its own, so that argument is NoButton. The point lies 50 pixels past the right
    // edge, and the split must stop at 1.0.
    QMouseEvent drag(QEvent::MouseMove, beyond, canvas->mapToGlobal(beyond), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(canvas, &drag);
    EXPECT_DOUBLE_EQ(canvas->Split(), 1.0);
    // Painted in every mode without a fault.
    for (const auto mode : {CCompareCanvas::Mode::kSideBySide, CCompareCanvas::Mode::kWipe,
                            CCompareCanvas::Mode::kDifference}) {
        // grab() renders the widget at once, so the paint code of the mode runs without waiting
        // for the event loop.
        canvas->SetMode(mode);
        EXPECT_FALSE(canvas->grab().isNull());
    }
}

// With a reference the check measures every picture against its pair, as
// `compare` does, and a click on a plot shows that pair.
TEST_F(GuiCompareTest, CheckStripsPlotsPsnrAndSsimAndAClickShowsThePair)
{
    // The shortened copy is the test this time, so its 11 pictures all find a pair in the complete
    // reference.
    const auto cli = CliNumbers(s_burnt, s_dropped);
    CVantrelDoc* document = OpenPair(s_dropped, s_burnt);
    ASSERT_NE(document, nullptr);
    Main()->RouteCommand(ID_CHECK_STRIPS);
    CCheckStripsWindow* check = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CCheckStripsWindow*>(window)) check = found;
    ASSERT_NE(check, nullptr);
    ASSERT_NE(check->PsnrPlot(), nullptr);
    ASSERT_NE(check->SsimPlot(), nullptr);
    const std::vector<double>& psnr = check->PsnrPlot()->Values();
    const std::vector<double>& ssim = check->SsimPlot()->Values();
    // One value per test picture, with picture n at index n - 1.
    ASSERT_EQ(psnr.size(), static_cast<size_t>(kPictures - 1));
    ASSERT_EQ(cli.size(), psnr.size());
    for (const auto& [picture, numbers] : cli) {
        // The plots hold doubles; three decimals for PSNR and six for SSIM match what the command
        // line prints.
        EXPECT_EQ(QString::asprintf("%.3f", psnr[static_cast<size_t>(picture - 1)]).toStdString(), numbers.first)
            << picture;
        EXPECT_EQ(QString::asprintf("%.6f", ssim[static_cast<size_t>(picture - 1)]).toStdString(), numbers.second)
            << picture;
    }
    // A click at the right end of the PSNR plot shows the last pair.
    CQualityPlot* plot = check->PsnrPlot();
    plot->resize(400, 160);
    const int x = plot->width() - 9;
    // Makes sure that 9 pixels from the right edge of a 400-pixel plot is picture 11, so a failure
    // below is the click's and not the scale's.
    ASSERT_EQ(plot->PictureAt(x), kPictures - 1);
    QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(x, 50));
    EXPECT_EQ(document->m_pAVI->GetPictureNumber(), kPictures - 1);
    ASSERT_EQ(CompareWindows().size(), 1);
    // Test picture 11 carries strip 12, as one strip before it was dropped, so the reference
    // picture is 12 while the numbers are those of test picture 11.
    EXPECT_EQ(CompareWindows().front()->Status()->text(), PairText(kPictures, cli.at(kPictures - 1)));
    // A click on one plot must move the marker in both.
    EXPECT_EQ(plot->Current(), kPictures - 1);
    EXPECT_EQ(check->SsimPlot()->Current(), kPictures - 1);
    // Without a reference there are no such plots.
    delete check;
    // The first check window is already deleted, so the search below can find only the one opened
    // for this document, which has no reference.
    ASSERT_NE(m_app->OpenDocumentFile(QString::fromStdString(s_mp4)), nullptr);
    Main()->RouteCommand(ID_CHECK_STRIPS);
    check = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<CCheckStripsWindow*>(window)) check = found;
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->PsnrPlot(), nullptr);
    EXPECT_TRUE(m_messages.m_messages.empty());
}

}  // namespace
