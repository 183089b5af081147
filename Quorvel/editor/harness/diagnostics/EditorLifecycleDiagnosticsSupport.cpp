/*
 * Builds projects with ffmpeg-made clips on disk and shows them to a suite through a bare store or
 * the real editor page. A LifecycleContext writes the project and opens it in its view model; from
 * there either loadStoreFromProject() fills the store, or a HostedEditorPageHarness hosts a page
 * that takes the project itself. The harness works on the context's own store and view model, so
 * the context has to outlive it. Beneath the contexts lies one set of process-wide services, and
 * removal waits for their background writes before it deletes folders. The free functions at the
 * end combine these steps, wait on conditions and read back results.
 */
#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/harness/runner/TestProjectCleanup.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorTestingHook.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "platform/defaults/UserDefaults.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/AuthManager.h"
#include "shared/config/PresentMainWindow.h"
#include "shared/config/SelfTestExpect.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QVBoxLayout>

#include <stdexcept>

namespace quorvel::EditorLifecycleDiagnosticsSupport {

namespace {

std::runtime_error lifecycleFailure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// The services no suite swaps: the backend's table of contents without a backend, so nothing
// leaves this machine, and the face presence over it.
struct LifecycleServices {
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    // Built from the cache above, which therefore has to be declared first: members are
    // initialised in the order of their declaration.
    std::shared_ptr<AssetFacePresenceService> facePresence = std::make_shared<AssetFacePresenceService>(*assetCache);
    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
};

LifecycleServices &lifecycleServices()
{
    // Kept for the process: services the view models of earlier cases still reach from
    // background work must not go before that work does.
    static LifecycleServices *const services = new LifecycleServices;
    return *services;
}

// The parameters come by value because the coroutine still needs them after it has been suspended
// on ffmpeg.
QCoro::Task<AssetModel> makeLifecycleClip(QString path, QColor colour, double seconds, QSize size)
{
    // QColor::name() gives "#ff0000" for red, and mid(1) drops the "#". Red at 320x180 for 2
    // seconds thus reads color=c=0xff0000:size=320x180:rate=10:duration=2. With -y an existing
    // file at the path is overwritten instead of ffmpeg asking about it.
    const QStringList arguments{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("color=c=0x%1:size=%2x%3:rate=10:duration=%4")
                                    .arg(colour.name().mid(1))
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(seconds),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path};
    MediaToolRunOptions options;
    options.timeout = 120;
    QCoro::Task<TerminalProcessResult> running = FFmpegService::runAsync(arguments, options);
    const TerminalProcessResult made = co_await running;
    // Both are checked: a zero exit code alone does not prove that the file is there, and the
    // asset below would point at nothing.
    if (made.exitCode != 0 || !QFileInfo(path).isFile())
        throw lifecycleFailure(QStringLiteral("ffmpeg could not make the fixture clip %1: %2").arg(path, made.stderr.trimmed()));
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    // The length asked for, not one measured from the file; openProject() places the segments by
    // the same number.
    fields.duration = seconds;
    fields.fileURL = QUrl::fromLocalFile(path);
    co_return AssetModel::make(fields);
}

const QString &lifecycleChatColumnKey()
{
    return EditorPage::chatColumnExpandedKey;
}

// Holds the context by value, so that the coroutine itself keeps it alive until the last project
// is removed.
QCoro::Task<> removeLifecycleProjects(std::shared_ptr<LifecycleContext> context)
{
    QCoro::Task<> removing = context->removeManagedProjects();
    co_await removing;
}

} // namespace

// ---- LifecycleContext ---------------------------------------------------------------------------

LifecycleContext::LifecycleContext()
{
    // The cache goes in as a raw pointer, which stays valid because the services behind it are
    // kept for the whole process.
    projectManager = std::make_shared<ProjectManagerService>(ProjectManagerService::Dependencies{
        std::make_shared<MediaAssetIngestionPipeline>(), lifecycleServices().assetCache.get(), [](const QString &) {}});
    ProjectViewModel::Services services;
    services.projectManager = projectManager;
    services.assetCacheService = lifecycleServices().assetCache;
    services.currentYAMLStateSerializerService = lifecycleServices().yamlSnapshots;
    services.facePresenceService = lifecycleServices().facePresence;
    viewModel = std::make_shared<ProjectViewModel>(std::move(services));
    viewModel->autosave().setAutosaveEnabled(false);
}

std::shared_ptr<LifecycleContext> LifecycleContext::makeForCurrentCase()
{
    auto context = std::make_shared<LifecycleContext>();
    // The clean-up holds its own share of the context: the projects are removed even if the suite
    // has let go of its pointer by then.
    TestContext::current().addTearDown([context] { return removeLifecycleProjects(context); });
    return context;
}

LifecycleContext::~LifecycleContext()
{
    // The view model is shared and can outlive this context, while the store is a plain member
    // that ends with it. Detaching here keeps the view model from holding a pointer to a destroyed
    // store.
    viewModel->attachEditorStore(nullptr);
}

// Throws on a name without a test prefix, on a folder or clip that cannot be made, and passes on a
// failing write. The view model gets the project only after the write, so a failure before that
// leaves its current project as it was. The context must live until the task ends, as the
// coroutine uses its members after each wait.
QCoro::Task<Project> LifecycleContext::openProject(QString draftName, QList<FixtureClip> clips, QSize draftSize)
{
    if (!TestProjectCleanup::isTestDraftName(draftName))
        throw lifecycleFailure(QStringLiteral("%1 is not a test project name").arg(draftName));
    Project project = Project::newEmpty(draftName);
    project.draft.width = draftSize.width();
    project.draft.height = draftSize.height();
    project.draft.fps = 30;
    // Remembered before anything is written, so a clip that cannot be made leaves nothing behind.
    managedProjectIDs.insert(project.id);
    const QString folder = AppDataPaths::assetsDirectory(project.id) + QStringLiteral("/video");
    if (!QDir().mkpath(folder))
        throw lifecycleFailure(QStringLiteral("the assets folder %1 could not be made").arg(folder));
    // The tracks in the order their names first come, each clip after the one before it there.
    QStringList trackNames;
    QHash<QString, QList<SegmentModel>> segmentsByTrack;
    // Where the next clip of each track starts. Clips of 2 s on "main", 1 s on "overlay" and 3 s
    // on "main" start at 0, 0 and 2, and leave "main" at 5.
    QHash<QString, double> endByTrack;
    for (qsizetype index = 0; index < clips.size(); ++index) {
        const FixtureClip clip = clips[index];
        // Numbered over all tracks from clip-1.mp4 on, so no two clips of a project share a file.
        const QString path = folder + QStringLiteral("/clip-%1.mp4").arg(index + 1);
        QCoro::Task<AssetModel> making = makeLifecycleClip(path, clip.colour, clip.seconds, draftSize);
        const AssetModel asset = co_await making;
        project.draft.timeline.assets.append(asset);
        if (!trackNames.contains(clip.trackName))
            trackNames.append(clip.trackName);
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.trackName = clip.trackName;
        // A track not seen before has no entry yet, and value() then answers 0.
        fields.targetStart = endByTrack.value(clip.trackName);
        fields.duration = clip.seconds;
        fields.sourceEnd = clip.seconds;
        // The key is what ties the segment to its asset in the timeline's asset list.
        fields.assetKey = asset.assetKey;
        segmentsByTrack[clip.trackName].append(SegmentModel::make(fields));
        endByTrack[clip.trackName] += clip.seconds;
    }
    // Walks the name list and not the hash, whose order is arbitrary; the first name gets 0.0, the
    // second 1.0 and so on.
    for (qsizetype index = 0; index < trackNames.size(); ++index)
        project.draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video,
                                                                 trackNames[index], double(index), std::nullopt,
                                                                 segmentsByTrack.value(trackNames[index])));
    QCoro::Task<Project> writing = projectManager->saveWorkspaceTruth(project);
    const Project written = co_await writing;
    // The view model takes the project as the write returned it, not the local one built above, so
    // both sides agree on whatever the write filled in.
    viewModel->setCurrentProject(written);
    co_return written;
}

