#pragma once

#include "final-cut-agent/intents/FCPClientEventSink.h"
#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "shared/protocol/ChatModels.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FCPBrokerRuntimeDataStore;
class FCPViewReader;

// The chat turn as the preparation chain hands it over.
struct FCPTurnRunContext {
    QString workspacePath;
    std::optional<QString> accessToken;
    std::optional<QString> userId;
    QUuid jobID;
    std::optional<QUuid> threadID;
    std::optional<FCPThreadAgentBinding> agentBinding;
    std::optional<QString> prompt;
    std::optional<QString> displayPrompt;
    FCPClientEventSinkHandle eventSink;
};

// What the chain prepared for the agent.
struct FCPTurnRunEnvironment {
    QMap<QString, QString> finalCutEnvironment;
    QString librarySnapshotPath;
    std::optional<QString> projectSnapshotPath;
};

// The last step of a chat turn: picks the agent driver, adopts the turn in the registry, tells the
// panel the turn is live, streams the driver's items to the panel, writes the exchange into the
// thread's transcript once, and clears the turn's row, telling the panel exactly once that the
// job's turn has finished. Returns when the turn completed and its reply was saved; otherwise
// throws (missing fields, busy thread, cancelled, transcript failure, or the driver's error).
class FCPTurnRun {
public:
    struct Transcripts {
        std::function<void(const QString &workspacePath, const QUuid &threadID, const QString &userText,
                           const QString &assistantText, const FCPThreadAgentBinding &binding, const QString &sessionID)>
            recordTurn;
        // reason: why a failed turn ended, kept as its message so that a reopened chat says it;
        // empty for a turn the user stopped.
        std::function<void(const QString &workspacePath, const QUuid &threadID, const QString &userText,
                           ChatInterruptionStatus status, const QString &reason, const FCPThreadAgentBinding &binding)>
            recordInterrupted;
        // The chat threads store of the workspace.
        static Transcripts chatThreadsStore();
    };
    using DriverFactory = std::function<std::shared_ptr<FCPAgentTurnDriver>(const QString &backendIdentifier)>;

    FCPTurnRun(FCPBrokerRuntimeDataStore &store, const FCPViewReader &viewReader, Transcripts transcripts,
               DriverFactory makeDriver = {});

    QCoro::Task<> runTurn(FCPTurnRunContext context, FCPTurnRunEnvironment environment) const;

    // " claudecodePTY\n" selects Claude Code; every other identifier OpenCode.
    static bool selectsClaudeCode(const QString &backendIdentifier);
    static std::shared_ptr<FCPAgentTurnDriver> makeDefaultDriver(const QString &backendIdentifier);

private:
    FCPBrokerRuntimeDataStore &m_store;
    const FCPViewReader &m_viewReader;
    Transcripts m_transcripts;
    DriverFactory m_makeDriver;
};

} // namespace quorvel
