#pragma once

#include "platform/foundation/AsyncChannel.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QThread;

namespace quorvel {

// Runs the handling of backend events strictly one at a time, in the order submitted, on a
// thread of its own: the next item starts only when the previous one has finished, suspensions
// included. submit() may be called from any thread and never waits.
//
// Destroying the router closes the stream and waits until the items submitted before have run
// (they are never dropped), so it must not be destroyed from a thread an item waits for.
class SerialSSEEventRouter {
public:
    using WorkItem = std::function<QCoro::Task<>()>;

    SerialSSEEventRouter();
    ~SerialSSEEventRouter();
    SerialSSEEventRouter(const SerialSSEEventRouter &) = delete;
    SerialSSEEventRouter &operator=(const SerialSSEEventRouter &) = delete;

    void submit(WorkItem item);

private:
    explicit SerialSSEEventRouter(std::shared_ptr<AsyncChannel<WorkItem>> channel);

    AsyncChannel<WorkItem>::Sender m_continuation;
    std::unique_ptr<QThread> m_processingThread;
};

} // namespace quorvel
