#include "platform/media/VideoTrackDecoder.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/media/FramesUnderWay.h"

#include "tests/testkit/DecodedFramePixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/ThreadGate.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct ReadFrame {
    double seconds = 0;
    QImage image;
};

// Every frame of a clip read in order, sorted by the time it starts.
struct FramesInOrder {
    std::vector<ReadFrame> frames;

    FramesInOrder() = default;
    explicit FramesInOrder(VideoTrackDecoder &reader)
    {
        EXPECT_TRUE(reader.readSequentially(0, [&](const DecodedVideoFrame &frame) {
            frames.push_back({frame.seconds, reader.image(frame, QSize())});
            return true;
        }));
        std::sort(frames.begin(), frames.end(), [](const ReadFrame &a, const ReadFrame &b) { return a.seconds < b.seconds; });
    }

    const ReadFrame &shownAt(double seconds) const
    {
        const ReadFrame *shown = &frames.front();
        for (const ReadFrame &frame : frames)
            if (frame.seconds <= seconds + 1e-9)
                shown = &frame;
        return *shown;
    }
};

// Every frame of the clip at `path`, read in order by a decoder of its own.
FramesInOrder framesOf(const QString &path)
{
    auto reader = VideoTrackDecoder::open(path);
    EXPECT_TRUE(reader);
    return reader ? FramesInOrder(*reader.value()) : FramesInOrder();
}

QString makeClip(const QString &path, const QStringList &shape)
{
    const QString failure = runMediaTool(QStringLiteral("ffmpeg"),
                                         QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                                                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x240:r=30:d=4")}
                                             + shape
                                             + QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                                           QStringLiteral("veryfast"), QStringLiteral("-bf"), QStringLiteral("3"),
                                                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    EXPECT_EQ(failure, QString());
    return path;
}

// A key frame every `group` pictures, and between every two others `bFrames` B-pictures that
// nothing refers to.
QString makeBRunsClip(const QString &path, int group, int bFrames)
{
    return makeClip(path, {QStringLiteral("-g"), QString::number(group), QStringLiteral("-x264-params"),
                           QStringLiteral("bframes=%1:b-adapt=0:b-pyramid=none:scenecut=0").arg(bFrames)});
}

} // namespace

