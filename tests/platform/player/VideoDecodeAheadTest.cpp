#include "tests/platform/player/PlayerTestMedia.h"

#include "platform/media/FramesUnderWay.h"
#include "platform/media/VideoTrackDecoder.h"
#include "tests/testkit/ThreadGate.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace quorvel {
namespace {

TEST(VideoDecodeAheadTest, AnswersEveryFrameInOrderAndAfterJumps)
{
    const auto source = VideoDecodeAhead::open(playerMedia().colourClip);
    ASSERT_TRUE(source);
    for (int frame = 0; frame < 90; frame += 1) {
        const double seconds = frame / 30.0 + 0.001;
        const auto image = source->frameAt(seconds);
        ASSERT_TRUE(image.has_value()) << frame;
        ASSERT_TRUE(closeColour(rgbAt(*image), testing::colourClipRgb(int(seconds)))) << frame;
        ASSERT_LE(source->queuedCount(), VideoDecodeAhead::defaultDepth);
    }
    for (const double seconds : {0.5, 2.5, 1.2, 1.25}) {
        const auto image = source->frameAt(seconds);
        ASSERT_TRUE(image.has_value()) << seconds;
        EXPECT_TRUE(closeColour(rgbAt(*image), testing::colourClipRgb(int(seconds)))) << seconds;
    }
    EXPECT_FALSE(VideoDecodeAhead::open(playerMedia().toneClip));
}

// Playing, a step back onto one of the last two frames passed over (a clip handed from its
// transition's track to its own runs a little behind it there) is answered with that frame and
// decodes nothing: no seek back while the picture should move on.
// The camera clip decoded ahead as while playing: nothing kept for scrubbing.
std::shared_ptr<VideoDecodeAhead> playingCameraSource()
{
    auto source = VideoDecodeAhead::open(cameraMedia().clip, CompositionSourceReader::playingAheadDepth);
    if (source)
        source->setKeepsPictures(false);
    return source;
}

// The source's picture at camera frame `frame` is the one ffmpeg decodes there, or with `before`
// one of as many frames before it.
void expectCameraFrame(VideoDecodeAhead &source, int frame, int before = 0)
{
    SCOPED_TRACE(frame);
    const auto image = source.frameAt(cameraFrameSeconds(frame));
    ASSERT_TRUE(image.has_value());
    const auto [nearest, difference] = testing::nearestDecodedFrame(*image, cameraMedia().frames, frame, std::max(2, before));
    EXPECT_LE(nearest, frame);
    EXPECT_GE(nearest, frame - before);
    EXPECT_LE(difference, kConversionTolerance);
}

TEST(VideoDecodeAheadTest, AStepBackOntoAFrameJustPassedDecodesNothing)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const auto source = playingCameraSource();
    ASSERT_TRUE(source);
    for (int frame = 30; frame <= 40; ++frame)
        expectCameraFrame(*source, frame);
    ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() == CompositionSourceReader::playingAheadDepth; }));
    const int decoded = source->decodedCount();
    for (const int frame : {39, 38, 40, 41})
        expectCameraFrame(*source, frame);
    EXPECT_LE(source->decodedCount(), decoded + 2) << "the frames after the queue, read on to refill it";
    EXPECT_GE(source->decodedCount(), decoded);
}

