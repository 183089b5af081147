#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatModelHelpModalView.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-view/EditorChatMessageStream.h"
#include "Quorvel/editor/ui/chat-view/EditorChatSelectionContext.h"
#include "Quorvel/editor/ui/chat-widgets/composer/AssetMentionThumbnails.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/MentionAutocompleteRow.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/config/AuthManager.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

EditorChatColumnView::EditorChatColumnView(ChatStore &chatStore, EditorStore &editorStore,
                                           std::shared_ptr<ProjectViewModel> projectViewModel,
                                           std::function<void(const QString &)> onPresentToast, QWidget *parent)
    : EditorChatColumnView(chatStore, editorStore, std::move(projectViewModel), std::move(onPresentToast), Options{}, parent)
{
}

EditorChatColumnView::EditorChatColumnView(ChatStore &chatStore, EditorStore &editorStore,
                                           std::shared_ptr<ProjectViewModel> projectViewModel,
                                           std::function<void(const QString &)> onPresentToast, Options options, QWidget *parent)
    : QWidget(parent), m_chatStore(chatStore), m_editorStore(editorStore), m_projectViewModel(std::move(projectViewModel)),
      m_onPresentToast(std::move(onPresentToast)), m_options(std::move(options)),
      m_editorContext(std::make_unique<EditorChatSelectionContext>(editorStore)),
      m_assetPreviewHost(new SwiftUIWindowHost(this))
{
    setObjectName(QStringLiteral("editorChatColumn"));
    // The store follows the page's view model; binding the same one changes nothing.
    if (m_projectViewModel && m_chatStore.projectViewModel() != m_projectViewModel.get())
        m_chatStore.configure(m_projectViewModel.get());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ChatThreadTabBar(this);
    column->addWidget(m_header);
    m_stream = new EditorChatMessageStream(m_chatStore, m_assetPreviewHost, m_options.testingHook, this);
    column->addWidget(m_stream, 1);
    auto *composerDock = new QWidget(this);
    auto *composerColumn = new QVBoxLayout(composerDock);
    composerColumn->setContentsMargins(8, 0, 8, 8);
    makeComposer();
    composerColumn->addWidget(m_composer);
    column->addWidget(composerDock);

    m_rehydration = new ChatRehydrationOverlay(this);
    m_rehydration->hide();
    m_mentionLayer = new MentionAutocompleteLayer(QColor(36, 37, 42), this);
    // Asset rows show the asset's picture, made at the row's size by the shared generator.
    m_mentionLayer->setThumbnailLoader(assetMentionThumbnailLoader());
    connect(m_mentionLayer, &MentionAutocompleteView::rowSelected, this, [this](int index) {
        const auto items = filteredMentionItems();
        if (index >= 0 && index < items.size())
            tabCompleteSingleMention(items[index]);
    });
    connect(m_mentionLayer, &MentionAutocompleteView::rowHovered, this, [this](int index) {
        m_selectedMentionIndex = index;
        refreshMentionList();
    });

    connect(&m_chatStore.threadChromeState(), &ChatThreadChromeState::itemsChanged, this, &EditorChatColumnView::refreshHeader);
    connect(&m_chatStore.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this, [this] {
        refreshHeader();
        dismissMentionAutocomplete();
    });
    connect(&m_chatStore, &ChatStore::threadHeadersChanged, this, &EditorChatColumnView::refreshHeader);
    connect(&m_chatStore.streamState(), &ChatStreamState::messagesChanged, this, &EditorChatColumnView::refreshEmptyState);
    connect(&m_chatStore.streamState(), &ChatStreamState::isRehydratingChanged, this, &EditorChatColumnView::placeOverlays);
    connect(&m_chatStore.composerState(), &ChatComposerState::availableMentionItemsChanged, this,
            &EditorChatColumnView::refreshMentionList);
    connect(m_editorContext.get(), &EditorChatSelectionContext::selectedMentionSyntaxChanged, this,
            &EditorChatColumnView::refreshMentionList);
    if (auto *voice = m_options.voiceInputController.get()) {
        connect(voice, &ChatVoiceInputCoordinator::stateChanged, this, &EditorChatColumnView::handleVoiceStateChange);
        connect(voice, &ChatVoiceInputCoordinator::statusTextChanged, this, [this] {
            if (m_options.voiceInputController->state().kind == ChatVoiceInputCoordinator::State::Kind::requestingPermission) {
                m_chatInputOverlayText = m_options.voiceInputController->statusText();
                m_composer->setChatInputOverlayText(m_chatInputOverlayText);
            }
        });
        connect(voice, &ChatVoiceInputCoordinator::lastErrorMessageChanged, this, [this] {
            if (const auto &message = m_options.voiceInputController->lastErrorMessage()) {
                m_voiceErrorMessage = *message;
                presentVoiceError();
            }
        });
    }
    if (m_options.authManager) {
        connect(m_options.authManager, &AuthManager::changed, this, [this] {
            if (m_options.voiceInputController) {
                const auto &user = m_options.authManager->user();
                m_options.voiceInputController->configureUserId(user ? std::optional(user->id) : std::nullopt);
            }
        });
    }
    refreshHeader();
    placeOverlays();
}

