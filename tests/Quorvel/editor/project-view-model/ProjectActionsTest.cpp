/*
 * Runs the actions a user starts on a project (uploads, photo imports, video export, a new
 * project) and checks the assets, notices, log lines and toolbar errors they leave. The configure
 * hook puts in a scripted export and a photo library that reads a scratch folder, and the tests
 * steer both through the fixture's members. Upload tests start a batch and turn the event loop
 * until it ends, or hold or cancel it midway to look at the state in between. Failures are
 * provoked on purpose by content hash, by a flag or by a throwing saver.
 */
#include "AssetLifecycleTestKit.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/project-view-model/VideoExportOperations.h"
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"
#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/CancelledError.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QScopeGuard>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;
using Flow = AssetUploadPipeline::UploadFlow;

namespace {

// The user's export stands in here for the export engine of the editor: it records what it was
// asked to write and answers as told.
struct ScriptedVideoExport : VideoExportOperationsServicing {
    // An empty optional plays the user who cancels the prompt.
    std::optional<QString> destination = QStringLiteral("/exports/out.mp4");
    bool fail = false;
    QList<ExportRequest> requests;
    QCoro::Task<std::optional<QString>> chooseExportDestination() override { co_return destination; }
    // The request is recorded before fail is looked at, so a failed export counts in requests too.
    // The throw happens inside a coroutine, so it reaches whoever awaits the task and not the
    // plain call. The parameter is taken by value, which gives the coroutine its own copy.
    QCoro::Task<QUrl> exportVideo(ExportRequest request) override
    {
        requests.append(request);
        if (fail)
            throw std::runtime_error("Video export failed.");
        co_return QUrl::fromLocalFile(request.destination);
    }
};

class ProjectActionsTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    void configure(ProjectViewModel::Services &services) override
    {
        // The service set shares this object with the fixture, so a test can change destination or
        // fail after the model is built and read the requests it received.
        services.videoExport = videoExport;
        services.photoLibrary = std::make_shared<PhotoLibrary>(photoFolder.path());
    }
    void TearDown() override
    {
        // The setting lives in the process-wide defaults. Removing it here rather than in the test
        // also covers a test that stops early at an ASSERT, and it does no harm where the key was
        // never set.
        UserDefaults::standard()->remove(PhotoLibrary::authorizationSettingKey);
        AssetLifecycleFixture::TearDown();
    }
    static QString alreadyInProgress()
    {
        return QStringLiteral("An asset upload is already in progress. Cancel the current upload before starting a new one.");
    }
    // All four checkpoints must be set; an asset that was uploaded but not finalized does not
    // count as ready.
    static bool ready(const AssetModel &asset)
    {
        const AssetModel::RuntimeCheckpointState &state = asset.runtimeCheckpointState;
        return state.converted && state.uploaded && state.preprocessed && state.finalized;
    }
    // The operation's work: admission, then waiting for the cancellation that ends it.
    static QCoro::Task<> untilCancelled(CancellationToken token)
    {
        // The callback keeps its own copy of cancelled while the coroutine waits on the local one,
        // so this relies on copies sharing one state.
        OneShot<> cancelled;
        // The registration is a named local so that it stays in the coroutine's frame for the
        // whole wait and the callback is still registered when the cancellation comes.
        const CancellationRegistration registration(token, [cancelled] { cancelled.resume(); });
        co_await cancelled.wait();
        // Ending with the exception makes the operation finish as cancelled; a plain return would
        // look like work that completed.
        throw CancelledError();
    }
    // Lays the clips end to end on a single Main track, with one new asset for each. Clips of 8 s
    // and 22 s start at 0 and 8 and give a draft of 30 s. The seconds go into the segments without
    // opening a file, so a path may name a file that does not exist or one of another length.
    Draft draftWithVideo(const QList<std::pair<QString, double>> &clips)
    {
        Draft draft = openProject.draft;
        TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"));
        double start = 0;
        for (const auto &[path, seconds] : clips) {
            AssetModel fields;
            fields.assetKey = QUuid::createUuid();
            fields.fileURL = QUrl::fromLocalFile(path);
            fields.type = AssetModelType::video;
            draft.timeline.assets.append(AssetModel::make(fields));
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.type = AssetModelType::video;
            segment.trackName = QStringLiteral("Main");
            segment.targetStart = start;
            segment.duration = seconds;
            segment.assetKey = fields.assetKey;
            track.segments.append(SegmentModel::make(segment));
            start += seconds;
        }
        // The tracks are replaced, while the assets above were appended to those the open draft
        // already had.
        draft.timeline.tracks = {track};
        draft.duration = start;
        return draft;
    }

