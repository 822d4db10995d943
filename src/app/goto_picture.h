#pragma once
// Go to Picture (Ctrl+G): a picture named by its number, by the number its
// strip shows, or by its time from the first picture.
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

struct GoToTarget {
    enum class Kind { kPicture, kStrip, kTime };
    Kind kind = Kind::kPicture;
    int number = 0;      // picture or strip number
    double seconds = 0;  // time from the first picture
};

// "17" a picture, "s17" or "strip 17" a strip, "00:00:01.5", "1:02" or "12.5s"
// a time. False, with the reason, for anything else.
bool ParseGoToTarget(const QString& text, GoToTarget& target, QString& reason);

// "hh:mm:ss.mmm" of a time in milliseconds.
QString TimeText(long long milliseconds);

// One field; OK only for what ParseGoToTarget takes, the reason beside it otherwise.
class CGoToDialog : public QDialog {
    Q_OBJECT
public:
    explicit CGoToDialog(QWidget* parent = nullptr);
    QLineEdit* Field() const { return m_pField; }
    QString Reason() const;
    GoToTarget Target() const { return m_target; }

private:
    void OnTextChanged();
    QLineEdit* m_pField;
    QLabel* m_pReason;
    QDialogButtonBox* m_pButtons;
    GoToTarget m_target;
};
