#pragma once

// The one view model of the chat panel. It mirrors what the background agent keeps for the
// bound Final Cut library, folds the events the agent streams, and turns each user action into
// one intent. It lives on the main thread; broker replies and events hop there before they
// touch it.

#include "QuorvelDazovUreZezazadi/model/PanelAssetAnalysis.h"
#include "QuorvelDazovUreZezazadi/model/PanelDerivedState.h"
#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"
#include "QuorvelDazovUreZezazadi/model/PanelHostHooks.h"
#include "QuorvelDazovUreZezazadi/model/PanelManagerAppLauncher.h"
#include "QuorvelDazovUreZezazadi/model/PanelMentionItem.h"
#include "QuorvelDazovUreZezazadi/model/PanelMessageFeedback.h"
#include "QuorvelDazovUreZezazadi/model/PanelOperationRunner.h"
#include "QuorvelDazovUreZezazadi/model/PanelParkedDrafts.h"
#include "QuorvelDazovUreZezazadi/model/PanelPreferences.h"
#include "QuorvelDazovUreZezazadi/model/PanelTurnJobStamps.h"
#include "QuorvelDazovUreZezazadi/model/PanelTurnTarget.h"
#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"
#include "QuorvelDazovUreZezazadi/model/PanelViewConversions.h"
#include "QuorvelDazovUreZezazadi/model/PanelWindowDocking.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelFCPFeedbackClient.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "shared/protocol/FCPClientEvent.h"
#include "shared/protocol/FCPContextRequests.h"
#include "shared/protocol/FCPIntentRequests.h"
#include "shared/protocol/FCPIntentReply.h"
#include "shared/protocol/FCPThreadRecords.h"
#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"
#include "shared/protocol/FinalCutChatRunState.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include "platform/foundation/AsyncChannel.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"
#include "platform/foundation/TimerHandle.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class FCPClientBrokerClient;

class QuorvelDazovUreZezazadiModel : public QObject {
    Q_OBJECT

public:
    // Every observed field; fieldChanged() names the one written.
    enum class Field {
#define QUORVEL_PANEL_FIELD_ENUM(Type, name, Name) name,
        QUORVEL_PANEL_OBSERVED_FIELDS(QUORVEL_PANEL_FIELD_ENUM)
#undef QUORVEL_PANEL_FIELD_ENUM
    };
    Q_ENUM(Field)

    using AssetScope = PanelAssetAnalysis::AssetScope;
    using PrepIntent = PanelAssetAnalysis::PrepIntent;

    using AgentSettings = FCPThreadAgentBinding;
    using AccessTokenProvider = PanelHostHooks::AccessTokenProvider;
    using BindLibraryRequest = PanelHostHooks::BindLibraryRequest;
    using HostContextRefreshRequest = PanelHostHooks::HostContextRefreshRequest;
    using PatchOperation = PanelOperationRunner::PatchOperation;
    using FailureHandler = PanelOperationRunner::FailureHandler;
    using EventHandler = PanelOperationRunner::EventHandler;
    using RenamePrompt = PanelHostHooks::RenamePrompt;
    using StreamingOperation = PanelOperationRunner::StreamingOperation;

    explicit QuorvelDazovUreZezazadiModel(std::shared_ptr<FCPClientBrokerClient> broker, QObject *parent = nullptr);
    ~QuorvelDazovUreZezazadiModel() override;

    // Observed fields: each setter writes and notifies, whether or not the value changed.
#define QUORVEL_PANEL_FIELD_ACCESSORS(Type, name, Name)                                            \
    const Type &name() const { return m_fields.name; }                                             \
    void set##Name(Type value) { m_store.set##Name(std::move(value)); }
    QUORVEL_PANEL_OBSERVED_FIELDS(QUORVEL_PANEL_FIELD_ACCESSORS)
#undef QUORVEL_PANEL_FIELD_ACCESSORS

    // Plain bookkeeping, read by the views' helpers and by tests.
    QuorvelWorkflowAuthModel &workflowAuth() const { return *m_workflowAuth; }
    // The broker client the model calls through; the files pane sends its file actions with it.
    const std::shared_ptr<FCPClientBrokerClient> &brokerClient() const { return m_broker; }
    const QUuid &timelineMentionRefreshID() const { return m_timelineMentionRefreshID; }
    const std::optional<QUuid> &activeTurnJobID() const { return m_activeTurnJobID; }
    const std::optional<FCPThreadAgentBinding> &activeThreadBindingEcho() const { return m_activeThreadBindingEcho; }
    void setSelectedPaneTabRemembered(const QString &workspacePath, QuorvelFCPPaneTab tab);
    // The composer's drafts parked per chat.
    const PanelParkedDrafts &drafts() const { return m_drafts; }

