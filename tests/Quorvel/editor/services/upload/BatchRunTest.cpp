/*
 * Runs whole imports and upload batches against a loopback backend, then checks what lands on
 * disk, how progress is reported and how a failure ends the batch. The fixture's pipeline() wires
 * new services for each call, while the fake backend, the key sets, the one-shot and the name map
 * belong to the fixture and are shared by a test's pipelines. Tests that steer slowness or failure
 * stage their files with admitted(), fill the key sets with content hashes and then call runBatch,
 * because the storage resolver reads those sets while the batch runs. The naming and folder tests
 * call admit and inspect the workspace afterwards.
 */
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/workspace-base/AssetManifestHelpers.h"
#include "tests/fakes/FakeMediaBackend.h"

#include "UploadTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/ThreadGate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <mutex>

namespace quorvel {
namespace {

using Pipeline = AssetUploadPipeline;
using IngestPhase = Pipeline::IngestProgressPhase;
using testing::FakeMediaBackend;
using testing::runTask;

// Gives the digest as lowercase hex, the form in which the tests fill the key sets. The resolver
// compares those entries with uploadKey, so a set entry takes effect only while the pipeline keys
// its uploads by this same digest.
QString md5Of(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

// The whole pipeline: the real upload service over a storage resolver that names the copy after
// the content, the real asset cache and preprocessing over the loopback backend fake.
class BatchRunTest : public testing::UploadFixture {
protected:
    // This is the default answer for a test. A test that sets its own responder has to pass the
    // other routes on to preprocessingAnswer, as the suggested-name test does.
    BatchRunTest()
    {
        backend.setResponder(testing::preprocessingAnswer);
    }

    // Two calls give two pipelines with separate limiters and services; what they have in common
    // is the backend and the fixture's fields. The resolver captures `this`, so a task made from
    // the pipeline must end before the fixture goes away.
    Pipeline pipeline()
    {
        const QUrl base(backend.baseURL());
        auto uploads = GCSFileUploadService::create(
            base, std::make_shared<FIFOPermitLimiter>(24), [this](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
                // A slow key waits for other keys to end, not for a time, so the finishing order
                // is the same on a fast and a loaded machine. This branch returns without calling
                // ended(), so a key listed in both slowKeys and slowAfter would wait for itself
                // without end. It is also tested before failingKeys: a key in both sets comes back
                // as a success.
                if (slowKeys.contains(request.uploadKey)) {
                    QCoro::Task<> waiting = slowMayEnd.wait();
                    co_await std::move(waiting);
                    co_return testing::storedCopyOf(request.uploadKey);
                }
                // Has to come before the throw. Counted after it, a failing key would be missing
                // from endedKeys, and the slow copies that wait for it would stay suspended.
                ended(request.uploadKey);
                if (failingKeys.contains(request.uploadKey))
                    throw std::runtime_error("storage unavailable");
                co_return testing::storedCopyOf(request.uploadKey);
            });
        // Videos are analysed on this side, chunk by chunk, through the backend's describe route.
        auto describe = std::make_shared<VideoChunkDescribeClient>(base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        auto preprocessing = std::make_shared<AssetPreprocessingService>(
            std::make_shared<BackendAPIService>(base, base, base),
            std::make_shared<ClientVideoPreprocessingOrchestrator>(
                ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(describe)));
        return Pipeline(Pipeline::Services{uploads, std::make_shared<AssetCacheService>(base), preprocessing,
                                           std::make_shared<FIFOPermitLimiter>(50), {}, 0.0, std::nullopt});
    }
    // Runs just the copy into staging and blocks until it is done, so a test can compute keys and
    // fill the sets before the batch starts. The temporary pipeline lives until the end of the
    // full expression, which is after runTask has finished with the task.
    QList<AssetModel> admitted(const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return runTask(pipeline().copyToLocalStorage(urls, project, Pipeline::UploadFlow::user, std::nullopt,
                                                     AssetModel::ImportMethod::filePicker, &preferredNames));
    }
    // Fills in what the batch tests share; a test adds progressHandler or isAssetCancelled to the
    // returned value before running it.
    Pipeline::BatchRun batch(const QList<AssetModel> &assets, bool allowPartialFailures)
    {
        Pipeline::BatchRun run;
        run.assets = assets;
        run.allowPartialFailures = allowPartialFailures;
        run.projectId = project;
        // A coroutine lambda reads its captures through the closure object, so the BatchRun that
        // holds this closure must live while a plan is being built. The `true` makes names that
        // differ only in letter case count as different, whatever the volume does.
        run.buildPlan = [this](QList<AssetModel> planned) -> QCoro::Task<FinalizationPlan> {
            co_return Pipeline::buildFinalizationPlan(planned, project, true);
        };
        return run;
    }
    static QStringList fileNames(const QList<AssetModel> &assets)
    {
        QStringList names;
        for (const AssetModel &asset : assets)
            names.append(QFileInfo(asset.filePath()).fileName());
        return names;
    }

    // A copy of another key came back or failed: the slow ones may end once all of `slowAfter` have.
    void ended(const QString &uploadKey)
    {
        // The set grows for the whole test and is not cleared between batches. The check below
        // asks whether all of slowAfter is in it: with slowAfter = {broken, quick}, the end of
        // broken alone leaves the slow copy waiting and the end of quick releases it. An empty
        // slowAfter is contained at once. Later keys call resume() again, so this relies on the
        // one-shot accepting repeated calls.
        endedKeys.insert(uploadKey);
        if (endedKeys.contains(slowAfter))
            slowMayEnd.resume();
    }

    FakeMediaBackend backend;
    QSet<QString> failingKeys;
    QSet<QString> slowKeys; // each comes back only after every key of slowAfter
    QSet<QString> slowAfter;
    QSet<QString> endedKeys;
    OneShot<> slowMayEnd;
    // Passed by pointer to the copy step and again to runBatch, so both work on one map; it has to
    // outlive their tasks.
    QHash<QUuid, QString> preferredNames;
};

TEST_F(BatchRunTest, AdmittingTwoFilesOfOneNameReportsEachStepInOrderAndKeepsBoth)
{
    const QString first = image(QStringLiteral("a/clip.png"), QSize(40, 20), Qt::red);
    const QString second = image(QStringLiteral("b/clip.png"), QSize(40, 20), Qt::blue);
    QList<Pipeline::IngestProgress> reports;
    const QList<AssetModel> assets = runTask(pipeline().admit(
        {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}, project, Pipeline::UploadFlow::user,
        [&](const Pipeline::IngestProgress &progress) { reports.append(progress); }, std::nullopt,
        AssetModel::ImportMethod::filePicker, false));
    // Late batch fractions, before `reports` goes away: their reports end, then what they posted runs.
    ASSERT_TRUE(BlockingExecutor::utility().waitUntilIdle(std::chrono::seconds(30)));
    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(assets.size(), 2);
    QStringList names = fileNames(assets);
    // Sorted because the test leaves open which of the two files gets the plain name. The byte
    // comparisons below still tie assets[0] to the first URL and assets[1] to the second; the two
    // colours make the contents differ.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("clip.png"), QStringLiteral("clip_1.png")}));
    EXPECT_EQ(quorvel::testing::fileBytes(assets[0].filePath()), quorvel::testing::fileBytes(first));
    EXPECT_EQ(quorvel::testing::fileBytes(assets[1].filePath()), quorvel::testing::fileBytes(second));
    for (const AssetModel &asset : assets)
        EXPECT_EQ(asset.derivedCheckpoints().stage(), AssetModel::DerivedPipelineStage::done);

    // Four is the smallest full run: two reports for step1, at least one for step2 and the one for
    // complete. It also guards the fixed indexes 0 to 2 used below.
    ASSERT_GE(reports.size(), 4);
    EXPECT_EQ(reports[0].phase, IngestPhase::step1);
    EXPECT_EQ(reports[0].overallProgress, 0.0);
    EXPECT_EQ(reports[1].phase, IngestPhase::step1);
    EXPECT_EQ(reports[1].step1Progress, 1.0);
    // A finished step1 counts for a tenth of the whole import.
    EXPECT_DOUBLE_EQ(reports[1].overallProgress, 0.1);
    EXPECT_EQ(reports[2].phase, IngestPhase::step2);
    // Stays -1 if no complete report arrives, and the ASSERT_GE further down then stops the test
    // before reports[complete] would be read out of range.
    qsizetype complete = -1;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        EXPECT_NE(reports[i].phase, IngestPhase::failed);
        if (reports[i].phase == IngestPhase::complete)
            complete = i;
        if (i > 0) { // no step ever goes back
            EXPECT_GE(reports[i].step2Progress, reports[i - 1].step2Progress);
            EXPECT_GE(reports[i].step3Progress, reports[i - 1].step3Progress);
            // The comparison runs over the reports after complete as well, so a late batch
            // fraction must still carry the full overall progress and not an older, smaller value.
            EXPECT_GE(reports[i].overallProgress, reports[i - 1].overallProgress);
        }
    }
    ASSERT_GE(complete, 3);
    EXPECT_DOUBLE_EQ(reports[complete].overallProgress, 1.0);
    for (qsizetype i = complete + 1; i < reports.size(); ++i)
        EXPECT_EQ(reports[i].phase, IngestPhase::step2); // only a late batch fraction may follow
    EXPECT_TRUE(std::any_of(reports.cbegin(), reports.cend(), [](const auto &r) { return r.phase == IngestPhase::step3; }));

    // An empty list gives an empty result and no report at all, not even the opening one at 0.0.
    reports.clear();
    EXPECT_TRUE(runTask(pipeline().admit({}, project, Pipeline::UploadFlow::user,
                                         [&](const Pipeline::IngestProgress &progress) { reports.append(progress); },
                                         std::nullopt, AssetModel::ImportMethod::filePicker, false))
                    .isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

// The handler is held at a gate that this thread opens only after runBatch has returned. If the
// batch waited for its handler, runTask would not come back and the test would hang there.
TEST_F(BatchRunTest, BatchFractionsReachTheHandlerOffTheMainThreadWithoutHoldingUpTheStage)
{
    const QList<AssetModel> assets =
        admitted({image(QStringLiteral("first.png"), QSize(40, 20), Qt::red), image(QStringLiteral("second.png"), QSize(20, 20))});
    // Written by handler calls on other threads and read by the test at the end, hence the mutex
    // around both fields.
    struct Seen {
        std::mutex mutex;
        QList<double> fractions;
        int onMainThread = 0;
    };
    // Shared ownership, because handler calls can still be running after runBatch has returned;
    // the closure keeps the record and the gate alive for them.
    const auto seen = std::make_shared<Seen>();
    const auto gate = std::make_shared<testing::ThreadGate>();
    QThread *const mainThread = QThread::currentThread();
    Pipeline::BatchRun run = batch(assets, false);
    run.progressHandler = [seen, gate, mainThread](double fraction) {
        // A call on the main thread is counted and sent back at once. If it went on to the gate,
        // it would block the one thread that can open it, and the test would deadlock instead of
        // failing.
        if (QThread::currentThread() == mainThread) {
            const std::lock_guard lock(seen->mutex);
            ++seen->onMainThread;
            return;
        }
        // Waits before taking the mutex, so a handler stuck here does not keep a call on the main
        // thread from counting itself.
        gate->waitOpen(); // a slow handler
        const std::lock_guard lock(seen->mutex);
        seen->fractions.append(fraction);
    };
    const QList<AssetModel> through = runTask(pipeline().runBatch(run, &preferredNames));
    EXPECT_EQ(through.size(), 2) << "the batch ended while its handler still waited";

    *gate = true;
    // The gate must be open before this wait, since a handler still held there would keep the
    // executor busy until the time ran out. After it, the list of fractions is complete and can be
    // judged.
    ASSERT_TRUE(BlockingExecutor::utility().waitUntilIdle(std::chrono::seconds(30)));
    const std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->onMainThread, 0);
    ASSERT_FALSE(seen->fractions.isEmpty());
    EXPECT_DOUBLE_EQ(seen->fractions.last(), 1.0) << "no late report of an earlier fraction replaced the last";
    for (qsizetype i = 1; i < seen->fractions.size(); ++i)
        EXPECT_GE(seen->fractions[i], seen->fractions[i - 1]) << "in the order the batch fraction changed";
}

TEST_F(BatchRunTest, PartialFailuresLeaveOutTheFailedAssetsAndKeepInputOrder)
{
    // The three images have one size but three colours. Equal contents would give equal keys, and
    // the sets could no longer tell the files apart.
    const QString slow = image(QStringLiteral("slow.png"), QSize(40, 20), Qt::red);
    const QString broken = image(QStringLiteral("broken.png"), QSize(40, 20), Qt::green);
    const QString quick = image(QStringLiteral("quick.png"), QSize(40, 20), Qt::blue);
    const QList<AssetModel> assets = admitted({slow, broken, quick});
    ASSERT_EQ(assets.size(), 3);
    slowKeys.insert(md5Of(slow)); // finishes last, yet comes back first
    failingKeys.insert(md5Of(broken));
    // The slow copy ends after both others, so a list in order of completion would start with
    // quick.png. The result must still be slow, quick: entries 0 and 2 of the input.
    slowAfter = {md5Of(broken), md5Of(quick)};

    const QList<AssetModel> through = runTask(pipeline().runBatch(batch(assets, true), &preferredNames));
    ASSERT_EQ(through.size(), 2);
    EXPECT_EQ(through[0].assetKey, assets[0].assetKey);
    EXPECT_EQ(through[1].assetKey, assets[2].assetKey);
    EXPECT_EQ(fileNames(through), (QStringList{QStringLiteral("slow.png"), QStringLiteral("quick.png")}));
    EXPECT_TRUE(QFile::exists(assets[1].filePath())); // the failed one stays in staging
}

// The slow copy is released by the failure of the broken one, so the failure is certain to come
// first. The error that leaves runBatch has to carry the storage error's own text.
TEST_F(BatchRunTest, WithoutPartialFailuresTheFirstFailureEndsTheBatch)
{
    const QList<AssetModel> assets = admitted({image(QStringLiteral("broken.png"), QSize(40, 20), Qt::green),
                                               image(QStringLiteral("slow.png"), QSize(40, 20), Qt::red)});
    // Hashes the staged copies, where the test before hashed the sources. Both give the same key
    // as long as staging copies the bytes unchanged.
    failingKeys.insert(md5Of(assets[0].filePath()));
    slowKeys.insert(md5Of(assets[1].filePath()));
    slowAfter = {md5Of(assets[0].filePath())};
    try {
        runTask(pipeline().runBatch(batch(assets, false), &preferredNames));
        ADD_FAILURE() << "the batch came through";
    } catch (const std::exception &error) {
        // Looks for the text anywhere in the message, so the pipeline may wrap the storage error
        // in words of its own.
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("storage unavailable"))) << error.what();
    }

    // An asset cancelled on its own is left out without failing the batch.
    const QList<AssetModel> more = admitted({image(QStringLiteral("kept.png")), image(QStringLiteral("dropped.png"), QSize(20, 20))});
    Pipeline::BatchRun run = batch(more, false);
    const QUuid dropped = more[1].assetKey;
    // The key is captured by value and lives in the closure inside `run`, a named local that
    // outlasts the batch, so the coroutine can still read it when it resumes.
    run.isAssetCancelled = [dropped](AssetModel asset) -> QCoro::Task<bool> { co_return asset.assetKey == dropped; };
    EXPECT_EQ(fileNames(runTask(pipeline().runBatch(run, &preferredNames))), QStringList{QStringLiteral("kept.png")});
}

TEST_F(BatchRunTest, AHeicPhotoAndAVideoInOneBatchBothLand)
{
    // The next step needs the `convert` program on the PATH. QProcess::execute returns a negative
    // value when a program cannot be started or crashes, so a missing tool stops the test at the
    // assertion and not later with a puzzling result.
    const QString photo = sources.filePath(QStringLiteral("IMG_0001.HEIC"));
    // ImageMagick with libheif makes a real HEIC.
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("64x48"),
                                                            QStringLiteral("gradient:red-blue"), photo}),
              0);
    const QString clip = testing::makeClip(sources.filePath(QStringLiteral("clip.mp4")), 320, 240, 1, 5);
    const QList<AssetModel> assets = runTask(pipeline().admit(
        {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(clip)}, project, Pipeline::UploadFlow::user, {}, std::nullopt,
        AssetModel::ImportMethod::filePicker, false));

    ASSERT_EQ(assets.size(), 2);
    QStringList names = fileNames(assets);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("IMG_0001.png"), QStringLiteral("clip.mp4")}));
    // Opens the file as an image, which shows that the content was converted and not merely
    // renamed, and that the pixel size came through.
    EXPECT_TRUE(QImage(assetsFolder() + QStringLiteral("/image/IMG_0001.png")).size() == QSize(64, 48));
    EXPECT_TRUE(QFileInfo(assetsFolder() + QStringLiteral("/video/clip.mp4")).isFile());
    // Both staged copies must have been moved out; a copy left behind would be listed in the
    // message.
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty()) << namesIn(stagingFolder()).join(u' ').toStdString();
}

