#pragma once
// The window of a strip check: the summary as `read` prints it and a plot of
// strip number against picture, faults marked; a click on the plot shows that
// picture in the document's window.
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/check_strips.h"

class CChildFrame;
class QPlainTextEdit;

class CStripPlot : public QWidget {
    Q_OBJECT
public:
    CStripPlot(const StripCheck& check, QWidget* parent);
    // The picture (1-based) under a point of the plot, or 0.
    int PictureAt(int x) const;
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
};

class CCheckStripsWindow : public QWidget {
    Q_OBJECT
public:
    // Titled "Check Strips - name"; clicks go to the document of frame while it is open.
    CCheckStripsWindow(CChildFrame* frame, const QString& name, const StripCheck& check, QWidget* parent);
    QString SummaryText() const;
    CStripPlot* Plot() const { return m_pPlot; }
    // Makes the picture current in the document's window.
    void GoToPicture(int picture);

private:
    QPointer<CChildFrame> m_pFrame;
    QPlainTextEdit* m_pSummary;
    CStripPlot* m_pPlot;
};
