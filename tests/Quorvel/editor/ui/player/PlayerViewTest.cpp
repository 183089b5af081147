/*
 * Plays short generated clips through a software player on a hand-driven clock and checks the
 * pixels and geometry that the player widgets put on screen. The clips are made once and shared; a
 * helper wraps one in a one-second composition and waits for its first frame, and another renders
 * the view over magenta so that uncovered or see-through pixels show up. The last test joins an
 * editor store, a playback controller and the full surface around one player. There the tracks
 * must be in the store before the surface is shown, because showing it binds the controller.
 */
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/player/MultisourceVideoPlayer.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPixmap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The folder owns the files: a QTemporaryDir deletes its contents when destroyed, so the two paths
// hold only as long as this object lives.
struct ViewMedia {
    QTemporaryDir folder;
    QString colours; // 160 × 90, 2 s
    QString alpha;   // half-transparent red
};

ViewMedia &viewMedia()
{
    // Made on the first call and not destroyed, so the clips are encoded once and their paths stay
    // valid for every test in the process.
    static ViewMedia *media = [] {
        auto *made = new ViewMedia;
        made->colours = testing::makeColourClip(made->folder.path(), QStringLiteral("colours.mp4"), 160, 90, 2, 30);
        made->alpha = testing::makeAlphaClip(made->folder.path());
        return made;
    }();
    return *media;
}

// Returns a value, so it has to use EXPECT: gtest's ASSERT macros need a function returning void.
// If the clip does not open, the track stays empty and the wait for a frame below reports a second
// failure.
std::shared_ptr<SoftwarePlayer> playerShowing(const QString &path, std::shared_ptr<ManualClock> clock)
{
    SoftwarePlayer::Options options;
    options.clock = clock;
    options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
    auto player = std::make_shared<SoftwarePlayer>(options);
    auto composition = std::make_shared<MutableComposition>();
    const auto asset = MediaAsset::open(path);
    EXPECT_TRUE(asset.ok());
    if (asset) {
        const auto source = CompositionSourceTrack::video(*asset.value());
        composition->addMutableTrack(CompositionMediaType::video)
            ->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(1)}, *source, CompositionTime::zero());
    }
    player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    // Frames arrive through the event loop, so it has to run here; callers can then read
    // presentedFrame() at once.
    EXPECT_TRUE(testing::processEventsUntil([&] { return !player->presentedFrame().isNull(); }, 10s));
    return player;
}