TEST_F(BatchRunTest, TwoImportsAtOnceOfFilesWithOneNameBothLandWithTheirOwnSummaries)
{
    // "x/clip.mp4" and "y/clip.mp4" imported by two runs at the same time, a few times over.
    QDir(sources.path()).mkpath(QStringLiteral("x"));
    QDir(sources.path()).mkpath(QStringLiteral("y"));
    // Kept across the rounds, so the summary folders of all six imported assets have to differ,
    // not just those of one pair.
    QSet<QString> landed;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The two clips differ in frame size, so their bytes differ and show whether an import
        // ended up with the other one's file.
        const QString fromX = testing::makeClip(sources.filePath(QStringLiteral("x/clip.mp4")), 320, 240, 1, 5);
        const QString fromY = testing::makeClip(sources.filePath(QStringLiteral("y/clip.mp4")), 160, 120, 1, 5);
        const QByteArray bytesX = quorvel::testing::fileBytes(fromX);
        const QByteArray bytesY = quorvel::testing::fileBytes(fromY);
        // Named locals and not temporaries, because the tasks started below outlive the expression
        // that creates them and still need their pipelines.
        const Pipeline first = pipeline();
        const Pipeline second = pipeline();
        const auto importing = [this](const Pipeline &run, const QString &path) {
            return run.admit({QUrl::fromLocalFile(path)}, project, Pipeline::UploadFlow::user, {}, std::nullopt,
                             AssetModel::ImportMethod::filePicker, false);
        };
        // Both start before either is awaited: they run side by side on the event loop.
        QCoro::Task<QList<AssetModel>> one = importing(first, fromX);
        // A QCoro task starts running when it is called, so the first import has already reached
        // its first suspension here. Waiting for `one` turns the event loop, which moves `two`
        // forward as well.
        QCoro::Task<QList<AssetModel>> two = importing(second, fromY);
        const QList<AssetModel> a = runTask(std::move(one));
        const QList<AssetModel> b = runTask(std::move(two));

        ASSERT_EQ(a.size(), 1);
        ASSERT_EQ(b.size(), 1);
        EXPECT_NE(a[0].filePath(), b[0].filePath());
        EXPECT_EQ(quorvel::testing::fileBytes(a[0].filePath()), bytesX);
        EXPECT_EQ(quorvel::testing::fileBytes(b[0].filePath()), bytesY);
        for (const AssetModel &asset : {a[0], b[0]}) {
            // The summary folder is derived from the path below the assets folder, so two assets
            // that were wrongly given one final name would also share their summaries.
            const QString relative = QDir(assetsFolder()).relativeFilePath(asset.filePath());
            const QString summaries = QDir(AppDataPaths::workspaceDirectory(project))
                                          .filePath(AssetWorkspacePaths::summaryDirectory(relative));
            EXPECT_TRUE(QFileInfo(summaries + QStringLiteral("/summary.txt")).isFile()) << summaries.toStdString();
            EXPECT_FALSE(landed.contains(summaries)) << "two assets wrote one summary folder";
            landed.insert(summaries);
        }
    }
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty()) << namesIn(stagingFolder()).join(u' ').toStdString();
}

