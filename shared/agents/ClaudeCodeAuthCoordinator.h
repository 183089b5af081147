#pragma once

#include "shared/agents/ClaudeCodeInstaller.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace quorvel {

// What the settings screen shows of Claude Code: whether its executable is known and where,
// whether the user has Claude Code credentials, and what an install in progress is doing. A
// refresh that finds no executable while the chat runs on Claude Code in print mode moves the
// chat to the hosted agent. UI thread only; the search and the install run on threads of their own.
class ClaudeCodeAuthCoordinator : public QObject {
    Q_OBJECT
public:
    // The installer's operations, replaceable for tests. The install ends early with
    // CancelledError once its token is cancelled.
    struct Installer {
        std::function<std::optional<QString>()> locateClaudeBinary;
        std::function<ClaudeCodeInstaller::InstallResult(const ClaudeCodeInstaller::Progress &, const CancellationToken &)> install;
    };

    explicit ClaudeCodeAuthCoordinator(Installer installer = {}, QObject *parent = nullptr);
    static ClaudeCodeAuthCoordinator &shared();

    bool isInstalled() const { return m_isInstalled; }
    bool hasCredentials() const { return m_hasCredentials; }
    const std::optional<QString> &binaryPath() const { return m_binaryPath; }
    bool isInstalling() const { return m_isInstalling; }
    // Always false: the sign-in runs in the login window, not here.
    bool isAuthenticating() const { return false; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    QCoro::Task<> refreshInstallStatus();
    // Starts an install unless one runs; returns at once.
    void startInstall();
    // Ends a running install and its processes (the application quits); the
    // coordinator then shows no outcome, neither success nor failure.
    void cancelInstall();
    // ~/.claude/.credentials.json exists, or ANTHROPIC_API_KEY is set and not empty.
    static bool detectCredentials();
    void applyInstallStatus(const std::optional<QString> &binaryPath, bool hasCredentials);

signals:
    // After any published field changed.
    void changed();

private:
    static QCoro::Task<> runInstall(QPointer<ClaudeCodeAuthCoordinator> self, Installer installer,
                                    CancellationToken cancellation);
    void loadCachedStatus();
    void fallBackToHostedBackendIfNeeded();
    void finishInstall(const std::optional<QString> &binaryPath, const std::optional<QString> &errorMessage);
    void finishCancelledInstall();
    void setStatusMessage(const std::optional<QString> &message);

    Installer m_installer;
    bool m_isInstalled = false;
    bool m_hasCredentials = false;
    std::optional<QString> m_binaryPath;
    bool m_isInstalling = false;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_errorMessage;
    CancellationToken m_installCancellation;
};

} // namespace quorvel
