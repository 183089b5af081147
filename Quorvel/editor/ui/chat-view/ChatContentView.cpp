/*
 * Lays out the chat pane and ties it to a ChatStore: an optional tab strip, then either the
 * regular layout (assets bar, stream, composer) or a chat-mode opener with a composer of its own.
 * Store, picker, project and sign-in signals lead to refresh methods that read the current state
 * again, so widgets are not patched from signal arguments. Text from either composer goes through
 * submitChatText(), which rejects, queues or sends it; dropped files pass from handleDroppedURLs()
 * to importDroppedFiles(). Both the sends and the imports run in m_tasks under its cancellation
 * token. Sheets share one m_sheet pointer, and placeOverlays() positions the toasts by hand
 * because no layout holds them.
 */
#include "Quorvel/editor/ui/chat-view/ChatContentView.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/dropped-files/DroppedFileCollection.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"
#include "Quorvel/editor/ui/assets-panel/AssetDeletionConfirmationDialog.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"
#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "Quorvel/editor/ui/chat-view/ChatStreamAreaView.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/chat-widgets/composer/AssetMentionThumbnails.h"
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTabBar.h"
#include "Quorvel/editor/ui/chat-widgets/transcript/ChatRehydrationOverlay.h"
#include "Quorvel/editor/ui/chrome/ResizableSeparator.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerHost.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerView.h"
#include "Quorvel/editor/ui/project-sheets/CopyProjectSheet.h"
#include "Quorvel/editor/ui/project-sheets/NewProjectSourceSheet.h"
#include "Quorvel/editor/ui/project-sheets/ProjectErrorAlert.h"
#include "Quorvel/editor/ui/project-sheets/ProjectSheetsModel.h"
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
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// HexArgb keeps the separator colour's alpha in the style sheet; the plain name() would drop it
// and draw a translucent separator as opaque.
QFrame *chatViewDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(SystemColors::separator().name(QColor::HexArgb)));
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
    // Comes before everything that asks for the project, because currentProject() reads the view
    // model bound to the store and not the one in m_services.
    bindProjectViewModel();

    // The refresh calls at the end of the constructor dereference m_threads and m_voice, so the
    // controllers have to exist by then. Their callbacks look up the composers when called, which
    // lets the controllers be built before any composer.
    makeControllers();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without thread chrome m_tabBar stays null. The tab signals are still connected below, and
    // refreshTabBar() then does nothing.
    if (m_showThreadChrome) {
        m_tabBar = new ChatThreadTabBar(this);
        // Hovering over another tab during a drag already reorders the store's threads. The
        // finished move is committed separately, through the thread controller.
        m_tabBar->onMoveThreadPreview = [this](const QUuid &dragged, const QUuid &target) {
            m_store.threads().moveThread(dragged, target);
        };
        m_tabBar->onCommitThreadMove = [this] { m_threads->commitThreadMove(); };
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
    // The bar and the opener's chips share uploadStatusOf() and removeAttachedAsset(), so an asset
    // shows the same status and is removed the same way in both places.
    barInputs.uploadStatus = [this](const AssetModel &asset) { return uploadStatusOf(asset); };
    barInputs.removeAttachedAsset = [this](const AssetModel &asset) { removeAttachedAsset(asset); };
    // The button argument is null when the host gave no project view model.
    m_assetsBar = new AttachedAssetsBar(barInputs, makeAddAssetsButton(24, 11, QStringLiteral("Add assets"), false), m_regular);
    regular->addWidget(m_assetsBar);
    ChatStreamAreaView::Actions streamActions;
    streamActions.onDropURLs = [this](QList<QUrl> urls) { handleDroppedURLs(urls); };
    streamActions.onCopyText = [this](const QString &text) { copyTextToPasteboard(text); };
    streamActions.showProjectPicker = [this] { showProjectPicker(); };
    streamActions.showSaveDraftSheet = [this] { showSaveDraftSheet(); };
    streamActions.showNewProjectSheet = [this] { showNewProjectSheet(); };
    // The stream reports that the awaited scroll is over, and the copy of the count kept here is
    // cleared with it.
    streamActions.pendingSendScrollCleared = [this] { m_pendingSendScrollMessageCount.reset(); };
    // Receives the stretch factor of 1 below, so the stream takes the spare height while the
    // assets bar and the composer dock keep their own.
    m_stream = new ChatStreamAreaView(m_store, m_chatAssetPreviewHost, streamActions, m_testingHook, m_regular);
    regular->addWidget(m_stream, 1);
    auto *composerDock = new QWidget(m_regular);
    auto *composerColumn = new QVBoxLayout(composerDock);
    composerColumn->setContentsMargins(8, 0, 8, 8);
    composerColumn->setSpacing(8);
    m_fullPageComposer = makeComposerInput(ComposerVariant::fullPage, int(std::lround(m_textEditorHeight)));
    // Dragging the line above the composer makes its text input taller or shorter; the toast
    // keeps floating above it.
    m_composerSeparator = new ResizableSeparator({[this] { return m_textEditorHeight; },
                                                  [this](double height) {
                                                      // The height has to be stored before placeOverlays()
                                                      // runs, since the toast's position is worked out
                                                      // from m_textEditorHeight. The double is kept as it
                                                      // is and rounded only for the widget, so small drag
                                                      // steps are not lost to rounding.
                                                      m_textEditorHeight = height;
                                                      m_fullPageComposer->setInputHeight(int(std::lround(height)));
                                                      placeOverlays();
                                                  }},
                                                 composerDock);
    composerColumn->addWidget(m_composerSeparator);
    composerColumn->addWidget(m_fullPageComposer);
    regular->addWidget(composerDock);
    column->addWidget(m_regular, 1);

    // The chat-mode opener, built only when the launch asks for chat mode.
    if (LaunchEnvironment::arguments().contains(ChatModeOpenerRules::chatModeArgument)) {
        // This composer has a fixed height; the separator resizes the full-page one only.
        m_openerComposer = makeComposerInput(ComposerVariant::chatModeOpener, openerComposerHeight);
        ChatModeOpenerView::Actions openerActions;
        openerActions.openProject = [this] { showProjectPicker(); };
        openerActions.newProject = [this] { showNewProjectSheet(); };
        openerActions.applyPromptStarter = [this](const ChatModeOpenerRules::PromptStarter &starter) {
            applyPromptStarter(starter);
        };
        openerActions.dropURLs = [this](QList<QUrl> urls) { handleDroppedURLs(urls); };
        // Takes the same stretch as m_regular in the same column. refreshSections() shows one of
        // the two at a time, so whichever is visible fills the space.
        m_opener = new ChatModeOpenerView(m_openerComposer, makeAddAssetsButton(30, 12, QStringLiteral("Add media"), true),
                                          makeOpenerChipRow(), openerActions, this);
        column->addWidget(m_opener, 1);
    }

    m_rehydration = new ChatRehydrationOverlay(this);
    m_rehydration->hide();
    // What the store publishes rebuilds the sections.
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::itemsChanged, this, &ChatContentView::refreshTabBar);
    connect(&m_store.threadChromeState(), &ChatThreadChromeState::activeThreadIdChanged, this,
            &ChatContentView::refreshTabBar);
    connect(&m_store, &ChatStore::threadHeadersChanged, this, &ChatContentView::refreshTabBar);
    connect(&m_store.streamState(), &ChatStreamState::messagesChanged, this, &ChatContentView::refreshSections);
    connect(&m_store.streamState(), &ChatStreamState::isRehydratingChanged, this, &ChatContentView::placeOverlays);
    connect(&m_store.composerState(), &ChatComposerState::queuedMessageChanged, this, &ChatContentView::refreshSections);
    connect(&m_store.composerState(), &ChatComposerState::isBusyChanged, this, [this] {
        // The mention list is dismissed on the next turn of the event loop and not inside the
        // signal. Passing this as the timer's context drops the call if the view is destroyed
        // first.
        if (m_store.composerState().isBusy())
            QTimer::singleShot(0, this, [this] { m_mentions->dismiss(); });
        // Needed when the store becomes busy and again when it becomes idle, because the add
        // buttons are enabled only while it is idle.
        refreshAttachments();
    });
    connect(&m_store.attachmentState(), &ChatAttachmentState::attachedAssetsChanged, this,
            &ChatContentView::refreshAttachments);
    connect(&m_store.attachmentState(), &ChatAttachmentState::assetToDeleteChanged, this,
            &ChatContentView::presentAssetDeletion);
    // A project being opened is one of the inputs to isChatModeOpenerActive(), so a change there
    // can swap the opener and the regular layout.
    if (m_services.pickerHost)
        connect(m_services.pickerHost, &ProjectPickerHost::openingStateChanged, this, &ChatContentView::refreshSections);
    if (m_services.projectViewModel) {
        connect(m_services.projectViewModel.get(), &ProjectViewModel::toolbarErrorChanged, this,
                &ChatContentView::presentProjectError);
        // One signal has two receivers: the bar refreshes its own statuses, and the view refreshes
        // the opener's chips.
        connect(m_services.projectViewModel.get(), &ProjectViewModel::uploadStatusChanged, m_assetsBar,
                &AttachedAssetsBar::refreshStatuses);
        connect(m_services.projectViewModel.get(), &ProjectViewModel::uploadStatusChanged, this,
                &ChatContentView::refreshOpenerChipStatuses);
    }
    if (m_services.authManager) {
        // The greeting contains the user's name, so signing in, signing out or a changed account
        // has to redraw it.
        connect(m_services.authManager, &AuthManager::changed, this, &ChatContentView::refreshOpener);
    }
    // The observer's callback captures this. Its token is kept so that the destructor can remove
    // it before the view is gone.
    m_notificationTokens.append(NotificationCenter::defaultCenter().addObserver(
        AppNotifications::toastMessageChat,
        [this](const QString &, const QVariantMap &userInfo) {
            // A notification whose payload yields no message is ignored.
            if (const auto message = AppNotifications::toastMessage(userInfo))
                presentToast(*message, 2.5);
        },
        this));

    // The signals above report changes only, so the state the store already holds has to be drawn
    // once by hand.
    refreshTabBar();
    refreshAttachments();
    refreshSections();
    placeOverlays();
}

