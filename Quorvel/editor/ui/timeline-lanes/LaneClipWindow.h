#pragma once

#include <limits>

namespace quorvel {

// The stretch of the lanes, in lane x (a clip at time t lies at t × pixels per second), whose
// clips get layers. It reaches a view's width past each side of what is shown, so a scroll of up
// to half a view keeps it and lays nothing out again, and a zoom lays out what is in view, not
// the whole timeline. A view that is not shown anywhere has the whole of it.
struct LaneClipWindow {
    double left = -std::numeric_limits<double>::infinity();
    double right = std::numeric_limits<double>::infinity();

    bool operator==(const LaneClipWindow &) const = default;

    bool isUnbounded() const { return left == -std::numeric_limits<double>::infinity(); }

    // Whether a clip drawn from `x` over `width` meets the window.
    bool meets(double x, double width) const { return x + width >= left && x <= right; }

    // The window for a view showing lane x from `shownLeft` to `shownRight`: this one while it
    // still reaches half a view past both sides, else a new one a view wider on each side.
    LaneClipWindow following(double shownLeft, double shownRight) const
    {
        const double view = shownRight - shownLeft;
        if (!(view > 0))
            return {};
        if (!isUnbounded() && left <= shownLeft - view / 2 && right >= shownRight + view / 2)
            return *this;
        return {shownLeft - view, shownRight + view};
    }
};

} // namespace quorvel