// Clips as cameras and encoders make them: one key frame, then pictures predicted from others,
// B-pictures among them (some referred to, some not); and one whose frames stop for half a
// second (a variable rate), the last picture before the gap a B-picture nothing refers to, which
// shows through the gap. A frame reached by seeking, however far from its key frame, is exactly
// the frame a read from the start gives, from a fresh decoder and from one reading on from its
// last answer.
TEST(VideoTrackDecoder, AFrameReachedBySeekingIsTheFrameAReadInOrderGives)
{
    ScratchDir scratch;
    const struct {
        const char *name;
        QStringList shape;
        std::vector<double> times;
        int frames;
    } cases[] = {
        {"a steady rate", {}, {3.5, 3.9, 2.0, 0.8, 1.234, 1.6, 0.0, 3.98}, 120},
        {"frames 50 to 64 left out",
         {QStringLiteral("-vf"), QStringLiteral("select='not(between(n,50,64))'"), QStringLiteral("-fps_mode"), QStringLiteral("vfr"),
          QStringLiteral("-x264-params"), QStringLiteral("b-pyramid=none")},
         {2.0, 1.7, 2.15, 2.1667, 1.6334, 3.0, 1.9},
         105},
        {"a key frame a second, the frames just before one", {QStringLiteral("-g"), QStringLiteral("30")}, {0.9, 0.9334, 0.9667, 1.0, 1.9667, 2.9, 3.0}, 120},
        {"open groups of pictures, the frames just before a key frame",
         {QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-x264-params"), QStringLiteral("open-gop=1")},
         {0.9, 0.9334, 0.9667, 1.0, 1.9667, 2.9, 3.0},
         120},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = makeClip(scratch.path() + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral(".mp4"), c.shape);
        const FramesInOrder inOrder = framesOf(clip);
        ASSERT_EQ(inOrder.frames.size(), size_t(c.frames));
        auto reused = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(reused);
        for (const double seconds : c.times) {
            SCOPED_TRACE(seconds);
            auto fresh = VideoTrackDecoder::open(clip);
            ASSERT_TRUE(fresh);
            for (const auto &decoder : {fresh.value(), reused.value()}) { // from cold, and on from the last answer
                const auto frame = decoder->frameAt(seconds, 0.1);
                ASSERT_TRUE(frame);
                EXPECT_DOUBLE_EQ(frame.value().seconds, inOrder.shownAt(seconds).seconds);
                EXPECT_EQ(decoder->image(frame.value(), QSize()), inOrder.shownAt(seconds).image);
            }
        }
    }
}

// Played fast and behind, only the pictures others refer to are decoded: a frame asked is the
// picture decoded last by its time when that starts three frames before it at most, and else the
// frame itself, read again in full (here eight B-pictures nothing refers to lie between each two
// others).
TEST(VideoTrackDecoder, PlayedFastAFrameIsThePictureDecodedLastByItsTimeWhenAFewFramesBefore)
{
    ScratchDir scratch;
    const QString clip = makeBRunsClip(scratch.path() + QStringLiteral("/long-b-runs.mp4"), 60, 8);
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_EQ(inOrder.frames.size(), size_t(120));
    const struct {
        int asked, shown;
    } cases[] = {{2, 0}, {3, 0}, {6, 6}, {9, 9}, {11, 9}, {16, 16}};
    auto readingOn = VideoTrackDecoder::open(clip); // asked every case in turn
    ASSERT_TRUE(readingOn);
    readingOn.value()->showOnlyEvery(4 / 30.0, 0, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        auto fresh = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(fresh);
        fresh.value()->showOnlyEvery(4 / 30.0, 0, true);
        for (const auto &decoder : {fresh.value(), readingOn.value()}) {
            const auto frame = decoder->frameAt((c.asked + 0.5) / 30, 0.1);
            ASSERT_TRUE(frame);
            const int shown = int(std::lround(frame.value().seconds * 30));
            // Reading on, pictures sent while a frame was read again in full may be decoded too.
            if (decoder == fresh.value()) {
                EXPECT_EQ(shown, c.shown);
            }
            EXPECT_LE(shown, c.asked);
            EXPECT_GE(shown, c.asked - 3);
            ASSERT_GE(shown, 0);
            EXPECT_EQ(decoder->image(frame.value(), QSize()), inOrder.frames[size_t(shown)].image);
        }
    }
}

// Played fast, a B-picture just after a picture others refer to is left undecoded and that one
// shows for it: at 2x and 4x over a clip with two B-pictures between every two others, asked a
// frame in as many as the rate at half a frame past each start, each answer is the picture on
// screen then or the one just before it, none shown twice, with fewer pictures decoded than
// those referred to and those shown between them.
TEST(VideoTrackDecoder, PlayedFastAPictureReferredToShowsForTheBPictureJustAfterIt)
{
    ScratchDir scratch;
    const QString clip = makeBRunsClip(scratch.path() + QStringLiteral("/two-b-runs.mp4"), 30, 2);
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_EQ(inOrder.frames.size(), size_t(120));
    for (const int rate : {2, 4}) {
        SCOPED_TRACE(rate);
        auto decoder = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(decoder);
        int decoded = 0;
        decoder.value()->setDecodedFrameObserver([&](const DecodedVideoFrame &) { ++decoded; });
        decoder.value()->showOnlyEvery(rate / 30.0, 0.5 / 30);
        std::set<int> answers;
        int between = 0; // the frames asked whose pictures nothing refers to and not just after one that is
        for (int asked = 0; asked < 90; asked += rate) {
            SCOPED_TRACE(asked);
            between += asked % 3 == 2 ? 1 : 0;
            const auto frame = decoder.value()->frameAt((asked + 0.5) / 30, 0.1);
            ASSERT_TRUE(frame);
            const int shown = int(std::lround(frame.value().seconds * 30));
            EXPECT_TRUE(shown == asked || (shown == asked - 1 && shown % 3 == 0)) << shown;
            EXPECT_TRUE(answers.insert(shown).second) << "shown twice: " << shown;
            EXPECT_EQ(decoder.value()->image(frame.value(), QSize()), inOrder.frames[size_t(shown)].image);
        }
        // Those referred to up to the last frame asked and the one after it, those between, and a
        // few the first seek and the decoder's threads take on the way.
        EXPECT_LE(decoded, 90 / 3 + 1 + between + 5);
    }
}

// Played at 4x and trailing the clock, the pictures at the end of each group of pictures that the
// one before them can show for, a tenth of a second of wall time late at most (twelve frames at
// 4x), are not decoded: over a clip with a key frame a second and two B-pictures between every two
// others, every answer is a picture ffmpeg decodes that starts by the time asked and less than
// twelve frames before it, and no picture decoded starts in the last nine frames before a key
// frame (the last group, with no key frame after it, is decoded to its end). Behind but not
// trailing, only the pictures nothing refers to are left: every group's end is decoded, and each
// answer is the picture at its time or the one referred to just before it.
TEST(VideoTrackDecoder, PlayedFastAndTrailingTheEndOfEachGroupIsLeftToThePictureBeforeIt)
{
    ScratchDir scratch;
    const QString clip = makeBRunsClip(scratch.path() + QStringLiteral("/groups.mp4"), 30, 2);
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_EQ(inOrder.frames.size(), size_t(120));
    for (const bool trailing : {true, false}) {
        SCOPED_TRACE(trailing ? "trailing" : "behind");
        auto decoder = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(decoder);
        EXPECT_DOUBLE_EQ(decoder.value()->keyFrameAfter(0.5).value_or(-1), 1.0);
        EXPECT_DOUBLE_EQ(decoder.value()->keyFrameAfter(1.0).value_or(-1), 2.0);
        EXPECT_FALSE(decoder.value()->keyFrameAfter(3.5));

        std::vector<int> decoded;
        decoder.value()->setDecodedFrameObserver([&](const DecodedVideoFrame &frame) { decoded.push_back(int(std::lround(frame.seconds * 30))); });
        decoder.value()->showOnlyEvery(4 / 30.0, 0.5 / 30, true, trailing);
        for (int asked = 0; asked < 118; asked += 4) {
            SCOPED_TRACE(asked);
            const auto frame = decoder.value()->frameAt((asked + 0.5) / 30, 0.1);
            ASSERT_TRUE(frame);
            const int shown = int(std::lround(frame.value().seconds * 30));
            EXPECT_LE(shown, asked);
            EXPECT_GT(shown, asked - (trailing ? 12 : 3));
            EXPECT_EQ(decoder.value()->image(frame.value(), QSize()), inOrder.frames[size_t(shown)].image);
        }
        const auto inGroupEnd = [](int start) { return start < 90 && start % 30 >= 21; };
        if (trailing) {
            EXPECT_TRUE(std::none_of(decoded.begin(), decoded.end(), inGroupEnd));
            EXPECT_LE(decoded.size(), size_t(3 * 7 + 10 + 2)) << "the pictures referred to before each group's end";
        } else {
            EXPECT_GE(std::count_if(decoded.begin(), decoded.end(), inGroupEnd), 3 * 3);
        }
    }
}

// One H.264 track in the containers it comes in, whose headers file more or less of what a
// decoder needs: an MP4 as ffmpeg writes it (every fact in its header), one without an edit list
// (the track starts after zero), a fragmented one (no duration or start in its header), one whose
// pixel aspect only the pictures carry, MPEG-TS (no size, decoder setup or index in the header,
// a start well after zero, seeks that land between key frames) and Matroska (times in whole
// milliseconds, which round each picture's start at 30 frames a second). Each opens, tells its
// length and rate and gives at each time asked, the first and last frames among them, the frame
// ffmpeg decodes there, from cold and reading on.
TEST(VideoTrackDecoder, EveryContainerOfATrackGivesTheFramesFFmpegDecodes)
{
    ScratchDir scratch;
    const QString source = makeClip(scratch.path() + QStringLiteral("/source.mp4"), {QStringLiteral("-g"), QStringLiteral("30")});
    const std::vector<int> spread{45, 46, 0, 100, 119};
    const struct {
        const char *name;
        QStringList remux;
        QSize shown; // the pictures' size in display proportions
        std::vector<int> frames;
    } cases[] = {
        {"plain.mp4", {}, {320, 240}, spread},
        {"no-edit-list.mp4", {QStringLiteral("-use_editlist"), QStringLiteral("0")}, {320, 240}, spread},
        {"fragmented.mp4", {QStringLiteral("-movflags"), QStringLiteral("+frag_keyframe+empty_moov")}, {320, 240}, spread},
        {"aspect-in-pictures.mp4", {QStringLiteral("-bsf:v"), QStringLiteral("h264_metadata=sample_aspect_ratio=4/3")}, {427, 240}, spread},
        {"track.ts", {}, {320, 240}, spread},
        {"track.mkv", {}, {320, 240}, spread},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = scratch.path() + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), source,
                                                                     QStringLiteral("-c"), QStringLiteral("copy")}
                                                             + c.remux + QStringList{clip}),
                  QString());
        const QList<QByteArray> decoded = decodeFramesWithFFmpeg(clip, 320, 240);
        ASSERT_EQ(decoded.size(), 120);
        auto reader = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(reader);
        EXPECT_NEAR(reader.value()->durationSeconds(), 4.0, 0.1);
        EXPECT_DOUBLE_EQ(reader.value()->nominalFrameRate(), 30.0);
        for (const int frame : c.frames) {
            SCOPED_TRACE(frame);
            auto fresh = VideoTrackDecoder::open(clip);
            ASSERT_TRUE(fresh);
            for (const auto &decoder : {fresh.value(), reader.value()}) {
                const auto read = decoder->frameAt(frame / 30.0, 0.1);
                ASSERT_TRUE(read);
                EXPECT_NEAR(read.value().seconds, frame / 30.0, 1e-3);
                const QImage image = decoder->image(read.value(), QSize());
                EXPECT_EQ(image.size(), c.shown);
                if (image.size() != QSize(320, 240))
                    continue; // ffmpeg gives the stored pictures
                const auto [nearest, difference] = nearestDecodedFrame(image, decoded, frame);
                EXPECT_EQ(nearest, frame);
                EXPECT_LE(difference, 2.0); // ffmpeg's conversion of the same picture differs by rounding
            }
        }
    }
}

