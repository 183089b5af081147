/*
 * Checks how tracks of segments become the ordered list of packages and canvas layers that are
 * active in a time window. SegmentPlacementPackage::make takes tracks, an optional native size
 * function, an optional filter, a draft size and a window; it keeps the segments that touch the
 * window, builds a geometry for each and sorts them from the lowest layer up. The packages then
 * hand out handshakes, and CanvasLayerPlacement::placements goes all the way to finished layers.
 * Track and segment orders refer to positions in the input, not in the result.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentPlacements.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

const QSizeF draft(1080, 1920);

// A fresh id per clip lets a test tell which clip a package came from, even when clips are
// otherwise alike.
SegmentModel clip(AssetModelType type, double start, double duration)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.targetStart = start;
    segment.duration = duration;
    return segment;
}

TrackRowModel track(double zIndex, QList<SegmentModel> segments)
{
    TrackRowModel row;
    row.id = QUuid::createUuid();
    row.zIndex = zIndex;
    row.segments = std::move(segments);
    return row;
}

TEST(SegmentPlacements, ActivityAndLayering)
{
    const SegmentModel ending = clip(AssetModelType::video, 0, 2);
    const SegmentModel starting = clip(AssetModelType::video, 2, 2);
    const SegmentModel instant = clip(AssetModelType::image, 2, 0);
    const SegmentModel later = clip(AssetModelType::image, 5, 1);
    // The track with z-index 0 is second in the list, so the expected order differs from the
    // list's order. The clip that starts at 5 comes first in its track to show that skipped
    // segments keep their position.
    const QList<TrackRowModel> tracks = {track(1, {later, instant}), track(0, {starting, ending}),
                                         track(1, {clip(AssetModelType::image, 1, 3)})};

    // At the cut both neighbours and the instant are active; equal z-indices keep track order,
    // and within a track the array order wins over start times.
    const auto packages = SegmentPlacementPackage::make(tracks, {}, {}, draft, {2, 2});
    ASSERT_EQ(packages.size(), 4);
    // The z-index 0 track comes first, in array order: the clip starting at 2 stands before the
    // one starting at 0.
    EXPECT_EQ(packages[0].segment.id, starting.id);
    EXPECT_EQ(packages[1].segment.id, ending.id);
    EXPECT_EQ(packages[2].segment.id, instant.id);
    // The clip at 5 is not active, yet it holds position 0, so the instant is at 1.
    EXPECT_EQ(packages[2].segmentOrder, 1);
    EXPECT_EQ(packages[3].trackOrder, 2);
    EXPECT_EQ(packages[0].timeline, (SegmentTimelineWindow{2, 2}));

    // A draft without area or a window with NaN in it gives an empty list instead of packages with
    // broken geometry.
    EXPECT_TRUE(SegmentPlacementPackage::make(tracks, {}, {}, {0, 1920}, {2, 2}).isEmpty());
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(SegmentPlacementPackage::make(tracks, {}, {}, draft, {nan, 2}).isEmpty());
    EXPECT_EQ(SegmentPlacementPackage::make(tracks, {}, segmentTypeFilter(AssetModelType::image), draft, {2, 2}).size(), 2);
}

// The part of the window a segment covers, and which segments a window finds at all.
TEST(SegmentPlacements, WindowsOverOddTimes)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // An empty covered value means that no package is expected. A segment's range is cleaned first
    // and then cut to the window: a start of 3 with duration -2 becomes {3, 3}, not {1, 3}, so the
    // window {2, 2.5} misses it.
    const struct {
        const char *name;
        double start;
        double duration;
        SegmentTimelineWindow window;
        std::optional<SegmentTimelineWindow> covered;
    } cases[] = {
        {"clipped to the window", 5, 5, {4, 6}, SegmentTimelineWindow{5, 6}},
        {"a negative duration is its start", 3, -2, {3, 3}, SegmentTimelineWindow{3, 3}},
        {"a negative duration ends at its start", 3, -2, {2, 2.5}, std::nullopt},
        {"an infinite start lies at 0", infinity, 2, {0, 1}, SegmentTimelineWindow{0, 0}},
        {"an infinite start is nowhere else", infinity, 2, {0.5, 1}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto packages = SegmentPlacementPackage::make({track(0, {clip(AssetModelType::image, c.start, c.duration)})}, {},
                                                            {}, draft, c.window);
        // One segment goes in, so the count shows whether the window found it; the assertion also
        // guards the index below.
        ASSERT_EQ(packages.size(), c.covered ? 1 : 0);
        if (c.covered) {
            EXPECT_EQ(packages[0].timeline, *c.covered);
        }
    }
}

// What each kind of segment brings to its geometry, and a filter that leaves a segment's place alone.
TEST(SegmentPlacements, GeometryInputsBySegmentKind)
{
    // The two videos share a layout preset and differ in fit mode, so the slot can only be lost
    // through the native fit.
    SegmentModel fill = clip(AssetModelType::video, 0, 4);
    fill.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    SegmentModel native = clip(AssetModelType::video, 0, 4);
    native.fitMode = VideoFitMode::native;
    native.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    SegmentModel bare = clip(AssetModelType::text, 0, 4);
    bare.text = QStringLiteral("Hello");
    SegmentModel tiny = bare;
    tiny.id = QUuid::createUuid();
    tiny.fontSize = 0.5;
    tiny.borderWidth = -2;
    SegmentModel sticker = clip(AssetModelType::sticker, 0, 4);
    // The font size is set on purpose, to show that it is not carried into the geometry of a
    // sticker.
    sticker.fontSize = 30;

    const auto packages = SegmentPlacementPackage::make({track(0, {fill, native, bare, tiny, sticker})}, {}, {}, draft, {1, 1});
    ASSERT_EQ(packages.size(), 5);
    const auto inputs = [&](qsizetype i) { return packages[i].geometry->inputs(); };
    EXPECT_EQ(inputs(0).slot, QRectF(540, 960, 540, 960));
    EXPECT_EQ(packages[0].geometry->canonicalRect(), QRectF(540, 960, 540, 960));
    EXPECT_FALSE(inputs(1).slot) << "a native video is measured in the whole draft";
    EXPECT_FALSE(inputs(1).contentSizeOverride) << "no native size without a function";
    EXPECT_EQ(inputs(2).textFontSize, 54.0);
    EXPECT_EQ(inputs(2).textBorderWidth, 0.0);
    EXPECT_TRUE(inputs(2).contentSizeOverride) << "a text is sized by its content";
    // The same repairs as for a single geometry: 0.5 is raised to 1, and -2 becomes 0.
    EXPECT_EQ(inputs(3).textFontSize, 1.0);
    EXPECT_EQ(inputs(3).textBorderWidth, 0.0);
    EXPECT_FALSE(inputs(4).textFontSize) << "a sticker has no text sizing";
    EXPECT_FALSE(inputs(4).textBorderWidth);

    // The filter drops the first clip, and the second must still report position 1, so the orders
    // do not depend on what a caller filters out.
    const SegmentFilter notFirst = [&](const SegmentModel &segment) { return segment.id != fill.id; };
    const auto filtered = SegmentPlacementPackage::make({track(0, {fill, native})}, {}, notFirst, draft, {1, 1});
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered[0].segmentOrder, 1) << "the rejected segment still counts in its track";
}

TEST(SegmentPlacements, NaNZIndicesStillSort)
{
    QList<TrackRowModel> tracks;
    // Comparing with NaN is false both ways, so a plain less-than on z-indices is no valid
    // ordering for a sort. The numbers come first, 0 before 1, and the two NaN tracks follow in
    // track order: 3, 1, 0, 2.
    for (double z : {std::numeric_limits<double>::quiet_NaN(), 1.0, std::numeric_limits<double>::quiet_NaN(), 0.0})
        tracks.append(track(z, {clip(AssetModelType::video, 0, 1)}));
    const auto packages = SegmentPlacementPackage::make(tracks, {}, {}, draft, {0, 1});
    ASSERT_EQ(packages.size(), 4);
    EXPECT_EQ(packages[0].trackOrder, 3);
    EXPECT_EQ(packages[1].trackOrder, 1);
    EXPECT_EQ(packages[2].trackOrder, 0);
    EXPECT_EQ(packages[3].trackOrder, 2);
}

TEST(SegmentPlacements, CanvasLayers)
{
    SegmentModel native = clip(AssetModelType::video, 0, 4);
    native.fitMode = VideoFitMode::native;
    int asked = 0;
    // Counts its calls, so that measuring the same segment more than once on the way to a layer
    // would fail.
    const NativeSizeFunction nativeSize = [&](const SegmentModel &) -> std::optional<QSizeF> {
        ++asked;
        return QSizeF(400, 300);
    };
    const auto layers = CanvasLayerPlacement::placements({track(0, {native})}, nativeSize, {}, draft, {540, 960}, 1, 1);
    ASSERT_EQ(layers.size(), 1);
    EXPECT_EQ(asked, 1);
    // The native 400 × 300 shrinks by 540 / 1080 = 0.5 to 200 × 150 and is centred: (540 - 200) /
    // 2 = 170 and (960 - 150) / 2 = 405.
    EXPECT_EQ(layers[0].handshake.frame, QRectF(170, 405, 200, 150));

    const auto packages = SegmentPlacementPackage::make({track(0, {clip(AssetModelType::video, 0, 4)})}, {}, {}, draft, {1, 1});
    EXPECT_EQ(packages[0].ffmpegHandshake("w", "h", {1280, 720})->xExpression, QStringLiteral("640-w/2"));
}

} // namespace
