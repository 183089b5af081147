#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class QSocketNotifier;

namespace quorvel {

class ChildProcess;
class SessionJSONLTailer;

// A Claude Code turn in a pseudo-terminal. Every Claude Code turn of the background agent runs
// in print mode, so nothing starts one here; the per-job runtime keeps a slot for one and stops
// whatever it holds. stop() is safe when nothing runs and when called twice.
class FCPClaudeCodePTYRuntime {
public:
    struct Failed {
        std::exception_ptr error;
    };
    struct Clean {};
    using ProcessTerminationOutcome = std::variant<Failed, Clean>;

    FCPClaudeCodePTYRuntime(QString workspaceURL, QUrl backendURL, quint16 localAPIPort, QString localAPISecret);
    ~FCPClaudeCodePTYRuntime();

    // Ends the turn's task, the transcript tailer and the output reader, asks a running claude to
    // terminate (the process alone) and closes the terminal.
    void stop();

    int masterFD() const { return m_masterFD; }

    // What a turn procedure sets up; stop() tears each down.
    void adoptTerminal(int masterFD, std::shared_ptr<ChildProcess> process, std::unique_ptr<QSocketNotifier> outputDrainSource);
    void adoptTurn(CancellationToken sendTask, std::shared_ptr<SessionJSONLTailer> tailer);

private:
    const QString m_workspaceURL;
    const QUrl m_backendURL;
    const quint16 m_localAPIPort;
    const QString m_localAPISecret;
    QString m_draftSessionID;
    std::optional<QString> m_resumeSessionId;
    QMap<QString, QString> m_finalCutRuntimeEnvironment;
    std::optional<QString> m_model;
    std::optional<QString> m_reasoningEffort;
    std::optional<QString> m_resolvedResumeSessionId;
    std::optional<QString> m_resolvedClaudePath;
    int m_masterFD = -1;
    std::shared_ptr<ChildProcess> m_process;
    std::unique_ptr<QSocketNotifier> m_outputDrainSource;
    std::mutex m_outputTailLock;
    QString m_outputTail;
    bool m_didAutoConfirmWorkspaceTrustPrompt = false;
    std::optional<QString> m_lastAutoConfirmedWorkspaceTrustPromptExcerpt;
    std::shared_ptr<SessionJSONLTailer> m_activeTailer;
    std::optional<QString> m_sessionJSONLURL;
    QSet<QString> m_preExistingJSONLNames;
    std::optional<QString> m_currentSessionId;
    std::optional<ProcessTerminationOutcome> m_terminationOutcome;
    std::optional<CancellationToken> m_sendTask;
    std::mutex m_loginTerminalLock;
    bool m_didRequestClaudeCodeLoginTerminal = false;
};

} // namespace quorvel
