#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/TransitionVideoFrameView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/LoggingService.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <atomic>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

bool nearRgb(QRgb got, unsigned expected, int tolerance = 40)
{
    return std::abs(qRed(got) - int((expected >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(got) - int((expected >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(got) - int(expected & 0xFF)) <= tolerance;
}

} // namespace

TEST(VideoFrameFallbackStore, KeepsTheNewestTwentyFourAndMatchesWithinTwoPoints)
{
    VideoFrameFallbackStore store;
    const QRectF rect(10, 20, 100, 50);
    for (int i = 0; i < 25; ++i) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(qRgb(i, 0, 0));
        store.store(image, VideoFrameFallbackScope::videoSegment, QStringLiteral("id-%1").arg(i), rect);
    }
    EXPECT_EQ(store.count(), 24);
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::videoSegment, QStringLiteral("id-0"), rect));
    EXPECT_TRUE(store.image(VideoFrameFallbackScope::videoSegment, QStringLiteral("id-1"), rect));

    const QString id = QStringLiteral("id-24");
    EXPECT_TRUE(store.image(VideoFrameFallbackScope::videoSegment, id, rect.adjusted(-2, -2, 2, 2)));
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::videoSegment, id, rect.adjusted(0, 0, 2.01, 0)));
    EXPECT_FALSE(store.image(VideoFrameFallbackScope::animatedSticker, id, rect));

    QImage newer(4, 4, QImage::Format_RGB32);
    newer.fill(qRgb(0, 0, 255));
    store.store(newer, VideoFrameFallbackScope::videoSegment, id, rect);
    EXPECT_EQ(qBlue(store.image(VideoFrameFallbackScope::videoSegment, id, rect)->pixel(0, 0)), 255);
}

TEST(CanvasVideoLayer, SourceTimeFollowsSpeedAndTransitionAdjustment)
{
    SegmentModel segment;
    segment.targetStart = 8;
    segment.sourceStart = 2;
    segment.speed = 1.5;
    segment.duration = 4;
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 10, 0), 5);
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 7, 0), 2); // never before its start
    // After a transition that showed its first half second, from 2.75 s in its source; with no
    // source end, the file's 9 s leave all it needs at its own speed, 8 s only 5.25 s over 4 s.
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 10, 0.5, 9), 5.75);
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, 10, 0.5, 8), 2.75 + 2 * 5.25 / 4);
}

// A frame's outline as the frame views draw it over a mid-grey picture: the selected one in full
// green 3 wide, a transition's unselected blend in green at 0.6 and 1.5 wide, a plain frame none.
TEST(CanvasVideoLayer, SelectedFramesAndTransitionBlendsAreOutlinedInGreen)
{
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(QColor(128, 128, 128));
    struct Case {
        const char *name;
        bool selected;
        bool outlinedWhenUnselected;
        double greenShare; // of the pixel on the frame's edge, at full coverage
        int width;         // columns from the edge that the outline reaches
    };
    const Case cases[] = {
        {"selected", true, false, 1.0, 2},
        {"a transition's unselected blend", false, true, 0.6, 1},
        {"an unselected frame", false, false, 0.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QImage shot(200, 130, QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::black);
        QPainter painter(&shot);
        CanvasFramePlacement placement{QRectF(20, 20, 160, 90), std::nullopt, VideoFitMode::fill, 0, {}, c.selected, 1, false};
        placement.outlinedWhenUnselected = c.outlinedWhenUnselected;
        paintCanvasFrame(painter, &picture, placement);
        painter.end();
        // Column 20 is the frame's first: a centred line of width w covers w / 2 of it.
        const QColor edge = shot.pixelColor(20, 65);
        const double cover = std::min(1.0, c.width == 2 ? 1.5 : 0.75);
        const double share = c.greenShare * cover;
        EXPECT_NEAR(edge.red(), 128 * (1 - share) + 48 * share, 6);
        EXPECT_NEAR(edge.green(), 128 * (1 - share) + 209 * share, 6);
        EXPECT_NEAR(edge.blue(), 128 * (1 - share) + 88 * share, 6);
        EXPECT_EQ(shot.pixelColor(20 + c.width + 1, 65), QColor(128, 128, 128)) << "the picture inside the line";
    }
}

TEST(CanvasVideoLayer, SlotsContentSizesAndPlaybackOpacity)
{
    const QSizeF canvas(400, 200);
    const QSizeF draft(1920, 1080);
    const struct {
        const char *name;
        std::optional<VideoFitMode> fit;
        std::optional<VideoLayoutPreset> preset;
        QSizeF draft;
        std::optional<QRectF> slot;
    } slotCases[] = {
        {"native quad", VideoFitMode::native, VideoLayoutPreset::topLeftQuad, draft, std::nullopt},
        {"no fit, quad", std::nullopt, VideoLayoutPreset::topLeftQuad, draft, QRectF(0, 0, 200, 100)},
        {"fill, right half", VideoFitMode::fill, VideoLayoutPreset::rightHalf, draft, QRectF(200, 0, 200, 200)},
        {"full", VideoFitMode::fill, VideoLayoutPreset::full, draft, std::nullopt},
        {"no preset", VideoFitMode::fill, std::nullopt, draft, std::nullopt},
        {"empty draft", VideoFitMode::fill, VideoLayoutPreset::bottomHalf, QSizeF(0, 1080), QRectF()},
    };
    for (const auto &c : slotCases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.type = AssetModelType::video;
        segment.fitMode = c.fit;
        segment.layoutPreset = c.preset;
        EXPECT_EQ(slotClipRect(segment, canvas, c.draft), c.slot);
    }

    SegmentTransformModel unit;
    EXPECT_EQ(scaledContentSize({320, 180}, SegmentCropRect{0, 0, 1, 1}, unit), QSizeF(320, 180));
    EXPECT_EQ(scaledContentSize({320, 180}, SegmentCropRect{0.25, 0, 0.75, 1}, unit), QSizeF(160, 180));
    SegmentTransformModel doubled;
    doubled.scaleX = 2;
    doubled.scaleY = 0.5;
    EXPECT_EQ(scaledContentSize({320, 180}, std::nullopt, doubled), QSizeF(640, 90));
    SegmentTransformModel flat;
    flat.scaleX = 0;
    EXPECT_FALSE(scaledContentSize({320, 180}, std::nullopt, flat));
    flat.scaleX = -1;
    EXPECT_FALSE(scaledContentSize({320, 180}, std::nullopt, flat));

    const struct {
        const char *name;
        std::optional<VideoFitMode> fit;
        std::optional<VideoLayoutPreset> preset;
        bool playback;
        double playhead;
        double opacity;
    } opacities[] = {
        {"quad before start", VideoFitMode::fill, VideoLayoutPreset::topLeftQuad, true, 4.99, 0},
        {"quad at start", VideoFitMode::fill, VideoLayoutPreset::topLeftQuad, true, 5.0, 1},
        {"native before start", VideoFitMode::native, VideoLayoutPreset::topLeftQuad, true, 4.99, 1},
        {"full before start", VideoFitMode::fill, VideoLayoutPreset::full, true, 4.99, 1},
        {"no preset", std::nullopt, std::nullopt, true, 4.99, 1},
        {"editing", VideoFitMode::fill, VideoLayoutPreset::topLeftQuad, false, 4.99, 1},
    };
    for (const auto &c : opacities) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.type = AssetModelType::video;
        segment.targetStart = 5;
        segment.fitMode = c.fit;
        segment.layoutPreset = c.preset;
        EXPECT_EQ(videoLayerOpacity(segment, c.playback, c.playhead), c.opacity);
    }
}