// Throws when openProject() has not put a project into the view model yet.
void LifecycleContext::loadStoreFromProject()
{
    const std::optional<Project> &project = viewModel->project();
    if (!project)
        throw lifecycleFailure(QStringLiteral("no project is open"));
    viewModel->attachEditorStore(&store);
    store.setDraftSize(project->draft.width, project->draft.height, project->draft.fps, project->draft.frameDuration);
    // The store is loaded with one flat list of segments, so what belongs to the layers, their
    // z-order and volume, is gathered from the tracks and handed over beside it.
    const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(project->draft.timeline.tracks);
    store.loading().load(TrackRowModel::allSegmentsSorted(project->draft.timeline.tracks), std::nullopt, layers.zIndexByLayer,
               layers.volumeByLayer, true);
}

// Needs an open project with the store attached for the store's edits to be part of the save.
QCoro::Task<> LifecycleContext::save()
{
    QCoro::Task<> saving = viewModel->saving().saveCurrentProject();
    co_await saving;
    // The save counts as done only once the in-flight flag has dropped as well. The wait is capped
    // at 30,000 ms, after which the case fails instead of hanging.
    QCoro::Task<bool> settled = waitUntil([this] { return !viewModel->loading().saveInFlight(); }, 30'000);
    if (!co_await settled)
        throw lifecycleFailure(QStringLiteral("the project's save did not finish"));
}

QCoro::Task<Project> LifecycleContext::reopened() const
{
    const std::optional<Project> &project = viewModel->project();
    if (!project)
        throw lifecycleFailure(QStringLiteral("no project is open"));
    // Only the id comes from the view model; the content is loaded by the project manager, so
    // edits that were not saved do not show up here.
    QCoro::Task<Project> loading = projectManager->loadProject(project->id, false, std::nullopt);
    co_return co_await loading;
}

QCoro::Task<> LifecycleContext::removeManagedProjects()
{
    // Thumbnails are written in the background after a save; the folders go once they are.
    lifecycleServices().yamlSnapshots->waitUntilIdle();
    ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30));
    // Emptied before the first wait: a second call finds nothing left to delete, and a project
    // opened meanwhile cannot change the set this loop walks.
    const QSet<QUuid> managed = std::exchange(managedProjectIDs, {});
    for (const QUuid &id : managed) {
        // A project with nothing but its id set stands for the one to delete; the written one is
        // not loaded again.
        Project project;
        project.id = id;
        QCoro::Task<> removing = projectManager->deleteProject(project);
        co_await removing;
    }
}