    std::shared_ptr<ScriptedVideoExport> videoExport = std::make_shared<ScriptedVideoExport>();
    quorvel::testing::ScratchDir photoFolder;
};

TEST_F(ProjectActionsTest, ASecondUserUploadIsRefusedWhileTheFirstRuns)
{
    model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(image(QStringLiteral("first.png")))},
                                         AssetModel::ImportMethod::filePicker);
    // The batch id is there as soon as the call returns, before the event loop has turned, so the
    // second start is sure to meet a running batch.
    const std::optional<QUuid> batch = model->imports().userInitiatedAssetUploadBatchId();
    ASSERT_TRUE(batch);
    EXPECT_EQ(model->imports().userInitiatedAssetUploadLabel(), QStringLiteral("urls:file_picker"));
    model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(image(QStringLiteral("second.png")))},
                                         AssetModel::ImportMethod::dragDrop);
    EXPECT_EQ(model->errors().toolbarErrorDescription(), alreadyInProgress());
    EXPECT_EQ(model->imports().userInitiatedAssetUploadBatchId(), batch) << "the running batch goes on";

    ASSERT_TRUE(processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }, 60s));
    // One asset shows that second.png was dropped with the refusal and not queued behind the first
    // batch.
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_TRUE(ready(projectAssets()[0]));
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Assets ready!"));
    EXPECT_FALSE(model->imports().userInitiatedAssetUploadBatchId());
    EXPECT_FALSE(model->imports().userInitiatedAssetUploadLabel());
    // Tried only after the first batch has ended, so a missing id comes from the empty list and
    // not from another refusal.
    model->imports().startUserInitiatedAssetUpload({}, AssetModel::ImportMethod::filePicker);
    EXPECT_FALSE(model->imports().userInitiatedAssetUploadBatchId()) << "an empty list starts nothing";
}

TEST_F(ProjectActionsTest, AUserBatchWithOneFailedAssetFinishesTheOthers)
{
    // The three sizes differ so that the files differ in content. The failure below is chosen by
    // content hash, and an equal picture would fail along with the broken one.
    const QString good = image(QStringLiteral("good.png"), QSize(40, 20));
    const QString broken = image(QStringLiteral("broken.png"), QSize(20, 40));
    const QString alsoGood = image(QStringLiteral("also-good.png"), QSize(30, 30));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The upload to fail is named by the MD5 of the file's bytes in lowercase hex, so the key can
    // be worked out here before the upload starts.
    failingUploadKeys.insert(QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));

    model->imports().startUserInitiatedAssetUpload({QUrl::fromLocalFile(good), QUrl::fromLocalFile(broken), QUrl::fromLocalFile(alsoGood)},
                                         AssetModel::ImportMethod::filePicker);
    ASSERT_TRUE(processEventsUntil([&] { return !model->imports().isUserInitiatedAssetUploadInProgress(); }, 60s));

    QStringList readyNames;
    for (const AssetModel &asset : projectAssets())
        if (ready(asset))
            readyNames.append(QFileInfo(asset.filePath()).fileName());
    // The order in which the assets come out is not what is tested, so the names are sorted before
    // they are compared.
    readyNames.sort();
    EXPECT_EQ(readyNames, (QStringList{QStringLiteral("also-good.png"), QStringLiteral("good.png")}));
    for (const QString &name : readyNames)
        EXPECT_TRUE(QFileInfo(assetsFolder() + QStringLiteral("/image/") + name).isFile()) << name.toStdString();
}

