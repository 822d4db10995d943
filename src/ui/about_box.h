#pragma once
// The About box: name, purpose and version of the program and a link to its page.
#include "ui/popup_dialog.h"
#include "vantrel_version.h"

class CStaticLink;

class CAboutDlg : public CPopupDialog {
    Q_OBJECT
public:
    enum { IDD = 101, IDC_LINK = 1100 };

    // The setting that holds the address of the link, and its default.
    static constexpr const char* kLinkSetting = "About/Link";
    static constexpr const char* kDefaultLink = kVantrelHomepage;

    explicit CAboutDlg(QWidget* parent = nullptr);

    CStaticLink* m_pLink;
};
