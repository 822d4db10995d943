#include "app/vantrel_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QLayout>
#include <QStyle>
#include <QMdiArea>
#include <QScreen>
#include <QSettings>

#include "app/host_services.h"
#include "app/vantrel_doc.h"
#include "platform/app_values.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "res/resource.h"
#include "ui/about_box.h"
#include "ui/child_frame.h"
#include "ui/main_frame.h"
#include "ui/vantrel_view.h"

namespace {
CVantrelApp* g_app = nullptr;
}

CVantrelApp* TheApp() { return g_app; }

CVantrelApp::CVantrelApp()
{
    g_app = this;
    MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    MapCommand(ID_REOPEN_TIMECODE_COPY, [this] { OnReopenTimecodeCopy(); });
    MapCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) MapCommand(ID_FILE_MRU_FILE1 + i, [this, i] { OnOpenRecentFile(i); });
    MapCommand(ID_APP_EXIT, [this] {
        if (m_pMainFrame) m_pMainFrame->close();
    });
}

CVantrelApp::~CVantrelApp()
{
    QObject::disconnect(m_idleHook);
    m_pMainFrame.reset();
    g_app = nullptr;
}

bool CVantrelApp::InitInstance(const QStringList& arguments)
{
    QCoreApplication::setOrganizationName(kRegistryKey);
    QCoreApplication::setApplicationName(kApplicationTitle);
    CAppValues& values = AppValues();
    values.m_nScreenBits = 24;
    values.m_bPrepareViewMatrix = true;
    values.m_queryDisplayDepth = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 24;
    };

    m_pMainFrame = std::make_unique<CMainFrame>();
    if (!m_pMainFrame->OnCreate()) {
        m_pMainFrame.reset();
        return false;
    }
    // The enable rules and panes follow whenever the event loop runs dry.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        m_idleHook = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { OnIdle(); });

    // Laid out before any document is fitted into it.
    m_pMainFrame->ensurePolished();
    m_pMainFrame->layout()->activate();
    m_pMainFrame->show();
    // Every file named opens in its own window; when none of them opens, the
    // program ends after their messages.
    int named = 0, opened = 0;
    for (const QString& argument : arguments) {
        if (argument.startsWith('-')) continue;
        ++named;
        if (OpenDocumentFile(argument)) ++opened;
    }
    if (named > 0 && opened == 0) return false;
    OnIdle();
    return true;
}

void CVantrelApp::OnIdle()
{
    // An enable rule may repaint, and a repaint may pump: one pass at a time.
    if (m_bInIdle || !m_pMainFrame) return;
    m_bInIdle = true;
    m_pMainFrame->OnIdleUpdate();
    m_bInIdle = false;
}

CVantrelDoc* CVantrelApp::OpenDocumentFile(const QString& path, const InputFormat* raw)
{
    if (!m_pMainFrame) return nullptr;
    if (CChildFrame* frame = FindFrame(path)) {
        m_pMainFrame->MdiArea()->setActiveSubWindow(frame);
        AddRecentFile(path);
        return frame->GetActiveDocument();
    }
    auto owned = std::make_unique<CVantrelDoc>();
    CVantrelDoc* document = owned.get();
    auto* frame = new CChildFrame(std::move(owned));
    QMdiArea* area = m_pMainFrame->MdiArea();
    area->addSubWindow(frame);
    // Placed like a cascade before the document fits the frame around its picture.
    const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int others = static_cast<int>(area->subWindowList().size()) - 1;
    frame->move((others % 8) * step, (others % 8) * step);
    if (!document->OnOpenDocument(path.toUtf8().constData(), raw)) {
        delete frame;
        return nullptr;
    }
    document->SetPathName(path);
    AddRecentFile(path);
    frame->show();
    area->setActiveSubWindow(frame);
    for (CVantrelView* view : document->Views()) view->OnInitialUpdate();
    OnIdle();
    return document;
}

CChildFrame* CVantrelApp::FindFrame(const QString& path) const
{
    if (!m_pMainFrame) return nullptr;
    for (CChildFrame* frame : m_pMainFrame->Frames()) {
        // A closed window waits for its deletion; its document is gone for the user.
        if (frame->isHidden()) continue;
        if (SameFile(frame->GetActiveDocument()->GetPathName().toStdString(), path.toStdString())) return frame;
    }
    return nullptr;
}

