// A phone's portrait clip (stored 1280 × 720, its track turned a quarter by the display matrix)
// in a portrait draft, through the controller and the real player: the still and the frames shown
// while playing at a preview size are the picture ffmpeg decodes upright.
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "CompositionTestSupport.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/ManualClock.h"
#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The size frames are compared at: small enough to decode quickly, large enough that a turned
// or mirrored picture cannot pass for the upright one.
constexpr int kCompareWidth = 90;
constexpr int kCompareHeight = 160;

struct PortraitClip {
    QString path;
    QList<QByteArray> upright; // every frame as ffmpeg shows it, at the compare size
};

// Colour bars with a moving counter, stored landscape, its track asking for `degrees`.
PortraitClip makePortraitClip(const QString &folder, int degrees)
{
    const QString stored = QDir(folder).filePath(QStringLiteral("stored.mp4"));
    const QString path = QDir(folder).filePath(QStringLiteral("portrait-%1.mov").arg(degrees));
    if (!QFile::exists(stored)) {
        const QString failure = testing::runMediaTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
             QStringLiteral("-i"), QStringLiteral("smptehdbars=s=1280x720:r=30:d=1,drawbox=x=0:y=0:w=320:h=180:c=white:t=fill"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-profile:v"), QStringLiteral("high"),
             QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), stored});
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    }
    const QString failure = testing::runMediaTool(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), stored,
                                   QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                                   QStringLiteral("rotate=%1").arg(degrees), path});
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString scale = QStringLiteral("scale=%1:%2:flags=area").arg(kCompareWidth).arg(kCompareHeight);
    return {path, testing::decodeFramesWithFFmpeg(path, kCompareWidth, kCompareHeight, scale)};
}

// The store, the player on a manual clock with a null sink, and the controller.
struct PortraitRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    NullAudioSink *sink = nullptr;
    EditorStore store;
    std::shared_ptr<SoftwarePlayer> player;
    std::shared_ptr<MultisourcePlaybackController> controller;

    explicit PortraitRig(const QString &path)
    {
        AssetModel asset;
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = QUrl::fromLocalFile(path);
        asset.type = AssetModelType::video;
        asset.duration = 1;
        SegmentModel segment = testing::clipSegment(0, 1);
        segment.assetKey = asset.assetKey;
        TrackRowModel track;
        track.id = QUuid::createUuid();
        track.type = AssetModelType::video;
        track.trackName = QStringLiteral("Main");
        track.segments = {segment};
        store.setDraftSize(720, 1280, 30);
        store.assetList().setFallbackAssets({asset});
        store.setTracks({track});
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [this] {
            auto made = std::make_unique<NullAudioSink>(clock);
            sink = made.get();
            return made;
        };
        player = std::make_shared<SoftwarePlayer>(options);
        MultisourcePlaybackController::Options controllerOptions;
        controllerOptions.frameLoader = testing::makeTestFrameLoader();
        controller = std::make_shared<MultisourcePlaybackController>(player, controllerOptions);
        controller->attach(store);
        EXPECT_TRUE(testing::processEventsUntil([this] { return controller->pendingRequestCount() == 0 && player->currentItem(); }, 60s));
        QCoreApplication::processEvents();
    }

    void step()
    {
        clock->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds)));
        QCoreApplication::processEvents();
        testing::processEventsUntil(
            [this] {
                const auto shown = player->presentedFrameTime();
                const bool playing = player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing;
                return playing && sink->queuedSeconds() > 0 && shown
                       && std::abs(shown->seconds() - player->currentTime().seconds()) <= 1.0 / 30 + 1e-6;
            },
            10s);
    }

    // How near the frame on screen is to ffmpeg's upright frame at its time.
    double differenceFromUpright(const PortraitClip &clip) const
    {
        const QImage shown = player->presentedFrame();
        if (shown.isNull() || !player->presentedFrameTime())
            return 255;
        const QImage small = shown.scaled(kCompareWidth, kCompareHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int index = int(std::floor(player->presentedFrameTime()->seconds() * 30 + 1e-6));
        return testing::nearestDecodedFrame(small, clip.upright, index).second;
    }
};

TEST(PortraitPlaybackTest, APhonesPortraitClipIsUprightPausedAndWhilePlaying)
{
    QTemporaryDir folder;
    for (int degrees : {90, 270}) {
        SCOPED_TRACE(degrees);
        const PortraitClip clip = makePortraitClip(folder.path(), degrees);
        ASSERT_EQ(clip.upright.size(), 30);
        PortraitRig rig(clip.path);
        ASSERT_TRUE(testing::processEventsUntil([&] { return !rig.player->presentedFrame().isNull(); }, 10s));
        EXPECT_EQ(rig.player->presentedFrame().size(), QSize(720, 1280));
        EXPECT_LT(rig.differenceFromUpright(clip), 6.0) << "paused";

        // Playing at the size of a window's canvas: the frames are converted smaller and drawn
        // through the same turn.
        rig.player->setPreviewSize(QSize(270, 480));
        rig.controller->setPlaybackMode(true);
        rig.controller->play();
        for (int i = 0; i < 10; ++i)
            rig.step();
        ASSERT_GT(rig.player->currentTime().seconds(), 0.2);
        EXPECT_EQ(rig.player->presentedFrame().size(), QSize(270, 480));
        EXPECT_LT(rig.differenceFromUpright(clip), 6.0) << "playing";
    }
}

} // namespace
} // namespace quorvel
