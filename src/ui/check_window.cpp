/*
 * Shows the result of a strip check and ties it to the document's window in both directions. A
 * click on a plot or on a fault line ends in GoToPicture, which activates the frame and moves its
 * document. A repaint of the document's view comes back through eventFilter, and
 * FollowCurrentPicture then moves the marker on the plots. The plots share a base that converts
 * between picture and x and draws axes and marker; the derived classes paint their values over it.
 * Pictures count from 1 in signals, texts and list items, but from 0 in the arrays.
 */
#include "ui/check_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/vantrel_doc.h"
#include "ui/child_frame.h"
#include "ui/vantrel_view.h"

namespace {
// The legend in CCheckStripsWindow spells out these same colours as HTML, so a change here has to
// be made there too.
QColor StepColour(CStripSequence::Step step)
{
    switch (step) {
    case CStripSequence::Step::kInOrder: return QColor(0x20, 0x50, 0xa0);
    case CStripSequence::Step::kNone: return QColor(0x90, 0x90, 0x90);
    case CStripSequence::Step::kAfterGap: return QColor(0xd0, 0x20, 0x20);
    case CStripSequence::Step::kRepeat: return QColor(0xe0, 0x90, 0x00);
    case CStripSequence::Step::kBack: return QColor(0xa0, 0x20, 0xc0);
    }
    return Qt::black;
}
constexpr int kMargin = 52;  // left of the plot: the axis title and the strip numbers
constexpr int kBottom = 40;  // below it: the picture numbers and the axis title

// The fault places: each picture whose number does not follow, runs of
// pictures without a number as one line.
void FillFaults(QListWidget* list, const StripCheck& check)
{
    const std::vector<CStripSequence::Step>& steps = check.read.steps;
    const size_t count = steps.size();
    for (size_t i = 0; i < count; ++i) {
        // steps and rows run in parallel: index i in both belongs to picture i + 1.
        const CStripSequence::Step step = steps[i];
        const int number = check.read.rows[i].reading.number;
        QString text;
        switch (step) {
        case CStripSequence::Step::kInOrder: continue;
        case CStripSequence::Step::kAfterGap: text = QString("strip %1 after a drop").arg(number); break;
        case CStripSequence::Step::kRepeat: text = QString("strip %1 repeated").arg(number); break;
        case CStripSequence::Step::kBack: text = QString("strip %1 out of order").arg(number); break;
        case CStripSequence::Step::kNone: {
            // Looks ahead to the end of the run. With no number at indices 4 to 6, last becomes 6,
            // the text reads "Pictures 5 to 7", and setting i to 6 lets the loop go on at index 7.
            // The item holds the first picture of the run.
            size_t last = i;
            while (last + 1 < count && steps[last + 1] == CStripSequence::Step::kNone) ++last;
            text = last > i ? QString("Pictures %1 to %2: no number").arg(i + 1).arg(last + 1)
                            : QString("Picture %1: no number").arg(i + 1);
            auto* item = new QListWidgetItem(text, list);
            item->setData(Qt::UserRole, static_cast<int>(i + 1));
            i = last;
            continue;
        }
        }
        auto* item = new QListWidgetItem(QString("Picture %1: %2").arg(i + 1).arg(text), list);
        item->setData(Qt::UserRole, static_cast<int>(i + 1));
    }
    // Placed after the loop, so the count tells whether a fault was found. This item carries no
    // picture; its data reads as 0, which the click handlers ignore.
    if (list->count() == 0) {
        auto* none = new QListWidgetItem("No fault places", list);
        none->setFlags(Qt::NoItemFlags);
    }
}
}  // namespace

CPicturePlot::CPicturePlot(int pictures, QWidget* parent) : QWidget(parent), m_nPictures(pictures)
{
    setMinimumSize(320, 120);
    setCursor(Qt::PointingHandCursor);
}

// Painting and hit testing both take the area from here, so a click lands on what was drawn even
// after a resize.
QRect CPicturePlot::PlotArea() const { return rect().adjusted(kMargin, 8, -8, -kBottom); }

void CPicturePlot::SetCurrent(int picture)
{
    // FollowCurrentPicture calls this at each repaint of the document's view; without the early
    // return the plot would repaint each time too, even with the marker unmoved.
    if (picture == m_nCurrent) return;
    m_nCurrent = picture;
    update();
}

