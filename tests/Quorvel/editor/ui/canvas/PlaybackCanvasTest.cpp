/*
 * Drives playback on the canvas as a user would: the transport asks for it, the gate has caption
 * overlays rendered or pictures prewarmed, and the player then shows composed frames. The fixture
 * pairs a real store with a player on a manual clock, so playing time moves only when a test
 * advances it, while rendering and loading are awaited by spinning the event loop. Outcomes are
 * read from store flags, grabbed pixels and logged lines, so the log must be reset before lines
 * are counted. The last tests cover the toggle diagnostics and the minimal player view by
 * themselves.
 */
#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/captions/CaptionOverlayCacheService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/MinimalPlayerView.h"
#include "Quorvel/editor/ui/canvas/PlaybackCanvasContents.h"
#include "Quorvel/editor/ui/canvas/PlaybackStartGate.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "Quorvel/editor/ui/player/PlayerView.h"
#include "platform/composition/MutableComposition.h"
#include "platform/foundation/ManualClock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using namespace quorvel;
using namespace quorvel::canvas;
using namespace quorvel::testing;

namespace {

using Mode = EditorStore::CanvasMode;

// Compares red, green and blue separately and ignores alpha. The default of 40 leaves room for
// decoded video: (250, 20, 0) passes for pure red with differences of 5, 20 and 0. Flat colours
// are checked with a far smaller tolerance.
bool playbackNear(QRgb got, QRgb expected, int tolerance = 40)
{
    return std::abs(qRed(got) - qRed(expected)) <= tolerance && std::abs(qGreen(got) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(got) - qBlue(expected)) <= tolerance;
}

// How many pixels of the row through `at` share its colour (each channel within `tolerance`),
// both ways.
int runOfColourAround(const QImage &shot, QPoint at, int tolerance = 3)
{
    // Neighbours are compared with this starting pixel and not with each other, so a slow gradient
    // ends the run once it has drifted past the tolerance. The point must lie inside the picture.
    const QRgb colour = shot.pixel(at);
    const auto same = [&](int x) { return playbackNear(shot.pixel(x, at.y()), colour, tolerance); };
    int left = at.x();
    // The next pixel is tested before the step, so the index stops on the last matching pixel and
    // does not leave the row.
    while (left > 0 && same(left - 1))
        --left;
    int right = at.x();
    while (right + 1 < shot.width() && same(right + 1))
        ++right;
    // Both ends belong to the run: from 10 to 44 it is 35 pixels wide, and a lone pixel gives 1.
    return right - left + 1;
}

// Splits a colour packed as 0xRRGGBB into an opaque QRgb: 0x3366CC becomes 51, 102 and 204.
QRgb clipColour(int second)
{
    const unsigned rgb = colourClipRgb(second);
    return qRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// A caption with its words, and with render groups and an effect unless `wordsOnly`.
SegmentModel playbackCaption(bool wordsOnly = false)
{
    CaptionTranscriptModel caption;
    caption.words = {{QStringLiteral("Hello"), 0, 0.2, std::nullopt, std::nullopt},
                     {QStringLiteral("there"), 0.2, 0.4, std::nullopt, std::nullopt}};
    // Words alone give the gate nothing to render, so this choice decides whether a start waits
    // for an overlay.
    if (!wordsOnly) {
        // The groups are built from the words, which must therefore be filled in first.
        caption.renderGroups = CaptionRenderGroupModel::defaultGroups(caption.words);
        caption.effects = {{QStringLiteral("pulse_on_hit"), QStringLiteral("#FFCC00")}};
    }
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::caption;
    segment.trackName = QStringLiteral("Captions");
    // The caption covers 1 to 3 s, so it is under the fixture's starting playhead of 1.2 and still
    // there at 2.1, where the playing frame is examined.
    segment.targetStart = 1;
    segment.duration = 2;
    segment.text = QStringLiteral("Hello there");
    segment.fontSize = 30;
    segment.caption = caption;
    return SegmentModel::make(segment);
}

// Matches by prefix, so a short one gathers several messages: "Playback start approved" also finds
// the approvals after a prerender, a cache validation or a prerender check. Lines count from the
// last log reset.
QStringList gateMessages(const QString &prefix)
{
    QStringList lines;
    for (const QString &message : applicationLogMessages(QStringLiteral("Playback")))
        if (message.startsWith(prefix))
            lines.append(message);
    return lines;
}

// The canvas over a real store with a real caption overlay cache, a colour clip made by ffmpeg, a
// red picture in the top-right quarter, and the player on a manual clock.
class PlaybackCanvas : public ::testing::Test {
protected:
    // Lays out the files, the store and two tracks, but no canvas and no caption track; a test
    // adds the captions first if it wants them and then calls shownCanvas().
    void SetUp() override
    {
        resetApplicationLog();
        clipPath = makeColourClip(dir.path(), QStringLiteral("colours.mp4"), 320, 180, 4);
        // A fatal failure here makes the test framework skip the test's body, while TearDown still
        // runs.
        ASSERT_FALSE(clipPath.isEmpty());
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
        store.captionRenders().setCaptionOverlayCache(cache);
        store.setDraftSize(320, 180, 10);

        AssetModel video;
        video.assetKey = QUuid::createUuid();
        video.type = AssetModelType::video;
        video.duration = 4;
        video.fileURL = QUrl::fromLocalFile(clipPath);
        video.workspaceContentMD5 = QStringLiteral("colours");
        QImage red(64, 64, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        const QString picturePath = dir.filePath(QStringLiteral("red.png"));
        ASSERT_TRUE(red.save(picturePath));
        AssetModel picture;
        picture.assetKey = QUuid::createUuid();
        picture.type = AssetModelType::image;
        picture.duration = 10;
        picture.fileURL = QUrl::fromLocalFile(picturePath);
        picture.workspaceContentMD5 = QStringLiteral("red-picture");
        store.assetList().setAssets({AssetModel::make(video), AssetModel::make(picture)});

        SegmentModel clip;
        clip.id = QUuid::createUuid();
        clip.type = AssetModelType::video;
        clip.trackName = QStringLiteral("Video 1");
        // The clip runs from 0 to 4 s with one colour for each second, so a pixel of it tells
        // which second is on show.
        clip.duration = 4;
        clip.sourceEnd = 4;
        clip.assetKey = video.assetKey;
        clipSegment = SegmentModel::make(clip);
        SegmentModel still;
        still.id = QUuid::createUuid();
        still.type = AssetModelType::image;
        still.trackName = QStringLiteral("Image 1");
        still.duration = 4;
        still.sourceEnd = 4;
        still.assetKey = picture.assetKey;
        // A positive vertical offset moves a picture up, so this one sits at the top right and
        // leaves the lower left of the canvas free for reading the clip's colour.
        still.transform.transformX = 0.5;
        still.transform.transformY = 0.5;
        still.transform.scaleX = still.transform.scaleY = 0.25;
        stillSegment = SegmentModel::make(still);
        // The caption is only prepared here; it reaches the store through addCaptionTrack().
        captionSegment = playbackCaption();
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 1"),
                                             std::nullopt, std::nullopt, {clipSegment}),
                         TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("Image 1"),
                                             std::nullopt, std::nullopt, {stillSegment})});
        // At 1.2 s the canvas shows the clip's colour number 1, and the caption's span has already
        // begun.
        store.setPlayhead(1.2);
    }

    // Background work may still own the loader after the store and the fixture have let go.
    // Waiting for the last owner keeps that work from outliving the scratch directory. If SetUp
    // stopped before making a loader, the weak pointer is already expired and the wait ends at
    // once.
    void TearDown() override
    {
        const std::weak_ptr<PreviewFrameLoader> weak = loader;
        store.playback().setFrameLoader(nullptr);
        loader.reset();
        canvasSpinUntil([&] { return weak.expired(); });
    }

    // Takes a copy of the track list, appends to it and sets it back, since the store is changed
    // through setTracks().
    void addCaptionTrack()
    {
        QList<TrackRowModel> tracks = store.tracks();
        tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Captions"),
                                          std::nullopt, std::nullopt, {captionSegment}));
        store.setTracks(tracks);
    }

    // Makes and shows a canvas whose player is built by the factory passed in. The factory keeps
    // its own share of the clock, so it does not depend on the fixture's member.
    std::unique_ptr<CanvasView> shownCanvas()
    {
        auto made = std::make_unique<CanvasView>(store, QSizeF(320, 180), [clock = clock] {
            SoftwarePlayer::Options options;
            options.clock = clock;
            // The audio output gets the same clock as the player, so one advance moves both and
            // they cannot drift apart.
            options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
            return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
        });
        // The window is larger than the 320 x 180 draft, so tests find their points through
        // canvasRect() and not from draft coordinates.
        made->resize(400, 320);
        made->show();
        return made;
    }

    // True while a caption render job is listed. Tests wait for it to become true to act in the
    // middle of a render, and for it to become false to know the render is over.
    bool captionRendering() const { return !store.captionRenders().captionRenderJobs().isEmpty(); }

    // Declared first and so destroyed last, after the store, cache and loader that use files in
    // it.
    ScratchDir dir;
    QString clipPath;
    std::shared_ptr<PreviewFrameLoader> loader;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<CaptionOverlayCacheService> cache = std::make_shared<CaptionOverlayCacheService>();
    EditorStore store;
    SegmentModel clipSegment;
    SegmentModel stillSegment;
    SegmentModel captionSegment;
};