TEST(CanvasVideoLayer, FramesGoThroughTheFilterEngineOnlyWhenSomethingActs)
{
    const auto beauty = [](double intensity) {
        SegmentModel segment;
        BeautyFilterModel filter;
        filter.type = BeautyFilterModel::BeautyEffectType::skinSmoothing;
        filter.intensity = intensity;
        segment.beautyFilters = {filter};
        return segment;
    };
    SegmentModel coloured;
    coloured.filters = {VideoFilterModel{}};
    SegmentModel keyed;
    keyed.chromaKeyConfig = ChromaKeyConfig{};
    const struct {
        const char *name;
        SegmentModel segment;
        bool needed;
    } cases[] = {
        {"plain", SegmentModel{}, false},
        {"faint beauty", beauty(0.00005), false},
        {"beauty", beauty(0.5), true},
        {"negative beauty", beauty(-0.2), true},
        {"colour filter", coloured, true},
        {"chroma key", keyed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFrameView::needsFilterEngine(c.segment, 0), c.needed);
    }
}

namespace {

// Holds the extraction queues of these assets (content hashes, or paths for a clip without one)
// until the hold goes or is released: a load a test shows under way then waits there. Unheld, a
// worker quicker than the test's thread (on a loaded core, one woken in its place) can answer
// before the view has begun to wait.
class ExtractionHold {
public:
    ExtractionHold(PreviewFrameLoader &loader, const QStringList &queueKeys)
    {
        for (const QString &key : queueKeys)
            loader.postExtractionWork(key, [gate = m_gate] { gate->waitOpen(); });
    }
    ~ExtractionHold() { release(); }
    ExtractionHold(const ExtractionHold &) = delete;
    ExtractionHold &operator=(const ExtractionHold &) = delete;

    void release() const { *m_gate = true; }

private:
    const std::shared_ptr<ThreadGate> m_gate = std::make_shared<ThreadGate>();
};

} // namespace

class CanvasVideoFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = makeColourClip(dir.path(), QStringLiteral("colours.mp4"), 320, 180, 4);
        ASSERT_FALSE(clip.isEmpty());
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = dir.filePath(QStringLiteral("media"));
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
    }

    void TearDown() override
    {
        // The store warms frames around the playhead on a queue of its own; let the frame in
        // hand finish before the process ends.
        const std::weak_ptr<PreviewFrameLoader> weak = loader;
        store.playback().setFrameLoader(nullptr);
        loader.reset();
        canvasSpinUntil([&] { return weak.expired(); });
    }

    // A 4 s native video of `asset` alone on a 1920 × 1080 draft, the playhead at 1 s.
    SegmentModel placeNativeVideo(const AssetModel &asset)
    {
        SegmentModel segment = frameSegment(QStringLiteral("{0f3a2b1c-1111-2222-3333-444444444444}"));
        segment.trackName = QStringLiteral("Video 1");
        segment.duration = 4;
        segment.sourceEnd = 4;
        segment.assetKey = asset.assetKey;
        segment.fitMode = VideoFitMode::native;
        segment = SegmentModel::make(segment);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets({asset});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {segment})});
        store.setPlayhead(1);
        return segment;
    }

    // The colour clip (content hash "colours") as a 4 s video alone on a 1920 × 1080 draft.
    SegmentModel placeColourClip()
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = 4;
        fields.fileURL = QUrl::fromLocalFile(clip);
        fields.workspaceContentMD5 = QStringLiteral("colours");
        const AssetModel asset = AssetModel::make(fields);
        SegmentModel segment;
        segment.id = QUuid::createUuid();
        segment.type = AssetModelType::video;
        segment.trackName = QStringLiteral("Video 1");
        segment.duration = 4;
        segment.sourceEnd = 4;
        segment.assetKey = asset.assetKey;
        segment = SegmentModel::make(segment);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets({asset});
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {segment})});
        return segment;
    }

    // Lets the extractions on these assets' queues finish and their answers arrive: a job posted
    // behind them runs once they have, and each answer was posted to this thread before it.
    void drainExtractions(const QStringList &queueKeys)
    {
        for (const QString &key : queueKeys) {
            const auto done = std::make_shared<std::atomic<bool>>(false);
            loader->postExtractionWork(key, [done] { *done = true; });
            ASSERT_TRUE(canvasSpinUntil([&] { return done->load(); })) << key.toStdString();
        }
        QCoreApplication::processEvents();
    }

    // The preview halfway through a transition from the colour clip to itself, at 160 x 90.
    TransitionVideoFrameView::Inputs halfwayThroughClipToItself() const;

    ScratchDir dir;
    QString clip;
    std::shared_ptr<PreviewFrameLoader> loader;
    EditorStore store;
};

TEST_F(CanvasVideoFrames, CanvasShowsTheClipsFrameAtThePlayhead)
{
    const SegmentModel segment = placeColourClip();
    store.setPlayhead(2.5);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(canvasSpinUntil([&] { return frames->frameImage().has_value(); }));
    EXPECT_EQ(frames->displayedContent(), QStringLiteral("frame"));
    const QImage shot = view.grab().toImage();
    const QPointF centre = view.canvasRect().topLeft() + view.placements().front().handshake.frame.center();
    EXPECT_TRUE(nearRgb(shot.pixel(int(centre.x()), int(centre.y())), colourClipRgb(2)))
        << std::hex << shot.pixel(int(centre.x()), int(centre.y()));

    // Moving in time keeps the picture until the next frame arrives, then shows that one.
    store.setPlayhead(3.5);
    EXPECT_EQ(frames->displayedContent(), QStringLiteral("frame"));
    ASSERT_TRUE(canvasSpinUntil([&] {
        const QImage now = view.grab().toImage();
        return nearRgb(now.pixel(int(centre.x()), int(centre.y())), colourClipRgb(3));
    }));
    ASSERT_TRUE(canvasSpinUntil([&] { return !frames->isLoading(); }));
}

