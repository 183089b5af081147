#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasTestKit.h"
#include "tests/Quorvel/editor/ui/canvas/CanvasVideoFrames.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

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
    struct Case {
        const char *name;
        double playhead, adjustment, fileDuration, expected;
    };
    const Case cases[] = {
        {"at its speed", 10, 0, 0, 5},
        {"never before its start", 7, 0, 0, 2},
        {"a negative adjustment moves it back", 10, -0.5, 0, 2 + 1.5 * 1.5},
        {"no further back than its source start", 10, -3, 0, 2},
        // After a transition that showed its first half second, from 2.75 s in its source; with
        // no source end, the file's 9 s leave all it needs at its own speed, 8 s only 5.25 s over 4 s.
        {"after a lead, at its speed", 10, 0.5, 9, 5.75},
        {"after a lead, the shortened rest spread", 10, 0.5, 8, 2.75 + 2 * 5.25 / 4},
        {"before its start, the lead moves it on", 7.8, 0.5, 9, 2 + 1.5 * 0.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(CanvasView::videoSourceTime(segment, c.playhead, c.adjustment, c.fileDuration), c.expected);
    }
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

    // Moving in time keeps a picture until the next frame arrives, then shows that one: the last
    // frame, or the nearest picture at hand once the skim index or the loader has one there.
    store.setPlayhead(3.5);
    const QString kept = frames->displayedContent();
    EXPECT_TRUE(kept == QStringLiteral("frame") || kept == QStringLiteral("nearest")) << kept.toStdString();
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

// A frame layer that leaves the screen while its frame loads (the canvas turns to playing, whose
// player decodes the same pictures) leaves the load: no frame is decoded for it. Shown again, it
// loads its frame afresh.
TEST_F(CanvasVideoFrames, HiddenWhileLoadingLeavesTheLoadAndShownAgainLoadsAfresh)
{
    VideoFrameView view(store, loader);
    VideoFrameView::Inputs inputs;
    inputs.segment = frameSegment(QUuid::createUuid().toString());
    inputs.assetURL = clip;
    inputs.assetContentHash = QStringLiteral("colours");
    inputs.timeSeconds = 1.5;
    inputs.frameRect = QRectF(0, 0, 160, 90);
    view.resize(160, 90);
    {
        const ExtractionHold hold(*loader, {QStringLiteral("colours")});
        view.setInputs(inputs);
        view.show();
        EXPECT_TRUE(view.isLoading());
        view.hide();
        EXPECT_FALSE(view.isLoading());
    }
    drainExtractions({QStringLiteral("colours")});
    EXPECT_FALSE(loader->cachedFrame({QStringLiteral("colours"), 1.5, FrameQuality::exact}));
    EXPECT_FALSE(view.frameImage().has_value());

    view.show();
    ASSERT_TRUE(canvasSpinUntil([&] { return view.frameImage().has_value(); }));
    EXPECT_TRUE(nearRgb(view.frameImage()->pixel(80, 45), colourClipRgb(1)));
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

TEST_F(CanvasVideoFrames, CanvasDestroyedWhileItsLayersLoadRunsNothingAfter)
{
    const SegmentModel segment = placeColourClip(QStringLiteral("colours-owner"));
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

