#include "platform/xpc/XpcListener.h"

#include "platform/xpc/XpcServiceDirectory.h"
#include "platform/xpc/XpcServingThreads.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

namespace {

const QString listenerLogCategory = QStringLiteral("XPC");

constexpr int firstActivationDescriptor = 3;  // SD_LISTEN_FDS_START

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isListeningUnixStreamSocket(int descriptor)
{
    int value = 0;
    socklen_t length = sizeof(value);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &value, &length) != 0 || value != AF_UNIX)
        return false;
    length = sizeof(value);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &value, &length) != 0 || value != SOCK_STREAM)
        return false;
    length = sizeof(value);
    return ::getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value == 1;
}

// The socket that systemd's socket activation handed to this process for the service: the one
// named after it in LISTEN_FDNAMES, else the only one. The activation variables are removed
// once read, so that child processes do not take the socket for theirs.
int takeActivationSocket(const QString &machServiceName)
{
    const QByteArray pid = qgetenv("LISTEN_PID");
    if (pid.isEmpty() || pid.toLongLong() != ::getpid())
        return -1;
    const int count = qEnvironmentVariableIntValue("LISTEN_FDS");
    const QList<QByteArray> names = qgetenv("LISTEN_FDNAMES").split(':');
    int chosen = -1;
    for (int index = 0; index < count; ++index) {
        if (index < names.size() && QString::fromUtf8(names[index]) == machServiceName)
            chosen = firstActivationDescriptor + index;
    }
    if (chosen < 0 && count == 1)
        chosen = firstActivationDescriptor;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (chosen < 0 || !isListeningUnixStreamSocket(chosen))
        return -1;
    ::fcntl(chosen, F_SETFD, FD_CLOEXEC);
    return chosen;
}

[[noreturn]] void unavailable(const QString &detail)
{
    throw XpcError(XpcError::Kind::serviceUnavailable, detail);
}

// The lock decides which process serves the name. Its file goes with the socket when the holder
// stops, so a process that opened the file just before that may hold a lock on a file the folder
// no longer names: the lock counts only while the path still names the file it was taken on.
int lockServiceName(const QByteArray &lockPath, const QString &serviceName)
{
    constexpr int attempts = 16;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int descriptor = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0)
            unavailable(QStringLiteral("cannot open the lock of %1: %2").arg(serviceName, errnoText()));
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);
            unavailable(QStringLiteral("another process already serves ") + serviceName);
        }
        struct stat held {}, named {};
        if (::fstat(descriptor, &held) == 0 && ::lstat(lockPath.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino)
            return descriptor;
        ::close(descriptor);
    }
    unavailable(QStringLiteral("another process already serves ") + serviceName);
}

} // namespace

struct XpcListener::Core : std::enable_shared_from_this<Core> {
    QString serviceName;
    QString socketPath;
    QByteArray lockPath;
    int listeningDescriptor = -1;
    int lockDescriptor = -1;
    bool ownsSocketFile = false;

    // Held while the handler runs, so that once invalidate() returns the handler is never
    // called again; recursive because the handler may invalidate its own listener.
    std::recursive_mutex mutex;
    NewConnectionHandler handler;
    bool resumed = false;
    std::atomic<bool> invalidated{false};

    std::uint64_t listening = 0;  // the serving threads' name of the socket, while they wait on it

    void bindServiceSocket();
    void startAccepting();
    void acceptPending();
    void offer(const std::shared_ptr<XpcConnection> &connection);
    void close();
};

