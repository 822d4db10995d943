/*
 * Shows a document's picture beside its reference, as a wipe between the two, or as an amplified
 * difference of luma. CCompareWindow hands the canvas pointers to the current pictures whenever
 * the pair signals a change, and the canvas scales them while painting, so the pictures have to
 * stay valid until the next hand-over. The difference is passed as a function and computed when
 * first asked for. Keys move the document, not the canvas; the new pictures come back through the
 * pair's Changed signal and Show.
 */
#include "ui/compare_window.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/compare_pair.h"
#include "app/vantrel_doc.h"
#include "image/color.h"
#include "image/filenames.h"
#include "ui/child_frame.h"

namespace {

constexpr int kCaption = 20;  // above each picture: what it is

// The largest rectangle of size's shape inside box, centred.
QRect Fit(QSize size, const QRect& box)
{
    // An empty result tells the callers that there is nothing to draw.
    if (size.isEmpty() || box.isEmpty()) return {};
    // A picture of 1920 x 1080 in a box of 800 x 600 becomes 800 x 450, and centring puts it 75
    // pixels below the top of the box.
    const QSize fitted = size.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.left() + (box.width() - fitted.width()) / 2, box.top() + (box.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

// A picture's display matrix as an image of size, each pixel the nearest:
// the work is that of the pixels shown, not of the whole picture.
QImage ImageOf(const CDib* picture, QSize size)
{
    if (!picture || !picture->m_ppMatrix || picture->m_nWidth < 1 || picture->m_nHeight < 1 || size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return image;
    const int w = picture->m_nWidth, h = picture->m_nHeight;
    // The source column of each x is the same on every line, so it is worked out once, as a byte
    // offset at 3 bytes per pixel. From 1920 columns to 480, x = 10 reads column 40, offset 120.
    // The 64-bit product keeps large sizes from overflowing.
    std::vector<int> columns(static_cast<size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<size_t>(x)] = 3 * static_cast<int>(static_cast<int64_t>(x) * w / size.width());
    for (int y = 0; y < size.height(); ++y) {
        const BYTE* bgr = picture->m_ppMatrix[static_cast<int64_t>(y) * h / size.height()];
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const BYTE* p = bgr + columns[static_cast<size_t>(x)];
            // The matrix stores blue first, while qRgb takes red first.
            row[x] = qRgb(p[2], p[1], p[0]);
        }
    }
    return image;
}

// Planes as the document shows its pictures (the same conversion), at size:
// the nearest samples are converted, not the whole picture.
QImage ImageOf(const MediaPicture* picture, QSize size)
{
    // The conversion needs all three planes; without one of them the result is a null image.
    if (!picture || !picture->planes[0] || !picture->planes[1] || !picture->planes[2] || size.isEmpty()) return {};
    CDib shown;
    shown.m_nWidth = size.width();
    shown.m_nHeight = size.height();
    shown.m_ppMatrix = shown.AllocMatrix(shown.m_nWidth, shown.m_nHeight);
    if (!shown.m_ppMatrix) return {};
    const int w = size.width(), h = size.height();
    std::vector<BYTE> luma(static_cast<size_t>(w) * h), chroma(luma.size());
    std::vector<int> columns(static_cast<size_t>(w)), chromaColumns(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) {
        // The chroma column is derived from the luma column already chosen, not from x, so both
        // come from the same spot of the picture. With 1920 luma and 960 chroma columns shown at
        // 480, x = 10 takes luma column 40 and chroma column 20.
        const int column = static_cast<int>(static_cast<int64_t>(x) * picture->width / w);
        columns[static_cast<size_t>(x)] = column;
        chromaColumns[static_cast<size_t>(x)] =
            static_cast<int>(static_cast<int64_t>(column) * picture->chromaWidth / picture->width);
    }
    for (int y = 0; y < h; ++y) {
        const int line = static_cast<int>(static_cast<int64_t>(y) * picture->height / h);
        const size_t chromaLine =
            static_cast<size_t>(static_cast<int64_t>(line) * picture->chromaHeight / picture->height);
        // The stride is used for the line step, as a plane's lines may be longer than the picture
        // is wide.
        const uint8_t* ys = picture->planes[0] + static_cast<size_t>(line) * picture->stride[0];
        const uint8_t* cb = picture->planes[1] + chromaLine * picture->stride[1];
        const uint8_t* cr = picture->planes[2] + chromaLine * picture->stride[2];
        const size_t row = static_cast<size_t>(y) * w;
        // Pairwise chroma, counted over the whole picture: Cb at even, Cr at odd places.
        for (int x = 0; x < w; ++x) {
            // The parity is that of the running number, not of x. At an odd width the order
            // changes from line to line: with 5 columns, the second line begins at n = 5 and so
            // with Cr.
            const size_t n = row + static_cast<size_t>(x);
            luma[n] = ys[columns[static_cast<size_t>(x)]];
            chroma[n] = (n % 2 ? cr : cb)[chromaColumns[static_cast<size_t>(x)]];
        }
    }
    YCbCr422ToMatrix(&shown, shown.m_ppMatrix, luma.data(), chroma.data());
    // The sizes are equal here, so this call copies pixel by pixel and merely turns the matrix
    // into a QImage.
    return ImageOf(&shown, size);
}

// A missing picture gives an invalid size, which counts as empty in Fit and ImageOf.
QSize SizeOf(const CDib* picture) { return picture ? QSize(picture->m_nWidth, picture->m_nHeight) : QSize(); }
QSize SizeOf(const MediaPicture* picture) { return picture ? QSize(picture->width, picture->height) : QSize(); }

// |test - reference| of luma, amplified, at the reference's size (a test of
// another size is taken at the nearest pixel).
QImage DifferenceOf(const CComparePair& pair)
{
    const MediaPicture &reference = pair.Reference(), &tested = pair.Test();
    const int w = reference.width, h = reference.height, tw = tested.width, th = tested.height;
    // Luma alone is compared, so pictures without chroma planes pass here.
    if (w < 1 || h < 1 || tw < 1 || th < 1 || !reference.planes[0] || !tested.planes[0]) return {};
    QImage image(w, h, QImage::Format_Grayscale8);
    if (image.isNull()) return image;
    for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const uint8_t* ref = reference.planes[0] + static_cast<size_t>(y) * reference.stride[0];
        const uint8_t* test = tested.planes[0] + static_cast<size_t>(y * th / h) * tested.stride[0];
        for (int x = 0; x < w; ++x) {
            // The limit of 255 matters because the cast would wrap: an amplified difference of 260
            // would come out as 4, nearly black instead of white.
            const int d = std::abs(test[tw == w ? x : x * tw / w] - ref[x]) * CCompareCanvas::kGain;
            out[x] = static_cast<uchar>(std::min(d, 255));
        }
    }
    return image;
}

}  // namespace

CCompareCanvas::CCompareCanvas(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 180);
    // Qt no longer clears the background for this widget, so paintEvent has to fill the whole
    // rectangle before it draws.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCompareCanvas::SetMode(Mode mode)
{
    m_mode = mode;
    setCursor(mode == Mode::kWipe ? Qt::SplitHCursor : Qt::ArrowCursor);
    update();
}

void CCompareCanvas::SetSplit(double split)
{
    // A drag past the edge of the picture leaves the split on that edge.
    m_dSplit = std::clamp(split, 0.0, 1.0);
    update();
}

// Keeps the two pointers without copying the pictures and drops the difference of the previous
// pair. It asks for no repaint; that is left to the caller.
void CCompareCanvas::SetPictures(const CDib* test, const MediaPicture* reference, std::function<QImage()> difference,
                                 const QString& message)
{
    m_pTest = test;
    m_pReference = reference;
    m_difference = QImage();
    m_makeDifference = std::move(difference);
    m_strMessage = message;
}

// Rendered at the picture's own size, independent of the size of the canvas.
QImage CCompareCanvas::Test() const { return ImageOf(m_pTest, SizeOf(m_pTest)); }

QImage CCompareCanvas::Reference() const { return ImageOf(m_pReference, SizeOf(m_pReference)); }

// The first call after SetPictures runs the function and clears it; later calls return the stored
// image, so resizing or repainting does not compute it again. Without a function the image stays
// null, and paintEvent shows the message in its place.
const QImage& CCompareCanvas::Difference()
{
    if (m_makeDifference) {
        m_difference = m_makeDifference();
        m_makeDifference = nullptr;
    }
    return m_difference;
}

// Shared by the painting and the mouse handlers, so that a position of the mouse means the same
// split as the line drawn. The shape is the reference's, or the test's if there is none.
QRect CCompareCanvas::WipeArea() const
{
    return Fit(m_pReference ? SizeOf(m_pReference) : SizeOf(m_pTest), rect().adjusted(4, kCaption, -4, -4));
}

void CCompareCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    // The text goes into the strip of kCaption pixels above the rectangle; the areas below start
    // that far down to leave room for it.
    const auto caption = [&](const QRect& over, const QString& text, Qt::Alignment align) {
        painter.drawText(QRect(over.left(), over.top() - kCaption, over.width(), kCaption),
                         align | Qt::AlignVCenter, text);
    };
    // Where a picture is missing, the reason stands in its place.
    const auto missing = [&](const QRect& box) {
        painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, m_strMessage);
    };
    const QRect whole = rect().adjusted(4, kCaption, -4, -4);
    switch (m_mode) {
    case Mode::kSideBySide: {
        // Leaves 8 pixels between the halves. A canvas 808 wide has 800 usable, so each half is
        // 396: the left covers x 4 to 399, the right 408 to 803.
        const int half = (whole.width() - 8) / 2;
        const QRect left(whole.left(), whole.top(), half, whole.height());
        const QRect right(whole.right() - half + 1, whole.top(), half, whole.height());
        if (!m_pReference) {
            missing(left);
            caption(left, "Reference", Qt::AlignHCenter);
        } else {
            const QRect at = Fit(SizeOf(m_pReference), left);
            painter.drawImage(at.topLeft(), ImageOf(m_pReference, at.size()));
            caption(at, "Reference", Qt::AlignHCenter);
        }
        const QRect at = Fit(SizeOf(m_pTest), right);
        if (!at.isEmpty()) painter.drawImage(at.topLeft(), ImageOf(m_pTest, at.size()));
        caption(at.isEmpty() ? right : at, "Test", Qt::AlignHCenter);
        break;
    }
    case Mode::kWipe: {
        const QRect area = WipeArea();
        if (area.isEmpty()) break;
        // The test at the reference's shape, as the measure scales it.
        painter.drawImage(area.topLeft(), ImageOf(m_pTest, area.size()));
        // A split of 0.25 over an area 800 wide that starts at x = 4 puts the line at 204.
        const int split = area.left() + static_cast<int>(m_dSplit * area.width() + 0.5);
        const QRect left(area.left(), area.top(), split - area.left(), area.height());
        if (!m_pReference) {
            missing(left);
        } else if (!left.isEmpty()) {
            // The reference is scaled to the full area and then cut. Scaling it to the left part
            // would squeeze it, and its details would no longer meet those of the test at the
            // line.
            const QImage reference = ImageOf(m_pReference, area.size());
            painter.drawImage(left.topLeft(), reference, QRect(QPoint(0, 0), left.size()));
        }
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.drawLine(split, area.top() - kCaption / 2, split, area.bottom());
        // Back to the text colour, or the captions would take the pen of the split line.
        painter.setPen(palette().windowText().color());
        caption(area, QString::fromUtf8("\u25c0 Reference"), Qt::AlignLeft);
        caption(area, QString::fromUtf8("Test \u25b6"), Qt::AlignRight);
        break;
    }
    case Mode::kDifference: {
        // This call fills m_difference, so it has to come before the null check below.
        const QRect at = Fit(Difference().size(), whole);
        if (m_difference.isNull()) missing(whole);
        else
            painter.drawImage(at, m_difference);
        caption(at.isEmpty() ? whole : at, QString::fromUtf8("|test \u2212 reference| of luma \u00d7 %1").arg(kGain),
                Qt::AlignHCenter);
        break;
    }
    }
}

