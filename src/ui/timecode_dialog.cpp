/*
 * Collects a first and last picture number, a vertical position and the audio mark, and stores
 * them in the members only when OK passes its checks. Opening the dialog fills the edits; after
 * that, typing or a spin arrow rewrites the frame count and the reason text. accept() compares the
 * range with the members, which serve as bounds until UpdateData(true) overwrites them with the
 * result. A range that is out of bounds makes OK do nothing, with the reason label as the
 * explanation, while a failed check in UpdateData opens a message box.
 */
#include "ui/timecode_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/messages.h"
#include "ui/spin_button.h"

namespace {
// Limits of the vertical position in percent. The spin handler clamps to them, while UpdateData
// and Reason() refuse a value outside.
constexpr int kLowestPosition = 6;
constexpr int kHighestPosition = 94;

// Reads a decimal number as the dialog transfer does: leading blanks allowed,
// nothing after the digits; an unsigned number takes no sign.
bool ScanNumber(const QString& text, bool isSigned, long long& value)
{
    const std::string s = text.toStdString();
    const char* p = s.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // strtoll would accept a minus sign, so an unsigned field has to refuse it beforehand.
    if (*p == '\0' || (!isSigned && *p == '-')) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale error would
    // refuse a good number.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // No digits, or anything left after them, refuses the text: "12x" fails, and so does "12"
    // followed by a blank.
    if (end == p || *end != '\0' || errno != 0) return false;
    // Keeps the result within int or unsigned, whichever the caller reads. On failure value stays
    // untouched.
    if (isSigned ? (v < INT_MIN || v > INT_MAX) : (v < 0 || v > UINT_MAX)) return false;
    value = v;
    return true;
}

void Warn(const std::string& text) { ShowMessage(kApplicationTitle, text, MessageIcon::Warning); }

std::string RangeText(long long low, long long high)
{
    return Format("Enter an integer between %lld and %lld.", low, high);
}
}  // namespace

