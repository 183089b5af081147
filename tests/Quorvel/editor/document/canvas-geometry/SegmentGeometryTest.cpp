/*
 * Checks how SegmentGeometry places a segment in a portrait draft and derives rectangles, crops,
 * transforms, zoom and overflow from that place. The tests go through SegmentGeometry::make, which
 * fills the inputs from the segment's fields and repairs values out of range, and then query the
 * finished geometry with a target size or a time. Calls that cannot give a result, such as a
 * transform for a source without width, return an empty optional.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

const QSizeF portrait(1080, 1920);

// The segment covers seconds 1 to 3, so a query at 1.5 falls inside it.
SegmentModel segmentOf(AssetModelType type)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.targetStart = 1;
    segment.duration = 2;
    return segment;
}

TEST(SegmentGeometry, FullFrameAndSlots)
{
    const SegmentGeometry full = SegmentGeometry::make(segmentOf(AssetModelType::video), nullptr, {}, {}, {}, portrait);
    EXPECT_EQ(full.canonicalRect(), QRectF(0, 0, 1080, 1920));
    EXPECT_EQ(full.normalizedRect(), QRectF(0, 0, 1, 1));
    // The canonical rectangle is in draft units and is scaled to the target, here by 0.5. With the
    // flag set, the target size is ignored and the canonical rectangle comes back as it is.
    EXPECT_EQ(full.renderRect({540, 960}, false, std::nullopt), QRectF(0, 0, 540, 960));
    EXPECT_EQ(full.renderRect({1, 1}, true, std::nullopt), full.canonicalRect());

    SegmentModel quad = segmentOf(AssetModelType::video);
    quad.layoutPreset = VideoLayoutPreset::bottomRightQuad;
    const SegmentGeometry inQuad = SegmentGeometry::make(quad, nullptr, {}, {}, {}, portrait);
    // The slot is the lower right quarter of the draft: it starts at 1080 / 2 and 1920 / 2 and has
    // those same sizes.
    EXPECT_EQ(inQuad.canonicalRect(), QRectF(540, 960, 540, 960));
    quad.fitMode = VideoFitMode::native;
    // Native fit does without the slot even though the layout preset is still set on the segment.
    EXPECT_FALSE(SegmentGeometry::make(quad, nullptr, {}, {}, {}, portrait).inputs().slot);
}

TEST(SegmentGeometry, ConvenienceDefaults)
{
    struct Case {
        const char *name;
        AssetModelType type;
        double zIndex;
    };
    for (const Case &c : {Case{"audio", AssetModelType::audio, -1}, Case{"video", AssetModelType::video, 0},
                          Case{"sticker", AssetModelType::sticker, 1}}) {
        SCOPED_TRACE(c.name);
        // Without an explicit z-index the segment's type decides it: audio goes below video, and a
        // sticker above.
        EXPECT_EQ(SegmentGeometry::make(segmentOf(c.type), nullptr, {}, {}, {}, portrait).inputs().zIndex, c.zIndex);
    }
    SegmentModel text = segmentOf(AssetModelType::text);
    text.fontSize.reset();
    text.borderWidth = -2;
    auto inputs = SegmentGeometry::make(text, nullptr, {}, {}, {}, portrait).inputs();
    // A missing font size becomes 54, a size below 1 is raised to 1 and a negative border becomes
    // 0, so later text sizing starts from usable numbers.
    EXPECT_EQ(inputs.textFontSize, 54);
    EXPECT_EQ(inputs.textBorderWidth, 0);
    text.fontSize = 0.5;
    EXPECT_EQ(SegmentGeometry::make(text, nullptr, {}, {}, {}, portrait).inputs().textFontSize, 1);

    SegmentModel video = segmentOf(AssetModelType::video);
    video.targetStart = std::numeric_limits<double>::infinity();
    // An infinite start turns the whole range into {0, 0}, dropping the duration of 2 as well. A
    // negative duration keeps the start and makes the range empty there.
    EXPECT_EQ(SegmentGeometry::make(video, nullptr, {}, {}, {}, portrait).inputs().timeRange, (SegmentTimelineWindow{0, 0}));
    video.targetStart = 3;
    video.duration = -1;
    EXPECT_EQ(SegmentGeometry::make(video, nullptr, {}, {}, {}, portrait).inputs().timeRange, (SegmentTimelineWindow{3, 3}));
}

TEST(SegmentGeometry, NativeContentSizeOverride)
{
    SegmentModel image = segmentOf(AssetModelType::image);
    image.fitMode = VideoFitMode::native;
    image.cropRect = SegmentCropRect{0.25, 0.25, 0.75, 0.75};
    image.transform.scaleX = image.transform.scaleY = 0.5;
    AssetModel asset;
    asset.intrinsicWidth = 4000;
    asset.intrinsicHeight = 3000;
    // The native size is the asset's size times the cropped share times the scale: 4000 × 0.5 ×
    // 0.5 = 1000 and 3000 × 0.5 × 0.5 = 750. Without an asset, or with one of its sides unknown,
    // there is no override.
    EXPECT_EQ(SegmentGeometry::contentSizeOverride(image, &asset), QSizeF(1000, 750));
    EXPECT_FALSE(SegmentGeometry::contentSizeOverride(image, nullptr));
    asset.intrinsicHeight.reset();
    EXPECT_FALSE(SegmentGeometry::contentSizeOverride(image, &asset));
}

TEST(SegmentGeometry, AffineTransformFitAndFill)
{
    const SegmentGeometry full = SegmentGeometry::make(segmentOf(AssetModelType::video), nullptr, {}, {}, {}, portrait);
    const auto fit = full.affineTransform(QTransform(), VideoFitMode::fit, {}, {}, {1920, 1080}, portrait);
    ASSERT_TRUE(fit);
    // Fit takes the smaller of 1080 / 1920 and 1920 / 1080. The picture is then 1080 × 0.5625 =
    // 607.5 high, and half the rest, (1920 - 607.5) / 2 = 656.25, is the offset that centres it.
    EXPECT_DOUBLE_EQ(fit->m11(), 0.5625);
    EXPECT_DOUBLE_EQ(fit->m22(), 0.5625);
    EXPECT_DOUBLE_EQ(fit->dy(), 656.25);
    const auto fill = full.affineTransform(QTransform(), VideoFitMode::fill, {}, {}, {1920, 1080}, portrait);
    // Fill takes the larger ratio, so the picture is wider than the draft and its offset is
    // negative, cutting the same amount off both sides.
    EXPECT_DOUBLE_EQ(fill->m11(), 1920.0 / 1080);
    EXPECT_DOUBLE_EQ(fill->dx(), (1080 - 1920 * (1920.0 / 1080)) / 2);

    // Rotation below 1e-5 rad adds nothing; above it turns about the content's centre.
    SegmentModel turned = segmentOf(AssetModelType::video);
    // Rotation is given in degrees: 0.0005 is about 8.7e-6 rad, just under the threshold.
    turned.transform.rotation = 0.0005;
    EXPECT_EQ(SegmentGeometry::make(turned, nullptr, {}, {}, {}, portrait)
                  .affineTransform(QTransform(), VideoFitMode::stretch, {}, {}, portrait, portrait),
              QTransform());
    turned.transform.rotation = 90;
    const auto quarter = SegmentGeometry::make(turned, nullptr, {}, {}, {}, portrait)
                             .affineTransform(QTransform(), VideoFitMode::stretch, {}, {}, portrait, portrait);
    // The centre is the one point a turn about it leaves in place, so a turn about any other point
    // would move it and fail here. The tolerance allows for rounding in sine and cosine.
    const QPointF centre = quarter->map(QPointF(540, 960));
    EXPECT_NEAR(centre.x(), 540, 1e-9);
    EXPECT_NEAR(centre.y(), 960, 1e-9);
    EXPECT_FALSE(full.affineTransform(QTransform(), VideoFitMode::fit, {}, {}, {0, 1080}, portrait));
}

TEST(SegmentGeometry, EffectiveCropRect)
{
    SegmentModel turned = segmentOf(AssetModelType::video);
    turned.transform.rotation = 90;
    const SegmentGeometry geometry = SegmentGeometry::make(turned, nullptr, {}, {}, {}, portrait);
    const QSizeF wide(1920, 1080);
    // The band has the draft's shape within the source: (1080 / 1920) / (1920 / 1080) = 0.31640625
    // of the width, with (1 - 0.31640625) / 2 = 0.341796875 left on each side. The segment's
    // quarter turn does not swap the axes. These fractions are exact in binary, so plain equality
    // holds.
    const SegmentCropRect automatic{0.341796875, 0, 0.658203125, 1};
    EXPECT_EQ(geometry.effectiveCropRect(VideoFitMode::fill, std::nullopt, wide, portrait), automatic);
    // Within 1e-4 of the identity counts as no crop, so the automatic band applies.
    EXPECT_EQ(geometry.effectiveCropRect(VideoFitMode::fill, SegmentCropRect{0.00005, 0, 1, 0.99995}, wide, portrait),
              automatic);
    const SegmentCropRect real{0.1, 0.1, 0.9, 0.9};
    // A real crop wins over the automatic band. Fit has no band, as it shows the whole picture.
    EXPECT_EQ(geometry.effectiveCropRect(VideoFitMode::fill, real, wide, portrait), real);
    EXPECT_FALSE(geometry.effectiveCropRect(VideoFitMode::fit, std::nullopt, wide, portrait));
}

TEST(SegmentGeometry, ZoomPlacementAndOverflow)
{
    SegmentModel zooming = segmentOf(AssetModelType::video);
    zooming.zoomDuration = 2;
    zooming.zoomLevelStart = 2;
    zooming.zoomLevelEnd = 2;
    const SegmentGeometry zoomed = SegmentGeometry::make(zooming, nullptr, {}, {}, {}, portrait);
    // Both levels are 2, so the zoom is 2 at any moment: the rectangle doubles about its centre
    // (150, 150) and runs from 50 to 250. Without a time no zoom is applied.
    EXPECT_EQ(zoomed.zoomedRect({100, 100, 100, 100}, 1.5), QRectF(50, 50, 200, 200));
    EXPECT_EQ(zoomed.zoomedRect({100, 100, 100, 100}, std::nullopt), QRectF(100, 100, 100, 100));

    const SegmentGeometry full = SegmentGeometry::make(segmentOf(AssetModelType::video), nullptr, {}, {}, {}, portrait);
    const auto placement = full.renderPlacement(QSizeF(100, 50), std::nullopt, portrait);
    ASSERT_TRUE(placement);
    // Flipping the y axis leaves a rectangle of full height where it was, so both origins agree
    // here.
    EXPECT_EQ(placement->renderRectTopLeft, placement->renderRectBottomLeft);
    EXPECT_EQ(placement->overlayRectTopLeft, QRectF(490, 935, 100, 50));
    // An overlay without width loses only its own rectangle; the placement itself is still made.
    EXPECT_FALSE(full.renderPlacement(QSizeF(0, 100), std::nullopt, portrait)->overlayRectTopLeft);

    SegmentModel big = segmentOf(AssetModelType::video);
    big.transform.scaleX = big.transform.scaleY = 2;
    const SegmentGeometry oversized = SegmentGeometry::make(big, nullptr, {}, {}, {}, portrait);
    using Edge = SegmentOverflowInfo::Edge;
    // The list is compared with its order, so the edges must come as top, left, right, bottom.
    // Doubled about its centre, the segment passes the draft on all four sides.
    EXPECT_EQ(oversized.overflowInfo(portrait, false).overflowEdges,
              (QList<Edge>{Edge::top, Edge::left, Edge::right, Edge::bottom}));
    EXPECT_TRUE(oversized.overflowInfo({0, 0}, false).overflowEdges.isEmpty());
    EXPECT_EQ(scaleRect({1, 2, 3, 4}, {0, 10}, {10, 10}), QRectF());
}

} // namespace
