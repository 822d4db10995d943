/*
 * Shows the document's picture in a scrollable view and turns wheel, keys and print commands into
 * actions on it. A paint fills an off-screen image, lets the picture draw into it row by row
 * through CImageSurface, and copies the result to the viewport. The picture's scale can change
 * during that drawing, so code that needs the new displayed size repaints at once and sets the
 * scroll range afterwards. The document or its picture may be absent, and drawing, zooming and
 * printing then skip the picture.
 */
#include "ui/vantrel_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/host_services.h"
#include "app/vantrel_doc.h"
#include "res/resource.h"
#include "ui/main_frame.h"

// Writes one row of three-byte BGR pixels into the image, repeating or skipping source pixels when
// destWidth differs from width. Coordinates are those of the whole scrolled picture; subtracting
// the origin makes them image positions.
void CImageSurface::DrawLine(int x, int y, const BYTE* bgr, int width, int destWidth)
{
    x -= m_origin.x();
    y -= m_origin.y();
    if (y < 0 || y >= m_image.height() || width <= 0 || destWidth <= 0) return;
    auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
    // Limits the loop to columns that land inside the image. With x at -20, destWidth 200 and an
    // image 100 wide, i runs from 20 to 119 and fills columns 0 to 99. A row wholly outside gives
    // an empty loop.
    const int begin = std::max(0, -x), end = std::min(destWidth, m_image.width() - x);
    if (destWidth == width) {
        for (int i = begin; i < end; ++i) {
            const BYTE* p = bgr + 3 * i;
            row[x + i] = qRgb(p[2], p[1], p[0]);
        }
        return;
    }
    for (int i = begin; i < end; ++i) {
        // Takes the source pixel at or before the scaled position: from 100 to 50 pixels, column 3
        // reads pixel 6; from 100 to 200 it reads pixel 1. The product is 64-bit so that wide rows
        // cannot overflow it.
        const BYTE* p = bgr + 3 * (static_cast<int64_t>(i) * width / destWidth);
        row[x + i] = qRgb(p[2], p[1], p[0]);
    }
}

CVantrelView::CVantrelView(CVantrelDoc* document, QWidget* parent) : QAbstractScrollArea(parent), m_pDocument(document)
{
    // Without tracking, move events would arrive only while a button is held, and m_ptMouse would
    // go stale.
    viewport()->setMouseTracking(true);
    // paintEvent covers the whole viewport, so Qt need not clear it first, which avoids flicker.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (document) {
        connect(document, &CVantrelDoc::Opened, this, [this] {
            SetScrollSizes(m_pDocument->m_sizeDisplay);
            FitFrameToPicture();
        });
        // The repaint comes first because drawing can change the scale, and with it the size that
        // the scroll range needs.
        connect(document, &CVantrelDoc::RepaintRequested, this, [this] {
            viewport()->repaint();
            if (m_pDocument->m_pAVI) SetScrollSizes(m_pDocument->m_pAVI->GetDisplaySize());
        });
        connect(document, &CVantrelDoc::UpdateRequested, this, [this] { viewport()->update(); });
    }
    MapCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
    MapCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrintDirect(); });
    MapCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
}

QPoint CVantrelView::GetScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CVantrelView::OnInitialUpdate()
{
    const CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr;
    // Until there is a picture with a matrix, a nominal 100 by 100 stands in for its size.
    SetScrollSizes(picture && picture->m_ppMatrix ? picture->GetDisplaySize() : DisplaySize{100, 100});
    viewport()->repaint();
}

void CVantrelView::SetScrollSizes(DisplaySize total)
{
    m_sizeTotal = QSize(total.cx, total.cy);
    UpdateScrollBars();
}

void CVantrelView::UpdateScrollBars()
{
    // A picture that fits the view without scroll bars needs none, even while they still show.
    const QSize whole = maximumViewportSize();
    const bool fits = m_sizeTotal.width() <= whole.width() && m_sizeTotal.height() <= whole.height();
    // Visible scroll bars make the viewport smaller. With bars 15 pixels thick, a 400 by 300
    // picture in a 400 by 300 view would measure against 385 by 285 and keep its bars for good;
    // measuring against the whole view lets them go.
    const QSize client = fits ? whole : viewport()->size();
    const auto set = [](QScrollBar* bar, int total, int page) {
        bar->setRange(0, std::max(0, total - page));
        // A page step is a tenth of the picture and a single step a tenth of that: a total of 720
        // gives 72 and 7. Both stay at least 1, so small pictures still scroll.
        const int pageStep = std::max(1, total / 10);
        bar->setPageStep(pageStep);
        bar->setSingleStep(std::max(1, pageStep / 10));
    };
    set(horizontalScrollBar(), m_sizeTotal.width(), client.width());
    set(verticalScrollBar(), m_sizeTotal.height(), client.height());
}

void CVantrelView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// Redraws everything from the new scroll position instead of shifting the pixels already shown.
void CVantrelView::scrollContentsBy(int, int) { viewport()->update(); }

