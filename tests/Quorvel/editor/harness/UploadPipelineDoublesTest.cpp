#include "Quorvel/editor/harness/doubles/UploadPipelineDoubles.h"

#include "Quorvel/editor/harness/runner/HarnessError.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;

// Each call draws a new key, so two assets made from the same path still count separately. The
// file need not exist.
AssetModel plainAsset(const QString &path, AssetModelType type = AssetModelType::image)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    return AssetModel::make(fields);
}

// Runs the task to its end and turns the outcome into text: the message of a scripted failure,
// "cancelled" for a cancellation, or an empty string on success. Other exceptions pass through to
// the caller.
QString failureOf(QCoro::Task<QList<AssetModel>> &&task)
{
    try {
        runTask(std::move(task));
    } catch (const AssetUploadTestSupportError &error) {
        return error.message();
    } catch (const CancelledError &) {
        return QStringLiteral("cancelled");
    }
    return {};
}

TEST(UploadPipelineDoublesTest, ScriptedUploadsFailTheirAttemptsAcrossCalls)
{
    const AssetModel a = plainAsset(QStringLiteral("/tmp/a.png"));
    const AssetModel k = plainAsset(QStringLiteral("/tmp/k.mp4"), AssetModelType::video);
    // The number is a budget of failures for that key and not for one call: k fails in the first
    // two calls and succeeds in the third.
    ScriptedUploadService upload({{k.assetKey, 2}});
    int progressCalls = 0;
    const auto progress = [&](double fraction) {
        EXPECT_EQ(fraction, 1.0);
        ++progressCalls;
    };
    const QString key = uuidText(k.assetKey);
    EXPECT_EQ(failureOf(upload.awaitUris({k}, progress)), QStringLiteral("Injected upload failure 1 for asset ") + key);
    // Here a is copied before k fails, so a counts one attempt although the call as a whole yields
    // nothing.
    EXPECT_EQ(failureOf(upload.awaitUris({a, k}, progress)), QStringLiteral("Injected upload failure 2 for asset ") + key);
    EXPECT_EQ(progressCalls, 0);
    // The third attempt for k is past its budget. The copies come back in the order asked for, k
    // before a.
    const QList<AssetModel> copies = runTask(upload.awaitUris({k, a}, progress));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].assetKey, k.assetKey);
    EXPECT_EQ(copies[0].gcsUri, testCloudURI(k.assetKey));
    EXPECT_EQ(copies[0].mimeType, QStringLiteral("video/mp4"));
    EXPECT_TRUE(copies[0].runtimeCheckpointState.uploaded);
    EXPECT_EQ(upload.callCount, 3);
    EXPECT_EQ(upload.callCountByAssetKey.value(k.assetKey), 3);
    EXPECT_EQ(upload.callCountByAssetKey.value(a.assetKey), 2) << "a copies made before a failure still count";
    // Progress is reported once for a whole successful call, not once per asset, and never for the
    // two failed ones.
    EXPECT_EQ(progressCalls, 1);

    const AssetModel unknown = plainAsset(QStringLiteral("/tmp/file.qqqq"));
    // An unknown file suffix leaves the MIME type unset here, while the preprocessing result falls
    // back to a general type.
    EXPECT_EQ(runTask(upload.awaitUris({unknown}, {})).value(0).mimeType, std::nullopt);
}

