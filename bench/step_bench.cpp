// Steps and jumps through a 1080p H.264 file (key pictures every 250,
// reordered pictures) in the desktop program's document and view on Qt's
// offscreen platform, each move with its repaint and status panes, and
// prints the times. Goals: Next Frame under 20 ms at a held key's repeat
// (a press every 33 ms, timed from the press: a decode ahead still running
// then delays the step) and after a pause (the event loop idle between
// presses); a jump to any picture under 300 ms. Steps back to back, faster
// than any key repeats, are shown without a goal. A third pass of Next Frame
// splits each step into its stages, and ffmpeg's own decode of the longest
// span a jump must decode (a key picture to the picture before the next)
// stands beside the jumps. Last, Next Frame with a reference set (Compare
// with Reference): a 1080p H.264 test beside its reference, the burned IYUV
// AVI and an H.264 copy of it, each step with the pair measured and the
// compare window repainted. Goal: at most 40 ms.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "app/check_strips.h"
#include "app/compare_pair.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "ffmpeg.h"
#include "res/resource.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(const std::function<void()>& action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Times {
    std::vector<double> ms;
    double Median()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[ms.size() / 2];
    }
    double Max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // Nearest rank.
    double P99()
    {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[(ms.size() * 99 + 99) / 100 - 1];
    }
};

// Page faults of the whole process so far: fresh memory is costly on some machines.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool g_missed = false;

