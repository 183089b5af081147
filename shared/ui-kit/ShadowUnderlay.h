#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvel {

// Paints a widget's shadow (or glow) beside it, on a transparent sibling stacked just under it, so
// the whole blur shows round the widget while the widget's own frame stays its visible body: a
// card lines up with the page column and a button with its neighbours. With `climbsForRoom`, when
// the parent has no room for the whole blur or clips to a mask, the underlay stands in the nearest
// ancestor that has room, under the branch that holds the widget, but never out of what a scroll
// area scrolls; only for parents that draw no ground of their own, which would hide it. It follows the widget's place, size, visibility and
// parent (and those of the ancestors in between), and takes no clicks. Without a parent there is
// nowhere to cast and nothing is drawn.
class ShadowUnderlay : public QWidget {
    Q_OBJECT
public:
    // `room` says how far the shadow reaches past the widget on each side; `paint` draws it on a
    // painter in the widget's own coordinates.
    ShadowUnderlay(QWidget *host, std::function<QMargins()> room, std::function<void(QPainter &)> paint,
                   bool climbsForRoom = false);

    // Call when the shadow changes (a hover or a press moving it).
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow();

    QPointer<QWidget> m_host;
    std::function<QMargins()> m_room;
    std::function<void(QPainter &)> m_paint;
    bool m_climbsForRoom = false;
    QList<QPointer<QWidget>> m_between; // the ancestors between the widget and the underlay's parent
};

} // namespace quorvel
