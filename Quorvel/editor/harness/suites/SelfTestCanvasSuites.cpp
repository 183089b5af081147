#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/CanvasDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/ChangeRecorders.h"
#include "Quorvel/editor/harness/diagnostics/RenderPixels.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "platform/foundation/EventLoopTurn.h"
#include "shared/config/AppDataPaths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace CanvasSwitch = CanvasProjectSwitchDiagnosticsTests;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

const QColor kCanvasRed(0xe0, 0x30, 0x30);
const QColor kCanvasBlue(0x30, 0x50, 0xe0);

// A still picture of one colour, made by ffmpeg at `path` in the draft's portrait shape.
void writeStillWithFFmpeg(const QString &path, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("color=c=0x%1:s=216x384").arg(colour.name().mid(1)), QStringLiteral("-frames:v"),
                  QStringLiteral("1"), path});
    if (!ffmpeg.waitForFinished(60'000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg could not make the fixture picture: "
                                 + ffmpeg.readAllStandardError().trimmed().toStdString());
}

// A project on disk whose draft holds one picture on one image track for ten seconds.
QCoro::Task<Project> writePictureProject(std::shared_ptr<ProjectManagerService> manager, QString name, QColor colour)
{
    Project project = Project::newEmpty(name);
    const QString path = AppDataPaths::assetsDirectory(project.id) + QStringLiteral("/image/still.png");
    writeStillWithFFmpeg(path, colour);
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::image;
    fields.duration = 10;
    fields.fileURL = QUrl::fromLocalFile(path);
    const AssetModel asset = AssetModel::make(fields);
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::image;
    segment.trackName = QStringLiteral("Image 1");
    segment.duration = 10;
    segment.sourceEnd = 10;
    segment.assetKey = asset.assetKey;
    project.draft.timeline.assets = {asset};
    project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, segment.trackName,
                                                         1, std::nullopt, {SegmentModel::make(segment)})};
    project.draft.duration = 10;
    QCoro::Task<Project> saving = manager->saveWorkspaceTruth(project);
    co_return co_await saving;
}

QCoro::Task<> deleteCanvasProject(std::shared_ptr<ProjectManagerService> manager, Project project)
{
    QCoro::Task<> deleting = manager->deleteProject(project);
    co_await deleting;
}

// The canvas over a view model that opens projects from disk, with the projects it wrote
// removed again after the case.
struct CanvasSwitchRig {
    // The backend's table of contents is not reached: it keeps what it is told, in memory. No
    // Python environment is made for the short-lived workspaces.
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt, true);
    std::shared_ptr<ProjectManagerService> manager =
        std::make_shared<ProjectManagerService>(ProjectManagerService::Dependencies{
            std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(), [](const QString &) {}});
    std::shared_ptr<ProjectViewModel> model;
    EditorStore store;

    CanvasSwitchRig()
    {
        ProjectViewModel::Services services;
        services.projectManager = manager;
        services.assetCacheService = assetCache;
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*assetCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->attachEditorStore(&store);
    }
    ~CanvasSwitchRig() { model->attachEditorStore(nullptr); }

    QCoro::Task<Project> written(QString name, QColor colour)
    {
        QCoro::Task<Project> writing = writePictureProject(manager, name, colour);
        Project project = co_await writing;
        TestContext::current().addTearDown([manager = manager, project] { return deleteCanvasProject(manager, project); });
        co_return project;
    }

    // Opens the project from disk and waits until the store holds its timeline.
    QCoro::Task<> open(QUuid id)
    {
        QCoro::Task<> loading = model->loading().loadProject(id);
        co_await loading;
        QCoro::Task<bool> waiting = HostedAssetsViewHarness::waitUntil(
            [&] { return store.project().currentProject() && store.project().currentProject()->id == id && store.tracks().size() == 1; });
        const bool loaded = co_await waiting;
        Expect::that(loaded, QStringLiteral("the store never took over the opened project (%1; %2 tracks)")
                                 .arg(model->errors().errorDescription().value_or(QStringLiteral("no error")))
                                 .arg(store.tracks().size()));
    }
};

// The middle of the drawn canvas, where the picture lies.
QRect canvasCentre(const CanvasView &canvas)
{
    const QPoint centre = canvas.canvasRect().center().toPoint();
    return QRect(centre - QPoint(20, 20), QSize(40, 40));
}

bool canvasShows(const CanvasSwitch::CanvasRenderHarness &harness, const QColor &colour)
{
    const QImage shot = harness.grabView();
    const QRect area = canvasCentre(harness.canvas());
    return RenderPixels::countNear(shot, area, colour) > area.width() * area.height() * 9 / 10;
}

