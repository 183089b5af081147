/*
 * Runs the asset upload pipeline's stages over scripted doubles and checks results, call counts
 * and failure texts. Shared helpers write scratch files, build a pipeline without retry delays and
 * count what its hooks do. The upload and preprocessing cases script a number of failures and
 * compare it with the attempts made. The finalisation case uses real files in a fresh project
 * workspace, and the last case holds an upload at a gate while the stage runs in a task scope.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"
#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// A user's file in a scratch folder, not yet uploaded.
AssetModel scratchUpload(const QTemporaryDir &folder, const QString &name, AssetModelType type)
{
    // The asset refers to a path inside the caller's temporary folder, which is deleted with the
    // QTemporaryDir, so the folder has to outlive each use of the file.
    const QString path = folder.filePath(name);
    QFile file(path);
    // The name is appended to the filler, so files with different names also differ in content.
    // For "a.png" that makes 2048 + 5 = 2053 bytes.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(2048, 'q') + name.toUtf8()) < 0)
        throw std::runtime_error("the scratch file could not be written");
    AssetModel fields;
    // A fresh key per call lets the doubles script and count by asset, even for files of the same
    // type.
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    fields.importMethod = AssetModel::ImportMethod::filePicker;
    return AssetModel::make(fields);
}

// Without a preprocessing argument that service stays null, so cases that reach the preprocessing
// step have to pass one.
AssetUploadPipeline pipelineOver(std::shared_ptr<GCSFileUploading> upload,
                                 std::shared_ptr<AssetPreprocessingServicing> preprocessing = {})
{
    AssetUploadPipeline::Services services;
    services.uploadService = std::move(upload);
    services.preprocessingService = std::move(preprocessing);
    // A zero delay lets the cases that retry run on without waiting between attempts.
    services.retryDelayOverride = 0;
    return AssetUploadPipeline(std::move(services));
}

// Counts how often an asynchronous hook of the pipeline was entered and how often it returned,
// so a case sees that every call it was handed also came to an end.
class AsyncInvocationCounter {
public:
    // Begin and end are marked separately, so begin() minus end() is the number of calls still
    // suspended. One total could not tell a call that was entered from one that finished.
    void markBegin() { ++m_begin; }
    void markEnd() { ++m_end; }
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }

private:
    qint64 m_begin = 0;
    qint64 m_end = 0;
};

// Records the finalisation boundaries the pipeline begins and ends, by session id, and the most
// that were open at once.
class FinalizationBoundaryProbe {
public:
    void begin(const QString &sessionID)
    {
        m_begunSessionIDs.append(sessionID);
        ++m_activeSessionCount;
        // The maximum is taken after the increment, so it includes the session just opened. Begin,
        // end, begin, end leaves it at 1, while two begins in a row raise it to 2.
        m_maxActiveSessionCountValue = std::max(m_maxActiveSessionCountValue, m_activeSessionCount);
    }
    void end(const QString &sessionID)
    {
        // The id is recorded without being matched against the begun ones. A case finds a missing,
        // repeated or reordered end by comparing the two lists.
        m_endedSessionIDs.append(sessionID);
        --m_activeSessionCount;
    }
    const QStringList &begunSessionIDs() const { return m_begunSessionIDs; }
    const QStringList &endedSessionIDs() const { return m_endedSessionIDs; }
    qint64 maxActiveSessionCount() const { return m_maxActiveSessionCountValue; }

private:
    QStringList m_begunSessionIDs;
    QStringList m_endedSessionIDs;
    qint64 m_activeSessionCount = 0;
    qint64 m_maxActiveSessionCountValue = 0;
};

// An exception_ptr gives no direct access to its message, so the exception is thrown again and
// read in the handler. The pointer must not be null, and an exception not derived from
// std::exception passes through to the caller.
QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return QString::fromUtf8(caught.what());
    }
}

} // namespace

// The pipeline's upload and preprocessing steps over scripted services: retries across
// attempts, all-or-nothing batches, partial batches and the preprocessing retries.
std::vector<TestCase> AssetUploadPipelineTests()
{
    return {
        {QStringLiteral("testUploadStageRetriesAScriptedFailure"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const AssetModel clip = scratchUpload(folder, QStringLiteral("clip.mp4"), AssetModelType::video);
             // One failure is scripted for the clip, so the first attempt fails and the second
             // succeeds. That is where the two calls expected below come from.
             const auto upload = std::make_shared<ScriptedUploadService>(QHash<QUuid, qint64>{{clip.assetKey, 1}});
             const AssetUploadPipeline pipeline = pipelineOver(upload);

             // The callback answers true to the question whether to retry; without that consent
             // the scripted failure would end the stage.
             QCoro::Task<AssetModel> uploading = pipeline.runUploadStage(
                 clip, AssetUploadPipeline::UploadFlow::user, {},
                 [](QList<AssetModel>) -> QCoro::Task<bool> { co_return true; }, {});
             const AssetModel uploaded = co_await std::move(uploading);

             Expect::equal(uploaded.gcsUri.value_or(QString()), testCloudURI(clip.assetKey), QStringLiteral("cloud URI"));
             Expect::that(uploaded.runtimeCheckpointState.uploaded, QStringLiteral("the asset is not marked uploaded"));
             Expect::equal(upload->callCount, 2, QStringLiteral("upload calls"));
             // The total and the count for this key must both be 2, which shows that both calls
             // were for the clip.
             Expect::equal(upload->callCountByAssetKey.value(clip.assetKey), 2, QStringLiteral("attempts of the clip"));
         }},
        {QStringLiteral("testAllOrNothingBatchFailsOnTheScriptedAsset"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const AssetModel first = scratchUpload(folder, QStringLiteral("a.png"), AssetModelType::image);
             const AssetModel failing = scratchUpload(folder, QStringLiteral("k.png"), AssetModelType::image);
             // Two failures are scripted for the second file and none for the first, so a single
             // attempt at the second is enough to fail the batch.
             const auto upload = std::make_shared<ScriptedUploadService>(QHash<QUuid, qint64>{{failing.assetKey, 2}});
             const AssetUploadPipeline pipeline = pipelineOver(upload);

             // The exception is kept and examined after the handler. Were the "did not fail" check
             // inside the try block, catch (...) would also take in whatever that check throws.
             std::exception_ptr failure;
             try {
                 // The false argument asks for all or nothing; the partial batch case passes true
                 // and gets its results back instead of an exception.
                 QCoro::Task<QList<AssetModel>> uploading = pipeline.uploadToGCS({first, failing}, false, {}, {});
                 co_await std::move(uploading);
             } catch (...) {
                 failure = std::current_exception();
             }
             Expect::that(bool(failure), QStringLiteral("the batch did not fail"));
             // The text names failure 1, so the error from the first failed attempt has to reach
             // the caller, with the key of the asset that caused it.
             Expect::equal(failureText(failure),
                           QStringLiteral("Injected upload failure 1 for asset ") + uuidText(failing.assetKey),
                           QStringLiteral("failure"));
             Expect::equal(upload->callCountByAssetKey.value(first.assetKey), 1,
                           QStringLiteral("attempts of the asset before the failing one"));
         }},
        {QStringLiteral("testPartialBatchKeepsWhatUploaded"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const AssetModel first = scratchUpload(folder, QStringLiteral("a.wav"), AssetModelType::audio);
             const AssetModel failing = scratchUpload(folder, QStringLiteral("k.wav"), AssetModelType::audio);
             AssetModel alreadyUp = scratchUpload(folder, QStringLiteral("b.wav"), AssetModelType::audio);
             // The URI differs from what testCloudURI gives for this key, so a second upload would
             // show up as a changed value as well as an extra call.
             alreadyUp.gcsUri = QStringLiteral("gs://elsewhere/b.wav");
             const auto upload = std::make_shared<ScriptedUploadService>(QHash<QUuid, qint64>{{failing.assetKey, 5}});
             const AssetUploadPipeline pipeline = pipelineOver(upload);

             QCoro::Task<QList<AssetModel>> uploading = pipeline.uploadToGCS({first, failing, alreadyUp}, true, {}, {});
             // No exception is expected although one asset fails: in a partial batch the failure
             // shows as an asset without a cloud URI.
             const QList<AssetModel> results = co_await std::move(uploading);

             // The failed asset is returned too, and results keep the input order: index 0 is the
             // uploaded file, 1 the failing one and 2 the one that already had a URI.
             Expect::equal(results.size(), 3, QStringLiteral("assets back"));
             Expect::equal(results[0].gcsUri.value_or(QString()), testCloudURI(first.assetKey), QStringLiteral("first URI"));
             Expect::that(!results[1].hasGCSURI(), QStringLiteral("the failed asset got a cloud copy"));
             Expect::equal(results[2].gcsUri.value_or(QString()), QStringLiteral("gs://elsewhere/b.wav"),
                           QStringLiteral("an uploaded asset's URI"));
             // Absence from the map is a stricter finding than a result that looks right: no
             // upload call at all was recorded for this key.
             Expect::that(!upload->callCountByAssetKey.contains(alreadyUp.assetKey),
                          QStringLiteral("an uploaded asset was sent again"));
             // scratchUpload names no MIME type itself, so "audio/wav" has to be worked out from
             // the file along the way.
             Expect::equal(results[0].mimeType.value_or(QString()), QStringLiteral("audio/wav"), QStringLiteral("MIME type"));
         }},
        {QStringLiteral("testPreprocessingFailsUntilTheScriptedCallsAreSpent"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             AssetModel still = scratchUpload(folder, QStringLiteral("beach.png"), AssetModelType::image);
             // The asset is given a cloud URI by hand, which lets the case go straight to
             // preprocessing without running an upload stage first.
             still.gcsUri = testCloudURI(still.assetKey);
             // The service fails its first call and then succeeds, so the case makes two separate
             // calls on the same pipeline.
             const auto preprocessing = std::make_shared<ScriptedPreprocessingService>(1);
             const AssetUploadPipeline pipeline = pipelineOver(std::make_shared<ScriptedUploadService>(), preprocessing);

             // Stays empty if the first call does not throw, and the comparison below then fails,
             // so no separate flag is needed.
             QString firstFailure;
             try {
                 QCoro::Task<std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>> first =
                     pipeline.preprocessWithResults({still}, AssetUploadPipeline::UploadFlow::user, nullptr, {});
                 co_await std::move(first);
             } catch (const std::exception &error) {
                 firstFailure = QString::fromUtf8(error.what());
             }
             // The service's own message arrives behind a prefix, so the cause stays readable in
             // what the caller sees.
             Expect::equal(firstFailure, QStringLiteral("Asset preprocessing failed: Injected preprocessing failure 1"),
                           QStringLiteral("first call"));

             QHash<QUuid, QString> preferredNames;
             QCoro::Task<std::pair<QList<AssetModel>, QList<AssetPreprocessingResult>>> second =
                 pipeline.preprocessWithResults({still}, AssetUploadPipeline::UploadFlow::user, &preferredNames, {});
             const auto [assets, results] = co_await std::move(second);
             // Two service calls for two pipeline calls: the first failed without trying again by
             // itself, or the count would be higher and the scripted failure already spent.
             Expect::equal(preprocessing->callCount, 2, QStringLiteral("preprocessing calls"));
             Expect::equal(results.size(), 1, QStringLiteral("results"));
             // The double builds its summary from the file name, which ties the result to this
             // asset along with the key checked next.
             Expect::equal(results.first().summary.value_or(QString()), QStringLiteral("summary-beach.png"),
                           QStringLiteral("summary"));
             Expect::equal(results.first().assetKey.value_or(QString()), uuidText(still.assetKey), QStringLiteral("key"));
             Expect::equal(assets.size(), 1, QStringLiteral("assets back"));
         }},
        {QStringLiteral("testFinalizationBoundariesEndOnEveryAttemptOneAtATime"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const AssetModel still = scratchUpload(folder, QStringLiteral("beach.png"), AssetModelType::image);
             // A new id gives the case a workspace directory of its own, so the file names it
             // plants cannot clash with those of another project.
             const QUuid projectId = QUuid::createUuid();
             const QString images = AppDataPaths::workspaceDirectory(projectId) + QStringLiteral("/assets/image");
             // Registered before the directory is created, so a failure further down still leaves
             // the removal in place. The path is captured by value because the teardown does not
             // run inside this scope.
             TestContext::current().addTearDown([workspace = AppDataPaths::workspaceDirectory(projectId)]() -> QCoro::Task<> {
                 QDir(workspace).removeRecursively();
                 co_return;
             });
             // The first plan reserves a name a file took meanwhile: that attempt fails and the
             // retry finalises under the asset's own name.
             QDir().mkpath(images);
             QFile taken(images + QStringLiteral("/taken.png"));
             Expect::that(taken.open(QIODevice::WriteOnly) && taken.write("x") == 1, QStringLiteral("the taken file"));
             taken.close();
             int plans = 0;
             // The counter is raised before it is compared, so plan 1 resolves to "taken.png" and
             // plan 2, like later ones, to "beach.png". It is captured by reference and must
             // outlive the stage, which is awaited in this same scope.
             const AssetUploadPipeline::ReservePlan reserve = [&plans](QList<AssetModel> assets) -> QCoro::Task<FinalizationPlan> {
                 FinalizationPlan plan;
                 plan.assets = assets;
                 plan.resolvedFileNamesByAssetKey.insert(assets.first().assetKey,
                                                         ++plans == 1 ? QStringLiteral("taken.png") : QStringLiteral("beach.png"));
                 co_return plan;
             };
             const auto boundaries = std::make_shared<FinalizationBoundaryProbe>();
             const AssetUploadPipeline::AcquireFinalizePermit permit =
                 [boundaries]() -> QCoro::Task<AssetUploadPipeline::FinalizationBoundarySession> {
                 // The id comes from the number already begun: with none it is "finalize-1", and
                 // after one "finalize-2". It is worked out before begin() appends to that list.
                 const QString sessionID = QStringLiteral("finalize-%1").arg(boundaries->begunSessionIDs().size() + 1);
                 boundaries->begin(sessionID);
                 // The session carries the closure that ends its boundary. It captures its own id,
                 // so an end is recorded for the right session even if another has begun since.
                 co_return AssetUploadPipeline::FinalizationBoundarySession{[boundaries, sessionID] { boundaries->end(sessionID); }};
             };
             const auto retries = std::make_shared<AsyncInvocationCounter>();
             // The answer is held back until posted events have run, so the hook really suspends.
             // A stage that did not wait for it could show a question asked but not yet answered.
             const AssetUploadPipeline::ShouldRetry retry = [retries](QList<AssetModel>) -> QCoro::Task<bool> {
                 retries->markBegin();
                 QCoro::Task<> turning = Expect::postedEventsRun();
                 co_await std::move(turning);
                 retries->markEnd();
                 co_return true;
             };
             const AssetUploadPipeline pipeline = pipelineOver(std::make_shared<ScriptedUploadService>());

             QCoro::Task<AssetModel> finalizing = pipeline.runFinalizeStage(
                 still, AssetUploadPipeline::UploadFlow::user, projectId, std::nullopt, reserve, nullptr, permit, retry, {});
             const AssetModel finalized = co_await std::move(finalizing);

             // Canonical paths resolve symbolic links, so two spellings of the same file compare
             // equal, as when the data folder is reached through a link.
             Expect::equal(QFileInfo(finalized.filePath()).canonicalFilePath(),
                           QFileInfo(images + QStringLiteral("/beach.png")).canonicalFilePath(), QStringLiteral("final file"));
             const QStringList sessions{QStringLiteral("finalize-1"), QStringLiteral("finalize-2")};
             // Two attempts give two sessions. The failed first attempt must end its boundary too,
             // and in the same order, or the ended list would differ from the begun one.
             Expect::equal(boundaries->begunSessionIDs(), sessions, QStringLiteral("boundaries begun"));
             Expect::equal(boundaries->endedSessionIDs(), sessions, QStringLiteral("boundaries ended"));
             // A maximum of 1 means the first boundary was closed before the retry opened the
             // second; matching lists alone would not show that.
             Expect::equal(boundaries->maxActiveSessionCount(), 1, QStringLiteral("boundaries open at once"));
             Expect::equal(retries->begin(), 1, QStringLiteral("retry questions asked"));
             Expect::equal(retries->end(), 1, QStringLiteral("retry questions answered"));
         }},
        {QStringLiteral("testAHeldUploadKeepsTheStageInFlightUntilReleased"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const AssetModel clip = scratchUpload(folder, QStringLiteral("held.mp4"), AssetModelType::video);
             const auto upload = std::make_shared<GatedUploadService>(testCloudURI);
             const AssetUploadPipeline pipeline = pipelineOver(upload);
             // Stays empty until the stage returns, so it serves both as the result and as the
             // sign that the stage has ended.
             std::optional<AssetModel> uploaded;
             TaskScope stage;
             // The stage runs in the scope without being awaited, because awaiting it here would
             // wait for a gate that this same case opens further down.
             stage.start([&]() -> QCoro::Task<> {
                 // Retries are refused, so the success checked at the end has to come from the one
                 // held attempt.
                 QCoro::Task<AssetModel> uploading = pipeline.runUploadStage(
                     clip, AssetUploadPipeline::UploadFlow::user, {},
                     [](QList<AssetModel>) -> QCoro::Task<bool> { co_return false; }, stage.token());
                 uploaded = co_await std::move(uploading);
             });
             // Reaching the gate takes some turns of the event loop. The state is asserted after
             // the wait, so a wait that ran out shows as an upload not held.
             QCoro::Task<bool> holding = AssetsViewDiagnosticsSupport::HostedAssetsViewHarness::waitUntil(
                 [&] { return upload->isHeld(clip.assetKey); });
             co_await std::move(holding);
             Expect::that(upload->isHeld(clip.assetKey), QStringLiteral("the upload is not held at its gate"));
             // This has to be checked before the release, as afterwards a finished stage would be
             // the right outcome.
             Expect::that(!uploaded, QStringLiteral("the stage ended while its upload was held"));
             Expect::that(upload->release(clip.assetKey), QStringLiteral("the gate could not be released"));
             // Releasing the gate does not finish the stage on the spot; its coroutine still has
             // to resume and store the result, so that is polled as well.
             const bool done = co_await AssetsViewDiagnosticsSupport::HostedAssetsViewHarness::waitUntil(
                 [&] { return uploaded.has_value(); });
             Expect::that(done, QStringLiteral("the stage did not end after the release"));
             Expect::equal(uploaded->gcsUri.value_or(QString()), testCloudURI(clip.assetKey), QStringLiteral("cloud URI"));
             Expect::that(upload->completedAssetKeys.contains(clip.assetKey), QStringLiteral("the upload is not completed"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
