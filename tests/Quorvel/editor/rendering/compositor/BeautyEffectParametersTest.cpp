/*
 * Checks the numbers behind the face retouching effects, first as pure calculations and then on
 * pictures. The early tests feed fixed intensities, eye outlines and landmark points to free
 * functions and compare the results with figures worked out by hand. The auto-tune tests then
 * follow the path from measurements to proposed intensities: one fills in the measurements
 * directly, the other has them taken from a grey image and from a photograph. Both halves share
 * the 0.23 expected for a flat face, so a change to that rule shows up in two tests.
 */
#include "Quorvel/editor/rendering/compositor/BeautyAutoTune.h"
#include "Quorvel/editor/rendering/compositor/BeautyEffects.h"
#include "Quorvel/editor/rendering/compositor/EyeBagReduction.h"
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "tests/Quorvel/editor/rendering/compositor/BeautyTestSupport.h"

using namespace quorvel;
using namespace quorvel::beauty;
using namespace quorvel::testing;
using BeautyType = BeautyFilterModel::BeautyEffectType;

TEST(BeautyEffectParametersTest, NumbersOfTheFourEffects)
{
    // EXPECT_DOUBLE_EQ allows a difference of four representable steps, while EXPECT_NEAR with
    // 1e-12 leaves a little more room for rounding in values reached through several operations.
    const SkinSmoothingParameters skin = skinSmoothingParameters(1);
    EXPECT_DOUBLE_EQ(skin.strength, 3.8);
    EXPECT_DOUBLE_EQ(skin.maskOpacity, 0.92);
    EXPECT_DOUBLE_EQ(skin.dissolveTime, 0.3);
    EXPECT_NEAR(skin.sharpness, 1.45, 1e-12);

    const SkinToneParameters tone = skinToneParameters(0.4);
    EXPECT_NEAR(tone.strength, 0.7, 1e-12);
    // neutralX is an offset, here 294, which the test adds to 6500. Neighbouring doubles near 6794
    // are about 9e-13 apart, so the 1e-12 used for the other fields would allow barely one
    // rounding step; hence 1e-9.
    EXPECT_NEAR(6500 + tone.neutralX, 6794, 1e-9);
    EXPECT_NEAR(tone.neutralY, 7.7, 1e-12);
    EXPECT_NEAR(tone.brightness, 0.049, 1e-12);
    EXPECT_NEAR(tone.contrast, 1.049, 1e-12);
    EXPECT_NEAR(tone.saturation, 1.056, 1e-12);

    // tintTime is optional: empty at intensity 0.25, but holding 0.5 at full intensity, where it
    // is dereferenced below.
    EXPECT_FALSE(teethWhiteningParameters(0.25).tintTime);
    const TeethWhiteningParameters teeth = teethWhiteningParameters(1);
    EXPECT_DOUBLE_EQ(*teeth.tintTime, 0.5);
    EXPECT_DOUBLE_EQ(teeth.maskOpacity, 1);

    const EyeBrighteningParameters eyes = eyeBrighteningParameters(1);
    EXPECT_DOUBLE_EQ(eyes.strength, 4.5);
    EXPECT_NEAR(eyes.exposure, 1.575, 1e-12);
    EXPECT_NEAR(eyes.maskOpacity, 0.81, 1e-12);

    // Negative intensities clamp every strength to 0.
    EXPECT_EQ(skinSmoothingParameters(-1).strength, 0);
    EXPECT_EQ(skinToneParameters(-1).strength, 0);
    EXPECT_EQ(teethWhiteningParameters(-1).strength, 0);
    EXPECT_EQ(eyeBrighteningParameters(-1).strength, 0);
    EXPECT_EQ(eyeBagParameters(-1).strength, 0);
}

