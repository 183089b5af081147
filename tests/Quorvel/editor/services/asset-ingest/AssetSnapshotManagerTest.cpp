/*
 * Tests the manager that clones an asset's file into a folder of its project, counts the holders
 * and deletes the clone when the last one lets go. Tests that need a clone to succeed use a plain
 * copy in its place, and one test uses the real clone call to see it fail. A snapshot is held
 * between acquire and release, by a batch until that is released, or while the callback of
 * withSnapshot() runs. Readers get the original file when there is no snapshot.
 */
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"

#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace quorvel {
namespace {

class AssetSnapshotManagerTest : public ::testing::Test {
protected:
    // Writes a small real file, replacing one already there, and returns an asset that points to
    // it. Each call makes a new key, so two calls with the same path give two different assets.
    AssetModel assetAt(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("frames");
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::video;
        return AssetModel::make(fields);
    }
    // Stands in for a copy-on-write volume, which this machine's file systems are not.
    std::shared_ptr<AssetSnapshotManager> cloningManager()
    {
        // The clone function returns 0 for success or an error number. QFile::copy() never
        // overwrites, so a clone to a path still in use would be reported as EIO. The lambda holds
        // the fixture by pointer, so the manager must not outlive it.
        return std::make_shared<AssetSnapshotManager>(QUuid::createUuid(), [this](const QString &source, const QString &destination) {
            ++clones;
            return QFile::copy(source, destination) ? 0 : EIO;
        });
    }
    // Hidden and system entries are included, so leftovers of any kind make a folder count as not
    // empty.
    static QStringList contents(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    testing::ScratchDir scratch;
    std::atomic<int> clones = 0;
};

// A snapshot folder that cannot be made fails the manager with the file system's own words.
TEST_F(AssetSnapshotManagerTest, AFolderThatCannotBeMadeFailsWithTheSystemsReason)
{
    const QUuid project = QUuid::createUuid();
    // The path has to match the one the manager builds for this project; otherwise the blocking
    // file would not be in its way and the constructor would succeed.
    const QString folder = AppDataPaths::applicationSupportDirectory() + QStringLiteral("/Snapshots/") + uuidText(project);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        AssetSnapshotManager manager(project);
        ADD_FAILURE() << "a file where the folder goes was taken for the folder";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().contains(folder)) << error.description().toStdString();
        EXPECT_NE(error.errorNumber(), 0) << error.description().toStdString();
    }
    QFile::remove(folder);
}

TEST_F(AssetSnapshotManagerTest, SnapshotsAreCountedPerAssetAndTheLastReleaseDeletesTheClone)
{
    const auto manager = cloningManager();
    const AssetModel asset = assetAt(scratch.filePath(QStringLiteral("clip.mov")));
    const QString first = manager->acquireSnapshot(asset);
    // The second call only raises the count to 2 and returns the same path, so the file is cloned
    // once.
    EXPECT_EQ(manager->acquireSnapshot(asset), first);
    EXPECT_EQ(clones, 1);
    EXPECT_EQ(first, QDir(manager->snapshotDirectory()).filePath(uuidText(asset.assetKey) + QStringLiteral(".mov")));
    EXPECT_EQ(manager->readURL(asset), first);

    // Release returns true only when it ends the snapshot. An unknown key gives false, the first
    // release takes the count from 2 to 1 and gives false, and the second takes it to 0 and
    // deletes the clone.
    EXPECT_FALSE(manager->releaseSnapshot(QUuid::createUuid()));
    EXPECT_FALSE(manager->releaseSnapshot(asset.assetKey));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_TRUE(manager->releaseSnapshot(asset.assetKey));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(manager->snapshotURL(asset.assetKey), std::nullopt);
    EXPECT_EQ(manager->readURL(asset), asset.filePath());

    // A file another reader registered is never deleted by the manager.
    manager->retainSnapshot(asset.assetKey, asset.filePath());
    manager->releaseSnapshot(asset.assetKey);
    EXPECT_TRUE(QFile::exists(asset.filePath()));
}

