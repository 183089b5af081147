#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"

#include "platform/foundation/CancelledError.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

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

TEST_F(StickerFixture, UnreadableFilesGiveNothingAndAreNotRemembered)
{
    QFile noise(scratch.filePath(QStringLiteral("noise.gif")));
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(4096, 'x'));
    noise.close();
    EXPECT_FALSE(decoder.frame(noise.fileName(), 0));
    EXPECT_FALSE(decoder.frame(scratch.filePath(QStringLiteral("missing.gif")), 0));
    EXPECT_FALSE(decoder.frame(scratch.path(), 0)) << "a folder";
    EXPECT_EQ(decoder.cachedStickerCount(), 0);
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

TEST_F(StickerFixture, AStickerChangedOnDiskIsDecodedAgain)
{
    const QString gif = makeGif(scratch.path(), QStringLiteral("swap.gif"), {{QStringLiteral("red"), 10}, {QStringLiteral("red"), 10}});
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#ff0000"));
    ASSERT_TRUE(QFile::remove(gif));
    ASSERT_FALSE(makeGif(scratch.path(), QStringLiteral("swap.gif"), {{QStringLiteral("blue"), 10}, {QStringLiteral("blue"), 20}}).isEmpty());
    EXPECT_EQ(colourOf(decoder.frame(gif, 0)), QStringLiteral("#0000ff"));
}

TEST_F(StickerFixture, BackgroundRequestsOfOneFileShareOneDecodeOffTheCallingThread)
{
    LoggingService::resetForTesting();
    QDir(QFileInfo(LoggingService::logFilePath()).path()).removeRecursively();
    const QString gif = makeGif(scratch.path(), QStringLiteral("shared.gif"), {{QStringLiteral("red"), 10}, {QStringLiteral("blue"), 10}});
    ASSERT_FALSE(gif.isEmpty());
    // The one worker is held by a gate until both requests are made.
    OneShot<> gate;
    BlockingExecutor executor(1);
    executor.post([gate] { gate.waitBlocking(); });
    StickerFrameDecoder background(StickerFrameDecoder::kDefaultCacheBytes, center, executor);
    const auto opensGate = qScopeGuard([gate] { gate.resume(); });

    CancellationToken leaves;
    QCoro::Task<std::shared_ptr<const DecodedSticker>> first = background.decodedStickerInBackground(gif);
    QCoro::Task<std::shared_ptr<const DecodedSticker>> second = background.decodedStickerInBackground(gif, leaves);
    EXPECT_FALSE(background.cachedSticker(gif)) << "decoded on the calling thread";
    leaves.cancel();
    EXPECT_THROW(runTask(std::move(second)), CancelledError);

    gate.resume();
    const std::shared_ptr<const DecodedSticker> sticker = runTask(std::move(first));
    ASSERT_TRUE(sticker);
    EXPECT_EQ(sticker->frames.size(), 2);
    EXPECT_EQ(background.cachedSticker(gif), sticker);
    EXPECT_EQ(runTask(background.decodedStickerInBackground(gif)), sticker) << "served from memory";
    EXPECT_EQ(stickerDecoderLogLines(),
              QStringList{QStringLiteral("[StickerFrameDecoder] Decoded shared.gif: 2 frames, 0.20s")});
}
