/*
 * Draws the compositor's transitions over small made pictures and checks single pixels,
 * whole-picture differences, extents and log lines. Most tests loop over rendererTypes, or over a
 * table of cases, and draw through renderType, which looks the renderer up in the transition's
 * definition. The rest call the wipe, the keyframe curves, the opacity, the radial mask and the
 * channel split directly. The set of available filters and the application log outlast a single
 * draw, so a test that takes a filter out does so within a scope, and one that reads the log
 * resets it first.
 */
#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialGradientMask.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <limits>
#include <set>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Type = TimelineTransitionType;

// The sample points below, such as (40, 20) and (20, 12), are written out for this size, and the
// threshold cases repeat 64 and 36 as plain numbers. A change here has to be carried through to
// them.
constexpr int fixtureWidth = 64;
constexpr int fixtureHeight = 36;
// These two must hold the same numbers as the fixtures below. The share lambda in the last test
// also measures along the line between them.
const CIPixel outgoingColor = rgba(0.8f, 0.2f, 0.1f);
const CIPixel incomingColor = rgba(0.1f, 0.3f, 0.9f);
// Two levels of an 8-bit channel, about 0.0078.
constexpr float colorTolerance = 2.0f / 255.0f;

// Flat colours suit the tests that ask which picture shows at a point, since the answer does not
// depend on where a transition moved or scaled it.
CIImage outgoingFixture() { return solidImage(fixtureWidth, fixtureHeight, 0.8f, 0.2f, 0.1f); }
CIImage incomingFixture() { return solidImage(fixtureWidth, fixtureHeight, 0.1f, 0.3f, 0.9f); }

// Counts through the enumeration by integer, so morph has to stay its last value: a type added
// behind it would be left out of the tests that loop over this list.
std::vector<Type> rendererTypes()
{
    std::vector<Type> types;
    for (int i = 0; i <= int(Type::morph); ++i) {
        // Types without a renderer are skipped because renderType dereferences the renderer
        // unchecked.
        if (TransitionDefinition::definition(Type(i)).ciRenderer)
            types.push_back(Type(i));
    }
    return types;
}

// The type must have a renderer. Callers take it from rendererTypes or name one that is known to
// have it.
CIImage renderType(Type type, const CIImage &from, const CIImage &to, double p, const QRectF &extent)
{
    return TransitionDefinition::definition(type).ciRenderer->render(from, to, p, extent);
}

} // namespace

// Each odd progress is compared with the same renderer's picture at 0 or 1, with no tolerance, so
// the value has to be brought into range before anything is computed from it. Not a number has its
// own row because a clamp made of comparisons lets it through.
TEST(TransitionRenderers, ProgressOutsideZeroToOneDrawsAsTheNearestEnd)
{
    // Patterns are used instead of flat colours so that a shifted, scaled or blurred picture
    // differs from the right one.
    const CIImage from = patternImage(fixtureWidth, fixtureHeight), to = patternImage(fixtureWidth, fixtureHeight, true);
    const QRectF extent(0, 0, fixtureWidth, fixtureHeight);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char *name;
        double given;
        double drawnAs;
    } cases[] = {{"below zero", -0.5, 0},   {"minus infinity", -inf, 0}, {"not a number", std::nan(""), 0},
                 {"above one", 1.7, 1},     {"huge", 1e300, 1},          {"plus infinity", inf, 1}};
    for (Type type : rendererTypes()) {
        SCOPED_TRACE(transitionName(type).toStdString());
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const CIImage given = renderType(type, from, to, c.given, extent);
            EXPECT_EQ(given.extent(), QRect(0, 0, fixtureWidth, fixtureHeight));
            EXPECT_EQ(maxDifference(given, renderType(type, from, to, c.drawnAs, extent)), 0);
        }
    }
}