TEST(BeautyEffectParametersTest, EyeBagPassesAtTwoIntensities)
{
    // The three smoothing passes switch on with intensity. At 0.2 just the first runs; at 1 all of
    // them do, with opacity falling from pass to pass (0.98, 0.85, 0.75).
    const EyeBagParameters light = eyeBagParameters(0.2);
    EXPECT_NEAR(light.strength, 1.2, 1e-12);
    EXPECT_TRUE(light.smoothing[0].runs);
    EXPECT_FALSE(light.smoothing[1].runs);
    EXPECT_FALSE(light.smoothing[2].runs);
    EXPECT_NEAR(light.smoothing[0].blurFactor, 0.44, 1e-12);
    EXPECT_NEAR(light.smoothing[0].opacity, 0.48, 1e-12);

    const EyeBagParameters full = eyeBagParameters(1);
    for (const EyeBagPass &pass : full.smoothing)
        EXPECT_TRUE(pass.runs);
    EXPECT_DOUBLE_EQ(full.smoothing[0].opacity, 0.98);
    EXPECT_NEAR(full.smoothing[1].opacity, 0.85, 1e-12);
    EXPECT_NEAR(full.smoothing[2].opacity, 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(full.sharpness, 0.05);
    EXPECT_DOUBLE_EQ(full.evenTime, 0.2);
    EXPECT_DOUBLE_EQ(full.darkEvenTime, 0.35);
    EXPECT_NEAR(full.liftExposure, 0.72, 1e-12);
    EXPECT_NEAR(full.darkLiftExposure, 0.72, 1e-12);
    EXPECT_DOUBLE_EQ(full.darkEvenOpacity, 0.55);
    EXPECT_DOUBLE_EQ(full.darkLiftOpacity, 0.45);
}

TEST(BeautyEffectParametersTest, UnderEyeEllipseDepthFollowsTheOutline)
{
    // An eye 40 × 10 pixels at y 100…110 in a 400 × 400 frame.
    const QList<QPointF> eye{QPointF(0.25, 0.2625), QPointF(0.35, 0.2625), QPointF(0.3, 0.275), QPointF(0.3, 0.25)};
    // The eye is given in normalised coordinates, but the contour points are in pixels of the 400
    // × 400 frame, both with y pointing up. A contour y below 100 therefore lies under the eye.
    struct Case {
        const char *name;
        QList<QPointF> contour;
        double depth;
    } cases[] = {
        {"no outline under the eye", {}, 12},                         // min(15, 1.2 × 10)
        {"outline far below", {QPointF(120, 20)}, 15},                 // min(15, 0.8 × 80)
        {"outline close below", {QPointF(120, 92)}, 6.4},              // max(0.8 × 8, 6)
        {"outline very close", {QPointF(120, 99)}, 6},                 // at least 0.6 × 10
        {"outline beside, not under", {QPointF(10, 60)}, 12},
    };
    // The point at (120, 20) is 80 below the eye, and 0.8 × 80 = 64 is cut to 15. At (120, 99) the
    // gap is 1, and 0.8 is raised to 6. The point at x = 10 lies outside the eye's span of 100 to
    // 140, so the depth is the same 12 as with no contour.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto ellipse = underEyeEllipse(eye, c.contour, 400, 400, 1);
        ASSERT_TRUE(ellipse);
        const QRectF box = ellipse->boundingRect();
        EXPECT_NEAR(box.height(), c.depth, 1e-6);
        // QRectF::bottom() is the larger y, which in y-up coordinates is the ellipse's upper edge.
        // It must touch the eye's lower edge at 100, so a depth of 12 covers y 88 to 100. The
        // width stays 1.6 × 40 = 64 whatever the depth.
        EXPECT_NEAR(box.bottom(), 100, 1e-6);
        EXPECT_NEAR(box.width(), 64, 1e-6);
    }
    // The first two eye points share y = 0.2625, so they span no height, and no ellipse is
    // returned.
    EXPECT_FALSE(underEyeEllipse(eye.mid(0, 2), {}, 400, 400, 1));
}

