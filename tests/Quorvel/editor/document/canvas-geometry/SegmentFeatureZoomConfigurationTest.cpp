/*
 * Checks when a segment has a feature zoom and what level, rectangle and transform that zoom gives
 * at a time. SegmentFeatureZoomConfiguration::make decides from the segment's fields whether there
 * is a zoom at all and returns an empty optional if not. Two modes are covered: a level mode,
 * which needs a zoom duration, and a rectangle mode, which falls back to the whole segment. Times
 * come in two kinds, local to the segment or on the timeline, and the segment starts at 10 so that
 * mixing them up shows.
 */
#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace quorvel;

namespace {

// No zoom field is set here, so each test adds just the ones it is about.
SegmentModel zoomingVideo()
{
    SegmentModel segment;
    segment.type = AssetModelType::video;
    segment.targetStart = 10;
    segment.duration = 1;
    return segment;
}

void expectCropRect(const SegmentCropRect &actual, const SegmentCropRect &expected)
{
    EXPECT_NEAR(actual.minX, expected.minX, 1e-12);
    EXPECT_NEAR(actual.minY, expected.minY, 1e-12);
    EXPECT_NEAR(actual.maxX, expected.maxX, 1e-12);
    EXPECT_NEAR(actual.maxY, expected.maxY, 1e-12);
}

TEST(SegmentFeatureZoom, WhichSegmentsZoom)
{
    struct Case {
        const char *name;
        std::function<void(SegmentModel &)> setup;
        bool zooms;
    };
    // Each setup edits a fresh video of one second. Rectangles within a small tolerance of the
    // full frame count as no zoom, which is why a minX of 0.00005 is refused.
    const std::vector<Case> cases = {
        {"level zoom", [](SegmentModel &s) { s.zoomDuration = 2; s.zoomLevelEnd = 2; }, true},
        {"level zoom without a duration", [](SegmentModel &s) { s.zoomLevelEnd = 2; }, false},
        {"levels at or below 1", [](SegmentModel &s) { s.zoomDuration = 2; s.zoomLevelStart = 0.5; s.zoomLevelEnd = 0.8; }, false},
        {"image", [](SegmentModel &s) { s.type = AssetModelType::image; s.zoomDuration = 2; s.zoomLevelEnd = 2; }, false},
        {"text with a rect", [](SegmentModel &s) { s.type = AssetModelType::text; s.zoomRectStart = SegmentCropRect{0.25, 0.25, 0.75, 0.75}; }, false},
        {"rect zoom without a duration", [](SegmentModel &s) { s.zoomRectStart = SegmentCropRect{0.25, 0.25, 0.75, 0.75}; }, true},
        {"identity rects", [](SegmentModel &s) { s.zoomRectStart = SegmentCropRect{0.00005, 0, 1, 1}; }, false},
        {"rect zoom over an empty segment", [](SegmentModel &s) { s.duration = 0; s.zoomRectEnd = SegmentCropRect{0, 0, 0.5, 0.5}; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment = zoomingVideo();
        c.setup(segment);
        EXPECT_EQ(SegmentFeatureZoomConfiguration::make(segment).has_value(), c.zooms);
    }
}

TEST(SegmentFeatureZoom, LevelModeRunsOverTheClippedDuration)
{
    SegmentModel segment = zoomingVideo();
    segment.zoomDuration = 2;
    segment.zoomLevelEnd = 2;
    const auto config = SegmentFeatureZoomConfiguration::make(segment);
    ASSERT_TRUE(config);
    // The zoom asks for 2 seconds but the segment lasts 1, so the effective duration is min(2, 1)
    // = 1 and the end level is reached when the segment ends.
    EXPECT_EQ(config->effectiveDuration, 1);
    // featureZoomLevel takes local time and clamps it: 0.5 of the way from 1 to 2 is 1.5, while 3
    // and -1 give the end and start levels.
    EXPECT_DOUBLE_EQ(featureZoomLevel(segment, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(featureZoomLevel(segment, 3), 2);
    EXPECT_DOUBLE_EQ(featureZoomLevel(segment, -1), 1);
    // The configuration's zoomLevel takes timeline time instead: 10.5 - 10 = 0.5.
    EXPECT_DOUBLE_EQ(config->zoomLevel(10.5), 1.5);

    const SegmentTransformModel zoomed = transformWithFeatureZoom(segment, 0.5);
    EXPECT_DOUBLE_EQ(zoomed.scaleX, 1.5);
    EXPECT_DOUBLE_EQ(zoomed.transformX, 0);

    // featureZoomScale only reports levels that visibly differ from 1.
    segment.zoomLevelEnd = 1.000001;
    // Halfway to 1.000001 the level is 1.0000005, too close to 1 to report; halfway to 1.02 it is
    // 1.01, which is reported.
    EXPECT_FALSE(featureZoomScale(segment, 10.5));
    segment.zoomLevelEnd = 1.02;
    EXPECT_TRUE(featureZoomScale(segment, 10.5));
    EXPECT_FALSE(featureZoomScale(SegmentModel{}, 10.5));
}

TEST(SegmentFeatureZoom, EasingCurvesAtHalfway)
{
    struct Case {
        const char *name;
        ZoomVelocity velocity;
        double time, level;
    };
    // With levels 1 to 2 the expected level is 1 plus the eased progress. Quadratic gives 0.5² =
    // 0.25; easeInOut follows 3t² - 2t³, so a quarter gives 0.1875 - 0.03125 = 0.15625. The
    // quarter case is needed because at halfway easeInOut cannot be told from linear.
    const Case cases[] = {
        {"linear", ZoomVelocity::linear, 0.5, 1.5},
        {"quadratic", ZoomVelocity::quadratic, 0.5, 1.25},
        {"easeInOut", ZoomVelocity::easeInOut, 0.5, 1.5},
        {"easeInOut at a quarter", ZoomVelocity::easeInOut, 0.25, 1.15625},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SegmentModel segment = zoomingVideo();
        segment.zoomDuration = 1;
        segment.zoomLevelEnd = 2;
        segment.zoomVelocity = c.velocity;
        EXPECT_DOUBLE_EQ(featureZoomLevel(segment, c.time), c.level);
    }
}

TEST(SegmentFeatureZoom, RectMode)
{
    SegmentModel segment = zoomingVideo();
    segment.duration = 4;
    segment.zoomRectStart = SegmentCropRect{0.25, 0.25, 0.75, 0.75};
    auto config = SegmentFeatureZoomConfiguration::make(segment);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->effectiveDuration, 4); // no zoom duration: the whole segment
    // zoomRect takes local time, unlike zoomLevel. The unset end rectangle comes from the end
    // level, here the full frame.
    expectCropRect(config->zoomRect(4), SegmentCropRect{0, 0, 1, 1});
    expectCropRect(config->zoomRect(2), SegmentCropRect{0.125, 0.125, 0.875, 0.875});

    segment.zoomLevelEnd = 4;
    config = SegmentFeatureZoomConfiguration::make(segment);
    // End level 4 makes a centred end rectangle 1/4 wide, 0.5 ± 0.125. Local time 10 is past the
    // end and is clamped to it.
    expectCropRect(config->zoomRect(10), SegmentCropRect{0.375, 0.375, 0.625, 0.625});
    EXPECT_DOUBLE_EQ(config->zoomLevel(10 + 4), 4);

    // The lower-right quarter fills the frame: the segment moves left and up and doubles.
    segment.zoomRectStart = SegmentCropRect{0.5, 0.5, 1, 1};
    config = SegmentFeatureZoomConfiguration::make(segment);
    // The rectangle's centre, 0.75, lies 0.25 from the frame's centre; doubled, that is half a
    // frame, written as 1 in the transform, with positive y pointing up.
    const SegmentTransformModel moved = config->applied(SegmentTransformModel{}, 0);
    EXPECT_DOUBLE_EQ(moved.transformX, -1);
    EXPECT_DOUBLE_EQ(moved.transformY, 1);
    EXPECT_DOUBLE_EQ(moved.scaleX, 2);
    EXPECT_DOUBLE_EQ(moved.scaleY, 2);

    // A zero-width rectangle counts as a hundredth.
    segment.zoomRectStart = SegmentCropRect{0.5, 0, 0.5, 1};
    config = SegmentFeatureZoomConfiguration::make(segment);
    // The floor of 0.01 keeps the division finite: 1 / 0.01 = 100.
    EXPECT_NEAR(config->applied(SegmentTransformModel{}, 0).scaleX, 100, 1e-9);
    EXPECT_NEAR(config->zoomLevel(10), 100, 1e-9);
}

} // namespace
