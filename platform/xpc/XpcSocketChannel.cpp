#include "platform/xpc/XpcSocketChannel.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/HandlerTurn.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcRuntime.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcServingThreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <pthread.h>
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

// What an event of the thread's epoll set stands for.
constexpr uint32_t wakeTag = 0;
constexpr uint32_t socketTag = 1;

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

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
    bool flushing = false;  // the socket thread waits for room
    QSocketNotifier *notifier = nullptr;

    qsizetype waiting() const { return unsent.size() - unsentOffset; }

    void dropUnsent()
    {
        unsent.clear();
        unsentOffset = 0;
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
    // Once the connection's end has been delivered and the reader has stopped: the wake
    // descriptor goes, the socket is closed on the socket thread, the connection is let go.
    void close();
};

// The connection's own thread: its loop, and its turns at reading the socket.
struct XpcSocketChannel::Thread : Service {
    void run();
};

// The connection served from the event loop of the thread that resumed it. Its notifiers stand
// for the thread's epoll wait; a handler that turns a nested event loop never re-enters the
// delivery of the connection it serves (the notifier that fires then is held back).
struct XpcSocketChannel::EventLoopService : QObject, Service {
    explicit EventLoopService(QObject *parent) : QObject(parent) {}
    // Only when the thread ends before the connection has: the connection ends then, and its
    // end is delivered on the runtime's pool, as nothing turns this loop any more. When the
    // whole process is ending (no application object left) it is only let go.
    ~EventLoopService() override
    {
        if (!stopped && owner && QCoreApplication::instance())
            owner->invalidate();
        release();
    }

    // Attaches to the queue (on a later turn while a pool drain is under way), connects, and
    // watches; what was posted meanwhile runs on the loop's next turn.
    void begin();
    void wakeUp();
    void readable();
    // Around the work of one notifier: false, with the notifier switched off until leave(),
    // when the other's work is under way further up this thread's stack.
    bool enter(QSocketNotifier *notifier);
    void leave();
    // Ends serving; the object goes on a later turn.
    void stop();
    void release();

    QSocketNotifier *wake = nullptr;
    QSocketNotifier *read = nullptr;
    std::vector<QSocketNotifier *> heldBack;
    bool busy = false;
    bool stopped = false;
};

namespace {

// The parent of the event-loop services of this thread, so that services whose connection has
// not ended when the thread goes are ended with it rather than lost.
QObject &eventLoopServicesOfThisThread()
{
    thread_local QObject services;
    return services;
}

std::function<void()> wakeWriter(int descriptor)
{
    return [descriptor] {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof(one));
    };
}

void drainWakes(int descriptor)
{
    uint64_t posts = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &posts, sizeof(posts));
}

} // namespace

int XpcSocketChannel::Service::open()
{
    if (owner->isClient() && !connect())
        return -1;
    std::lock_guard lock(socket->mutex);
    return socket->state == Socket::State::open ? socket->descriptor : -1;
}