// ---- HostedWindowHarness ------------------------------------------------------------------------

HostedWindowHarness::HostedWindowHarness(QWidget *view, QSize size, const QString &title)
    : hostingController(view), window(std::make_unique<QWidget>())
{
    window->setWindowTitle(title);
    auto *layout = new QVBoxLayout(window.get());
    // Without margins the view fills the window, so it is laid out at the size asked for.
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the view's parent. Destroying the window deletes the view, and
    // the QPointer in hostingController turns null.
    layout->addWidget(view);
    window->resize(size);
    // Shown like the editor's main window in a hidden run (invisible, parked off screen, never
    // activated), but kept an ordinary window: the editor page hands its keys to panels and
    // tool windows in front, and would take none in one.
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Opacity and position are set before show(), or the window would appear on screen for a
    // moment.
    if (FeatureFlags::isHiddenTestRun()) {
        window->setWindowOpacity(0.0);
        window->move(hiddenTestRunWindowOrigin);
    }
    window->show();
}

HostedWindowHarness::~HostedWindowHarness() = default;

QImage HostedWindowHarness::grab() const
{
    // A null image once the view is gone. The fixed RGB32 format keeps pixel comparisons
    // independent of the platform's pixmap format.
    return hostingController ? hostingController->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// ---- HostedAssetsViewHarness --------------------------------------------------------------------

HostedAssetsViewHarness::HostedAssetsViewHarness(EditorStore &store, std::shared_ptr<ProjectViewModel> viewModel,
                                                 QSize size)
    : windowHarness(new AssetsView(store, std::move(viewModel), &testingHook), size, QStringLiteral("Assets"))
{
}

AssetsView &HostedAssetsViewHarness::view() const
{
    // The cast holds because the constructor hosts an AssetsView and nothing else; the view must
    // still be alive, since the pointer is dereferenced unchecked.
    return static_cast<AssetsView &>(*windowHarness.hostingController);
}

// ---- HostedEditorPageHarness --------------------------------------------------------------------

HostedEditorPageHarness::HostedEditorPageHarness(LifecycleContext &context, QSize size)
    : previousChatColumnExpandedValue(UserDefaults::standard()->object(lifecycleChatColumnKey())),
      m_terminalTabs(std::make_unique<TerminalTabStore>())
{
    // The earlier value was read in the initialiser list, before this write replaces it. It is
    // written before the page is made so that the page finds the column expanded from the start.
    UserDefaults::standard()->set(lifecycleChatColumnKey(), true);
    AuthManager::Settings auth;
    auth.authDisabledForTestRuns = true;
    auth.openURL = [](const QUrl &) { return false; }; // a suite never opens the browser
    authManager = std::make_unique<AuthManager>(std::move(auth));
    ChatStore::Configuration chat;
    chat.shouldPerformStartupWork = false;
    chat.playSound = [](const QString &) {};
    chatStore = std::make_unique<ChatStore>(std::move(chat));
    // The inspectors the page makes fill these while they are shown.
    testingHook->segmentInspector = std::make_shared<SegmentInspectorTestingHook>();
    // Both hooks are in place before the page is built, since the page receives the shared
    // testingHook in its constructor.
    testingHook->trackRowInspector = std::make_shared<TrackRowInspectorTestingHook>();

    EditorPage::Dependencies dependencies;
    dependencies.projectViewModel = context.viewModel;
    dependencies.authManager = authManager.get();
    const std::optional<Project> &project = context.viewModel->project();
    // Without an open project the page starts with a 1920 by 1080 draft.
    const QSizeF draftSize = project ? QSizeF(project->draft.width, project->draft.height) : QSizeF(1920, 1080);
    // The page keeps working with the context's store, the chat store and the terminal tabs, so
    // these must outlive it; m_windowHarness, which owns the page through its window, is therefore
    // the last member and the first to go.
    auto *page = new EditorPage(context.store, *chatStore, *m_terminalTabs, nullptr, testingHook, draftSize,
                                std::move(dependencies));
    m_windowHarness = std::make_unique<HostedWindowHarness>(page, size, QStringLiteral("Quorvel"));
}

HostedEditorPageHarness::~HostedEditorPageHarness()
{
    // The page goes first: it reads the setting while it lives.
    m_windowHarness.reset();
    if (previousChatColumnExpandedValue)
        UserDefaults::standard()->set(lifecycleChatColumnKey(), *previousChatColumnExpandedValue);
    else
        UserDefaults::standard()->remove(lifecycleChatColumnKey());
}

EditorPage &HostedEditorPageHarness::page() const
{
    return static_cast<EditorPage &>(*m_windowHarness->hostingController);
}

// ---- CanvasLifecycleRenderRecorder --------------------------------------------------------------

CanvasLifecycleRenderRecorder::CanvasLifecycleRenderRecorder(QWidget &canvas, const EditorStore &store)
    : m_canvas(&canvas), m_store(store)
{
    // Only the canvas itself is watched, so paints of its child widgets are not counted. Qt drops
    // the filter when the recorder is destroyed.
    canvas.installEventFilter(this);
}

bool CanvasLifecycleRenderRecorder::eventFilter(QObject *watched, QEvent *event)
{
    // The paint runs after the filter; the render is recorded once it has.
    if (watched == m_canvas && event->type() == QEvent::Paint && !m_recordAfterPaint) {
        // Paints that arrive before the queued call has run fall into one record: three in a row
        // add one element, not three.
        m_recordAfterPaint = true;
        QMetaObject::invokeMethod(this, &CanvasLifecycleRenderRecorder::record, Qt::QueuedConnection);
    }
    // The base class answers false, so the canvas still gets its paint.
    return QObject::eventFilter(watched, event);
}

void CanvasLifecycleRenderRecorder::record()
{
    // Cleared ahead of the early return, so that the next paint can queue a record again.
    m_recordAfterPaint = false;
    if (!m_canvas)
        return;
    ++renderCount;
    const std::optional<Project> &project = m_store.project().currentProject();
    // A paint without a project adds an empty entry, not none. That keeps the lists in step: the
    // same index in all three speaks of the same paint.
    currentProjectIDs.append(project ? std::optional<QUuid>(project->id) : std::nullopt);
    trackCounts.append(int(m_store.tracks().size()));
    assetCounts.append(int(m_store.assetList().assets().size()));
}

QImage CanvasLifecycleRenderRecorder::grab() const
{
    return m_canvas ? m_canvas->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

// Returns a copy of the first match, so changing it leaves the project untouched.
std::optional<SegmentModel> segmentIn(const Project &project, const QUuid &id)
{
    for (const TrackRowModel &track : project.draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == id)
                return segment;
    return std::nullopt;
}

QList<SegmentModel> clipsOnTrack(const EditorStore &store, const QString &trackName)
{
    for (const TrackRowModel &track : store.tracks()) {
        if (track.trackName == trackName) {
            // Sorted as a copy; the order inside the store stays as it is.
            QList<SegmentModel> clips = track.segments;
            sortSegmentsByStart(clips);
            return clips;
        }
    }
    return {};
}

QCoro::Task<bool> waitUntil(std::function<bool()> condition, int timeoutMs)
{
    return SelfTestExpect::waitUntil(std::move(condition), timeoutMs);
}

// The condition is tested again after each pause, so whatever it captures by reference must stay
// valid until the returned task has ended.
QCoro::Task<> expectEventually(std::function<bool()> condition, QString failure, int timeoutMs)
{
    return SelfTestExpect::eventually(std::move(condition), std::move(failure), timeoutMs);
}

QCoro::Task<HostedPageProject> openOnEditorPage(QString draftName, QList<FixtureClip> clips)
{
    HostedPageProject opened;
    opened.context = LifecycleContext::makeForCurrentCase();
    QCoro::Task<Project> opening = opened.context->openProject(draftName, std::move(clips));
    opened.project = co_await opening;
    // Built after the project is open, because the harness takes the draft size from it.
    opened.harness = std::make_unique<HostedEditorPageHarness>(*opened.context);
    EditorPage &page = opened.harness->page();
    EditorStore &store = opened.context->store;
    // The count is fixed at two clips on "main": clips on other tracks do not matter, but one or
    // three on "main" run into the timeout and fail the case. The references captured here live in
    // this coroutine's frame, which waits for the task before it returns.
    QCoro::Task<> synced = expectEventually(
        [&] { return page.lastSyncedProjectSignature() && clipsOnTrack(store).size() == 2; },
        QStringLiteral("the page never took the project"));
    co_await synced;
    co_return opened;
}

QCoro::Task<std::shared_ptr<LifecycleContext>> openInStore(QString draftName, QList<FixtureClip> clips)
{
    std::shared_ptr<LifecycleContext> context = LifecycleContext::makeForCurrentCase();
    QCoro::Task<Project> opening = context->openProject(draftName, std::move(clips));
    co_await opening;
    context->loadStoreFromProject();
    // Lists what did arrive for the failure text, such as "main/1,overlay/1", so a clip on the
    // wrong track is seen at once.
    QStringList shown;
    for (const TrackRowModel &track : context->store.tracks())
        shown.append(QStringLiteral("%1/%2").arg(track.trackName).arg(track.segments.size()));
    SelfTestExpect::equal(clipsOnTrack(context->store).size(), 2,
                          QStringLiteral("clips in the store (tracks %1)").arg(shown.join(QLatin1Char(','))));
    co_return context;
}

int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance)
{
    int count = 0;
    // Clipped to the image so that pixelColor() is never asked for a point outside it. A rectangle
    // wholly outside gives an empty area, whose bottom lies above its top, and the count is 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are added up and must stay below the tolerance.
            // Against pure red with 60, a pixel of (235, 20, 10) differs by 20 + 20 + 10 = 50 and
            // counts, while (225, 20, 10) reaches 60 and does not. A tolerance of 0 matches
            // nothing, not even the exact colour.
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue())
                < tolerance)
                ++count;
        }
    }
    return count;
}

} // namespace quorvel::EditorLifecycleDiagnosticsSupport
