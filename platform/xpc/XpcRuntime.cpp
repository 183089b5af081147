#include "platform/xpc/XpcRuntime.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace quorvel {

namespace {

// Generous, because a handler may block its connection's queue for as long as its work takes,
// and one blocked connection must not stall the others.
constexpr int deliveryThreadLimit = 64;

thread_local const XpcDeliveryQueue *t_currentQueue = nullptr;

} // namespace

XpcRuntime &XpcRuntime::instance()
{
    // Never destroyed: connections may still be ending while static objects are torn down.
    static XpcRuntime *runtime = new XpcRuntime;
    return *runtime;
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

void XpcRuntime::onSocketThreadAndWait(std::function<void()> function)
{
    if (QThread::currentThread() == m_socketContext->thread()) {
        function();
        return;
    }
    QMetaObject::invokeMethod(m_socketContext, std::move(function), Qt::BlockingQueuedConnection);
}

std::shared_ptr<XpcDeliveryQueue> XpcDeliveryQueue::create()
{
    return std::shared_ptr<XpcDeliveryQueue>(new XpcDeliveryQueue);
}

void XpcDeliveryQueue::post(std::function<void()> function)
{
    std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(function));
    if (m_draining)
        return;
    m_draining = true;
    XpcRuntime::instance().deliveryPool()->start([self = shared_from_this()] { self->drain(); });
}

bool XpcDeliveryQueue::isCurrent() const
{
    return t_currentQueue == this;
}

void XpcDeliveryQueue::drain()
{
    t_currentQueue = this;
    for (;;) {
        std::function<void()> function;
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty()) {
                m_draining = false;
                break;
            }
            function = std::move(m_pending.front());
            m_pending.pop_front();
        }
        function();
    }
    t_currentQueue = nullptr;
}

} // namespace quorvel
