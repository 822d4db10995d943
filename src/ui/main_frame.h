#pragma once
// The main window: ribbon, document windows, status bar with three panes,
// the application look, and the dialogs the documents ask for.
#include <QMainWindow>
#include <QMultiHash>
#include <QString>
#include <memory>

#include "app/main_window.h"

class CChildFrame;
class CRibbonBar;
class CVantrelDoc;
class QAction;
class QLabel;
class QMenu;
class QMdiArea;
class QProgressBar;

class CMainFrame : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Window creation: look, ribbon, status bar, windows dialog, dropped files. False: no start.
    bool OnCreate();
    bool Create() override { return OnCreate(); }
    void Show() override;
    void Close() override { close(); }

    // The route of a command: active view, its document, its frame, this frame, the application.
    CommandChain RouteChain();
    // Sends a command along the route now; false when nothing handles it.
    bool RouteCommand(int id);
    // The command's enable rule along the route, evaluated now.
    bool IsEnabled(int id);
    // A key's way to a command: runs it only while it is available.
    bool RunIfEnabled(int id);
    void PostCommand(int id) override;
    void OnIdleUpdate() override;
    // "Vantrel - <active document's title>".
    void OnUpdateFrameTitle();
    bool OriginalSize() const override { return m_bOriginalSize; }
    bool RealTime() const override { return m_bRealTime; }

    void AddDocument(std::unique_ptr<CVantrelDoc> document) override;
    void ShowDocument(CVantrelDoc& document) override;
    void ActivateDocument(CVantrelDoc& document) override;
    bool CloseDocument(CVantrelDoc& document) override;
    void DeleteDocument(CVantrelDoc& document) override;
    std::vector<CVantrelDoc*> Documents() const override;
    std::optional<InputFormat> AskRawFormat(const std::string& fileName, int64_t length,
                                            const InputFormat& proposal) override;
    std::unique_ptr<ITimecodeDialog> MakeTimecodeDialog(int lowest, unsigned first, int frames) override;

    CChildFrame* GetActiveFrame() const;
    CVantrelDoc* GetActiveDocument() const;
    QList<CChildFrame*> Frames() const;
    // The window of document; null when it has none.
    CChildFrame* FrameOf(const CVantrelDoc* document) const;
    QMdiArea* MdiArea() const { return m_pMdiArea; }
    CRibbonBar* RibbonBar() const { return m_pRibbonBar; }
    // The action of a command as it appears on a button (tests and the benchmark press them).
    QAction* FindAction(int id) const;
    QLabel* Pane(int id) const;
    // The progress bar in the status bar, for a loop that reads every picture.
    // format as QProgressBar takes it; empty for the percentage.
    void ShowProgress(int done, int total, const QString& format = QString());
    void HideProgress();
    QProgressBar* ProgressBar() const { return m_pProgress; }
    // Shown while no document is open: how to start.
    QLabel* EmptyHint() const { return m_pEmptyHint; }
    // The file menu's Recent Documents, filled as it opens.
    QMenu* RecentMenu() const { return m_pRecentMenu; }
    // Applies a look (210..218) and stores it.
    void OnSelectLook(int id);
    // The About box.
    void OnAppAbout();

    bool m_bOriginalSize = false;
    // Play paced at the file's picture rate (remembered); unpaced when off.
    bool m_bRealTime = false;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Esc stops a running save, as Pause does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAction* CommandAction(int id, const QString& text, const QString& icon = QString());
    void BuildRibbon();
    void BuildStatusBar();
    void OnWindowsDialog();
    // Each window at a title bar's step, as large as shows its picture within the area.
    void OnWindowCascade();
    void FillRecentMenu();

    CRibbonBar* m_pRibbonBar = nullptr;
    QMdiArea* m_pMdiArea = nullptr;
    QMultiHash<int, QAction*> m_actions;
    QList<std::pair<int, QLabel*>> m_panes;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pEmptyHint = nullptr;
    QMenu* m_pRecentMenu = nullptr;
    bool m_bQuitPending = false;
};

// The application's main window; null before InitInstance has made it and after the application is gone.
CMainFrame* TheMainFrame();
// The maker the application takes: the real main window.
std::unique_ptr<IMainWindow> MakeMainFrame();
