#include "app/vantrel_app.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>

#include "app/host_services.h"
#include "app/vantrel_doc.h"
#include "platform/app_values.h"
#include "platform/file.h"
#include "platform/messages.h"
#include "res/resource.h"

namespace {
CVantrelApp* g_app = nullptr;
}

CVantrelApp* TheApp() { return g_app; }

CVantrelApp::CVantrelApp(MainWindowMaker makeMainWindow) : m_makeMainWindow(std::move(makeMainWindow))
{
    g_app = this;
    MapCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    MapCommand(ID_REOPEN_TIMECODE_COPY, [this] { OnReopenTimecodeCopy(); });
    for (int i = 0; i < ID_FILE_MRU_COUNT; ++i) MapCommand(ID_FILE_MRU_FILE1 + i, [this, i] { OnOpenRecentFile(i); });
    MapCommand(ID_APP_EXIT, [this] {
        if (m_pMainWindow) m_pMainWindow->Close();
    });
}

CVantrelApp::~CVantrelApp()
{
    QObject::disconnect(m_idleHook);
    m_pMainWindow.reset();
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

    m_pMainWindow = m_makeMainWindow ? m_makeMainWindow() : nullptr;
    if (!m_pMainWindow || !m_pMainWindow->Create()) {
        m_pMainWindow.reset();
        return false;
    }
    // The enable rules and panes follow whenever the event loop runs dry.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        m_idleHook = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { OnIdle(); });

    m_pMainWindow->Show();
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
    if (m_bInIdle || !m_pMainWindow) return;
    m_bInIdle = true;
    m_pMainWindow->OnIdleUpdate();
    m_bInIdle = false;
}

CVantrelDoc* CVantrelApp::OpenDocumentFile(const QString& path, const InputFormat* raw)
{
    if (!m_pMainWindow) return nullptr;
    if (CVantrelDoc* open = FindDocument(path)) {
        m_pMainWindow->ActivateDocument(*open);
        AddRecentFile(path);
        return open;
    }
    auto owned = std::make_unique<CVantrelDoc>();
    CVantrelDoc* document = owned.get();
    m_pMainWindow->AddDocument(std::move(owned));
    if (!document->OnOpenDocument(path.toUtf8().constData(), raw)) {
        m_pMainWindow->DeleteDocument(*document);
        return nullptr;
    }
    document->SetPathName(path);
    AddRecentFile(path);
    m_pMainWindow->ShowDocument(*document);
    OnIdle();
    return document;
}

CVantrelDoc* CVantrelApp::FindDocument(const QString& path) const
{
    if (!m_pMainWindow) return nullptr;
    for (CVantrelDoc* document : m_pMainWindow->Documents())
        if (SameFile(document->GetPathName().toStdString(), path.toStdString())) return document;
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
    if (!m_pMainWindow) return;
    const QString path = m_strReopenPath;
    if (path.isEmpty()) return;
    // A window on the file that the copy replaced holds the old file's picture
    // records: it closes, and the copy opens afresh.
    if (CVantrelDoc* stale = FindDocument(path)) {
        if (!m_pMainWindow->CloseDocument(*stale)) {
            // Its loop ends at its next check; then the reopen comes again.
            m_pMainWindow->PostCommand(ID_REOPEN_TIMECODE_COPY);
            return;
        }
    }
    const std::optional<InputFormat> raw = m_reopenRaw;
    CVantrelDoc* document = OpenDocumentFile(path, raw ? &*raw : nullptr);
    if (!document || !document->m_pAVI) return;
    document->m_pAVI->GotoPicture(m_nReopenPicture);
    document->SetTitle(nullptr);
    // Painted by the next paint event, not here.
    document->UpdateViews();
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