// Played fast, a frame asked a few frames before the one shown last (a player whose pace fell
// between two frames asks the time of the clock a frame back), four seconds into a group of 250
// pictures, is the picture read at the stride before it, not a seek from the group's key frame.
TEST(VideoDecodeAheadTest, PlayedFastAStepBackBetweenThePicturesReadDecodesNothing)
{
    ASSERT_EQ(longGroupMedia().frames.size(), 300);
    for (const int stride : {2, 4}) {
        SCOPED_TRACE(stride);
        const auto source = VideoDecodeAhead::open(longGroupMedia().clip, CompositionSourceReader::playingAheadDepth);
        ASSERT_TRUE(source);
        source->setKeepsPictures(false);
        source->setReadStride(stride);
        const auto expectFrame = [&](int frame) {
            SCOPED_TRACE(frame);
            const auto image = source->frameAt((frame + 0.5) / 30);
            ASSERT_TRUE(image.has_value());
            const int nearest = testing::nearestDecodedFrame(*image, longGroupMedia().frames, frame, stride + 2).first;
            EXPECT_LE(nearest, frame);
            EXPECT_GE(nearest, frame - stride - 2);
        };
        constexpr int first = 120, last = 160;
        for (int frame = first; frame <= last; frame += stride) {
            // A worker that keeps up: one trailing the clock is not waited for.
            if (frame > first) {
                ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() >= 2; }));
            }
            expectFrame(frame);
        }
        ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() == CompositionSourceReader::playingAheadDepth; }));
        const int decoded = source->decodedCount();
        for (const int frame : {last - 1, last - 2, last - 3, last, last + stride})
            expectFrame(frame);
        EXPECT_LE(source->decodedCount(), decoded + 2 * stride) << "the frames after the queue, read on to refill it";
    }
}

// Played fast, a source shows one frame in so many: the decoder passes over the pictures between
// that nothing refers to (all of them while it is behind), and every frame shown is the one ffmpeg
// decodes there or, behind, the picture referred to just before it (the clip's B-pictures come
// three in a row), or at the end of a group of pictures, which is left undecoded behind, the one
// before it: less than twelve frames before, a tenth of a second of wall time at 4x.
TEST(VideoDecodeAheadTest, PlayedFastItDecodesThePicturesShownAndThoseTheyReferToAlone)
{
    constexpr int first = 15, last = 75; // from a key frame, two seconds
    std::map<int, int> decodedAtStride;
    for (const int stride : {1, 4}) {
        SCOPED_TRACE(stride);
        const auto source = playingCameraSource();
        ASSERT_TRUE(source);
        source->setReadStride(stride);
        source->holdReadingPast(cameraFrameSeconds(last));
        for (int frame = first; frame <= last; frame += stride) {
            // A worker that keeps up: at 4x one trailing the clock is not waited for (below).
            if (stride > 1 && frame > first) {
                ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() >= 2; }));
            }
            expectCameraFrame(*source, frame, stride > 1 ? 11 : 0);
        }
        decodedAtStride[stride] = source->decodedCount();
    }
    EXPECT_GE(decodedAtStride[1], last - first);
    EXPECT_LT(decodedAtStride[4], (last - first) * 3 / 4) << "every picture decoded at 4x";

    // Slowed down again, a frame between those read fast is its own, not the one read before it.
    const auto source = playingCameraSource();
    ASSERT_TRUE(source);
    source->setReadStride(4);
    expectCameraFrame(*source, first);
    ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() == CompositionSourceReader::playingAheadDepth; }));
    source->setReadStride(1);
    expectCameraFrame(*source, first + 2);
}

// Played at 4x, a source whose worker trails the clock (here held at frame 15) is not waited for:
// its newest picture shows at once while the worker goes ahead of the clock to the next key frame,
// decoding that picture instead of every picture referred to on the way; a jump back waits for
// its own frame.
TEST(VideoDecodeAheadTest, PlayedFastASourceTrailingTheClockShowsItsNewestPictureWhileItCatchesUp)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const auto source = playingCameraSource();
    ASSERT_TRUE(source);
    source->setReadStride(4);
    source->holdReadingPast(cameraFrameSeconds(15));
    expectCameraFrame(*source, 15);
    const int decoded = source->decodedCount();
    const auto trailing = source->frameAt(cameraFrameSeconds(35));
    ASSERT_TRUE(trailing.has_value());
    EXPECT_EQ(testing::nearestDecodedFrame(*trailing, cameraMedia().frames, 35, 35).first, 15);
    // Gone ahead to the key frame after a tenth of a second of wall time past the time asked
    // (frame 60), over the pictures on the way: until then the newest picture still shows.
    ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() == 1 && source->decodedCount() > decoded; }));
    const auto between = source->frameAt(cameraFrameSeconds(50));
    ASSERT_TRUE(between.has_value());
    EXPECT_EQ(testing::nearestDecodedFrame(*between, cameraMedia().frames, 35, 35).first, 15);
    expectCameraFrame(*source, 60);
    expectCameraFrame(*source, 20, 3);
}