// Follows one whole run: the click starts the prerender, approval shows the buffering indicator,
// advancing the clock brings frames, and the second click returns to editing. Each stage checks
// both the store's flags and what is really painted.
TEST_F(PlaybackCanvas, PlaysTheComposedFrameWithTheStillLayersAndStopsCleanly)
{
    addCaptionTrack();
    // A white band across the canvas's middle just above its centre, under the buffering
    // indicator, whose dark circle shows over it (the empty picture around is black), and inside
    // the prerender card, which stays wider.
    QImage white(300, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    const QString whitePath = dir.filePath(QStringLiteral("white.png"));
    ASSERT_TRUE(white.save(whitePath));
    AssetModel whiteAsset;
    whiteAsset.assetKey = QUuid::createUuid();
    whiteAsset.type = AssetModelType::image;
    whiteAsset.duration = 10;
    whiteAsset.fileURL = QUrl::fromLocalFile(whitePath);
    whiteAsset.workspaceContentMD5 = QStringLiteral("white-picture");
    QList<AssetModel> assets = store.assetList().assets();
    assets.append(AssetModel::make(whiteAsset));
    store.assetList().setAssets(assets);
    SegmentModel middle;
    middle.id = QUuid::createUuid();
    middle.type = AssetModelType::image;
    middle.trackName = QStringLiteral("Image 2");
    middle.duration = 4;
    middle.sourceEnd = 4;
    middle.assetKey = whiteAsset.assetKey;
    middle.transform.scaleX = 0.4;
    middle.transform.scaleY = 0.18;
    middle.transform.transformY = 0.217;
    QList<TrackRowModel> tracks = store.tracks();
    tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::image, QStringLiteral("Image 2"), std::nullopt,
                                      std::nullopt, {SegmentModel::make(middle)}));
    store.setTracks(tracks);
    // The canvas is made after the tracks are set, so it has the complete draft from its first
    // evaluation.
    std::unique_ptr<CanvasView> view = shownCanvas();
    PlaybackCanvasContents *contents = view->playbackContents();

    // While the captions' overlay is rendered the canvas is dimmed under the prerender card.
    view->playbackTransportBar()->playbackButton()->click();
    // Nothing has spun the event loop since the click, so the mode, the prerender flag and the
    // card must have changed within the click itself.
    EXPECT_EQ(store.canvasMode(), Mode::playback);
    EXPECT_TRUE(store.isPrerending());
    EXPECT_FALSE(view->playbackTransportBar()->playbackButton()->isEnabled());
    EXPECT_TRUE(contents->isPrerenderOverlayVisible());
    // Six points in from the lower left corner, far from the card and the red picture, so only the
    // dimmed clip is read there.
    const QPointF corner = view->canvasRect().topLeft() + QPointF(6, view->canvasRect().height() - 6);
    {
        const QImage dimmed = view->grab().toImage();
        const QRgb pixel = dimmed.pixel(corner.toPoint());
        // The three channels together must stay under 270 of 765, an average below 90 each.
        EXPECT_LT(qRed(pixel) + qGreen(pixel) + qBlue(pixel), 3 * 90) << std::hex << pixel;
        // The card: the 20-point indicator and 32 points of padding each side; its shadow falls
        // below it, darker just under the card than 60 points further down.
        const QPoint centre = view->canvasRect().center().toPoint();
        // Over the black empty picture the shadow under the translucent card darkens its middle
        // by a few levels.
        EXPECT_NEAR(runOfColourAround(dimmed, centre + QPoint(0, -30), 8), 84, 2);
        // Half of the card's 84 points is 42, so the samples lie 48 and 108 points below the
        // centre. The nearer one must be more than 8 grey levels darker, which a card without a
        // shadow would not give.
        EXPECT_LT(qGray(dimmed.pixel(centre + QPoint(0, 42 + 6))), qGray(dimmed.pixel(centre + QPoint(0, 42 + 66))) - 8);
    }

    // Approval first shows the buffering indicator, until the player has produced output.
    bool bufferingAtApproval = false;
    QRgb centreAtApproval = 0;
    int bufferingWidth = 0;
    // The grab is made inside the signal, at the very moment playing turns true. Waiting for the
    // flag and grabbing afterwards could come too late to see the indicator.
    QObject::connect(&store, &EditorStore::isPlayingPublished, view.get(), [&](bool playing) {
        // A pause also emits this signal, and once output is ready the indicator is on its way
        // out, so neither case may overwrite the readings.
        if (!playing || store.playback().isPlaybackOutputReady())
            return;
        bufferingAtApproval = contents->isBufferingIndicatorVisible();
        const QImage shot = view->grab().toImage();
        centreAtApproval = shot.pixel(view->canvasRect().center().toPoint());
        // The circle: the 20-point indicator and 18 points of padding each side, a diameter of 56;
        // 22 points above its centre, clear of the spinner, its chord is 2·√(28² − 22²) ≈ 35 wide.
        bufferingWidth = runOfColourAround(shot, view->canvasRect().center().toPoint() + QPoint(0, -22));
    });
    // Spinning lets the overlay render finish; the player's clock stands still meanwhile, so
    // playback has not moved on when the checks below run.
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    EXPECT_FALSE(store.isPrerending());
    EXPECT_TRUE(bufferingAtApproval);
    EXPECT_NEAR(bufferingWidth, 35, 3);
    EXPECT_LT(qRed(centreAtApproval) + qGreen(centreAtApproval) + qBlue(centreAtApproval), 3 * 110)
        << std::hex << centreAtApproval;
    EXPECT_FALSE(contents->isPrerenderOverlayVisible());
    EXPECT_EQ(view->playbackTransportBar()->playbackButton()->text(), QStringLiteral("Pause"));

    // One second on the player's clock: the picture is the clip's next colour, the red picture on top.
    const auto tick = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds));
    // The clock goes forward one tick per poll, giving the player a chance to work between ticks,
    // and stops once the playhead is past 2.1. That keeps playback well inside the clip's second
    // number 2, which lasts from 2 to 3 s.
    ASSERT_TRUE(canvasSpinUntil([&] {
        if (store.playhead() <= 2.1)
            clock->advance(tick);
        return store.playback().isPlaybackOutputReady() && store.playhead() > 2.1;
    })) << store.playhead();
    // A quarter across and three quarters down lies clear of the red picture and the white band,
    // so the clip itself is read here.
    const QPointF videoPoint = view->canvasRect().topLeft() + QPointF(view->canvasRect().width() * 0.25,
                                                                      view->canvasRect().height() * 0.75);
    // The output flag and the playhead can be ahead of what is painted, so the colour is polled
    // and not read once.
    ASSERT_TRUE(canvasSpinUntil([&] {
        return playbackNear(view->grab().toImage().pixel(videoPoint.toPoint()), clipColour(2));
    })) << std::hex << view->grab().toImage().pixel(videoPoint.toPoint());
    EXPECT_FALSE(contents->isBufferingIndicatorVisible());
    // The placement is found by segment id, as other layers share the list. The pointer leads into
    // the contents' own list, so it is used before the event loop runs again.
    const CanvasLayerPlacement *still = nullptr;
    for (const CanvasLayerPlacement &placement : contents->layers().placements)
        if (placement.segment.id == stillSegment.id)
            still = &placement;
    ASSERT_TRUE(still);
    EXPECT_TRUE(std::any_of(contents->layers().placements.cbegin(), contents->layers().placements.cend(),
                            [&](const CanvasLayerPlacement &placement) { return placement.segment.id == captionSegment.id; }));
    // The layer's frame is relative to the canvas, so the canvas's corner is added to reach a
    // point of the window.
    const QPointF stillPoint = view->canvasRect().topLeft() + still->handshake.frame.center();
    EXPECT_TRUE(playbackNear(view->grab().toImage().pixel(stillPoint.toPoint()), qRgb(255, 0, 0)))
        << std::hex << view->grab().toImage().pixel(stillPoint.toPoint());
    // Asking for the overlay once more must give an asset whose file is still on disk after
    // playback has used it.
    const std::optional<CaptionOverlayAsset> overlay = runTask(store.captionRenders().resolveCaptionOverlay(captionSegment));
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(QFile::exists(overlay->url.toLocalFile()));

    // Pause leaves playback: no overlay, indicator or player picture stays behind.
    view->playbackTransportBar()->playbackButton()->click();
    // These checks follow the click with no wait, so leaving playback has to be complete by the
    // time the click returns.
    EXPECT_EQ(store.canvasMode(), Mode::edit);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.playback().isPlaybackOutputReady());
    EXPECT_FALSE(contents->isVisible());
    EXPECT_FALSE(contents->isBufferingIndicatorVisible());
    EXPECT_FALSE(contents->isPrerenderOverlayVisible());
    EXPECT_FALSE(view->playbackController()->playbackModeActive());
    EXPECT_EQ(view->playbackTransportBar()->playbackButton()->text(), QStringLiteral("Play"));
}