TEST(UploadPipelineDoublesTest, CancellationsAndDelays)
{
    const AssetModel a = plainAsset(QStringLiteral("/tmp/a.png"));
    const AssetModel b = plainAsset(QStringLiteral("/tmp/b.png"));
    const AssetModel c = plainAsset(QStringLiteral("/tmp/c.png"));
    SelectiveCancellationUploadService selective({c.assetKey});
    // The assets are handled in order: a is copied, c is counted and then cancels the call, and b
    // is never reached, so it has no entry at all.
    EXPECT_EQ(failureOf(selective.awaitUris({a, c, b}, {})), QStringLiteral("cancelled"));
    EXPECT_EQ(selective.callCountByAssetKey.value(a.assetKey), 1);
    EXPECT_EQ(selective.callCountByAssetKey.value(c.assetKey), 1);
    EXPECT_FALSE(selective.callCountByAssetKey.contains(b.assetKey));

    // Cancelled while asleep, and cancelled before the call: no progress either way.
    auto slow = std::make_unique<SlowCancellableUploadService>(60'000'000'000ULL);
    bool told = false;
    QCoro::Task<QList<AssetModel>> sleeping = slow->awaitUris({a}, [&](double) { told = true; }); // asleep on return
    slow->cancelInFlight();
    EXPECT_EQ(failureOf(std::move(sleeping)), QStringLiteral("cancelled"));
    // Cancelling is lasting: this second call ends as cancelled although cancelInFlight was not
    // called again.
    EXPECT_EQ(failureOf(slow->awaitUris({a}, [&](double) { told = true; })), QStringLiteral("cancelled"));
    EXPECT_FALSE(told);

    // Each copy waits its delay on the process clock, which the test moves.
    const auto clock = std::make_shared<ManualClock>();
    // Replaces the process clock until the end of this case. It must be in place before the first
    // delayed call, or that delay would not follow the test's clock.
    const ScopedSharedClock steppedClock(clock);
    DelayedUploadService delayed(5'000'000ULL);
    QCoro::Task<QList<AssetModel>> delaying = delayed.awaitUris({a, b}, {});
    // The copies wait one after the other, 5,000,000 ns or 5 ms each. The second delay begins only
    // once the first wake has run, so a single jump of 10 ms would leave the second copy asleep.
    for (int copy = 0; copy < 2; ++copy) {
        clock->advance(std::chrono::milliseconds(5));
        ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    }
    EXPECT_EQ(runTask(std::move(delaying)).size(), 2);
    EXPECT_EQ(delayed.callCountByAssetKey.size(), 2);
}

TEST(UploadPipelineDoublesTest, PreprocessingFailuresThenResults)
{
    ScriptedPreprocessingService preprocessing(2);
    const AssetModel still = plainAsset(QStringLiteral("/tmp/beach.png"));
    // Calls are numbered from 1 and the number appears in the message; with a budget of 2, the
    // third call is the first to succeed.
    for (const qint64 call : {1, 2}) {
        try {
            runTask(preprocessing.preprocess({still}, false));
            ADD_FAILURE() << "call " << call << " did not fail";
        } catch (const AssetUploadTestSupportError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Injected preprocessing failure %1").arg(call));
        }
    }
    const auto results = runTask(preprocessing.preprocess({still}, false));
    ASSERT_EQ(results.size(), 1);
    // Most fields follow from the file name: beach.png gives the extension png, the type image/png
    // and the summary "summary-beach.png".
    const AssetPreprocessingResult &result = results.first();
    EXPECT_EQ(result.name, QStringLiteral("beach.png"));
    EXPECT_EQ(result.type, QStringLiteral("image"));
    EXPECT_EQ(result.mimetype, QStringLiteral("image/png"));
    EXPECT_EQ(result.source, QStringLiteral("asset-upload-tests"));
    EXPECT_EQ(result.ext, QStringLiteral("png"));
    EXPECT_EQ(result.summary, QStringLiteral("summary-beach.png"));
    EXPECT_EQ(result.assetKey, uuidText(still.assetKey));
    EXPECT_EQ(makeTestPreprocessingResult(plainAsset(QStringLiteral("/tmp/x.zzz")), QStringLiteral("s")).mimetype,
              QStringLiteral("application/octet-stream"));
}

TEST(UploadPipelineDoublesTest, ProbeLabelsCallsAndMeasuresHowManyRunAtOnce)
{
    // Delays pass on a clock that the test moves.
    const auto clock = std::make_shared<ManualClock>();
    // Shared between the service and the test, which scripts outcomes and reads the counts while
    // calls are running.
    auto probe = std::make_shared<PreprocessProbe>(clock);
    ProbedPreprocessingService service(probe);
    const AssetModel clip = plainAsset(QStringLiteral("/tmp/clip.mov"), AssetModelType::video);
    const AssetModel other = plainAsset(QStringLiteral("/tmp/other.mov"), AssetModelType::video);
    EXPECT_TRUE(runTask(service.preprocess({}, false)).isEmpty());
    EXPECT_TRUE(probe->startOrder().isEmpty()) << "an empty call records nothing";

    // Without a script a call succeeds at once. Its label is the first asset's name with a running
    // number, so the second result also carries clip.mov#1. This call uses up number 1, and the
    // scripted ones for that clip begin at 2.
    EXPECT_EQ(runTask(service.preprocess({clip, other}, false)).value(1).summary, QStringLiteral("summary-clip.mov#1"));
    // Outcomes are used up one per call in this order: calls 2 and 3 of the clip wait at gates,
    // and call 4 fails after 30 ms.
    probe->script(QStringLiteral("clip.mov"), {ProbeOutcomes::GatedSuccess{}, ProbeOutcomes::GatedSuccess{},
                                               ProbeOutcomes::Failure{QStringLiteral("scripted"), 30}});
    probe->script(QStringLiteral("other.mov"), {ProbeOutcomes::GatedSuccess{}});
    std::vector<QCoro::Task<QList<AssetPreprocessingResult>>> running;
    // A QCoro task runs as soon as it is created, up to its first suspension. All three calls are
    // therefore parked at their gates before the event loop turns, which is why the count below is
    // already 3.
    running.push_back(service.preprocess({clip}, false));
    running.push_back(service.preprocess({other}, false));
    running.push_back(service.preprocess({clip}, false));
    EXPECT_EQ(probe->activeCount(), 3);
    EXPECT_EQ(probe->maxActiveCountValue(), 3);
    // The list keeps finished calls too, so the unscripted first one still leads it.
    EXPECT_EQ(probe->startOrder(), (QStringList{"clip.mov#1", "clip.mov#2", "other.mov#1", "clip.mov#3"}));
    // Released out of order; each ends with its own label.
    for (const char *label : {"clip.mov#3", "other.mov#1", "clip.mov#2"})
        EXPECT_TRUE(probe->releaseGate(QLatin1String(label)));
    // This call's gate was the last to be released, yet it gets its own result, as a gate is found
    // by label and not by arrival.
    EXPECT_EQ(runTask(std::move(running[0])).value(0).summary, QStringLiteral("summary-clip.mov#2"));
    EXPECT_EQ(runTask(std::move(running[1])).value(0).summary, QStringLiteral("summary-other.mov#1"));
    EXPECT_EQ(runTask(std::move(running[2])).value(0).summary, QStringLiteral("summary-clip.mov#3"));
    EXPECT_EQ(probe->activeCount(), 0);

    // A delayed failure stays counted until its delay is over.
    QCoro::Task<QList<AssetPreprocessingResult>> failing = service.preprocess({clip}, false);
    EXPECT_EQ(probe->activeCount(), 1);
    // One millisecond short of the scripted 30, so the call must still count as active; the next
    // step of 1 ms completes the delay.
    clock->advance(std::chrono::milliseconds(29));
    ASSERT_TRUE(quorvel::testing::runEventsPostedSoFar());
    EXPECT_EQ(probe->activeCount(), 1) << "before its delay is over";
    clock->advance(std::chrono::milliseconds(1));
    try {
        runTask(std::move(failing));
        ADD_FAILURE() << "the scripted failure did not fail";
    } catch (const HarnessError &error) {
        // Scripted failures of the probe arrive as a HarnessError with a fixed domain and code;
        // only the description comes from the script.
        EXPECT_EQ(error.domain(), QStringLiteral("AssetUploadPipelineConcurrencyTests"));
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), QStringLiteral("scripted"));
    }
    EXPECT_EQ(probe->activeCount(), 0);
}