ChatContentView::~ChatContentView()
{
    // Done first, while the controllers, widgets and store reference are all still intact.
    endControls();
    for (NotificationCenter::Token token : std::as_const(m_notificationTokens))
        NotificationCenter::defaultCenter().removeObserver(token);
    // Sheets are created without a parent, so Qt's deletion of child widgets would not reach an
    // open one. Deleting it in the destructor's body also means its destroyed handler runs while
    // this object's members still exist.
    delete m_sheet;
}

// Builds the thread, mention and voice controllers. Each gets callbacks instead of widget
// pointers, because the active composer changes whenever the opener gives way to the stream.
void ChatContentView::makeControllers()
{
    ChatThreadActions::Options threads;
    threads.newThreadHelpText = newThreadHelpText(0);
    threads.closeOthersTitle = QStringLiteral("Close all other threads?");
    threads.closeToRightTitle = QStringLiteral("Close threads to the right?");
    // A failed switch or close is only logged; a failed creation is also told to the user, through
    // the toast below.
    threads.onSwitchFailed = [](const QUuid &, const std::exception &error) {
        LoggingService::log(QStringLiteral("[ChatContentView.threadTabBar] Failed to switch thread: ") + chatErrorDescription(error));
    };
    threads.onCreateFailed = [this](const std::exception &error) {
        presentToast(userFacingMessage(error, UserFacingErrorCategory::generic), 2.5);
    };
    threads.onCloseFailed = [](const QUuid &, const std::exception &error) {
        LoggingService::log(QStringLiteral("[ChatContentView] Failed to close thread: ") + chatErrorDescription(error));
    };
    threads.onBatchCloseFailed = [](const QUuid &id, const std::exception &error) {
        // Thread ids are logged in upper case without braces, the same form submitChatText() uses
        // for project ids.
        LoggingService::log(QStringLiteral("[ChatContentView] Failed to batch-close thread ") +
                            id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(": ") + chatErrorDescription(error));
    };
    m_threads = std::make_unique<ChatThreadActions>(m_store, *this, std::move(threads), QStringLiteral("ChatContentView"));

    // The opener's composer and the stream's take turns; a dismissal clears both.
    const auto composers = [this] {
        // Evaluated on each call, so it picks up composers made after the controllers. The null
        // check covers the opener's composer, which exists only when the launch asks for chat
        // mode.
        QList<ChatComposerInput *> inputs;
        for (ChatComposerInput *input : {m_fullPageComposer, m_openerComposer})
            if (input)
                inputs.append(input);
        return inputs;
    };
    ChatMentionController::Options mentions;
    mentions.activeComposer = [this] { return composer(); };
    mentions.composers = composers;
    m_mentions = std::make_unique<ChatMentionController>(m_store, *this, std::move(mentions));

    ChatVoiceInputController::Options voice;
    voice.requestingPermissionText = QStringLiteral("Requesting microphone access\u2026");
    voice.activeComposer = [this] { return composer(); };
    // Starting voice input closes the mention list, so m_mentions must be valid whenever m_voice
    // reports a state; it is created first.
    voice.onLeftIdle = [this] { m_mentions->dismiss(); };
    // A voice state change affects the composers and also the add buttons, which
    // refreshAttachments() disables while voice input is active.
    voice.onStateShown = [this] {
        refreshVoice();
        refreshAttachments();
    };
    m_voice = std::make_unique<ChatVoiceInputController>(m_store, m_services.voiceInputController.get(), m_services.authManager,
                                                         *this, std::move(voice));
}

