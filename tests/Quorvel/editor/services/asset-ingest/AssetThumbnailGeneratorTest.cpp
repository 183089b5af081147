/*
 * Exercises AssetThumbnailGenerator end to end: each decoding test writes real pictures or clips
 * into a scratch folder, wraps the path in an AssetModel and runs the thumbnail task to its end.
 * The key and sampling tests call static functions and need no file. Expected sizes follow two
 * rules: the result is a square cut from the centre, and it is at most twice the asked size in
 * pixels. The cache is observed from outside, by deleting a source file or by looking up keys made
 * from the same asset.
 */
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"

#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/AssetModel.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TaggedColourClips.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvel {
namespace {

using testing::runTask;
using Generator = AssetThumbnailGenerator;
using Mode = VideoThumbnailSamplingMode;

class AssetThumbnailGeneratorTest : public ::testing::Test {
protected:
    // Each call draws a new asset key, so two assets made for one path never share a cache entry.
    // A test that wants a cache hit must reuse the same AssetModel. Size and content hash stay
    // unset.
    AssetModel assetAt(const QString &path, AssetModelType type)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        return AssetModel::make(fields);
    }
    // Writes a picture of one colour and returns its path. A failed save is only an EXPECT,
    // because ASSERT cannot be used in a function that returns a value.
    QString picture(const QString &name, QSize size, QColor color = Qt::red)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Blocks until the thumbnail task has ended. An empty result means that no thumbnail could be
    // made, which several tests expect.
    std::optional<QImage> thumbnailOf(const AssetModel &asset, QSizeF size)
    {
        return runTask(generator->thumbnail(asset, size, nullptr));
    }

    testing::ScratchDir scratch;
    // GoogleTest builds a new fixture for each test, so every test gets its own generator.
    std::shared_ptr<Generator> generator = std::make_shared<Generator>();
};

TEST_F(AssetThumbnailGeneratorTest, KeysNameTheContentAndTheWholeSize)
{
    AssetModel asset = assetAt(QStringLiteral("/w/assets/image/a.png"), AssetModelType::image);
    // Fractions are cut off, not rounded: 120.9 x 80.2 gives 120x80, where rounding would give
    // 121x80. Without a content hash, the path and the file size stand in for the content.
    EXPECT_EQ(Generator::cacheKey(asset, QSizeF(120.9, 80.2)),
              uuidText(asset.assetKey) + QStringLiteral("|no-content-hash|/w/assets/image/a.png|unknown-size|120x80"));
    asset.fileSize = 2048;
    EXPECT_EQ(Generator::cacheKey(asset, QSizeF(64, 64)),
              uuidText(asset.assetKey) + QStringLiteral("|no-content-hash|/w/assets/image/a.png|2048|64x64"));
    // Once a content hash is known it identifies the content, so the path and the file size drop
    // out of the key.
    asset.workspaceContentMD5 = QStringLiteral("0123abcd");
    EXPECT_EQ(Generator::cacheKey(asset, QSizeF(64, 64)), uuidText(asset.assetKey) + QStringLiteral("|0123abcd|64x64"));
}

TEST_F(AssetThumbnailGeneratorTest, SamplingTimesStayInsideTheVideo)
{
    struct Case {
        std::optional<double> duration;
        Mode mode;
        QList<double> expected;
    };
    // The order matters, as the times are candidates in order of preference. Ten seconds give the
    // middle 5, then 0 and 0.1. For 0.05 seconds the 0.1 lies past the end and becomes 0.049, a
    // millisecond before it. An unknown or infinite duration has no middle. A sticker of 4 seconds
    // also tries 0.1 either side of its middle, and one of 0.0004 seconds leaves just 0, listed
    // once.
    const Case cases[] = {
        {10, Mode::standardVideo, {5, 0, 0.1}},
        {0.05, Mode::standardVideo, {0.025, 0, 0.049}},
        {std::nullopt, Mode::standardVideo, {0, 0.1}},
        {std::numeric_limits<double>::infinity(), Mode::standardVideo, {0, 0.1}},
        {4, Mode::animatedSticker, {2, 1.9, 2.1, 0.1, 0}},
        {0.0004, Mode::animatedSticker, {0}},
    };
    for (const Case &test : cases) {
        const QList<double> times = Generator::samplingTimes(test.duration, test.mode);
        // Must stop the test on a mismatch, since the loop below indexes both lists. A missing
        // duration is printed as -1.
        ASSERT_EQ(times.size(), test.expected.size()) << test.duration.value_or(-1);
        for (qsizetype index = 0; index < times.size(); ++index)
            EXPECT_NEAR(times[index], test.expected[index], 1e-9);
    }
}

