#pragma once

// When the chat's floating scroll-to-latest button shows. The rule has hysteresis: a hidden
// button appears only once the reader is far from the end, a shown one goes away only once they
// are close to it again, so the button does not flicker while a reply grows. A tap hides it until
// the list has come near its end, even though the animated scroll passes larger distances.

namespace quorvel {

struct ChatScrollToLatestVisibilityReducer {
    static constexpr double nearBottomDistance = 96;
    static constexpr double showButtonDistance = 320;
    static constexpr double hideButtonDistance = 140;

    struct State {
        bool hasObservedBottomState = false;
        bool isScrolledToBottom = true;
        bool shouldShowButton = false;
        bool suppressShowUntilNearBottomAfterTap = false;

        bool operator==(const State &) const = default;
    };

    static constexpr State initial() { return {}; }
    // The state after the observer reports `distanceToBottom` (never negative).
    static State reduce(const State &state, double distanceToBottom);
    // The state right after the button is tapped.
    static State tapped(const State &state);
};

} // namespace quorvel
