#pragma once

// Whether the Claude Code provider can run, as the background agent judges it, with one local
// developer override (the "dev.claudeCodeBinaryPath" default naming an executable). One shared
// instance serves every view of the panel process.

#include "shared/broker-client/FCPClientBrokerCalls.h"

#include "platform/foundation/TaskScope.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace quorvel {

class UserDefaults;

class FCPClaudeCodeAvailabilityCoordinator : public QObject {
    Q_OBJECT

public:
    static constexpr const char *binaryPathOverrideKey = "dev.claudeCodeBinaryPath";

    // Applies the override from `defaults` (the standard ones when null); sends nothing.
    explicit FCPClaudeCodeAvailabilityCoordinator(FCPClientBrokerCalls::Client client,
                                                  std::shared_ptr<UserDefaults> defaults = nullptr,
                                                  QObject *parent = nullptr);

    // Made on first use, over the agent's own service; lives as long as the process.
    static FCPClaudeCodeAvailabilityCoordinator &shared();
    // The agent the calls go to from now on; the panel points the shared one at its own agent.
    void setBrokerClient(FCPClientBrokerCalls::Client client) { m_client = std::move(client); }

    bool isInstalled() const { return m_isInstalled; }
    const std::optional<QString> &binaryPath() const { return m_binaryPath; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // Asks the agent and shows its verdict; the override is not applied again, so the agent's
    // answer wins over it. Overlapping refreshes: the last to finish decides. The check belongs to the coordinator: a caller may drop the task.
    QCoro::Task<> refresh();

signals:
    void changed();

private:
    void applyLocalOverride(UserDefaults &defaults);
    QCoro::Task<> runRefresh();

    FCPClientBrokerCalls::Client m_client;
    bool m_isInstalled = false;
    std::optional<QString> m_binaryPath;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_errorMessage;
    // Last: a check still waiting for the agent ends before the members it writes go.
    TaskScope m_tasks{QStringLiteral("FCPClaudeCodeAvailabilityCoordinator")};
};

} // namespace quorvel
