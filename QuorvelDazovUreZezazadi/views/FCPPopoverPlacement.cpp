#include "QuorvelDazovUreZezazadi/views/FCPPopoverPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorvel {

namespace {

// A start along one axis that keeps a length of `length` inside [low, high).
int keptInside(int start, int length, int low, int high) { return std::clamp(start, low, std::max(low, high - length)); }

// The preferred side when the popover fits there, else the opposite side when it fits there,
// else the preferred side, moved back onto the screen.
int flipped(int preferred, int opposite, int length, int low, int high)
{
    if (preferred >= low && preferred + length <= high)
        return preferred;
    if (opposite >= low && opposite + length <= high)
        return opposite;
    return keptInside(preferred, length, low, high);
}

} // namespace

QPoint popoverPosition(const QRect &anchor, const QSize &size, const QRect &screen, FCPPopoverEdge edge, int gap)
{
    const bool below = edge == FCPPopoverEdge::below;
    QPoint place = below ? QPoint(anchor.left(), anchor.bottom() + 1 + gap) : QPoint(anchor.right() + 1 + gap, anchor.top());
    if (screen.isEmpty())
        return place;
    const int right = screen.right() + 1;
    const int bottom = screen.bottom() + 1;
    if (below) {
        place.setX(keptInside(place.x(), size.width(), screen.left(), right));
        place.setY(flipped(place.y(), anchor.top() - gap - size.height(), size.height(), screen.top(), bottom));
    } else {
        place.setX(flipped(place.x(), anchor.left() - gap - size.width(), size.width(), screen.left(), right));
        place.setY(keptInside(place.y(), size.height(), screen.top(), bottom));
    }
    return place;
}

void placePopover(QWidget *popover, const QWidget *anchor, FCPPopoverEdge edge)
{
    const QRect onScreen(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen *screen = anchor->screen();
    popover->move(popoverPosition(onScreen, popover->size(), screen ? screen->availableGeometry() : QRect(), edge));
}

} // namespace quorvel
