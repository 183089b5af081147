/*
 * Drives one asset through convert, upload, preprocess and finalize, then tests the retry policy
 * and the convert stage by themselves. ScriptedPipeline overrides the four stages so that each
 * changes the record just enough for runStages to choose the next one. Stages, transition notices
 * and cancellation questions are all logged to one list in the fixture, so a test can compare
 * their exact order. The later tests leave the scripted class aside and call
 * StageRetryPolicy::withRetries and the base class's runConvertStage directly.
 */
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "Quorvel/editor/services/upload/StageRetryPolicy.h"
#include "shared/process/APIError.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include "UploadTestSupport.h"

#include <QNetworkReply>

#include <stdexcept>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using Event = Pipeline::TransitionEvent;
using testing::runTask;

// The runner alone: each stage gives the asset the property it stands for and records the call.
class ScriptedPipeline : public Pipeline {
public:
    explicit ScriptedPipeline(QStringList *calls) : Pipeline(Services{}), m_calls(calls) {}

    // Runs after the upload has been logged, so a hook that throws still leaves the stage in the
    // list.
    std::function<void()> failUpload;
    // Left empty, it makes the preprocess stage report no preferred name, which takes the place of
    // the name the run was started with.
    std::optional<QString> preprocessedName;
    // Returns the record without a gcsUri, so that the stage ends normally but the asset is no
    // further on.
    bool uploadKeepsAsset = false;
    // Has to be set before the finalize stage runs; stageRun does this.
    QUrl finalFile;

    QCoro::Task<AssetModel> runConvertStage(AssetModel asset, UploadFlow, QUuid, ShouldRetry,
                                            CancellationToken) const override
    {
        m_calls->append(QStringLiteral("convert"));
        // Only the path changes, for example abcd1234-photo.heic to abcd1234-photo.png. No file is
        // read or written, so the scripted runs need no real photo.
        asset.fileURL = QUrl::fromLocalFile(asset.filePath().replace(QStringLiteral(".heic"), QStringLiteral(".png")));
        co_return rebuiltAsset(asset);
    }
    QCoro::Task<AssetModel> runUploadStage(AssetModel asset, UploadFlow, UploadProgress, ShouldRetry,
                                           CancellationToken) const override
    {
        m_calls->append(QStringLiteral("upload"));
        if (failUpload)
            failUpload();
        if (uploadKeepsAsset)
            co_return asset;
        // The gcsUri is what moves the record past the upload stage. It is built from the asset
        // key, so it differs from asset to asset.
        RecordReplacements uploaded;
        uploaded.gcsUri = QStringLiteral("gs://bucket/") + asset.assetKey.toString(QUuid::WithoutBraces);
        co_return rebuiltAsset(asset, uploaded);
    }
    QCoro::Task<AssetRunResult> runPreprocessStage(AssetModel asset, UploadFlow, QUuid, std::optional<QString>,
                                                   ReservePlan, ShouldRetry, CancellationToken) const override
    {
        m_calls->append(QStringLiteral("preprocess"));
        // Completion goes into the record, while the single result travels beside it and turns up
        // in the later notices.
        RecordReplacements done;
        done.preprocessingCompleted = true;
        AssetPreprocessingResult result;
        result.summary = QStringLiteral("a summary");
        co_return AssetRunResult{rebuiltAsset(asset, done), {result}, preprocessedName};
    }
    QCoro::Task<AssetModel> runFinalizeStage(AssetModel asset, UploadFlow, QUuid, std::optional<QString>, ReservePlan,
                                             std::shared_ptr<FinalizationPlanCoordinator>, AcquireFinalizePermit,
                                             ShouldRetry, CancellationToken) const override
    {
        m_calls->append(QStringLiteral("finalize"));
        // A finalised asset counts as preprocessed once its summary lies in the workspace.
        const AssetModel placed = [&] {
            // The workspace paths are worked out from a copy that already has the final location,
            // because the incoming record still points into the staging folder.
            AssetModel fields = asset;
            fields.fileURL = finalFile;
            return fields;
        }();
        // Both values are dereferenced unchecked, which relies on finalFile lying in the project's
        // assets folder.
        const QString summaries = *placed.workspaceFolderPath() + QLatin1Char('/')
                                + AssetWorkspacePaths::summaryDirectory(*placed.publishedRelativePath());
        QDir().mkpath(summaries);
        testing::writeBytes(summaries + QStringLiteral("/summary.txt"), "summary");
        RecordReplacements moved;
        moved.fileURL = finalFile;
        co_return rebuiltAsset(asset, moved);
    }

private:
    // A pointer, so that the const stage methods can still append to the fixture's list.
    QStringList *m_calls;
};

