#include "platform/xpc/XpcSocketChannel.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/HandlerTurn.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcRuntime.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcServingThreads.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

namespace {

// What one read takes from the socket; a larger frame arrives over several reads.
constexpr std::size_t readChunk = 64 * 1024;
// Bytes read in a row before the thread looks at its queue again, so that a peer that keeps
// sending never starves the functions posted to the connection.
constexpr std::size_t readBudget = 1024 * 1024;

// A connected Unix stream socket to the path, or -1 with errno set.
int connectUnixSocket(const QByteArray &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return -1;
    const int result = PosixIO::retryingInterrupted(
        [&] { return ::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)); });
    if (result != 0) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// A service's socket path in a folder, checked to fit a socket address, and its bytes.
struct ServiceSocket {
    QString folder;
    QString serviceName;
    QString path;
    QByteArray encoded;
};

// The socket of the service in the folder. Made once for the last folder and service the thread
// connected to, since a thread mostly calls the one service, so a call builds and encodes no
// path. Throws FileSystemError when the path is too long for a socket address.
const ServiceSocket &serviceSocket(const QString &folder, const QString &serviceName)
{
    thread_local ServiceSocket last;
    if (last.encoded.isEmpty() || last.folder != folder || last.serviceName != serviceName) {
        QString path = XpcServiceDirectory::socketPath(folder, serviceName);
        Paths::checkSocketPath(path);
        QByteArray encoded = QFile::encodeName(path);
        last = ServiceSocket{folder, serviceName, std::move(path), std::move(encoded)};
    }
    return last;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the process at the other end of a connected socket runs as this user: only then may a
// request go to it, whatever folder the socket was found in.
bool servedByThisUser(int descriptor)
{
    ucred credentials {};
    socklen_t length = sizeof(credentials);
    // This process never changes its user: asked once.
    static const uid_t ourUser = ::geteuid();
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && length == sizeof(credentials)
           && credentials.uid == ourUser;
}

} // namespace

// The descriptor and what waits to be written to it, shared by the threads that send, the
// connection's thread and the runtime's socket thread.
//
// Lock rules: every member is read and written under `mutex`, except that only the socket
// thread deletes `notifier`. The descriptor is closed once the connection's reading has ended:
// right there when the socket thread never watched it for room, else on the socket thread once
// the notifier is gone, so no thread ever uses a number that was reused.
struct XpcSocketChannel::Socket : std::enable_shared_from_this<Socket> {
    enum class State { connecting, open, closed };

    std::mutex mutex;
    int descriptor = -1;
    State state = State::connecting;
    QByteArray unsent;  // whole frames from `unsentOffset` on, the first possibly begun already
    qsizetype unsentOffset = 0;
    // The first frames sent while the socket connects (a call's hello and its call), kept as
    // they are rather than copied into `unsent`, so that they leave in one write, with no
    // buffer of their own, once it is connected. Only while `unsent` is empty; they go first.
    static constexpr int earlyLimit = 2;
    QByteArray early[earlyLimit];
    int earlyCount = 0;
    qsizetype earlyBytes = 0;  // with their length prefixes
    bool flushing = false;  // the socket thread waits for room
    QSocketNotifier *notifier = nullptr;

    qsizetype waiting() const { return unsent.size() - unsentOffset; }

    void dropUnsent()
    {
        unsent.clear();
        unsentOffset = 0;
        dropEarly();
    }

    void dropEarly()
    {
        for (int index = 0; index < earlyCount; ++index)
            early[index] = QByteArray();
        earlyCount = 0;
        earlyBytes = 0;
    }

    // Keeps a frame sent while connecting; false when it must join `unsent` instead. Called
    // with `mutex` held.
    bool keepEarly(const QByteArray &payload)
    {
        if (earlyCount == earlyLimit || waiting() > 0)
            return false;
        early[earlyCount++] = payload;
        earlyBytes += 4 + payload.size();
        return true;
    }

