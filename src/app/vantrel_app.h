#pragma once
// The application: start-up, the settings, opening files, and the commands
// that need no document.
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/command_router.h"

class CChildFrame;
class CMainFrame;
class CVantrelDoc;
struct InputFormat;

class CVantrelApp : public CCmdTarget {
public:
    // The settings' organization; the application's name is the title "Vantrel".
    static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";

    CVantrelApp();
    ~CVantrelApp() override;
    CVantrelApp(const CVantrelApp&) = delete;
    CVantrelApp& operator=(const CVantrelApp&) = delete;

    // Start-up with the command line's arguments (without the program's name).
    // False: the program ends.
    bool InitInstance(const QStringList& arguments);
    // One idle pass: every command's state and the status panes.
    void OnIdle();
    // The document of path: the open one activated, or a new one; null on failure.
    // raw: how to take a raw file, as CVantrelDoc::OnOpenDocument takes it.
    CVantrelDoc* OpenDocumentFile(const QString& path, const InputFormat* raw = nullptr);
    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

    int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
    void WriteProfileInt(const QString& section, const QString& entry, int value);
    QString GetProfileString(const QString& section, const QString& entry) const;
    void WriteProfileString(const QString& section, const QString& entry, const QString& value);

    unsigned m_nApplicationLook = 215;

    // Recent Documents, newest first, at most ID_FILE_MRU_COUNT; kept in the settings.
    QStringList RecentFiles() const;
    void AddRecentFile(const QString& path);

    void OnFileOpen();
    // Opens the main frame's m_strReopenPath at m_nReopenPicture.
    void OnReopenTimecodeCopy();
    // The About box.
    void OnAppAbout();

private:
    // Opens entry index of Recent Documents; an entry that no longer opens leaves the list.
    void OnOpenRecentFile(int index);
    void WriteRecentFiles(const QStringList& files);
    // The window of the document open on path, or null.
    CChildFrame* FindFrame(const QString& path) const;

    std::unique_ptr<CMainFrame> m_pMainFrame;
    QMetaObject::Connection m_idleHook;
    bool m_bInIdle = false;
};

// The open dialog's filter: IYUV AVI files first, then any video.
extern const char* const kOpenFilter;

// The one application object; null before it exists and after it is gone.
CVantrelApp* TheApp();
