/*
 * Checks the pure planning helpers behind playback with literal inputs: which window and source
 * crop each video segment gets, when a timeline has visual effects or layout slots, and in what
 * order tracks stack. Most tests walk a table of named cases: a shaping function changes a fresh
 * segment, the helper runs, and the result is compared with the numbers in the row. Segments reach
 * the window helper as entries on track 1 that pair them with a source geometry, which is where
 * turned sources come in. The layering tests first turn track IDs, z values and order values into
 * contexts, then sort the IDs by those contexts.
 */
#include "CompositionTestSupport.h"

#include "Quorvel/editor/rendering/playback/CompositionProbes.h"
#include "Quorvel/editor/rendering/playback/CompositorClipWindows.h"
#include "Quorvel/editor/rendering/playback/PlaybackTrackLayerOrdering.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel {
namespace {

using namespace quorvel::testing;
namespace ordering = PlaybackTrackLayerOrdering;

// The time range is taken from the segment itself, so a test moves an entry on the timeline by
// changing targetStart. The default track of 1 is the key under which the tests look up their
// results.
CompositionBuilder::VideoTrackSegmentEntry placedEntry(const SegmentModel &segment, const VideoSourceGeometry &source,
                                                       std::int32_t track = 1)
{
    return {track,
            {CompositionTime::fromSeconds(segment.targetStart), CompositionTime::fromSeconds(segment.duration)},
            segment,
            source,
            QStringLiteral("clip.mp4")};
}

TEST(ClipWindows, EachSegmentGetsTheWindowOfItsFramingMode)
{
    const VideoSourceGeometry landscape(QSizeF(1920, 1080), QTransform());
    // The shift of 1080 brings the turned picture back to coordinates from 0 up; without it the
    // shown x would run from −1080 to 0.
    const VideoSourceGeometry turned(QSizeF(1920, 1080), QTransform(0, 1, -1, 0, 1080, 0)); // shown 1080 × 1920
    using Clip = AlphaVideoCompositionInstruction::ClipSegmentEntry;
    // One row: shape edits a fresh two-second segment, and the remaining fields say what its entry
    // must hold.
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        VideoSourceGeometry source;
        // Empty means the entry must carry no window at all, not a window of the full frame.
        std::optional<QRectF> clipRect;
        // Measured in pixels of the stored frame, before the source's transform.
        std::optional<QRectF> sourceRect;
        // True when the entry must carry its segment in renderFrameSegment.
        bool live;
        // True when the track must end up without entries; the other expectations are then not
        // read.
        bool none;
    };
    // Crop rects are left, top, right and bottom as shares of the shown picture. The centre crop
    // 0.25–0.75 of 1920 × 1080 starts at (480, 270) and spans 960 × 540. For the turned source the
    // same columns are 270–810 of a shown width of 1080, which are stored rows, so the full stored
    // width of 1920 remains. A crop from 0.5 to 0.5 has no width and yields no entry.
    const Case cases[] = {
        {"bottom-right quad in fill", [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::bottomRightQuad; }, landscape,
         QRectF(640, 360, 640, 360), std::nullopt, false, false},
        {"native wins over a preset", [](SegmentModel &s) { s.layoutPreset = VideoLayoutPreset::topHalf; s.fitMode = VideoFitMode::native; },
         landscape, std::nullopt, QRectF(0, 0, 1920, 1080), false, false},
        {"fit without a preset is live", [](SegmentModel &s) { s.fitMode = VideoFitMode::fit; }, landscape, std::nullopt,
         std::nullopt, true, false},
        {"native with a full crop", [](SegmentModel &s) { s.fitMode = VideoFitMode::native; s.cropRect = SegmentCropRect{0, 0, 1, 1}; },
         landscape, std::nullopt, QRectF(0, 0, 1920, 1080), false, false},
        {"native with a centre crop", [](SegmentModel &s) { s.fitMode = VideoFitMode::native; s.cropRect = SegmentCropRect{0.25, 0.25, 0.75, 0.75}; },
         landscape, std::nullopt, QRectF(480, 270, 960, 540), false, false},
        {"native crop of a turned source is in stored pixels",
         [](SegmentModel &s) { s.fitMode = VideoFitMode::native; s.cropRect = SegmentCropRect{0.25, 0, 0.75, 1}; }, turned,
         std::nullopt, QRectF(0, 270, 1920, 540), false, false},
        {"native crop of no width", [](SegmentModel &s) { s.fitMode = VideoFitMode::native; s.cropRect = SegmentCropRect{0.5, 0.5, 0.5, 0.9}; },
         landscape, std::nullopt, std::nullopt, false, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SegmentModel segment = clipSegment(0, 2);
        test.shape(segment);
        // The two sizes differ on purpose: the bottom-right quad comes out as 640 × 360 at (640,
        // 360), a quarter of 1280 × 720, so windows are measured in the second size.
        const auto table = CompositionBuilder::makeClipSegments({placedEntry(segment, test.source)}, QSizeF(1920, 1080),
                                                                QSizeF(1280, 720));
        // A lookup of a missing track also gives an empty list, so this holds whether the track is
        // left out or kept without entries.
        if (test.none) {
            EXPECT_TRUE(table.value(1).isEmpty());
            continue;
        }
        // Has to stop the test on failure, because first() may not be called on an empty list.
        ASSERT_EQ(table.value(1).size(), 1);
        const Clip clip = table.value(1).first();
        EXPECT_EQ(clip.clipRect, test.clipRect);
        // Compared side by side with a tolerance, since crop shares and the transform go through
        // floating-point arithmetic. Whether the rect is present at all is checked strictly.
        if (test.sourceRect) {
            ASSERT_TRUE(clip.sourceRect);
            EXPECT_NEAR(clip.sourceRect->x(), test.sourceRect->x(), 1e-6);
            EXPECT_NEAR(clip.sourceRect->y(), test.sourceRect->y(), 1e-6);
            EXPECT_NEAR(clip.sourceRect->width(), test.sourceRect->width(), 1e-6);
            EXPECT_NEAR(clip.sourceRect->height(), test.sourceRect->height(), 1e-6);
        } else {
            EXPECT_FALSE(clip.sourceRect);
        }
        EXPECT_EQ(clip.renderFrameSegment.has_value(), test.live);
    }
}

TEST(ClipWindows, TablesSkipOtherTypesSortByStartAndNeedPositiveSizes)
{
    const VideoSourceGeometry source(QSizeF(1920, 1080), QTransform());
    // Starts before both videos, so it would come first in the table if its type were not filtered
    // out.
    SegmentModel image = clipSegment(0, 1);
    image.type = AssetModelType::image;
    const SegmentModel late = clipSegment(5, 1);
    const SegmentModel early = clipSegment(1, 1);
    const auto table = CompositionBuilder::makeClipSegments(
        {placedEntry(late, source), placedEntry(image, source), placedEntry(early, source)}, QSizeF(1920, 1080), QSizeF(1920, 1080));
    ASSERT_EQ(table.value(1).size(), 2);
    // The entries were passed in as late, image, early, so this order can only come from sorting
    // by start. The IDs are read through renderFrameSegment, which these unshaped clips are
    // expected to carry.
    EXPECT_EQ(table.value(1)[0].renderFrameSegment->id, early.id);
    EXPECT_EQ(table.value(1)[1].renderFrameSegment->id, late.id);
    // The whole table must be empty here, not just the list of track 1.
    EXPECT_TRUE(CompositionBuilder::makeClipSegments({placedEntry(early, source)}, QSizeF(1920, 1080), QSizeF(0, 0)).isEmpty());
}

TEST(ClipWindows, ACropOfATurnedSourceLiesInItsStoredFrame)
{
    const VideoSourceGeometry turned(QSizeF(1920, 1080), QTransform(0, 1, -1, 0, 1080, 0));
    // The numbers below rest on a shown width of 1080, so a wrong display size ends the test here.
    ASSERT_EQ(turned.displaySize, QSizeF(1080, 1920));
    SegmentModel segment = clipSegment(0, 1);
    segment.cropRect = SegmentCropRect{0.25, 0, 0.75, 1};
    const auto rect = CompositionBuilder::encodedCropRect(segment, turned, false);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->width(), 1920, 1e-6);
    EXPECT_NEAR(rect->height(), 540, 1e-6);
    // The turn puts stored (x, y) at shown (1080 − y, x): the shown columns 270–810 are the stored rows 270–810.
    EXPECT_NEAR(rect->x(), 0, 1e-6);
    EXPECT_NEAR(rect->y(), 270, 1e-6);
    // Left equals right, so the crop has no width; the last argument then decides between no rect
    // and the full frame.
    segment.cropRect = SegmentCropRect{0.5, 0.5, 0.5, 0.9};
    EXPECT_FALSE(CompositionBuilder::encodedCropRect(segment, turned, false));
    // The fallback is the stored 1920 × 1080 frame, not the shown 1080 × 1920 one.
    EXPECT_EQ(CompositionBuilder::encodedCropRect(segment, turned, true), QRectF(0, 0, 1920, 1080));
}