    // Writes the frames kept while connecting, all in one write; what the socket does not take
    // goes to the front of `unsent`. Called with `mutex` held, once connected.
    void writeEarly()
    {
        if (earlyCount == 0)
            return;
        char prefixes[earlyLimit][4];
        iovec parts[2 * earlyLimit];
        for (int index = 0; index < earlyCount; ++index) {
            qToBigEndian<quint32>(quint32(early[index].size()), prefixes[index]);
            parts[2 * index] = {prefixes[index], 4};
            parts[2 * index + 1] = {const_cast<char *>(early[index].constData()), size_t(early[index].size())};
        }
        const msghdr message{nullptr, 0, parts, size_t(2 * earlyCount), nullptr, 0, 0};
        ssize_t written = PosixIO::retryingInterrupted([&] { return ::sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            dropUnsent();
            return;
        }
        if (written < 0)
            written = 0;
        if (written < earlyBytes) {
            QByteArray rest;
            rest.reserve(earlyBytes - written + waiting());
            for (const iovec &part : std::span(parts, size_t(2 * earlyCount))) {
                const auto skipped = std::min<std::size_t>(std::size_t(written), part.iov_len);
                rest.append(static_cast<const char *>(part.iov_base) + skipped, qsizetype(part.iov_len - skipped));
                written -= ssize_t(skipped);
            }
            rest.append(unsent.constData() + unsentOffset, waiting());
            unsent = std::move(rest);
            unsentOffset = 0;
        }
        dropEarly();
    }

    // Writes what the socket takes of `unsent`; true when nothing is left. Called with `mutex`
    // held. A socket the peer has closed drops what waits: the reader sees the end.
    bool writeUnsent()
    {
        while (waiting() > 0) {
            const ssize_t written = PosixIO::retryingInterrupted([&] {
                return ::send(descriptor, unsent.constData() + unsentOffset, size_t(waiting()), MSG_NOSIGNAL | MSG_DONTWAIT);
            });
            if (written < 0) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    dropUnsent();
                break;
            }
            unsentOffset += qsizetype(written);
        }
        if (waiting() == 0) {
            dropUnsent();
            return true;
        }
        // What went out is dropped once it is most of the buffer, so a long backlog stays small.
        if (unsentOffset > 65536 && unsentOffset * 2 > unsent.size()) {
            unsent.remove(0, unsentOffset);
            unsentOffset = 0;
        }
        return false;
    }

    // Asks the socket thread to write `unsent` out as the socket makes room. Called with
    // `mutex` held.
    void flushLater()
    {
        if (std::exchange(flushing, true))
            return;
        XpcRuntime::instance().onSocketThread([self = shared_from_this()] { self->watchForRoom(); });
    }

    void watchForRoom()
    {
        std::lock_guard lock(mutex);
        if (state != State::open || writeUnsent()) {
            flushing = false;
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(descriptor, QSocketNotifier::Write);
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [weak = weak_from_this()] {
                                 if (const auto socket = weak.lock())
                                     socket->roomToWrite();
                             });
        }
        notifier->setEnabled(true);
    }

    void roomToWrite()
    {
        std::lock_guard lock(mutex);
        if (state == State::open && !writeUnsent())
            return;
        notifier->setEnabled(false);
        flushing = false;
    }

    // Closes the socket at once unless the socket thread watches it (or may: a notifier once
    // made stays until close()); true when it did.
    bool closeUnwatched()
    {
        std::lock_guard lock(mutex);
        if (notifier)
            return false;
        // A watch still queued finds the socket closed and makes no notifier.
        state = State::closed;
        dropUnsent();
        if (descriptor >= 0)
            ::close(std::exchange(descriptor, -1));
        return true;
    }

    // On the socket thread, once the connection's thread has ended.
    void close()
    {
        delete std::exchange(notifier, nullptr);
        std::lock_guard lock(mutex);
        state = State::closed;
        dropUnsent();
        if (descriptor >= 0)
            ::close(std::exchange(descriptor, -1));
    }
};

// What serves one resumed connection, on whichever thread: connecting, reading, and the end.
struct XpcSocketChannel::Service {
    std::shared_ptr<XpcConnection> owner;
    std::shared_ptr<Socket> socket;
    std::shared_ptr<XpcDeliveryQueue> queue;
    XpcSocketChannel *channel = nullptr;

    // The client's socket connected, or the server's taken: the descriptor to read, or -1 when
    // the connection has ended already.
    int open();
    bool connect();
    // Reads and delivers what has arrived.
    void readSocket();
    // Once the connection's end has been delivered and the reader has stopped: the queue drains
    // on the pool again, the socket is closed (on the socket thread when that thread watches it
    // for room, after `unwatch` has been given the descriptor), the connection is let go.
    void close(const std::function<void(int descriptor)> &unwatch = {});
};

// The connection's own thread: its loop, and its turns at reading the socket.
struct XpcSocketChannel::Thread : Service {
    void run();
};

