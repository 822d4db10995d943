/*
 * Turns typed text into a target and moves the document to the picture it names. The dialog parses
 * its field at each change and keeps the last result; the document then resolves a picture number,
 * a time or a strip number into its own picture numbering, which need not start at 1. The same
 * rate and time stamp that place the picture on screen in time also feed the position text.
 * Stepping and going do nothing without a picture or while its m_bRunning is set, and both end in
 * GoToPicture.
 */
#include "app/goto_picture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/host_services.h"
#include "app/media_picture.h"
#include "app/vantrel_doc.h"
#include "platform/messages.h"

namespace {
constexpr const char* kCaption = "Go to Picture";

// False for a value above INT_MAX, or one too long for 64 bits, where toLongLong clears ok; number
// then keeps its old value. The callers pass digits only, so no sign arrives here.
bool ToNumber(const QString& digits, int& number)
{
    bool ok = false;
    const long long value = digits.toLongLong(&ok);
    if (!ok || value > INT_MAX) return false;
    number = static_cast<int>(value);
    return true;
}
}  // namespace

// The patterns are anchored and tried in turn. The first that matches decides, so a number out of
// range is refused there and not tried as something else. A refusal may leave target partly
// changed: go by the return value.
bool ParseGoToTarget(const QString& text, GoToTarget& target, QString& reason)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        reason = "Type a picture number, a strip number (s17) or a time (00:00:01.5).";
        return false;
    }
    static const QRegularExpression picture("^\\d+$");
    // The side of the s decides: "s17" is strip 17, while "17s" falls to the next pattern and is
    // 17 seconds.
    static const QRegularExpression strip("^s(?:trip)?\\s*(\\d+)$", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression seconds("^(\\d+(?:\\.\\d+)?)\\s*s$", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression clock("^(?:(\\d+):)?(\\d+):(\\d+(?:\\.\\d+)?)$");
    QRegularExpressionMatch m;
    if (picture.match(t).hasMatch()) {
        target.kind = GoToTarget::Kind::kPicture;
        // Just the lower bound is tested here; GoTo knows the picture count and tests the upper
        // one.
        if (ToNumber(t, target.number) && target.number >= 1) return true;
        reason = "Picture numbers start at 1.";
        return false;
    }
    if ((m = strip.match(t)).hasMatch()) {
        target.kind = GoToTarget::Kind::kStrip;
        if (ToNumber(m.captured(1), target.number) && target.number >= 1 && target.number <= 65536) return true;
        reason = "Strip numbers run from 1 to 65536.";
        return false;
    }
    if ((m = seconds.match(t)).hasMatch()) {
        target.kind = GoToTarget::Kind::kTime;
        target.seconds = m.captured(1).toDouble();
        return true;
    }
    if ((m = clock.match(t)).hasMatch()) {
        const double h = m.captured(1).isEmpty() ? 0 : m.captured(1).toDouble();
        const double min = m.captured(2).toDouble(), s = m.captured(3).toDouble();
        // Past the hours, minutes and seconds stay below 60.
        if ((!m.captured(1).isEmpty() && min >= 60) || s >= 60) {
            reason = "Minutes and seconds run from 0 to 59.";
            return false;
        }
        target.kind = GoToTarget::Kind::kTime;
        // "1:02:03.5" gives 3600 + 120 + 3.5 = 3723.5. Without hours the minutes may pass 59, so
        // "90:00" gives 5400.
        target.seconds = h * 3600 + min * 60 + s;
        return true;
    }
    reason = "Not a picture number, a strip number (s17) or a time (00:00:01.5).";
    return false;
}

// Splits by integer division: 3723500 gives 01:02:03.500. Hours do not wrap at 24. Expects zero or
// more, since a negative value would put signs inside the text.
QString TimeText(long long milliseconds)
{
    const long long s = milliseconds / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, milliseconds % 1000);
}

CGoToDialog::CGoToDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(kCaption);
    // The widgets are children of the dialog and deleted with it; the members merely point at
    // them.
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("&Picture number, strip number (s17) or time (00:00:01.5):", this);
    m_pField = new QLineEdit(this);
    label->setBuddy(m_pField);
    m_pReason = new QLabel(this);
    m_pReason->setWordWrap(true);
    m_pReason->setStyleSheet("color: #b00000");
    m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(label);
    layout->addWidget(m_pField);
    layout->addWidget(m_pReason);
    layout->addWidget(m_pButtons);
    connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_pField, &QLineEdit::textChanged, this, &CGoToDialog::OnTextChanged);
    // Called by hand because no change has been signalled yet, and the empty field has to start
    // with OK disabled.
    OnTextChanged();
    // The empty field's hint is the label's; no reason shown before typing.
    m_pReason->clear();
}

QString CGoToDialog::Reason() const { return m_pReason->text(); }

