#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"
#include "platform/imagefilters/RowStripes.h"
#include "platform/imagefilters/VectorUnits.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"
#include "tests/Quorvel/editor/rendering/compositor/TransitionStepRecipes.h"

#include <QPainter>

#include <cstring>
#include <map>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Type = TimelineTransitionType;

// Two real frames decoded from clips ffmpeg makes, made once for the suite.
class TransitionFrames : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = new ScratchDir;
        s_outgoing1080 = decodedFrame(*s_scratch, QStringLiteral("out1080"), QStringLiteral("testsrc2=s=1920x1080"));
        s_incoming1080 = decodedFrame(*s_scratch, QStringLiteral("in1080"), QStringLiteral("smptehdbars=s=1920x1080"));
        s_outgoingSmall = decodedFrame(*s_scratch, QStringLiteral("out320"), QStringLiteral("testsrc2=s=320x180"));
        s_incomingSmall = decodedFrame(*s_scratch, QStringLiteral("in320"), QStringLiteral("mandelbrot=s=320x180"));
        // A camera's grain at the page's canvas size: where resampling and rounding show most.
        s_outgoingGrain = decodedFrame(*s_scratch, QStringLiteral("outGrain"), QStringLiteral("testsrc2=s=964x542,noise=alls=16:allf=t+u"));
        s_incomingGrain = decodedFrame(*s_scratch, QStringLiteral("inGrain"), QStringLiteral("smptehdbars=s=964x542,noise=alls=16:allf=t+u"));
    }
    static void TearDownTestSuite()
    {
        delete s_scratch;
        s_scratch = nullptr;
    }

    static inline ScratchDir *s_scratch = nullptr;
    static inline QImage s_outgoing1080, s_incoming1080, s_outgoingSmall, s_incomingSmall, s_outgoingGrain, s_incomingGrain;
};

QRgb rgbAt(const QImage &image, int x, int y) { return image.pixel(x, y); }

// The largest difference of a channel between two pictures of one size and the mean one, in 0…255;
// `exact` is in the float layer's output form.
std::pair<int, double> channelDifference(const QImage &picture, const QImage &exact)
{
    const QImage a = picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int largest = 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *p = a.constScanLine(y), *q = exact.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i) {
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
            sum += std::abs(int(p[i]) - int(q[i]));
        }
    }
    return {largest, sum / (a.width() * a.height() * 4.0)};
}

// A transition whose 8-bit blend may lie `largest` levels from the float layer's in a channel,
// and `mean` levels on average.
struct BlendCase {
    Type type;
    int largest;
    double mean = 0.6;
};

// Each case's 8-bit blend of two pictures in the compositor's form at each progress, against the
// float layer's picture of them.
void expectBlendsNearTheFloatLayer(const QImage &outgoing, const QImage &incoming, std::initializer_list<BlendCase> cases,
                                   std::initializer_list<double> progresses)
{
    const CIImage from = CIImage::fromQImage(outgoing), to = CIImage::fromQImage(incoming);
    const QRectF extent(QPointF(0, 0), QSizeF(outgoing.size()));
    for (const BlendCase &c : cases) {
        for (const double progress : progresses) {
            SCOPED_TRACE(transitionName(c.type).toStdString() + " at " + std::to_string(progress));
            const std::optional<QImage> fast = blendTransitionPremultiplied(outgoing, incoming, c.type, progress);
            ASSERT_TRUE(fast.has_value());
            const QImage exact = blendTransition(from, to, c.type, progress, extent).toQImage(extent);
            ASSERT_EQ(fast->size(), exact.size());
            const auto [largest, mean] = channelDifference(*fast, exact);
            EXPECT_LE(largest, c.largest);
            EXPECT_LE(mean, c.mean);
        }
    }
}

} // namespace

