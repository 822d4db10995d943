#pragma once
// The dialog that asks for the range of pictures that receive the time code
// strip and for the strip's height, and whether the sound gets the audio
// mark. The caller fills m_nLowestNumber, m_nFirstNumber and m_nFrames, runs
// it, and after OK reads m_nFirstNumber, m_nLastNumber, m_nPosition and
// m_bAudioMark.
#include "ui/popup_dialog.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CSpinButton;

class CTimecodeInsertion_Dlg : public CPopupDialog {
    Q_OBJECT
public:
    enum { IDD = 117 };
    enum {
        IDC_LAST = 1000,
        IDC_FIRST = 1001,
        IDC_POSITION = 1003,
        IDC_FRAMES = 1008,
        IDC_SPIN_FIRST = 1014,
        IDC_SPIN_LAST = 1015,
        IDC_SPIN_POSITION = 1016,
        IDC_AUDIO_MARK = 1017,
    };

    explicit CTimecodeInsertion_Dlg(QWidget* parent = nullptr);

    int m_nLowestNumber = 1;
    int m_nHighestNumber = 1;
    unsigned m_nFirstNumber = 1;
    unsigned m_nLastNumber = 1;
    int m_nFrames = 1;
    unsigned m_nPosition = 94;
    bool m_bAudioMark = false;  // off unless asked for: the marked span's sound is replaced

    // Fills the edits from the members as the dialog opens.
    void setVisible(bool visible) override;
    // OK: closes only while the range is within bounds and the transfer succeeds.
    void accept() override;
    // Why OK does nothing now, as shown beside the fields; empty while it closes.
    QString Reason() const;

private:
    void OnInitDialog();
    // Moves the members into the edits, or (save) the edits into the members
    // with their checks; a failed check has shown its message and holds the focus.
    bool UpdateData(bool save);

    void OnDeltaposFirst(int step);
    void OnDeltaposLast(int step);
    void OnDeltaposPosition(int step);
    void OnChangeRange();
    // Shows Reason() beside the fields.
    void ShowReason();

    // The number in an edit, read as signed; text that is no number gives 0.
    int GetDlgItemInt(QLineEdit* edit) const;

    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    QLineEdit* m_pLast;
    QLineEdit* m_pFirst;
    QLineEdit* m_pFrames;
    QLineEdit* m_pPosition;
    QCheckBox* m_pAudioMark;
    QLabel* m_pReason;
    // Shown again after its target was refused: the values typed stay, and
    // the members go back to those of the first opening.
    bool m_bOpened = false;
    unsigned m_nOpeningFirst = 1;
};
