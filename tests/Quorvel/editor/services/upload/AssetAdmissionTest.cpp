#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"

#include "platform/foundation/CancelledError.h"
#include "tests/Quorvel/editor/services/upload/UploadTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/MP4Boxes.h"
#include "tests/testkit/MediaFixtures.h"

#include <QTimer>

#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::runTask;
using Pipeline = AssetUploadPipeline;
using Flow = Pipeline::UploadFlow;

class AssetAdmissionTest : public testing::UploadFixture {
protected:
    QList<AssetModel> admit(const QStringList &paths, Flow flow = Flow::user,
                            AssetModel::ImportMethod method = AssetModel::ImportMethod::filePicker,
                            CancellationToken cancellation = {})
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return runTask(pipeline.copyToLocalStorage(urls, project, flow, std::nullopt, method, &preferredNames, cancellation));
    }
    QString workspaceFile(const QString &relative, const QByteArray &bytes = QByteArrayLiteral("bytes"))
    {
        const QString path = QDir(AppDataPaths::workspaceDirectory(project)).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        return testing::writeBytes(path, bytes);
    }

    Pipeline pipeline{Pipeline::Services{}};
    QHash<QUuid, QString> preferredNames;
};

TEST_F(AssetAdmissionTest, CopiesIntoStagingAndRecordsPreferredNames)
{
    struct Case {
        QString sourceName;
        AssetModel::ImportMethod method;
        QString preferred;
    };
    const Case cases[] = {
        {QStringLiteral("imported_7.JPG"), AssetModel::ImportMethod::photoLibrary, QStringLiteral("apple_photos_asset_1.JPG")},
        {QStringLiteral("imported_8.png"), AssetModel::ImportMethod::photoLibrary, QStringLiteral("apple_photos_asset_2.png")},
        {QStringLiteral("imported_9.png"), AssetModel::ImportMethod::filePicker, QStringLiteral("asset_image.png")},
        {QStringLiteral("Quorvel-shot.png"), AssetModel::ImportMethod::dragDrop, QStringLiteral("asset_image.png")},
        {QStringLiteral("Holiday.png"), AssetModel::ImportMethod::photoLibrary, QStringLiteral("Holiday.png")},
    };
    QStringList paths;
    for (const Case &test : cases)
        paths.append(image(test.sourceName));
    // One call per method keeps the Photos count of the call.
    QList<AssetModel> assets = admit(paths.mid(0, 2), Flow::user, AssetModel::ImportMethod::photoLibrary);
    assets += admit({paths[2]}, Flow::user, AssetModel::ImportMethod::filePicker);
    assets += admit({paths[3]}, Flow::user, AssetModel::ImportMethod::dragDrop);
    assets += admit({paths[4]}, Flow::user, AssetModel::ImportMethod::photoLibrary);

    ASSERT_EQ(assets.size(), 5);
    for (qsizetype index = 0; index < assets.size(); ++index) {
        SCOPED_TRACE(cases[index].sourceName.toStdString());
        const AssetModel &asset = assets[index];
        EXPECT_EQ(preferredNames.value(asset.assetKey), cases[index].preferred);
        EXPECT_EQ(QFileInfo(asset.filePath()).path(), stagingFolder());
        EXPECT_EQ(QFileInfo(asset.filePath()).fileName().section(u'-', 5), cases[index].sourceName);
        EXPECT_EQ(asset.humanReadableFileName, cases[index].sourceName);
        EXPECT_EQ(asset.importMethod, cases[index].method);
        EXPECT_EQ(quorvel::testing::fileBytes(asset.filePath()), quorvel::testing::fileBytes(paths[index]));
        EXPECT_TRUE(asset.workspaceContentMD5.has_value());
    }
}