// Called from the constructor and again on each show. A null view model from the host leaves the
// store's present binding alone.
void ChatContentView::bindProjectViewModel()
{
    // The store follows the view model the host hands in; binding the same one changes nothing.
    if (m_services.projectViewModel && m_store.projectViewModel() != m_services.projectViewModel.get())
        m_store.configure(m_services.projectViewModel.get());
}

void ChatContentView::installAuthTokenProvider()
{
    // The chat's backend calls (feedback, cancels) go out with the signed-in user's cached token;
    // a sign-in that has gone leaves them without one.
    if (!m_services.projectViewModel || !m_services.authManager)
        return;
    // The view model may have no backend service, in which case there is nothing to install. A
    // repeated show simply assigns the provider again.
    if (BackendAPIService *backend = m_services.projectViewModel->backendAPIService())
        backend->authTokenProvider = BackendAPIService::tokenProviderOf(m_services.authManager);
}

// Returns nothing both when no view model is bound and when the bound one has no project open;
// callers treat the two cases alike.
std::optional<Project> ChatContentView::currentProject() const
{
    if (const ChatProjectHost *host = m_store.projectViewModel())
        return host->currentProject();
    return std::nullopt;
}

// Decides anew on each call. Code that needs the same composer before and after a state change
// must keep the pointer, as submitChatText() does.
ChatComposerInput *ChatContentView::composer() const
{
    return isChatModeOpenerActive() && m_openerComposer ? m_openerComposer : m_fullPageComposer;
}