// A jump of the playhead, or a drag that ends, far along the clip: while the frame there is still
// decoding, the canvas shows at once the picture of the clip nearest the new time that it already
// has, one the frame loader decoded before or the skim index's, and then the exact frame; never
// the frame of the time it left.
TEST_F(CanvasVideoFrames, WhileTheFrameAJumpOrADragEndedOnDecodesTheNearestPictureAtHandIsShown)
{
    const QString hash = QStringLiteral("colours");
    const SegmentModel segment = placeColourClip();

    struct Case {
        const char *name;
        bool drag;         // the playhead is dragged there, else it jumps
        double at;         // where the move ends, in the clip's seconds
        double decodedAt;  // a frame the loader decoded before, or none below 0 (the skim index's then)
    };
    const Case cases[] = {
        {"a jump, a frame decoded nearby before", false, 3.5, 3.4},
        {"a drag's end, the skim index", true, 2.5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.playback().setIsScrubbing(false);
        store.setPlayhead(0.5);
        CanvasView view(store, {}, quietCanvasController());
        view.resize(680, 500);
        view.show();
        auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
        ASSERT_TRUE(frames);
        const QPointF centre = view.canvasRect().topLeft() + view.placements().front().handshake.frame.center();
        const auto shownColour = [&] { return view.grab().toImage().pixel(centre.toPoint()); };
        ASSERT_TRUE(canvasSpinUntil([&] { return !frames->isLoading() && nearRgb(shownColour(), colourClipRgb(0)); }));
        if (c.decodedAt >= 0) {
            QCoro::Task<ExtractionAttempt> warming = loader->frame(hash, clip, c.decodedAt, FrameQuality::exact);
            ASSERT_TRUE(std::holds_alternative<ImageResult>(QCoro::waitFor(std::move(warming))));
        } else {
            ASSERT_TRUE(canvasSpinUntil([&] { return loader->skimProxyStore().isComplete(hash); }));
        }

        // Every frame the canvas asks for from now on decodes slowly.
        const ExtractionHold slow(*loader, {hash});
        if (c.drag) {
            store.playback().setIsScrubbing(true);
            store.setPlayhead(c.at);
            store.playback().setIsScrubbing(false);
        } else {
            store.setPlayhead(c.at);
        }
        ASSERT_TRUE(canvasSpinUntil([&] { return frames->isLoading(); }));
        EXPECT_EQ(frames->displayedContent(), QStringLiteral("nearest"));
        EXPECT_TRUE(nearRgb(shownColour(), colourClipRgb(int(c.at)))) << std::hex << shownColour();

        slow.release();
        ASSERT_TRUE(canvasSpinUntil([&] { return !frames->isLoading() && frames->displayedContent() == QLatin1String("frame"); }));
        EXPECT_TRUE(nearRgb(shownColour(), colourClipRgb(int(c.at)))) << std::hex << shownColour();
    }
}

TEST_F(CanvasVideoFrames, DestroyedWhileLoadingRunsNothingAfter)
{
    SegmentModel segment = frameSegment(QUuid::createUuid().toString());
    QPointer<VideoFrameView> gone;
    {
        const ExtractionHold hold(*loader, {QStringLiteral("colours")});
        VideoFrameView view(store, loader);
        gone = &view;
        VideoFrameView::Inputs inputs;
        inputs.segment = segment;
        inputs.assetURL = clip;
        inputs.assetContentHash = QStringLiteral("colours");
        inputs.timeSeconds = 1.5;
        inputs.frameRect = QRectF(0, 0, 160, 90);
        view.setInputs(inputs);
        view.resize(160, 90);
        view.show();
        EXPECT_TRUE(view.isLoading());
    }
    EXPECT_TRUE(gone.isNull());
    drainExtractions({QStringLiteral("colours")}); // the frame in hand finds its view gone
}

// A native video's size comes from its file, whatever its content hash; a file that cannot be read
// falls back to the asset's stored size, and a stored size of 0 gives none.
TEST_F(CanvasVideoFrames, NativeContentSizeMeasuresTheFileThenTheStoredSize)
{
    CanvasView view(store, {}, quietCanvasController());
    const auto asset = [&](const QString &path, std::optional<QString> hash, std::optional<int> width, std::optional<int> height) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = 4;
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.workspaceContentMD5 = hash;
        fields.intrinsicWidth = width;
        fields.intrinsicHeight = height;
        return AssetModel::make(fields);
    };
    const QString gone = dir.filePath(QStringLiteral("gone.mp4"));
    struct Case {
        const char *name;
        AssetModel asset;
        std::optional<QSizeF> size;
    };
    const Case cases[] = {
        {"measured", asset(clip, QStringLiteral("colours"), 1920, 1080), QSizeF(320, 180)},
        {"no content hash", asset(clip, std::nullopt, std::nullopt, std::nullopt), QSizeF(320, 180)},
        {"unreadable, stored size", asset(gone, QStringLiteral("gone"), 1920, 1080), QSizeF(1920, 1080)},
        {"unreadable, stored width 0", asset(gone, QStringLiteral("gone2"), 0, 1080), std::nullopt},
        {"unreadable, no stored size", asset(gone, QStringLiteral("gone3"), std::nullopt, std::nullopt), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(view.nativeContentSize(c.asset), c.size);
    }
}

// With the playback debug switch on, the selected native video writes one line per evaluation
// under the canvas's category saying its painted, selection and fresh frames agree; a native
// video that is not selected writes none.
TEST_F(CanvasVideoFrames, TheSelectedNativeVideoReportsItsFramesAgree)
{
    AssetModel fields;
    fields.assetKey = QUuid(QStringLiteral("{abcdef12-1111-2222-3333-444444444444}"));
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(clip);
    fields.workspaceContentMD5 = QStringLiteral("colours");
    const SegmentModel segment = placeNativeVideo(AssetModel::make(fields));

    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "not selected");
        store.selection().setSelectedTimelineElement(
            selected ? std::optional(TimelineSelection::segment(segment.id)) : std::nullopt);
        resetApplicationLog();
        LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                 std::nullopt);
        CanvasView view(store, {}, quietCanvasController());
        view.resize(680, 500);
        view.show();
        ASSERT_EQ(view.placements().size(), 1);
        const auto diagnostics = [] {
            return applicationLogMessages(QStringLiteral("CanvasView")).filter(QStringLiteral("[NativeCanvasSelectionDiag]"));
        };
        // The view is evaluated as it is laid out and painted, which a loaded machine may hold back.
        if (selected)
            quorvel::testing::processEventsUntil([&] { return !diagnostics().isEmpty(); });
        else
            QCoreApplication::processEvents();
        const QStringList lines = diagnostics();
        if (!selected) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('|')).toStdString();
            continue;
        }
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(
            QStringLiteral("[NativeCanvasSelectionDiag] aligned segment=0F3A2B1C asset=ABCDEF12 frameLoaderSize=320.0x180.0 ")))
            << lines.last().toStdString();
    }
}

// A selected native video whose file has gone missing is drawn as its marker, and its check still
// reads the project's asset: the size measured from the asset's stored dimensions.
TEST_F(CanvasVideoFrames, TheSelectedNativeVideoWhoseFileIsMissingStillReportsItsFrames)
{
    AssetModel fields;
    fields.assetKey = QUuid(QStringLiteral("{abcdef12-1111-2222-3333-444444444444}"));
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(clip + QStringLiteral(".gone.mp4"));
    fields.intrinsicWidth = 1920;
    fields.intrinsicHeight = 1080;
    const SegmentModel segment = placeNativeVideo(AssetModel::make(fields));
    store.assetList().setMissingAssetKeys({*segment.assetKey});
    store.selection().setSelectedTimelineElement(TimelineSelection::segment(segment.id));
    resetApplicationLog();
    LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                             std::nullopt);
    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    const QStringList lines =
        applicationLogMessages(QStringLiteral("CanvasView")).filter(QStringLiteral("[NativeCanvasSelectionDiag]"));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral(" segment=0F3A2B1C asset=ABCDEF12 frameLoaderSize=1920.0x1080.0 ")))
        << lines.last().toStdString();
}