TEST_F(AssetAdmissionTest, OnlyFilesInsideTheAssetsFolderAreAdmittedInPlace)
{
    const QString inside = workspaceFile(QStringLiteral("assets/image/imported_3.png"));
    const QString sibling = workspaceFile(QStringLiteral("assets-old/image/x.png"));
    const QString outside = image(QStringLiteral("private.png"));
    const QString link = QDir(assetsFolder()).filePath(QStringLiteral("image/link.png"));
    ASSERT_TRUE(QFile::link(outside, link));

    const QList<AssetModel> user = admit({inside, sibling, link});
    ASSERT_EQ(user.size(), 3);
    EXPECT_EQ(user[0].filePath(), inside);
    EXPECT_EQ(preferredNames.value(user[0].assetKey), QStringLiteral("asset_image.png"));
    EXPECT_EQ(QFileInfo(user[1].filePath()).path(), stagingFolder());
    // A link leading out of the workspace is copied as the file it names, never as a link.
    EXPECT_EQ(QFileInfo(user[2].filePath()).path(), stagingFolder());
    EXPECT_FALSE(QFileInfo(user[2].filePath()).isSymLink());
    EXPECT_EQ(quorvel::testing::fileBytes(user[2].filePath()), quorvel::testing::fileBytes(outside));

    const QList<AssetModel> automatic = admit({inside}, Flow::automatic);
    EXPECT_EQ(preferredNames.value(automatic.value(0).assetKey), QStringLiteral("imported_3.png"));
    const QList<AssetModel> rehydrated = admit({inside}, Flow::rehydrate);
    EXPECT_EQ(QFileInfo(rehydrated.value(0).filePath()).path(), stagingFolder());
}

TEST_F(AssetAdmissionTest, SkipsWhatCannotBeAdmittedAndTakesNoFolderForNothing)
{
    EXPECT_TRUE(admit({}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(AppDataPaths::workspaceDirectory(project)).filePath(QStringLiteral(".asset-staging"))));

    const QString pipe = sources.filePath(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString kept = image(QStringLiteral("kept.png"));
    const QList<AssetModel> assets =
        admit({sources.filePath(QStringLiteral("gone.png")), source(QStringLiteral("notes.xyz")), pipe, kept});
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].humanReadableFileName, QStringLiteral("kept.png"));
    EXPECT_EQ(namesIn(stagingFolder()).size(), 1);
}

TEST_F(AssetAdmissionTest, MediaFfprobeCannotReadIsRefusedWithItsReasonAndLeavesNoCopy)
{
    const QString good = testing::makeClip(sources.filePath(QStringLiteral("good.mp4")), 64, 48, 1);
    QFile whole(good);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The moov atom is written last: the first half of the file has none.
    const QString truncated = source(QStringLiteral("truncated.mp4"), bytes.left(bytes.size() / 2));
    const QString empty = source(QStringLiteral("empty.mp4"), QByteArray());
    const QString silent = source(QStringLiteral("noise.mp3"), QByteArray(4096, '\x00'));

    QStringList refusals;
    QList<QUrl> urls;
    for (const QString &path : {empty, truncated, good, silent})
        urls.append(QUrl::fromLocalFile(path));
    const QList<AssetModel> assets = runTask(pipeline.copyToLocalStorage(
        urls, project, Flow::user, std::nullopt, AssetModel::ImportMethod::filePicker, &preferredNames, {}, &refusals));
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].humanReadableFileName, QStringLiteral("good.mp4"));
    // The caller is told each file with the editor's own reason; ffprobe's words stay in the log.
    EXPECT_EQ(refusals, (QStringList{QStringLiteral("Unreadable media refused: empty.mp4: the file is empty"),
                                     QStringLiteral("Unreadable media refused: truncated.mp4"),
                                     QStringLiteral("Unreadable media refused: noise.mp3")}));
    EXPECT_EQ(namesIn(stagingFolder()).size(), 1) << namesIn(stagingFolder()).join(u' ').toStdString();
    const QString log =
        testing::applicationLogMessages(QString::fromLatin1(Pipeline::loggerCategory)).join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Unreadable media refused: empty.mp4: the file is empty"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unreadable media refused: truncated.mp4: "))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Unreadable media refused: noise.mp3: "))) << log.toStdString();
}

TEST_F(AssetAdmissionTest, APhotosVideoRefusedAsUnreadableStillUsesUpItsNumber)
{
    const QString empty = source(QStringLiteral("imported_1.mov"), QByteArray());
    const QString good = testing::makeClip(sources.filePath(QStringLiteral("imported_2.mov")), 64, 48, 1);

    const QList<AssetModel> assets = admit({empty, good}, Flow::user, AssetModel::ImportMethod::photoLibrary);
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].humanReadableFileName, QStringLiteral("imported_2.mov"));
    EXPECT_EQ(preferredNames.value(assets[0].assetKey), QStringLiteral("apple_photos_asset_2.mov"));
}

