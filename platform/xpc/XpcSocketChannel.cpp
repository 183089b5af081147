#include "platform/xpc/XpcSocketChannel.h"

#include "platform/foundation/PosixIO.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcRuntime.h"
#include "platform/xpc/XpcServiceDirectory.h"

#include <QFile>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {

namespace {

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

} // namespace

XpcSocketChannel::XpcSocketChannel(std::shared_ptr<XpcConnection> owner)
    : m_owner(std::move(owner))
{
}

XpcSocketChannel::~XpcSocketChannel() = default;

void XpcSocketChannel::adopt(int descriptor)
{
    attach(descriptor);
}

void XpcSocketChannel::connectTo(const QString &machServiceName)
{
    const QString path = XpcServiceDirectory::socketPath(machServiceName);
    try {
        XpcServiceDirectory::verifyForConnecting();
    } catch (const XpcError &error) {
        m_owner->end(XpcConnection::EndReason::connectFailed, error.detail());
        return;
    }
    const int descriptor = connectUnixSocket(QFile::encodeName(path));
    if (descriptor < 0) {
        m_owner->end(XpcConnection::EndReason::connectFailed,
                     QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    attach(descriptor);
    if (m_socket)
        m_owner->channelConnected();
}

void XpcSocketChannel::attach(int descriptor)
{
    m_socket = new QLocalSocket(this);
    if (!m_socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete m_socket;
        m_socket = nullptr;
        m_owner->end(XpcConnection::EndReason::peerClosed, QStringLiteral("the socket could not be used"));
        return;
    }
    connect(m_socket, &QLocalSocket::readyRead, this, [this] { readAvailable(); });
    connect(m_socket, &QLocalSocket::bytesWritten, this, [this](qint64 bytes) { m_owner->channelWrote(bytes); });
    connect(m_socket, &QLocalSocket::disconnected, this, [this] { peerEnded(QStringLiteral("end of stream")); });
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        peerEnded(m_socket->errorString());
    });
    // Bytes may have arrived before the notifier existed.
    readAvailable();
}

void XpcSocketChannel::write(const QByteArray &frame)
{
    if (m_socket)
        m_socket->write(frame);
}

void XpcSocketChannel::readAvailable()
{
    if (!m_socket)
        return;
    m_reader.append(m_socket->readAll());
    while (auto payload = m_reader.next()) {
        m_owner->m_queue->post([owner = m_owner, payload = std::move(*payload)] { owner->deliverFrame(payload); });
    }
    if (m_reader.oversized())
        m_owner->end(XpcConnection::EndReason::protocolViolation, QStringLiteral("frame over the size cap"));
}

void XpcSocketChannel::peerEnded(const QString &detail)
{
    if (!m_socket)
        return;
    readAvailable();
    m_owner->end(XpcConnection::EndReason::peerClosed, detail);
}

void XpcSocketChannel::close()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_socket = nullptr;
    // The connection forgets us first; dropping our reference may then destroy it.
    deleteLater();
}

} // namespace quorvel
