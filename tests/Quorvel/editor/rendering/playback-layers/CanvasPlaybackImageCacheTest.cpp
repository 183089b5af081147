/*
 * Exercises the playback picture cache from its key text to its two levels, raw images by file
 * hash and processed images by hash, crop and flips, and then the pixel rules of the crop and flip
 * helpers. A lookup reports whether it hit, decoded at once or missed, and its last argument
 * decides whether it may decode on the spot. Scheduled decodes finish later, so the tests wait for
 * them before they read counts. Each test makes its own cache, but the blocks inside one test may
 * share it and rely on what the block before left behind.
 */
#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/playback-layers/CanvasPlaybackImageCache.h"
#include "platform/foundation/BlockingExecutor.h"
#include "tests/testkit/TestEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace quorvel;
using canvas::PlaybackImageLoadSource;
using namespace quorvel::testing;

namespace {

// A 40 × 20 picture: red left half, blue right half, and a white top row.
QString writeHalves(const QString &folder)
{
    // PNG keeps these colours exactly, so tests may compare pixels for equality.
    QImage image(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, y == 0 ? 0xFFFFFFFF : (x < 20 ? 0xFFFF0000 : 0xFF0000FF));
    const QString path = folder + QStringLiteral("/halves.png");
    image.save(path);
    return path;
}

// A key is the hash, the crop's four values in order or "nocrop", and the two flips. Four decimals
// are kept, so crops of 0.10001 and 0.10002 both print 0.1000 and share an entry.
TEST(PlaybackImageCacheKeys, NameHashCropAndFlips)
{
    struct Case {
        const char *name;
        std::optional<SegmentCropRect> crop;
        bool h;
        bool v;
        QString expected;
    };
    const Case cases[] = {
        {"no crop", std::nullopt, false, false, QStringLiteral("abc|nocrop|h0v0")},
        {"identity crop is its own key", SegmentCropRect{0, 0, 1, 1}, false, false, QStringLiteral("abc|0.0000-0.0000-1.0000-1.0000|h0v0")},
        {"crop and horizontal flip", SegmentCropRect{0.1, 0, 0.9, 1}, true, false, QStringLiteral("abc|0.1000-0.0000-0.9000-1.0000|h1v0")},
        {"vertical flip", std::nullopt, false, true, QStringLiteral("abc|nocrop|h0v1")},
        {"both flips", std::nullopt, true, true, QStringLiteral("abc|nocrop|h1v1")},
        // 40 px of 1280: midway between two printed values, rounded to the even one as printf does.
        {"crop midway", SegmentCropRect{0.03125, 0, 1, 1}, false, false, QStringLiteral("abc|0.0312-0.0000-1.0000-1.0000|h0v0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas::PlaybackImageCache::cacheKey(QStringLiteral("abc"), c.crop, c.h, c.v), c.expected);
    }
}

// Playback shows a photo upright, as the editing canvas does, whatever its orientation tag.
TEST(PlaybackImageCacheLookups, APhotoTaggedAsTurnedIsShownUpright)
{
    ScratchDir scratch;
    QImage picture(40, 20, QImage::Format_RGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            picture.setPixel(x, y, x < 20 ? 0xFFFF0000 : 0xFF0000FF);
    // The JPEG is encoded in memory so that the orientation tag can be spliced in before the file
    // is written.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
    // Orientation 6: the camera was turned a quarter clockwise.
    static const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08"
                               "\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0";
    // Offset 2 is just past the JPEG start marker, where such a segment may stand. The explicit
    // length is needed because the data holds zero bytes, and the minus one drops the literal's
    // terminator.
    jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
    QFile file(scratch.path() + QStringLiteral("/turned.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();

    canvas::PlaybackImageCache cache;
    const auto loaded = cache.image(QStringLiteral("turned"), file.fileName(), std::nullopt, false, false, true);
    ASSERT_EQ(loaded.second, PlaybackImageLoadSource::syncLoad);
    // A quarter turn swaps the sides, 40 × 20 to 20 × 40; an ignored tag would leave them as
    // stored.
    ASSERT_EQ(loaded.first->size(), QSize(20, 40));
    // The left (red) half is on top once the photo is turned upright.
    EXPECT_GT(qRed(loaded.first->pixel(10, 5)), 200);
    // Row 35 of the upright picture is column 35 of the stored one, in the blue half. JPEG is
    // lossy, hence a threshold and not an exact colour.
    EXPECT_GT(qBlue(loaded.first->pixel(10, 35)), 200);
}

TEST(PlaybackImageCacheLookups, LevelsDecodesAndMisses)
{
    ScratchDir scratch;
    const QString path = writeHalves(scratch.path());
    canvas::PlaybackImageCache cache;

    {
        SCOPED_TRACE("empty hash decodes every time and keeps nothing");
        cache.scheduleDecodeIfNeeded({}, path, std::nullopt, false, false);
        // With decoding on the spot forbidden, a miss shows that the scheduling call above left
        // nothing to find.
        EXPECT_EQ(cache.image({}, path, std::nullopt, false, false, false).second, PlaybackImageLoadSource::miss);
        const auto loaded = cache.image({}, path, std::nullopt, false, false, true);
        EXPECT_EQ(loaded.second, PlaybackImageLoadSource::syncLoad);
        // The same request decodes again instead of hitting, since an empty hash cannot tell one
        // file from another.
        EXPECT_EQ(cache.image({}, path, std::nullopt, false, false, true).second, PlaybackImageLoadSource::syncLoad);
        EXPECT_EQ(cache.rawImageCount(), 0);
        EXPECT_EQ(cache.processedImageCount(), 0);
    }
    {
        SCOPED_TRACE("scheduled decode fills the processed level");
        // Crop comes before flip. The right half of the file is blue and stays blue when mirrored;
        // flipping first would bring the red half to the right and the cut would be red.
        const std::optional<SegmentCropRect> rightHalf = SegmentCropRect{0.5, 0, 1, 1};
        cache.scheduleDecodeIfNeeded(QStringLiteral("h"), path, rightHalf, true, false);
        // The decode is stored later, so events must run until it arrives. Waiting for a count of
        // exactly 1 relies on the block above having kept nothing.
        ASSERT_TRUE(processEventsUntil([&] { return cache.processedImageCount() == 1; }));
        const auto hit = cache.image(QStringLiteral("h"), path, rightHalf, true, false, false);
        ASSERT_EQ(hit.second, PlaybackImageLoadSource::cacheHit);
        EXPECT_EQ(hit.first->size(), QSize(20, 20));
        EXPECT_EQ(hit.first->pixel(5, 10), 0xFF0000FFu);
        EXPECT_EQ(hit.first->format(), QImage::Format_ARGB32_Premultiplied);
        // Another crop of the same file comes from the raw level; the refresh empties both.
        EXPECT_EQ(cache.image(QStringLiteral("h"), path, std::nullopt, false, false, true).second, PlaybackImageLoadSource::syncLoad);
        // Both crops share the hash "h", so one raw image serves them.
        EXPECT_EQ(cache.rawImageCount(), 1);
        cache.removeRawImage(QStringLiteral("h"));
        // The levels are emptied separately: dropping the raw image alone would leave the
        // processed ones to be hit. This also leaves the cache empty for the count at the end of
        // the next block.
        cache.removeAllProcessedImages();
        EXPECT_EQ(cache.rawImageCount(), 0);
        EXPECT_EQ(cache.image(QStringLiteral("h"), path, rightHalf, true, false, false).second, PlaybackImageLoadSource::miss);
    }
    {
        SCOPED_TRACE("unreadable and hostile files are misses");
        QFile text(scratch.path() + QStringLiteral("/not-an-image.png"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        // Covers text under an image name, a missing file, a device that never ends and a folder.
        // Reading the device to its end would hang the test.
        for (const QString &bad : {text.fileName(), scratch.path() + QStringLiteral("/missing.png"), QStringLiteral("/dev/zero"), scratch.path()}) {
            SCOPED_TRACE(bad.toStdString());
            EXPECT_EQ(cache.image(QStringLiteral("x"), bad, std::nullopt, false, false, true).second, PlaybackImageLoadSource::miss);
        }
        cache.scheduleDecodeIfNeeded(QStringLiteral("x"), text.fileName(), std::nullopt, false, false);
        const QString key = canvas::PlaybackImageCache::cacheKey(QStringLiteral("x"), std::nullopt, false, false);
        // A failed decode adds no image to wait for, so the wait is on its key leaving the
        // in-flight set.
        ASSERT_TRUE(processEventsUntil([&] { return !cache.isDecodeInFlight(key); }));
        EXPECT_EQ(cache.processedImageCount(), 0);
    }
}

TEST(PlaybackImageCacheLookups, PrewarmWaitsForTheBatchAndBoundsTheLevels)
{
    ScratchDir scratch;
    const QString path = writeHalves(scratch.path());
    canvas::PlaybackImageCache::Limits limits;
    limits.processedCount = 2;
    canvas::PlaybackImageCache cache(limits);
    // An empty batch must still complete, or this call would not return.
    runTask(cache.prewarmImagesAndWait({}));
    // The missing file yields no image and must not stop the requests after it. The other three
    // share a hash and differ in flips, so they take three processed entries against a bound of
    // two.
    runTask(cache.prewarmImagesAndWait({{path, QStringLiteral("a"), std::nullopt, false, false},
                                        {scratch.path() + QStringLiteral("/missing.png"), QStringLiteral("b"), std::nullopt, false, false},
                                        {path, QStringLiteral("a"), std::nullopt, true, false},
                                        {path, QStringLiteral("a"), std::nullopt, false, true}}));
    // Three images were made; the oldest went to keep the count bound.
    EXPECT_EQ(cache.processedImageCount(), 2);
    // Decoding is forbidden here, so the lookup shows the eviction instead of quietly loading the
    // picture again.
    EXPECT_EQ(cache.image(QStringLiteral("a"), path, std::nullopt, false, false, false).second, PlaybackImageLoadSource::miss);
    EXPECT_EQ(cache.image(QStringLiteral("a"), path, std::nullopt, false, true, false).second, PlaybackImageLoadSource::cacheHit);
}

TEST(PlaybackImageCacheLifetime, ADecodeQueuedForADestroyedCacheStoresNothing)
{
    ScratchDir scratch;
    const QString path = writeHalves(scratch.path());
    {
        // The inner scope destroys the cache while decodes may still be queued. Distinct hashes
        // give fifty separate keys.
        canvas::PlaybackImageCache cache;
        for (int i = 0; i < 50; ++i)
            cache.scheduleDecodeIfNeeded(QString::number(i), path, std::nullopt, false, false);
    }
    // The queued blocks find no cache and return; a fresh cache sees none of their images.
    canvas::PlaybackImageCache later;
    // Without this wait the zero count below could merely mean that the queued blocks had not run
    // yet.
    ASSERT_TRUE(BlockingExecutor::shared().waitUntilIdle(startupWait()));
    EXPECT_EQ(later.processedImageCount(), 0);
    EXPECT_EQ(later.image(QStringLiteral("1"), path, std::nullopt, false, false, false).second, PlaybackImageLoadSource::miss);
}

TEST(PictureCropFlipTest, CropsToWholePixelsAndMirrors)
{
    // Red encodes the column and green the row, so each pixel has its own colour and one pixel
    // tells where a cut or mirror took it from.
    QImage image(10, 4, QImage::Format_ARGB32);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 4; ++y)
            image.setPixel(x, y, qRgb(x * 20, y * 60, 0));
    struct Case {
        const char *name;
        std::optional<SegmentCropRect> crop;
        QSize size;
        QPoint firstSource; // the source pixel the cut's top left shows
    };
    // Low edges round down and high edges up: 0.25 to 0.75 of 10 columns is 2.5 to 7.5, widened to
    // 2 to 8, six wide; 0.3 to 1 of 4 rows is 1.2 to 4, widened to 1 to 4, three high. A maximum
    // below its minimum gives the whole picture.
    const Case cases[] = {
        {"none", std::nullopt, {10, 4}, {0, 0}},
        {"identity within tolerance", SegmentCropRect{0.00005, 0, 1, 0.99995}, {10, 4}, {0, 0}},
        {"fractional edges widen", SegmentCropRect{0.25, 0.3, 0.75, 1}, {6, 3}, {2, 1}},
        {"max below min", SegmentCropRect{0.8, 0, 0.2, 1}, {10, 4}, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage cut = cropped(image, c.crop);
        EXPECT_EQ(cut.size(), c.size);
        EXPECT_EQ(cut.pixel(0, 0), image.pixel(c.firstSource));
    }
    // Equal QImage cache keys mean the same shared data, so asking for no flip must not copy or
    // alter the picture.
    EXPECT_EQ(flipped(image, false, false).cacheKey(), image.cacheKey());
    EXPECT_EQ(flipped(image, true, false).pixel(0, 0), image.pixel(9, 0));
    EXPECT_EQ(flipped(image, false, true).pixel(0, 0), image.pixel(0, 3));
    // Mirroring twice must restore the whole picture, which covers the pixels the corner checks
    // leave out.
    EXPECT_EQ(flipped(flipped(image, true, false), true, false), image);
}

} // namespace