// The connection served from the event loop of the thread that resumed it. The thread's shared
// epoll set stands for the socket's wait and events posted to the loop for the queue's wakes; a
// handler that turns a nested event loop never re-enters the delivery of the connection it
// serves (what comes meanwhile is held back until the handler has returned).
struct XpcSocketChannel::EventLoopService : Service {
    EventLoopSockets *sockets = nullptr;
    quint64 token = 0;  // its name in the thread's set, never reused

    // Attaches to the queue (on a later turn while a pool drain is under way), connects, and
    // watches; what was posted meanwhile runs on the loop's next turn.
    void begin();
    void wakeUp();
    void readable();
    // Around the work of one wake or read: false, with that work held back until leave(), when
    // other work of this connection is under way further up this thread's stack.
    bool enter(bool reading);
    void leave();
    // Ends serving: the socket and the queue are let go; the set deletes the service once the
    // turn that stopped it has returned.
    void release();

    // The socket in the thread's set, or out of it (held back, or its reading has ended).
    void watchSocket();
    void unwatchSocket();

    int watched = -1;  // the descriptor in the set
    bool busy = false;
    bool stopped = false;
    bool readHeldBack = false;
    bool wakeHeldBack = false;
};

// The event-loop services of one thread and their one epoll set. A socket notifier made,
// switched off or deleted wakes the loop (a write and a read of its own), so one notifier on the
// set serves them all, made once per thread. The set holds the services by token: a wake or a
// readiness for a service that has gone finds nothing and is dropped.
//
// One socket at a time is watched without the set, through a slot: a descriptor number of the
// thread's own, with a notifier of its own, that the socket is duplicated onto and that otherwise
// stands for an event descriptor nobody signals. The loop then waits on the socket itself, so a
// reply wakes it directly rather than through the set, which costs the replying side a second
// wake, and the socket takes no entry in the set. A socket in the slot closes only once the slot
// stands for another; a connection that has ended gives the slot up to the next one at once, so
// calls made one after another cost one duplication each.
struct XpcSocketChannel::EventLoopSockets : QObject {
    EventLoopSockets();
    // Only when the thread ends: services whose connection has not ended are ended with it, their
    // ends delivered on the runtime's pool, as nothing turns this loop any more. When the whole
    // process is ending (no application object left) they are only let go.
    ~EventLoopSockets() override;

    static EventLoopSockets &ofThisThread();

    bool ready() const { return events >= 0; }
    // A new service in the set, with its token: held in the set's own node, which moves never.
    EventLoopService &add();
    // In the slot when it is free or its socket's connection has ended, else in the set.
    void watch(int descriptor, quint64 token);
    void unwatch(int descriptor, quint64 token);
    // The slot's socket is readable.
    void dispatchSlot();
    // A function that wakes the service's queue on this loop, callable from any thread. From
    // this loop's own thread the wake runs as the loop next looks for events, with no event
    // posted: the thread is on its way back to the loop already.
    std::function<void()> waker(quint64 token);
    void runWakesOfThisTurn();
    // Runs `work` on the service unless it has gone, then deletes it if the work stopped it.
    template <class Work>
    void withService(quint64 token, Work work);
    void dispatch();

    int events = -1;
    QSocketNotifier *notifier = nullptr;
    // The slot, what it stands for between sockets, and the service whose socket it holds.
    int slot = -1;
    int slotIdle = -1;
    QSocketNotifier *slotNotifier = nullptr;
    quint64 slotHolder = 0;
    std::unordered_map<quint64, EventLoopService> services;
    // The node of the last service that went, emptied, for the next one: a connection made for
    // one call costs no node of its own.
    std::unordered_map<quint64, EventLoopService>::node_type spare;
    quint64 nextToken = 1;
    // Wakes made on this thread, run as the loop next looks for events.
    std::vector<quint64> wakesOfThisTurn;
};

namespace {

void writeWake(int descriptor)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof(one));
}

void drainWakes(int descriptor)
{
    uint64_t posts = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &posts, sizeof(posts));
}

// The wake descriptor of a serving thread, made on its first connection and kept for the next
// ones. A wake left over from an earlier connection only costs one empty turn.
struct ServingThreadWake {
    int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~ServingThreadWake()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

int servingThreadWake()
{
    thread_local ServingThreadWake wake;
    return wake.descriptor;
}

// The event-loop services' set of the calling thread, once it has one.
thread_local const void *t_eventLoopSockets = nullptr;

} // namespace

int XpcSocketChannel::Service::open()
{
    if (owner->isClient() && !connect())
        return -1;
    std::lock_guard lock(socket->mutex);
    return socket->state == Socket::State::open ? socket->descriptor : -1;
}