TEST_F(AssetThumbnailGeneratorTest, ImagesAreCutToTheirCentreAndServedFromTheCache)
{
    // A wide picture red at its sides and blue in its centre square.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            wide.setPixelColor(x, y, Qt::blue);
    const QString widePath = scratch.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(widePath));
    const AssetModel landscape = assetAt(widePath, AssetModelType::image);
    const std::optional<QImage> made = thumbnailOf(landscape, QSizeF(40, 40));
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->width(), made->height());
    EXPECT_LE(made->width(), 80);
    // The leftmost pixel tells a cut from a squeeze: the centre square covers columns 100 to 199,
    // all blue, while a squeezed picture would still be red at its edge.
    EXPECT_EQ(made->pixelColor(0, made->height() / 2), QColor(Qt::blue));

    const std::optional<QImage> portrait = thumbnailOf(assetAt(picture(QStringLiteral("tall.png"), QSize(30, 90)), AssetModelType::image),
                                                       QSizeF(120, 120));
    ASSERT_TRUE(portrait.has_value());
    // The centre square of a 30 x 90 picture is 30 x 30, and it is not enlarged to meet the 120
    // asked for.
    EXPECT_EQ(portrait->size(), QSize(30, 30));

    // The second request for the key needs no file any more; another size does.
    ASSERT_TRUE(QFile::remove(widePath));
    // The same asset and size give the same key, so the deleted file is not missed. At 41 x 41 the
    // key differs and the file would have to be read again. A size that is not a number gives no
    // thumbnail.
    EXPECT_TRUE(thumbnailOf(landscape, QSizeF(40, 40)).has_value());
    EXPECT_FALSE(thumbnailOf(landscape, QSizeF(41, 41)).has_value());
    EXPECT_FALSE(thumbnailOf(landscape, QSizeF(std::numeric_limits<double>::quiet_NaN(), 40)).has_value());
}

TEST_F(AssetThumbnailGeneratorTest, OnlyRegularFilesAreDecoded)
{
    // A pipe or a folder named like a picture or a video gives no thumbnail, at once; a link to a
    // real picture still does.
    const QString pipe = scratch.filePath(QStringLiteral("pipe.png"));
    // Nothing ever writes to these pipes, so a plain blocking open for reading would wait for ever
    // and hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString videoPipe = scratch.filePath(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(videoPipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(scratch.path()).mkdir(QStringLiteral("folder.png")));
    const QString link = scratch.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(picture(QStringLiteral("real.png"), QSize(20, 20)), link));
    struct Case {
        const char *name;
        QString path;
        AssetModelType type;
        bool made;
    } cases[] = {
        {"a pipe as a picture", pipe, AssetModelType::image, false},
        {"a pipe as a video", videoPipe, AssetModelType::video, false},
        {"a folder", scratch.filePath(QStringLiteral("folder.png")), AssetModelType::image, false},
        {"a link to a picture", link, AssetModelType::image, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(thumbnailOf(assetAt(c.path, c.type), QSizeF(28, 28)).has_value(), c.made);
    }
}

