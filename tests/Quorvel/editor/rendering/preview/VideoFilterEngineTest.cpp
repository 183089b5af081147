/*
 * Checks the engine that puts one video frame through colour filters, beauty filters, chroma key
 * and clip effects, and its static functions that blend two frames into a transition. Frames are
 * either decoded from the test clip or filled with one colour, so the expected pixels can be
 * worked out by hand. The tests tell a frame handed back untouched from a newly drawn one by
 * QImage::cacheKey(), which changes with the image data.
 */
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"

#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "shared/toolkit/VideoFrameSampler.h"
#include "tests/Quorvel/editor/rendering/compositor/BeautyTestSupport.h"
#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QImage engineSolid(int width, int height, QColor colour)
{
    // The same pixel format that decodedFrame returns, so solid and decoded frames enter the
    // engine alike.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

QImage decodedFrame(double seconds)
{
    auto sampler = VideoFrameSampler::open(PreviewTestMedia::get().colourClip);
    EXPECT_TRUE(sampler);
    // EXPECT records a failure but does not stop the function, so the sampler is checked again
    // here. A failed decode ends as a null image and a failed test, not as a crash.
    auto frame = sampler ? sampler->frameAt(seconds, 0.05, QSize(1920, 1080)) : std::nullopt;
    EXPECT_TRUE(frame);
    return frame ? frame->convertToFormat(QImage::Format_RGBA8888_Premultiplied) : QImage();
}

// The secondary value stays unset unless given, which is different from giving 0.
VideoFilterModel colourFilter(VideoFilterModel::FilterType type, double value, std::optional<double> secondary = std::nullopt)
{
    VideoFilterModel filter;
    filter.type = type;
    filter.value = value;
    filter.secondaryValue = secondary;
    return filter;
}

// A flash lasting from start to start + duration. The kind is set on the effect and again in its
// parameters, and the two have to match.
ClipEffectModel clipEffect(double start, double duration, double strength)
{
    ClipEffectModel effect;
    effect.id = QUuid::createUuid();
    effect.type = ClipEffectType::flash;
    effect.startTime = start;
    effect.duration = duration;
    effect.parameters.kind = ClipEffectType::flash;
    effect.parameters.strength = strength;
    return effect;
}

} // namespace

TEST(VideoFilterEngineTest, NothingActiveHandsBackTheFrameItself)
{
    using F = VideoFilterModel::FilterType;
    const QImage frame = decodedFrame(1);
    struct Case {
        const char *name;
        QList<VideoFilterModel> filters;
        QList<BeautyFilterModel> beauty;
        QList<ClipEffectModel> effects;
        std::optional<double> time;
    } cases[] = {
        {"contrast 1.00005", {colourFilter(F::contrast, 1.00005)}, {}, {}, std::nullopt},
        {"vignette 0 with softness 0.6", {colourFilter(F::vignette, 0, 0.6)}, {}, {}, std::nullopt},
        {"beauty at 0.00005", {}, {{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.00005}}, {}, std::nullopt},
        {"a clip effect of strength 0", {}, {}, {clipEffect(0, 2, 0)}, 1.0},
        {"a clip effect outside its window", {}, {}, {clipEffect(2, 1, 1)}, 3.01},
        {"a clip effect without a time", {}, {}, {clipEffect(0, 2, 1)}, std::nullopt},
    };
    // None of these changes the picture: a value within 0.00005 of neutral (1 for contrast, 0 for
    // beauty) counts as off, softness means nothing at vignette 0, and 3.01 is just past the
    // window from 2 to 3. An effect cannot be placed in its window without a time.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = VideoFilterEngineService::shared().applyFilters(frame, c.filters, c.beauty, QUuid::createUuid(),
                                                                           std::nullopt, c.effects, c.time);
        // The same cache key means the input's own image data came back, with no copy and no
        // rendering pass.
        EXPECT_EQ(out.cacheKey(), frame.cacheKey());
    }
}