// At 1x too, a source whose worker trails the clock by more than the few frames it reads on to
// soon (here held at frame 15, as when the cores are short) is not waited for while the times
// asked follow the clock: its newest picture shows at once, and the worker goes ahead of the clock
// and reads on from there, the frames asked after showing their own pictures again. Waiting would
// hold every source's picture, the next frame asked lying further ahead, each as slow. A jump, as
// a seek while playing makes, waits for its own frame.
TEST(VideoDecodeAheadTest, AtNormalSpeedASourceTrailingTheClockShowsItsNewestPictureWhileItCatchesUp)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const struct {
        const char *name;
        int pauseMilliseconds;
        int shown;
    } cases[] = {{"following the clock", 400, 15}, {"a jump", 0, 35}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = playingCameraSource();
        ASSERT_TRUE(source);
        source->holdReadingPast(cameraFrameSeconds(15));
        expectCameraFrame(*source, 15);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMilliseconds));
        int frame = c.pauseMilliseconds > 0 ? 30 : 35;
        const auto image = source->frameAt(cameraFrameSeconds(frame));
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(testing::nearestDecodedFrame(*image, cameraMedia().frames, frame, 20).first, c.shown);
        EXPECT_TRUE(testing::eventually([&] {
            frame = std::min(frame + 1, CameraMedia::frameCount - 1);
            const auto next = source->frameAt(cameraFrameSeconds(frame));
            return next && testing::nearestDecodedFrame(*next, cameraMedia().frames, frame, 20).first == frame;
        })) << "the picture stood at frame " << c.shown;
    }
}

// At 1x, a frame asked after the worker's catch-up has read past it (the clock not there yet: the
// catch-up goes a lag ahead) shows the picture shown last and decodes nothing: asked of the
// worker, it would send the decoder back to its key frame (hundreds of pictures in a long group)
// while every layer waited, as the inset under a burst of load did. At the catch-up's own frame
// the picture moves on.
TEST(VideoDecodeAheadTest, AtNormalSpeedAFrameBeforeWhereACatchUpReadShowsThePictureShownLast)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const auto source = playingCameraSource();
    ASSERT_TRUE(source);
    source->holdReadingPast(cameraFrameSeconds(15));
    expectCameraFrame(*source, 15);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the clock moves on: the times asked follow it
    const auto late = source->frameAt(cameraFrameSeconds(30));
    ASSERT_TRUE(late.has_value());
    ASSERT_EQ(testing::nearestDecodedFrame(*late, cameraMedia().frames, 30, 20).first, 15);
    ASSERT_TRUE(testing::eventually([&] { return source->holds(cameraFrameSeconds(33)); })) << "the catch-up reads a lag ahead";
    const int decoded = source->decodedCount();
    const auto before = source->frameAt(cameraFrameSeconds(31));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(testing::nearestDecodedFrame(*before, cameraMedia().frames, 31, 20).first, 15);
    EXPECT_EQ(source->decodedCount(), decoded);
    expectCameraFrame(*source, 33);
    EXPECT_EQ(source->decodedCount(), decoded);
}