TEST_F(TransitionFrames, ACrossFadeHalfwayMixesTwoRealFramesEqually)
{
    ASSERT_EQ(s_outgoing1080.size(), QSize(1920, 1080));
    ASSERT_EQ(s_incoming1080.size(), QSize(1920, 1080));
    const CIImage from = CIImage::fromQImage(s_outgoing1080), to = CIImage::fromQImage(s_incoming1080);
    const QImage mixed = crossfade(from, to, 0.5, QRectF(0, 0, 1920, 1080)).toQImage();
    ASSERT_EQ(mixed.size(), QSize(1920, 1080));
    for (const QPoint at : {QPoint(100, 100), QPoint(960, 540), QPoint(1800, 1000), QPoint(400, 900)}) {
        const QRgb a = rgbAt(s_outgoing1080, at.x(), at.y()), b = rgbAt(s_incoming1080, at.x(), at.y());
        const QRgb m = rgbAt(mixed, at.x(), at.y());
        EXPECT_NEAR(qRed(m), (qRed(a) + qRed(b)) / 2.0, 1.01) << at.x() << "," << at.y();
        EXPECT_NEAR(qGreen(m), (qGreen(a) + qGreen(b)) / 2.0, 1.01);
        EXPECT_NEAR(qBlue(m), (qBlue(a) + qBlue(b)) / 2.0, 1.01);
        EXPECT_EQ(qAlpha(m), 255);
    }
}

TEST_F(TransitionFrames, AWipesSoftEdgeSitsAtTheColumnItsProgressGives)
{
    const CIImage from = CIImage::fromQImage(s_outgoing1080), to = CIImage::fromQImage(s_incoming1080);
    // At 1080 lines the soft edge is 86.4 px wide; halfway it is centred on column 960.
    const struct {
        const char *name;
        WipeTransition::Direction direction;
        int incomingColumn;
        int outgoingColumn;
    } cases[] = {{"left", WipeTransition::Direction::left, 900, 1010},
                 {"right", WipeTransition::Direction::right, 1020, 910}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage wiped = WipeTransition(c.direction).render(from, to, 0.5, QRectF(0, 0, 1920, 1080)).toQImage();
        for (int row : {100, 540, 1000}) {
            EXPECT_EQ(wiped.pixel(c.incomingColumn, row), rgbAt(s_incoming1080, c.incomingColumn, row));
            EXPECT_EQ(wiped.pixel(c.outgoingColumn, row), rgbAt(s_outgoing1080, c.outgoingColumn, row));
            const QRgb a = rgbAt(s_outgoing1080, 960, row), b = rgbAt(s_incoming1080, 960, row);
            EXPECT_NEAR(qGreen(wiped.pixel(960, row)), (qGreen(a) + qGreen(b)) / 2.0, 3);
        }
    }
    // An up wipe grows from the bottom: the bottom row is incoming, the top row outgoing.
    const QImage up = WipeTransition(WipeTransition::Direction::up).render(from, to, 0.3, QRectF(0, 0, 1920, 1080)).toQImage();
    EXPECT_EQ(up.pixel(700, 1079), rgbAt(s_incoming1080, 700, 1079));
    EXPECT_EQ(up.pixel(700, 0), rgbAt(s_outgoing1080, 700, 0));
}

