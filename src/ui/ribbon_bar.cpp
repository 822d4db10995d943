/*
 * Builds a ribbon from plain widgets: a row with the application button, quick access buttons and
 * tabs, above a stack of pages whose panels hold controls tied to actions. Tabs and pages are
 * added in pairs, so one index serves both. Key tips gather in one list during building. An event
 * filter waits for Alt pressed and released alone, shows the tips as labels, and hands the next
 * key to the element it matches.
 */
#include "ui/ribbon_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

// "Edit\nze" gives "Edit" and "ze"; text without a line break gives an empty key tip.
std::pair<QString, QString> SplitKeyTip(const QString& text)
{
    const int at = text.indexOf('\n');
    if (at < 0) return {text, QString()};
    return {text.left(at), text.mid(at + 1)};
}

CRibbonPanel::CRibbonPanel(const QString& title, const QIcon& icon, QWidget* parent) : QFrame(parent), m_icon(icon)
{
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 1);
    layout->setSpacing(1);
    m_pButtons = new QHBoxLayout;
    m_pButtons->setSpacing(2);
    layout->addLayout(m_pButtons, 1);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

// Large buttons stand alone in the row, small ones stack in columns of three. A large one closes
// the open column, so the next small one starts a new column to its right.
QToolButton* CRibbonPanel::AddButton(QAction* action, bool large, QMenu* menu)
{
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    if (menu) {
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    if (large) {
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        m_pButtons->addWidget(button);
        m_pColumn = nullptr;
        return button;
    }
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The fourth small button in a run finds the count at 3 and opens a second column. AddCheckBox
    // shares the column and the count, so mixed controls stack together.
    if (!m_pColumn || m_nInColumn == 3) {
        m_pColumn = new QWidget(this);
        auto* column = new QVBoxLayout(m_pColumn);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->setAlignment(Qt::AlignTop);
        m_pButtons->addWidget(m_pColumn);
        m_nInColumn = 0;
    }
    m_pColumn->layout()->addWidget(button);
    ++m_nInColumn;
    return button;
}

QAbstractButton* CRibbonPanel::AddCheckBox(QAction* action)
{
    auto* box = new QCheckBox(action->text(), this);
    box->setToolTip(action->toolTip());
    const auto sync = [box, action] {
        box->setEnabled(action->isEnabled());
        box->setChecked(action->isChecked());
    };
    connect(action, &QAction::changed, box, sync);
    // The command decides the new state; the check box shows it at the next update.
    connect(box, &QCheckBox::clicked, action, [action, sync] {
        action->trigger();
        // The click has already flipped the box. If the command leaves the action as it was, no
        // changed signal comes, so this puts the box back. setChecked doesn't emit clicked, so the
        // command isn't triggered again.
        sync();
    });
    sync();
    if (!m_pColumn || m_nInColumn == 3) {
        m_pColumn = new QWidget(this);
        auto* column = new QVBoxLayout(m_pColumn);
        column->setContentsMargins(4, 2, 4, 0);
        column->setSpacing(2);
        column->setAlignment(Qt::AlignTop);
        m_pButtons->addWidget(m_pColumn);
        m_nInColumn = 0;
    }
    m_pColumn->layout()->addWidget(box);
    ++m_nInColumn;
    return box;
}

CRibbonBar::CRibbonBar(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);

    m_pTabRow = new QHBoxLayout;
    m_pTabRow->setSpacing(2);
    m_pAppButton = new QToolButton(this);
    m_pAppButton->setPopupMode(QToolButton::InstantPopup);
    m_pAppButton->setIconSize(QSize(32, 32));
    m_pAppButton->setFixedSize(45, 45);
    m_pAppButton->setAutoRaise(true);
    m_pTabRow->addWidget(m_pAppButton);
    m_pQuickAccess = new QHBoxLayout;
    m_pQuickAccess->setSpacing(0);
    m_pTabRow->addLayout(m_pQuickAccess);
    m_pTabs = new QTabBar(this);
    m_pTabs->setDrawBase(false);
    m_pTabs->setExpanding(false);
    m_pTabRow->addWidget(m_pTabs, 0, Qt::AlignBottom);
    m_pTabRow->addStretch(1);
    layout->addLayout(m_pTabRow);

    m_pPages = new QStackedWidget(this);
    m_pPages->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(m_pPages);
    connect(m_pTabs, &QTabBar::currentChanged, m_pPages, &QStackedWidget::setCurrentIndex);
    SetKeyTip(m_pAppButton, "f");
    // Installed on the application, the filter sees keys before the widget that has the focus.
    qApp->installEventFilter(this);
}

CRibbonBar::~CRibbonBar() { qApp->removeEventFilter(this); }

void CRibbonBar::AddQuickAccess(QAction* action)
{
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pQuickAccess->addWidget(button, 0, Qt::AlignTop);
}

