/*
 * Runs jobs one after another per key without a thread per key. The first job of an idle key goes
 * to the executor, and later ones join that key's list, which the same drain() call works through.
 */
#include "Quorvel/editor/rendering/preview/KeyedSerialWork.h"

#include "platform/foundation/BlockingExecutor.h"

#include <QHash>

#include <deque>
#include <mutex>

namespace quorvel {

struct KeyedSerialWork::State {
    explicit State(BlockingExecutor &on) : executor(on) {}
    BlockingExecutor &executor; // the process's own executors live as long as the process
    mutable std::mutex mutex;
    // A key is present while one of its jobs runs; the list holds those waiting behind it.
    QHash<QString, std::deque<std::function<void()>>> waiting;
};

KeyedSerialWork::KeyedSerialWork() : KeyedSerialWork(BlockingExecutor::shared()) {}

KeyedSerialWork::KeyedSerialWork(BlockingExecutor &executor) : m_state(std::make_shared<State>(executor)) {}

void KeyedSerialWork::post(const QString &key, std::function<void()> job)
{
    {
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->waiting.find(key);
        if (it != m_state->waiting.end()) {
            it->push_back(std::move(job));
            return;
        }
        // The empty list marks the key as busy, so a job posted from now on queues instead of
        // starting a second drain.
        m_state->waiting.insert(key, {});
    }
    // The task holds the state itself, so posted jobs still run after this object is destroyed.
    m_state->executor.post([state = m_state, key, job = std::move(job)]() mutable { drain(state, key, std::move(job)); });
}

void KeyedSerialWork::drain(const std::shared_ptr<State> &state, const QString &key, std::function<void()> job)
{
    for (;;) {
        try {
            // Runs without the mutex, so a job may post to its own key.
            job();
        } catch (...) {
        }
        const std::lock_guard lock(state->mutex);
        const auto it = state->waiting.find(key);
        if (it == state->waiting.end() || it->empty()) {
            // Removed under the same lock as the emptiness check: a concurrent post() either
            // queues before it and is drained, or finds no key and starts a new drain.
            state->waiting.remove(key);
            return;
        }
        job = std::move(it->front());
        it->pop_front();
    }
}

int KeyedSerialWork::busyKeyCount() const
{
    const std::lock_guard lock(m_state->mutex);
    return int(m_state->waiting.size());
}

} // namespace quorvel
