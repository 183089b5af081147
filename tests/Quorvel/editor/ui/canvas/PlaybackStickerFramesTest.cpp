#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;
using namespace quorvel::canvas;
using namespace quorvel::testing;

namespace {

using Mode = EditorStore::CanvasMode;

// A sticker over the whole canvas of a paused playback canvas, whose animated stickers are decoded
// by a decoder of its own.
class PlaybackStickerFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetApplicationLog();
        store.setDraftSize(320, 180, 10);
    }

    // Forty green frames of 640 × 360 made by ffmpeg: 37 MB of pixels to decode.
    QString makeGreenGif()
    {
        const QString path = dir.filePath(QStringLiteral("green.gif"));
        const QString failure = runMediaTool(
            QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                       QStringLiteral("-i"), QStringLiteral("color=c=0x00ff00:s=640x360:r=10:d=4"),
                                       QStringLiteral("-loop"), QStringLiteral("0"), path});
        return failure.isEmpty() ? path : QString();
    }

    void placeSticker(const QString &path)
    {
        AssetModel sticker;
        sticker.assetKey = QUuid::createUuid();
        sticker.type = AssetModelType::sticker;
        sticker.duration = 4;
        sticker.fileURL = QUrl::fromLocalFile(path);
        sticker.workspaceContentMD5 = QStringLiteral("sticker-") + QFileInfo(path).baseName();
        store.assetList().setAssets({AssetModel::make(sticker)});
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::sticker;
        segment.trackName = QStringLiteral("Stickers");
        segment.duration = 4;
        segment.sourceEnd = 4;
        segment.assetKey = sticker.assetKey;
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Stickers"),
                                             std::nullopt, std::nullopt, {SegmentModel::make(segment)})});
        store.setPlayhead(1.2);
        store.setCanvasMode(Mode::playback);
    }

    // A sticker of a one-second file from 0 s, `duration` long, starting `sourceStart` into the file;
    // the segment's id.
    QUuid placeLoopingSticker(const QString &path, const QMap<QString, QString> &metadata, double sourceStart, double duration)
    {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.type = AssetModelType::sticker;
        asset.duration = 1;
        asset.fileURL = QUrl::fromLocalFile(path);
        if (!metadata.isEmpty())
            asset.metadata = metadata;
        store.assetList().setAssets({AssetModel::make(asset)});
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::sticker;
        segment.trackName = QStringLiteral("Stickers");
        segment.duration = duration;
        segment.sourceStart = sourceStart;
        segment.assetKey = asset.assetKey;
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Stickers"), std::nullopt,
                                             std::nullopt, {SegmentModel::make(segment)})});
        return segment.id;
    }

    std::unique_ptr<PlaybackCanvasContents> shownContents()
    {
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock = clock] { return std::make_unique<NullAudioSink>(clock); };
        auto contents = std::make_unique<PlaybackCanvasContents>(
            store, std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options)),
            NativeSizeFunction(), nullptr, &imageCache, &decoder);
        contents->resize(320, 180);
        contents->show();
        return contents;
    }

    QRgb centre(QWidget &contents) const { return contents.grab().toImage().pixel(160, 90); }

    QStringList decoderLines() const { return applicationLogMessages(QStringLiteral("StickerFrameDecoder")); }

    ScratchDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NotificationCenter center;
    StickerFrameDecoder decoder{StickerFrameDecoder::kDefaultCacheBytes, center};
    PlaybackImageCache imageCache;
    EditorStore store;
};

bool isGreen(QRgb pixel)
{
    return qGreen(pixel) > 200 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

// The name of a pixel's colour among a quarter-colour GIF's, else "none".
std::string quarterColour(QRgb pixel)
{
    const bool red = qRed(pixel) > 180, green = qGreen(pixel) > 180, blue = qBlue(pixel) > 180;
    const bool noRed = qRed(pixel) < 80, noGreen = qGreen(pixel) < 80, noBlue = qBlue(pixel) < 80;
    if (red && green && noBlue)
        return "yellow";
    if (red && noGreen && noBlue)
        return "red";
    if (green && noRed && noBlue)
        return "green";
    if (blue && noRed && noGreen)
        return "blue";
    return "none";
}

} // namespace

