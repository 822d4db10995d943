#pragma once
// A modal dialog laid out in dialog units: a pop-up with a thin border and no
// title bar, in the dialog font.
#include <QDialog>

#include "ui/dialog_units.h"

class CPopupDialog : public QDialog {
public:
    // width and height in dialog units.
    CPopupDialog(int width, int height, QWidget* parent);

    const CDialogUnits& Units() const { return m_units; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CDialogUnits m_units;
};