TEST(TransitionRenderers, TheEndsShowTheOutgoingAndThenTheIncomingPicture)
{
    // The radial reveals keep their soft disc at both ends and are left out here.
    const std::set<Type> softAtTheEnds{Type::pullIn, Type::pullOut};
    const CIImage from = outgoingFixture(), to = incomingFixture();
    const QRectF extent(0, 0, fixtureWidth, fixtureHeight);
    for (Type type : rendererTypes()) {
        if (softAtTheEnds.count(type))
            continue;
        SCOPED_TRACE(transitionName(type).toStdString());
        // Off the centre, where the iris keeps a dot and the clock its wedge at the ends.
        const bool iris = type == Type::irisOpen || type == Type::irisClose;
        // For the iris, (20, 12) lies 12 columns and 6 rows from the centre (32, 18), about 13
        // pixels away. That clears the dot in the middle and also keeps well inside the corners,
        // which a fully open iris does not quite uncover.
        const int x = iris ? 20 : 4, y = iris ? 12 : 4;
        EXPECT_LE(pixelDistance(renderType(type, from, to, 0, extent).pixel(x, y), outgoingColor), colorTolerance);
        EXPECT_LE(pixelDistance(renderType(type, from, to, 1, extent).pixel(x, y), incomingColor), colorTolerance);
    }
}

// Moving both pictures and the extent together must move the result and change nothing else. A
// renderer that measured an edge, a centre or a block grid from zero instead of from the extent's
// corner would fail here.
TEST(TransitionRenderers, AnExtentAwayFromTheOriginIsDrawnExactlyThere)
{
    const CIImage from = patternImage(fixtureWidth, fixtureHeight), to = patternImage(fixtureWidth, fixtureHeight, true);
    const QRectF atOrigin(0, 0, fixtureWidth, fixtureHeight);
    const QRectF away(100, 50, fixtureWidth, fixtureHeight);
    const CIImage movedFrom = from.translated(100, 50), movedTo = to.translated(100, 50);
    for (Type type : rendererTypes()) {
        SCOPED_TRACE(transitionName(type).toStdString());
        // At 0.37 no transition is at an end or at its symmetrical middle, where a misplaced edge
        // could go unnoticed.
        const CIImage result = renderType(type, movedFrom, movedTo, 0.37, away);
        EXPECT_EQ(result.extent(), QRect(100, 50, fixtureWidth, fixtureHeight));
        // The result is moved back first so that the same pixels face each other, and the match
        // has to be exact.
        EXPECT_EQ(maxDifference(result.translated(-100, -50), renderType(type, from, to, 0.37, atOrigin)), 0);
    }
}

TEST(TransitionRenderers, FlashesShowOnlyTheirColourHalfway)
{
    // With a flat outgoing picture the mean colour is the same whichever part of the middle is
    // averaged.
    const CIImage from = outgoingFixture(), to = incomingFixture();
    const QRectF extent(0, 0, fixtureWidth, fixtureHeight);
    const CIImage white = renderType(Type::whiteFlash, from, to, 0.5, extent);
    // The expected colour follows from (0.8, 0.2, 0.1), whose luminance is about 0.32. Pushing
    // each channel half as far again from it gives 0.32 + 1.5 × 0.48 = 1.04, held to 1, then 0.32
    // − 1.5 × 0.12 = 0.14, and 0.32 − 1.5 × 0.22 = −0.01, held to 0.
    const CIImage color = renderType(Type::colorFlash, from, to, 0.5, extent);
    // The colour flash is the outgoing middle's mean colour with its saturation raised by half.
    const CIPixel saturated = rgba(1.0f, 0.14f, 0.0f);
    // Steps of 7 and 9 end exactly on row 35 and column 63, so the borders and corners are sampled
    // too.
    for (int y = 0; y < fixtureHeight; y += 7) {
        for (int x = 0; x < fixtureWidth; x += 9) {
            EXPECT_LE(pixelDistance(white.pixel(x, y), rgba(1, 1, 1)), colorTolerance) << x << "," << y;
            EXPECT_LE(pixelDistance(color.pixel(x, y), saturated), 0.01f) << x << "," << y;
        }
    }
    // Just before halfway a trace of the outgoing picture is left.
    EXPECT_GT(pixelDistance(renderType(Type::whiteFlash, from, to, 0.45, extent).pixel(10, 10), rgba(1, 1, 1)), 0.05f);
}

