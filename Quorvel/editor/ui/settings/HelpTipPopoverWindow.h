#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace quorvel {

// The window of a help tip popover: the tip's body on a rounded panel whose arrow points at the
// view the tip explains. The popover opens below the view, its arrow on the top edge; where the
// screen has no room below and enough above, it opens above with the arrow on the bottom edge.
// It keeps to the screen (or to the view's window where that reaches past the screen) with its
// arrow still on the view's centre; beside a view with room on neither side it lies over the
// view's lower part. A frameless tool window that takes no focus, so the editor
// keeps the keyboard; the window is shaped to the panel and arrow.
class HelpTipPopoverWindow : public QWidget {
    Q_OBJECT
public:
    enum class ArrowEdge { top, bottom };

    static constexpr int arrowHeight = 8;  // from the panel's edge to the tip, which touches the view
    static constexpr int arrowWidth = 16;  // at the panel's edge
    static constexpr int cornerRadius = 10;
    static constexpr int screenMargin = 6; // kept free between the popover and the area's edges

    // Takes `body` as its only child; `parent` is the window it floats over.
    HelpTipPopoverWindow(QWidget *body, QWidget *parent);

    QWidget *body() const { return m_body; }
    ArrowEdge arrowEdge() const { return m_edge; }
    // Where the arrow's tip is, in the window's coordinates.
    QPoint arrowTip() const;

    // Sizes the popover to its body and places it beside `view`.
    void placeBeside(const QWidget &view);

    // The panel and its arrow in the window's coordinates.
    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setArrowEdge(ArrowEdge edge);

    QPointer<QWidget> m_body;
    ArrowEdge m_edge = ArrowEdge::top;
    int m_arrowX = 0; // the tip's x in the window
};

} // namespace quorvel