class StageRunnerTest : public testing::UploadFixture {
protected:
    // A record at the very start: a HEIC path in the staging folder and no gcsUri. No file is
    // created, so the tests of the base class's convert stage replace fileURL with a path of their
    // own.
    AssetModel heicImage()
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::image;
        fields.fileURL = QUrl::fromLocalFile(stagingFolder() + QStringLiteral("/abcd1234-photo.heic"));
        fields.humanReadableFileName = QStringLiteral("photo.heic");
        return AssetModel::make(fields);
    }
    // Also sets the pipeline's finalFile, so it must be called before the scripted pipeline runs.
    // The callbacks capture the fixture, which therefore has to outlive the run.
    Pipeline::StageRun stageRun(const AssetModel &asset)
    {
        pipeline.finalFile = QUrl::fromLocalFile(QDir(assetsFolder()).filePath(QStringLiteral("image/photo.png")));
        Pipeline::StageRun run;
        run.asset = asset;
        run.projectId = project;
        run.preferredName = QStringLiteral("holiday.png");
        run.onTransition = [this](Pipeline::LifecycleTransitionNotice notice) -> QCoro::Task<> {
            calls.append(Pipeline::transitionEventName(notice.event));
            notices.append(notice);
            // The notice is logged before the throw, so a failing observer still shows up in both
            // lists.
            if (failObserverOn && *failObserverOn == notice.event)
                throw std::runtime_error("observer failed");
            co_return;
        };
        run.isAssetCancelled = [this](AssetModel asset) -> QCoro::Task<bool> {
            calls.append(QStringLiteral("asked"));
            // Says yes once the named call is in the log and the record asked about has its
            // gcsUri. With "upload" as the name, the questions before the upload get a no and the
            // first one after it a yes.
            co_return cancelAssetAfter && calls.contains(*cancelAssetAfter) && asset.hasGCSURI();
        };
        return run;
    }
    QStringList calls;
    QList<Pipeline::LifecycleTransitionNotice> notices;
    std::optional<Event> failObserverOn;
    std::optional<QString> cancelAssetAfter;
    // Declared after the call list, whose address it takes, so the list is built first and
    // destroyed last.
    ScriptedPipeline pipeline{&calls};
};

TEST_F(StageRunnerTest, AnAssetThatNeedsEveryStageSendsSixNoticesInOrder)
{
    const Pipeline::AssetRunResult result = runTask(pipeline.runStages(stageRun(heicImage())));

    // Convert sends no notice of its own. The runner asks about cancellation before each stage and
    // again between a stage's work and its completed notice, which is why two questions follow
    // convert directly. The last question comes from the round that finds nothing left to do.
    const QStringList expected{
        "asked", "convert",  "asked", "asked", "uploadStarted", "upload", "asked", "uploadCompleted",
        "asked", "preprocessingStarted", "preprocess", "asked", "preprocessingCompleted",
        "asked", "finalizeStarted", "finalize", "asked", "finalizeCompleted", "asked",
    };
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(notices.size(), 6);
    // A completed notice is evaluated on the record the stage returned, so uploadCompleted already
    // names preprocess as the next stage.
    EXPECT_EQ(notices[0].evaluation.stage, Pipeline::Stage::upload);
    EXPECT_EQ(notices[1].evaluation.stage, Pipeline::Stage::preprocess);
    // Results are absent when preprocessing starts, arrive with its completed notice and are
    // carried on into the finalize notices.
    EXPECT_TRUE(notices[2].preprocessingResults.isEmpty());
    EXPECT_EQ(notices[3].preprocessingResults.size(), 1);
    EXPECT_EQ(notices[4].preprocessingResults.size(), 1);
    // The preprocess stage gave no preferred name: later notices use the record's own name.
    EXPECT_EQ(notices[0].fileNamesByAssetKey.value(result.asset.assetKey), QStringLiteral("holiday.png"));
    EXPECT_EQ(notices[5].fileNamesByAssetKey.value(result.asset.assetKey), result.asset.humanReadableFileName);
    EXPECT_FALSE(result.preferredName.has_value());
    EXPECT_EQ(result.asset.derivedCheckpoints().stage(), Pipeline::Stage::done);
}