    // What the panel's host wires in: the access token, library binding, host reads, rename prompt.
    PanelHostHooks &hostHooks() { return m_hostHooks; }
    const PanelHostHooks &hostHooks() const { return m_hostHooks; }

    // Inserts the id unless it is there already (then nothing is written or notified).
    void markThreadUnseen(const QUuid &threadID);

    // What the fields answer: readiness, locks, refusal texts, labels, the target line, groups.
    const PanelDerivedState &derived() const { return *m_derived; }

    void clearTurnProgress(const std::optional<QUuid> &threadID);

    // Hydration and section appliers.
    QCoro::Task<> requestView();
    QCoro::Task<> reloadView();
    void applyFullView(const FCPView &view);
    void applyPatch(const FCPViewPatch &patch);
    void applyWorkspace(const FCPView::Workspace &workspace);
    void applyChat(const FCPView::Chat &chat);
    void applyMentionsSection(const FCPView::Mentions &mentions);
    void applyLibraries(const QList<FCPView::Libraries::Entry> &entries, bool isLoading);
    void applySettingsSection(const FCPView::Settings &settings);
    void applyFilesSection(const FCPView::Files &files);

    // Chat section helpers.
    FCPChatThreadRecord chatThreadRecord(const FCPView::Chat::Thread &thread,
                                         const std::optional<QUuid> &activeThreadID) const;
    void clearVisibleTranscript();

    // Events. The sender is safe to use from any thread; events sent through it are folded on
    // the main thread in order.
    void yieldBrokerEvent(const FCPClientEvent &event);
    void fold(const FCPClientEvent &event);

    // Library selection, and the open libraries fetched when the library menu asks.
    void selectLibrary(const QString &libraryPath);
    void discoverLibraries(bool opensPicker);

    // The runners of the calls to the agent: counted in flight, patches kept to their workspace.
    PanelOperationRunner &operations() { return *m_operations; }
    const PanelOperationRunner &operations() const { return *m_operations; }

    // The active chat's agent binding, as the settings section echoes it.
    void applyActiveThreadBinding(const FCPThreadAgentBinding &binding);
    // What the next turn works on, chosen from the project target inventory.
    PanelTurnTarget &turnTarget() const { return *m_turnTarget; }

    // The assets pane: its section, refresh, analysis, event policy, open groups, opening an asset.
    PanelAssetAnalysis &assets() const { return *m_assets; }

    // Choosing the pane; docking the panel beside Final Cut.
    PanelWindowDocking &docking() const { return *m_docking; }
    void selectPaneTab(QuorvelFCPPaneTab tab);
    const QHash<QString, QuorvelFCPPaneTab> &selectedPaneTabByWorkspacePath() const
    {
        return m_selectedPaneTabByWorkspacePath;
    }

    // The desktop application, opened from the sign-in prompts.
    PanelManagerAppLauncher &managerApp() const { return *m_managerApp; }

    // Mentions.
    QCoro::Task<> refreshMentionInventory();
    void requestTimelineMentionRefresh();
    QCoro::Task<std::optional<PanelMentionItem>> resolveTimelineClipMentions(QString displayName);

    // Turn job stamping of transcript messages, and the start-of-turn snapshot the thumbs read.
    PanelTurnJobStamps &turnJobStamps() { return m_turnJobStamps; }
    const PanelTurnJobStamps &turnJobStamps() const { return m_turnJobStamps; }
    QUuid recordFeedbackTurnStart(const QUuid &threadID, const std::optional<QSet<QUuid>> &assistantMessageIDs);

    // Sending, queued follow-ups and cancelling.
    void submitDraft();
    QCoro::Task<> queueFollowUp(QString text, QUuid threadID);
    QCoro::Task<> sendTurn(QString text, QUuid threadID, std::optional<QSet<QUuid>> turnStartAssistantIDs,
                           QUuid snapshotToken);
    QCoro::Task<> performTurn(QUuid threadID, QString text, std::optional<QSet<QUuid>> turnStartAssistantIDs);
    void removeQueuedMessage();
    void cancelTurn();
    QCoro::Task<> sendCancelTurn(QUuid jobID);
    // The follow-ups queued behind the shown chat's turn, oldest first.
    const QStringList &queuedFollowUps() const { return m_queuedFollowUps; }