TEST_F(TransitionFrames, EveryTransitionDrawsItsOwnPictureBetweenItsEnds)
{
    ASSERT_EQ(s_outgoingSmall.size(), QSize(320, 180));
    const CIImage from = CIImage::fromQImage(s_outgoingSmall), to = CIImage::fromQImage(s_incomingSmall);
    const QRectF extent(0, 0, 320, 180);
    // The radial reveals keep a soft disc at their ends, the iris a dot or its corners.
    const std::map<Type, double> endLeeway{{Type::pullIn, 0.12}, {Type::pullOut, 0.12}, {Type::irisOpen, 0.01},
                                           {Type::irisClose, 0.01}, {Type::clockWipe, 0.01}, {Type::diamondWipe, 0.01}};
    // The disintegrate's noise, blurred to within a few hundredths of mid-grey, has all gone by
    // halfway: its middle comes earlier. The morph's map, noise blurred to near grey, moves pixels
    // by a small part of one: its middle lies close to the plain mix.
    const std::map<Type, double> middleAt{{Type::disintegrate, 0.4}};
    const std::map<Type, double> apartFromTheMix{{Type::morph, 0.0005}};
    std::vector<std::pair<Type, CIImage>> middles;
    for (int i = 0; i <= int(Type::morph); ++i) {
        const Type type = Type(i);
        const TransitionDefinition definition = TransitionDefinition::definition(type);
        SCOPED_TRACE(transitionName(type).toStdString());
        if (!definition.ciRenderer) {
            EXPECT_EQ(definition.executionMode, TransitionExecutionMode::legacyLayerRamps);
            continue;
        }
        const auto &renderer = *definition.ciRenderer;
        const double leeway = endLeeway.count(type) ? endLeeway.at(type) : 0.002;
        EXPECT_LT(meanDifference(renderer.render(from, to, 0, extent), from), leeway);
        EXPECT_LT(meanDifference(renderer.render(from, to, 1, extent), to), leeway);
        const double half = middleAt.count(type) ? middleAt.at(type) : 0.5;
        const CIImage middle = renderer.render(from, to, half, extent);
        EXPECT_EQ(middle.extent(), QRect(0, 0, 320, 180));
        EXPECT_GT(meanDifference(middle, from), 0.01);
        EXPECT_GT(meanDifference(middle, to), 0.01);
        EXPECT_GT(meanDifference(middle, crossfade(from, to, half, extent)),
                  apartFromTheMix.count(type) ? apartFromTheMix.at(type) : 0.004);
        middles.emplace_back(type, middle);
    }
    // Slides draw as pushes; every other pair of middles differs.
    auto family = [](Type type) {
        switch (type) {
        case Type::slideLeft: return int(Type::pushLeft);
        case Type::slideRight: return int(Type::pushRight);
        case Type::slideUp: return int(Type::pushUp);
        case Type::slideDown: return int(Type::pushDown);
        default: return int(type);
        }
    };
    for (size_t a = 0; a < middles.size(); ++a) {
        for (size_t b = a + 1; b < middles.size(); ++b) {
            if (family(middles[a].first) == family(middles[b].first))
                continue;
            EXPECT_GT(meanDifference(middles[a].second, middles[b].second), 0.002)
                << transitionName(middles[a].first).toStdString() << " and "
                << transitionName(middles[b].first).toStdString();
        }
    }
}

// The player's compositor blends in 8 bits where a transition can: the picture is the one the
// float layer draws, to within rounding (a push by a fraction of a pixel resamples the sharp edges
// of the pattern a little differently).
TEST_F(TransitionFrames, TheEightBitBlendsDrawTheFloatLayersPicture)
{
    const QImage outgoing = s_outgoingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incomingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expectBlendsNearTheFloatLayer(outgoing, incoming,
                                  {{Type::dissolve, 1},    {Type::blackFade, 1},  {Type::wipeLeft, 1},    {Type::wipeRight, 1},
                                   {Type::wipeUp, 1},      {Type::wipeDown, 1},   {Type::pushLeft, 64},   {Type::pushUp, 64},
                                   {Type::slideRight, 64}, {Type::slideDown, 64}, {Type::irisOpen, 1},    {Type::irisClose, 1},
                                   {Type::diamondWipe, 1}, {Type::clockWipe, 1},  {Type::blinds, 1},      {Type::whiteFlash, 1},
                                   {Type::lumaFade, 1},    {Type::bounceZoom, 4}, {Type::glitch, 2},      {Type::pixelate, 1},
                                   {Type::disintegrate, 1}, {Type::filmBurn, 1},  {Type::blurDissolve, 1}, {Type::zoomBlur, 1},
                                   {Type::morph, 1},       {Type::pullIn, 1},     {Type::pullOut, 1},     {Type::spin, 2},
                                   {Type::swirl, 2}},
                                  {0.0, 0.3, 0.5, 1.0});
    // A type drawn on the float layer only has no 8-bit picture.
    EXPECT_FALSE(blendTransitionPremultiplied(outgoing, incoming, Type::ripple, 0.5).has_value());
}