TEST_F(ProjectActionsTest, AViewModelDestroyedWhileAnImportUploadsEndsTheImportWithIt)
{
    // With the gate in place an upload that has begun stays unfinished until resume is called,
    // which leaves time to destroy the model in the middle.
    uploadGate.emplace();
    bool gone = false;
    int reportsAfterTeardown = 0;
    // A QCoro task runs as soon as it is created, so the import is under way without being
    // awaited; the handle is kept to see how it ends. The callback adds 1 only for reports that
    // arrive once gone is set, so progress before the teardown does not count.
    QCoro::Task<QList<AssetModel>> importing =
        model->imports().importFiles({QUrl::fromLocalFile(image(QStringLiteral("held.png")))}, AssetModel::ImportMethod::filePicker,
                           [&](double) { reportsAfterTeardown += gone ? 1 : 0; }, Flow::user, true, std::nullopt, 0.0, 1.0);
    // A recorded key shows that the import has reached its upload; destroying the model earlier
    // would test another moment.
    ASSERT_TRUE(processEventsUntil([&] { return !uploadedKeys.isEmpty(); }, 30s));

    // The weak pointer tells whether reset dropped the last owner. A coroutine holding a shared
    // pointer to the model across its wait would keep it from expiring.
    const std::weak_ptr<ProjectViewModel> watched = model;
    model.reset();
    gone = true;
    EXPECT_TRUE(watched.expired()) << "no waiting coroutine keeps the view model alive";
    EXPECT_TRUE(importing.isReady()) << "the import's wait ends inside the teardown";
    // The task is moved into the check, so importing must not be used after this line.
    EXPECT_TRUE(quorvel::testing::taskError<CancelledError>(std::move(importing)));

    // The upload the view model stopped waiting for ends on its own and reports to nobody.
    uploadGate->resume();
    ASSERT_TRUE(processEventsUntil([&] { return uploadsReleased == 1; }, 30s));
    // One more turn of the loop gives a late progress report the chance to run before the count is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(reportsAfterTeardown, 0);
}

// The operation stays open in untilCancelled, so the cancellation finds one ready asset and one
// unfinished asset, whatever the speed of real uploads.
TEST_F(ProjectActionsTest, CancellingABatchKeepsItsReadyAssetAndRemovesTheRest)
{
    // The operation fills this by reference. It is declared outside because the checks after the
    // cancellation need the keys of both assets.
    QList<AssetModel> admitted;
    ASSERT_TRUE(model->imports().startUserInitiatedUploadOperation(QStringLiteral("test"), [&](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<QList<AssetModel>> admitting = model->assets().admitAssetsFromURLs(
            {QUrl::fromLocalFile(image(QStringLiteral("done.png"))), QUrl::fromLocalFile(image(QStringLiteral("pending.png"), QSize(8, 8)))},
            AssetModel::ImportMethod::filePicker, {}, std::nullopt, {0.0, 1.0}, std::nullopt, Flow::user, token);
        admitted = co_await std::move(admitting);
        // The first asset has come all the way; the second is still on its way.
        model->mutateProjectInMemory([key = admitted[0].assetKey](Project &project) {
            // Setting the four checkpoints by hand makes this asset ready in the sense of ready().
            // The other one is left as admission made it.
            for (AssetModel &asset : project.draft.timeline.assets)
                if (asset.assetKey == key)
                    asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
        });
        QCoro::Task<> waiting = untilCancelled(token);
        co_await std::move(waiting);
    }));
    ASSERT_TRUE(processEventsUntil([&] { return projectAssets().size() == 2; }, 30s));
    // A second operation is turned down with false while the first is waiting. The toolbar text
    // this refusal leaves is the one compared at the end of the test.
    EXPECT_FALSE(model->imports().startUserInitiatedUploadOperation(QStringLiteral("again"), [](CancellationToken) -> QCoro::Task<> { co_return; }));

    runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    ASSERT_EQ(projectAssets().size(), 1);
    EXPECT_EQ(projectAssets()[0].assetKey, admitted[0].assetKey);
    // The unfinished asset leaves the timeline but is kept among the deleted ones, under its own
    // key.
    EXPECT_TRUE(model->project()->deletedAssets.contains(admitted[1].assetKey));
    EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification());
    EXPECT_FALSE(model->imports().isUserInitiatedAssetUploadInProgress());
    EXPECT_EQ(model->errors().toolbarErrorDescription(), alreadyInProgress()) << "only the refusal; a cancellation is no error";
}