// Takes one filter out at a time and checks three things: a single warning is logged, the plain
// cross-fade is drawn, and the transition's own picture returns once the filter is back.
TEST(TransitionRenderers, ARendererWhoseFilterIsTakenOutLogsAndCrossFades)
{
    const CIImage from = patternImage(fixtureWidth, fixtureHeight), to = patternImage(fixtureWidth, fixtureHeight, true);
    const QRectF extent(0, 0, fixtureWidth, fixtureHeight);
    // The morph's map, noise blurred to near grey, moves each pixel by a small part of one.
    const struct {
        Type type;
        const char *filter;
        const char *category;
        // Compared character for character with the logged message, so a change of wording in the
        // renderer has to be made here as well.
        const char *line;
        double ownPicture; // the least mean difference the filter makes
    } cases[] = {
        {Type::pageCurl, "CIPageCurlTransition", "PageCurlTransition",
         "[PageCurlTransition] ⚠️ CIPageCurlTransition filter unavailable — falling back to crossfade", 0.001},
        {Type::ripple, "CIRippleTransition", "RippleTransition",
         "[RippleTransition] ⚠️ CIRippleTransition filter unavailable — falling back to crossfade", 0.001},
        {Type::swirl, "CITwirlDistortion", "SwirlTransition",
         "[SwirlTransition] ⚠️ CITwirlDistortion filter unavailable — falling back to plain crossfade", 0.001},
        {Type::morph, "CIDisplacementDistortion", "MorphTransition",
         "[MorphTransition] ⚠️ CIDisplacementDistortion filter unavailable — falling back to plain crossfade", 0.0002},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        // Drawn before the removal, as the reference for the last check.
        const CIImage withFilter = renderType(c.type, from, to, 0.4, extent);
        // Clears what earlier draws logged, since the check below expects the list to hold exactly
        // one line.
        resetApplicationLog();
        // Declared outside the block so that the picture can still be compared after the filter
        // has come back.
        CIImage without;
        {
            // Lasts until the closing brace. The draws after it need the filter in place again.
            ScopedFilterRemoval removal(QString::fromUtf8(c.filter));
            // Confirms that the removal took effect. Otherwise a failure below could not be told
            // from a filter that was still there.
            EXPECT_FALSE(CIFilter::named(QString::fromUtf8(c.filter)).has_value());
            without = renderType(c.type, from, to, 0.4, extent);
        }
        // The whole list is compared, so a missing warning fails and so does a repeated one.
        EXPECT_EQ(applicationLogMessages(QString::fromUtf8(c.category)), QStringList{QString::fromUtf8(c.line)});
        EXPECT_LE(maxDifference(without, crossfade(from, to, 0.4, extent)), 1e-6f);
        // With the filter back, the transition draws its own picture again.
        EXPECT_GT(meanDifference(renderType(c.type, from, to, 0.4, extent), without), c.ownPicture);
        // An exact match shows that nothing of the fallback is kept for later draws.
        EXPECT_EQ(maxDifference(renderType(c.type, from, to, 0.4, extent), withFilter), 0);
    }
}

