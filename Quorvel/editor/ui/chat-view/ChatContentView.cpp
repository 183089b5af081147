#include "Quorvel/editor/ui/chat-view/ChatContentView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/DroppedFileCollection.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"
#include "Quorvel/editor/ui/assets-panel/AssetDeletionConfirmationDialog.h"
#include "Quorvel/editor/ui/chat-view/AttachedAssetsBar.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-widgets/composer/AssetMentionThumbnails.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"
#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"
#include "Quorvel/editor/ui/project-sheets/ProjectErrorAlert.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/chat-widgets/MentionSearch.h"
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/MentionAutocompleteRow.h"
#include "shared/chat-widgets/input/MentionTextView.h"
#include "shared/config/AppNotifications.h"
#include "shared/config/AuthManager.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QFrame *chatViewDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,20);"));
    return line;
}

} // namespace

// ---- Construction -------------------------------------------------------------------------------

ChatContentView::ChatContentView(ChatStore &store, bool showThreadChrome, Services services,
                                 std::shared_ptr<ChatViewTestingHook> testingHook, QWidget *parent)
    : QWidget(parent), m_store(store), m_showThreadChrome(showThreadChrome), m_services(std::move(services)),
      m_testingHook(std::move(testingHook)), m_chatAssetPreviewHost(new SwiftUIWindowHost(this)),
      m_textEditorHeight(m_services.textEditorHeight)
{
    setObjectName(QStringLiteral("chatContentView"));
    bindProjectViewModel();
    m_toastHideTimer.setSingleShot(true);
    connect(&m_toastHideTimer, &QTimer::timeout, this, [this] {
        m_showToast = false;
        m_toastMessage.reset();
        placeOverlays();
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_showThreadChrome) {
        m_tabBar = new ChatThreadTabBar(this);
        m_tabBar->onMoveThreadPreview = [this](const QUuid &dragged, const QUuid &target) {
            m_store.moveThread(dragged, target);
        };
        m_tabBar->onCommitThreadMove = [this] { commitThreadMove(); };
        column->addWidget(m_tabBar);
        m_divider = chatViewDivider(this);
        column->addWidget(m_divider);
    }

    // The regular layout: the assets bar over the stream, the composer at its bottom.
    m_regular = new QWidget(this);
    auto *regular = new QVBoxLayout(m_regular);
    regular->setContentsMargins(0, 0, 0, 0);
    regular->setSpacing(0);
    AttachedAssetsBar::Inputs barInputs;
    barInputs.uploadStatus = [this](const AssetModel &asset) -> std::optional<UploadUIStatusModel> {
        if (!m_services.projectViewModel)
            return std::nullopt;
        const auto &statuses = m_services.projectViewModel->uploadStatus();
        const auto found = statuses.constFind(asset.fileURL);
        return found == statuses.constEnd() ? std::nullopt : std::optional(*found);
    };
    barInputs.removeAttachedAsset = [this](const AssetModel &asset) { removeAttachedAsset(asset); };
    m_assetsBar = new AttachedAssetsBar(barInputs, makeAddAssetsButton(24, 11, QStringLiteral("Add assets"), false), m_regular);
    regular->addWidget(m_assetsBar);
    ChatStreamAreaView::Actions streamActions;
    streamActions.onDropURLs = [this](QList<QUrl> urls) { handleDroppedURLs(urls); };
    streamActions.onCopyText = [this](const QString &text) { copyTextToPasteboard(text); };
    streamActions.showProjectPicker = [this] { showProjectPicker(); };
    streamActions.showSaveDraftSheet = [this] { showSaveDraftSheet(); };
    streamActions.showNewProjectSheet = [this] { showNewProjectSheet(); };
    streamActions.pendingSendScrollCleared = [this] { m_pendingSendScrollMessageCount.reset(); };
    m_stream = new ChatStreamAreaView(m_store, m_chatAssetPreviewHost, streamActions, m_testingHook, m_regular);
    regular->addWidget(m_stream, 1);
    auto *composerDock = new QWidget(m_regular);
    auto *composerColumn = new QVBoxLayout(composerDock);
    composerColumn->setContentsMargins(8, 0, 8, 8);
    composerColumn->setSpacing(8);
    m_fullPageComposer = makeComposerInput(ComposerVariant::fullPage, m_textEditorHeight);
    composerColumn->addWidget(m_fullPageComposer);
    regular->addWidget(composerDock);
    column->addWidget(m_regular, 1);

    // The chat-mode opener, built only when the launch asks for chat mode.
    if (LaunchEnvironment::arguments().contains(ChatModeOpenerRules::chatModeArgument)) {
        m_openerComposer = makeComposerInput(ComposerVariant::chatModeOpener, openerComposerHeight);
        ChatModeOpenerView::Actions openerActions;
        openerActions.openProject = [this] { showProjectPicker(); };
        openerActions.newProject = [this] { showNewProjectSheet(); };
        openerActions.applyPromptStarter = [this](const ChatModeOpenerRules::PromptStarter &starter) {
            applyPromptStarter(starter);
        };
        openerActions.dropURLs = [this](QList<QUrl> urls) { handleDroppedURLs(urls); };
        m_opener = new ChatModeOpenerView(m_openerComposer, makeAddAssetsButton(30, 12, QStringLiteral("Add media"), true),
                                          makeOpenerChipRow(), openerActions, this);
        column->addWidget(m_opener, 1);
    }

    m_rehydration = new ChatRehydrationOverlay(this);
    m_rehydration->hide();
    m_mentionLayer = new MentionAutocompleteLayer(QColor(36, 37, 42), this);
    // Asset rows show the asset's picture, made at the row's size by the shared generator.
    m_mentionLayer->setThumbnailLoader(assetMentionThumbnailLoader());
    connect(m_mentionLayer, &MentionAutocompleteView::rowSelected, this, [this](int index) {
        const auto items = filteredMentionItems();
        if (index >= 0 && index < items.size())
            composer()->setPendingMentionInsert(items[index]);
    });
    connect(m_mentionLayer, &MentionAutocompleteView::rowHovered, this, [this](int index) {
        m_selectedMentionIndex = index;
        refreshMentionList();
    });

    // What the store publishes rebuilds the sections.
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::itemsChanged, this, &ChatContentView::refreshTabBar);
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this,
            &ChatContentView::refreshTabBar);
    connect(&m_store, &ChatStore::threadHeadersChanged, this, &ChatContentView::refreshTabBar);
    connect(&m_store.streamState(), &ChatStreamState::messagesChanged, this, &ChatContentView::refreshSections);
    connect(&m_store.streamState(), &ChatStreamState::isRehydratingChanged, this, &ChatContentView::placeOverlays);
    connect(&m_store.composerState(), &ChatComposerState::queuedMessageChanged, this, &ChatContentView::refreshSections);
    connect(&m_store.composerState(), &ChatComposerState::isBusyChanged, this, [this] {
        if (m_store.composerState().isBusy())
            QTimer::singleShot(0, this, [this] { dismissMentionAutocomplete(); });
        refreshAttachments();
    });
    connect(&m_store.composerState(), &ChatComposerState::availableMentionItemsChanged, this,
            &ChatContentView::refreshMentionList);
    connect(&m_store.attachmentState(), &ChatAttachmentState::attachedAssetsChanged, this,
            &ChatContentView::refreshAttachments);
    connect(&m_store.attachmentState(), &ChatAttachmentState::assetToDeleteChanged, this,
            &ChatContentView::presentAssetDeletion);
    if (m_services.pickerHost)
        connect(m_services.pickerHost, &ProjectPickerHost::openingStateChanged, this, &ChatContentView::refreshSections);
    if (m_services.projectViewModel) {
        connect(m_services.projectViewModel.get(), &ProjectViewModel::toolbarErrorChanged, this,
                &ChatContentView::presentProjectError);
        connect(m_services.projectViewModel.get(), &ProjectViewModel::uploadStatusChanged, m_assetsBar,
                &AttachedAssetsBar::refreshStatuses);
    }
    if (auto *voice = m_services.voiceInputController.get()) {
        voice->onTranscription = [this](const QString &text) { applyVoiceTranscription(text); };
        connect(voice, &ChatVoiceInputCoordinator::stateChanged, this, &ChatContentView::handleVoiceStateChange);
        connect(voice, &ChatVoiceInputCoordinator::statusTextChanged, this, [this] {
            if (m_services.voiceInputController->state().kind == ChatVoiceInputCoordinator::State::Kind::requestingPermission) {
                m_chatInputOverlayText = m_services.voiceInputController->statusText();
                refreshVoice();
            }
        });
        connect(voice, &ChatVoiceInputCoordinator::lastErrorMessageChanged, this, [this] {
            if (const auto &message = m_services.voiceInputController->lastErrorMessage()) {
                m_voiceErrorMessage = *message;
                m_showVoiceError = true;
                presentVoiceError();
            }
        });
    }
    if (m_services.authManager) {
        connect(m_services.authManager, &AuthManager::changed, this, [this] {
            if (m_services.voiceInputController) {
                const auto &user = m_services.authManager->user();
                m_services.voiceInputController->configureUserId(user ? std::optional(user->id) : std::nullopt);
            }
            refreshOpener();
        });
    }
    m_notificationTokens.append(NotificationCenter::defaultCenter().addObserver(
        AppNotifications::toastMessageChat,
        [this](const QString &, const QVariantMap &userInfo) {
            if (const auto message = AppNotifications::toastMessage(userInfo))
                presentToast(*message, 2.5);
        },
        this));

    refreshTabBar();
    refreshAttachments();
    refreshSections();
    placeOverlays();
}