// The first drawing of a sticker that memory does not hold yet shows it, decoded as it is drawn:
// an animated GIF's frame, a still PNG, and for a file that cannot be decoded the orange dot, a
// sixth of the 320-point frame across, at the frame's centre.
TEST_F(PlaybackStickerFrames, TheFirstDrawingOfAStickerShowsItsPicture)
{
    const auto isOrange = [](QRgb pixel) {
        return qRed(pixel) > 200 && qGreen(pixel) > 110 && qGreen(pixel) < 190 && qBlue(pixel) < 60;
    };
    const QString broken = dir.filePath(QStringLiteral("broken.gif"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString still = dir.filePath(QStringLiteral("still.png"));
    QImage green(64, 64, QImage::Format_ARGB32);
    green.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(green.save(still));
    struct Case {
        const char *name;
        QString path;
        std::function<bool(QRgb)> shows;
    };
    const Case cases[] = {
        {"animated GIF", makeGreenGif(), isGreen},
        {"still PNG", still, isGreen},
        {"a file that cannot be decoded", broken, isOrange},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.isEmpty());
        decoder.clearCache();
        imageCache.removeAllProcessedImages();
        placeSticker(c.path);
        std::unique_ptr<PlaybackCanvasContents> contents = shownContents();
        contents->refresh();
        EXPECT_TRUE(c.shows(centre(*contents))) << std::hex << centre(*contents);
    }
    // The animation is decoded on its first frame and drawn from memory on the frames after.
    decoder.clearCache();
    resetApplicationLog();
    placeSticker(cases[0].path);
    std::unique_ptr<PlaybackCanvasContents> contents = shownContents();
    for (double playhead : {1.3, 1.4, 1.5}) {
        store.setPlayhead(playhead);
        contents->refresh();
        EXPECT_TRUE(isGreen(centre(*contents))) << std::hex << centre(*contents);
    }
    EXPECT_EQ(decoderLines(), QStringList{QStringLiteral("[StickerFrameDecoder] Decoded green.gif: 40 frames, 4.00s")});
}

// A sticker file that cannot be decoded is read once while it stays on screen, its orange dot
// drawn at every frame, and read again once the workspace's files are known to have changed.
TEST_F(PlaybackStickerFrames, ABrokenStickerIsDecodedOnceUntilItsAssetIsInvalidated)
{
    const QString broken = dir.filePath(QStringLiteral("broken.gif"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    placeSticker(broken);
    resetApplicationLog();
    std::unique_ptr<PlaybackCanvasContents> contents = shownContents();
    const QString failed = QStringLiteral("[StickerFrameDecoder] Failed to create CGImageSource for broken.gif");
    const auto drawFrames = [&](double from) {
        for (double playhead : {from, from + 0.1, from + 0.2, from + 0.3}) {
            store.setPlayhead(playhead);
            contents->refresh();
            const QRgb pixel = centre(*contents);
            EXPECT_TRUE(qRed(pixel) > 200 && qGreen(pixel) > 110 && qGreen(pixel) < 190 && qBlue(pixel) < 60) << std::hex << pixel;
        }
    };
    drawFrames(1.2);
    EXPECT_EQ(decoderLines(), QStringList{failed});
    store.assetList().publishAssetInvalidation();
    drawFrames(2.2);
    EXPECT_EQ(decoderLines(), (QStringList{failed, failed}));
}

// A movie sticker that starts a quarter second into its red, blue, red, blue movie loops over the
// movie's second from there, paused at each time the playback canvas shows that quarter's colour.
TEST_F(PlaybackStickerFrames, AMovieStickerLoopsFromItsInPoint)
{
    const QString movie = makeQuarterColourMovie(dir.path(), QStringLiteral("wave.mov"));
    ASSERT_FALSE(movie.isEmpty());
    placeLoopingSticker(movie, {}, 0.25, 2);
    store.setCanvasMode(Mode::playback);
    const auto isRed = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; };
    const auto isBlue = [](QRgb pixel) { return qBlue(pixel) > 200 && qGreen(pixel) < 60 && qRed(pixel) < 60; };
    // At t the movie's time 0.25 + (t mod 1).
    const std::pair<double, bool> moments[] = {{0.1, false}, {0.4, true}, {0.6, false}, {1.15, false}, {1.35, true}};
    for (const auto &[playhead, red] : moments) {
        SCOPED_TRACE(playhead);
        store.setPlayhead(playhead);
        std::unique_ptr<PlaybackCanvasContents> contents = shownContents();
        contents->refresh();
        EXPECT_TRUE(canvasSpinUntil([&] { return isRed(centre(*contents)) || isBlue(centre(*contents)); }))
            << std::hex << centre(*contents);
        EXPECT_TRUE(red ? isRed(centre(*contents)) : isBlue(centre(*contents))) << std::hex << centre(*contents);
    }
}

// A GIF sticker trimmed at its start shows, paused at each time, the same picture in the player as
// the editing canvas shows of the movie made of it: the GIF at its in-point plus its time into the
// loop, its last picture held past its end until the loop starts again there.
TEST_F(PlaybackStickerFrames, ATrimmedGifStickerShowsThePlayerTheEditingCanvasPicture)
{
    const QuarterColourGif quarters = makeQuarterColourGif(dir.path());
    ASSERT_FALSE(quarters.movie.isEmpty());
    const QUuid sticker =
        placeLoopingSticker(quarters.gif, {{AssetModel::MetadataKey::stickerConvertedPath(), quarters.movie}}, 0.3, 3);
    // At t the GIF's time 0.3 + (t mod 1): red, green, blue, yellow a quarter second each.
    const std::pair<double, const char *> moments[] = {{0.1, "green"}, {0.35, "blue"}, {0.6, "yellow"}, {0.85, "yellow"}, {1.1, "green"}};
    for (const auto &[playhead, colour] : moments) {
        SCOPED_TRACE(playhead);
        store.setPlayhead(playhead);
        store.setCanvasMode(Mode::edit);
        std::string editing;
        {
            CanvasView canvas(store, {}, quietCanvasController());
            canvas.resize(440, 560);
            canvas.show();
            auto *movie = qobject_cast<VideoFrameView *>(canvas.layerWidget(sticker));
            ASSERT_TRUE(movie);
            // Past the movie's end it asks no frame of the movie and shows the picture it last had.
            const auto settled = [&] {
                const QString content = movie->displayedContent();
                return !movie->isLoading() && (content == QLatin1String("frame") || content == QLatin1String("fallback"));
            };
            ASSERT_TRUE(canvasSpinUntil(settled)) << movie->displayedContent().toStdString();
            const QPointF centre = canvas.canvasRect().center();
            editing = quarterColour(canvas.grab().toImage().pixel(int(centre.x()), int(centre.y())));
        }
        store.setCanvasMode(Mode::playback);
        std::unique_ptr<PlaybackCanvasContents> contents = shownContents();
        contents->refresh();
        EXPECT_TRUE(canvasSpinUntil([&] { return quarterColour(centre(*contents)) != "none"; })) << std::hex << centre(*contents);
        EXPECT_EQ(quarterColour(centre(*contents)), editing);
        EXPECT_EQ(editing, colour);
    }
}
