#pragma once

#include "Quorvel/editor/services/chat-store/ChatAssetRemoval.h"
#include "Quorvel/editor/services/chat-store/ChatHistoryHydration.h"
#include "Quorvel/editor/services/chat-store/ChatMessageFeedback.h"
#include "Quorvel/editor/services/chat-store/ChatModelSelection.h"
#include "Quorvel/editor/services/chat-store/ChatSessionDeletions.h"
#include "Quorvel/editor/services/chat-store/ChatThreadChromeState.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/services/chat-store/ChatThreadTitles.h"
#include "Quorvel/editor/services/chat-store/ChatThreads.h"
#include "Quorvel/editor/services/chat-store/ChatViewStates.h"
#include "Quorvel/editor/services/chat-store/ChatWorkspaceMentions.h"
#include "shared/config/LLMModel.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class AgentBackend;
class ChatProjectHost;
struct ChatTaskHandle;
class OpenCodeSSEBridge;
struct AgentTurnInputs;
struct SSEEvent;
struct Project;

// The editor's chat: the thread registry of the open project, the model and effort of the next
// request, one agent backend per running thread, and the view objects the chat views read. Lives
// on the main thread; nothing here needs a lock.
class ChatStore : public QObject {
    Q_OBJECT

public:
    using LLMModel = FeatureFlags::Developer::LLMModel;
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using EventObserver = std::function<QCoro::Task<>(SSEEvent)>;
    using SoundPlayer = std::function<void(const QString &name)>;

    struct Configuration {
        bool shouldPerformStartupWork = true;
        QString agentServerBaseURL;
        std::optional<quint16> configuredLocalAPIPort;
        std::optional<QString> configuredLocalAPISecret;
        AccessTokenProvider openCodeAccessTokenProvider;
        std::optional<QString> openCodeUserId;
        // The template of every thread's backend; none when no local agent can run.
        std::shared_ptr<AgentBackend> openCodeManagerPrototype;
        // Plays a named feedback sound; defaults to the editor's sound feedback service.
        SoundPlayer playSound;
    };

    // A task the store started and may cancel or wait for (ChatTaskHandle.h).
    using TaskHandle = ChatTaskHandle;

    explicit ChatStore(Configuration configuration, QObject *parent = nullptr);
    ~ChatStore() override;

    // ---- Registry ---------------------------------------------------------------------------
    // The threads of the open project, their tabs' order and their working states.
    ChatThreads &threads() { return m_threads; }
    const ChatThreads &threads() const { return m_threads; }

    ChatThreadChromeState &threadChromeState() { return m_threadChromeState; }
    ChatComposerState &composerState() { return m_composerState; }
    ChatStreamState &streamState() { return m_streamState; }
    ChatAttachmentState &attachmentState() { return m_attachmentState; }

    // Rebuilds the registry from the open project; `projectChanged` empties it without one.
    void syncThreads(bool projectChanged);
    // Makes a new empty thread the active one with the settings' model. Throws
    // ChatThreadOperationError::maxThreadLimitReached at the limit, changing nothing.
    QCoro::Task<> startNewThread();
    // Makes the thread active; the old active thread, with any run still streaming into it,
    // becomes a background thread. Throws noActiveProject or threadNotFound.
    QCoro::Task<ChatThreadModel> switchToThread(QUuid threadId);
    // Closes a tab: never the last thread nor a busy one (chatBusy); an active thread hands
    // over to its left neighbour, or its right one when it is the first tab.
    QCoro::Task<> closeThread(QUuid threadId);
    // Deletes an inactive thread from the project and the store and queues its agent session
    // for deletion. Throws noActiveProject, cannotDeleteActiveThread or threadNotFound.
    QCoro::Task<> deleteThread(QUuid threadId);
    // Binds the store to a project view model (none unbinds it).
    void configure(ChatProjectHost *projectViewModel);
    ChatProjectHost *projectViewModel() const { return m_projectViewModel; }

