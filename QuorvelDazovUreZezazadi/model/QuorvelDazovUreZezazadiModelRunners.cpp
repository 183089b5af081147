// The broker's traffic as the model runs it: the pump that folds the events the agent streams,
// and the runners that count operations in flight, apply their reply patches in the workspace
// they answer and note their failures.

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

// Lowers a counter of the model by one when it goes out of scope, on every path.
class CountRelease {
public:
    CountRelease(Model *model, const qint64 &(Model::*get)() const, void (Model::*set)(qint64))
        : m_model(model), m_get(get), m_set(set)
    {
    }
    ~CountRelease()
    {
        if (m_model)
            (m_model->*m_set)((m_model->*m_get)() - 1);
    }
    CountRelease(const CountRelease &) = delete;
    CountRelease &operator=(const CountRelease &) = delete;

private:
    QPointer<Model> m_model;
    const qint64 &(Model::*m_get)() const;
    void (Model::*m_set)(qint64);
};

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
    m_brokerEvents.sender().send({m_workspaceGeneration, event});
}

Model::EventHandler Model::makeEventYielder() const
{
    return [sender = m_brokerEvents.sender(), generation = m_workspaceGeneration](const FCPClientEvent &event) {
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
        if (!isCurrentWorkspace(next->workspaceGeneration)) {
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

// Runners -------------------------------------------------------------------------------------

QCoro::Task<> Model::withInFlightCount(std::function<QCoro::Task<>()> operation)
{
    setInFlightCount(m_fields.inFlightCount + 1);
    CountRelease release(this, &Model::inFlightCount, &Model::setInFlightCount);
    QCoro::Task<> running = operation();
    co_await std::move(running);
}

void Model::startPatchOperation(const QString &label, bool tracksThreadRefresh, PatchOperation operation,
                                FailureHandler onFailure)
{
    if (tracksThreadRefresh)
        setRefreshingChatThreadsCount(m_fields.refreshingChatThreadsCount + 1);
    runPatchOperation(label, tracksThreadRefresh, std::move(operation), std::move(onFailure));
}

QCoro::Task<> Model::runPatchOperation(QString label, bool tracksThreadRefresh, PatchOperation operation,
                                       FailureHandler onFailure)
{
    std::optional<CountRelease> refreshRelease;
    if (tracksThreadRefresh)
        refreshRelease.emplace(this, &Model::refreshingChatThreadsCount, &Model::setRefreshingChatThreadsCount);
    QCoro::Task<> counted = withInFlightCount([this, label, operation, onFailure] {
        return performPatchOperation(label, operation, onFailure);
    });
    co_await std::move(counted);
}

QCoro::Task<> Model::performPatchOperation(QString label, PatchOperation operation, FailureHandler onFailure)
{
    QPointer<Model> self(this);
    const quint64 generation = m_workspaceGeneration;
    // The wait ends with the model (CancelledError); the call itself ends with its transport.
    auto call = unlessCancelled(panelmodel::outcomeOf(operation()), m_tasks.token());
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure) {
        noteFailure(label, failure);
        if (onFailure) {
            QCoro::Task<> handling = onFailure();
            co_await std::move(handling);
        }
        co_return;
    }
    if (patch)
        applyReplyPatch(*patch, generation);
}

void Model::applyReplyPatch(const FCPViewPatch &patch, quint64 workspaceGeneration)
{
    if (!isCurrentWorkspace(workspaceGeneration)) {
        PanelModelLog::model(QStringLiteral("applyPatch: dropping a reply for a workspace the panel has left."));
        return;
    }
    applyPatch(patch);
}

QCoro::Task<> Model::runStreamingOperation(QString label, StreamingOperation operation)
{
    QCoro::Task<> counted =
        withInFlightCount([this, label, operation] { return performStreamingOperation(label, operation); });
    co_await std::move(counted);
}

QCoro::Task<> Model::performStreamingOperation(QString label, StreamingOperation operation)
{
    QPointer<Model> self(this);
    const quint64 generation = m_workspaceGeneration;
    QCoro::Task<std::optional<QString>> tokenCall = m_hostHooks.accessToken();
    std::optional<QString> token = co_await std::move(tokenCall);
    if (!self)
        co_return;
    auto call = unlessCancelled(panelmodel::outcomeOf(operation(std::move(token), makeEventYielder())), m_tasks.token());
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    clearTurnProgress(std::nullopt);
    if (failure) {
        QCoro::Task<> reload = requestView();
        co_await std::move(reload);
        if (self)
            noteFailure(label, failure);
        co_return;
    }
    if (patch)
        applyReplyPatch(*patch, generation);
}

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
