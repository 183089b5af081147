/*
 * Checks which asset a project draws its thumbnail from, what happens when that asset can't be
 * drawn, and how the result is cached. A scratch folder shared by the suite holds a clip made by
 * ffmpeg and a PNG made by Qt; tests wrap such paths in asset models, put them into a new
 * project's draft and decode the bytes that come back. Picture size tells the sources apart: 64×48
 * is the clip, 20×10 the PNG and 512×512 the placeholder. The locale is pinned around each test
 * because the scan of assets depends on sorted file names.
 */
#include "shared/workspace/Project.h"

#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Runs ffmpeg to its end with the shared flags placed before the caller's arguments. -y lets it
// overwrite an existing output and -nostdin keeps it from waiting on input.
void runFfmpeg(const QStringList &arguments)
{
    SpawnOptions options;
    options.program = QStringLiteral("ffmpeg");
    options.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                    QStringLiteral("-y")} +
                        arguments;
    auto child = ChildProcess::spawn(options);
    const auto output = child->communicate({}, ChildProcess::Clock::now() + 60s);
    // A child with no exit status after the wait counts as exit code -1, so a timeout fails like
    // an error does. ASSERT_TRUE leaves only this helper: the caller carries on after a failed
    // run.
    ASSERT_TRUE(child->waitForExit(10s).value_or(ExitStatus::exited(-1)).succeeded()) << output.standardError.constData();
}