// IYUV AVI files first; then anything the media layer reads, opened read-only
// unless it is a Y4M or raw file.
extern const char* const kOpenFilter =
    "AVI container iYUV |*.avi|All videos|*.avi;*.mp4;*.m4v;*.mkv;*.webm;*.mov;*.ts;*.m2ts;*.mts;*.mxf;*.y4m;*.yuv;"
    "*.nut;*.mpg;*.mpeg;*.flv;*.wmv;*.ogv|Y4M and raw YUV|*.y4m;*.yuv|All files|*||";

void CVantrelApp::OnFileOpen()
{
    // Every file selected opens in its own window.
    for (const QString& path : Dialogs().GetOpenFileNames(kOpenFilter))
        if (CVantrelDoc* document = OpenDocumentFile(path)) document->SetTitle(nullptr);
}

void CVantrelApp::OnReopenTimecodeCopy()
{
    if (!m_pMainFrame) return;
    const QString path = m_pMainFrame->m_strReopenPath;
    if (path.isEmpty()) return;
    // A window on the file that the copy replaced holds the old file's picture
    // records: it closes, and the copy opens afresh.
    if (CChildFrame* stale = FindFrame(path)) {
        if (!stale->close()) {
            // Its loop ends at its next check; then the reopen comes again.
            m_pMainFrame->PostCommand(ID_REOPEN_TIMECODE_COPY);
            return;
        }
        delete stale;
    }
    const std::optional<InputFormat> raw = m_pMainFrame->m_reopenRaw;
    CVantrelDoc* document = OpenDocumentFile(path, raw ? &*raw : nullptr);
    if (!document || !document->m_pAVI) return;
    document->m_pAVI->GotoPicture(m_pMainFrame->m_nReopenPicture);
    document->SetTitle(nullptr);
    // Painted by the next paint event, not here.
    for (CVantrelView* view : document->Views()) view->viewport()->update();
}

namespace {
constexpr const char* kRecentSection = "Recent File List";
QString RecentEntry(int index) { return QString("File%1").arg(index + 1); }
}  // namespace

QStringList CVantrelApp::RecentFiles() const
{
    QStringList files;
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) {
        const QString file = GetProfileString(kRecentSection, RecentEntry(i));
        if (!file.isEmpty()) files.append(file);
    }
    return files;
}

void CVantrelApp::WriteRecentFiles(const QStringList& files)
{
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i)
        WriteProfileString(kRecentSection, RecentEntry(i), i < files.size() ? files[i] : QString());
}

void CVantrelApp::AddRecentFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeIf([&absolute](const QString& file) {
        return file == absolute || SameFile(file.toStdString(), absolute.toStdString());
    });
    files.prepend(absolute);
    WriteRecentFiles(files.mid(0, ID_FILE_MRU_COUNT));
}

void CVantrelApp::OnOpenRecentFile(int index)
{
    QStringList files = RecentFiles();
    if (index >= files.size()) return;
    const QString path = files[index];
    if (CVantrelDoc* document = OpenDocumentFile(path)) {
        document->SetTitle(nullptr);
        return;
    }
    // Its message has told why; the list keeps only what opens.
    files.removeAt(index);
    WriteRecentFiles(files);
}

void CVantrelApp::OnAppAbout()
{
    CAboutDlg about(m_pMainFrame.get());
    Dialogs().RunModal(about);
}

int CVantrelApp::GetProfileInt(const QString& section, const QString& entry, int defaultValue) const
{
    bool ok = false;
    const int value = QSettings().value(section + "/" + entry).toInt(&ok);
    return ok ? value : defaultValue;
}

void CVantrelApp::WriteProfileInt(const QString& section, const QString& entry, int value)
{
    QSettings().setValue(section + "/" + entry, value);
}

QString CVantrelApp::GetProfileString(const QString& section, const QString& entry) const
{
    return QSettings().value(section + "/" + entry).toString();
}

void CVantrelApp::WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    QSettings().setValue(section + "/" + entry, value);
}