TEST(UploadPipelineDoublesTest, AProbeDestroyedWhileACallWaitsAtItsGateEndsTheCall)
{
    bool resumedWithResults = false;
    bool cancelled = false;
    TaskScope caller; // outlives the probe
    // Held by a single owner, so that the reset below really destroys it while the call is parked.
    auto probe = std::make_unique<PreprocessProbe>();
    probe->script(QStringLiteral("clip.mov"), {ProbeOutcomes::GatedSuccess{}});
    // A plain pointer copied into the coroutine: it does not keep the probe alive, as a shared one
    // would.
    PreprocessProbe *waitingOn = probe.get();
    caller.start([&, waitingOn]() -> QCoro::Task<> {
        try {
            QCoro::Task<QList<AssetPreprocessingResult>> waiting =
                waitingOn->process({plainAsset(QStringLiteral("/tmp/clip.mov"))});
            co_await waiting;
            resumedWithResults = true;
        } catch (const CancelledError &) {
            cancelled = true;
        }
    });
    // Makes sure the call is parked at its gate; otherwise the reset would not exercise the wait.
    ASSERT_EQ(probe->activeCount(), 1);
    // Destroying the probe has to end the parked call with CancelledError. If it were merely
    // dropped, the caller would wait forever and the check below would time out.
    probe.reset();
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return cancelled; }));
    EXPECT_FALSE(resumedWithResults) << "nothing of the call ran after its probe went";
}