TEST(BeautyEffectParametersTest, LandmarkTableMapsTheModelsRegions)
{
    // Point i at (i, 2i) in a 100 × 200 picture (y down).
    QList<QPointF> points;
    // Each point has its own coordinates, so a region that starts at the wrong index or is
    // reordered fails. Point 36, for example, is (36, 72) in pixels and becomes (0.36, 0.64) after
    // scaling and flipping y.
    for (int i = 0; i < 68; ++i)
        points.append(QPointF(i, 2 * i));
    const auto face = FaceLandmarks::geometry(points, QRectF(10, 20, 50, 100), QSizeF(100, 200));
    ASSERT_TRUE(face);
    struct Case {
        const char *name;
        QList<QPointF> list;
        int first, count;
    } cases[] = {
        {"jaw as face contour", face->faceContour, 0, 17},
        {"right eye", face->rightEye, 36, 6},
        {"left eye", face->leftEye, 42, 6},
        {"outer lips", face->outerLips, 48, 12},
        {"inner lips", face->innerLips, 60, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must stop the test on a mismatch, because the loop below indexes the list up to count.
        ASSERT_EQ(c.list.size(), c.count);
        for (int k = 0; k < c.count; ++k) {
            const int i = c.first + k;
            EXPECT_DOUBLE_EQ(c.list[k].x(), i / 100.0);
            EXPECT_DOUBLE_EQ(c.list[k].y(), 1 - 2.0 * i / 200.0);
        }
    }
    EXPECT_DOUBLE_EQ(face->boundingBox.x(), 0.1);
    // The box's origin is its lower edge once y is flipped, so the calculation starts from the
    // rectangle's bottom, 120, and not its top, 20.
    EXPECT_DOUBLE_EQ(face->boundingBox.y(), 0.4); // 1 − (20 + 100) / 200
    EXPECT_DOUBLE_EQ(face->boundingBox.width(), 0.5);
    EXPECT_DOUBLE_EQ(face->boundingBox.height(), 0.5);
    EXPECT_FALSE(FaceLandmarks::geometry(points.mid(0, 67), QRectF(), QSizeF(100, 200)));
}

TEST(BeautyEffectParametersTest, AutoTuneFromMeasurements)
{
    // Looks a proposal up by type, so these cases don't depend on list order. A missing type gives
    // -1, which no expected value matches.
    auto value = [](const BeautyProposals &proposals, BeautyType type) {
        for (const auto &[t, v] : proposals)
            if (t == type)
                return v;
        return -1.0;
    };
    // Sets faceLuma alone; the "no mouth box" and "no under-eye box" cases rely on the other
    // measurements keeping their defaults.
    BeautyAutoTune::Measurements flat;
    flat.faceLuma = 0.5;
    BeautyAutoTune::Measurements textured = flat;
    textured.texture = 0.08;
    textured.variance = 0.05;
    // 0.35 is exactly 0.7 of the face's 0.5, and scaling by 0.5 adds no rounding error, so this
    // case sits right on the threshold and must give 0.2. At 0.36 the ratio is 0.72 and the
    // proposal jumps to 0.35.
    BeautyAutoTune::Measurements mouthAtSeventy = flat;
    mouthAtSeventy.mouthLuma = 0.35;
    BeautyAutoTune::Measurements brightMouth = flat;
    brightMouth.mouthLuma = 0.36;
    BeautyAutoTune::Measurements darkUnderEyes = flat;
    darkUnderEyes.underEyeLuma = 0.45;
    BeautyAutoTune::Measurements evenEyes = flat;
    evenEyes.eyeLumas = std::pair(0.5, 0.5);
    BeautyAutoTune::Measurements darkEyes = flat;
    darkEyes.eyeLumas = std::pair(0.425, 0.425);
    struct Case {
        const char *name;
        BeautyAutoTune::Measurements measured;
        BeautyType type;
        double expected;
    } cases[] = {
        {"flat face smoothing", flat, BeautyType::skinSmoothing, 0.23},
        {"flat face tone", flat, BeautyType::skinToneCorrection, 0.23},
        {"textured skin capped", textured, BeautyType::skinSmoothing, 0.55},
        {"uneven skin capped", textured, BeautyType::skinToneCorrection, 0.5},
        {"mouth at exactly 0.7 of the face", mouthAtSeventy, BeautyType::teethWhitening, 0.2},
        {"brighter mouth", brightMouth, BeautyType::teethWhitening, 0.35},
        {"no mouth box", flat, BeautyType::teethWhitening, 0.28},
        {"under-eye 10 % darker", darkUnderEyes, BeautyType::eyeBagReduction, 0.35 + 0.25 * 0.07 / 0.09},
        {"no under-eye box", flat, BeautyType::eyeBagReduction, 0.35},
        {"eyes as bright as the face", evenEyes, BeautyType::eyeBrightening, 0.32},
        {"eyes 15 % darker", darkEyes, BeautyType::eyeBrightening, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(value(BeautyAutoTune::proposals(c.measured), c.type), c.expected, 1e-9);
    }
    // The order is part of the contract: the next test reads the first two proposals by index.
    const BeautyProposals order = BeautyAutoTune::proposals(flat);
    ASSERT_EQ(order.size(), 5);
    EXPECT_EQ(order[0].first, BeautyType::skinSmoothing);
    EXPECT_EQ(order[1].first, BeautyType::skinToneCorrection);
    EXPECT_EQ(order[2].first, BeautyType::eyeBagReduction);
    EXPECT_EQ(order[3].first, BeautyType::teethWhitening);
    EXPECT_EQ(order[4].first, BeautyType::eyeBrightening);
}

// Measured on pictures: a flat grey face has no texture and no unevenness; a face whose outline
// has too few points gets the default list; a frame without a face gets nothing.
TEST(BeautyEffectParametersTest, AutoTuneMeasuresFramesAndTheRealFace)
{
    // The contour covers pixels 40 to 160 of a uniform image, so the measured result must equal
    // the flat case computed from hand-set values.
    const CIImage grey = CIImage::color(0.5, 0.5, 0.5, 1).cropped(QRectF(0, 0, 200, 200));
    FaceGeometry face;
    face.faceContour = {QPointF(0.2, 0.8), QPointF(0.8, 0.8), QPointF(0.8, 0.2), QPointF(0.2, 0.2)};
    const BeautyProposals flat = BeautyAutoTune::measure(grey, face);
    EXPECT_NEAR(flat[0].second, 0.23, 1e-6);
    EXPECT_NEAR(flat[1].second, 0.23, 1e-6);

    face.faceContour.resize(2);
    EXPECT_EQ(BeautyAutoTune::measure(grey, face), BeautyAutoTune::defaultProposals());

    FaceBeautyPipeline pipeline;
    // Unlike measure, which is handed a face, the pipeline has to find one itself, and returns
    // nothing for plain grey.
    EXPECT_FALSE(pipeline.measureEffect(grey));
    const auto real = pipeline.measureEffect(CIImage::fromQImage(beautyPhoto()));
    ASSERT_TRUE(real);
    ASSERT_EQ(real->size(), 5);
    // Differing from the defaults shows that the photograph was really measured and did not end in
    // the fallback used for a contour with too few points.
    EXPECT_NE(*real, BeautyAutoTune::defaultProposals());
    for (const auto &[type, intensity] : *real) {
        EXPECT_GE(intensity, 0.2);
        EXPECT_LE(intensity, 0.65);
    }
}
