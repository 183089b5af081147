#pragma once

#include <functional>
#include <vector>

namespace quorvel {

// The turn of one event handler that the event loop called directly, as a scope on that
// handler's stack. Work that ThreadHop posts to this same thread while the turn lasts is kept
// rather than queued on the loop, and runs as the turn ends: after the handler's own work and
// after what the loop had queued for this thread before, in the order it was posted. A
// coroutine that a socket handler wakes thus resumes within the same turn of the loop (no
// wake-up write, no second poll), and still never inside the frames that woke it.
//
// Only for a handler whose stack holds nothing of its own once the scope ends (the scope is its
// first local): what runs then runs as it would from the loop. Turns nest as event loops do: a
// handler that a nested loop calls inside another's turn keeps work of its own, and what the
// outer turn kept before runs at the inner turn's end, as a nested loop runs queued work.
class [[nodiscard]] HandlerTurn {
public:
    HandlerTurn();
    ~HandlerTurn();
    HandlerTurn(const HandlerTurn &) = delete;
    HandlerTurn &operator=(const HandlerTurn &) = delete;

    // Keeps `work` for the end of the calling thread's current turn; false, with `work` left
    // alone, when the thread is in no turn. ThreadHop's side.
    static bool keep(std::function<void()> &work);
    // Runs, at once, what the calling thread's turns have kept; a teardown that runs its
    // thread's queued work calls it. ThreadHop's side.
    static void runKept();
};

} // namespace quorvel