    // ---- Working states ---------------------------------------------------------------------
    void setThreadBusy(const QUuid &threadId, bool isBusy);
    void finishRun(const QUuid &threadId, const QUuid &runToken, bool succeeded);
    // Changes one message of the thread, and only it; none when the thread has no such message.
    std::optional<ChatMessageModel> updateMessage(const QUuid &messageId, const QUuid &threadId,
                                                  const std::function<void(ChatMessageModel &)> &transform);
    QCoro::Task<std::optional<QString>> adoptBackendSessionId(QUuid threadId, AgentBackend *backend,
                                                              std::optional<QString> knownSessionId);

    // ---- Titles and order -------------------------------------------------------------------
    ChatThreadTitles &titles() { return m_titles; }

    // ---- Model, effort and backends ---------------------------------------------------------
    ChatModelSelection &models() { return m_models; }
    const ChatModelSelection &models() const { return m_models; }
    std::unique_ptr<AgentBackend> makeAgentBackend(LLMModel model) const;
    std::unique_ptr<AgentBackend> makeCursorBackend(LLMModel model) const;
    std::shared_ptr<AgentBackend> backend(const QUuid &threadId) const;
    QCoro::Task<std::shared_ptr<AgentBackend>> acquireBackend(QUuid threadId, QString modelId,
                                                              std::optional<QString> reasoningEffort);
    // Runs one agent turn on the thread's backend, which the run holds meanwhile, then syncs the
    // thread's title and retires the backend. Returns whether a reply was applied.
    QCoro::Task<bool> withThreadBackend(AgentTurnInputs turn);
    void prepareChatBackendWorkspace(const QString &workspace, bool force);

    // ---- Sending ----------------------------------------------------------------------------
    // Returns when the send, the whole run included, has ended.
    QCoro::Task<> sendChatMessage(QString text, std::optional<QString> modelOverride = std::nullopt,
                                  EventObserver eventObserver = {}, std::optional<QUuid> threadId = std::nullopt);
    QCoro::Task<> applyAssistantResponse(QString text, std::optional<QString> yaml, std::optional<QUuid> messageId,
                                         std::optional<QUuid> threadId);
    // The active thread, made active first when there is none: the project's, or without a
    // project an in-memory "New chat".
    ChatThreadModel ensureActiveThread();
    // One agent message as a cancellable unit: a newer run of the thread cancels this one, and
    // a run clears only its own task and token. Returns when the run has ended.
    QCoro::Task<> runAgentMessage(QString text, std::optional<QString> modelOverride = std::nullopt,
                                  EventObserver eventObserver = {}, std::optional<QUuid> threadId = std::nullopt);
    // Stops the active thread's run at once on the user's side: the transcript ends with the
    // user's message and one interrupted marker; the agent and backend are told in the background.
    QCoro::Task<> cancelChatRequest();
    // The follow-up sent when the active thread's run ends; only while it is busy.
    void queueMessageForActiveThread(const QString &text);
    // Status labels and the run's placeholder message.
    void syncStreamingLabelToPlaceholder(const QUuid &threadId);
    void promoteBootingPlaceholderToThinking(const QUuid &threadId);
    static qsizetype indexOfMessage(const QList<ChatMessageModel> &messages, const QUuid &messageId);

    // ---- Session mapping --------------------------------------------------------------------
    static std::optional<QString> storedOpenCodeSessionId(const ChatProjectHost &projectViewModel, const QUuid &threadId);
    QCoro::Task<> persistOpenCodeSessionId(std::optional<QString> sessionId, QUuid threadId);

    // ---- View objects -----------------------------------------------------------------------
    void syncThreadChrome();
    void syncComposerState();
    void syncComposerStateIncludingMentions();
    void syncStreamState();
    void syncAttachmentState();
    void syncAssetToDelete();
    QList<MentionItem> buildAvailableMentionItems() const;