// Two playing camera sources: `larger`, held short of pictures at frame 10, and `source`, showing
// frame 20, whose worker yields to it for `yielding` (as a starved one stands on cores a burst of
// load takes), a read towards elsewhere left so that its next frame is a request of the worker.
struct StarvedSource {
    std::shared_ptr<VideoDecodeAhead> larger = playingCameraSource();
    std::shared_ptr<VideoDecodeAhead> source = playingCameraSource();

    void start(std::chrono::seconds yielding)
    {
        ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
        ASSERT_TRUE(larger && source);
        larger->holdReadingPast(cameraFrameSeconds(10));
        expectCameraFrame(*larger, 10);
        ASSERT_TRUE(larger->shortOfPictures());
        source->holdReadingPast(cameraFrameSeconds(20));
        expectCameraFrame(*source, 20);
        source->yieldTo({larger}, VideoDecodeAhead::Yielding::playing, std::chrono::steady_clock::now() + yielding);
        source->prefetch(cameraFrameSeconds(40));
        source->leaveRead(cameraFrameSeconds(40));
    }
};

// Playing, a frame asked frame after frame whose picture the worker must be asked for (its read
// left, a seek) and which does not come back within a frame shows the picture shown last, while
// the worker goes on towards it: here the worker yields to a larger source held short of
// pictures, as a starved one stands on cores a burst of load takes. Waited for, every layer's
// picture stood as long. Once it reads again, its frames show.
TEST(VideoDecodeAheadTest, PlayingARequestNotBackWithinAFrameLeavesThePictureShownLast)
{
    StarvedSource starved;
    ASSERT_NO_FATAL_FAILURE(starved.start(std::chrono::seconds(20)));
    const std::shared_ptr<VideoDecodeAhead> &larger = starved.larger, &source = starved.source;
    const auto image = source->frameAt(cameraFrameSeconds(21));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(testing::nearestDecodedFrame(*image, cameraMedia().frames, 21, 20).first, 20);
    larger->holdReadingPast(std::nullopt);
    int frame = 22;
    EXPECT_TRUE(testing::eventually([&] {
        frame = std::min(frame + 1, CameraMedia::frameCount - 1);
        const auto next = source->frameAt(cameraFrameSeconds(frame));
        return next && testing::nearestDecodedFrame(*next, cameraMedia().frames, frame, 20).first == frame;
    })) << "the picture stood at frame 20";
}

// The same however far behind the picture shown lies: the times asked follow the clock frame after
// frame for over a second while the worker stands (starved, as a 2.7K inset under a burst of load),
// and a request then asked of it, more than a second past the picture shown, still leaves that
// picture after a frame. Waited for, every layer's picture stood until the worker got there.
TEST(VideoDecodeAheadTest, PlayingARequestNotBackWithinAFrameLeavesThePictureShownLastHoweverFarBehind)
{
    StarvedSource starved;
    ASSERT_NO_FATAL_FAILURE(starved.start(std::chrono::seconds(30)));
    VideoDecodeAhead &source = *starved.source;
    constexpr int last = 20 + 35; // past a second of frames behind
    for (int frame = 21; frame <= last; ++frame) {
        SCOPED_TRACE(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 / CameraMedia::fps)); // the clock moves on a frame
        if (frame == last)
            source.leaveRequest(); // the catch-up asked of it, left: this frame is a request of its own
        const auto image = source.frameAt(cameraFrameSeconds(frame));
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(testing::nearestDecodedFrame(*image, cameraMedia().frames, frame, 40).first, 20);
    }
}