// A blank suggestion, or one that is just an extension, falls back to the name of the imported
// file. A usable base name is kept but ends in the video's own extension: "sunset.jpg" becomes
// "sunset.mp4" and "Beach day" becomes "Beach day.mp4".
TEST_F(BatchRunTest, ASuggestedNameOfSpacesOrOfAnotherKindIsNotTakenAsIs)
{
    const struct {
        const char *name;
        QString suggestion;
        QString landed;
    } cases[] = {
        {"spaces", QStringLiteral("   "), QStringLiteral("clip.mp4")},
        {"only an extension", QStringLiteral("  .mp4"), QStringLiteral("clip.mp4")},
        {"a photo's extension", QStringLiteral("sunset.jpg"), QStringLiteral("sunset.mp4")},
        {"a plain name", QStringLiteral("Beach day"), QStringLiteral("Beach day.mp4")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString suggestion = c.suggestion;
        // The responder stays installed after this pass of the loop, so it holds its own copy of
        // the suggestion and no reference to the case.
        backend.setResponder([suggestion](const FakeMediaBackend::Request &request, int number) {
            if (request.path == QStringLiteral("/assets/suggest-filename"))
                return std::optional(FakeMediaBackend::json(
                    200, QJsonDocument(QJsonObject{{QStringLiteral("suggested_filename"), suggestion}}).toJson()));
            // The other routes still need the usual answers, or preprocessing would not get
            // through to the naming step.
            return testing::preprocessingAnswer(request, number);
        });
        // Cleared for each case. Two cases in a row expect "clip.mp4", and with the first one
        // still on disk the second would land as "clip_1.mp4".
        QDir(assetsFolder()).removeRecursively();
        const QString clip = testing::makeClip(sources.filePath(QStringLiteral("clip.mp4")), 160, 120, 1, 5);
        const QList<AssetModel> assets = runTask(pipeline().admit({QUrl::fromLocalFile(clip)}, project,
                                                                  Pipeline::UploadFlow::user, {}, std::nullopt,
                                                                  AssetModel::ImportMethod::filePicker, false));
        ASSERT_EQ(assets.size(), 1);
        EXPECT_EQ(QFileInfo(assets[0].filePath()).fileName(), c.landed);
        // The folder must hold this one file alone, so no second copy was left under the name that
        // was turned down.
        EXPECT_EQ(namesIn(assetsFolder() + QStringLiteral("/video")), QStringList{c.landed});
    }
}

TEST_F(BatchRunTest, ANameOfEightyCJKCharactersIsShortenedOnACharacterBoundaryAndLands)
{
    // 80 characters of 3 bytes each: with the staging key in front the name passes NAME_MAX.
    QString longName;
    // The characters run from U+6620 to U+666F, so each is a single QChar and takes three bytes in
    // UTF-8. That makes 240 bytes, or 244 with ".png".
    for (int i = 0; i < 80; ++i)
        longName += QChar(0x6620 + i);
    const QString photo = image(longName + QStringLiteral(".png"), QSize(40, 20), Qt::green);
    const QList<AssetModel> assets = runTask(pipeline().admit({QUrl::fromLocalFile(photo)}, project,
                                                              Pipeline::UploadFlow::user, {}, std::nullopt,
                                                              AssetModel::ImportMethod::filePicker, false));

    ASSERT_EQ(assets.size(), 1);
    const QString name = QFileInfo(assets[0].filePath()).fileName();
    EXPECT_EQ(QFileInfo(assets[0].filePath()).path(), QDir::cleanPath(assetsFolder() + QStringLiteral("/image")));
    EXPECT_TRUE(name.endsWith(QStringLiteral(".png"))) << name.toStdString();
    // 244 bytes do not fit, so the name has to be cut. Without ".png" the limit leaves 231 bytes,
    // which is room for at most 77 of the 80 characters.
    EXPECT_LE(name.toUtf8().size(), 235);
    // Asks for the first 60 characters, fewer than would fit, so the test does not depend on
    // exactly how many are dropped.
    EXPECT_TRUE(name.startsWith(longName.left(60))) << "cut at whole characters";
    // These bytes are U+FFFD in UTF-8, the replacement character a decoder puts in place of a
    // broken sequence.
    EXPECT_FALSE(name.toUtf8().contains("\xEF\xBF\xBD")) << "no character was split";
    EXPECT_EQ(quorvel::testing::fileBytes(assets[0].filePath()), quorvel::testing::fileBytes(photo));
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty());
}

