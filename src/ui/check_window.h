#pragma once
// The window of a strip check: the summary as `read` prints it, a plot of
// strip number against picture with faults and the picture on screen marked,
// and the list of fault places; a click on the plot or the list shows that
// picture in the document's window. It closes with the document.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/check_strips.h"

class CChildFrame;
class QListWidget;
class QTextEdit;

class CStripPlot : public QWidget {
    Q_OBJECT
public:
    CStripPlot(const StripCheck& check, QWidget* parent);
    // The picture (1-based) under a point of the plot, or 0.
    int PictureAt(int x) const;
    // The picture marked as the one on screen (1-based), 0 for none.
    void SetCurrent(int picture);
    int Current() const { return m_nCurrent; }
    QSize sizeHint() const override { return {640, 320}; }

signals:
    void PictureClicked(int picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QRect PlotArea() const;
    std::vector<CStripReader::Reading> m_readings;
    std::vector<CStripSequence::Step> m_steps;
    int m_nLow = 0, m_nHigh = 0;  // the strip numbers shown
    int m_nCurrent = 0;
};

class CCheckStripsWindow : public QWidget {
    Q_OBJECT
public:
    // Titled "Check Strips - name"; clicks go to the document of frame while it is open.
    CCheckStripsWindow(CChildFrame* frame, const QString& name, const StripCheck& check, QWidget* parent);
    QString SummaryText() const;
    QTextEdit* Summary() const { return m_pSummary; }
    CStripPlot* Plot() const { return m_pPlot; }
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
    QListWidget* m_pFaults;
};