// Played fast, a source whose newest picture lies two seconds of item time before the frame asked
// (more than four lags at 3x): asked as the clock moves on, half a second of wall time after the
// frame before, the picture shows at once, however late; asked at once, a jump as a seek while
// playing makes, the frame waits for its own picture.
TEST(VideoDecodeAheadTest, PlayedFastAFarTrailingSourceShowsItsPictureWhileTheTimesAskedFollowTheClock)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const struct {
        const char *name;
        int pauseMilliseconds;
        int shown;
    } cases[] = {{"following the clock", 500, 5}, {"a jump", 0, 65}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = playingCameraSource();
        ASSERT_TRUE(source);
        source->setReadStride(3);
        source->holdReadingPast(cameraFrameSeconds(5));
        expectCameraFrame(*source, 5, 3);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMilliseconds));
        const auto image = source->frameAt(cameraFrameSeconds(65));
        ASSERT_TRUE(image.has_value());
        const auto [nearest, difference] = testing::nearestDecodedFrame(*image, cameraMedia().frames, 65, 65);
        EXPECT_LE(nearest, c.shown);
        EXPECT_GE(nearest, c.shown - 3);
        EXPECT_LE(difference, kConversionTolerance);
    }
}

// Played fast, a source trailing the clock far into a long group of pictures (no key frame near to
// go to, each picture others refer to decoded on the way, as a 4K camera clip at 4x on two cores)
// shows the pictures its catch-up decodes on the way, each the picture of its own time before the
// one asked, instead of standing at the picture shown last until the catch-up is back (a second
// of wall time and more for 4K). Here the worker is held at frame 8 and then asked frame 54, 46
// frames on as the clock moves.
TEST(VideoDecodeAheadTest, PlayedFastACatchUpThroughALongGroupShowsThePicturesItDecodesOnTheWay)
{
    QTemporaryDir folder;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("long-group-720p.mp4"), 1280, 720, 4, 30, 250);
    const QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180, QStringLiteral("scale=320:180"));
    ASSERT_EQ(frames.size(), 120);
    const auto source = VideoDecodeAhead::open(clip, CompositionSourceReader::playingAheadDepth);
    ASSERT_TRUE(source);
    source->setKeepsPictures(false);
    source->setReadStride(4);
    const auto at = [](int frame) { return (frame + 0.5) / 30; };
    const auto frameOf = [&](const QImage &image, int asked) { return testing::nearestDecodedFrame(image, frames, asked, asked).first; };
    source->holdReadingPast(at(8));
    // The picture the source stands at: frame 8, or one before it where the decoder's threads
    // still hold 8 back, each as many pictures as there are threads, until it reads on.
    std::optional<QImage> held;
    ASSERT_TRUE(testing::eventually([&] { return (held = source->frameAt(at(8), 0.25)).has_value(); }, std::chrono::seconds(60)));
    const int heldFrame = frameOf(*held, 8);
    ASSERT_LE(heldFrame, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the clock moves on
    constexpr int asked = 54;
    // Told apart from ffmpeg's frames once the catch-up is back: comparing takes longer than it.
    std::map<qint64, QImage> pictures;
    ASSERT_TRUE(testing::eventually([&] {
        if (const auto image = source->frameAt(at(asked), 0.25))
            pictures.emplace(image->cacheKey(), *image);
        return source->queuedCount() > 0; // the catch-up's own frame is back
    }, std::chrono::seconds(60)));
    std::set<int> shown;
    for (const auto &[key, picture] : pictures)
        shown.insert(frameOf(picture, asked));
    EXPECT_GE(*shown.begin(), heldFrame);
    EXPECT_LE(*shown.rbegin(), asked);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](int frame) { return frame > heldFrame; }))
        << "the picture stood at frame " << heldFrame << " until the catch-up was back";
}