// A frame whose bitmap is twice its point size is filtered at every pixel and keeps its ratio.
TEST(VideoFilterEngineTest, FiltersAtFullPixelSizeAndKeepsThePixelRatio)
{
    QImage frame = decodedFrame(2);
    // The frame now measures 960 × 540 points while its bitmap stays 1920 × 1080.
    frame.setDevicePixelRatio(2);
    const QImage out = VideoFilterEngineService::shared().applyFilters(
        frame, {colourFilter(VideoFilterModel::FilterType::brightness, 0.2)}, {}, QUuid::createUuid(), std::nullopt, {},
        std::nullopt);
    ASSERT_NE(out.cacheKey(), frame.cacheKey());
    EXPECT_EQ(out.size(), QSize(1920, 1080));
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    // The far corner matters: work done at point size would end at pixel 959, 539 or return a
    // smaller bitmap.
    for (const QPoint at : {QPoint(0, 0), QPoint(960, 540), QPoint(1919, 1079)}) {
        // 0.2 of the range of 255 is 51, so a rise of more than 30 leaves room for rounding and
        // conversion.
        EXPECT_GT(qGray(out.pixel(at)), qGray(frame.pixel(at)) + 30);
    }
}

// Colour filters run before the key: a brightened green frame is no longer keyed out, and a
// clip effect active at exactly the end of its window still draws.
TEST(VideoFilterEngineTest, StagesRunInOrderAndClipEffectsCountBothEnds)
{
    const QImage green = engineSolid(320, 180, QColor(0, 255, 0));
    ChromaKeyConfig key;
    const QImage keyed = VideoFilterEngineService::shared().applyFilters(green, {}, {}, QUuid::createUuid(), key, {}, std::nullopt);
    // A default key configuration removes pure green completely. This is the baseline for the next
    // call, which differs from it only by a colour filter.
    EXPECT_EQ(qAlpha(keyed.pixel(160, 90)), 0);
    const QImage tinted = VideoFilterEngineService::shared().applyFilters(
        green, {colourFilter(VideoFilterModel::FilterType::saturation, 0)}, {}, QUuid::createUuid(), key, {}, std::nullopt);
    // Saturation 0 has turned the green to grey before the key looks at it, so it stays. With the
    // key first, alpha would be 0 here as well.
    EXPECT_GT(qAlpha(tinted.pixel(160, 90)), 200);

    const QImage grey = engineSolid(320, 180, QColor(60, 60, 60));
    // The window runs from 2 to 3, and both ends belong to it.
    for (const double time : {2.0, 3.0}) {
        SCOPED_TRACE(time);
        const QImage flashed = VideoFilterEngineService::shared().applyFilters(grey, {}, {}, QUuid::createUuid(), std::nullopt,
                                                                               {clipEffect(2, 1, 1)}, time);
        EXPECT_NE(flashed.cacheKey(), grey.cacheKey());
    }
}

TEST(VideoFilterEngineTest, BeautyFiltersEditTheFaceOnly)
{
    const QImage photo = beautyPhoto();
    const QImage out = VideoFilterEngineService::shared().applyFilters(
        photo, {}, {{BeautyFilterModel::BeautyEffectType::skinSmoothing, 1}}, QUuid::createUuid(), std::nullopt, {}, std::nullopt);
    // The face is located separately on the same photo, to know where changes are allowed.
    const auto face = FaceBeautyPipeline::shared()->detectFace(CIImage::fromQImage(photo));
    ASSERT_TRUE(face);
    // The box around the face contour is widened by 50 pixels on each side, as the edit may reach
    // a little past the contour.
    const QRectF allowed = beautyScreenPolygon(face->faceContour, photo.size()).boundingRect().adjusted(-50, -50, 50, 50);
    // Pixels are tested by their centres, hence the added 0.5.
    const auto changes = beautyChanges(photo, out, [&](int x, int y) { return allowed.contains(QPointF(x + 0.5, y + 0.5)); });
    // Exactly zero: outside the box not even a rounding difference is accepted.
    EXPECT_EQ(changes.outside, 0);
    // Guards against passing because nothing was edited at all.
    EXPECT_GT(changes.inside, 1000);
}

