/*
 * Assembles the editor's main page and keeps the store, the project view model and the child views
 * in step. A change of project goes from the store's write signal through a sync deferred by one
 * event-loop turn, which loads the draft's timeline into the store. Size, draft shape, chat column
 * and help tip changes all end in layoutRegions(), which places the children and records the
 * regions that painting reads. Keys come through a monitor that exists while the page is shown.
 * Showing and hiding pair up: appear() installs what disappear() takes down, and the destructor
 * cuts callbacks before members go.
 */
#include "Quorvel/editor/ui/editor-page/EditorPage.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/captions/CaptionOverlayCacheService.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/local-api/EditorLocalAPI.h"
#include "Quorvel/editor/services/local-api/EditorSignInProviders.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "Quorvel/editor/ui/assets-panel/AddAssetsButton.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/chrome/ResizableDivider.h"
#include "Quorvel/editor/ui/chrome/TikTokLinkSheet.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "Quorvel/editor/ui/chrome/VideoExportButton.h"
#include "Quorvel/editor/ui/editor-page/ColumnSeamProbeOverlay.h"
#include "Quorvel/editor/ui/editor-page/EditorCornerNotification.h"
#include "Quorvel/editor/ui/editor-page/EditorKeyFocus.h"
#include "Quorvel/editor/ui/editor-page/EditorKeyMonitor.h"
#include "Quorvel/editor/ui/editor-page/EditorPageLayout.h"
#include "Quorvel/editor/ui/editor-page/EditorPageSheets.h"
#include "Quorvel/editor/ui/editor-page/EditorPageToast.h"
#include "Quorvel/editor/ui/editor-page/EditorPlayheadOverlay.h"
#include "Quorvel/editor/ui/editor-page/EditorRecordingFlow.h"
#include "Quorvel/editor/ui/editor-page/EditorTransport.h"
#include "Quorvel/editor/ui/editor-page/EditorTransportBar.h"
#include "Quorvel/editor/ui/editor-page/ProjectViewModelToolbarModel.h"
#include "Quorvel/editor/ui/editor-page/TopScreenToolbar.h"
#include "Quorvel/editor/ui/inspector/InspectorPaneView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"
#include "Quorvel/editor/ui/project-sheets/FeedbackReportView.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "Quorvel/editor/ui/settings/EditorHelpTipRules.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"
#include "platform/shapes/ContinuousCorners.h"
#include "platform/tips/TipStore.h"
#include "Quorvel/editor/ui/settings/SettingsModalView.h"
#include "Quorvel/editor/ui/settings/SkillInsertionRouter.h"
#include "Quorvel/editor/ui/terminal/TerminalFocusCoordinator.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/ui/timeline/TimelineRuler.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/chat-widgets/skills/SkillsModalView.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/config/AuthManager.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/StandardDefaults.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QShortcut>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace quorvel {

namespace {

const QColor pageBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f);
// The column layout's canvas column rounds its bottom-right corner only.
constexpr qreal canvasColumnCornerRadius = 12;

// `rect` with only its bottom-right corner rounded (continuous style): the rounded rectangle of a
// larger rectangle sharing that corner, cut back to `rect`, so the other three corners stay square.
QPainterPath bottomTrailingRoundedRect(const QRectF &rect, qreal radius)
{
    // The other three curves must fall outside `rect`, so the larger rectangle reaches beyond it
    // by twice the length one corner takes. That length is measured on a square of four radii, 48
    // by 48 for a radius of 12, so a small `rect` does not affect it.
    const qreal reach = 2 * continuousCornerSpan(QRectF(0, 0, 4 * radius, 4 * radius), radius);
    QPainterPath square;
    square.addRect(rect);
    return continuousRoundedRect(rect.adjusted(-reach, -reach, 0, 0), radius).intersected(square);
}
const QColor timelineBackground = QColor::fromRgbF(0.055f, 0.055f, 0.065f);
// The standard divider under the toolbar row.
const QColor hairline = SystemColors::separator();
// The timeline area's two rules, under the transport bar and under the ruler: white at 0.09 over
// the area's dark strip.
const QColor timelineRule = QColor::fromRgbF(0.055f + 0.09f * (1 - 0.055f), 0.055f + 0.09f * (1 - 0.055f),
                                             0.065f + 0.09f * (1 - 0.065f));

QWidget *makeTimelineRule(QWidget *parent)
{
    auto *rule = new QWidget(parent);
    // A plain widget paints no background of its own; with this set Qt fills it with the palette's
    // Window colour, which is the one replaced below.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, timelineRule);
    rule->setPalette(palette);
    return rule;
}

// The X keyboard state's Lock bit: Qt keeps Caps Lock out of its modifiers, the event keeps it in
// its native modifiers.
constexpr quint32 capsLockNativeMask = 0x2;
// The longest the page waits for thumbnail drawing still in flight as its window goes.
constexpr auto thumbnailDrainBound = std::chrono::seconds(10);

QString pageLogFile()
{
    return QStringLiteral("EditorPage");
}

void logPageLine(const QString &line)
{
    LoggingService::log({line}, QStringLiteral(" "), pageLogFile());
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Builds the text by which scheduleProjectSync() tells one state from another: the id, a bar, then
// the modification time in seconds, so 1500 ms is written as 1.5. "nil" holds no bar and so cannot
// equal the key of a project.
QString keyOfSignature(const std::optional<EditorPage::SyncSignature> &signature)
{
    if (!signature)
        return QStringLiteral("nil");
    // The shortest decimal that reads back to the same seconds; never in the user's locale.
    const double seconds = double(signature->modifiedAt.toMSecsSinceEpoch()) / 1000.0;
    return signature->id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|')
           + QString::number(seconds, 'g', QLocale::FloatingPointShortest);
}

// Id and modification time together: switching projects changes the first, a newer draft of the
// same project the second, and either calls for another look at the store.
std::optional<EditorPage::SyncSignature> signatureOfProject(const std::optional<Project> &project)
{
    if (!project)
        return std::nullopt;
    return EditorPage::SyncSignature{project->id, project->draft.modifiedAt};
}

} // namespace

// Drops the closures appear() installed. They capture the page, while the hook is shared and may
// live longer, so they must not stay behind when the page is hidden.
void EditorPage::TestingHook::reset()
{
    currentToastVisible = {};
    currentToastMessage = {};
    currentCanUndo = {};
    currentCanRedo = {};
    currentProjectDisplayName = {};
    if (segmentInspector)
        segmentInspector->reset();
    if (trackRowInspector)
        trackRowInspector->clearClosures();
}