// Gives a null image both for absent bytes and for bytes that are not a PNG. Two null images
// compare equal, so comparing with the placeholder proves something only when the placeholder
// itself decodes.
QImage imageOf(const std::optional<QByteArray> &png)
{
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

// One tiny red clip (64×48) and one blue PNG (20×10) made once for the suite.
class ProjectThumbnail : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to exist before clip() and png() are called, since both build their paths
        // through s_media.
        s_media = new quorvel::testing::ScratchDir;
        runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("color=c=red:s=64x48:d=1:r=10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                   clip()});
        QImage blue(20, 10, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        blue.save(png(), "PNG");
    }
    static void TearDownTestSuite()
    {
        delete s_media;
        s_media = nullptr;
    }
    // The scan orders file names by collation, so a fixed locale keeps the expected order the same
    // on machines with other settings.
    void SetUp() override { Collation::pinLocale(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { Collation::unpinLocale(); }

    static QString clip() { return s_media->filePath(QStringLiteral("a.mov")); }
    static QString png() { return s_media->filePath(QStringLiteral("B.png")); }

    // Makes a new key on each call, so two assets for the same path are still different assets to
    // a segment that refers to one by key.
    static AssetModel asset(AssetModelType type, const QString &path)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        return AssetModel::make(fields);
    }
    // Appends a new track holding one segment. The segment's type is passed apart from the asset's
    // own, and the asset is not added to the project, which lets a test build mismatched or
    // dangling references.
    static void addSegment(Project &project, const AssetModel &asset, AssetModelType type)
    {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = type;
        segment.assetKey = asset.assetKey;
        project.draft.timeline.tracks.append(
            TrackRowModel::make(QUuid::createUuid(), type, QStringLiteral("main"), std::nullopt, std::nullopt, {segment}));
    }
    // Samples the middle, away from the edges: a 64×48 picture gives pixel (32, 24).
    static QRgb centre(const QImage &image) { return image.pixel(image.width() / 2, image.height() / 2); }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite and shared by
    // the tests in between, which should leave its two files unchanged.
    static quorvel::testing::ScratchDir *s_media;
};

quorvel::testing::ScratchDir *ProjectThumbnail::s_media = nullptr;

TEST_F(ProjectThumbnail, CandidateOrder)
{
    const QImage placeholder = imageOf(Project::placeholderThumbnailData());
    // Asserted first because the later comparisons with the placeholder rest on it having decoded.
    ASSERT_EQ(placeholder.size(), QSize(512, 512));

    Project empty = Project::newEmpty(QStringLiteral("p"));
    EXPECT_EQ(imageOf(empty.generateThumbnailData()), placeholder) << "nothing to show";

    const AssetModel video = asset(AssetModelType::video, clip());
    const AssetModel image = asset(AssetModelType::image, png());
    Project project = Project::newEmpty(QStringLiteral("p"));
    // The PNG is listed first on purpose. If list order decided, the result would be 20×10 and not
    // the clip's 64×48.
    project.draft.timeline.assets = {image, video};

    // No segments: the scan sorts file names without regard to case, so a.mov comes before B.png.
    const QImage scanned = imageOf(project.generateThumbnailData());
    EXPECT_EQ(scanned.size(), QSize(64, 48)) << "the frame keeps its pixel size";
    // The red passed through yuv420p, so the channel may not come back as exactly 255; a threshold
    // allows for that.
    EXPECT_GT(qRed(centre(scanned)), 200);

    // The first video segment decides, whatever its asset's own type: libav decodes a PNG as a
    // one-frame video.
    Project pointing = project;
    // The scan would still pick a.mov here, so a 20×10 result can come only from the segment's
    // asset.
    addSegment(pointing, image, AssetModelType::video);
    EXPECT_EQ(imageOf(pointing.generateThumbnailData()).size(), QSize(20, 10));

    // A first video segment whose asset is missing falls back to the scan as well.
    Project dangling = project;
    // This asset has the clip's path but a fresh key that the project's asset list does not hold,
    // so the segment's lookup finds nothing.
    addSegment(dangling, asset(AssetModelType::video, clip()), AssetModelType::video);
    EXPECT_EQ(imageOf(dangling.generateThumbnailData()).size(), QSize(64, 48));

    // Only images: the PNG itself.
    Project images = Project::newEmpty(QStringLiteral("p"));
    images.draft.timeline.assets = {image};
    const QImage picture = imageOf(images.generateThumbnailData());
    EXPECT_EQ(picture.size(), QSize(20, 10));
    EXPECT_GT(qBlue(centre(picture)), 200);
}

TEST_F(ProjectThumbnail, UnreadableFirstCandidateGivesThePlaceholderAndSnapshotsStandIn)
{
    const QImage placeholder = imageOf(Project::placeholderThumbnailData());
    quorvel::testing::ScratchDir scratch;
    const QString broken = scratch.filePath(QStringLiteral("A-broken.png"));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. The
    // file exists but holds no picture.
    QFile(broken).open(QIODevice::WriteOnly);
    Project project = Project::newEmpty(QStringLiteral("p"));
    const AssetModel brokenImage = asset(AssetModelType::image, broken);
    // The broken file is listed second but sorts first, as "A-broken.png" comes before "B.png".
    // The good PNG behind it would give 20×10, so the placeholder shows that the choice is final.
    project.draft.timeline.assets = {asset(AssetModelType::image, png()), brokenImage};
    EXPECT_EQ(imageOf(project.generateThumbnailData()), placeholder) << "no further candidate is tried";

    const QString fifo = scratch.filePath(QStringLiteral("a-fifo.mov"));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Code that
    // opened it the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Project planted = Project::newEmpty(QStringLiteral("p"));
    planted.draft.timeline.assets = {asset(AssetModelType::video, fifo)};
    EXPECT_EQ(imageOf(planted.generateThumbnailData()), placeholder) << "a FIFO never blocks the thumbnail";

    // The manager starts with no entry for the broken asset, so passing it changes nothing at
    // first. Once a snapshot is retained under that asset's key, the same project yields the
    // snapshot's 20×10 picture.
    AssetSnapshotManager snapshots(QUuid::createUuid());
    EXPECT_EQ(imageOf(project.generateThumbnailData(&snapshots)), placeholder) << "no entry: the asset's own file";
    snapshots.retainSnapshot(brokenImage.assetKey, png());
    EXPECT_EQ(imageOf(project.generateThumbnailData(&snapshots)).size(), QSize(20, 10));
}

// A small PNG whose header declares a picture of the given size, with no pixels behind it.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // PNG stores numbers with the high byte first: 40000 is 0x9C40 and becomes the bytes 00 00 9C
    // 40.
    const auto bigEndian = [](quint32 value) {
        const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    // Lays out one PNG chunk as length, type, data and checksum. The length counts the data alone,
    // while the checksum covers type and data; a wrong checksum could get the file rejected before
    // its declared size matters.
    const auto chunk = [&](const QByteArray &type, const QByteArray &data) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : type + data) {
            crc ^= quint8(byte);
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
            // constant is mixed in only when the bit shifted out is 1.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return bigEndian(quint32(data.size())) + type + data + bigEndian(~crc);
    };
    // Lengths are passed explicitly because some of these literals contain zero bytes, at which
    // QByteArray would otherwise end the string.
    return QByteArray("\x89PNG\r\n\x1a\n", 8)
           + chunk("IHDR", bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5))
           + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

TEST_F(ProjectThumbnail, LargePicturesKeepTheirPixelSizeAndTheProjectListDecodesThem)
{
    quorvel::testing::ScratchDir scratch;
    // Writes a green PNG and returns its path. It uses EXPECT_TRUE because the ASSERT macros
    // return without a value and can't be used in a lambda that returns one.
    const auto solidPNG = [&](const QString &name, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(picture.save(path, "PNG"));
        return path;
    };
    const QString frame8K = scratch.filePath(QStringLiteral("8k.mov"));
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0x00FF00:s=7680x4320:d=0.1:r=10"),
               QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
               QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), frame8K});
    // The PNG files are written while this table is being initialised, so they are in place before
    // the loop starts. 9504×6336 is 60,217,344 pixels, hence the name of the second case.
    const struct {
        const char *name;
        AssetModelType type;
        QString path;
        QSize size;
    } cases[] = {
        {"a 36-megapixel PNG", AssetModelType::image, solidPNG(QStringLiteral("square.png"), QSize(6000, 6000)), QSize(6000, 6000)},
        {"a 60-megapixel PNG", AssetModelType::image, solidPNG(QStringLiteral("wide.png"), QSize(9504, 6336)), QSize(9504, 6336)},
        {"an 8K video's first frame", AssetModelType::video, frame8K, QSize(7680, 4320)},
    };
    const QImage placeholder = imageOf(Project::placeholderThumbnailData());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Project project = Project::newEmpty(QStringLiteral("p"));
        project.draft.timeline.assets = {asset(c.type, c.path)};
        const std::optional<QByteArray> data = project.generateThumbnailData();
        // Stops the whole test when there are no bytes, as the next step dereferences them.
        ASSERT_TRUE(data);
        // What the project list shows: the cached bytes decoded by its own reader.
        const QImage shown = Project::decodedThumbnail(*data);
        ASSERT_FALSE(shown.isNull()) << "the list cannot decode the thumbnail";
        EXPECT_NE(shown, placeholder);
        // Checking green high and red low, along with the full size, shows that the source itself
        // was drawn and was not scaled down.
        EXPECT_GT(qGreen(centre(shown)), 200);
        EXPECT_LT(qRed(centre(shown)), 60);
        EXPECT_EQ(shown.size(), c.size);
    }

    // An image file of 300 MB (a small picture and what follows it) is read whole and drawn.
    const QString padded = solidPNG(QStringLiteral("padded.png"), QSize(64, 48));
    QFile grown(padded);
    ASSERT_TRUE(grown.open(QIODevice::ReadWrite));
    // Growing the file leaves the 64×48 PNG intact at its start; 300 × 1024 × 1024 is 314,572,800
    // bytes in total.
    ASSERT_TRUE(grown.resize(300 * 1024 * 1024));
    grown.close();
    Project large = Project::newEmpty(QStringLiteral("p"));
    large.draft.timeline.assets = {asset(AssetModelType::image, padded)};
    EXPECT_EQ(imageOf(large.generateThumbnailData()).size(), QSize(64, 48));

    // A picture beyond any decode this process makes is refused in words.
    const QString declared = scratch.filePath(QStringLiteral("declared.png"));
    QFile file(declared);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header claims 40000 × 40000, or 1.6 billion pixels, in a file of well under a hundred
    // bytes. The refusal therefore has to come from the declared size, not the file's length.
    file.write(pngDeclaring(40000, 40000));
    file.close();
    Project refused = Project::newEmpty(QStringLiteral("p"));
    refused.draft.timeline.assets = {asset(AssetModelType::image, declared)};
    EXPECT_EQ(imageOf(refused.generateThumbnailData()), placeholder);
    // The placeholder alone would also result from a damaged file; the logged sentence, with path
    // and size, shows that the size was the reason.
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("[Project.pngData] No thumbnail from %1: its 40000×40000 pixels are more than a thumbnail is drawn from").arg(declared)));
}

