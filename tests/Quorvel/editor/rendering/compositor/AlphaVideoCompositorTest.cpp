/*
 * Sends single-frame requests through the compositor and checks the picture, the error or the log
 * lines that come back. Tests describe layers by track, turn them into instruction contents, add
 * segments to these, and hand in source frames separately under the same track ids. Pixel checks
 * read raw bytes at chosen points. Log checks count the matching lines before a request and look
 * at those added after it, because the captured text keeps growing. Where throttling or frame
 * counting matters, one compositor must serve the requests in order.
 */
#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositor.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"

#include <QColor>
#include <QColorSpace>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <future>

namespace quorvel {
namespace {

using Instruction = AlphaVideoCompositionInstruction;

// The sample points, clip rectangles and the 64x36 in the expected log lines are written for this
// size. Both sides can be halved twice without a remainder (32 x 18, 16 x 9), which the
// preview-scale tests need.
constexpr int kFrameWidth = 64;
constexpr int kFrameHeight = 36;

// The frame gets the compositor's own pixel format, which bytesAt relies on, and carries no colour
// space until a test sets one.
QImage solidFrame(QColor colour, QSize size = {kFrameWidth, kFrameHeight})
{
    QImage frame(size, videoFramePixelFormat);
    frame.fill(colour);
    return frame;
}

// B, G, R, A of a pixel as the buffer holds them (premultiplied).
std::array<int, 4> bytesAt(const QImage &image, int x, int y)
{
    // Four bytes per pixel are assumed, so the image must be in the video frame format and the
    // point inside it. Going through the scan line keeps this right if rows are padded.
    const uchar *p = image.constScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The components are taken as they are, without multiplying by alpha, so the result matches
// bytesAt for opaque colours: pure red gives {0, 0, 255, 255}. A half-transparent colour needs its
// expected bytes written out by hand.
std::array<int, 4> bgra(QColor colour)
{
    return {colour.blue(), colour.green(), colour.red(), colour.alpha()};
}

struct Layer {
    std::int32_t track;
    QColor colour;
    // Left empty, no opacity is set on the layer's instruction at all, and the compositor then
    // reads it as 1.
    std::optional<double> opacity;
};

// Builds contents valid from 0 s to 10 s with one layer instruction per entry. Instructions and
// track ids are appended in the order given, so tests may replace one by its index; that order
// does not decide the stacking, which comes from the priority, z-index and order maps and then the
// track id. The pictures are not part of the contents.
Instruction::Contents contentsFor(const QList<Layer> &layers)
{
    Instruction::Contents contents;
    contents.timeRange = {CompositionTime::zero(), CompositionTime::fromSeconds(10)};
    contents.draftSize = QSizeF(kFrameWidth, kFrameHeight);
    for (const Layer &layer : layers) {
        auto instruction = std::make_shared<VideoCompositionLayerInstruction>(layer.track);
        if (layer.opacity)
            instruction->setOpacity(*layer.opacity, CompositionTime::zero());
        contents.layerInstructions.append(instruction);
        contents.instructionTrackIDs.append(layer.track);
    }
    return contents;
}

// Runs one request through the compositor's public entry and waits for its outcome.
AsynchronousVideoCompositionRequest::Outcome compose(std::shared_ptr<const VideoCompositionInstructionProtocol> instruction,
                                                     const QHash<std::int32_t, QImage> &frames, double seconds = 1.0,
                                                     std::shared_ptr<const VideoCompositionRenderContext> context = nullptr)
{
    // A new compositor for each call means that no log throttle or frame count carries over. Tests
    // that depend on such state keep their own compositor.
    auto compositor = std::make_shared<AlphaVideoCompositor>();
    // The callback holds this promise by reference, so the function must not return before the
    // callback has run; waiting on the future at the end ensures that. The request has to finish
    // exactly once: a second set_value would throw, and none would leave the wait hanging.
    std::promise<AsynchronousVideoCompositionRequest::Outcome> outcome;
    // Without a context of its own, a request renders at the full frame size and unscaled.
    if (!context)
        context = std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth, kFrameHeight));
    auto request = std::make_shared<AsynchronousVideoCompositionRequest>(
        CompositionTime::fromSeconds(seconds), std::move(context), std::move(instruction),
        frames, [&outcome](AsynchronousVideoCompositionRequest::Outcome result) { outcome.set_value(std::move(result)); });
    compositor->startVideoCompositionRequest(request);
    return outcome.get_future().get();
}

// Composes at the default time of 1 s and expects a picture. The check is a non-fatal one because
// gtest's fatal assertions cannot be used in a function that returns a value; after an error the
// caller gets a null image, whose size matches no expected frame.
QImage composedFrame(const Instruction::Contents &contents, const QHash<std::int32_t, QImage> &frames)
{
    const auto outcome = compose(std::make_shared<Instruction>(contents), frames);
    EXPECT_TRUE(std::holds_alternative<QImage>(outcome));
    return std::holds_alternative<QImage>(outcome) ? std::get<QImage>(outcome) : QImage();
}

// Tracks 3 (red) and 5 (blue), with a transition of the type from 3 to 5 over 0.5 s to 1 s.
Instruction::Contents transitionContents(TimelineTransitionType type)
{
    Instruction::Contents contents = contentsFor({{3, Qt::red, {}}, {5, Qt::blue, {}}});
    Instruction::TransitionSegmentEntry transition;
    // The second value is a duration, so the transition ends at 1.5 s. A request at the default 1
    // s is then at progress (1.0 - 0.5) / 1 = 0.5.
    transition.timeRange = {CompositionTime::fromSeconds(0.5), CompositionTime::fromSeconds(1)};
    transition.type = type;
    transition.outgoingTrackID = 3;
    transition.incomingTrackID = 5;
    contents.transitionSegments = {transition};
    return contents;
}

// Each case leaves the earlier sort keys equal or empty, so that the key it names decides. Since
// the layers are opaque and cover the frame, the colour that shows identifies the last one drawn.
TEST(AlphaVideoCompositorTest, StacksLayersByPriorityThenZThenOrderThenDescendingTrackID)
{
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    struct Case {
        const char *name;
        // A larger number lies further down: with {1: 3, 2: 2, 3: 1} the drawing order is 1, 2, 3
        // and blue ends on top. With track 1 missing from the map it is drawn first, then 2
        // (priority 5), then 3 (priority 4).
        QHash<std::int32_t, int> priorities;
        // The direction is the reverse of the priorities: a larger z lies further up.
        QHash<std::int32_t, double> zIndexes;
        // Compared when priority and z are both equal; the smallest value is drawn last, so order
        // 3 beats 4 and 5.
        QHash<std::int32_t, qint64> orders;
        QColor expectedTop;
    };
    // Tracks 1 red, 2 green, 3 blue, all opaque and full frame: the top layer is what shows.
    const QList<Case> cases = {
        {"priority 2 draws below priority 1", {{1, 1}, {2, 2}, {3, 2}}, {}, {}, red},
        {"higher priority at the bottom whatever the ids", {{1, 3}, {2, 2}, {3, 1}}, {}, {}, blue},
        {"a track the priority map lacks sorts below every mapped one", {{2, 5}, {3, 4}}, {}, {}, blue},
        {"equal priorities fall to the z-index: the highest z on top", {{1, 1}, {2, 1}, {3, 1}}, {{1, 0}, {2, 1}, {3, 0}}, {}, green},
        {"z ties fall to the order: the lowest order on top", {}, {{1, 0}, {2, 0}, {3, 0}}, {{1, 5}, {2, 3}, {3, 4}}, green},
        {"empty maps stack by descending track id: the lowest id on top", {}, {}, {}, red},
    };
    const QHash<std::int32_t, QImage> frames = {{1, solidFrame(red)}, {2, solidFrame(green)}, {3, solidFrame(blue)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Contents contents = contentsFor({{1, red, {}}, {2, green, {}}, {3, blue, {}}});
        contents.trackPriorityMap = c.priorities;
        contents.trackZIndexMap = c.zIndexes;
        contents.trackOrderMap = c.orders;
        const QImage frame = composedFrame(contents, frames);
        ASSERT_EQ(frame.size(), QSize(kFrameWidth, kFrameHeight));
        EXPECT_EQ(bytesAt(frame, 10, 10), bgra(c.expectedTop));
        // The last pixel is read as well as an inner one, so a layer that stops short of the right
        // or bottom edge is noticed.
        EXPECT_EQ(bytesAt(frame, kFrameWidth - 1, kFrameHeight - 1), bgra(c.expectedTop));
    }
}

// Frames are premultiplied, so opacity has to scale the colour bytes together with alpha. Close to
// 0 and close to 1 the compositor takes shortcuts, and those two cases allow no deviation.
TEST(AlphaVideoCompositorTest, OpacityScalesEveryChannelAndTinyOpacitiesAreSkipped)
{
    struct Case {
        const char *name;
        double opacity;
        std::array<int, 4> expected;
        int tolerance;
    };
    // At 0.5 the bytes 200, 100, 255, 255 become 100, 50, 127.5, 127.5, and the tolerance of 1
    // accepts either rounding. At 0.9995 a truncating multiplication would turn 200 into 199,
    // which the exact comparison rejects.
    const QList<Case> cases = {
        {"half opacity halves every channel, alpha included", 0.5, {100, 50, 128, 128}, 1},
        {"opacity 0.0005 leaves the layer out", 0.0005, {0, 0, 0, 0}, 0},
        {"opacity 0.9995 draws the layer unscaled", 0.9995, {200, 100, 255, 255}, 0},
    };
    const QColor colour(255, 100, 200); // B 200, G 100, R 255
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage frame = composedFrame(contentsFor({{7, colour, c.opacity}}), {{7, solidFrame(colour)}});
        const auto got = bytesAt(frame, 20, 20);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "byte " << i;
    }
}

// A clip entry can give its window in three forms: a clip rectangle, a source rectangle and a
// segment model. A window that cannot be used must not make the layer disappear; the layer is
// drawn as if it had none.
TEST(AlphaVideoCompositorTest, ClipWindowsCutTheLayerAndUnusableOnesDrawItWhole)
{
    const QColor white(255, 255, 255);
    struct Case {
        const char *name;
        Instruction::ClipSegmentEntry entry;
        bool leftQuarterClear;
    };
    // The range contains the request time of 1 s, so the window is in force in every case and its
    // form alone makes the difference.
    const CompositionTimeRange whole{CompositionTime::zero(), CompositionTime::fromSeconds(10)};
    // The usable window covers x from 32 to 64. In the last case the source rectangle spans the
    // whole frame, so a cleared left side shows that the clip rectangle was the one applied.
    const QList<Case> cases = {
        {"a clip rectangle keeps only its inside", {whole, QRectF(32, 0, 32, 36), {}, {}}, true},
        {"a zero-width clip rectangle draws the layer unclipped", {whole, QRectF(32, 0, 0, 36), {}, {}}, false},
        {"a source rectangle wholly outside the frame draws unclipped", {whole, {}, QRectF(500, 500, 10, 10), {}}, false},
        {"with all three forms set the clip rectangle wins",
         {whole, QRectF(32, 0, 32, 36), QRectF(0, 0, 64, 36), SegmentModel{}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Contents contents = contentsFor({{1, white, {}}});
        contents.clipSegmentsByTrackID.insert(1, {c.entry});
        const QImage frame = composedFrame(contents, {{1, solidFrame(white)}});
        // x = 40 lies inside the window and stays white in every case; x = 5 lies outside it and
        // tells whether a cut was made.
        EXPECT_EQ(bytesAt(frame, 40, 18), bgra(white));
        EXPECT_EQ(bytesAt(frame, 5, 18), (c.leftQuarterClear ? std::array<int, 4>{0, 0, 0, 0} : bgra(white)));
    }
}

TEST(AlphaVideoCompositorTest, PlacesLayersByTheirTransformAndLeavesTheRestTransparent)
{
    const QColor red(255, 0, 0);
    Instruction::Contents contents = contentsFor({{4, red, {}}});
    auto placed = std::make_shared<VideoCompositionLayerInstruction>(4);
    // A 32 × 18 source moved to the lower right quarter (origin top left, y downwards).
    placed->setTransform(QTransform::fromTranslate(32, 18), CompositionTime::zero());
    // The list is replaced as a whole, while the track id list built by contentsFor still names
    // track 4, so the two agree.
    contents.layerInstructions = {placed};
    const QImage frame = composedFrame(contents, {{4, solidFrame(red, QSize(32, 18))}});
    // The layer covers x from 32 to 64 and y from 18 to 36, and this point is its middle.
    EXPECT_EQ(bytesAt(frame, 48, 27), bgra(red));
    EXPECT_EQ(bytesAt(frame, 10, 5), (std::array<int, 4>{0, 0, 0, 0}));
    // The upper right quarter is where the layer would land if y were taken to run upwards, so
    // this point guards the direction of the axis.
    EXPECT_EQ(bytesAt(frame, 48, 5), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(AlphaVideoCompositorTest, AtAPreviewScaleLayersAndClipsLandWhereTheFullSizeFrameHasThem)
{
    const QColor red(255, 0, 0);
    Instruction::Contents contents = contentsFor({{4, red, {}}});
    auto placed = std::make_shared<VideoCompositionLayerInstruction>(4);
    placed->setTransform(QTransform::fromTranslate(32, 18), CompositionTime::zero());
    contents.layerInstructions = {placed};
    // The clip keeps the right three quarters of the layer, in the composition's full-size space.
    const CompositionTimeRange whole{CompositionTime::zero(), CompositionTime::fromSeconds(10)};
    // The layer spans x from 32 to 64 and the window starts at 40, which leaves 24 of its 32
    // columns. Neither number is halved for the preview: the context's scale has to act on the
    // window as well as on the layer.
    contents.clipSegmentsByTrackID.insert(4, {{whole, QRectF(40, 0, 24, 36), {}, {}}});
    const QHash<std::int32_t, QImage> frames{{4, solidFrame(red, QSize(32, 18))}};
    // The render size and the scale must agree: half of 64 x 36 is 32 x 18, drawn through a factor
    // of 0.5.
    const auto half = std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth / 2, kFrameHeight / 2),
                                                                      QTransform::fromScale(0.5, 0.5));
    // A layer with filters (an empty list draws it unchanged) lands where a plain one does.
    Instruction::Contents filtered = contents;
    // The list has an entry in force but no filter in it, so the layer counts as filtered while
    // its pixels should stay the same.
    filtered.filterSegmentsByTrackID.insert(4, {{whole, {}}});
    for (const Instruction::Contents *layerContents : {&contents, &filtered}) {
        SCOPED_TRACE(layerContents == &filtered ? "filtered" : "plain");
        const auto outcome = compose(std::make_shared<Instruction>(*layerContents), frames, 1.0, half);
        ASSERT_TRUE(std::holds_alternative<QImage>(outcome));
        const QImage scaled = std::get<QImage>(outcome);
        const QImage full = composedFrame(*layerContents, frames);
        ASSERT_EQ(scaled.size(), QSize(kFrameWidth / 2, kFrameHeight / 2));
        // In full-size terms these points are (53, 27) and (61, 33) inside the window, (21, 27)
        // left of the layer, (37, 27) on the layer but left of the window, and (53, 9) above the
        // layer.
        for (const QPoint at : {QPoint(26, 13), QPoint(30, 16), QPoint(10, 13), QPoint(18, 13), QPoint(26, 4)}) {
            // Packs the point into one number for the failure message: (26, 13) shows as 2613.
            SCOPED_TRACE(at.x() * 100 + at.y());
            // One preview pixel stands for a block of 2 x 2 full-size pixels starting at (2x, 2y);
            // adding 1 picks the lower right one of that block. The points keep clear of edges,
            // where scaling could blend neighbours.
            EXPECT_EQ(bytesAt(scaled, at.x(), at.y()), bytesAt(full, 2 * at.x() + 1, 2 * at.y() + 1));
        }
        // Comparing the two sizes alone would also pass if both frames were empty, so the expected
        // colours are checked directly too.
        EXPECT_EQ(bytesAt(scaled, 26, 13), bgra(red));
        EXPECT_EQ(bytesAt(scaled, 18, 13), (std::array<int, 4>{0, 0, 0, 0})); // clipped away
    }
    const auto outcome = compose(std::make_shared<Instruction>(contents), frames, 1.0, half);
    ASSERT_TRUE(std::holds_alternative<QImage>(outcome));
    const QImage preview = std::get<QImage>(outcome);

    // A source converted at the preview's scale (half its pixels, its device pixel ratio saying
    // so) lands where the full-size source does.
    QImage halved = solidFrame(red, QSize(16, 9));
    // A ratio of 0.5 makes 16 x 9 pixels count as 16 / 0.5 = 32 by 9 / 0.5 = 18 units. The
    // translation and the clip window can then stay as they are.
    halved.setDevicePixelRatio(0.5);
    const auto fromHalved = compose(std::make_shared<Instruction>(contents), {{4, halved}}, 1.0, half);
    ASSERT_TRUE(std::holds_alternative<QImage>(fromHalved));
    // Every pixel is compared, edges included, so a shift of one pixel between the two kinds of
    // source fails.
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x)
            ASSERT_EQ(bytesAt(std::get<QImage>(fromHalved), x, y), bytesAt(preview, x, y)) << x << "," << y;
}

TEST(AlphaVideoCompositorTest, FailuresCarryTheCompositorDomainAndMissingFramesGiveATransparentFrame)
{
    // The plain instruction satisfies the request's interface but is not the alpha kind the
    // compositor works with. That has to come back as an error through the callback, not as an
    // empty picture.
    const auto wrongClass = compose(std::make_shared<VideoCompositionInstruction>(
                                        CompositionTimeRange{CompositionTime::zero(), CompositionTime::fromSeconds(1)},
                                        LayerInstructionList{}),
                                    {});
    ASSERT_TRUE(std::holds_alternative<VideoCompositionError>(wrongClass));
    EXPECT_EQ(std::get<VideoCompositionError>(wrongClass),
              (VideoCompositionError{QStringLiteral("AlphaVideoCompositor"), 1, QStringLiteral("Invalid instruction type")}));

    // Both layers exist but no track has a frame. This is not an error: the request succeeds with
    // a full-size picture in which every byte read is 0, alpha included.
    const QImage empty = composedFrame(contentsFor({{1, Qt::red, {}}, {2, Qt::blue, {}}}), {});
    ASSERT_EQ(empty.size(), QSize(kFrameWidth, kFrameHeight));
    for (const QPoint point : {QPoint(0, 0), QPoint(32, 18), QPoint(63, 35)})
        EXPECT_EQ(bytesAt(empty, point.x(), point.y()), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(AlphaVideoCompositorTest, DrawsATransitionPairOnceAtTheFirstOfItsTracks)
{
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    // Tracks 3 (outgoing red) and 5 (incoming blue) cross-fade above track 1 (green); the
    // renderer mixes them, so at the midpoint both colours are half there, and green is hidden.
    Instruction::Contents contents = contentsFor({{1, green, {}}, {3, red, {}}, {5, blue, {}}});
    // Larger priorities lie further down, so the order from the bottom is 1, 5, 3. The incoming
    // track 5 is met first, and the pair has to be drawn at that place, with 3 still as the
    // outgoing side.
    contents.trackPriorityMap = {{1, 3}, {5, 2}, {3, 1}};
    Instruction::TransitionSegmentEntry transition;
    transition.timeRange = {CompositionTime::fromSeconds(0.5), CompositionTime::fromSeconds(1)};
    transition.type = TimelineTransitionType::blurDissolve;
    transition.outgoingTrackID = 3;
    transition.incomingTrackID = 5;
    contents.transitionSegments = {transition};
    const QImage frame = composedFrame(contents, {{1, solidFrame(green)}, {3, solidFrame(red)}, {5, solidFrame(blue)}});
    // At 1 s the progress is 0.5, so red and blue should each be near 127.5. The tolerance of 40
    // accepts 88 to 168, since the blurred cross-fade need not mix evenly to the last digit.
    const auto centre = bytesAt(frame, 32, 18);
    EXPECT_NEAR(centre[0], 128, 40);  // blue
    EXPECT_LT(centre[1], 40);         // green covered
    EXPECT_NEAR(centre[2], 128, 40);  // red
    // Alpha is checked exactly: two opaque sides must mix to an opaque picture, or the green below
    // would show through.
    EXPECT_EQ(centre[3], 255);
}

// A transition draws whichever side has a frame alone; a side at segment opacity 0 is still handed
// to the renderer, faded to nothing, so the mix at the midpoint shows the other side half there.
TEST(AlphaVideoCompositorTest, ATransitionDrawsAMissingSidesPartnerAloneAndKeepsAFadedSide)
{
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const CompositionTimeRange range{CompositionTime::fromSeconds(0.5), CompositionTime::fromSeconds(1)};
    struct Case {
        const char *name;
        // A side is missing when its track has no entry here, although its layer instruction is
        // still in the contents.
        QHash<std::int32_t, QImage> frames;
        double outgoingOpacity;
        std::array<int, 4> expected; // B, G, R, A at the centre
        int tolerance;
    };
    // With one side missing, the other is expected at full strength and exactly, not faded to half
    // by the progress of 0.5. In the third case both frames are there, so the mix does take place:
    // blue at half gives about 128 in blue and alpha, and red adds nothing.
    const QList<Case> cases = {
        {"incoming missing: the outgoing side", {{3, solidFrame(red)}}, 1, bgra(red), 0},
        {"outgoing missing: the incoming side", {{5, solidFrame(blue)}}, 1, bgra(blue), 0},
        {"outgoing faded out: mixed with nothing", {{3, solidFrame(red)}, {5, solidFrame(blue)}}, 0, {128, 0, 0, 128}, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Contents contents = contentsFor({{3, red, {}}, {5, blue, {}}});
        Instruction::TransitionSegmentEntry transition;
        transition.timeRange = range;
        transition.type = TimelineTransitionType::blurDissolve;
        transition.outgoingTrackID = 3;
        transition.incomingTrackID = 5;
        contents.transitionSegments = {transition};
        // The segment covers the same range as the transition, so its opacity holds at the moment
        // composed; the value 1 in the first two cases leaves the outgoing side as it is.
        contents.opacitySegmentsByTrackID.insert(3, {{range, c.outgoingOpacity}});
        const auto got = bytesAt(composedFrame(contents, c.frames), 32, 18);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "byte " << i;
    }
}

// Sources decoded at a half-size preview's scale (their pixel ratio saying so) fill its frame as
// they are: the transition's picture is the blend of their own pixels, whichever way the
// transition draws (a mix by columns, a push that paints them moved).
TEST(AlphaVideoCompositorTest, ATransitionAtThePreviewScaleBlendsTheSourcesAsTheyWereDecoded)
{
    // Red changes by column, green by row and blue with both, so a shift, a mirrored axis or any
    // resampling alters the bytes. The seed gives the two sides different pictures; the remainder
    // by 256 wraps the values that exceed a byte, for example 31 * 8 + 90 = 338 becomes 82.
    auto pattern = [](int seed) {
        QImage frame(kFrameWidth / 2, kFrameHeight / 2, videoFramePixelFormat);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, qRgb((x * 8 + seed) % 256, (y * 14 + seed) % 256, (x * y + seed) % 256));
        return frame;
    };
    // These two keep a pixel ratio of 1 and feed the reference blend below.
    const QImage outgoing = pattern(0), incoming = pattern(90);
    const auto half = std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth / 2, kFrameHeight / 2),
                                                                      QTransform::fromScale(0.5, 0.5));
    // The types draw in different ways, so a scaling error confined to one way of drawing is still
    // met.
    for (const TimelineTransitionType type : {TimelineTransitionType::wipeLeft, TimelineTransitionType::pushLeft,
                                              TimelineTransitionType::irisOpen}) {
        SCOPED_TRACE(int(type));
        Instruction::Contents contents = transitionContents(type);
        // QImage shares its data on copying, but setting the ratio on a copy leaves the original's
        // ratio alone. The compositor thus gets frames marked as half size while the reference
        // stays unmarked.
        QImage decodedOut = outgoing, decodedIn = incoming;
        decodedOut.setDevicePixelRatio(0.5);
        decodedIn.setDevicePixelRatio(0.5);
        const auto outcome = compose(std::make_shared<Instruction>(contents), {{3, decodedOut}, {5, decodedIn}}, 1.0, half);
        ASSERT_TRUE(std::holds_alternative<QImage>(outcome));
        const QImage frame = std::get<QImage>(outcome);
        // The reference calls the blend directly with the progress the request has at 1 s: (1.0 -
        // 0.5) / 1 = 0.5.
        const std::optional<QImage> blended = blendTransitionPremultiplied(outgoing, incoming, type, 0.5);
        ASSERT_TRUE(blended.has_value());
        ASSERT_EQ(frame.size(), blended->size());
        // Had the blend returned its first input untouched, the comparison below would pass
        // without any transition having been drawn.
        EXPECT_NE(*blended, outgoing);
        // There is no tolerance, because a source that already fits the preview has to reach the
        // blend without being scaled again.
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                ASSERT_EQ(bytesAt(frame, x, y), bytesAt(*blended, x, y)) << x << "," << y;
    }
}


// The compositor's lines of the given kind logged since the test began, each from its tag on.
QStringList compositorLines(const QString &tag)
{
    QStringList found;
    // The captured text is not cleared between calls, so callers note the number of lines before a
    // request and skip that many afterwards.
    for (const QString &line : testing::loggedText().split(QLatin1Char('\n'))) {
        // The line's own text, after the log's category tag.
        const qsizetype tagAt = line.indexOf(tag);
        // The search for the prefix runs backwards from the tag, so it finds the occurrence
        // nearest before it. The test for a missing tag is needed because lastIndexOf takes a
        // start of -1 as the last character, which would let in lines that lack the tag.
        const qsizetype at = tagAt < 0 ? -1 : line.lastIndexOf(QStringLiteral("[AlphaVideoCompositor] "), tagAt);
        if (at >= 0)
            found.append(line.mid(at));
    }
    return found;
}

// With playback debug logging on, each source frame's bytes and the tracks' state under a
// running opacity ramp are written, at most once per half second of composition time per track
// (a seek back by half a second opens the throttle again); with it off nothing is.
TEST(AlphaVideoCompositorTest, DebugLinesDescribeTheBuffersAndTheRampsAtMostTwiceASecond)
{
    // Track 1 holds a frame whose centre is half-transparent red and whose corners differ;
    // track 2 fades out over the first two seconds; track 3 has no frame.
    QImage marked = solidFrame(QColor(0, 0, 255));
    // Premultiplied, this pixel is stored as B 0, G 0, R 128, A 128. The log shows it twice, as
    // raw bytes in B, G, R, A order and again in R, G, B, A order, so the two groups differ.
    marked.setPixelColor(kFrameWidth / 2, kFrameHeight / 2, QColor(255, 0, 0, 128));
    // The top left corner becomes green and the bottom right white while the other two stay blue,
    // so that corners mixed up in the log line would be noticed.
    marked.setPixelColor(0, 0, QColor(0, 255, 0));
    marked.setPixelColor(kFrameWidth - 1, kFrameHeight - 1, QColor(255, 255, 255));
    Instruction::Contents contents = contentsFor({{1, Qt::blue, {}}, {2, Qt::green, {}}, {3, Qt::red, {}}});
    auto fading = std::make_shared<VideoCompositionLayerInstruction>(2);
    // The ramp ends at 2 s. All the cases in the table fall inside it, and the extra request at 5
    // s lies after it.
    fading->setOpacityRamp(1.0, 0.0, {CompositionTime::zero(), CompositionTime::fromSeconds(2)});
    // Index 1 is track 2, because contentsFor appends the instructions in the order of its list.
    contents.layerInstructions[1] = fading;
    const auto instruction = std::make_shared<Instruction>(contents);
    const QHash<std::int32_t, QImage> frames = {{1, marked}, {2, solidFrame(Qt::green)}};

    struct Case {
        const char *name;
        QStringList arguments;
        double seconds;
        bool writes;
    };
    // The cases build on one another and must keep their order. After the line at 1.0 s, 1.2 s is
    // too early and 1.5 s is exactly half a second on, which is enough; 0.9 s then lies 0.6 s
    // before the last line and opens the throttle again. The first case also shows that a frame
    // with logging off does not start the throttle, since the next one at the same time writes.
    const Case cases[] = {
        {"debug logging off", {}, 1.0, false},
        {"the first frame", {"--log-debug-playback"}, 1.0, true},
        {"0.2 s later", {"--log-debug-playback"}, 1.2, false},
        {"half a second after the last line", {"--log-debug-playback"}, 1.5, true},
        {"a seek back", {"--log-debug-playback"}, 0.9, true},
    };
    // Shared by all the cases, because the throttle lives in the compositor; a new one per case
    // would write every time.
    auto compositor = std::make_shared<AlphaVideoCompositor>();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The override lasts until the end of the loop body and so has to be declared before the
        // request that should run under it. The first argument stands for the program's path, the
        // switches follow it.
        const LaunchEnvironment::ScopedOverride launched(QStringList{QStringLiteral("/opt/Quorvel/quorvel")} + c.arguments,
                                                         std::nullopt);
        const qsizetype buffersBefore = compositorLines(QStringLiteral("BUFFER_DIAG")).size();
        const qsizetype transitionsBefore = compositorLines(QStringLiteral("TRANSITION DIAG")).size();
        std::promise<AsynchronousVideoCompositionRequest::Outcome> outcome;
        compositor->startVideoCompositionRequest(std::make_shared<AsynchronousVideoCompositionRequest>(
            CompositionTime::fromSeconds(c.seconds), std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth, kFrameHeight)),
            instruction, frames, [&outcome](AsynchronousVideoCompositionRequest::Outcome result) { outcome.set_value(std::move(result)); }));
        // Waiting here also ensures that the frame has been delivered before the log is read.
        ASSERT_TRUE(std::holds_alternative<QImage>(outcome.get_future().get()));
        const QStringList buffers = compositorLines(QStringLiteral("BUFFER_DIAG")).mid(buffersBefore);
        const QStringList transitions = compositorLines(QStringLiteral("TRANSITION DIAG")).mid(transitionsBefore);
        if (!c.writes) {
            EXPECT_TRUE(buffers.isEmpty()) << buffers.join(u'\n').toStdString();
            EXPECT_TRUE(transitions.isEmpty());
            continue;
        }
        const QString time = QString::number(c.seconds, 'f', 3);
        // Track 3 has no frame, so there is no buffer of it to describe.
        ASSERT_EQ(buffers.size(), 2) << "one per track with a frame";
        EXPECT_EQ(buffers[0], QStringLiteral("[AlphaVideoCompositor] BUFFER_DIAG time=%1s trackID=1 size=64x36 fmt=BGRA "
                                             "rawCenterBGRA=(0,0,128,128) displayCenterRGBA=(128,0,0,128) tl=(0,255,0,255) "
                                             "tr=(0,0,255,255) bl=(0,0,255,255) br=(255,255,255,255)")
                                  .arg(time));
        // Track 2 is one plain colour, so checking the start of its line is enough.
        EXPECT_TRUE(buffers[1].startsWith(QStringLiteral("[AlphaVideoCompositor] BUFFER_DIAG time=%1s trackID=2 ").arg(time)));
        ASSERT_EQ(transitions.size(), 1);
        // The opacities are the values at the two ends of the ramp, 1.00 to 0.00 for track 2, not
        // the value of about 0.5 reached at 1 s. A track without a ramp repeats its value, and
        // track 3 is listed although it has no frame, which is why the count reads 2/3.
        EXPECT_EQ(transitions[0], QStringLiteral("[AlphaVideoCompositor] \U0001F50D TRANSITION DIAG time=%1s tracks=2/3 "
                                                 "compositorTransitions=0 | t1:frame=true op=1.00\u21921.00 ramp=false "
                                                 "trans=false | t2:frame=true op=1.00\u21920.00 ramp=true trans=false | "
                                                 "t3:frame=false op=1.00\u21921.00 ramp=false trans=false")
                                      .arg(time));
    }

    // Past the ramp nothing runs: the buffers are still described, the tracks' state is not.
    const LaunchEnvironment::ScopedOverride launched(QStringList{QStringLiteral("/opt/Quorvel/quorvel"), QStringLiteral("--log-debug-playback")},
                                                     std::nullopt);
    const qsizetype transitionsBefore = compositorLines(QStringLiteral("TRANSITION DIAG")).size();
    std::promise<AsynchronousVideoCompositionRequest::Outcome> outcome;
    compositor->startVideoCompositionRequest(std::make_shared<AsynchronousVideoCompositionRequest>(
        CompositionTime::fromSeconds(5), std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth, kFrameHeight)),
        instruction, frames, [&outcome](AsynchronousVideoCompositionRequest::Outcome result) { outcome.set_value(std::move(result)); }));
    ASSERT_TRUE(std::holds_alternative<QImage>(outcome.get_future().get()));
    // An unchanged total means that the request added no line. The time is 4.1 s away from the
    // last line, so the throttle cannot be what kept it back.
    EXPECT_EQ(compositorLines(QStringLiteral("TRANSITION DIAG")).size(), transitionsBefore);
    EXPECT_TRUE(compositorLines(QStringLiteral("BUFFER_DIAG")).last().contains(QStringLiteral("time=5.000s")));
}