// The order of construction matters. The chat column placement comes before the content, whose
// inspector asks it whether the column is expanded; the sheets come before the recording flow,
// which keeps a reference to them, and before the toolbar, which binds to them.
EditorPage::EditorPage(EditorStore &store, ChatStore &chatStore, TerminalTabStore &terminalTabStore,
                       editor::TerminalInstanceManager *terminalInstanceManager, std::shared_ptr<TestingHook> testingHook,
                       QSizeF draftSize, Dependencies dependencies, QWidget *parent)
    : QWidget(parent), m_store(store), m_chatStore(chatStore), m_terminalTabStore(terminalTabStore),
      m_terminalInstanceManager(terminalInstanceManager), m_testingHook(std::move(testingHook)), m_draftSize(draftSize),
      m_dependencies(std::move(dependencies))
{
    // A precondition: the constructor dereferences the model a few lines down. The auth manager,
    // by contrast, may be null and is tested where it is used.
    Q_ASSERT(m_dependencies.projectViewModel);
    setObjectName(QStringLiteral("EditorPage"));
    setWindowTitle(navigationTitleText());
    m_timelineCoordinator = std::make_shared<TimelineHost>(m_store);
    m_toolbarModel = std::make_unique<ProjectViewModelToolbarModel>(m_dependencies.projectViewModel);
    m_terminalFocusCoordinator = new TerminalFocusCoordinator(this);
    // The toast does not exist yet at this point. The closure is just stored here and looks up
    // m_toast when it is called, by which time the constructor has set it.
    m_chatColumn = std::make_unique<EditorChatColumnPlacement>(
        *this, EditorChatColumnPlacement::Inputs{&m_chatStore, &m_store, &m_terminalTabStore, m_terminalInstanceManager,
                                                 m_terminalFocusCoordinator, m_dependencies.projectViewModel,
                                                 m_dependencies.chatColumn,
                                                 [this](const QString &message) { m_toast->present(message, 2.5); }});
    ProjectViewModelCloudState &cloud = m_dependencies.projectViewModel->cloud();
    if (!cloud.cloudProjectSyncService) {
        // The toolbar's cloud sync pushes through the engine the page wires to the signed-in user.
        QPointer<AuthManager> auth = m_dependencies.authManager;
        // The service belongs to the view model and may outlast the auth manager, so the closure
        // holds a weak pointer and yields no token once the manager is gone. A service that is
        // already present is kept, which lets a second page over the same model reuse it.
        cloud.cloudProjectSyncService = std::make_shared<CloudProjectSyncService>(
            FeatureFlags::backendBaseURL(), [auth]() -> QCoro::Task<std::optional<QString>> {
                co_return auth ? auth->getAccessToken() : std::nullopt;
            });
    }
    // The store renders its captions' overlays through a cache of its own: the page that shows
    // it gives it one when it has none, and the store keeps it for the rest of its life.
    if (!m_store.captionRenders().captionOverlayCache())
        m_store.captionRenders().setCaptionOverlayCache(std::make_shared<CaptionOverlayCacheService>());
    // The toast hangs from the top of the whole content, the toolbar row included.
    m_toast = std::make_unique<EditorPageToast>(*this, m_store, [this] { return rect(); }, [this] {
        if (m_testingHook && m_testingHook->currentToastVisible)
            update();
    });
    m_sheets = std::make_unique<EditorPageSheets>(
        *this, m_store,
        EditorPageSheets::Inputs{m_dependencies.projectViewModel, m_dependencies.authManager, m_dependencies.sheetsModel,
                                 m_dependencies.pickerHost});
    m_recording = std::make_unique<EditorRecordingFlow>(
        m_store, *m_sheets,
        EditorRecordingFlow::Inputs{m_dependencies.projectViewModel, m_dependencies.microphonePermission,
                                    [this](const QString &message, double seconds) { m_toast->present(message, seconds); },
                                    m_dependencies.audioRecorder});
    startLocalAPI();
    buildContent();
    // The hover help of every view on the page (toolbar, transport, inspector, timeline) is drawn
    // by this layer over the whole page; without one above them their tooltips would show nowhere.
    m_tooltips = new HoverTooltipLayer(this);
    // Observing starts after the content is built, since the handlers reach straight for the
    // toast, the sheets and the laid-out children.
    observeStore();
    observeNotifications();
    // The view-model binding and the first sync each wait one turn of the event loop.
    QTimer::singleShot(0, this, [this] { bindProjectViewModel(); });
    scheduleProjectSync();
}

EditorPage::~EditorPage()
{
    // The members go after this body and the children after them (in ~QWidget), and what a child
    // ends on its way (a player's tasks run the work queued to this thread) may write to the store
    // or post a notice: none of it may reach a page that is no longer whole.
    disconnect(&m_store, nullptr, this, nullptr);
    disconnect(&TipStore::shared(), nullptr, this, nullptr);
    disconnect(&HelpTipsSetting::shared(), nullptr, this, nullptr);
    disconnect(m_cornerNotification, nullptr, this, nullptr);
    for (const NotificationCenter::Token token : std::as_const(m_notificationObservers))
        NotificationCenter::defaultCenter().removeObserver(token);
    m_keyMonitor.reset();
    // The store may outlive the page, but what it selects then is no longer what a user looks at.
    if (m_bound && m_dependencies.projectViewModel->editorStore() == &m_store)
        m_dependencies.projectViewModel->agentContext().stopEditorContextObservers();
    // A sheet's callbacks reach back into the page: it goes now, while the page is whole.
    m_sheets->deleteWindow();
    // A thumbnail still being drawn must not outlive the window that asked for it.
    ProjectManagerService::waitForThumbnailRefreshes(thumbnailDrainBound);
}

// ---- Construction ---------------------------------------------------------------------------------

void EditorPage::startLocalAPI()
{
    // The providers come first because the server options are filled from them. They are a child
    // of the page, so they go with the children, after the page's members and thus after the API
    // that uses them.
    m_signInProviders = new EditorSignInProviders(m_dependencies.authManager, this);
    EditorLocalAPI::Options options;
    options.server.backendBaseURL = FeatureFlags::backendBaseURL();
    options.server.accessToken = m_signInProviders->accessToken();
    options.server.userID = m_signInProviders->userID();
    m_localAPI = std::make_unique<EditorLocalAPI>(m_dependencies.projectViewModel, std::move(options));
}

