#include "platform/xpc/XpcRuntime.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace quorvel {

namespace {

// Generous, because a handler may block its queue for as long as its work takes, and one
// blocked queue must not stall the others.
constexpr int deliveryThreadLimit = 64;

thread_local const XpcDeliveryQueue *t_currentQueue = nullptr;

} // namespace

XpcDeliveryQueue::CurrentScope::CurrentScope(const XpcDeliveryQueue *queue)
    : m_previous(std::exchange(t_currentQueue, queue))
{
}

XpcDeliveryQueue::CurrentScope::~CurrentScope()
{
    t_currentQueue = m_previous;
}

namespace {

std::atomic<XpcRuntime *> g_xpcRuntime = nullptr;

} // namespace

XpcRuntime &XpcRuntime::instance()
{
    // Never destroyed: connections may still be ending while static objects are torn down.
    static XpcRuntime *runtime = new XpcRuntime;
    g_xpcRuntime.store(runtime);
    return *runtime;
}

XpcRuntime *XpcRuntime::existing()
{
    return g_xpcRuntime.load();
}

XpcRuntime::XpcRuntime()
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("quorvel.xpc.sockets"));
    m_socketContext = new QObject;
    m_socketContext->moveToThread(thread);
    thread->start();

    m_pool = new QThreadPool;
    m_pool->setObjectName(QStringLiteral("quorvel.xpc.delivery"));
    m_pool->setMaxThreadCount(deliveryThreadLimit);
    m_pool->setExpiryTimeout(30000);
}

void XpcRuntime::onSocketThread(std::function<void()> function)
{
    QMetaObject::invokeMethod(m_socketContext, std::move(function), Qt::QueuedConnection);
}

std::shared_ptr<XpcDeliveryQueue> XpcDeliveryQueue::create()
{
    // The queue and its count in one allocation.
    struct Made : XpcDeliveryQueue {};
    return std::make_shared<Made>();
}

void XpcDeliveryQueue::post(std::function<void()> function)
{
    std::unique_lock lock(m_mutex);
    const bool wasEmpty = !hasPending();
    m_pending.push_back(std::move(function));
    if (m_wakeThread) {
        // The attached thread takes everything each time it wakes: one wake per batch. What it
        // posts itself while it delivers needs none, as it runs what is pending before it waits
        // again.
        if (wasEmpty && t_currentQueue != this)
            m_wakeThread();
        return;
    }
    if (m_poolDraining)
        return;
    m_poolDraining = true;
    lock.unlock();
    XpcRuntime::instance().deliveryPool()->start([self = shared_from_this()] { self->drain(); });
}

bool XpcDeliveryQueue::isCurrent() const
{
    return t_currentQueue == this;
}

std::function<void()> XpcDeliveryQueue::takeFront()
{
    std::function<void()> function = std::move(m_pending[m_next++]);
    if (m_next == m_pending.size()) {
        m_pending.clear();
        m_next = 0;
    } else if (m_next >= 64 && m_next * 2 >= m_pending.size()) {
        // A queue that never runs dry drops what has run once it is most of the list.
        m_pending.erase(m_pending.begin(), m_pending.begin() + m_next);
        m_next = 0;
    }
    return function;
}

std::function<void()> XpcDeliveryQueue::take(bool &drained)
{
    std::lock_guard lock(m_mutex);
    drained = !hasPending();
    if (drained)
        return {};
    return takeFront();
}

void XpcDeliveryQueue::drain()
{
    const CurrentScope current(this);
    for (;;) {
        std::function<void()> function;
        {
            std::lock_guard lock(m_mutex);
            if (!hasPending()) {
                m_poolDraining = false;
                m_poolDrainEnded.notify_all();
                break;
            }
            function = takeFront();
        }
        function();
    }
}

void XpcDeliveryQueue::attachThread(std::function<void()> wake)
{
    std::unique_lock lock(m_mutex);
    m_poolDrainEnded.wait(lock, [this] { return !m_poolDraining; });
    m_wakeThread = std::move(wake);
    t_currentQueue = this;
}

bool XpcDeliveryQueue::tryAttachEventLoop(std::function<void()> wake)
{
    std::lock_guard lock(m_mutex);
    if (m_poolDraining)
        return false;
    m_wakeThread = std::move(wake);
    if (hasPending())
        m_wakeThread();
    return true;
}

void XpcDeliveryQueue::runPending()
{
    const CurrentScope current(this);
    for (bool drained = false;;) {
        std::function<void()> function = take(drained);
        if (drained)
            return;
        function();
    }
}

void XpcDeliveryQueue::detachThread()
{
    if (t_currentQueue == this)
        t_currentQueue = nullptr;
    std::unique_lock lock(m_mutex);
    m_wakeThread = nullptr;
    if (!hasPending())
        return;
    m_poolDraining = true;
    lock.unlock();
    XpcRuntime::instance().deliveryPool()->start([self = shared_from_this()] { self->drain(); });
}

} // namespace quorvel
