/*
 * Computes the scroll button's next state from the previous one and the distance to the end, with
 * no state of its own. tapped() sets a suppression that reduce() lifts once the distance is at
 * most 140.
 */
#include "Quorvel/editor/ui/chat-view/ChatScrollToLatestVisibilityReducer.h"

namespace quorvel {

ChatScrollToLatestVisibilityReducer::State ChatScrollToLatestVisibilityReducer::reduce(const State &state,
                                                                                        double distanceToBottom)
{
    State next = state;
    next.isScrolledToBottom = distanceToBottom <= nearBottomDistance;
    if (state.suppressShowUntilNearBottomAfterTap) {
        next.shouldShowButton = false;
        next.suppressShowUntilNearBottomAfterTap = distanceToBottom > hideButtonDistance;
    } else {
        next.suppressShowUntilNearBottomAfterTap = false;
        // At distance 200 a shown button stays (200 > 140) and a hidden one stays hidden (200 <
        // 320), so the previous state decides between the two thresholds.
        next.shouldShowButton = state.shouldShowButton ? distanceToBottom > hideButtonDistance
                                                       : distanceToBottom >= showButtonDistance;
    }
    next.hasObservedBottomState = true;
    return next;
}

ChatScrollToLatestVisibilityReducer::State ChatScrollToLatestVisibilityReducer::tapped(const State &state)
{
    return {.hasObservedBottomState = state.hasObservedBottomState,
            .isScrolledToBottom = true,
            .shouldShowButton = false,
            .suppressShowUntilNearBottomAfterTap = true};
}

} // namespace quorvel
