/*
 * Follows clip effects from the choice of what is active at a time, through the drawing order, to
 * the rendered picture. activeEffects filters the list by time window and drops effects too short
 * or too weak to show, then orders the rest by start. render draws them over a CIImage, and
 * applying does the same for a QImage while keeping its size and pixel ratio. Seeds, burst counts
 * and glitch bands are tested directly. Where nothing is drawn, several tests ask for the very
 * same image back, not just equal pixels.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectUtils.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"

#include <algorithm>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The type goes into the model and into its parameters, and the two have to agree: a renderer
// handed parameters of another type returns its input. The default id is random, so tests that
// compare two shake or glitch renders pass a fixed one.
ClipEffectModel clipEffect(ClipEffectType type, double start, double duration, double strength = 0.8,
                           QUuid id = QUuid::createUuid())
{
    ClipEffectModel effect;
    effect.id = id;
    effect.type = type;
    effect.startTime = start;
    effect.duration = duration;
    effect.parameters = {type, strength};
    return effect;
}

// Gives list indices in the order of drawing: {1, 2, 0} means that effects[1] is drawn first and
// effects[0] last, on top.
std::vector<int> drawingOrder(const QList<ClipEffectModel> &effects, double time)
{
    std::vector<int> order;
    for (const auto &active : ClipEffectPipeline::activeEffects(effects, time))
        order.push_back(active.originalIndex);
    return order;
}

// A new effect type has to be added here by hand, or the tests that loop over this array will pass
// it by.
const ClipEffectType allClipEffectTypes[] = {ClipEffectType::pulse, ClipEffectType::glitchBurst, ClipEffectType::shake,
                                             ClipEffectType::zoomPunch, ClipEffectType::flash};

} // namespace

TEST(ClipEffectPipeline, AWindowIncludesBothEndsWhereTheFrameIsUntouched)
{
    const CIImage frame = patternImage(192, 108);
    for (ClipEffectType type : allClipEffectTypes) {
        SCOPED_TRACE(displayName(type).toStdString());
        const QList<ClipEffectModel> effects{clipEffect(type, 1.0, 0.5)};
        const struct {
            double time;
            bool active;
        } times[] = {{0.99, false}, {1.0, true}, {1.2, true}, {1.5, true}, {1.51, false}, {std::nan(""), false}};
        for (const auto &t : times)
            EXPECT_EQ(ClipEffectPipeline::activeEffects(effects, t.time).size(), t.active ? 1u : 0u) << t.time;
        const QRectF rect(0, 0, 192, 108);
        // At 1.0 and 1.5 the effect counts as active, yet it must leave the pixels exactly as they
        // were, so that it starts and ends without a jump.
        EXPECT_EQ(maxDifference(ClipEffectPipeline::render(effects, frame, rect, 1.0), frame), 0);
        EXPECT_EQ(maxDifference(ClipEffectPipeline::render(effects, frame, rect, 1.5), frame), 0);
        const CIImage middle = ClipEffectPipeline::render(effects, frame, std::nullopt, 1.12);
        EXPECT_EQ(middle.extent(), frame.extent());
        EXPECT_GT(meanDifference(middle, frame), 0.002);
    }
}

TEST(ClipEffectPipeline, EmptyEffectsAreNeverActiveAndNegativeStartsBeginAtZero)
{
    // A negative start moves to zero and keeps its full duration: -0.4 with 0.5 s runs from 0 to
    // 0.5, not to 0.1. The 0.0001 s case is asked at 0.00005, inside its window, so it is the
    // length that rules it out.
    const struct {
        const char *name;
        ClipEffectModel effect;
        double time;
        bool active;
    } cases[] = {
        {"negative start, at zero", clipEffect(ClipEffectType::flash, -0.4, 0.5), 0.0, true},
        {"negative start, at its duration", clipEffect(ClipEffectType::flash, -0.4, 0.5), 0.5, true},
        {"negative start, past its duration", clipEffect(ClipEffectType::flash, -0.4, 0.5), 0.51, false},
        {"duration 0.0001", clipEffect(ClipEffectType::flash, 0, 0.0001), 0.00005, false},
        {"negative duration", clipEffect(ClipEffectType::flash, 0, -1), 0, false},
        {"strength 0.0001", clipEffect(ClipEffectType::flash, 0, 1, 0.0001), 0.5, false},
        {"negative strength", clipEffect(ClipEffectType::flash, 0, 1, -3), 0.5, false},
        {"not-a-number duration", clipEffect(ClipEffectType::flash, 0, std::nan("")), 0.5, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClipEffectPipeline::activeEffects({c.effect}, c.time).size(), c.active ? 1u : 0u);
    }
    // A strength above 1 draws as 1.
    const CIImage frame = patternImage(96, 54);
    // Shake derives its movement from the id, so both renders share one; otherwise they would
    // differ for a reason other than strength.
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(maxDifference(ClipEffectPipeline::render({clipEffect(ClipEffectType::shake, 0, 1, 7, id)}, frame, std::nullopt, 0.3),
                            ClipEffectPipeline::render({clipEffect(ClipEffectType::shake, 0, 1, 1, id)}, frame, std::nullopt, 0.3)),
              0);
}

TEST(ClipEffectPipeline, StartsWithinATenThousandthFormOneRunDrawnInListOrder)
{
    // Starts of 0, 0.00008 and 0.00016 s placed at every order of the list indices: the
    // neighbouring starts lie within 0.0001 s, so the three form one run, drawn by index.
    const double starts[] = {0, 0.00008, 0.00016};
    // next_permutation stops after the last order in sequence, so it has to begin from the sorted
    // one to visit all six.
    std::array<int, 3> places{0, 1, 2};
    do {
        QList<ClipEffectModel> effects(3);
        // places[k] is the list index given to starts[k]. With {2, 0, 1} a plain sort by start
        // would draw 2, 0, 1, but the run is drawn 0, 1, 2. A pairwise comparison with a tolerance
        // is no valid sort order here: 0 and 0.00016 each match 0.00008 but not each other.
        for (int k = 0; k < 3; ++k)
            effects[qsizetype(places[size_t(k)])] = clipEffect(ClipEffectType::pulse, starts[k], 1);
        SCOPED_TRACE(::testing::PrintToString(places));
        EXPECT_EQ(drawingOrder(effects, 0.5), (std::vector<int>{0, 1, 2}));
    } while (std::next_permutation(places.begin(), places.end()));

    // In "two runs", indices 1 and 3 start near 0.1 and indices 2 and 0 near 0.3. The earlier run
    // comes first, and inside each run the lower index leads, which gives 1, 3, 0, 2.
    const struct {
        const char *name;
        std::vector<double> starts; // by list index
        std::vector<int> order;
    } cases[] = {
        {"earlier start first whatever the list order", {0.3, 0.1, 0.2}, {1, 2, 0}},
        {"a run, then a later start", {0.5, 0.00008, 0}, {1, 2, 0}},
        {"two runs", {0.30005, 0.1, 0.3, 0.10002}, {1, 3, 0, 2}},
        {"just beyond the tolerance", {0.00011, 0}, {1, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<ClipEffectModel> effects;
        for (double start : c.starts)
            effects.append(clipEffect(ClipEffectType::flash, start, 1));
        EXPECT_EQ(drawingOrder(effects, 0.6), c.order);
    }
}

TEST(ClipEffectPipeline, ShakeAndGlitchComeFromTheEffectIdAlone)
{
    const CIImage frame = patternImage(192, 108);
    // Fixed ids keep the difference measured below the same from run to run; random ones could now
    // and then land under the threshold.
    const QUuid first = QUuid::fromString(QStringLiteral("{6F1C2D3E-4B5A-4978-8695-A4B3C2D1E0F9}"));
    const QUuid second = QUuid::fromString(QStringLiteral("{0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9}"));
    for (ClipEffectType type : {ClipEffectType::shake, ClipEffectType::glitchBurst}) {
        SCOPED_TRACE(displayName(type).toStdString());
        auto drawn = [&](const QUuid &id) {
            return ClipEffectPipeline::render({clipEffect(type, 0, 0.5, 0.9, id)}, frame, std::nullopt, 0.05);
        };
        EXPECT_EQ(maxDifference(drawn(first), drawn(first)), 0);
        EXPECT_GT(meanDifference(drawn(first), drawn(second)), 0.0005);
    }
    EXPECT_EQ(ClipEffectUtils::seed(first), ClipEffectUtils::seed(first));
    EXPECT_NE(ClipEffectUtils::seed(first), ClipEffectUtils::seed(second));
}

TEST(ClipEffectPipeline, GlitchBurstsCountAndPlaceTheirBursts)
{
    // The count stays between 2 and 6 whatever the length: -1 s still gets 2 and 30 s gets no more
    // than 6.
    const struct {
        double duration;
        int bursts;
    } counts[] = {{0.5, 5}, {0.2, 2}, {1, 6}, {0.1, 2}, {0.35, 3}, {30, 6}, {-1, 2}};
    for (const auto &c : counts)
        EXPECT_EQ(ClipEffectUtils::burstCount(c.duration), c.bursts) << c.duration;
    // Progress 1.0 must not open a sixth burst. The expected 0.9995 fits progress held to 0.9999:
    // times 5 that is 4.9995, so burst 4 at 0.9995. Likewise 0.41 * 5 = 2.05 lies in burst 2.
    const auto [lastBurst, within] = ClipEffectUtils::burstPosition(5, 1.0);
    EXPECT_EQ(lastBurst, 4);
    EXPECT_NEAR(within, 0.9995, 1e-9);
    EXPECT_EQ(ClipEffectUtils::burstPosition(5, -2).first, 0);
    EXPECT_EQ(ClipEffectUtils::burstPosition(5, 0.41).first, 2);
    const auto bands = ClipEffectUtils::glitchBands(12345, 14);
    ASSERT_EQ(bands.size(), 14u);
    for (const auto &band : bands) {
        EXPECT_GE(band.centerY, 0.18);
        EXPECT_LE(band.centerY, 0.82);
        EXPECT_GE(band.height, 0.14);
        EXPECT_LE(band.height, 0.32);
        EXPECT_LE(std::abs(band.horizontalOffsetScale), 0.72);
    }
    EXPECT_NE(ClipEffectUtils::glitchBands(12345 + ClipEffectUtils::gamma, 14)[0].centerY, bands[0].centerY);
}

TEST(ClipEffectPipeline, EveryRendererDrawsOnlyItsOwnTypeWithinTheRectangle)
{
    const CIImage frame = patternImage(192, 108);
    const QRectF rect(10, 6, 160, 90);
    for (ClipEffectType type : allClipEffectTypes) {
        SCOPED_TRACE(displayName(type).toStdString());
        const auto &renderer = *ClipEffectDefinition::definition(type).ciRenderer;
        EXPECT_EQ(ClipEffectDefinition::definition(type).type, type);
        ClipEffectRenderRequest request{frame, QUuid::createUuid(), 0.12, 0.06, 0.5, rect, {type, 0.8}};
        const CIImage drawn = renderer.render(request);
        EXPECT_EQ(drawn.extent(), CIImage::pixelRect(rect));
        EXPECT_GT(meanDifference(drawn, frame.cropped(rect)), 0.002);
        // Any type but the renderer's own will do; flash serves for the others and pulse stands in
        // for flash itself.
        const ClipEffectType other = type == ClipEffectType::flash ? ClipEffectType::pulse : ClipEffectType::flash;
        request.parameters = {other, 0.8};
        // The mismatch returns the whole frame, not one cropped to the rectangle.
        EXPECT_TRUE(renderer.render(request).isSameImage(frame));
    }
}

TEST(ClipEffectPipeline, StillImagesKeepTheirSizeAndAreLeftAloneWhenNothingCanShow)
{
    QImage still = patternImage(320, 180).toQImage();
    still.setDevicePixelRatio(2);
    const QList<ClipEffectModel> nothingVisible{clipEffect(ClipEffectType::flash, 0, 0.00005),
                                                clipEffect(ClipEffectType::pulse, 0, 1, 0)};
    // Equal cache keys mean that the QImage still shares its data, so no conversion or copy took
    // place.
    EXPECT_EQ(ClipEffectPipeline::applying(still, nothingVisible, 0.5).cacheKey(), still.cacheKey());

    const QList<ClipEffectModel> later{clipEffect(ClipEffectType::flash, 5, 1)};
    const QImage untouched = ClipEffectPipeline::applying(still, later, 0.5);
    EXPECT_EQ(untouched.size(), still.size());
    EXPECT_EQ(untouched.devicePixelRatio(), 2);
    // Here only the pixels are promised, not the same image or format, so both sides are converted
    // to one format before comparing.
    EXPECT_EQ(untouched.convertToFormat(QImage::Format_RGBA8888), still.convertToFormat(QImage::Format_RGBA8888));

    const QImage flashed = ClipEffectPipeline::applying(still, later, 5.1);
    EXPECT_EQ(flashed.size(), still.size());
    EXPECT_EQ(flashed.devicePixelRatio(), 2);
    EXPECT_GT(qGray(flashed.pixel(160, 90)), qGray(still.pixel(160, 90)));
}

TEST(ClipEffectPipeline, NoActiveEffectHandsBackTheVeryImage)
{
    const CIImage frame = patternImage(64, 36);
    // The small rectangle matters: with no effect active the frame must come back uncropped.
    EXPECT_TRUE(ClipEffectPipeline::render({}, frame, QRectF(0, 0, 10, 10), 0).isSameImage(frame));
    EXPECT_TRUE(ClipEffectPipeline::render({clipEffect(ClipEffectType::zoomPunch, 2, 1)}, frame, std::nullopt, 0.5)
                    .isSameImage(frame));
}