// Creates the child views in stacking order, where a later sibling lies above an earlier one;
// layoutRegions() raises those that must be on top. The page's regions are not placed here: that
// waits for appear() or a resize.
void EditorPage::buildContent()
{
    m_toolbarRow = new QWidget(this);
    using Sheet = EditorPageSheets::Sheet;
    TopScreenToolbar::Dependencies toolbarDependencies;
    toolbarDependencies.projectModel = m_toolbarModel.get();
    toolbarDependencies.authManager = m_dependencies.authManager;
    const std::shared_ptr<ProjectViewModel> model = m_dependencies.projectViewModel;
    // These closures copy the shared pointer to the model instead of capturing the page, so they
    // stay valid for as long as the toolbar holds them.
    toolbarDependencies.addAssetsButton = [model](QWidget *parent) -> QWidget * {
        auto *button = new AddAssetsButton(model, true, 28, 13, QStringLiteral("Add assets"), AddAssetsButton::Style::toolbar,
                                           {QStringLiteral("movie"), QStringLiteral("image"), QStringLiteral("audio")}, parent);
        ImportMediaTipModifier::apply(button);
        return button;
    };
    toolbarDependencies.isExportingVideo = [model] { return model->videoExport().isExportingVideo(); };
    toolbarDependencies.exportVideo = [this] {
        // The export belongs to the view model: the page stops waiting for it when it goes.
        m_tasks.start([this, model = m_dependencies.projectViewModel]() -> QCoro::Task<> {
            QCoro::Task<> exporting = unlessCancelled(model->videoExport().exportDraftToVideo(), m_tasks.token());
            co_await std::move(exporting);
        });
    };
    toolbarDependencies.currentProjectName = [model]() -> std::optional<QString> {
        const std::optional<Project> project = model->currentProject();
        if (!project)
            return std::nullopt;
        return project->draft.name;
    };
    toolbarDependencies.sheetContent = [this](TopScreenToolbar::PresentedSheet sheet, QWidget *parent) {
        return makeToolbarSheet(int(sheet), parent);
    };
    // The toolbar and the notification observers work on the same four sheets held by m_sheets, so
    // a sheet can be opened from either side without a second flag to keep in step.
    m_toolbar = new TopScreenToolbar(m_sheets->binding(Sheet::projectPicker), m_sheets->binding(Sheet::saveDraft),
                                     m_sheets->binding(Sheet::newProject), m_sheets->binding(Sheet::copyProject),
                                     std::move(toolbarDependencies), m_toolbarRow);
    BrowseSkillsTipModifier::apply(m_toolbar->skillsButton());
    ExportReadyTipModifier::apply(m_toolbar->exportButton());
    // The toolbar reads the project name and the export state through the closures above, which
    // cannot announce a change. These connections tell it when to read again; without them it
    // would go on showing the old name.
    connect(model.get(), &ProjectViewModel::currentProjectChanged, m_toolbar, &TopScreenToolbar::refresh);
    connect(model.get(), &ProjectViewModel::isExportingVideoChanged, m_toolbar, &TopScreenToolbar::refresh);
    connect(model.get(), &ProjectViewModel::toolbarErrorChanged, m_sheets.get(), &EditorPageSheets::showProjectErrorAlert);
    connect(model.get(), &ProjectViewModel::projectChangedOnDiskChanged, m_sheets.get(),
            &EditorPageSheets::showProjectChangedOnDiskAlert);

    InspectorPaneView::Options inspectorOptions;
    // The inspector gets the very hook objects that the page's hook holds, so TestingHook::reset()
    // can clear what the inspector put into them.
    if (m_testingHook) {
        inspectorOptions.segmentInspectorTestingHook = m_testingHook->segmentInspector;
        inspectorOptions.trackRowInspectorTestingHook = m_testingHook->trackRowInspector;
    }
    inspectorOptions.showChatToggle = m_windowWideEnoughForChat; // kept current by the layout
    inspectorOptions.isChatExpanded = m_chatColumn->isExpanded();
    inspectorOptions.onToggleChatColumn = [this] { setChatColumnExpanded(!m_chatColumn->isExpanded()); };
    m_inspector = new InspectorPaneView(m_store, std::move(inspectorOptions), this);
    m_inspector->setAccessibleName(QStringLiteral("EditorView"));
    m_canvas = new CanvasView(m_store, m_draftSize, m_dependencies.playbackController, this);
    m_canvas->setMinimumHeight(int(EditorPageLayout::canvasAreaMinimumHeight));
    // Value and limits start at zero and mean nothing yet; layoutRegions() sets them for whichever
    // layout is in force.
    m_divider = new ResizableDivider(
        ResizableDivider::Axis::vertical, 0, 0, 0,
        [this](double value) {
            // Each layout remembers a timeline height of its own, so dragging the divider for a
            // landscape draft leaves the split of a portrait draft as it was.
            if (usesStackedLayout())
                m_timelineHeight = value;
            else
                m_columnTimelineHeight = value;
            layoutRegions();
        },
        {}, EditorPageLayout::dividerHandleSize, this);

    m_timelineArea = new QWidget(this);
    m_timelineArea->setObjectName(QStringLiteral("EditorTimelineArea"));
    m_timelineArea->setAutoFillBackground(true);
    QPalette shade = m_timelineArea->palette();
    shade.setColor(QPalette::Window, timelineBackground);
    m_timelineArea->setPalette(shade);
    EditorTransportBar::Actions transportActions;
    transportActions.presentToast = [this](const QString &message, double seconds) { m_toast->present(message, seconds); };
    transportActions.startAudioRecordingFlow = [this] { m_recording->start(); };
    m_transportBar = new EditorTransportBar(m_store, *m_timelineCoordinator, std::move(transportActions), m_timelineArea);
    m_transportRule = makeTimelineRule(m_timelineArea);
    m_rulerRule = makeTimelineRule(m_timelineArea);
    // The ruler starts from the offset of this moment and then follows the signal connected below.
    // Without both, its marks would drift from the lanes whenever the timeline scrolls.
    m_ruler = new TimelineRuler(m_store, m_timelineCoordinator->timelineScrollOffsetObservedX(), {}, {}, m_timelineArea);
    connect(m_timelineCoordinator.get(), &TimelineHost::timelineScrollOffsetObservedXPublished, m_ruler,
            [this](double offset) { m_ruler->setObservedScrollOffsetX(offset); });
    m_lanes = new TimelineLaneView(m_timelineArea);
    m_playheadOverlay = new EditorPlayheadOverlay(m_store, *m_timelineCoordinator, m_timelineArea);
    // The lanes keep this callback, and siblings are destroyed one after another; the weak pointer
    // makes a snap reported after the overlay has gone do nothing.
    m_lanes->configure(m_timelineCoordinator.get(), false,
                       [overlay = QPointer<EditorPlayheadOverlay>(m_playheadOverlay)](bool snapped) {
                           if (overlay)
                               overlay->setSnappedToBoundary(snapped);
                       });
    // The signal below reports later writes, so the state of this moment is applied by hand. The
    // overlay is hidden during playback and comes back when playback stops.
    m_playheadOverlay->setVisible(!m_store.playback().isPlaying());
    connect(&m_store, &EditorStore::isPlayingPublished, m_playheadOverlay,
            [this](bool playing) { m_playheadOverlay->setVisible(!playing); });
    m_seamProbe = new ColumnSeamProbeOverlay(this);
    m_cornerNotification = new EditorCornerNotification(*m_dependencies.projectViewModel, this);
    connect(m_cornerNotification, &EditorCornerNotification::layoutChanged, this, &EditorPage::placeCornerNotification);
    m_helpTipBanner = new WidenWindowForChatBanner(TipStore::shared(), this);
    // The banner shows and hides itself by its tip's rules; the workspace below follows.
    connect(&TipStore::shared(), &TipStore::displayStatusUpdated, this,
            [this] { QTimer::singleShot(0, this, [this] { layoutRegions(); }); });
    connect(&HelpTipsSetting::shared(), &HelpTipsSetting::changed, this,
            [this] { QTimer::singleShot(0, this, [this] { layoutRegions(); }); });

    // The page's hidden shortcuts; Ctrl stands for Command.
    const auto shortcut = [this](QKeySequence keys, std::function<void()> action) {
        auto *key = new QShortcut(keys, this);
        // Window-wide, so the shortcuts work whichever child has the focus. Widgets that need the
        // same keys must claim them first, as handleKeyEvent() does for a terminal.
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, std::move(action));
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), [this] { copyHandler(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_V), [this] { pasteHandler(); });
    // Copy and paste above sort out text focus in routeEditingAction(); the split has no such
    // routing and must test for it here, or typing in a field could cut a segment.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_B), [this] {
        if (!isEditingText())
            m_transportBar->splitSelectedSegmentAtPlayhead();
    });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { m_transportBar->zoomBy(EditorTransport::zoomStep); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { m_transportBar->zoomBy(1 / EditorTransport::zoomStep); });
}

