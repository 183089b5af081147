/*
 * Runs the file upload service against a scripted resolver, real scratch files and the
 * notification center, without any cloud storage. A test makes assets, starts uploads singly, in a
 * batch or in the background, then compares the resolver's recorded calls, the upload events and
 * the log lines. Holding a resolver call open keeps its permit taken, which lets a test cancel,
 * add or queue other uploads at a known moment. Events can arrive after a result does, so tests
 * pump the event loop until the expected number is there.
 */
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"

#include "Quorvel/editor/services/backend/GCSUploader.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NotificationCenter.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/Project.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::runTask;

// The cloud upload resolver of these tests: records each call and answers with a URI named after
// the content, after an optional hold and a number of scripted failures.
struct ScriptedResolver {
    QStringList keys; // upload keys in call order
    // Runs parallel to `keys`: entry i is the time of call i, in milliseconds since this object
    // was constructed.
    QList<qint64> callTimesMs;
    QElapsedTimer clock;
    int failuresLeft = 0;
    QSet<QString> alwaysFailing; // upload keys whose every attempt fails
    // While set, new calls wait on it. Once it has been resumed it no longer blocks, so a later
    // call passes straight through even if the hold is still set.
    std::optional<OneShot<>> hold;

    ScriptedResolver() { clock.start(); }

    CloudUploadResolver resolver()
    {
        // The lambda captures `this`, so this object must stay in place until the last call has
        // ended. As a coroutine it also reads that capture from the closure after the wait, so the
        // closure has to live as long.
        return [this](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
            // The call is recorded before the hold, so a test that sees `keys` grow knows the call
            // has started and, with a hold set, is waiting there.
            keys.append(request.uploadKey);
            callTimesMs.append(clock.elapsed());
            if (hold) {
                // Waiting on a copy lets a test reset `hold` to free later calls while this one
                // stays parked until the test resumes its own copy.
                const OneShot<> wait = *hold;
                co_await wait.wait();
            }
            if (failuresLeft > 0 || alwaysFailing.contains(request.uploadKey)) {
                // A key in `alwaysFailing` can fail with the counter already at zero; the max
                // keeps it from going negative.
                failuresLeft = std::max(failuresLeft - 1, 0);
                throw std::runtime_error("storage unavailable");
            }
            CloudUploadResolvedMedia media;
            media.sourceContentMD5 = request.uploadKey;
            media.gcsURI = QStringLiteral("gs://bucket/") + request.uploadKey;
            media.mimeType = request.mimeType.value_or(QStringLiteral("application/octet-stream"));
            media.variantKey = QStringLiteral("original");
            co_return media;
        };
    }
};

// One notification, flattened to strings. A field absent from the notification becomes an empty
// string.
struct UploadEvent {
    QString file;
    QString status;
    QString uri;
    QString error;
};

class GCSFileUploadServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, and some tests compare its exact lines, so each
        // test starts from an empty one.
        testing::resetBackendLog();
        observer = NotificationCenter::defaultCenter().addObserver(
            GCSUploader::uploadEventName(), [this](const QString &, const QVariantMap &info) {
                // Just the last part of the file's path is kept, so the files of one test need
                // different names for their events to be told apart.
                events.append({info.value(QStringLiteral("fileURL")).toUrl().fileName(), info.value(QStringLiteral("status")).toString(),
                               info.value(QStringLiteral("uri")).toString(), info.value(QStringLiteral("error")).toString()});
            });
    }
    // The observer's callback writes into this fixture, so it has to be removed before the fixture
    // is destroyed.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(observer); }

    // With one permit the uploads run one after another, which the queueing tests rely on; the
    // default of 24 is more than any test here uses at once.
    std::shared_ptr<GCSFileUploadService> makeService(qint64 permits = 24, GCSFileUploadService::CurrentProjectProvider project = {})
    {
        return GCSFileUploadService::create(QUrl(QStringLiteral("http://127.0.0.1:9")),
                                            std::make_shared<FIFOPermitLimiter>(permits), scripted.resolver(),
                                            std::move(project));
    }

    // Writes a file and returns a model for it. Without `md5` the service has to hash the file to
    // get its upload key; with it, the given text becomes the key as it stands, so readable names
    // such as "k-first" work. The file is closed on return, so the bytes are on disk when the
    // caller gets the model.
    AssetModel asset(const QString &name, const QByteArray &bytes, std::optional<QString> md5 = std::nullopt)
    {
        QFile file(scratch.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(scratch.filePath(name));
        fields.type = AssetModelType::image;
        fields.workspaceContentMD5 = md5;
        return AssetModel::make(fields);
    }

    // Keeps the order of arrival, so index 0 is the first status reported for that file.
    QList<UploadEvent> eventsFor(const QString &file) const
    {
        QList<UploadEvent> found;
        for (const UploadEvent &event : events)
            if (event.file == file)
                found.append(event);
        return found;
    }

    testing::ScratchDir scratch;
    ScriptedResolver scripted;
    QList<UploadEvent> events;
    NotificationCenter::Token observer = 0;
};

