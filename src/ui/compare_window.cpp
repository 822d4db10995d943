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
#include <cstring>

#include "app/compare_pair.h"
#include "app/vantrel_doc.h"
#include "image/filenames.h"
#include "ui/child_frame.h"

namespace {

constexpr int kCaption = 20;  // above each picture: what it is

// The largest rectangle of size's shape inside box, centred.
QRect Fit(QSize size, const QRect& box)
{
    if (size.isEmpty() || box.isEmpty()) return {};
    const QSize fitted = size.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.left() + (box.width() - fitted.width()) / 2, box.top() + (box.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

// A picture's display matrix as an image: its rows are blue-green-red
// triples, which Qt converts for painting in one optimised pass.
QImage ImageOf(const CDib& picture)
{
    if (!picture.m_ppMatrix || picture.m_nWidth < 1 || picture.m_nHeight < 1) return {};
    QImage image(picture.m_nWidth, picture.m_nHeight, QImage::Format_BGR888);
    if (image.isNull()) return image;
    const size_t row = 3 * static_cast<size_t>(picture.m_nWidth);
    for (int y = 0; y < picture.m_nHeight; ++y) std::memcpy(image.scanLine(y), picture.m_ppMatrix[y], row);
    return image.convertToFormat(QImage::Format_RGB32);
}

// |test - reference| of luma, amplified, at the reference's size (a test of
// another size is taken at the nearest pixel).
QImage DifferenceOf(const CComparePair& pair)
{
    const CDib& reference = pair.Reference();
    const int w = reference.m_nWidth, h = reference.m_nHeight, tw = pair.TestWidth(), th = pair.TestHeight();
    const std::vector<uint8_t>& r = pair.ReferenceLuma();
    const std::vector<uint8_t>& t = pair.TestLuma();
    if (w < 1 || h < 1 || tw < 1 || th < 1 || r.size() != static_cast<size_t>(w) * h ||
        t.size() != static_cast<size_t>(tw) * th)
        return {};
    QImage image(w, h, QImage::Format_Grayscale8);
    if (image.isNull()) return image;
    for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const uint8_t* ref = r.data() + static_cast<size_t>(y) * w;
        const uint8_t* test = t.data() + static_cast<size_t>(y * th / h) * tw;
        for (int x = 0; x < w; ++x) {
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
    m_dSplit = std::clamp(split, 0.0, 1.0);
    update();
}

void CCompareCanvas::SetPictures(const QImage& test, const QImage& reference, std::function<QImage()> difference,
                                 const QString& message)
{
    m_test = test;
    m_reference = reference;
    m_difference = QImage();
    m_makeDifference = std::move(difference);
    m_strMessage = message;
}

const QImage& CCompareCanvas::Difference()
{
    if (m_makeDifference) {
        m_difference = m_makeDifference();
        m_makeDifference = nullptr;
    }
    return m_difference;
}

QRect CCompareCanvas::WipeArea() const
{
    const QImage& shape = m_reference.isNull() ? m_test : m_reference;
    return Fit(shape.size(), rect().adjusted(4, kCaption, -4, -4));
}

void CCompareCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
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
        const int half = (whole.width() - 8) / 2;
        const QRect left(whole.left(), whole.top(), half, whole.height());
        const QRect right(whole.right() - half + 1, whole.top(), half, whole.height());
        if (m_reference.isNull()) {
            missing(left);
            caption(left, "Reference", Qt::AlignHCenter);
        } else {
            const QRect at = Fit(m_reference.size(), left);
            painter.drawImage(at, m_reference);
            caption(at, "Reference", Qt::AlignHCenter);
        }
        const QRect at = Fit(m_test.size(), right);
        painter.drawImage(at, m_test);
        caption(at.isEmpty() ? right : at, "Test", Qt::AlignHCenter);
        break;
    }
    case Mode::kWipe: {
        const QRect area = WipeArea();
        painter.drawImage(area, m_test);
        const int split = area.left() + static_cast<int>(m_dSplit * area.width() + 0.5);
        if (m_reference.isNull()) {
            missing(QRect(area.left(), area.top(), split - area.left(), area.height()));
        } else {
            painter.save();
            painter.setClipRect(QRect(area.left(), area.top(), split - area.left(), area.height()));
            painter.drawImage(area, m_reference);
            painter.restore();
        }
        painter.setPen(QPen(palette().highlight().color(), 2));
        painter.drawLine(split, area.top() - kCaption / 2, split, area.bottom());
        painter.setPen(palette().windowText().color());
        caption(area, QString::fromUtf8("\u25c0 Reference"), Qt::AlignLeft);
        caption(area, QString::fromUtf8("Test \u25b6"), Qt::AlignRight);
        break;
    }
    case Mode::kDifference: {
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
    if (m_mode != Mode::kWipe || event->button() != Qt::LeftButton) return;
    const QRect area = WipeArea();
    if (area.width() > 0) SetSplit((event->position().x() - area.left()) / area.width());
}

void CCompareCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mode != Mode::kWipe || !(event->buttons() & Qt::LeftButton)) return;
    const QRect area = WipeArea();
    if (area.width() > 0) SetSplit((event->position().x() - area.left()) / area.width());
}

CCompareWindow::CCompareWindow(CChildFrame* frame, QWidget* parent)
    : QWidget(parent, Qt::Window), m_pFrame(frame), m_pPair(frame->GetActiveDocument()->Compare())
{
    setAttribute(Qt::WA_DeleteOnClose);
    std::string directory, test, reference;
    SplitPath(frame->GetActiveDocument()->m_pAVI->m_strFileName, directory, test);
    if (m_pPair) SplitPath(m_pPair->ReferenceName(), directory, reference);
    setWindowTitle(QString::fromStdString("Compare - " + test + " with " + reference));
    m_pCanvas = new CCompareCanvas(this);
    m_pStatus = new QLabel(this);
    auto* modes = new QButtonGroup(this);
    auto* row = new QHBoxLayout;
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
    Show();
    resize(sizeHint());
}

QAbstractButton* CCompareWindow::ModeButton(CCompareCanvas::Mode mode) const
{
    return m_pModes[static_cast<int>(mode)];
}

void CCompareWindow::Show()
{
    CVantrelDoc* document = m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
    if (!document || !document->m_pAVI || !m_pPair) return;
    const bool paired = m_pPair->GetState() == CComparePair::State::kPaired;
    const QString status = m_pPair->StatusText();
    std::function<QImage()> difference;
    if (paired) difference = [pair = m_pPair] { return pair ? DifferenceOf(*pair) : QImage(); };
    m_pCanvas->SetPictures(ImageOf(*document->m_pAVI), paired ? ImageOf(m_pPair->Reference()) : QImage(),
                           std::move(difference), status);
    m_pStatus->setText(status);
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
    if (!picture || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The document refuses a move while one of its loops runs.
    switch (event->key()) {
    case Qt::Key_Left: document->StepBy(-1); break;
    case Qt::Key_Right: document->StepBy(1); break;
    case Qt::Key_PageUp: document->StepBy(-10); break;
    case Qt::Key_PageDown: document->StepBy(10); break;
    case Qt::Key_Home: document->GoToPicture(picture->m_nFirstPicture); break;
    case Qt::Key_End: document->GoToPicture(picture->m_nLastPicture); break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}