// While its frame is on the way the grey placeholder turns a spinner at its centre; once the
// frame has come the spinner is gone.
TEST_F(CanvasVideoFrames, ThePlaceholderTurnsASpinnerOnlyWhileLoading)
{
    VideoFrameView view(store, loader);
    VideoFrameView::Inputs inputs;
    inputs.segment = frameSegment(QUuid::createUuid().toString());
    inputs.assetURL = clip;
    inputs.assetContentHash = QUuid::createUuid().toString(); // nothing of it is cached yet
    inputs.timeSeconds = 1.5;
    inputs.frameRect = QRectF(0, 0, 160, 90);
    inputs.cornerRadius = 12;
    view.setInputs(inputs);
    QPalette dark = view.palette(); // the canvas behind a layer is dark
    dark.setColor(QPalette::Window, Qt::black);
    view.setPalette(dark);
    view.setAutoFillBackground(true);
    view.resize(160, 90);
    const ExtractionHold hold(*loader, {inputs.assetContentHash});
    view.show();
    ASSERT_TRUE(view.isLoading());
    ASSERT_EQ(view.displayedContent(), QStringLiteral("placeholder"));
    // Pixels of the centre brighter than the placeholder's own grey, as the spinner's spokes are.
    const auto spokes = [&](const QImage &shot) {
        const int fill = qGray(shot.pixel(20, 45));
        int bright = 0;
        for (int y = 35; y < 55; ++y) {
            for (int x = 70; x < 90; ++x)
                bright += qGray(shot.pixel(x, y)) > fill + 30;
        }
        return bright;
    };
    EXPECT_GT(spokes(view.grab().toImage()), 6);
    hold.release();
    ASSERT_TRUE(canvasSpinUntil([&] { return !view.isLoading(); }));
    EXPECT_EQ(view.displayedContent(), QStringLiteral("frame"));
    EXPECT_FALSE(view.grab().toImage().isNull());
    // The frame covers the placeholder; drawn again without one, the placeholder has no spinner.
    QImage still(160, 90, QImage::Format_ARGB32_Premultiplied);
    still.fill(Qt::black);
    QPainter painter(&still);
    CanvasFramePlacement placement{inputs.frameRect, std::nullopt, VideoFitMode::fill, 12, {}, false, 1, false};
    EXPECT_FALSE(paintCanvasFrame(painter, nullptr, placement));
    painter.end();
    EXPECT_EQ(spokes(still), 0);
}

namespace {

AssetModel clipAsset(const QString &path, const QString &hash)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.workspaceContentMD5 = hash;
    return AssetModel::make(fields);
}

SegmentModel clipOn(const AssetModel &asset, double start, double duration)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::video;
    segment.trackName = QStringLiteral("Video 1");
    segment.targetStart = start;
    segment.duration = duration;
    segment.sourceEnd = duration;
    segment.assetKey = asset.assetKey;
    return SegmentModel::make(segment);
}

unsigned midway(unsigned a, unsigned b)
{
    const auto mix = [&](int shift) { return ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift; };
    return mix(16) | mix(8) | mix(0);
}

} // namespace

TransitionVideoFrameView::Inputs CanvasVideoFrames::halfwayThroughClipToItself() const
{
    TransitionVideoFrameView::Inputs inputs;
    inputs.transition.outgoing = clipOn(clipAsset(clip, QStringLiteral("colours")), 0, 2);
    inputs.transition.incoming = clipOn(clipAsset(clip, QStringLiteral("colours")), 2, 2);
    inputs.transition.progress = 0.5;
    inputs.outgoingAssetURL = clip;
    inputs.outgoingContentHash = QStringLiteral("colours");
    inputs.incomingAssetURL = clip;
    inputs.playhead = 2;
    inputs.placement.frameRect = QRectF(0, 0, 160, 90);
    return inputs;
}

TEST_F(CanvasVideoFrames, LayoutSlotClipsTheClipToItsCell)
{
    const AssetModel asset = clipAsset(clip, QStringLiteral("colours"));
    SegmentModel segment = clipOn(asset, 0, 4);
    segment.layoutPreset = VideoLayoutPreset::topLeftQuad;
    segment.fitMode = VideoFitMode::fill;
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {segment})});
    store.setPlayhead(1.5);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(canvasSpinUntil([&] { return frames->frameImage().has_value(); }));
    const QImage shot = view.grab().toImage();
    const QRectF canvas = view.canvasRect();
    const auto at = [&](double fx, double fy) {
        return shot.pixel(int(canvas.x() + fx * canvas.width()), int(canvas.y() + fy * canvas.height()));
    };
    EXPECT_TRUE(nearRgb(at(0.25, 0.25), colourClipRgb(1))) << std::hex << at(0.25, 0.25);
    EXPECT_FALSE(nearRgb(at(0.75, 0.75), colourClipRgb(1))) << std::hex << at(0.75, 0.75);
    EXPECT_FALSE(nearRgb(at(0.75, 0.25), colourClipRgb(1))) << std::hex << at(0.75, 0.25);
}

