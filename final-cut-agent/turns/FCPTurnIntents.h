#pragma once

// submitPrompt and abortAnalysis. A chat message admits one turn on its thread, records the
// user's message, runs the turn dispatch (the workspace's preparation, then the agent turn) and,
// on the same open call and job, every follow-up queued behind it; the reply comes when all of
// them have ended. abortAnalysis stops the workspace's preparation runs and its media analysis,
// never a turn's own preparation.

#include "final-cut-agent/turns/FCPTurnRun.h"
#include "final-cut-agent/turns/PrepChain.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"

#include "shared/protocol/FCPIntentReply.h"
#include "shared/protocol/FCPIntentRequests.h"

#include <exception>
#include <memory>

namespace quorvel {

class FCPIntentHandler;
class FCPViewReader;

class FCPTurnIntents {
public:
    FCPTurnIntents(FCPBrokerRuntimeDataStore &store, std::shared_ptr<const FCPViewReader> reader, PrepChain chain);

    // Throws the refusals (store errors, sign-in, busy thread, start-persist) and a failure of
    // the turn that the user did not cause; a turn the user cancelled ends with a success reply.
    FCPIntentReply submitPrompt(const FCPTurnRequest &request, const std::optional<QString> &accessToken,
                                const FCPClientEventSinkHandle &sink) const;
    FCPIntentReply abortAnalysis(const QString &workspacePath) const;

    // Records the admitted turn's start in its thread and announces the live turn. On failure it
    // removes the turn row, sends its error event and rethrows.
    void persistTurnStart(const QString &workspaceDirectory, const QString &workspacePath, const QUuid &jobID,
                          const QuorvelFCPChatThreadTurnContext &turn, const QString &userText,
                          const FCPView::Chat::ActiveTurn &activeTurn, const FCPClientEventSinkHandle &sink) const;
    // Ends a turn whose preparation or run failed; never throws.
    void endTurnAfterPrepFailure(const QString &workspaceDirectory, const QUuid &jobID,
                                 const QuorvelFCPChatThreadTurnContext &turn, const QString &userText,
                                 const std::exception_ptr &error, bool discardQueued,
                                 const FCPClientEventSinkHandle &sink) const noexcept;
    // Leaves the queue alone when a newer turn owns the thread; answers how many were dropped.
    qsizetype discardQueuedPrompts(const QUuid &threadID, const QUuid &jobID, const QString &reason,
                                   const FCPClientEventSinkHandle &sink) const;

private:
    // The follow-ups of the call's thread, one at a time, until the queue is done with.
    void runQueuedFollowUps(const FCPTurnRequest &request, const std::optional<QString> &accessToken,
                            const FCPClientEventSinkHandle &sink, const QuorvelFCPChatThreadTurnContext &first) const;
    void runTurnDispatch(PrepChainContext context) const;

    FCPBrokerRuntimeDataStore &m_store;
    std::shared_ptr<const FCPViewReader> m_reader;
    PrepChain m_chain;
};

// Installs submitPrompt and abortAnalysis on the process's store, with the default agent
// drivers or the factory's, and lets a cancelled turn stop the media analysis it started.
void installTurnIntents(FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                        FCPBrokerRuntimeDataStore &store, FCPTurnRun::DriverFactory makeDriver = {});

} // namespace quorvel