TEST(CompositionProbes, VisualEffectsCountOnlyWhatChangesAFrame)
{
    using Filter = VideoFilterModel::FilterType;
    // Takes duration and strength because either one alone can make an effect count for nothing.
    auto effect = [](double duration, double strength) {
        ClipEffectModel clip;
        clip.duration = duration;
        clip.parameters.strength = strength;
        return clip;
    };
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> shape;
        bool effects;
    };
    // The rows sit close to the cutoffs: a brightness of 0.0002 counts, while a beauty strength or
    // an effect duration of 0.00005 does not. A second value of 0.6 leaves a vignette neutral but
    // makes a contrast filter count. Effect strengths of 0 and below are ignored, 5 is accepted,
    // and a default chroma key counts by being present.
    const std::vector<Case> cases = {
        {"neutral filters",
         [](SegmentModel &s) {
             // All four go on one segment, so a single type misjudged as active fails the row.
             for (Filter type : {Filter::brightness, Filter::contrast, Filter::saturation, Filter::vignette})
                 s.filters.append(VideoFilterModel{type, VideoFilterModel::neutralValue(type), std::nullopt});
         },
         false},
        {"brightness just off", [](SegmentModel &s) { s.filters.append({Filter::brightness, 0.0002, std::nullopt}); }, true},
        {"vignette at its softness", [](SegmentModel &s) { s.filters.append({Filter::vignette, 0, 0.6}); }, false},
        {"vignette softer", [](SegmentModel &s) { s.filters.append({Filter::vignette, 0, 0.5}); }, true},
        {"contrast with a second value", [](SegmentModel &s) { s.filters.append({Filter::contrast, 1, 0.6}); }, true},
        {"faint beauty", [](SegmentModel &s) { s.beautyFilters.append({BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.00005}); }, false},
        {"beauty", [](SegmentModel &s) { s.beautyFilters.append({BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.3}); }, true},
        {"effect too short", [&](SegmentModel &s) { s.clipEffects.append(effect(0.00005, 1)); }, false},
        {"effect of no strength", [&](SegmentModel &s) { s.clipEffects.append(effect(1, 0)); }, false},
        {"effect of negative strength", [&](SegmentModel &s) { s.clipEffects.append(effect(1, -2)); }, false},
        {"effect of strength 5", [&](SegmentModel &s) { s.clipEffects.append(effect(1, 5)); }, true},
        {"chroma key", [](SegmentModel &s) { s.chromaKeyConfig = ChromaKeyConfig{}; }, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        SegmentModel segment = clipSegment(0, 2);
        test.shape(segment);
        CompositionTrackInput video;
        video.segments = {{segment, QStringLiteral("clip.mp4")}};
        // Holds the very same segment as the video track, so a false result for it can only come
        // from the track type.
        CompositionTrackInput audio = video;
        audio.type = AssetModelType::audio;
        EXPECT_EQ(CompositionBuilder::videoTracksHaveVisualEffects({video}), test.effects);
        EXPECT_FALSE(CompositionBuilder::videoTracksHaveVisualEffects({audio}));
    }
}