// The bars beside a 4:3 clip fitted into the 16:9 draft are the draft's empty picture, black as
// both exports write it, on the editing canvas and in the player over it.
TEST_F(PlaybackCanvas, TheBarsBesideAFittedClipAreBlackInTheCanvasAndThePlayer)
{
    // At full height the 240 x 180 clip is 240 wide in a 320-wide canvas, which leaves a bar of 40
    // on either side, 12.5% of the width each.
    const QString narrow = makeColourClip(dir.path(), QStringLiteral("narrow.mp4"), 240, 180, 4);
    ASSERT_FALSE(narrow.isEmpty());
    AssetModel video;
    video.assetKey = QUuid::createUuid();
    video.type = AssetModelType::video;
    video.duration = 4;
    video.fileURL = QUrl::fromLocalFile(narrow);
    video.workspaceContentMD5 = QStringLiteral("narrow");
    store.assetList().setAssets({AssetModel::make(video)});
    // Copies the fixture's clip, keeping its timing, and changes only the asset and the fit mode.
    SegmentModel fitted = clipSegment;
    fitted.assetKey = video.assetKey;
    fitted.fitMode = VideoFitMode::fit;
    // This replaces the fixture's tracks, so no other picture can lie over the bars.
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 1"), std::nullopt,
                                         std::nullopt, {fitted})});
    std::unique_ptr<CanvasView> view = shownCanvas();
    // Takes a fresh shot on each call. The first pixel, 6% in from the left, is about 19 of the
    // bar's 40 points; the second is the middle of the clip.
    const auto barAndPicture = [&] {
        const QImage shot = view->grab().toImage();
        const QRectF canvas = view->canvasRect();
        return std::pair(shot.pixel(QPointF(canvas.left() + canvas.width() * 0.06, canvas.center().y()).toPoint()),
                         shot.pixel(canvas.center().toPoint()));
    };
    // Waiting for the clip's colour first makes sure a picture is there, since a canvas with
    // nothing loaded could pass the check for black bars as well.
    ASSERT_TRUE(canvasSpinUntil([&] { return playbackNear(barAndPicture().second, clipColour(1)); }))
        << std::hex << barAndPicture().second;
    // A tolerance of 2 and not the usual 40, which would let a dark grey pass for black.
    EXPECT_TRUE(playbackNear(barAndPicture().first, qRgb(0, 0, 0), 2)) << "edit canvas " << std::hex << barAndPicture().first;

    view->playbackTransportBar()->playbackButton()->click();
    const auto tick = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(SoftwarePlayer::tickSeconds));
    // The centre's colour is part of the wait, so the bar is read when the player's own frame is
    // on screen and not the edit canvas's picture.
    ASSERT_TRUE(canvasSpinUntil([&] {
        if (store.playhead() <= 2.1)
            clock->advance(tick);
        return store.playback().isPlaybackOutputReady() && store.playhead() > 2.1 && playbackNear(barAndPicture().second, clipColour(2));
    })) << store.playhead();
    EXPECT_TRUE(playbackNear(barAndPicture().first, qRgb(0, 0, 0), 2)) << "player " << std::hex << barAndPicture().first;
    view->playbackTransportBar()->playbackButton()->click();
}