void CCompareCanvas::mousePressEvent(QMouseEvent* event)
{
    // A press moves the split at once to the mouse, as a fraction of the area's width; SetSplit
    // limits it to 0 to 1.
    if (m_mode != Mode::kWipe || event->button() != Qt::LeftButton) return;
    const QRect area = WipeArea();
    if (area.width() > 0) SetSplit((event->position().x() - area.left()) / area.width());
}

void CCompareCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no single button, so the set of buttons held down is tested instead.
    if (m_mode != Mode::kWipe || !(event->buttons() & Qt::LeftButton)) return;
    const QRect area = WipeArea();
    if (area.width() > 0) SetSplit((event->position().x() - area.left()) / area.width());
}

CCompareWindow::CCompareWindow(CChildFrame* frame, QWidget* parent)
    : QWidget(parent, Qt::Window), m_pFrame(frame), m_pPair(frame->GetActiveDocument()->Compare())
{
    setAttribute(Qt::WA_DeleteOnClose);
    std::string directory, test, reference;
    // The directory part is not used; the title takes the file names alone.
    SplitPath(frame->GetActiveDocument()->m_pAVI->m_strFileName, directory, test);
    if (m_pPair) SplitPath(m_pPair->ReferenceName(), directory, reference);
    setWindowTitle(QString::fromStdString("Compare - " + test + " with " + reference));
    m_pCanvas = new CCompareCanvas(this);
    m_pStatus = new QLabel(this);
    auto* modes = new QButtonGroup(this);
    auto* row = new QHBoxLayout;
    // The position in this table is also the button's id and its index in m_pModes. ModeButton
    // indexes by the value of the mode, so the order has to match that of the enumeration.
    static constexpr std::pair<CCompareCanvas::Mode, const char*> kModes[] = {
        {CCompareCanvas::Mode::kSideBySide, "Side by Side"},
        {CCompareCanvas::Mode::kWipe, "Wipe"},
        {CCompareCanvas::Mode::kDifference, "Difference"},
    };
    for (int i = 0; i < 3; ++i) {
        auto* button = new QToolButton(this);
        button->setText(kModes[i].second);
        button->setCheckable(true);
        button->setChecked(i == 0);
        // Buttons that took the focus would also take the arrow keys, which keyPressEvent needs
        // for moving through the pictures.
        button->setFocusPolicy(Qt::NoFocus);
        modes->addButton(button, i);
        row->addWidget(button);
        m_pModes[i] = button;
    }
    connect(modes, &QButtonGroup::idClicked, this,
            [this](int id) { m_pCanvas->SetMode(kModes[std::clamp(id, 0, 2)].first); });
    row->addSpacing(12);
    row->addWidget(m_pStatus, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_pCanvas, 1);
    setFocusPolicy(Qt::StrongFocus);
    // Its document gone, the window has nothing left to show.
    connect(frame, &QObject::destroyed, this, &QWidget::close);
    if (m_pPair) connect(m_pPair, &CComparePair::Changed, this, &CCompareWindow::Show);
    // Fills the canvas for the first time, as no change of the pair has been signalled to this
    // window yet.
    Show();
    resize(sizeHint());
}

