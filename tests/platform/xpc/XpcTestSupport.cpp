/*
 * Gives the tests raw ends of a Unix stream socket: a client that writes chosen bytes and watches
 * the answer, and a bound, listening socket in a temporary folder. Both turn a path into a socket
 * address through addressOf. The client's two waits share one pattern, a steady-clock deadline
 * fixed on entry and a poll for the time left, so a slow trickle of bytes can't stretch the limit.
 */
#include "tests/platform/xpc/XpcTestSupport.h"

#include "platform/xpc/XpcWire.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel::testing {

namespace {

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // The copy stops one byte short of sun_path, so the zeroed last byte still ends the string.
    std::memcpy(address.sun_path, native.constData(), std::min(size_t(native.size()), sizeof(address.sun_path) - 1));
    return address;
}

} // namespace

RawSocketClient::RawSocketClient(const QString &socketPath)
{
    const sockaddr_un address = addressOf(socketPath);
    m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(m_descriptor);
        // The destructor skips a negative descriptor, so the one just closed isn't closed twice.
        m_descriptor = -1;
    }
}

RawSocketClient::~RawSocketClient()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void RawSocketClient::send(const QByteArray &bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        // A stream socket may take fewer bytes than offered, so the loop resumes at offset.
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t written = ::send(m_descriptor, bytes.constData() + offset, size_t(bytes.size() - offset), MSG_NOSIGNAL);
        if (written <= 0)
            return;
        offset += written;
    }
}

void RawSocketClient::sendFrame(const QByteArray &payload)
{
    send(XpcWire::frame(payload));
}

std::optional<QByteArray> RawSocketClient::receiveFrame(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    XpcWire::FrameReader frames;
    for (;;) {
        if (auto payload = frames.next())
            return payload;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{m_descriptor, POLLIN, 0};
        // The time left is tested first because a negative timeout makes poll wait without limit.
        if (left.count() <= 0 || ::poll(&entry, 1, int(left.count())) <= 0)
            return std::nullopt;
        // One byte at a time: what follows the frame stays in the socket for the next look.
        char byte = 0;
        if (::recv(m_descriptor, &byte, 1, 0) <= 0)
            return std::nullopt;
        frames.append(QByteArray(1, byte));
    }
}

bool RawSocketClient::waitForEndOfStream(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{m_descriptor, POLLIN, 0};
        if (::poll(&entry, 1, int(left.count())) <= 0)
            continue;
        const ssize_t received = ::recv(m_descriptor, buffer, sizeof(buffer), 0);
        // A peer that closes with unread input can show up as a reset rather than a clean zero,
        // and both count as the end.
        if (received == 0 || (received < 0 && errno == ECONNRESET))
            return true;
    }
}

OpenListeningSocket::OpenListeningSocket()
{
    QByteArray pattern("/tmp/quorvel-xpc-open-XXXXXX");
    // mkdtemp fills in the X's within pattern itself, so the chmod can use pattern. The folder
    // starts as 0700, closed to other users.
    folder = QString::fromLocal8Bit(::mkdtemp(pattern.data()));
    ::chmod(pattern.constData(), 0777);
    path = folder + QStringLiteral("/service.sock");
    const sockaddr_un address = addressOf(path);
    descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::listen(descriptor, 16);
}

OpenListeningSocket::~OpenListeningSocket()
{
    QDir(folder).removeRecursively();
}

} // namespace quorvel::testing