// The inverse of XOf, rounded to the nearest picture. With an area 101 wide and 11 pictures, a
// click 34 pixels from the left gives 34 / 100 * 10 = 3.4, which rounds to index 3 and so to
// picture 4.
int CPicturePlot::PictureAt(int x) const
{
    const QRect area = PlotArea();
    const int count = m_nPictures;
    if (count == 0 || x < area.left() || x > area.right()) return 0;
    // Both cases would make the scaling below meaningless or divide by zero.
    if (count == 1 || area.width() <= 1) return 1;
    const double at = static_cast<double>(x - area.left()) / (area.width() - 1) * (count - 1);
    return std::clamp(static_cast<int>(at + 0.5) + 1, 1, count);
}

// Index 0 falls on the left edge of the plot and the last index on its right edge, hence the width
// and the count each less one. A single picture sits in the centre, as the division would be by
// zero.
double CPicturePlot::XOf(int i) const
{
    const QRect area = PlotArea();
    return m_nPictures == 1 ? area.center().x()
                            : area.left() + static_cast<double>(i) * (area.width() - 1) / (m_nPictures - 1);
}

void CPicturePlot::PaintAxes(QPainter& painter, const QString& title, const QString& low, const QString& high) const
{
    painter.fillRect(rect(), palette().base());
    const QRect area = PlotArea();
    painter.setPen(palette().text().color());
    painter.drawRect(area);
    if (m_nPictures == 0) return;
    painter.drawText(QRect(0, area.bottom() + 4, area.left() + 40, 18), Qt::AlignLeft, "1");
    painter.drawText(QRect(area.right() - 80, area.bottom() + 4, 80, 18), Qt::AlignRight, QString::number(m_nPictures));
    painter.drawText(QRect(0, area.top(), kMargin - 4, 16), Qt::AlignRight, high);
    painter.drawText(QRect(0, area.bottom() - 16, kMargin - 4, 16), Qt::AlignRight, low);
    // Axis titles: pictures across, the value up.
    painter.drawText(QRect(area.left(), area.bottom() + 20, area.width(), 18), Qt::AlignHCenter, "Picture");
    // After the turn by -90 degrees the text's x axis runs up the screen. The origin is at the
    // middle of the plot's height, so a rectangle from minus half the height centres the title
    // along the axis. The restore keeps the turn away from the marker and from the values painted
    // later.
    painter.save();
    painter.translate(4, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-area.height() / 2, 0, area.height(), 18), Qt::AlignHCenter | Qt::AlignTop, title);
    painter.restore();
    // The picture on screen: a line across the plot, under the values.
    if (m_nCurrent >= 1 && m_nCurrent <= m_nPictures) {
        painter.setPen(QPen(palette().highlight().color(), 2));
        const double x = XOf(m_nCurrent - 1);
        painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

void CPicturePlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    // PictureAt gives 0 beside the plot, and then no signal goes out.
    if (const int picture = PictureAt(static_cast<int>(event->position().x()))) emit PictureClicked(picture);
}

CStripPlot::CStripPlot(const StripCheck& check, QWidget* parent)
    : CPicturePlot(static_cast<int>(check.read.rows.size()), parent), m_numbers(check.read.numbers),
      m_steps(check.read.steps)
{
    // The first number found replaces the initial 0 of both limits. Plain min and max would keep
    // the low limit at 0 for strips that begin at, say, 500.
    bool any = false;
    for (const std::optional<int64_t>& number : m_numbers) {
        if (!number) continue;
        m_nLow = any ? std::min(m_nLow, *number) : *number;
        m_nHigh = any ? std::max(m_nHigh, *number) : *number;
        any = true;
    }
    setMinimumSize(320, 160);
    setToolTip("Strip number against picture; a click shows the picture");
}

void CStripPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintAxes(painter, "Strip number", QString::number(m_nLow), QString::number(m_nHigh));
    const QRect area = PlotArea();
    // At least 1, since the span divides below. If all numbers are equal, their dots lie on the
    // foot of the plot.
    const int64_t span = std::max<int64_t>(1, m_nHigh - m_nLow);
    for (int i = 0; i < m_nPictures; ++i) {
        const CStripSequence::Step step = m_steps[static_cast<size_t>(i)];
        const std::optional<int64_t>& number = m_numbers[static_cast<size_t>(i)];
        painter.setPen(StepColour(step));
        painter.setBrush(StepColour(step));
        const double x = XOf(i);
        if (step == CStripSequence::Step::kNone || !number) {
            // Below the plot: pictures without a readable number.
            painter.drawLine(QPointF(x, area.bottom() - 4), QPointF(x, area.bottom()));
            continue;
        }
        // The lowest number lies on the bottom line and the highest on the top line. With numbers
        // from 100 to 300 and an area 201 high, number 150 is drawn 50 * 200 / 200 = 50 pixels
        // above the bottom.
        const double y =
            area.bottom() - static_cast<double>(*number - m_nLow) * (area.height() - 1) / static_cast<double>(span);
        // Faults get the larger dot, so that one stands out among many pictures in order.
        const double size = step == CStripSequence::Step::kInOrder ? 1.5 : 3.5;
        painter.drawEllipse(QPointF(x, y), size, size);
    }
}

