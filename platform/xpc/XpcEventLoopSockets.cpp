#include "platform/xpc/XpcEventLoopSockets.h"

#include "platform/foundation/HandlerTurn.h"
#include "platform/foundation/PosixIO.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcRuntime.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <vector>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The event-loop services' set of the calling thread, once it has one.
thread_local const void *t_eventLoopSockets = nullptr;

} // namespace

XpcSocketChannel::EventLoopSockets::EventLoopSockets()
    : events(::epoll_create1(EPOLL_CLOEXEC))
{
    if (events < 0)
        return;
    notifier = new QSocketNotifier(events, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this] { dispatch(); });
    // Without a slot every socket joins the set.
    slotIdle = ::eventfd(0, EFD_CLOEXEC);
    slot = slotIdle < 0 ? -1 : ::fcntl(slotIdle, F_DUPFD_CLOEXEC, 0);
    if (slot >= 0) {
        slotNotifier = new QSocketNotifier(slot, QSocketNotifier::Read, this);
        QObject::connect(slotNotifier, &QSocketNotifier::activated, this, [this] { dispatchSlot(); });
    }
    // Every dispatcher signals one of these as it starts to look for events, whether it may wait
    // or not.
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance()) {
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { runWakesOfThisTurn(); });
        QObject::connect(loop, &QAbstractEventDispatcher::awake, this, [this] { runWakesOfThisTurn(); });
    }
}