// Starts playback twice in one canvas. The first start renders the overlay, the second finds it in
// the cache, and the logged approvals tell the two ways apart.
TEST_F(PlaybackCanvas, CachedOverlaysStartWithoutRenderingAgain)
{
    addCaptionTrack();
    std::unique_ptr<CanvasView> view = shownCanvas();
    PlaybackTransportBar *bar = view->playbackTransportBar();
    bar->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    bar->togglePlayback();
    ASSERT_EQ(store.canvasMode(), Mode::edit);
    // Taken between the two starts, so an unchanged number afterwards means that the second one
    // began no render.
    const quint64 renders = store.captionRenders().captionRenderSequence();

    bar->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    EXPECT_EQ(store.captionRenders().captionRenderSequence(), renders);
    // These counts span both starts: one prerender and one approval of each kind, so neither start
    // took the other's way.
    EXPECT_EQ(gateMessages(QStringLiteral("Caption prerender starting")).size(), 1);
    EXPECT_EQ(gateMessages(QStringLiteral("Playback start approved after caption prerender")).size(), 1);
    EXPECT_EQ(gateMessages(QStringLiteral("Playback start approved after cache validation")).size(), 1);
}

// With no caption track there is nothing to render, yet the start still goes through the gate's
// prerender check and is approved once.
TEST_F(PlaybackCanvas, WithoutCaptionsTheGatePrewarmsAndApproves)
{
    std::unique_ptr<CanvasView> view = shownCanvas();
    view->playbackTransportBar()->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    const QStringList approvals = gateMessages(QStringLiteral("Playback start approved after prerender check"));
    ASSERT_EQ(approvals.size(), 1);
    EXPECT_TRUE(approvals.first().endsWith(QStringLiteral(", rendered=0).")));
    // The sequence still at zero confirms from the store what the log line says: no render was
    // begun.
    EXPECT_EQ(store.captionRenders().captionRenderSequence(), 0u);
}

// Only a caption that plays and has something to draw waits for an overlay: words alone, or a
// caption on a hidden track, start playback after the image prewarm alone.
TEST_F(PlaybackCanvas, CaptionsWithWordsAloneOrOnAHiddenTrackAreNotRendered)
{
    const struct {
        const char *name;
        bool wordsOnly;
        bool hidden;
    } cases[] = {{"words alone", true, false}, {"on a hidden track", false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one line of a kind, so the lines of the case before must go.
        resetApplicationLog();
        // Keeps the video and image tracks and drops the caption track that the previous case
        // appended.
        QList<TrackRowModel> tracks = store.tracks().mid(0, 2);
        TrackRowModel captions = TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Captions"),
                                                     std::nullopt, std::nullopt, {playbackCaption(c.wordsOnly)});
        // The flag is set before the track is appended, because the list takes a copy.
        captions.isHidden = c.hidden;
        tracks.append(captions);
        store.setTracks(tracks);
        std::unique_ptr<CanvasView> view = shownCanvas();
        view->playbackTransportBar()->togglePlayback();
        ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
        const QStringList checks = gateMessages(QStringLiteral("Caption prerender check started"));
        ASSERT_EQ(checks.size(), 1);
        // The check must count no caption that needs a video, in one case because there is nothing
        // to draw and in the other because its track is hidden.
        EXPECT_TRUE(checks.first().endsWith(QStringLiteral(", requiringVideo=0)"))) << checks.first().toStdString();
        const QStringList approvals = gateMessages(QStringLiteral("Playback start approved after prerender check"));
        ASSERT_EQ(approvals.size(), 1);
        EXPECT_TRUE(approvals.first().endsWith(QStringLiteral(", rendered=0).")));
        EXPECT_EQ(store.captionRenders().captionRenderSequence(), 0u);
        // Playing is toggled off again so that the next case starts from the edit mode, with this
        // canvas destroyed at the end of the pass.
        view->playbackTransportBar()->togglePlayback();
        ASSERT_EQ(store.canvasMode(), Mode::edit);
    }
}

