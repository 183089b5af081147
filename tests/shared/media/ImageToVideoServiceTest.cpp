/*
 * Checks that still pictures become short clips of the right container, size and length. A picture
 * with alpha goes to a ProRes .mov and an opaque one to an .mp4, so imageHasAlpha() has to be
 * right before the encode starts. The conversion is a coroutine: runTask() drives it to its end,
 * and inspectVideo() then reads the clip back. Other tests cover large photos, the decode limit
 * shared by the process, work kept off the calling thread, and inputs or targets that must be
 * refused.
 */
#include "shared/media/ImageToVideoService.h"
#include "platform/media/BoundedImage.h"
#include "shared/media/VideoRepresentationService.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quorvel {
namespace {

namespace Service = ImageToVideoService;

QString writeImage(const QString &path, int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // An alpha of 100 out of 255 makes the whole picture partly transparent, so the format and the
    // pixels agree that there is alpha.
    image.fill(alpha ? qRgba(0, 128, 255, 100) : qRgb(0, 128, 255));
    image.save(path);
    return path;
}

// A picture of palette colours, as a logo exported to an 8-bit PNG: its left half in a
// transparent colour of the palette when `transparent`, so only the palette tells of its alpha.
QString writePaletteImage(const QString &path, int width, int height, bool transparent)
{
    QImage image(width, height, QImage::Format_Indexed8);
    // The table has to be set before setPixel() below, which takes an index here, not a colour,
    // and ignores one outside the table.
    image.setColorTable({qRgb(255, 0, 0), transparent ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0)});
    image.fill(0);
    // Index 0 has filled the picture with red; this puts index 1 on the left half, columns 0 to 19
    // for a width of 40.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, 1);
    image.save(path);
    return path;
}

TEST(ImageToVideoServiceTest, StillsBecomeClipsOfTheRightShape)
{
    testing::ScratchDir scratch;
    // Sides over 2048 shrink in proportion, then odd sides grow by one: 4000x3000 gives 3000 *
    // 2048 / 4000 = 1536 for the height, and 1001x501 is only padded to 1002x502. The square of
    // 2049 is one pixel over the limit.
    const struct {
        const char *name;
        QString image;
        QString extension;
        int width, height;
        bool alpha;
    } cases[] = {
        {"large opaque JPEG is scaled", writeImage(scratch.filePath(QStringLiteral("a.jpg")), 4000, 3000, false),
         QStringLiteral("mp4"), 2048, 1536, false},
        {"tall transparent PNG is scaled", writeImage(scratch.filePath(QStringLiteral("b.png")), 1500, 2100, true),
         QStringLiteral("mov"), 1464, 2048, true}, // 1463 wide, padded to even
        {"odd sizes are padded", writeImage(scratch.filePath(QStringLiteral("c.png")), 1001, 501, false),
         QStringLiteral("mp4"), 1002, 502, false},
        {"2049 square is scaled", writeImage(scratch.filePath(QStringLiteral("d.png")), 2049, 2049, false),
         QStringLiteral("mp4"), 2048, 2048, false},
        {"palette PNG with a transparent colour", writePaletteImage(scratch.filePath(QStringLiteral("e.png")), 40, 30, true),
         QStringLiteral("mov"), 40, 30, true},
        {"palette PNG of opaque colours", writePaletteImage(scratch.filePath(QStringLiteral("f.png")), 40, 30, false),
         QStringLiteral("mp4"), 40, 30, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share the base name clip, so four write clip.mp4 in turn and two clip.mov. An
        // existing clip has to be replaced, and each must be inspected before the next case runs.
        const QString output = testing::runTask(
            Service::convertImage(c.image, scratch.filePath(QStringLiteral("out")), QStringLiteral("clip"), 10, 0.5));
        EXPECT_EQ(output, scratch.filePath(QStringLiteral("out/clip.") + c.extension));
        const VideoMediaInfo info = testing::runTask(VideoRepresentationService::inspectVideo(output));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.hasAlpha, c.alpha);
        // ffmpeg's ProRes decoder reports its 12-bit output format for 10-bit ProRes 4444.
        EXPECT_EQ(info.pixelFormat, c.alpha ? QStringLiteral("yuva444p12le") : QStringLiteral("yuv420p"));
        // At 10 frames a second, 0.5 s is five frames, and the tolerance is one and a half.
        EXPECT_NEAR(info.durationSeconds, 0.5, 0.15);
    }
}