    // Message feedback: thumbs and reports on assistant bubbles.
    PanelMessageFeedback &feedback() const { return *m_feedback; }

    // Run mode, reasoning effort, providers and agent options. Writing runWithMode also stores it.
    void setReasoningEffort(QuorvelFinalCutReasoningEffortOption option);
    void setProviderVisible(FCPRunWithMode provider, bool visible);
    void selectAgentOption(const QuorvelFCPAgentOption &option);

    // Chat thread management.
    void createChat();
    void selectChat(const QUuid &threadID);
    void deleteChat(const QUuid &threadID);
    void deleteOtherChats(const QUuid &keptThreadID);
    void deleteChatsBelow(const QUuid &threadID);
    QCoro::Task<> deleteChats(QList<QUuid> threadIDs, QString label);
    void renameChat(const QUuid &threadID);

signals:
    void fieldChanged(QuorvelDazovUreZezazadiModel::Field field);

private:
    // A streamed event with the workspace generation of the call that received it.
    struct StampedEvent {
        quint64 workspaceGeneration = 0;
        FCPClientEvent event;
    };

    void didWrite(Field field, bool changed);
    void workspacePathDidChange();
    void scheduleLastActionNoteClear();
    QCoro::Task<> runBrokerEventPump();
    // Writes only when the value differs; whether it wrote.
    template <class T>
    bool changeField(const T &current, T value, void (QuorvelDazovUreZezazadiModel::*set)(T))
    {
        if (panelmodel::fieldEquals(current, value))
            return false;
        (this->*set)(std::move(value));
        return true;
    }
    EventHandler makeEventYielder() const;
    QCoro::Task<> runCreateChat(FCPThreadCreateRequest request, QString parkedDraft);
    QCoro::Task<> runRenameChat(QUuid threadID, QString currentTitle);
    QCoro::Task<> runLibraryDiscovery(bool opensPicker);
    // The shown chat's local echo of a starting turn: its user bubble and busy state.
    void echoStartingTurn(const QUuid &threadID, const QString &text);
    void setQueuedFollowUps(QStringList followUps);

    PanelFieldStore m_store{[this](PanelFieldStore::Field field, bool changed) {
        didWrite(static_cast<Field>(field), changed);
    }};
    // The fields as the model's own code reads them.
    const PanelObservedFields &m_fields = m_store.fields();

    std::shared_ptr<FCPClientBrokerClient> m_broker;
    QuorvelWorkflowAuthModel *m_workflowAuth = nullptr;
    PanelHostHooks m_hostHooks;
    PanelParkedDrafts m_drafts;
    PanelTurnJobStamps m_turnJobStamps{[this](const QUuid &threadID) -> const QList<FCPChatMessage> * {
        return m_derived->isThreadVisible(threadID) ? &m_fields.messages : nullptr;
    }};
    QUuid m_timelineMentionRefreshID;
    QHash<QString, QuorvelFCPPaneTab> m_selectedPaneTabByWorkspacePath;
    std::optional<QUuid> m_activeTurnJobID;
    std::optional<FCPThreadAgentBinding> m_activeThreadBindingEcho;
    std::optional<FCPView::Mentions> m_lastAppliedMentionsSlice;
    TimerHandle m_lastActionNoteClearTimer;
    quint64 m_lastActionNoteGeneration = 0;
    // Numbers the view requests as they go out: replies may come back in another order (the agent
    // serves them side by side), and one older than the view last applied is dropped.
    quint64 m_viewRequestsSent = 0;
    quint64 m_newestViewApplied = 0;
    AsyncChannel<StampedEvent> m_brokerEvents;
    QStringList m_queuedFollowUps;
    // The units write the fields above through the model's setters: they go before them.
    std::unique_ptr<PanelDerivedState> m_derived;
    std::unique_ptr<PanelOperationRunner> m_operations;
    std::unique_ptr<PanelAssetAnalysis> m_assets;
    std::unique_ptr<PanelTurnTarget> m_turnTarget;
    std::unique_ptr<PanelWindowDocking> m_docking;
    std::unique_ptr<PanelManagerAppLauncher> m_managerApp;
    std::unique_ptr<PanelMessageFeedback> m_feedback;
    // Last: the model's coroutines end before the members they read go.
    TaskScope m_tasks{QStringLiteral("QuorvelDazovUreZezazadiModel")};
};

} // namespace quorvel
