#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/protocol/FCPEventFold.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadHop.h"
#include "platform/foundation/UuidText.h"

#include <QPointer>

namespace quorvel {

namespace {

using Model = QuorvelDazovUreZezazadiModel;

constexpr auto kFailureNoteDelay = std::chrono::seconds(6);
constexpr auto kNoteDelay = std::chrono::milliseconds(2500);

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

QCoro::Task<std::optional<FCPViewPatch>> prepCall(std::shared_ptr<FCPClientBrokerClient> broker, FCPIntent intent,
                                                  std::optional<QString> token, QUuid jobID,
                                                  Model::EventHandler onEvent)
{
    // Named tasks throughout: GCC 12 mis-destroys temporaries that share a statement with co_await.
    QCoro::Task<FCPIntentReply> call =
        broker->sendStreaming({std::move(intent), std::move(token)}, jobID, std::move(onEvent));
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

} // namespace

Model::QuorvelDazovUreZezazadiModel(std::shared_ptr<FCPClientBrokerClient> broker, QObject *parent)
    : QObject(parent), m_broker(std::move(broker))
{
    m_playheadSummary = QStringLiteral("Finding playhead...");
    m_playheadMentionSyntax = QStringLiteral("[playhead: unknown]");
    m_workspaceSettlingStatusText = QStringLiteral("Final Cut context selected.");
    m_assetAnalysisStatusText = QStringLiteral("Assets pending");
    m_selectedPaneTab = QuorvelFCPPaneTab::chat;
    m_workflowAuth = new QuorvelWorkflowAuthModel(this);
    m_agentSettings = {QStringLiteral("opencode"), QStringLiteral("Quorvel"),    QStringLiteral("openrouter/quorvel-auto"),
                       QStringLiteral("Auto"),     QStringLiteral("Auto"),       QStringLiteral("low"),
                       QStringLiteral("Quick")};
    m_runWithMode = storedRunWithMode();
    m_selectedReasoningEffort = storedReasoningEffort();
    m_isClaudeCodeProviderVisible = storedProviderVisibility(FCPRunWithMode::claude);
    m_isOpenAICodexProviderVisible = storedProviderVisibility(FCPRunWithMode::chatgpt);
    m_timelineMentionRefreshID = QUuid::createUuid();
    m_accessTokenProvider = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    m_bindLibraryRequest = [](const QString &) {};
    m_hostContextRefreshRequest = [] {};
    runBrokerEventPump(); // runs for the model's life; ends when the model and its stream go
}

Model::~QuorvelDazovUreZezazadiModel()
{
    m_lastActionNoteClearTimer.cancel();
}

void Model::didWrite(Field field, bool changed)
{
    emit fieldChanged(field);
    // The run mode is written only by the user's choices, and each choice is remembered.
    if (field == Field::runWithMode)
        UserDefaults::standard()->set(QStringLiteral("fcp.runWithMode"), toRaw(m_runWithMode));
    if (!changed)
        return;
    if (field == Field::activeWorkspacePath)
        workspacePathDidChange();
    else if (field == Field::lastActionNote)
        scheduleLastActionNoteClear();
}

void Model::workspacePathDidChange()
{
    ++m_workspaceGeneration;
    setHasHydratedFirstView(false);
    setSelectedPaneTab(m_selectedPaneTabByWorkspacePath.value(m_activeWorkspacePath, QuorvelFCPPaneTab::chat));
}

void Model::setSelectedPaneTabRemembered(const QString &workspacePath, QuorvelFCPPaneTab tab)
{
    m_selectedPaneTabByWorkspacePath.insert(workspacePath, tab);
}

void Model::scheduleLastActionNoteClear()
{
    m_lastActionNoteClearTimer.cancel();
    const quint64 generation = ++m_lastActionNoteGeneration;
    if (m_lastActionNote.isEmpty())
        return;
    const bool isFailure = m_lastActionNote.startsWith(QLatin1String("Error:"))
        || m_lastActionNote.contains(QLatin1String("failed:"));
    const Clock::Duration delay = isFailure ? Clock::Duration(kFailureNoteDelay) : Clock::Duration(kNoteDelay);
    QPointer<Model> self(this);
    const QString note = m_lastActionNote;
    const ThreadHop mainThread = ThreadHop::current();
    m_lastActionNoteClearTimer = Clock::shared()->scheduleAfter(delay, [self, note, generation, mainThread] {
        mainThread.post([self, note, generation] {
            if (!self || self->m_lastActionNoteGeneration != generation)
                return;
            if (self->m_lastActionNote == note)
                self->setLastActionNote(QString());
        });
    });
}

void Model::setAccessTokenProvider(AccessTokenProvider provider)
{
    m_accessTokenProvider = std::move(provider);
}

void Model::setBindLibraryRequest(BindLibraryRequest request)
{
    m_bindLibraryRequest = std::move(request);
}

void Model::setHostContextRefreshRequest(HostContextRefreshRequest request)
{
    m_hostContextRefreshRequest = std::move(request);
}

void Model::setRenamePrompt(RenamePrompt prompt)
{
    m_renamePrompt = std::move(prompt);
}

void Model::setFeedbackBaseURL(QUrl baseURL)
{
    m_feedbackBaseURL = std::move(baseURL);
}

QUrl Model::feedbackBaseURL() const
{
    return m_feedbackBaseURL.value_or(FeatureFlags::backendBaseURL());
}

void Model::markThreadUnseen(const QUuid &threadID)
{
    if (m_unseenChatThreadIDs.contains(threadID))
        return;
    auto unseen = m_unseenChatThreadIDs;
    unseen.insert(threadID);
    setUnseenChatThreadIDs(std::move(unseen));
}

QCoro::Task<std::optional<QString>> Model::accessToken() const
{
    auto provider = m_accessTokenProvider;
    QCoro::Task<std::optional<QString>> call = provider();
    co_return co_await std::move(call);
}

void Model::noteFailure(const QString &label, std::exception_ptr error)
{
    setLastActionNote(label + QStringLiteral(" failed: ") + errorText(std::move(error)));
}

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
    QPointer<Model> self(this);
    const AsyncChannel<StampedEvent> &events = m_brokerEvents;
    while (true) {
        QCoro::Task<std::optional<StampedEvent>> nextEvent = events.next();
        std::optional<StampedEvent> next = co_await std::move(nextEvent);
        if (!next || !self)
            co_return;
        if (!self->isCurrentWorkspace(next->workspaceGeneration)) {
            PanelModelLog::model(QStringLiteral("fold: dropping an event of job %1 from a workspace the panel has left.")
                                     .arg(uuidText(next->event.jobID)));
            continue;
        }
        self->fold(next->event);
    }
}

void Model::fold(const FCPClientEvent &event)
{
    const FCPEventFoldEffects effects =
        foldClientEvent(event, {m_activeChatThreadID, m_isDiscoveringAssets, m_isAnalyzingAssets});
    if (effects.droppedLogLine)
        PanelModelLog::write(*effects.droppedLogLine);
    if (effects.streamingThoughtText)
        changeField(m_streamingThoughtText, *effects.streamingThoughtText, &Model::setStreamingThoughtText);
    if (effects.currentTurnStatusText)
        changeField(m_currentTurnStatusText, *effects.currentTurnStatusText, &Model::setCurrentTurnStatusText);
    if (effects.unseenThreadID)
        markThreadUnseen(*effects.unseenThreadID);
    if (effects.assetAnalysisStatusText)
        changeField(m_assetAnalysisStatusText, *effects.assetAnalysisStatusText, &Model::setAssetAnalysisStatusText);
    if (effects.lastActionNote)
        setLastActionNote(*effects.lastActionNote);
    if (effects.patch)
        applyPatch(*effects.patch);
}

// Runners -------------------------------------------------------------------------------------

QCoro::Task<> Model::withInFlightCount(std::function<QCoro::Task<>()> operation)
{
    setInFlightCount(m_inFlightCount + 1);
    CountRelease release(this, &Model::inFlightCount, &Model::setInFlightCount);
    QCoro::Task<> running = operation();
    co_await std::move(running);
}

void Model::startPatchOperation(const QString &label, bool tracksThreadRefresh, PatchOperation operation,
                                FailureHandler onFailure)
{
    if (tracksThreadRefresh)
        setRefreshingChatThreadsCount(m_refreshingChatThreadsCount + 1);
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
    auto call = panelmodel::outcomeOf(operation());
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
    QCoro::Task<std::optional<QString>> tokenCall = accessToken();
    std::optional<QString> token = co_await std::move(tokenCall);
    if (!self)
        co_return;
    auto call = panelmodel::outcomeOf(operation(std::move(token), makeEventYielder()));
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
        FCPPrepRequest request{jobID, self ? self->m_activeWorkspacePath : QString(), std::nullopt, toRaw(assetScope)};
        FCPIntent wrapped = intent == PrepIntent::pressRefresh ? FCPIntent(FCPIntent::PressRefresh{std::move(request)})
                                                               : FCPIntent(FCPIntent::AnalyzeAssets{std::move(request)});
        return prepCall(broker, std::move(wrapped), std::move(token), jobID, std::move(onEvent));
    };
}

QCoro::Task<> Model::reloadView()
{
    QCoro::Task<> reload = requestView();
    co_await std::move(reload);
}

} // namespace quorvel