TEST_F(BatchRunTest, AKindFolderThatIsALinkStaysALinkAndTheImportIsRefused)
{
    // The user's "image" folder lives on an external drive.
    const QString drive = sources.filePath(QStringLiteral("drive"));
    QDir().mkpath(drive);
    // A witness on the far side of the link: it must be the only file there at the end, with its
    // bytes unchanged.
    const QString theirs = testing::writeBytes(drive + QStringLiteral("/theirs.png"), "on the drive");
    QDir().mkpath(assetsFolder());
    const QString kindFolder = QDir(assetsFolder()).filePath(QStringLiteral("image"));
    // rmdir removes a folder only if it is empty, so it cannot take files with it. The name has to
    // be free because QFile::link does not replace an existing entry, which the assertion below
    // would report.
    QDir().rmdir(kindFolder); // the empty folder a new workspace has
    ASSERT_TRUE(QFile::link(drive, kindFolder));

    const QString photo = image(QStringLiteral("new.png"));
    try {
        runTask(pipeline().admit({QUrl::fromLocalFile(photo)}, project, Pipeline::UploadFlow::user, {}, std::nullopt,
                                 AssetModel::ImportMethod::filePicker, false));
        ADD_FAILURE() << "the import went through the link";
    } catch (const std::exception &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("\"image\" folder is a symbolic link")))
            << error.what();
    }
    // The refusal must not repair anything either: the link is still a link, still points to the
    // drive, and new.png did not reach the drive.
    EXPECT_TRUE(QFileInfo(kindFolder).isSymLink());
    EXPECT_EQ(QFileInfo(kindFolder).symLinkTarget(), drive);
    EXPECT_EQ(namesIn(drive), QStringList{QStringLiteral("theirs.png")});
    EXPECT_EQ(quorvel::testing::fileBytes(theirs), "on the drive");
}

TEST(BatchUploadProgressTracker, TheBatchFractionIsTheMeanOfEachAssetsLatest)
{
    // Made for two assets. One that has not reported yet counts as 0, so the first update gives
    // (0.5 + 0) / 2 = 0.25.
    Pipeline::BatchUploadProgressTracker tracker(2);
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    EXPECT_DOUBLE_EQ(tracker.update(0.5, first), 0.25);
    // 1.7 is held to 1.0, which gives (0.5 + 1.0) / 2 = 0.75.
    EXPECT_DOUBLE_EQ(tracker.update(1.7, second), 0.75);
    // -0.2 is held to 0 and replaces the earlier 0.5, so the mean falls to (0 + 1.0) / 2 = 0.5.
    // The tracker takes the latest value, not the highest, and its result can go down.
    EXPECT_DOUBLE_EQ(tracker.update(-0.2, first), 0.5);
    EXPECT_DOUBLE_EQ(tracker.update(1.0, first), 1.0);
}

} // namespace
} // namespace quorvel