CQualityPlot::CQualityPlot(const std::vector<double>& values, const QString& title, int decimals, QWidget* parent)
    : CPicturePlot(static_cast<int>(values.size()), parent), m_values(values), m_strTitle(title), m_nDecimals(decimals)
{
    bool any = false;
    for (const double v : m_values) {
        // NaN marks a picture without a pair, and an infinite value would stretch the axis without
        // end; neither counts for the limits. If no finite value is left, the limits stay at 0 and
        // 1.
        if (!std::isfinite(v)) continue;
        m_dLow = any ? std::min(m_dLow, v) : v;
        m_dHigh = any ? std::max(m_dHigh, v) : v;
        any = true;
    }
    // Equal limits would make paintEvent divide by zero. The range is widened by one unit of the
    // last shown decimal: a constant 40 with two decimals gives 39.995 to 40.005.
    if (any && m_dHigh - m_dLow < 1e-9) {
        // A flat line in the middle, not on an edge.
        m_dLow -= 0.5 * std::pow(10.0, -decimals);
        m_dHigh += 0.5 * std::pow(10.0, -decimals);
    }
    setToolTip(title + " against picture; a click shows the pair");
}

void CQualityPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintAxes(painter, m_strTitle, QString::number(m_dLow, 'f', m_nDecimals),
              QString::number(m_dHigh, 'f', m_nDecimals));
    const QRect area = PlotArea();
    const QColor colour(0x20, 0x50, 0xa0);
    painter.setPen(QPen(colour, 1.5));
    painter.setBrush(colour);
    QPolygonF run;
    // Draws the points gathered so far and starts a new run. A run of one point has no line to
    // draw, so it becomes a dot; otherwise a picture between two gaps would vanish.
    const auto flush = [&] {
        if (run.size() > 1) painter.drawPolyline(run);
        else if (run.size() == 1) painter.drawEllipse(run.front(), 1.5, 1.5);
        run.clear();
    };
    for (int i = 0; i < m_nPictures; ++i) {
        const double v = m_values[static_cast<size_t>(i)];
        // Ends the line here, so that it does not bridge the gap to the next picture with a value.
        if (std::isnan(v)) {
            flush();
            continue;
        }
        // Infinity is placed by hand, as the formula would give an infinite y. For finite values
        // the low limit lies on the bottom line and the high limit on the top line.
        const double y = std::isinf(v) ? area.top()
                                        : area.bottom() - (v - m_dLow) * (area.height() - 1) / (m_dHigh - m_dLow);
        run.append(QPointF(XOf(i), y));
    }
    // The last run has no gap after it to end it.
    flush();
}