// The lower-case hex form is what the service uses as the upload key of a file without a recorded
// fingerprint.
QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

TEST_F(GCSFileUploadServiceTest, EqualContentIsUploadedOnceAndReturnedInInputOrder)
{
    auto service = makeService();
    // The asset that already has a URI stands between the two equal ones, so a result that put
    // uploaded and skipped assets in separate groups would fail the order checks.
    const AssetModel cloud = [&] {
        AssetModel a = asset(QStringLiteral("cloud.png"), "c");
        a.gcsUri = QStringLiteral("gs://bucket/earlier");
        return a;
    }();
    const AssetModel first = asset(QStringLiteral("a.png"), "same bytes");
    const AssetModel second = asset(QStringLiteral("b.png"), "same bytes");
    QList<double> progress;
    const OneShot<> release;
    scripted.hold = release; // the upload still runs when the second asset registers
    auto batch = service->awaitUris({first, cloud, second}, [&](double p) { progress.append(p); });
    // One event for b.png means that the second asset has joined while the first upload is still
    // held. Releasing earlier could let that upload end first, and equal content would then be
    // uploaded twice.
    ASSERT_TRUE(testing::processEventsUntil([&] { return eventsFor(QStringLiteral("b.png")).size() == 1; }));
    release.resume();
    const QList<AssetModel> result = runTask(std::move(batch));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[0].assetKey, first.assetKey);
    EXPECT_EQ(result[1].gcsUri, QStringLiteral("gs://bucket/earlier"));
    EXPECT_EQ(result[0].gcsUri, QStringLiteral("gs://bucket/") + md5Of("same bytes"));
    EXPECT_EQ(result[2].gcsUri, result[0].gcsUri);
    EXPECT_EQ(result[0].mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(scripted.keys, QStringList{md5Of("same bytes")});
    // Progress counts the assets in input order, the one already in the cloud included: one, two,
    // then three of three.
    EXPECT_EQ(progress, (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
    // The batch can return before the last event is delivered, so the second event for b.png is
    // waited for separately.
    ASSERT_TRUE(testing::processEventsUntil([&] { return eventsFor(QStringLiteral("b.png")).size() == 2; }));
    for (const QString &file : {QStringLiteral("a.png"), QStringLiteral("b.png")}) {
        SCOPED_TRACE(file.toStdString());
        const auto seen = eventsFor(file);
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0].status, QStringLiteral("uploading"));
        EXPECT_EQ(seen[1].status, QStringLiteral("success"));
        EXPECT_EQ(seen[1].uri, result[0].gcsUri);
    }
    const QStringList timing = testing::backendLogMessages(QStringLiteral("GCSFileUploadService")).filter(QStringLiteral("[TIMING]"));
    ASSERT_EQ(timing.size(), 2);
    // Both equal files count as needing an upload, although they share a single resolver call.
    EXPECT_TRUE(timing[0].contains(QStringLiteral("total_assets=3 | needing_upload=2")));
    // An empty list gives an empty result, and an empty progress callback is accepted.
    EXPECT_TRUE(runTask(service->awaitUris({}, {})).isEmpty());
}