CTimecodeInsertion_Dlg::CTimecodeInsertion_Dlg(QWidget* parent) : CPopupDialog(316, 168, parent)
{
    const CDialogUnits& du = Units();
    // Coordinates are in dialog units and become pixels through du. An id of 0 leaves the widget
    // without an object name.
    const auto place = [&](QWidget* w, int id, int x, int y, int width, int height) {
        w->setGeometry(du.Rect(x, y, width, height));
        if (id) w->setObjectName(QString::number(id));
    };
    const auto edit = [&](int id, int x, int y) {
        auto* e = new QLineEdit(this);
        place(e, id, x, y, 38, 12);
        return e;
    };
    const auto label = [&](const char* text, int x, int y, int width) {
        place(new QLabel(QString::fromUtf8(text), this), 0, x, y, width, 8);
    };
    const auto spin = [&](int id, int y, void (CTimecodeInsertion_Dlg::*handler)(int)) {
        auto* s = new CSpinButton(this);
        place(s, id, 150, y, 10, 13);
        connect(s, &CSpinButton::deltaPos, this, handler);
    };

    // Created in the order of tab stops and overlap of the dialog template.
    // OK and Cancel in the order of the desktop's dialogs.
    auto* buttons = new QDialogButtonBox(this);
    place(buttons, 0, 7, 147, 302, 14);
    m_pOk = buttons->addButton(QDialogButtonBox::Ok);
    m_pOk->setObjectName("1");
    m_pOk->setDefault(true);
    m_pCancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_pCancel->setObjectName("2");
    m_pLast = edit(IDC_LAST, 111, 65);
    m_pFirst = edit(IDC_FIRST, 111, 51);
    label("First picture number:", 39, 53, 68);
    label("Last picture number:", 39, 67, 67);
    label("Vertical position:", 39, 81, 54);
    spin(IDC_SPIN_FIRST, 51, &CTimecodeInsertion_Dlg::OnDeltaposFirst);
    spin(IDC_SPIN_LAST, 65, &CTimecodeInsertion_Dlg::OnDeltaposLast);
    auto* group = new QGroupBox(QStringLiteral("Time Code"), this);
    place(group, 0, 7, 7, 302, 128);
    group->lower();  // a frame behind the controls it surrounds
    m_pFrames = edit(IDC_FRAMES, 169, 52);
    m_pFrames->setReadOnly(true);
    label("frames", 211, 54, 23);
    m_pPosition = edit(IDC_POSITION, 112, 79);
    spin(IDC_SPIN_POSITION, 79, &CTimecodeInsertion_Dlg::OnDeltaposPosition);
    label("% from top", 165, 81, 38);
    m_pAudioMark = new QCheckBox(QStringLiteral("Audio mark"), this);
    place(m_pAudioMark, IDC_AUDIO_MARK, 39, 95, 120, 10);
    m_pAudioMark->setToolTip(QStringLiteral("A tone burst once a second in the PCM sound of the marked pictures, "
                                            "silence between: for measuring the A/V offset with vantrel-cli read"));
    m_pReason = new QLabel(this);
    place(m_pReason, 0, 39, 108, 262, 24);
    m_pReason->setObjectName("reason");
    m_pReason->setWordWrap(true);
    m_pReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pReason->setStyleSheet("color: #b00000");

    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back.
    setTabOrder(m_pOk, m_pCancel);
    setTabOrder(m_pCancel, m_pLast);
    setTabOrder(m_pLast, m_pFirst);
    setTabOrder(m_pFirst, m_pFrames);
    setTabOrder(m_pFrames, m_pPosition);
    setTabOrder(m_pPosition, m_pAudioMark);

    connect(m_pOk, &QPushButton::clicked, this, &CTimecodeInsertion_Dlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &CTimecodeInsertion_Dlg::reject);
    // textChanged fires for setText as well as for typing, so filling the edits and the spin
    // handlers also refresh the count and the reason.
    connect(m_pFirst, &QLineEdit::textChanged, this, &CTimecodeInsertion_Dlg::OnChangeRange);
    connect(m_pLast, &QLineEdit::textChanged, this, &CTimecodeInsertion_Dlg::OnChangeRange);
    connect(m_pPosition, &QLineEdit::textChanged, this, &CTimecodeInsertion_Dlg::ShowReason);
}

void CTimecodeInsertion_Dlg::setVisible(bool visible)
{
    // Runs only on the change from hidden to shown, and before the base class shows the window, so
    // the edits are filled by the first paint.
    if (visible && !isVisible()) OnInitDialog();
    CPopupDialog::setVisible(visible);
}

void CTimecodeInsertion_Dlg::OnInitDialog()
{
    // An earlier OK has overwritten the bounds: after a choice of 10 to 20, m_nLastNumber would
    // cap the next range at 20. Putting the opening values back restores the full range, and the
    // reason is worked out again because the bounds moved.
    if (m_bOpened) {
        m_nFirstNumber = m_nOpeningFirst;
        m_nLastNumber = static_cast<unsigned>(m_nHighestNumber);
        ShowReason();
        m_pOk->setFocus();
        return;
    }
    m_bOpened = true;
    m_nOpeningFirst = m_nFirstNumber;
    // One above the last picture number: the writer finds no picture with it.
    const long long highest = static_cast<long long>(m_nFrames) + m_nLowestNumber;
    // With 250 pictures numbered from 1 this gives 251, and the last edit opens with that number.
    // The sum is made in long long and clamped because a large m_nFrames would overflow int.
    m_nHighestNumber = static_cast<int>(std::clamp<long long>(highest, INT_MIN, INT_MAX));
    m_nLastNumber = static_cast<unsigned>(m_nHighestNumber);
    UpdateData(false);
    m_pOk->setFocus();
}