ChatComposerInput *ChatContentView::makeComposerInput(ComposerVariant variant, int inputHeight)
{
    // Every composer submits through submitChatText(), which finds the sender with composer() and
    // does not get it passed in. That works because only the composer of the visible layout can be
    // typed in.
    ChatComposerInput *input = makeComposer(m_store, m_tasks, m_services.voiceInputController.get(), variant,
                                            [this](const QString &text) { submitChatText(text); }, this);
    input->setInputHeight(inputHeight);
    return input;
}

QWidget *ChatContentView::makeAddAssetsButton(int diameter, int iconSize, const QString &helpText, bool opener)
{
    // No view model means nowhere to upload to, so no button is made and callers pass the null on.
    if (!m_services.projectViewModel)
        return nullptr;
    auto *button = new AddAssetsButton(m_services.projectViewModel, true, diameter, iconSize, helpText,
                                       AddAssetsButton::Style::subtle, DroppedFileCollection::allowedContentTypeFilters(),
                                       this);
    // The name matters to behaviour: refreshAttachments() uses it to recognise the opener's
    // button, which needs an open project as well.
    button->setObjectName(opener ? QStringLiteral("openerAddMedia") : QStringLiteral("assetsBarAddAssets"));
    return button;
}

// Builds an empty, horizontally scrollable row. refreshAttachments() fills it through
// m_openerChipLayout and hides it when nothing is attached.
QWidget *ChatContentView::makeOpenerChipRow()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("openerChipRow"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Must agree with the layout's top and bottom margins below: with margins of 2 the row is the
    // chip height plus 4, and larger margins alone would squeeze the chips.
    scroll->setFixedHeight(AttachmentChip::chipHeight + 2 * 2); // the chips padded 2 on every side
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    m_openerChipLayout = new QHBoxLayout(content);
    m_openerChipLayout->setContentsMargins(2, 2, 2, 2);
    m_openerChipLayout->setSpacing(8);
    // The scroll area takes ownership of content, which is why it was created without a parent.
    scroll->setWidget(content);
    m_openerChipRow = scroll;
    return scroll;
}

// ---- Toast and copy -----------------------------------------------------------------------------

void ChatContentView::presentToast(const QString &message, double seconds)
{
    // An earlier toast's countdown must not cut this one short, so it is stopped before the new
    // message is stored.
    m_toastHideTimer.stop();
    m_toastMessage = message;
    m_showToast = true;
    placeOverlays();
    // Infinite or NaN durations and negative ones become 0, and the next line caps the rest at
    // 86400 seconds, so lround() always gets a representable value. For example, 2.5 gives 2500 ms
    // and -1 gives 0 ms.
    const double clamped = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    m_toastHideTimer.start(std::chrono::milliseconds(std::lround(std::min(clamped, 86400.0) * 1000)));
}

void ChatContentView::hideToast()
{
    // Clears the state only; placeOverlays() then sees that no toast is wanted and fades out the
    // one on screen.
    m_showToast = false;
    m_toastMessage.reset();
    placeOverlays();
}

