#pragma once

#include "final-cut-agent/media/SemanticAssetPreflight.h"
#include "final-cut-agent/turns/FCPOpenCodeTurnManager.h"
#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "final-cut-agent/workspace/SessionBridgeState.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/TaskScope.h"
#include "shared/protocol/FCPThreadRecords.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quorvel {

class FCPClaudeCodePrintRuntime;
class FCPClaudeCodePTYRuntime;
class QuorvelFCPWorkflowLocalAPIServer;
class QuorvelFinalCutXPCAgentHost;

enum class FinalCutAgentHostMode { xpcBroker, extensionLocal };

// Runs the chat turns of one job of the broker's request-and-reply channel: the loopback tool
// interface, then either Claude Code in print mode or an OpenCode server in the workspace, each
// with the thread's chat memory, and the agent's events turned into status, thinking,
// final-answer and error events. Everything it has to say goes out through the event callback;
// runTurn fails only when the runtime goes away meanwhile (with CancelledError): its turn then
// says nothing more and its agent is told to stop. Main thread only.
class QuorvelFCPAgentRuntime {
public:
    struct RuntimeConfiguration {
        QString backendURL;
        quint16 preferredLocalAPIPort = 19876;
    };

    struct FinalCutTurnTarget {
        std::optional<QString> libraryPath;
        std::optional<QString> eventName;
        std::optional<QString> projectName;
        std::optional<QString> contextKind;
    };

    // The order is that of the broker event's kinds.
    enum class RuntimeEventKind { status, thinking, assistantFinal, error };
    struct RuntimeEvent {
        RuntimeEventKind kind;
        QString text;
        bool operator==(const RuntimeEvent &) const = default;
    };
    using EventHandler = std::function<void(const RuntimeEvent &)>;

    struct TurnArguments {
        QString prompt;
        std::optional<QString> displayPrompt;
        QString workspaceURL;
        std::optional<QString> accessToken;
        std::optional<QString> userID;
        FCPThreadAgentBinding agentBinding;
        std::optional<FinalCutTurnTarget> target;
        std::optional<QString> jobID;
        std::optional<QUuid> threadID;
        std::optional<qint64> maxToolSteps;
        bool semanticAssetPreflightEnabled = false;
    };

    // The chat memory of one thread: which agent session it continues, for which binding. The
    // thread's file is the session bridge file of the turn drivers.
    using FCPChatSessionState = SessionBridgeState;
    struct Resume {
        FCPChatSessionState state;
        bool operator==(const Resume &) const = default;
    };
    struct ReplacingLegacyAgentMemory {
        QString notice;
        bool operator==(const ReplacingLegacyAgentMemory &) const = default;
    };
    struct Fresh {
        bool operator==(const Fresh &) const = default;
    };
    using FCPChatSessionLoadResult = std::variant<Resume, ReplacingLegacyAgentMemory, Fresh>;

    // What a turn uses of the system; each empty one is the real thing (tests put in stand-ins).
    struct Services {
        FCPOpenCodeTurnManager::Factory makeManager;
        // Seeds the workspace for Claude Code; blocks, and runs off the main thread.
        std::function<void(const QString &workspacePath)> prepareClaudeCodeWorkspace;
        // Finds the claude executable; blocks, and runs off the main thread.
        std::function<std::optional<QString>()> locateClaude;
        std::function<QCoro::Task<FCPSemanticAssetPreflightSummary>(SemanticPreflightInputs)> semanticAssetPreflight;
    };

    // The memory of a turn without a thread: the one-chat memory of before threads, which the
    // chat threads store takes over as a thread when it finds no threads of the workspace.
    static constexpr const char *threadlessChatSessionFileName = "fcp-chat-state.json";

    // backendURL none: the default backend.
    QuorvelFCPAgentRuntime(FinalCutAgentHostMode hostMode, const std::optional<QUrl> &backendURL,
                           quint16 preferredLocalAPIPort, Services services = {});
    ~QuorvelFCPAgentRuntime();
    QuorvelFCPAgentRuntime(const QuorvelFCPAgentRuntime &) = delete;
    QuorvelFCPAgentRuntime &operator=(const QuorvelFCPAgentRuntime &) = delete;

