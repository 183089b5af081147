/*
 * Pins the geometry that places a segment on the canvas: from a layout preset to its slot, from
 * position and scale to a rectangle in that slot, from content to its letterboxed fit, and to the
 * crop of a rotated fill. The functions under test get plain values, so the tests share no state
 * and need no order. Degenerate sizes stand beside the ordinary cases and expect an empty
 * rectangle or no result.
 */
#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Compares field by field so that a failure names the coordinate. The tolerance is four units in
// the last place, which around 0 is practically exact.
void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

SegmentModel video(std::optional<VideoLayoutPreset> preset, std::optional<VideoFitMode> fit = std::nullopt)
{
    SegmentModel segment;
    segment.type = AssetModelType::video;
    segment.layoutPreset = preset;
    segment.fitMode = fit;
    return segment;
}

TEST(CanvasRects, LayoutSlots)
{
    const QSizeF portrait(1080, 1920);
    expectRect(layoutPresetSlot(VideoLayoutPreset::bottomRightQuad, portrait), {540, 960, 540, 960});
    expectRect(layoutPresetSlot(VideoLayoutPreset::rightHalf, portrait), {540, 0, 540, 1920});
    expectRect(layoutPresetSlot(VideoLayoutPreset::bottomHalf, portrait), {0, 960, 1080, 960});
    expectRect(layoutPresetSlot(VideoLayoutPreset::full, QSizeF(0, 1920)), {});

    EXPECT_EQ(layoutSlotRect(video(VideoLayoutPreset::bottomRightQuad), portrait), QRectF(540, 960, 540, 960));
    // Without a preset the slot is the whole canvas, but the native fit and a text segment have no
    // slot even with a preset set.
    EXPECT_EQ(layoutSlotRect(video(std::nullopt), portrait), QRectF(0, 0, 1080, 1920));
    EXPECT_FALSE(layoutSlotRect(video(VideoLayoutPreset::leftHalf, VideoFitMode::native), portrait));
    SegmentModel text = video(VideoLayoutPreset::leftHalf);
    text.type = AssetModelType::text;
    EXPECT_FALSE(layoutSlotRect(text, portrait));
}

