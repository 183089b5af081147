#include "platform/media/VideoTrackDecoder.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct ReadFrame {
    double seconds = 0;
    QImage image;
};

} // namespace

// A clip as cameras and encoders make them: one key frame, then pictures predicted from others,
// B-pictures among them (some referred to, some not). A frame reached by seeking, however far
// from its key frame, is exactly the frame a read from the start gives; a read cancelled on the
// way leaves the decoder able to answer.
TEST(VideoTrackDecoder, AFrameReachedBySeekingIsTheFrameAReadInOrderGives)
{
    ScratchDir scratch;
    const QString clip = scratch.path() + QStringLiteral("/pictures.mp4");
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                            QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x240:r=30:d=4"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                            QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-bf"), QStringLiteral("3"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip}),
              QString());
    auto reader = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(reader);
    std::vector<ReadFrame> inOrder;
    ASSERT_TRUE(reader.value()->readSequentially(0, [&](const DecodedVideoFrame &frame) {
        inOrder.push_back({frame.seconds, reader.value()->image(frame, QSize())});
        return true;
    }));
    ASSERT_EQ(inOrder.size(), 120u);
    std::sort(inOrder.begin(), inOrder.end(), [](const ReadFrame &a, const ReadFrame &b) { return a.seconds < b.seconds; });
    auto shownAt = [&](double seconds) {
        const ReadFrame *shown = &inOrder.front();
        for (const ReadFrame &frame : inOrder)
            if (frame.seconds <= seconds + 1e-9)
                shown = &frame;
        return shown;
    };

    auto reused = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(reused);
    for (const double seconds : {3.5, 3.9, 2.0, 0.8, 1.234, 1.6, 0.0, 3.98}) {
        SCOPED_TRACE(seconds);
        auto fresh = VideoTrackDecoder::open(clip);
        ASSERT_TRUE(fresh);
        for (const auto &decoder : {fresh.value(), reused.value()}) { // from cold, and on from the last answer
            const auto frame = decoder->frameAt(seconds, 0.1);
            ASSERT_TRUE(frame);
            EXPECT_DOUBLE_EQ(frame.value().seconds, shownAt(seconds)->seconds);
            EXPECT_EQ(decoder->image(frame.value(), QSize()), shownAt(seconds)->image);
        }
    }

    auto cancelled = VideoTrackDecoder::open(clip);
    ASSERT_TRUE(cancelled);
    int asked = 0;
    const auto stopped = cancelled.value()->frameAt(3.5, 0.1, [&] { return ++asked >= 5; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, MediaReadError::Kind::cancelled);
    const auto after = cancelled.value()->frameAt(3.5, 0.1);
    ASSERT_TRUE(after);
    EXPECT_EQ(cancelled.value()->image(after.value(), QSize()), shownAt(3.5)->image);
}
