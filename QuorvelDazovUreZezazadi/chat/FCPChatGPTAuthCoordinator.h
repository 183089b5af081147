#pragma once

// The ChatGPT subscription sign-in as the panel sees it. The background agent drives the
// sign-in itself; the panel starts it, shows its progress, cancels it and asks for the
// result. One shared instance serves every view of the panel process, so a sign-in started in
// the settings sheet shows in the set-up card and the other way round.

#include "shared/broker-client/FCPClientBrokerCalls.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class FCPChatGPTAuthCoordinator : public QObject {
    Q_OBJECT

public:
    // Creating the coordinator sends nothing.
    explicit FCPChatGPTAuthCoordinator(FCPClientBrokerCalls::Client client, QObject *parent = nullptr);

    // Made on first use, over the agent's own service; lives as long as the process.
    static FCPChatGPTAuthCoordinator &shared();
    // The agent the calls go to from now on; the panel points the shared one at its own agent.
    void setBrokerClient(FCPClientBrokerCalls::Client client) { m_client = std::move(client); }

    bool isAuthenticated() const { return m_isAuthenticated; }
    const QString &authStatusText() const { return m_authStatusText; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QUuid> &activeJobID() const { return m_activeJobID; }

    // Asks the agent for the status and shows it; a failure keeps the last known state.
    QCoro::Task<> refreshStatus();
    // Starts a sign-in run unless one is running.
    void startSignIn();
    // Stops following the running sign-in at once and asks the agent to cancel it.
    void cancelSignIn();
    void applyStatus(bool isSignedIn, const std::optional<QString> &accountLabel);

signals:
    // Any of the shown values changed.
    void changed();

private:
    static QCoro::Task<> runRefresh(QPointer<FCPChatGPTAuthCoordinator> self);
    static QCoro::Task<> runSignIn(QPointer<FCPChatGPTAuthCoordinator> self, QUuid jobID, QUuid runIdentifier);
    static QCoro::Task<> runCancel(QPointer<FCPChatGPTAuthCoordinator> self, QUuid jobID);
    void handleEvent(const FCPClientEvent &event, const QUuid &runIdentifier);
    void setMessages(std::optional<QString> statusMessage, std::optional<QString> errorMessage);
    void endRun();

    FCPClientBrokerCalls::Client m_client;
    bool m_isAuthenticated = false;
    QString m_authStatusText = QStringLiteral("ChatGPT subscription auth status has not been checked.");
    bool m_isAuthenticating = false;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_errorMessage;
    std::optional<QUuid> m_activeJobID;
    std::optional<QUuid> m_activeRunIdentifier;
};

} // namespace quorvel