// One request through `compositor`, launched with or without playback debug logging.
void composeWith(const std::shared_ptr<AlphaVideoCompositor> &compositor, std::shared_ptr<const VideoCompositionInstructionProtocol> instruction,
                 const QHash<std::int32_t, QImage> &frames, double seconds, bool debug)
{
    QStringList arguments{QStringLiteral("/opt/Quorvel/quorvel")};
    if (debug)
        arguments << QStringLiteral("--log-debug-playback");
    // Must stay in scope until the outcome has arrived, so that the whole request runs with the
    // chosen switches.
    const LaunchEnvironment::ScopedOverride launched(arguments, std::nullopt);
    std::promise<AsynchronousVideoCompositionRequest::Outcome> outcome;
    compositor->startVideoCompositionRequest(std::make_shared<AsynchronousVideoCompositionRequest>(
        CompositionTime::fromSeconds(seconds), std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth, kFrameHeight)),
        std::move(instruction), frames,
        [&outcome](AsynchronousVideoCompositionRequest::Outcome result) { outcome.set_value(std::move(result)); }));
    // A fatal failure here leaves this helper but not the test that called it, which then goes on
    // to its own checks.
    ASSERT_TRUE(std::holds_alternative<QImage>(outcome.get_future().get()));
}

// With playback debug logging on, each layer's crop, transform, clip and covered extent are
// written at most once per half second per track, invisible layers included; after every layer
// drawn, what the output holds at its centre and corners is written on every frame.
TEST(AlphaVideoCompositorTest, DebugLinesDescribeEachLayersCropAndTheOutputAfterIt)
{
    // From the bottom: track 3 green at a nearly invisible opacity, track 2 blue over the whole
    // frame, track 1 the red top-left quarter of its source moved to the lower right and cut to
    // its right three quarters by a clip window.
    Instruction::Contents contents = contentsFor({{1, Qt::red, {}}, {2, Qt::blue, {}}, {3, Qt::green, 0.0005}});
    // Cropping keeps 32 x 18 of the source, the move puts that at x 32 to 64 and y 18 to 36, and
    // the window starting at x = 40 leaves the right 24 columns visible.
    auto cut = std::make_shared<VideoCompositionLayerInstruction>(1);
    cut->setCropRectangle(QRectF(0, 0, 32, 18), CompositionTime::zero());
    cut->setTransform(QTransform::fromTranslate(32, 18), CompositionTime::zero());
    // Index 0 is track 1, the first in the list given to contentsFor.
    contents.layerInstructions[0] = cut;
    contents.clipSegmentsByTrackID.insert(1, {{{CompositionTime::zero(), CompositionTime::fromSeconds(10)}, QRectF(40, 18, 24, 18), {}, {}}});
    const auto instruction = std::make_shared<Instruction>(contents);
    const QHash<std::int32_t, QImage> frames = {
        {1, solidFrame(Qt::red)}, {2, solidFrame(Qt::blue)}, {3, solidFrame(Qt::green)}};

    // The two expectations are separate because the crop lines are throttled and the composite
    // lines are not: at 1.2 s the crop lines are held back while the composite lines appear.
    const struct {
        const char *name;
        bool debug;
        double seconds;
        bool crops;
        bool composites;
    } cases[] = {
        {"debug logging off", false, 1.0, false, false},
        {"the first frame", true, 1.0, true, true},
        {"0.2 s later", true, 1.2, false, true},
        {"half a second after the last crop lines", true, 1.5, true, true},
    };
    // Kept across the cases so that the half-second spacing between crop lines can be seen.
    const auto compositor = std::make_shared<AlphaVideoCompositor>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype cropsBefore = compositorLines(QStringLiteral("CROP_DIAG")).size();
        const qsizetype compositesBefore = compositorLines(QStringLiteral("COMPOSITE_DIAG")).size();
        composeWith(compositor, instruction, frames, c.seconds, c.debug);
        const QStringList crops = compositorLines(QStringLiteral("CROP_DIAG")).mid(cropsBefore);
        const QStringList composites = compositorLines(QStringLiteral("COMPOSITE_DIAG")).mid(compositesBefore);
        const QString time = QString::number(c.seconds, 'f', 3);
        if (c.crops) {
            // Three crop lines but two composite lines: track 3 is described although its opacity
            // of 0.0005 keeps it from being drawn. The lines run from the bottom layer up, which
            // with empty maps means track 3, 2, 1.
            ASSERT_EQ(crops.size(), 3) << crops.join(u'\n').toStdString();
            EXPECT_TRUE(crops[0].startsWith(QStringLiteral("[AlphaVideoCompositor] CROP_DIAG time=%1s trackID=3 ").arg(time)));
            EXPECT_EQ(crops[1], QStringLiteral("[AlphaVideoCompositor] CROP_DIAG time=%1s trackID=2 src=64x36 crop=nil "
                                               "transform=[1.000,0.000,0.000,1.000 tx=0.0,ty=0.0] clip=nil "
                                               "finalExtent=(0,0 64x36)")
                                    .arg(time));
            // The extent reported for the clipped layer is the whole 64x36 frame, not the 24x18
            // window that remains visible.
            EXPECT_EQ(crops[2], QStringLiteral("[AlphaVideoCompositor] CROP_DIAG time=%1s trackID=1 src=64x36 crop=(0,0 32x18) "
                                               "transform=[1.000,0.000,0.000,1.000 tx=32.0,ty=18.0] clip=(40,18 24x18) "
                                               "finalExtent=(0,0 64x36)")
                                    .arg(time));
        } else {
            EXPECT_TRUE(crops.isEmpty()) << crops.join(u'\n').toStdString();
        }
        if (!c.composites) {
            EXPECT_TRUE(composites.isEmpty()) << composites.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(composites.size(), 2) << "one per layer drawn: " << composites.join(u'\n').toStdString();
        // Written in R, G, B, A order, unlike the bytes that bytesAt returns.
        const QString blue = QStringLiteral("(0,0,255,255)"), red = QStringLiteral("(255,0,0,255)");
        EXPECT_EQ(composites[0], QStringLiteral("[AlphaVideoCompositor] COMPOSITE_DIAG time=%1s afterTrackID=2 center=%2 "
                                                "tl=%2 tr=%2 bl=%2 br=%2")
                                     .arg(time, blue));
        // After the red layer just the bottom right sample changes. The frame's centre at x = 32
        // lies left of the window's edge at 40, so it stays blue, as do the other three corners.
        EXPECT_EQ(composites[1], QStringLiteral("[AlphaVideoCompositor] COMPOSITE_DIAG time=%1s afterTrackID=1 center=%2 "
                                                "tl=%2 tr=%2 bl=%2 br=%3")
                                     .arg(time, blue, red));
    }
}