EditorChatColumnView::~EditorChatColumnView()
{
    delete m_dialog;
    delete m_voiceAlert;
}

void EditorChatColumnView::makeComposer()
{
    ChatComposerInput::Callbacks callbacks;
    callbacks.getSingleMentionCompletionItem = [this] { return singleMentionCompletionItem(); };
    callbacks.onNavigateSelection = [this](MentionNavigationAction action) { navigateMentionSelection(action); };
    callbacks.onTabCompleteSingleMatch = [this](const MentionItem &item) { tabCompleteSingleMention(item); };
    callbacks.onMentionSelect = [this] { m_selectedMentionIndex = 0; };
    callbacks.onBusyChanged = [this](bool busy) {
        if (busy)
            QTimer::singleShot(0, this, [this] { dismissMentionAutocomplete(); });
    };
    callbacks.onSubmitText = [this](const QString &text) { submitText(text); };
    callbacks.onQueueText = [this](const QString &text) { m_chatStore.queueMessageForActiveThread(text); };
    callbacks.onCancel = [this] {
        m_tasks.start([this]() -> QCoro::Task<> {
            QCoro::Task<> cancelling = unlessCancelled(m_chatStore.cancelChatRequest(), m_tasks.token());
            co_await std::move(cancelling);
        });
    };
    callbacks.onMicButtonTapped = [this] { toggleVoiceInput(); };
    callbacks.onReasoningEffortSelected = [this](ChatReasoningEffortOption option) { m_chatStore.setSelectedReasoningEffort(option); };
    callbacks.setChatInput = [this](const QString &text) { m_chatStore.setActiveThreadChatInput(text); };
    m_composer = new ChatComposerInput(m_chatStore, m_options.voiceInputController.get(), ComposerVariant::sidePanel,
                                       std::move(callbacks), this);
    m_composer->setInputHeight(composerInputHeight);
    connect(m_composer, &ChatComposerInput::mentionTriggerChanged, this, &EditorChatColumnView::mentionTriggerReported);
}

// ---- Sending ------------------------------------------------------------------------------------

void EditorChatColumnView::submitText(const QString &text)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.isEmpty()) {
        m_composer->releaseSubmitGuard();
        return;
    }
    // The store's project host is the page's view model once bound.
    const ChatProjectHost *host = m_chatStore.projectViewModel();
    if (!host || !host->currentProject()) {
        if (m_onPresentToast)
            m_onPresentToast(QStringLiteral("Open or start a new project to chat with Quorvel"));
        m_composer->releaseSubmitGuard();
        return;
    }
    if (m_chatStore.isActiveThreadBusy()) {
        m_chatStore.queueMessageForActiveThread(trimmed);
        m_composer->releaseSubmitGuard();
        return;
    }
    m_stream->setPendingSendScrollMessageCount(m_chatStore.streamState().values().messages.size() + 2);
    QPointer<ChatComposerInput> composer = m_composer;
    m_tasks.start([this, trimmed, composer]() -> QCoro::Task<> {
        QCoro::Task<> sending = unlessCancelled(m_chatStore.sendChatMessage(trimmed), m_tasks.token());
        co_await std::move(sending);
        if (!m_tasks.token().isCancelled() && composer)
            composer->releaseSubmitGuard();
    });
}