ChatContentView::~ChatContentView()
{
    for (NotificationCenter::Token token : std::as_const(m_notificationTokens))
        NotificationCenter::defaultCenter().removeObserver(token);
    delete m_sheet;
    delete m_dialog;
}

void ChatContentView::bindProjectViewModel()
{
    // The store follows the view model the host hands in; binding the same one changes nothing.
    if (m_services.projectViewModel && m_store.projectViewModel() != m_services.projectViewModel.get())
        m_store.configure(m_services.projectViewModel.get());
}

std::optional<Project> ChatContentView::currentProject() const
{
    if (const ChatProjectHost *host = m_store.projectViewModel())
        return host->currentProject();
    return std::nullopt;
}

ChatComposerInput *ChatContentView::composer() const
{
    return isChatModeOpenerActive() && m_openerComposer ? m_openerComposer : m_fullPageComposer;
}

ChatComposerInput *ChatContentView::makeComposerInput(ComposerVariant variant, int inputHeight)
{
    ChatComposerInput::Callbacks callbacks;
    callbacks.getSingleMentionCompletionItem = [this]() -> std::optional<MentionItem> {
        const auto items = filteredMentionItems();
        return items.size() == 1 ? std::optional(items.first()) : std::nullopt;
    };
    callbacks.onNavigateSelection = [this](MentionNavigationAction action) { handleMentionNavigation(action); };
    callbacks.onTabCompleteSingleMatch = [this](const MentionItem &item) { composer()->setPendingMentionInsert(item); };
    callbacks.onMentionSelect = [this] { m_selectedMentionIndex = 0; };
    callbacks.onBusyChanged = [this](bool busy) {
        if (busy)
            QTimer::singleShot(0, this, [this] { dismissMentionAutocomplete(); });
    };
    callbacks.onSubmitText = [this](const QString &text) { submitChatText(text); };
    callbacks.onQueueText = [this](const QString &text) { m_store.queueMessageForActiveThread(text); };
    callbacks.onCancel = [this] {
        m_tasks.start([this]() -> QCoro::Task<> {
            QCoro::Task<> cancelling = unlessCancelled(m_store.cancelChatRequest(), m_tasks.token());
            co_await std::move(cancelling);
        });
    };
    callbacks.onMicButtonTapped = [this] { toggleVoiceInput(); };
    callbacks.onReasoningEffortSelected = [this](ChatReasoningEffortOption option) {
        m_store.setSelectedReasoningEffort(option);
    };
    callbacks.setChatInput = [this](const QString &text) { m_store.setActiveThreadChatInput(text); };
    auto *input = new ChatComposerInput(m_store, m_services.voiceInputController.get(), variant, std::move(callbacks), this);
    input->setInputHeight(inputHeight);
    connect(input, &ChatComposerInput::mentionTriggerChanged, this, [this](const std::optional<MentionTriggerState> &trigger) {
        const bool identityChanged = (trigger ? std::optional(trigger->id) : std::nullopt) !=
                                     (m_mentionTrigger ? std::optional(m_mentionTrigger->id) : std::nullopt);
        const bool queryChanged = trigger && m_mentionTrigger && trigger->query != m_mentionTrigger->query;
        m_mentionTrigger = trigger;
        if (identityChanged || queryChanged) {
            QTimer::singleShot(0, this, [this, identityChanged] {
                m_selectedMentionIndex = 0;
                if (identityChanged && m_mentionTrigger && m_mentionTrigger->kind == MentionTriggerKind::mention)
                    m_store.refreshWorkspaceTextMentions(true);
                refreshMentionList();
            });
        }
        refreshMentionList();
    });
    return input;
}