void ChatContentView::copyTextToPasteboard(const QString &text)
{
    QString normalised = text;
    // The pair has to be replaced before the single carriage return. In the other order "a\r\nb"
    // would become "a\n\nb", with an extra empty line.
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
    // Looked up once and kept, because sending can hide the opener and make composer() return the
    // other input. The guard must be released on the composer that submitted.
    ChatComposerInput *input = composer();
    const auto project = currentProject();
    // Each way out of this method has to release the submit guard: here, after queuing, and once
    // the send has finished.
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
    // Read once, before anything is sent or queued, so the logged was_queued value always matches
    // the branch taken below.
    const bool wasQueued = m_store.threads().isActiveThreadBusy();
    LoggingService::event(QStringLiteral("Chat"), QStringLiteral("send_message"), userID, projectID, projectName,
                          {{QStringLiteral("char_count"), QString::number(Text::graphemeCount(text))},
                           {QStringLiteral("was_queued"), wasQueued ? QStringLiteral("true") : QStringLiteral("false")}});
    // A queued message sets no scroll target and starts no task; the store holds it, and
    // queuedMessageChanged refreshes the sections.
    if (wasQueued) {
        m_store.queueMessageForActiveThread(text);
        input->releaseSubmitGuard();
        return;
    }
    // The target is two above the present count: with 4 messages in the stream it is 6. It is set
    // before the send starts, so the stream already knows it when the first new message arrives.
    m_pendingSendScrollMessageCount = m_store.streamState().values().messages.size() + 2;
    m_stream->setPendingSendScrollMessageCount(m_pendingSendScrollMessageCount);
    // The send may outlast the composer. The weak pointer turns null in that case, and releasing
    // the guard is skipped.
    QPointer<ChatComposerInput> guarded = input;
    m_tasks.start([this, text, guarded]() -> QCoro::Task<> {
        // Ties the send to the token of m_tasks, so cancelling the view's tasks ends the wait.
        QCoro::Task<> sending = unlessCancelled(m_store.sendChatMessage(text), m_tasks.token());
        co_await std::move(sending);
        if (guarded)
            guarded->releaseSubmitGuard();
    });
}

void ChatContentView::handleDroppedURLs(const QList<QUrl> &urls)
{
    // The project is fixed at the moment of the drop. Its id travels with the files, so a later
    // switch of project cannot redirect them.
    const std::optional<Project> project = currentProject();
    if (!project) {
        presentToast(QStringLiteral("Open or start a new project to add media"), 2.0);
        return;
    }
    QList<QUrl> local;
    // Dropped web links and other URLs that are not local files are left out here; the import
    // deals with files on disk only.
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            local.append(url);
    // Started from the event loop, so that the drop returns before any file is looked at, however
    // quickly a small folder's walk ends.
    QMetaObject::invokeMethod(
        this,
        [this, local, projectID = project->id] {
            // Goes through m_tasks, so the import is cancelled together with the view's other
            // work.
            m_tasks.start([this, local, projectID] { return importDroppedFiles(local, projectID); });
        },
        Qt::QueuedConnection);
}

QCoro::Task<> ChatContentView::importDroppedFiles(QList<QUrl> dropped, QUuid projectID)
{
    // A dropped folder may hold a tree of any depth: it is walked off the event loop, and its
    // files go to the project they were dropped on, never to one opened during the walk.
    QCoro::Task<QList<QUrl>> collecting =
        DroppedFileCollection::collectDroppedInBackground(std::move(dropped), QStringLiteral("ChatContentView"), m_tasks.token());
    QList<QUrl> files = co_await std::move(collecting);
    // Read again after the wait, because the user may have closed or switched the project while
    // the folders were walked. If the drop was on project A and B is open now, the ids differ and
    // nothing is uploaded.
    const std::optional<Project> project = currentProject();
    if (files.isEmpty() || !project || project->id != projectID || !m_services.projectViewModel)
        co_return;
    m_services.projectViewModel->imports().startUserInitiatedAssetUpload(std::move(files), AssetModel::ImportMethod::dragDrop);
}

void ChatContentView::applyPromptStarter(const ChatModeOpenerRules::PromptStarter &starter)
{
    // The starter's text goes into the active thread's input in the store and is not sent; the
    // user can still edit it before submitting.
    m_store.threads().setActiveThreadChatInput(starter.text);
    composer()->setTextInputFocused(true);
}

// ---- Threads ------------------------------------------------------------------------------------

QString ChatContentView::newThreadHelpText(qsizetype threadCount)
{
    return ChatThreadActions::newThreadHelpText(threadCount, QStringLiteral("New chat thread"));
}

void ChatContentView::refreshTabBar()
{
    if (m_tabBar)
        m_tabBar->setInputs(m_threads->stripInputs());
}

// ---- Voice --------------------------------------------------------------------------------------

