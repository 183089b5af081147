#pragma once

#include "shared/protocol/FCPChatThreadsSidecar.h"
#include "final-cut-agent/workspace/FCPChatThreadsStoreError.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "final-cut-agent/workspace/SessionBridgeState.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

namespace quorvel {

enum class FCPChatHarness { opencode, claudeCode };

// The thread and agent of one turn.
struct QuorvelFCPChatThreadTurnContext {
    QUuid threadID;
    FCPThreadAgentBinding agentBinding;
};

// What a turn asks of its thread's agent; every field may be absent.
struct FCPTurnAgentRequest {
    std::optional<QString> backendIdentifier;
    std::optional<QString> modelId;
    std::optional<QString> reasoningEffort;
};

// The chat threads of a workspace, kept in ".quorvel/chat_threads.json". Every operation is
// one load, change and save of that file. The caller holds lock(workspacePath) around each
// call, except for the two operations that say they take it themselves; the lock is not
// recursive and is never held across a wait for other work. Each workspace has its own lock,
// so a slow or refused file in one workspace never holds up another.
struct QuorvelFCPChatThreadsStore {
    using StoreError = FCPChatThreadsStoreError;

    static constexpr int threadLimit = 16;

    static std::mutex &lock(const QString &workspacePath);

    // ---- The file ----
    static QString sidecarPath(const QString &workspacePath);
    // Creates the file (from the older session file, or the default content) on first use; a
    // file that only needs its active thread recovered or its bindings upgraded is rewritten.
    static FCPChatThreadsSidecar load(const QString &workspacePath);
    // What load() returns, read without the lock, when the file exists and load() would not
    // rewrite it (a writer replaces the file in one rename, so the read sees a whole file);
    // nothing otherwise, and the caller then loads under the lock. Throws as load() does.
    static std::optional<FCPChatThreadsSidecar> readIfCurrent(const QString &workspacePath);
    static void save(const FCPChatThreadsSidecar &sidecar, const QString &workspacePath);
    static void validate(const FCPChatThreadsSidecar &sidecar);
    // Pretty-printed, sorted keys, "/" unescaped, whole-second dates.
    template <class T>
    static QByteArray encode(const T &value)
    {
        return coding::encodeJson(value, coding::JsonStyle::file, coding::DateStrategy::iso8601);
    }
    static FCPChatThreadsSidecar defaultSidecar();
    static FCPChatThreadsSidecar migrateLegacySession(const QString &workspacePath);
    static void archiveLegacySessionFile(const QString &workspacePath);
    static bool upgradeClaudeCodeBindings(FCPChatThreadsSidecar &sidecar);
    static bool normalizeActiveThread(FCPChatThreadsSidecar &sidecar);

    // ---- Thread operations ----
    static FCPChatThreadsSidecar createThread(const QString &workspacePath, const QUuid &threadID,
                                              const std::optional<QString> &title,
                                              const std::optional<QString> &backendIdentifier,
                                              const std::optional<QString> &modelId,
                                              const std::optional<QString> &reasoningEffort);
    static FCPChatThreadsSidecar renameThread(const QString &workspacePath, const QUuid &threadID, const QString &title);
    static FCPChatThreadsSidecar deleteThread(const QString &workspacePath, const QUuid &threadID);
    // Takes the lock itself.
    static FCPChatThreadsSidecar setActiveThread(const QString &workspacePath, const QUuid &threadID);
    static FCPChatThreadsSidecar setThreadAgent(const QString &workspacePath, const QUuid &threadID,
                                                const std::optional<QString> &backendIdentifier,
                                                const std::optional<QString> &modelId,
                                                const std::optional<QString> &reasoningEffort);
    static QuorvelFCPChatThreadTurnContext turnContext(const QString &workspacePath,
                                                       const std::optional<QUuid> &threadID,
                                                       const FCPTurnAgentRequest &request);
    static QUuid resolveTurnThreadID(const std::optional<QUuid> &requested, const FCPChatThreadsSidecar &sidecar,
                                     const std::optional<FCPChatHarness> &harness);
    static std::optional<QString> normalizedThreadTitle(const std::optional<QString> &title);

    // ---- Transcripts and the session bridge file ----
    static void updateThreadRecord(const QString &workspacePath, const QUuid &threadID,
                                   const FCPThreadAgentBinding &binding);
    static void writeSessionBridgeState(const QString &workspacePath, const QUuid &threadID,
                                        const ChatThreadModel &thread, const FCPThreadAgentBinding &binding);
    static void recordTurnStart(const QString &workspacePath, const QUuid &threadID, const QString &userText,
                                const FCPThreadAgentBinding &binding);
    static void recordTurnTranscript(const QString &workspacePath, const QUuid &threadID, const QString &userText,
                                     const std::optional<QString> &assistantText, const FCPThreadAgentBinding &binding,
                                     const std::optional<QString> &sessionID);
    // status is interrupted or failed; reason, the text of the turn's last message, says why a
    // failed turn ended (empty for one the user stopped).
    static void appendTranscriptMessage(const QString &workspacePath, const QUuid &threadID, const QString &userText,
                                        ChatInterruptionStatus status, const FCPThreadAgentBinding &binding,
                                        const QString &reason = {});
    // Takes the lock itself.
    static void appendTranscriptMessageTakingLock(const QString &workspacePath, const QUuid &threadID,
                                                  const QString &userText, ChatInterruptionStatus status,
                                                  const FCPThreadAgentBinding &binding, const QString &reason = {});
    static void applyTurn(FCPChatThreadRecord &record, const QString &workspacePath, const QUuid &threadID,
                          const QString &userText, const FCPThreadAgentBinding &binding,
                          const std::optional<QString> &sessionID);
    static bool endsWithUserMessage(const QList<ChatMessageModel> &messages, const QString &text);

    // ---- Agent bindings (pure) ----
    static FCPThreadAgentBinding defaultAgentBinding();
    static std::optional<QString> reasoningDisplayName(const std::optional<QString> &effort);
    static std::optional<FCPChatHarness> harness(const std::optional<QString> &backendIdentifier);
    static FCPThreadAgentBinding requestedAgentBinding(const std::optional<QString> &backendIdentifier,
                                                       const std::optional<QString> &modelId,
                                                       const std::optional<QString> &reasoningEffort,
                                                       const std::optional<QString> &fallbackBackendIdentifier);
    static FCPThreadAgentBinding lenientAgentBinding(const QString &backendIdentifier, const QString &modelId,
                                                     const std::optional<QString> &reasoningEffort);
    // The binding the load-time upgrade writes for a Claude Code model, when it is one.
    static std::optional<FCPThreadAgentBinding> claudeCodeBinding(const QString &modelId);

    // The current time at whole seconds, as the file stores it, so that what a call returns
    // equals what the next load reads.
    static QDateTime now();
};

} // namespace quorvel
