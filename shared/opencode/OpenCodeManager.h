#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/agents/AgentBackend.h"
#include "shared/opencode/OpenCodeLLMProxyKey.h"
#include "shared/opencode/OpenCodeLaunchSupport.h"
#include "shared/opencode/OpenCodeModelSelection.h"
#include "shared/opencode/OpenCodeProvider.h"

#include <QMap>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace quorvel {

struct OpenCodeConfigInputs;

class ChildProcess;
class OpenCodeClient;
class OpenCodeServerOutput;
class SystemActivity;
template <typename T>
class OneShot;

// The server's five private folders inside a workspace.
struct OpenCodeWorkspaceDirectories {
    QString openCodeDataDir;
    QString openCodeConfigDir;
    QString openCodeCacheDir;
    QString openCodeStateDir;
    QString openCodeHomeDir;
};

// One OpenCode server ("opencode serve") for one workspace folder on a loopback port, the client
// bound to it, and its sessions offered to the chat as an agent backend. Lives on the main
// thread; the server's output and exit reach it there. Every launch keeps its own diagnostics
// files in <workspace>/.opencode_data/quorvel-diagnostics. Destroying the manager ends the
// server and everything it started.
class OpenCodeManager : public AgentBackend {
    Q_OBJECT

public:
    struct Timing {
        std::chrono::milliseconds healthCheckTimeout{25'000};
        std::chrono::milliseconds healthCheckInterval{500};
        std::chrono::milliseconds stopGraceTimeout{3'000};
        std::chrono::milliseconds childKillDelay{500};
    };
    static constexpr int maxRecentStderrLines = 30;

    OpenCodeManager(QString backendURL, std::optional<QString> apiKey, QString modelId,
                    std::optional<QString> reasoningEffort, quint16 localAPIPort, std::optional<QString> localAPISecret,
                    QObject *parent = nullptr);
    ~OpenCodeManager() override;

    // AgentBackend
    // The published state, the same values every observer sees: a subclass sets them through
    // the setters below and never answers them itself.
    bool isRunning() const final { return m_isRunning; }
    std::optional<QString> currentSessionId() const final { return m_currentSessionId; }
    std::optional<OpenCodeError> lastError() const final { return m_lastError; }
    bool lastTerminationWasLikelyOOM() const final { return m_lastTerminationWasLikelyOOM; }
    qint32 inFlightProcessPID() const final { return m_childPID; }
    bool supportsStoppedSessionHistory() const final { return false; }
    void setDraftSessionID(const std::optional<QString> &) final {}
    QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) override;
    QCoro::Task<> stop() override;
    std::shared_ptr<AgentBackend> makeFreshInstance() const override;
    bool isBound(const QString &folder) const override;
    QCoro::Task<bool> verifyHealth() override;
    QCoro::Task<> deleteSession(QString sessionId) final;
    QCoro::Task<std::optional<OpenCodeCreateSessionResponse>> sessionInfo(QString sessionId) final;
    QCoro::Task<QList<OpenCodeCreateSessionResponse>> listSessions() override;
    QCoro::Task<QList<OpenCodeMessageResponse>> messages(QString sessionId) override;
    AgentEventStream sendMessage(const QString &content, const QString &sessionId) override;
    AgentEventStream resumeMessageStream(const QString &sessionId) override;
    // A new session on the running server; its id. Start never calls it (it resumes or creates
    // its own session); the harness's scripted servers replace it with their own numbering.
    virtual QCoro::Task<QString> createSession();
    QCoro::Task<> cancel(QString sessionId) override;
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) final;
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const override;

    // Settings made by the creator before start.
    void setTiming(Timing timing) { m_timing = timing; }
    const Timing &timing() const { return m_timing; }
    void setUserId(const std::optional<QString> &userId) { m_proxyKey.setUserId(userId); }
    void setAccessTokenProvider(OpenCodeLLMProxyKey::AccessTokenProvider provider);
    void setFinalCutRuntimeEnvironment(QMap<QString, QString> environment) { m_finalCutRuntimeEnvironment = std::move(environment); }
    // The background agent's choice of the user's own ChatGPT sign-in for this thread.
    void setForceDirectOpenAIAuth(bool force) { m_forceDirectOpenAIAuth = force; }
    // Trimmed; stored lower-cased when it is a UUID, else cleared.
    void setAgentTurnCorrelationId(const std::optional<QString> &id);
    const std::optional<QString> &agentTurnCorrelationId() const { return m_agentTurnCorrelationId; }

    // State for diagnostics and tests.
    int port() const { return m_port; }
    const std::optional<QString> &projectPath() const { return m_projectPath; }
    const std::optional<QString> &openCodePassword() const { return m_openCodePassword; }
    const std::optional<QString> &diagnosticLogPath() const { return m_diagnosticLogPath; }
    const std::optional<QString> &stdoutDiagnosticPath() const { return m_stdoutDiagnosticPath; }
    const std::optional<QString> &stderrDiagnosticPath() const { return m_stderrDiagnosticPath; }
    const QStringList &recentStderrLines() const { return m_recentStderrLines; }
    bool startedThroughExternalLauncher() const { return m_externalLauncher.has_value(); }
    bool holdsSystemActivity() const { return m_activity != nullptr; }
    OpenCodeClient *client() const { return m_client.get(); }

    // "child_pid=0 child_alive=false", or "child_pid=<pid> child_alive=<bool> kill_errno=<n>".
    QString childProcessStatusDescription() const;
    void writeDiagnosticLine(const QString &text) const;