void ChatContentView::refreshVoice()
{
    // Both composers are updated, not just the active one, so the hidden one already shows the
    // right voice state when the layouts swap.
    for (ChatComposerInput *input : {m_fullPageComposer, m_openerComposer})
        if (input)
            m_voice->applyTo(input);
}

// ---- What shows ---------------------------------------------------------------------------------

bool ChatContentView::isChatModeOpenerActive() const
{
    // Without a picker host both this and restoring are false, and the decision rests on the
    // launch arguments, the messages and the queued message.
    const bool opening = m_services.pickerHost && !m_services.pickerHost->openingProjectIDs().isEmpty();
    const bool restoring = m_services.pickerHost && m_services.pickerHost->cloudState().isRestoringBackup;
    // Testing m_opener first makes the answer false when no opener was built. refreshSections()
    // and composer() rely on that to fall back to the regular layout.
    return m_opener && ChatModeOpenerRules::isActive(LaunchEnvironment::arguments(),
                                                     !m_store.streamState().values().messages.isEmpty(),
                                                     m_store.composerState().queuedMessage().has_value(), opening, restoring);
}

QString ChatContentView::chatModeGreeting() const
{
    // The host may supply its own clock; otherwise the local time decides. Only the hour, 0 to 23,
    // reaches the greeting rules.
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTime();
    std::optional<QString> name;
    if (m_services.authManager && m_services.authManager->user())
        name = m_services.authManager->user()->name;
    return ChatModeOpenerRules::greeting(now.time().hour(), ChatModeOpenerRules::greetingFirstName(name));
}

SaveProjectSheet::DraftData ChatContentView::draftData(const std::optional<Draft> &draft)
{
    // Without a draft the sheet still gets usable values: no segments, 1080 by 1920, 30 frames per
    // second, zero duration and no assets. The values are positional, so both returns must follow
    // the field order of DraftData.
    if (!draft)
        return {{}, 1080, 1920, 30, 0, {}};
    return {TrackRowModel::allSegmentsSorted(draft->timeline.tracks), draft->width, draft->height, draft->fps,
            draft->duration, draft->timeline.assets};
}

void ChatContentView::refreshSections()
{
    const bool opener = isChatModeOpenerActive();
    // Hides the regular layout exactly when the opener is active, so the two never share the
    // column.
    m_regular->setVisible(!opener);
    if (m_opener)
        m_opener->setVisible(opener);
    // Must follow the visibility change, because refreshOpener() skips an opener that is hidden.
    refreshOpener();
}

void ChatContentView::refreshOpener()
{
    // isVisibleTo(this) ignores whether the view itself is on screen yet. With isVisible() the
    // first refresh, made in the constructor, would always be skipped.
    if (!m_opener || !m_opener->isVisibleTo(this))
        return;
    m_opener->setGreeting(chatModeGreeting());
    m_opener->setDraftPillTitle(ChatModeOpenerRules::currentDraftPillTitle(currentProject()));
}

void ChatContentView::refreshAttachments()
{
    const QList<AssetModel> &assets = m_store.attachmentState().attachedAssets();
    m_assetsBar->setAttachedAssets(assets);
    // Assets can be added only while the thread is idle and no voice input is running.
    const bool canAdd = !m_store.composerState().isBusy() && !m_voice->isActive();
    // The search is recursive and so finds the bar's button and the opener's. With an idle store
    // and no project open, the first is enabled and the second is not.
    for (auto *button : findChildren<AddAssetsButton *>())
        button->setCreatorEnabled(canAdd && (button->objectName() != QStringLiteral("openerAddMedia") ||
                                             currentProject().has_value()));
    if (m_openerChipLayout) {
        // takeAt() hands over the layout item but not its widget, so both are deleted. For the
        // trailing stretch widget() is null, and deleting null does nothing.
        while (QLayoutItem *item = m_openerChipLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const AssetModel &asset : assets) {
            // The callback holds a copy of the asset, since the list it came from may have changed
            // by the time the chip is clicked.
            m_openerChipLayout->addWidget(new AttachmentChip(
                asset, uploadStatusOf(asset), false, [this, asset] { removeAttachedAsset(asset); },
                m_openerChipRow));
        }
        // Pushes the chips to the left; without it a few chips would spread across the row.
        m_openerChipLayout->addStretch(1);
        m_openerChipRow->setVisible(!assets.isEmpty());
    }
    refreshOpener();
}

std::optional<UploadUIStatusModel> ChatContentView::uploadStatusOf(const AssetModel &asset) const
{
    if (!m_services.projectViewModel)
        return std::nullopt;
    const auto &statuses = m_services.projectViewModel->assets().uploadStatus();
    // Statuses are looked up by file URL. An asset without an entry yields no status, as does a
    // view without a project view model.
    const auto found = statuses.constFind(asset.fileURL);
    return found == statuses.constEnd() ? std::nullopt : std::optional(*found);
}