QWidget *ChatContentView::makeAddAssetsButton(int diameter, int iconSize, const QString &helpText, bool opener)
{
    if (!m_services.projectViewModel)
        return nullptr;
    auto *button = new AddAssetsButton(m_services.projectViewModel, true, diameter, iconSize, helpText,
                                       AddAssetsButton::Style::subtle, DroppedFileCollection::allowedContentTypeFilters(),
                                       this);
    button->setObjectName(opener ? QStringLiteral("openerAddMedia") : QStringLiteral("assetsBarAddAssets"));
    return button;
}

QWidget *ChatContentView::makeOpenerChipRow()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("openerChipRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(34);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_openerChipLayout = new QHBoxLayout(content);
    m_openerChipLayout->setContentsMargins(2, 2, 2, 2);
    m_openerChipLayout->setSpacing(8);
    scroll->setWidget(content);
    m_openerChipRow = scroll;
    return scroll;
}

// ---- Toast and copy -----------------------------------------------------------------------------

void ChatContentView::presentToast(const QString &message, double seconds)
{
    m_toastHideTimer.stop();
    m_toastMessage = message;
    m_showToast = true;
    placeOverlays();
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    m_toastHideTimer.start(int(std::lround(std::min(clamped, 86400.0) * 1000)));
}

void ChatContentView::copyTextToPasteboard(const QString &text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(normalised);
    presentToast(QStringLiteral("Copied!"), 1.0);
}