TEST_F(ProjectActionsTest, PhotosItemsAreExportedThenAdmittedAsPhotoLibraryAssets)
{
    UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("authorized"));
    QJsonArray items;
    for (const QString &name : {QStringLiteral("IMG_0001.png"), QStringLiteral("IMG_0002.png")}) {
        // Each picture is copied into the library's folder and listed in the index under the same
        // name, once as identifier and once as file, so an entry leads to its picture.
        QFile::copy(image(name), photoFolder.filePath(name));
        items.append(QJsonObject{{QStringLiteral("localIdentifier"), name},
                                 {QStringLiteral("mediaType"), QStringLiteral("image")},
                                 {QStringLiteral("resources"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("photo")},
                                                                                      {QStringLiteral("originalFilename"), name},
                                                                                      {QStringLiteral("file"), name}}}}});
    }
    QFile index(photoFolder.filePath(PhotoLibrary::indexFileName));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QJsonDocument(QJsonObject{{QStringLiteral("assets"), items}}).toJson());
    // Closing writes out what is still buffered; the library created on the next line reads the
    // index from disk.
    index.close();
    // This is a second library object on the same folder as the one configure gave to the model.
    // It serves only to get the picked items.
    const QList<PhotoAsset> picked = PhotoLibrary(photoFolder.path()).fetchAssets({});
    ASSERT_EQ(picked.size(), 2);

    QList<double> progress;
    const QList<AssetModel> imported = runTask(model->imports().admitPhotoLibraryAssetsAndRunLifecycle(
        picked, [&](double value) { progress.append(value); }, Flow::user, std::nullopt));
    ASSERT_EQ(imported.size(), 2);
    for (const AssetModel &asset : imported) {
        EXPECT_EQ(asset.importMethod, AssetModel::ImportMethod::photoLibrary);
        EXPECT_TRUE(ready(asset));
    }
    // Checked on its own because an empty list also counts as sorted and would pass the next line.
    EXPECT_FALSE(progress.isEmpty());
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend())) << "the overall progress never goes back";
    EXPECT_EQ(tracker().step1Progress(), 1.0);

    // The same picked items are used again, so the refusal comes from the changed permission and
    // not from the items.
    UserDefaults::standard()->set(PhotoLibrary::authorizationSettingKey, QStringLiteral("denied"));
    EXPECT_TRUE(quorvel::testing::taskError<UserPhotoLibraryService::ServiceError>(
        model->imports().admitPhotoLibraryAssetsAndRunLifecycle(picked, {}, Flow::user, std::nullopt)));
    EXPECT_EQ(model->assets().uploadNotifications().uploadNotification()->statusText, QStringLiteral("Import failed. Please retry."));
}

TEST_F(ProjectActionsTest, AnUploadLineKeepsAFileNameHoldingAPercentSignAndEndsWithItsCaller)
{
    // The debug argument is in force only around the call and is reset before the log is read, so
    // later steps run without it.
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-assets"});
    // "%1" is a place marker to QString::arg. Text put through a further arg call would have it
    // replaced, so this file name shows whether the message is kept as it is.
    model->imports().logUserAssetUpload(QStringLiteral("Admitting 100%1 off.mov"), "admitFiles", 42);
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    const QString log = quorvel::testing::loggedText();
    // No batch is running, which is why the prefix reads none and nil.
    const qsizetype at = log.indexOf(QStringLiteral("[batch=none][label=nil] Admitting 100%1 off.mov | project="));
    ASSERT_GE(at, 0) << log.toStdString();
    // Cut at the first line break, so the check on the ending looks at this log line and not at
    // the end of the whole log.
    const QString line = log.mid(at).section(u'\n', 0, 0);
    EXPECT_TRUE(line.endsWith(QStringLiteral(" (admitFiles:42)"))) << line.toStdString();

    // The flow's own lines name the function they are written in, also from inside its tasks.
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-assets"});
    // With no upload in progress the cancel takes its early way out and logs that it ignores the
    // call. The check below stops at the colon after the function name, so the line number may
    // change freely.
    quorvel::testing::runTask(model->imports().cancelCurrentUserInitiatedAssetUpload());
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    const QString cancelled = quorvel::testing::loggedText();
    const qsizetype ignoring = cancelled.indexOf(QStringLiteral("isUserInitiatedAssetUploadInProgress=false; ignoring."));
    ASSERT_GE(ignoring, 0) << cancelled.toStdString();
    EXPECT_TRUE(cancelled.mid(ignoring).section(u'\n', 0, 0).contains(QStringLiteral(" (cancelCurrentUserInitiatedAssetUpload:")))
        << cancelled.mid(ignoring).section(u'\n', 0, 0).toStdString();
}

