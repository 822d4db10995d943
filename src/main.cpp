// vantrel: the desktop program.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "ui/main_frame.h"
#include "vantrel_version.h"

namespace {

constexpr const char* kHelp = R"(Usage: vantrel [FILE...]

Opens every FILE in its own window: uncompressed IYUV/I420 AVI files, Y4M
files (8 to 16 bits, 4:2:0, 4:2:2, 4:4:4 or mono), raw .yuv files (their size,
pixel format and rate asked in a dialog), and read-only any other video
FFmpeg's libraries decode (MP4, MKV, MOV, MPEG-TS, compressed AVI). Steps
through and plays the pictures, goes to a picture (Ctrl+G), checks the
frame-number strips (Ctrl+K), shows each picture of a chain's output beside
the reference picture of its strip number with PSNR and SSIM (Ctrl+R) and
saves a copy of the same kind with the strip (Ctrl+T). Files dropped on the
window open too.

  -h, --help  this text
  --version   prints "vantrel" and its version

Qt's own options (-platform, -style, ...) are accepted too.
)";

}  // namespace

int main(int argc, char** argv)
{
    // Answered before QApplication exists, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        // The first of these options found anywhere on the command line wins, and files named
        // beside it are not opened.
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
    // Must outlive the application object below, because SetMessageSink is given only its address.
    CQtMessageSink messages;
    SetMessageSink(&messages);
    // Stays the exit code when InitInstance fails and the event loop is never entered.
    int result = 1;
    {
        // The inner block destroys app while the message sink is still set and QApplication still
        // exists, so its windows and any messages at shutdown find both.
        CVantrelApp app(MakeMainFrame);
        // QApplication has already removed the options it knows from the arguments; mid(1) drops
        // the program name.
        if (app.InitInstance(QApplication::arguments().mid(1))) result = QApplication::exec();
    }
    SetMessageSink(nullptr);
    return result;
}