TEST_F(StageRunnerTest, ACompleteAssetReturnsAtOnce)
{
    // The first run leaves a finished record and the summary file on disk, so the second has no
    // stage to run.
    const AssetModel done = runTask(pipeline.runStages(stageRun(heicImage()))).asset;
    calls.clear();
    notices.clear();
    const Pipeline::AssetRunResult again = runTask(pipeline.runStages(stageRun(done)));
    EXPECT_EQ(calls, QStringList{"asked"});
    // No preprocess stage ran this time, so the name the run was started with comes back
    // unchanged.
    EXPECT_EQ(again.preferredName, QStringLiteral("holiday.png"));
    EXPECT_TRUE(again.preprocessingResults.isEmpty());
}

TEST_F(StageRunnerTest, AnObserverFailingOnAStartSkipsTheStageAndReportsTheFailure)
{
    failObserverOn = Event::uploadStarted;
    EXPECT_THROW(runTask(pipeline.runStages(stageRun(heicImage()))), std::runtime_error);
    EXPECT_FALSE(calls.contains(QStringLiteral("upload")));
    // The failure notice goes through the same observer, which throws on uploadStarted alone and
    // so lets this one through.
    EXPECT_EQ(calls.last(), QStringLiteral("failedCore"));
    EXPECT_TRUE(notices.last().evaluation.label.startsWith(QStringLiteral("checkpoint failed flow=")));
}

TEST_F(StageRunnerTest, AnAssetCancelledAfterItsUploadCarriesTheUploadedRecord)
{
    cancelAssetAfter = QStringLiteral("upload");
    try {
        runTask(pipeline.runStages(stageRun(heicImage())));
        ADD_FAILURE() << "the run went on";
    } catch (const Pipeline::ExternalAssetCancellationError &error) {
        // The error carries the record as the upload stage returned it, so the caller does not
        // lose the gcsUri.
        EXPECT_TRUE(error.asset.hasGCSURI());
    }
    // The question between the upload and its completed notice stops the run, and a cancelled
    // asset is not reported as failed.
    EXPECT_FALSE(calls.contains(QStringLiteral("uploadCompleted")));
    EXPECT_FALSE(calls.contains(QStringLiteral("failedCore")));
}

TEST_F(StageRunnerTest, ANetworkFailureDuringCancellationIsReportedAsCancellation)
{
    Pipeline::StageRun run = stageRun(heicImage());
    // Taken before the run is moved away. Cancelling this copy has to reach the run, so the test
    // relies on copies of a token sharing their state.
    CancellationToken cancellation = run.cancellation;
    // The token is cancelled before the network error is thrown, so the runner already finds the
    // run cancelled when it handles the error. The lambda is mutable because it calls cancel() on
    // its own copy.
    pipeline.failUpload = [cancellation]() mutable {
        cancellation.cancel();
        throw NetworkTransferError(QNetworkReply::RemoteHostClosedError, QStringLiteral("closed"));
    };
    EXPECT_THROW(runTask(pipeline.runStages(std::move(run))), CancelledError);
    EXPECT_FALSE(calls.contains(QStringLiteral("failedCore")));
}

TEST_F(StageRunnerTest, AStageThatDoesNotMoveTheAssetOnFailsIt)
{
    pipeline.uploadKeepsAsset = true;
    try {
        runTask(pipeline.runStages(stageRun(heicImage())));
        ADD_FAILURE() << "the run went on";
    } catch (const IngestionError &error) {
        EXPECT_EQ(error.errorCase(), IngestionError::Case::stageMadeNoProgress);
    }
    // The record still lacks its gcsUri, so a runner that merely looked up the next stage would
    // upload again without end. The progress check stops it after one pass.
    EXPECT_EQ(calls.count(QStringLiteral("upload")), 1);
    EXPECT_EQ(calls.last(), QStringLiteral("failedCore"));
}

// ---- Retry policy ----------------------------------------------------------------------------

