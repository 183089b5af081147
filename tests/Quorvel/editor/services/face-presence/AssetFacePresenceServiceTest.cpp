/*
 * Runs the face detection service on real files and checks both its answers and what it leaves in
 * the asset cache. An answer has three states: true, false, or nothing when the media could not be
 * read. The tests build an asset around a file in a scratch folder, run the service's task to its
 * end, and then look in the cache that the service was given. Made-up content MD5s such as
 * "k-photo" serve as keys where a test has to control which earlier answer may be found.
 */
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "platform/foundation/CancelledError.h"
#include "platform/process/ChildProcess.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::runTask;

// A photograph with faces that Debian's dlib package ships among its examples.
const QString kFacePhoto = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg");

// GoogleTest builds a new fixture for each test, so the scratch folder, the cache and whatever the
// service remembers start afresh and no answer passes from one test to the next.
class AssetFacePresenceServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without the
        // photograph reports skipped tests, not failed ones.
        if (!QFile::exists(kFacePhoto))
            GTEST_SKIP() << "the dlib example photograph is not installed (scripts/deps installs it)";
    }

    // Each call makes a new asset key, so two assets with the same path or MD5 still count as
    // different assets. Without an md5 the content has to be identified from the file itself.
    AssetModel asset(const QString &path, AssetModelType type, std::optional<QString> md5 = std::nullopt)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        fields.workspaceContentMD5 = std::move(md5);
        return AssetModel::make(fields);
    }

    // QFile::copy refuses to overwrite, so an older file of that name is removed first; the test
    // that swaps a broken file for the photograph depends on this. All copies hold the same bytes.
    QString copyOfPhoto(const QString &name)
    {
        const QString path = scratch.filePath(name);
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(kFacePhoto, path));
        return path;
    }

    QString testPattern()
    {
        const QString path = scratch.filePath(QStringLiteral("pattern.png"));
        SpawnOptions options;
        options.program = QStringLiteral("ffmpeg");
        options.arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("testsrc=size=640x480:rate=1"), QStringLiteral("-frames:v"), QStringLiteral("1"), path};
        auto child = ChildProcess::spawn(options);
        // The deadline is a point in time, 60 seconds from now, so a stuck ffmpeg cannot hang the
        // test for good.
        child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(60));
        EXPECT_TRUE(child->waitForExit().succeeded());
        return path;
    }

    testing::ScratchDir scratch;
    AssetCacheService cache{std::nullopt, true};
    // Members are built in the order they are declared, so cache has to stay above service, which
    // is constructed from it.
    AssetFacePresenceService service{cache};
};