// The blends that mix, resample or light whole words, those that place their samples in float and
// those whose wide blurs run at half the size, draw grainy camera frames at the canvas's size as
// the float layer does, to within a few levels, all across their windows.
TEST_F(TransitionFrames, TheWholeWordBlendsDrawGrainyFramesAtTheCanvasSizeAsTheFloatLayerDoes)
{
    const QImage outgoing = s_outgoingGrain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incomingGrain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(outgoing.size(), QSize(964, 542));
    expectBlendsNearTheFloatLayer(outgoing, incoming,
                                  {{Type::spin, 2}, {Type::swirl, 2}, {Type::glitch, 2}, {Type::filmBurn, 1}, {Type::blurDissolve, 2},
                                   {Type::pullIn, 1}, {Type::pullOut, 1}, {Type::clockWipe, 1}, {Type::irisOpen, 1}, {Type::lumaFade, 1},
                                   {Type::zoomBlur, 1}},
                                  {0.3, 0.7});
}

// A canvas of odd width and height ends its rows, and its pairs, fours and eights of columns, on
// pixels of their own: the blends that draw in vectors draw such grainy frames as the float layer
// does too.
TEST_F(TransitionFrames, TheVectorBlendsDrawGrainyFramesOfOddSizesAsTheFloatLayerDoes)
{
    const QImage outgoing = s_outgoingGrain.copy(0, 0, 963, 541).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incomingGrain.copy(0, 0, 963, 541).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expectBlendsNearTheFloatLayer(outgoing, incoming, {{Type::zoomBlur, 1}, {Type::spin, 2}, {Type::pullIn, 1}, {Type::pullOut, 1}},
                                  {0.3, 0.7});
}

// Where the processor has no 256-bit vectors, the blends that draw in them elsewhere take their
// baseline loops: those draw the grainy frames of an odd size as the float layer does too.
TEST_F(TransitionFrames, TheBaselineLoopsOfTheVectorBlendsDrawGrainyFramesAsTheFloatLayerDoes)
{
    const imagefilters::BaselineVectorsOnly baseline;
    const QImage outgoing = s_outgoingGrain.copy(0, 0, 963, 541).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incomingGrain.copy(0, 0, 963, 541).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    expectBlendsNearTheFloatLayer(outgoing, incoming,
                                  {{Type::zoomBlur, 1}, {Type::spin, 2}, {Type::swirl, 2}, {Type::pullIn, 1}, {Type::pullOut, 1},
                                   {Type::blurDissolve, 2}},
                                  {0.3, 0.7});
}

// A side can be clear or translucent where its clip does not fill the frame: the blends drawn in
// one pass over the 8-bit pictures unpremultiply and weigh such pixels as the float layer does.
TEST_F(TransitionFrames, TheOnePassBlendsDrawTheFloatLayersPictureOverClearAndTranslucentParts)
{
    QImage outgoing = s_outgoingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage incoming = s_incomingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    auto fill = [](QImage &image, QRect clear, QRect translucent, QColor colour) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(clear, Qt::transparent);
        painter.fillRect(translucent, colour);
    };
    fill(outgoing, QRect(0, 0, 80, 180), QRect(200, 0, 60, 180), QColor(200, 30, 90, 120));
    fill(incoming, QRect(100, 50, 80, 60), QRect(0, 150, 320, 30), QColor(20, 230, 90, 60));
    // The blends mixed in whole words round each of their steps to a level.
    expectBlendsNearTheFloatLayer(outgoing, incoming,
                                  {{Type::glitch, 2}, {Type::pixelate, 1}, {Type::disintegrate, 1}, {Type::filmBurn, 1},
                                   {Type::blurDissolve, 1}, {Type::zoomBlur, 1}, {Type::morph, 1}, {Type::pullIn, 1},
                                   {Type::pullOut, 1}, {Type::spin, 2}, {Type::swirl, 2}},
                                  {0.3, 0.5});
}