void XpcSocketChannel::Service::close(const std::function<void(int descriptor)> &unwatch)
{
    queue->detachThread();
    // Most sockets never waited for room: they close here, without a hop to the socket thread.
    // A watched one exists only once something has started that thread, and closing must not
    // start it, for it may be the process's exit.
    if (!socket->closeUnwatched()) {
        if (unwatch)
            unwatch(socket->descriptor);
        if (XpcRuntime *runtime = XpcRuntime::existing())
            runtime->onSocketThread([socket = socket] { socket->close(); });
        else
            socket->close();
    }
    // The last reference to the connection may go here, and the channel with it.
    owner.reset();
}

void XpcSocketChannel::Thread::run()
{
    const int wake = servingThreadWake();
    Reader &reader = channel->m_reader;
    queue->attachThread([wake] { writeWake(wake); });
    if (wake < 0) {
        const int error = errno;
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, QStringLiteral("no event descriptor: ") + errnoText(error));
    } else {
        // Bytes that arrived before the first wait are reported by it at once.
        reader.descriptor = open();
        // An accepted connection is read at once, though: by the time the thread its connect
        // woke has accepted, offered and started it, the client's first frames, which leave in
        // one write right after the connect, have mostly arrived, and a wait first would cost a
        // call more. What has not arrived yet the wait below reports.
        if (!owner->isClient())
            readSocket();
    }
    for (;;) {
        // Also what the thread posted to its own queue while delivering, which wakes nothing.
        queue->runPending();
        if (channel->m_finished)
            break;
        // A stopped reader's -1 is left out of the wait.
        pollfd waits[2] = {{wake, POLLIN, 0}, {reader.descriptor, POLLIN, 0}};
        if (PosixIO::retryingInterrupted([&] { return ::poll(waits, 2, -1); }) < 0)
            continue;
        if (waits[0].revents != 0)
            drainWakes(wake);
        if (waits[1].revents != 0)
            readSocket();
    }
    reader.descriptor = -1;
    close();
}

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
    for (const int descriptor : {events, slot, slotIdle}) {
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
    channel->m_reader.descriptor = open();
    watchSocket();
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

bool XpcSocketChannel::Service::connect()
{
    const QString folder = XpcServiceDirectory::path();
    const ServiceSocket *address = nullptr;
    try {
        XpcServiceDirectory::verifyForConnectingOnce(folder);
        address = &serviceSocket(folder, owner->serviceName());
    } catch (const XpcError &error) {
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, error.detail());
        return false;
    } catch (const FileSystemError &error) {
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, error.description());
        return false;
    }
    // Copied for the error texts below: the thread's address changes with the next service it
    // connects to.
    const QString path = address->path;
    const int connected = connectUnixSocket(address->encoded);
    if (connected < 0) {
        const int error = errno;
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, QStringLiteral("%1: %2").arg(path, errnoText(error)));
        return false;
    }
    if (!servedByThisUser(connected)) {
        ::close(connected);
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, path + QStringLiteral(" is served by another user"));
        return false;
    }
    {
        std::lock_guard lock(socket->mutex);
        if (socket->state == Socket::State::closed) {
            // Invalidated while connecting.
            ::close(connected);
            return false;
        }
        socket->descriptor = connected;
        socket->state = Socket::State::open;
        // What was sent before the connection stood goes first.
        socket->writeEarly();
        if (!socket->writeUnsent())
            socket->flushLater();
    }
    owner->channelConnected();
    return true;
}

void XpcSocketChannel::Service::readSocket()
{
    Reader &reader = channel->m_reader;
    // The stream ended or broke the frame format: it is not read again.
    if (reader.descriptor >= 0 && !channel->readAvailable(*owner, reader.descriptor))
        reader.descriptor = -1;
}

bool XpcSocketChannel::readAvailable(XpcConnection &owner, int descriptor)
{
    Reader &reader = m_reader;
    // One per thread, never cleared: what a read brings is copied into the frame reader before
    // the next read, and a nested delivery on this thread reads only once this read's bytes are.
    thread_local const std::unique_ptr<char[]> buffer(new char[readChunk]);
    std::size_t taken = 0;
    reader.foundNothing = false;
    while (taken < readBudget) {
        const ssize_t count = PosixIO::retryingInterrupted(
            [&] { return ::recv(descriptor, buffer.get(), readChunk, MSG_DONTWAIT); });
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            reader.foundNothing = taken == 0;
            return true;
        }
        if (count <= 0) {
            owner.end(XpcConnection::EndReason::peerClosed, count == 0 ? QStringLiteral("end of stream") : errnoText(errno));
            return false;
        }
        taken += std::size_t(count);
        reader.frames.append(QByteArray::fromRawData(buffer.get(), qsizetype(count)));
        while (auto payload = reader.frames.next())
            owner.deliverFrame(std::move(*payload));
        if (reader.frames.oversized()) {
            owner.end(XpcConnection::EndReason::protocolViolation, QStringLiteral("frame over the size cap"));
            return false;
        }
        // A short read took all there was: the next wait reports what comes later, so no read is
        // spent to learn that nothing is left.
        if (std::size_t(count) < readChunk)
            return true;
    }
    return true;
}