TEST_F(AssetThumbnailGeneratorTest, VideosStickersAndAudio)
{
    const QString clip = testing::makeClip(scratch.filePath(QStringLiteral("clip.mp4")), 64, 36, 10, 5);
    const std::optional<QImage> still = thumbnailOf(assetAt(clip, AssetModelType::video), QSizeF(32, 32));
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->width(), still->height());

    // Three frames, red, green and blue: the middle one shows.
    for (int index = 0; index < 3; ++index)
        picture(QStringLiteral("frame_%1.png").arg(index), QSize(16, 16), QList<QColor>{Qt::red, Qt::green, Qt::blue}[index]);
    const QString gif = scratch.filePath(QStringLiteral("wave.gif"));
    // The %d pattern picks up frame_0 to frame_2 in order. At 5 frames a second they last 0.6
    // seconds, so the half-way point of 0.3 falls inside the green frame, shown from 0.2 to 0.4.
    testing::makeMedia({QStringLiteral("-framerate"), QStringLiteral("5"), QStringLiteral("-i"),
                        scratch.filePath(QStringLiteral("frame_%d.png")), gif});
    const std::optional<QImage> sticker = thumbnailOf(assetAt(gif, AssetModelType::sticker), QSizeF(16, 16));
    ASSERT_TRUE(sticker.has_value());
    const QColor middle = sticker->pixelColor(8, 8);
    // Bounds instead of an exact colour leave room for what the conversion to GIF and back
    // changes.
    EXPECT_GT(middle.green(), 200);
    EXPECT_LT(middle.red(), 60);

    const QString tone = scratch.filePath(QStringLiteral("tone.m4a"));
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=0.5"), tone});
    // The file is valid media but holds only sound, so there is no picture to take.
    EXPECT_FALSE(thumbnailOf(assetAt(tone, AssetModelType::audio), QSizeF(32, 32)).has_value());
    // Nothing is written under this name, so the case covers a path with no file behind it.
    EXPECT_FALSE(thumbnailOf(assetAt(scratch.filePath(QStringLiteral("broken.mp4")), AssetModelType::video), QSizeF(32, 32)).has_value());
}

// Anamorphic video is shown unsqueezed: 360 stored pixels a line, each 4:3 wide, are 480 shown. A
// red band over the first quarter of the stored line reaches a ninth of the way into the square
// cut from the centre of the shown picture, where the squeezed one would show a third.
TEST_F(AssetThumbnailGeneratorTest, AnamorphicVideoIsShownUnsqueezed)
{
    const QString clip = scratch.filePath(QStringLiteral("hdv.mov"));
    // The box is drawn in stored pixels, and setsar then only changes the shape they are shown in.
    // The 90 red columns are shown as 120 of 480.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=blue:size=360x270:rate=10:duration=1"), QStringLiteral("-vf"),
                        QStringLiteral("drawbox=x=0:y=0:w=90:h=270:color=red:t=fill,setsar=4/3"), QStringLiteral("-pix_fmt"),
                        QStringLiteral("yuv420p"), clip});
    const std::optional<QImage> still = thumbnailOf(assetAt(clip, AssetModelType::video), QSizeF(54, 54));
    ASSERT_TRUE(still.has_value());
    // The square of 270 starts at shown column 105, so 15 red columns remain: 3 of a thumbnail 54
    // wide, or 6 of one 108 wide. Column 1 is red and column 8 blue either way. Squeezed, 45 of
    // 270 would be red, and column 8 with them.
    EXPECT_GT(still->pixelColor(1, 27).red(), 200);
    const QColor beyondTheBand = still->pixelColor(8, 27);
    EXPECT_GT(beyondTheBand.blue(), 200);
    EXPECT_LT(beyondTheBand.red(), 60);
}