void ChatContentView::refreshOpenerChipStatuses()
{
    if (!m_openerChipRow)
        return;
    // Updates the existing chips in place. Rebuilding the row on every upload progress change
    // would destroy chips under the user's pointer.
    for (AttachmentChip *chip : m_openerChipRow->findChildren<AttachmentChip *>())
        chip->setStatus(uploadStatusOf(chip->asset()));
}

void ChatContentView::removeAttachedAsset(const AssetModel &asset)
{
    // The log block is skipped entirely unless logging for this category is switched on. Only the
    // first 8 characters of the asset key are written.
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
    // The asset is captured by value, because the chip that asked for the removal may be deleted
    // by a refresh while the task is still running.
    m_tasks.start([this, asset]() -> QCoro::Task<> {
        QCoro::Task<> removing = unlessCancelled(m_store.assetRemoval().removeAttachment(asset), m_tasks.token());
        co_await std::move(removing);
    });
}

void ChatContentView::presentAssetDeletion()
{
    const auto &asset = m_store.attachmentState().assetToDelete();
    // The signal also fires when the pending asset is cleared, for instance by the cancel handler
    // below, and there is nothing to ask then.
    if (!asset || !m_services.projectViewModel)
        return;
    AssetDeletionConfirmationDialog config(asset, *m_services.projectViewModel);
    auto *alert = new QMessageBox(QMessageBox::Warning, config.title(), config.message(), QMessageBox::NoButton, this);
    // A message box guesses by default whether its text is rich text, so markup-like characters in
    // a message could be rendered instead of shown.
    showAsPlainText(*alert);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->addButton(config.cancelButtonLabel(), QMessageBox::RejectRole);
    QPushButton *confirm = alert->addButton(config.confirmButtonLabel(), QMessageBox::DestructiveRole);
    // confirmAssetDeletion() takes no asset, so the pending one stays in the store; it is cleared
    // here only when the dialog is rejected.
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_tasks.start([this]() -> QCoro::Task<> {
            QCoro::Task<> deleting = unlessCancelled(m_store.assetRemoval().confirmAssetDeletion(), m_tasks.token());
            co_await std::move(deleting);
        });
    });
    // Covers Escape and closing the window as well as the cancel button, so a dismissed dialog
    // leaves no pending deletion behind.
    connect(alert, &QMessageBox::rejected, this, [this] {
        m_store.assetRemoval().setAssetToDelete(std::nullopt);
        m_store.syncAssetToDelete();
    });
    // open() returns at once, so this slot does not block. The alert deletes itself on closing,
    // and using this as context drops its handlers if the view goes first.
    alert->open();
}

void ChatContentView::presentProjectError()
{
    // Shown exactly while the model holds an error: a newer error takes the alert's place, and
    // one cleared elsewhere closes it.
    if (QMessageBox *shown = m_projectErrorAlert) {
        // Cleared before the old alert is closed, so the member never points at an alert on its
        // way out.
        m_projectErrorAlert = nullptr;
        shown->disconnect(); // its dismissal must not clear the error that replaces it
        shown->close();
    }
    m_projectErrorAlert = presentProjectErrorAlert(m_services.projectViewModel, this);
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
        // Hydration may return no task, and then there is nothing to wait for. Otherwise the
        // picker's callback finishes only after the hydration does, or when the view's token is
        // cancelled.
        if (auto task = m_store.hydration().startOpenCodeHydration(projectID, workspaceURL, false)) {
            QCoro::Task<> healing = task->finished.wait(m_tasks.token());
            co_await std::move(healing);
        }
    };
    options.dismiss = [this] {
        m_showProjectPicker = false;
        if (m_sheet)
            m_sheet->deleteLater();
    };
    // All sheets share this one pointer, so opening one closes whichever was open. The new sheet
    // has no parent and is therefore a window of its own.
    delete m_sheet;
    m_sheet = new ProjectPickerView(m_services.pickerHost, std::move(options), nullptr);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QObject::destroyed, this, [this] { m_showProjectPicker = false; });
    m_sheet->show();
}

