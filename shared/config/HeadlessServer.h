#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// Credentials that replace the signed-in session's for cloud calls during a headless run.
// Both are absent at creation. Safe to use from any thread.
class HeadlessCloudAuthOverride {
public:
    std::optional<QString> accessToken() const;
    std::optional<QString> userId() const;
    void setAccessToken(std::optional<QString> token);
    void setUserId(std::optional<QString> userId);

private:
    mutable std::mutex m_mutex;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_userId;
};

// The broker event sink of a call whose streamed events are not wanted: events are dropped
// unread and the end of a turn is ignored.
class HeadlessFinalCutBrokerSnapshotEventSink {
public:
    void receiveEventWithEventData(const QByteArray &eventData);
    void turnFinishedWithJobID(const QString &jobID);
};

class HeadlessServerError : public QuorvelError {
public:
    enum class Kind { notLoopback, listenFailed };
    HeadlessServerError(Kind kind, QString detail);
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

// The editor's local network server for headless runs. It listens on the loopback interface
// only: the requests it serves drive the editor, so no other host may reach it. What it
// serves is given by the connection handler its owner installs; without one, connections are
// closed at once.
class HeadlessServer : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QHostAddress host = QHostAddress(QHostAddress::LocalHost);
        quint16 port = 0; // 0: any free port
    };
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using ConnectionHandler = std::function<void(QTcpSocket *connection)>;

    HeadlessServer(Configuration configuration, QUrl backendBaseURL, AccessTokenProvider accessTokenProvider = {},
                   QObject *parent = nullptr);
    ~HeadlessServer() override;

    const Configuration &configuration() const { return m_configuration; }
    const QUrl &backendBaseURL() const { return m_backendBaseURL; }
    const AccessTokenProvider &accessTokenProvider() const { return m_accessTokenProvider; }
    const std::shared_ptr<HeadlessCloudAuthOverride> &cloudAuthOverride() const { return m_cloudAuthOverride; }

    void setConnectionHandler(ConnectionHandler handler);

    // Starts listening; throws HeadlessServerError for a host that is not a loopback address
    // or when the port cannot be bound.
    void start();
    // Cancels the listener; open connections are left to their handler.
    void cancel();
    bool isListening() const;
    // The bound port (the configured one, or the one chosen for port 0); 0 when not listening.
    quint16 port() const;

private:
    void acceptPendingConnections();

    Configuration m_configuration;
    QTcpServer m_listener;
    QUrl m_backendBaseURL;
    AccessTokenProvider m_accessTokenProvider;
    std::shared_ptr<HeadlessCloudAuthOverride> m_cloudAuthOverride;
    ConnectionHandler m_connectionHandler;
};

} // namespace quorvel
