#pragma once

#include "platform/foundation/BlockingWait.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ThreadHop.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace quorvel {

// An exactly-once resumer: the first resume() or fail() settles it and wakes every waiter; any
// later call is ignored and returns false. Copies share one state, so a deadline timer, a reply
// handler and a cancellation callback can race to settle the same wait. Awaitable from
// coroutines (resumed on their own thread) and blockable from any thread.
template <typename T = void>
class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    // What a blocking wait with a deadline yields: the value, or nothing once the deadline passed.
    using TimedResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<Stored>>;

    OneShot() : m_state(std::make_shared<State>()) {}

    bool resume() const
        requires std::is_void_v<T>
    {
        return m_state->settle(std::monostate{}, nullptr);
    }

    bool resume(Stored value) const
        requires(!std::is_void_v<T>)
    {
        return m_state->settle(std::move(value), nullptr);
    }

    bool fail(std::exception_ptr error) const { return m_state->settle(std::nullopt, std::move(error)); }

    template <typename Error>
        requires std::is_base_of_v<std::exception, std::decay_t<Error>>
    bool fail(Error &&error) const
    {
        return fail(std::make_exception_ptr(std::forward<Error>(error)));
    }

    bool isSettled() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->settled;
    }

    // Completes with the value, or throws the error, on the awaiting coroutine's thread.
    QCoro::Task<T> wait() const { return waitOn(m_state); }

    // The same, awaited in place (`co_await shot` on a OneShot the coroutine holds): no task and
    // no frame of its own between the waiter and the settling side. A temporary is refused, as
    // the awaiter keeps nothing alive.
    struct Awaiter;
    Awaiter operator co_await() const & { return Awaiter{m_state.get()}; }
    Awaiter operator co_await() const && = delete;

    // The same, except that cancelling `token` first settles it with CancelledError: the wait
    // ends at once, and whatever was to settle it later is ignored.
    QCoro::Task<T> wait(CancellationToken token) const { return waitOn(m_state, std::move(token)); }

    T waitBlocking() const
    {
        std::unique_lock lock(m_state->mutex);
        m_state->settledChanged.wait(lock, [&] { return m_state->settled; });
        return m_state->result();
    }

    TimedResult waitBlocking(const Deadline &deadline) const
    {
        std::unique_lock lock(m_state->mutex);
        if (!detail::waitBlocking(lock, m_state->settledChanged, m_state, deadline,
                                  [&] { return m_state->settled; }))
            return TimedResult{};
        if constexpr (std::is_void_v<T>) {
            m_state->result();
            return true;
        } else {
            return m_state->result();
        }
    }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        ThreadHop hop;
    };

    // Nearly every wait has one waiter: it is kept in place, further ones in a list.
    struct Waiters {
        std::optional<Waiter> first;
        std::vector<Waiter> more;

        void add(Waiter waiter)
        {
            if (!first)
                first = std::move(waiter);
            else
                more.push_back(std::move(waiter));
        }
        template <typename Visit>
        void forEach(Visit &&visit)
        {
            if (first)
                visit(*first);
            for (Waiter &waiter : more)
                visit(waiter);
        }
    };

    struct State {
        std::mutex mutex;
        std::condition_variable settledChanged;
        bool settled = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        Waiters waiters;

        bool settle(std::optional<Stored> newValue, std::exception_ptr newError)
        {
            Waiters woken;
            {
                std::lock_guard lock(mutex);
                if (settled)
                    return false;
                settled = true;
                value = std::move(newValue);
                error = std::move(newError);
                // A resumption for another thread is queued before the lock goes: a cancellation
                // that finds the state settled then knows the waiter's wake is already queued,
                // so the owner's teardown, which runs its thread's queue, ends the frame.
                waiters.forEach([&](Waiter &waiter) {
                    if (waiter.hop.wouldPostFromHere())
                        waiter.hop.post([handle = waiter.handle] { handle.resume(); });
                    else
                        woken.add(std::move(waiter));
                });
                waiters = {};
            }
            settledChanged.notify_all();
            woken.forEach([](Waiter &waiter) { waiter.hop.resumeOrPost([handle = waiter.handle] { handle.resume(); }); });
            return true;
        }

        // Several waiters each get a copy; a move-only value goes to the one waiter there is.
        T result()
        {
            if (error)
                std::rethrow_exception(error);
            if constexpr (std::is_void_v<T>)
                return;
            else if constexpr (std::is_copy_constructible_v<T>)
                return *value;
            else
                return std::move(*value);
        }
    };

    std::shared_ptr<State> m_state;

public:
    // Trivially destructible on purpose: it must own nothing (docs/building.md says why); the
    // OneShot awaited, or waitOn's parameter, keeps the state alive.
    struct Awaiter {
        State *state;

        bool await_ready() const
        {
            std::lock_guard lock(state->mutex);
            return state->settled;
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            ThreadHop hop = ThreadHop::current();
            std::lock_guard lock(state->mutex);
            if (state->settled)
                return false;
            state->waiters.add(Waiter{handle, std::move(hop)});
            return true;
        }

        T await_resume()
        {
            std::lock_guard lock(state->mutex);
            return state->result();
        }
    };

private:
    static QCoro::Task<T> waitOn(std::shared_ptr<State> state)
    {
        Awaiter awaiter{state.get()};
        co_return co_await awaiter;
    }

    static QCoro::Task<T> waitOn(std::shared_ptr<State> state, CancellationToken token)
    {
        CancellationRegistration onCancel(token, [weak = std::weak_ptr<State>(state)] {
            if (const std::shared_ptr<State> cancelled = weak.lock())
                cancelled->settle(std::nullopt, std::make_exception_ptr(CancelledError()));
        });
        Awaiter awaiter{state.get()};
        // A value that arrived just before the cancellation, and reached this frame after it,
        // is dropped too: the owner that cancelled is going, and the frame must not go on.
        if constexpr (std::is_void_v<T>) {
            co_await awaiter;
            if (token.isCancelled())
                throw CancelledError();
        } else {
            T result = co_await awaiter;
            if (token.isCancelled())
                throw CancelledError();
            co_return std::move(result);
        }
    }
};

} // namespace quorvel
