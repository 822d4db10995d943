#pragma once
// Dialog layouts are given in dialog units, which scale with the dialog's font:
// a horizontal unit is a quarter of the font's average letter width, a
// vertical unit an eighth of its height.
#include <QFont>
#include <QRect>
#include <QSize>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    // The font of the dialogs: the application's font at 8 points.
    static QFont DialogFont();

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;

    int m_nBaseX;
    int m_nBaseY;
};