    // The server's folders inside the workspace, made when missing.
    static OpenCodeWorkspaceDirectories makeWorkspaceDirectories(const QString &workspace, const OpenCodeLog &log);
    // The termination text of a signal ("SIGKILL(jetsam/OOM)" for 9).
    static QString signalName(int signalNumber);
    // Splits a chunk of error output at line feeds onto the tail, which keeps its last 30 entries.
    static void appendRecentStderrLines(QStringList &lines, const QString &text);

signals:
    // After the server process ended on its own and the state above was updated.
    void serverTerminated();

protected:
    // The overridable steps of start, in order.
    virtual QCoro::Task<> ensureLLMProxyAPIKey();
    virtual OpenCodeLaunchConfiguration buildLaunchConfiguration();
    virtual QCoro::Task<> writeOpenCodeConfig(const QString &workspace, const OpenCodeLaunchConfiguration &configuration);
    virtual QCoro::Task<QString> findLaunchBinary();
    // Copies the application's tools, command-line tools, skills, prompt and template into the
    // workspace before the server starts; the base class deploys what the resources hold.
    virtual QCoro::Task<> deployWorkspace(const QString &workspace);
    virtual QCoro::Task<> launchServer(const QString &binary, const QString &workspace,
                                       const OpenCodeLaunchConfiguration &configuration);
    virtual QCoro::Task<> waitForServerHealth();
    struct SessionChoice {
        QString sessionId;
        bool resumed = false;
    };
    virtual QCoro::Task<SessionChoice> resumeOrCreateSession(const QString &workspace,
                                                             const std::optional<QString> &resumeSessionId);
    // Ends the server's direct children: SIGTERM now, SIGKILL a moment later to those left.
    virtual void killChildProcesses();

    void log(const QString &message) const;
    bool writesLog() const { return m_writesLog; }

    // Published-property assignments, announced through objectWillChange() when they change.
    void setRunning(bool running);
    void setCurrentSessionId(std::optional<QString> id);

    // The server's environment in two halves, so that a Final Cut launch can wait for its
    // workspace's Python environment between them: first the inherited variables, folders and
    // base search path with Node.js in front, then Python, media tools, addresses and secrets.
    QMap<QString, QString> baseServerEnvironment(const QString &workspace, const OpenCodeWorkspaceDirectories &directories,
                                                 const OpenCodeLaunchConfiguration &configuration, const QString &nodeBin,
                                                 bool finalCut);
    void completeServerEnvironment(QMap<QString, QString> &environment, const QString &workspace,
                                   std::optional<QString> &cliPath);

private:
    // What the configuration file is built from, the same for a start and a hot-patch.
    OpenCodeConfigInputs configInputs(const QString &workspace, const OpenCodeLaunchConfiguration &configuration);
    void setLastError(std::optional<OpenCodeError> error);
    void setLastTerminationWasLikelyOOM(bool value);
    void initializeClient(const OpenCodeLaunchConfiguration &configuration);
    void startLocalChild(const QString &binary, const QStringList &arguments, const QMap<QString, QString> &environment,
                         const QString &workspace, bool verbose);
    void handleServerProcessExit();
    // One stop's work: the session abort, the server's children, the server, the records.
    QCoro::Task<> stopServer();
    void releaseServer();
    bool childHasEnded() const;

    QString m_backendURL;
    OpenCodeLLMProxyKey m_proxyKey;
    OpenCodeModelSelection m_model;
    quint16 m_localAPIPort = 0;
    std::optional<QString> m_localAPISecret;
    bool m_writesLog = true;
    Timing m_timing;

    bool m_isRunning = false;
    std::optional<QString> m_currentSessionId;
    std::optional<OpenCodeError> m_lastError;
    bool m_lastTerminationWasLikelyOOM = false;
    bool m_forceDirectOpenAIAuth = false;

    qint32 m_childPID = 0;
    std::unique_ptr<ChildProcess> m_child;
    std::unique_ptr<QSocketNotifier> m_exitNotifier;
    std::unique_ptr<OpenCodeServerOutput> m_output;
    // Keeps the machine from idle sleep from the server's start until it ends or is stopped.
    std::unique_ptr<SystemActivity> m_activity;
    // Settles when the stop under way has ended; a stop() meanwhile waits for it.
    std::shared_ptr<OneShot<void>> m_stopping;
    // Stops begun, so a start can tell a server a stop ended from one that ended by itself.
    quint64 m_stopCount = 0;
    // The workspace's one start at a time, taken by the launch and held until the start has ended,
    // with the server answering with its session or stopped.
    std::shared_ptr<void> m_startTurn;
    // Cancelled by a stop: a start that waits for the workspace's turn stops waiting.
    CancellationToken m_startStopped;
    bool m_verboseOutput = false;
    std::optional<QString> m_diagnosticLogPath;
    std::optional<QString> m_stdoutDiagnosticPath;
    std::optional<QString> m_stderrDiagnosticPath;
    std::optional<ExternalOpenCodeLauncherConfig> m_externalLauncher;
    // The launcher's stop that this process's guard sends should this process end first.
    int m_stopWhenEnded = -1;
    QStringList m_recentStderrLines;
    int m_port = 0;
    std::shared_ptr<OpenCodeClient> m_client;
    std::optional<QString> m_projectPath;
    std::optional<QString> m_openCodePassword;
    std::optional<QString> m_agentTurnCorrelationId;
    QMap<QString, QString> m_finalCutRuntimeEnvironment;
};

} // namespace quorvel