struct RetryCase {
    const char *name;
    Pipeline::UploadFlow flow;
    // Bounds the attempts of the rehydrate flow; without a value they are unbounded, as the next
    // test shows.
    std::optional<int> rehydrateLimit;
    // No value means that no callback is passed at all, which is a separate case from a callback
    // that agrees.
    std::optional<bool> shouldRetryAnswer;
    // Includes the first attempt, so 1 means no retry.
    int expectedAttempts;
};

TEST_F(StageRunnerTest, RetryPolicyBoundsAttemptsByFlow)
{
    // User and automatic runs get two attempts, while rehydrate follows its limit: 4 gives four
    // attempts and 1 gives one. The callback can cut a retry short but not add one, since an
    // agreeing answer still ends at two.
    const RetryCase cases[] = {
        {"user", Pipeline::UploadFlow::user, {}, {}, 2},
        {"auto", Pipeline::UploadFlow::automatic, {}, {}, 2},
        {"rehydrate limited", Pipeline::UploadFlow::rehydrate, 4, {}, 4},
        {"rehydrate limit 1", Pipeline::UploadFlow::rehydrate, 1, {}, 1},
        {"declined retry", Pipeline::UploadFlow::user, {}, false, 1},
        {"agreed retry", Pipeline::UploadFlow::user, {}, true, 2},
    };
    const AssetModel subject = heicImage();
    for (const RetryCase &c : cases) {
        const Pipeline configured(Pipeline::Services{{}, {}, {}, {}, {}, 0.0, c.rehydrateLimit});
        Pipeline::ShouldRetry shouldRetry;
        if (c.shouldRetryAnswer)
            shouldRetry = [answer = *c.shouldRetryAnswer](QList<AssetModel>) -> QCoro::Task<bool> { co_return answer; };
        int attempts = 0;
        EXPECT_THROW(runTask(StageRetryPolicy::withRetries<int>(configured, &subject, c.flow, shouldRetry, {},
                                                                [&](int number) -> QCoro::Task<int> {
                                                                    // Keeps the number the policy passed in, so the
                                                                    // check below also covers how attempts are numbered.
                                                                    attempts = number;
                                                                    throw std::runtime_error("attempt failed");
                                                                    // Not reached, but co_return is what makes the
                                                                    // lambda a coroutine. Without it the exception would
                                                                    // leave the call itself instead of being rethrown
                                                                    // when the task is awaited.
                                                                    co_return 0;
                                                                })),
                     std::runtime_error)
            << c.name;
        EXPECT_EQ(attempts, c.expectedAttempts) << c.name;
    }
}

TEST_F(StageRunnerTest, RetryPolicyStopsOnCancellation)
{
    const Pipeline unbounded(Pipeline::Services{{}, {}, {}, {}, {}, 0.0, std::nullopt});
    const Pipeline limited(Pipeline::Services{{}, {}, {}, {}, {}, 0.0, 2});
    // The second argument is the number of the attempt just made: with a limit of 2, no other may
    // follow the second.
    ASSERT_FALSE(limited.mayAttemptAgain(Pipeline::UploadFlow::rehydrate, 2));

    const AssetModel subject = heicImage();
    // Unbounded rehydrate retries end when the run is cancelled.
    CancellationToken cancellation;
    int attempts = 0;
    EXPECT_THROW(runTask(StageRetryPolicy::withRetries<int>(unbounded, &subject, Pipeline::UploadFlow::rehydrate, {},
                                                            cancellation, [&](int number) -> QCoro::Task<int> {
                                                                attempts = number;
                                                                // The fifth attempt cancels and then throws an
                                                                // ordinary error. The caller gets CancelledError, so
                                                                // cancellation takes precedence over the failure and
                                                                // ends the retries.
                                                                if (number == 5)
                                                                    cancellation.cancel();
                                                                throw std::runtime_error("attempt failed");
                                                                co_return 0;
                                                            })),
                 CancelledError);
    EXPECT_EQ(attempts, 5);

    // A transfer the network layer cancelled is a cancellation, except where the stage says not.
    const auto cancelledTransfer = [&](int number) -> QCoro::Task<int> {
        attempts = number;
        throw NetworkTransferError(QNetworkReply::OperationCanceledError, QStringLiteral("cancelled"));
        co_return 0;
    };
    EXPECT_THROW(runTask(StageRetryPolicy::withRetries<int>(limited, &subject, Pipeline::UploadFlow::user, {}, {},
                                                            cancelledTransfer)),
                 CancelledError);
    // A user run would be allowed a second attempt, but a cancelled transfer ends it after the
    // first.
    EXPECT_EQ(attempts, 1);
    // With the last argument false, the same error counts as an ordinary failure: it is retried
    // once and then passed on with its own type.
    EXPECT_THROW(runTask(StageRetryPolicy::withRetries<int>(limited, &subject, Pipeline::UploadFlow::user, {}, {},
                                                            cancelledTransfer, false)),
                 NetworkTransferError);
    EXPECT_EQ(attempts, 2);
}