// Pixel blocks of two pixels or less and a zoom streak of half a pixel or less are not drawn: the
// picture is the one drawn with the filter taken out. One step above either threshold it is not.
TEST(TransitionRenderers, BlocksAndStreaksBelowTheirThresholdsAreLeftOut)
{
    // The pixelate rows keep the progress and change the frame size, while the zoom rows keep the
    // size and change the progress, so each pair crosses its threshold through one quantity alone.
    const struct {
        const char *name;
        Type type;
        const char *filter;
        int width, height;
        double progress;
        // Whether the filter is expected to leave a mark on the picture at this size and progress.
        bool filtered;
    } cases[] = {
        {"pixelate with a short side of 25", Type::pixelate, "CIPixellate", 40, 25, 0.5, false},
        {"pixelate with a short side of 36", Type::pixelate, "CIPixellate", 64, 36, 0.5, true},
        {"zoom blur streak of 0.31 pixels", Type::zoomBlur, "CIZoomBlur", 64, 36, 0.3, false},
        {"zoom blur streak of 0.93 pixels", Type::zoomBlur, "CIZoomBlur", 64, 36, 0.6, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CIImage from = patternImage(c.width, c.height), to = patternImage(c.width, c.height, true);
        const QRectF extent(0, 0, c.width, c.height);
        const CIImage drawn = renderType(c.type, from, to, c.progress, extent);
        CIImage plain;
        {
            // Drawing without the filter gives the reference: if the renderer already skips it,
            // taking it out cannot change a single pixel.
            ScopedFilterRemoval removal(QString::fromUtf8(c.filter));
            plain = renderType(c.type, from, to, c.progress, extent);
        }
        if (c.filtered)
            EXPECT_GT(meanDifference(drawn, plain), 0.001);
        else
            EXPECT_EQ(maxDifference(drawn, plain), 0);
    }
    // Without blocks the pixelate transition is the plain cross-fade.
    const CIImage from = patternImage(40, 25), to = patternImage(40, 25, true);
    // The comparison above only shows that the filter is not used. This one settles what is drawn
    // in its place.
    const QRectF small(0, 0, 40, 25);
    EXPECT_LE(maxDifference(renderType(Type::pixelate, from, to, 0.5, small), crossfade(from, to, 0.5, small)), 1e-6f);
}

// With a side under one pixel no mask can be made, and the transition becomes a cut: from 0.5 on
// it shows the incoming picture.
TEST(TransitionRenderers, MaskWipesOnAnExtentUnderOnePixelFallBackToAHardCut)
{
    const CIImage from = outgoingFixture(), to = incomingFixture();
    // At 0.4 wide no pixel column is left, so the result is empty. The second draw uses a height
    // of 0.6, which still fails to give a mask but leaves row 0 to read.
    const QRectF thin(0, 0, 0.4, fixtureHeight);
    const struct {
        Type type;
        const char *category;
        const char *line;
    } cases[] = {
        {Type::blinds, "BlindsTransition", "[BlindsTransition] ⚠️ Blinds mask generation failed — falling back to hard cut"},
        {Type::clockWipe, "ClockWipeTransition",
         "[ClockWipeTransition] ⚠️ Clock mask generation failed — falling back to hard cut"},
        {Type::diamondWipe, "DiamondWipeTransition",
         "[DiamondWipeTransition] ⚠️ Diamond mask generation failed — falling back to hard cut"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.category);
        resetApplicationLog();
        EXPECT_TRUE(renderType(c.type, from, to, 0.49, thin).isEmpty());
        const CIImage late = renderType(c.type, from, to, 0.5, QRectF(0, 0, fixtureWidth, 0.6));
        // The same line is expected twice, once for each of the two draws: the warning is not held
        // back after the first.
        EXPECT_EQ(applicationLogMessages(QString::fromUtf8(c.category)),
                  (QStringList{QString::fromUtf8(c.line), QString::fromUtf8(c.line)}));
        EXPECT_LE(pixelDistance(late.pixel(10, 0), incomingColor), colorTolerance);
    }
}

TEST(TransitionRenderers, WipesOnAnExtentUnderOnePixelShowOnlyTheOutgoingPicture)
{
    const CIImage from = outgoingFixture(), to = incomingFixture();
    // Progress is 0.9 on purpose: unlike the mask wipes, which cut to the incoming picture from
    // halfway, this wipe stays on the outgoing one even this late.
    const CIImage result = WipeTransition(WipeTransition::Direction::up).render(from, to, 0.9, QRectF(0, 0, fixtureWidth, 0.6));
    // Stops here on an empty result, since the next line needs a pixel to read.
    ASSERT_FALSE(result.isEmpty());
    EXPECT_LE(pixelDistance(result.pixel(30, 0), outgoingColor), colorTolerance);
}

TEST(TransitionRenderers, KeyframeCurvesAreHeldAtTheEndsAndLinearBetween)
{
    // Points are pairs of position and value. For example, 0.325 is halfway from 0 to 0.65, so the
    // value is halfway from 1 to 0.9, which is 0.95.
    const KeyframeCurve curve{{0, 1}, {0.65, 0.9}, {1, 0}};
    const struct {
        const char *name;
        // An empty curve gives 0 and a single point holds its value everywhere. In the step, two
        // points share position 0.5, and the earlier one's value counts there, so the segment of
        // no width between them must not be divided by.
        KeyframeCurve curve;
        double x;
        double y;
    } cases[] = {
        {"before the first", curve, -1, 1},     {"between the first two", curve, 0.325, 0.95},
        {"on a point", curve, 0.65, 0.9},       {"after the last", curve, 2, 0},
        {"empty", {}, 0.5, 0},                  {"one point", {{0.3, 0.7}}, 5, 0.7},
        {"a step", {{0, 0}, {0.5, 0}, {0.5, 1}, {1, 1}}, 0.5, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(keyframeValue(c.curve, c.x), c.y, 1e-12);
    }
}

TEST(TransitionRenderers, OpacityScalesAlphaAndLeavesTheImageAloneFromPoint999)
{
    const CIImage image = patternImage(fixtureWidth, fixtureHeight);
    // From 0.999 up the very same image comes back, with no new one made, and values above 1 do
    // not brighten it.
    EXPECT_TRUE(imageWithOpacity(image, 0.999).isSameImage(image));
    EXPECT_TRUE(imageWithOpacity(image, 1.5).isSameImage(image));
    const CIImage clear = imageWithOpacity(image, 0);
    // At zero the picture turns fully clear but keeps its extent, so it can still be laid over
    // another of the same size.
    EXPECT_EQ(clear.extent(), image.extent());
    EXPECT_EQ(maxDifference(clear, solidImage(fixtureWidth, fixtureHeight, 0, 0, 0, 0)), 0);
    // All four channels are halved, not alpha alone, as premultiplied pixels need.
    const CIPixel half = imageWithOpacity(image, 0.5).pixel(40, 20), whole = image.pixel(40, 20);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(half[size_t(i)], whole[size_t(i)] * 0.5f, 1e-6f);
}

TEST(TransitionRenderers, TheRadialMaskFollowsItsStopsAndIsWhiteWhenItCannotBeDrawn)
{
    // Each stop is a radius in pixels and a brightness: white out to 10, then falling evenly to
    // black at 20.
    const CIImage mask = radialGradientMask({{0, 1}, {10, 1}, {20, 0}}, QPointF(32, 18), QSizeF(64, 36));
    EXPECT_EQ(mask.extent(), QRect(0, 0, 64, 36));
    EXPECT_NEAR(mask.pixel(32, 18)[0], 1, 1e-6);
    // A radius of 15 is halfway down the slope, hence 0.5. The pixel's own centre lies about half
    // a pixel further out, where the slope is nearer 0.45, and the tolerance leaves room for that.
    EXPECT_NEAR(mask.pixel(32 + 15, 18)[0], 0.5, 0.06);
    // About 34 pixels from the centre, beyond the last stop, whose value is held outwards.
    EXPECT_EQ(mask.pixel(2, 2)[0], 0);
    // In the second case the outermost stop has radius zero, and the mask is plain white, not the
    // 0.3 of its first stop.
    const struct {
        const char *name;
        RadialMaskStops stops;
        QSizeF size;
    } white[] = {{"no stops", {}, {64, 36}}, {"outer radius zero", {{0, 0.3}, {0, 0}}, {64, 36}},
                 {"no width", {{0, 1}, {5, 0}}, {0.5, 36}}};
    for (const auto &c : white) {
        SCOPED_TRACE(c.name);
        const CIImage fallback = radialGradientMask(c.stops, QPointF(32, 18), c.size);
        EXPECT_EQ(fallback.extent(), CIImage::pixelRect(QRectF(QPointF(0, 0), c.size)));
        // Half a pixel of width may leave nothing to read, so the colour is only checked where
        // there is a pixel.
        if (!fallback.isEmpty()) {
            EXPECT_EQ(fallback.pixel(0, 0), rgba(1, 1, 1));
        }
    }
}

TEST(TransitionRenderers, TheChannelSplitMovesRedAndBlueApartAndKeepsGreen)
{
    // A white bar two pixels wide in the middle of black: red goes left, blue right.
    std::vector<float> pixels(size_t(20) * 4 * 4, 0.0f);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Rows follow one another with four floats to a pixel: column 9 of row 1 starts at (20
            // + 9) × 4 = 116.
            float *p = pixels.data() + (size_t(y) * 20 + size_t(x)) * 4;
            // The black around the bar is opaque, so the alpha check at the end can tell whether
            // the split keeps it.
            p[3] = 1;
            if (x == 9 || x == 10)
                p[0] = p[1] = p[2] = 1;
        }
    }
    const CIImage bar = CIImage::fromPixels(QRect(0, 0, 20, 4), std::move(pixels));
    // A shift of 4 is more than the bar's width of 2, so the colours come fully apart: red lands
    // on columns 5 and 6, green stays on 9 and 10, and blue lands on 13 and 14.
    const CIImage split = GlitchTransition::rgbSplit(bar, 4, QRectF(0, 0, 20, 4));
    EXPECT_EQ(split.extent(), QRect(0, 0, 20, 4));
    EXPECT_NEAR(split.pixel(5, 1)[0], 1, 1e-6); // red, moved left
    EXPECT_NEAR(split.pixel(5, 1)[1], 0, 1e-6);
    EXPECT_NEAR(split.pixel(9, 1)[1], 1, 1e-6); // green stays
    EXPECT_NEAR(split.pixel(9, 1)[0], 0, 1e-6);
    EXPECT_NEAR(split.pixel(13, 1)[2], 1, 1e-6); // blue, moved right
    // The moved blue sits on an opaque pixel: shifting the colours leaves no hole in alpha.
    EXPECT_NEAR(split.pixel(13, 1)[3], 1, 1e-6);
}

TEST(TransitionRenderers, AnExtentNoFrameCanHaveStaysWithinTheLayersPixelBound)
{
    const CIImage from = outgoingFixture(), to = incomingFixture();
    const double nan = std::nan("");
    // Sizes far beyond what an int holds, a left edge at the far end of the range, and an origin
    // that is not a number: converting any of these to whole pixels unchecked would give
    // meaningless bounds.
    const QRectF hostile[] = {{0, 0, 1e12, 1e12}, {-1e300, 0, 1e300, 36}, {nan, nan, 64, 36}};
    for (Type type : rendererTypes()) {
        SCOPED_TRACE(transitionName(type).toStdString());
        for (const QRectF &extent : hostile) {
            // The layer never computes an image beyond its pixel bound, whatever the extent.
            const QRect drawn = renderType(type, from, to, 0.5, extent).extent();
            // No particular picture is expected, only that the draw returns and its extent keeps
            // to the bound.
            EXPECT_TRUE(CIImage::fitsInMemory(drawn));
        }
    }
}

// Where the wipes and the iris stand at their first and last frames, and the burn before the
// incoming picture comes in: on a 400 × 200 frame, read as the share of the incoming colour.
TEST(TransitionRenderers, WipesAndTheIrisAtTheirEndsAndTheBurnBeforeTheCrossing)
{
    constexpr int w = 400, h = 200;
    // The same colours as the fixtures, at a larger size, because share reads pixels against
    // outgoingColor and incomingColor.
    const CIImage from = solidImage(w, h, 0.8f, 0.2f, 0.1f), to = solidImage(w, h, 0.1f, 0.3f, 0.9f);
    const QRectF extent(0, 0, w, h);
    // The incoming share of a pixel along the line from the outgoing to the incoming colour.
    const auto share = [](const CIPixel &p) {
        // Projects the pixel onto the line between the two colours. Its squared length is 0.49 +
        // 0.01 + 0.64 = 1.14. An even mix, (0.45, 0.25, 0.5), gives 0.245 + 0.005 + 0.32 = 0.57
        // along it, a share of 0.5.
        double along = 0, length = 0;
        for (int c = 0; c < 3; ++c) {
            along += (p[c] - outgoingColor[c]) * (incomingColor[c] - outgoingColor[c]);
            length += (incomingColor[c] - outgoingColor[c]) * (incomingColor[c] - outgoingColor[c]);
        }
        return along / length;
    };
    const auto shares = [&](const CIImage &image) {
        // Starting at the opposite ends keeps low from going above 1 and high from going below 0,
        // even where rounding carries a share slightly past the line's ends.
        double low = 1, high = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                low = std::min(low, share(image.pixel(x, y)));
                high = std::max(high, share(image.pixel(x, y)));
            }
        return std::pair(low, high);
    };
    const struct {
        const char *name;
        Type type;
        double p;
        // A pair of 0 and 0.5 means that some pixel is still fully outgoing while the most
        // advanced one is half incoming. Equal values mean a frame of one colour.
        double lowest, highest; // the extreme shares over the frame
        double tolerance = 0.03;
    } cases[] = {
        {"the clock at 0: half on its 12 o'clock line", Type::clockWipe, 0, 0, 0.5},
        // The mask's nearest column lies a little short of the 12 o'clock line: a bit over half.
        {"the clock at 1: about half left just before 12 o'clock", Type::clockWipe, 1, 0.55, 1, 0.05},
        {"the diamond at 0: half at the centre", Type::diamondWipe, 0, 0, 0.5},
        {"the diamond at 1: all incoming", Type::diamondWipe, 1, 1, 1},
        {"blinds at 0: all outgoing", Type::blinds, 0, 0, 0},
        {"blinds at 1: all incoming", Type::blinds, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [low, high] = shares(renderType(c.type, from, to, c.p, extent));
        EXPECT_NEAR(low, c.lowest, c.tolerance);
        EXPECT_NEAR(high, c.highest, c.tolerance);
    }

    // The iris opens from a soft dot of 0.015 × 200 = 3 pixels and, fully open, leaves the
    // outgoing picture at about half in the very corners; closing mirrors it.
    const CIImage opening = renderType(Type::irisOpen, from, to, 0, extent);
    EXPECT_GT(share(opening.pixel(w / 2, h / 2)), 0.5);
    // Four pixels from the middle is just past the dot's radius of 3, so almost nothing of the
    // incoming picture may show.
    EXPECT_LT(share(opening.pixel(w / 2 + 4, h / 2)), 0.02);
    const CIImage open = renderType(Type::irisOpen, from, to, 1, extent);
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        // Packs the corner into one number for the failure message: (399, 199) reads 399199.
        SCOPED_TRACE(corner.x() * 1000 + corner.y());
        EXPECT_GT(share(open.pixel(corner.x(), corner.y())), 0.3);
        EXPECT_LT(share(open.pixel(corner.x(), corner.y())), 0.8);
    }
    // Near the left edge but level with the centre, 180 pixels out against about 224 for a corner,
    // so the open iris covers it fully.
    EXPECT_GT(share(open.pixel(20, h / 2)), 0.98);
    const CIImage closed = renderType(Type::irisClose, from, to, 1, extent);
    EXPECT_LT(share(closed.pixel(w / 2, h / 2)), 0.5);
    EXPECT_GT(share(closed.pixel(w / 2 + 4, h / 2)), 0.98);

    // Before 0.45 the burn is added to the outgoing picture alone: warm where it passes, the
    // outgoing colour beyond its reach, no trace of the incoming blue anywhere.
    const CIImage burning = renderType(Type::filmBurn, from, to, 0.3, extent);
    // The column follows the burn's middle, which travels from 0.2 of the width before the left
    // edge to as far past the right one. At 0.3 that is 168 − 80, about column 88.
    const CIPixel centre = burning.pixel(int(1.4 * w * 0.3 - 0.2 * w), h / 2);
    // Asks for a green above 0.5. The two pictures hold only 0.2 and 0.3, so no mix of them could
    // reach it, and the light must come from the burn.
    EXPECT_GT(centre[1], outgoingColor[1] + 0.3f);
    EXPECT_LE(pixelDistance(burning.pixel(w - 1, h / 2), outgoingColor), colorTolerance);
    // The burn may add up to 0.4 × sin(0.3π), about 0.32, to the outgoing blue of 0.1. With 0.02
    // to spare the limit is about 0.44, well below the incoming picture's 0.9.
    EXPECT_LE(centre[2], outgoingColor[2] + 0.5f * 0.8f * std::sin(M_PI * 0.3) + 0.02f);
}