TEST_F(GCSFileUploadServiceTest, AListAlreadyInTheCloudComesBackAsItWas)
{
    auto service = makeService();
    QList<AssetModel> assets;
    for (const char *name : {"x.png", "y.png"}) {
        AssetModel a = asset(QString::fromLatin1(name), name);
        a.gcsUri = QStringLiteral("gs://bucket/") + QString::fromLatin1(name);
        assets.append(a);
    }
    QList<double> progress;
    // No asset needs an upload, yet progress is still reported per asset: 1/2, then 2/2.
    const QList<AssetModel> result = runTask(service->awaitUris(assets, [&](double p) { progress.append(p); }));
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0].gcsUri, assets[0].gcsUri);
    EXPECT_EQ(result[1].gcsUri, assets[1].gcsUri);
    EXPECT_EQ(progress, (QList<double>{0.5, 1.0}));
    EXPECT_TRUE(scripted.keys.isEmpty());
    const QStringList timing = testing::backendLogMessages(QStringLiteral("GCSFileUploadService")).filter(QStringLiteral("[TIMING]"));
    ASSERT_EQ(timing.size(), 2);
    EXPECT_EQ(timing[0], QStringLiteral("[TIMING] awaitUris START | total_assets=2 | needing_upload=0 | total_size=0.00 MB"));
    EXPECT_TRUE(timing[1].contains(QStringLiteral("| avg_per_asset=0.00s |"))) << timing[1].toStdString();
}

TEST_F(GCSFileUploadServiceTest, AFailedUploadEndsTheBatchWhileTheOthersGoOn)
{
    // The second of three fails (both attempts); the call ends with its error after the first
    // asset's progress, and the third still uploads and says so.
    auto service = makeService();
    const AssetModel first = asset(QStringLiteral("first.png"), "1", QStringLiteral("k-first"));
    const AssetModel broken = asset(QStringLiteral("broken.png"), "2", QStringLiteral("k-broken"));
    const AssetModel third = asset(QStringLiteral("third.png"), "3", QStringLiteral("k-third"));
    scripted.alwaysFailing = {QStringLiteral("k-broken")};
    QList<double> progress;
    // Assets are awaited in input order, so progress stops at 1/3: the error of the second ends
    // the call before the third is counted.
    EXPECT_TRUE(testing::taskError<std::runtime_error>(service->awaitUris({first, broken, third}, [&](double p) { progress.append(p); })));
    EXPECT_EQ(progress, QList<double>{1.0 / 3});
    ASSERT_TRUE(testing::processEventsUntil([&] { return eventsFor(QStringLiteral("third.png")).size() == 2; }));
    EXPECT_EQ(eventsFor(QStringLiteral("third.png")).last().status, QStringLiteral("success"));
    // The closing log line belongs to a batch that completes, so a failed one leaves none.
    EXPECT_TRUE(testing::backendLogMessages(QStringLiteral("GCSFileUploadService")).filter(QStringLiteral("awaitUris END")).isEmpty());

    // A background start of a file that cannot be read reports the failure as an upload event.
    AssetModel gone = asset(QStringLiteral("gone.png"), "g");
    // The model has no recorded fingerprint, so the service must read the file, and removing it
    // makes the hashing fail before an upload is registered.
    QFile::remove(gone.filePath());
    // This call hands back no task, so the upload event is how a caller learns of the failure.
    service->startUploadsIfNeeded({gone});
    ASSERT_TRUE(testing::processEventsUntil([&] { return !eventsFor(QStringLiteral("gone.png")).isEmpty(); }));
    EXPECT_EQ(eventsFor(QStringLiteral("gone.png")).last().status, QStringLiteral("failure"));
    EXPECT_EQ(eventsFor(QStringLiteral("gone.png")).last().error, QStringLiteral("Failed to compute content fingerprint for %1.").arg(gone.filePath()));
}

TEST_F(GCSFileUploadServiceTest, ABlankCloudURIIsNoCloudCopy)
{
    // The upload pipeline takes a URI of blanks for none; were it a copy here, such an asset
    // would come back from every upload without one.
    auto service = makeService();
    AssetModel blank = asset(QStringLiteral("blank.png"), "blank");
    blank.gcsUri = QStringLiteral(" \n");
    const QList<AssetModel> result = runTask(service->awaitUris({blank}, {}));
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].gcsUri, QStringLiteral("gs://bucket/") + md5Of("blank"));
    EXPECT_EQ(scripted.keys, QStringList{md5Of("blank")});
}