    // ---- Project changes and history hydration ---------------------------------------------------
    QCoro::Task<> handleCurrentProjectChange(std::optional<Project> project);
    QCoro::Task<> deliverCurrentProject(std::optional<Project> project);
    QCoro::Task<> abandonActiveRuns(std::optional<QUuid> previousProjectId, std::optional<QUuid> newProjectId);
    ChatHistoryHydration &hydration() { return m_hydration; }
    const ChatHistoryHydration &hydration() const { return m_hydration; }
    void handleCloudBackupRestoreNotification(const QVariantMap &userInfo);

    // ---- Workspace text mentions -----------------------------------------------------------------
    ChatWorkspaceMentions &workspaceMentions() { return m_workspaceMentions; }
    const ChatWorkspaceMentions &workspaceMentions() const { return m_workspaceMentions; }
    bool shouldHandleWorkspaceDocumentMentionRefresh(const QVariantMap &userInfo) const;
    // The same, with the project view model that posted it (none: no view model posted it).
    bool shouldHandleWorkspaceDocumentMentionRefresh(const QVariantMap &userInfo, const ChatProjectHost *poster) const;

    // ---- Attachments and feedback ---------------------------------------------------------------
    ChatAssetRemoval &assetRemoval() { return m_assetRemoval; }
    const ChatAssetRemoval &assetRemoval() const { return m_assetRemoval; }
    ChatMessageFeedback &messageFeedback() { return m_messageFeedback; }
    const ChatMessageFeedback &messageFeedback() const { return m_messageFeedback; }

    // ---- Agent session deletion ---------------------------------------------------------------
    // The sessions of deleted threads, deleted in the background by a server of their own.
    ChatSessionDeletions &sessionDeletions() { return m_sessionDeletions; }
    const ChatSessionDeletions &sessionDeletions() const { return m_sessionDeletions; }

    // The send task of each thread, the streaming token it was registered under, and the agent
    // cancels still stopping a thread's backend, which the next send waits for.
    bool hasStreamingTask(const QUuid &threadId) const { return m_openCodeStreamingTasks.contains(threadId); }

signals:
    void threadHeadersChanged();
    void threadOrderChanged();
    void activeThreadChanged();
    void selectedModelChanged();
    void threadModelSlugsChanged();

private:
    QCoro::Task<> runSendTask(std::shared_ptr<TaskHandle> handle, QString text, QUuid threadId,
                              std::optional<QString> modelOverride, EventObserver eventObserver);
    QCoro::Task<> handleChatSendViaOpenCode(QString text, QUuid threadId, std::optional<QString> modelOverride,
                                            EventObserver eventObserver, std::shared_ptr<TaskHandle> handle);
    // Starts a task once the current main-thread work is done; it runs on by itself.
    void startTaskLater(std::function<QCoro::Task<>()> makeTask);
    std::optional<QString> prepareUserMessage(const QString &text, const QUuid &threadId,
                                              const std::optional<QString> &displayText);
    QCoro::Task<> failSend(QUuid threadId, QUuid runToken, std::shared_ptr<OpenCodeSSEBridge> bridge,
                           QString category, QString message);
    void playSound(const QString &name) const;
    // A metadata change of the run, saved by the view model; the store's teardown ends the wait
    // (the write lands regardless), and once the store has gone nothing more is saved.
    QCoro::Task<> saveRunMetadata(std::function<void(Project &)> change);
    // The interrupted marker after the thread's last user message, in the store; false when the
    // thread has no user message.
    bool markReplyInterruptedInStore(const QUuid &threadId);
    // Cancels the thread's local agent in the background; the next send waits for it.
    void startAgentCancelTask(const QUuid &threadId, std::shared_ptr<TaskHandle> cancelledRun);
    QCoro::Task<> runAgentCancel(std::shared_ptr<AgentBackend> agent, QString session, QUuid thread,
                                 std::shared_ptr<TaskHandle> run, std::shared_ptr<TaskHandle> handle);
    static QCoro::Task<> cancelAgentHeld(std::shared_ptr<AgentBackend> agent, QString session, CancellationToken storeGone);
    void sendBackendCancel(const QString &requestId, bool logsOutcome);
    void observeProjectViewModel();
    std::optional<ChatWorkspaceMentions::Key> currentWorkspaceMentionKey() const;

