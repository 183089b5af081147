#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"

#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// An ImageMagick GIF of 8 × 8 frames in the given colours and delays (hundredths of a second).
QString makeGif(const QString &folder, const QString &name, const QList<QPair<QString, int>> &frames)
{
    QStringList arguments;
    for (const auto &[colour, delay] : frames)
        arguments << QStringLiteral("-delay") << QString::number(delay) << QStringLiteral("-size") << QStringLiteral("8x8")
                  << QStringLiteral("xc:") + colour;
    const QString path = folder + QLatin1Char('/') + name;
    arguments << QStringLiteral("-loop") << QStringLiteral("0") << path;
    return runMediaTool(QStringLiteral("convert"), arguments).isEmpty() ? path : QString();
}

QString colourOf(const std::optional<QImage> &image)
{
    return image ? image->pixelColor(4, 4).name() : QStringLiteral("none");
}

// An ffmpeg animation of a 64 × 48 test pattern at 4 frames a second (6 frames), encoded with
// `encoding`.
QString makeAnimation(const QString &folder, const QString &name, const QStringList &encoding)
{
    const QString path = folder + QLatin1Char('/') + name;
    const QString failure = runMediaTool(QStringLiteral("ffmpeg"),
                                         QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                     QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                     QStringLiteral("testsrc=s=64x48:r=4:d=1.5")}
                                             + encoding + QStringList{path});
    return failure.isEmpty() ? path : QString();
}

bool rewrite(const QString &path, const std::function<bool(QByteArray &)> &damage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    if (!damage(bytes))
        return false;
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// Spoils the compressed data of the APNG's `ordinal`th frame-data chunk (1-based), so that frame
// alone fails to decode.
bool damageApngFrame(const QString &path, int ordinal)
{
    return rewrite(path, [ordinal](QByteArray &bytes) {
        int seen = 0;
        for (qsizetype at = 8; at + 8 <= bytes.size(); at += 12 + qFromBigEndian<quint32>(bytes.constData() + at)) {
            if (bytes.mid(at + 4, 4) == "fdAT" && ++seen == ordinal) {
                bytes[at + 12] = char(0xff); // the zlib header after the sequence number
                bytes[at + 13] = char(0xff);
                return true;
            }
        }
        return false;
    });
}

// Spoils the bitstream of the animated WebP's `ordinal`th frame (1-based) past its header, so that
// its size still reads and its picture does not.
bool damageWebpFrame(const QString &path, int ordinal)
{
    return rewrite(path, [ordinal](QByteArray &bytes) {
        int seen = 0;
        for (qsizetype at = 12; at + 8 <= bytes.size();) {
            const qsizetype size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
            if (bytes.mid(at, 4) == "ANMF" && ++seen == ordinal) {
                const qsizetype data = at + 8 + 16 + 8; // past the frame's header and its image chunk's
                for (qsizetype k = data + 10; k < at + 8 + size && k < bytes.size(); ++k)
                    bytes[k] = char(0xff);
                return true;
            }
            at += 8 + size + (size & 1);
        }
        return false;
    });
}

// Spoils the first data block of the GIF's `ordinal`th image (1-based): its codes run past the
// code table.
bool damageGifImage(const QString &path, int ordinal)
{
    return rewrite(path, [ordinal](QByteArray &bytes) {
        const auto byte = [&](qsizetype at) { return at < bytes.size() ? quint8(bytes[at]) : quint8(0); };
        const auto skipBlocks = [&](qsizetype at) {
            while (byte(at))
                at += byte(at) + 1;
            return at + 1;
        };
        qsizetype at = 13 + ((byte(10) & 0x80) ? 3 * (2 << (byte(10) & 7)) : 0);
        for (int seen = 0; at < bytes.size();) {
            if (byte(at) == 0x21) {
                at = skipBlocks(at + 2); // an extension: its label, then its blocks
            } else if (byte(at) == 0x2c) {
                const quint8 flags = byte(at + 9);
                at += 10 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0) + 1; // then the code size
                if (++seen == ordinal) {
                    for (qsizetype k = at + 1; k <= at + byte(at) && k < bytes.size(); ++k)
                        bytes[k] = char(0xff);
                    return byte(at) > 0;
                }
                at = skipBlocks(at);
            } else {
                return false;
            }
        }
        return false;
    });
}

