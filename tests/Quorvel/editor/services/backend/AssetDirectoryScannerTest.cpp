/*
 * Runs AssetDirectoryScanner on real files in a scratch directory and checks which files it
 * reports as new, which records as changed and which as missing. The fixture writes files below an
 * assets folder and builds AssetModel records for them; a test hands both to the scanner and
 * compares what comes back. One watcher is kept across two scans, because the first scan uses up
 * its suppressions. The last test awaits the task-based scan of a project identifier and takes its
 * folder from AppDataPaths instead of the fixture.
 */
#include "Quorvel/editor/services/backend/AssetDirectoryScanner.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "shared/config/AppDataPaths.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using testing::runTask;

class AssetDirectoryScannerTest : public ::testing::Test {
protected:
    // Creates the parent folders first, so a test can name video/nested/b.mp4 without preparing
    // it. The QFile closes on return, so the bytes are written out before the caller scans, and
    // the returned path can go straight into record or suppress.
    QString put(const QString &relative, const QByteArray &bytes = "data")
    {
        const QString path = folder() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QString folder() const { return scratch.filePath(QStringLiteral("assets")); }

    // Each call draws a new assetKey, so the tests can tell by key which record came back. Without
    // an md5 the record has no content baseline.
    static AssetModel record(const QString &path, AssetModelType type, std::optional<QString> md5 = std::nullopt)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        fields.workspaceContentMD5 = std::move(md5);
        return AssetModel::make(fields);
    }

    // Keeps what follows /assets/ and adds the raw type, so a reported video/a.mp4 reads
    // "video/a.mp4:video". This leaves the scratch directory's own path out of the expected
    // strings.
    static QStringList names(const AssetDirectoryScanner::ScanResult &result)
    {
        QStringList found;
        for (const auto &[url, type] : result.newFiles)
            found.append(url.path().section(QStringLiteral("/assets/"), 1) + QLatin1Char(':') + toRaw(type));
        return found;
    }

    // Lies one level above the assets folder, so a test can also place files outside the scanned
    // area.
    testing::ScratchDir scratch;
};

// Eight files and one link go in and four files come back. The .mkv and .txt files, .DS_Store, the
// file in the nested folder and the link are left out. The folder alone does not settle the type:
// other/a.webp is reported as a sticker.
TEST_F(AssetDirectoryScannerTest, NewFilesAreSupportedRegularFilesDirectlyInTheTypeFolders)
{
    put(QStringLiteral("video/a.mp4"));
    put(QStringLiteral("video/a.mkv"));
    put(QStringLiteral("video/.DS_Store"));
    put(QStringLiteral("video/nested/b.mp4"));
    put(QStringLiteral("image/p.png"));
    put(QStringLiteral("other/a.webp"));
    put(QStringLiteral("other/a.txt"));
    put(QStringLiteral("sticker/s.gif"));
    // The link has a supported extension and its target exists, so being a link is what keeps
    // link.png out of the result.
    const QString outside = scratch.filePath(QStringLiteral("private.png"));
    QFile(outside).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::link(outside, folder() + QStringLiteral("/image/link.png")));
    QStringList found = names(AssetDirectoryScanner::scanFolder(folder(), {}, nullptr));
    // Sorting keeps the expectation independent of the order in which the folders are listed.
    found.sort();
    EXPECT_EQ(found, (QStringList{"image/p.png:image", "other/a.webp:sticker", "sticker/s.gif:sticker", "video/a.mp4:video"}));
}

TEST_F(AssetDirectoryScannerTest, RecordsClaimTheirFilesAndChangedContentIsReported)
{
    const QString clip = put(QStringLiteral("video/clip.mp4"), "new bytes");
    const QString photo = put(QStringLiteral("image/photo.png"), "photo");
    const QString moved = put(QStringLiteral("video/moved.mp4"), "moved");
    // Its record has no MD5, so there is nothing to compare with: the file is neither changed nor
    // new.
    const QString noBaseline = put(QStringLiteral("audio/a.mp3"), "changed but never recorded");
    put(QStringLiteral("video/Clip2.MP4"));
    // The recorded MD5 is not that of "new bytes" and no time is stored, so the content decides
    // and the record is reported.
    const AssetModel changed = record(clip, AssetModelType::video, QStringLiteral("0123456789abcdef0123456789abcdef"));
    // Carries the same wrong MD5, but its stored time equals the file's, so the check ends there
    // and the record is not reported.
    AssetModel touchedOnly = record(photo, AssetModelType::image, QStringLiteral("0123456789abcdef0123456789abcdef"));
    touchedOnly.metadata = QMap<QString, QString>{{QStringLiteral("workspace_mtime_seconds"),
                                                   QString::number(*AssetFingerprint::modificationTime(photo), 'f', 6)}};
    // The recorded path belongs to another folder, yet moved.mp4 is not reported as new. Both the
    // path from assets onward and the MD5 agree with the file, so this case does not show which of
    // them claims it.
    const AssetModel elsewhere = record(QStringLiteral("/old/project/assets/video/moved.mp4"), AssetModelType::video,
                                        AssetFingerprint::contentMD5(moved));
    const AssetModel lowerCase = record(folder() + QStringLiteral("/video/clip2.mp4"), AssetModelType::video);
    const auto result = AssetDirectoryScanner::scanFolder(folder(), {changed, touchedOnly, elsewhere, record(noBaseline, AssetModelType::audio), lowerCase}, nullptr);
    ASSERT_EQ(result.changedAssets.size(), 1);
    EXPECT_EQ(result.changedAssets[0].assetKey, changed.assetKey);
    // This volume tells letter cases apart: the upper-case file is no record's.
    EXPECT_EQ(names(result), QStringList{"video/Clip2.MP4:video"});
}