// A read cancelled on the way leaves the decoder able to answer.
TEST(VideoTrackDecoder, ACancelledReadLeavesTheDecoderAbleToAnswer)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/pictures.mp4"), {});
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_FALSE(inOrder.frames.empty());
    auto cancelled = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(cancelled);
    int asked = 0;
    const auto stopped = cancelled.value()->frameAt(3.5, 0.1, [&] { return ++asked >= 5; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, MediaReadError::Kind::cancelled);
    const auto after = cancelled.value()->frameAt(3.5, 0.1);
    ASSERT_TRUE(after);
    EXPECT_EQ(cancelled.value()->image(after.value(), QSize()), inOrder.shownAt(3.5).image);
}

// A still decoded for a pause, then played on from it: the still half a second past its key
// frame is decoded with frame threads, on every core, and is exactly the frame a read from the
// start gives; every frame played on, the ones across the key frames included, is too (at a key
// frame every second, or where each key frame's group reaches back into the one before). Played
// on frame by frame, each picture is decoded once: the frames just before a key frame read on
// instead of going back to the key frame before.
TEST(VideoTrackDecoder, PlayingOnFromAStillGivesEveryFrameAReadInOrderGives)
{
    ScratchDir scratch;
    const struct {
        const char *name;
        QStringList shape;
    } cases[] = {
        {"a key frame a second", {QStringLiteral("-g"), QStringLiteral("30")}},
        {"open groups of pictures", {QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-x264-params"), QStringLiteral("open-gop=1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = makeClip(scratch.path() + QStringLiteral("/%1.mp4").arg(c.name), c.shape);
        const FramesInOrder inOrder = framesOf(clip);
        ASSERT_EQ(inOrder.frames.size(), 120u);
        auto player = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(player);
        player.value()->setSeeksForStills(true);
        const auto still = player.value()->frameAt(0.5, 0.1);
        ASSERT_TRUE(still);
        EXPECT_TRUE(player.value()->decodesWithFrameThreads());
        EXPECT_EQ(player.value()->image(still.value(), QSize()), inOrder.shownAt(0.5).image);
        player.value()->setSeeksForStills(false);
        int decoded = 0;
        player.value()->setDecodedFrameObserver([&decoded](const DecodedVideoFrame &) { ++decoded; });
        for (int frame = 16; frame < 120; ++frame) {
            SCOPED_TRACE(frame);
            const auto played = player.value()->frameAt(frame / 30.0, 0.1);
            ASSERT_TRUE(played);
            EXPECT_DOUBLE_EQ(played.value().seconds, inOrder.frames[size_t(frame)].seconds);
            EXPECT_EQ(player.value()->image(played.value(), QSize()), inOrder.frames[size_t(frame)].image);
        }
        EXPECT_LE(decoded, 120 - 16);
    }
}

// A still decoded for a pause at a key frame of camera footage (a key frame a second), on slice
// threads, then played on from the next frame: the decoder starts again from that key frame with
// frame threads, so every core decodes from the first frame played (a picture of one slice would
// decode on one core until the next key frame), and every frame is the one a read in order gives.
TEST(VideoTrackDecoder, PlayingOnFromAStillAtItsKeyFrameDecodesOnFrameThreadsAtOnce)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/camera.mp4"), {QStringLiteral("-g"), QStringLiteral("30")});
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_FALSE(inOrder.frames.empty());
    auto player = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(player);
    player.value()->setSeeksForStills(true);
    const auto still = player.value()->frameAt(1.0, 0.1);
    ASSERT_TRUE(still);
    EXPECT_FALSE(player.value()->decodesWithFrameThreads());
    player.value()->setSeeksForStills(false);
    int decoded = 0;
    player.value()->setDecodedFrameObserver([&decoded](const DecodedVideoFrame &) { ++decoded; });
    for (int frame = 31; frame < 60; ++frame) {
        SCOPED_TRACE(frame);
        const auto played = player.value()->frameAt(frame / 30.0, 0.1);
        ASSERT_TRUE(played);
        EXPECT_TRUE(player.value()->decodesWithFrameThreads());
        EXPECT_DOUBLE_EQ(played.value().seconds, inOrder.frames[size_t(frame)].seconds);
        EXPECT_EQ(player.value()->image(played.value(), QSize()), inOrder.frames[size_t(frame)].image);
    }
    // The key frame is decoded again, every frame after it once.
    EXPECT_LE(decoded, 60 - 30);
}

// A still decoded for a pause a few frames past the one key frame of a clip (an encoder's
// default interval), on slice threads, then played on: the decoder does not wait on slice threads
// for a key frame that never comes, it decodes again from the key frame before with frame
// threads, once, and every frame played is the frame a read from the start gives.
TEST(VideoTrackDecoder, PlayingOnFromAStillInALongGroupGoesOverToFrameThreads)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/one-key-frame.mp4"), {});
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_EQ(inOrder.frames.size(), 120u);
    auto player = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(player);
    player.value()->setSeeksForStills(true);
    const auto still = player.value()->frameAt(2 / 30.0, 0.1);
    ASSERT_TRUE(still);
    EXPECT_FALSE(player.value()->decodesWithFrameThreads());
    EXPECT_EQ(player.value()->image(still.value(), QSize()), inOrder.frames[2].image);
    player.value()->setSeeksForStills(false);
    int decoded = 0;
    player.value()->setDecodedFrameObserver([&decoded](const DecodedVideoFrame &) { ++decoded; });
    for (int frame = 16; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        const auto played = player.value()->frameAt(frame / 30.0, 0.1);
        ASSERT_TRUE(played);
        EXPECT_TRUE(player.value()->decodesWithFrameThreads());
        EXPECT_DOUBLE_EQ(played.value().seconds, inOrder.frames[size_t(frame)].seconds);
        EXPECT_EQ(player.value()->image(played.value(), QSize()), inOrder.frames[size_t(frame)].image);
    }
    // The frames up to the first one played are decoded again, the rest once (pictures no
    // other refers to before it left undecoded).
    EXPECT_LE(decoded, 120);
}

