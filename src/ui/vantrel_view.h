#pragma once
// The picture view: the document's current picture one-to-one (scrolled when
// larger) or reduced by a whole factor and centred; the mouse position over
// the drawn picture; printing at twice the pixel size.
#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QSize>

#include "app/command_router.h"
#include "image/dib.h"

class CVantrelDoc;
class QPainter;
class QPrinter;

// Lines of blue-green-red pixels into a QImage whose top-left is view point origin.
class CImageSurface : public CLineSurface {
public:
    CImageSurface(QImage& image, QPoint origin) : m_image(image), m_origin(origin) {}
    void DrawLine(int x, int y, const BYTE* bgr, int width, int destWidth) override;

private:
    QImage& m_image;
    QPoint m_origin;
};

class CVantrelView : public QAbstractScrollArea, public CCmdTarget {
    Q_OBJECT
public:
    explicit CVantrelView(CVantrelDoc* document, QWidget* parent = nullptr);
    CVantrelDoc* GetDocument() const { return m_pDocument; }

    // Framework's first update after the open: scroll sizes and an immediate paint.
    void OnInitialUpdate();
    // Total size of the scrollable area; page step a tenth of it, line step a tenth of that.
    void SetScrollSizes(DisplaySize total);
    QSize GetTotalSize() const { return m_sizeTotal; }
    QPoint GetScrollPosition() const;
    // Places and sizes the child frame around the displayed picture; whole:
    // around the picture one-to-one (or at its chosen scale), not as reduced now.
    void FitFrameToPicture(bool whole = false);
    // One page: the picture at twice its pixel size.
    void OnPrint(QPainter& painter);
    // One scale step in (steps > 0) or out from the scale drawn, keeping the
    // picture point under anchor (a viewport point) where it is: 1:8, 1:4,
    // 1:2, 1:1, 2:1, 4:1, 8:1.
    void ZoomBy(int steps, QPoint anchor);

    // Last mouse position relative to the drawn picture's top-left corner.
    QPoint m_ptMouse{-1, -1};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Left/Right previous/next, Home/End first/last, Space play or pause,
    // Page Up/Down ten pictures, Shift+Left/Right one second.
    void keyPressEvent(QKeyEvent* event) override;
    // Zooms by one step around the cursor.
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();
    void PrintOn(QPrinter* printer);

    CVantrelDoc* m_pDocument;
    QSize m_sizeTotal{100, 100};
    QImage m_image;
    int m_nWheelDelta = 0;  // wheel turns not yet a zoom step
};