XpcSocketChannel::EventLoopSockets::~EventLoopSockets()
{
    t_eventLoopSockets = nullptr;
    std::vector<std::shared_ptr<XpcConnection>> unfinished;
    for (auto &[token, service] : services) {
        if (!service.stopped && service.owner && QCoreApplication::instance())
            unfinished.push_back(service.owner);
        service.release();
    }
    services.clear();
    // Released first, so that these ends go to the pool.
    for (const auto &connection : unfinished)
        connection->invalidate();
    for (const int descriptor : {events, slot, slotIdle, socketAhead}) {
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

XpcSocketChannel::EventLoopSockets &XpcSocketChannel::EventLoopSockets::ofThisThread()
{
    thread_local EventLoopSockets sockets;
    t_eventLoopSockets = &sockets;
    return sockets;
}

void XpcSocketChannel::EventLoopSockets::serve(std::shared_ptr<XpcConnection> owner, XpcSocketChannel &channel)
{
    EventLoopService &service = add();
    service.owner = std::move(owner);
    service.socket = channel.m_socket;
    service.queue = channel.m_queue;
    service.channel = &channel;
    withService(service.token, [](EventLoopService &started) { started.begin(); });
}

XpcSocketChannel::EventLoopService &XpcSocketChannel::EventLoopSockets::add()
{
    const quint64 token = nextToken++;
    EventLoopService *added = nullptr;
    if (spare) {
        spare.key() = token;
        added = &services.insert(std::move(spare)).position->second;
    } else {
        added = &services.try_emplace(token).first->second;
    }
    EventLoopService &service = *added;
    service.sockets = this;
    service.token = token;
    return service;
}

void XpcSocketChannel::EventLoopSockets::watch(int descriptor, quint64 token)
{
    // A connection that has ended reads nothing more: its socket gives the slot up unwatched.
    if (slotHolder != 0) {
        const auto holder = services.find(slotHolder);
        if (holder == services.end() || holder->second.stopped || holder->second.owner->isInvalidated()) {
            if (holder != services.end())
                holder->second.watched = -1;
            slotHolder = 0;
        }
    }
    if (slotHolder == 0 && slot >= 0) {
        if (::dup3(descriptor, slot, O_CLOEXEC) == slot) {
            slotHolder = token;
            return;
        }
        // Never an ended socket left in the slot, whose end the loop would report on every turn.
        ::dup3(slotIdle, slot, O_CLOEXEC);
    }
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u64 = token;
    ::epoll_ctl(events, EPOLL_CTL_ADD, descriptor, &event);
}

void XpcSocketChannel::EventLoopSockets::unwatch(int descriptor, quint64 token)
{
    if (token == slotHolder) {
        slotHolder = 0;
        ::dup3(slotIdle, slot, O_CLOEXEC);
        return;
    }
    ::epoll_ctl(events, EPOLL_CTL_DEL, descriptor, nullptr);
}

void XpcSocketChannel::EventLoopSockets::dispatchSlot()
{
    withService(slotHolder, [](EventLoopService &service) { service.readable(); });
}

std::function<void()> XpcSocketChannel::EventLoopSockets::waker(quint64 token)
{
    return [this, token] {
        if (t_eventLoopSockets == this) {
            wakesOfThisTurn.push_back(token);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, token] { withService(token, [](EventLoopService &service) { service.wakeUp(); }); },
            Qt::QueuedConnection);
    };
}

void XpcSocketChannel::EventLoopSockets::runWakesOfThisTurn()
{
    // Taken whole: a service woken again while these run waits for the next look.
    std::vector<quint64> wakes;
    wakes.swap(wakesOfThisTurn);
    for (const quint64 token : wakes)
        withService(token, [](EventLoopService &service) { service.wakeUp(); });
    // The list goes back for the next turn, so that a wake costs no allocation.
    wakes.clear();
    if (wakesOfThisTurn.empty())
        wakesOfThisTurn.swap(wakes);
}

template <class Work>
void XpcSocketChannel::EventLoopSockets::withService(quint64 token, Work work)
{
    const auto found = services.find(token);
    if (found == services.end())
        return;
    work(found->second);
    // Looked up again: the work may have added services. No frame of this service is left on the
    // stack once its wake or read has returned here.
    if (const auto after = services.find(token); after != services.end() && after->second.stopped) {
        auto node = services.extract(after);
        node.mapped() = EventLoopService();
        if (!spare)
            spare = std::move(node);
    }
}

void XpcSocketChannel::EventLoopSockets::dispatch()
{
    // With one socket in the set the readiness is that socket's, learnt without asking the set;
    // only when its read finds nothing is the set asked what is ready.
    EventLoopService *sole = nullptr;
    for (auto &[token, service] : services) {
        if (service.watched < 0 || token == slotHolder)
            continue;
        if (sole) {
            sole = nullptr;
            break;
        }
        sole = &service;
    }
    if (sole) {
        bool foundNothing = false;
        withService(sole->token, [&foundNothing](EventLoopService &service) {
            service.readable();
            // A stopped service may have let its channel go.
            foundNothing = !service.stopped && service.channel->m_reader.foundNothing;
        });
        if (!foundNothing)
            return;
    }
    epoll_event ready[16];
    const int count = PosixIO::retryingInterrupted([&] { return ::epoll_wait(events, ready, 16, 0); });
    // What does not fit is reported on the loop's next turn.
    for (int index = 0; index < count; ++index)
        withService(ready[index].data.u64, [](EventLoopService &service) { service.readable(); });
}

void XpcSocketChannel::EventLoopService::begin()
{
    if (stopped)
        return;
    if (!queue->tryAttachEventLoop(sockets->waker(token))) {
        // Functions posted before the connection was resumed are still running on the pool.
        QTimer::singleShot(1, sockets, [sockets = sockets, token = token] {
            sockets->withService(token, [](EventLoopService &service) { service.begin(); });
        });
        return;
    }
    if (owner->isClient())
        socketAhead = std::exchange(sockets->socketAhead, -1);
    channel->m_reader.descriptor = open();
    // Kept for the next connection when the connect failed before it took the socket.
    if (socketAhead >= 0)
        sockets->socketAhead = std::exchange(socketAhead, -1);
    watchSocket();
    // The next call's socket is made now, while the peer answers this one, rather than when it
    // is needed, after the reply.
    if (owner->isClient() && sockets->socketAhead < 0)
        sockets->socketAhead = newClientSocket();
}

void XpcSocketChannel::EventLoopService::watchSocket()
{
    if (watched >= 0 || channel->m_reader.descriptor < 0)
        return;
    watched = channel->m_reader.descriptor;
    sockets->watch(watched, token);
}

void XpcSocketChannel::EventLoopService::unwatchSocket()
{
    if (watched >= 0)
        sockets->unwatch(std::exchange(watched, -1), token);
}

void XpcSocketChannel::EventLoopService::wakeUp()
{
    if (stopped || !enter(false))
        return;
    queue->runPending();
    if (channel->m_finished)
        release();
    else
        leave();
}

void XpcSocketChannel::EventLoopService::readable()
{
    // The loop called this handler: a caller that a reply read here wakes resumes as the handler
    // returns, in this turn, not on a later one. Nothing of this service is touched once the
    // turn has ended.
    const HandlerTurn turn;
    if (stopped || !enter(true))
        return;
    {
        const XpcDeliveryQueue::CurrentScope current(queue.get());
        readSocket();
    }
    // A stream that ended is not watched again: its end would be reported on every turn.
    if (channel->m_reader.descriptor < 0)
        unwatchSocket();
    // What the delivery posted to the queue woke nothing: it runs now.
    queue->runPending();
    if (channel->m_finished) {
        release();
        return;
    }
    leave();
}

bool XpcSocketChannel::EventLoopService::enter(bool reading)
{
    if (!busy)
        return busy = true;
    // A handler turned a nested event loop: this work waits until the handler has returned.
    if (reading) {
        readHeldBack = true;
        unwatchSocket();
    } else {
        wakeHeldBack = true;
    }
    return false;
}

void XpcSocketChannel::EventLoopService::leave()
{
    busy = false;
    if (std::exchange(readHeldBack, false))
        watchSocket();
    if (std::exchange(wakeHeldBack, false))
        sockets->waker(token)();
}

void XpcSocketChannel::EventLoopService::release()
{
    if (std::exchange(stopped, true) || !owner)
        return;
    channel->m_reader.descriptor = -1;
    // The slot's duplicate would hold the socket open.
    if (token == sockets->slotHolder)
        unwatchSocket();
    // A socket closed here leaves the set by itself; one the socket thread still watches for room
    // stays open a while and must leave it now.
    close([this](int) { unwatchSocket(); });
}

} // namespace quorvel