// Makes the content for the sheet the toolbar is about to present, owned by `parent`. `sheet` is
// the toolbar's enumerator passed as an int and cast back here.
QWidget *EditorPage::makeToolbarSheet(int sheet, QWidget *parent)
{
    switch (TopScreenToolbar::PresentedSheet(sheet)) {
    case TopScreenToolbar::PresentedSheet::settings:
        // The settings view takes the auth manager by reference, so without one there is no sheet
        // to show and the toolbar gets null.
        if (m_dependencies.authManager)
            return new SettingsModalView(*m_dependencies.authManager, parent);
        return nullptr;
    case TopScreenToolbar::PresentedSheet::feedback:
        return new FeedbackReportView(m_dependencies.sheetsModel, parent);
    case TopScreenToolbar::PresentedSheet::tiktok:
        // The binding turns the toolbar's one presented sheet into a yes or no for this sheet.
        // Writing false closes it by clearing the toolbar's state; writing true does nothing, as
        // opening is left to the toolbar.
        return new TikTokLinkSheet(
            Binding<bool>{[this] { return m_toolbar->presentedSheet() == TopScreenToolbar::PresentedSheet::tiktok; },
                          [this](bool shown) {
                              if (!shown)
                                  m_toolbar->present(std::nullopt, QStringLiteral("tiktok-binding"));
                          }},
            parent);
    case TopScreenToolbar::PresentedSheet::skills:
        return makeEditorSkillsModal(
            EditorSkillInsertionState::fromSettings(m_chatColumn->isExpanded(), m_terminalInstanceManager != nullptr),
            m_chatStore, m_terminalTabStore, m_terminalInstanceManager, parent);
    }
    return nullptr;
}

// Joins store, view model and chat store, once per page. It runs from the event loop and not in
// the constructor, so a page destroyed before that turn was never bound; the destructor looks at
// m_bound before it stops the context observers.
void EditorPage::bindProjectViewModel()
{
    if (m_bound)
        return;
    m_bound = true;
    const std::shared_ptr<ProjectViewModel> &model = m_dependencies.projectViewModel;
    // syncStoreFromProject() later compares projects against this host to skip outdated ones.
    // While a store has no host that comparison is left out.
    m_store.project().setProjectHost(model);
    // The view model becomes the store's snapshot delegate and the chat store's project host.
    model->attachEditorStore(&m_store);
    model->consumePendingEditorAssetSync();
    // From now on the workspace's agents read the selection and playhead this page shows.
    model->agentContext().startEditorContextObservers();
    // A chat store already on this model is left alone, so another page over the same stores does
    // not configure it again.
    if (m_chatStore.projectViewModel() != model.get())
        m_chatStore.configure(model.get());
}

// The store reports its writes through one signal that names the field, and this is where the page
// sorts them. The handler may run while the page is hidden, so what it calls must cope with that.
void EditorPage::observeStore()
{
    connect(&m_store, &EditorStore::observedWrite, this, [this, applying = m_store.isApplyingYAML()](
                                                             const QString &field) mutable {
        // The sync is only scheduled here, not run: loading writes to the store, and this code is
        // still inside the announcement of another write.
        if (field == QLatin1String("currentProject")) {
            scheduleProjectSync();
            setWindowTitle(navigationTitleText());
        } else if (field == QLatin1String("isApplyingYAML")) {
            // Changes only: the store announces every write, equal values too.
            if (m_store.isApplyingYAML() != applying) {
                applying = m_store.isApplyingYAML();
                isApplyingYAMLChanged(applying);
            }
        } else if (field == QLatin1String("timelineToastRequest")) {
            m_toast->showStoreRequest();
        } else if (field == QLatin1String("draftWidth") || field == QLatin1String("draftHeight")) {
            // The draft's shape decides between the stacked and the column layout. Width and
            // height arrive as separate writes: going from 1920 x 1080 to 1080 x 1920 with the
            // width first passes through 1080 x 1080, ratio 1 and still stacked, and the height
            // then switches to columns.
            layoutRegions();
        }
        // A separate test and not another branch, because "currentProject" has already been
        // handled above and must also update the help tips.
        if (field == QLatin1String("tracks") || field == QLatin1String("assets")
            || field == QLatin1String("_assetInvalidationToken") || field == QLatin1String("currentProject"))
            followHelpTipState();
    });
}

// Each token is kept for the destructor, which removes the observers while the page is still
// whole. The three project notices open the same sheets as the toolbar.
void EditorPage::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_notificationObservers << center.addObserver(newProjectNotification, [this](const QString &, const QVariantMap &) {
        m_sheets->setShown(EditorPageSheets::Sheet::newProject, true);
    }, this);
    m_notificationObservers << center.addObserver(openProjectNotification, [this](const QString &, const QVariantMap &) {
        m_sheets->setShown(EditorPageSheets::Sheet::projectPicker, true);
    }, this);
    m_notificationObservers << center.addObserver(saveProjectNotification, [this](const QString &, const QVariantMap &) {
        m_sheets->setShown(EditorPageSheets::Sheet::saveDraft, true);
    }, this);
    m_notificationObservers << center.addObserver(toastNotification, [this](const QString &, const QVariantMap &userInfo) {
        const QVariant message = userInfo.value(QStringLiteral("message"));
        // The type is compared exactly, so a number is not turned into a message. A missing,
        // wrongly typed or empty message shows no toast.
        if (message.typeId() == QMetaType::QString && !message.toString().isEmpty())
            m_toast->present(message.toString(), 2.5);
    }, this);
}

// ---- Lifecycle ------------------------------------------------------------------------------------

void EditorPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    appear();
}

void EditorPage::hideEvent(QHideEvent *event)
{
    // Leaving the page ends the stay; a window minimised is still the same stay.
    if (!event->spontaneous())
        m_dwellTasks.reset();
    // Run on every hide, also a spontaneous one such as minimising, so the key monitor does not
    // outlast the visible page. appear() puts it back on the next show.
    disappear();
    QWidget::hideEvent(event);
}

// Runs on every show, including the return from a minimised window, so each step must bear
// repeating: the closures are simply replaced, while the key monitor and the dwell scope are
// created when missing.
void EditorPage::appear()
{
    // Set on each show and not once in the constructor, so that of two pages over one store the
    // page shown last provides the coordinator.
    m_store.setTimelineCoordinator(m_timelineCoordinator);
    if (m_testingHook) {
        m_testingHook->currentToastVisible = [this] { return m_toast->isShown(); };
        m_testingHook->currentToastMessage = [this] { return m_toast->message(); };
        m_testingHook->currentCanUndo = [this] { return m_store.history().canUndo(); };
        m_testingHook->currentCanRedo = [this] { return m_store.history().canRedo(); };
        m_testingHook->currentProjectDisplayName = [this] { return navigationTitleText(); };
    }
    // A request still waiting in the store takes precedence over the synchronising message. It is
    // cleared one turn later, so `pending` keeps its value while its message and duration are read
    // here.
    if (const std::optional<TimelineToastRequest> &pending = m_store.toasts().request()) {
        m_toast->present(pending->message, pending->autoHideAfter);
        QTimer::singleShot(0, this, [this] { m_store.toasts().clear(); });
    } else if (m_store.isApplyingYAML()) {
        m_toast->present(synchronizingMessage, 0);
    }
    if (!m_keyMonitor)
        m_keyMonitor = std::make_unique<EditorKeyMonitor>(this, [this](QKeyEvent *key) { return handleKeyEvent(key); });
    layoutRegions();
    // The help tips: every parameter written once, then the editing dwell counted.
    m_helpTips.restart();
    followHelpTipState();
    // A stay counts from its start: a page shown again begins the dwell anew.
    if (!m_dwellTasks) {
        m_dwellTasks = std::make_unique<TaskScope>(QStringLiteral("EditorPage dwell"));
        m_dwellTasks->start([token = m_dwellTasks->token()] { return EditorHelpTipRules::runEditingDwellTimer(token); });
    }
}