// A layer's track state says whether its clip window applied, also for a layer too faint to draw.
TEST(AlphaVideoCompositorTest, TheTrackStateSaysWhetherTheClipWindowAppliedAtAnyOpacity)
{
    const struct {
        const char *name;
        double opacity;
        bool clipped;
    } cases[] = {
        {"a visible layer with a clip window", 1.0, true},
        {"a layer under the drawing cut-off with a clip window", 0.0004, true},
        {"a layer under the drawing cut-off without one", 0.0004, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Contents contents = contentsFor({{7, Qt::red, c.opacity}});
        if (c.clipped)
            contents.clipSegmentsByTrackID.insert(7, {{{CompositionTime::zero(), CompositionTime::fromSeconds(10)}, QRectF(0, 0, 20, 36), {}, {}}});
        // Taken anew for each case, since the lines of earlier cases are still in the captured
        // text.
        const qsizetype before = compositorLines(QStringLiteral("Track state")).size();
        // A new compositor per case keeps a throttle from an earlier case from holding the line
        // back, as all the cases use the same time.
        composeWith(std::make_shared<AlphaVideoCompositor>(), std::make_shared<Instruction>(contents),
                    {{7, solidFrame(Qt::red)}}, 1.0, true);
        const QStringList states = compositorLines(QStringLiteral("Track state")).mid(before);
        ASSERT_EQ(states.size(), 1) << states.join(u'\n').toStdString();
        // The log prints three decimals, so an opacity of 0.0004 reads 0.000.
        EXPECT_EQ(states[0], QStringLiteral("[AlphaVideoCompositor] Track state time=1.000s trackID=7 opacity=%1 clipApplied=%2")
                                 .arg(c.opacity < 0.001 ? QStringLiteral("0.000") : QStringLiteral("1.000"),
                                      c.clipped ? QStringLiteral("true") : QStringLiteral("false")));
    }
}

// A layer with beauty filters names them in its debug line before the line of its crop and
// placement, and does so also when it is too faint to be drawn.
TEST(AlphaVideoCompositorTest, TheBeautyLineComesFirstAndAlsoForALayerTooFaintToDraw)
{
    // The log shortens the segment id to its first eight hex digits in capitals, 0A1B2C3D here.
    const QUuid segment = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    const struct {
        const char *name;
        double opacity;
    } cases[] = {
        {"a visible layer", 1.0},
        {"a layer under the drawing cut-off", 0.0005},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Instruction::Contents contents = contentsFor({{4, Qt::gray, c.opacity}});
        contents.beautyFilterSegmentsByTrackID.insert(
            4, {{{CompositionTime::zero(), CompositionTime::fromSeconds(10)},
                 {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.4},
                  BeautyFilterModel{BeautyFilterModel::BeautyEffectType::teethWhitening, 0.25}},
                 segment}});
        // Text that ends in a line break splits into its lines plus an empty last piece, and the
        // next line written goes into that piece. Starting from before - 1 therefore begins
        // exactly at the new text: "a" and "b", each with a line break, give 3 pieces, and new
        // text starts at index 2.
        const qsizetype before = testing::loggedText().split(QLatin1Char('\n')).size();
        composeWith(std::make_shared<AlphaVideoCompositor>(), std::make_shared<Instruction>(contents),
                    {{4, solidFrame(Qt::gray)}}, 1.0, true);
        const QStringList lines = testing::loggedText().split(QLatin1Char('\n')).mid(before - 1);
        // Gives the index of the first new line holding the text, or -1. Both returns have to be
        // of the same type for the lambda's result type to be deduced, hence the cast.
        const auto firstWith = [&](const QString &text) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].contains(text))
                    return i;
            return qsizetype(-1);
        };
        // Each effect appears with its strength to two decimals, in the order the filters were
        // listed.
        const qsizetype beauty = firstWith(QStringLiteral(
            "PlaybackApply context=layer time=1.000 trackID=4 segment=0A1B2C3D effects=skin_smoothing=0.40,teeth_whitening=0.25"));
        const qsizetype crop = firstWith(QStringLiteral("CROP_DIAG time=1.000s trackID=4 "));
        // Must come before the order is compared: a missing beauty line would give -1, which is
        // less than any index and would pass as being first.
        ASSERT_GE(beauty, 0) << lines.join(u'\n').toStdString();
        ASSERT_GE(crop, 0);
        EXPECT_LT(beauty, crop);
    }
}