TEST_F(GCSFileUploadServiceTest, AnEmptyRecordedFingerprintIsNoSharedKey)
{
    auto service = makeService();
    // QString() fills the optional with an empty string, which differs from leaving it unset.
    // Taken as a key, it would be the same for both files, and the second would receive the URI of
    // the first one's content.
    const AssetModel first = asset(QStringLiteral("a.png"), "first", QString());
    const AssetModel second = asset(QStringLiteral("b.png"), "second", QString());
    const QList<AssetModel> result = runTask(service->awaitUris({first, second}, {}));
    EXPECT_EQ(scripted.keys, (QStringList{md5Of("first"), md5Of("second")}));
    EXPECT_NE(result[0].gcsUri, result[1].gcsUri);
}

TEST_F(GCSFileUploadServiceTest, ACancelledConsumerLeavesTheSharedUploadToTheOthers)
{
    auto service = makeService();
    scripted.hold = OneShot<>();
    const AssetModel first = asset(QStringLiteral("a.png"), "x", QStringLiteral("k1"));
    const AssetModel second = asset(QStringLiteral("b.png"), "x", QStringLiteral("k1"));
    // The inner task ends once the upload is registered and yields an UploadTask; the result of
    // that is awaited separately. Both assets carry the key k1, so the second joins the upload of
    // the first.
    const UploadTask one = runTask(service->startUploadIfNeeded(first));
    const UploadTask two = runTask(service->startUploadIfNeeded(second));
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 1; }));
    // The upload is already inside the resolver and has another consumer, so cancelling the first
    // asset does not stop it. Both tasks still deliver the URI.
    service->cancelUploads({first.assetKey});
    scripted.hold->resume();
    EXPECT_EQ(runTask(two.result()).gcsURI, QStringLiteral("gs://bucket/k1"));
    EXPECT_EQ(runTask(one.result()).gcsURI, QStringLiteral("gs://bucket/k1"));
    EXPECT_EQ(scripted.keys.size(), 1);
    // The same asset again once it ended: a new upload of the same content.
    ASSERT_TRUE(testing::processEventsUntil([&] { return eventsFor(QStringLiteral("b.png")).size() == 2; }));
    // The finished upload is not reused for the same key, so the resolver is called a second time.
    // The old hold is still set but was resumed above, so this call does not wait.
    runTask(runTask(service->startUploadIfNeeded(second)).result());
    EXPECT_EQ(scripted.keys.size(), 2);
}

TEST_F(GCSFileUploadServiceTest, AnAssetAddedAgainAfterCancellingKeepsItsNewUpload)
{
    auto service = makeService(1);
    const OneShot<> releaseBusy;
    scripted.hold = releaseBusy;
    // The busy upload takes the only permit and keeps it in the held resolver call, so whatever
    // starts next has to queue.
    const UploadTask busy = runTask(service->startUploadIfNeeded(asset(QStringLiteral("busy.png"), "b", QStringLiteral("k-busy"))));
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 1; }));
    // Frees later calls from the hold. The busy call waits on its own copy and stays parked until
    // releaseBusy is resumed.
    scripted.hold.reset();
    const AssetModel clip = asset(QStringLiteral("again.png"), "a", QStringLiteral("k-again"));
    const UploadTask old = runTask(service->startUploadIfNeeded(clip));
    service->cancelUploads({clip.assetKey});
    // The same asset and key are registered again before the cancelled upload has unwound, so for
    // a moment both exist.
    const UploadTask renewed = runTask(service->startUploadIfNeeded(clip));
    // The cancelled upload ends while the new one still waits for the permit.
    ASSERT_TRUE(testing::processEventsUntil([&] { return old.isFinished(); }));
    // One more pass of the event loop lets work left over from the cancelled upload run before the
    // permit is freed. If that cleanup removed the entry by asset or key alone, it would take the
    // new upload with it.
    QCoreApplication::processEvents();
    releaseBusy.resume();
    runTask(busy.result());
    EXPECT_EQ(runTask(renewed.result()).gcsURI, QStringLiteral("gs://bucket/k-again"));
    // The key k-again appears once: the cancelled upload never reached the resolver, the renewed
    // one did.
    EXPECT_EQ(scripted.keys, (QStringList{"k-busy", "k-again"}));
}

