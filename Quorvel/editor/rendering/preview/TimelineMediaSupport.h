#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace quorvel {

// The quantiser of the timeline providers' cache keys: round(value ÷ step), halves away from
// zero, for a positive step; the value truncated toward zero otherwise. Values beyond the range
// of a signed 64-bit integer saturate.
qint64 bucket(double value, double step);

// Runs `work` on the UI thread, after the current event: on `context`'s thread and dropped when
// `context` is destroyed first; on the application's thread when no context is given.
void deliverOnMainThread(QObject *context, std::function<void()> work);

// One caller waiting for a shared job's result: it is dropped when it named a context that has
// been destroyed by the time the result arrives.
template <typename T>
struct MainThreadWaiter {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void(T)> completion;

    static MainThreadWaiter make(QObject *context, std::function<void(T)> completion)
    {
        return {context, context != nullptr, std::move(completion)};
    }
};

// Calls every waiter on the UI thread, in the order they joined, with the same result.
template <typename T>
void notifyWaiters(QList<MainThreadWaiter<T>> waiters, T result)
{
    deliverOnMainThread(nullptr, [waiters = std::move(waiters), result = std::move(result)] {
        for (const MainThreadWaiter<T> &waiter : waiters)
            if (!waiter.hasContext || waiter.context)
                waiter.completion(result);
    });
}

} // namespace quorvel
