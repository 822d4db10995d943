#pragma once
// The application: start-up, the settings, opening files, and the commands
// that need no document.
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/command_router.h"
#include "app/main_window.h"

class CVantrelDoc;

class CVantrelApp : public CCmdTarget {
public:
    // The settings' organization; the application's name is the title "Vantrel".
    static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";

    // makeMainWindow: the main window InitInstance creates.
    explicit CVantrelApp(MainWindowMaker makeMainWindow);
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
    IMainWindow* MainWindow() const { return m_pMainWindow.get(); }

    int GetProfileInt(const QString& section, const QString& entry, int defaultValue) const;
    void WriteProfileInt(const QString& section, const QString& entry, int value);
    QString GetProfileString(const QString& section, const QString& entry) const;
    void WriteProfileString(const QString& section, const QString& entry, const QString& value);

    unsigned m_nApplicationLook = 215;

    // Recent Documents, newest first, at most ID_FILE_MRU_COUNT; kept in the settings.
    QStringList RecentFiles() const;
    void AddRecentFile(const QString& path);

    void OnFileOpen();
    // Opens m_strReopenPath at m_nReopenPicture.
    void OnReopenTimecodeCopy();

    // Handed from the time code save to the reopen command.
    QString m_strReopenPath;
    int m_nReopenPicture = 1;
    std::optional<InputFormat> m_reopenRaw;  // how to take it when it is a raw file

private:
    // Opens entry index of Recent Documents; an entry that no longer opens leaves the list.
    void OnOpenRecentFile(int index);
    void WriteRecentFiles(const QStringList& files);
    // The document open on path, or null.
    CVantrelDoc* FindDocument(const QString& path) const;

    MainWindowMaker m_makeMainWindow;
    std::unique_ptr<IMainWindow> m_pMainWindow;
    QMetaObject::Connection m_idleHook;
    bool m_bInIdle = false;
};

// The open dialog's filter: IYUV AVI files first, then any video.
extern const char* const kOpenFilter;

// The one application object; null before it exists and after it is gone.
CVantrelApp* TheApp();