TEST_F(CanvasVideoFrames, TransitionBlendsTheOutgoingAndIncomingClips)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    SegmentModel outgoing = clipOn(first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    const SegmentModel incoming = clipOn(second, 2, 2);
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({first, second});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    // From the cut on the incoming clip's layer carries the blend; the outgoing one, where it is
    // still placed, draws without it.
    EXPECT_FALSE(qobject_cast<TransitionVideoFrameView *>(view.layerWidget(outgoing.id)));
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    // Halfway through: the outgoing clip at the end of its range (held at its last millisecond, so
    // on its last frame) and the incoming one half a second in, which the window before its start
    // consumed.
    EXPECT_DOUBLE_EQ(blend->outgoingTime(), 1.999);
    EXPECT_DOUBLE_EQ(blend->incomingTime(), 0.5);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QImage shot = view.grab().toImage();
    const QPointF centre = view.canvasRect().center();
    const unsigned expected = midway(colourClipRgb(2), colourClipRgb(0, true));
    EXPECT_TRUE(nearRgb(shot.pixel(centre.toPoint()), expected, 45)) << std::hex << shot.pixel(centre.toPoint());

    // Past the window the incoming clip is drawn on its own again.
    store.setPlayhead(3.0);
    auto *plain = qobject_cast<VideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(plain);
    // Its range's last 1.5 s from the 0.5 s the window showed, spread over its 2 s slot.
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(incoming, 3.0, 0.5), 1.25);
    EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(incoming, 3.8, 0.5), 1.85);
    ASSERT_TRUE(canvasSpinUntil([&] { return plain->frameImage().has_value() && !plain->isLoading(); }));
}

TEST_F(CanvasVideoFrames, HalfwayThroughABlackFadeTheCanvasIsBlack)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    SegmentModel outgoing = clipOn(first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Black_Fade"), 1};
    const SegmentModel incoming = clipOn(second, 2, 2);
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({first, second});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QRgb centre = blend->frameImage()->pixel(blend->frameImage()->width() / 2, blend->frameImage()->height() / 2);
    EXPECT_LE(std::max({qRed(centre), qGreen(centre), qBlue(centre)}), 6) << std::hex << centre;
    EXPECT_EQ(qAlpha(centre), 255);
}

// The middle of a one-second dissolve from red to blue at 1080p, grabbed from the canvas, is the
// half mix of the two clips' pictures as ffmpeg decodes them, within a few levels, as the player
// and both exports draw it: of pure colours, and of colours whose YUV holds more than RGB can.
TEST_F(CanvasVideoFrames, TheMiddleOfADissolveIsTheHalfMixOfItsClips)
{
    for (const bool beyondRGB : {false, true}) {
        SCOPED_TRACE(beyondRGB ? "beyond RGB" : "pure colours");
        const DissolveColourClips clips = makeDissolveColourClips(dir.path(), beyondRGB);
        ASSERT_FALSE(clips.red.isEmpty() || clips.blue.isEmpty());
        const QString kind = beyondRGB ? QStringLiteral("-beyond") : QString();
        const QList<AssetModel> assets{clipAsset(clips.red, QStringLiteral("red") + kind), clipAsset(clips.blue, QStringLiteral("blue") + kind)};
        SegmentModel outgoing = clipOn(assets[0], 0, 2);
        outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
        const SegmentModel incoming = clipOn(assets[1], 2, 2);
        store.setDraftSize(1920, 1080, 30);
        store.assetList().setAssets(assets);
        store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                             std::nullopt, {outgoing, incoming})});
        store.setPlayhead(2.0);

        CanvasView view(store, {}, quietCanvasController());
        view.resize(964, 542);
        view.show();
        auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
        ASSERT_TRUE(blend);
        ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
        const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
        const QColor mix(clips.halfMix);
        EXPECT_LE(std::max({std::abs(qRed(centre) - mix.red()), std::abs(qGreen(centre) - mix.green()),
                            std::abs(qBlue(centre) - mix.blue())}),
                  4)
            << std::hex << centre << " " << mix.name().toStdString();
    }
}

// A clip with ten seconds of media before its in-point (its range 10 to 14 s) after a one-second
// dissolve at 3 s: the window shows its media before the in-point, and after the cut it plays at
// its own speed, so the canvas shows its flashes (at 10.25, 11.25, ... s of its source) where
// they fall (the middle of each, a twentieth of a second in), and nothing between them.
TEST_F(CanvasVideoFrames, AClipWithMediaBeforeItsInPointIsShownAtItsOwnSpeedAroundATransition)
{
    const auto asset = [this](const QString &name, double seconds, double at, double period) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = AssetModelType::video;
        fields.duration = seconds;
        fields.fileURL = QUrl::fromLocalFile(makeFlashBeepClip(dir.path(), name, seconds, at, period));
        fields.workspaceContentMD5 = name;
        return AssetModel::make(fields);
    };
    const AssetModel quiet = asset(QStringLiteral("a.mp4"), 3, 100, 0);
    const AssetModel flashing = asset(QStringLiteral("b.mp4"), 16, 0.25, 1);
    SegmentModel outgoing = clipOn(quiet, 0, 3);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    SegmentModel incoming = clipOn(flashing, 3, 4);
    incoming.sourceStart = 10;
    incoming.sourceEnd = 14;
    store.setDraftSize(160, 120, 30);
    store.assetList().setAssets({quiet, flashing});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    const struct {
        const char *name;
        double playhead;
        bool flash;
    } cases[] = {
        {"in the window, past the cut", 3.30, true},
        {"a second after it", 4.30, true},
        {"between two flashes", 4.7, false},
        {"two seconds after it", 5.30, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store.setPlayhead(c.playhead);
        CanvasView view(store, {}, quietCanvasController());
        view.resize(680, 500);
        view.show();
        // Before the cut the transition's layer is the outgoing clip's.
        QWidget *layer = view.layerWidget(c.playhead < 3 ? outgoing.id : incoming.id);
        ASSERT_TRUE(layer);
        ASSERT_TRUE(canvasSpinUntil([&] {
            if (auto *blend = qobject_cast<TransitionVideoFrameView *>(layer))
                return blend->frameImage().has_value() && !blend->isLoading();
            auto *frames = qobject_cast<VideoFrameView *>(layer);
            return frames && frames->frameImage().has_value() && !frames->isLoading();
        }));
        const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
        EXPECT_EQ(qGray(centre) > 128, c.flash) << std::hex << centre;
    }
}