    QCoro::Task<> runTurn(TurnArguments arguments, EventHandler onEvent);
    QCoro::Task<> stop();

    const RuntimeConfiguration &configuration() const { return m_configuration; }
    FinalCutAgentHostMode hostMode() const { return m_hostMode; }
    const QString &localAPISecret() const { return m_localAPISecret; }
    std::uint64_t stopRequestSerial() const { return m_stopRequestSerial; }
    const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &localAPIServer() const { return m_localAPIServer; }

    static QMap<QString, QString> finalCutEnvironment(const std::optional<FinalCutTurnTarget> &target);

    // The answer of a Claude Code turn: the streamed text, else the last assistant message of the
    // session's transcript. Empty when neither has any.
    static QCoro::Task<QString> finalClaudeCodeResponse(QString text, std::optional<QString> sessionID,
                                                        QString workspaceURL, EventHandler onEvent);

    // ---- Chat memory ----
    static QString chatSessionFileURL(const QString &workspaceURL, const std::optional<QUuid> &threadID);
    // Throws FinalCutRuntimeError or the file system's error.
    static FCPChatSessionLoadResult loadChatSession(const QString &workspaceURL, const std::optional<QUuid> &threadID,
                                                    const FCPThreadAgentBinding &agentBinding);
    static void saveChatSession(const QString &sessionID, const QString &workspaceURL,
                                const std::optional<QUuid> &threadID, const FCPThreadAgentBinding &agentBinding);
    static std::optional<QString> legacyMemoryReplacementMessage(const QByteArray &data);
    static QString normalizedBackendIdentifier(const std::optional<QString> &identifier);

private:
    QCoro::Task<> runTurnInScope(TurnArguments arguments, EventHandler onEvent);
    QCoro::Task<> stopInScope();
    void startLocalAPIServer(const QString &workspaceURL, const std::optional<QString> &userID,
                             const std::optional<QString> &accessToken);
    QCoro::Task<> runOpenCodeTurn(TurnArguments arguments, QString prompt, EventHandler onEvent);
    QCoro::Task<> runClaudeCodeTurn(TurnArguments arguments, QString prompt, EventHandler onEvent);
    // Throws FinalCutRuntimeError when Claude Code cannot run the thread's model.
    std::shared_ptr<FCPClaudeCodePrintRuntime> makeClaudeCodePrintRuntime(const TurnArguments &arguments,
                                                                          const QString &workspacePath,
                                                                          const std::optional<QString> &resumeSessionId) const;
    // The shared folding's items as the runtime's events.
    static RuntimeEvent runtimeEvent(const FCPOpenCodeStreamItem &item);
    QCoro::Task<> runSemanticAssetPreflight(QString workspacePath, std::optional<QString> accessToken,
                                            EventHandler onEvent);
    QCoro::Task<> runTurnThroughBroker(TurnArguments arguments, QString prompt, EventHandler onEvent);
    QCoro::Task<> stopOpenCodeManager();

    const RuntimeConfiguration m_configuration;
    const QString m_localAPISecret;
    const FinalCutAgentHostMode m_hostMode;
    const Services m_services;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> m_localAPIServer;
    std::shared_ptr<FCPOpenCodeTurnManager> m_openCodeManager;
    std::shared_ptr<FCPClaudeCodePrintRuntime> m_claudeCodePrintRuntime;
    std::shared_ptr<FCPClaudeCodePTYRuntime> m_claudeCodePTYRuntime;
    std::uint64_t m_stopRequestSerial = 0;
    std::shared_ptr<QuorvelFinalCutXPCAgentHost> m_xpcAgentHost;
    // The media analysis in flight; stop() ends it.
    CancellationToken m_analysisCancellation;

    TaskScope m_tasks{QStringLiteral("QuorvelFCPAgentRuntime")}; // last: turns and stops end before the members they read go
};

} // namespace quorvel