// Played fast, a frame that turned stale while it waited for its source's seek (a seek while
// playing, a frame composed for a pace that changed) leaves that read; the frames asked after it,
// frame after frame as the clock moves on, show the picture shown last meanwhile, and the source
// catches up with them, its picture moving on again, instead of standing until its edit ends.
TEST(VideoDecodeAheadTest, PlayedFastASourceWhoseFrameTurnedStaleCatchesUpWithTheFramesAfter)
{
    ASSERT_EQ(longGroupMedia().frames.size(), 300);
    const auto source = VideoDecodeAhead::open(longGroupMedia().clip, CompositionSourceReader::playingAheadDepth);
    ASSERT_TRUE(source);
    source->setKeepsPictures(false);
    source->setReadStride(4);
    ASSERT_TRUE(source->frameAt((120 + 0.5) / 30).has_value());
    // Then a jump four seconds on, far into the group of pictures, stale at once.
    ASSERT_TRUE(source->frameAt((124 + 0.5) / 30).has_value());
    EXPECT_FALSE(source->frameAt((240 + 0.5) / 30, 1, [] { return true; }).has_value());
    int frame = 240;
    EXPECT_TRUE(testing::eventually([&] {
        frame = std::min(frame + 4, 296);
        const auto image = source->frameAt((frame + 0.5) / 30);
        if (!image)
            return false;
        const auto [nearest, difference] = testing::nearestDecodedFrame(*image, longGroupMedia().frames, frame, 60);
        return nearest >= 240 && difference <= kConversionTolerance;
    })) << "the picture stood at frame 124";
}

// Played fast, a source drawn much smaller than another of its frame decodes nothing while the
// larger one is short of pictures (here held at its first frame), and reads as ever once that
// one has its queue; at 1x it never waits for it.
TEST(VideoDecodeAheadTest, PlayedFastASmallSourceYieldsToTheLargerOneWhileThatIsShortOfPictures)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    const struct {
        const char *name;
        int stride;
        bool yields;
    } cases[] = {{"at 4x", 4, true}, {"at 1x", 1, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto larger = playingCameraSource();
        const auto small = playingCameraSource();
        ASSERT_TRUE(larger && small);
        larger->setReadStride(c.stride);
        small->setReadStride(c.stride);
        larger->holdReadingPast(cameraFrameSeconds(15));
        expectCameraFrame(*larger, 15, c.stride > 1 ? 3 : 0);
        EXPECT_TRUE(larger->shortOfPictures());
        small->yieldTo(larger);
        small->prefetch(cameraFrameSeconds(15));
        if (c.yields) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(small->decodedCount(), 0);
            larger->holdReadingPast(std::nullopt);
            ASSERT_TRUE(testing::eventually([&] { return !larger->shortOfPictures(); }));
        }
        ASSERT_TRUE(testing::eventually([&] { return small->decodedCount() > 0; }));
        expectCameraFrame(*small, 15, c.stride > 1 ? 3 : 0);
    }
}

