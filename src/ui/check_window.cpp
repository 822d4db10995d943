#include "ui/check_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "app/vantrel_doc.h"
#include "ui/child_frame.h"

namespace {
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
constexpr int kMargin = 36;
}  // namespace

CStripPlot::CStripPlot(const StripCheck& check, QWidget* parent)
    : QWidget(parent), m_readings(check.readings), m_steps(check.steps)
{
    bool any = false;
    for (const CStripReader::Reading& r : m_readings) {
        if (r.result != CStripReader::Result::kRead) continue;
        m_nLow = any ? std::min(m_nLow, r.number) : r.number;
        m_nHigh = any ? std::max(m_nHigh, r.number) : r.number;
        any = true;
    }
    setMinimumSize(320, 160);
    setCursor(Qt::PointingHandCursor);
    setToolTip("Strip number against picture; a click shows the picture");
}

QRect CStripPlot::PlotArea() const { return rect().adjusted(kMargin, 8, -8, -24); }

int CStripPlot::PictureAt(int x) const
{
    const QRect area = PlotArea();
    const int count = static_cast<int>(m_readings.size());
    if (count == 0 || x < area.left() || x > area.right()) return 0;
    if (count == 1 || area.width() <= 1) return 1;
    const double at = static_cast<double>(x - area.left()) / (area.width() - 1) * (count - 1);
    return std::clamp(static_cast<int>(at + 0.5) + 1, 1, count);
}

void CStripPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRect area = PlotArea();
    painter.setPen(palette().text().color());
    painter.drawRect(area);
    const int count = static_cast<int>(m_readings.size());
    if (count == 0) return;
    painter.drawText(QRect(0, area.bottom() + 4, area.left() + 40, 18), Qt::AlignLeft, "1");
    painter.drawText(QRect(area.right() - 80, area.bottom() + 4, 80, 18), Qt::AlignRight, QString::number(count));
    painter.drawText(QRect(0, area.top(), kMargin - 4, 16), Qt::AlignRight, QString::number(m_nHigh));
    painter.drawText(QRect(0, area.bottom() - 16, kMargin - 4, 16), Qt::AlignRight, QString::number(m_nLow));
    const auto xOf = [&](int i) {
        return count == 1 ? area.center().x() : area.left() + static_cast<double>(i) * (area.width() - 1) / (count - 1);
    };
    const int span = std::max(1, m_nHigh - m_nLow);
    for (int i = 0; i < count; ++i) {
        const CStripSequence::Step step = m_steps[static_cast<size_t>(i)];
        painter.setPen(StepColour(step));
        painter.setBrush(StepColour(step));
        const double x = xOf(i);
        if (step == CStripSequence::Step::kNone) {
            // Below the plot: pictures without a readable number.
            painter.drawLine(QPointF(x, area.bottom() - 4), QPointF(x, area.bottom()));
            continue;
        }
        const double y = area.bottom() - static_cast<double>(m_readings[static_cast<size_t>(i)].number - m_nLow) *
                                              (area.height() - 1) / span;
        const double size = step == CStripSequence::Step::kInOrder ? 1.5 : 3.5;
        painter.drawEllipse(QPointF(x, y), size, size);
    }
}

void CStripPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (const int picture = PictureAt(static_cast<int>(event->position().x()))) emit PictureClicked(picture);
}

CCheckStripsWindow::CCheckStripsWindow(CChildFrame* frame, const QString& name, const StripCheck& check,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window), m_pFrame(frame)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Check Strips - " + name);
    m_pSummary = new QPlainTextEdit(QString::fromStdString(StripSummaryText(check)), this);
    m_pSummary->setReadOnly(true);
    m_pSummary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pSummary->setMaximumWidth(m_pSummary->fontMetrics().horizontalAdvance(QString(40, 'x')));
    m_pPlot = new CStripPlot(check, this);
    auto* legend = new QLabel(
        "<span style='color:#2050a0'>&#9679; in order</span> &nbsp; <span style='color:#d02020'>&#9679; after a "
        "drop</span> &nbsp; <span style='color:#e09000'>&#9679; repeated</span> &nbsp; <span "
        "style='color:#a020c0'>&#9679; out of order</span> &nbsp; <span style='color:#909090'>| no number</span>",
        this);
    auto* plotColumn = new QVBoxLayout;
    plotColumn->addWidget(m_pPlot, 1);
    plotColumn->addWidget(legend);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_pSummary);
    layout->addLayout(plotColumn, 1);
    connect(m_pPlot, &CStripPlot::PictureClicked, this, &CCheckStripsWindow::GoToPicture);
    resize(960, 360);
}

QString CCheckStripsWindow::SummaryText() const { return m_pSummary->toPlainText(); }

void CCheckStripsWindow::GoToPicture(int picture)
{
    if (!m_pFrame) return;
    if (QMdiArea* area = m_pFrame->mdiArea()) area->setActiveSubWindow(m_pFrame);
    m_pFrame->GetActiveDocument()->GoToPicture(picture);
}
