#include "platform/xpc/XpcSocketChannel.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PosixIO.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcEventLoopSockets.h"
#include "platform/xpc/XpcRuntime.h"
#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcServingThreads.h"

#include <QFile>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>

#include <poll.h>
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

// The client's socket connected to the path, or -1 with errno set and the socket closed; -1 at
// once for a socket that could not be made (-1, errno set by that failure).
int connectUnixSocket(const QByteArray &path, int descriptor)
{
    if (descriptor < 0)
        return -1;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof(address.sun_path)) {
        ::close(descriptor);
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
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

    // Without a QCoreApplication (at the process's exit) the socket thread no longer delivers
    // what is posted to it but deletes it: the hop to close() then never runs, and the last
    // reference, dropped there on the socket thread, closes the notifier and the descriptor.
    ~Socket() { close(); }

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

// The connection's own thread: its loop, and its turns at reading the socket.
struct XpcSocketChannel::Thread : Service {
    void run();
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

} // namespace

int XpcSocketChannel::Service::newClientSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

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
    const int connected = connectUnixSocket(address->encoded, socketAhead >= 0 ? std::exchange(socketAhead, -1) : newClientSocket());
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
        sockets.serve(std::move(owner), *this);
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
