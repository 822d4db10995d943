/*
 * Paints a plain label's text underlined in the current link colour and opens the target on a left
 * press, switching colour only after success.
 */
#include "ui/static_link.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

CStaticLink::CStaticLink(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

bool CStaticLink::IsPlainText() const { return frameShape() == QFrame::NoFrame && pixmap().isNull(); }

void CStaticLink::paintEvent(QPaintEvent* event)
{
    if (!IsPlainText()) {
        QLabel::paintEvent(event);
        return;
    }
    // Made once and kept, so the label's font has to be set before the first paint.
    if (!m_underlineFont) {
        QFont underlined = font();
        underlined.setUnderline(true);
        m_underlineFont = underlined;
    }
    QPainter painter(this);
    painter.setFont(*m_underlineFont);
    painter.setPen(m_textColor);
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

void CStaticLink::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The text is stored as the target here, so text set after this press does not change what
    // opens.
    if (m_target.isEmpty()) m_target = text();
    if (m_target.isEmpty()) return;
    // fromUserInput also takes a host name without a scheme.
    if (QDesktopServices::openUrl(QUrl::fromUserInput(m_target))) {
        m_textColor = kVisitedColor;
        update();
    } else {
        QApplication::beep();
    }
}