// ---- Sending ------------------------------------------------------------------------------------

void ChatContentView::submitChatText(const QString &text)
{
    ChatComposerInput *input = composer();
    const auto project = currentProject();
    if (!project) {
        presentToast(QStringLiteral("Open or start a new project to chat with Quorvel"), 2.0);
        input->releaseSubmitGuard();
        return;
    }
    std::optional<QString> userID;
    if (m_services.authManager && m_services.authManager->user())
        userID = m_services.authManager->user()->id;
    const QString projectID = project->id.toString(QUuid::WithoutBraces).toUpper();
    const QString projectName = project->draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project->draft.name;
    const bool wasQueued = m_store.isActiveThreadBusy();
    LoggingService::event(QStringLiteral("Chat"), QStringLiteral("send_message"), userID, projectID, projectName,
                          {{QStringLiteral("char_count"), QString::number(Text::graphemeCount(text))},
                           {QStringLiteral("was_queued"), wasQueued ? QStringLiteral("true") : QStringLiteral("false")}});
    if (wasQueued) {
        m_store.queueMessageForActiveThread(text);
        input->releaseSubmitGuard();
        return;
    }
    m_pendingSendScrollMessageCount = m_store.streamState().values().messages.size() + 2;
    m_stream->setPendingSendScrollMessageCount(m_pendingSendScrollMessageCount);
    QPointer<ChatComposerInput> guarded = input;
    m_tasks.start([this, text, guarded]() -> QCoro::Task<> {
        QCoro::Task<> sending = unlessCancelled(m_store.sendChatMessage(text), m_tasks.token());
        co_await std::move(sending);
        if (guarded)
            guarded->releaseSubmitGuard();
    });
}

void ChatContentView::handleDroppedURLs(const QList<QUrl> &urls)
{
    if (!currentProject()) {
        presentToast(QStringLiteral("Open or start a new project to add media"), 2.0);
        return;
    }
    QList<QUrl> local;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            local.append(url);
    QMimeData drop;
    drop.setUrls(local);
    const QList<QUrl> files = DroppedFileCollection::collectSupportedFileURLsFromDrop(drop, QStringLiteral("ChatContentView"));
    if (!files.isEmpty() && m_services.projectViewModel)
        m_services.projectViewModel->startUserInitiatedAssetUpload(files, AssetModel::ImportMethod::dragDrop);
}

void ChatContentView::applyPromptStarter(const ChatModeOpenerRules::PromptStarter &starter)
{
    m_store.setActiveThreadChatInput(starter.text);
    composer()->setTextInputFocused(true);
}

// ---- Threads ------------------------------------------------------------------------------------

QString ChatContentView::newThreadHelpText(qsizetype threadCount)
{
    if (threadCount < threadLimit)
        return QStringLiteral("New chat thread");
    return QStringLiteral("You can have up to ") + QString::number(threadLimit) +
           QStringLiteral(" chat threads per project. Close an existing thread to create a new one.");
}

QString ChatContentView::batchCloseButtonTitle(qsizetype count)
{
    return QStringLiteral("Close ") + QString::number(count) + QStringLiteral(" thread") +
           (count == 1 ? QString() : QStringLiteral("s"));
}

void ChatContentView::refreshTabBar()
{
    if (!m_tabBar)
        return;
    const qsizetype threadCount = m_store.threadHeaders().size();
    ChatThreadStripInputs inputs;
    inputs.threads = m_store.threadChromeState().items();
    inputs.activeThreadId = m_store.threadChromeState().activeThreadId();
    inputs.onSelectThread = [this](const QUuid &id) { selectThread(id); };
    inputs.onNewThread = [this] { createThreadFromTabBar(); };
    inputs.isNewThreadEnabled = threadCount < threadLimit;
    inputs.newThreadHelpText = newThreadHelpText(threadCount);
    inputs.onCloseThread = [this](const QUuid &id) { requestCloseThread(id); };
    inputs.onCloseOthers = [this](const QUuid &id) { requestCloseOtherThreads(id); };
    inputs.onCloseToRight = [this](const QUuid &id) { requestCloseThreadsToRight(id); };
    inputs.onRenameThread = [this](const QUuid &id) { beginRenameThread(id); };
    m_tabBar->setInputs(std::move(inputs));
}

void ChatContentView::selectThread(const QUuid &id)
{
    m_tasks.start([this, id] {
        return awaitChatStoreCall(discardingThreadResult(m_store.switchToThread(id)), m_tasks.token(), [](const std::exception &error) {
            LoggingService::log(QStringLiteral("[ChatContentView.threadTabBar] Failed to switch thread: ") + chatErrorDescription(error));
        });
    });
}