TEST(UploadPipelineDoublesTest, ChunkDescriberCountsAttemptsPerIndexAndConcurrency)
{
    // The script receives the chunk index and the attempt number for that index, and returns
    // either a success or an exception to be thrown from the call. Index 9 stands for the failing
    // chunk.
    ScriptedVideoChunkDescriber describer(
        [](int index, qint64 attempt) -> ScriptedVideoChunkDescriber::Outcome {
            if (index == 9)
                return std::make_exception_ptr(std::runtime_error("scripted chunk failure"));
            return ScriptedVideoChunkDescriber::Success{QStringLiteral("chunk %1 attempt %2").arg(index).arg(attempt),
                                                        QStringLiteral("m")};
        },
        20'000'000ULL);
    // The calls wait their delay on the process clock, which the test moves once all are in flight.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock steppedClock(clock);
    std::vector<QCoro::Task<ChunkDescribeResponse>> calls;
    // Index 0 is asked for twice, so its second call is attempt 2, while index 1 has a count of
    // its own and is at attempt 1.
    for (const int index : {0, 1, 0})
        calls.push_back(describer.describeChunk({}, {}, index, 0, 1, std::nullopt));
    // The three delays run side by side, so one step of 20 ms, equal to the 20,000,000 ns given
    // above, ends them all.
    clock->advance(std::chrono::milliseconds(20));
    EXPECT_EQ(runTask(std::move(calls[0])).result, QStringLiteral("chunk 0 attempt 1"));
    EXPECT_EQ(runTask(std::move(calls[1])).result, QStringLiteral("chunk 1 attempt 1"));
    EXPECT_EQ(runTask(std::move(calls[2])).result, QStringLiteral("chunk 0 attempt 2"));
    // A high-water mark: it still reads 3 after the calls have finished.
    EXPECT_EQ(describer.maxInFlight(), 3);
    QCoro::Task<ChunkDescribeResponse> failing = describer.describeChunk({}, {}, 9, 0, 1, std::nullopt);
    // The failing call waits the same delay before it throws, so the clock must move before the
    // task is run to its end.
    clock->advance(std::chrono::milliseconds(20));
    EXPECT_THROW(runTask(std::move(failing)), std::runtime_error);
    // The failed call counts as well: three successes and one failure.
    EXPECT_EQ(describer.callCount(), 4);
}

TEST(UploadPipelineDoublesTest, TestCopiesKeepOrDropRepresentationsWithTheirFile)
{
    const testing::ScratchDir scratch;
    const QString workspace = scratch.filePath(QStringLiteral("Workspaces/P"));
    ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/assets/video")));
    const QString published = workspace + QStringLiteral("/assets/video/clip.mp4");
    // An empty file is enough, since the checks below depend on where it lies and not on its
    // contents.
    QFile(published).open(QIODevice::WriteOnly);
    AssetModel asset = plainAsset(published, AssetModelType::video);
    asset.runtimeVideoRepresentationWebFileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("web.mp4")));
    asset.runtimeVideoRepresentationWebLookupCompleted = true;

    // Fields left unset in the overrides keep the asset's values, so this copy keeps its key and
    // its file.
    TestAssetCopyOverrides uriOnly;
    uriOnly.gcsUri = QStringLiteral("gs://b/clip");
    const AssetModel uploaded = makeTestAssetCopy(asset, uriOnly);
    // Giving a cloud address is what marks the copy as uploaded.
    EXPECT_TRUE(uploaded.runtimeCheckpointState.uploaded);
    EXPECT_TRUE(uploaded.runtimeCheckpointState.finalized) << "its file lies in a workspace assets folder";
    EXPECT_EQ(uploaded.assetKey, asset.assetKey);

    // Moving the copy to another file drops the web version and the finished lookup, because both
    // describe the old file. The new path lies outside a workspace assets folder, so the copy is
    // not finalized either.
    TestAssetCopyOverrides moved;
    moved.fileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("elsewhere/clip.mp4")));
    const AssetModel elsewhere = makeTestAssetCopy(asset, moved);
    EXPECT_FALSE(elsewhere.runtimeCheckpointState.finalized);
    EXPECT_EQ(elsewhere.runtimeVideoRepresentationWebFileURL, std::nullopt);
    EXPECT_FALSE(elsewhere.runtimeVideoRepresentationWebLookupCompleted);
    // A web version given explicitly wins over the dropping, even though the file changes too.
    moved.runtimeVideoRepresentationWebFileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("given.mp4")));
    EXPECT_EQ(makeTestAssetCopy(asset, moved).runtimeVideoRepresentationWebFileURL, moved.runtimeVideoRepresentationWebFileURL);
}

TEST(UploadPipelineDoublesTest, WorkspaceSummaryIsWrittenIntoTheProjectsWorkspace)
{
    const testing::ScratchDir scratch;
    const QUuid project = QUuid::createUuid();
    const QString workspace = AppDataPaths::workspaceDirectory(project);
    // Creates nothing but the assets folder in the workspace, so another entry found later must
    // come from the call under test.
    ASSERT_TRUE(QDir().mkpath(workspace + QStringLiteral("/assets/image")));
    const QString still = workspace + QStringLiteral("/assets/image/beach.png");
    QFile(still).open(QIODevice::WriteOnly);
    persistTestWorkspaceSummary(project, plainAsset(still), QStringLiteral("A sunny beach."));
    bool found = false;
    // Hidden entries are listed too, so a folder whose name begins with a dot is found. The check
    // asks for some entry beside assets and does not fix its name.
    for (const QFileInfo &entry : QDir(workspace).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        found = found || entry.fileName() != QStringLiteral("assets");
    EXPECT_TRUE(found) << "no summary folder was written beside the assets";
}

} // namespace
} // namespace quorvel