// A still asked while a playing decoder of the same file seeks to the same frame (the page's
// still and the player readied at the playhead of a project just opened) takes that decoder's
// picture, decoding none itself, and it is exactly the frame a read from the start gives; a still
// of another time, or one whose player leaves its seek on the way, decodes its own, exactly the
// same.
TEST(VideoTrackDecoder, AStillOfTheFrameAPlayerSeeksToTakesItsPicture)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/camera.mp4"), {QStringLiteral("-g"), QStringLiteral("60")});
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_FALSE(inOrder.frames.empty());
    const struct {
        const char *name;
        double stillAt;
        bool playerLeaves;
        bool shared;
    } cases[] = {
        {"the same frame", 1.5, false, true},
        {"another frame", 0.5, false, false},
        {"the player leaves its seek", 1.5, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto player = VideoTrackDecoder::open(clip);
        auto still = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(player && still);
        still.value()->setSeeksForStills(true);
        std::atomic<int> stillDecoded{0};
        still.value()->setDecodedFrameObserver([&](const DecodedVideoFrame &) { ++stillDecoded; });
        std::atomic<bool> stillDone{false};
        std::optional<MediaResult<DecodedVideoFrame>> stillFrame;
        std::thread stillThread;
        // Asked once the player's seek is under way; the player goes on once the still waits
        // for it or has its own.
        const auto underWay = [&] {
            if (!stillThread.joinable()) {
                stillThread = std::thread([&] {
                    stillFrame = still.value()->frameAt(c.stillAt, 0.001);
                    stillDone = true;
                });
                while (!stillDone && FramesUnderWay::shared().waiting(clip) == 0)
                    std::this_thread::yield();
            }
            return c.playerLeaves;
        };
        const auto played = player.value()->frameAt(1.5, 0.1, underWay);
        stillThread.join();
        EXPECT_EQ(bool(played), !c.playerLeaves);
        if (played) {
            EXPECT_EQ(player.value()->image(played.value(), QSize()), inOrder.shownAt(1.5).image);
        }
        ASSERT_TRUE(stillFrame && *stillFrame);
        EXPECT_EQ(still.value()->image(stillFrame->value(), QSize()), inOrder.shownAt(c.stillAt).image);
        EXPECT_EQ(stillDecoded == 0, c.shared);
    }
}