// Played fast, a small source yielding to a larger one that stays short of pictures all along (a
// 50p inset under a 4K clip of nothing but pictures each referring to the one before, on two
// cores) still moves: it decodes a picture once the one it shows has stood a tenth of a second,
// each picture shown at or before the time asked, and where the clock passes a key frame its
// catch-up goes there, so the layer shows a picture near its own time every so often. Here the
// larger source is held at its frame, the small one plays a clip with a key frame every two
// seconds, asked frame after frame as the clock moves at the rate played; it stood at its first
// picture for as long as the larger one was short.
TEST(VideoDecodeAheadTest, PlayedFastASmallSourceStarvedByTheLargerOneStillMovesAndMeetsTheClockAtItsKeyFrames)
{
    ASSERT_EQ(cameraMedia().frames.size(), CameraMedia::frameCount);
    QTemporaryDir folder;
    constexpr int group = 60;
    const QString clip = testing::makeCameraClip(folder.path(), QStringLiteral("keys-every-2s.mp4"), 320, 180, 6, 30, group);
    const QList<QByteArray> frames = testing::decodeFramesWithFFmpeg(clip, 320, 180);
    ASSERT_EQ(frames.size(), 180);
    const struct {
        const char *name;
        int stride;
    } cases[] = {{"at 2x", 2}, {"at 4x", 4}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto larger = playingCameraSource();
        const auto small = VideoDecodeAhead::open(clip, CompositionSourceReader::playingAheadDepth);
        ASSERT_TRUE(larger && small);
        small->setKeepsPictures(false);
        larger->setReadStride(c.stride);
        small->setReadStride(c.stride);
        larger->holdReadingPast(cameraFrameSeconds(15));
        expectCameraFrame(*larger, 15, 3);
        ASSERT_TRUE(small->frameAt(cameraFrameSeconds(10)).has_value());
        small->yieldTo(larger);
        // Asked a screen tick apart, one stride on each time: the clock at the rate played. A
        // picture stands a tenth of a second before the next is decoded, three ticks and more; the
        // clock goes on past a fourth tick only once a picture was decoded since or one waits in
        // the queue, so a loaded machine slows the clock with its decoding rather than letting it
        // run a group ahead.
        std::vector<std::pair<int, QImage>> shown; // each new picture and the frame asked then
        int decoded = small->decodedCount();
        int ticksSinceDecoded = 0;
        for (int frame = 10 + c.stride; frame < 176; frame += c.stride) {
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
            if (++ticksSinceDecoded > 4) {
                ASSERT_TRUE(testing::eventually([&] { return small->decodedCount() > decoded || small->queuedCount() > 0; }))
                    << "the small source's picture stood still at frame " << frame;
            }
            if (small->decodedCount() > decoded) {
                decoded = small->decodedCount();
                ticksSinceDecoded = 0;
            }
            const auto image = small->frameAt(cameraFrameSeconds(frame));
            ASSERT_TRUE(image.has_value());
            if (shown.empty() || image->cacheKey() != shown.back().second.cacheKey())
                shown.emplace_back(frame, *image);
        }
        EXPECT_TRUE(larger->shortOfPictures());
        // Each new picture's frame, looked for up to a group of pictures before the one asked.
        std::vector<std::pair<int, int>> pictures; // the frame asked, the frame shown
        for (const auto &[asked, image] : shown) {
            const auto [nearest, difference] = testing::nearestDecodedFrame(image, frames, asked - group / 2, group / 2);
            EXPECT_LE(difference, kConversionTolerance) << "asked " << asked;
            pictures.emplace_back(asked, nearest);
        }
        ASSERT_GE(pictures.size(), 4u) << "the small source's picture stood still";
        EXPECT_TRUE(std::is_sorted(pictures.begin(), pictures.end(), [](const auto &a, const auto &b) { return a.second < b.second; }));
        // Each key frame the clock passed showed while the clock was in its group.
        for (const int key : {group, 2 * group}) {
            EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(), [&](const auto &picture) {
                return picture.first < key + group && picture.second >= key;
            })) << "the key frame at " << key << " never showed while the clock was in its group";
        }
    }
}

// A still's pictures, read at every frame, serve a Play from it at a stride of its own (a 50p clip
// in a 30p draft reads five frames in three): the frames there are answered from them, none
// decoded again.
TEST(VideoDecodeAheadTest, AStillsPicturesServeAPlayFromItAtAnotherStride)
{
    const auto source = VideoDecodeAhead::open(playerMedia().colourClip, CompositionSourceReader::decodeAheadDepth);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->frameAt(1.5).has_value());
    ASSERT_TRUE(testing::eventually([&] { return source->queuedCount() == CompositionSourceReader::decodeAheadDepth; }));
    source->holdReadingPast(1.5); // nothing more read ahead: what is decoded from here is a frame asked
    const int decoded = source->decodedCount();
    source->setKeepsPictures(false);
    source->setReadStride(5.0 / 3, 1);
    for (const double seconds : {1.5, 1.5 + 1.0 / 30}) {
        SCOPED_TRACE(seconds);
        const auto image = source->frameAt(seconds);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(closeColour(rgbAt(*image), testing::colourClipRgb(1)));
    }
    EXPECT_EQ(source->decodedCount(), decoded);
}