    ChatThreads m_threads{{[this] { emit threadHeadersChanged(); }, [this] { emit threadOrderChanged(); },
                           [this] { emit activeThreadChanged(); }, [this] { syncThreadChrome(); },
                           [this] { syncComposerState(); }, [this] { syncStreamState(); }}};
    bool m_isRehydratingChatThreads = false;
    ChatThreadChromeState m_threadChromeState;
    ChatComposerState m_composerState;
    ChatStreamState m_streamState;
    ChatAttachmentState m_attachmentState;
    Configuration m_configuration;
    ChatModelSelection m_models{{[this] {
                                     emit selectedModelChanged();
                                     syncComposerState();
                                 },
                                 [this] { syncComposerState(); },
                                 [this] {
                                     emit threadModelSlugsChanged();
                                     syncThreadChrome();
                                 }}};
    QHash<QUuid, std::shared_ptr<AgentBackend>> m_openCodeManagersByThreadId;
    // Backends a run holds now: never handed to a second run, never stopped but by their own.
    QSet<const AgentBackend *> m_backendsInRun;
    ChatProjectHost *m_projectViewModel = nullptr;
    std::optional<QUuid> m_lastObservedProjectId;
    QSet<QString> m_preparedChatBackendWorkspaceKeys;
    ChatAssetRemoval m_assetRemoval{[this] { return m_projectViewModel; }, [this] { syncAssetToDelete(); }};
    ChatMessageFeedback m_messageFeedback{[this] { return m_projectViewModel; }, [this] { syncStreamState(); }};
    // It waits on the store's task scope, declared last, only once the store is built.
    ChatThreadTitles m_titles{[this] { return m_projectViewModel; }, m_threads,
                              [this](std::function<void(Project &)> change) { return saveRunMetadata(std::move(change)); },
                              m_tasks};
    // Workspace document mentions of the bound project.
    ChatWorkspaceMentions m_workspaceMentions{[this] { return currentWorkspaceMentionKey(); },
                                              [this] { syncComposerStateIncludingMentions(); }};
    // Subscriptions to the bound project view model; they end when it is unbound.
    std::unique_ptr<QObject> m_projectViewModelSubscriptions;
    // Agent sessions of deleted threads and the one server that deletes them; it reads the
    // configuration's prototype, so it is declared after it.
    ChatSessionDeletions m_sessionDeletions{m_configuration.openCodeManagerPrototype.get(), &ChatModelSelection::openCodeDefaultModel};
    QHash<QUuid, std::shared_ptr<TaskHandle>> m_openCodeStreamingTasks;
    QHash<QUuid, QUuid> m_openCodeStreamingRunTokens;
    // Agent cancels of a thread still under way; cancelling a request registers them here.
    QHash<QUuid, std::shared_ptr<TaskHandle>> m_openCodeCancelTasks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // After the flag it reads, so that a hydration the teardown resumes finds the store gone; it
    // starts in the store's task scope, declared last, only once the store is built.
    ChatHistoryHydration m_hydration{[this] { return m_projectViewModel; },
                                     m_configuration.openCodeManagerPrototype.get(),
                                     m_models,
                                     {[this](const QString &workspace) { prepareChatBackendWorkspace(workspace, false); },
                                      [this](const QUuid &threadId) {
                                          return m_projectViewModel ? storedOpenCodeSessionId(*m_projectViewModel, threadId)
                                                                    : std::nullopt;
                                      },
                                      [this](std::optional<QString> sessionId, QUuid threadId) {
                                          return persistOpenCodeSessionId(std::move(sessionId), threadId);
                                      }},
                                     m_alive,
                                     m_tasks};
    // Last: the store's coroutines end before the members they read go.
    TaskScope m_tasks{QStringLiteral("ChatStore")};
};

} // namespace quorvel
