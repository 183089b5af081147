#pragma once

#include "platform/foundation/CancellationToken.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace quorvel {

// The turns of the agents' media tools at the machine's few places for them, handed out first
// come, first served, one run at a time: each command of a batch takes a turn of its own, so a
// batch of thousands of commands goes in turn with every other request's and never holds a place
// another waits for.
class MediaToolTurns {
public:
    explicit MediaToolTurns(int places);
    MediaToolTurns(const MediaToolTurns &) = delete;
    MediaToolTurns &operator=(const MediaToolTurns &) = delete;

    // Waits for this caller's turn; the turn lasts as long as the handle does. Nothing when the
    // token is cancelled before the turn came.
    std::shared_ptr<void> take(const CancellationToken &cancellation);

private:
    struct Waiter {
        bool granted = false;
        bool cancelled = false;
    };
    void giveBack();

    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_free;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
};

} // namespace quorvel
