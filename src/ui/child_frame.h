#pragma once
// The document window: one view of one document, and the texts of the three
// status panes while it is active.
#include <QMdiSubWindow>
#include <QPoint>
#include <QPointer>
#include <memory>

#include "app/command_router.h"

class CCompareWindow;
class CVantrelDoc;
class CVantrelView;

class CChildFrame : public QMdiSubWindow, public CCmdTarget {
    Q_OBJECT
public:
    // Takes the document; creates its view.
    explicit CChildFrame(std::unique_ptr<CVantrelDoc> document);
    ~CChildFrame() override;

    CVantrelDoc* GetActiveDocument() const { return m_pDocument.get(); }
    CVantrelView* GetActiveView() const { return m_pView; }
    // The window title follows the document's title.
    void OnUpdateFrameTitle();
    // A point of the displayed picture as a position in the picture, or (-1, -1).
    QPoint MapToPicture(int a, int b) const;
    // Compare with Reference (Ctrl+R): asks for the reference, then shows the pair.
    void OnCompareWithReference();
    // The compare window of the document's reference, opened or raised; null without a reference.
    CCompareWindow* ShowCompareWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<CVantrelDoc> m_pDocument;
    CVantrelView* m_pView;
    QPointer<CCompareWindow> m_pCompareWindow;
};
