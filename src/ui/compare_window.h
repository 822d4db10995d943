#pragma once
// The compare window of a document with a reference: the picture on screen
// and the reference picture of its strip number side by side, as a wipe
// with a split dragged across, or as their difference (|test - reference|
// of luma, amplified). It follows the document's steps and closes with it.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class CChildFrame;
class CComparePair;
class CDib;
struct MediaPicture;
class QAbstractButton;
class QLabel;

class CCompareCanvas : public QWidget {
    Q_OBJECT
public:
    enum class Mode { kSideBySide, kWipe, kDifference };
    // The difference of luma is shown this many times over.
    static constexpr int kGain = 8;

    explicit CCompareCanvas(QWidget* parent);
    void SetMode(Mode mode);
    Mode GetMode() const { return m_mode; }
    // The wipe's split, 0 (all test) to 1 (all reference), from the left.
    void SetSplit(double split);
    double Split() const { return m_dSplit; }
    // The pictures to show, the test by its display matrix and the
    // reference by its planes, each converted at the size it is shown at; a
    // null reference: none paired, message says why. The difference is made
    // when it is first shown or asked for.
    void SetPictures(const CDib* test, const MediaPicture* reference, std::function<QImage()> difference,
                     const QString& message);
    // The pictures shown, each at its own size.
    QImage Test() const;
    QImage Reference() const;
    const QImage& Difference();
    // Where the wipe draws its pictures (the split is dragged in it).
    QRect WipeArea() const;
    QSize sizeHint() const override { return {960, 360}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Mode m_mode = Mode::kSideBySide;
    double m_dSplit = 0.5;
    const CDib* m_pTest = nullptr;
    const MediaPicture* m_pReference = nullptr;
    QImage m_difference;
    std::function<QImage()> m_makeDifference;  // empty once made
    QString m_strMessage;
};

class CCompareWindow : public QWidget {
    Q_OBJECT
public:
    // Titled "Compare - test with reference"; shows the pair of frame's document.
    CCompareWindow(CChildFrame* frame, QWidget* parent);
    CCompareCanvas* Canvas() const { return m_pCanvas; }
    // The pair's numbers, as the status bar shows them.
    QLabel* Status() const { return m_pStatus; }
    QAbstractButton* ModeButton(CCompareCanvas::Mode mode) const;

protected:
    // Left/Right, Home/End, Page Up/Down step the document; Esc and Ctrl+W close.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The pair has changed: the pictures and the numbers follow at once.
    void Show();
    QPointer<CChildFrame> m_pFrame;
    QPointer<CComparePair> m_pPair;
    CCompareCanvas* m_pCanvas;
    QLabel* m_pStatus;
    QAbstractButton* m_pModes[3];
};