TEST_F(AssetFacePresenceServiceTest, PhotosWithFacesPatternsWithoutAndOtherKindsNever)
{
    const QString photo = copyOfPhoto(QStringLiteral("people.jpg"));
    EXPECT_EQ(runTask(service.detectFacePresence(asset(photo, AssetModelType::image), nullptr)), std::optional<bool>(true));
    // Written back to the asset cache under the content MD5.
    const auto record = runTask(cache.fetchRecord(*AssetFingerprint::contentMD5(photo)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->containsFace, true);

    EXPECT_EQ(runTask(service.detectFacePresence(asset(testPattern(), AssetModelType::image), nullptr)), std::optional<bool>(false));
    // The same file answered true as an image just above; as audio it answers false, so the
    // asset's type decides before any stored answer for the content.
    EXPECT_EQ(runTask(service.detectFacePresence(asset(photo, AssetModelType::audio), nullptr)), std::optional<bool>(false));

    // An asset whose file is a link is scanned through it, as its picture is shown.
    const QString linked = scratch.filePath(QStringLiteral("linked.jpg"));
    ASSERT_TRUE(QFile::link(copyOfPhoto(QStringLiteral("target.jpg")), linked));
    EXPECT_EQ(runTask(service.detectFacePresence(asset(linked, AssetModelType::image), nullptr)), std::optional<bool>(true));
}

TEST_F(AssetFacePresenceServiceTest, ACancelledCallEndsAtOnceCachesNothingAndALaterCallStillAnswers)
{
    const QString photo = copyOfPhoto(QStringLiteral("cancelled.jpg"));
    // The same MD5 is put on the asset and used for the cache lookup below, so an empty lookup
    // really means that this call stored nothing.
    const QString md5 = *AssetFingerprint::contentMD5(photo);
    CancellationToken cancellation;
    // A QCoro task starts running when it is called, not when it is awaited, so the cancel below
    // reaches a call that has already begun.
    QCoro::Task<std::optional<bool>> detecting =
        service.detectFacePresence(asset(photo, AssetModelType::image, md5), nullptr, cancellation);
    cancellation.cancel();
    EXPECT_TRUE(testing::taskError<CancelledError>(std::move(detecting)));
    EXPECT_FALSE(runTask(cache.fetchRecord(md5)).has_value()) << "a cancelled call records no answer";

    // The same content without a cancelled token still gets its answer, which shows that the
    // cancellation was not remembered as a result for this MD5.
    EXPECT_EQ(runTask(service.detectFacePresence(asset(photo, AssetModelType::image, md5), nullptr)), std::optional<bool>(true));
}

TEST_F(AssetFacePresenceServiceTest, AnswersAreSharedByContent)
{
    const QString photo = copyOfPhoto(QStringLiteral("first.jpg"));
    EXPECT_EQ(runTask(service.detectFacePresence(asset(photo, AssetModelType::image, QStringLiteral("k-photo")), nullptr)), true);
    // Same recorded content, file gone: the answer comes from memory.
    const QString gone = scratch.filePath(QStringLiteral("gone.jpg"));
    // No file of this name was ever made, so true cannot come from decoding; only the shared
    // "k-photo" links it to the first answer.
    EXPECT_EQ(runTask(service.detectFacePresence(asset(gone, AssetModelType::image, QStringLiteral("k-photo")), nullptr)), true);
    // The asset cache knows the content: no decoding.
    runTask(cache.upsertRecord({QStringLiteral("k-known"), QString(), std::nullopt, false, std::nullopt}));
    // The photograph does have faces, so false can only come from the record stored just above
    // under "k-known".
    EXPECT_EQ(runTask(service.detectFacePresence(asset(photo, AssetModelType::image, QStringLiteral("k-known")), nullptr)), false);
}

TEST_F(AssetFacePresenceServiceTest, UnreadableMediaIsAbsentAndTriedAgain)
{
    const QString path = scratch.filePath(QStringLiteral("broken.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image at all");
    file.close();
    const AssetModel broken = asset(path, AssetModelType::image, QStringLiteral("k-broken"));
    // Nothing is not the same as false: unreadable media must not be recorded as having no faces,
    // or the readable file put in its place below would never be scanned.
    EXPECT_EQ(runTask(service.detectFacePresence(broken, nullptr)), std::nullopt);
    EXPECT_FALSE(runTask(cache.fetchRecord(QStringLiteral("k-broken"))));
    // Path, asset and MD5 stay as they were and only the bytes change, so the answer below proves
    // that a failure is not kept under "k-broken".
    copyOfPhoto(QStringLiteral("broken.jpg"));
    EXPECT_EQ(runTask(service.detectFacePresence(broken, nullptr)), true);

    // A snapshot of the asset is read instead of its file.
    const QString garbage = scratch.filePath(QStringLiteral("replaced.jpg"));
    QFile replaced(garbage);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
    replaced.write("garbage");
    replaced.close();
    const AssetModel snapshotted = asset(garbage, AssetModelType::image, QStringLiteral("k-snapshot"));
    AssetSnapshotManager snapshots(QUuid::createUuid());
    // The snapshot is filed under the asset's key, so the lookup works only with this same asset.
    // Its own file holds garbage, so true can only come from the snapshot.
    snapshots.retainSnapshot(snapshotted.assetKey, copyOfPhoto(QStringLiteral("snapshot.jpg")));
    EXPECT_EQ(runTask(service.detectFacePresence(snapshotted, &snapshots)), true);

    // A file that cannot be hashed gets an answer of its own, kept out of the asset cache.
    const AssetModel missing = asset(scratch.filePath(QStringLiteral("missing.png")), AssetModelType::image);
    EXPECT_EQ(runTask(service.detectFacePresence(missing, nullptr)), std::nullopt);
}

} // namespace
} // namespace quorvel