// A clip whose edit list a hostile writer grew to a million entries (12 MB) made ffprobe and the
// editor's open allocate a gigabyte: it is refused with the walk's reason, the honest clip beside
// it imported.
TEST_F(AssetAdmissionTest, AHeaderThatWouldCostGigabytesIsRefusedWithItsReason)
{
    using namespace testing::MP4Boxes;
    const QString good = testing::makeClip(sources.filePath(QStringLiteral("good.mp4")), 64, 48, 1);
    const QByteArray edited = withChild(testing::fileBytes(good), {"moov", "trak"}, "edts", editList(1000000), "tkhd");
    ASSERT_FALSE(edited.isEmpty());
    const QString hostile = source(QStringLiteral("edits.mp4"), edited);

    const QList<AssetModel> assets = admit({hostile, good});
    ASSERT_EQ(assets.size(), 1);
    EXPECT_EQ(assets[0].humanReadableFileName, QStringLiteral("good.mp4"));
    EXPECT_EQ(namesIn(stagingFolder()).size(), 1) << namesIn(stagingFolder()).join(u' ').toStdString();
    const QString log = testing::applicationLogMessages(QString::fromLatin1(Pipeline::loggerCategory)).join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("Unreadable media refused: edits.mp4: its edit list holds 1000000 entries, more than 4096")))
        << log.toStdString();
}

TEST_F(AssetAdmissionTest, ACopyCutShortByAFullDiskIsSkippedAndLeavesNothingInStaging)
{
    const QString wav = tone(QStringLiteral("tone.wav"), 8);
    QList<AssetModel> assets;
    {
        const testing::FileSizeLimit fillsAt(256 * 1024);
        assets = admit({wav});
    }
    EXPECT_TRUE(assets.isEmpty());
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty()) << namesIn(stagingFolder()).join(u' ').toStdString();
}

TEST_F(AssetAdmissionTest, CancellingRemovesTheCopiesOfTheCall)
{
    // The first clip is admitted; the cancellation arrives while the second source, a photo that
    // cannot be opened yet, is being converted, so the call removes both copies.
    const QString first = testing::makeClip(sources.filePath(QStringLiteral("first.mp4")), 32, 32, 0.5);
    const QString second = sources.filePath(QStringLiteral("second.heic"));
    ASSERT_TRUE(testing::writeHeicPhoto(second));
    testing::LeaseHold hold(second);
    if (!hold.held())
        GTEST_SKIP() << "this file system grants no file leases";
    CancellationToken cancellation;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&, cancellation]() mutable {
        if (preferredNames.isEmpty())
            return;
        cancellation.cancel();
        hold.release();
    });
    watch.start(0);
    EXPECT_THROW(admit({first, second}, Flow::user, AssetModel::ImportMethod::filePicker, cancellation), CancelledError);
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty()) << namesIn(stagingFolder()).join(u' ').toStdString();
    EXPECT_EQ(preferredNames.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(first));
}

// A HEIC photo is converted on another thread: while the photo cannot be opened yet, the caller's
// thread is free again and nothing is in staging.
TEST_F(AssetAdmissionTest, AHeicSourceIsConvertedOffTheCallingThread)
{
    const QString photo = sources.filePath(QStringLiteral("IMG_1.HEIC"));
    ASSERT_TRUE(testing::writeHeicPhoto(photo));
    testing::LeaseHold hold(photo);
    if (!hold.held())
        GTEST_SKIP() << "this file system grants no file leases";
    QCoro::Task<QList<AssetModel>> admitting = pipeline.copyToLocalStorage(
        {QUrl::fromLocalFile(photo)}, project, Flow::user, std::nullopt, AssetModel::ImportMethod::filePicker, &preferredNames, {});
    EXPECT_TRUE(namesIn(stagingFolder()).isEmpty()) << namesIn(stagingFolder()).join(u' ').toStdString();
    hold.release();
    const QList<AssetModel> assets = runTask(std::move(admitting));
    ASSERT_EQ(assets.size(), 1);
    EXPECT_TRUE(assets[0].filePath().endsWith(QStringLiteral("-IMG_1.png"))) << assets[0].filePath().toStdString();
    EXPECT_EQ(QImage(assets[0].filePath()).size(), QSize(64, 48));
    EXPECT_EQ(preferredNames.value(assets[0].assetKey), QStringLiteral("IMG_1.png"));
}