// A still of the frame a decoder on a thread of the scheduler's idle class seeks to (a frame loaded
// ahead, the skim index) decodes its own, exactly that frame, while that decoder is held on its way
// (on a busy machine such a thread may get no core for long), where it waited for its picture.
TEST(VideoTrackDecoder, AStillNeverWaitsForTheSeekOfADecoderOfTheIdleClass)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/camera.mp4"), {QStringLiteral("-g"), QStringLiteral("60")});
    const FramesInOrder inOrder = framesOf(clip);
    ASSERT_FALSE(inOrder.frames.empty());
    ThreadGate letGo;
    std::promise<void> reached;
    std::atomic<bool> reachedOnce{false};
    std::promise<std::optional<QImage>> held;
    BlockingExecutor::idle().post([&] {
        auto decoder = VideoTrackDecoder::open(clip);
        const auto underWay = [&] {
            if (!reachedOnce.exchange(true))
                reached.set_value();
            letGo.waitOpen();
            return false;
        };
        const auto frame = decoder ? decoder.value()->frameAt(1.5, 0.1, underWay) : decoder.error();
        if (!reachedOnce.exchange(true))
            reached.set_value();
        held.set_value(frame ? std::optional(decoder.value()->image(frame.value(), QSize())) : std::nullopt);
    });
    std::future<std::optional<QImage>> heldImage = held.get_future();
    // However a check below ends the test, the decode is let go and waited for before what it
    // uses here goes.
    const auto decodeEnds = qScopeGuard([&] {
        letGo = true;
        if (heldImage.valid())
            heldImage.wait();
    });
    reached.get_future().wait(); // no bound: a thread of the idle class runs when it can

    auto still = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(still);
    still.value()->setSeeksForStills(true);
    std::atomic<bool> stillDone{false};
    std::optional<MediaResult<DecodedVideoFrame>> stillFrame;
    std::thread stillThread([&] {
        stillFrame = still.value()->frameAt(1.5, 0.001);
        stillDone = true;
    });
    const bool answeredWhileHeld = eventually([&] { return stillDone.load(); }, std::chrono::seconds(60));
    letGo = true;
    stillThread.join();
    EXPECT_TRUE(answeredWhileHeld) << "waited for the decoder of the idle class";
    ASSERT_TRUE(stillFrame && *stillFrame);
    EXPECT_EQ(still.value()->image(stillFrame->value(), QSize()), inOrder.shownAt(1.5).image);
    const std::optional<QImage> background = heldImage.get();
    ASSERT_TRUE(background);
    EXPECT_EQ(*background, inOrder.shownAt(1.5).image);
}