// Passes the present state to the help tips. Store writes reach a hidden page too and are ignored
// here; appear() calls this again, so nothing is lost by waiting.
void EditorPage::followHelpTipState()
{
    if (isVisible())
        m_helpTips.follow(m_windowWideEnoughForChat, m_chatColumn->isExpanded());
}

// The counterpart of appear(), called on every hide. The dwell scope is not touched here because
// hideEvent() decides whether the stay has ended.
void EditorPage::disappear()
{
    m_keyMonitor.reset();
    // With the monitor gone the release of a held arrow is no longer seen. Left active, the hold
    // would be taken up again on the next show.
    m_arrowKeyHoldController.reset();
    m_terminalFocusCoordinator->stop();
    if (m_testingHook)
        m_testingHook->reset();
}

bool EditorPage::hasKeyMonitor() const
{
    return bool(m_keyMonitor);
}

// ---- Store synchronisation ------------------------------------------------------------------------

QString EditorPage::projectSyncKey() const
{
    return keyOfSignature(signatureOfProject(m_store.project().currentProject()));
}

// Folds the writes of one event-loop turn into one sync. Keys A then B queue two calls, of which
// the first finds its key outdated and returns. With A, B, A both calls for A run, and the second
// stops in syncStoreFromProject() because the signature is already recorded.
void EditorPage::scheduleProjectSync()
{
    const QString key = projectSyncKey();
    if (m_syncScheduled && key == m_scheduledSyncKey)
        return;
    m_scheduledSyncKey = key;
    m_syncScheduled = true;
    // A newer key supersedes this turn's sync: only the one for the current key runs.
    QTimer::singleShot(0, this, [this, key] {
        if (key != m_scheduledSyncKey)
            return;
        m_syncScheduled = false;
        // The project is read when the turn comes, not captured when scheduled, so the sync works
        // on the store's current value.
        syncStoreFromProject(m_store.project().currentProject());
    });
}

// Loads a project's timeline into the store, or leaves it out for one of several reasons. What
// matters in each early return is whether the signature has been recorded by then: before that
// point the same project is considered again at the next sync, after it the project counts as
// dealt with.
void EditorPage::syncStoreFromProject(const std::optional<Project> &project)
{
    if (m_store.isApplyingYAML())
        return; // the apply loads the store itself; the next change of the key syncs again
    if (!project) {
        if (m_lastSyncedProjectSignature)
            m_toast->clear();
        // Forgetting the signature makes the next project count as a fresh load, even if it is the
        // one just closed with its time unchanged.
        m_lastSyncedProjectSignature.reset();
        return;
    }
    const SyncSignature signature{project->id, project->draft.modifiedAt};
    if (m_lastSyncedProjectSignature == signature)
        return;
    // A project the view model has replaced since is not loaded: the newer one is on its way to
    // the store and syncs when it arrives. Loaded, an undo's draft would take back the redo after it.
    if (const auto host = m_store.project().projectHost(); host && signatureOfProject(host->currentProject()) != signature)
        return;
    // True for the first project and for a change of id. A newer modification time under the same
    // id, as after an undo, gives false, and load() is told the difference.
    const bool isProjectLoad = !m_lastSyncedProjectSignature || m_lastSyncedProjectSignature->id != project->id;
    if (m_lastSyncedProjectSignature && m_lastSyncedProjectSignature->id != project->id)
        m_toast->clear();
    // Recorded before the test below, so a draft taken from the store is examined once and then
    // recognised by its signature.
    m_lastSyncedProjectSignature = signature;
    // A draft made of the store's own state (after an undo) is what the store holds or older: an
    // edit made before this turn came round would be taken back by loading it.
    if (!isProjectLoad && m_store.project().isDraftTakenFromStore(project->draft))
        return;
    // The load takes one flat, sorted list of segments. Z-index and volume are gathered from the
    // tracks separately, by layer, since the flat list no longer shows the tracks they came from.
    const QList<TrackRowModel> &tracks = project->draft.timeline.tracks;
    const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(tracks);
    m_store.loading().load(TrackRowModel::allSegmentsSorted(tracks), std::nullopt, layers.zIndexByLayer, layers.volumeByLayer,
                 isProjectLoad);
    m_store.setDraftSize(project->draft.width, project->draft.height, project->draft.fps, project->draft.frameDuration);
    // The loaded draft may have another aspect ratio and so need the other layout.
    layoutRegions();
}

// Called for real changes only, as observeStore() drops repeated values. The start puts up the
// synchronising toast; the end shows nothing from here, because its toast arrives as a
// timelineToastRequest write.
void EditorPage::isApplyingYAMLChanged(bool applying)
{
    const bool debug = FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState, false);
    const QString tag = QStringLiteral("[EditorPage.onChange(isApplyingYAML)]");
    if (debug) {
        logPageLine(tag + QStringLiteral(" Received change: isApplying = ") + boolText(applying));
        logPageLine(tag + QStringLiteral("    Thread: ")
                    + (QThread::currentThread() == qApp->thread() ? QStringLiteral("Main") : QStringLiteral("Background")));
        logPageLine(tag + QStringLiteral("    Current showEditorToast = ") + boolText(m_toast->isShown()));
        logPageLine(tag + QStringLiteral("    Current editorToastMessage = '") + m_toast->message() + QLatin1Char('\''));
    }
    if (applying) {
        if (debug)
            logPageLine(tag + QStringLiteral(" YAML sync STARTED"));
        m_toast->present(synchronizingMessage, 0);
        return;
    }
    if (debug)
        logPageLine(tag + QStringLiteral(" YAML sync COMPLETED (toast via timelineToastRequest)"));
}

// ---- Presentation ---------------------------------------------------------------------------------

QString EditorPage::navigationTitleText() const
{
    const std::optional<Project> &project = m_store.project().currentProject();
    if (!project)
        return QStringLiteral("Editor");
    return project->draft.name.isEmpty() ? QStringLiteral("Untitled Draft") : project->draft.name;
}

// ---- Actions --------------------------------------------------------------------------------------