void ChatContentView::createThreadFromTabBar()
{
    m_tasks.start([this] {
        return awaitChatStoreCall(m_store.startNewThread(), m_tasks.token(), [this](const std::exception &error) {
            presentToast(userFacingMessage(error, UserFacingErrorCategory::generic), 2.5);
        });
    });
}

void ChatContentView::requestCloseThread(const QUuid &id)
{
    m_threadPendingDeletion = id;
    presentThreadDialog(QStringLiteral("Close this chat thread?"),
                        QStringLiteral("This will permanently close the thread and its messages."), QStringLiteral("Close"),
                        [this] { confirmCloseThread(); }, [this] { dismissCloseThread(); });
}

void ChatContentView::confirmCloseThread()
{
    if (!m_threadPendingDeletion)
        return;
    const QUuid id = *m_threadPendingDeletion;
    m_threadPendingDeletion.reset();
    closeDialog();
    m_tasks.start([this, id] {
        return awaitChatStoreCall(m_store.closeThread(id), m_tasks.token(), [](const std::exception &error) {
            LoggingService::log(QStringLiteral("[ChatContentView] Failed to close thread: ") + chatErrorDescription(error));
        });
    });
}

void ChatContentView::dismissCloseThread()
{
    m_threadPendingDeletion.reset();
    closeDialog();
}

void ChatContentView::requestCloseOtherThreads(const QUuid &id)
{
    QList<QUuid> others;
    for (const auto &item : m_store.threadChromeState().items())
        if (item.id != id)
            others.append(item.id);
    requestBatchClose(others, QStringLiteral("Close all other threads?"));
}

void ChatContentView::requestBatchClose(const QList<QUuid> &ids, const QString &label)
{
    m_threadsPendingBatchClose = ids;
    m_batchCloseLabel = label;
    if (!m_threadsPendingBatchClose.isEmpty())
        presentThreadDialog(m_batchCloseLabel, QString(), batchCloseButtonTitle(m_threadsPendingBatchClose.size()),
                            [this] { confirmBatchClose(); }, [this] { dismissBatchClose(); });
}

void ChatContentView::requestCloseThreadsToRight(const QUuid &id)
{
    const auto &items = m_store.threadChromeState().items();
    qsizetype position = -1;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].id == id) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;
    QList<QUuid> right;
    for (qsizetype i = position + 1; i < items.size(); ++i)
        right.append(items[i].id);
    requestBatchClose(right, QStringLiteral("Close threads to the right?"));
}

void ChatContentView::confirmBatchClose()
{
    const QList<QUuid> pending = m_threadsPendingBatchClose;
    m_threadsPendingBatchClose.clear();
    m_batchCloseLabel.clear();
    closeDialog();
    if (pending.isEmpty())
        return;
    // One task closes them in order; a failure is logged and the batch goes on.
    m_tasks.start([this, pending]() -> QCoro::Task<> {
        for (const QUuid &id : pending) {
            QCoro::Task<> closing = awaitChatStoreCall(m_store.closeThread(id), m_tasks.token(), [id](const std::exception &error) {
                LoggingService::log(QStringLiteral("[ChatContentView] Failed to batch-close thread ") +
                                    id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") + chatErrorDescription(error));
            });
            co_await std::move(closing);
        }
    });
}

void ChatContentView::dismissBatchClose()
{
    m_threadsPendingBatchClose.clear();
    m_batchCloseLabel.clear();
    closeDialog();
}

void ChatContentView::beginRenameThread(const QUuid &id)
{
    m_renameText.clear();
    for (const auto &item : m_store.threadChromeState().items())
        if (item.id == id)
            m_renameText = item.title;
    m_threadPendingRename = id;
    presentRenameDialog();
}

void ChatContentView::setRenameText(const QString &text)
{
    m_renameText = text;
}

void ChatContentView::confirmRename()
{
    if (m_threadPendingRename) {
        const QUuid id = *m_threadPendingRename;
        const QString title = m_renameText;
        m_tasks.start([this, id, title]() -> QCoro::Task<> {
            QCoro::Task<> renaming = unlessCancelled(m_store.renameThread(id, title), m_tasks.token());
            co_await std::move(renaming);
        });
    }
    dismissRename();
}

void ChatContentView::dismissRename()
{
    m_threadPendingRename.reset();
    m_renameText.clear();
    closeDialog();
}

void ChatContentView::commitThreadMove()
{
    const QList<QUuid> order = m_store.threadOrder();
    m_tasks.start([this, order]() -> QCoro::Task<> {
        QCoro::Task<> saving = unlessCancelled(m_store.persistThreadOrder(order), m_tasks.token());
        co_await std::move(saving);
    });
}

void ChatContentView::presentThreadDialog(const QString &title, const QString &message, const QString &confirmLabel,
                                          std::function<void()> onConfirm, std::function<void()> onDismiss)
{
    closeDialog();
    m_dialog = presentChatThreadDialog(this, title, message, confirmLabel, std::move(onConfirm), [this, onDismiss](QMessageBox *dialog) {
        if (m_dialog == dialog)
            onDismiss();
    });
}

void ChatContentView::presentRenameDialog()
{
    closeDialog();
    m_dialog = presentRenameThreadDialog(
        this, m_renameText, [this](const QString &text) { setRenameText(text); }, [this] { confirmRename(); },
        [this](QMessageBox *dialog) {
            if (m_dialog == dialog)
                dismissRename();
        });
}

void ChatContentView::closeDialog()
{
    if (QMessageBox *dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->hide();
        dialog->deleteLater();
    }
}

// ---- Mentions -----------------------------------------------------------------------------------

QList<MentionItem> ChatContentView::filteredMentionItems() const
{
    if (!m_mentionTrigger)
        return {};
    const QList<MentionItem> &candidates = m_mentionTrigger->kind == MentionTriggerKind::slashCommand
                                               ? SlashCommandRegistry::mentionItems()
                                               : m_store.composerState().availableMentionItems();
    return rankedChatMentionItems(m_mentionTrigger->query, candidates, mentionListLimit);
}

int ChatContentView::clampedMentionSelectionIndex() const
{
    const qsizetype count = filteredMentionItems().size();
    if (count == 0)
        return 0;
    return int(std::clamp<qsizetype>(m_selectedMentionIndex, 0, count - 1));
}

void ChatContentView::handleMentionNavigation(MentionNavigationAction action)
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
        composer()->setPendingMentionInsert(items[clampedMentionSelectionIndex()]);
        break;
    case MentionNavigationAction::cancel:
        break;
    }
    refreshMentionList();
}