TEST_F(GCSFileUploadServiceTest, CancellingTheOnlyConsumerStopsAnUploadWaitingForAPermit)
{
    auto service = makeService(1);
    scripted.hold = OneShot<>();
    const AssetModel busy = asset(QStringLiteral("busy.png"), "1", QStringLiteral("k-busy"));
    const AssetModel waiting = asset(QStringLiteral("waiting.png"), "2", QStringLiteral("k-wait"));
    const UploadTask held = runTask(service->startUploadIfNeeded(busy));
    const UploadTask queued = runTask(service->startUploadIfNeeded(waiting));
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 1; }));
    // The random second ID belongs to no upload; an unknown asset is simply ignored.
    service->cancelUploads({waiting.assetKey, QUuid::createUuid()});
    // The result fails while the busy upload still holds the permit, so a cancelled waiter ends
    // without waiting for its turn.
    EXPECT_TRUE(testing::taskError<CancelledError>(queued.result()));
    ASSERT_TRUE(testing::processEventsUntil([&] { return eventsFor(QStringLiteral("waiting.png")).size() == 2; }));
    // A cancelled upload is reported with the status "failure", following the "uploading" event at
    // index 0.
    EXPECT_EQ(eventsFor(QStringLiteral("waiting.png"))[1].status, QStringLiteral("failure"));
    scripted.hold->resume();
    runTask(held.result());
    EXPECT_EQ(scripted.keys, QStringList{QStringLiteral("k-busy")});
    EXPECT_TRUE(testing::backendLogMessages(QStringLiteral("GCSUpload")).filter(QStringLiteral("Upload failed for asset")).size() == 1);
}

TEST_F(GCSFileUploadServiceTest, AFailedAttemptIsRetriedOnceASecondLater)
{
    auto service = makeService();
    scripted.failuresLeft = 1;
    const AssetModel flaky = asset(QStringLiteral("flaky.png"), "f", QStringLiteral("k-flaky"));
    runTask(runTask(service->startUploadIfNeeded(flaky)).result());
    ASSERT_EQ(scripted.keys.size(), 2);
    // The delay between attempts is one second; the bound of 990 leaves 10 ms for a timer that
    // fires slightly early.
    EXPECT_GE(scripted.callTimesMs[1] - scripted.callTimesMs[0], 990);
    // The list is compared whole, so the failed first attempt writes one line in this category and
    // the successful second attempt adds none.
    EXPECT_EQ(testing::backendLogMessages(QStringLiteral("GCSUpload")),
              QStringList{QStringLiteral("Shared upload attempt 1 failed for MD5 k-flaky: storage unavailable")});

    // Two failures use up both attempts, so the error reaches the caller. The total of four calls
    // is two for the flaky asset and two for this one, which shows there is no third attempt.
    scripted.failuresLeft = 2;
    const AssetModel broken = asset(QStringLiteral("broken.png"), "b", QStringLiteral("k-broken"));
    EXPECT_TRUE(testing::taskError<std::runtime_error>(runTask(service->startUploadIfNeeded(broken)).result()));
    EXPECT_EQ(scripted.keys.size(), 4);
}

TEST_F(GCSFileUploadServiceTest, SharedUploadsAskForPermitsInRegistrationOrder)
{
    auto service = makeService(1);
    const OneShot<> releaseFirst;
    scripted.hold = releaseFirst;
    QList<UploadTask> tasks;
    for (const char *name : {"A", "B", "C"}) {
        const QString key = QString::fromLatin1(name);
        // Each start is awaited before the next asset is made, so registration order is certain to
        // be A, B, C. With one permit, the resolver's call order then shows the order in which
        // permits were granted.
        tasks.append(runTask(service->startUploadIfNeeded(asset(key + QStringLiteral(".png"), name, key))));
    }
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 1; }));
    scripted.hold.reset(); // only the first call waits
    releaseFirst.resume();
    for (const UploadTask &task : tasks)
        runTask(task.result());
    EXPECT_EQ(scripted.keys, (QStringList{"A", "B", "C"}));
}