bool EditorPage::routeEditingAction(EditingAction action)
{
    // Offers copy or paste to the focused text field first, then to a terminal. False means
    // neither took it, and the caller applies the action to the timeline. While no window of the
    // application is active, the page's own window is used.
    QWidget *window = QApplication::activeWindow() ? QApplication::activeWindow() : this->window();
    if (!window)
        return false;
    QWidget *focus = QApplication::focusWidget();
    // The slot is called by name, because the edit classes have no common base that declares copy
    // and paste. The result tells whether the call could be made.
    if (focus && EditorKeyFocus::isEditableText(focus))
        return QMetaObject::invokeMethod(focus, action == EditingAction::copy ? "copy" : "paste");
    return m_terminalFocusCoordinator->forwardAction(
        action == EditingAction::copy ? TerminalFocusCoordinator::Action::copy : TerminalFocusCoordinator::Action::paste,
        window);
}

void EditorPage::copyHandler()
{
    logPageLine(QStringLiteral("🟢 SwiftUI copy handler fired (EditorPage)"));
    if (!routeEditingAction(EditingAction::copy))
        m_timelineCoordinator->copySelection();
}

void EditorPage::pasteHandler()
{
    logPageLine(QStringLiteral("🟢 SwiftUI paste handler fired (EditorPage)"));
    if (!routeEditingAction(EditingAction::paste))
        m_timelineCoordinator->paste();
}

// Returns whether the key was used up. Without a selected segment it is not, and the key goes on;
// a segment of an unsuitable type does use it up, since the user gets a toast in answer.
bool EditorPage::toggleRetimeMode()
{
    const std::optional<TimelineSelection> &selection = m_store.selection().selectedTimelineElement();
    if (!selection || selection->kind != TimelineSelection::Kind::segment)
        return false;
    // The selection holds just an id, and the segment behind it may no longer be in the store.
    const std::optional<SegmentModel> segment = m_store.segment(selection->id);
    if (!segment)
        return false;
    if (segment->type != AssetModelType::video && segment->type != AssetModelType::audio) {
        m_toast->present(QStringLiteral("Only video and audio segments can use Retime mode"), 2.5);
        return true;
    }
    // A segment in any mode other than speed goes to speed, and from speed back to clip, so two
    // presses do not restore a third mode.
    if (m_store.dragModes().dragMode(segment->id) == EditorStore::DragMode::speed) {
        m_store.dragModes().setDragMode(EditorStore::DragMode::clip, segment->id);
        m_toast->present(QStringLiteral("Clip Mode"), 2.5);
    } else {
        m_store.dragModes().setDragMode(EditorStore::DragMode::speed, segment->id);
        m_toast->present(QStringLiteral("Retime Mode"), 2.5);
    }
    return true;
}

// ---- Keys -----------------------------------------------------------------------------------------

bool EditorPage::isEditingText()
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && EditorKeyFocus::isEditableText(focus);
}

// Decides for the key monitor what happens to each key; true ends the event here, false lets it
// travel on. One press can come by twice, first as a ShortcutOverride while Qt looks for a
// shortcut and then as a KeyPress, so the checks for text fields, terminals and dialogs are needed
// in both.
bool EditorPage::handleKeyEvent(QKeyEvent *event)
{
    using Direction = TimelineArrowKeyHoldController::Direction;
    const int key = event->key();
    if (event->type() == QEvent::ShortcutOverride) {
        // A terminal keeps its control keys (interrupt, suspend, its own editing keys) from the
        // window's shortcuts, which claim Ctrl as the Command key.
        const QWidget *focus = QApplication::focusWidget();
        if (focus && EditorKeyFocus::isInsideTerminal(focus) && (event->modifiers() & Qt::ControlModifier)) {
            // Accepting is what makes Qt skip its shortcuts and deliver the key as an ordinary
            // press: Ctrl+C then reaches the terminal instead of firing the page's copy shortcut.
            event->accept();
            return true;
        }
        // Space belongs to the play shortcut, which takes the key before it is pressed here: the
        // held arrow ends as the shortcut is looked up.
        if (key == Qt::Key_Space && event->modifiers() == Qt::NoModifier && !EditorKeyFocus::isDialogInFront()
            && !(focus && (EditorKeyFocus::keepsKey(focus, key) || EditorKeyFocus::isInsideTerminal(focus))))
            m_arrowKeyHoldController.reset();
        return false;
    }
    if (event->type() == QEvent::KeyRelease) {
        // A held key may send releases marked as auto-repeat between its repeats; taking one for
        // the real release would start the hold over each time. Releasing Left while Right is the
        // active direction changes nothing either.
        if (!event->isAutoRepeat()
            && ((key == Qt::Key_Left && m_arrowKeyHoldController.activeDirection == Direction::left)
                || (key == Qt::Key_Right && m_arrowKeyHoldController.activeDirection == Direction::right)))
            m_arrowKeyHoldController.reset();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    // Text inputs, focused sliders, terminals, dialogs and panels keep their keys.
    const QWidget *focus = QApplication::focusWidget();
    // Tested before any key is looked at, so while typing, a Backspace deletes a character and not
    // the selected segment.
    if (EditorKeyFocus::isDialogInFront() || (focus && (EditorKeyFocus::keepsKey(focus, key) || EditorKeyFocus::isInsideTerminal(focus))))
        return false;
    // These two flags tell where a key sits or which keyboard group is on, not what the user holds
    // down. Left in, they would make the comparison with NoModifier fail for keys on the number
    // pad.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const bool capsLock = (event->nativeModifiers() & capsLockNativeMask) != 0;
    // The whole set must match: Shift+Ctrl+R is not Ctrl+R. With Caps Lock on none of the keys
    // below match, and they go on to the focused view.
    const auto exactly = [&](Qt::KeyboardModifiers wanted) { return !capsLock && modifiers == wanted; };
    const auto step = [&](Direction direction) {
        // Qt gives milliseconds and the controller is passed seconds, so an event at 1250 becomes
        // 1.25. From the repeat flag and this time it answers how many frames to move.
        const double timestamp = double(event->timestamp()) / 1000.0;
        const int frames = m_arrowKeyHoldController.registerKeyDown(direction, event->isAutoRepeat(), timestamp);
        m_store.interact([&](EditorStore &) {
            if (direction == Direction::left)
                m_transportBar->stepBackward(frames);
            else
                m_transportBar->stepForward(frames);
        });
        return true;
    };
    if (key == Qt::Key_Z && exactly(Qt::ShiftModifier)) {
        // The handler may be unset; the key is then left to others, just as when the handler
        // itself answers false.
        const auto &fit = m_timelineCoordinator->fitToFullTimelineHandler;
        return fit && fit();
    }
    if (key == Qt::Key_W && exactly(Qt::AltModifier)) {
        // With the feature off the key is not the page's: it goes on, and a running arrow hold is
        // not reset here.
        if (!TrackNormalization::magneticTimelineReskinEnabled())
            return false;
        m_arrowKeyHoldController.reset();
        m_store.edit([](EditorStore &store) { return store.space().insertSpace(std::nullopt, store.playhead(), 3); });
        return true;
    }
    if (key == Qt::Key_R && exactly(Qt::ControlModifier)) {
        m_arrowKeyHoldController.reset();
        return toggleRetimeMode();
    }
    if (key == Qt::Key_Space && exactly(Qt::NoModifier)) {
        m_arrowKeyHoldController.reset();
        // Not consumed, because playing belongs to the shortcut; this press merely ends the arrow
        // hold.
        return false;
    }
    // The main block's Delete key (Backspace) deletes the selection; forward Delete goes on to
    // the view under the focus.
    if (key == Qt::Key_Backspace && exactly(Qt::NoModifier)) {
        m_arrowKeyHoldController.reset();
        m_timelineCoordinator->deleteSelection();
        return true;
    }
    if (key == Qt::Key_Left && exactly(Qt::NoModifier))
        return step(Direction::left);
    if (key == Qt::Key_Right && exactly(Qt::NoModifier))
        return step(Direction::right);
    // A fresh press of any other key ends the arrow hold. A repeat does not, since it belongs to a
    // key that was already down and had its effect when first pressed.
    if (!event->isAutoRepeat())
        m_arrowKeyHoldController.reset();
    return false;
}

// ---- Layout ---------------------------------------------------------------------------------------

void EditorPage::setChatColumnExpanded(bool expanded)
{
    // The choice is stored even when the window is too narrow for the column. layoutRegions() then
    // keeps it hidden until there is room.
    m_chatColumn->setExpanded(expanded, m_windowWideEnoughForChat);
    layoutRegions();
}

bool EditorPage::usesStackedLayout() const
{
    // A draft of 1920 x 1080 has ratio 1.78 and is stacked, 1080 x 1920 has 0.56 and gets columns;
    // a square draft, at exactly 1, is stacked.
    return EditorPageLayout::draftAspectRatio(m_store.draftWidth(), m_store.draftHeight()) >= 1;
}

void EditorPage::setTimelineHeight(double height)
{
    // Sets the height for the stacked layout alone; the column layout keeps its own in
    // m_columnTimelineHeight.
    m_timelineHeight = height;
    layoutRegions();
}

EditorPage::Regions EditorPage::regions() const
{
    return m_regions;
}

void EditorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutRegions();
}

