// The time code dialog's layout, spin, range and OK rules, the raw video
// dialog's, and the About box with its link.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/messages.h"
#include "qt_app.h"
#include "ui/about_box.h"
#include "ui/raw_video_dialog.h"
#include "ui/spin_button.h"
#include "ui/static_link.h"
#include "ui/timecode_dialog.h"

namespace {
// Exercises the dialogs and the link label through their own child widgets: keys are typed,
// buttons clicked, and then the edits, the reason label, the result and the public members are
// read back. The dialogs are opened with show(), which returns at once, so a test can act on them
// without a modal loop. Children are found by object name, which for controls is their id in
// decimal, "1" being OK and "2" Cancel. Table-driven tests build a new dialog per case, so no case
// inherits another's input. The geometry helpers at the top serve all three dialogs, and two
// scoped recorders catch messages and opened links. This pointer matters only for its initialiser,
// which registers the Qt environment.
[[maybe_unused]] auto* const g_qt = AddQtEnvironment();

// Records the messages of one test.
class MessageCapture {
public:
    // m_sink is declared before m_previous and is therefore constructed by the time its address is
    // handed over.
    MessageCapture() : m_previous(SetMessageSink(&m_sink)) {}
    // Puts back the sink that was active before, while m_sink is still alive, so captures may be
    // nested if they end in reverse order.
    ~MessageCapture() { SetMessageSink(m_previous); }
    std::vector<std::string> Texts() const { return m_sink.Texts(); }
    // Gives the whole records, for tests that also check a caption.
    const CRecordingMessageSink& Sink() const { return m_sink; }

private:
    CRecordingMessageSink m_sink;
    IMessageSink* m_previous;
};

// A dialog opened as the save command opens it: file pictures lowest..lowest+frames-1, current picture given.
struct OpenDialog {
    // The caller's numbers have to be in place before show(), since the dialog fills its edits
    // from them as it opens.
    OpenDialog(int lowest, int current, int frames)
    {
        dlg.m_nLowestNumber = lowest;
        dlg.m_nFirstNumber = static_cast<unsigned>(current);
        dlg.m_nFrames = frames;
        dlg.show();
    }
    // The id must belong to a line edit of the dialog: findChild gives null otherwise, and the
    // helpers below use the result unchecked.
    QLineEdit* Edit(int id) { return dlg.findChild<QLineEdit*>(QString::number(id)); }
    QString Text(int id) { return Edit(id)->text(); }
    // Replaces an edit's text as typing does.
    void Type(int id, const QString& text)
    {
        // Key events go through the edit as a user's would, so its signals fire for each
        // character. An empty text leaves the edit cleared.
        Edit(id)->clear();
        QTest::keyClicks(Edit(id), text);
    }
    // Clicks the real buttons one at a time, so the bound is applied at each step and not just to
    // the final value. Only the sign of step counts: negative presses the up button.
    void Spin(int id, int step, int times)
    {
        auto* spin = dlg.findChild<CSpinButton*>(QString::number(id));
        for (int i = 0; i < times; ++i) (step < 0 ? spin->m_pUp : spin->m_pDown)->click();
    }
    // Goes through the button rather than accept(), so that whatever OK checks is part of the
    // test.
    void ClickOk() { dlg.findChild<QPushButton*>("1")->click(); }

    CTimecodeInsertion_Dlg dlg;
};

// Every label's text fits its box in the dialog's font, across and down.
void ExpectLabelsFit(const QWidget& dialog)
{
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // An empty label has nothing to fit, such as the reason while OK would close the dialog.
        if (label->text().isEmpty()) continue;
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
        // The height is held against the ascent alone, so a box may be too low for the descent of
        // letters like g and still pass.
        EXPECT_LE(label->fontMetrics().ascent(), label->height()) << label->text().toStdString();
    }
}

// Identifies a widget in failure messages: a label by its text, other widgets by their object
// name.
std::string Name(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    return w->metaObject()->className() + std::string(" ") +
           (label ? label->text() : w->objectName()).toStdString();
}