// Paints the canvas now; the render that paint asks for is recorded on the next turn.
QCoro::Task<> paintAndSettle(CanvasSwitch::CanvasRenderHarness &harness)
{
    harness.canvas().repaint();
    QCoro::Task<> turn = nextEventLoopTurn();
    co_await turn;
}

// Waits until the view model's work after a load (asset records, republished projects) has
// settled: its background work has ended and a round of what that work delivered wrote nothing
// more to the store. Gives up after 30 rounds.
QCoro::Task<> waitForQuietStore(EditorStore &store)
{
    ObservableObjectChangeRecorder<EditorStore> changes(store, &EditorStore::observedWrite);
    qint64 seen = -1;
    for (int round = 0; round < 30 && changes.count != seen; ++round) {
        seen = changes.count;
        QCoro::Task<bool> settling = Expect::backgroundWorkSettled();
        co_await std::move(settling);
    }
}

} // namespace

// The real canvas over a real store and view model whose projects, each a picture made by
// ffmpeg, are opened from disk: what each render read, and the canvas as drawn.
std::vector<TestCase> CanvasProjectSwitchDiagnosticsTests()
{
    return {
        {QStringLiteral("testRendersFollowOnlyTheFieldsTheCanvasReads"),
         []() -> QCoro::Task<> {
             CanvasSwitchRig rig;
             QCoro::Task<Project> writing = rig.written(QStringLiteral("CanvasDiag-Mount"), kCanvasRed);
             const Project project = co_await writing;
             QCoro::Task<> opening = rig.open(project.id);
             co_await opening;
             QCoro::Task<> quiet = waitForQuietStore(rig.store);
             co_await quiet;

             CanvasSwitch::CanvasRenderRecorder recorder;
             CanvasSwitch::HostedCanvasHarness hosted(CanvasSwitch::CanvasRenderHarness::canvasFrame, rig.store, recorder, QSizeF(1080, 1920));
             CanvasSwitch::CanvasRenderHarness &harness = *hosted.harness;
             QCoro::Task<bool> drawing = HostedAssetsViewHarness::waitUntil(
                 [&] { return recorder.renderCount > 0 && canvasShows(harness, kCanvasRed); });
             const bool drawn = co_await drawing;
             Expect::that(drawn, QStringLiteral("the canvas never drew the project's picture"));
             // While the canvas mounts, the view model may publish the project again; each
             // publication is one more render, of the same project.
             QCoro::Task<> mounted = waitForQuietStore(rig.store);
             co_await mounted;
             QCoro::Task<> settled = paintAndSettle(harness);
             co_await settled;
             Expect::that(recorder.renderCount >= 1, QStringLiteral("no render on mount"));
             for (const qsizetype size : {recorder.currentProjectIDs.size(), recorder.trackCounts.size(),
                                          recorder.assetCounts.size(), recorder.playheads.size(),
                                          recorder.canvasModes.size()})
                 Expect::equal(size, recorder.renderCount, QStringLiteral("elements of a recorded list"));
             for (qsizetype render = 0; render < recorder.renderCount; ++render) {
                 Expect::that(recorder.currentProjectIDs[render] == project.id, QStringLiteral("the recorded project"));
                 Expect::equal(recorder.trackCounts[render], 1, QStringLiteral("tracks"));
                 Expect::equal(recorder.assetCounts[render], 1, QStringLiteral("assets"));
                 Expect::that(recorder.canvasModes[render] == EditorStore::CanvasMode::edit, QStringLiteral("canvas mode"));
                 Expect::equal(recorder.playheads[render], 0.0, QStringLiteral("playhead"));
             }

             // Each write is announced by the store, yet only the fields the canvas reads render.
             ObservableObjectChangeRecorder<EditorStore> announcements(rig.store, &EditorStore::observedWrite);
             const SegmentModel shown = rig.store.tracks()[0].segments[0];
             struct Write {
                 const char *name;
                 std::function<void()> apply;
                 qint64 renders;
             };
             const std::vector<Write> writes{
                 {"zoom", [&] { rig.store.viewport().setZoomLevel(2); }, 0},
                 {"scroll", [&] { rig.store.viewport().setTimelineScrollOffsetX(120); }, 0},
                 {"track height", [&] { rig.store.viewport().setTrackHeight(80); }, 0},
                 {"selection", [&] { rig.store.selection().setSelectedSegmentIDs({shown.id}); }, 0},
                 {"playhead", [&] { rig.store.setPlayhead(3); }, 1},
                 {"the same canvas mode again", [&] { rig.store.setCanvasMode(EditorStore::CanvasMode::edit); }, 1},
             };
             for (const Write &write : writes) {
                 qint64 rendered = 0;
                 qint64 writesSeen = 0;
                 // The view model's own late work (an asset record, a republished project) may
                 // write the store in the same moment on a slow machine; such a window says
                 // nothing of this write alone, so it is measured again.
                 for (int attempt = 0; attempt < 3 && writesSeen != 1; ++attempt) {
                     QCoro::Task<> quietBefore = waitForQuietStore(rig.store);
                     co_await quietBefore;
                     const qint64 before = recorder.renderCount;
                     const qint64 announced = announcements.count;
                     write.apply();
                     QCoro::Task<> after = paintAndSettle(harness);
                     co_await after;
                     rendered = recorder.renderCount - before;
                     writesSeen = announcements.count - announced;
                 }
                 Expect::that(writesSeen > 0, QStringLiteral("the store announced no write of %1").arg(write.name));
                 Expect::equal(rendered, write.renders,
                               QStringLiteral("renders after a write of %1 (%2 store writes in its window)").arg(write.name).arg(writesSeen));
                 Expect::equal(recorder.playheads.size(), recorder.renderCount, QStringLiteral("playheads per render"));
             }
             Expect::equal(recorder.playheads.last(), 3.0, QStringLiteral("the recorded playhead"));
             Expect::that(canvasShows(harness, kCanvasRed), QStringLiteral("the picture left the canvas at 3 s"));
         }},
        {QStringLiteral("testSwitchingProjectsRecordsAndDrawsEachProjectInTurn"),
         []() -> QCoro::Task<> {
             CanvasSwitchRig rig;
             QCoro::Task<Project> writingRed = rig.written(QStringLiteral("CanvasDiag-Red"), kCanvasRed);
             const Project red = co_await writingRed;
             QCoro::Task<Project> writingBlue = rig.written(QStringLiteral("CanvasDiag-Blue"), kCanvasBlue);
             const Project blue = co_await writingBlue;

             CanvasSwitch::CanvasRenderRecorder recorder;
             CanvasSwitch::HostedCanvasHarness hosted(CanvasSwitch::CanvasRenderHarness::canvasFrame, rig.store, recorder, QSizeF(1080, 1920));
             CanvasSwitch::CanvasRenderHarness &harness = *hosted.harness;
             QCoro::Task<bool> mounting = HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > 0; });
             const bool empty = co_await mounting;
             Expect::that(empty, QStringLiteral("the canvas never rendered without a project"));
             Expect::that(!recorder.currentProjectIDs[0], QStringLiteral("a project recorded before any was opened"));

             struct Step {
                 const char *name;
                 const Project &project;
                 QColor shows;
                 QColor never;
             };
             // The red project again last: opened from disk a second time, it draws as before.
             const std::vector<Step> steps{{"red", red, kCanvasRed, kCanvasBlue},
                                           {"blue", blue, kCanvasBlue, kCanvasRed},
                                           {"red reopened", red, kCanvasRed, kCanvasBlue}};
             QTemporaryDir shots;
             for (const Step &step : steps) {
                 QCoro::Task<> opening = rig.open(step.project.id);
                 co_await opening;
                 QCoro::Task<bool> drawing = HostedAssetsViewHarness::waitUntil([&] {
                     return recorder.currentProjectIDs.last() == step.project.id && recorder.assetCounts.last() == 1
                            && recorder.trackCounts.last() == 1 && canvasShows(harness, step.shows);
                 });
                 const bool drawn = co_await drawing;
                 Expect::that(drawn, QStringLiteral("the %1 project was not recorded and drawn").arg(step.name));
                 const QRect centre = canvasCentre(harness.canvas());
                 const QImage reread =
                     RenderPixels::throughPNG(harness.grabView(), shots.filePath(QStringLiteral("%1.png").arg(step.name)));
                 Expect::that(!reread.isNull(), QStringLiteral("the canvas could not be written as a PNG"));
                 Expect::equal(RenderPixels::countNear(reread, centre, step.never), 0,
                               QStringLiteral("pixels of the other project on the %1 canvas").arg(step.name));
             }

             // Renders only ever saw no project, then the projects in the order they were opened.
             QList<std::optional<QUuid>> seen;
             for (const std::optional<QUuid> &id : recorder.currentProjectIDs)
                 if (seen.isEmpty() || seen.last() != id)
                     seen.append(id);
             const QList<std::optional<QUuid>> opened{std::nullopt, red.id, blue.id, red.id};
             Expect::that(seen == opened, QStringLiteral("the renders saw the projects out of order"));
             Expect::equal(recorder.canvasModes.size(), recorder.renderCount, QStringLiteral("canvas modes per render"));
             QCoro::Task<> closing = rig.model->loading().clearCurrentProject();
             co_await closing;
         }},
    };
}

} // namespace quorvel::SelfTestSuites