void ChatContentView::dismissMentionAutocomplete()
{
    m_mentionTrigger.reset();
    for (ChatComposerInput *input : {m_fullPageComposer, m_openerComposer}) {
        if (input) {
            input->setMentionTrigger(std::nullopt);
            input->setPendingMentionInsert(std::nullopt);
        }
    }
    m_selectedMentionIndex = 0;
    refreshMentionList();
}

void ChatContentView::refreshMentionList()
{
    const auto items = filteredMentionItems();
    // A list that changed length keeps its highlight inside it.
    if (items.size() != m_lastFilteredCount) {
        m_lastFilteredCount = items.size();
        if (items.isEmpty() || m_selectedMentionIndex < 0)
            m_selectedMentionIndex = 0;
        else if (m_selectedMentionIndex >= items.size())
            m_selectedMentionIndex = int(items.size() - 1);
    }
    if (items.isEmpty() || !m_mentionTrigger) {
        m_mentionLayer->dismiss();
        return;
    }
    QList<MentionAutocompleteRow> rows;
    for (const MentionItem &item : items)
        rows.append(mentionAutocompleteRow(item));
    m_mentionLayer->present(rows, clampedMentionSelectionIndex(), composer()->textView(), m_mentionTrigger->cursorPosition);
}

// ---- Voice --------------------------------------------------------------------------------------

void ChatContentView::toggleVoiceInput()
{
    ChatVoiceInputCoordinator *voice = m_services.voiceInputController.get();
    if (!voice)
        return;
    using Kind = ChatVoiceInputCoordinator::State::Kind;
    if (voice->state().kind == Kind::recording) {
        voice->stopRecording();
        return;
    }
    if (m_store.composerState().isBusy() || voice->state().kind != Kind::idle)
        return;
    const QString text = m_store.composerState().inputState().text();
    m_savedChatInput = text.isEmpty() ? std::nullopt : std::optional(text);
    composer()->setTextInputFocused(false);
    m_voiceErrorMessage.reset();
    if (const auto failure = voice->startRecording()) {
        if (m_savedChatInput) {
            m_store.setActiveThreadChatInput(*m_savedChatInput);
            m_savedChatInput.reset();
        }
        const QString description = failure->description();
        m_voiceErrorMessage = description.isEmpty() ? QStringLiteral("Voice input failed") : description;
        m_showVoiceError = true;
        presentVoiceError();
        return;
    }
    m_store.setActiveThreadChatInput(QString());
}

void ChatContentView::handleVoiceStateChange()
{
    using Kind = ChatVoiceInputCoordinator::State::Kind;
    ChatVoiceInputCoordinator *voice = m_services.voiceInputController.get();
    const Kind kind = voice->state().kind;
    if (kind != Kind::idle)
        dismissMentionAutocomplete();
    switch (kind) {
    case Kind::idle:
        m_chatInputOverlayText.reset();
        m_savedChatInput.reset();
        break;
    case Kind::requestingPermission:
        m_chatInputOverlayText = voice->statusText().value_or(QStringLiteral("Requesting microphone access\u2026"));
        break;
    case Kind::recording:
    case Kind::processing:
        m_chatInputOverlayText.reset();
        break;
    }
    if (kind != Kind::idle)
        composer()->setTextInputFocused(false);
    refreshVoice();
    refreshAttachments();
}

