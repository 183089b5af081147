/*
 * Assembles the editor's chat column from a thread header, a message stream and a composer, and
 * ties them to the chat store. Signals from the store refresh the header, the empty-state hint and
 * the overlays. Text from the composer passes through submitText(), which drops, refuses, queues
 * or sends it, and the composer's submit guard is released at once unless a send has started. The
 * thread, mention and voice controllers reach the column through callbacks that look up the
 * composer when they are called, which allows them to be made before it.
 */
#include "Quorvel/editor/ui/chat-view/EditorChatColumnView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-view/EditorChatSelectionContext.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadChip.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QPainter>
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

    // Comes before the widgets and connections: refreshHeader() uses m_threads, and the selection
    // signal below is connected directly to m_mentions.
    makeControllers();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Starts with empty inputs; refreshHeader() at the end of the constructor fills them in.
    m_header = new ChatThreadChip({}, this);
    column->addWidget(m_header);
    ChatStreamAreaView::Actions streamActions;
    streamActions.onCopyText = &ChatStreamAreaView::copyToPasteboard;
    m_stream = new ChatStreamAreaView(m_chatStore, m_assetPreviewHost, std::move(streamActions), m_options.testingHook, this,
                                      ChatStreamAreaView::Options::column());
    // The stretch gives the stream all spare height, while the header and the composer dock keep
    // their own.
    column->addWidget(m_stream, 1);
    auto *composerDock = new QWidget(this);
    auto *composerColumn = new QVBoxLayout(composerDock);
    composerColumn->setContentsMargins(8, 0, 8, 8);
    // The composer is first made as a child of the column; adding it to the dock's layout moves it
    // under the dock.
    makeColumnComposer();
    composerColumn->addWidget(m_composer);
    column->addWidget(composerDock);

    // Kept out of the layout, so it can cover the column instead of taking a place in it.
    m_rehydration = new ChatRehydrationOverlay(this);
    m_rehydration->hide();
    // The column draws the hover help of every view in it (asset chips, copy buttons, the queued
    // message's remove button): without a layer round them their tooltips would show nowhere.
    m_tooltips = new HoverTooltipLayer(this);

    connect(&m_chatStore.threadChromeState(), &ChatThreadChromeState::itemsChanged, this, &EditorChatColumnView::refreshHeader);
    // An open mention list belongs to what was being typed in the previous thread, so a switch
    // closes it.
    connect(&m_chatStore.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this, [this] {
        refreshHeader();
        m_mentions->dismiss();
    });
    connect(&m_chatStore, &ChatStore::threadHeadersChanged, this, &EditorChatColumnView::refreshHeader);
    connect(&m_chatStore.streamState(), &ChatStreamState::messagesChanged, this, &EditorChatColumnView::refreshEmptyState);
    connect(&m_chatStore.streamState(), &ChatStreamState::isRehydratingChanged, this, &EditorChatColumnView::placeOverlays);
    connect(m_editorContext.get(), &EditorChatSelectionContext::selectedMentionSyntaxChanged, m_mentions.get(),
            &ChatMentionController::refresh);
    // The signals report only later changes, so the present state is shown by hand. The
    // empty-state hint is left to showEvent(), since it does not turn in a hidden column.
    refreshHeader();
    placeOverlays();
}

EditorChatColumnView::~EditorChatColumnView()
{
    // Runs while the controllers and child widgets still exist. The members are destroyed after
    // this body, and the remaining child widgets after them, in the base class.
    endControls();
}

void EditorChatColumnView::makeControllers()
{
    ChatThreadActions::Options threads;
    threads.newThreadHelpText = newThreadHelpText(0);
    threads.closeOthersTitle = QStringLiteral("Close other chat threads?");
    threads.closeToRightTitle = QStringLiteral("Close chat threads to the right?");
    threads.batchSkipsBusyThreads = true;
    // A failed switch goes to the log alone, unlike the refusals below, which the user sees as a
    // toast.
    threads.onSwitchFailed = [](const QUuid &id, const std::exception &error) {
        LoggingService::warn(QStringLiteral("EditorChat"), QStringLiteral("Failed to switch to thread ") +
                                                               id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") +
                                                               chatErrorDescription(error));
    };
    // A refused new thread or close is a toast with the store's sentence.
    const auto toastFailure = [this](const std::exception &error) {
        // The toast callback is optional; without one the failure passes silently.
        if (m_onPresentToast)
            m_onPresentToast(chatErrorDescription(error));
    };
    threads.onCreateFailed = toastFailure;
    threads.onCloseFailed = [toastFailure](const QUuid &, const std::exception &error) { toastFailure(error); };
    // Has to be copied before the options are moved into the controller below. A thread that a
    // batch could not close is reported in the same way as a single one.
    threads.onBatchCloseFailed = threads.onCloseFailed;
    m_threads = std::make_unique<ChatThreadActions>(m_chatStore, *this, std::move(threads), QStringLiteral("EditorChatColumnView"));

    ChatMentionController::Options mentions;
    // Reads the member at the time of the call, because the composer is made only after the
    // controllers.
    mentions.activeComposer = [this] { return m_composer; };
    // Before the composer exists this gives an empty list, not a list holding a null pointer.
    mentions.composers = [this] { return m_composer ? QList<ChatComposerInput *>{m_composer} : QList<ChatComposerInput *>{}; };
    mentions.leadingItems = [this] { return m_editorContext->editorContextMentionItems(); };
    mentions.resolveForInsertion = [this](const MentionItem &item) { return m_editorContext->resolvedMentionForInsertion(item); };
    m_mentions = std::make_unique<ChatMentionController>(m_chatStore, *this, std::move(mentions));

    ChatVoiceInputController::Options voice;
    voice.requestingPermissionText = QStringLiteral("Requesting microphone access...");
    voice.activeComposer = [this] { return m_composer; };
    // The mention list depends on typing, which voice input locks, so it closes when a note
    // begins.
    voice.onLeftIdle = [this] { m_mentions->dismiss(); };
    voice.onStateShown = [this] {
        // The composer does not exist while the controllers are being built, so this check also
        // keeps m_voice from being used before it is assigned below.
        if (m_composer)
            m_voice->applyTo(m_composer);
    };
    m_voice = std::make_unique<ChatVoiceInputController>(m_chatStore, m_options.voiceInputController.get(), m_options.authManager,
                                                         *this, std::move(voice));
}

