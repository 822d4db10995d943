#pragma once
// The dialog that asks how a raw .yuv file stores its pictures: their size,
// pixel format and rate. The caller fills m_strFileName and m_nLength (the
// file's) and the proposed layout, runs it, and after OK reads the layout.
#include <QString>
#include <cstdint>
#include <string>

#include "ui/popup_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CRawVideoDlg : public CPopupDialog {
    Q_OBJECT
public:
    enum {
        IDC_RAW_WIDTH = 1020,
        IDC_RAW_HEIGHT = 1021,
        IDC_RAW_PIXEL_FORMAT = 1022,
        IDC_RAW_RATE = 1023,
    };

    explicit CRawVideoDlg(QWidget* parent = nullptr);

    std::string m_strFileName;  // as the messages name it
    int64_t m_nLength = 0;
    int m_nWidth = 0, m_nHeight = 0;
    QString m_strPixelFormat = "yuv420p";
    QString m_strRate = "25";  // pictures per second, as ParseRate takes them

    // Fills the fields from the members as the dialog opens.
    void setVisible(bool visible) override;
    // OK: closes only when the fields describe the file, and then sets the members.
    void accept() override;
    // Why OK does nothing now, as shown under the fields; empty while it closes.
    QString Reason() const;

private:
    void ShowReason();

    QPushButton* m_pOk;
    QLineEdit* m_pWidth;
    QLineEdit* m_pHeight;
    QComboBox* m_pPixelFormat;
    QLineEdit* m_pRate;
    QLabel* m_pReason;
};
