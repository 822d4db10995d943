// Plays a 1080p IYUV file through the desktop program's document and view on
// Qt's offscreen platform and prints the pictures shown per second, with the
// picture reduced to fit its window (the default) and at its original size.
// Goal: at least 50 pictures per second with reduction, real time for 50 Hz;
// exits 1 when it is missed.
#include <QApplication>
#include <QSettings>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "res/resource.h"
#include "ui/main_frame.h"

namespace {

struct Run {
    double picturesPerSecond;
    double picturesPerCpuSecond;  // what one free core achieves; the machine may be shared
    int zoom;
};

Run Play(CVantrelApp& app, const QString& path, bool originalSize)
{
    CMainFrame* frame = TheMainFrame();
    if (frame->m_bOriginalSize != originalSize) frame->RouteCommand(ID_ORIGINAL_SIZE);
    CVantrelDoc* document = app.OpenDocumentFile(path);
    if (!document) {
        std::fprintf(stderr, "cannot open %s\n", path.toUtf8().constData());
        std::exit(1);
    }
    const int pictures = document->m_pAVI->GetLastPicture();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    frame->RouteCommand(ID_PLAY);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Run run{pictures / seconds, pictures / cpuSeconds, document->m_pAVI->m_nZoom};
    document->OnCloseDocument();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 100;
    QApplication application(argc, argv);
    const std::string dir = avitest::TempDir();
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
    avitest::Layout layout;
    layout.width = 1920;
    layout.height = 1080;
    layout.pictures = pictures;
    const QString path = QString::fromStdString(avitest::WriteFile(dir + "/play_1080p.avi", avitest::MakeAvi(layout)));

    CVantrelApp app(MakeMainFrame);
    if (!app.InitInstance({})) return 1;
    const QSize window = TheMainFrame()->size();
    bool missed = false;
    for (const bool originalSize : {false, true}) {
        const Run run = Play(app, path, originalSize);
        // The goal holds for the reduced picture, by the wall clock.
        const bool met = run.picturesPerSecond >= 50;
        if (!originalSize) missed = !met;
        std::printf("1920x1080, %d pictures, window %dx%d, %s: %.1f pictures/s (%.1f per CPU second)%s\n", pictures,
                    window.width(), window.height(),
                    run.zoom < 0 ? QString("reduced 1:%1").arg(-run.zoom).toUtf8().constData() : "original size (scrolled)",
                    run.picturesPerSecond, run.picturesPerCpuSecond,
                    originalSize ? "" : met ? ", goal >= 50: met" : ", goal >= 50: MISSED");
    }
    std::filesystem::remove_all(dir);
    return missed ? 1 : 0;
}
