/*
 * Runs the media ingestion pipeline on real files and checks the records it returns together with
 * what ends up in the project's asset folders. Most tests make source files, pass them to
 * ingest(), which waits for the asynchronous batch, and then compare names, bytes, metadata and
 * progress. Files stored by one ingest() call stay for the next one in the same test, which the
 * tests on repeated names and reimports rely on. The later tests call the probes, the workspace
 * fingerprint and the workspace record builder directly, without a batch.
 */
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"

#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "Quorvel/editor/services/upload/IngestionError.h"
#include "tests/Quorvel/editor/services/upload/UploadTestSupport.h"
#include "tests/testkit/FileContents.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/LoggedText.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::runTask;
using Ingestion = MediaAssetIngestionPipeline;

class AssetIngestionTest : public testing::UploadFixture {
protected:
    // Imports the paths as one batch into the fixture's project, in the order given. Files that
    // fail are left out of the result, so an index into it need not match an index into paths. The
    // progress list must outlive the run, which holds because runTask returns the finished result.
    QList<AssetModel> ingest(const QStringList &paths, QList<double> *progress = nullptr)
    {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        return runTask(Ingestion::ingestFiles(urls, uuidText(project), AssetModel::ImportMethod::filePicker,
                                              [progress](double fraction) {
                                                  // The callback is installed even when the caller
                                                  // passed no list, so the null check is what makes
                                                  // the default argument usable.
                                                  if (progress)
                                                      progress->append(fraction);
                                              }));
    }
    // Takes the folder name of an asset type, such as image or sticker, and joins it to the assets
    // folder. It composes a path and does not create the type's folder.
    QString folder(const QString &type) const { return QDir(assetsFolder()).filePath(type); }
};

// Two names clash when they differ in case alone, yet the name handed back keeps the spelling that
// was asked for.
TEST_F(AssetIngestionTest, UniqueNamesIgnoreLetterCase)
{
    struct Case {
        QStringList used;
        QString name;
        QString expected;
    };
    // The number goes before the last extension, or at the end when there is none. In the third
    // case clip.final.mov is taken, and its first substitute clip.final_1.mov is taken too, in
    // capitals, so the result is clip.final_2.mov.
    const Case cases[] = {
        {{}, QStringLiteral("photo.jpg"), QStringLiteral("photo.jpg")},
        {{QStringLiteral("photo.jpg")}, QStringLiteral("PHOTO.JPG"), QStringLiteral("PHOTO_1.JPG")},
        {{QStringLiteral("clip.final.mov"), QStringLiteral("CLIP.FINAL_1.MOV")}, QStringLiteral("clip.final.mov"),
         QStringLiteral("clip.final_2.mov")},
        {{QStringLiteral("README")}, QStringLiteral("readme"), QStringLiteral("readme_1")},
    };
    for (const Case &test : cases) {
        // The set is passed by pointer because uniqueFileName also adds the name it chose. That is
        // how later files of the same batch learn of it, so each case starts from a set of its
        // own.
        QSet<QString> used(test.used.cbegin(), test.used.cend());
        EXPECT_EQ(Ingestion::uniqueFileName(test.name, &used), test.expected);
        EXPECT_TRUE(used.contains(test.expected));
    }
}

