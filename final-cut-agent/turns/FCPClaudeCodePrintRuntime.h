#pragma once

#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "shared/agents/AgentEvent.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class ChildProcess;
class FCPTurnStopwatch;
class QuorvelFCPWorkflowLocalAPIServer;

// Runs one turn of Claude Code in print mode in a Final Cut chat workspace and supervises it:
// stream-json lines become agent events; a run silent on stdout for the idle timeout (tool calls
// excepted) is killed and run once more with its session resumed, or accepted when it had
// already delivered its result; a second silence fails the turn. A non-zero exit fails the turn
// with the output's tail and, when that reads like a missing sign-in, opens the sign-in terminal
// once.
class FCPClaudeCodePrintRuntime : public std::enable_shared_from_this<FCPClaudeCodePrintRuntime> {
public:
    using EventStream = AsyncChannel<AgentEvent>;

    struct Configuration {
        QString workspacePath;
        QUrl backendURL;
        quint16 localAPIPort = 0;
        QString localAPISecret;
        QString draftSessionID;
        std::optional<QString> resumeSessionId;
        QMap<QString, QString> finalCutRuntimeEnvironment;
        std::optional<QString> model;
        std::optional<QString> reasoningEffort;
        std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> localAPIServer;
        // Supervision; the defaults are the shipped values.
        std::chrono::seconds idleTimeout{300};
        std::shared_ptr<Clock> clock;
        // Finds the claude executable; the login shell's answer by default.
        std::function<std::optional<QString>()> locateClaude;
    };

    static std::shared_ptr<FCPClaudeCodePrintRuntime> create(Configuration configuration);
    ~FCPClaudeCodePrintRuntime();

    // Finds the executable and whether the wanted session can be resumed. Throws
    // FinalCutRuntimeError when there is no claude.
    void start();

    // Runs the turn in the background; its events go to `sender`, which is finished normally or
    // with the turn's error. Ending the channel from the reading side stops the turn.
    void sendMessage(const QString &prompt, EventStream::Sender sender);

    // Stops the turn for good; safe at any time and more than once.
    void cancel();

    std::optional<QString> currentSessionId() const;
    bool didCancelByUser() const;
    const QString &workspacePath() const { return m_config.workspacePath; }
    const std::optional<QString> &model() const { return m_config.model; }
    const std::optional<QString> &reasoningEffort() const { return m_config.reasoningEffort; }

    // The argument vector of one attempt.
    static QStringList arguments(const QString &prompt, const std::optional<QString> &model,
                                 const std::optional<QString> &reasoningEffort,
                                 const std::optional<QString> &resumeSessionId);
    static bool looksLikeAuthFailure(const QString &text);

private:
    enum class IdleOutcome { none, retryRequested, gaveUp, acceptComplete };
    struct Attempt {
        int exitStatus = 0;
        QString stdoutTail;
        QString stderrTail;
        bool sawResult = false;
        // The last error the run's stream told of, in the words the chat showed for it.
        std::optional<QString> streamError;
    };

    explicit FCPClaudeCodePrintRuntime(Configuration configuration);

    void runTurn(const QString &prompt, const EventStream::Sender &sender);
    void superviseAttempts(const QString &prompt, const QMap<QString, QString> &environment,
                           const std::shared_ptr<FCPTurnStopwatch> &stopwatch, const EventStream::Sender &sender);
    Attempt launchClaude(const QString &prompt, const QString &claudePath, const QMap<QString, QString> &environment,
                         const std::shared_ptr<FCPTurnStopwatch> &stopwatch, const EventStream::Sender &sender);
    void forwardEvent(const AgentEvent &event, const EventStream::Sender &sender);
    void handleIdle(bool givingUp);
    IdleOutcome takeIdleOutcome();
    bool isCancelled() const;
    void adoptCurrentSessionForResume();
    [[noreturn]] void failWithExitStatus(const Attempt &attempt);
    void requestClaudeCodeLoginTerminal();
    void terminateProcess(bool cancelledByUser, const QString &label);
    void setCurrentSessionId(const QString &id);

    const Configuration m_config;

    mutable std::mutex m_processLock;
    std::shared_ptr<ChildProcess> m_process;
    bool m_didCancelByUser = false;
    bool m_idleRetryRequested = false;
    bool m_idleGaveUp = false;
    bool m_idleAcceptComplete = false;
    bool m_currentAttemptSawResult = false;
    CancellationToken m_sendCancellation;

    std::optional<QString> m_resolvedClaudePath;
    std::optional<QString> m_resolvedResumeSessionId;
    mutable std::mutex m_sessionLock;
    std::optional<QString> m_currentSessionId;

    std::mutex m_loginTerminalLock;
    bool m_didRequestClaudeCodeLoginTerminal = false;
};

} // namespace quorvel