void XpcListener::Core::bindServiceSocket()
{
    XpcServiceDirectory::prepareForListening();
    socketPath = XpcServiceDirectory::socketPath(serviceName);
    const QByteArray path = QFile::encodeName(socketPath);
    // The socket is bound and made to listen under a name of its own, then moved to the service's
    // name: a client that finds the service's socket file can connect at once, where a file bound
    // in place would refuse it until listen() ran. The name is as long as the service's (its last
    // letter, of ".sock", made '~'), so a service whose path just fits an address still binds, and
    // it names no other service's file.
    QByteArray bindingPath = path;
    bindingPath.back() = '~';
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (size_t(bindingPath.size()) >= sizeof(address.sun_path))
        unavailable(FileSystemError(FileSystemError::Kind::socketPathTooLong, socketPath, 0, QString::number(path.size())).description());
    std::memcpy(address.sun_path, bindingPath.constData(), size_t(bindingPath.size()));

    // Once this process holds the name's lock, a socket file left by one that died is safe to replace.
    lockPath = QFile::encodeName(XpcServiceDirectory::path() + QLatin1Char('/') + serviceName + QStringLiteral(".lock"));
    lockDescriptor = lockServiceName(lockPath, serviceName);
    ::unlink(path.constData());
    ::unlink(bindingPath.constData());

    listeningDescriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listeningDescriptor < 0)
        unavailable(QStringLiteral("cannot create a socket: ") + errnoText());
    if (::bind(listeningDescriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        unavailable(QStringLiteral("cannot bind %1: %2").arg(socketPath, errnoText()));
    // The folder admits no one else, so the moment before this narrowing exposes nothing.
    if (::chmod(bindingPath.constData(), 0600) != 0 || ::listen(listeningDescriptor, SOMAXCONN) != 0
        || ::renameat2(AT_FDCWD, bindingPath.constData(), AT_FDCWD, path.constData(), RENAME_NOREPLACE) != 0) {
        const QString reason = errnoText();
        ::unlink(bindingPath.constData());
        unavailable(QStringLiteral("cannot listen on %1: %2").arg(socketPath, reason));
    }
    ownsSocketFile = true;
}

void XpcListener::Core::startAccepting()
{
    ::fcntl(listeningDescriptor, F_SETFL, ::fcntl(listeningDescriptor, F_GETFL) | O_NONBLOCK);
    // The serving threads wait on the socket themselves: the thread that accepts a connection
    // offers and serves it, with no hop between threads.
    listening = XpcServingThreads::listen(listeningDescriptor, [weak = weak_from_this()] {
        if (auto core = weak.lock())
            core->acceptPending();
    });
}

void XpcListener::Core::acceptPending()
{
    // One connection a turn: the wait reports the socket again while more wait, so no accept is
    // spent to learn that none is left.
    for (bool accepted = false; !accepted;) {
        const int descriptor = ::accept4(listeningDescriptor, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                LogSink::warning(listenerLogCategory, QStringLiteral("accepting on %1 failed: %2").arg(serviceName, errnoText()));
            return;
        }
        XpcServingThreads::acceptedOne();
        // The peer check of this stand-in: the same user, decided before any byte is read.
        ucred credentials {};
        socklen_t length = sizeof(credentials);
        // This process never changes its user: asked once.
        static const uid_t ourUser = ::geteuid();
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
            || credentials.uid != ourUser) {
            LogSink::warning(listenerLogCategory, QStringLiteral("refused a connection to %1 from user %2")
                                              .arg(serviceName, QString::number(length == sizeof(credentials)
                                                                                    ? qint64(credentials.uid)
                                                                                    : -1)));
            ::close(descriptor);
            continue;
        }
        accepted = true;
        auto connection = XpcConnection::acceptedSocket(serviceName, descriptor, credentials.uid, credentials.pid);
        // Offered on this thread, which then serves it when the handler accepts it.
        offer(connection);
    }
}

void XpcListener::Core::offer(const std::shared_ptr<XpcConnection> &connection)
{
    bool accepted = false;
    std::unique_lock lock(mutex);
    if (handler && !invalidated) {
        try {
            accepted = handler(connection);
        } catch (const std::exception &error) {
            LogSink::warning(listenerLogCategory, QStringLiteral("the connection handler of %1 failed: %2").arg(serviceName, QString::fromUtf8(error.what())));
        }
    }
    lock.unlock();
    if (accepted)
        connection->resume();
    else
        connection->refuse();
}

void XpcListener::Core::close()
{
    {
        std::lock_guard lock(mutex);
        handler = nullptr;
    }
    if (invalidated.exchange(true))
        return;
    // Synchronous, so the name is free again once invalidate() returns.
    if (listening != 0)
        XpcServingThreads::stopListening(std::exchange(listening, 0));
    if (listeningDescriptor >= 0)
        ::close(std::exchange(listeningDescriptor, -1));
    if (ownsSocketFile)
        ::unlink(QFile::encodeName(socketPath).constData());
    // The lock file goes with the socket, while it is still held: see lockServiceName.
    if (lockDescriptor >= 0) {
        ::unlink(lockPath.constData());
        ::close(std::exchange(lockDescriptor, -1));
    }
}

XpcListener::XpcListener(QString machServiceName)
    : m_core(std::make_shared<Core>())
{
    m_core->serviceName = std::move(machServiceName);
}

XpcListener::XpcListener(QString machServiceName, int listeningDescriptor)
    : XpcListener(std::move(machServiceName))
{
    m_core->listeningDescriptor = listeningDescriptor;
}

XpcListener::~XpcListener()
{
    invalidate();
}

void XpcListener::setNewConnectionHandler(NewConnectionHandler handler)
{
    std::lock_guard lock(m_core->mutex);
    m_core->handler = std::move(handler);
}

void XpcListener::resume()
{
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->resumed || m_core->invalidated)
            return;
        m_core->resumed = true;
    }
    if (m_core->listeningDescriptor < 0)
        m_core->listeningDescriptor = takeActivationSocket(m_core->serviceName);
    if (m_core->listeningDescriptor < 0) {
        try {
            m_core->bindServiceSocket();
        } catch (const XpcError &) {
            m_core->close();
            throw;
        }
    }
    m_core->startAccepting();
}

void XpcListener::invalidate()
{
    m_core->close();
}

QString XpcListener::serviceName() const
{
    return m_core->serviceName;
}

QString XpcListener::socketPath() const
{
    return m_core->socketPath;
}

} // namespace quorvel
