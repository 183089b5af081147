#pragma once

#include "final-cut-agent/turns/FCPOpenCodeTurnManager.h"
#include "platform/foundation/Coding.h"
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

class FCPClaudeCodePTYRuntime;
class QuorvelFCPWorkflowLocalAPIServer;
class QuorvelFinalCutXPCAgentHost;

enum class FinalCutAgentHostMode { xpcBroker, extensionLocal };

// Runs the chat turns of one job of the broker's request-and-reply channel: the loopback tool
// interface, then an OpenCode server in the workspace with the thread's chat memory, and the
// agent's events turned into status, thinking, final-answer and error events. Everything it has
// to say goes out through the event callback; runTurn never fails. Main thread only.
class QuorvelFCPAgentRuntime : public std::enable_shared_from_this<QuorvelFCPAgentRuntime> {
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

    // The chat memory of one thread: which agent session it continues, for which binding.
    struct FCPChatSessionState {
        qint64 schemaVersion = 1;
        QString openCodeSessionId;
        std::optional<QString> backendIdentifier;
        QString modelId;
        std::optional<QString> reasoningEffort;
        QDateTime updatedAt;

        template <class C> void code(C &c)
        {
            c.required("schemaVersion", schemaVersion);
            c.required("openCodeSessionId", openCodeSessionId);
            c.optional("backendIdentifier", backendIdentifier);
            c.required("modelId", modelId);
            c.optional("reasoningEffort", reasoningEffort);
            c.required("updatedAt", updatedAt);
        }
        bool operator==(const FCPChatSessionState &) const = default;
    };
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

    // The memory of a turn without a thread; kept apart from the chat threads store's legacy file.
    static constexpr const char *threadlessChatSessionFileName = "fcp-agent-runtime-state.json";

    // backendURL none: the default backend.
    QuorvelFCPAgentRuntime(FinalCutAgentHostMode hostMode, const std::optional<QUrl> &backendURL,
                           quint16 preferredLocalAPIPort, FCPOpenCodeTurnManager::Factory makeManager = {});
    ~QuorvelFCPAgentRuntime();

    QCoro::Task<> runTurn(TurnArguments arguments, EventHandler onEvent);
    QCoro::Task<> stop();

    const RuntimeConfiguration &configuration() const { return m_configuration; }
    FinalCutAgentHostMode hostMode() const { return m_hostMode; }
    const QString &localAPISecret() const { return m_localAPISecret; }
    std::uint64_t stopRequestSerial() const { return m_stopRequestSerial; }
    const std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> &localAPIServer() const { return m_localAPIServer; }

    static QMap<QString, QString> finalCutEnvironment(const std::optional<FinalCutTurnTarget> &target);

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
    void startLocalAPIServer(const QString &workspaceURL, const std::optional<QString> &userID,
                             const std::optional<QString> &accessToken);
    QCoro::Task<> runOpenCodeTurn(TurnArguments arguments, QString prompt, EventHandler onEvent);
    QCoro::Task<> runTurnThroughBroker(TurnArguments arguments, QString prompt, EventHandler onEvent);
    QCoro::Task<> stopOpenCodeManager();

    const RuntimeConfiguration m_configuration;
    const QString m_localAPISecret;
    const FinalCutAgentHostMode m_hostMode;
    const FCPOpenCodeTurnManager::Factory m_makeManager;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> m_localAPIServer;
    std::shared_ptr<FCPOpenCodeTurnManager> m_openCodeManager;
    std::shared_ptr<FCPClaudeCodePTYRuntime> m_claudeCodePTYRuntime;
    std::uint64_t m_stopRequestSerial = 0;
    std::shared_ptr<QuorvelFinalCutXPCAgentHost> m_xpcAgentHost;
};

} // namespace quorvel
