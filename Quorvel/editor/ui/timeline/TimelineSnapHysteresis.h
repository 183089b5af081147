#pragma once

#include <QList>

#include <optional>

namespace quorvel {

// Keeps a dragged clip's snap steady while the pointer jitters: a guide is captured within 6
// points of the clip's start or end, kept while that edge stays within 10 points, and handed to
// another guide only when that one is more than 3 points closer. Points become seconds at the
// snapshot's pixels per second.
struct TimelineSnapHysteresis {
    struct Choice {
        double guideTime = 0;
        bool snapsStartEdge = false; // false: the clip's end sits on the guide
        bool operator==(const Choice &) const = default;
    };
    struct Snap {
        double start = 0;     // the snapped start, never below 0
        double guideTime = 0; // where the guide line is drawn
        bool operator==(const Snap &) const = default;
    };

    static constexpr double capturePoints = 6;
    static constexpr double releasePoints = 10;
    static constexpr double switchMarginPoints = 3;

    std::optional<Choice> current;

    // One snapping step for a clip proposed at `start` lasting `duration`, against the guides in
    // the order the lanes list them. Nothing snaps (and the choice stays) at a scale of 0 or less.
    std::optional<Snap> step(double start, double duration, const QList<double> &guideTimes, double pixelsPerSecond);
    void clear() { current.reset(); }
};

} // namespace quorvel
