// The events the agent streams, as the model folds them: the pump that brings them to the main
// thread in order, the fold, and the preparation calls whose progress comes back as events.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/protocol/FCPEventFold.h"

#include "platform/foundation/UuidText.h"

#include <QPointer>

namespace quorvel {

namespace {

using Model = QuorvelDazovUreZezazadiModel;

// The client is used before the first wait only: a call in flight does not keep it (and its
// transport, whose teardown ends the call) alive.
QCoro::Task<std::optional<FCPViewPatch>> prepCall(const FCPClientBrokerClient &broker, FCPIntent intent,
                                                  std::optional<QString> token, QUuid jobID,
                                                  Model::EventHandler onEvent)
{
    QCoro::Task<FCPIntentReply> call =
        broker.sendStreaming({std::move(intent), std::move(token)}, jobID, std::move(onEvent));
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

} // namespace

// Events --------------------------------------------------------------------------------------

void Model::yieldBrokerEvent(const FCPClientEvent &event)
{
    m_brokerEvents.sender().send({m_operations->workspaceGeneration(), event});
}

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
        if (!next || m_tasks.token().isCancelled())
            co_return;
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
    if (effects.patch)
        applyPatch(*effects.patch);
}

// Preparations ---------------------------------------------------------------------------------

Model::StreamingOperation Model::makePrepOperation(PrepIntent intent, AssetScope assetScope)
{
    QPointer<Model> self(this);
    return [self, broker = m_broker, intent, assetScope](std::optional<QString> token, EventHandler onEvent) {
        const QUuid jobID = QUuid::createUuid();
        FCPPrepRequest request{jobID, self ? self->m_fields.activeWorkspacePath : QString(), std::nullopt, toRaw(assetScope)};
        FCPIntent wrapped = intent == PrepIntent::pressRefresh ? FCPIntent(FCPIntent::PressRefresh{std::move(request)})
                                                               : FCPIntent(FCPIntent::AnalyzeAssets{std::move(request)});
        return prepCall(*broker, std::move(wrapped), std::move(token), jobID, std::move(onEvent));
    };
}

QCoro::Task<> Model::reloadView()
{
    QCoro::Task<> reload = requestView();
    co_await std::move(reload);
}

} // namespace quorvel