void EditorChatColumnView::makeColumnComposer()
{
    // The voice coordinator may be null here, as it may for the voice controller. The composer's
    // submit callback leads back to submitText().
    m_composer = makeComposer(m_chatStore, m_tasks, m_options.voiceInputController.get(), ComposerVariant::sidePanel,
                              [this](const QString &text) { submitText(text); }, this);
    m_composer->setInputHeight(composerInputHeight);
}

// ---- Sending ------------------------------------------------------------------------------------

void EditorChatColumnView::submitText(const QString &text)
{
    // Only the ends are trimmed: "  cut the intro \n" goes on as "cut the intro". Text made of
    // blanks alone is dropped, but the guard still has to be released or the composer could not
    // submit again.
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.isEmpty()) {
        m_composer->releaseSubmitGuard();
        return;
    }
    // The store's project host is the page's view model once bound.
    const ChatProjectHost *host = m_chatStore.projectViewModel();
    // No bound host and a host without an open project are treated alike: the text is not sent,
    // and the user is told why if there is a toast callback.
    if (!host || !host->currentProject()) {
        if (m_onPresentToast)
            m_onPresentToast(QStringLiteral("Open or start a new project to chat with Quorvel"));
        m_composer->releaseSubmitGuard();
        return;
    }
    // A busy thread takes the text into its queue. This returns before the scroll count is set,
    // because no send starts now.
    if (m_chatStore.threads().isActiveThreadBusy()) {
        m_chatStore.queueMessageForActiveThread(trimmed);
        m_composer->releaseSubmitGuard();
        return;
    }
    // Taken from the list as it stands before the send starts: with 5 messages the stream is given
    // 7. Reading it after the send had added messages would give too high a count.
    m_stream->setPendingSendScrollMessageCount(m_chatStore.streamState().values().messages.size() + 2);
    // The send can outlast the composer, so the task holds a pointer that becomes null when the
    // composer is destroyed.
    QPointer<ChatComposerInput> composer = m_composer;
    m_tasks.start([this, trimmed, composer]() -> QCoro::Task<> {
        // Tied to the token of m_tasks, so cancelling the column's tasks also ends the wait for
        // this send.
        QCoro::Task<> sending = unlessCancelled(m_chatStore.sendChatMessage(trimmed), m_tasks.token());
        co_await std::move(sending);
        // The guard is held for the whole send, which blocks a second submit until then. After a
        // cancellation the composer is left alone.
        if (!m_tasks.token().isCancelled() && composer)
            composer->releaseSubmitGuard();
    });
}

// ---- Threads ------------------------------------------------------------------------------------

QString EditorChatColumnView::newThreadHelpText(qsizetype threadCount)
{
    return ChatThreadActions::newThreadHelpText(threadCount, QStringLiteral("New chat"));
}

void EditorChatColumnView::refreshHeader()
{
    // The chip's inputs are replaced as a whole from the thread controller, so the different
    // signals that lead here need no separate handling.
    m_header->setInputs(m_threads->stripInputs());
}

// ---- Life cycle and layout ----------------------------------------------------------------------

void EditorChatColumnView::refreshEmptyState()
{
    const bool empty = m_chatStore.streamState().values().messages.isEmpty();
    // Acts only when emptiness and rotation disagree. In a hidden column with no messages they do,
    // but isVisible() then passes false, and showEvent() starts the hint later.
    if (empty != m_stream->isEmptyStateHintRotating())
        m_stream->updateEmptyStateHintRotation(empty && isVisible());
}

void EditorChatColumnView::placeOverlays()
{
    m_rehydration->showWhile(m_chatStore.streamState().values().isRehydrating);
    // Raised last, so that hover help stays above the rehydration overlay.
    m_tooltips->raise();
}

void EditorChatColumnView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

void EditorChatColumnView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlays are outside the layout, so a new size does not reach them unless they are
    // placed again.
    placeOverlays();
}

void EditorChatColumnView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Starts the hint only for an empty conversation; refreshEmptyState() takes over while the
    // column is visible.
    m_stream->updateEmptyStateHintRotation(m_chatStore.streamState().values().messages.isEmpty());
    // Brings the user id up to date before the voice state is shown. showState() also passes the
    // lock and overlay text to the composer, which the constructor does not do.
    m_voice->configureUser();
    m_voice->showState();
}

void EditorChatColumnView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops the hint whatever the messages are, so that it does not keep turning out of sight.
    m_stream->updateEmptyStateHintRotation(false);
    // The preview has a window of its own, which would otherwise stay open after the column is
    // hidden.
    if (m_assetPreviewHost)
        m_assetPreviewHost->closeWindow();
}

} // namespace quorvel
