/*
 * Checks how a video's size, frame rate, duration, byte count and audio stream are read from
 * ffprobe-style JSON, and how those values decide whether a smaller proxy is uploaded. The first
 * two tests use fixed input, so they pin the parsing and the limits without any tool. The last one
 * makes a real clip with ffmpeg and takes it through both steps.
 */
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/media/SemanticWebProxyGate.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace Gate = SemanticWebProxyGate;

TEST(SemanticWebProxyGateTest, OutputIsReadAsDescribed)
{
    struct Case {
        const char *name;
        const char *output;
        VideoProbe expected;
    };
    // The expected values are width, height, frame rate, duration, byte size and audio index. In
    // the second row "0/0" is no usable rate, so 25/1 is taken, and the audio codec " none " is
    // passed over in favour of index 4. In the third, "30/" gives a rate of 0.
    const std::vector<Case> cases{
        {"audio first", R"({"streams":[{"index":0,"codec_type":"audio","codec_name":"aac"},{"index":1,"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"30000/1001"}],"format":{"duration":"6.5","size":"1000"}})",
         {1920, 1080, 30000.0 / 1001, 6.5, 1000, 0}},
        {"untyped stream, late audio", R"({"streams":[{"width":"640","height":360,"avg_frame_rate":"0/0","r_frame_rate":"25/1"},{"index":3,"codec_type":"audio","codec_name":" none "},{"index":4,"codec_type":"audio","codec_name":"opus"}],"format":{"size":7}})",
         {640, 360, 25, std::nullopt, 7, 4}},
        {"no height", R"({"streams":[{"codec_type":"video","width":640,"r_frame_rate":"30/"}],"format":{"size":"5"}})", {640, 0, 0, std::nullopt, 5, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gate::probeFromOutput(c.output, "/x/clip.mov"), c.expected);
    }
    const auto code = [](const char *output) {
        try {
            Gate::probeFromOutput(output, "/x/clip.mov");
        } catch (const SemanticWebProxyGateError &error) {
            return std::pair{error.code(), error.description()};
        }
        // Reached when nothing was thrown; the code 0 matches none of the expected errors.
        return std::pair{0, QString()};
    };
    EXPECT_EQ(code(R"({"streams":[{"codec_type":"audio"}]})"), std::pair(1, QString("Could not probe video dimensions/fps for clip.mov")));
    EXPECT_EQ(code(R"({"streams":[{"codec_type":"video","width":0,"height":0}]})"),
              std::pair(2, QString("Video stream reported no usable dimensions for clip.mov")));
}

TEST(SemanticWebProxyGateTest, DecisionThresholds)
{
    struct Case {
        const char *name;
        VideoProbe probe;
        bool proxy;
    };
    // The limits themselves still pass: 512 x 288 at 8 frames needs no proxy, 8.01 does. The byte
    // limit works the other way, as 20 x 1024 x 1024 = 20,971,520 already needs one.
    const std::vector<Case> cases{
        {"at the limits", {512, 288, 8, 6, 2'000'000}, false},
        {"faster", {512, 288, 8.01, 6, 2'000'000}, true},
        {"larger", {513, 289, 8, 6, 2'000'000}, true},
        {"no size", {512, 288, 8, std::nullopt, 0}, false},
        {"exactly 20 MiB", {320, 240, 8, std::nullopt, 20'971'520}, true},
        {"one byte less", {320, 240, 8, std::nullopt, 20'971'519}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Gate::shouldUseUploadProxy(c.probe), c.proxy);
    }
}

TEST(SemanticWebProxyGateTest, ProbesARealClip)
{
    testing::ScratchDir folder;
    const QString clip = folder.filePath("clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-f", "lavfi", "-i",
                            "sine=duration=2", "-pix_fmt", "yuv420p", "-shortest", clip});
    // The test needs ffmpeg on the path; without it this fails instead of skipping.
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    const VideoProbe probe = testing::runTask(Gate::probe(clip));
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 240);
    EXPECT_EQ(probe.framesPerSecond, 25);
    ASSERT_TRUE(probe.durationSeconds);
    EXPECT_NEAR(*probe.durationSeconds, 2, 0.1);
    // The picture is the first input and the tone the second, so the audio follows the video at
    // index 0.
    EXPECT_EQ(probe.audioStreamIndex, 1);
    // The picture is within 512 x 288, but 25 frames per second exceed the limit of 8, and one
    // exceeded limit is enough.
    EXPECT_TRUE(Gate::shouldUseUploadProxy(probe));
}

} // namespace
} // namespace quorvel
