#pragma once

#include <QLabel>
#include <QTextDocument>

namespace quorvel {

// A label whose lines wrap at word boundaries and, where a single word is wider than the line,
// inside that word: a long address or an unbroken run of characters wraps instead of running
// past the edge, so nothing of the text is cut off. Links in rich text report through
// linkActivated, as a label's do, and the pointer turns into a hand over them. A text set later
// through QLabel::setText() is laid out and drawn in the same way.
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    WrappingLabel(const QString &text, Qt::TextFormat format, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The frame, a style sheet's border and the margin around the text, across and down.
    QSize chrome() const;
    // Where the text is laid out: the contents less the label's margin.
    QRect textArea() const;
    // The text laid out at `width`.
    QTextDocument &laidOut(qreal width) const;
    // The document holds the label's current text.
    void syncDocument() const;
    QString anchorAt(const QPoint &position) const;

    mutable QTextDocument m_document;
    mutable QString m_documentText;
    QString m_pressedAnchor;
};

} // namespace quorvel
