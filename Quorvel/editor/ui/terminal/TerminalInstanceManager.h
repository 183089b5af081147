#pragma once

#include "platform/foundation/TaskScope.h"
#include "shared/agents/AgentLaunchSpec.h"
#include "shared/config/UserSettings.h"
#include "shared/runtimes/TerminalModePrologue.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quorvel {
class TerminalWidget;
}

// The class lives in the editor's namespace because quorvel::TerminalInstanceManager already
// names the launch helpers that the agent backends share (shared/runtimes).
namespace quorvel::editor {

// Owns the terminals of the terminal tabs: one terminal widget with its own pseudo-terminal child
// per tab, made the first time the tab is shown and kept until the tab is closed. Before the
// first terminal of a workspace starts, the workspace is prepared once per agent. UI thread only.
class TerminalInstanceManager : public QObject {
    Q_OBJECT
public:
    using TerminalModeAgent = FeatureFlags::UserSettings::TerminalModeAgent;

    // The work this manager hands to the workspace preparation and the agent launch. Both
    // preparation steps are blocking; the manager runs them off the UI thread.
    struct Services {
        // The terminal-mode preparation of the workspace; handles and logs its own errors.
        std::function<void(TerminalModeAgent, const QString &workspace)> prepareWorkspaceStep;
        // Creates the workspace's Python environment when needed, awaited on the UI thread; the
        // task fails when it cannot.
        std::function<QCoro::Task<>(const QString &workspace)> ensureWorkspacePythonVenv;
        // AgentLaunchSpec::make unless replaced.
        std::function<AgentLaunchSpec(TerminalModeAgent, const QString &, const std::optional<QString> &)> makeLaunchSpec;
        // Where the user's login shell finds the agent's program, or nothing; blocking, never
        // throws. Absent: the program is taken to be installed.
        std::function<std::optional<QString>(TerminalModeAgent)> resolveExecutable;
    };

    // The services of the desktop application: the terminal-mode preparation of the workspace,
    // its Python environment from the managed runtime, the login-shell lookup of the agent's
    // program and the real launch settings.
    static Services defaultServices();

    explicit TerminalInstanceManager(Services services, QObject *parent = nullptr);
    ~TerminalInstanceManager() override;

    // The tab's terminal, made and started on first request for a prepared workspace. A request
    // for a workspace not prepared for the current agent is logged and gives nothing.
    TerminalWidget *terminalView(const QUuid &tab, const QString &workingDirectory, double fontSize);
    // The tab's terminal when it has one; creates nothing.
    TerminalWidget *terminalView(const QUuid &tab) const;
    // Removes the tab's terminal, ends its process group and takes it out of its window.
    void discardTerminal(const QUuid &tab);

    // Returns once the folder is prepared for the agent current at the call. Concurrent callers
    // for one workspace share one preparation; it never fails, except with CancelledError when
    // the manager goes while it waits. The folder is a copy: a caller may stop awaiting first.
    QCoro::Task<void> prepareWorkspace(QString workingDirectory);
    bool isWorkspacePrepared(const QString &workingDirectory) const;

    // Whether the agent's program is installed, as the user's login shell finds it; looked up
    // off the UI thread.
    using AgentInstallStatus = TerminalModePrologue::AgentInstallStatus;
    QCoro::Task<AgentInstallStatus> checkAgentInstallation(TerminalModeAgent agent) const;

    // "<agent>:<standardised absolute path>".
    static QString workspaceKey(TerminalModeAgent agent, const QString &workingDirectory);
    // "~/.zshrc" when the shell path contains "zsh", else "~/.bashrc".
    static QString startupFile(const QString &shellPath);

    // Runs every workspace's terminal-mode preparation step, one at a time for the whole process.
    static void runSerialized(std::function<void()> step);

private:
    struct Preparation;

    std::unique_ptr<TerminalWidget> makeTerminal(const QString &workingDirectory, TerminalModeAgent agent, double fontSize);
    void startPreparation(const QString &key, TerminalModeAgent agent, const QString &workingDirectory);
    QCoro::Task<> ensureVenvThenFinish(QString key, std::shared_ptr<Preparation> preparation, QString workingDirectory);
    void finishPreparation(const QString &key, const std::shared_ptr<Preparation> &preparation);

    Services m_services;
    std::map<QUuid, std::unique_ptr<TerminalWidget>> m_instances;
    QSet<QString> m_preparedWorkspaceKeys;
    std::map<QString, std::shared_ptr<Preparation>> m_prepareTasks;
    // Last: the preparations' waits end here, before the maps they read go; a Python environment
    // being made goes on in the service that makes it.
    TaskScope m_tasks{QStringLiteral("TerminalInstanceManager")};
};

} // namespace quorvel::editor
