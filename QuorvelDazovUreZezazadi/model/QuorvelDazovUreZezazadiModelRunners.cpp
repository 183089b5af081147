// The events the agent streams, as the model folds them: the pump that brings them to the main
// thread in order, and the fold.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "shared/protocol/FCPEventFold.h"

#include "platform/foundation/UuidText.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

// Events --------------------------------------------------------------------------------------

void Model::yieldBrokerEvent(const FCPClientEvent &event)
{
    // The event is stamped with the generation current at this call, which the pump compares again
    // when it takes the event out.
    m_brokerEvents.sender().send({m_operations->workspaceGeneration(), event});
}

// The handler copies the sender and the generation and does not capture the model. Its events keep
// the generation in which the handler was made, even if the panel changes workspace while they are
// still streaming.
Model::EventHandler Model::makeEventYielder() const
{
    return [sender = m_brokerEvents.sender(), generation = m_operations->workspaceGeneration()](const FCPClientEvent &event) {
        sender.send({generation, event});
    };
}

QCoro::Task<> Model::runBrokerEventPump()
{
    while (true) {
        QCoro::Task<std::optional<StampedEvent>> nextEvent = m_brokerEvents.next();
        std::optional<StampedEvent> next = co_await std::move(nextEvent);
        // An empty result ends the pump, and so does cancellation: an event that arrives together
        // with it is not folded.
        if (!next || m_tasks.token().isCancelled())
            co_return;
        // An event stamped 4 is dropped once the panel is at generation 5. The loop goes on, since
        // later events in the queue may carry the current stamp.
        if (!m_operations->isCurrentWorkspace(next->workspaceGeneration)) {
            PanelModelLog::model(QStringLiteral("fold: dropping an event of job %1 from a workspace the panel has left.")
                                     .arg(uuidText(next->event.jobID)));
            continue;
        }
        fold(next->event);
    }
}

void Model::fold(const FCPClientEvent &event)
{
    // The fold sees only the event and these three fields, and answers with effects. An effect
    // that is not set leaves its field as it was.
    const FCPEventFoldEffects effects =
        foldClientEvent(event, {m_fields.activeChatThreadID, m_fields.isDiscoveringAssets, m_fields.isAnalyzingAssets});
    if (effects.droppedLogLine)
        PanelModelLog::write(*effects.droppedLogLine);
    if (effects.streamingThoughtText)
        changeField(m_fields.streamingThoughtText, *effects.streamingThoughtText, &Model::setStreamingThoughtText);
    if (effects.currentTurnStatusText)
        changeField(m_fields.currentTurnStatusText, *effects.currentTurnStatusText, &Model::setCurrentTurnStatusText);
    if (effects.unseenThreadID)
        markThreadUnseen(*effects.unseenThreadID);
    if (effects.assetAnalysisStatusText)
        changeField(m_fields.assetAnalysisStatusText, *effects.assetAnalysisStatusText, &Model::setAssetAnalysisStatusText);
    if (effects.lastActionNote)
        setLastActionNote(*effects.lastActionNote);
    // The patch goes last, after the effects on single fields.
    if (effects.patch)
        applyPatch(*effects.patch);
}

QCoro::Task<> Model::reloadView()
{
    QCoro::Task<> reload = requestView();
    co_await std::move(reload);
}

} // namespace quorvel
