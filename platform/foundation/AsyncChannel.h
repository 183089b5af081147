#pragma once

#include "platform/foundation/BlockingWait.h"
#include "platform/foundation/OneShot.h"

#include <deque>
#include <functional>

namespace quorvel {

enum class AsyncChannelTermination {
    finished,  // a producer called finish()
    cancelled, // the consumer stopped listening or went away
};

// An unbounded stream from any number of producers to one consumer. It ends exactly once:
// finish() or finish(error) by a producer, or cancel() (or destruction) by the consumer.
// Elements sent after the end are dropped. The producers' onTermination callback tells them
// when to stop producing.
//
//     AsyncChannel<Event> events;
//     auto sender = events.sender();            // copy into producers, any thread
//     sender.send(event); sender.finish();
//     while (auto event = co_await events.next()) { ... }
template <typename T>
class AsyncChannel {
    struct State;

public:
    // The producer side; copies share the channel.
    class Sender {
    public:
        // Returns false, and drops the element, once the channel has ended.
        bool send(T element) const { return m_state->send(std::move(element)); }
        // Only the first end counts; returns whether this call ended the channel.
        bool finish() const { return m_state->end(nullptr, AsyncChannelTermination::finished); }
        bool finish(std::exception_ptr error) const
        {
            return m_state->end(std::move(error), AsyncChannelTermination::finished);
        }
        bool isEnded() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->ended;
        }
        // Runs once when the channel ends, on the thread that ends it; at once if it has ended.
        void onTermination(std::function<void(AsyncChannelTermination)> callback) const
        {
            m_state->addTerminationCallback(std::move(callback));
        }

    private:
        friend class AsyncChannel;
        explicit Sender(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    AsyncChannel() : m_state(std::make_shared<State>()) {}
    ~AsyncChannel()
    {
        if (m_state)
            cancel();
    }
    AsyncChannel(AsyncChannel &&) noexcept = default;
    AsyncChannel &operator=(AsyncChannel &&other) noexcept
    {
        if (this != &other) {
            if (m_state)
                cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncChannel(const AsyncChannel &) = delete;
    AsyncChannel &operator=(const AsyncChannel &) = delete;

    Sender sender() const { return Sender(m_state); }

    // The next element in order; nothing once the channel has ended and its elements are read.
    // A channel finished with an error throws it once, after the elements sent before it.
    QCoro::Task<std::optional<T>> next() const { return nextOn(m_state); }

    // The same for threads without an event loop; also nothing once `deadline` passes.
    std::optional<T> nextBlocking(const std::optional<Deadline> &deadline = std::nullopt) const
    {
        std::unique_lock lock(m_state->mutex);
        if (!detail::waitBlocking(lock, m_state->changed, m_state, deadline,
                                  [&] { return !m_state->buffer.empty() || m_state->ended; }))
            return std::nullopt;
        return m_state->takeAvailable();
    }

    // Stops listening: drops what is buffered and tells the producers.
    void cancel() const { m_state->end(nullptr, AsyncChannelTermination::cancelled); }

    // Cancels the channel once `token` is cancelled: every next() then completes with nothing.
    // Bound to its owner's TaskScope, the channel closes on the owner's teardown.
    void closeOnCancel(CancellationToken token) const
    {
        token.onCancel([weak = std::weak_ptr<State>(m_state)] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->end(nullptr, AsyncChannelTermination::cancelled);
        });
    }

    bool isEnded() const { return sender().isEnded(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<T> buffer;
        std::deque<OneShot<std::optional<T>>> waiters;
        bool ended = false;
        std::exception_ptr error;
        std::optional<AsyncChannelTermination> termination;
        std::vector<std::function<void(AsyncChannelTermination)>> terminationCallbacks;

        bool send(T element)
        {
            std::optional<OneShot<std::optional<T>>> waiter;
            {
                std::lock_guard lock(mutex);
                if (ended)
                    return false;
                if (waiters.empty()) {
                    buffer.push_back(std::move(element));
                } else {
                    waiter = std::move(waiters.front());
                    waiters.pop_front();
                }
            }
            if (waiter)
                waiter->resume(std::optional<T>(std::move(element)));
            else
                changed.notify_one();
            return true;
        }

        bool end(std::exception_ptr endError, AsyncChannelTermination reason)
        {
            std::deque<OneShot<std::optional<T>>> woken;
            std::vector<std::function<void(AsyncChannelTermination)>> callbacks;
            std::deque<T> dropped;
            bool endedNow = false;
            {
                std::lock_guard lock(mutex);
                if (reason == AsyncChannelTermination::cancelled)
                    dropped.swap(buffer);
                if (!ended) {
                    endedNow = true;
                    ended = true;
                    error = std::move(endError);
                    termination = reason;
                    woken.swap(waiters);
                    callbacks.swap(terminationCallbacks);
                }
            }
            if (!endedNow)
                return false;
            changed.notify_all();
            // Waiters exist only while the buffer is empty: the first one takes the error.
            std::exception_ptr pendingError;
            if (!woken.empty()) {
                std::lock_guard lock(mutex);
                pendingError = std::exchange(error, nullptr);
            }
            for (auto &waiter : woken) {
                if (pendingError)
                    waiter.fail(std::exchange(pendingError, nullptr));
                else
                    waiter.resume(std::nullopt);
            }
            for (auto &callback : callbacks)
                callback(reason);
            return true;
        }

        void addTerminationCallback(std::function<void(AsyncChannelTermination)> callback)
        {
            std::optional<AsyncChannelTermination> reason;
            {
                std::lock_guard lock(mutex);
                if (!termination) {
                    terminationCallbacks.push_back(std::move(callback));
                    return;
                }
                reason = termination;
            }
            callback(*reason);
        }

        // Under the mutex, once an element is buffered or the channel has ended.
        std::optional<T> takeAvailable()
        {
            if (!buffer.empty()) {
                T element = std::move(buffer.front());
                buffer.pop_front();
                return element;
            }
            if (error)
                std::rethrow_exception(std::exchange(error, nullptr));
            return std::nullopt;
        }
    };

    static QCoro::Task<std::optional<T>> nextOn(std::shared_ptr<State> state)
    {
        OneShot<std::optional<T>> waiter;
        {
            std::lock_guard lock(state->mutex);
            if (!state->buffer.empty() || state->ended)
                co_return state->takeAvailable();
            state->waiters.push_back(waiter);
        }
        co_return co_await waiter.wait();
    }

    std::shared_ptr<State> m_state;
};

} // namespace quorvel