void ChatContentView::refreshVoice()
{
    const bool locked = m_services.voiceInputController && m_services.voiceInputController->isActive();
    for (ChatComposerInput *input : {m_fullPageComposer, m_openerComposer}) {
        if (input) {
            input->setVoiceLocked(locked);
            input->setChatInputOverlayText(m_chatInputOverlayText);
        }
    }
}

void ChatContentView::applyVoiceTranscription(const QString &transcription)
{
    m_store.setActiveThreadChatInput(joinedVoiceTranscription(m_savedChatInput, transcription));
    m_savedChatInput.reset();
}

void ChatContentView::presentVoiceError()
{
    if (!m_showVoiceError || !m_voiceErrorMessage)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Voice Input Error"),
                                  userFacingMessage(*m_voiceErrorMessage, UserFacingErrorCategory::voice), QMessageBox::Ok,
                                  this);
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] {
        m_voiceErrorMessage.reset();
        m_showVoiceError = false;
    });
    alert->open();
}

// ---- What shows ---------------------------------------------------------------------------------

bool ChatContentView::isChatModeOpenerActive() const
{
    const bool opening = m_services.pickerHost && !m_services.pickerHost->openingProjectIDs().isEmpty();
    const bool restoring = m_services.pickerHost && m_services.pickerHost->cloudState().isRestoringBackup;
    return m_opener && ChatModeOpenerRules::isActive(LaunchEnvironment::arguments(),
                                                     !m_store.streamState().values().messages.isEmpty(),
                                                     m_store.composerState().queuedMessage().has_value(), opening, restoring);
}

QString ChatContentView::chatModeGreeting() const
{
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    std::optional<QString> name;
    if (m_services.authManager && m_services.authManager->user())
        name = m_services.authManager->user()->name;
    return ChatModeOpenerRules::greeting(now.time().hour(), ChatModeOpenerRules::greetingFirstName(name));
}

SaveProjectSheet::DraftData ChatContentView::draftData(const std::optional<Draft> &draft)
{
    if (!draft)
        return {{}, 1080, 1920, 30, 0, {}};
    return {TrackRowModel::allSegmentsSorted(draft->timeline.tracks), draft->width, draft->height, draft->fps,
            draft->duration, draft->timeline.assets};
}

void ChatContentView::refreshSections()
{
    const bool opener = isChatModeOpenerActive();
    m_regular->setVisible(!opener);
    if (m_opener)
        m_opener->setVisible(opener);
    refreshOpener();
}

void ChatContentView::refreshOpener()
{
    if (!m_opener || !m_opener->isVisibleTo(this))
        return;
    m_opener->setGreeting(chatModeGreeting());
    m_opener->setDraftPillTitle(ChatModeOpenerRules::currentDraftPillTitle(currentProject()));
}

void ChatContentView::refreshAttachments()
{
    const QList<AssetModel> &assets = m_store.attachmentState().attachedAssets();
    m_assetsBar->setProjectRoot(m_store.projectViewModel() ? m_store.projectViewModel()->currentProjectWorkspaceURL()
                                                           : std::nullopt);
    m_assetsBar->setAttachedAssets(assets);
    const bool canAdd = !m_store.composerState().isBusy() &&
                        !(m_services.voiceInputController && m_services.voiceInputController->isActive());
    for (auto *button : findChildren<AddAssetsButton *>())
        button->setCreatorEnabled(canAdd && (button->objectName() != QStringLiteral("openerAddMedia") ||
                                             currentProject().has_value()));
    if (m_openerChipLayout) {
        while (QLayoutItem *item = m_openerChipLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const AssetModel &asset : assets) {
            m_openerChipLayout->addWidget(new AttachmentChip(
                asset, std::nullopt, false, [this, asset] { removeAttachedAsset(asset); }, std::nullopt,
                m_openerChipRow));
        }
        m_openerChipLayout->addStretch(1);
        m_openerChipRow->setVisible(!assets.isEmpty());
    }
    refreshOpener();
}

void ChatContentView::removeAttachedAsset(const AssetModel &asset)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::opencode)) {
        const QString rule = QString(100, QLatin1Char('='));
        LoggingService::log(QStringLiteral("\n") + rule);
        LoggingService::log(QStringLiteral("[ChatContentView.AttachmentChip] \U0001F3AC DELETE BUTTON CLICKED!"));
        LoggingService::log(QStringLiteral("  Asset: ") + asset.fileURL.fileName());
        LoggingService::log(QStringLiteral("  Asset Key: ") + asset.assetKey.toString(QUuid::WithoutBraces).toUpper().left(8) +
                            QStringLiteral("..."));
        LoggingService::log(QStringLiteral("  Asset Type: ") + toRaw(asset.type));
        LoggingService::log(rule);
        LoggingService::log(QStringLiteral("[ChatContentView.AttachmentChip] \u2192 Calling store.removeAttachment()"));
    }
    m_tasks.start([this, asset]() -> QCoro::Task<> {
        QCoro::Task<> removing = unlessCancelled(m_store.removeAttachment(asset), m_tasks.token());
        co_await std::move(removing);
    });
}

