#pragma once
// The window of a strip check: the summary as `read` prints it, a plot of
// strip number against picture with faults and the picture on screen marked,
// with a reference the plots of PSNR and SSIM, and the list of fault places;
// a click on a plot or the list shows that picture in the document's window
// (and its pair in the compare window). It closes with the document.
#include <cstdint>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/check_strips.h"

class CChildFrame;
class QListWidget;
class QTextEdit;

// A value of each picture against the picture: the frame, the axes and the
// marker of the picture on screen; a click names the picture under it.
class CPicturePlot : public QWidget {
    Q_OBJECT
public:
    CPicturePlot(int pictures, QWidget* parent);
    // The picture (1-based) under a point of the plot, or 0.
    int PictureAt(int x) const;
    // The picture marked as the one on screen (1-based), 0 for none.
    void SetCurrent(int picture);
    int Current() const { return m_nCurrent; }

signals:
    void PictureClicked(int picture);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    QRect PlotArea() const;
    // The x of picture index i (0-based).
    double XOf(int i) const;
    // The background, frame, axis titles, the end values of both axes, and the marker.
    void PaintAxes(QPainter& painter, const QString& title, const QString& low, const QString& high) const;
    int m_nPictures;

private:
    int m_nCurrent = 0;
};

class CStripPlot : public CPicturePlot {
    Q_OBJECT
public:
    CStripPlot(const StripCheck& check, QWidget* parent);
    QSize sizeHint() const override { return {640, 320}; }
    // The numbers at the foot and the top of its axis.
    int64_t Low() const { return m_nLow; }
    int64_t High() const { return m_nHigh; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Unwrapped, so that a sequence longer than the strip counts rises on.
    std::vector<std::optional<int64_t>> m_numbers;
    std::vector<CStripSequence::Step> m_steps;
    int64_t m_nLow = 0, m_nHigh = 0;  // the numbers shown
};

// PSNR or SSIM of each picture against its reference picture, a line broken
// where a picture has no pair; +infinity (identical) at the top.
class CQualityPlot : public CPicturePlot {
    Q_OBJECT
public:
    CQualityPlot(const std::vector<double>& values, const QString& title, int decimals, QWidget* parent);
    const std::vector<double>& Values() const { return m_values; }
    QSize sizeHint() const override { return {640, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> m_values;
    QString m_strTitle;
    int m_nDecimals;
    double m_dLow = 0, m_dHigh = 1;  // of the finite values
};

class CCheckStripsWindow : public QWidget {
    Q_OBJECT
public:
    // Titled "Check Strips - name"; clicks go to the document of frame while it is open.
    CCheckStripsWindow(CChildFrame* frame, const QString& name, const StripCheck& check, QWidget* parent);
    QString SummaryText() const;
    QTextEdit* Summary() const { return m_pSummary; }
    CStripPlot* Plot() const { return m_pPlot; }
    // With a reference: the PSNR and SSIM plots; null without.
    CQualityPlot* PsnrPlot() const { return m_pPsnr; }
    CQualityPlot* SsimPlot() const { return m_pSsim; }
    // One line per fault place; each holds its picture as Qt::UserRole.
    QListWidget* Faults() const { return m_pFaults; }
    // Makes the picture current in the document's window.
    void GoToPicture(int picture);

protected:
    // Esc and Ctrl+W close it.
    void keyPressEvent(QKeyEvent* event) override;
    // Every repaint of the document's view may show another picture: the marker follows.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FollowCurrentPicture();
    QPointer<CChildFrame> m_pFrame;
    QTextEdit* m_pSummary;
    CStripPlot* m_pPlot;
    CQualityPlot* m_pPsnr = nullptr;
    CQualityPlot* m_pSsim = nullptr;
    QListWidget* m_pFaults;
};
