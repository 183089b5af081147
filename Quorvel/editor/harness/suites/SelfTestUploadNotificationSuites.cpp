/*
 * Two cases start a user import through a real view model whose upload is held in flight by a
 * probe, then end it in two ways: an explicit cancel, and the destruction of the view model. A
 * scene object wires the save counter and the probed pipeline into the services before the model
 * is built. Both cases open a project, start the import, wait for the probe to report the start,
 * and then interrupt it. What remains is judged by the probe, the view model's state, the project
 * read back from disk and the save count.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/ProjectViewModelSuiteSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/diagnostics/UploadNotificationDiagnosticsSupport.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// A view model whose saves are counted on their way to disk and whose uploads wait, watched by
// the probe, until they are cancelled; with a project of its own open.
struct NotificationScene {
    // Held by the scene as well as by the services, so a case can read the project back from disk
    // without going through the view model.
    std::shared_ptr<ProjectManagerService> manager = ProjectViewModelSuiteSupport::makeProjectManager();
    std::shared_ptr<UploadCancellationProbe> probe = std::make_shared<UploadCancellationProbe>();
    SaveInvocationCounter saves;
    std::shared_ptr<ProjectViewModel> model;

    // Both hooks have to be in the services before these are moved into the model, because the
    // scene has no later step that installs them.
    NotificationScene()
    {
        ProjectViewModel::Services services = ProjectViewModelSuiteSupport::offlineServices(manager);
        // The counter wraps a call to the real manager, so a counted save still goes to disk. The
        // lambda holds its own shared pointer to the manager and does not depend on the scene's
        // member.
        services.saveWorkspaceTruth =
            saves.counting([manager = manager](Project project, std::shared_ptr<const AssetSnapshotManager> snapshots) {
                return manager->saveWorkspaceTruth(std::move(project), std::move(snapshots));
            });
        // The pipeline handed to the factory is replaced by a forwarding one over the probed one.
        // The probe is shared with the scene, so its flags stay readable after the view model and
        // its pipeline are gone.
        services.testAssetUploadPipelineFactory = [probe = probe](std::shared_ptr<AssetUploadPipeline> real) {
            return std::make_shared<ForwardingAssetUploadPipeline>(
                std::make_shared<CancellationProbedUploadPipeline>(*real, probe));
        };
        model = std::make_shared<ProjectViewModel>(std::move(services));
    }
    // Has to be awaited before an import starts. The name is taken by value, so the coroutine
    // frame owns it across the suspension.
    QCoro::Task<QUuid> openProject(QString name)
    {
        QCoro::Task<std::optional<Project>> creating = model->projectActions().createProject(std::move(name));
        const std::optional<Project> created = co_await std::move(creating);
        Expect::that(created.has_value(), QStringLiteral("the project could not be created"));
        // The removal needs the new project's id, so it is registered right after creation, before
        // the case has a chance to fail.
        ProjectViewModelSuiteSupport::removeProjectAfterTheCase(created->id);
        co_return created->id;
    }
};

// Ends waits that would otherwise keep a broken case waiting for ever.
CancellationToken deadlineIn(std::chrono::milliseconds after)
{
    CancellationToken token;
    // The timer cancels a copy of the token, so the deadline depends on copies sharing one
    // cancellation state. It also needs a running event loop to fire.
    QTimer::singleShot(after, [token]() mutable { token.cancel(); });
    return token;
}

} // namespace

// The upload notification of a user's import while its upload is in flight, and what cancelling
// it leaves: the upload stopped, no notification, no half-imported asset in the project on disk.
std::vector<TestCase> ProjectViewModelUploadNotificationTests()
{
    return {
        {QStringLiteral("testCancellingAnUploadInFlightHidesTheNotificationAndLeavesNoAsset"),
         []() -> QCoro::Task<> {
             NotificationScene scene;
             QCoro::Task<QUuid> opening = scene.openProject(QStringLiteral("IngestionSim-UploadCancel"));
             const QUuid projectID = co_await std::move(opening);
             QTemporaryDir sources;
             const QString picture = sources.filePath(QStringLiteral("harbour.png"));
             ProjectViewModelSuiteSupport::writePicture(picture, Qt::darkCyan);

             scene.model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(picture)}, AssetModel::ImportMethod::filePicker);
             // The start call above is not awaited, so the case waits here for the probe.
             // Cancelling earlier could hit an import whose upload had not begun and would not
             // exercise the in-flight path.
             QCoro::Task<> starting = scene.probe->waitUntilStarted(deadlineIn(std::chrono::seconds(20)));
             co_await std::move(starting);
             // The notification is polled because its appearance is not tied to the moment the
             // probe sees the upload start.
             QCoro::Task<bool> showing = HostedAssetsViewHarness::waitUntil(
                 [&] { return scene.model->assets().uploadNotifications().uploadNotification().has_value(); });
             Expect::that(co_await std::move(showing), QStringLiteral("no upload notification while the upload is in flight"));
             const UploadNotificationState shown = *scene.model->assets().uploadNotifications().uploadNotification();
             Expect::that(!shown.isComplete, QStringLiteral("the notification shows an upload in flight as complete"));
             Expect::equal(shown.assets.size(), 1, QStringLiteral("assets in the notification"));
             // Rules out an earlier cancellation, so the one awaited below can be put down to the
             // explicit cancel call.
             Expect::that(!scene.probe->cancelled, QStringLiteral("the upload was cancelled before the user asked"));

             QCoro::Task<> cancelling = scene.model->imports().cancelCurrentUserInitiatedAssetUpload();
             co_await std::move(cancelling);
             QCoro::Task<> ending = scene.probe->waitUntilCancelled(deadlineIn(std::chrono::seconds(20)));
             co_await std::move(ending);
             Expect::that(!scene.model->assets().uploadNotifications().uploadNotification(),
                          QStringLiteral("the notification is still shown after the cancel"));
             Expect::that(!scene.model->imports().isUserInitiatedAssetUploadInProgress(), QStringLiteral("the upload is still in progress"));
             // This checks the project in memory; the reload that follows checks the stored one.
             // An asset left behind in either place alone would still be caught.
             Expect::equal(scene.model->project()->draft.timeline.assets.size(), 0, QStringLiteral("assets in the open project"));

             QCoro::Task<Project> reading = scene.manager->loadProject(projectID, false, std::nullopt);
             const Project reopened = co_await std::move(reading);
             Expect::equal(reopened.draft.timeline.assets.size(), 0, QStringLiteral("assets in the project on disk"));
             // The import was given a file outside the project, and undoing it must not remove
             // that source.
             Expect::that(QFile::exists(picture), QStringLiteral("the user's own file is gone"));
         }},
        {QStringLiteral("testClosingTheEditorMidUploadCancelsItAndNothingIsSavedAfter"),
         []() -> QCoro::Task<> {
             NotificationScene scene;
             QCoro::Task<QUuid> opening = scene.openProject(QStringLiteral("IngestionSim-UploadClose"));
             co_await std::move(opening);
             QTemporaryDir sources;
             const QString picture = sources.filePath(QStringLiteral("pier.png"));
             ProjectViewModelSuiteSupport::writePicture(picture, Qt::darkCyan);
             scene.model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(picture)}, AssetModel::ImportMethod::filePicker);
             QCoro::Task<> starting = scene.probe->waitUntilStarted(deadlineIn(std::chrono::seconds(20)));
             co_await std::move(starting);

             // A QPointer does not own its object and turns null when the object is destroyed, so
             // it can watch the model without keeping it alive.
             const QPointer<ProjectViewModel> watched = scene.model.get();
             // The scene's pointer is dropped while the upload is still held. If running work kept
             // a strong reference, the model would survive this line and the next check would
             // fail.
             scene.model.reset();
             Expect::that(watched.isNull(), QStringLiteral("the view model outlived its last owner"));
             QCoro::Task<> ending = scene.probe->waitUntilCancelled(deadlineIn(std::chrono::seconds(10)));
             co_await std::move(ending);
             Expect::that(scene.probe->cancelled, QStringLiteral("the upload went on after the editor closed"));
             // The baseline is taken after the upload has ended, so saves made up to then are
             // allowed. With 2 saves counted here, a late third one would fail the comparison
             // below.
             const int savesAtClose = scene.saves.count;
             // Whatever the closed view model left running has ended and what it queued has run: a
             // save it still made would have been counted by then.
             QCoro::Task<bool> settling = Expect::backgroundWorkSettled();
             co_await std::move(settling);
             Expect::equal(scene.saves.count, savesAtClose, QStringLiteral("saves after the view model went"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
