/*
 * Sizes a frameless dialog in dialog units and paints its border itself.
 */
#include "ui/popup_dialog.h"

#include <QPainter>

CPopupDialog::CPopupDialog(int width, int height, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_units(CDialogUnits::DialogFont())
{
    setFont(CDialogUnits::DialogFont());
    setFixedSize(m_units.Size(width, height));
}

void CPopupDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // An outline reaches one pixel past its rectangle, so this keeps it inside.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