TEST(ImageToVideoServiceTest, ACameraPhotoOfFortyFiveMegapixelsBecomesAClip)
{
    // 8192 × 5464, as a full-frame camera writes it: its alpha is read from its header, never by
    // decoding 180 MB of pixels.
    testing::ScratchDir scratch;
    const QString photo = writeImage(scratch.filePath(QStringLiteral("DSC00001.JPG")), 8192, 5464, false);
    // False means the picture is known to be opaque; an empty answer means it could not be told,
    // as for the pipe in the last test.
    EXPECT_EQ(Service::imageHasAlpha(photo), std::optional<bool>(false));
    EXPECT_EQ(Service::imageHasAlpha(writeImage(scratch.filePath(QStringLiteral("logo.png")), 64, 64, true)),
              std::optional<bool>(true));
    const QString output = testing::runTask(Service::convertImage(photo, scratch.path(), QStringLiteral("photo"), 10, 0.2));
    const VideoMediaInfo info = testing::runTask(VideoRepresentationService::inspectVideo(output));
    EXPECT_EQ(info.width, 2048);
    // 5464 * 2048 / 8192 is exactly 1366, already even, so nothing is padded.
    EXPECT_EQ(info.height, 1366);
}

// A picture refused by another reader's small decode limit (an avatar's 16 MB) leaves the limit
// of the process as it was: a 12-megapixel photo of any format still becomes a clip.
TEST(ImageToVideoServiceTest, ATwelveMegapixelPhotoConvertsAfterAnotherReadersSmallLimit)
{
    testing::ScratchDir scratch;
    QImage poster(3000, 3000, QImage::Format_RGB32);
    poster.fill(Qt::darkGreen);
    QByteArray posterBytes;
    QBuffer buffer(&posterBytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && poster.save(&buffer, "PNG"));
    ASSERT_FALSE(BoundedImage::decode(posterBytes, {0, 16, QSize()})) << "36 MB of pixels pass a 16 MB limit";
    const int limitAfter = QImageReader::allocationLimit();
    // The limit counts megabytes, and the photo needs 48,000,000 bytes, so 46 is the least that
    // passes. The qint64 casts matter because 2048 MB in bytes no longer fits an int.
    EXPECT_GE(qint64(limitAfter) * 1024 * 1024, qint64(4000) * 3000 * 4) << limitAfter;

    for (const char *name : {"photo.png", "photo.webp", "photo.tiff"}) {
        SCOPED_TRACE(name);
        const QString photo = writeImage(scratch.filePath(QString::fromLatin1(name)), 4000, 3000, false);
        // Without a plugin that writes the format no file appears, and the test stops here instead
        // of blaming the decode limit.
        ASSERT_TRUE(QFileInfo::exists(photo));
        // The refusal is repeated so that each format is read directly after one.
        ASSERT_FALSE(BoundedImage::decode(posterBytes, {0, 16, QSize()}));
        EXPECT_EQ(Service::imageHasAlpha(photo), std::optional<bool>(false));
        QImageReader reader(photo);
        // Decodes all pixels in this process, which the alpha question alone need not do.
        EXPECT_FALSE(reader.read().isNull()) << reader.errorString().toStdString();
    }
    const QString output = testing::runTask(Service::convertImage(scratch.filePath(QStringLiteral("photo.webp")), scratch.path(),
                                                                  QStringLiteral("photo"), 10, 0.2));
    const VideoMediaInfo info = testing::runTask(VideoRepresentationService::inspectVideo(output));
    EXPECT_EQ(info.width, 2048);
    EXPECT_EQ(info.height, 1536);
}

// A WebP names no pixel format in its header, so learning its alpha decodes it whole; that
// happens off the caller's thread: the call hands back its task long before one decode is done.
TEST(ImageToVideoServiceTest, AWebPPhotoIsReadOffTheCallersThread)
{
    testing::ScratchDir scratch;
    const QString photo = writeImage(scratch.filePath(QStringLiteral("photo.webp")), 4000, 3000, false);
    QElapsedTimer decoding;
    decoding.start();
    // One full decode on this thread is the yardstick for the call below.
    ASSERT_FALSE(QImageReader(photo).read().isNull());
    const qint64 decodeNanoseconds = decoding.nsecsElapsed();

    QElapsedTimer calling;
    calling.start();
    // A QCoro task starts at once and runs until it first suspends, so the time taken here is the
    // work done on the calling thread.
    QCoro::Task<QString> converting = Service::convertImage(photo, scratch.path(), QStringLiteral("photo"), 10, 0.2);
    const qint64 callNanoseconds = calling.nsecsElapsed();
    // Measured against the decode and not a fixed time, so the bound follows the speed of the
    // machine.
    EXPECT_LT(callNanoseconds, decodeNanoseconds / 4) << "the call decoded the picture before it returned";
    const QString output = testing::runTask(std::move(converting));
    EXPECT_TRUE(output.endsWith(QStringLiteral("photo.mp4"))) << output.toStdString();
}