XpcSocketChannel::XpcSocketChannel(std::shared_ptr<XpcDeliveryQueue> queue)
    : m_socket(std::make_shared<Socket>()), m_queue(std::move(queue))
{
}

XpcSocketChannel::~XpcSocketChannel() = default;

void XpcSocketChannel::start(std::shared_ptr<XpcConnection> owner, int acceptedDescriptor, Server server)
{
    if (acceptedDescriptor >= 0) {
        std::lock_guard lock(m_socket->mutex);
        if (m_socket->state == Socket::State::connecting) {
            m_socket->descriptor = acceptedDescriptor;
            m_socket->state = Socket::State::open;
            // Whatever was sent before this end was started goes first.
            m_socket->writeEarly();
            if (!m_socket->writeUnsent())
                m_socket->flushLater();
        } else {
            ::close(acceptedDescriptor);
        }
    }
    if (server == Server::callingThreadsEventLoop) {
        EventLoopSockets &sockets = EventLoopSockets::ofThisThread();
        if (!sockets.ready()) {
            shutdown();
            owner->end(XpcConnection::EndReason::connectFailed, QStringLiteral("no event descriptor: ") + errnoText(errno));
            return;
        }
        EventLoopService &service = sockets.add();
        service.owner = std::move(owner);
        service.socket = m_socket;
        service.queue = m_queue;
        service.channel = this;
        const quint64 token = service.token;
        // At once, so that what resume() sends goes out before the loop next turns.
        sockets.withService(token, [](EventLoopService &started) { started.begin(); });
        return;
    }
    // The channel holds its connection until the thread has taken it over, so that the function
    // run holds a bare pointer and needs no allocation; the thread's service lives on its stack.
    m_ownerUntilServed = std::move(owner);
    XpcServingThreads::run([this] {
        Thread thread;
        thread.owner = std::move(m_ownerUntilServed);
        thread.socket = m_socket;
        thread.queue = m_queue;
        thread.channel = this;
        // Owned by the connection it serves: it ends once that connection's end has been
        // delivered, and the connection, with this channel, may go with it.
        thread.run();
    });
}

qint64 XpcSocketChannel::send(const QByteArray &payload)
{
    char prefix[4];
    qToBigEndian<quint32>(quint32(payload.size()), prefix);
    std::lock_guard lock(m_socket->mutex);
    Socket &socket = *m_socket;
    if (socket.state == Socket::State::closed)
        return 0;
    if (socket.state == Socket::State::connecting) {
        if (!socket.keepEarly(payload))
            socket.unsent.append(prefix, 4).append(payload);
        return socket.earlyBytes + socket.waiting();
    }
    if (socket.waiting() > 0) {
        socket.unsent.append(prefix, 4).append(payload);
        return socket.waiting();
    }
    iovec parts[2] = {{prefix, 4}, {const_cast<char *>(payload.constData()), size_t(payload.size())}};
    const msghdr message{nullptr, 0, parts, 2, nullptr, 0, 0};
    ssize_t written = PosixIO::retryingInterrupted([&] { return ::sendmsg(socket.descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
    if (written < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;  // the peer has gone; the reading side ends the connection
        written = 0;
    }
    const qint64 total = 4 + payload.size();
    if (written == total)
        return 0;
    if (written < 4) {
        socket.unsent.append(prefix + written, qsizetype(4 - written)).append(payload);
    } else {
        socket.unsent.append(payload.constData() + (written - 4), qsizetype(total - written));
    }
    socket.flushLater();
    return socket.waiting();
}

void XpcSocketChannel::shutdown(bool peerGone)
{
    std::lock_guard lock(m_socket->mutex);
    if (m_socket->state == Socket::State::open && !peerGone)
        ::shutdown(m_socket->descriptor, SHUT_RDWR);
    m_socket->state = Socket::State::closed;
    m_socket->dropUnsent();
}

void XpcSocketChannel::finish()
{
    m_finished = true;
}

} // namespace quorvel
