// Saves a 1280x720 IYUV file of 1000 pictures with time code through the
// desktop program (Ctrl+T on Qt's offscreen platform, the dialogs answered in
// code) and with vantrel-cli burn, in turns, on /dev/shm; prints the median
// times and checks that both copies are the same bytes.
// Goal: the desktop at most 1.5 x burn; exits 1 when it is missed.
#include <QApplication>
#include <QMdiArea>
#include <QDialog>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "avi_builder.h"
#include "platform/messages.h"
#include "res/resource.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"

namespace fs = std::filesystem;

namespace {

// OK in the time code dialog with its proposals (every picture), the target in the save dialog.
class BenchDialogs : public IDialogs {
public:
    QString m_target;
    QStringList GetOpenFileNames(const QString&) override { return {}; }
    QString GetSaveFileName(const QString&, const QString&, const QString&, const QString&) override { return m_target; }
    int RunModal(QDialog& dialog) override
    {
        dialog.show();
        dialog.accept();
        return dialog.result();
    }
    bool RunPrintDialog(QPrinter&) override { return false; }
    void RunPrintPreview(QPrinter&, const std::function<void(QPrinter*)>&) override {}
};

// Notes every message: a save that says anything has failed.
class NotingSink : public IMessageSink {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        m_bShown = true;
    }
    bool m_bShown = false;
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool SameBytes(const std::string& a, const std::string& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {});
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int pictures = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string cli = (fs::path(argv[0]).parent_path().parent_path() / "src" / "vantrel-cli").string();
    if (!fs::exists(cli)) {
        std::fprintf(stderr, "%s not built\n", cli.c_str());
        return 2;
    }
    QApplication application(argc, argv);
    const std::string dir = avitest::TempDir(fs::is_directory("/dev/shm") ? "/dev/shm" : "");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(dir));
    avitest::Layout layout;
    layout.width = 1280;
    layout.height = 720;
    layout.pictures = pictures;
    const std::string source = avitest::WriteFile(dir + "/save_720p.avi", avitest::MakeAvi(layout));
    const std::string saved = dir + "/saved.avi", burnt = dir + "/burnt.avi";

    BenchDialogs dialogs;
    dialogs.m_target = QString::fromStdString(saved);
    SetDialogs(&dialogs);
    NotingSink messages;
    SetMessageSink(&messages);
    CVantrelApp app(MakeMainFrame);
    if (!app.InitInstance({})) return 1;
    CVantrelDoc* document = app.OpenDocumentFile(QString::fromStdString(source));
    if (!document) return 1;

    std::vector<double> desktop, burn;
    bool same = true;
    for (int run = 0; run < 3; ++run) {
        fs::remove(saved);
        fs::remove(burnt);
        auto start = std::chrono::steady_clock::now();
        TheMainFrame()->RouteCommand(ID_SAVE_TIMECODE);
        desktop.push_back(Seconds(start));
        const std::string command = "'" + cli + "' burn '" + source + "' -o '" + burnt + "' >/dev/null 2>&1";
        start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        burn.push_back(Seconds(start));
        if (messages.m_bShown || status != 0 || !fs::exists(saved) || !fs::exists(burnt)) {
            std::fprintf(stderr, "a save failed (burn status %d)\n", status);
            fs::remove_all(dir);
            return 1;
        }
        same = same && SameBytes(saved, burnt);
        // The copy opens in its own window; the next run saves from the source again.
        QCoreApplication::processEvents();
        for (CChildFrame* frame : TheMainFrame()->Frames())
            if (frame->GetActiveDocument() != document) frame->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TheMainFrame()->MdiArea()->setActiveSubWindow(TheMainFrame()->FrameOf(document));
    }
    const double d = Median(desktop), b = Median(burn);
    const bool met = d <= 1.5 * b;
    std::printf("1280x720, %d pictures, medians of 3: desktop save %.3f s, vantrel-cli burn %.3f s, ratio %.2f "
                "(goal <= 1.5: %s); copies %s\n",
                pictures, d, b, d / b, met ? "met" : "MISSED", same ? "identical" : "DIFFER");
    std::fflush(stdout);
    SetDialogs(nullptr);
    SetMessageSink(nullptr);
    fs::remove_all(dir);
    return met && same ? 0 : 1;
}