// The dialog's controls (a group box is a frame, not a control): each lies
// inside the dialog, and no two of them cover each other.
void ExpectControlsApart(const QWidget& dialog)
{
    QList<QWidget*> controls;
    // Only direct children have geometry in the dialog's coordinates, which the checks below
    // compare with its rect(). isHidden() is used since children of a dialog not yet shown are not
    // visible, though not hidden either.
    for (QWidget* w : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<QGroupBox*>(w) && !w->isHidden()) controls << w;
    // Without this, a dialog with no controls would pass, as the loops would check nothing.
    ASSERT_FALSE(controls.isEmpty());
    for (int i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(dialog.rect().contains(controls[i]->geometry())) << Name(controls[i]);
        // Starting at i + 1 takes each pair once and never holds a control against itself.
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << Name(controls[i]) << " and " << Name(controls[j]);
    }
}

// The label is on the control's line, before (or after) it, with no other
// control between them.
::testing::AssertionResult Labels(const QWidget* label, const QWidget* control, bool after = false)
{
    // Both rectangles are in the parent's coordinates, so the label and the control must share a
    // parent.
    const QRect l = label->geometry(), c = control->geometry();
    // The label's vertical centre must fall within the control's height, which lets a low label
    // stand beside a taller edit.
    if (l.center().y() < c.top() || l.center().y() > c.bottom())
        return ::testing::AssertionFailure() << Name(label) << " is not on the line of " << Name(control);
    if (after ? l.left() <= c.right() : c.left() <= l.right())
        return ::testing::AssertionFailure() << Name(label) << " is on the wrong side of " << Name(control);
    // QRect's right() is the last column inside, so the gap starts one further: a control at 10
    // that is 40 wide ends at 49, and the gap begins at 50. It is as high as the label.
    const QRect between = after ? QRect(QPoint(c.right() + 1, l.top()), QPoint(l.left() - 1, l.bottom()))
                                : QRect(QPoint(l.right() + 1, l.top()), QPoint(c.left() - 1, l.bottom()));
    // Group boxes are passed over because they surround the controls and would always intersect
    // the gap.
    for (QWidget* w : label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != label && w != control && !qobject_cast<QGroupBox*>(w) && w->geometry().intersects(between))
            return ::testing::AssertionFailure() << Name(w) << " lies between " << Name(label) << " and " << Name(control);
    return ::testing::AssertionSuccess();
}

// Horizontal centre, within a pixel or two of rounding.
::testing::AssertionResult Centred(const QWidget* w, const QWidget& in)
{
    // w must be a direct child of in: its geometry is then in the same coordinates as in.rect(). A
    // positive result means too far right.
    const int off = w->geometry().center().x() - in.rect().center().x();
    if (std::abs(off) > 2) return ::testing::AssertionFailure() << Name(w) << " is " << off << " pixels off centre";
    return ::testing::AssertionSuccess();
}

enum { kFirst = CTimecodeInsertion_Dlg::IDC_FIRST, kLast = CTimecodeInsertion_Dlg::IDC_LAST };
enum { kFrames = CTimecodeInsertion_Dlg::IDC_FRAMES, kPosition = CTimecodeInsertion_Dlg::IDC_POSITION };
constexpr int kUp = -1, kDown = +1;
}  // namespace