// A transition the compositor has no pairwise renderer for shows its outgoing side alone and
// says so on every frame, debug logging on or off; a pairwise one says nothing.
TEST(AlphaVideoCompositorTest, ATransitionWithoutAPairwiseRendererShowsItsOutgoingSideAndSaysSo)
{
    const QColor red(255, 0, 0), blue(0, 0, 255);
    const struct {
        TimelineTransitionType type;
        bool debug;
        // Whether the notice about a missing renderer is expected. The first two rows have it with
        // logging off and on, which shows that it does not depend on the switch.
        bool missing;
    } cases[] = {
        {TimelineTransitionType::dissolve, false, true},
        {TimelineTransitionType::blackFade, true, true},
        {TimelineTransitionType::wipeLeft, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(transitionCaseName(c.type).toStdString());
        Instruction::Contents contents = transitionContents(c.type);
        const auto instruction = std::make_shared<Instruction>(contents);
        const QHash<std::int32_t, QImage> frames = {{3, solidFrame(red)}, {5, solidFrame(blue)}};
        const QString tag = QStringLiteral("Missing CI pairwise renderer");
        const qsizetype before = compositorLines(tag).size();
        const auto compositor = std::make_shared<AlphaVideoCompositor>();
        composeWith(compositor, instruction, frames, 1.0, c.debug);
        // The second request comes 0.1 s later through the same compositor, well within the half
        // second that throttles the debug lines, and still has to write its own notice.
        composeWith(compositor, instruction, frames, 1.1, c.debug);
        const QStringList lines = compositorLines(tag).mid(before);
        if (!c.missing) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("[AlphaVideoCompositor] ⚠️ Missing CI pairwise renderer for transition type ")
                                + transitionCaseName(c.type));
        // Composed after the lines were collected, so the notice this extra request writes is not
        // counted; the next case takes its own starting count.
        const QImage frame = composedFrame(contents, frames);
        // The outgoing side is shown at full strength: the progress is 0.5, yet red is 255 and no
        // blue is mixed in.
        EXPECT_EQ(bytesAt(frame, 32, 18), bgra(red));
        EXPECT_EQ(bytesAt(frame, 0, 0), bgra(red));
    }
}