// ---- Threads ------------------------------------------------------------------------------------

QString EditorChatColumnView::newThreadHelpText(qsizetype threadCount)
{
    if (threadCount < threadLimit)
        return QStringLiteral("New chat");
    return QStringLiteral("You can have up to ") + QString::number(threadLimit) +
           QStringLiteral(" chat threads per project. Close an existing thread to create a new one.");
}

QString EditorChatColumnView::batchCloseButtonTitle(qsizetype count)
{
    return QStringLiteral("Close ") + QString::number(count) + QStringLiteral(" thread") + (count == 1 ? QString() : QStringLiteral("s"));
}

void EditorChatColumnView::refreshHeader()
{
    const qsizetype threadCount = m_chatStore.threadHeaders().size();
    ChatThreadStripInputs inputs;
    inputs.threads = m_chatStore.threadChromeState().items();
    inputs.activeThreadId = m_chatStore.threadChromeState().activeThreadId();
    inputs.onSelectThread = [this](const QUuid &id) { selectThread(id); };
    inputs.onNewThread = [this] { createNewThread(); };
    inputs.isNewThreadEnabled = threadCount < threadLimit;
    inputs.newThreadHelpText = newThreadHelpText(threadCount);
    inputs.onCloseThread = [this](const QUuid &id) { requestCloseThread(id); };
    inputs.onCloseOthers = [this](const QUuid &id) { requestCloseOtherThreads(id); };
    inputs.onCloseToRight = [this](const QUuid &id) { requestCloseThreadsToRight(id); };
    inputs.onRenameThread = [this](const QUuid &id) { beginRenameThread(id); };
    m_header->setInputs(std::move(inputs));
}

void EditorChatColumnView::selectThread(const QUuid &id)
{
    m_tasks.start([this, id] {
        return awaitChatStoreCall(discardingThreadResult(m_chatStore.switchToThread(id)), m_tasks.token(),
                                  [id](const std::exception &error) {
                                      LoggingService::warn(QStringLiteral("EditorChat"),
                                                           QStringLiteral("Failed to switch to thread ") +
                                                               id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") +
                                                               chatErrorDescription(error));
                                  });
    });
}

void EditorChatColumnView::createNewThread()
{
    m_tasks.start([this] {
        return awaitChatStoreCall(m_chatStore.startNewThread(), m_tasks.token(), [this](const std::exception &error) {
            if (m_onPresentToast)
                m_onPresentToast(chatErrorDescription(error));
        });
    });
}

void EditorChatColumnView::requestCloseThread(const QUuid &id)
{
    m_threadPendingDeletion = id;
    presentDialog(presentChatThreadDialog(
        this, QStringLiteral("Close this chat thread?"), QStringLiteral("This will permanently close the thread and its messages."),
        QStringLiteral("Close"), [this] { confirmCloseThread(); },
        [this](QMessageBox *dialog) {
            if (m_dialog == dialog) {
                m_threadPendingDeletion.reset();
                closeDialog();
            }
        }));
}

void EditorChatColumnView::confirmCloseThread()
{
    closeDialog();
    if (!m_threadPendingDeletion)
        return;
    const QUuid id = *m_threadPendingDeletion;
    m_threadPendingDeletion.reset();
    performCloseThreads({id});
}

QList<QUuid> EditorChatColumnView::idleThreads(const QList<QUuid> &ids) const
{
    QList<QUuid> idle;
    for (const QUuid &id : ids) {
        const auto header = m_chatStore.threadHeaders().constFind(id);
        if (header == m_chatStore.threadHeaders().constEnd() || !header->isBusy)
            idle.append(id);
    }
    return idle;
}

void EditorChatColumnView::requestCloseOtherThreads(const QUuid &id)
{
    QList<QUuid> others;
    for (const auto &item : m_chatStore.threadChromeState().items())
        if (item.id != id)
            others.append(item.id);
    requestBatchClose(idleThreads(others), QStringLiteral("Close other chat threads?"));
}