CCheckStripsWindow::CCheckStripsWindow(CChildFrame* frame, const QString& name, const StripCheck& check,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window), m_pFrame(frame)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Check Strips - " + name);
    m_pSummary = new QTextEdit(this);
    m_pSummary->setPlainText(QString::fromStdString(StripSummaryText(check)));
    m_pSummary->setReadOnly(true);
    m_pSummary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pSummary->setMaximumWidth(m_pSummary->fontMetrics().horizontalAdvance(QString(40, 'x')));
    // A long value wraps between words, its lines under the value column.
    m_pSummary->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    {
        // The left margin moves each block in by 15 characters and the negative indent pulls its
        // first line back by as much. The first line so starts at the edge, and wrapped lines
        // start at the value column. This counts on the fixed-width font set above.
        const qreal column = m_pSummary->fontMetrics().horizontalAdvance(QString(15, 'x'));
        QTextBlockFormat hanging;
        hanging.setLeftMargin(column);
        hanging.setTextIndent(-column);
        QTextCursor all(m_pSummary->document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(hanging);
        // Every line in sight, one wrapped value included.
        const int lines = m_pSummary->document()->blockCount() + 2;
        m_pSummary->setMinimumHeight(m_pSummary->fontMetrics().lineSpacing() * lines);
    }
    m_pFaults = new QListWidget(this);
    FillFaults(m_pFaults, check);
    m_pFaults->setMaximumWidth(m_pSummary->maximumWidth());
    // Activation covers the keyboard, itemClicked below the single click. Where the platform
    // activates on a click both may fire, and the second call asks for the same picture again.
    connect(m_pFaults, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (const int picture = item->data(Qt::UserRole).toInt()) GoToPicture(picture);
    });
    connect(m_pFaults, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (const int picture = item->data(Qt::UserRole).toInt()) GoToPicture(picture);
    });
    m_pPlot = new CStripPlot(check, this);
    auto* legend = new QLabel(
        "<span style='color:#2050a0'>&#9679; in order</span> &nbsp; <span style='color:#d02020'>&#9679; after a "
        "drop</span> &nbsp; <span style='color:#e09000'>&#9679; repeated</span> &nbsp; <span "
        "style='color:#a020c0'>&#9679; out of order</span> &nbsp; <span style='color:#909090'>| no number</span>",
        this);
    auto* plotColumn = new QVBoxLayout;
    plotColumn->addWidget(m_pPlot, 1);
    plotColumn->addWidget(legend);
    auto* textColumn = new QVBoxLayout;
    textColumn->addWidget(m_pSummary, 1);
    textColumn->addWidget(new QLabel("Fault places:", this));
    textColumn->addWidget(m_pFaults, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(textColumn);
    layout->addLayout(plotColumn, 1);
    connect(m_pPlot, &CStripPlot::PictureClicked, this, &CCheckStripsWindow::GoToPicture);
    // PSNR values are there when the check had a reference. Without them both plot pointers stay
    // null, and the later code takes that as the sign of a check without reference.
    if (!check.psnr.empty()) {
        m_pPsnr = new CQualityPlot(check.psnr, "psnr_avg (dB)", 2, this);
        m_pSsim = new CQualityPlot(check.ssim, "ssim_all", 4, this);
        for (CQualityPlot* plot : {m_pPsnr, m_pSsim}) {
            plotColumn->addWidget(plot, 1);
            connect(plot, &CQualityPlot::PictureClicked, this, &CCheckStripsWindow::GoToPicture);
        }
    }
    if (frame) {
        // Its document gone, the window has nothing left to show.
        connect(frame, &QObject::destroyed, this, &QWidget::close);
        // The filter sits on the viewport because a scroll area's contents are painted there; the
        // paint events do not go to the view itself.
        frame->GetActiveView()->viewport()->installEventFilter(this);
    }
    // Sets the marker for the first showing, before a repaint of the view has passed through the
    // filter.
    FollowCurrentPicture();
    resize(960, m_pPsnr ? 640 : 420);
}

void CCheckStripsWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel) || event->matches(QKeySequence::Close) ||
        (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CCheckStripsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on, so the view still paints itself. SetCurrent asks for a repaint of
    // the plots, not of the view, so this does not feed itself.
    if (event->type() == QEvent::Paint) FollowCurrentPicture();
    return QWidget::eventFilter(watched, event);
}

void CCheckStripsWindow::FollowCurrentPicture()
{
    const CVantrelDoc* document = m_pFrame ? m_pFrame->GetActiveDocument() : nullptr;
    const CAVI* picture = document ? document->m_pAVI : nullptr;
    // Counted from the document's first picture, so that one gives 1. Without a frame, document or
    // picture the value is 0, which PaintAxes takes as no marker.
    const int current = picture ? picture->m_nPicture - picture->m_nFirstPicture + 1 : 0;
    m_pPlot->SetCurrent(current);
    for (CQualityPlot* plot : {m_pPsnr, m_pSsim})
        if (plot) plot->SetCurrent(current);
}

QString CCheckStripsWindow::SummaryText() const { return m_pSummary->toPlainText(); }

void CCheckStripsWindow::GoToPicture(int picture)
{
    // The frame pointer is a QPointer and becomes null when the frame is destroyed, so a late
    // click does nothing.
    if (!m_pFrame) return;
    if (QMdiArea* area = m_pFrame->mdiArea()) area->setActiveSubWindow(m_pFrame);
    m_pFrame->GetActiveDocument()->GoToPicture(picture);
    // With a reference the pair shows too.
    if (m_pPsnr) m_pFrame->ShowCompareWindow();
}