void Print(const char* what, Times& times, double goal)
{
    const double max = times.Max();
    const bool met = goal <= 0 || max < goal;
    g_missed = g_missed || !met;
    std::printf("%-44s %4zu moves: median %7.1f ms, p99 %7.1f ms, max %7.1f ms%s\n", what, times.ms.size(),
                times.Median(), times.P99(), max, goal <= 0 ? "" : met ? "  (goal met)" : "  (GOAL MISSED)");
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pictures = argc > 1 ? std::max(300, std::atoi(argv[1])) : 500;
    // "pair": the steps with a reference alone.
    const bool pairOnly = argc > 2 && std::strcmp(argv[2], "pair") == 0;
    QApplication application(argc, argv);
    if (!avitest::HaveFfmpeg()) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 1;
    }
    const std::string dir = avitest::TempDir();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
    CVantrelApp app(MakeMainFrame);
    if (!app.InitInstance({})) return 1;
    CMainFrame* frame = TheMainFrame();
    const auto move = [&](int command) { return Milliseconds([&] { frame->RouteCommand(command); }); };
    // The event loop between two moves, as between a user's key presses (or
    // key repeats): the document decodes ahead there.
    const auto look = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 100); };

    if (!pairOnly) {
        const std::string path = dir + "/step_1080p.mp4";
        const std::string make = "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " +
                                 std::to_string(pictures) +
                                 " -c:v libx264 -preset veryfast -g 250 -keyint_min 250 -sc_threshold 0 -bf 2 "
                                 "-pix_fmt yuv420p '" + path + "'";
        if (avitest::Shell(make) != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", make.c_str());
            return 1;
        }

        CVantrelDoc* document = nullptr;
        const double open = Milliseconds([&] { document = app.OpenDocumentFile(QString::fromStdString(path)); });
        if (!document) return 1;
        std::printf("1920x1080 H.264, %d pictures, key pictures every 250, window %dx%d\n", pictures, frame->width(),
                    frame->height());
        std::printf("%-44s %7.1f ms\n", "open (index, first picture)", open);
        const auto jump = [&](int picture) { return Milliseconds([&] { document->GoToPicture(picture); }); };

        Times next, nextRepeat, nextBackToBack, back, backFar, jumps;
        // Next Frame held down: a press every 33 ms, the event loop run in
        // between (its decode ahead too). A press that comes while the loop is
        // still busy waits, and that wait is part of the step.
        const auto idleUntil = [](Clock::time_point until) {
            while (Clock::now() < until) {
                QEventLoop loop;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
                QTimer::singleShot(static_cast<int>(std::max<long long>(left, 0)), Qt::PreciseTimer, &loop,
                                   &QEventLoop::quit);
                loop.exec();
            }
        };
        document->GoToPicture(200);
        look();
        auto press = Clock::now();
        int slowestRepeat = 0;
        for (int i = 0; i < 100; ++i) {
            press += std::chrono::milliseconds(33);
            idleUntil(press);
            const double waited = std::chrono::duration<double, std::milli>(Clock::now() - press).count();
            nextRepeat.ms.push_back(waited + move(ID_NEXT_FRAME));
            if (nextRepeat.ms.back() >= nextRepeat.Max()) slowestRepeat = document->m_pAVI->GetPictureNumber();
        }
        // Next Frame after a pause, across a key picture.
        document->GoToPicture(200);
        look();
        int slowestNext = 0;
        const long faults = MinorFaults();
        for (int i = 0; i < 100; ++i) {
            next.ms.push_back(move(ID_NEXT_FRAME));
            if (next.ms.back() >= next.Max()) slowestNext = document->m_pAVI->GetPictureNumber();
            look();
        }
        const long nextFaults = MinorFaults() - faults;
        // The same steps with no event handled in between: nothing is decoded ahead.
        document->GoToPicture(200);
        for (int i = 0; i < 100; ++i) nextBackToBack.ms.push_back(move(ID_NEXT_FRAME));
        // Previous Frame right after: the pictures just shown.
        for (int i = 0; i < 10; ++i) back.ms.push_back(move(ID_PREVIOUS_FRAME));
        // Previous Frame from far behind a key picture: each step back past the cache.
        document->GoToPicture(249);
        for (int i = 0; i < 40; ++i) backFar.ms.push_back(move(ID_PREVIOUS_FRAME));
        // Jumps to any picture, the farthest from its key picture included.
        std::mt19937 random(7);
        std::vector<int> targets = {pictures, 1, 249, 250, 251, pictures - 1, 2};
        for (int i = 0; i < 20; ++i) targets.push_back(std::uniform_int_distribution<int>(1, pictures)(random));
        int worst = 0;
        for (int target : targets) {
            jumps.ms.push_back(jump(target));
            if (jumps.ms.back() >= jumps.Max()) worst = target;
        }
        // Next Frame again over the same pictures, stage by stage: the picture
        // (decode and conversion), the repaint with the status panes, and the
        // strip pane's reading alone (this video has no strip: a whole search).
        Times picture, refresh, strip;
        document->GoToPicture(200);
        for (int i = 0; i < 100; ++i) {
            CAVI* avi = document->m_pAVI;
            picture.ms.push_back(Milliseconds([&] { avi->NextPicture(1); }));
            refresh.ms.push_back(Milliseconds([&] { document->RefreshTitleAndViews(); }));
            strip.ms.push_back(Milliseconds([&] { ReadStrip(*avi); }));
        }
        // ffmpeg's decode of the first group, as the longest jump decodes it at best.
        const std::string decode = "ffmpeg -v error -nostdin -threads 2 -skip_frame noref -i '" + path +
                                   "' -t 10 -f null -";
        const double ffmpeg = Milliseconds([&] { avitest::Shell(decode); });

        Print("Next Frame at key repeat (a press every 33 ms)", nextRepeat, 20);
        std::printf("%-44s picture %d\n", "  the slowest to", slowestRepeat);
        Print("Next Frame after a pause", next, 20);
        std::printf("%-44s picture %d; %.0f page faults per step\n", "  the slowest to", slowestNext,
                    static_cast<double>(nextFaults) / static_cast<double>(next.ms.size()));
        Print("Next Frame, steps back to back", nextBackToBack, 0);
        Print("  its picture: decode and conversion", picture, 0);
        Print("  its repaint and status panes", refresh, 0);
        Print("  its strip pane reading alone", strip, 0);
        Print("Previous Frame after stepping forward", back, 20);
        Print("Previous Frame from a picture far after its key", backFar, 0);
        Print("jump to any picture", jumps, 300);
        std::printf("%-44s %7.1f ms (slowest jump: to picture %d)\n",
                    "ffmpeg -threads 2 -skip_frame noref, 250 pictures", ffmpeg, worst);
        document->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The pair: a burned 1080p IYUV AVI, a near-lossless H.264 copy of it as
    // the other reference, and a chain's H.264 copy as the test.
    constexpr int kPairPictures = 100;
    const std::string burnt = dir + "/pair_burnt.avi", reference = dir + "/pair_reference.mp4",
                      test = dir + "/pair_test.mp4";
    const std::string h264 = " -c:v libx264 -preset veryfast -g 250 -keyint_min 250 -sc_threshold 0 -bf 2 "
                             "-pix_fmt yuv420p ";
    try {
        avitest::FfmpegAvi(dir + "/pair_source.avi", 1920, 1080, kPairPictures);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (avitest::Shell(std::string("'") + VANTREL_CLI + "' burn '" + dir + "/pair_source.avi' -o '" + burnt +
                       "' 2>/dev/null") != 0 ||
        avitest::Shell("ffmpeg -v error -nostdin -y -i '" + burnt + "'" + h264 + "-crf 12 '" + reference + "'") != 0 ||
        avitest::Shell("ffmpeg -v error -nostdin -y -i '" + burnt + "'" + h264 + "-crf 26 '" + test + "'") != 0) {
        std::fprintf(stderr, "burn or ffmpeg failed for the pair\n");
        return 1;
    }
    std::filesystem::remove(dir + "/pair_source.avi");
    std::printf("\n1920x1080 H.264 test, %d pictures (CRF 26), beside a reference\n", kPairPictures);
    // Next Frame after a pause: without a reference, with one (the pair
    // measured, its status pane), and with the compare window open too.
    const auto steps = [&](CVantrelDoc* document) {
        Times times;
        document->GoToPicture(1);
        look();
        for (int i = 0; i < 60; ++i) {
            times.ms.push_back(move(ID_NEXT_FRAME));
            look();
        }
        return times;
    };
    for (const std::string& name : {burnt, reference}) {
        CVantrelDoc* paired = app.OpenDocumentFile(QString::fromStdString(test));
        if (!paired) return 1;
        Times alone = steps(paired);
        if (!paired->SetReference(QString::fromStdString(name))) return 1;
        Times measured = steps(paired);
        CChildFrame* child = frame->GetActiveFrame();
        if (!child || !child->ShowCompareWindow()) return 1;
        Times shown = steps(paired);
        Times backToBack;
        paired->GoToPicture(1);
        for (int i = 0; i < 60; ++i) backToBack.ms.push_back(move(ID_NEXT_FRAME));
        const bool last = paired->Compare()->GetState() == CComparePair::State::kPaired;
        std::printf("reference: %s\n", name == burnt ? "the burned IYUV AVI" : "an H.264 copy of it (CRF 12)");
        Print("  Next Frame without the reference", alone, 0);
        Print("  Next Frame, the pair measured", measured, 0);
        Print("  Next Frame, measured and shown side by side", shown, 40);
        Print("  the same, steps back to back", backToBack, 0);
        std::printf("%-44s %s\n", "  the last picture paired", last ? "yes" : "NO");
        g_missed = g_missed || !last;
        paired->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::filesystem::remove_all(dir);
    return g_missed ? 1 : 0;
}