void EditorChatColumnView::requestCloseThreadsToRight(const QUuid &id)
{
    const auto &items = m_chatStore.threadChromeState().items();
    QList<QUuid> right;
    bool found = false;
    for (const auto &item : items) {
        if (found)
            right.append(item.id);
        found = found || item.id == id;
    }
    if (found)
        requestBatchClose(idleThreads(right), QStringLiteral("Close chat threads to the right?"));
}

void EditorChatColumnView::requestBatchClose(QList<QUuid> ids, const QString &label)
{
    if (ids.isEmpty())
        return;
    m_threadsPendingBatchClose = std::move(ids);
    m_batchCloseLabel = label;
    presentDialog(presentChatThreadDialog(this, m_batchCloseLabel, QString(), batchCloseButtonTitle(m_threadsPendingBatchClose.size()),
                                          [this] { confirmBatchClose(); },
                                          [this](QMessageBox *dialog) {
                                              if (m_dialog == dialog) {
                                                  m_threadsPendingBatchClose.clear();
                                                  m_batchCloseLabel.clear();
                                                  closeDialog();
                                              }
                                          }));
}

void EditorChatColumnView::confirmBatchClose()
{
    const QList<QUuid> pending = m_threadsPendingBatchClose;
    m_threadsPendingBatchClose.clear();
    m_batchCloseLabel.clear();
    closeDialog();
    performCloseThreads(pending);
}

void EditorChatColumnView::performCloseThreads(QList<QUuid> ids)
{
    if (ids.isEmpty())
        return;
    // One task closes them in order; each failure is a toast and the batch goes on.
    m_tasks.start([this, ids]() -> QCoro::Task<> {
        for (const QUuid &id : ids) {
            QCoro::Task<> closing = awaitChatStoreCall(m_chatStore.closeThread(id), m_tasks.token(), [this](const std::exception &error) {
                if (m_onPresentToast)
                    m_onPresentToast(chatErrorDescription(error));
            });
            co_await std::move(closing);
        }
    });
}

void EditorChatColumnView::beginRenameThread(const QUuid &id)
{
    m_renameText.clear();
    for (const auto &item : m_chatStore.threadChromeState().items())
        if (item.id == id)
            m_renameText = item.title;
    m_threadPendingRename = id;
    presentDialog(presentRenameThreadDialog(
        this, m_renameText, [this](const QString &text) { setRenameText(text); }, [this] { confirmRename(); },
        [this](QMessageBox *dialog) {
            if (m_dialog == dialog) {
                m_threadPendingRename.reset();
                m_renameText.clear();
                closeDialog();
            }
        }));
}

void EditorChatColumnView::confirmRename()
{
    if (m_threadPendingRename) {
        const QUuid id = *m_threadPendingRename;
        const QString title = m_renameText;
        m_tasks.start([this, id, title]() -> QCoro::Task<> {
            QCoro::Task<> renaming = unlessCancelled(m_chatStore.renameThread(id, title), m_tasks.token());
            co_await std::move(renaming);
        });
    }
    m_threadPendingRename.reset();
    m_renameText.clear();
    closeDialog();
}

void EditorChatColumnView::presentDialog(QMessageBox *dialog)
{
    if (m_dialog && m_dialog != dialog) {
        QMessageBox *previous = m_dialog;
        m_dialog = nullptr;
        previous->hide();
        previous->deleteLater();
    }
    m_dialog = dialog;
}