// Each frame ffmpeg decodes from the 64 × 48 file, as RGBA, one array a frame; a frame that fails
// is left out rather than filled with a copy of the one before. On one thread: with frame threads
// the frames after a failed one lose the picture the failed one drew over.
QList<QByteArray> framesDecodedByFFmpeg(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-threads"), QStringLiteral("1"),
                                             QStringLiteral("-i"), path,
                                             QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                             QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgba"),
                                             QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    constexpr qsizetype frameBytes = 64 * 48 * 4;
    QList<QByteArray> frames;
    for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        frames.append(bytes.mid(at, frameBytes));
    return frames;
}

QByteArray rgbaBytes(const QImage &image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < rgba.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(rgba.constScanLine(y)), rgba.width() * 4);
    return bytes;
}

// Each frame Qt's reader gives of the file, as RGBA, passing over those it cannot decode.
QList<QByteArray> framesReadByQt(const QString &path)
{
    QImageReader reader(path);
    QList<QByteArray> frames;
    while (reader.canRead()) {
        const int before = reader.currentImageNumber();
        const QImage image = reader.read();
        if (!image.isNull())
            frames.append(rgbaBytes(image));
        else if (reader.currentImageNumber() == before)
            break;
    }
    return frames;
}

// The lines the decoder wrote to the application log since the log was reset.
QStringList stickerDecoderLogLines()
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    const QString marker = QStringLiteral("] [StickerFrameDecoder] ");
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (const qsizetype at = line.indexOf(marker); at >= 0)
            lines.append(line.mid(at + marker.size()));
    return lines;
}

struct StickerFixture : ::testing::Test {
    ScratchDir scratch;
    NotificationCenter center;
    StickerFrameDecoder decoder{StickerFrameDecoder::kDefaultCacheBytes, center};
};

} // namespace

