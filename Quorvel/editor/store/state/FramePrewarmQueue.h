#pragma once

#include <functional>
#include <memory>

namespace quorvel {

// Runs frame prewarms on a few threads of the blocking executor, the most recent request first:
// while the user drags the playhead, the frames where it is now matter more than those it passed,
// and requests beyond `maxPending` drop the oldest waiting one.
class FramePrewarmQueue {
public:
    explicit FramePrewarmQueue(int maxRunning = 2, int maxPending = 16);
    FramePrewarmQueue(const FramePrewarmQueue &) = delete;
    FramePrewarmQueue &operator=(const FramePrewarmQueue &) = delete;

    void enqueue(std::function<void()> job);

private:
    struct State;
    // Takes the newest waiting job until none is left; the state outlives the queue while it works.
    static void drain(const std::shared_ptr<State> &state);
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
