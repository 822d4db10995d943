/*
 * Builds the form in dialog units and judges its fields anew whenever one changes. Opening copies
 * the members into the fields, each change recomputes the reason shown in red, and OK copies the
 * fields back once there is no reason left. Cancel leaves the members as the caller set them.
 */
#include "ui/raw_video_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/messages.h"
#include "yuv/yuv_file.h"

CRawVideoDlg::CRawVideoDlg(QWidget* parent) : CPopupDialog(236, 146, parent)
{
    const CDialogUnits& du = Units();
    // An id of 0 sets no object name here; others become the name in decimal, as "1020" for the
    // width field.
    const auto place = [&](QWidget* w, int id, int x, int y, int width, int height) {
        w->setGeometry(du.Rect(x, y, width, height));
        if (id) w->setObjectName(QString::number(id));
    };
    const auto label = [&](const char* text, int x, int y, int width) {
        place(new QLabel(QString::fromUtf8(text), this), 0, x, y, width, 8);
    };
    const auto edit = [&](int id, int y) {
        auto* e = new QLineEdit(this);
        place(e, id, 94, y, 46, 12);
        connect(e, &QLineEdit::textChanged, this, &CRawVideoDlg::ShowReason);
        return e;
    };

    // Created in the order of tab stops, as the time code dialog is.
    auto* buttons = new QDialogButtonBox(this);
    place(buttons, 0, 7, 125, 222, 14);
    m_pOk = buttons->addButton(QDialogButtonBox::Ok);
    m_pOk->setObjectName("1");
    m_pOk->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    auto* group = new QGroupBox(QStringLiteral("Raw YUV Pictures"), this);
    place(group, 0, 7, 7, 222, 110);
    group->lower();  // a frame behind the controls it surrounds
    label("Width:", 14, 22, 78);
    m_pWidth = edit(IDC_RAW_WIDTH, 20);
    label("pixels", 144, 22, 30);
    label("Height:", 14, 38, 78);
    m_pHeight = edit(IDC_RAW_HEIGHT, 36);
    label("pixels", 144, 38, 30);
    label("Pixel format:", 14, 54, 78);
    m_pPixelFormat = new QComboBox(this);
    place(m_pPixelFormat, IDC_RAW_PIXEL_FORMAT, 94, 52, 80, 14);
    for (const std::string& name : PixelFormatNames()) m_pPixelFormat->addItem(QString::fromStdString(name));
    // Connected after the filling: the first addItem moves the current index from -1 to 0, and
    // ShowReason would then read the rate field before it exists.
    connect(m_pPixelFormat, &QComboBox::currentIndexChanged, this, &CRawVideoDlg::ShowReason);
    label("Pictures per second:", 14, 70, 78);
    m_pRate = edit(IDC_RAW_RATE, 68);
    m_pReason = new QLabel(this);
    place(m_pReason, 0, 16, 84, 206, 30);
    m_pReason->setObjectName("reason");
    m_pReason->setWordWrap(true);
    m_pReason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pReason->setStyleSheet("color: #b00000");

    connect(m_pOk, &QPushButton::clicked, this, &CRawVideoDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CRawVideoDlg::reject);
}

void CRawVideoDlg::setVisible(bool visible)
{
    // Only the step from hidden to shown reloads the fields; a repeated show keeps what the user
    // has typed.
    if (visible && !isVisible()) {
        m_pWidth->setText(m_nWidth > 0 ? QString::number(m_nWidth) : QString());
        m_pHeight->setText(m_nHeight > 0 ? QString::number(m_nHeight) : QString());
        const int format = m_pPixelFormat->findText(m_strPixelFormat);
        // findText gives -1 for a name not in the list, and the first format is taken instead.
        m_pPixelFormat->setCurrentIndex(format >= 0 ? format : 0);
        m_pRate->setText(m_strRate);
        // setText signals only a real change, so a new file with the same layout as the last needs
        // this call to refresh the reason.
        ShowReason();
        m_pWidth->setFocus();
    }
    CPopupDialog::setVisible(visible);
}

// Reports the first failure only. The length check comes last because it needs a complete layout.
QString CRawVideoDlg::Reason() const
{
    long width = 0, height = 0;
    const QString side = "The %1 must be a whole number of pixels from 1 to %2.";
    if (!ParseInt(m_pWidth->text().toStdString(), 1, CYuvFile::kMaxSide, width))
        return side.arg("width").arg(CYuvFile::kMaxSide);
    if (!ParseInt(m_pHeight->text().toStdString(), 1, CYuvFile::kMaxSide, height))
        return side.arg("height").arg(CYuvFile::kMaxSide);
    // Parsed only to test it; accept() keeps the rate as text.
    double rate = 0;
    if (!ParseRate(m_pRate->text().toStdString(), rate))
        return "The pictures per second must be above 0, as 25, 29.97 or 30000/1001.";
    YuvLayout layout;
    if (!ParsePixelFormat(m_pPixelFormat->currentText().toStdString(), layout)) return "Choose a pixel format.";
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    return QString::fromStdString(CYuvFile::RawLengthProblem(m_strFileName, m_nLength, layout));
}

void CRawVideoDlg::ShowReason()
{
    const QString reason = Reason();
    if (m_pReason->text() != reason) m_pReason->setText(reason);
}

void CRawVideoDlg::accept()
{
    ShowReason();
    // The dialog stays open and the members stay untouched while a reason stands.
    if (!Reason().isEmpty()) return;
    m_nWidth = m_pWidth->text().toInt();
    m_nHeight = m_pHeight->text().toInt();
    m_strPixelFormat = m_pPixelFormat->currentText();
    m_strRate = m_pRate->text();
    CPopupDialog::accept();
}
