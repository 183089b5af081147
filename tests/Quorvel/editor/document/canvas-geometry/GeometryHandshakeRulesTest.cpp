/*
 * Checks the arithmetic rules that turn a segment's time range, centre and text sizes into the
 * values a renderer is handed. Tables of literal cases go straight into free functions, with no
 * segment or geometry built first, so a failure points at the rule itself. An empty optional
 * stands for a refusal. In the window table the result of effectiveHandshakeWindow is passed on to
 * handshakeSamplingTime, so the two are checked as one chain.
 */
#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakeRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;

namespace {

TEST(GeometryHandshakeRules, WindowsAndSamplingTimes)
{
    const SegmentTimelineWindow segment{2, 5};
    struct Case {
        const char *name;
        SegmentTimelineWindow range;
        std::optional<SegmentTimelineWindow> request;
        std::optional<SegmentTimelineWindow> window;
        std::optional<double> time;
    };
    // The window is the overlap of range and request, touching ends included: {2, 5} with {4, 9}
    // gives max(2, 4) = 4 and min(5, 9) = 5. An overlap that is a single point still counts and
    // yields a sampling time.
    const Case cases[] = {
        {"no request: whole range, not sampled", segment, std::nullopt, segment, std::nullopt},
        {"zero-length range sampled at its start", {3, 3}, std::nullopt, SegmentTimelineWindow{3, 3}, 3.0},
        {"request ending at the start touches", segment, SegmentTimelineWindow{0, 2}, SegmentTimelineWindow{2, 2}, 2.0},
        {"a microsecond after the end misses", segment, SegmentTimelineWindow{5.000001, 6}, std::nullopt, std::nullopt},
        {"overlap is intersected", segment, SegmentTimelineWindow{4, 9}, SegmentTimelineWindow{4, 5}, std::nullopt},
        {"width 1e-6 is an instant", {0, 10}, SegmentTimelineWindow{1, 1 + 1e-6}, SegmentTimelineWindow{1, 1 + 1e-6}, 1.0},
        {"width 2e-6 is not", {0, 10}, SegmentTimelineWindow{1, 1 + 2e-6}, SegmentTimelineWindow{1, 1 + 2e-6}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SegmentTimelineWindow> window = effectiveHandshakeWindow(c.range, c.request);
        EXPECT_EQ(window, c.window);
        if (window) {
            EXPECT_EQ(handshakeSamplingTime(*window), c.time);
        }
    }
}

TEST(GeometryHandshakeRules, FFmpegCentresRoundHalfAwayFromZero)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        QPointF center;
        std::optional<QString> x, y;
    };
    // Both coordinates must be finite and fit a signed 64-bit integer once rounded, or neither
    // expression is made. That range is lopsided: -2^63 belongs to it, while 2^63 is one above its
    // maximum, though a double holds both exactly.
    const Case cases[] = {
        {"half up", {640.5, 360}, "641-w/2", "360-h/2"},
        {"99.5", {99.5, 0.4}, "100-w/2", "0-h/2"},
        {"negative half", {-0.5, -2.5}, "-1-w/2", "-3-h/2"},
        {"NaN centre", {nan, 10}, std::nullopt, std::nullopt},
        {"infinite centre", {10, -inf}, std::nullopt, std::nullopt},
        {"beyond 64 bits", {1e19, 0}, std::nullopt, std::nullopt},
        {"2^63 itself", {9223372036854775808.0, 0}, std::nullopt, std::nullopt},
        {"-2^63 fits", {-9223372036854775808.0, 0}, "-9223372036854775808-w/2", "0-h/2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto expressions = ffmpegOverlayExpressions(c.center, "w", "h");
        ASSERT_EQ(expressions.has_value(), c.x.has_value());
        if (expressions) {
            // Rounding goes by magnitude, so -2.5 becomes -3, where floor(x + 0.5) would give -2.
            EXPECT_EQ(expressions->x, *c.x);
            EXPECT_EQ(expressions->y, *c.y);
        }
    }
}

TEST(GeometryHandshakeRules, CanvasTextScaleAndBorderMultiplier)
{
    struct Case {
        const char *name;
        double fontSize;
        std::optional<double> border;
        std::optional<double> targetHeight;
        double rendererScale;
        double expectedFont, expectedBorder;
    };
    // Draft height 1920 throughout.
    const Case cases[] = {
        {"half height halves the font", 54, std::nullopt, 960, 1, 27, 0},
        {"border 2 at scale 0.5", 54, 2, 960, 1, 27, 20},
        {"renderer scale 2: multiplier 5", 54, 2, 960, 2, 27, 100},
        {"no target keeps the draft size", 54, 1, std::nullopt, 1, 54, 20},
        {"non-positive border", 54, -3, 960, 2, 27, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The target height scales font and border alike: 54 × 960 / 1920 = 27, and border 2 at
        // half height gives the same 20 as border 1 at draft size. The renderer scale changes the
        // border but leaves the font at 27.
        const CanvasTextScale scale = canvasTextScale(c.fontSize, c.border, 1920, c.targetHeight, c.rendererScale);
        EXPECT_DOUBLE_EQ(scale.fontSize, c.expectedFont);
        EXPECT_DOUBLE_EQ(scale.borderWidth, c.expectedBorder);
    }

    // Continuous across the bands, falling from 8 to 1.
    EXPECT_DOUBLE_EQ(canvasBorderMultiplier(0), 8);
    // Compares each band's end with a point just past it; a jump between neighbouring bands would
    // exceed the tolerance.
    for (double edge : {3.0, 6.0, 8.0, 12.0})
        EXPECT_NEAR(canvasBorderMultiplier(edge), canvasBorderMultiplier(edge + 1e-9), 1e-6) << edge;
    EXPECT_DOUBLE_EQ(canvasBorderMultiplier(15), 1);
    EXPECT_DOUBLE_EQ(canvasBorderMultiplier(40), 1);
}

} // namespace