QWidget* CRibbonBar::AddCategory(const QString& name)
{
    auto* page = new QWidget(m_pPages);
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(3);
    // This stretch stays last and pushes the panels to the left; AddPanel counts on it.
    layout->addStretch(1);
    m_pPages->addWidget(page);
    m_pTabs->addTab(name);
    const int mark = name.indexOf('&');
    // "&Home" gives the key tip "h". A name without &, or with its first & at the end, gets none.
    if (mark >= 0 && mark + 1 < name.size()) {
        // The tab row has no widget per tab; its key tip selects the page.
        page->setProperty("keyTipTab", m_pTabs->count() - 1);
        m_keyTips.append({page, name.mid(mark + 1, 1).toLower()});
    }
    return page;
}

CRibbonPanel* CRibbonBar::AddPanel(QWidget* category, const QString& titleWithKeyTip, const QIcon& icon)
{
    const auto [title, keyTip] = SplitKeyTip(titleWithKeyTip);
    auto* panel = new CRibbonPanel(title, icon, category);
    auto* layout = static_cast<QHBoxLayout*>(category->layout());
    // Inserts before the stretch: with two panels the count is 3, so the third goes in at index 2.
    layout->insertWidget(layout->count() - 1, panel);
    if (!keyTip.isEmpty()) SetKeyTip(panel, keyTip);
    return panel;
}

void CRibbonBar::AddTabRowButton(QToolButton* button)
{
    button->setParent(this);
    button->setAutoRaise(true);
    // Lands after the row's stretch, so at the right end.
    m_pTabRow->addWidget(button, 0, Qt::AlignBottom);
}

void CRibbonBar::SetKeyTip(QWidget* element, const QString& keyTip) { m_keyTips.append({element, keyTip}); }

int CRibbonBar::CaptionHeight() const { return m_pTabs->sizeHint().height(); }

int CRibbonBar::CategoryHeight() const { return m_pPages->height(); }

bool CRibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Widgets in other windows, such as dialogs, keep their keys.
    if (!widget || widget->window() != window()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        HideKeyTips();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress) {
        if (key->key() == Qt::Key_Alt && key->modifiers() == Qt::AltModifier) {
            // Only a fresh press of Alt without other modifiers sets the mark; an auto-repeated
            // one clears it.
            m_bAltAlone = !key->isAutoRepeat();
            return false;
        }
        // Another key ends the lone Alt: after Alt+F, releasing Alt shows no tips.
        m_bAltAlone = false;
        if (!KeyTipsShown()) return false;
        if (key->key() != Qt::Key_Escape) OnKeyTip(key->key());
        // Tips last for one key. It is swallowed whether or not it matched, so it doesn't also
        // reach the focused widget; Escape just closes them.
        HideKeyTips();
        return true;
    }
    if (key->key() == Qt::Key_Alt && m_bAltAlone) {
        m_bAltAlone = false;
        if (KeyTipsShown()) HideKeyTips();
        else ShowKeyTips();
        return true;
    }
    return false;
}

void CRibbonBar::ShowKeyTips()
{
    for (const auto& [element, tip] : m_keyTips) {
        if (!element) continue;
        QWidget* anchor = element;
        if (element->property("keyTipTab").isValid()) anchor = m_pTabs;
        // Elements on pages not in front are invisible and get no label. A category is judged by
        // the tab row instead.
        if (!anchor->isVisible()) continue;
        // A child of the window, not of the ribbon, so the ribbon's edge doesn't cut it off.
        auto* label = new QLabel(tip.toUpper(), window());
        label->setFrameShape(QFrame::Box);
        label->setStyleSheet("background: #ffffe1; color: black; padding: 0 2px;");
        QPoint at = anchor->mapTo(window(), QPoint(anchor->width() / 2 - 6, anchor->height() - 12));
        if (element->property("keyTipTab").isValid())
            at = m_pTabs->mapTo(window(), m_pTabs->tabRect(element->property("keyTipTab").toInt()).center());
        label->move(at);
        label->show();
        label->raise();
        m_keyTipLabels.append(label);
    }
}

void CRibbonBar::HideKeyTips()
{
    qDeleteAll(m_keyTipLabels);
    // Without this the next call would delete the same labels again.
    m_keyTipLabels.clear();
}

bool CRibbonBar::OnKeyTip(int key)
{
    // Qt's codes for letters are those of the capitals: Key_F is 0x46, which becomes "F" and then
    // "f".
    const QString letter = QString(QChar(key)).toLower();
    for (const auto& [element, tip] : m_keyTips) {
        // Only a tip's first character counts, so "ze" answers to z. The element added first wins.
        if (!element || tip.left(1) != letter) continue;
        if (element->property("keyTipTab").isValid()) {
            m_pTabs->setCurrentIndex(element->property("keyTipTab").toInt());
            return true;
        }
        // A hidden element leaves the letter to a later one, so panels on different pages can
        // share it.
        if (!element->isVisible()) continue;
        if (auto* tool = qobject_cast<QToolButton*>(element.data()); tool && tool->popupMode() == QToolButton::InstantPopup && tool->menu()) {
            tool->showMenu();
            return true;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(element.data())) {
            button->click();
            return true;
        }
        element->setFocus();
        if (QWidget* next = element->nextInFocusChain()) next->setFocus();
        return true;
    }
    return false;
}