// A still waiting for a player's picture asks whether it is still wanted as it begins to wait and
// when told to (its request superseded, its run cancelled), where it asked every 5 ms; told so
// once it is not, it is left at once, the player still on its way.
TEST(VideoTrackDecoder, AStillWaitingForAPlayersPictureAsksWhetherItIsWantedOnlyWhenTold)
{
    ScratchDir scratch;
    const QString clip = makeClip(scratch.path() + QStringLiteral("/camera.mp4"), {QStringLiteral("-g"), QStringLiteral("60")});
    auto player = VideoTrackDecoder::open(clip);
    auto still = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(player && still);
    still.value()->setSeeksForStills(true);
    ThreadGate playerGoesOn;
    std::atomic<int> asked{0};
    std::atomic<bool> wanted{true}, stillDone{false};
    std::optional<MediaResult<DecodedVideoFrame>> stillFrame;
    std::thread stillThread;
    const auto underWay = [&] {
        if (!stillThread.joinable()) {
            stillThread = std::thread([&] {
                stillFrame = still.value()->frameAt(1.5, 0.001, [&] {
                    ++asked;
                    return !wanted.load();
                });
                stillDone = true;
            });
            playerGoesOn.waitOpen();
        }
        return false;
    };
    std::thread playerThread([&] { (void)player.value()->frameAt(1.5, 0.1, underWay); });
    // However a check below ends the test, the player goes on and both threads are joined.
    const auto threadsEnd = qScopeGuard([&] {
        if (!playerThread.joinable())
            return;
        playerGoesOn = true;
        playerThread.join();
        if (stillThread.joinable())
            stillThread.join();
    });
    ASSERT_TRUE(eventually([&] { return FramesUnderWay::shared().waiting(clip) == 1 || stillDone; }, std::chrono::seconds(60)));
    EXPECT_FALSE(eventually([&] { return asked.load() > 1; }, std::chrono::milliseconds(300))) << "asked again untold";
    wanted = false;
    FramesUnderWay::shared().askAgain();
    const bool leftWhilePlayerHeld = eventually([&] { return stillDone.load(); }, std::chrono::seconds(60));
    playerGoesOn = true;
    playerThread.join();
    stillThread.join();
    EXPECT_TRUE(leftWhilePlayerHeld);
    ASSERT_TRUE(stillFrame);
    ASSERT_FALSE(*stillFrame);
    EXPECT_EQ(stillFrame->error().kind, MediaReadError::Kind::cancelled);
}