// Removing a staging copy takes the files made from it and nothing of another copy, even one whose
// UUID begins with the same eight digits.
TEST_F(AssetAdmissionTest, RemovingAStagingCopyLeavesEveryOtherAssetsCopy)
{
    const QString staging = stagingFolder();
    QDir().mkpath(staging);
    const QString copy = QStringLiteral("5F1D2C3B-0000-4000-8000-000000000001-clip.mov");
    const QStringList names{
        copy,
        QStringLiteral("5F1D2C3B-0000-4000-8000-000000000001-clip.mov.web_764.mp4"), // made from the copy
        QStringLiteral("5F1D2C3B-9999-4000-8000-000000000002-clip.mov"),             // another asset's copy
        QStringLiteral("5F1D2C3B-take.mov"),
        QStringLiteral("notes.txt"),
    };
    for (const QString &name : names)
        testing::writeBytes(QDir(staging).filePath(name), QByteArrayLiteral("bytes"));

    Pipeline::removeInternalDestination(QDir(staging).filePath(copy));
    EXPECT_EQ(namesIn(staging), (QStringList{QStringLiteral("5F1D2C3B-9999-4000-8000-000000000002-clip.mov"),
                                             QStringLiteral("5F1D2C3B-take.mov"), QStringLiteral("notes.txt")}));

    // A name without a UUID keys by the text before its first "-".
    testing::writeBytes(QDir(staging).filePath(QStringLiteral("5F1D2C3B-take.mov.part")), QByteArrayLiteral("bytes"));
    Pipeline::removeInternalDestination(QDir(staging).filePath(QStringLiteral("5F1D2C3B-take.mov")));
    EXPECT_EQ(namesIn(staging), (QStringList{QStringLiteral("notes.txt")}));
}

// What cameras and recorders write: an .mp4 holding only sound keeps the type it was imported as,
// with its sound and no picture size, anamorphic HDV is recorded at the size it is shown, and a
// second sound track is said on the asset.
TEST_F(AssetAdmissionTest, AssetsAreRecordedAsTheirStreamsAre)
{
    const QString soundOnly = sources.filePath(QStringLiteral("recorder.mp4"));
    EXPECT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440", "-t", "1",
                                                                "-c:a", "aac", soundOnly}),
              QString());
    const QString hdv = sources.filePath(QStringLiteral("hdv.mov"));
    EXPECT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1440x1080:rate=25",
                                                                "-t", "0.2", "-vf", "setsar=4/3", "-c:v", "libx264", "-pix_fmt",
                                                                "yuv420p", hdv}),
              QString());
    const QString square = testing::makeClip(sources.filePath(QStringLiteral("square.mp4")), 64, 48, 0.5);
    // A camera's two sound tracks (a camera microphone and a lavalier).
    const QString twoTracks = sources.filePath(QStringLiteral("two-mics.mov"));
    EXPECT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                                                "-f", "lavfi", "-i", "sine=frequency=440", "-f", "lavfi", "-i",
                                                                "sine=frequency=880", "-t", "0.5", "-map", "0:v", "-map", "1:a", "-map",
                                                                "2:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", twoTracks}),
              QString());

    const QList<AssetModel> assets = admit({soundOnly, hdv, square, twoTracks});
    ASSERT_EQ(assets.size(), 4);
    EXPECT_EQ(assets[0].type, AssetModelType::video);
    EXPECT_EQ(assets[0].hasAudioTrack, true);
    EXPECT_FALSE(assets[0].intrinsicWidth.has_value());
    EXPECT_GT(assets[0].duration, 0.9);
    EXPECT_EQ(assets[1].type, AssetModelType::video);
    EXPECT_EQ(assets[1].intrinsicWidth, 1920);
    EXPECT_EQ(assets[1].intrinsicHeight, 1080);
    EXPECT_EQ(assets[2].type, AssetModelType::video);
    EXPECT_EQ(assets[2].intrinsicWidth, 64);
    EXPECT_EQ(assets[2].intrinsicHeight, 48);
    EXPECT_FALSE(assets[2].metadata->contains(QStringLiteral("audio_track_count")));
    ASSERT_TRUE(assets[3].metadata.has_value());
    EXPECT_EQ(assets[3].metadata->value(QStringLiteral("audio_track_count")), QStringLiteral("2"));
    EXPECT_EQ(assets[3].metadata->value(QStringLiteral("audio_tracks_note")),
              QStringLiteral("Only the first of 2 audio tracks plays and is exported."));
}

} // namespace
} // namespace quorvel