// A voice-over that began while the overlays were rendered still starts playback.
TEST_F(PlaybackCanvas, AVoiceOverBegunWhilePreparingStillStartsPlayback)
{
    addCaptionTrack();
    std::unique_ptr<CanvasView> view = shownCanvas();
    view->playbackTransportBar()->togglePlayback();
    // Waits until a render job is really under way, so the change of mode falls in the middle of
    // preparing.
    ASSERT_TRUE(canvasSpinUntil([&] { return captionRendering(); }));
    store.setCanvasMode(Mode::audioRecording);
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    EXPECT_FALSE(store.isPrerending());
    // Approval must leave the recording mode alone and not force the canvas back to plain
    // playback.
    EXPECT_EQ(store.canvasMode(), Mode::audioRecording);
    EXPECT_EQ(gateMessages(QStringLiteral("Playback start approved after caption prerender")).size(), 1);
    // That line is logged when a finished render no longer leads to a start, as when the mode has
    // gone back to edit. Its absence shows that the recording mode counts as a valid reason to go
    // on.
    EXPECT_TRUE(gateMessages(QStringLiteral("Caption prerender succeeded for request")).isEmpty()) << "not skipped";
}

// A draft of no size or rate renders the overlays at one pixel and one frame a second.
TEST_F(PlaybackCanvas, AZeroDraftRendersItsOverlaysAtOne)
{
    addCaptionTrack();
    // Set before the canvas exists, so the start meets the zero size and rate from the beginning.
    store.setDraftSize(0, 0, 0);
    std::unique_ptr<CanvasView> view = shownCanvas();
    view->playbackTransportBar()->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return captionRendering(); }));
    const QStringList starting = gateMessages(QStringLiteral("Caption prerender starting"));
    ASSERT_EQ(starting.size(), 1);
    // The log shows the values handed to the render: zero width, height and rate have each become
    // 1, so no empty picture or rate of zero is asked for.
    EXPECT_TRUE(starting.first().endsWith(QStringLiteral(", segments=1, draft=1x1@1fps)."))) << starting.first().toStdString();
    // Only the start of the render matters here, so it is cancelled and not played.
    view->playbackTransportBar()->exitPlayback();
    // Both the job and the prerender flag must clear before the fixture is taken down, or the
    // render could still be using the store and the scratch files.
    ASSERT_TRUE(canvasSpinUntil([&] { return !captionRendering() && !store.isPrerending(); }));
    ASSERT_TRUE(backgroundWorkSettled());
}

TEST_F(PlaybackCanvas, MissingFFmpegShowsItsToastAndStaysPaused)
{
    addCaptionTrack();
    // Tools are hidden only now because SetUp needs ffmpeg to make the clip. The variable and the
    // tool directory are both overridden, as either could still lead to a binary.
    const ScopedEnvironment noOverride("FFMPEG_PATH", std::nullopt);
    const ScopedSystemToolDirectory noTools(dir.filePath(QStringLiteral("no-tools")));
    std::unique_ptr<CanvasView> view = shownCanvas();
    view->playbackTransportBar()->togglePlayback();
    // The click raises the prerender flag at once, so its fall marks the end of the failed
    // attempt.
    ASSERT_TRUE(canvasSpinUntil([&] { return !store.isPrerending(); }));
    EXPECT_FALSE(store.playback().isPlaying());
    // The failure ends the start but not the mode: the canvas stays in playback without playing,
    // and the button offers Play again.
    EXPECT_EQ(store.canvasMode(), Mode::playback);
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message,
              QStringLiteral("Playback failed: FFmpeg binary is missing. Set FFMPEG_PATH or install bundled FFmpeg."));
    EXPECT_EQ(store.toasts().request()->autoHideAfter, 2.5);
    EXPECT_EQ(gateMessages(QStringLiteral("Caption prerender failed because FFmpeg binary is missing")).size(), 1);
    EXPECT_FALSE(view->playbackContents()->isPrerenderOverlayVisible());
    EXPECT_EQ(view->playbackTransportBar()->playbackButton()->text(), QStringLiteral("Play"));
}

TEST_F(PlaybackCanvas, ANewerRequestSupersedesTheOlderOne)
{
    addCaptionTrack();
    std::unique_ptr<CanvasView> view = shownCanvas();
    int approvals = 0;
    // Adds 1 for a start and 0 for a stop, so the sum is the number of times playback began.
    QObject::connect(&store, &EditorStore::isPlayingPublished, view.get(), [&](bool playing) { approvals += playing; });
    view->playbackTransportBar()->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return captionRendering(); }));
    // Read before the newer request is begun, since that takes the older one's place as the active
    // request.
    const std::optional<QUuid> older = store.playback().activePlaybackPrerenderRequestID();
    ASSERT_TRUE(older);

    PlaybackStartGate &gate = view->playbackStartGate();
    // Beginning a request is enough to make the older one stale, even while its render is still
    // running.
    const QUuid newer = gate.beginPlaybackPrerenderRequest();
    EXPECT_FALSE(gate.isCurrentPlaybackPrerenderRequest(*older));
    // The newer check goes first and the stale one follows, so a gate that simply obeyed the
    // latest call would follow the wrong request.
    gate.playbackCanvasCaptionPrerenderCheck(newer);
    gate.playbackCanvasCaptionPrerenderCheck(*older); // not current: nothing
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    // The older request's render may end after playback has begun, and that is when it could
    // approve a second time.
    ASSERT_TRUE(canvasSpinUntil([&] { return !captionRendering(); }));
    // A second approval may not come: a wrong one would have come once the older request's
    // handed-on work has ended and the events it queued have run.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(approvals, 1);
    const QStringList approved = gateMessages(QStringLiteral("Playback start approved"));
    ASSERT_EQ(approved.size(), 1);
    // One approval is not enough by itself; it must carry the newer request's id.
    EXPECT_TRUE(approved.first().contains(QStringLiteral("request=") + playbackLogID(newer)));
    // One check comes from the toggle and one from the newer request. The call with the stale id
    // logs none, so it returned before doing any work.
    EXPECT_EQ(gateMessages(QStringLiteral("Caption prerender check started")).size(), 2);
    // Being superseded is no failure, so the user sees no message.
    EXPECT_FALSE(store.toasts().request());
}