// A suppression hides a file from one scan and is then spent: the second scan with the same
// watcher reports both files.
TEST_F(AssetDirectoryScannerTest, FilesTheApplicationWroteAreSkippedOnce)
{
    const QString fresh = put(QStringLiteral("image/fresh.png"));
    const QString stale = put(QStringLiteral("image/stale.png"));
    WorkspaceAssetWatcher watcher;
    watcher.suppress(fresh);
    // An entry 31 minutes old no longer counts, so stale.png shows up in the first scan already.
    watcher.suppress(stale, QDateTime::currentDateTimeUtc().addSecs(-31 * 60));
    EXPECT_EQ(names(AssetDirectoryScanner::scanFolder(folder(), {}, &watcher)), QStringList{"image/stale.png:image"});
    EXPECT_TRUE(watcher.suppressedPaths().isEmpty());
    EXPECT_EQ(AssetDirectoryScanner::scanFolder(folder(), {}, &watcher).newFiles.size(), 2);
}

// Six records go in and two come back, in the order they were given. The caption record has no
// file either, but its type keeps it out of the result.
TEST_F(AssetDirectoryScannerTest, MissingRecordsAreMediaBelowTheAssetsFolder)
{
    put(QStringLiteral("image/kept.png"));
    const AssetModel kept = record(folder() + QStringLiteral("/image/kept.png"), AssetModelType::image);
    const AssetModel gone = record(folder() + QStringLiteral("/sticker/x.gif"), AssetModelType::sticker);
    const AssetModel caption = record(folder() + QStringLiteral("/other/c.mov"), AssetModelType::caption);
    // This path also contains assets/video, but below another folder, so the whole folder path has
    // to match and not just its last parts.
    const AssetModel outside = record(scratch.filePath(QStringLiteral("elsewhere/assets/video/v.mp4")), AssetModelType::video);
    // A link whose file is gone leaves the record without a file; a link to a file keeps it.
    const QString linked = put(QStringLiteral("audio/linked-target.mp3"));
    ASSERT_TRUE(QFile::link(linked, folder() + QStringLiteral("/audio/linked.mp3")));
    // Nothing else in this test creates the video folder, and a link cannot be made in a folder
    // that does not exist.
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/video")));
    ASSERT_TRUE(QFile::link(scratch.filePath(QStringLiteral("nowhere.mp4")), folder() + QStringLiteral("/video/dangling.mp4")));
    const AssetModel viaLink = record(folder() + QStringLiteral("/audio/linked.mp3"), AssetModelType::audio);
    const AssetModel dangling = record(folder() + QStringLiteral("/video/dangling.mp4"), AssetModelType::video);
    const QList<AssetModel> missing =
        AssetDirectoryScanner::missingAssets(folder(), {kept, gone, caption, outside, viaLink, dangling});
    ASSERT_EQ(missing.size(), 2);
    EXPECT_EQ(missing[0].assetKey, gone.assetKey);
    EXPECT_EQ(missing[1].assetKey, dangling.assetKey);
}

TEST_F(AssetDirectoryScannerTest, AProjectWorkspaceIsScannedOffTheCallingThread)
{
    const QUuid project = QUuid::createUuid();
    const QString assets = AppDataPaths::assetsDirectory(project);
    QFile file(assets + QStringLiteral("/audio/song.mp3"));
    // Opening for writing does not create folders, so audio must already exist once
    // assetsDirectory has returned.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The test keeps no reference to the watcher, so the shared pointer handed over is what keeps
    // it alive while the task runs.
    const auto result = runTask(AssetDirectoryScanner::scan(project, {}, std::make_shared<WorkspaceAssetWatcher>()));
    ASSERT_EQ(result.newFiles.size(), 1);
    EXPECT_EQ(result.newFiles[0].second, AssetModelType::audio);
}

} // namespace
} // namespace quorvel