TEST_F(AssetSnapshotManagerTest, ABatchReleasesOnceAndPurgeEmptiesTheFolder)
{
    const auto manager = cloningManager();
    const AssetModel one = assetAt(scratch.filePath(QStringLiteral("one.mov")));
    const AssetModel two = assetAt(scratch.filePath(QStringLiteral("two.png")));
    // This hold is separate from the batch: the batch raises the count for this asset from 1 to 2,
    // and its release brings it back to 1.
    const QString held = manager->acquireSnapshot(one);
    {
        const std::shared_ptr<SnapshotBatch> batch = manager->makeBatch({one, two});
        EXPECT_EQ(batch->url(one), held);
        batch->release();
        // A second release does nothing. If it counted again, the hold taken before the batch
        // would be lost. The batch going out of scope must not release again either, which is
        // checked after the block.
        batch->release();
        EXPECT_EQ(manager->snapshotURL(one.assetKey), held);
        EXPECT_EQ(manager->snapshotURL(two.assetKey), std::nullopt);
    }
    EXPECT_EQ(manager->snapshotURL(one.assetKey), held);

    // The manager has no record of this file, so the purge has to go by what is in the folder and
    // not only by its own entries.
    QFile stray(QDir(manager->snapshotDirectory()).filePath(QStringLiteral(".left-by-an-earlier-run")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    manager->acquireSnapshot(two);
    // Both assets are still held here; the purge drops them whatever their count.
    manager->purgeAllSnapshots();
    EXPECT_EQ(manager->snapshotURL(one.assetKey), std::nullopt);
    EXPECT_EQ(manager->snapshotURL(two.assetKey), std::nullopt);
    EXPECT_TRUE(contents(manager->snapshotDirectory()).isEmpty());
    EXPECT_TRUE(QFile::exists(one.filePath()));
}

TEST_F(AssetSnapshotManagerTest, AVolumeThatCannotCloneLeavesBatchesOnTheOriginalFile)
{
    // A tmpfs file cannot be cloned, least of all into a folder on another volume.
    QTemporaryDir tmpfs(QStringLiteral("/dev/shm/quorvel-snapshot-XXXXXX"));
    ASSERT_TRUE(tmpfs.isValid());
    const AssetModel asset = assetAt(tmpfs.filePath(QStringLiteral("clip.mov")));
    // Built without a clone function, so the real one of the system is used.
    const auto manager = std::make_shared<AssetSnapshotManager>(QUuid::createUuid());
    try {
        manager->acquireSnapshot(asset);
        FAIL() << "the clone was made";
    } catch (const SnapshotError &error) {
        EXPECT_EQ(error.asset(), asset.assetKey);
        // The number depends on the system, so the test only asks that there is one and that the
        // message repeats it.
        EXPECT_NE(error.errorNumber(), 0);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("clonefile failed for asset %1: source=%2 errno=%3 (")
                                                      .arg(uuidText(asset.assetKey), asset.filePath())
                                                      .arg(error.errorNumber())));
    }
    EXPECT_EQ(manager->snapshotURL(asset.assetKey), std::nullopt);
    // Acquiring directly throws when the clone fails, but a batch and withSnapshot() fall back to
    // the live file.
    EXPECT_EQ(manager->makeBatch({asset})->url(asset), asset.filePath());
    QString seen;
    manager->withSnapshot(asset, [&](const QString &path) { seen = path; });
    EXPECT_EQ(seen, asset.filePath());
    EXPECT_TRUE(contents(manager->snapshotDirectory()).isEmpty());
}

TEST_F(AssetSnapshotManagerTest, AnAsynchronousReadHoldsTheSnapshotUntilItEndsAndPassesItsOutcomeOn)
{
    const auto manager = cloningManager();
    const AssetModel asset = assetAt(scratch.filePath(QStringLiteral("clip.mov")));
    QString readFrom;
    // The lambda is a coroutine and uses locals by reference. That holds because runTask() does
    // not return before the task has ended, so the lambda and the locals are still alive.
    const QByteArray read = testing::runTask(manager->withSnapshot(asset, [&](QString path) -> QCoro::Task<QByteArray> {
        readFrom = path;
        // The live file changes while the read waits; the reader keeps the frozen bytes.
        QFile live(asset.filePath());
        EXPECT_TRUE(live.open(QIODevice::WriteOnly | QIODevice::Truncate));
        live.write("edited");
        live.close();
        // The read really suspends here, so a snapshot released as soon as the callback returned
        // its task would already be gone on the next line.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        EXPECT_EQ(manager->snapshotURL(asset.assetKey), path) << "held while the read runs";
        QFile frozen(path);
        EXPECT_TRUE(frozen.open(QIODevice::ReadOnly));
        co_return frozen.readAll();
    }));
    EXPECT_EQ(read, "frames");
    EXPECT_NE(readFrom, asset.filePath());
    EXPECT_EQ(manager->snapshotURL(asset.assetKey), std::nullopt) << "released afterwards";
    EXPECT_FALSE(QFile::exists(readFrom));

    const auto failure = testing::taskError<std::runtime_error>(
        manager->withSnapshot(asset, [](QString) -> QCoro::Task<> { throw std::runtime_error("decoder failed"); co_return; }));
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "decoder failed");
    EXPECT_EQ(manager->snapshotURL(asset.assetKey), std::nullopt) << "released after a failure too";

    // Where the player and other readers open the asset.
    AssetModel sticker = assetAt(scratch.filePath(QStringLiteral("wave.gif")));
    const QString converted = scratch.filePath(QStringLiteral("wave.mov"));
    // Called only to create the converted file; the asset it returns is not needed.
    assetAt(converted);
    sticker.type = AssetModelType::sticker;
    sticker.metadata = QMap<QString, QString>{{AssetModel::MetadataKey::stickerConvertedPath(), converted}};
    // Both functions accept a null manager. A plain read opens the GIF itself, while playback
    // prefers the converted movie named in the metadata.
    EXPECT_EQ(readURL(sticker, nullptr), sticker.filePath());
    EXPECT_EQ(playbackReadURL(sticker, nullptr), converted);
    EXPECT_EQ(playbackReadURL(sticker, manager.get()), converted);
    const QString clone = manager->acquireSnapshot(sticker);
    // Once a snapshot exists it wins for both kinds of read, ahead of the converted movie.
    EXPECT_EQ(readURL(sticker, manager.get()), clone);
    EXPECT_EQ(playbackReadURL(sticker, manager.get()), clone) << "a sticker with a snapshot reads the clone of its own file";
    manager->releaseSnapshot(sticker.assetKey);
}

} // namespace
} // namespace quorvel