TEST_F(ProjectActionsTest, TheHEVCRuleNeedsAThirdOfTheVideoTimeAndEightSeconds)
{
    // HEVC by extension needs no file; other files are judged by their first video track; a
    // missing file is no HEVC.
    const QString hevc = sources.filePath(QStringLiteral("clip.H265"));
    const QString h264 = quorvel::testing::makeClip(sources.filePath(QStringLiteral("plain.mp4")), 64, 48, 1.0);
    const QString missing = sources.filePath(QStringLiteral("gone.mov"));
    const QString pattern = QStringLiteral("testsrc=size=64x48:rate=10:duration=1");
    const QString hevcMovie = quorvel::testing::makeClip(sources.filePath(QStringLiteral("phone.mov")), 64, 48, 1.0, 10,
                                                         {QStringLiteral("-c:v"), QStringLiteral("libx265"),
                                                          QStringLiteral("-tag:v"), QStringLiteral("hvc1")});
    // An H.264 picture first and an HEVC one second: what plays is the first.
    const QString hevcSecond = sources.filePath(QStringLiteral("two-angles.mov"));
    quorvel::testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), pattern,
                                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), pattern,
                                 QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:v"),
                                 QStringLiteral("-c:v:0"), QStringLiteral("libx264"), QStringLiteral("-c:v:1"),
                                 QStringLiteral("libx265"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), hevcSecond});
    struct Case {
        const char *name;
        QList<std::pair<QString, double>> clips;
        bool warns;
    };
    // The numbers trace both limits. 10 of 20 s is half and above 8 s, so it warns. 7 of 7 s is
    // everything but under 8 s. 8 of 30 s reaches 8 s but is about 27 percent, under a third. The
    // movies made above last 1 s while their segments say 10, so the time counted is that of the
    // segments.
    const QList<Case> cases{
        {"half of 20 s", {{hevc, 10}, {h264, 10}}, true},
        {"all of 7 s", {{hevc, 7}}, false},
        {"8 of 30 s", {{hevc, 8}, {missing, 22}}, false},
        {"no HEVC", {{h264, 10}}, false},
        {"an HEVC movie by its content", {{hevcMovie, 10}, {h264, 10}}, true},
        {"HEVC only in a second video track", {{hevcSecond, 10}, {h264, 10}}, false},
    };
    for (const Case &c : cases) {
        // Adds the name of the case to a failure message, since all cases fail on the same line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTask(DraftVideoExport::hasSignificantHEVCContent(draftWithVideo(c.clips))), c.warns);
    }
}