// Flat red and green footage tagged as cameras and phones tag it: the thumbnail shows the colour
// ffmpeg's own conversion of the frame to RGB gives, not the one BT.601 in limited range gives (red
// 251 shown as 230).
TEST_F(AssetThumbnailGeneratorTest, TaggedFootageShowsTheColoursFFmpegConvertsItTo)
{
    for (const char *colour : {"0xFB0000", "0x00FD00"}) {
        SCOPED_TRACE(colour);
        for (const testing::TaggedColourClip &clip : testing::taggedColourClips()) {
            SCOPED_TRACE(clip.name);
            // A folder for each colour keeps the clips of one colour apart from those of the
            // other.
            const QString folder = scratch.filePath(QLatin1String(colour));
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString path =
                testing::makeTaggedColourClip(folder, clip, QStringLiteral("color=c=%1:s=320x240:r=30:d=0.4").arg(QLatin1String(colour)));
            ASSERT_FALSE(path.isEmpty());
            const QList<QByteArray> decoded = testing::decodeTaggedColourClipWithFFmpeg(path, clip);
            ASSERT_FALSE(decoded.isEmpty());
            // Row 120, column 160 of a 320 pixel wide frame with 4 bytes a pixel, so byte 154240.
            // The offset holds only while the clip is made at 320x240. The pointer reads into
            // `decoded`, which must outlive it.
            const auto *middle = reinterpret_cast<const uchar *>(decoded.first().constData()) + (120 * 320 + 160) * 4;
            const std::optional<QImage> still = thumbnailOf(assetAt(path, AssetModelType::video), QSizeF(64, 64));
            ASSERT_TRUE(still.has_value());
            const QColor shown = still->pixelColor(still->width() / 2, still->height() / 2);
            // A tolerance of 3 absorbs rounding and compression, yet is far below the 21 levels
            // between 251 and 230 that the wrong conversion would show. As the footage is flat,
            // scaling and the choice of frame do not matter.
            EXPECT_NEAR(shown.red(), middle[0], 3);
            EXPECT_NEAR(shown.green(), middle[1], 3);
            EXPECT_NEAR(shown.blue(), middle[2], 3);
        }
    }
}

TEST_F(AssetThumbnailGeneratorTest, AHugeGifStickerIsKeptSmallAndTheCacheWeighsItsBytes)
{
    // An 8000 x 8000 sticker: what is kept is no larger than twice the asked size.
    const QString gif = scratch.filePath(QStringLiteral("huge.gif"));
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=8000x8000"), QStringLiteral("-frames:v"), QStringLiteral("1"), gif});
    ASSERT_TRUE(QFileInfo(gif).isFile());
    const std::optional<QImage> sticker = thumbnailOf(assetAt(gif, AssetModelType::sticker), QSizeF(100, 100));
    ASSERT_TRUE(sticker.has_value());
    EXPECT_LE(sticker->width(), 200);
    EXPECT_EQ(sticker->width(), sticker->height());
    EXPECT_GT(sticker->pixelColor(50, 50).red(), 200);

    // Thumbnails of 3000 x 3000 pixels (36 MB each): the first is gone once they pass the byte
    // limit, though far fewer than the count limit were made.
    QList<QString> keys;
    // Asking for 1500 allows 3000 pixels, so the pictures are kept at full size: 3000 x 3000 x 4
    // bytes is 36 MB, and four make 144 MB.
    for (int index = 0; index < 4; ++index) {
        const AssetModel big = assetAt(picture(QStringLiteral("big_%1.png").arg(index), QSize(3000, 3000)), AssetModelType::image);
        ASSERT_TRUE(thumbnailOf(big, QSizeF(1500, 1500)).has_value());
        // The key must come from the same `big` that was thumbnailed, as a new asset for the path
        // would have another key.
        keys.append(Generator::cacheKey(big, QSizeF(1500, 1500)));
    }
    EXPECT_FALSE(generator->cachedImage(keys.first()).has_value());
    EXPECT_TRUE(generator->cachedImage(keys.last()).has_value());
}

} // namespace
} // namespace quorvel