void XpcSocketChannel::Service::close()
{
    queue->detachThread();
    ::close(std::exchange(channel->m_wakeDescriptor, -1));
    // Most sockets never waited for room: they close here, without a hop to the socket thread.
    // A watched one exists only once something has started that thread, and closing must not
    // start it, for it may be the process's exit.
    if (!socket->closeUnwatched()) {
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
    ::pthread_setname_np(::pthread_self(), "quorvel.xpc.conn");
    const int wake = channel->m_wakeDescriptor;
    Reader &reader = channel->m_reader;
    queue->attachThread(wakeWriter(wake));
    const int connected = open();
    if (connected >= 0) {
        reader.descriptor = connected;
        // Level-triggered: bytes that arrived before this are reported at once.
        reader.watch(true);
    }
    for (;;) {
        queue->runPending();
        if (channel->m_finished)
            break;
        epoll_event ready[2];
        const int count = PosixIO::retryingInterrupted([&] { return ::epoll_wait(reader.events, ready, 2, -1); });
        bool readable = false;
        for (int index = 0; index < count; ++index) {
            if (ready[index].data.u32 == socketTag)
                readable = true;
            else
                drainWakes(wake);
        }
        if (readable)
            readSocket();
    }
    reader.stop();
    ::close(std::exchange(reader.events, -1));
    close();
}

void XpcSocketChannel::EventLoopService::begin()
{
    if (stopped)
        return;
    const int wakeDescriptor = channel->m_wakeDescriptor;
    if (!queue->tryAttachEventLoop(wakeWriter(wakeDescriptor))) {
        // Functions posted before the connection was resumed are still running on the pool.
        QTimer::singleShot(1, this, [this] { begin(); });
        return;
    }
    wake = new QSocketNotifier(wakeDescriptor, QSocketNotifier::Read, this);
    QObject::connect(wake, &QSocketNotifier::activated, this, [this] { wakeUp(); });
    const int connected = open();
    if (connected >= 0) {
        channel->m_reader.descriptor = connected;
        read = new QSocketNotifier(connected, QSocketNotifier::Read, this);
        QObject::connect(read, &QSocketNotifier::activated, this, [this] { readable(); });
    }
}

void XpcSocketChannel::EventLoopService::wakeUp()
{
    if (!enter(wake))
        return;
    drainWakes(channel->m_wakeDescriptor);
    queue->runPending();
    if (channel->m_finished)
        stop();
    else
        leave();
}

void XpcSocketChannel::EventLoopService::readable()
{
    // The loop called this notifier's handler: a caller that a reply read here wakes resumes as
    // the handler returns, in this turn, not on a later one.
    const HandlerTurn turn;
    if (!enter(read))
        return;
    {
        const XpcDeliveryQueue::CurrentScope current(queue.get());
        readSocket();
    }
    if (read && channel->m_reader.descriptor < 0)
        read->setEnabled(false);
    leave();
}

bool XpcSocketChannel::EventLoopService::enter(QSocketNotifier *notifier)
{
    if (!busy)
        return busy = true;
    // A handler turned a nested event loop: this notifier waits until the handler has returned.
    notifier->setEnabled(false);
    heldBack.push_back(notifier);
    return false;
}

void XpcSocketChannel::EventLoopService::leave()
{
    busy = false;
    for (QSocketNotifier *notifier : std::exchange(heldBack, {}))
        notifier->setEnabled(notifier == wake || channel->m_reader.descriptor >= 0);
}

void XpcSocketChannel::EventLoopService::stop()
{
    release();
    deleteLater();
}

void XpcSocketChannel::EventLoopService::release()
{
    if (std::exchange(stopped, true) || !owner)
        return;
    // Off before their descriptors close, so the loop never waits on a reused number; they go
    // with this object (never now, as this may run from one of their own signals), which costs
    // no posted deletion of their own.
    for (QSocketNotifier *notifier : {std::exchange(read, nullptr), std::exchange(wake, nullptr)}) {
        if (notifier)
            notifier->setEnabled(false);
    }
    heldBack.clear();
    channel->m_reader.stop();
    close();
}

bool XpcSocketChannel::Service::connect()
{
    const QString path = XpcServiceDirectory::socketPath(owner->serviceName());
    try {
        XpcServiceDirectory::verifyForConnecting();
        Paths::checkSocketPath(path);
    } catch (const XpcError &error) {
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, error.detail());
        return false;
    } catch (const FileSystemError &error) {
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, error.description());
        return false;
    }
    const int connected = connectUnixSocket(QFile::encodeName(path));
    if (connected < 0) {
        const int error = errno;
        channel->shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, QStringLiteral("%1: %2").arg(path, errnoText(error)));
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
        if (!socket->writeUnsent())
            socket->flushLater();
    }
    owner->channelConnected();
    return true;
}

void XpcSocketChannel::Service::readSocket()
{
    Reader &reader = channel->m_reader;
    if (reader.descriptor >= 0 && !channel->readAvailable(*owner, reader.descriptor))
        reader.stop();
}

void XpcSocketChannel::Reader::watch(bool wanted)
{
    if (descriptor < 0 || events < 0 || wanted == watching)
        return;
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.u32 = socketTag;
    ::epoll_ctl(events, wanted ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, descriptor, &event);
    watching = wanted;
}