TEST_F(GCSFileUploadServiceTest, AfterCancellingEverythingTheNextUploadPassesAtOnce)
{
    auto service = makeService(1);
    const OneShot<> releaseFirst;
    scripted.hold = releaseFirst;
    const UploadTask first = runTask(service->startUploadIfNeeded(asset(QStringLiteral("1.png"), "1", QStringLiteral("k1"))));
    const UploadTask parked = runTask(service->startUploadIfNeeded(asset(QStringLiteral("2.png"), "2", QStringLiteral("k2"))));
    const UploadTask gated = runTask(service->startUploadIfNeeded(asset(QStringLiteral("3.png"), "3", QStringLiteral("k3"))));
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 1; }));
    // This returns while the first call is still held, so cancelling everything does not wait for
    // an upload that is already in the resolver.
    runTask(service->cancelAllUploads());
    scripted.hold.reset();
    releaseFirst.resume();
    EXPECT_TRUE(testing::taskError<CancelledError>(parked.result()));
    EXPECT_TRUE(testing::taskError<CancelledError>(gated.result()));
    // The upload that was running when everything was cancelled still ends without an error once
    // it is released.
    runTask(first.result());
    // The replacement limiter applies to uploads started from here on.
    service->setUploadPermitLimiter(std::make_shared<FIFOPermitLimiter>(24));
    const UploadTask fresh = runTask(service->startUploadIfNeeded(asset(QStringLiteral("4.png"), "4", QStringLiteral("k4"))));
    EXPECT_EQ(runTask(fresh.result()).gcsURI, QStringLiteral("gs://bucket/k4"));
    // The keys k2 and k3 are missing because both uploads were cancelled while queued for the
    // single permit.
    EXPECT_EQ(scripted.keys, (QStringList{"k1", "k4"}));
}

TEST_F(GCSFileUploadServiceTest, APlantedLinkNeverLeavesTheMachine)
{
    auto service = makeService();
    const QString secret = scratch.filePath(QStringLiteral("private.key"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("key material");
    file.close();
    ASSERT_TRUE(QFile::link(secret, scratch.filePath(QStringLiteral("innocent.png"))));
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("innocent.png")));
    const AssetModel linked = AssetModel::make(fields);
    // With no recorded fingerprint the service would have to hash the link, so the refusal comes
    // from the start itself, before there is an UploadTask.
    const auto unhashable = testing::taskError<UploadError>(service->startUploadIfNeeded(linked));
    ASSERT_TRUE(unhashable);
    EXPECT_EQ(unhashable->errorCase(), UploadError::Case::missingContentFingerprint);
    AssetModel recorded = linked;
    // A recorded fingerprint removes the need to hash, so the start succeeds and the link is
    // refused later, through the task's result.
    recorded.workspaceContentMD5 = QStringLiteral("recorded");
    EXPECT_TRUE(testing::taskError<UploadError>(runTask(service->startUploadIfNeeded(recorded)).result()));
    EXPECT_TRUE(scripted.keys.isEmpty());

    // Background starts report the failure as an event.
    service->startUploadsIfNeeded({linked});
    ASSERT_TRUE(testing::processEventsUntil([&] { return !eventsFor(QStringLiteral("innocent.png")).isEmpty()
                                                         && eventsFor(QStringLiteral("innocent.png")).last().status == QStringLiteral("failure"); }));
}

TEST_F(GCSFileUploadServiceTest, OnlyLinksAndSpecialFilesAreRefusedBeforeTheResolver)
{
    // A recorded fingerprint lets each source reach the upload itself. A missing file or a folder
    // goes to the resolver, whose own error tells the user what went wrong; a link or a FIFO never
    // does.
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
        bool reachesResolver;
    };
    // The link points at an existing regular file, so its refusal is due to being a link and not
    // to a missing target.
    const QString outside = asset(QStringLiteral("outside.bin"), "elsewhere").filePath();
    // `make` puts the source at the given path, and the "missing" row leaves that path empty.
    // Opening a FIFO for reading normally blocks until something writes to it, so that row also
    // depends on the kind of file being checked before it is opened.
    const std::vector<Case> cases{
        {"missing", [](const QString &) {}, true},
        {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }, true},
        {"link", [&](const QString &path) { ASSERT_TRUE(QFile::link(outside, path)); }, false},
        {"fifo", [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, false},
    };
    auto service = makeService();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("k-") + QString::fromLatin1(c.name);
        // Each row has its own .png path and is marked as an image, so the file name and type give
        // no reason for a refusal.
        const QString path = scratch.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        c.make(path);
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::image;
        fields.workspaceContentMD5 = key;
        // The service and resolver are shared by all rows; clearing the record lets each row check
        // its own calls.
        scripted.keys.clear();
        const UploadTask task = runTask(service->startUploadIfNeeded(AssetModel::make(fields)));
        if (c.reachesResolver) {
            EXPECT_EQ(runTask(task.result()).gcsURI, QStringLiteral("gs://bucket/") + key);
            EXPECT_EQ(scripted.keys, QStringList{key});
        } else {
            const auto refused = testing::taskError<UploadError>(task.result());
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->description(),
                      QStringLiteral("Unsupported file type: %1. Only image/video/audio files are supported.").arg(path));
            EXPECT_TRUE(scripted.keys.isEmpty());
        }
    }
}