TEST_F(StickerFixture, FramesFollowTheGifDelaysAndLoop)
{
    const QString gif = makeGif(scratch.path(), QStringLiteral("three.gif"),
                                {{QStringLiteral("red"), 10}, {QStringLiteral("lime"), 25}, {QStringLiteral("blue"), 50}});
    ASSERT_FALSE(gif.isEmpty());
    const std::shared_ptr<const DecodedSticker> sticker = decoder.decodedSticker(gif);
    ASSERT_TRUE(sticker);
    EXPECT_EQ(sticker->frameDelays, (QList<double>{0.1, 0.25, 0.5}));
    EXPECT_DOUBLE_EQ(sticker->totalDuration, 0.85);
    struct Case {
        const char *name;
        double time;
        const char *colour;
    };
    const Case cases[] = {
        {"start", 0, "#ff0000"},         {"inside the first", 0.05, "#ff0000"}, {"second begins", 0.1, "#00ff00"},
        {"end of second", 0.34, "#00ff00"}, {"third", 0.35, "#0000ff"},         {"loops", 0.85, "#ff0000"},
        {"second loop", 1.0, "#00ff00"}, {"start of the second loop", 0.9, "#ff0000"},  {"negative time", -0.05, "#ff0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(colourOf(decoder.frame(gif, c.time)), QLatin1String(c.colour));
    }
}

TEST_F(StickerFixture, DelaysOfZeroAndOfOtherFormats)
{
    const QString fast = makeGif(scratch.path(), QStringLiteral("fast.gif"), {{QStringLiteral("red"), 0}, {QStringLiteral("blue"), 0}});
    ASSERT_FALSE(fast.isEmpty());
    EXPECT_EQ(decoder.decodedSticker(fast)->frameDelays, (QList<double>{0.02, 0.02}));

    const QString webp = scratch.filePath(QStringLiteral("anim.webp"));
    ASSERT_EQ(runMediaTool(QStringLiteral("convert"), {QStringLiteral("-delay"), QStringLiteral("50"), QStringLiteral("-size"),
                                                       QStringLiteral("8x8"), QStringLiteral("xc:red"), QStringLiteral("xc:blue"),
                                                       QStringLiteral("xc:lime"), QStringLiteral("-define"),
                                                       QStringLiteral("webp:lossless=true"), webp}),
              QString());
    const std::shared_ptr<const DecodedSticker> animated = decoder.decodedSticker(webp);
    ASSERT_TRUE(animated);
    EXPECT_EQ(animated->frameDelays, (QList<double>{0.1, 0.1, 0.1})) << "only a GIF's own delays count";
    EXPECT_EQ(colourOf(animated->frame(0.15)), QStringLiteral("#0000ff"));

    // A still PNG with alpha is one frame at every time.
    QImage still(8, 8, QImage::Format_ARGB32);
    still.fill(QColor(0, 0, 255, 100));
    const QString png = scratch.filePath(QStringLiteral("still.png"));
    ASSERT_TRUE(still.save(png));
    EXPECT_EQ(decoder.frame(png, 12.5)->pixelColor(4, 4).alpha(), 100);
    EXPECT_EQ(decoder.decodedSticker(png)->frames.size(), 1);
}

// In every animated format a frame that fails to decode is left out and the frames after it go
// on, each as the format's own decoder here gives it: FFmpeg for APNG and GIF, Qt for WebP.
TEST_F(StickerFixture, EveryAnimatedFormatGoesOnPastAFrameThatFailsToDecode)
{
    const QStringList apng{QStringLiteral("-vf"), QStringLiteral("format=rgba,colorchannelmixer=aa=0.5"), QStringLiteral("-plays"),
                           QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("apng")};
    const QStringList webp{QStringLiteral("-c:v"), QStringLiteral("libwebp_anim"), QStringLiteral("-loop"), QStringLiteral("0")};
    struct Case {
        const char *name;
        const char *file;
        QStringList encoding;
        std::function<bool(const QString &)> damage; // none: intact
        std::function<QList<QByteArray>(const QString &)> reference;
        int frames;
        double delay; // of each frame: a GIF's own, the default for the others
    };
    const Case cases[] = {
        {"intact APNG", "intact.png", apng, nullptr, framesDecodedByFFmpeg, 6, 0.1},
        {"APNG, third frame damaged", "damaged.png", apng, [](const QString &path) { return damageApngFrame(path, 2); },
         framesDecodedByFFmpeg, 5, 0.1},
        {"WebP, third frame damaged", "damaged.webp", webp, [](const QString &path) { return damageWebpFrame(path, 3); },
         framesReadByQt, 5, 0.1},
        {"GIF, third image damaged", "damaged.gif", {}, [](const QString &path) { return damageGifImage(path, 3); },
         framesDecodedByFFmpeg, 6, 0.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = makeAnimation(scratch.path(), QString::fromLatin1(c.file), c.encoding);
        ASSERT_FALSE(path.isEmpty());
        if (c.damage) {
            ASSERT_TRUE(c.damage(path));
        }
        const QList<QByteArray> expected = c.reference(path);
        ASSERT_EQ(expected.size(), c.frames) << "the format's own decoder";

        const std::shared_ptr<const DecodedSticker> sticker = decoder.decodedSticker(path);
        ASSERT_TRUE(sticker);
        ASSERT_EQ(sticker->frames.size(), c.frames);
        EXPECT_EQ(sticker->frameDelays, QList<double>(c.frames, c.delay));
        EXPECT_NEAR(sticker->totalDuration, c.delay * c.frames, 1e-9);
        for (int index = 0; index < c.frames; ++index) {
            EXPECT_EQ(sticker->frames[index].size(), QSize(64, 48));
            EXPECT_EQ(rgbaBytes(sticker->frames[index]), expected[index]) << "frame " << index;
        }
        EXPECT_EQ(rgbaBytes(*decoder.frame(path, c.delay * 4.5)), expected[4]);
    }
}

// A file that cannot be read, and one that is read but holds no picture, each log the one
// failure line with the file's name.
TEST_F(StickerFixture, UnreadableFilesGiveNothingAndAreNotRemembered)
{
    QFile noise(scratch.filePath(QStringLiteral("noise.gif")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(4096, 'x'));
    noise.close();
    const QString folder = scratch.filePath(QStringLiteral("folder.gif"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        const char *name;
        QString path;
        QString line;
    } cases[] = {
        {"noise", noise.fileName(), QStringLiteral("[StickerFrameDecoder] Failed to create CGImageSource for noise.gif")},
        {"missing", scratch.filePath(QStringLiteral("missing.gif")),
         QStringLiteral("[StickerFrameDecoder] Failed to create CGImageSource for missing.gif")},
        {"below a file", noise.fileName() + QStringLiteral("/inner.gif"),
         QStringLiteral("[StickerFrameDecoder] Failed to create CGImageSource for inner.gif")},
        {"a folder", folder, QStringLiteral("[StickerFrameDecoder] Failed to create CGImageSource for folder.gif")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clearApplicationLog();
        EXPECT_FALSE(decoder.frame(c.path, 0));
        EXPECT_EQ(stickerDecoderLogLines(), QStringList{c.line});
    }
    EXPECT_EQ(decoder.cachedStickerCount(), 0);
}

// A GIF that carries a long comment (a camera's or an editor's metadata) is as large on disk as
// that makes it: its pictures are decoded whatever the file's size.
TEST_F(StickerFixture, AGifLargerThanSixtyFourMebibytesIsDecoded)
{
    const QString gif = makeGif(scratch.path(), QStringLiteral("long.gif"), {{QStringLiteral("red"), 10}, {QStringLiteral("blue"), 10}});
    ASSERT_FALSE(gif.isEmpty());
    ASSERT_TRUE(rewrite(gif, [](QByteArray &bytes) {
        if (!bytes.endsWith(char(0x3B)))
            return false;
        QByteArray comment("\x21\xFE", 2);
        const QByteArray block = char(255) + QByteArray(255, 'c');
        for (int written = 0; written < 65 * 1024 * 1024; written += 255)
            comment += block;
        comment += char(0);
        bytes.insert(bytes.size() - 1, comment);
        return true;
    }));
    ASSERT_GT(QFileInfo(gif).size(), 65LL * 1024 * 1024);
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#ff0000"));
    EXPECT_EQ(colourOf(decoder.frame(gif, 0.15)), QStringLiteral("#0000ff"));
}

TEST_F(StickerFixture, MemoryPressureClearsTheCacheAndTheBudgetBoundsIt)
{
    const QString gif = makeGif(scratch.path(), QStringLiteral("a.gif"), {{QStringLiteral("red"), 10}, {QStringLiteral("blue"), 10}});
    ASSERT_TRUE(decoder.frame(gif, 0));
    EXPECT_EQ(decoder.cachedStickerCount(), 1);
    center.post(StickerFrameDecoder::memoryPressureNotification);
    EXPECT_EQ(decoder.cachedStickerCount(), 0);
    EXPECT_EQ(decoder.cachedBytes(), 0);
    EXPECT_TRUE(decoder.frame(gif, 0)) << "decoded again on the next request";

    // Room for one sticker of two 8 × 8 frames: the older one leaves for the newer.
    StickerFrameDecoder small(2 * 8 * 8 * 4, center);
    const QString other = makeGif(scratch.path(), QStringLiteral("b.gif"), {{QStringLiteral("lime"), 10}, {QStringLiteral("red"), 10}});
    ASSERT_TRUE(small.frame(gif, 0));
    ASSERT_TRUE(small.frame(other, 0));
    EXPECT_EQ(small.cachedStickerCount(), 1);
    EXPECT_LE(small.cachedBytes(), 2 * 8 * 8 * 4);
}

// A sticker rewritten under its path keeps the frames decoded first until memory pressure clears
// the cache; the next request decodes the new file.
TEST_F(StickerFixture, AStickerChangedOnDiskKeepsItsFramesUntilTheCacheIsCleared)
{
    const QString gif = makeGif(scratch.path(), QStringLiteral("swap.gif"), {{QStringLiteral("red"), 10}, {QStringLiteral("red"), 10}});
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#ff0000"));
    ASSERT_TRUE(QFile::remove(gif));
    ASSERT_FALSE(makeGif(scratch.path(), QStringLiteral("swap.gif"), {{QStringLiteral("blue"), 10}, {QStringLiteral("blue"), 20}}).isEmpty());
    clearApplicationLog();
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#ff0000"));
    ASSERT_TRUE(decoder.cachedSticker(gif));
    EXPECT_DOUBLE_EQ(decoder.cachedSticker(gif)->totalDuration, 0.2);
    EXPECT_TRUE(stickerDecoderLogLines().isEmpty()) << "not decoded again";
    center.post(StickerFrameDecoder::memoryPressureNotification);
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#0000ff"));
    EXPECT_DOUBLE_EQ(decoder.cachedSticker(gif)->totalDuration, 0.3);
}