void CVantrelView::paintEvent(QPaintEvent*)
{
    QWidget* port = viewport();
    const QSize client = port->size();
    // The image is kept between paints and replaced only when the viewport's size changes.
    if (m_image.size() != client) m_image = QImage(client, QImage::Format_RGB32);
    if (m_image.isNull()) return;
    // Where the picture does not reach, the background shows.
    m_image.fill(port->palette().color(QPalette::Base));
    CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr;
    if (picture && picture->m_ppMatrix) {
        const QPoint scroll = GetScrollPosition();
        CImageSurface surface(m_image, scroll);
        const int zoom = picture->m_nZoom;
        picture->DrawPicture(&surface, client.width(), client.height(), scroll.x(), scroll.y());
        // The title names the scale the picture is drawn at.
        if (picture->m_nZoom != zoom) m_pDocument->OnZoomChanged();
        // A new reduction factor changes the displayed size: the scroll range follows
        // it after this paint, so a reduced picture never shows scroll bars.
        const DisplaySize display = picture->GetDisplaySize();
        // Changing the range here could resize the viewport in the middle of its own paint, so the
        // call is queued. It carries a copy of the size, and is dropped if the view is destroyed
        // first.
        if (QSize(display.cx, display.cy) != m_sizeTotal)
            QMetaObject::invokeMethod(this, [this, display] { SetScrollSizes(display); }, Qt::QueuedConnection);
    }
    QPainter painter(port);
    painter.drawImage(0, 0, m_image);
}

void CVantrelView::mouseMoveEvent(QMouseEvent* event)
{
    // Converts a viewport position to one relative to the picture's drawn corner: 50 with scroll
    // 100 and draw offset 10 becomes 140. The result is in displayed pixels, not divided by the
    // zoom.
    QPoint point = event->position().toPoint() + GetScrollPosition();
    if (const CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr)
        point -= QPoint(picture->m_nDrawX, picture->m_nDrawY);
    m_ptMouse = point;
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CVantrelView::keyPressEvent(QKeyEvent* event)
{
    CMainFrame* mainFrame = TheMainFrame();
    // Keypad arrows carry an extra modifier; removing it makes them act like the plain ones.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    // Moves by a count of pictures; the document refuses while a loop runs.
    const auto stepBy = [this, event](int count) {
        event->accept();
        if (m_pDocument) m_pDocument->StepBy(count);
    };
    const double rate = m_pDocument ? m_pDocument->PictureRate() : 0;
    // Pictures per second, rounded: 29.97 gives 30, and a rate below one still moves by 1. Without
    // a rate it stays 0, and Shift with an arrow goes on to the base class.
    const int second = rate > 0 ? std::max(1, static_cast<int>(std::lround(rate))) : 0;
    if (mainFrame && modifiers == Qt::ShiftModifier && second > 0 &&
        (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        stepBy(event->key() == Qt::Key_Left ? -second : second);
        return;
    }
    if (mainFrame && plain && (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        stepBy(event->key() == Qt::Key_PageUp ? -10 : 10);
        return;
    }
    int id = 0;
    // A modified key, or a missing main frame, becomes 0, which matches no case and reaches the
    // base class. Unlisted keys such as Up and Down go there too and scroll the view.
    switch (plain && mainFrame ? event->key() : 0) {
    case Qt::Key_Left: id = ID_PREVIOUS_FRAME; break;
    case Qt::Key_Right: id = ID_NEXT_FRAME; break;
    case Qt::Key_Home: id = ID_FIRST_FRAME; break;
    case Qt::Key_End: id = ID_LAST_FRAME; break;
    // One key for both: Pause while a playback may be paused, else Play.
    case Qt::Key_Space: id = mainFrame->IsEnabled(ID_PAUSE) ? ID_PAUSE : ID_PLAY; break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The ribbon's enable rules decide, as for its buttons: an unavailable step does nothing.
    event->accept();
    // A held Space does not toggle on and on.
    if (!(event->key() == Qt::Key_Space && event->isAutoRepeat())) mainFrame->RunIfEnabled(id);
}

void CVantrelView::wheelEvent(QWheelEvent* event)
{
    // A notch of a wheel is 120; a touchpad sends it in small parts.
    m_nWheelDelta += event->angleDelta().y();
    event->accept();
    if (std::abs(m_nWheelDelta) < 120) return;
    // Three parts of 40 add up to one step. The remainder keeps its sign and carries over: 150
    // makes one step and leaves 30, -150 makes one step down and leaves -30.
    const int steps = m_nWheelDelta / 120;
    m_nWheelDelta %= 120;
    ZoomBy(steps, event->position().toPoint());
}

// Moves to the next larger or smaller scale, by the sign of steps, and scrolls so that the picture
// point under the anchor stays there as far as the scroll range allows.
void CVantrelView::ZoomBy(int steps, QPoint anchor)
{
    CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr;
    if (!picture || !picture->m_ppMatrix || steps == 0) return;
    // Scales as m_nZoomRequest writes them, smallest first; 1 is one-to-one.
    static constexpr int kScales[] = {-8, -4, -2, 1, 2, 4, 8};
    // Negative scales are reductions: -4 gives 0.25. Both 0 and 1 give 1.
    const auto magnification = [](int scale) {
        return scale < 0 ? -1.0 / scale : static_cast<double>(std::max(1, scale));
    };
    // Comparing magnifications also handles a current scale missing from the table: from -3, up
    // leads to -2 and down to -4. The upward search stops at the first larger scale, the downward
    // one keeps the last smaller.
    const double now = magnification(picture->m_nZoom);
    int next = 0;
    if (steps > 0) {
        for (int scale : kScales)
            if (magnification(scale) > now) {
                next = scale;
                break;
            }
    } else {
        for (int scale : kScales)
            if (magnification(scale) < now) next = scale;
    }
    // Already at the largest or smallest scale.
    if (next == 0) return;
    // The picture point under the anchor, before and after.
    const QPointF at = (QPointF(anchor + GetScrollPosition()) - QPointF(picture->m_nDrawX, picture->m_nDrawY)) / now;
    // The order matters: the point above uses the old draw offset, the repaint applies the request
    // and updates offset and size, and the range must grow before setValue, which clamps to it.
    // Going from 1 to 2 with anchor 100 and no scroll or offset, the point is 100 and the new
    // scroll value 200 - 100 = 100.
    picture->m_nZoomRequest = next;
    viewport()->repaint();
    SetScrollSizes(picture->GetDisplaySize());
    const QPointF to = at * magnification(next) + QPointF(picture->m_nDrawX, picture->m_nDrawY) - QPointF(anchor);
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(to.x())));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(to.y())));
    // The title names the scale chosen.
    m_pDocument->SetTitle(nullptr);
    viewport()->update();
}