void ChatContentView::presentAssetDeletion()
{
    const auto &asset = m_store.attachmentState().assetToDelete();
    if (!asset || !m_services.projectViewModel)
        return;
    AssetDeletionConfirmationDialog config(asset, *m_services.projectViewModel);
    auto *alert = new QMessageBox(QMessageBox::Warning, config.title(), config.message(), QMessageBox::NoButton, this);
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(config.cancelButtonLabel(), QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(config.confirmButtonLabel(), QMessageBox::DestructiveRole);
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_tasks.start([this]() -> QCoro::Task<> {
            QCoro::Task<> deleting = unlessCancelled(m_store.confirmAssetDeletion(), m_tasks.token());
            co_await std::move(deleting);
        });
    });
    connect(alert, &QMessageBox::rejected, this, [this] {
        m_store.setAssetToDelete(std::nullopt);
        m_store.syncAssetToDelete();
    });
    alert->open();
}

void ChatContentView::presentProjectError()
{
    presentProjectErrorAlert(m_services.projectViewModel, this);
}

// ---- Sheets -------------------------------------------------------------------------------------

void ChatContentView::showProjectPicker()
{
    m_showProjectPicker = true;
    if (!m_services.pickerHost)
        return;
    ProjectPickerView::Options options;
    options.authManager = m_services.authManager;
    options.isLandingPage = false;
    options.onProjectOpened = [this](QUuid projectID, QString workspaceURL) -> QCoro::Task<> {
        if (auto task = m_store.startOpenCodeHydration(projectID, workspaceURL, false)) {
            QCoro::Task<> healing = task->finished.wait(m_tasks.token());
            co_await std::move(healing);
        }
    };
    options.dismiss = [this] {
        m_showProjectPicker = false;
        if (m_sheet)
            m_sheet->deleteLater();
    };
    delete m_sheet;
    m_sheet = new ProjectPickerView(m_services.pickerHost, std::move(options), nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QObject::destroyed, this, [this] { m_showProjectPicker = false; });
    m_sheet->show();
}

void ChatContentView::showSaveDraftSheet()
{
    m_showSaveDraftSheet = true;
    if (!m_services.sheetsModel || !m_services.projectViewModel)
        return;
    delete m_sheet;
    m_sheet = new SaveProjectSheet(m_services.sheetsModel, m_services.projectViewModel->currentProject(),
                                   draftData(m_services.projectViewModel->currentDraftIncludingEditorState()), nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QObject::destroyed, this, [this] { m_showSaveDraftSheet = false; });
    m_sheet->show();
}

void ChatContentView::showNewProjectSheet()
{
    m_showNewProjectSheet = true;
    if (!m_services.sheetsModel)
        return;
    delete m_sheet;
    m_sheet = new NewProjectSourceSheet(m_services.sheetsModel, nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QObject::destroyed, this, [this] { m_showNewProjectSheet = false; });
    m_sheet->show();
}

// ---- Widget -------------------------------------------------------------------------------------

void ChatContentView::placeOverlays()
{
    const bool rehydrating = m_store.streamState().values().isRehydrating;
    m_rehydration->setGeometry(rect());
    m_rehydration->setVisible(rehydrating);
    if (rehydrating)
        m_rehydration->raise();
    const bool showsToast = m_showToast && m_toastMessage;
    if (m_toast && (!showsToast || m_toast->message() != *m_toastMessage)) {
        delete m_toast;
        m_toast = nullptr;
    }
    if (showsToast && !m_toast) {
        m_toast = new ToastView(*m_toastMessage, QString(), nullptr, this);
        m_toast->setObjectName(QStringLiteral("chatToast"));
        m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_toast->setPresence(1);
        m_toast->show();
    }
    if (m_toast) {
        const QSize size = m_toast->sizeHint().boundedTo(QSize(width(), height()));
        m_toast->setGeometry((width() - size.width()) / 2, height() - (m_textEditorHeight + 80) - size.height(),
                             size.width(), size.height());
        m_toast->raise();
    }
}

void ChatContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0.10f, 0.11f, 0.13f));
}

void ChatContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ChatContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    bindProjectViewModel();
    refreshSections();
}

void ChatContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_assetsBar->disableHoverPreviews();
    m_chatAssetPreviewHost->closeWindow();
}

} // namespace quorvel