TEST_F(CanvasVideoFrames, EachClipKeepsItsGradeThroughATransition)
{
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    VideoFilterModel grey;
    grey.type = VideoFilterModel::FilterType::saturation;
    grey.value = 0;
    SegmentModel outgoing = clipOn(first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    outgoing.filters = {grey};
    SegmentModel incoming = clipOn(second, 2, 2);
    incoming.filters = {grey};
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({first, second});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    // Both coloured clips drawn without saturation: the mix of two greys is grey, and not black.
    const auto spread = [](QRgb colour) {
        return std::max({qRed(colour), qGreen(colour), qBlue(colour)}) - std::min({qRed(colour), qGreen(colour), qBlue(colour)});
    };
    const QRgb centre = view.grab().toImage().pixel(view.canvasRect().center().toPoint());
    const QRgb ungraded = midway(colourClipRgb(2), colourClipRgb(0, true));
    ASSERT_GT(spread(ungraded), 25) << std::hex << ungraded;
    EXPECT_LE(spread(centre), 8) << std::hex << centre;
    EXPECT_GT(qGreen(centre), 30) << std::hex << centre;
}

// With playback debug logging on, a side whose beauty filters act writes what it asked the
// engine for and whether the engine drew; a side with only a faint beauty filter writes nothing.
TEST_F(CanvasVideoFrames, ATransitionsBeautyLinesNameTheSideItsTimesAndTheFilters)
{
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(clip, QStringLiteral("colours"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    SegmentModel outgoing = clipOn(first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    outgoing.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    SegmentModel incoming = clipOn(second, 2, 2);
    incoming.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::teethWhitening, 0.00005}};
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({first, second});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString &line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("TransitionPreview ")))
            lines.append(line.mid(line.indexOf(QStringLiteral("TransitionPreview "))));
    const QString head = outgoing.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString times = QStringLiteral(" sourceTime=%1 playhead=2.000").arg(formatFixed(blend->outgoingTime(), 3));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("TransitionPreview transitionRequest segment=") + head + times +
                             QStringLiteral(" beauty=skin_smoothing=0.50"),
                         QStringLiteral("TransitionPreview transitionApplied segment=") + head + times +
                             QStringLiteral(" rendered=true"),
                     }));
}

// A clip's load lines and beauty lines print times midway between two printed values as printf
// does, to the even side: 0.03125 s is 0.0312 at four decimals and 2.0625 s is 2.062 at three.
TEST_F(CanvasVideoFrames, LoadAndBeautyLinesRoundMidwayTimesToTheEvenSide)
{
    resetApplicationLog();
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("quorvel"), QStringLiteral("--log-debug-playback")},
                                                   std::nullopt);
    const AssetModel asset = clipAsset(clip, QStringLiteral("colours"));
    SegmentModel segment = clipOn(asset, 2.03125, 1.5);
    segment.layoutPreset = VideoLayoutPreset::topRightQuad;
    segment.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {segment})});
    store.setPlayhead(2.0625);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *frames = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
    ASSERT_TRUE(frames);
    ASSERT_TRUE(canvasSpinUntil([&] { return frames->frameImage().has_value() && !frames->isLoading(); }));

    const QString head = segment.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    const QString frameTail = QStringLiteral(" delta=0.0312 playhead=2.0625 sourceTime=0.0312 start=2.0312 "
                                             "preset=top_right_quad fit=fill");
    QStringList loads;
    for (const QString &line : applicationLogMessages(QStringLiteral("CanvasView")))
        if (line.startsWith(QStringLiteral("[PlaybackBoundaryFrame] seg=") + head + QStringLiteral(" event=load=")))
            loads.append(line);
    ASSERT_EQ(loads.size(), 2) << loads.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loads[0], QStringLiteral("[PlaybackBoundaryFrame] seg=") + head +
                            QStringLiteral(" event=load=start hadFrame=false hadFallback=false taskID=") +
                            frames->currentTaskIdentifier() + frameTail);
    EXPECT_TRUE(loads[1].endsWith(QStringLiteral(" filters=0 beauty=1") + frameTail)) << loads[1].toStdString();

    const QString times = QStringLiteral(" sourceTime=0.031 playhead=2.062");
    EXPECT_EQ(applicationLogMessages(QStringLiteral("BeautyDebug")),
              (QStringList{QStringLiteral("EditPreview request segment=") + head + times +
                               QStringLiteral(" filters=0 beauty=skin_smoothing=0.50"),
                           QStringLiteral("EditPreview applied segment=") + head + times +
                               QStringLiteral(" rendered=true")}));
}

