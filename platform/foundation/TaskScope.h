#pragma once

#include "platform/foundation/AsyncJob.h"
#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quorvel {

// The coroutines an object starts, owned by that object. The one lifetime rule of our
// asynchronous code: an object that starts a long-running or waiting coroutine runs it in a
// TaskScope member of its own, declared after every member the coroutine reads, so that it is
// destroyed first. Its destructor cancels token(); every wait the children pass the token to
// ends at once (a sleep throws CancelledError, a channel closed on the token yields nothing,
// OneShot::wait(token) and runBlocking(work, token) throw CancelledError), and each frame so
// woken runs to its end inside the destructor, on the owner's thread, before the members it
// reads go. A frame is never resumed after its owner has gone, and none is left suspended.
//
//     class Pump : public QObject {
//         AsyncChannel<Event> m_events;
//         TaskScope m_tasks; // last: it ends the pump before m_events goes
//     public:
//         Pump() {
//             m_events.closeOnCancel(m_tasks.token());
//             m_tasks.start([this] { return run(); });
//         }
//         QCoro::Task<> run() { while (auto event = co_await m_events.next()) handle(*event); }
//     };
//
// No fire-and-forget task outlives its owner. Work meant to outlive it (a file write that must
// land) is handed by name to an owner that lives longer (BlockingExecutor::shared(), a
// longer-lived object's scope); the scope's frame then stops waiting for it, the work goes on.
//
// Teardown never waits for file or network work: what a child awaits must end when the token is
// cancelled. A child that ignores the token is left suspended, and the teardown logs it.
class TaskScope {
public:
    // `owner` names the owner in the teardown's log line.
    explicit TaskScope(QString owner = {});
    ~TaskScope();
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    // Cancelled once, when the scope tears down (or cancelAll() is called).
    CancellationToken token() const;

    // Starts `job`, a callable returning a QCoro::Task, as a child. It starts at once, on the
    // calling thread, unless the scope has been cancelled: then it never starts. An error it
    // ends with is logged, except CancelledError.
    template <typename F>
        requires detail::isCoroutineJob<F>
    void start(F job)
    {
        startChild([job = detail::makeCopyable(std::move(job))]() mutable -> QCoro::Task<> {
            if constexpr (std::is_void_v<detail::JobResult<F>>) {
                co_await job();
            } else {
                (void)co_await job();
            }
        });
    }

    // Runs `job` as a child and gives its value or error to whoever awaits the result. The child
    // belongs to the scope: a caller that stops awaiting leaves it running until the scope ends,
    // and after cancellation the result is CancelledError.
    template <typename F>
        requires detail::isCoroutineJob<F>
    QCoro::Task<detail::JobResult<F>> run(F job)
    {
        OneShot<detail::JobResult<F>> done;
        if (!startChild([job = detail::makeCopyable(std::move(job)), done]() mutable {
                return detail::settleAfter(std::move(job), done);
            }))
            done.fail(CancelledError());
        return done.wait();
    }

    // Cancels every child now, as the teardown does; the scope starts nothing afterwards.
    void cancelAll();

    // Children started and not yet ended.
    int runningCount() const;

private:
    struct State;

    bool startChild(std::function<QCoro::Task<>()> child);
    static QCoro::Task<> runChild(std::shared_ptr<State> state, std::function<QCoro::Task<>()> child);

    std::shared_ptr<State> m_state;
};

// Work given to unlessCancelled and not yet ended, in the whole process. Such work belongs to the
// process once its waiter has stopped waiting: a program that ends cleanly (a test program, say)
// runs its event loop until this is 0, so that a write that must land lands and no frame is left
// suspended at exit.
int handedOnWorkRunning();

namespace detail {

// Counts one piece of handed-on work for as long as it, or a copy of it, lives.
class HandedOnWork {
public:
    HandedOnWork();
    HandedOnWork(const HandedOnWork &);
    HandedOnWork &operator=(const HandedOnWork &) = delete;
    ~HandedOnWork();
};

} // namespace detail

// Awaits `work`, an operation that reads nothing of the awaiting owner (a broker call, a read
// through a caller's loader), until `token` is cancelled: the wait then ends at once with
// CancelledError, and `work` goes on to its own end, unawaited, holding only what it owns.
template <typename T>
QCoro::Task<T> unlessCancelled(QCoro::Task<T> work, CancellationToken token)
{
    OneShot<T> done;
    detail::settleAfter([pending = std::make_shared<QCoro::Task<T>>(std::move(work)), counted = detail::HandedOnWork()] {
        return std::move(*pending);
    },
                        done);
    QCoro::Task<T> waiting = done.wait(std::move(token));
    co_return co_await std::move(waiting);
}

} // namespace quorvel