// Keeps m_target, the reason and the OK button in step with the text. m_target is written even for
// refused text, so it counts only once the dialog was accepted.
void CGoToDialog::OnTextChanged()
{
    QString reason;
    const bool ok = ParseGoToTarget(m_pField->text(), m_target, reason);
    m_pReason->setText(ok ? QString() : reason);
    m_pButtons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

// Pictures per second. Outside a CMediaPicture it is rate over scale, so 30000 over 1001 gives
// about 29.97, and a zero in either means unknown and gives 0. The cast of a null picture gives
// null, so the null test can come second.
double CVantrelDoc::PictureRate() const
{
    if (const auto* media = dynamic_cast<const CMediaPicture*>(m_pAVI)) return media->FrameRate();
    if (!m_pAVI || m_pAVI->m_nRate == 0 || m_pAVI->m_nScale == 0) return 0;
    return static_cast<double>(m_pAVI->m_nRate) / m_pAVI->m_nScale;
}

QString CVantrelDoc::PositionText() const
{
    if (!m_pAVI || !m_pAVI->m_ppMatrix) return QString();
    // Counted from the first picture: where that is number 5, picture 7 reads as "Picture 3".
    const int index = m_pAVI->m_nPicture - m_pAVI->m_nFirstPicture;
    QString text = QString("Picture %1 of %2").arg(index + 1).arg(m_pAVI->m_nPictureCount);
    if (const double seconds = PictureSeconds(); seconds >= 0)
        text += QString::fromUtf8(" \u00b7 ") + TimeText(std::llround(seconds * 1000));
    return text;
}

// Time from the first picture, or -1 when there is neither a time stamp nor a rate. By rate, the
// third picture at 25 per second gives 2 / 25 = 0.08.
double CVantrelDoc::PictureSeconds() const
{
    if (!m_pAVI) return -1;
    // A decoded video's own time stamp, which holds for variable rates too; else the rate's.
    const auto* media = dynamic_cast<const CMediaPicture*>(m_pAVI);
    if (media && media->Seconds() >= 0) return media->Seconds();
    const double rate = PictureRate();
    return rate > 0 ? (m_pAVI->m_nPicture - m_pAVI->m_nFirstPicture) / rate : -1;
}

void CVantrelDoc::StepBy(int count)
{
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    // Added in 64 bits, so that a large count cannot overflow before the clamp brings it into
    // range.
    const long long target = static_cast<long long>(m_pAVI->GetPictureNumber()) + count;
    const int first = m_pAVI->GetFirstPicture(), last = m_pAVI->GetLastPicture();
    const int to = static_cast<int>(std::clamp<long long>(target, first, last));
    // At either end the clamped target is the picture already on screen, which is not loaded
    // again.
    if (to != m_pAVI->GetPictureNumber()) GoToPicture(to);
}

bool CVantrelDoc::GoTo(const GoToTarget& target)
{
    if (!m_pAVI || m_pAVI->m_bRunning) return false;
    const int first = m_pAVI->GetFirstPicture(), count = m_pAVI->GetPictureCount();
    const auto refuse = [](const QString& text) {
        ShowMessage(kCaption, text.toStdString(), MessageIcon::Warning);
        return false;
    };
    int picture = 0;
    switch (target.kind) {
    case GoToTarget::Kind::kPicture:
        if (target.number > count)
            return refuse(QString("There is no picture %1: the file holds %2.").arg(target.number).arg(count));
        // The target counts from 1, the document from first: with first 5, target 3 is picture 7.
        picture = first + target.number - 1;
        break;
    case GoToTarget::Kind::kTime: {
        const double rate = PictureRate();
        if (rate <= 0) return refuse("The file gives no picture rate: go to a picture or strip number instead.");
        // The picture on screen at that time: the last one that starts at or before it.
        const double index = std::floor(target.seconds * rate + 1e-6);
        // Compared as a double, before the cast, so a time far past the end never reaches int.
        if (index >= count)
            return refuse(QString("%1 is past the end: the last picture starts at %2.")
                              .arg(TimeText(std::llround(target.seconds * 1000)))
                              .arg(TimeText(std::llround((count - 1) * 1000.0 / rate))));
        picture = first + static_cast<int>(index);
        break;
    }
    case GoToTarget::Kind::kStrip:
        // Above zero is the picture found, zero means no picture shows the strip, below zero that
        // the search was stopped. m_bClosing comes first: the close is carried out here and the
        // result dropped.
        picture = FindStrip(target.number);
        if (m_bClosing) {
            OnCloseDocument();
            return false;
        }
        if (picture <= 0) {
            RefreshTitleAndViews();
            // Paused: the person gave up; nothing to tell.
            return picture < 0 ? false : refuse(QString("No picture shows strip %1.").arg(target.number));
        }
        break;
    }
    GoToPicture(picture);
    return true;
}

void CVantrelDoc::OnGoToPicture()
{
    if (!m_pAVI || m_pAVI->m_bRunning) return;
    CGoToDialog dialog(QApplication::activeWindow());
    // Run through Dialogs(), so installed dialogs can answer in its place. GoTo tests the
    // document's state again after the modal loop.
    if (Dialogs().RunModal(dialog) != QDialog::Accepted) return;
    GoTo(dialog.Target());
}