// Both cases stop in the middle of a render and must end in edit mode without playing, but a pause
// cancels the request while a mode switch lets it run to its end.
TEST_F(PlaybackCanvas, LeavingPlaybackMidwayEndsSilently)
{
    addCaptionTrack();
    const struct {
        const char *name;
        bool cancels; // Pause through the transport, or only the mode switched back
    } cases[] = {{"pause", true}, {"mode switched", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resetApplicationLog();
        // With the first case's cache kept, the second start could be approved without a render,
        // and the wait for a running job would fail.
        cache = std::make_shared<CaptionOverlayCacheService>(); // nothing cached yet
        store.captionRenders().setCaptionOverlayCache(cache);
        std::unique_ptr<CanvasView> view = shownCanvas();
        view->playbackTransportBar()->togglePlayback();
        ASSERT_TRUE(canvasSpinUntil([&] { return captionRendering(); }));
        if (c.cancels)
            view->playbackTransportBar()->togglePlayback(); // ignored while preparing
        // Still in playback in both cases: the toggle made during preparation, where there was
        // one, had no effect.
        EXPECT_EQ(store.canvasMode(), Mode::playback);
        if (c.cancels)
            view->playbackTransportBar()->exitPlayback();
        else
            store.setCanvasMode(Mode::edit);
        ASSERT_TRUE(canvasSpinUntil([&] { return !captionRendering() && !store.isPrerending(); }));
        // Playback may not start: a wrong start would have come once the request's handed-on
        // work has ended and the events it queued have run.
        ASSERT_TRUE(backgroundWorkSettled());
        EXPECT_FALSE(store.playback().isPlaying());
        EXPECT_EQ(store.canvasMode(), Mode::edit);
        EXPECT_FALSE(store.toasts().request());
        EXPECT_TRUE(gateMessages(QStringLiteral("Playback start approved")).isEmpty());
        // The switched mode lets the render succeed, and the one logged line says so although no
        // start follows; the cancelled request does not get that far.
        EXPECT_EQ(gateMessages(QStringLiteral("Caption prerender succeeded for request")).size(), c.cancels ? 0 : 1);
    }
}

// Destroys the canvas while its start is waiting for a render, then checks that the rest of that
// start neither touches the store nor logs an approval.
TEST_F(PlaybackCanvas, ACanvasDestroyedMidStartRunsNothingAfter)
{
    addCaptionTrack();
    std::unique_ptr<CanvasView> view = shownCanvas();
    // A QPointer becomes null when its object is destroyed, so these two show that the bar and the
    // contents went with the canvas.
    QPointer<PlaybackTransportBar> bar = view->playbackTransportBar();
    QPointer<PlaybackCanvasContents> contents = view->playbackContents();
    bar->togglePlayback();
    ASSERT_TRUE(canvasSpinUntil([&] { return captionRendering(); }));
    view.reset();
    EXPECT_FALSE(bar);
    EXPECT_FALSE(contents);
    // Checked with no wait, so the canvas's destruction must itself return the store to edit mode
    // and lower the prerender flag.
    EXPECT_EQ(store.canvasMode(), Mode::edit);
    EXPECT_FALSE(store.isPrerending());

    int changes = 0;
    // Connected after the canvas is gone, so the writes made by its destruction are not counted.
    // The store is the context because no view is left to serve as one.
    QObject::connect(&store, &EditorStore::observedWrite, &store, [&](const QString &field) {
        changes += field == QLatin1String("isPlaying") || field == QLatin1String("isPrerending");
    });
    // The job belongs to the store's caption renders and not to the canvas, so it can still be
    // listed after the canvas has gone.
    ASSERT_TRUE(canvasSpinUntil([&] { return !captionRendering(); }));
    // Nothing may change: a wrong change would have come once the start's handed-on work has
    // ended and the events it queued have run.
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.toasts().request());
    EXPECT_TRUE(gateMessages(QStringLiteral("Playback start approved")).isEmpty());
    EXPECT_TRUE(gateMessages(QStringLiteral("Caption prerender complete")).isEmpty());
}

// A microphone that only keeps the recorder's state, for a voice-over that records nothing.
class TransportStateRecorder : public AudioRecorderService {
public:
    State state() const override { return m_state; }
    // Follows the state: there is a recorder unless it is idle, so stopping or cancelling also
    // takes it away.
    bool hasRecorder() const override { return m_state != State::idle; }
    void startRecording(const QString &) override { m_state = State::recording; }
    void stopRecording() override { m_state = State::idle; }
    void pauseRecording() override { m_state = State::paused; }
    void resumeRecording() override { m_state = State::recording; }
    // Leaves the state as it is; stopRecording() and cancelRecording() are the calls that return
    // it to idle.
    void stopRecorder() override {}
    void cancelRecording(bool) override { m_state = State::idle; }

private:
    State m_state = State::idle;
};

// The transport's button is the prominent one: its symbol and label in white on the accent, and
// while a voice-over records, "Recording..." with the microphone on a faded system red.
TEST_F(PlaybackCanvas, TheTransportButtonShowsItsSymbolOnTheAccentOrTheRecordingRed)
{
    std::unique_ptr<CanvasView> view = shownCanvas();
    QPushButton *button = view->playbackTransportBar()->playbackButton();
    // Grabs the button anew on each call, as its colour changes between the idle and the recording
    // state.
    const auto plate = [&] {
        const QImage image = button->grab().toImage();
        return image.pixelColor(3, image.height() / 2); // inside the rounded corner's reach, left of the symbol
    };
    EXPECT_EQ(button->text(), QStringLiteral("Play"));
    EXPECT_FALSE(button->icon().isNull()) << "the play symbol";
    const QColor accent = plate();
    // Each channel may differ by 12 from 10, 132, 255, which allows for shading on the button but
    // not for another colour.
    EXPECT_NEAR(accent.red(), 10, 12);
    EXPECT_NEAR(accent.green(), 132, 12);
    EXPECT_NEAR(accent.blue(), 255, 12);

    // The recorder must be in place before the recording begins, so that the state machine has
    // something to start.
    store.recording().setAudioRecorder(std::make_shared<TransportStateRecorder>());
    AudioRecordingPreparation preparation;
    preparation.trackID = store.tracks().first().id;
    preparation.segmentID = QUuid::createUuid();
    preparation.filePath = dir.filePath(QStringLiteral("never-written.wav"));
    preparation.tracksBeforeRecording = store.tracks();
    // A false result is the good case here: the recording has begun, as the button's label then
    // shows.
    ASSERT_FALSE(store.recording().beginAudioRecording(preparation));
    // Gives the button's refresh its turn of the event loop before the label is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(button->text(), QStringLiteral("Recording..."));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->icon().isNull()) << "the microphone";
    const QColor red = plate();
    // The exact red depends on how the disabled button is faded, so only its lead over green and
    // blue is tested.
    EXPECT_GT(red.red(), red.green() + 40) << "the system red, faded as the button is disabled";
    EXPECT_GT(red.red(), red.blue() + 30);
    // Ends the recording before the fixture goes, using the state that beginning it left in the
    // store.
    store.recording().cancelAudioRecording(*store.recording().audioRecordingState());
}

