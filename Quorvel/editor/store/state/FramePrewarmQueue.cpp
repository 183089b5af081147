#include "Quorvel/editor/store/state/FramePrewarmQueue.h"

#include "platform/foundation/BlockingExecutor.h"

#include <deque>
#include <mutex>

namespace quorvel {

struct FramePrewarmQueue::State {
    std::mutex mutex;
    std::deque<std::function<void()>> pending;
    int running = 0;
    int maxRunning = 1;
    std::size_t maxPending = 1;
};

void FramePrewarmQueue::drain(const std::shared_ptr<State> &state)
{
    for (;;) {
        std::function<void()> job;
        {
            const std::lock_guard lock(state->mutex);
            if (state->pending.empty()) {
                --state->running;
                return;
            }
            job = std::move(state->pending.back());
            state->pending.pop_back();
        }
        // A failed load only leaves a frame uncached; the queue goes on.
        try {
            job();
        } catch (...) {
        }
    }
}

FramePrewarmQueue::FramePrewarmQueue(int maxRunning, int maxPending) : m_state(std::make_shared<State>())
{
    m_state->maxRunning = std::max(maxRunning, 1);
    m_state->maxPending = std::size_t(std::max(maxPending, 1));
}

void FramePrewarmQueue::enqueue(std::function<void()> job)
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->pending.push_back(std::move(job));
        if (m_state->pending.size() > m_state->maxPending)
            m_state->pending.pop_front();
        if (m_state->running >= m_state->maxRunning)
            return;
        ++m_state->running;
    }
    // Loading ahead takes only the cores nothing else wants: a frame the user waits on comes first.
    // Each load waits for its decode on a thread of the idle class, which a busy machine may hold
    // for long: beside the utility executor, whose other work someone waits for.
    BlockingExecutor::besideIdle().post([state = m_state] { drain(state); });
}

} // namespace quorvel
