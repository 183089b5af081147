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
// Destroying the router closes the stream and returns at once: the items submitted before still
// run, in order, and the thread then ends by itself and is freed off the caller's thread, with no
// event loop needed. So releasing a router never waits for an event's handling, and an item may
// release the router it runs on.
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
    QThread *m_processingThread = nullptr;
};

} // namespace quorvel
