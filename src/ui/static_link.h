#pragma once
// A text label that works as a hyperlink: underlined, blue until its target
// has been opened and purple after, with the pointing-hand cursor. A click
// opens the target with the desktop's URL handler, or beeps when that fails.
#include <QColor>
#include <QLabel>
#include <optional>

class CStaticLink : public QLabel {
    Q_OBJECT
public:
    static inline const QColor kUnvisitedColor{0, 0, 255};
    static inline const QColor kVisitedColor{128, 0, 128};

    explicit CStaticLink(QWidget* parent = nullptr);

    // What a click opens; the label's text when left empty.
    QString m_target;
    QColor m_textColor = kUnvisitedColor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Only a plain text label is drawn as a link; one with a frame or a
    // picture keeps the label's own painting.
    bool IsPlainText() const;

    // Underlined copy of the label's font, made at the first paint.
    std::optional<QFont> m_underlineFont;
};
