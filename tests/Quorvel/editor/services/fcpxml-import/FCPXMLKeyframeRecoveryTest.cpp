/*
 * Checks how a clip's keyframed transform turns into zoom spans, through one call whose outcome is
 * a variant: Spans, StaticStart with a finding, or NotAnimated. The tests build a Transform from
 * key(), pass it to run() with a 1920x1080 frame and a ten-second clip unless told otherwise, then
 * take out the alternative they expect. Where a test reads on through std::get_if, the outcome
 * sits in a named local, because the pointer leads into it.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLKeyframeRecovery.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvel;
using namespace quorvel::FCPXMLKeyframeRecovery;
using Transform = FCPXMLImportModel::AdjustTransform;

namespace {

FCPXMLImportModel::TransformKeyframe key(qint64 numerator, qint64 denominator, const char *value, const char *interp = nullptr)
{
    return {{numerator, denominator}, value, interp ? std::optional<QString>(interp) : std::nullopt, std::nullopt};
}

Outcome run(const Transform &transform, double duration = 10, double sourceStart = 0)
{
    return recover(transform, 1920, 1080, "spine[0]/asset-clip", sourceStart, duration, 5);
}

QString droppedDisposition(const Outcome &outcome)
{
    // An empty string stands for another alternative, or for a number of findings other than one,
    // so a match with the expected text also proves that there is a single finding.
    const auto *dropped = std::get_if<StaticStart>(&outcome);
    return dropped && dropped->findings.size() == 1 ? dropped->findings[0].disposition : QString();
}

} // namespace

TEST(FCPXMLKeyframeRecoveryTest, KeyframedZoomBecomesChainedSpans)
{
    Transform zoom;
    // The tracks share no time: scale gives 0 and 10, position gives 5, so the samples are 0, 5
    // and 10, which makes two spans. A lone "2" scales both axes; at scale 2 the middle half of
    // the frame is visible, hence the edges 0.25 and 0.75.
    zoom.scaleKeyframes = {key(0, 1, "1 1", "linear"), key(10, 1, "2")};
    zoom.positionKeyframes = {key(5, 1, "0 0", "easeOut")};
    const Outcome outcome = run(zoom);
    const auto *spans = std::get_if<Spans>(&outcome);
    ASSERT_TRUE(spans);
    ASSERT_EQ(spans->spans.size(), 2);
    EXPECT_EQ(spans->spans[0].rectStart, SegmentCropRect{});
    EXPECT_DOUBLE_EQ(spans->spans[1].relativeStart, 5);
    EXPECT_NEAR(spans->spans[1].rectEnd.minX, 0.25, 1e-12);
    EXPECT_NEAR(spans->spans[1].rectEnd.maxY, 0.75, 1e-12);
    EXPECT_EQ(spans->spans[0].velocity, ZoomVelocity::easeInOut) << "the position track's interp decides first";
    ASSERT_EQ(spans->findings.size(), 1);
    EXPECT_EQ(spans->findings[0].construct, "adjust-transform keyframes (2 spans)");
    EXPECT_EQ(spans->findings[0].severity, FCPXMLConversionFinding::Severity::info);

    Transform single;
    // One keyframe at the start still makes a span, as it runs on to the clip's end. The interp is
    // accepted in capitals.
    single.positionKeyframes = {key(0, 1, "10 5", "LINEAR")};
    const Outcome singleOutcome = run(single);
    const auto *one = std::get_if<Spans>(&singleOutcome);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->spans.size(), 1);
    EXPECT_TRUE(one->findings.isEmpty());
}

TEST(FCPXMLKeyframeRecoveryTest, WhatCannotBeCarriedOverIsOneDroppedFinding)
{
    Transform rotation;
    rotation.rotationKeyframes = {key(0, 1, "10")};
    // The missing duration is judged before the rotation: the same track over ten seconds gets the
    // rotation text.
    EXPECT_EQ(droppedDisposition(run(rotation, 0)), "Clip has no positive duration; animation dropped, static start value kept.");
    rotation.positionKeyframes = {key(0, 1, "1 1")};
    EXPECT_EQ(droppedDisposition(run(rotation)), "qrvyml cannot animate rotation; the rotation value at clip start was kept as static.");

    Transform letters;
    letters.positionKeyframes = {key(0, 1, "abc"), key(1, 1, "12 abc 7")};
    EXPECT_EQ(droppedDisposition(run(letters)),
              "Keyframe values could not be parsed as numeric vectors; animation dropped, static start value kept.");

    Transform zeroScale;
    zeroScale.scaleKeyframes = {key(3, 1, "0 0")};
    EXPECT_EQ(droppedDisposition(run(zeroScale)),
              "A keyframe sample had a non-positive scale and cannot be a viewport rect; animation dropped, static start value kept.");

    EXPECT_TRUE(std::holds_alternative<NotAnimated>(run(Transform{})));
    Transform tiny;
    tiny.positionKeyframes = {key(0, 1, "1 1")};
    // 0.4 ms is positive, so this is not the dropped case of zero length, yet it is too short to
    // hold a span.
    EXPECT_TRUE(std::holds_alternative<NotAnimated>(run(tiny, 0.0004)));
}

TEST(FCPXMLKeyframeRecoveryTest, SpanLimitAndHostileTimes)
{
    const auto withInnerKeyframes = [](int count) {
        Transform transform;
        for (int i = 1; i <= count; ++i)
            transform.positionKeyframes.append(key(i, 1000, "1 1"));
        return transform;
    };
    // 255 inner keyframes and the clip's two ends are 257 samples, so 256 spans, just the limit;
    // one keyframe more gives 258 samples and is refused.
    const Outcome largestOutcome = run(withInnerKeyframes(255), 1);
    const auto *largest = std::get_if<Spans>(&largestOutcome);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->spans.size(), maximumSpans);
    const Outcome tooMany = run(withInnerKeyframes(256), 1);
    ASSERT_TRUE(std::holds_alternative<StaticStart>(tooMany));
    EXPECT_EQ(std::get<StaticStart>(tooMany).findings[0].construct, "adjust-transform keyframes (258 samples)");
    EXPECT_TRUE(droppedDisposition(tooMany).startsWith("More than 256 keyframe spans"));

    // 0/0 is NaN, n/0 infinite, a huge count overflows no integer: none of them stops the recovery.
    Transform hostile;
    hostile.positionKeyframes = {key(0, 0, "1 1"), key(1, 0, "2 2"), key(-1, 0, "3 3"),
                                 key(std::numeric_limits<qint64>::max(), 1, "4 4"), key(-5, 1, "0 0"), key(-6, 1, "0 0")};
    const Outcome outcome = run(hostile);
    const auto *spans = std::get_if<Spans>(&outcome);
    ASSERT_TRUE(spans);
    EXPECT_EQ(spans->spans.size(), 1) << "everything clamps onto the clip's two ends";
}
