/*
 * Runs CanvasSnapping::snap over tables of proposed layer positions and compares the transform and
 * the guide it returns. Transforms count from the centre of the slot, 1 being half its size, with
 * y growing upwards, while rectangles, guides and the threshold are in canvas points. A position
 * near a line moves onto it and reports that line as its guide. When neither axis snaps, both are
 * clamped to the range -1 to 1, unless there is nothing to snap to.
 */
#include "Quorvel/editor/document/canvas-geometry/CanvasSnapping.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// An empty guide means that neither axis may snap; a guide with one empty axis means that only the
// other one did.
struct SnapCase {
    const char *name;
    double proposedX, proposedY;
    QList<QRectF> others;
    QSizeF canvas, draft;
    std::optional<VideoLayoutPreset> preset;
    double expectedX, expectedY;
    std::optional<CanvasSnapGuide> guide;
};

TEST(CanvasSnapping, Snap)
{
    const QSizeF square(1000, 1000);
    // A 100 × 100 point layer; at transform 0 its lines are 450/500/550 on both axes.
    const SnapCase cases[] = {
        {"no other layers leaves even an outside position", 3, 0, {}, square, square, {}, 3, 0, std::nullopt},
        {"no line near: positions clamped", 3, -2, {{0, 0, 10, 10}}, square, square, {}, 1, -1, std::nullopt},
        {"empty rectangles are ignored", 3, 0, {{199, 0, 0, 100}}, square, square, {}, 3, 0, std::nullopt},
        {"left edge 3 points from a right edge", -0.494, 0, {{0, 0, 200, 200}}, square, square, {}, -0.5, 0,
         CanvasSnapGuide{200, std::nullopt}},
        {"5 points is too far", -0.49, 0, {{0, 0, 200, 200}}, square, square, {}, -0.49, 0, std::nullopt},
        {"equal distances: the left edge wins", -0.5, 0, {{0, 0, 198, 10}, {252, 0, 10, 10}}, square, square, {},
         -0.5 - 2.0 / 500, 0, CanvasSnapGuide{198, std::nullopt}},
        {"a strictly closer centre wins", -0.5, 0, {{0, 0, 198, 10}, {251, 0, 10, 10}}, square, square, {},
         -0.5 + 1.0 / 500, 0, CanvasSnapGuide{251, std::nullopt}},
        {"a double draft doubles the pixel threshold", -0.486, 0, {{0, 0, 100, 100}}, {500, 500}, square, {},
         -0.5, 0, CanvasSnapGuide{100, std::nullopt}},
        {"the clamp loses x, y still snaps", 1.002, 0, {{1054.5, 453, 10, 10}}, square, square, {}, 1.002,
         -0.006, CanvasSnapGuide{std::nullopt, 453}},
        {"left half slot measures in quarters of the draft", 0, 0, {{0, 0, 197, 50}}, square, square,
         VideoLayoutPreset::leftHalf, -3.0 / 250, 0, CanvasSnapGuide{197, std::nullopt}},
    };
    // In the row where the clamp loses x, the right edge at 1051 is 3.5 from 1054.5, but moving
    // there needs a transform of 1.009, past the limit of 1. The top edge still moves down from
    // 450 to 453, which is -0.006 because y grows upwards.
    for (const SnapCase &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment;
        segment.type = AssetModelType::video;
        segment.layoutPreset = c.preset;
        SegmentTransformModel proposed;
        proposed.transformX = c.proposedX;
        proposed.transformY = c.proposedY;
        proposed.rotation = 12;
        // The layer measures 100 draft pixels in each row, so 50 points on the 500 point canvas.
        // There, at -0.486, its left edge is at 103.5 points, 3.5 from the line at 100 and within
        // the threshold of 4.
        const auto [transform, guide] =
            CanvasSnapping::snap(segment, proposed, c.others, QSizeF(100, 100) * (c.canvas.width() / 1000),
                                 c.canvas, c.draft, 4);
        EXPECT_NEAR(transform.transformX, c.expectedX, 1e-9);
        EXPECT_NEAR(transform.transformY, c.expectedY, 1e-9);
        // Snapping may move only the position, so the rotation must come back as given.
        EXPECT_EQ(transform.rotation, 12);
        // A mismatch has to stop the test here, as both guides are dereferenced below.
        ASSERT_EQ(guide.has_value(), c.guide.has_value());
        if (guide) {
            ASSERT_EQ(guide->x.has_value(), c.guide->x.has_value());
            ASSERT_EQ(guide->y.has_value(), c.guide->y.has_value());
            if (guide->x) {
                EXPECT_NEAR(*guide->x, *c.guide->x, 1e-9);
            }
            if (guide->y) {
                EXPECT_NEAR(*guide->y, *c.guide->y, 1e-9);
            }
        }
    }
}

TEST(CanvasSnapping, DegenerateSizesChangeNothing)
{
    SegmentModel segment;
    SegmentTransformModel proposed;
    // With usable sizes and no line near, 2 would be clamped to 1. Getting 2 back shows that an
    // empty layer, an empty canvas or a zero threshold skips the clamp as well.
    proposed.transformX = 2;
    const QList<QRectF> others = {{0, 0, 100, 100}};
    for (const auto &[layer, canvas, draft, threshold] :
         {std::tuple{QSizeF(0, 10), QSizeF(100, 100), QSizeF(100, 100), 4.0},
          std::tuple{QSizeF(10, 10), QSizeF(100, 0), QSizeF(100, 100), 4.0},
          std::tuple{QSizeF(10, 10), QSizeF(100, 100), QSizeF(100, 100), 0.0}}) {
        const auto [transform, guide] = CanvasSnapping::snap(segment, proposed, others, layer, canvas, draft, threshold);
        EXPECT_EQ(transform, proposed);
        EXPECT_FALSE(guide);
    }
}

} // namespace