void XpcSocketChannel::Reader::stop()
{
    watch(false);
    descriptor = -1;
}

bool XpcSocketChannel::readAvailable(XpcConnection &owner, int descriptor)
{
    Reader &reader = m_reader;
    if (reader.buffer.empty())
        reader.buffer.resize(readChunk);
    std::size_t taken = 0;
    while (taken < readBudget) {
        const ssize_t count = PosixIO::retryingInterrupted(
            [&] { return ::recv(descriptor, reader.buffer.data(), reader.buffer.size(), MSG_DONTWAIT); });
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (count <= 0) {
            owner.end(XpcConnection::EndReason::peerClosed, count == 0 ? QStringLiteral("end of stream") : errnoText(errno));
            return false;
        }
        taken += std::size_t(count);
        reader.frames.append(QByteArray::fromRawData(reader.buffer.data(), qsizetype(count)));
        while (auto payload = reader.frames.next())
            owner.deliverFrame(std::move(*payload));
        if (reader.frames.oversized()) {
            owner.end(XpcConnection::EndReason::protocolViolation, QStringLiteral("frame over the size cap"));
            return false;
        }
        // A short read took all there was: the next wait reports what comes later, so no read is
        // spent to learn that nothing is left.
        if (std::size_t(count) < reader.buffer.size())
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
    const bool onEventLoop = server == Server::callingThreadsEventLoop;
    m_wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool ready = m_wakeDescriptor >= 0;
    if (ready && !onEventLoop) {
        m_reader.events = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event wake {};
        wake.events = EPOLLIN;
        wake.data.u32 = wakeTag;
        ready = m_reader.events >= 0 && ::epoll_ctl(m_reader.events, EPOLL_CTL_ADD, m_wakeDescriptor, &wake) == 0;
    }
    if (!ready) {
        const int error = errno;
        for (int *descriptor : {&m_wakeDescriptor, &m_reader.events, &acceptedDescriptor}) {
            if (*descriptor >= 0)
                ::close(std::exchange(*descriptor, -1));
        }
        shutdown();
        owner->end(XpcConnection::EndReason::connectFailed, QStringLiteral("no event descriptor: ") + errnoText(error));
        return;
    }
    if (acceptedDescriptor >= 0) {
        std::lock_guard lock(m_socket->mutex);
        if (m_socket->state == Socket::State::connecting) {
            m_socket->descriptor = acceptedDescriptor;
            m_socket->state = Socket::State::open;
        } else {
            ::close(acceptedDescriptor);
        }
    }
    if (onEventLoop) {
        auto *service = new EventLoopService(&eventLoopServicesOfThisThread());
        service->owner = std::move(owner);
        service->socket = m_socket;
        service->queue = m_queue;
        service->channel = this;
        // At once, so that what resume() sends goes out before the loop next turns.
        service->begin();
        return;
    }
    auto thread = std::make_shared<Thread>();
    thread->owner = std::move(owner);
    thread->socket = m_socket;
    thread->queue = m_queue;
    thread->channel = this;
    // Owned by the connection it serves: it ends once that connection's end has been delivered.
    XpcServingThreads::run([thread] { thread->run(); });
}

qint64 XpcSocketChannel::send(const QByteArray &payload)
{
    char prefix[4];
    qToBigEndian<quint32>(quint32(payload.size()), prefix);
    std::lock_guard lock(m_socket->mutex);
    Socket &socket = *m_socket;
    if (socket.state == Socket::State::closed)
        return 0;
    if (socket.state == Socket::State::connecting || socket.waiting() > 0) {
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

void XpcSocketChannel::shutdown()
{
    std::lock_guard lock(m_socket->mutex);
    if (m_socket->state == Socket::State::open)
        ::shutdown(m_socket->descriptor, SHUT_RDWR);
    m_socket->state = Socket::State::closed;
    m_socket->dropUnsent();
}

void XpcSocketChannel::finish()
{
    m_finished = true;
}

} // namespace quorvel
