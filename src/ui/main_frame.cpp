/*
 * Runs the main window: it holds the documents' child windows in an MDI area, builds the ribbon
 * and the status bar, and ties commands to code. The constructor fills the command and update
 * maps; OnCreate, which has to run before a document is added, makes the widgets and applies the
 * stored look. A command goes from an action, a shortcut or PostCommand along RouteChain: active
 * view, document, child frame, this window, application. OnIdleUpdate sends enable queries along
 * the same chain and copies the answers to actions and panes, so the toggles here just change
 * state. A close refused by a document is kept in m_bQuitPending until the idle pass finds no loop
 * running.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "res/resource.h"
#include "ui/about_box.h"
#include "ui/child_frame.h"
#include "ui/raw_video_dialog.h"
#include "ui/ribbon_bar.h"
#include "ui/timecode_dialog.h"
#include "ui/vantrel_view.h"

// The icons live in this static library; its resource table must be registered by hand.
static void InitResources() { Q_INIT_RESOURCE(vantrel); }

namespace {

// Offers the picture in two sizes, so that Qt can take the 16 pixel one for menus and the 32 pixel
// one for large buttons without scaling. The paths are in the resource table, so InitResources has
// to come first.
QIcon Icon(const QString& name)
{
    QIcon icon;
    icon.addFile(":/icons/" + name + "_16.png", QSize(16, 16));
    icon.addFile(":/icons/" + name + "_32.png", QSize(32, 32));
    return icon;
}

// Description and tooltip of the commands that have a prompt string.
QString CommandPrompt(int id)
{
    switch (id) {
    case ID_FILE_OPEN: return "Open an existing document\nOpen";
    case ID_FILE_CLOSE: return "Close the active document\nClose";
    case ID_FILE_PRINT: return "Print the active document\nPrint";
    case ID_FILE_PRINT_DIRECT: return "Print the active document using current options\nQuick Print";
    case ID_FILE_PRINT_PREVIEW: return "Display full pages\nPrint Preview";
    case ID_FILE_PRINT_SETUP: return "Change the printer and printing options\nPrint Setup";
    case ID_APP_EXIT: return "Quit the application; prompts to save documents\nExit";
    case ID_APP_ABOUT: return "Display program information, version number and copyright\nAbout";
    case ID_VIEW_STATUS_BAR: return "Show or hide the status bar\nToggle Status Bar";
    case ID_ORIGINAL_SIZE: return "Show picture in original size\nToggle Zoom";
    case ID_REAL_TIME: return "Play at the file's picture rate, skipping pictures shown late\nReal Time";
    case ID_GOTO_PICTURE: return "Show a picture by its number, its strip number or its time (Ctrl+G)\nGo to Picture";
    case ID_CHECK_STRIPS: return "Read the strip of every picture and show the sequence (Ctrl+K)\nCheck Strips";
    case ID_COMPARE_REFERENCE:
        return "Show each picture beside the reference picture of its strip number, with PSNR and SSIM "
               "(Ctrl+R)\nCompare with Reference";
    // An empty prompt makes CommandAction set no tooltip of its own, and the action then shows its
    // text instead.
    default: return QString();
    }
}

// A widget style with its colours. The colours are given all five or not at all: OnSelectLook
// tests the first, and MakePalette then reads all five unchecked.
struct Look {
    const char* style;
    // Window, button, text, base, highlight; empty keeps the palette.
    const char* colours[5];
};

// Maps a look's command id to its style and colours. An id outside the table, such as a stale
// number from the profile, gives the Fusion style without colours, and OnSelectLook then leaves
// the palette alone.
Look LookOf(int id)
{
    switch (id) {
    case ID_VIEW_APPLOOK_WIN_2000: return {"Windows", {"#d4d0c8", "#d4d0c8", "#000000", "#ffffff", "#0a246a"}};
    case ID_VIEW_APPLOOK_OFF_XP: return {"Fusion", {"#f6f6f6", "#eeede5", "#000000", "#ffffff", "#316ac5"}};
    case ID_VIEW_APPLOOK_WIN_XP: return {"Windows", {"#ece9d8", "#ece9d8", "#000000", "#ffffff", "#316ac5"}};
    case ID_VIEW_APPLOOK_OFF_2003: return {"Fusion", {"#c3daf9", "#d6e6fb", "#000000", "#ffffff", "#fbc473"}};
    case ID_VIEW_APPLOOK_VS_2005: return {"Fusion", {"#f0efe8", "#e5e3d9", "#000000", "#ffffff", "#3169c6"}};
    case ID_VIEW_APPLOOK_OFF_2007_BLUE: return {"Fusion", {"#bfdbff", "#d8e8fc", "#15428b", "#ffffff", "#ffd86c"}};
    case ID_VIEW_APPLOOK_OFF_2007_BLACK: return {"Fusion", {"#535353", "#6a6a6a", "#f0f0f0", "#3a3a3a", "#ffbd4a"}};
    case ID_VIEW_APPLOOK_OFF_2007_SILVER: return {"Fusion", {"#d0d4dd", "#e6e9ee", "#222222", "#ffffff", "#ffd86c"}};
    case ID_VIEW_APPLOOK_OFF_2007_AQUA: return {"Fusion", {"#a9c8e1", "#cde0ef", "#0e3a5c", "#ffffff", "#ffd86c"}};
    default: return {"Fusion", {}};
    }
}

// Starts from the standard palette of the current style and replaces the roles a look defines, so
// the style has to be set before this is called. Colours set without a group apply to the active,
// inactive and disabled states alike; the disabled text is dimmed afterwards, or these calls would
// overwrite it.
QPalette MakePalette(const Look& look)
{
    QPalette palette = QApplication::style()->standardPalette();
    const QColor window(look.colours[0]), button(look.colours[1]), text(look.colours[2]), base(look.colours[3]),
        highlight(look.colours[4]);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::ButtonText, text);
    // Text in edit fields follows the brightness of its own background, not the look's text
    // colour. The black look has base #3a3a3a, lightness 58, and gets light text; a white base
    // gets black.
    palette.setColor(QPalette::Text, base.lightness() < 128 ? QColor("#f0f0f0") : QColor("#000000"));
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, button);
    palette.setColor(QPalette::Highlight, highlight);
    // The same test for selected text: highlight #0a246a has lightness 58 and takes white, while
    // #ffbd4a has 164 and takes black.
    palette.setColor(QPalette::HighlightedText, highlight.lightness() < 128 ? Qt::white : Qt::black);
    // Disabled text halfway to its background, so that unavailable commands
    // read as such in menus and on buttons of every look.
    const auto dim = [&palette](QPalette::ColorRole text, QPalette::ColorRole background) {
        // The mean is taken for red, green and blue apart. In the blue look, text #15428b on
        // window #bfdbff gives (21+191)/2, (66+219)/2 and (139+255)/2, that is 106, 142, 197.
        const QColor a = palette.color(QPalette::Active, text), b = palette.color(QPalette::Active, background);
        palette.setColor(QPalette::Disabled, text,
                         QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2));
    };
    dim(QPalette::WindowText, QPalette::Window);
    dim(QPalette::ButtonText, QPalette::Button);
    dim(QPalette::Text, QPalette::Base);
    // Disabled text is etched with the light colour: on a dark look a bright
    // etch would outshine the dimmed text.
    if (window.lightness() < 128) palette.setColor(QPalette::Disabled, QPalette::Light, window);
    return palette;
}

}  // namespace

// Registers the handlers and reads the stored settings, but makes no ribbon, MDI area or panes
// yet; that is left to OnCreate. The handlers that use m_pMdiArea therefore count on OnCreate
// having run before their commands arrive.
CMainFrame::CMainFrame()
{
    // Has to precede the first call of Icon, which reads from the resource table registered here.
    InitResources();
    setWindowTitle(kApplicationTitle);
    // Application-wide: every window and box of the program shows it, the About box too.
    QApplication::setWindowIcon(Icon("app"));
    if (CVantrelApp* app = TheApp())
        app->m_nApplicationLook = app->GetProfileInt("Workspace", "ApplicationLook", ID_VIEW_APPLOOK_OFF_2007_BLUE);

    // Relies on the look ids being consecutive from the first to the last one named. The id is
    // captured by value, so each handler keeps its own number after the loop has moved on.
    for (int id = ID_VIEW_APPLOOK_WIN_2000; id <= ID_VIEW_APPLOOK_OFF_2007_AQUA; ++id) {
        MapCommand(id, [this, id] { OnSelectLook(id); });
        MapUpdate(id, [id](CCmdUI& ui) {
            ui.Enable(true);
            ui.SetRadio(TheApp() && static_cast<int>(TheApp()->m_nApplicationLook) == id);
        });
    }
    MapCommand(ID_WINDOWS_DIALOG, [this] { OnWindowsDialog(); });
    MapCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    MapCommand(ID_ORIGINAL_SIZE, [this] { m_bOriginalSize = !m_bOriginalSize; });
    MapUpdate(ID_ORIGINAL_SIZE, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_bOriginalSize ? 1 : 0);
    });
    // Unlike the original size toggle, real time play is remembered: it is read here and written
    // back at each change.
    if (CVantrelApp* app = TheApp()) m_bRealTime = app->GetProfileInt("Workspace", "RealTime", 0) != 0;
    MapCommand(ID_REAL_TIME, [this] {
        m_bRealTime = !m_bRealTime;
        if (CVantrelApp* app = TheApp()) app->WriteProfileInt("Workspace", "RealTime", m_bRealTime ? 1 : 0);
    });
    MapUpdate(ID_REAL_TIME, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_bRealTime ? 1 : 0);
    });
    // isHidden tells whether the bar itself was hidden, whereas isVisible would also be false
    // while the main window is not shown yet. The update rule below already runs in OnCreate,
    // before the window is shown, and would clear the check mark with isVisible.
    MapCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
    MapUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(statusBar()->isHidden() ? 0 : 1);
    });
    // Fallback for panes that a document fills. Without a document the pane is enabled and its
    // text cleared, so nothing of a closed document stays behind; with one, this rule sets no text
    // and OnIdleUpdate leaves the label's text as it is.
    const auto emptyWithoutDocument = [this](CCmdUI& ui) {
        ui.Enable(false);
        if (!GetActiveDocument()) {
            ui.Enable(true);
            ui.SetText(QString());
        }
    };
    MapUpdate(ID_STATUSBAR_PANE1, emptyWithoutDocument);
    MapUpdate(ID_STATUSBAR_PANE2, emptyWithoutDocument);
    MapUpdate(ID_STATUSBAR_PANE4, emptyWithoutDocument);
    MapUpdate(ID_STATUSBAR_PANE5, emptyWithoutDocument);
    MapUpdate(ID_STATUSBAR_PANE6, emptyWithoutDocument);
    // Differs from the other panes in staying disabled when there is no document; its text is
    // cleared all the same.
    MapUpdate(ID_STATUSBAR_PANE3, [this](CCmdUI& ui) {
        ui.Enable(false);
        if (!GetActiveDocument()) ui.SetText(QString());
    });
    MapCommand(ID_WINDOW_CASCADE, [this] { OnWindowCascade(); });
    MapCommand(ID_WINDOW_TILE_HORZ, [this] { m_pMdiArea->tileSubWindows(); });
    MapCommand(ID_WINDOW_ARRANGE, [this] {
        // Minimized windows in a row along the bottom.
        int x = 0;
        for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
            if (window->isMinimized()) {
                window->move(x, m_pMdiArea->viewport()->height() - window->height());
                x += window->width();
            }
    });
    MapCommand(ID_NEXT_PANE, [this] { m_pMdiArea->activateNextSubWindow(); });
    MapCommand(ID_PREV_PANE, [this] { m_pMdiArea->activatePreviousSubWindow(); });
}

// Deletes the child windows by hand because Qt would otherwise delete them in the base class
// destructor, when the members of this class are already gone. subWindowList returns a copy, so
// deleting while walking it does not disturb the loop. The area is null if OnCreate never ran.
CMainFrame::~CMainFrame()
{
    // The documents' windows go while this frame still exists for them.
    if (m_pMdiArea)
        for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) delete window;
}

// Builds the window in an order that matters: the look first, so that the widgets are made and
// measured in the final style, then the MDI area, the ribbon with its actions, and the panes. The
// idle pass at the end reads all of these.
bool CMainFrame::OnCreate()
{
    if (CVantrelApp* app = TheApp()) OnSelectLook(static_cast<int>(app->m_nApplicationLook));
    m_pMdiArea = new QMdiArea(this);
    m_pMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_pMdiArea);
    connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this] { OnUpdateFrameTitle(); });
    m_pEmptyHint = new QLabel("Open a video with Ctrl+O, or drop it here", m_pMdiArea->viewport());
    m_pEmptyHint->setAlignment(Qt::AlignCenter);
    // The hint lies over the viewport, so without this it would take the mouse events meant for
    // the area below it.
    m_pEmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    (new QVBoxLayout(m_pMdiArea->viewport()))->addWidget(m_pEmptyHint);

    m_pRibbonBar = new CRibbonBar(this);
    setMenuWidget(m_pRibbonBar);
    BuildRibbon();
    BuildStatusBar();

    // A QShortcut knows nothing of the enabled state of an action with the same command. It
    // therefore goes through RunIfEnabled, which asks the update rules at the moment the key is
    // pressed.
    const auto shortcut = [this](QKeySequence keys, int id) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, [this, id] { RunIfEnabled(id); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), ID_FILE_OPEN);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_T), ID_SAVE_TIMECODE);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_K), ID_CHECK_STRIPS);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), ID_GOTO_PICTURE);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), ID_COMPARE_REFERENCE);
    shortcut(QKeySequence(Qt::Key_F6), ID_NEXT_PANE);
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE);

    setAcceptDrops(true);
    // Where the window was when the program last ended; else most of the screen.
    const QString stored = TheApp() ? TheApp()->GetProfileString("Workspace", "MainWindow") : QString();
    // closeEvent stores the geometry as base64 text, since the profile holds strings. An empty
    // entry or one that Qt rejects leads to the default size: a screen with 1920 x 1040 available
    // gives 1728 x 936.
    const QByteArray geometry = QByteArray::fromBase64(stored.toLatin1());
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            resize(area.width() * 9 / 10, area.height() * 9 / 10);
        }
    }
    // Sets enabled states, check marks and pane texts before the window is first shown.
    OnIdleUpdate();
    return true;
}

// Applies the style and settles the layout before the window appears, so that its parts already
// have their places when it is first shown.
void CMainFrame::Show()
{
    ensurePolished();
    layout()->activate();
    show();
}

// Makes a new action at each call, also for an id that already has one. All are filed under the id
// in m_actions, and OnIdleUpdate keeps them in step. The trigger can route the command without
// asking for its state, because Qt does not trigger a disabled action.
QAction* CMainFrame::CommandAction(int id, const QString& text, const QString& icon)
{
    auto* action = new QAction(text, this);
    if (!icon.isEmpty()) action->setIcon(Icon(icon));
    const auto [description, tip] = SplitKeyTip(CommandPrompt(id));
    if (!tip.isEmpty()) action->setToolTip("<b>" + tip + "</b><br>" + description);
    // The tooltip to go back to after an enable rule has given another.
    action->setProperty("ownToolTip", action->toolTip());
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    m_actions.insert(id, action);
    return action;
}

// Creates the actions and places them in the File menu, the quick access row and the Video
// category. Open, save and quick print are each made once and shared between menu and quick
// access, while the navigation commands get separate actions for button and menu.
void CMainFrame::BuildRibbon()
{
    CRibbonBar* ribbon = m_pRibbonBar;

    // The application button opens the main category "File".
    QToolButton* appButton = ribbon->ApplicationButton();
    appButton->setIcon(Icon("app"));
    appButton->setToolTip("File");
    auto* fileMenu = new QMenu("File", appButton);
    QAction* open = CommandAction(ID_FILE_OPEN, "&Open...", "open");
    QAction* save = CommandAction(ID_SAVE_TIMECODE, "Save &Time Code (AVI)", "timecode");
    QAction* quickPrint = CommandAction(ID_FILE_PRINT_DIRECT, "&Quick Print", "quickprint");
    fileMenu->addAction(open);
    fileMenu->addAction(save);
    // "Print" runs its command from the first entry of its sub-menu.
    QMenu* printMenu = fileMenu->addMenu(Icon("print"), "Print");
    // The sub-menu's heading: a label, so the menu is as wide as its text.
    auto* heading = new QLabel("Preview and print the document");
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setContentsMargins(6, 3, 6, 3);
    auto* headingAction = new QWidgetAction(printMenu);
    // The widget action takes ownership of the label, and is itself owned by the sub-menu.
    headingAction->setDefaultWidget(heading);
    printMenu->addAction(headingAction);
    printMenu->addAction(CommandAction(ID_FILE_PRINT, "Print", "print"));
    printMenu->addAction(quickPrint);
    printMenu->addAction(CommandAction(ID_FILE_PRINT_PREVIEW, "Print Pre&view", "preview"));
    printMenu->addAction(CommandAction(ID_FILE_PRINT_SETUP, "Print Set&up", "printsetup"));
    // The heading's action is not in m_actions, so its key comes back as 0. That id has no prompt,
    // the description is empty, and the heading is passed over.
    for (QAction* item : printMenu->actions()) {
        const auto [description, tip] = SplitKeyTip(CommandPrompt(m_actions.key(item)));
        if (!description.isEmpty()) item->setStatusTip(description);
    }
    fileMenu->addSeparator();
    fileMenu->addAction(CommandAction(ID_FILE_CLOSE, "&Close", "close"));
    m_pRecentMenu = fileMenu->addMenu("Recent Documents");
    connect(m_pRecentMenu, &QMenu::aboutToShow, this, &CMainFrame::FillRecentMenu);
    // Filled once now so that the sub-menu is not empty before its first opening; after that,
    // aboutToShow refills it each time.
    FillRecentMenu();
    fileMenu->addSeparator();
    fileMenu->addAction(CommandAction(ID_APP_EXIT, "E&xit", "exit"));
    appButton->setMenu(fileMenu);
    addActions({open, save});

    ribbon->AddQuickAccess(open);
    ribbon->AddQuickAccess(save);
    ribbon->AddQuickAccess(quickPrint);

    QWidget* video = ribbon->AddCategory("&Video");
    CRibbonPanel* controls = ribbon->AddPanel(video, "Controls\nd", Icon("panel_controls"));
    struct Navigation {
        int id;
        const char* label;
        const char* menuText;
        const char* icon;
    };
    static constexpr Navigation kNavigation[] = {
        {ID_FIRST_FRAME, "First Frame", "&First Frame", "first"},
        {ID_PREVIOUS_FRAME, "Previous Frame", "&Previous Frame", "previous"},
        {ID_PAUSE, "Pause", "Pau&se", "pause"},
        {ID_PLAY, "Play", "Pla&y", "play"},
        {ID_NEXT_FRAME, "Next Frame", "&Next Frame", "next"},
        {ID_LAST_FRAME, "Last Frame", "&Last Frame", "last"},
    };
    // Two actions for one command, because the menu text carries a mnemonic and the button label
    // does not. The button's action is made last, which makes it the one FindAction returns.
    for (const Navigation& n : kNavigation) {
        auto* menu = new QMenu(this);
        menu->addAction(CommandAction(n.id, n.menuText, n.icon));
        controls->AddButton(CommandAction(n.id, n.label, n.icon), true, menu);
    }
    controls->AddButton(CommandAction(ID_GOTO_PICTURE, "Go to Picture..."), false);

    CRibbonPanel* view = ribbon->AddPanel(video, "View", Icon("panel_view"));
    QAction* statusBarToggle = CommandAction(ID_VIEW_STATUS_BAR, "Status Bar");
    statusBarToggle->setCheckable(true);
    view->AddCheckBox(statusBarToggle);
    QAction* originalSize = CommandAction(ID_ORIGINAL_SIZE, "Original Size");
    originalSize->setCheckable(true);
    view->AddCheckBox(originalSize);
    QAction* realTime = CommandAction(ID_REAL_TIME, "Real Time");
    realTime->setCheckable(true);
    view->AddCheckBox(realTime);

    CRibbonPanel* check = ribbon->AddPanel(video, "Check\nk", Icon("panel_view"));
    check->AddButton(CommandAction(ID_CHECK_STRIPS, "Check Strips", "timecode"), true);
    check->AddButton(CommandAction(ID_COMPARE_REFERENCE, "Compare with Reference..."), false);

    CRibbonPanel* windowPanel = ribbon->AddPanel(video, "Window\nw", Icon("panel_window"));
    auto* windowMenu = new QMenu(this);
    windowMenu->addAction(CommandAction(ID_WINDOW_CASCADE, "&Cascade"));
    windowMenu->addAction(CommandAction(ID_WINDOW_TILE_HORZ, "&Tile"));
    windowMenu->addAction(CommandAction(ID_WINDOW_ARRANGE, "&Arrange Icons"));
    // The part after the line break is the key tip, set on the button further down; the part
    // before it is the label.
    const auto [windowsLabel, windowsKey] = SplitKeyTip("Windows\ni");
    QToolButton* windows = windowPanel->AddButton(CommandAction(ID_WINDOWS_DIALOG, windowsLabel, "windows"), true, windowMenu);
    ribbon->SetKeyTip(windows, windowsKey);

    // Style: the four Office 2007 looks, opening right-aligned under the button.
    auto* styleButton = new QToolButton;
    styleButton->setText("Style");
    styleButton->setToolTip("<b>Modify Visual Style</b><br>Choose one of the Office 2007 themes");
    auto* styleMenu = new QMenu(styleButton);
    static constexpr std::pair<int, const char*> kStyles[] = {
        {ID_VIEW_APPLOOK_OFF_2007_BLUE, "Office 2007 (&Blue Style)"},
        {ID_VIEW_APPLOOK_OFF_2007_BLACK, "Office 2007 (B&lack Style)"},
        {ID_VIEW_APPLOOK_OFF_2007_SILVER, "Office 2007 (&Silver Style)"},
        {ID_VIEW_APPLOOK_OFF_2007_AQUA, "Office 2007 (&Aqua Style)"},
    };
    // The menu offers four of the looks, though the constructor maps handlers for all of them. A
    // click on the look already in use unchecks its action, and the next idle pass checks it again
    // from m_nApplicationLook.
    for (const auto& [id, text] : kStyles) {
        QAction* look = CommandAction(id, text);
        look->setCheckable(true);
        styleMenu->addAction(look);
    }
    connect(styleButton, &QToolButton::clicked, styleMenu, [styleButton, styleMenu] {
        const QSize size = styleMenu->sizeHint();
        // The offset from the button's left edge is button width less menu width, which lines up
        // the right edges. A button 50 wide with a menu 180 wide puts the menu at -130.
        styleMenu->popup(styleButton->mapToGlobal(QPoint(styleButton->width() - size.width(), styleButton->height())));
    });
    ribbon->AddTabRowButton(styleButton);

    auto* about = new QToolButton;
    about->setDefaultAction(CommandAction(ID_APP_ABOUT, QString()));
    // Has to follow setDefaultAction, which copies the action's icon to the button; this action
    // was made without one.
    about->setIcon(controls->PanelIcon());
    ribbon->AddTabRowButton(about);
    ribbon->SetKeyTip(about, "a");
}

void CMainFrame::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    // Makes a pane at least as wide as a sample text in the current font, so that neighbours do
    // not shift as numbers change. The pane is also entered in m_panes, where Pane and
    // OnIdleUpdate find it; a label added without this would never be updated.
    const auto pane = [this, bar](int id, const char* widthTemplate) {
        auto* label = new QLabel(bar);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widthTemplate));
        m_panes.append({id, label});
        return label;
    };
    bar->addWidget(pane(ID_STATUSBAR_PANE1, "01234567890123456789012345678901234567890"));
    auto* separator = new QFrame(bar);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    bar->addWidget(separator);
    bar->addWidget(pane(ID_STATUSBAR_PANE2, "01234567890123456789012345678901234567890123456789"));
    m_pProgress = new QProgressBar(bar);
    m_pProgress->setMaximumWidth(200);
    m_pProgress->hide();
    bar->addPermanentWidget(m_pProgress);
    // As wide as its text: empty without a reference.
    bar->addPermanentWidget(pane(ID_STATUSBAR_PANE6, ""));
    bar->addPermanentWidget(pane(ID_STATUSBAR_PANE5, "Picture 000000 of 000000 \u00b7 00:00:00.000"));
    bar->addPermanentWidget(pane(ID_STATUSBAR_PANE4, "Strip 65536 (last)"));
    bar->addPermanentWidget(pane(ID_STATUSBAR_PANE3, "01234567890123456789"));
}

// Applies a look to the whole application and stores it. It serves both the menu and OnCreate, so
// the look read at the start is written back once. Without an application object the look is still
// applied, but not remembered.
void CMainFrame::OnSelectLook(int id)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (CVantrelApp* app = TheApp()) app->m_nApplicationLook = static_cast<unsigned>(id);
    const Look look = LookOf(id);
    // The style goes first because MakePalette builds on the standard palette of the style in
    // force.
    QApplication::setStyle(QStyleFactory::create(look.style));
    if (look.colours[0]) QApplication::setPalette(MakePalette(look));
    update();
    if (CVantrelApp* app = TheApp()) app->WriteProfileInt("Workspace", "ApplicationLook", id);
    QApplication::restoreOverrideCursor();
}

CChildFrame* CMainFrame::GetActiveFrame() const
{
    // currentSubWindow keeps its answer while another window of the desktop is active, where
    // activeSubWindow would give null. Commands and panes thus keep their document when the focus
    // is elsewhere.
    return m_pMdiArea ? qobject_cast<CChildFrame*>(m_pMdiArea->currentSubWindow()) : nullptr;
}

CVantrelDoc* CMainFrame::GetActiveDocument() const
{
    CChildFrame* frame = GetActiveFrame();
    return frame ? frame->GetActiveDocument() : nullptr;
}

// Lists the child windows that hold documents, including hidden ones; callers that must pass over
// closed windows test isHidden themselves. Before OnCreate the list is empty.
QList<CChildFrame*> CMainFrame::Frames() const
{
    QList<CChildFrame*> frames;
    if (m_pMdiArea)
        for (QMdiSubWindow* window : m_pMdiArea->subWindowList())
            if (auto* frame = qobject_cast<CChildFrame*>(window)) frames.append(frame);
    return frames;
}

CChildFrame* CMainFrame::FrameOf(const CVantrelDoc* document) const
{
    for (CChildFrame* frame : Frames())
        if (frame->GetActiveDocument() == document) return frame;
    return nullptr;
}

// Hands the document to a new child frame and places that frame in the MDI area without showing
// it, which is left to ShowDocument. The signals are connected here, so progress during loading
// can already reach the status bar.
void CMainFrame::AddDocument(std::unique_ptr<CVantrelDoc> document)
{
    // The plain pointer is taken first, since the unique_ptr is empty after the move.
    CVantrelDoc* added = document.get();
    auto* frame = new CChildFrame(std::move(document));
    m_pMdiArea->addSubWindow(frame);
    connect(added, &CVantrelDoc::TitleChanged, this, &CMainFrame::OnUpdateFrameTitle);
    connect(added, &CVantrelDoc::Progress, this, &CMainFrame::ShowProgress);
    connect(added, &CVantrelDoc::ProgressEnded, this, &CMainFrame::HideProgress);
    // Placed like a cascade before the document fits the frame around its picture.
    const int step = frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The new frame is already in the list, hence the 1 taken off. The offset starts over after
    // eight windows: with 9 others, 9 % 8 places the frame one step in.
    const int others = static_cast<int>(m_pMdiArea->subWindowList().size()) - 1;
    frame->move((others % 8) * step, (others % 8) * step);
}

// Shows and activates the frame before the view's initial update, so that the view does that work
// in a visible, current window. A document without a frame is ignored.
void CMainFrame::ShowDocument(CVantrelDoc& document)
{
    CChildFrame* frame = FrameOf(&document);
    if (!frame) return;
    frame->show();
    m_pMdiArea->setActiveSubWindow(frame);
    frame->GetActiveView()->OnInitialUpdate();
}

void CMainFrame::ActivateDocument(CVantrelDoc& document)
{
    if (CChildFrame* frame = FrameOf(&document)) m_pMdiArea->setActiveSubWindow(frame);
}

// Returns false if the frame refuses to close, and leaves it in place. On success the frame is
// deleted at once instead of later from the event loop, and the caller must not use the document
// reference any more. A document without a frame counts as closed.
bool CMainFrame::CloseDocument(CVantrelDoc& document)
{
    CChildFrame* frame = FrameOf(&document);
    if (!frame) return true;
    if (!frame->close()) return false;
    delete frame;
    return true;
}

// Removes the frame without asking it to close, so it cannot refuse. With no frame found, this
// deletes null, which does nothing.
void CMainFrame::DeleteDocument(CVantrelDoc& document) { delete FrameOf(&document); }

std::vector<CVantrelDoc*> CMainFrame::Documents() const
{
    std::vector<CVantrelDoc*> documents;
    for (CChildFrame* frame : Frames())
        // A closed window waits for its deletion; its document is gone for the user.
        if (!frame->isHidden()) documents.push_back(frame->GetActiveDocument());
    return documents;
}

// Fills the dialog from the proposal and returns the user's answer, or nullopt if it is cancelled.
// An empty pixel format or rate in the proposal leaves the dialog's own preset standing, while
// width and height are always taken over.
std::optional<InputFormat> CMainFrame::AskRawFormat(const std::string& fileName, int64_t length,
                                                    const InputFormat& proposal)
{
    CRawVideoDlg dialog;
    dialog.m_strFileName = fileName;
    dialog.m_nLength = length;
    dialog.m_nWidth = proposal.width;
    dialog.m_nHeight = proposal.height;
    if (!proposal.pixelFormat.empty()) dialog.m_strPixelFormat = QString::fromStdString(proposal.pixelFormat);
    if (!proposal.rate.empty()) dialog.m_strRate = QString::fromStdString(proposal.rate);
    if (Dialogs().RunModal(dialog) != QDialog::Accepted) return std::nullopt;
    return InputFormat{"", dialog.m_nWidth, dialog.m_nHeight, dialog.m_strPixelFormat.toStdString(),
                       dialog.m_strRate.toStdString()};
}

namespace {
// The time code dialog behind the save's question; one object for all its openings.
class CTimecodeQuestion : public ITimecodeDialog {
public:
    CTimecodeQuestion(int lowest, unsigned first, int frames)
    {
        m_dialog.m_nLowestNumber = lowest;
        m_dialog.m_nFirstNumber = first;
        m_dialog.m_nFrames = frames;
    }
    // On cancel the choice is left untouched. The dialog is a member, so a second run opens with
    // the values of the first and not with those given to the constructor.
    bool Run(TimecodeChoice& choice) override
    {
        if (Dialogs().RunModal(m_dialog) != QDialog::Accepted) return false;
        choice = {m_dialog.m_nFirstNumber, m_dialog.m_nLastNumber, m_dialog.m_nPosition, m_dialog.m_bAudioMark};
        return true;
    }

private:
    CTimecodeInsertion_Dlg m_dialog;
};
}  // namespace

std::unique_ptr<ITimecodeDialog> CMainFrame::MakeTimecodeDialog(int lowest, unsigned first, int frames)
{
    return std::make_unique<CTimecodeQuestion>(lowest, first, frames);
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    Dialogs().RunModal(about);
}

// Null if there is no application object or its main window is of another class, so callers have
// to test the result.
CMainFrame* TheMainFrame()
{
    return TheApp() ? dynamic_cast<CMainFrame*>(TheApp()->MainWindow()) : nullptr;
}

std::unique_ptr<IMainWindow> MakeMainFrame() { return std::make_unique<CMainFrame>(); }

// For an id with several actions this gives the one added last; an unknown id gives null.
QAction* CMainFrame::FindAction(int id) const { return m_actions.value(id); }

void CMainFrame::ShowProgress(int done, int total, const QString& format)
{
    m_pProgress->setFormat(format.isEmpty() ? QString("%p%") : format);
    // Without a count the bar only shows that work goes on.
    m_pProgress->setRange(0, total > 0 ? total : 0);
    // QProgressBar ignores a value beyond its range, so an overshoot would leave the bar at its
    // old place. With the limit, 120 of 100 shows as full.
    m_pProgress->setValue(total > 0 ? std::min(done, total) : 0);
    m_pProgress->show();
}

void CMainFrame::HideProgress() { m_pProgress->hide(); }

// Turns Escape during a save into the Pause command, provided that is enabled. The key is consumed
// either way while saving; at other times it gets the default handling.
void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    const CVantrelDoc* document = GetActiveDocument();
    if (event->key() == Qt::Key_Escape && document && document->IsSaving()) {
        event->accept();
        RunIfEnabled(ID_PAUSE);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

QLabel* CMainFrame::Pane(int id) const
{
    for (const auto& [paneId, label] : m_panes)
        if (paneId == id) return label;
    return nullptr;
}

// Built anew for each use, because the active frame can change between two commands. The plain
// pointers are good only until a window closes, so a chain must not be kept. Without an active
// frame it starts at this window.
CommandChain CMainFrame::RouteChain()
{
    CommandChain chain;
    if (CChildFrame* frame = GetActiveFrame()) chain = {frame->GetActiveView(), frame->GetActiveDocument(), frame};
    chain.push_back(this);
    chain.push_back(TheApp());
    return chain;
}

// Runs the command without asking whether it is enabled. Callers not protected by an action's
// state should use RunIfEnabled.
bool CMainFrame::RouteCommand(int id) { return ::RouteCommand(RouteChain(), id); }

bool CMainFrame::IsEnabled(int id)
{
    CCmdUI ui(id);
    RouteUpdate(RouteChain(), ui);
    return ui.m_bEnabled;
}

bool CMainFrame::RunIfEnabled(int id) { return IsEnabled(id) && RouteCommand(id); }

// Runs a command later from the event loop, so that the caller can finish first. The chain is
// built when the command runs, so it goes to the document active then, not the one at the time of
// posting. The timer is bound to this window and is dropped if the window is destroyed.
void CMainFrame::PostCommand(int id)
{
    QTimer::singleShot(0, this, [this, id] {
        // Not inside a message box's own loop: wait until it has been answered.
        if (CQtMessageSink::IsShowing() || QApplication::activeModalWidget()) {
            QTimer::singleShot(50, this, [this, id] { PostCommand(id); });
            return;
        }
        RouteCommand(id);
    });
}

// Brings the widgets into line with the program's state: one query for each command, whose answer
// goes to all its actions, then the panes, the title, the empty hint and a pending quit. Setters
// are called only on a difference, since changing an action makes Qt notify the widgets that show
// it, and this pass runs often.
void CMainFrame::OnIdleUpdate()
{
    const CommandChain chain = RouteChain();
    for (int id : m_actions.uniqueKeys()) {
        CCmdUI ui(id);
        RouteUpdate(chain, ui);
        for (QAction* action : m_actions.values(id)) {
            if (action->isEnabled() != ui.m_bEnabled) action->setEnabled(ui.m_bEnabled);
            // A negative check value means that no rule has set one, and the action then keeps its
            // mark.
            if (ui.m_nCheck >= 0 && action->isCheckable() && action->isChecked() != (ui.m_nCheck != 0))
                action->setChecked(ui.m_nCheck != 0);
            const QString tip =
                ui.m_strToolTip.isEmpty() ? action->property("ownToolTip").toString() : ui.m_strToolTip;
            if (action->toolTip() != tip) action->setToolTip(tip);
        }
    }
    for (const auto& [id, label] : m_panes) {
        CCmdUI ui(id);
        RouteUpdate(chain, ui);
        if (label->isEnabled() != ui.m_bEnabled) label->setEnabled(ui.m_bEnabled);
        if (ui.m_bTextSet && label->text() != ui.m_strText) label->setText(ui.m_strText);
    }
    OnUpdateFrameTitle();
    const bool empty = Frames().isEmpty();
    // The hint should be hidden exactly when there are frames. isHidden is used because the pass
    // also runs before the main window is shown.
    if (m_pEmptyHint->isHidden() != !empty) m_pEmptyHint->setVisible(empty);
    if (m_bQuitPending && !CQtMessageSink::IsShowing()) {
        bool running = false;
        for (CChildFrame* frame : Frames()) running = running || frame->GetActiveDocument()->IsLoopRunning();
        if (!running) {
            // Cleared before the close is posted, so that later passes do not post another. The
            // new close goes through closeEvent again, which sets the flag once more if a frame
            // still refuses.
            m_bQuitPending = false;
            QTimer::singleShot(0, this, &QWidget::close);
        }
    }
}

void CMainFrame::OnUpdateFrameTitle()
{
    QString title = kApplicationTitle;
    if (const CVantrelDoc* document = GetActiveDocument()) title += " - " + document->GetTitle();
    if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A document whose loop runs refuses; its loop sees the close request and
    // ends, and the idle pass after it closes this window.
    bool refused = false;
    // Goes on after a refusal, so that one attempt sends the close request to all frames and their
    // loops can end together.
    for (CChildFrame* frame : Frames())
        if (!frame->close()) refused = true;
    if (refused) {
        m_bQuitPending = true;
        event->ignore();
        return;
    }
    // The geometry is stored only when the window really closes, not at an attempt that was
    // refused.
    if (CVantrelApp* app = TheApp())
        app->WriteProfileString("Workspace", "MainWindow", QString::fromLatin1(saveGeometry().toBase64()));
    event->accept();
}

void CMainFrame::FillRecentMenu()
{
    m_pRecentMenu->clear();
    const QStringList files = TheApp() ? TheApp()->RecentFiles() : QStringList();
    for (int i = 0; i < files.size(); ++i) {
        // The number is put in first and the name last; the other way round, a name containing %1
        // or %2 would be taken for a placeholder.
        QAction* entry = m_pRecentMenu->addAction(QString("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        entry->setToolTip(files[i]);
        entry->setStatusTip(files[i]);
        // The command id encodes the place in the list, so the entries must keep the order of
        // RecentFiles. Refilling at each opening keeps both in step.
        const int id = ID_FILE_MRU_FILE1 + i;
        connect(entry, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    }
    if (files.isEmpty()) m_pRecentMenu->addAction("(none)")->setEnabled(false);
}

// Fits each frame to its picture and lays the frames out diagonally, starting over after eight.
// Hidden and minimized frames do not use up a place, since i advances only for those laid out.
void CMainFrame::OnWindowCascade()
{
    const int step = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const QSize area = m_pMdiArea->viewport()->size();
    int i = 0;
    for (CChildFrame* frame : Frames()) {
        // A closed window waits for its deletion.
        if (frame->isHidden() || frame->isMinimized()) continue;
        if (frame->isMaximized()) frame->showNormal();
        const QPoint at((i % 8) * step, (i % 8) * step);
        ++i;
        frame->move(at);
        frame->GetActiveView()->FitFrameToPicture(true);
        // Cuts the fitted size to what is left right of and below the corner. With an area of 800
        // x 600 and a step of 30, the third frame sits at 60, 60 and gets at most 740 x 540.
        frame->setGeometry(QRect(at, frame->size().boundedTo(area - QSize(at.x(), at.y()))));
        frame->raise();
    }
    // The loop has raised the frames in list order, so the active one has to be brought back to
    // the top.
    if (CChildFrame* active = GetActiveFrame()) active->raise();
}

// Accepts a drag of any URLs; dropEvent sorts out those that are not local files.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    activateWindow();
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && TheApp()) TheApp()->OpenDocumentFile(url.toLocalFile());
    event->acceptProposedAction();
}

// Lists the child windows for activating or closing several at once. The dialog lives on the stack
// and RunModal blocks, so the handlers may refer to it and to the local widgets.
void CMainFrame::OnWindowsDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle("Windows");
    auto* layout = new QHBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(list);
    auto* buttons = new QVBoxLayout;
    layout->addLayout(buttons);
    const auto fill = [this, list] {
        list->clear();
        for (QMdiSubWindow* window : m_pMdiArea->subWindowList()) {
            // The item is created in the list straight away, because the selection belongs to the
            // list and setSelected has no effect on an item outside one.
            auto* item = new QListWidgetItem(window->windowTitle(), list);
            item->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(window)));
            item->setSelected(window == m_pMdiArea->currentSubWindow());
        }
    };
    const auto selected = [list] {
        QList<QMdiSubWindow*> windows;
        for (QListWidgetItem* item : list->selectedItems())
            if (auto* window = qobject_cast<QMdiSubWindow*>(item->data(Qt::UserRole).value<QObject*>())) windows.append(window);
        return windows;
    };
    auto* activate = new QPushButton("&Activate", &dialog);
    connect(activate, &QPushButton::clicked, &dialog, [this, &dialog, selected] {
        const QList<QMdiSubWindow*> windows = selected();
        // Several windows may be selected, but one alone can be active, so the first is taken.
        // With none selected the button just ends the dialog.
        if (!windows.isEmpty()) m_pMdiArea->setActiveSubWindow(windows.first());
        dialog.accept();
    });
    auto* close = new QPushButton("&Close Window(s)", &dialog);
    connect(close, &QPushButton::clicked, &dialog, [selected, fill] {
        // selected returns a list of its own, so closing windows does not change what the loop
        // walks. The items hold plain pointers, which is why fill builds them anew straight
        // afterwards.
        for (QMdiSubWindow* window : selected()) window->close();
        fill();
    });
    auto* ok = new QPushButton("OK", &dialog);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(activate);
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    fill();
    Dialogs().RunModal(dialog);
}