TEST(VideoFilterEngineTest, TransitionFramesBlendTheFittedFrames)
{
    using T = TimelineTransitionType;
    const QImage red = engineSolid(200, 100, QColor(255, 0, 0));
    // To fill 160 × 90, the red frame is scaled by 0.9 to 180 × 90 and loses 10 columns on each
    // side, while the blue one is scaled by 1.6 to 160 × 160 and loses 35 rows at top and bottom.
    // Neither leaves a margin.
    const QImage blue = engineSolid(100, 100, QColor(0, 0, 255));
    struct Case {
        const char *name;
        T type;
        double progress;
        QRgb centre;
    } cases[] = {
        {"dissolve at 0 shows the outgoing frame", T::dissolve, 0, qRgb(255, 0, 0)},
        {"dissolve at 1 shows the incoming frame", T::dissolve, 1, qRgb(0, 0, 255)},
        {"progress 1.7 acts as 1", T::dissolve, 1.7, qRgb(0, 0, 255)},
        {"progress -0.2 acts as 0", T::dissolve, -0.2, qRgb(255, 0, 0)},
        {"dip to black at the middle", T::blackFade, 0.5, qRgb(0, 0, 0)},
        {"a catalogue renderer at its end", T::wipeLeft, 1, qRgb(0, 0, 255)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = VideoFilterEngineService::renderTransitionFrame(red, VideoFitMode::fill, blue, VideoFitMode::fill,
                                                                           c.type, 160, 90, c.progress);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->size(), QSize(160, 90));
        // The centre and two points one pixel in from opposite corners show that the colour covers
        // the whole output.
        for (const QPoint at : {QPoint(80, 45), QPoint(1, 1), QPoint(158, 88)})
            EXPECT_EQ(frame->pixel(at), c.centre) << at.x() << "," << at.y();
    }
    // An output without height gives no frame, and neither does a missing outgoing picture.
    EXPECT_FALSE(VideoFilterEngineService::renderTransitionFrame(red, VideoFitMode::fill, blue, VideoFitMode::fill, T::dissolve, 0, 90, 0.5));
    EXPECT_FALSE(VideoFilterEngineService::renderTransitionFrame(QImage(), VideoFitMode::fill, blue, VideoFitMode::fill, T::dissolve, 160, 90, 0.5));

    // Fit leaves transparent margins where the frame's shape differs from the output's.
    const auto fitted = VideoFilterEngineService::renderTransitionFrame(red, VideoFitMode::fit, blue, VideoFitMode::fit,
                                                                        T::dissolve, 200, 200, 0);
    ASSERT_TRUE(fitted);
    // The red frame keeps its 200 × 100 size and covers rows 50 to 150, so row 10 is margin. The
    // square blue frame would cover it, but at progress 0 it adds nothing.
    EXPECT_EQ(qAlpha(fitted->pixel(100, 10)), 0);
    EXPECT_EQ(fitted->pixel(100, 100), qRgb(255, 0, 0));
}

TEST(VideoFilterEngineTest, TransitionPreviewKeepsTheOutgoingFramesSize)
{
    QImage outgoing = engineSolid(200, 100, QColor(255, 0, 0));
    // The size below is in pixels; at ratio 2 the frame measures 100 × 50 points, and the preview
    // must carry over both.
    outgoing.setDevicePixelRatio(2);
    const QImage incoming = engineSolid(50, 50, QColor(0, 0, 255));
    const auto preview = VideoFilterEngineService::renderTransitionPreview(outgoing, incoming, TimelineTransitionType::dissolve, 1);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->size(), QSize(200, 100));
    EXPECT_EQ(preview->devicePixelRatio(), 2.0);
    // 50 × 50 is scaled by 4 to 200 × 200 and cropped by 50 rows at top and bottom. Fitted
    // instead, it would be 100 × 100 and leave these corners uncovered.
    EXPECT_EQ(preview->pixel(0, 0), qRgb(0, 0, 255)); // the incoming frame fills the whole picture
    EXPECT_EQ(preview->pixel(199, 99), qRgb(0, 0, 255));
    // Without an incoming frame there is no preview, not even the outgoing frame alone.
    EXPECT_FALSE(VideoFilterEngineService::renderTransitionPreview(outgoing, QImage(), TimelineTransitionType::dissolve, 1));
}