void EditorChatColumnView::closeDialog()
{
    if (QMessageBox *dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

// ---- Mentions -----------------------------------------------------------------------------------

QList<MentionItem> EditorChatColumnView::filteredMentionItems() const
{
    if (!m_mentionTrigger)
        return {};
    if (m_mentionTrigger->kind == MentionTriggerKind::slashCommand)
        return rankedChatMentionItems(m_mentionTrigger->query, SlashCommandRegistry::mentionItems(), mentionListLimit);
    QList<MentionItem> pool = m_editorContext->editorContextMentionItems();
    pool.append(m_chatStore.composerState().availableMentionItems());
    return rankedChatMentionItems(m_mentionTrigger->query, pool, mentionListLimit);
}

int EditorChatColumnView::clampedSelectedMentionIndex() const
{
    const qsizetype count = filteredMentionItems().size();
    return count == 0 ? 0 : int(std::clamp<qsizetype>(m_selectedMentionIndex, 0, count - 1));
}

std::optional<MentionItem> EditorChatColumnView::singleMentionCompletionItem() const
{
    const auto items = filteredMentionItems();
    if (items.size() == 1 && items.first().isEnabled)
        return items.first();
    return std::nullopt;
}

void EditorChatColumnView::navigateMentionSelection(MentionNavigationAction action)
{
    const auto items = filteredMentionItems();
    if (action == MentionNavigationAction::cancel) {
        dismissMentionAutocomplete();
        return;
    }
    if (items.isEmpty())
        return;
    switch (action) {
    case MentionNavigationAction::moveUp:
    case MentionNavigationAction::moveDown:
        m_selectedMentionIndex = movedMentionIndex(m_selectedMentionIndex, items.size(), action);
        break;
    case MentionNavigationAction::select:
        insertMention(items[clampedSelectedMentionIndex()]);
        break;
    case MentionNavigationAction::cancel:
        break;
    }
    refreshMentionList();
}

void EditorChatColumnView::tabCompleteSingleMention(const MentionItem &item)
{
    insertMention(item);
}

void EditorChatColumnView::insertMention(const MentionItem &item)
{
    // Tokens are computed now: the selection and the playhead as they are at the pick.
    if (const auto resolved = m_editorContext->resolvedMentionForInsertion(item)) {
        m_pendingMentionInsert = resolved;
        m_composer->setPendingMentionInsert(resolved);
    }
}

void EditorChatColumnView::dismissMentionAutocomplete()
{
    m_mentionTrigger.reset();
    m_pendingMentionInsert.reset();
    m_selectedMentionIndex = 0;
    m_composer->setMentionTrigger(std::nullopt);
    m_composer->setPendingMentionInsert(std::nullopt);
    refreshMentionList();
}

void EditorChatColumnView::mentionTriggerReported(const std::optional<MentionTriggerState> &trigger)
{
    const bool identityChanged = (trigger ? std::optional(trigger->id) : std::nullopt) !=
                                 (m_mentionTrigger ? std::optional(m_mentionTrigger->id) : std::nullopt);
    const bool queryChanged = trigger && m_mentionTrigger && trigger->query != m_mentionTrigger->query;
    m_mentionTrigger = trigger;
    if (!trigger)
        m_pendingMentionInsert.reset();
    if (identityChanged || queryChanged) {
        QTimer::singleShot(0, this, [this, identityChanged] {
            m_selectedMentionIndex = 0;
            if (identityChanged && m_mentionTrigger && m_mentionTrigger->kind == MentionTriggerKind::mention)
                m_chatStore.refreshWorkspaceTextMentions(true);
            refreshMentionList();
        });
    }
    refreshMentionList();
}

void EditorChatColumnView::refreshMentionList()
{
    const auto items = filteredMentionItems();
    if (items.size() != m_lastCandidateCount) {
        m_lastCandidateCount = items.size();
        QTimer::singleShot(0, this, [this] {
            const qsizetype count = filteredMentionItems().size();
            if (count == 0 || m_selectedMentionIndex < 0)
                m_selectedMentionIndex = 0;
            else if (m_selectedMentionIndex >= count)
                m_selectedMentionIndex = int(count - 1);
            refreshMentionList();
        });
    }
    if (items.isEmpty() || !m_mentionTrigger) {
        m_mentionLayer->dismiss();
        return;
    }
    QList<MentionAutocompleteRow> rows;
    for (const MentionItem &item : items)
        rows.append(mentionAutocompleteRow(item));
    m_mentionLayer->present(rows, clampedSelectedMentionIndex(), m_composer->textView(), m_mentionTrigger->cursorPosition);
}

// ---- Voice --------------------------------------------------------------------------------------

void EditorChatColumnView::toggleVoiceInput()
{
    ChatVoiceInputCoordinator *voice = m_options.voiceInputController.get();
    if (!voice)
        return;
    using Kind = ChatVoiceInputCoordinator::State::Kind;
    if (voice->state().kind == Kind::recording) {
        voice->stopRecording();
        return;
    }
    if (m_chatStore.composerState().isBusy() || voice->state().kind != Kind::idle)
        return;
    const QString text = m_chatStore.composerState().inputState().text();
    m_savedChatInput = text.isEmpty() ? std::nullopt : std::optional(text);
    m_composer->setTextInputFocused(false);
    m_voiceErrorMessage.reset();
    if (const auto failure = voice->startRecording()) {
        if (m_savedChatInput) {
            m_chatStore.setActiveThreadChatInput(*m_savedChatInput);
            m_savedChatInput.reset();
        }
        const QString description = failure->description();
        m_voiceErrorMessage = description.isEmpty() ? QStringLiteral("Voice input failed") : description;
        presentVoiceError();
        return;
    }
    m_chatStore.setActiveThreadChatInput(QString());
}

void EditorChatColumnView::applyVoiceTranscription(const QString &transcription)
{
    m_chatStore.setActiveThreadChatInput(joinedVoiceTranscription(m_savedChatInput, transcription));
    m_savedChatInput.reset();
}

void EditorChatColumnView::handleVoiceStateChange()
{
    using Kind = ChatVoiceInputCoordinator::State::Kind;
    ChatVoiceInputCoordinator *voice = m_options.voiceInputController.get();
    const Kind kind = voice->state().kind;
    if (kind != Kind::idle) {
        dismissMentionAutocomplete();
        m_composer->setTextInputFocused(false);
    }
    switch (kind) {
    case Kind::idle:
        m_chatInputOverlayText.reset();
        m_savedChatInput.reset();
        break;
    case Kind::requestingPermission:
        m_chatInputOverlayText = voice->statusText().value_or(QStringLiteral("Requesting microphone access..."));
        break;
    case Kind::recording:
    case Kind::processing:
        m_chatInputOverlayText.reset();
        break;
    }
    m_composer->setVoiceLocked(voice->isActive());
    m_composer->setChatInputOverlayText(m_chatInputOverlayText);
}

void EditorChatColumnView::presentVoiceError()
{
    if (!m_voiceErrorMessage)
        return;
    delete m_voiceAlert;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Voice Input Error"),
                                  userFacingMessage(*m_voiceErrorMessage, UserFacingErrorCategory::voice), QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("voiceInputErrorAlert"));
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] { m_voiceErrorMessage.reset(); });
    m_voiceAlert = alert;
    alert->open();
}