TEST_F(CanvasVideoFrames, TransitionViewDestroyedWhileLoadingRunsNothingAfter)
{
    QPointer<TransitionVideoFrameView> gone;
    {
        const ExtractionHold hold(*loader, {QStringLiteral("colours"), clip});
        TransitionVideoFrameView view(loader);
        gone = &view;
        view.setInputs(halfwayThroughClipToItself());
        view.resize(160, 90);
        view.show();
        EXPECT_TRUE(view.isLoading());
    }
    EXPECT_TRUE(gone.isNull());
    drainExtractions({QStringLiteral("colours"), clip}); // the frame in hand finds its view gone
}

// Both clips read but no blend made (here: a frame with no width): the outgoing clip's frame is
// the preview, under the current render identity, not the placeholder.
TEST_F(CanvasVideoFrames, ATransitionWhoseBlendFailsShowsTheOutgoingFrame)
{
    TransitionVideoFrameView view(loader);
    TransitionVideoFrameView::Inputs inputs = halfwayThroughClipToItself();
    inputs.incomingContentHash = QStringLiteral("colours");
    inputs.placement.frameRect = QRectF(0, 0, 0, 90);
    view.setInputs(inputs);
    view.resize(160, 90);
    view.show();
    ASSERT_TRUE(canvasSpinUntil([&] { return !view.isLoading(); }));
    ASSERT_TRUE(view.frameImage().has_value());
    EXPECT_EQ(view.frameImage()->size(), QSize(320, 180));
    EXPECT_TRUE(nearRgb(view.frameImage()->pixel(160, 90), colourClipRgb(1))) << std::hex << view.frameImage()->pixel(160, 90);
}

TEST_F(CanvasVideoFrames, EachClipKeepsItsOwnFitThroughATransition)
{
    // A square clip filling the wide frame hands over to a wide clip set to fit: through the blend
    // the square one still fills the frame to its edges, as it does before the window.
    const QString square = makeColourClip(dir.path(), QStringLiteral("square.mp4"), 180, 180, 4);
    const QString reversed = makeColourClip(dir.path(), QStringLiteral("reversed.mp4"), 320, 180, 4, 30, true);
    ASSERT_FALSE(square.isEmpty());
    ASSERT_FALSE(reversed.isEmpty());
    const AssetModel first = clipAsset(square, QStringLiteral("square"));
    const AssetModel second = clipAsset(reversed, QStringLiteral("reversed"));
    SegmentModel outgoing = clipOn(first, 0, 2);
    outgoing.transition = SegmentTransitionModel{QStringLiteral("Dissolve"), 1};
    SegmentModel incoming = clipOn(second, 2, 2);
    incoming.fitMode = VideoFitMode::fit;
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({first, second});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {outgoing, incoming})});
    store.setPlayhead(2.0);

    CanvasView view(store, {}, quietCanvasController());
    view.resize(680, 500);
    view.show();
    auto *blend = qobject_cast<TransitionVideoFrameView *>(view.layerWidget(incoming.id));
    ASSERT_TRUE(blend);
    ASSERT_TRUE(canvasSpinUntil([&] { return blend->frameImage().has_value() && !blend->isLoading(); }));
    const QImage image = *blend->frameImage();
    const unsigned expected = midway(colourClipRgb(2), colourClipRgb(0, true));
    for (const double fx : {0.03, 0.5, 0.97}) {
        const QRgb pixel = image.pixel(int(fx * image.width()), image.height() / 2);
        EXPECT_TRUE(nearRgb(pixel, expected, 45)) << fx << ' ' << std::hex << pixel;
        EXPECT_EQ(qAlpha(pixel), 255) << fx;
    }
}


TEST_F(CanvasVideoFrames, CanvasDestroyedWhileItsLayersLoadRunsNothingAfter)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 4;
    fields.fileURL = QUrl::fromLocalFile(clip);
    fields.workspaceContentMD5 = QStringLiteral("colours-owner");
    const AssetModel asset = AssetModel::make(fields);
    SegmentModel segment = clipOn(asset, 0, 4);
    store.setDraftSize(1920, 1080, 30);
    store.assetList().setAssets({asset});
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, "Video 1", std::nullopt,
                                         std::nullopt, {segment})});
    store.setPlayhead(1.5);

    QPointer<VideoFrameView> layer;
    {
        const ExtractionHold hold(*loader, {QStringLiteral("colours-owner")});
        CanvasView view(store, {}, quietCanvasController());
        view.resize(680, 500);
        view.show();
        layer = qobject_cast<VideoFrameView *>(view.layerWidget(segment.id));
        ASSERT_TRUE(layer);
        // A new time sends the layer to the loader again; the canvas goes while it waits.
        store.setPlayhead(3.7);
        EXPECT_TRUE(layer->isLoading());
    }
    EXPECT_TRUE(layer.isNull());
    drainExtractions({QStringLiteral("colours-owner")}); // the frame in hand finds its view gone
}

