/*
 * Hands frame requests to the loader while slots are free and queues the rest. Each finished
 * extraction answers its caller, then passes its slot to the oldest waiting request. The shared
 * State is held by the running completions, so it outlives the scheduler while work is under way.
 */
#include "Quorvel/editor/rendering/preview/FrameScheduler.h"

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "platform/foundation/OneShot.h"

#include <deque>
#include <mutex>

namespace quorvel {

struct FrameScheduler::State : std::enable_shared_from_this<State> {
    struct Pending {
        Request request;
        OneShot<ExtractionAttempt> done;
    };

    std::weak_ptr<PreviewFrameLoader> loader;
    int maxConcurrency = kMaxConcurrency;
    mutable std::mutex mutex; // guards the two fields below
    int active = 0;
    std::deque<Pending> queue;

    // Starts `pending` (its slot already counted in `active`).
    void start(Pending pending)
    {
        const std::shared_ptr<PreviewFrameLoader> strong = loader.lock();
        if (!strong) {
            pending.done.resume(ExtractionFailure::cancelled());
            // Passes the slot on, so the requests queued behind a vanished loader are answered
            // too.
            complete();
            return;
        }
        const Request &r = pending.request;
        // The completion holds the loader until the attempt has answered.
        strong->performExtractionAttempt(r.contentHash, r.assetURL, r.timeSeconds, r.cacheKey, r.supersedeKey, r.requestToken,
                                         [self = shared_from_this(), strong, done = pending.done](ExtractionAttempt result) {
                                             done.resume(std::move(result));
                                             self->complete();
                                         });
    }

    // Frees a slot and starts the oldest waiting request in it.
    void complete()
    {
        std::optional<Pending> next;
        {
            const std::lock_guard lock(mutex);
            if (queue.empty()) {
                --active;
                return;
            }
            // The slot goes straight to the next request, so `active` stays unchanged: with 16
            // running and 3 waiting, one finish leaves 16 and 2.
            next = std::move(queue.front());
            queue.pop_front();
        }
        // Runs without the mutex, because a frame found in the cache is answered at once and
        // re-enters complete() on this thread.
        start(std::move(*next));
    }
};

FrameScheduler::FrameScheduler(std::weak_ptr<PreviewFrameLoader> loader, int maxConcurrency) : m_state(std::make_shared<State>())
{
    m_state->loader = std::move(loader);
    // With a limit of 0 no request would ever start.
    m_state->maxConcurrency = std::max(1, maxConcurrency);
}

QCoro::Task<ExtractionAttempt> FrameScheduler::enqueue(Request request)
{
    State::Pending pending{std::move(request), {}};
    // Copied first, since `pending` is moved away on both paths below.
    OneShot<ExtractionAttempt> done = pending.done;
    bool startNow = false;
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->active < m_state->maxConcurrency) {
            ++m_state->active;
            startNow = true;
        } else {
            m_state->queue.push_back(std::move(pending));
        }
    }
    if (startNow)
        m_state->start(std::move(pending));
    return done.wait();
}

int FrameScheduler::activeCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->active;
}

int FrameScheduler::queuedCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return int(m_state->queue.size());
}

} // namespace quorvel
