/*
 * Accepts loopback TCP connections and hands each socket to the handler its owner installed. The
 * constructor wires the listener's signal to acceptPendingConnections(), but nothing arrives until
 * start() binds the port. The backend URL, token provider and auth override are only held here for
 * others to fetch; accepting a connection uses none of them.
 */
#include "shared/config/HeadlessServer.h"

#include "platform/foundation/LogSink.h"

#include <QTcpSocket>

namespace quorvel {

std::optional<QString> HeadlessCloudAuthOverride::accessToken() const
{
    // The caller gets a copy made under the lock. Token and user id are locked in separate calls,
    // so reading both does not give one combined snapshot.
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

std::optional<QString> HeadlessCloudAuthOverride::userId() const
{
    std::lock_guard lock(m_mutex);
    return m_userId;
}

void HeadlessCloudAuthOverride::setAccessToken(std::optional<QString> token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = std::move(token);
}

void HeadlessCloudAuthOverride::setUserId(std::optional<QString> userId)
{
    std::lock_guard lock(m_mutex);
    m_userId = std::move(userId);
}

void HeadlessFinalCutBrokerSnapshotEventSink::receiveEventWithEventData(const QByteArray &)
{
}

void HeadlessFinalCutBrokerSnapshotEventSink::turnFinishedWithJobID(const QString &)
{
}

// The base class is initialised before the members, so it reads detail before m_detail moves it
// away.
HeadlessServerError::HeadlessServerError(Kind kind, QString detail)
    : QuorvelError(detail.toStdString())
    , m_kind(kind)
    , m_detail(std::move(detail))
{
}

QString HeadlessServerError::description() const
{
    switch (m_kind) {
    case Kind::notLoopback:
        return QStringLiteral("The headless server listens on the loopback interface only, not on ") + m_detail + u'.';
    case Kind::listenFailed:
        return QStringLiteral("The headless server could not listen: ") + m_detail;
    }
    return m_detail;
}

HeadlessServer::HeadlessServer(Configuration configuration, QUrl backendBaseURL,
                               AccessTokenProvider accessTokenProvider, QObject *parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_backendBaseURL(std::move(backendBaseURL))
    , m_accessTokenProvider(std::move(accessTokenProvider))
    , m_cloudAuthOverride(std::make_shared<HeadlessCloudAuthOverride>())
{
    connect(&m_listener, &QTcpServer::newConnection, this, &HeadlessServer::acceptPendingConnections);
}

HeadlessServer::~HeadlessServer()
{
    LogSink::info(QStringLiteral("HeadlessServer"), QStringLiteral("[HeadlessServer] deinit"));
    m_listener.close();
}

void HeadlessServer::setConnectionHandler(ConnectionHandler handler)
{
    m_connectionHandler = std::move(handler);
}

void HeadlessServer::start()
{
    // Checked before listen(), so a refused host never has a port opened, not even briefly.
    if (!m_configuration.host.isLoopback())
        throw HeadlessServerError(HeadlessServerError::Kind::notLoopback, m_configuration.host.toString());
    if (!m_listener.listen(m_configuration.host, m_configuration.port))
        throw HeadlessServerError(HeadlessServerError::Kind::listenFailed, m_listener.errorString());
}

// The configuration is kept, so start() can listen again; with port 0 the new port may differ.
void HeadlessServer::cancel()
{
    m_listener.close();
}

bool HeadlessServer::isListening() const
{
    return m_listener.isListening();
}

quint16 HeadlessServer::port() const
{
    return m_listener.isListening() ? m_listener.serverPort() : 0;
}

void HeadlessServer::acceptPendingConnections()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is drained each
    // time.
    while (QTcpSocket *connection = m_listener.nextPendingConnection()) {
        // Defence in depth: the listener is bound to loopback, so any other peer is refused.
        if (!connection->peerAddress().isLoopback() || !m_connectionHandler) {
            connection->abort();
            // The socket is a child of the listener and would otherwise stay allocated until the
            // server is destroyed.
            connection->deleteLater();
            continue;
        }
        // The handler now looks after the socket, but Qt still has the listener as its parent:
        // destroying this server deletes any socket not reparented or deleted by then.
        m_connectionHandler(connection);
    }
}

} // namespace quorvel