// Both sides of a transition are prepared before its renderer is looked up, so each side with
// beauty filters names them, whether the pair is mixed or only its outgoing side is shown.
TEST(AlphaVideoCompositorTest, EachSideOfATransitionWritesItsBeautyLineWithOrWithoutARenderer)
{
    // Different segment ids, and different effects below, tell the two sides' lines apart in the
    // log.
    const QUuid outgoingSegment = QUuid::fromString(QStringLiteral("{1a2b3c4d-0000-4000-8000-000000000003}"));
    const QUuid incomingSegment = QUuid::fromString(QStringLiteral("{5e6f7a8b-0000-4000-8000-000000000005}"));
    // One type without a pairwise renderer and one with it, as the previous test establishes.
    for (const TimelineTransitionType type : {TimelineTransitionType::dissolve, TimelineTransitionType::wipeLeft}) {
        SCOPED_TRACE(transitionCaseName(type).toStdString());
        Instruction::Contents contents = transitionContents(type);
        const CompositionTimeRange whole{CompositionTime::zero(), CompositionTime::fromSeconds(10)};
        contents.beautyFilterSegmentsByTrackID.insert(
            3, {{whole, {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.4}}, outgoingSegment}});
        contents.beautyFilterSegmentsByTrackID.insert(
            5, {{whole, {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::eyeBrightening, 0.75}}, incomingSegment}});
        const qsizetype before = testing::loggedText().split(QLatin1Char('\n')).size();
        composeWith(std::make_shared<AlphaVideoCompositor>(), std::make_shared<Instruction>(contents),
                    {{3, solidFrame(Qt::red)}, {5, solidFrame(Qt::blue)}}, 1.0, true);
        // Joined into one string so that the positions of the two lines can be compared as
        // character offsets.
        const QString logged = testing::loggedText().split(QLatin1Char('\n')).mid(before - 1).join(u'\n');
        const qsizetype outgoing = logged.indexOf(QStringLiteral(
            "PlaybackApply context=transition time=1.000 trackID=3 segment=1A2B3C4D effects=skin_smoothing=0.40"));
        const qsizetype incoming = logged.indexOf(QStringLiteral(
            "PlaybackApply context=transition time=1.000 trackID=5 segment=5E6F7A8B effects=eye_brightening=0.75"));
        EXPECT_GE(outgoing, 0) << logged.toStdString();
        // This also proves that the incoming line exists, because a position of -1 could not be
        // greater than that of the outgoing line.
        EXPECT_GT(incoming, outgoing) << logged.toStdString();
    }
}