// The view over a magenta parent, grabbed whole.
QImage grabOverMagenta(const std::shared_ptr<SoftwarePlayer> &player, QSize size)
{
    QWidget parent;
    parent.resize(size);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    parent.setPalette(palette);
    // Without this the child-level parent would not paint its palette's window colour, and there
    // would be no magenta behind the view.
    parent.setAutoFillBackground(true);
    auto *view = new PlayerView(player, &parent);
    view->setGeometry(parent.rect());
    parent.show();
    QCoreApplication::processEvents();
    return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Compares channel by channel and ignores alpha. With a tolerance of 30, an expected 128 accepts
// 98 to 158.
bool nearColour(QRgb got, QRgb expected, int tolerance = 20)
{
    return std::abs(qRed(got) - qRed(expected)) <= tolerance && std::abs(qGreen(got) - qGreen(expected)) <= tolerance
           && std::abs(qBlue(got) - qBlue(expected)) <= tolerance;
}

TEST(PlayerViewTest, DrawsTheFrameAspectFitAndLeavesEverythingElseClear)
{
    auto clock = std::make_shared<ManualClock>();
    const auto player = playerShowing(viewMedia().colours, clock);
    const QImage frame = player->presentedFrame();
    const QImage grabbed = grabOverMagenta(player, QSize(400, 180));
    // 160 × 90 fitted into 400 × 180: 320 × 180 at x = 40.
    EXPECT_TRUE(nearColour(grabbed.pixel(10, 90), qRgb(255, 0, 255)));
    EXPECT_TRUE(nearColour(grabbed.pixel(390, 90), qRgb(255, 0, 255)));
    for (const QPoint point : {QPoint(60, 20), QPoint(200, 90), QPoint(340, 160)}) {
        SCOPED_TRACE(point.x());
        // Undoes the fit: the scale is min(400 / 160, 180 / 90) = 2 and the left margin 40, so
        // (60, 20) on screen reads (10, 10) in the frame and (340, 160) reads (150, 80).
        const QPoint source((point.x() - 40) / 2, point.y() / 2);
        EXPECT_TRUE(nearColour(grabbed.pixel(point), frame.pixel(source)));
    }
    // The loop shows that view and player agree; this ties the picture to the clip's own first
    // colour.
    EXPECT_TRUE(nearColour(grabbed.pixel(200, 90), QRgb(testing::colourClipRgb(0)) | 0xFF000000u));

    // A half-transparent frame shows the magenta beneath through it.
    const auto alphaPlayer = playerShowing(viewMedia().alpha, clock);
    const QImage overMagenta = grabOverMagenta(alphaPlayer, QSize(320, 240));
    // Red at half opacity over magenta keeps red at 255 and halves the blue: 0.5 × 0 + 0.5 × 255
    // is about 128.
    EXPECT_TRUE(nearColour(overMagenta.pixel(160, 120), qRgb(255, 0, 128), 30));
}

TEST(PlayerViewTest, TheSurfaceKeepsItsSpinnerForCaptionOverlaysAlone)
{
    auto clock = std::make_shared<ManualClock>();
    SoftwarePlayer::Options options;
    options.clock = clock;
    options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
    auto player = std::make_shared<SoftwarePlayer>(options);
    MultisourcePlaybackController::Options controllerOptions;
    PreviewFrameLoader::Limits limits;
    QTemporaryDir loaderMedia;
    limits.mediaDirectory = loaderMedia.path();
    controllerOptions.frameLoader = PreviewFrameLoader::create(limits);
    auto controller = std::make_shared<MultisourcePlaybackController>(player, controllerOptions);

    EditorStore store;
    store.setDraftSize(160, 90, 30);
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(viewMedia().colours);
    asset.duration = 2;
    store.assetList().setFallbackAssets({asset});
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("Main");
    // The shared key ties the segment to the clip registered above.
    segment.assetKey = asset.assetKey;
    segment.duration = 2;
    TrackRowModel track;
    track.id = QUuid::createUuid();
    track.type = AssetModelType::video;
    track.trackName = QStringLiteral("Main");
    track.segments = {segment};
    store.setTracks({track});

    MultisourceVideoPlayer surface(store, controller);
    surface.resize(320, 180);
    surface.show(); // binds the controller
    ASSERT_TRUE(testing::processEventsUntil([&] { return !player->presentedFrame().isNull(); }, 60s));
    EXPECT_FALSE(surface.isSpinnerVisible());

    controller->setPlaybackMode(true);
    controller->play();
    player->seek(CompositionTime::fromSeconds(1.5), CompositionTime::zero(), CompositionTime::zero());
    // Read straight after the seek, before the event loop runs again, while the player still
    // waits.
    EXPECT_EQ(player->timeControlStatus(), SoftwarePlayer::TimeControlStatus::waitingToPlayAtSpecifiedRate);
    // Waiting for frames is not preparing caption overlays: the picture shows with no plate over it.
    EXPECT_FALSE(controller->isPreloadingOverlays());
    EXPECT_FALSE(surface.isSpinnerVisible());
    const QImage waiting = surface.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Pixel 140 lies just left of the centre, where a spinner's plate would change it; pixel 40 is
    // well clear of that.
    EXPECT_EQ(waiting.pixel(160 - 20, 90), waiting.pixel(40, 90));

    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return player->timeControlStatus() == SoftwarePlayer::TimeControlStatus::playing; }, 10s));
    EXPECT_FALSE(surface.isSpinnerVisible());

    // Resized, the picture follows the bounds and keeps its aspect, centred.
    surface.resize(480, 180);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.playerView()->geometry(), QRect(0, 0, 480, 180));
    // The height limits the scale to 2, so the picture stays 320 wide and (480 - 320) / 2 = 80 is
    // left on each side.
    EXPECT_EQ(surface.playerView()->frameRect(), QRectF(80, 0, 320, 180));

    controller->play(); // a play request still waiting when the surface leaves is dropped
    surface.hide(); // leaving the screen pauses and leaves playback mode, the item stays
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_FALSE(controller->playbackModeActive());
    EXPECT_FALSE(controller->shouldPlayWhenReady());
    EXPECT_TRUE(player->currentItem());
}

} // namespace
} // namespace quorvel