TEST_F(AssetIngestionTest, ABatchStoresUniqueNamesSkipsWhatItCannotTakeAndReportsEveryFile)
{
    // The two photos lie in different source folders, so they can exist side by side even where
    // the file system ignores case. They clash first in the shared image folder.
    const QString lower = image(QStringLiteral("one/photo.jpg"), QSize(40, 20), Qt::red);
    const QString unsupported = source(QStringLiteral("notes.xyz"));
    const QString upper = image(QStringLiteral("two/PHOTO.JPG"), QSize(30, 30), Qt::blue);
    const QString missing = sources.filePath(QStringLiteral("gone.png"));
    QList<double> progress;
    // The files that cannot be taken stand second and last, so the second record belongs to the
    // third input. This shows that a failure neither ends the batch nor leaves a gap in the
    // result.
    const QList<AssetModel> records = ingest({lower, unsupported, upper, missing}, &progress);

    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].humanReadableFileName, QStringLiteral("photo.jpg"));
    EXPECT_EQ(records[1].humanReadableFileName, QStringLiteral("PHOTO_1.JPG"));
    // The record keeps both names: the one the file came with and the one it was stored under
    // after the clash.
    EXPECT_EQ(records[1].originalFileName, QStringLiteral("PHOTO.JPG"));
    EXPECT_EQ(records[1].intrinsicWidth, 30);
    EXPECT_EQ(records[1].duration, 0);
    // The expected list follows the order of namesIn, in which a capital P comes before a small p.
    EXPECT_EQ(namesIn(folder(QStringLiteral("image"))), (QStringList{QStringLiteral("PHOTO_1.JPG"), QStringLiteral("photo.jpg")}));
    EXPECT_EQ(quorvel::testing::fileBytes(records[1].filePath()), quorvel::testing::fileBytes(upper));
    // Four files move the progress by a quarter each, and the two that were skipped count as well.
    // Quarters are exact in binary, so comparing doubles for equality holds here.
    EXPECT_EQ(progress, (QList<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_TRUE(records[0].metadata->contains(QStringLiteral("creation_date")));

    // An empty project id throws for the whole batch before any record is returned. A filled but
    // malformed id is treated differently: it fails file by file, as a later test shows.
    EXPECT_THROW(runTask(Ingestion::ingestFiles({QUrl::fromLocalFile(lower)}, QString(), AssetModel::ImportMethod::filePicker)),
                 IngestionError);
}

TEST_F(AssetIngestionTest, OverridesDecideTheFolderAndNamesRepeatWithinOneBatch)
{
    const QString heic = source(QStringLiteral("IMG_9.heic"));
    const QString webp = source(QStringLiteral("wave.webp"));
    // Overrides are looked up by URL, so the keys are built with the same fromLocalFile call as
    // the batch entries.
    const QHash<QUrl, AssetModelType> overrides{{QUrl::fromLocalFile(heic), AssetModelType::sticker},
                                                {QUrl::fromLocalFile(webp), AssetModelType::image}};
    // The empty braces before the overrides stand for no progress callback.
    const QList<AssetModel> overridden = runTask(Ingestion::ingestFiles(
        {QUrl::fromLocalFile(heic), QUrl::fromLocalFile(webp)}, uuidText(project), AssetModel::ImportMethod::filePicker, {}, overrides));
    ASSERT_EQ(overridden.size(), 2);
    // A HEIC file that is a sticker is not converted; a WebP file that is an image is no sticker.
    EXPECT_EQ(overridden[0].type, AssetModelType::sticker);
    EXPECT_EQ(namesIn(folder(QStringLiteral("sticker"))), QStringList{QStringLiteral("IMG_9.heic")});
    // Metadata is optional as a whole. Falling back to an empty map lets a record without metadata
    // pass as one that lacks the key.
    EXPECT_FALSE(overridden[0].metadata.value_or(Ingestion::Metadata()).contains(QStringLiteral("converted_from_heic")));
    EXPECT_EQ(overridden[1].type, AssetModelType::image);
    EXPECT_EQ(namesIn(folder(QStringLiteral("image"))), QStringList{QStringLiteral("wave.webp")});
    EXPECT_FALSE(overridden[1].metadata.value_or(Ingestion::Metadata()).contains(QStringLiteral("sticker_media_kind")));

    // One file twice and two more of its name in one batch: every one is stored.
    const QString take = image(QStringLiteral("a/take.png"), QSize(20, 20), Qt::green);
    const QString other = image(QStringLiteral("b/take.png"), QSize(20, 20), Qt::blue);
    // Listing one path twice is not collapsed: take.png, take_1.png and take_2.png are stored in
    // input order. This differs from a reimport in a later batch, where the stored file is found
    // and used again.
    const QList<AssetModel> repeated = ingest({take, take, other});
    ASSERT_EQ(repeated.size(), 3);
    // The image folder still holds wave.webp from the batch above, so it belongs in this list.
    EXPECT_EQ(namesIn(folder(QStringLiteral("image"))), (QStringList{QStringLiteral("take.png"), QStringLiteral("take_1.png"),
                                                                   QStringLiteral("take_2.png"), QStringLiteral("wave.webp")}));
    EXPECT_EQ(quorvel::testing::fileBytes(repeated[2].filePath()), quorvel::testing::fileBytes(other));

    QList<double> progress;
    // With no files there is not even a closing 1.0, so a caller cannot rely on that value alone
    // to learn that a batch has ended.
    EXPECT_TRUE(ingest({}, &progress).isEmpty());
    EXPECT_TRUE(progress.isEmpty()) << "an empty batch reports nothing";
}

TEST_F(AssetIngestionTest, AProjectIdThatIsNoUUIDFailsEveryFileButAMissingOneSaysItIsMissing)
{
    const QString present = image(QStringLiteral("kept.png"));
    const QString missing = sources.filePath(QStringLiteral("gone.png"));
    // The log may already hold text from earlier work, so its length is noted first and the checks
    // look at what was added after it.
    const qsizetype mark = quorvel::testing::loggedText().size();
    QList<double> progress;
    const QList<AssetModel> records = runTask(Ingestion::ingestFiles(
        {QUrl::fromLocalFile(present), QUrl::fromLocalFile(missing)}, QStringLiteral("not-a-uuid"),
        AssetModel::ImportMethod::filePicker, [&](double fraction) { progress.append(fraction); }));
    EXPECT_TRUE(records.isEmpty());
    // Progress reaches 1.0 although both files failed. It counts files dealt with, not files
    // stored.
    EXPECT_EQ(progress, (QList<double>{0.5, 1.0}));
    const QString logged = quorvel::testing::loggedText().mid(mark);
    EXPECT_TRUE(logged.contains(QStringLiteral("Error ingesting kept.png: Invalid project ID"))) << logged.toStdString();
    // The missing file meets both error conditions. Its message names the path, so the check for
    // the file has to come before the check of the project id.
    EXPECT_TRUE(logged.contains(QStringLiteral("Error ingesting gone.png: File not found: ") + missing)) << logged.toStdString();
}

TEST_F(AssetIngestionTest, ReimportFindsTheStoredFileAndAnotherFileOfThatNameGetsTheNextName)
{
    const QString original = image(QStringLiteral("a/shot.png"), QSize(20, 20), Qt::green);
    // value(0) yields a default record when the batch returned nothing, so a failed import shows
    // up as a failed comparison and not as an access past the end of the list.
    const AssetModel first = ingest({original}).value(0);
    const AssetModel again = ingest({original}).value(0);
    // The stored file is shared while the asset key is new. Two records may therefore point at one
    // file on disk, which code that moves or deletes stored files has to respect.
    EXPECT_EQ(again.fileURL, first.fileURL);
    EXPECT_NE(again.assetKey, first.assetKey);
    EXPECT_EQ(again.humanReadableFileName, QStringLiteral("shot.png"));

    const QString other = image(QStringLiteral("b/shot.png"), QSize(20, 20), Qt::yellow);
    const AssetModel second = ingest({other}).value(0);
    // The name is the same but the content differs, so the stored file must not be reused or
    // overwritten. The newcomer takes the next free name, and the byte comparisons below confirm
    // that both files kept their own content.
    EXPECT_EQ(QFileInfo(second.filePath()).fileName(), QStringLiteral("shot_1.png"));
    EXPECT_EQ(quorvel::testing::fileBytes(first.filePath()), quorvel::testing::fileBytes(original));
    EXPECT_EQ(quorvel::testing::fileBytes(second.filePath()), quorvel::testing::fileBytes(other));
}

TEST_F(AssetIngestionTest, SourcesThatAreNoRegularFilesAreSkipped)
{
    const QString pipe = sources.filePath(QStringLiteral("pipe.mp4"));
    // Opening a pipe for reading waits until somebody writes to it. The source therefore has to be
    // turned away by its file type before it is opened, or this test would hang; the mp4 ending
    // alone makes it look acceptable.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(ingest({pipe}).isEmpty());
    EXPECT_TRUE(namesIn(folder(QStringLiteral("video"))).isEmpty());
}

TEST_F(AssetIngestionTest, ACopyCutShortByAFullDiskLeavesNoFileUnderTheAssetsName)
{
    // The tone has to come out larger than the limit of 262144 bytes set below, otherwise the copy
    // would succeed and nothing would be tested.
    const QString wav = tone(QStringLiteral("tone.wav"), 8);
    QList<AssetModel> records;
    {
        // The limit is tied to this inner block, so it covers the import but not the checks that
        // follow.
        const testing::FileSizeLimit fillsAt(256 * 1024);
        records = ingest({wav});
    }
    EXPECT_TRUE(records.isEmpty());
    EXPECT_TRUE(namesIn(folder(QStringLiteral("audio"))).isEmpty()) << namesIn(folder(QStringLiteral("audio"))).join(u' ').toStdString();
}

TEST_F(AssetIngestionTest, AStoredCopyKeepsThePermissionsOfItsSource)
{
    const QString wav = tone(QStringLiteral("private.wav"), 0.5);
    // Owner read and write differs from the 0644 that a new file gets under a common umask of 022,
    // so kept permissions can be told from default ones.
    ASSERT_TRUE(QFile::setPermissions(wav, QFile::ReadOwner | QFile::WriteOwner));
    const AssetModel record = ingest({wav}).value(0);
    // Both sides are read back through Qt, because it also reports the rights of the current user
    // and the result would not equal the two owner flags set above.
    EXPECT_EQ(QFile::permissions(record.filePath()), QFile::permissions(wav)) << record.filePath().toStdString();
}

TEST_F(AssetIngestionTest, RecordsMeasureVideoAudioAndStickers)
{
    // A 64x32 clip whose track is turned a quarter: shown 32 wide and 64 high, no audio.
    const QString plain = testing::makeClip(sources.filePath(QStringLiteral("plain.mp4")), 64, 32, 1);
    const QString turned = sources.filePath(QStringLiteral("turned.mp4"));
    // Copying the stream leaves the coded frames at 64 by 32 and adds the turn as metadata. A
    // reader that ignored the turn would report 64 wide where 32 is expected.
    testing::makeMedia({QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), turned});
    const QString tone = sources.filePath(QStringLiteral("tone.m4a"));
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=duration=1.5"), tone});
    const QString gif = sources.filePath(QStringLiteral("wave.gif"));
    // Ten frames a second for half a second make 5 frames, the numbers checked in the sticker's
    // metadata below.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=24x16:rate=10:duration=0.5"), gif});

    const QList<AssetModel> records = ingest({turned, tone, gif});
    ASSERT_EQ(records.size(), 3);
    const AssetModel &video = records[0];
    EXPECT_EQ(video.intrinsicWidth, 32);
    EXPECT_EQ(video.intrinsicHeight, 64);
    // The field is optional, and an unset value does not equal false. A video without sound must
    // say so explicitly, while for the audio file below the field stays unset.
    EXPECT_EQ(video.hasAudioTrack, false);
    EXPECT_EQ(video.metadata->value(QStringLiteral("has_audio_track")), QStringLiteral("false"));
    EXPECT_NEAR(video.duration, 1.0, 0.1);
    EXPECT_EQ(video.mimeType, QStringLiteral("video/mp4"));
    // The checksum is held twice, as a field and as a metadata entry, and the two must agree.
    EXPECT_EQ(video.workspaceContentMD5, video.metadata->value(QStringLiteral("workspace_content_md5")));

    const AssetModel &audio = records[1];
    EXPECT_NEAR(audio.duration, 1.5, 0.1);
    EXPECT_FALSE(audio.intrinsicWidth.has_value());
    EXPECT_FALSE(audio.hasAudioTrack.has_value());
    EXPECT_FALSE(audio.metadata->contains(QStringLiteral("has_audio_track")));

    const AssetModel &sticker = records[2];
    // No override was given, so a GIF becomes a sticker by its own kind. Its media kind is
    // nevertheless video, because it is animated and has a duration.
    EXPECT_EQ(sticker.type, AssetModelType::sticker);
    EXPECT_EQ(QFileInfo(sticker.filePath()).path(), folder(QStringLiteral("sticker")));
    EXPECT_EQ(sticker.metadata->value(QStringLiteral("converted_from_gif")), QStringLiteral("true"));
    EXPECT_EQ(sticker.metadata->value(QStringLiteral("original_extension")), QStringLiteral(".gif"));
    EXPECT_EQ(sticker.metadata->value(QStringLiteral("sticker_media_kind")), QStringLiteral("video"));
    EXPECT_EQ(sticker.metadata->value(QStringLiteral("gif_frame_count")), QStringLiteral("5"));
    EXPECT_EQ(sticker.metadata->value(QStringLiteral("gif_original_duration_seconds")), QStringLiteral("0.5"));
    EXPECT_EQ(sticker.intrinsicWidth, 24);
    EXPECT_NEAR(sticker.duration, 0.5, 0.001);

    // A sticker imported again in a later batch is copied without a look for the earlier one: the
    // copy meets the file already there and fails, leaving that file as it was.
    const QByteArray before = testing::fileBytes(sticker.filePath());
    EXPECT_TRUE(ingest({gif}).isEmpty());
    const QString log = testing::loggedText();
    const QString line = QStringLiteral("Error ingesting wave.gif: Could not extract metadata from 'wave.gif': Failed to copy sticker: ");
    const qsizetype at = log.indexOf(line);
    // Stops here when the message is absent, since the position is used to cut the log in the next
    // check.
    ASSERT_GE(at, 0) << log.toStdString();
    // The text after the prefix is cut at the first line break, so the path must stand in this
    // very message and not somewhere later in the log.
    EXPECT_TRUE(log.mid(at + line.size()).section(u'\n', 0, 0).contains(sticker.filePath())) << "the clash is named";
    EXPECT_EQ(testing::fileBytes(sticker.filePath()), before);
    // Hidden files are counted too, so a partial copy left under a dotted name would be noticed.
    EXPECT_EQ(QDir(folder(QStringLiteral("sticker"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(AssetIngestionTest, ProbesAndFingerprintsOfFilesThatCannotBeMeasured)
{
    // This file is not created, so there is nothing but the unknown ending to go by, and the
    // generic binary type is the fallback.
    EXPECT_EQ(AssetMediaProbes::mimeType(sources.filePath(QStringLiteral("clip.qqqzz"))),
              QStringLiteral("application/octet-stream"));
    const QString tone = sources.filePath(QStringLiteral("tone.m4a"));
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=duration=0.5"), tone});
    // A file without a picture track has no dimensions at all, which is kept apart from a size of
    // zero.
    EXPECT_EQ(runTask(AssetMediaProbes::extractVideoDimensions(tone)), std::nullopt);
    EXPECT_TRUE(runTask(AssetMediaProbes::assetHasAudioTrack(tone)));

    // The three workspace entries hold old values that must not outlive the file they describe.
    // The other two entries are there to show that unrelated metadata passes through.
    const QMap<QString, QString> given{{QStringLiteral("fileSizeBytes"), QStringLiteral("12")},
                                       {QStringLiteral("workspace_content_md5"), QStringLiteral("old")},
                                       {QStringLiteral("workspace_quick_hash"), QStringLiteral("old")},
                                       {QStringLiteral("workspace_mtime_seconds"), QStringLiteral("1.000000")},
                                       {QStringLiteral("creation_date"), QStringLiteral("2024-01-02T03:04:05Z")}};
    // With the file gone no new fingerprint can be taken, so the old one is removed and not
    // carried over. The given size of 12 stays, although it can no longer be confirmed.
    const auto gone = Ingestion::workspaceFingerprintMetadata(sources.filePath(QStringLiteral("gone.mov")), given);
    EXPECT_EQ(gone, (QMap<QString, QString>{{QStringLiteral("fileSizeBytes"), QStringLiteral("12")},
                                            {QStringLiteral("creation_date"), QStringLiteral("2024-01-02T03:04:05Z")}}));

    const auto once = Ingestion::workspaceFingerprintMetadata(tone, {});
    EXPECT_EQ(Ingestion::workspaceFingerprintMetadata(tone, {}), once);
    EXPECT_EQ(once.value(QStringLiteral("fileSizeBytes")), QString::number(QFileInfo(tone).size()));
    // section takes the part after the point, so the time is written with exactly six decimals
    // even when the last ones are zero.
    EXPECT_EQ(once.value(QStringLiteral("workspace_mtime_seconds")).section(u'.', 1).size(), 6);
    // An MD5 sum has 128 bits, which is 32 hexadecimal digits.
    EXPECT_EQ(once.value(QStringLiteral("workspace_content_md5")).size(), 32);
}

// A modification time midway between two microseconds prints as printf prints it, to the even side.
TEST_F(AssetIngestionTest, ModificationTimesMidwayBetweenMicrosecondsRoundToTheEvenSide)
{
    const QString file = source(QStringLiteral("midway.bin"));
    // Fractions over 128 are exact in a double even beside 1700000000 seconds, so these are true
    // ties. 1/128 s is 0.0078125, halfway between 0.007812 and 0.007813, and goes down to the even
    // 2; 3/128 s is 0.0234375 and goes up to the even 8. Rounding halves upward would fail the
    // first two rows.
    const struct {
        long nanoseconds;
        const char *expected;
    } cases[] = {
        {7'812'500, "1700000000.007812"},  // 1/128 s
        {39'062'500, "1700000000.039062"}, // 5/128 s
        {23'437'500, "1700000000.023438"}, // 3/128 s, the even side above
        {500'000'000, "1700000000.500000"},
    };
    for (const auto &c : cases) {
        // The first entry is the access time and the second the modification time. The fingerprint
        // reads the second.
        const timespec times[2] = {{1'700'000'000, c.nanoseconds}, {1'700'000'000, c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
        EXPECT_EQ(Ingestion::workspaceFingerprintMetadata(file, {}).value(QStringLiteral("workspace_mtime_seconds")),
                  QLatin1String(c.expected));
    }
}

TEST_F(AssetIngestionTest, TheWorkspaceRecordBuilderGetsARealPipeline)
{
    // The clip is created directly in the video folder, with sound, and does not pass through
    // ingest(). The builder's task is to describe a file that is already in place.
    const QString clip = testing::makeClip(QDir(folder(QStringLiteral("video"))).filePath(QStringLiteral("take.mp4")),
                                           48, 32, 1, 10, testing::toneTrack(1));
    MediaAssetIngestionPipeline pipeline;
    const AssetModel record = runTask(makeWorkspaceAssetModel(pipeline, QUrl::fromLocalFile(clip), AssetModelType::video,
                                                              QStringLiteral("Take One.mp4"), AssetModel::ImportMethod::workspace));
    // The record points at the clip where it lies; nothing is copied or renamed, and the given
    // display name does not touch the file.
    EXPECT_EQ(record.fileURL, QUrl::fromLocalFile(clip));
    EXPECT_EQ(record.humanReadableFileName, QStringLiteral("Take One.mp4"));
    EXPECT_EQ(record.intrinsicWidth, 48);
    EXPECT_EQ(record.hasAudioTrack, true);
    EXPECT_NEAR(record.duration, 1.0, 0.1);
    EXPECT_TRUE(record.workspaceContentMD5.has_value());
    EXPECT_TRUE(record.runtimeCheckpointState.finalized);
}

// A sticker found in the workspace is measured by what it is: an animated picture by its frames,
// a still WebP as lasting nothing, any other picture by the record the pipeline builds.
TEST_F(AssetIngestionTest, WorkspaceStickersAreMeasuredByWhatTheyAre)
{
    const QString stickers = folder(QStringLiteral("sticker"));
    // The stickers are written straight into this folder without an import, so it has to exist
    // first. mkpath also succeeds when it is already there.
    QDir().mkpath(stickers);
    const QString still = QDir(stickers).filePath(QStringLiteral("still.webp"));
    // The colour source has no end of its own, so the limit of one frame is what stops it and
    // makes the picture a still.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=64x48"),
               QStringLiteral("-frames:v"), QStringLiteral("1"), still});
    const QString moving = QDir(stickers).filePath(QStringLiteral("moving.webp"));
    // Five frames at ten a second last 0.5 s. The loop value of 0 means endless repetition, yet
    // the expected duration is that of a single pass.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=32x24:r=10:d=0.5"),
               QStringLiteral("-loop"), QStringLiteral("0"), moving});
    const QString flat = QDir(stickers).filePath(QStringLiteral("flat.png"));
    QImage picture(QSize(40, 20), QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(flat));

    struct Case {
        QString path;
        int width;
        int height;
        bool lasts;
    };
    MediaAssetIngestionPipeline pipeline;
    const QDateTime before = QDateTime::currentDateTimeUtc();
    for (const Case &c : {Case{still, 64, 48, false}, Case{moving, 32, 24, true}, Case{flat, 40, 20, false}}) {
        SCOPED_TRACE(c.path.toStdString());
        const AssetModel record = runTask(makeWorkspaceAssetModel(pipeline, QUrl::fromLocalFile(c.path), AssetModelType::sticker,
                                                                  std::nullopt, AssetModel::ImportMethod::workspace));
        EXPECT_EQ(record.fileURL, QUrl::fromLocalFile(c.path));
        EXPECT_EQ(record.intrinsicWidth, c.width);
        EXPECT_EQ(record.intrinsicHeight, c.height);
        // At ten frames a second one frame lasts 0.1 s, so the tolerance of 0.11 still accepts a
        // measurement that misses a frame, such as 0.4.
        if (c.lasts)
            EXPECT_NEAR(record.duration, 0.5, 0.11);
        else
            EXPECT_EQ(record.duration, 0);
        // Without a name of its own, the record goes by its file's.
        EXPECT_EQ(record.originalFileName, QFileInfo(c.path).fileName());
        // The import time is optional and is dereferenced next, so the test has to stop here when
        // it is unset.
        ASSERT_TRUE(record.importedAt);
        EXPECT_GE(*record.importedAt, before.addSecs(-1));
        EXPECT_EQ(record.importMethod, AssetModel::ImportMethod::workspace);
        EXPECT_FALSE(record.isExternalPathReference);
    }
}

} // namespace
} // namespace quorvel