TEST(CompositionProbes, LayoutSlotsNeedAFramedFitAndThePortraitDraftKeepsItsSize)
{
    SegmentModel segment = clipSegment(0, 2);
    segment.layoutPreset = VideoLayoutPreset::topLeftQuad;
    segment.fitMode = VideoFitMode::native;
    EXPECT_FALSE(CompositionBuilder::segmentsUseLayoutSlots({segment}));
    segment.fitMode = VideoFitMode::fit;
    EXPECT_TRUE(CompositionBuilder::segmentsUseLayoutSlots({segment}));
    // The preset set above is still in place: an unset fit mode uses the slot just as fit does,
    // and only native turns it off.
    segment.fitMode.reset();
    EXPECT_TRUE(CompositionBuilder::segmentsUseLayoutSlots({segment}));
    segment.layoutPreset.reset();
    EXPECT_FALSE(CompositionBuilder::segmentsUseLayoutSlots({segment}));
    EXPECT_EQ(CompositionBuilder::primaryRenderSize(1920, 1080), QSizeF(1920, 1080));
}

TEST(LayerOrder, TracksStackByBucketThenZThenOrderThenID)
{
    // Tracks may be missing from z and order; topFirst lists the IDs from the topmost layer down.
    struct Case {
        const char *name;
        QList<std::int32_t> ids;
        QSet<std::int32_t> overlays, transitions;
        std::optional<std::int32_t> background;
        QHash<std::int32_t, double> z;
        QHash<std::int32_t, qint64> order;
        QList<std::int32_t> topFirst;
    };
    // In the first row track 4 leads as an overlay, track 3 with z 5 beats track 2 with z 0, and
    // track 1 stays last as the background. Among equal z values the lower order lies on top, and
    // among equal orders the lower ID. In the second row track 1 therefore precedes the transition
    // tracks 2 and 3, with order 3 against 4 and 5.
    const Case cases[] = {
        {"overlay on top, background at the bottom", {1, 2, 3, 4}, {4}, {}, 1, {{2, 0}, {3, 5}}, {{1, 9}, {2, 0}, {3, 3}, {4, 7}},
         {4, 3, 2, 1}},
        {"equal z falls back to order, not bucket", {1, 2, 3}, {}, {2, 3}, std::nullopt, {{1, 0}, {2, 0}, {3, 0}},
         {{1, 3}, {2, 4}, {3, 5}}, {1, 2, 3}},
        {"equal order falls back to the ID", {5, 2, 9}, {}, {}, std::nullopt, {{5, 1}, {2, 1}, {9, 1}}, {{5, 0}, {2, 0}, {9, 0}},
         {2, 5, 9}},
        {"no z and no order: ranks of the IDs", {7, 3}, {}, {}, std::nullopt, {}, {}, {3, 7}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto contexts = ordering::layeringContexts(test.ids, test.overlays, test.transitions, test.background, test.z, test.order);
        // The sort gets bare IDs and finds their z, order and bucket here, so each sorted ID needs
        // its context in the map.
        QHash<std::int32_t, ordering::TrackLayeringContext> byID;
        for (const auto &context : contexts)
            byID.insert(context.trackID, context);
        // A copy, because the sort works in place and the case is const.
        QList<std::int32_t> sorted = test.ids;
        ordering::sortTopFirst(sorted, byID);
        EXPECT_EQ(sorted, test.topFirst);
    }

    // With no z values at all: overlays at 1000, the background at −1000, the others at 0; a track
    // that is both a transition track and the background is a transition track.
    const auto contexts = ordering::layeringContexts({1, 2, 3, 4}, {1}, {4}, 4, {}, {});
    // Contexts come back in the order of the IDs passed in, so index 0 is track 1 and index 3 is
    // track 4.
    EXPECT_EQ(contexts[0].resolvedTrackZ, 1000);
    EXPECT_EQ(contexts[1].resolvedTrackZ, 0);
    EXPECT_EQ(contexts[3].bucket, ordering::LayerBucket::transition);
    const auto background = ordering::layeringContexts({1}, {}, {}, 1, {}, {});
    EXPECT_EQ(background[0].resolvedTrackZ, -1000);
    EXPECT_EQ(background[0].bucketPriorityTopFirst, 2);
    // Raw values outside the known buckets give no bucket. The raw value is not the stacking
    // priority: the background is raw value 3 but has priority 2.
    EXPECT_FALSE(ordering::layerBucket(-1));
    EXPECT_EQ(ordering::layerBucket(3), ordering::LayerBucket::background);
}

} // namespace
} // namespace quorvel