QAbstractButton* CCompareWindow::ModeButton(CCompareCanvas::Mode mode) const
{
    return m_pModes[static_cast<int>(mode)];
}

// Runs once from the constructor and then at each change of the pair. If the document, its picture
// or the pair is gone, the canvas keeps what it had.
void CCompareWindow::Show()
{
    CVantrelDoc* document = m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
    if (!document || !document->m_pAVI || !m_pPair) return;
    // The reference and the difference are passed on in the paired state; in other states the
    // canvas gets null and shows the status text instead.
    const bool paired = m_pPair->GetState() == CComparePair::State::kPaired;
    const QString status = m_pPair->StatusText();
    std::function<QImage()> difference;
    // Nothing is computed here. The work is done when the canvas paints in difference mode, so
    // stepping through pictures in the other modes does not pay for it.
    if (paired) difference = [pair = m_pPair] { return pair ? DifferenceOf(*pair) : QImage(); };
    m_pCanvas->SetPictures(document->m_pAVI, paired ? &m_pPair->Reference() : nullptr,
                           std::move(difference), status);
    m_pStatus->setText(status);
    // repaint() draws before it returns, where update() would wait for the event loop. A hidden
    // window needs neither, as it paints when shown.
    if (isVisible()) m_pCanvas->repaint();
}

void CCompareWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close) ||
        (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
        close();
        return;
    }
    CVantrelDoc* document = m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
    const CAVI* picture = document ? document->m_pAVI : nullptr;
    // Keys of the number pad carry the keypad modifier and still count as plain. With other
    // modifiers the key goes to the base class.
    if (!picture || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The document refuses a move while one of its loops runs.
    switch (event->key()) {
    // Nothing is redrawn from here: when the pair has changed, its signal calls Show.
    case Qt::Key_Left: document->StepBy(-1); break;
    case Qt::Key_Right: document->StepBy(1); break;
    case Qt::Key_PageUp: document->StepBy(-10); break;
    case Qt::Key_PageDown: document->StepBy(10); break;
    case Qt::Key_Home: document->GoToPicture(picture->m_nFirstPicture); break;
    case Qt::Key_End: document->GoToPicture(picture->m_nLastPicture); break;
    default:
        // Keys not handled go to the base class, and the return skips the accept below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
