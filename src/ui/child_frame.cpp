/*
 * Owns a document and its view and joins them to the rest of the program. Signals of the document
 * set the title, close the frame or open a strip check window, while the handlers registered in
 * the constructor fill the status panes and the compare command on request. A chosen reference
 * goes to the document first; ShowCompareWindow then shows the pair the document holds. The view
 * keeps a plain pointer to the document, so the order of destruction matters.
 */
#include "ui/child_frame.h"

#include <QCloseEvent>

#include "app/compare_pair.h"
#include "app/host_services.h"
#include "app/vantrel_app.h"
#include "app/vantrel_doc.h"
#include "res/resource.h"
#include "ui/check_window.h"
#include "ui/compare_window.h"
#include "ui/main_frame.h"
#include "ui/vantrel_view.h"

CChildFrame::CChildFrame(std::unique_ptr<CVantrelDoc> document) : m_pDocument(std::move(document))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pView = new CVantrelView(m_pDocument.get());
    setWidget(m_pView);
    connect(m_pDocument.get(), &CVantrelDoc::TitleChanged, this, &CChildFrame::OnUpdateFrameTitle);
    connect(m_pDocument.get(), &CVantrelDoc::CloseRequested, this, &QWidget::close);
    connect(m_pDocument.get(), &CVantrelDoc::StripsChecked, this, [this](const QString& name, const StripCheck& check) {
        // The parent is the main frame, not this one, so the check window lives on its own and
        // closes through this frame's destroyed signal.
        if (CMainFrame* mainFrame = TheMainFrame()) (new CCheckStripsWindow(this, name, check, mainFrame))->show();
    });

    MapUpdate(ID_STATUSBAR_PANE1, [this](CCmdUI& ui) {
        // Disabled first, so that the early return leaves the pane grey.
        ui.Enable(false);
        const CVantrelDoc* document = GetActiveDocument();
        if (!document) return;
        const QString text = document->m_pAVI ? QString::fromStdString(document->m_pAVI->m_strStatus) : QString();
        ui.Enable(true);
        ui.SetText(text);
    });
    MapUpdate(ID_STATUSBAR_PANE2, [this](CCmdUI& ui) {
        ui.Enable(false);
        CVantrelDoc* document = GetActiveDocument();
        if (!document || !GetActiveView()) return;
        ui.Enable(true);
        ui.SetText(document->FormatText());
    });
    MapUpdate(ID_STATUSBAR_PANE4, [this](CCmdUI& ui) {
        CVantrelDoc* document = GetActiveDocument();
        ui.Enable(document != nullptr);
        ui.SetText(document ? document->StripText() : QString());
    });
    MapUpdate(ID_STATUSBAR_PANE5, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetText(GetActiveDocument()->PositionText());
    });
    MapCommand(ID_COMPARE_REFERENCE, [this] { OnCompareWithReference(); });
    MapUpdate(ID_COMPARE_REFERENCE, [this](CCmdUI& ui) {
        const CVantrelDoc* document = GetActiveDocument();
        ui.Enable(document && document->m_pAVI && !document->IsLoopRunning());
    });
    MapUpdate(ID_STATUSBAR_PANE6, [this](CCmdUI& ui) {
        const CComparePair* pair = GetActiveDocument()->Compare();
        ui.Enable(pair != nullptr);
        ui.SetText(pair ? pair->StatusText() : QString());
    });
    MapUpdate(ID_STATUSBAR_PANE3, [this](CCmdUI& ui) {
        ui.Enable(true);
        if (!GetActiveView()) {
            ui.SetText(QString());
            return;
        }
        const QPoint mouse = GetActiveView()->m_ptMouse;
        const QPoint position = MapToPicture(mouse.x(), mouse.y());
        if (position.x() < 0 || position.y() < 0) ui.SetText(QString());
        else ui.SetText(QString::asprintf("%d, %d", position.x(), position.y()));
    });
}

// Members are destroyed before the QObject base deletes its children. Left to that order, the view
// would outlive the document it points to.
CChildFrame::~CChildFrame()
{
    // The view goes before the document it shows.
    delete widget();
}

void CChildFrame::OnUpdateFrameTitle() { setWindowTitle(m_pDocument->GetTitle()); }

// Undoes the zoom. A negative zoom shrinks the display, a positive one enlarges it: x = 100
// becomes 200 at zoom -2, 33 at zoom 3, and stays 100 at zoom 0. Points outside the displayed
// picture give (-1, -1), which the position pane shows as empty text.
QPoint CChildFrame::MapToPicture(int a, int b) const
{
    const CVantrelDoc* document = GetActiveDocument();
    if (!document || !document->m_pAVI) return {-1, -1};
    const CAVI* picture = document->m_pAVI;
    const DisplaySize display = picture->GetDisplaySize();
    if (a < 0 || a >= display.cx || b < 0 || b >= display.cy) return {-1, -1};
    if (picture->m_nZoom < 0) return {a * -picture->m_nZoom, b * -picture->m_nZoom};
    if (picture->m_nZoom > 0) return {a / picture->m_nZoom, b / picture->m_nZoom};
    return {a, b};
}

void CChildFrame::OnCompareWithReference()
{
    const QStringList files = Dialogs().GetOpenFileNames(kOpenFilter);
    // A cancelled dialog or a refused reference ends here, with an existing compare window left as
    // it is.
    if (files.isEmpty() || !m_pDocument->SetReference(files.front())) return;
    // A window of the reference before shows a pair that is gone.
    if (m_pCompareWindow) delete m_pCompareWindow;
    ShowCompareWindow();
}

CCompareWindow* CChildFrame::ShowCompareWindow()
{
    // CCompareWindow reads the document's pair in its constructor, so the pair has to exist before
    // a window is made.
    if (!m_pDocument->Compare()) return nullptr;
    // A window closed goes at the next turn of the event loop: a fresh one stands in.
    if (m_pCompareWindow && m_pCompareWindow->isHidden()) m_pCompareWindow = nullptr;
    if (!m_pCompareWindow) {
        m_pCompareWindow = new CCompareWindow(this, TheMainFrame());
    }
    m_pCompareWindow->show();
    m_pCompareWindow->raise();
    return m_pCompareWindow;
}

void CChildFrame::closeEvent(QCloseEvent* event)
{
    // The document decides. If it refuses, the frame stays open; otherwise WA_DeleteOnClose
    // destroys the frame and the document with it.
    if (m_pDocument->CanCloseFrame()) {
        QMdiSubWindow::closeEvent(event);
        event->accept();
    } else {
        event->ignore();
    }
}
