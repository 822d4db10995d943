#include "ui/child_frame.h"

#include <QCloseEvent>

#include "app/vantrel_doc.h"
#include "res/resource.h"
#include "ui/vantrel_view.h"

CChildFrame::CChildFrame(std::unique_ptr<CVantrelDoc> document) : m_pDocument(std::move(document))
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_pView = new CVantrelView(m_pDocument.get());
    setWidget(m_pView);
    m_pDocument->m_pFrame = this;
    m_pDocument->AddView(m_pView);

    MapUpdate(ID_STATUSBAR_PANE1, [this](CCmdUI& ui) {
        ui.Enable(false);
        const CVantrelDoc* document = GetActiveDocument();
        if (!document) return;
        const QString text = document->m_pAVI ? QString::fromStdString(document->m_pAVI->m_strStatus) : QString();
        ui.Enable(true);
        ui.SetText(text);
    });
    MapUpdate(ID_STATUSBAR_PANE2, [this](CCmdUI& ui) {
        ui.Enable(false);
        const CVantrelDoc* document = GetActiveDocument();
        if (!document || !GetActiveView()) return;
        const QString text =
            document->m_pAVI ? QString::fromStdString(document->m_pAVI->GetFormatText()) : QString();
        ui.Enable(true);
        ui.SetText(text);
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

CChildFrame::~CChildFrame()
{
    // The view goes before the document it shows.
    delete widget();
}

void CChildFrame::OnUpdateFrameTitle() { setWindowTitle(m_pDocument->GetTitle()); }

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

void CChildFrame::closeEvent(QCloseEvent* event)
{
    if (m_pDocument->CanCloseFrame()) {
        QMdiSubWindow::closeEvent(event);
        event->accept();
    } else {
        event->ignore();
    }
}
