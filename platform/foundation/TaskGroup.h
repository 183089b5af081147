#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quorvel {

// Runs coroutine jobs with at most `maxConcurrent` in flight; the rest wait in order. The first
// error cancels token(), stops jobs not yet started from starting, and is what waitAll()
// throws once the running ones have ended. Jobs start on the thread that adds them or on which
// an earlier job ended.
//
//     TaskGroup group(4);
//     for (const QString &path : paths)
//         group.add([path, token = group.token()]() -> QCoro::Task<> { co_await index(path, token); });
//     co_await group.waitAll();
class TaskGroup {
public:
    explicit TaskGroup(int maxConcurrent);
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    void add(std::function<QCoro::Task<>()> job);

    // Completes once every job added so far has ended; throws the group's first error.
    QCoro::Task<> waitAll();

    CancellationToken token() const;
    int runningCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
