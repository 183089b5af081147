#include "shared/local-api/LocalHTTPConnection.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {
constexpr qsizetype connectionReadBytes = 65536;
// Reads per wake-up: a client that sends without pause still leaves the queue to the other
// connections between rounds (the descriptor stays readable, so reading resumes at once).
constexpr int readsPerWakeUp = 16;
}

LocalHTTPConnection::LocalHTTPConnection(int descriptor, QObject *parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_readNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
    , m_writeNotifier(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writePending(); });
}

LocalHTTPConnection::~LocalHTTPConnection()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void LocalHTTPConnection::stopReading()
{
    m_readNotifier->setEnabled(false);
}

void LocalHTTPConnection::watchForHangUp(std::function<void()> onHangUp)
{
    if (m_closing)
        return;
    onReceived = [onHangUp](const QByteArray &, bool ended) {
        if (ended)
            onHangUp();
    };
    onReadError = [onHangUp](const QString &) { onHangUp(); };
    m_readNotifier->setEnabled(true);
}

void LocalHTTPConnection::readAvailable()
{
    QByteArray received;
    bool ended = false;
    for (int round = 0; round < readsPerWakeUp; ++round) {
        char chunk[connectionReadBytes];
        const ssize_t count = ::recv(m_descriptor, chunk, sizeof chunk, 0);
        if (count > 0) {
            received.append(chunk, count);
            continue;
        }
        if (count == 0) {
            ended = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        stopReading();
        // A copy: the callback may replace itself while it runs.
        if (const auto report = onReadError)
            report(error);
        return;
    }
    if (ended)
        stopReading();
    if (!received.isEmpty() || ended) {
        if (const auto deliver = onReceived)
            deliver(received, ended);
    }
}

void LocalHTTPConnection::write(const QByteArray &bytes)
{
    if (m_descriptor < 0)
        return;
    m_outbox.append(bytes);
    writePending();
}

void LocalHTTPConnection::writePending()
{
    // A drained handler writes the next piece from inside this call: the loop below sends it,
    // so a fast peer never makes the pieces pile up on a deepening stack.
    if (m_sending)
        return;
    m_sending = true;
    const auto done = qScopeGuard([this] { m_sending = false; });
    for (;;) {
        while (m_descriptor >= 0 && bytesToWrite() > 0) {
            const ssize_t sent = ::send(m_descriptor, m_outbox.constData() + m_outboxOffset, bytesToWrite(), MSG_NOSIGNAL);
            if (sent > 0) {
                m_outboxOffset += sent;
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            // The peer is gone: nothing more can be delivered.
            m_outbox.clear();
            m_outboxOffset = 0;
            closeNow();
            return;
        }
        m_writeNotifier->setEnabled(false);
        m_outbox.clear();
        m_outboxOffset = 0;
        if (m_closing)
            return finishWriting();
        const auto drained = onDrained;
        if (!drained)
            return;
        drained();
        if (bytesToWrite() == 0)
            return;
    }
}

void LocalHTTPConnection::closeAfterWriting(std::function<void()> onClosed, int boundMilliseconds, int lingerMilliseconds)
{
    m_onClosed = std::move(onClosed);
    m_closing = true;
    m_lingerMilliseconds = lingerMilliseconds;
    stopReading();
    if (m_descriptor < 0 || bytesToWrite() == 0)
        return finishWriting();
    QTimer::singleShot(boundMilliseconds, this, [this] { closeNow(); });
}

void LocalHTTPConnection::finishWriting()
{
    if (m_descriptor < 0 || m_lingerMilliseconds <= 0)
        return closeNow();
    linger();
}

void LocalHTTPConnection::linger()
{
    ::shutdown(m_descriptor, SHUT_WR);
    onReceived = [this](const QByteArray &, bool ended) {
        if (ended)
            closeNow();
    };
    onReadError = [this](const QString &) { closeNow(); };
    m_readNotifier->setEnabled(true);
    QTimer::singleShot(m_lingerMilliseconds, this, [this] { closeNow(); });
}

void LocalHTTPConnection::abort()
{
    closeNow();
}

void LocalHTTPConnection::closeNow()
{
    if (m_descriptor >= 0) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (auto onClosed = std::exchange(m_onClosed, nullptr))
        onClosed();
    deleteLater();
}

} // namespace quorvel