TEST(CanvasRects, CanvasRectTopLeft)
{
    struct Case {
        const char *name;
        std::optional<QSizeF> override;
        double tx, ty, sx, sy;
        QSizeF slot;
        QPointF origin;
        QRectF expected;
    };
    // The rectangle is centred on a point of the slot: tx 0 is the middle and 1 the right edge,
    // while ty 1 is the top edge, so ty counts upwards. At half scale 540 x 960 shrinks to 270 x
    // 480 around (270, 480), which puts the corner at (135, 240). A 0 in the override leaves that
    // dimension to the scale: 300 x 0 keeps the height of 1000 * 0.5 = 500.
    const Case cases[] = {
        {"full frame", std::nullopt, 0, 0, 1, 1, {1080, 1920}, {}, {0, 0, 1080, 1920}},
        {"half scale", std::nullopt, 0, 0, 0.5, 0.5, {540, 960}, {}, {135, 240, 270, 480}},
        {"quad slot", std::nullopt, 0, 0, 1, 1, {540, 960}, {540, 960}, {540, 960, 540, 960}},
        {"right edge and top edge", std::nullopt, 1, 1, 0, 0, {100, 100}, {}, {100, 0, 0, 0}},
        {"negative scale is zero", std::nullopt, 0, 0, -1, 1, {100, 100}, {}, {50, 0, 0, 100}},
        {"override width only", QSizeF(300, 0), 0, 0, 1, 0.5, {1000, 1000}, {}, {350, 250, 300, 500}},
        {"override replaces scale", QSizeF(300, 200), 0, 0, 2, 2, {1000, 1000}, {}, {350, 400, 300, 200}},
        {"empty slot", std::nullopt, 0, 0, 1, 1, {0, 100}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(canvasRectTopLeft(c.override, c.tx, c.ty, c.sx, c.sy, c.slot, c.origin), c.expected);
    }
}

TEST(CanvasRects, AspectFitAndFittedPoints)
{
    // The smaller of the two ratios decides: 400 / 1920 gives a height of 225, and the remaining
    // 175 is split into 87.5 above and below.
    expectRect(aspectFitRect({1920, 1080}, {400, 400}), {0, 87.5, 400, 225});
    expectRect(aspectFitRect({1080, 1920}, {400, 400}), {87.5, 0, 225, 400});
    expectRect(aspectFitRect({1920, 1080}, {0, 300}), {0, 0, 0, 300});
    expectRect(aspectFitRect({16, 9}, {1600, 900}), {0, 0, 1600, 900});

    // Left of the letterboxed content lands on its left edge; below it on its bottom edge.
    const QPointF left = normalizedPointInFittedContent({-10, 200}, {1920, 1080}, {400, 400});
    EXPECT_DOUBLE_EQ(left.x(), 0);
    EXPECT_DOUBLE_EQ(left.y(), 0.5);
    EXPECT_DOUBLE_EQ(normalizedPointInFittedContent({100, 399}, {1920, 1080}, {400, 400}).y(), 1);
    // This direction does not clamp: 1.5 lands at 425, beyond the 400 high container, while the
    // inverse above stops at 0 and 1.
    const QPointF back = pointInFittedContent({0.25, 1.5}, {1920, 1080}, {400, 400});
    EXPECT_DOUBLE_EQ(back.x(), 100);
    EXPECT_DOUBLE_EQ(back.y(), 87.5 + 225 * 1.5);
}

TEST(CanvasRects, PresetRectsScaleIntoTheCanvas)
{
    expectRect(presetRect(VideoLayoutPreset::bottomRightQuad, {540, 960}, {1080, 1920}), {270, 480, 270, 480});
    expectRect(presetRect(VideoLayoutPreset::leftHalf, {540, 960}, {1080, 1920}), {0, 0, 270, 960});
    expectRect(presetRect(VideoLayoutPreset::topHalf, {540, 960}, {0, 0}), {});
}

TEST(CanvasRects, RotatedFillCrop)
{
    struct Case {
        const char *name;
        VideoFitMode fit;
        QSizeF source;
        QRectF slot;
        double degrees;
        std::optional<SegmentCropRect> expected;
    };
    const QRectF portrait(0, 0, 1080, 1920);
    // The crop is in fractions of the source, centred, and has the slot's aspect. For 1920 x 1080
    // in a 1080 x 1920 slot the kept width is 1080 * 1080 / 1920 = 607.5, or 0.31640625 of the
    // source, which leaves 0.341796875 on either side.
    const Case cases[] = {
        {"wide source turned", VideoFitMode::fill, {1920, 1080}, portrait, 90, SegmentCropRect{0.341796875, 0, 0.658203125, 1}},
        {"tall source in wide slot", VideoFitMode::fill, {1080, 1920}, {0, 0, 1920, 1080}, 90,
         SegmentCropRect{0, 0.341796875, 1, 0.658203125}},
        {"unrotated", VideoFitMode::fill, {1920, 1080}, portrait, 0, std::nullopt},
        {"below the rotation threshold", VideoFitMode::fill, {1920, 1080}, portrait, 1e-4, std::nullopt},
        {"fit mode", VideoFitMode::fit, {1920, 1080}, portrait, 90, std::nullopt},
        {"same aspect", VideoFitMode::fill, {1080, 1920}, portrait, 45, std::nullopt},
        {"empty source", VideoFitMode::fill, {0, 1080}, portrait, 90, std::nullopt},
        {"NaN rotation", VideoFitMode::fill, {1920, 1080}, portrait, std::nan(""), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SegmentCropRect> crop = rotatedFillCropRect(c.fit, c.source, c.slot, c.degrees);
        // ASSERT ends the test on a mismatch, so c.expected is known to hold a value when the
        // block below dereferences it.
        ASSERT_EQ(crop.has_value(), c.expected.has_value());
        if (crop) {
            EXPECT_DOUBLE_EQ(crop->minX, c.expected->minX);
            EXPECT_DOUBLE_EQ(crop->minY, c.expected->minY);
            EXPECT_DOUBLE_EQ(crop->maxX, c.expected->maxX);
            EXPECT_DOUBLE_EQ(crop->maxY, c.expected->maxY);
        }
    }
}

} // namespace
