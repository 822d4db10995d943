#pragma once
// An up-down control without a buddy: two arrow buttons that report a step
// and hold no value. With the default range (100 down to 0) the up arrow
// reports -1 and the down arrow +1, so the owner subtracts the step.
#include <QWidget>

class QToolButton;

class CSpinButton : public QWidget {
    Q_OBJECT
public:
    explicit CSpinButton(QWidget* parent);

    QToolButton* m_pUp;
    QToolButton* m_pDown;

signals:
    void deltaPos(int step);
};