TEST_F(PlaybackCanvas, TransportKeysAndSpeeds)
{
    std::unique_ptr<CanvasView> view = shownCanvas();
    PlaybackTransportBar *bar = view->playbackTransportBar();
    MultisourcePlaybackController &controller = *view->playbackController();
    // Key shortcuts reach the view only while its window is active, so the test waits for that
    // before pressing anything.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));

    // Whole rates are written without decimals and 1.5 keeps its fraction. The multiplication sign
    // is held as UTF-8 and decoded before the comparison.
    const struct {
        const char *name;
        float rate;
        const char *label;
    } labels[] = {{"one", 1, "1\u00D7"}, {"two", 2, "2\u00D7"}, {"four", 4, "4\u00D7"}, {"fraction", 1.5f, "1.5\u00D7"}};
    for (const auto &c : labels) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaybackTransportBar::playbackSpeedLabel(c.rate), QString::fromUtf8(c.label));
    }
    ASSERT_EQ(bar->playbackSpeedPicker()->count(), 3);

    // While the gate prepares neither key does anything.
    store.setIsPrerending(true);
    // The keys and the direct calls are both tried, so the block has to sit in the bar's actions
    // and not merely in the key handling.
    QTest::keyClick(view.get(), Qt::Key_Space);
    QTest::keyClick(view.get(), Qt::Key_L);
    bar->togglePlayback();
    bar->stepUpPlaybackSpeed();
    EXPECT_EQ(store.canvasMode(), Mode::edit);
    EXPECT_EQ(controller.playbackRate(), 1.0f);
    EXPECT_FALSE(bar->playbackSpeedPicker()->isEnabled());
    store.setIsPrerending(false);

    // A rate off the list selects nothing and steps to 2; "l" then starts playback at that rate.
    controller.setPlaybackRate(1.5f);
    store.setPlayhead(1.2); // any observed write refreshes the row
    // An index of -1 means no selection: 1.5 is a valid rate but not one of the three on the list.
    EXPECT_EQ(bar->playbackSpeedPicker()->currentIndex(), -1);
    QTest::keyClick(view.get(), Qt::Key_L);
    // From 1.5 the step goes to the next listed rate above it, not to the end of the list or back
    // to 1.
    EXPECT_EQ(controller.playbackRate(), 2.0f);
    EXPECT_EQ(store.canvasMode(), Mode::playback);
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    EXPECT_EQ(bar->playbackSpeedPicker()->currentText(), QStringLiteral("2\u00D7"));

    // Playing, "l" only changes the rate; at 4 it stays 4.
    QTest::keyClick(view.get(), Qt::Key_L);
    // The first press takes 2 to 4 and this one finds no higher rate, so 4 must stay and not wrap
    // round to 1.
    QTest::keyClick(view.get(), Qt::Key_L);
    EXPECT_EQ(controller.playbackRate(), 4.0f);
    EXPECT_TRUE(store.playback().isPlaying());

    // Space pauses, which leaves playback; "l" at 4 keeps 4 and plays again.
    QTest::keyClick(view.get(), Qt::Key_Space);
    // Leaving playback is complete when the key press returns, so there is no wait here.
    EXPECT_EQ(store.canvasMode(), Mode::edit);
    EXPECT_FALSE(store.playback().isPlaying());
    EXPECT_FALSE(store.isPrerending());
    // Without a current project the playback events carry the playhead alone.
    for (const char *event : {"enter_playback", "exit_playback"}) {
        SCOPED_TRACE(event);
        // The pattern is tied to the end of a line, with multiline matching on, so a further field
        // after the playhead would make it fail. The playhead must have exactly two decimals, as
        // in 1.20.
        const QRegularExpression line(QStringLiteral("\\[EVENT\\] \\[Playback\\] %1 playhead_s=\"[0-9]+\\.[0-9]{2}\"$")
                                          .arg(QLatin1String(event)),
                                      QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(quorvel::testing::loggedText()).hasMatch());
    }
    QTest::keyClick(view.get(), Qt::Key_L);
    // Starting again must not reset the rate: it outlasts the pause and the press that steps it is
    // already at the top.
    EXPECT_EQ(controller.playbackRate(), 4.0f);
    ASSERT_TRUE(canvasSpinUntil([&] { return store.playback().isPlaying(); }));
    EXPECT_EQ(store.canvasMode(), Mode::playback);
}

// Logs the same toggle once without the launch switch and once with it, on a track of more
// segments than the line may list.
TEST(PlaybackToggleDiagnostics, LineUnderTheSwitchListsAtMostSixLayoutSegments)
{
    resetApplicationLog();
    EditorStore store;
    QList<SegmentModel> quads;
    // Eight segments of one second each, from 0 to 8 s, so a segment's range in the line also
    // tells its index.
    for (int index = 0; index < 8; ++index) {
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.targetStart = index;
        segment.duration = 1;
        segment.layoutPreset = VideoLayoutPreset::topLeftQuad;
        quads.append(SegmentModel::make(segment));
    }
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video 1"),
                                         std::nullopt, std::nullopt, quads)});
    logPlaybackToggle(store, QStringLiteral("enter_playback"));
    {
        // The override lasts for this block alone, so the switch is on for just the second call.
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        logPlaybackToggle(store, QStringLiteral("enter_playback"));
    }
    QStringList lines;
    for (const QString &message : applicationLogMessages(QStringLiteral("CanvasView+Playback")))
        if (message.startsWith(QStringLiteral("[PlaybackToggle]")))
            lines.append(message);
    // Two calls and one line: the call made without the switch logged nothing.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(
        QStringLiteral("[PlaybackToggle] enter_playback canvasMode=edit selectedSegment=nil selectedTrack=nil "
                       "layoutSegments=Video 1#")
        + playbackLogID(quads[0].id) + QStringLiteral(" preset=top_left_quad fit=fill range=0.000-1.000 | ")));
    // Six entries are parted by five separators.
    EXPECT_EQ(lines.first().count(QStringLiteral(" | ")), 5);
    // The last entry is the sixth segment, from 5 to 6 s, so the list keeps the first six in order
    // and leaves out the last two.
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("range=5.000-6.000")));
}

