#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace quorvel {

// The machinery under every listener and connection of this process: one thread with an event
// loop that owns all sockets, so writes and reads never wait on a handler, and a pool of
// delivery threads on which handlers run. Started on first use and kept until the process ends,
// as the system's XPC runtime is.
class XpcRuntime {
public:
    static XpcRuntime &instance();

    // Runs the function on the socket thread, after everything posted before it.
    void onSocketThread(std::function<void()> function);
    // The same, returning once the function has run.
    void onSocketThreadAndWait(std::function<void()> function);
    QThreadPool *deliveryPool() const { return m_pool; }

private:
    XpcRuntime();

    QObject *m_socketContext = nullptr;
    QThreadPool *m_pool = nullptr;
};

// Runs posted functions one at a time, in order, on the runtime's delivery pool: the queue of
// one connection (calls delivered one after another) or one listener. Different queues run in
// parallel.
class XpcDeliveryQueue : public std::enable_shared_from_this<XpcDeliveryQueue> {
public:
    static std::shared_ptr<XpcDeliveryQueue> create();

    void post(std::function<void()> function);
    // True when called from a function this queue is running.
    bool isCurrent() const;

private:
    XpcDeliveryQueue() = default;
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_pending;
    bool m_draining = false;
};

} // namespace quorvel
