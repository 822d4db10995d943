/*
 * Builds the About dialog in its constructor: the application's icon, three centred lines of text,
 * a link read from the settings and an OK button that accepts the dialog. Positions are given in
 * dialog units, which the base class's units turn into widget geometry.
 */
#include "ui/about_box.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>

#include "ui/static_link.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CPopupDialog(236, 111, parent), m_pLink(new CStaticLink(this))
{
    const CDialogUnits& du = Units();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(du.Rect(92, 86, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const QRect iconRect = du.Rect(14, 14, 20, 20);
    QIcon icon = QApplication::windowIcon();
    // An application without a window icon gets the style's desktop icon, so that the label is not
    // left blank.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_DesktopIcon);
    auto* iconLabel = new QLabel(this);
    iconLabel->setGeometry(iconRect);
    iconLabel->setPixmap(icon.pixmap(iconRect.size()));

    const auto centred = [&](QLabel* label, const QString& text, int x, int y, int width) {
        label->setText(text);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(du.Rect(x, y, width, 8));
    };
    centred(new QLabel(this), QStringLiteral("Vantrel"), 85, 14, 64);
    centred(new QLabel(this), QStringLiteral("Software for AVI file modification"), 65, 28, 105);
    centred(new QLabel(this), QStringLiteral("Version 01.00"), 95, 41, 45);
    m_pLink->setObjectName(QString::number(IDC_LINK));
    // The setting is read while the dialog is built, so a changed link shows the next time a box
    // is created.
    centred(m_pLink, QSettings().value(kLinkSetting, kDefaultLink).toString(), 66, 72, 104);
    ok->setFocus();
}