TEST_F(GCSFileUploadServiceTest, AServiceDestroyedWhileABackgroundStartHashesEndsTheStartWithIt)
{
    // A hash that finished before the start awaited it (a busy machine can stall this thread that
    // long) registers the upload at once: that round saw no destruction mid-hash, so try again.
    const QByteArray bytes(4 * 1024 * 1024, 'x');
    bool destroyedMidHash = false;
    for (int attempt = 0; attempt < 20 && !destroyedMidHash; ++attempt) {
        const QString name = QStringLiteral("late-%1.png").arg(attempt);
        auto service = makeService();
        // The attempt number makes each round's name and content different, so events and upload
        // keys of an earlier round cannot be mistaken for this one's.
        service->startUploadsIfNeeded({asset(name, bytes + QByteArray::number(attempt))});
        // An event here means that the upload is already registered and the moment has passed; the
        // next round starts with a new service.
        if (!eventsFor(name).isEmpty())
            continue;
        destroyedMidHash = true;
        const std::weak_ptr<GCSFileUploadService> weak = service;
        // Earlier rounds may have reached the resolver, so the count is compared with this value
        // and not with zero.
        const qsizetype keysBefore = scripted.keys.size();

        // The hash's answer comes back through the event loop, after the service has gone.
        service.reset();
        // The reset drops the last strong reference held here. Expiry proves that the pending
        // start does not keep the service alive.
        EXPECT_TRUE(weak.expired());
        // Waiting here gives the late hash answer its chance to arrive; without it, the two checks
        // below could pass simply because nothing had happened yet.
        ASSERT_TRUE(testing::backgroundWorkSettled());
        EXPECT_TRUE(eventsFor(name).isEmpty());
        EXPECT_EQ(scripted.keys.size(), keysBefore);
    }
    // Without this check the test would pass even if no round had destroyed the service in time
    // and nothing had been tested.
    EXPECT_TRUE(destroyedMidHash);
}

TEST_F(GCSFileUploadServiceTest, TheCurrentProjectUploadsEachAssetOnce)
{
    const AssetModel shared = asset(QStringLiteral("shared.png"), "s", QStringLiteral("k-shared"));
    const AssetModel timelineOnly = asset(QStringLiteral("timeline.png"), "t", QStringLiteral("k-timeline"));
    AssetModel uploaded = asset(QStringLiteral("uploaded.png"), "u", QStringLiteral("k-uploaded"));
    uploaded.gcsUri = QStringLiteral("gs://bucket/done");
    Project project;
    project.internalAssets = {shared, uploaded};
    // The shared asset appears in both lists under the same asset key, and `uploaded` already has
    // a URI, so four entries lead to two uploads. Internal assets are started before those of the
    // timeline, which fixes the expected key order.
    project.draft.timeline.assets = {shared, timelineOnly};
    auto service = makeService(24, [project] { return std::optional<Project>(project); });
    service->startUploadsForCurrentProject();
    ASSERT_TRUE(testing::processEventsUntil([&] { return scripted.keys.size() == 2; }));
    EXPECT_EQ(scripted.keys, (QStringList{"k-shared", "k-timeline"}));
    // A provider that returns no project makes the call do nothing: the resolver's count stays at
    // two.
    auto noProject = makeService(24, [] { return std::optional<Project>(); });
    noProject->startUploadsForCurrentProject();
    QCoreApplication::processEvents();
    EXPECT_EQ(scripted.keys.size(), 2);
}

} // namespace
} // namespace quorvel
