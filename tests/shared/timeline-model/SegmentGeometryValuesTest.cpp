/*
 * Checks the small value types behind a segment's picture: how a crop rectangle is widened and
 * kept inside the frame, which JSON keys and spellings are accepted, and how coordinates and zoom
 * curves are computed. Each test stands alone and shares no state with the others.
 */
#include "shared/timeline-model/SegmentGeometryValues.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(SegmentCropRect, ClampedToTheMinimumSpan)
{
    // Edges are first limited to 0 and 1, then a side that is too short or inverted is rebuilt
    // around its centre, then shifted inside. For 0.998 to 1 the centre is 0.999, giving 0.994 to
    // 1.004, which moves down by 0.004 to 0.99 and 1.
    const struct {
        const char *name;
        SegmentCropRect input;
        double span;
        SegmentCropRect expected;
    } cases[] = {
        {"narrow widened around its centre", {0.5, 0.2, 0.5, 0.8}, 0.01, {0.495, 0.2, 0.505, 0.8}},
        {"pushed back inside", {0.998, 0, 1, 1}, 0.01, {0.99, 0, 1, 1}},
        {"inverted", {0.8, 0, 0.2, 1}, 0.01, {0.495, 0, 0.505, 1}},
        {"out of range clamped first", {-0.5, 0, 1.5, 1}, 0.01, {0, 0, 1, 1}},
        {"exactly the span is left alone", {0.25, 0, 0.5, 1}, 0.25, {0.25, 0, 0.5, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentCropRect result = c.input.clamped(c.span);
        EXPECT_NEAR(result.minX, c.expected.minX, 1e-12);
        EXPECT_NEAR(result.maxX, c.expected.maxX, 1e-12);
        EXPECT_NEAR(result.minY, c.expected.minY, 1e-12);
        EXPECT_NEAR(result.maxY, c.expected.maxY, 1e-12);
    }
    // The tolerance is exclusive: an edge off by 0.00009 still counts as full, one off by 0.0001
    // does not.
    EXPECT_TRUE((SegmentCropRect{0.00009, 0, 0.99991, 1}).isFullFrame());
    EXPECT_FALSE((SegmentCropRect{0.0001, 0, 1, 1}).isFullFrame());
}

TEST(SegmentGeometryValues, Coding)
{
    // Missing keys take their defaults, but a key holding the wrong type throws rather than
    // falling back.
    EXPECT_EQ(coding::decodeValue<ChromaKeyConfig>(nlohmann::json::object()), ChromaKeyConfig{});
    const auto partial = coding::decodeValue<ChromaKeyConfig>(nlohmann::json::parse(R"({"tolerance":0.7})"));
    EXPECT_EQ(partial.tolerance, 0.7);
    EXPECT_EQ(partial.keyColor, QStringLiteral("#00FF00"));
    EXPECT_THROW(coding::decodeValue<ChromaKeyConfig>(nlohmann::json::parse(R"({"key_color":1})")), coding::DecodingError);

    // The transform has no such defaults: losing one of its six keys makes decoding fail.
    nlohmann::json transform = coding::encodeValue(SegmentTransformModel{});
    EXPECT_EQ(transform.size(), 6u);
    transform.erase("alpha");
    EXPECT_THROW(coding::decodeValue<SegmentTransformModel>(transform), coding::DecodingError);

    const SegmentCropRect crop{0.1, 0.2, 0.9, 0.8};
    EXPECT_EQ(coding::encodeValue(crop), nlohmann::json::parse(R"({"x_min":0.1,"y_min":0.2,"x_max":0.9,"y_max":0.8})"));
    EXPECT_EQ(coding::decodeValue<SegmentCropRect>(coding::encodeValue(crop)), crop);

    // The coded spelling is the accepted one; the enumerator's own spelling and a different case
    // are both refused.
    EXPECT_EQ(coding::decodeValue<ZoomVelocity>(nlohmann::json("ease_in_out")), ZoomVelocity::easeInOut);
    EXPECT_THROW(coding::decodeValue<ZoomVelocity>(nlohmann::json("easeInOut")), coding::DecodingError);
    EXPECT_THROW(coding::decodeValue<VideoLayoutPreset>(nlohmann::json("Full")), coding::DecodingError);
}

TEST(SegmentGeometryValues, ConversionsAndCurves)
{
    // Transform coordinates have 0 at the centre and the vertical axis pointing up, while
    // positions run from 0 at the top. Thus a transform of 1 maps to position 0, and position 0.25
    // maps back to 0.5.
    EXPECT_EQ(TransformCoordinateSpace::positionX(0), 0.5);
    EXPECT_EQ(TransformCoordinateSpace::positionY(1), 0);
    EXPECT_EQ(TransformCoordinateSpace::transformY(0.25), 0.5);
    // Applying the legacy conversion twice must return exactly the starting value.
    EXPECT_EQ(TransformCoordinateSpace::legacyY(TransformCoordinateSpace::legacyY(0.3)), 0.3);
    EXPECT_EQ(zoomCurveValue(ZoomVelocity::linear, 0.5), 0.5);
    EXPECT_EQ(zoomCurveValue(ZoomVelocity::quadratic, 0.5), 0.25);
    EXPECT_EQ(zoomCurveValue(ZoomVelocity::easeInOut, 0.5), 0.5);
    // At 0.5 the eased curve equals the linear one, so a second point is needed to tell them
    // apart: 3 × 0.0625 − 2 × 0.015625 = 0.15625.
    EXPECT_EQ(zoomCurveValue(ZoomVelocity::easeInOut, 0.25), 0.15625);
}

} // namespace