TEST_F(StageRunnerTest, ConvertLeavesCanonicalAssetsAndFailsOnUndecodableHeic)
{
    const Pipeline pipelineWithoutPause(Pipeline::Services{{}, {}, {}, {}, {}, 0.0, std::nullopt});
    AssetModel fields = heicImage();
    fields.fileURL = QUrl::fromLocalFile(source(QStringLiteral("still.png")));
    const AssetModel png = AssetModel::make(fields);
    // A PNG needs no conversion, so the record comes back with the same URL.
    EXPECT_EQ(runTask(pipelineWithoutPause.runConvertStage(png, Pipeline::UploadFlow::user, project, {}, {})).fileURL,
              png.fileURL);

    fields.fileURL = QUrl::fromLocalFile(source(QStringLiteral("broken.heic"), "not an image"));
    const AssetModel broken = AssetModel::make(fields);
    EXPECT_ANY_THROW(runTask(pipelineWithoutPause.runConvertStage(broken, Pipeline::UploadFlow::user, project, {}, {})));
    // The source stays and no hidden temporary file is left beside it.
    EXPECT_EQ(namesIn(sources.path()), (QStringList{QStringLiteral("broken.heic"), QStringLiteral("still.png")}));

    // Nothing was created at this path. A missing source has an error case of its own, unlike a
    // file that exists but cannot be decoded.
    fields.fileURL = QUrl::fromLocalFile(sources.filePath(QStringLiteral("gone.heic")));
    try {
        runTask(pipelineWithoutPause.runConvertStage(AssetModel::make(fields), Pipeline::UploadFlow::user, project, {}, {}));
        ADD_FAILURE() << "a missing file converted";
    } catch (const IngestionError &error) {
        EXPECT_EQ(error.errorCase(), IngestionError::Case::fileNotFound);
    }
}

// The photo is decoded on another thread: while it cannot be opened yet, the caller's thread is
// free again and nothing is written beside it.
TEST_F(StageRunnerTest, ConvertDecodesAHeicPhotoOffTheCallingThread)
{
    const Pipeline pipelineWithoutPause(Pipeline::Services{{}, {}, {}, {}, {}, 0.0, std::nullopt});
    AssetModel fields = heicImage();
    fields.fileURL = QUrl::fromLocalFile(sources.filePath(QStringLiteral("photo.heic")));
    ASSERT_TRUE(testing::writeHeicPhoto(fields.filePath()));
    // While the lease is held the photo cannot be opened, so the conversion cannot finish before
    // the directory is checked.
    testing::LeaseHold hold(fields.filePath());
    if (!hold.held())
        GTEST_SKIP() << "this file system grants no file leases";
    // A QCoro task starts running when it is called, up to its first suspension. If the photo were
    // opened on this thread, the call would wait here for a lease that is released only further
    // down.
    QCoro::Task<AssetModel> converting =
        pipelineWithoutPause.runConvertStage(AssetModel::make(fields), Pipeline::UploadFlow::user, project, {}, {});
    EXPECT_EQ(namesIn(sources.path()), QStringList{QStringLiteral("photo.heic")});
    hold.release();
    const AssetModel converted = runTask(std::move(converting));
    EXPECT_EQ(converted.filePath(), sources.filePath(QStringLiteral("photo.png")));
    // After a successful conversion the PNG takes the place of the HEIC file, whereas the failed
    // conversion in the test above leaves its source alone.
    EXPECT_EQ(namesIn(sources.path()), QStringList{QStringLiteral("photo.png")});
    EXPECT_TRUE(converted.workspaceContentMD5.has_value());
}

} // namespace
} // namespace quorvel