// Checks relations between the controls rather than fixed coordinates, so the test holds for other
// fonts and styles.
TEST(TimecodeDialog, ControlsAreLaidOutApartAndLabelled)
{
    OpenDialog d(1, 1, 100);
    ExpectControlsApart(d.dlg);
    ExpectLabelsFit(d.dlg);
    // Keyed by text, so two labels with the same text would count once and fail the size check.
    std::map<QString, QLabel*> labels;
    for (QLabel* label : d.dlg.findChildren<QLabel*>()) labels[label->text()] = label;
    ASSERT_EQ(labels.size(), 6u);  // the reason's, empty while OK closes, among them
    EXPECT_TRUE(Labels(labels["First picture number:"], d.Edit(kFirst)));
    EXPECT_TRUE(Labels(labels["Last picture number:"], d.Edit(kLast)));
    EXPECT_TRUE(Labels(labels["Vertical position:"], d.Edit(kPosition)));
    EXPECT_TRUE(Labels(labels["frames"], d.Edit(kFrames), true));
    // Each spin button right of its edit, on its line, at most a dialog unit away.
    const int unit = d.dlg.Units().Rect(0, 0, 1, 1).width();
    // The pair type is written out on the first entry so that the bare braces after it can be
    // deduced. Each entry joins a spin button's id to the edit it steps.
    for (const auto& [spin, edit] : {std::pair<int, int>{1014, kFirst}, {1015, kLast}, {1016, kPosition}}) {
        const QRect s = d.dlg.findChild<CSpinButton*>(QString::number(spin))->geometry(), e = d.Edit(edit)->geometry();
        EXPECT_GE(s.left(), e.right() + 1) << spin;
        // The gap may be from nothing to one dialog unit, converted to pixels for the dialog's own
        // font.
        EXPECT_LE(s.left(), e.right() + 1 + unit) << spin;
        EXPECT_LE(std::abs(s.center().y() - e.center().y()), 1) << spin;
    }
    EXPECT_TRUE(Labels(labels["% from top"], d.dlg.findChild<CSpinButton*>("1016"), true));
    // The range, the position and the reason inside the frame; OK and Cancel on one
    // line below it, in the order of the desktop's dialogs.
    const auto* group = d.dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Time Code");
    // The element type has to be spelled out, because the four ids come from two different enums
    // and no common type can be deduced.
    for (const int id : std::initializer_list<int>{kFirst, kLast, kFrames, kPosition})
        EXPECT_TRUE(group->geometry().contains(d.Edit(id)->geometry())) << id;
    EXPECT_TRUE(group->geometry().contains(d.dlg.findChild<QLabel*>("reason")->geometry()));
    auto* box = d.dlg.findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QPushButton *okButton = d.dlg.findChild<QPushButton*>("1"), *cancelButton = d.dlg.findChild<QPushButton*>("2");
    EXPECT_EQ(box->buttonRole(okButton), QDialogButtonBox::AcceptRole);
    EXPECT_EQ(box->buttonRole(cancelButton), QDialogButtonBox::RejectRole);
    const QRect ok = okButton->geometry(), cancel = cancelButton->geometry();
    EXPECT_GT(box->geometry().top(), group->geometry().bottom());
    EXPECT_EQ(ok.top(), cancel.top());
    // Windows and KDE layouts put OK first; the others put Cancel on its left. Asking the style
    // keeps the expectation right on whichever desktop style is running.
    const bool cancelFirst = box->style()->styleHint(QStyle::SH_DialogButtonLayout) != QDialogButtonBox::WinLayout &&
                             box->style()->styleHint(QStyle::SH_DialogButtonLayout) != QDialogButtonBox::KdeLayout;
    EXPECT_EQ(cancel.left() < ok.left(), cancelFirst);
    // The count is worked out from the two numbers and is not for typing.
    EXPECT_TRUE(d.Edit(kFrames)->isReadOnly());
    EXPECT_TRUE(d.dlg.findChild<QPushButton*>("1")->isDefault());
    EXPECT_TRUE(d.dlg.windowFlags() & Qt::FramelessWindowHint);
}

TEST(TimecodeDialog, TabOrderFollowsTheTemplate)
{
    OpenDialog d(1, 1, 100);
    QStringList order;
    QWidget* w = d.dlg.findChild<QPushButton*>("1");
    // Follows the focus chain from OK and skips widgets that Tab does not stop at. The chain is a
    // ring that contains OK itself, so the inner loop always ends.
    for (int i = 0; i < 6; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        order << w->objectName();
    }
    EXPECT_EQ(order, QStringList({"1", "2", "1000", "1001", "1008", "1003"}));
}