TEST(ImageToVideoServiceTest, ArgumentsAndRefusals)
{
    const QStringList arguments = Service::ffmpegArguments(QStringLiteral("/p/i.png"), 30, 1.0);
    // -loop is an input option, so it has to come before the input. It repeats the picture without
    // end.
    EXPECT_EQ(arguments.mid(0, 6), (QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                                QStringLiteral("error"), QStringLiteral("-loop"), QStringLiteral("1")}));
    // Since the picture loops forever, -t is what ends the clip. Entries 6 and 7 are not compared.
    EXPECT_EQ(arguments.mid(8, 4), (QStringList{QStringLiteral("-t"), QStringLiteral("1.000"), QStringLiteral("-r"), QStringLiteral("30")}));
    // The longer side becomes 2048 and -1 lets the other follow: 1500x2100 gives 1463x2048. A
    // square counts as wide, so -1 never lands on both sides. The pad then rounds up to even,
    // ceil(1463 / 2) * 2 = 1464, as yuv420p needs, with transparent black.
    EXPECT_EQ(Service::videoFilter(),
              QStringLiteral("scale=w='if(gt(max(iw,ih),2048),if(gte(iw,ih),2048,-1),iw)':h='if(gt(max(iw,ih),2048),"
                             "if(gte(iw,ih),-1,2048),ih)',pad=ceil(iw/2)*2:ceil(ih/2)*2:(ow-iw)/2:(oh-ih)/2:color=black@0,setsar=1"));

    testing::ScratchDir scratch;
    const QString text = scratch.filePath(QStringLiteral("notes.png"));
    testing::writeBytes(text, "words");
    const struct {
        const char *name;
        QString image;
        QString description;
    } cases[] = {
        {"missing", scratch.filePath(QStringLiteral("none.png")), QStringLiteral("Image file not found at ") + scratch.filePath(QStringLiteral("none.png"))},
        {"not an image", text, QStringLiteral("Unable to decode image at ") + text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The coroutine keeps its exception until it is awaited, so runTask() has to be inside the
        // lambda for the error to be caught.
        const auto error = testing::errorOf<Service::ImageToVideoError>(
            [&] { testing::runTask(Service::convertImage(c.image, scratch.path(), QStringLiteral("x"), 30, 1)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->description(), c.description);
    }

    // A pipe named like a picture is refused at once instead of blocking the caller for good.
    const QString pipe = scratch.filePath(QStringLiteral("still.png"));
    // Nothing opens the pipe for writing, so a plain blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(Service::imageHasAlpha(pipe), std::nullopt);
    const auto pipeError = testing::errorOf<Service::ImageToVideoError>(
        [&] { testing::runTask(Service::convertImage(pipe, scratch.path(), QStringLiteral("p"), 30, 1)); });
    ASSERT_TRUE(pipeError);
    EXPECT_EQ(pipeError->errorCase(), Service::ImageToVideoError::Case::unsupportedImageFormat);

    // A folder where the clip would go is never removed: the encode fails instead.
    const QString image = writeImage(scratch.filePath(QStringLiteral("small.jpg")), 64, 64, false);
    // The small JPEG is opaque, so its clip would be named taken.mp4, exactly this folder.
    QDir().mkpath(scratch.filePath(QStringLiteral("taken.mp4")));
    const QString kept = testing::writeBytes(scratch.filePath(QStringLiteral("taken.mp4/keep.txt")), "mine");
    const auto error = testing::errorOf<Service::ImageToVideoError>(
        [&] { testing::runTask(Service::convertImage(image, scratch.path(), QStringLiteral("taken"), 10, 0.2)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Service::ImageToVideoError::Case::conversionFailed);
    EXPECT_TRUE(QFileInfo(kept).isFile());
}

} // namespace
} // namespace quorvel