int CTimecodeInsertion_Dlg::GetDlgItemInt(QLineEdit* edit) const
{
    // The 0 for unreadable text lies below the lower bound of 1, so accept() refuses it without a
    // separate test.
    long long value = 0;
    return ScanNumber(edit->text(), true, value) ? static_cast<int>(value) : 0;
}

bool CTimecodeInsertion_Dlg::UpdateData(bool save)
{
    if (!save) {
        m_pFirst->setText(QString::number(m_nFirstNumber));
        m_pLast->setText(QString::number(m_nLastNumber));
        // Has to follow the two range edits: setting those runs OnChangeRange, which writes its
        // own count here.
        m_pFrames->setText(QString::number(m_nFrames));
        m_pPosition->setText(QString::number(m_nPosition));
        m_pAudioMark->setChecked(m_bAudioMark);
        return true;
    }
    // The members change only when every check has passed, so a refused OK
    // followed by Cancel leaves the caller's values.
    const auto fail = [](QLineEdit* edit, const std::string& text) {
        // The message comes first; then the focus returns to the refused edit with its text
        // selected, so typing replaces it.
        Warn(text);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    long long first = 0, last = 0, frames = 0, position = 0;
    if (!ScanNumber(m_pFirst->text(), false, first)) return fail(m_pFirst, "Enter a positive integer.");
    // A number above INT_MAX passes the unsigned scan but turns negative in the cast, so
    // 3000000000 fails the lower test.
    if (static_cast<int>(first) < 1 || static_cast<int>(first) > m_nHighestNumber)
        return fail(m_pFirst, RangeText(1, m_nHighestNumber));
    if (!ScanNumber(m_pLast->text(), false, last)) return fail(m_pLast, "Enter a positive integer.");
    if (static_cast<int>(last) < 1 || static_cast<int>(last) > m_nHighestNumber)
        return fail(m_pLast, RangeText(1, m_nHighestNumber));
    // Read as signed because OnChangeRange writes zero or less while the last number is below the
    // first.
    if (!ScanNumber(m_pFrames->text(), true, frames)) return fail(m_pFrames, "Enter an integer.");
    if (!ScanNumber(m_pPosition->text(), false, position)) return fail(m_pPosition, "Enter a positive integer.");
    if (position < kLowestPosition || position > kHighestPosition)
        return fail(m_pPosition, RangeText(kLowestPosition, kHighestPosition));
    m_nFirstNumber = static_cast<unsigned>(first);
    m_nLastNumber = static_cast<unsigned>(last);
    m_nFrames = static_cast<int>(frames);
    m_nPosition = static_cast<unsigned>(position);
    m_bAudioMark = m_pAudioMark->isChecked();
    return true;
}

void CTimecodeInsertion_Dlg::accept()
{
    // Wider arithmetic than the edits can hold, so no sum or difference overflows.
    const long long f = GetDlgItemInt(m_pFirst), l = GetDlgItemInt(m_pLast);
    const long long h = static_cast<int>(m_nLastNumber);
    // The first number may go below the picture that was current, but the last may not. With an
    // opening first of 40, a lowest number of 1 and a highest of 251, the range 10 to 60 passes
    // and 10 to 30 is refused, as 30 is below 40.
    const bool firstOk = f >= 1 && f >= m_nLowestNumber && f <= h && f <= l;
    const bool lastOk = l >= f && l >= 1 && l >= static_cast<int>(m_nFirstNumber) && l <= h;
    if (!firstOk || !lastOk) return;
    // Must come after the tests above, since a successful transfer replaces the members they
    // compare with.
    if (UpdateData(true)) CPopupDialog::accept();
}

// The members hold the values of the opening here: m_nLastNumber is the
// highest number and m_nFirstNumber the picture that was current.
void CTimecodeInsertion_Dlg::OnDeltaposFirst(int step)
{
    long long v = static_cast<long long>(GetDlgItemInt(m_pFirst)) - step;
    // The caps come before the floors, so a floor wins. With an empty last edit the second cap
    // gives 0, which the floor lifts to 1. With first 5 and last 3, the up arrow makes 6 and the
    // cap brings it to 3.
    v = std::min<long long>(v, static_cast<int>(m_nLastNumber));
    v = std::min<long long>(v, GetDlgItemInt(m_pLast));
    if (v < 1) v = 1;
    if (v < m_nLowestNumber) v = m_nLowestNumber;
    m_pFirst->setText(QString::number(static_cast<unsigned>(v)));
    OnChangeRange();  // also when the text stayed the same, as a change notice would
}

// Steps the last number, keeping it at or above both the first edit and the opening first number.
// If that was 40 and the first edit is no higher, the down arrow takes 41 to 40 and then stays
// there.
void CTimecodeInsertion_Dlg::OnDeltaposLast(int step)
{
    long long v = static_cast<long long>(GetDlgItemInt(m_pLast)) - step;
    v = std::min<long long>(v, static_cast<int>(m_nLastNumber));
    v = std::max<long long>(v, GetDlgItemInt(m_pFirst));
    if (v < 1) v = 1;
    if (v < static_cast<int>(m_nFirstNumber)) v = static_cast<int>(m_nFirstNumber);
    m_pLast->setText(QString::number(static_cast<unsigned>(v)));
    OnChangeRange();
}

void CTimecodeInsertion_Dlg::OnDeltaposPosition(int step)
{
    // An edit without a number counts as 0, so either arrow takes it to 6. At 94 the up arrow
    // makes 95, which is cut back to 94.
    long long v = static_cast<long long>(GetDlgItemInt(m_pPosition)) - step;
    if (v > kHighestPosition) v = kHighestPosition;
    if (v < kLowestPosition) v = kLowestPosition;
    m_pPosition->setText(QString::number(static_cast<unsigned>(v)));
}

void CTimecodeInsertion_Dlg::OnChangeRange()
{
    // Both ends count, so 10 to 12 gives 3. An empty last edit reads as 0, and with first 10 the
    // count shows -9.
    const long long count = static_cast<long long>(GetDlgItemInt(m_pLast)) - GetDlgItemInt(m_pFirst) + 1;
    m_pFrames->setText(QString::number(count));
    ShowReason();
}

QString CTimecodeInsertion_Dlg::Reason() const
{
    // The same bounds as accept() and the transfer, in the order they are checked.
    long long f = 0, l = 0, position = 0;
    const long long h = static_cast<int>(m_nLastNumber);
    // These two floors restate the separate lower tests in accept(); a bound changed there has to
    // change here too, or OK and the text beside the fields will disagree.
    const long long lowestFirst = std::max(1, m_nLowestNumber);
    const long long lowestLast = std::max(1, static_cast<int>(m_nFirstNumber));
    // arg() fills the lowest-numbered marker left, so the word goes in first, then the lower and
    // the upper bound.
    const QString between = "The %1 picture number must be between %2 and %3.";
    if (!ScanNumber(m_pFirst->text(), false, f)) return "The first picture number is not a whole number.";
    if (!ScanNumber(m_pLast->text(), false, l)) return "The last picture number is not a whole number.";
    if (f < lowestFirst || f > h) return between.arg("first").arg(lowestFirst).arg(h);
    if (l < lowestLast || l > h) return between.arg("last").arg(lowestLast).arg(h);
    if (f > l) return "The first picture number is above the last.";
    // accept() leaves the position to UpdateData, so this case describes an OK that opens a
    // message box.
    if (!ScanNumber(m_pPosition->text(), false, position) || position < kLowestPosition || position > kHighestPosition)
        return QString("The vertical position must be between %1 and %2.").arg(kLowestPosition).arg(kHighestPosition);
    return QString();
}

void CTimecodeInsertion_Dlg::ShowReason()
{
    const QString reason = Reason();
    if (m_pReason->text() != reason) m_pReason->setText(reason);
}