TEST_F(ProjectActionsTest, TheExportShowsItsNoticeAndExpectsThreeTimesLongerForHEVC)
{
    Project withVideo = openProject;
    // The extension alone makes this HEVC, so no file is needed. The 90 s expected below are three
    // times 30.
    withVideo.draft = draftWithVideo({{sources.filePath(QStringLiteral("a.hevc")), 10}});
    model->setCurrentProject(withVideo);
    runTask(model->videoExport().exportDraftToVideo());
    ASSERT_EQ(videoExport->requests.size(), 1);
    EXPECT_EQ(videoExport->requests[0].destination, QStringLiteral("/exports/out.mp4"));
    EXPECT_EQ(videoExport->requests[0].parallelWorkers, 4);
    EXPECT_EQ(model->videoExport().progress().expectedTotalSeconds(), 90);
    EXPECT_EQ(model->videoExport().progress().progressValue(), 1.0);
    ASSERT_TRUE(model->videoExport().exportNotification());
    EXPECT_EQ(model->videoExport().exportNotification()->statusText, QStringLiteral("Export complete! 🎉"));
    EXPECT_FALSE(model->videoExport().isExportingVideo());
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("export_draft_started")));

    // The project and the destination stay as they were, so the flag alone makes the difference to
    // the export that worked.
    videoExport->fail = true;
    runTask(model->videoExport().exportDraftToVideo());
    EXPECT_EQ(model->videoExport().exportNotification()->statusText, QStringLiteral("Export failed. Please retry."));
    EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("Video export failed."));
    EXPECT_FALSE(model->videoExport().isExportingVideo());

    // A cancelled prompt changes nothing; without a project or editor there is nothing to export.
    videoExport->destination.reset();
    runTask(model->videoExport().exportDraftToVideo());
    model->setCurrentProject(std::nullopt);
    videoExport->destination = QStringLiteral("/exports/other.mp4");
    runTask(model->videoExport().exportDraftToVideo());
    // The two are the export that worked and the one that failed. Neither the cancelled prompt nor
    // the call without a project reached the export service.
    EXPECT_EQ(videoExport->requests.size(), 2);
    EXPECT_FALSE(model->videoExport().isExportingVideo());
}

TEST_F(ProjectActionsTest, ANewProjectHoldsOneUntypedTrackAndFailuresReachTheToolbar)
{
    QStringList systemLines;
    SystemLog::setObserver([&systemLines](const QString &text) { systemLines.append(text); });
    // The observer refers to a local list, so it has to be taken off on every way out of the test,
    // including a failed ASSERT.
    const auto stopObserving = qScopeGuard([] { SystemLog::setObserver({}); });
    EditorStore store;
    model->attachEditorStore(&store);
    // Two tracks are put in beforehand, so the single untyped one found later shows that the store
    // was really reset.
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), std::nullopt, QStringLiteral("old")),
                     TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"))});
    runTask(model->imports().startNewProject(QStringLiteral("Fresh")));
    ASSERT_TRUE(model->project());
    EXPECT_EQ(model->project()->draft.name, QStringLiteral("Fresh"));
    ASSERT_EQ(store.tracks().size(), 1);
    EXPECT_FALSE(store.tracks()[0].type);
    EXPECT_EQ(store.tracks()[0].trackName, QStringLiteral("track"));
    EXPECT_FALSE(model->errors().toolbarErrorDescription());
    // The watcher has to move along with the new project, otherwise it would go on looking at the
    // folder of the one before.
    EXPECT_EQ(model->opening().workspaceAssetWatcher().watchedProjectId(), model->project()->id);
    // The store is a local of this test, so the model lets go of it before the failures below and
    // before the scope ends.
    model->attachEditorStore(nullptr);
    // The action's lines go to the system log, never into the application log a user sends.
    EXPECT_TRUE(systemLines.contains(QStringLiteral("[ProjectFlows] startNewProject invoked with name: Fresh")));
    EXPECT_TRUE(systemLines.contains(QStringLiteral("[ProjectFlows] startNewProject completed reset for Fresh")));
    EXPECT_FALSE(quorvel::testing::loggedText().contains(QStringLiteral("startNewProject")));

    // Saves that go through the saver now throw. The toolbar is expected to show the general
    // sentence for this action and not "disk full".
    saver.failWith = [](const Project &) { throw std::runtime_error("disk full"); };
    // Copied before the failing call, so that the comparison does not read the model against
    // itself.
    const QUuid open = model->project()->id;
    runTask(model->imports().startNewProject(QStringLiteral("Never")));
    EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("Failed to create a new project for this action."));
    EXPECT_EQ(model->project()->id, open) << "the open project stays";
    EXPECT_TRUE(model->autosave().autosaveEnabled());

    // With no project open the copy has nothing to work from: the result is empty and the toolbar
    // gets its own message for this case.
    model->setCurrentProject(std::nullopt);
    EXPECT_FALSE(runTask(model->imports().copyCurrentProjectAsNewProject(QStringLiteral("Copy"))));
    EXPECT_EQ(model->errors().toolbarErrorDescription(), QStringLiteral("No active project is available."));
}

} // namespace