// ---- Life cycle and layout ----------------------------------------------------------------------

void EditorChatColumnView::refreshEmptyState()
{
    const bool empty = m_chatStore.streamState().values().messages.isEmpty();
    if (empty != m_stream->isEmptyStateHintRotating())
        m_stream->updateEmptyStateHintRotation(empty && isVisible());
}

void EditorChatColumnView::placeOverlays()
{
    const bool rehydrating = m_chatStore.streamState().values().isRehydrating;
    m_rehydration->setGeometry(rect());
    m_rehydration->setVisible(rehydrating);
    if (rehydrating)
        m_rehydration->raise();
}

void EditorChatColumnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

void EditorChatColumnView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void EditorChatColumnView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_stream->updateEmptyStateHintRotation(m_chatStore.streamState().values().messages.isEmpty());
    if (auto *voice = m_options.voiceInputController.get()) {
        voice->onTranscription = [this](const QString &text) { applyVoiceTranscription(text); };
        if (m_options.authManager) {
            const auto &user = m_options.authManager->user();
            voice->configureUserId(user ? std::optional(user->id) : std::nullopt);
        }
        handleVoiceStateChange();
    }
}

void EditorChatColumnView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_stream->updateEmptyStateHintRotation(false);
    if (m_assetPreviewHost)
        m_assetPreviewHost->closeWindow();
}

} // namespace quorvel