void EditorPage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), pageBackground);
    // Behind the canvas: clear for the glass look, black otherwise.
    if (!FeatureFlags::UserSettings::glassCanvasBackground()) {
        // Paints from the regions of the last layout, so whatever changes the layout must also ask
        // for a repaint, as layoutRegions() does at its end.
        if (usesStackedLayout()) {
            painter.fillRect(m_regions.canvas, Qt::black);
        } else {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(bottomTrailingRoundedRect(QRectF(m_regions.canvas), canvasColumnCornerRadius), Qt::black);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    // The standard divider under the toolbar row.
    painter.fillRect(QRect(0, m_regions.toolbar.bottom() + 1, width(), 1), hairline);
}

// Cuts the page up from the outside in: the toolbar row, the chat column at the left, the help tip
// banner across the rest, and last the split of what remains into inspector, canvas, divider and
// timeline. The order matters because each step shrinks `workspace` for the next. The results
// gather in a local `regions` and reach m_regions after the main views are placed.
void EditorPage::layoutRegions()
{
    if (!m_toolbarRow)
        return;
    Regions regions;
    const int toolbarHeight = m_toolbar->sizeHint().height() + 2 * toolbarVerticalPadding;
    regions.toolbar = QRect(0, 0, width(), toolbarHeight);
    m_toolbarRow->setGeometry(regions.toolbar);
    m_toolbar->setGeometry(toolbarHorizontalPadding, toolbarVerticalPadding,
                           std::max(width() - 2 * toolbarHorizontalPadding, 0), m_toolbar->sizeHint().height());
    // The extra row is the hairline paintEvent() draws. A toolbar row 52 high covers rows 0 to 51,
    // the line is row 52 and the main area starts at 53.
    const int mainTop = toolbarHeight + 1;
    regions.mainArea = QRect(0, mainTop, width(), std::max(height() - mainTop, 0));
    const double W = regions.mainArea.width();
    const double H = regions.mainArea.height();
    // Measured on the full width, before the chat column takes its share. Measured on the
    // remainder, showing the column could make the window count as too narrow and hide it again.
    const bool wide = EditorPageLayout::isWideEnoughForChat(W);
    m_windowWideEnoughForChat = wide;
    // The first layout has no earlier value to compare with, so opening a window does not count as
    // crossing the limit.
    if (m_lastWideEnoughForChat && *m_lastWideEnoughForChat != wide) {
        // A window grown wide enough retires the widen tip and may open the chat column.
        const bool expanded = EditorHelpTipRules::windowWidthForChatChanged(wide, m_chatColumn->isExpanded());
        // Written to the defaults directly: setChatColumnExpanded() would start another layout
        // from inside this one and report the change to the help tip rules, which have just
        // decided it.
        if (expanded != m_chatColumn->isExpanded())
            StandardDefaults::setBool(chatColumnExpandedKey, expanded);
    }
    m_lastWideEnoughForChat = wide;

    QRect workspace = regions.mainArea;
    const bool chatShown = m_chatColumn->isExpanded() && wide;
    if (chatShown) {
        const int chatWidth = int(std::lround(EditorPageLayout::chatColumnWidth(W, H)));
        regions.chatColumn = QRect(regions.mainArea.left(), regions.mainArea.top(), chatWidth, regions.mainArea.height());
        // QRect's right() is the last column inside, hence the 1: a chat column 400 wide starting
        // at 0 ends at 399 and the workspace begins at 400.
        workspace.setLeft(regions.chatColumn.right() + 1);
    }
    m_chatColumn->place(chatShown, regions.chatColumn);
    if (m_inspector)
        m_inspector->setChatToggle(wide, m_chatColumn->isExpanded());

    auto *banner = static_cast<WidenWindowForChatBanner *>(m_helpTipBanner);
    if (banner->isShowingTip()) {
        // Wrapped texts are as tall as the band's real width makes them, not their hint's guess.
        const int bannerHeight = banner->hasHeightForWidth() ? banner->heightForWidth(workspace.width()) : banner->sizeHint().height();
        regions.helpTipBanner = QRect(workspace.left(), workspace.top(), workspace.width(), bannerHeight);
        banner->setGeometry(regions.helpTipBanner);
        banner->show();
        banner->raise();
        // setTop() leaves the bottom edge in place, so the banner's height is taken from the
        // workspace. The chat column was cut off before and keeps its full height.
        workspace.setTop(regions.helpTipBanner.bottom() + 1);
    } else {
        banner->hide();
    }

    if (usesStackedLayout()) {
        const EditorPageLayout::StackedSplit split = EditorPageLayout::stackedSplit(workspace.height(), m_timelineHeight);
        const int canvasHeight = int(std::lround(split.canvasHeight));
        const int timelineHeight = int(std::lround(split.timelineHeight));
        const double aspect = EditorPageLayout::draftAspectRatio(m_store.draftWidth(), m_store.draftHeight());
        const int canvasWidth =
            int(std::lround(EditorPageLayout::stackedCanvasWidth(workspace.width(), canvasHeight, aspect)));
        // The canvas takes its width first and the inspector gets the rest, down to nothing: 1200
        // wide with a canvas of 800 leaves 400.
        regions.inspector = QRect(workspace.left(), workspace.top(), std::max(workspace.width() - canvasWidth, 0), canvasHeight);
        // This holds for an empty inspector too: with width 0 its right() is one less than its
        // left, so adding 1 puts the canvas at the workspace's edge.
        regions.canvas = QRect(regions.inspector.right() + 1, workspace.top(), canvasWidth, canvasHeight);
        regions.divider = QRect(workspace.left(), workspace.top() + canvasHeight, workspace.width(),
                                int(EditorPageLayout::dividerHandleSize));
        regions.timelineArea = QRect(workspace.left(), regions.divider.bottom() + 1, workspace.width(), timelineHeight);
        // The divider gets the height and limits the split worked out for this workspace.
        // m_timelineHeight is not changed here, so a smaller window does not itself overwrite the
        // remembered height.
        m_divider->setValues(split.timelineHeight, split.minTimelineHeight, split.maxTimelineHeight);
        // A mask left over from the column layout would go on cutting the canvas to its old shape
        // and size.
        m_canvas->clearMask();
        m_seamProbe->hide();
    } else {
        const EditorColumnLayout column =
            EditorColumnLayout::compute(workspace.width(), workspace.height(), m_columnTimelineHeight);
        EditorColumnLayout::logIfChanged(workspace.width(), workspace.height(), column.leftPaneWidth, column.canvasWidth,
                                         column.optimalCanvasWidth);
        // Here the inspector, divider and timeline share the left pane from top to bottom, while
        // the canvas runs the full workspace height beside them.
        const int left = int(std::lround(column.leftPaneWidth));
        const int upper = int(std::lround(column.upperPaneHeight));
        regions.inspector = QRect(workspace.left(), workspace.top(), left, upper);
        regions.divider = QRect(workspace.left(), workspace.top() + upper, left, int(EditorColumnLayout::dividerAllowance));
        regions.timelineArea =
            QRect(workspace.left(), regions.divider.bottom() + 1, left, int(std::lround(column.timelineHeight)));
        // Both widths are rounded separately and can add up to a pixel too many: 500.5 and 699.5
        // become 501 and 700, 1201 in a workspace of 1200. The clipping below cuts off the
        // surplus.
        regions.canvas = QRect(workspace.left() + left, workspace.top(), int(std::lround(column.canvasWidth)),
                               workspace.height());
        m_divider->setValues(column.timelineHeight, column.minTimelineHeight, column.maxTimelineHeight);
        // The canvas column is clipped to its bottom-right rounded corner; the page shows through.
        // A column overflowing a narrow window keeps its corner out of view, as the frame it rounds does.
        m_canvas->setMask(QRegion(bottomTrailingRoundedRect(QRectF(QPointF(0, 0), QSizeF(regions.canvas.size())),
                                                            canvasColumnCornerRadius)
                                      .toFillPolygon()
                                      .toPolygon()));
        regions.seamProbe = workspace;
        m_seamProbe->setGeometry(workspace);
        m_seamProbe->updateGeometry({double(workspace.width()), double(workspace.height()), column.leftPaneWidth,
                                     column.canvasWidth, EditorColumnLayout::seamProbeWidth});
        m_seamProbe->show();
        m_seamProbe->raise();
    }
    // What does not fit the main area is cut off at its bottom edge.
    const auto clipped = [&](const QRect &rect) { return rect.intersected(regions.mainArea); };
    m_inspector->setGeometry(clipped(regions.inspector));
    m_canvas->setGeometry(clipped(regions.canvas));
    m_divider->setGeometry(clipped(regions.divider));
    // Raised again because the column layout has just put the seam probe on top of everything.
    m_divider->raise();
    m_timelineArea->setGeometry(clipped(regions.timelineArea));
    // An area that lies wholly below the main area has an empty intersection, and its widget is
    // hidden instead of being left without a size.
    m_timelineArea->setVisible(!clipped(regions.timelineArea).isEmpty());
    // Must come before updateTimelineRegions(), which writes the transport bar, ruler and lanes
    // into m_regions; assigned afterwards, this would wipe them out. The corner notification
    // placed below reads m_regions as well.
    m_regions = regions;
    updateTimelineRegions(regions.timelineArea);
    m_toast->place();
    placeCornerNotification();
    // Raised last, so tooltips lie above the toast and the corner notification. The layer is
    // created after the content, so a layout before that finds it null.
    if (m_tooltips)
        m_tooltips->raise();
    // The background and the hairline are painted from m_regions, which can change without a
    // resize, for example when the chat column is collapsed.
    update();
}

void EditorPage::placeCornerNotification()
{
    // Bottom-trailing corner of the main area, over everything but the toast.
    const int width = EditorCornerNotification::cardWidth;
    // The card texts wrap at a fixed width, so the height must be asked for at that width; the
    // plain size hint would assume another wrapping.
    const int height = m_cornerNotification->hasHeightForWidth() ? m_cornerNotification->heightForWidth(width)
                                                                 : m_cornerNotification->sizeHint().height();
    const QSize size(width, height);
    m_cornerNotification->setGeometry(m_regions.mainArea.right() - 16 - size.width() + 1,
                                      m_regions.mainArea.bottom() - 16 - size.height() + 1, size.width(), size.height());
    // The toast is raised after the notification, so it stays on top where the two overlap. It has
    // no view at times, and then there is nothing to raise.
    m_cornerNotification->raise();
    if (ToastView *toast = m_toast->view())
        toast->raise();
}

void EditorPage::updateTimelineRegions(const QRect &area)
{
    // Inside the timeline area: the transport bar, a hairline, the ruler, a hairline and the lanes.
    const int barHeight = m_transportBar->sizeHint().height();
    // Leaves 2 at the left and the top and 16 at the right: an area 800 wide gives a bar of 782.
    // An area narrower than 18 gives width 0, not a negative one.
    const QRect bar(2, 2, std::max(area.width() - 2 - 16, 0), barHeight);
    m_transportBar->setGeometry(bar);
    m_transportRule->setGeometry(0, bar.bottom() + 1, area.width(), 1);
    // One row is left for the rule. A bar 40 high covers rows 2 to 41, the rule is row 42 and the
    // ruler starts at 43; a ruler 24 high then puts the second rule at 67 and the lanes at 68.
    const int rulerTop = bar.bottom() + 2;
    const int rulerHeight = int(std::lround(m_store.viewport().rulerHeight()));
    m_ruler->setGeometry(0, rulerTop, area.width(), rulerHeight);
    m_rulerRule->setGeometry(0, rulerTop + rulerHeight, area.width(), 1);
    const QRect lanes(0, rulerTop + rulerHeight + 1, area.width(), std::max(area.height() - rulerTop - rulerHeight - 1, 0));
    m_lanes->setGeometry(lanes);
    // Extends above the lanes by the overhang, so the playhead can reach over the ruler, and must
    // therefore be raised above it.
    m_playheadOverlay->setGeometry(lanes.adjusted(0, -EditorPlayheadOverlay::topOverhang, 0, 0));
    m_playheadOverlay->raise();
    // The children are placed relative to the timeline area, whereas m_regions holds page
    // coordinates, so each rectangle is shifted by the area's corner.
    m_regions.transportBar = bar.translated(area.topLeft());
    m_regions.ruler = QRect(area.left(), area.top() + rulerTop, area.width(), rulerHeight);
    m_regions.lanes = lanes.translated(area.topLeft());
}

} // namespace quorvel