void ChatContentView::showSaveDraftSheet()
{
    m_showSaveDraftSheet = true;
    // The sheet needs its model as well as the project view model, which supplies the project and
    // the draft.
    if (!m_services.sheetsModel || !m_services.projectViewModel)
        return;
    delete m_sheet;
    // The project and draft are read once, on opening. The draft includes the editor's state, so
    // edits not yet stored in the project are part of what the sheet shows.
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

void ChatContentView::showCopyProjectSheet()
{
    // The sheets' face of the project view model answers which project is open.
    const std::optional<Project> source = m_services.sheetsModel ? m_services.sheetsModel->currentProject() : std::nullopt;
    // Without a sheets model or an open project there is nothing to copy, and a sheet already on
    // screen is left alone.
    if (!source)
        return;
    m_showCopyProjectSheet = true;
    delete m_sheet;
    auto *sheet = new CopyProjectSheet(m_services.sheetsModel, *source, nullptr);
    m_sheet = sheet;
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Captures this particular sheet and not m_sheet, which may point to a different one by the
    // time the signal is handled. deleteLater() lets the sheet finish emitting first.
    connect(sheet, &CopyProjectSheet::dismissed, this, [this, sheet] {
        m_showCopyProjectSheet = false;
        sheet->deleteLater();
    });
    connect(m_sheet, &QObject::destroyed, this, [this] { m_showCopyProjectSheet = false; });
    m_sheet->show();
}

// ---- Widget -------------------------------------------------------------------------------------

void ChatContentView::placeOverlays()
{
    // Runs on every call, so a change of isRehydrating, a resize and a toast all bring the overlay
    // up to date by the same route.
    m_rehydration->showWhile(m_store.streamState().values().isRehydrating);
    const bool showsToast = m_showToast && m_toastMessage;
    // Noted before m_toast is reset below; the creation step uses it to tell a replacement from a
    // first appearance.
    const bool replacing = m_toast && showsToast;
    // A toast whose text is unchanged is kept and only positioned again, so repeating a message or
    // resizing the view does not restart its animation.
    if (m_toast && (!showsToast || m_toast->message() != *m_toastMessage)) {
        if (showsToast) {
            delete m_toast; // a newer toast takes the place at once
        } else {
            // Only one toast fades out at a time; one still fading from earlier is removed.
            delete m_leavingToast;
            m_leavingToast = m_toast;
            // The weak pointer matters because a later call can delete the fading toast before its
            // animation ends.
            m_toast->animatePresence(false, toastFadeTiming(), [leaving = QPointer<ToastView>(m_toast)] {
                if (leaving)
                    leaving->deleteLater();
            });
        }
        // The fading toast is now tracked by m_leavingToast alone, which frees m_toast for a new
        // one.
        m_toast = nullptr;
    }
    if (showsToast && !m_toast) {
        delete m_leavingToast;
        m_toast = new ToastView(*m_toastMessage, QString(), nullptr, this);
        m_toast->setObjectName(QStringLiteral("chatToast"));
        // The toast floats over the chat, so clicks have to pass through to what lies beneath it.
        m_toast->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A replacement appears at full strength, since fading in again would flicker; a first
        // toast starts at 0 and fades in.
        if (replacing) {
            m_toast->setPresence(1);
        } else {
            m_toast->setPresence(0);
            m_toast->animatePresence(true, toastFadeTiming());
        }
        m_toast->show();
    }
    // The fading toast is positioned too, so it follows a resize or a dragged composer until it
    // disappears.
    for (ToastView *toast : {m_toast, m_leavingToast.data()}) {
        if (!toast)
            continue;
        // The bubble floats the composer's input height and 80 more above the bottom; its shadow's
        // room below it lies within that space.
        const QSize size = toast->sizeHint().boundedTo(QSize(width(), height()));
        toast->resize(size);
        const int roomBelowBubble = int(std::lround(size.height() - toast->bubbleRect().bottom()));
        // Example: in a view 800 high with an input of 60, a toast 70 high whose bubble ends at 60
        // has 10 below the bubble. Its top is 800 - 60 - 80 - 70 + 10 = 600, so the bubble ends at
        // 660, which is 140 (60 + 80) above the bottom.
        toast->move((width() - size.width()) / 2,
                    height() - int(std::lround(m_textEditorHeight)) - 80 - size.height() + roomBelowBubble);
        toast->raise();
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
    // The toasts belong to no layout, so nothing else would move them when the view changes size.
    placeOverlays();
}

void ChatContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Repeated on each show to catch a store that was bound to a different view model in the
    // meantime. It precedes the refresh, which reads the project through that binding.
    bindProjectViewModel();
    installAuthTokenProvider();
    // Also renews the greeting, so an opener shown again later in the day greets by the present
    // hour.
    refreshSections();
}

void ChatContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hover previews and the asset preview window are not part of this widget's area, so hiding
    // the view would not by itself take them away.
    m_assetsBar->disableHoverPreviews();
    m_chatAssetPreviewHost->closeWindow();
}

} // namespace quorvel
