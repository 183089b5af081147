#pragma once

#include <QObject>
#include <QVarLengthArray>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;

namespace quorvel {

// The machinery shared by every listener and connection of this process: one thread with an
// event loop that writes out what a connection's socket could not take at once, and a pool of delivery threads for the queues that have no thread of
// their own (a listener's, a connection's before it is resumed and after it has ended). Started
// on first use and kept until the process ends, as the system's XPC runtime is.
class XpcRuntime {
public:
    static XpcRuntime &instance();
    // The runtime if something has already made it, else null: no socket thread runs until then.
    static XpcRuntime *existing();

    // Runs the function on the socket thread, after everything posted before it.
    void onSocketThread(std::function<void()> function);
    QThreadPool *deliveryPool() const { return m_pool; }

private:
    XpcRuntime();

    QObject *m_socketContext = nullptr;
    QThreadPool *m_pool = nullptr;
};

// Runs posted functions one at a time, in order: the queue of one connection (calls delivered
// one after another) or one listener. Different queues run in parallel.
//
// A resumed connection's own thread drains its queue while the thread runs (attachThread to
// detachThread), between the frames it reads and delivers itself; at other times the queue
// drains on the runtime's delivery pool. Only one drainer runs at a time, so the functions of a
// queue never overlap whichever thread runs them. A post from the attached thread while it runs
// the queue or delivers for it (CurrentScope) wakes nothing: that thread runs what is pending
// before it waits again.
class XpcDeliveryQueue : public std::enable_shared_from_this<XpcDeliveryQueue> {
public:
    static std::shared_ptr<XpcDeliveryQueue> create();

    void post(std::function<void()> function);
    // True when called from a function this queue is running, or from its attached thread.
    bool isCurrent() const;

    // From the thread that will drain the queue: waits for a pool drain under way to finish;
    // from then on a post wakes that thread through `wake` (called when the queue was empty).
    void attachThread(std::function<void()> wake);
    // The same from an event loop that serves the queue among other work: false, and nothing
    // attached, while a pool drain is under way. The queue counts as current only while the
    // loop runs its functions (runPending) or delivers for it (a CurrentScope).
    bool tryAttachEventLoop(std::function<void()> wake);
    // From the attached thread: runs every function posted so far and any posted meanwhile.
    void runPending();
    // From the attached thread as it ends: functions posted later drain on the pool again.
    void detachThread();

    // Marks the calling thread as running the queue for the scope's lifetime.
    class CurrentScope {
    public:
        explicit CurrentScope(const XpcDeliveryQueue *queue);
        ~CurrentScope();
        CurrentScope(const CurrentScope &) = delete;
        CurrentScope &operator=(const CurrentScope &) = delete;

    private:
        const XpcDeliveryQueue *m_previous;
    };

private:
    XpcDeliveryQueue() = default;
    void drain();
    std::function<void()> take(bool &drained);
    // The next pending function, taken out; called with m_mutex held and something pending.
    std::function<void()> takeFront();
    bool hasPending() const { return m_next < m_pending.size(); }

    mutable std::mutex m_mutex;
    std::condition_variable m_poolDrainEnded;
    // Pending from m_next on. A list with room for the few functions a connection's queue mostly
    // holds at once (its end, say), so that most queues allocate none; emptied once all has run,
    // so its room is reused.
    QVarLengthArray<std::function<void()>, 2> m_pending;
    qsizetype m_next = 0;
    bool m_poolDraining = false;
    std::function<void()> m_wakeThread;  // set while a thread is attached
};

} // namespace quorvel