// A caller whose request went stale (a later seek wants another frame) stops waiting; the read is
// left, and the next request is answered as if none had been.
TEST(VideoDecodeAheadTest, AStaleRequestIsLeftAndTheNextOneIsAnswered)
{
    const auto source = VideoDecodeAhead::open(playerMedia().colourClip);
    ASSERT_TRUE(source);
    for (const double seconds : {2.5, 1.5, 2.9}) {
        SCOPED_TRACE(seconds);
        const auto left = source->frameAt(seconds, 1, [] { return true; });
        if (left) { // answered before the caller looked: the right frame all the same
            EXPECT_TRUE(closeColour(rgbAt(*left), testing::colourClipRgb(int(seconds))));
        }
        const auto image = source->frameAt(seconds + 0.04);
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(closeColour(rgbAt(*image), testing::colourClipRgb(int(seconds))));
    }
}

// Paused, a source's read towards the frame another decoder of the file is seeking to waits for
// that decoder's picture; once the read is of no use (a newer request, the source stopped, as its
// player closes), it is left then, the other decoder still on its way, where the source's player
// waited for that other seek to end.
TEST(VideoDecodeAheadTest, AReadWaitingForAnotherDecodersPictureIsLeftOnceOfNoUse)
{
    const QString clip = playerMedia().colourClip;
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "the source stopped" : "a newer request");
        auto playing = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(playing);
        testing::ThreadGate playingGoesOn;
        std::atomic<bool> seeking{false};
        std::shared_ptr<VideoDecodeAhead> source; // goes after the other decoder went on
        std::thread playingThread([&] {
            (void)playing.value()->frameAt(2.5, 0.1, [&] {
                seeking = true;
                playingGoesOn.waitOpen();
                return false;
            });
        });
        const auto goOn = qScopeGuard([&] {
            playingGoesOn = true;
            playingThread.join();
        });
        ASSERT_TRUE(testing::eventually([&] { return seeking.load(); }, 60s));
        source = VideoDecodeAhead::open(clip);
        ASSERT_TRUE(source);
        source->prefetch(2.5);
        ASSERT_TRUE(testing::eventually([&] { return FramesUnderWay::shared().waiting(clip) == 1; }, 60s));

        std::atomic<bool> done{false};
        std::optional<QImage> newer;
        std::thread caller([&] {
            if (stopped)
                source.reset();
            else
                newer = source->frameAt(0.5);
            done = true;
        });
        const bool leftWhileHeld = testing::eventually([&] { return done.load(); }, 60s);
        playingGoesOn = true;
        caller.join();
        EXPECT_TRUE(leftWhileHeld) << "waited for the other decoder's seek";
        if (!stopped) {
            ASSERT_TRUE(newer.has_value());
            EXPECT_TRUE(closeColour(rgbAt(*newer), testing::colourClipRgb(0)));
        }
    }
}

TEST(VideoDecodeAheadTest, ConvertsStraightToTheScaleAskedAndKeepsMeasuringTheSourcesSize)
{
    const auto source = VideoDecodeAhead::open(playerMedia().colourClip);
    ASSERT_TRUE(source);
    const struct {
        double seconds;
        double scale;
        QSize size;
    } cases[] = {{0.5, 0.5, {160, 90}},  {0.54, 0.5, {160, 90}}, {0.58, 1, {320, 180}}, // a queued frame made again
                 {1.5, 0.25, {80, 45}},  {2.2, 1, {320, 180}},   {2.5, 0.75, {240, 135}},
                 {2.6, 0, {320, 180}},   {2.7, 4, {320, 180}}};                           // held to 0 < scale ≤ 1
    for (const auto &c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto image = source->frameAt(c.seconds, c.scale);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), c.size);
        EXPECT_EQ(image->deviceIndependentSize().toSize(), QSize(320, 180));
        EXPECT_TRUE(closeColour(rgbAt(*image), testing::colourClipRgb(int(c.seconds))));
    }
}

} // namespace
} // namespace quorvel