// The last number is the lowest plus the frame count, 1 + 100 = 101, although the file's last
// picture is 100. The count still shows the caller's 100 at opening, and becomes 101 - 1 + 1 = 101
// once an edit changes.
TEST(TimecodeDialog, OpensWithCurrentPictureAndOneAboveTheLast)
{
    OpenDialog d(1, 1, 100);
    EXPECT_EQ(d.Text(kFirst), "1");
    EXPECT_EQ(d.Text(kLast), "101");
    EXPECT_EQ(d.Text(kFrames), "100");
    EXPECT_EQ(d.Text(kPosition), "94");
    EXPECT_EQ(d.dlg.m_nHighestNumber, 101);
    // Retyping a number counts the range from the edits.
    d.Type(kFirst, "1");
    EXPECT_EQ(d.Text(kFrames), "101");
}

TEST(TimecodeDialog, SpinStepsStopAtTheirBounds)
{
    struct Case {
        const char* name;
        int lowest, current;
        // Typed in ascending order of control id, as a map iterates, whatever order a case lists
        // them in.
        std::map<int, QString> typed;
        int spin, step, times;
        int edit;
        QString expected;
    };
    // More clicks are given than there are steps to the bound. In the first case 48 goes to 49 and
    // 50, and three further clicks leave it there. In the sixth, the last number stops at 20, the
    // picture current at opening, though the first edit says 10: the higher bound wins.
    const Case cases[] = {
        {"first up stops at the last edit", 1, 1, {{kFirst, "48"}, {kLast, "50"}}, 1014, kUp, 5, kFirst, "50"},
        {"first down stops at 1", 1, 3, {}, 1014, kDown, 5, kFirst, "1"},
        {"first down stops at the file's first picture", 10, 12, {}, 1014, kDown, 5, kFirst, "10"},
        {"last up stops at the highest number", 1, 1, {{kLast, "99"}}, 1015, kUp, 5, kLast, "101"},
        {"last down stops at the first edit", 1, 20, {{kLast, "30"}, {kFirst, "25"}}, 1015, kDown, 9, kLast, "25"},
        {"last down stops at the picture current at opening", 1, 20, {{kFirst, "10"}, {kLast, "22"}}, 1015, kDown,
         5, kLast, "20"},
        {"position up stops at 94", 1, 1, {{kPosition, "92"}}, 1016, kUp, 5, kPosition, "94"},
        {"position down stops at 6", 1, 1, {{kPosition, "8"}}, 1016, kDown, 5, kPosition, "6"},
        {"emptied position steps down to 6", 1, 1, {{kPosition, ""}}, 1016, kDown, 1, kPosition, "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDialog d(c.lowest, c.current, 100);
        for (const auto& [id, text] : c.typed) d.Type(id, text);
        d.Spin(c.spin, c.step, c.times);
        EXPECT_EQ(d.Text(c.edit), c.expected);
        // The position has no part in the range. For the other spins the count must follow at
        // once, so 50 to 50 counts 1 picture.
        if (c.spin != 1016) {
            EXPECT_EQ(d.Text(kFrames).toInt(), d.Text(kLast).toInt() - d.Text(kFirst).toInt() + 1);
        }
    }
}

// An invalid range makes OK silent: the dialog stays open, shows no message and changes neither
// the edits nor the caller's first number.
TEST(TimecodeDialog, OkDoesNothingWhileTheRangeIsOutOfBounds)
{
    struct Case {
        const char* name;
        int current;
        QString first, last, frames;
    };
    // The count is worked out even for a bad range: 10 - 50 + 1 = -39, 15 - 10 + 1 = 6 and 102 - 1
    // + 1 = 102. Text that is no number counts as 0, so "x" to 10 gives 10 - 0 + 1 = 11.
    const Case cases[] = {
        {"last below first", 1, "50", "10", "-39"},
        {"last below the picture current at opening", 20, "10", "15", "6"},
        {"last above the highest number", 1, "1", "102", "102"},
        {"first not a number", 1, "x", "10", "11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        OpenDialog d(1, c.current, 100);
        d.Type(kFirst, c.first);
        d.Type(kLast, c.last);
        EXPECT_EQ(d.Text(kFrames), c.frames);
        d.ClickOk();
        EXPECT_TRUE(d.dlg.isVisible());
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_EQ(d.Text(kFirst), c.first);
        // The member still holds the value given at opening, so nothing was handed over.
        EXPECT_EQ(d.dlg.m_nFirstNumber, static_cast<unsigned>(c.current));
    }
}

TEST(TimecodeDialog, TheReasonBesideTheFieldsSaysWhyOkDoesNothing)
{
    struct Case {
        int current;
        QString first, last, position, reason;
    };
    // In the second case the lower bound is 20, the picture current at opening, not the file's
    // first. "1O" ends in a letter O. The last case is valid and must leave the reason empty.
    const Case cases[] = {
        {1, "50", "10", "94", "The first picture number is above the last."},
        {20, "10", "15", "94", "The last picture number must be between 20 and 101."},
        {1, "1", "102", "94", "The last picture number must be between 1 and 101."},
        {1, "0", "10", "94", "The first picture number must be between 1 and 101."},
        {1, "x", "10", "94", "The first picture number is not a whole number."},
        {1, "1", "1O", "94", "The last picture number is not a whole number."},
        {1, "1", "10", "95", "The vertical position must be between 6 and 94."},
        {1, "1", "10", "50", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        OpenDialog d(1, c.current, 100);
        d.Type(kFirst, c.first);
        d.Type(kLast, c.last);
        d.Type(kPosition, c.position);
        // The function and the label are both checked, so the text on screen cannot lag behind the
        // rule.
        EXPECT_EQ(d.dlg.Reason(), c.reason);
        EXPECT_EQ(d.dlg.findChild<QLabel*>("reason")->text(), c.reason);
    }
}

// The position goes from 94 down three steps to 91, and the count handed back is 7 - 5 + 1 = 3 in
// place of the 100 that came in.
TEST(TimecodeDialog, OkHandsTheRangeAndPositionToTheCaller)
{
    OpenDialog d(1, 5, 100);
    d.Type(kLast, "7");
    d.Spin(1016, kDown, 3);
    d.ClickOk();
    EXPECT_FALSE(d.dlg.isVisible());
    EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
    EXPECT_EQ(d.dlg.m_nFirstNumber, 5u);
    EXPECT_EQ(d.dlg.m_nLastNumber, 7u);
    EXPECT_EQ(d.dlg.m_nPosition, 91u);
    EXPECT_EQ(d.dlg.m_nFrames, 3);
}

// The audio mark is off until asked for, inside the frame, and OK hands it on.
TEST(TimecodeDialog, TheAudioMarkIsOffUntilChecked)
{
    // Both states are run, so a member stuck at either value fails one of them.
    for (const bool check : {false, true}) {
        OpenDialog d(1, 1, 100);
        auto* box = d.dlg.findChild<QCheckBox*>(QString::number(CTimecodeInsertion_Dlg::IDC_AUDIO_MARK));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Audio mark");
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(d.dlg.findChild<QGroupBox*>()->geometry().contains(box->geometry()));
        if (check) box->click();
        d.ClickOk();
        EXPECT_EQ(d.dlg.result(), QDialog::Accepted);
        EXPECT_EQ(d.dlg.m_bAudioMark, check);
    }
}

// A bad position is answered with a message and the focus, unlike a bad range, which OK ignores
// without a word. The range here is valid, 5 to 7, so OK gets as far as the position.
TEST(TimecodeDialog, TransferRefusesABadPositionWithItsMessage)
{
    // Text that is no unsigned number gets the first message; a number outside the range gets the
    // second. 95 and 5 lie just beyond the two bounds, 94 and 6.
    const std::pair<QString, std::string> cases[] = {
        {"abc", "Enter a positive integer."},
        {"-7", "Enter a positive integer."},
        {"95", "Enter an integer between 6 and 94."},
        {"5", "Enter an integer between 6 and 94."},
    };
    for (const auto& [position, message] : cases) {
        SCOPED_TRACE(position.toStdString());
        MessageCapture messages;
        OpenDialog d(1, 5, 100);
        // Activated first because the test later reads where the focus went.
        d.dlg.activateWindow();
        d.Type(kLast, "7");
        d.Type(kPosition, position);
        d.ClickOk();
        // Fatal on a mismatch, as the next line reads the first record.
        ASSERT_EQ(messages.Texts(), std::vector<std::string>{message});
        EXPECT_EQ(messages.Sink().m_messages[0].caption, kApplicationTitle);
        EXPECT_TRUE(d.dlg.isVisible());
        EXPECT_EQ(d.dlg.focusWidget(), d.Edit(kPosition));
        // A refused OK leaves the caller's values for a Cancel.
        d.dlg.reject();
        // The typed 7 must not have reached m_nLastNumber: the members keep their opening values
        // even though the range itself was valid.
        EXPECT_EQ(d.dlg.m_nFirstNumber, 5u);
        EXPECT_EQ(d.dlg.m_nLastNumber, 101u);
        EXPECT_EQ(d.dlg.m_nPosition, 94u);
    }
}

// What was typed stays in the edits; the members are written on OK alone.
TEST(TimecodeDialog, CancelKeepsTheCallersValues)
{
    OpenDialog d(1, 5, 100);
    d.Type(kLast, "7");
    d.Type(kPosition, "50");
    d.dlg.findChild<QPushButton*>("2")->click();
    EXPECT_EQ(d.dlg.result(), QDialog::Rejected);
    EXPECT_EQ(d.dlg.m_nFirstNumber, 5u);
    EXPECT_EQ(d.dlg.m_nPosition, 94u);
}

namespace {
// Answers URL opens of one scheme in place of the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The handler is global for its scheme and is called by slot name through the meta-object, so
    // the string must match the slot below and the class needs Q_OBJECT.
    explicit UrlRecorder(const QString& scheme) : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(m_scheme, this, "Open");
    }
    // Unregisters before the object is gone, so that a later open of this scheme does not reach
    // it.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> m_urls;

public slots:
    void Open(const QUrl& url) { m_urls << url; }

private:
    QString m_scheme;
};

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Paints the widget and looks for one pixel of exactly this colour. Smoothed letter edges are
// blends with the background and do not match, so a fully covered pixel has to exist.
bool HasColour(QWidget* w, const QColor& colour)
{
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
}
}  // namespace

// A raw file's layout: the fields labelled inside the frame; OK closes only
// when they describe the file, and the reason under them says why not.
TEST(RawVideoDialog, OkClosesOnlyForALayoutThatFitsTheFile)
{
    // Three 64 x 48 yuv420p pictures of 4608 bytes.
    constexpr int64_t kLength = 3 * 4608;
    // The format is chosen from the box, the other fields are typed; an empty reason means that OK
    // must close the dialog.
    struct Case {
        QString width, height, format, rate, reason;
    };
    // A yuv420p picture takes 1.5 bytes a pixel: 64 x 40 gives 3840, and 13824 is 3 of those with
    // 2304 over. Ten-bit samples take two bytes each, so 64 x 48 gives 9216, once, with 4608 over.
    // The accepted layouts also make 4608 bytes a picture: 32 x 48 x 3 for yuv444p and 64 x 72 for
    // gray.
    const Case cases[] = {
        {"64", "40", "yuv420p", "25",
         "take.yuv: its 13824 bytes are no whole number of 64 x 40 yuv420p pictures of 3840 bytes "
         "(3 whole, 2304 bytes over)."},
        {"64", "48", "yuv420p10le", "25",
         "take.yuv: its 13824 bytes are no whole number of 64 x 48 yuv420p10le pictures of 9216 bytes "
         "(1 whole, 4608 bytes over)."},
        {"0", "48", "yuv420p", "25", "The width must be a whole number of pixels from 1 to 16384."},
        {"64", "16385", "yuv420p", "25", "The height must be a whole number of pixels from 1 to 16384."},
        {"64", "48", "yuv420p", "0", "The pictures per second must be above 0, as 25, 29.97 or 30000/1001."},
        {"64", "48", "yuv420p", "fast", "The pictures per second must be above 0, as 25, 29.97 or 30000/1001."},
        {"64", "48", "yuv420p", "30000/1001", ""},
        {"32", "48", "yuv444p", "29.97", ""},
        {"64", "72", "gray", "25", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        MessageCapture messages;
        CRawVideoDlg dlg;
        // The name and the length are all the dialog is told about the file, and both have to be
        // set before it is shown.
        dlg.m_strFileName = "take.yuv";
        dlg.m_nLength = kLength;
        dlg.show();
        const auto edit = [&](int id) { return dlg.findChild<QLineEdit*>(QString::number(id)); };
        for (const auto& [id, text] : {std::pair<int, QString>{CRawVideoDlg::IDC_RAW_WIDTH, c.width},
                                       {CRawVideoDlg::IDC_RAW_HEIGHT, c.height},
                                       {CRawVideoDlg::IDC_RAW_RATE, c.rate}}) {
            edit(id)->clear();
            QTest::keyClicks(edit(id), text);
        }
        dlg.findChild<QComboBox*>("1022")->setCurrentText(c.format);
        EXPECT_EQ(dlg.Reason(), c.reason);
        EXPECT_EQ(dlg.findChild<QLabel*>("reason")->text(), c.reason);
        dlg.findChild<QPushButton*>("1")->click();
        // Ties the two together: the dialog stays open exactly when there is a reason to show.
        EXPECT_EQ(dlg.isVisible(), !c.reason.isEmpty());
        EXPECT_TRUE(messages.Texts().empty());
        // The members are compared only after an accepted OK, as a refused one hands nothing over.
        if (!c.reason.isEmpty()) continue;
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(QString::number(dlg.m_nWidth), c.width);
        EXPECT_EQ(QString::number(dlg.m_nHeight), c.height);
        EXPECT_EQ(dlg.m_strPixelFormat, c.format);
        EXPECT_EQ(dlg.m_strRate, c.rate);
    }
}

TEST(RawVideoDialog, OpensWithTheCallersLayoutAndLabelsEveryField)
{
    CRawVideoDlg dlg;
    dlg.m_strFileName = "take.yuv";
    // Two pictures of 640 x 360 at the 2 bytes a pixel of yuv422p, so the layout set below fits
    // and the reason is empty from the start.
    dlg.m_nLength = 2 * 640 * 360 * 2;
    dlg.m_nWidth = 640;
    dlg.m_nHeight = 360;
    dlg.m_strPixelFormat = "yuv422p";
    dlg.m_strRate = "50";
    dlg.show();
    EXPECT_EQ(dlg.Reason(), "");
    ExpectControlsApart(dlg);
    ExpectLabelsFit(dlg);
    const auto* group = dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    std::map<QString, QLabel*> labels;
    for (QLabel* label : dlg.findChildren<QLabel*>()) labels[label->text()] = label;
    const auto* format = dlg.findChild<QComboBox*>("1022");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->currentText(), "yuv422p");
    // Has to be changed along with the list of pixel formats the dialog offers.
    EXPECT_EQ(format->count(), 24);
    EXPECT_TRUE(Labels(labels["Pixel format:"], format));
    // Only the first tuple names its type; the others are deduced from it. The entries join an
    // edit's id to its label and its opening text.
    for (const auto& [id, label, text] : {std::tuple<int, const char*, const char*>{1020, "Width:", "640"},
                                          {1021, "Height:", "360"},
                                          {1023, "Pictures per second:", "50"}}) {
        const auto* edit = dlg.findChild<QLineEdit*>(QString::number(id));
        ASSERT_NE(edit, nullptr) << id;
        EXPECT_EQ(edit->text(), text);
        EXPECT_TRUE(Labels(labels[label], edit)) << label;
        EXPECT_TRUE(group->geometry().contains(edit->geometry())) << id;
    }
    EXPECT_TRUE(dlg.findChild<QPushButton*>("1")->isDefault());
}

TEST(AboutBox, ShowsNameVersionAndTheProjectPage)
{
    CAboutDlg about;
    QStringList texts;
    std::vector<QLabel*> lines;  // the texts, top to bottom
    for (QLabel* label : about.findChildren<QLabel*>())
        if (!label->text().isEmpty()) {
            texts << label->text();
            lines.push_back(label);
        }
    // This is the order of the child objects, not the order on screen, so the link comes first
    // here though it stands lowest.
    EXPECT_EQ(texts, QStringList({"https://vantrel.org/", "Vantrel", "Software for AVI file modification",
                                  "Version 01.00"}));
    // Sorted by position, so the next check can tell that the link is the lowest text.
    std::sort(lines.begin(), lines.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    EXPECT_EQ(lines.back(), about.m_pLink);
    EXPECT_EQ(about.m_pLink->cursor().shape(), Qt::PointingHandCursor);
    auto* ok = about.findChild<QPushButton*>("1");
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_GT(ok->y(), about.m_pLink->geometry().bottom());
    // Texts and button centred in the box, one under the other, apart.
    for (QLabel* line : lines) EXPECT_TRUE(Centred(line, about));
    EXPECT_TRUE(Centred(ok, about));
    ExpectControlsApart(about);
    ExpectLabelsFit(about);
}

TEST(AboutBox, LinkAddressIsASetting)
{
    // The address is read while the box is built, so the setting is made before and removed
    // straight after; otherwise the other tests would see it instead of the default.
    QSettings().setValue(CAboutDlg::kLinkSetting, "https://pages.example.org/v");
    CAboutDlg about;
    QSettings().remove(CAboutDlg::kLinkSetting);
    EXPECT_EQ(about.m_pLink->text(), "https://pages.example.org/v");
}

TEST(StaticLink, TurnsPurpleOnceItsTargetHasOpened)
{
    // Takes the place of the desktop's browser, so a click counts as a successful open without
    // leaving the process.
    UrlRecorder https("https");
    CAboutDlg about;
    about.show();
    CStaticLink* link = about.m_pLink;
    EXPECT_TRUE(HasColour(link, CStaticLink::kUnvisitedColor));
    Click(link);
    // Fatal if the link was not opened exactly once, since the colour checks below rest on that
    // open.
    ASSERT_EQ(https.m_urls, QList<QUrl>{QUrl("https://vantrel.org/")});
    EXPECT_EQ(link->m_textColor, CStaticLink::kVisitedColor);
    EXPECT_TRUE(HasColour(link, CStaticLink::kVisitedColor));
    EXPECT_FALSE(HasColour(link, CStaticLink::kUnvisitedColor));
    // Opens again, stays purple.
    Click(link);
    EXPECT_EQ(https.m_urls.size(), 2);
    EXPECT_EQ(link->m_textColor, CStaticLink::kVisitedColor);
    // A new box starts blue.
    CAboutDlg next;
    // The visited state belongs to the label object and is not remembered between boxes.
    EXPECT_EQ(next.m_pLink->m_textColor, CStaticLink::kUnvisitedColor);
}

// The colour may change only after a successful open: neither an empty target nor one without a
// handler brings it about.
TEST(StaticLink, StaysBlueWhenNothingOpens)
{
    UrlRecorder https("https");
    CStaticLink empty;
    // The label stands in no layout, so it is given a size for the click at its centre to land in.
    empty.resize(100, 20);
    Click(&empty);
    EXPECT_TRUE(empty.m_target.isEmpty());
    EXPECT_EQ(empty.m_textColor, CStaticLink::kUnvisitedColor);

    CStaticLink failing;
    // A scheme for which nothing is registered, so the open fails; the https recorder shows that
    // it was not sent there instead.
    failing.setText("vantrel-no-handler:page");
    failing.resize(200, 20);
    Click(&failing);
    EXPECT_EQ(failing.m_textColor, CStaticLink::kUnvisitedColor);
    EXPECT_TRUE(https.m_urls.isEmpty());
}

TEST(StaticLink, FramedLabelKeepsItsOwnPainting)
{
    CStaticLink framed;
    framed.setText("https://vantrel.org/");
    // With a frame the label is drawn without the link's colour, and taking the frame off brings
    // the colour back. The same object is used, so the frame alone makes the difference.
    framed.setFrameShape(QFrame::Box);
    framed.resize(200, 20);
    EXPECT_FALSE(HasColour(&framed, CStaticLink::kUnvisitedColor));
    framed.setFrameShape(QFrame::NoFrame);
    EXPECT_TRUE(HasColour(&framed, CStaticLink::kUnvisitedColor));
}

#include "gui_dialogs_test.moc"