void CVantrelView::FitFrameToPicture(bool whole)
{
    const CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr;
    if (!picture || !picture->m_ppMatrix) return;
    DisplaySize display = picture->GetDisplaySize();
    // With whole set, a picture that is reduced without a zoom request gets a frame for its full
    // matrix size.
    if (whole && picture->m_nZoom < 0 && picture->m_nZoomRequest == 0)
        display = {picture->m_nMatrixWidth, picture->m_nMatrixHeight};
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!frame) return;
    QMdiArea* area = frame->mdiArea();
    if (!area) return;

    // The toolkit's metrics: the view's own frame, the sub-window's border and title bar.
    QStyle* style = frame->style();
    QStyleOptionTitleBar titleOption;
    titleOption.initFrom(frame);
    const int border = frameWidth();
    const int frameBorder = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame);
    const int caption = style->pixelMetric(QStyle::PM_TitleBarHeight, &titleOption, frame);
    // The sub-window's border counts on both sides of the width but only once in the height, where
    // the title bar takes the top. With a view frame of 1, a border of 4 and a caption of 24, a
    // 720 by 576 picture needs 730 by 606.
    int width = display.cx + 2 * border + 2 * frameBorder;
    int height = display.cy + 2 * border + frameBorder + caption;

    // A maximized or minimized window's current position says nothing about its normal place, so
    // the normal geometry is used.
    QPoint position = frame->isMaximized() || frame->isMinimized() ? frame->normalGeometry().topLeft() : frame->pos();
    const QSize client = area->viewport()->size();
    const int available = client.height();
    // The frame is moved before it is shrunk: in an area 1000 wide, a width of 730 at 400 moves to
    // 266. Only a frame larger than the area is cut, and it then starts at 0.
    if (position.x() + width > client.width()) position.setX(std::max(0, client.width() - width - 4));
    if (position.y() + height > available) position.setY(std::max(0, available - height - 14));
    if (width > client.width()) {
        width = client.width() - 4;
        position.setX(0);
    }
    if (height > available) {
        height = available - 14;
        position.setY(0);
    }
    frame->setGeometry(QRect(position, QSize(width, height)));
}

void CVantrelView::OnPrint(QPainter& painter)
{
    CAVI* picture = m_pDocument ? m_pDocument->m_pAVI : nullptr;
    if (!picture) return;
    // The page is twice the picture's size each way, and stays white where PrintPicture draws
    // nothing. A picture without a size gives a null image, so nothing is drawn.
    QImage page(2 * picture->m_nWidth, 2 * picture->m_nHeight, QImage::Format_RGB32);
    if (page.isNull()) return;
    page.fill(Qt::white);
    CImageSurface surface(page, QPoint(0, 0));
    picture->PrintPicture(&surface);
    painter.drawImage(0, 0, page);
}

void CVantrelView::PrintOn(QPrinter* printer)
{
    QPainter painter(printer);
    // The painter is inactive when the printer could not be started. Its destructor ends the print
    // job.
    if (painter.isActive()) OnPrint(painter);
}

void CVantrelView::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    if (Dialogs().RunPrintDialog(printer)) PrintOn(&printer);
}

void CVantrelView::OnFilePrintDirect()
{
    // Without a dialog, the printer keeps the system's default device and settings.
    QPrinter printer(QPrinter::HighResolution);
    PrintOn(&printer);
}

void CVantrelView::OnFilePrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    // The preview draws through the same PrintOn as real printing, on the printer handed to the
    // callback.
    Dialogs().RunPrintPreview(printer, [this](QPrinter* p) { PrintOn(p); });
}