// A render context whose new buffers are what the case gives (none, a null picture, another layout).
class GivenBufferContext : public VideoCompositionRenderContext {
public:
    // The render size passed to the base stays the normal one, so the buffer handed out is the one
    // thing that differs from a usual context.
    explicit GivenBufferContext(std::optional<QImage> buffer)
        : VideoCompositionRenderContext(QSizeF(kFrameWidth, kFrameHeight)), m_buffer(std::move(buffer))
    {
    }
    // An empty optional means that no buffer could be had; a null image is a buffer that exists
    // but has no pixels. The compositor answers the two with different codes.
    std::optional<QImage> newPixelBuffer() const override { return m_buffer; }

private:
    std::optional<QImage> m_buffer;
};

// A request whose output buffer cannot be had or drawn into fails with the compositor's code and
// message, says why in the log, and writes no performance line even on every 30th frame.
TEST(AlphaVideoCompositorTest, AnUnusableOutputBufferFailsTheRequestWithItsCode)
{
    const struct {
        const char *name;
        std::shared_ptr<const VideoCompositionRenderContext> context;
        // Code 3 stands for a buffer that was never obtained, -1 for one that was obtained but
        // could not be drawn into.
        int code;
        QString message;
        QString logged; // empty: nothing
    } cases[] = {
        {"no buffer at a zero render size", std::make_shared<VideoCompositionRenderContext>(QSizeF(0, 0)), 3,
         QStringLiteral("Failed to create output buffer"), {}},
        {"a buffer without pixels", std::make_shared<GivenBufferContext>(QImage()), -1,
         QStringLiteral("renderToBuffer failed at time=1.250s"),
         QStringLiteral("[AlphaVideoCompositor] ❌ CVPixelBufferGetBaseAddress returned nil")},
        {"a buffer of 24-bit pixels", std::make_shared<GivenBufferContext>(QImage(kFrameWidth, kFrameHeight, QImage::Format_RGB888)),
         -1, QStringLiteral("renderToBuffer failed at time=1.250s"),
         QStringLiteral("[AlphaVideoCompositor] ❌ CGContext creation failed — 64x36 bpr=192")},
    };
    const auto instruction = std::make_shared<Instruction>(contentsFor({{1, Qt::red, {}}}));
    const QHash<std::int32_t, QImage> frames = {{1, solidFrame(Qt::red)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a new count of frames, which the number 30 below depends on.
        auto compositor = std::make_shared<AlphaVideoCompositor>();
        const auto run = [&](std::shared_ptr<const VideoCompositionRenderContext> context) {
            std::promise<AsynchronousVideoCompositionRequest::Outcome> outcome;
            compositor->startVideoCompositionRequest(std::make_shared<AsynchronousVideoCompositionRequest>(
                CompositionTime::fromSeconds(1.25), std::move(context), instruction, frames,
                [&outcome](AsynchronousVideoCompositionRequest::Outcome result) { outcome.set_value(std::move(result)); }));
            return outcome.get_future().get();
        };
        // Composes 29 good frames, so that the request under test is the 30th, the one that would
        // write a performance line if it succeeded.
        for (int frame = 1; frame < 30; ++frame)
            run(std::make_shared<VideoCompositionRenderContext>(QSizeF(kFrameWidth, kFrameHeight)));
        const qsizetype perfBefore = compositorLines(QStringLiteral("PERF frame=30 ")).size();
        const qsizetype failuresBefore = c.logged.isEmpty() ? 0 : compositorLines(c.logged).size();
        const auto outcome = run(c.context);
        ASSERT_TRUE(std::holds_alternative<VideoCompositionError>(outcome));
        EXPECT_EQ(std::get<VideoCompositionError>(outcome),
                  (VideoCompositionError{QStringLiteral("AlphaVideoCompositor"), c.code, c.message}));
        // A failed frame is still counted, so the failure does not shift which later frames fall
        // on a multiple of 30.
        EXPECT_EQ(compositor->traceFrameCount(), 30);
        EXPECT_EQ(compositorLines(QStringLiteral("PERF frame=30 ")).size(), perfBefore) << "a failed frame writes none";
        if (!c.logged.isEmpty()) {
            EXPECT_EQ(compositorLines(c.logged).mid(failuresBefore), QStringList{c.logged});
        }
    }
}

// Every 30th frame written writes the performance line, whatever the debug switch says.
TEST(AlphaVideoCompositorTest, EveryThirtiethFrameWritesThePerformanceLine)
{
    const auto instruction = std::make_shared<Instruction>(contentsFor({{1, Qt::red, {}}, {2, Qt::blue, {}}}));
    // The second frame is smaller, so that the sizes in the performance line can be told apart by
    // track.
    const QHash<std::int32_t, QImage> frames = {{1, solidFrame(Qt::red)}, {2, solidFrame(Qt::blue, {32, 18})}};
    auto compositor = std::make_shared<AlphaVideoCompositor>();
    const qsizetype before = compositorLines(QStringLiteral("PERF frame=")).size();
    for (int frame = 1; frame <= 60; ++frame)
        composeWith(compositor, instruction, frames, frame / 30.0, false);
    QStringList lines;
    // Keeps the lines of frames 30 and 60 and ignores those of any other frame. The space after
    // the number is part of the match, so that frame=300 would not be taken for frame=30.
    for (const QString &line : compositorLines(QStringLiteral("PERF frame=")).mid(before))
        if (line.contains(QStringLiteral("frame=30 ")) || line.contains(QStringLiteral("frame=60 ")))
            lines << line;
    ASSERT_EQ(lines.size(), 2);
    // The duration varies from run to run, so the pattern fixes its form, one decimal, and not its
    // value. The buffers are listed from the bottom layer up: track 2, then track 1.
    const QRegularExpression expected(QStringLiteral(R"(^\[AlphaVideoCompositor\] ⏱ PERF frame=30 time=1\.000s duration=\d+\.\d)"
                                                     R"(ms layers=2 render=64x36 buffers=\[2:32x18 1:64x36\]$)"));
    EXPECT_TRUE(expected.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("frame=60 time=2.000s")));
}