// The view keeps one PlayerView for its whole life and changes only the player inside it, so the
// pointer taken at the start must stay valid across swaps and resizes.
TEST(MinimalPlayerView, KeepsOneLayerSwapsPlayersAndIgnoresEmptyLayouts)
{
    resetApplicationLog();
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    auto first = std::make_shared<SoftwarePlayer>();
    auto second = std::make_shared<SoftwarePlayer>();
    MinimalPlayerView view(first);
    PlayerView *layer = view.playerLayer();
    view.resize(200, 100);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->geometry(), QRect(0, 0, 200, 100));
    // The bounds are all zero because the line is written on construction, before the view is
    // given its size.
    EXPECT_EQ(applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"))
                  .filter(QStringLiteral("[CaptionVideoDebug] MinimalPlayerView: Created NSView with playerLayer, initial "
                                         "bounds=(0.0, 0.0, 0.0, 0.0)"))
                  .size(),
              1);

    const auto updates = [] {
        return applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"))
            .filter(QStringLiteral("Updated player reference"))
            .size();
    };
    // Setting the player it already has must count as no change, so nothing is logged.
    view.setPlayer(first);
    EXPECT_EQ(updates(), 0);
    EXPECT_EQ(view.playerLayer(), layer);
    view.setPlayer(second);
    EXPECT_EQ(updates(), 1);
    EXPECT_EQ(view.playerLayer(), layer);
    EXPECT_EQ(layer->player(), second);

    // A width of zero gives an empty layout. The layer keeps its last real geometry of 200 x 100
    // and does not shrink to nothing.
    view.resize(0, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->geometry(), QRect(0, 0, 200, 100));
    const QStringList lines = applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"));
    // At least one and not exactly one, as a layout pass may run more than once.
    EXPECT_TRUE(lines.filter(QStringLiteral("[CaptionVideoDebug] MinimalPlayerView.LayoutTrackingView: Updated layer "
                                            "frame to (0.0, 0.0, 200.0, 100.0) in layout()"))
                    .size() >= 1);
    // This player was given no item, so its status is 0 and it has no picture ready.
    EXPECT_TRUE(lines.filter(QStringLiteral("[CaptionVideoDebug]   player status=0, isReadyForDisplay=false")).size() >= 1);
}

// A caption video fills its view, aspect kept and cut at the edges, where the plain player view
// would leave bands; a view without a player reports its status as -1.
TEST(MinimalPlayerView, FillsItsViewWithTheVideoAndReportsAMissingPlayer)
{
    // The log is emptied because the checks below look for lines that another player view could
    // also have written.
    resetApplicationLog();
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    QTemporaryDir dir;
    const QString path = makeColourClip(dir.path(), QStringLiteral("wide.mp4"), 160, 90, 1);
    ASSERT_FALSE(path.isEmpty());
    auto clock = std::make_shared<ManualClock>();
    SoftwarePlayer::Options options;
    options.clock = clock;
    options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
    auto player = std::make_shared<SoftwarePlayer>(options);
    auto composition = std::make_shared<MutableComposition>();
    const auto asset = MediaAsset::open(path);
    ASSERT_TRUE(asset.ok());
    const auto source = CompositionSourceTrack::video(*asset.value());
    ASSERT_TRUE(source);
    // Puts the first second of the clip at the start of the composition, so the player's opening
    // frame is the clip's colour number 0.
    composition->addMutableTrack(CompositionMediaType::video)
        ->insertTimeRange({CompositionTime::zero(), CompositionTime::fromSeconds(1)}, *source, CompositionTime::zero());
    player->replaceCurrentItem(std::make_shared<PlayerItem>(composition));
    // A frame has to be there before the view is shown; otherwise the grab could find the
    // background and the log would not report the layer as ready.
    ASSERT_TRUE(processEventsUntil([&] { return !player->presentedFrame().isNull(); }, std::chrono::seconds(10)));

    // 160 x 90 filling 180 x 180: 320 x 180, centred, so its middle 180 columns show.
    QWidget parent;
    parent.resize(180, 180);
    QPalette palette = parent.palette();
    // Magenta behind the view makes a band the video fails to cover stand out at the sampled
    // corners.
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    // The parent owns the view and deletes it, so it is not deleted here.
    auto *view = new MinimalPlayerView(player, &parent);
    view->setGeometry(parent.rect());
    parent.show();
    QCoreApplication::processEvents();
    // Filling takes the larger of the two scales, 180/160 = 1.125 and 180/90 = 2. Twice 160 is
    // 320, and (180 - 320) / 2 puts the left edge at -70.
    EXPECT_EQ(view->playerLayer()->frameRect(), QRectF(-70, 0, 320, 180));
    const QImage grabbed = parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb expected = QRgb(colourClipRgb(0)) | 0xFF000000u;
    // Three points lie 2 or 3 pixels from the corners, where bands above, below or beside the
    // video would show first; the fourth is the centre.
    for (const QPoint point : {QPoint(2, 2), QPoint(90, 90), QPoint(177, 177), QPoint(2, 177)}) {
        // Packs the point into one number for the failure message: 2, 177 reads as 2177.
        SCOPED_TRACE(point.x() * 1000 + point.y());
        EXPECT_TRUE(playbackNear(grabbed.pixel(point), expected));
    }
    EXPECT_FALSE(applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"))
                     .filter(QStringLiteral("videoGravity=resizeAspectFill"))
                     .isEmpty());
    EXPECT_FALSE(applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"))
                     .filter(QStringLiteral("player status=1, isReadyForDisplay=true, isHidden=false, opacity=1.0"))
                     .isEmpty());

    // A view without a player must still lay itself out and log, with -1 keeping this case apart
    // from the 0 of a player that has no item.
    MinimalPlayerView empty(nullptr);
    empty.resize(40, 30);
    empty.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(applicationLogMessages(QStringLiteral("CanvasView+CaptionVideo"))
                     .filter(QStringLiteral("[CaptionVideoDebug]   player status=-1, isReadyForDisplay=false"))
                     .isEmpty());
}

} // namespace
