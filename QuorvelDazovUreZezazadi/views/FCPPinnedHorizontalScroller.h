#pragma once

// A strip that scrolls only sideways, pinned to the top-left of its area, with a scroller that
// always takes room below the content. Mainly vertical wheel gestures go on to the enclosing
// view instead of being swallowed by the strip. A trackpad pushing past either end stretches the
// row beyond it, and the row springs back when the fingers lift.

#include "shared/ui-kit/KitAnimation.h"

#include <QScrollArea>
#include <QTimer>

namespace quorvel {

// Whether a wheel gesture is mainly vertical and so belongs to the enclosing view; equal
// deltas scroll the strip.
bool forwardsWheelToNextResponder(QPointF delta);

// The room a scroller takes below content that scrolls sideways.
int legacyScrollerWidth();

// A scroll view whose scroller never floats over the content and which passes mainly vertical
// wheel gestures on.
class FCPLegacyScrollerScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit FCPLegacyScrollerScrollView(QWidget *parent = nullptr);

protected:
    // Hosts `content` over the panel's own background, without a fill of its own.
    void setTransparentWidget(QWidget *content);
    void wheelEvent(QWheelEvent *event) override;
    // The gesture's deltas, precise where the device gives them.
    static QPointF wheelDelta(const QWheelEvent *event);
    // Scrolls by the gesture; a precise gesture pushed past an end stretches the strip beyond it
    // and lets go when the gesture ends.
    void scrollSideways(QPointF delta, bool precise = false, Qt::ScrollPhase phase = Qt::NoScrollPhase);
    // Hands the gesture to the nearest vertical-only scroll view above, else to the parent.
    void forwardToEnclosing(QWheelEvent *event);

private:
    // Springs the strip back to its end once the gesture lets go.
    void springBack();
    // Places the content at the scroll position, shifted by the current stretch.
    void placeContent();

    // How far the content is drawn beyond an end: positive past the start, negative past the end.
    AnimatedValue m_overscroll;
    QTimer m_springFrames;
};

class FCPPinnedHorizontalScroller : public FCPLegacyScrollerScrollView {
    Q_OBJECT
public:
    explicit FCPPinnedHorizontalScroller(QWidget *content, QWidget *parent = nullptr);

    // Hosts new content, sized to its own fitting size at the top-left corner.
    void setContent(QWidget *content);
    // Re-sizes the hosted content after it changed inside.
    void contentChanged();
};

} // namespace quorvel
