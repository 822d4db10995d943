// vantrel: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "vantrel_version.h"

namespace {

constexpr const char* kHelp = R"(Usage: vantrel [FILE.avi]

Shows the pictures of an uncompressed IYUV/I420 AVI file in a window, steps
through and plays them, and saves a copy with the frame-number strip (Ctrl+T).
Shows each picture of a chain's output beside the reference picture of its
strip number, with PSNR and SSIM (Ctrl+R).

  --help     this text
  --version  prints "vantrel" and its version

Qt's own options (-platform, -style, ...) are accepted too.
)";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before QApplication exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vantrel %s\n", kVantrelVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);
    // Ties the windows to the installed desktop entry (its name and icon on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("vantrel"));
    CQtMessageSink messages;
    SetMessageSink(&messages);
    int result = 1;
    {
        CVantrelApp app;
        if (app.InitInstance(QApplication::arguments().mid(1))) result = QApplication::exec();
    }
    SetMessageSink(nullptr);
    return result;
}