TEST_F(ProjectThumbnail, CacheIsWrittenAtomicallyAndFailuresOnlyLog)
{
    Project project = Project::newEmpty(QStringLiteral("p"));
    project.saveThumbnailToCache(QByteArrayLiteral("png bytes"));
    // The folder is named after the project's id in upper case without braces. The test doesn't
    // create it, so the open below also depends on the save having done so.
    const QString cache = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/InternalAssets/") +
                          project.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/project_thumbnail.png");
    EXPECT_EQ(project.thumbnailCachePath(), cache);
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "png bytes");
    file.close();

    // Bytes that do not decode are the thumbnail as they are: no picture, the file unchanged.
    QImage decoded;
    // The project has no assets, so generating anew would give the placeholder. Getting "png
    // bytes" back shows that the cache was used.
    const std::optional<QByteArray> read = project.cachedOrGeneratedThumbnail(&decoded);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "png bytes");
    EXPECT_TRUE(decoded.isNull());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "png bytes");
    file.close();

    // A file where the project's folder belongs: nothing thrown.
    Project blocked = Project::newEmpty(QStringLiteral("q"));
    // Creates the parent folders but puts a plain file where the project's own folder should go,
    // so no file can be created beneath it. The save has to swallow that failure.
    const QString folder = QFileInfo(blocked.thumbnailCachePath()).path();
    QDir().mkpath(QFileInfo(folder).path());
    QFile(folder).open(QIODevice::WriteOnly);
    EXPECT_NO_THROW(blocked.saveThumbnailToCache(QByteArrayLiteral("x")));
    EXPECT_FALSE(QFileInfo(blocked.thumbnailCachePath()).exists());
}

} // namespace
