#pragma once
// A ribbon: an application button with the main category's menu, quick
// access buttons, a row of category tabs with buttons at its right end, and
// per category a page of panels holding tool buttons. Key tips: Alt shows
// the letters of the visible elements; the letter then clicks that element.
#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <utility>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QAbstractButton;

// "Label\nkt" as the label and its key tip.
std::pair<QString, QString> SplitKeyTip(const QString& text);

class CRibbonPanel : public QFrame {
    Q_OBJECT
public:
    CRibbonPanel(const QString& title, const QIcon& icon, QWidget* parent);
    // A button running action; with menu, the arrow beside it opens the menu.
    QToolButton* AddButton(QAction* action, bool large, QMenu* menu = nullptr);
    // A check box bound to a checkable action.
    QAbstractButton* AddCheckBox(QAction* action);
    const QIcon& PanelIcon() const { return m_icon; }

private:
    QHBoxLayout* m_pButtons;
    QWidget* m_pColumn = nullptr;  // small elements stack in columns of three
    int m_nInColumn = 0;
    QIcon m_icon;
};

class CRibbonBar : public QFrame {
    Q_OBJECT
public:
    explicit CRibbonBar(QWidget* parent);
    ~CRibbonBar() override;

    QToolButton* ApplicationButton() const { return m_pAppButton; }
    void AddQuickAccess(QAction* action);
    // A category page; the tab shows name (its "&" marks the key tip).
    QWidget* AddCategory(const QString& name);
    CRibbonPanel* AddPanel(QWidget* category, const QString& titleWithKeyTip, const QIcon& icon);
    // A button at the right end of the tab row.
    void AddTabRowButton(QToolButton* button);
    // Registers a key tip for an element.
    void SetKeyTip(QWidget* element, const QString& keyTip);
    // Height of the tab row and of the category pages.
    int CaptionHeight() const;
    int CategoryHeight() const;
    bool KeyTipsShown() const { return !m_keyTipLabels.isEmpty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowKeyTips();
    void HideKeyTips();
    bool OnKeyTip(int key);

    QToolButton* m_pAppButton;
    QHBoxLayout* m_pQuickAccess;
    QHBoxLayout* m_pTabRow;
    QTabBar* m_pTabs;
    QStackedWidget* m_pPages;
    QList<std::pair<QPointer<QWidget>, QString>> m_keyTips;
    QList<QLabel*> m_keyTipLabels;
    bool m_bAltAlone = false;
};