// The output takes the colour space of the background track's frame, or of the bottom layer's
// where the background has no frame now, or sRGB where neither has one or there is no layer.
TEST(AlphaVideoCompositorTest, TheOutputTakesTheColourSpaceOfTheBackgroundOrTheBottomLayer)
{
    QImage p3 = solidFrame(Qt::red);
    p3.setColorSpace(QColorSpace::DisplayP3);
    QImage adobe = solidFrame(Qt::blue);
    adobe.setColorSpace(QColorSpace::AdobeRgb);
    // Without a call to setColorSpace the image has no valid colour space, which is the case that
    // has to fall back to sRGB.
    const QImage untagged = solidFrame(Qt::green);
    const struct {
        const char *name;
        // Empty means that the instruction names no background track, which differs from naming
        // one that has no frame.
        std::optional<std::int32_t> background;
        QHash<std::int32_t, QImage> frames; // track 2 is the bottom layer
        QColorSpace expected;
    } cases[] = {
        {"the background's frame", 1, {{1, p3}, {2, adobe}}, QColorSpace::DisplayP3},
        {"the background without a frame: the bottom layer", 3, {{1, p3}, {2, adobe}}, QColorSpace::AdobeRgb},
        {"no background: the bottom layer", std::nullopt, {{1, p3}, {2, adobe}}, QColorSpace::AdobeRgb},
        {"an untagged frame: sRGB", std::nullopt, {{1, p3}, {2, untagged}}, QColorSpace::SRgb},
        {"no layer: sRGB", 1, {}, QColorSpace::SRgb},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // By descending id track 3 would be at the bottom, but no case gives it a frame, so the
        // lowest layer that has a picture is track 2.
        Instruction::Contents contents = contentsFor({{1, Qt::red, {}}, {2, Qt::blue, {}}, {3, Qt::green, {}}});
        contents.backgroundTrackID = c.background;
        const QImage frame = composedFrame(contents, c.frames);
        // The tag on the output is compared, not its pixel values.
        EXPECT_EQ(frame.colorSpace(), c.expected);
    }
}

} // namespace
} // namespace quorvel
