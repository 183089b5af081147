/*
 * Passes a URL from one process to another of the same user over a local socket, one line per
 * connection. The receiving side checks each peer's user id, buffers until the line ends and emits
 * a signal for a URL with the right scheme. The sending side is static and blocking: it picks the
 * address out of the program's arguments, connects, writes and closes. A separate static part
 * writes the desktop entry through which the desktop starts the executable with such an address.
 */
#include "platform/desktop/URLSchemeRelay.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/process/ChildProcess.h"
#include "platform/xpc/XpcServiceDirectory.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {

const QString kLogCategory = QStringLiteral("URLSchemeRelay");

// The kernel supplies these credentials, so the peer cannot claim another user id in what it
// sends. A failed query counts as a foreign user.
bool peerIsThisUser(QLocalSocket &socket)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && length == sizeof(credentials) && credentials.uid == ::geteuid();
}

// Quotes one argument of a desktop entry's Exec line (freedesktop.org rules).
QString quotedExecArgument(const QString &argument)
{
    // The backslash is escaped first; done later, it would double the ones added for the other
    // characters. For example, a$b becomes a\$b.
    QString escaped = argument;
    for (const char *special : {"\\", "\"", "`", "$"})
        escaped.replace(QLatin1String(special), QLatin1Char('\\') + QLatin1String(special));
    // A single percent sign would start a field code such as %u.
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

URLSchemeRelay::URLSchemeRelay(QObject *parent) : QObject(parent) {}

URLSchemeRelay::~URLSchemeRelay() = default;

QString URLSchemeRelay::socketPath()
{
    return XpcServiceDirectory::socketPath(QStringLiteral("com.quorvellabs.QuorvelApp.URLScheme"));
}

bool URLSchemeRelay::listen()
{
    try {
        XpcServiceDirectory::prepareForListening();
        Paths::checkSocketPath(socketPath());
    } catch (const std::exception &error) {
        LogSink::warning(kLogCategory, QStringLiteral("no trusted folder for the URL socket: ") + QString::fromUtf8(error.what()));
        return false;
    }
    const QString path = socketPath();
    {
        // A socket that answers belongs to a running instance; one that does not is stale.
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(200)) {
            LogSink::warning(kLogCategory, QStringLiteral("another instance already receives quorvel:// addresses"));
            return false;
        }
    }
    // Removes the file left by a process that ended without cleaning up, on which listen would
    // fail. This must stay after the probe, since removing a live instance's socket would cut it
    // off from new senders.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        LogSink::warning(kLogCategory, QStringLiteral("could not listen for quorvel:// addresses: ") + m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &URLSchemeRelay::acceptPending);
    return true;
}

// One signal may stand for several waiting connections, so the loop drains the queue.
void URLSchemeRelay::acceptPending()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            LogSink::warning(kLogCategory, QStringLiteral("refused a quorvel:// address from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        // A guarded pointer, null once the relay is destroyed, so a late handler emits nothing.
        const QPointer<URLSchemeRelay> self(this);
        auto finish = [self, socket, buffer] {
            const qsizetype end = buffer->indexOf('\n');
            // A newline, a closed connection or a buffer over the limit ends the wait. A peer that
            // closes without a newline still has its text taken as the line.
            if (end < 0 && socket->state() == QLocalSocket::ConnectedState && buffer->size() <= maxURLBytes)
                return; // wait for the rest of the line
            const QByteArray line = end < 0 ? *buffer : buffer->left(end);
            buffer->clear();
            // Drops the socket's signal connections first, so that abort cannot re-enter this
            // handler through disconnected. That also drops the automatic deletion set up above,
            // hence the explicit deleteLater.
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
            if (line.isEmpty() || line.size() > maxURLBytes) {
                LogSink::warning(kLogCategory, QStringLiteral("dropped an empty or oversized quorvel:// address"));
                return;
            }
            const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
            if (!url.isValid() || url.scheme() != QLatin1String(scheme)) {
                LogSink::warning(kLogCategory, QStringLiteral("dropped a forwarded address that is not a quorvel:// URL"));
                return;
            }
            if (self)
                emit self->urlReceived(url);
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finish] {
            // Caps the buffer at 8194 bytes. The longest accepted address and its newline take
            // 8193, so a sender that never ends its line is cut off instead of growing the buffer.
            buffer->append(socket->read(maxURLBytes + 2 - buffer->size()));
            finish();
        });
        connect(socket, &QLocalSocket::disconnected, socket, finish);
    }
}

// Needs no event loop. Connecting, writing and closing each wait up to timeoutMs, so a call can
// take about three times that. True means the line was written; no answer comes back on whether
// the address was accepted.
bool URLSchemeRelay::forward(const QUrl &url, int timeoutMs)
{
    try {
        XpcServiceDirectory::verifyForConnecting();
    } catch (const std::exception &) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // Full encoding leaves no raw newline in the address, so the one appended is the only line
    // end.
    const QByteArray line = url.toString(QUrl::FullyEncoded).toUtf8() + '\n';
    if (line.size() > maxURLBytes + 1)
        return false;
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

std::optional<QUrl> URLSchemeRelay::addressAmong(const QStringList &arguments)
{
    // Starts at 1 because the first argument is the program itself.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QUrl url(arguments.at(index), QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String(scheme))
            return url;
    }
    return std::nullopt;
}

QString URLSchemeRelay::desktopEntryText(const QString &executablePath)
{
    // Both values go in through one arg call, so a percent sign and digit in the path are not
    // taken for a placeholder. %u is left for the desktop to fill in.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quorvel\n"
                          "NoDisplay=true\n"
                          "Exec=%1 %u\n"
                          "MimeType=x-scheme-handler/%2;\n")
        .arg(quotedExecArgument(executablePath), QLatin1String(scheme));
}

// Gives the path even when the write failed, so the result is no proof that the entry exists. The
// entry is written before xdg-mime is told of it by name, and the call may block for up to five
// seconds while that runs.
QString URLSchemeRelay::installDesktopEntry(const QString &executablePath)
{
    const QString folder = PlatformPaths::dataHome() + QStringLiteral("/applications");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QLatin1String(desktopEntryName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        LogSink::warning(kLogCategory, QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return path;
    }
    file.write(desktopEntryText(executablePath).toUtf8());
    file.close();
    SpawnOptions options;
    options.program = QStringLiteral("xdg-mime");
    options.arguments = {QStringLiteral("default"), QLatin1String(desktopEntryName),
                         QStringLiteral("x-scheme-handler/") + QLatin1String(scheme)};
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    try {
        ChildProcess::spawn(options)->waitForExit(std::chrono::seconds(5));
    } catch (const std::exception &) {
        LogSink::warning(kLogCategory, QStringLiteral("xdg-mime is missing; quorvel:// addresses are not routed here"));
    }
    return path;
}

} // namespace quorvel