// The morph keeps its field for the size it last drew: a frame of another size between two of one
// size is drawn through a field of its own, and the size before draws its own picture again.
TEST_F(TransitionFrames, AMorphBetweenFramesOfAnotherSizeDrawsEachSizesOwnPicture)
{
    const QImage outgoing = s_outgoingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incomingSmall.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage wideOut = outgoing.scaled(480, 200), wideIn = incoming.scaled(480, 200);
    const QRectF wideExtent(0, 0, 480, 200);
    for (const double progress : {0.3, 0.7}) {
        SCOPED_TRACE(progress);
        const std::optional<QImage> first = blendTransitionPremultiplied(outgoing, incoming, Type::morph, progress);
        const std::optional<QImage> wide = blendTransitionPremultiplied(wideOut, wideIn, Type::morph, progress);
        const std::optional<QImage> again = blendTransitionPremultiplied(outgoing, incoming, Type::morph, progress);
        ASSERT_TRUE(first && wide && again);
        EXPECT_EQ(*first, *again);
        const QImage exact = blendTransition(CIImage::fromQImage(wideOut), CIImage::fromQImage(wideIn), Type::morph, progress,
                                             wideExtent)
                                 .toQImage(wideExtent);
        const auto [largest, mean] = channelDifference(*wide, exact);
        EXPECT_LE(largest, 1);
        EXPECT_LE(mean, 0.6);
    }
}

// The compositor's own pixel loops run in stripes on every core: the picture is the one a single
// thread draws, byte for byte, in the 8-bit blends and on the float layer alike.
TEST_F(TransitionFrames, EveryTransitionDrawsTheSameBytesOnOneThreadAsOnEveryCore)
{
    const QImage outgoing = s_outgoing1080.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage incoming = s_incoming1080.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRectF extent(0, 0, 1920, 1080);
    auto drawn = [&](Type type, int hands) {
        imagefilters::setRowStripeHands(hands);
        std::optional<QImage> picture = blendTransitionPremultiplied(outgoing, incoming, type, 0.4);
        if (!picture)
            picture = blendTransition(CIImage::fromQImage(outgoing), CIImage::fromQImage(incoming), type, 0.4, extent).toQImage(extent);
        imagefilters::setRowStripeHands(0);
        return *picture;
    };
    for (const Type type : {Type::dissolve, Type::blackFade, Type::wipeLeft, Type::wipeUp, Type::diamondWipe, Type::blinds,
                            Type::irisOpen, Type::swirl, Type::disintegrate, Type::blurDissolve, Type::pullOut}) {
        SCOPED_TRACE(transitionName(type).toStdString());
        const QImage alone = drawn(type, 1), striped = drawn(type, 4);
        ASSERT_EQ(alone.size(), QSize(1920, 1080));
        ASSERT_EQ(alone.format(), striped.format());
        ASSERT_EQ(alone.size(), striped.size());
        EXPECT_NE(alone, outgoing.convertToFormat(alone.format()));
        EXPECT_EQ(std::memcmp(alone.constBits(), striped.constBits(), size_t(alone.sizeInBytes())), 0);
    }
}

// The transitions that draw in fused passes, or from noise of their own making, draw on real
// frames the picture their steps draw one picture after another, and so does the cross-fade.
TEST_F(TransitionFrames, TheFusedTransitionsDrawWhatTheirStepsDraw)
{
    const CIImage from = CIImage::fromQImage(s_outgoingSmall), to = CIImage::fromQImage(s_incomingSmall);
    const QRectF extent(0, 0, 320, 180);
    const struct {
        Type type;
        StepRecipe recipe;
    } cases[] = {{Type::spin, spinSteps},     {Type::zoomBlur, zoomBlurSteps}, {Type::pullIn, pullInSteps},
                 {Type::pullOut, pullOutSteps}, {Type::morph, morphSteps},       {Type::disintegrate, disintegrateSteps}};
    for (const auto &c : cases) {
        for (const double progress : {0.0, 0.2, 0.5, 0.8, 0.97}) {
            SCOPED_TRACE(transitionName(c.type).toStdString() + " at " + std::to_string(progress));
            const QImage fused = blendTransition(from, to, c.type, progress, extent).toQImage(extent);
            const QImage steps = drawnInSteps(c.recipe, from, to, progress, extent).toQImage(extent);
            EXPECT_LE(channelDifference(fused, steps).first, 1);
        }
    }
    for (const double progress : {0.0, 0.3, 1.0}) {
        const QImage fused = crossfade(from, to, progress, extent).toQImage(extent);
        const QImage steps = coreimage::added(imageWithOpacity(to, progress), imageWithOpacity(from, 1 - progress), extent)
                                 .toQImage(extent);
        EXPECT_LE(channelDifference(fused, steps).first, 1) << progress;
    }
}
