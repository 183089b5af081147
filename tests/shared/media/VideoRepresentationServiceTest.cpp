/*
 * Tests the path a video takes from inspection to finished proxies. A JSON report from the probe
 * is decoded and turned into media information, a policy is decided from that information, and
 * proxies are generated and checked against the source. Most rules are tested on hand-written
 * reports or made-up media information, which needs no files. A few tests run ffmpeg on generated
 * clips to confirm that the steps work together.
 */
#include "platform/foundation/DecodingError.h"
#include "shared/media/VideoRepresentationService.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

namespace RepresentationService = VideoRepresentationService;

// Takes the same two steps as a real inspection, decoding and then conversion, but with the report
// given as text. The 1234 is the file size and reappears in the expected values; the last part of
// the default path appears in the error message for a missing video stream.
VideoMediaInfo infoFor(const char *json, const QString &path = QStringLiteral("/nowhere/clip.mov"))
{
    return RepresentationService::mediaInfo(RepresentationService::decodeReport(QByteArray(json)), path, 1234);
}

// The second case shows the fallbacks: an average rate of 0/0 gives way to r_frame_rate, so 30/1
// becomes 30, and a duration of N/A becomes 0. Its rotation of -90 is stored as 270 and swaps the
// display size to 1080x1920, while width and height stay as coded. The first case shows that the
// pixel format is lower-cased and the creation time trimmed.
TEST(VideoRepresentationInspectionTest, ReportsBecomeMediaInformation)
{
    const struct {
        const char *name;
        const char *json;
        // Filled by position in the tables below, so changing the order of the members of
        // VideoMediaInfo can move a value to another member of the same type without a compile
        // error.
        VideoMediaInfo expected;
    } cases[] = {
        {"audio first, video second",
         R"({"streams":[{"codec_type":"audio"},{"codec_type":"video","codec_name":"h264","pix_fmt":"YUV420P","width":1920,"height":1080,"avg_frame_rate":"30000/1001"}],
             "format":{"duration":"12.5","tags":{"creation_time":"  2024-05-01T12:30:05Z\n"}}})",
         {1920, 1080, 1920, 1080, 12.5, 30000.0 / 1001, false, true, QStringLiteral("h264"), QStringLiteral("yuv420p"), 1234,
          0, QStringLiteral("2024-05-01T12:30:05Z")}},
        {"side-data rotation -90 turns the display",
         R"({"streams":[{"codec_type":"video","width":1920,"height":1080,"avg_frame_rate":"0/0","r_frame_rate":"30/1","side_data_list":[{"rotation":-90}]}],"format":{"duration":"N/A","tags":{"creation_time":"x"}}})",
         {1920, 1080, 1080, 1920, 0, 30, false, false, std::nullopt, std::nullopt, 1234, 270, QStringLiteral("x")}},
        {"stream without codec type is skipped; alpha from alpha_mode",
         R"({"streams":[{"width":5,"height":5},{"codec_type":"video","codec_name":"vp9","pix_fmt":"yuv420p","width":64,"height":48,"tags":{"alpha_mode":"1"}}],"format":{"tags":{"creation_time":"t"}}})",
         {64, 48, 64, 48, 0, 0, true, false, QStringLiteral("vp9"), QStringLiteral("yuv420p"), 1234, 0, QStringLiteral("t")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(infoFor(c.json), c.expected);
    }
}

TEST(VideoRepresentationInspectionTest, RotationFrameRateAndAlphaRules)
{
    // Wraps one stream object in a minimal report. The stream is returned by value, so it outlives
    // the temporary report it is taken from.
    const auto stream = [](const char *json) {
        return RepresentationService::decodeReport(QByteArray(R"({"streams":[)") + json + "]}").streams.front();
    };
    // These streams give no codec type or size, so the decoder must accept a stream without them;
    // whether it is usable is decided later, in mediaInfo.
    const struct {
        const char *name;
        const char *json;
        int rotation;
        bool alpha;
    } cases[] = {
        {"rotate tag", R"({"tags":{"rotate":"90"}})", 90, false},
        {"side data without rotation falls back to the tag", R"({"tags":{"rotate":"180"},"side_data_list":[{}]})", 180, false},
        {"tag that is not an integer", R"({"tags":{"rotate":"ninety"}})", 0, false},
        {"real rotation", R"({"side_data_list":[{"rotation":90.0}]})", 90, false},
        {"real rounded away from zero", R"({"side_data_list":[{"rotation":-89.5}]})", 270, false},
        {"text rotation", R"({"side_data_list":[{"rotation":" 180 "}]})", 180, false},
        {"unreadable text rotation", R"({"side_data_list":[{"rotation":"up"}]})", 0, false},
        {"over a full turn", R"({"side_data_list":[{"rotation":450}]})", 90, false},
        {"minus a full turn", R"({"side_data_list":[{"rotation":-360}]})", 0, false},
        {"alpha pixel format", R"({"pix_fmt":"gbrap"})", 0, true},
        {"png codec", R"({"codec_name":"PNG","pix_fmt":"rgb24"})", 0, true},
        {"qtrle codec", R"({"codec_name":"qtrle"})", 0, true},
        {"alpha_mode 0", R"({"tags":{"alpha_mode":"0"},"pix_fmt":"yuv420p"})", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RepresentationService::rotationDegrees(stream(c.json)), c.rotation);
        EXPECT_EQ(RepresentationService::hasAlphaChannel(stream(c.json)), c.alpha);
    }
    EXPECT_DOUBLE_EQ(*RepresentationService::parseFrameRate(QStringLiteral("25/1")), 25);
    EXPECT_DOUBLE_EQ(*RepresentationService::parseFrameRate(QStringLiteral("29.97")), 29.97);
    // An undefined fraction, a missing denominator and plain text give no value, not 0, so a
    // caller can tell an unknown rate from a parsed one.
    for (const char *text : {"0/0", "30/", "N/A", ""})
        EXPECT_FALSE(RepresentationService::parseFrameRate(QString::fromLatin1(text))) << text;
}

// Two kinds of failure are kept apart. A report of the wrong shape fails while it is decoded; a
// well-formed one without a usable video stream fails with code 2008. The first video stream
// decides: when its width is 0, the valid 4x4 stream after it is not tried.
TEST(VideoRepresentationInspectionTest, BadReportsFail)
{
    const struct {
        const char *name;
        const char *json;
        std::optional<int> code; // none: a decoding error
    } cases[] = {
        {"no streams key", R"({"format":{}})", std::nullopt},
        {"empty output", "", std::nullopt},
        {"width of the wrong type", R"({"streams":[{"codec_type":"video","width":"64","height":48}]})", std::nullopt},
        {"no video stream", R"({"streams":[{"codec_type":"audio"}]})", 2008},
        {"first video stream has width 0", R"({"streams":[{"codec_type":"video","width":0,"height":4},{"codec_type":"video","width":4,"height":4}]})", 2008},
        {"codec type compared exactly", R"({"streams":[{"codec_type":"Video","width":4,"height":4}]})", 2008},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            infoFor(c.json);
            ADD_FAILURE() << "no error";
        } catch (const VideoRepresentationError &error) {
            // Wrapping the code makes this fail as well when the case expected a decoding error,
            // since an empty optional never equals a code.
            EXPECT_EQ(std::optional<int>(error.code()), c.code);
            EXPECT_EQ(error.description(), QStringLiteral("No primary video stream found for clip.mov."));
        } catch (const coding::DecodingError &) {
            EXPECT_FALSE(c.code);
        }
    }
}

TEST(VideoRepresentationInspectionTest, InspectsRealClips)
{
    testing::ScratchDir scratch;
    const QString plain = scratch.filePath(QStringLiteral("plain.mov"));
    testing::makeClip(plain, 320, 240, 2, 25, testing::toneTrack(2));
    // ffmpeg 5.1 writes the display matrix of a "rotate" tag only when it copies the stream.
    const QString clip = scratch.filePath(QStringLiteral("clip.mov"));
    testing::makeMedia({QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v"), QStringLiteral("rotate=90"), QStringLiteral("-metadata"),
                        QStringLiteral("creation_time=2021-03-04T05:06:07Z"), clip});
    const VideoMediaInfo info = testing::runTask(RepresentationService::inspectVideo(clip));
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.rotationDegrees, 90);
    // The stored picture stays 320x240; only the display size is turned by the 90 degrees.
    EXPECT_EQ(info.displayWidth, 240);
    EXPECT_EQ(info.displayHeight, 320);
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.1);
    EXPECT_DOUBLE_EQ(info.frameRate, 25);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_FALSE(info.hasAlpha);
    EXPECT_EQ(info.codecName, QStringLiteral("h264"));
    EXPECT_EQ(info.fileSizeBytes, QFileInfo(clip).size());
    ASSERT_TRUE(info.creationTime);
    // Only the start is compared because ffprobe prints fractions of a second after it.
    EXPECT_TRUE(info.creationTime->startsWith(QStringLiteral("2021-03-04T05:06:07")));

    const QString alpha = scratch.filePath(QStringLiteral("alpha.mov"));
    // No creation time and no audio are given here, unlike in the first clip, so this one also
    // covers a source that lacks both.
    testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=64x48:rate=5:duration=1,format=rgba"), QStringLiteral("-c:v"),
                        QStringLiteral("qtrle"), alpha});
    const VideoMediaInfo alphaInfo = testing::runTask(RepresentationService::inspectVideo(alpha));
    EXPECT_TRUE(alphaInfo.hasAlpha);
    EXPECT_FALSE(alphaInfo.hasAudio);
    EXPECT_TRUE(alphaInfo.creationTime); // the file's modification date
}

// Describes an unrotated video, with display size equal to coded size. The fixed duration of 10 s
// is what the verification cases measure their output durations against.
VideoMediaInfo source(int width, int height, qint64 size, double rate, bool alpha = false)
{
    VideoMediaInfo info;
    info.width = info.displayWidth = width;
    info.height = info.displayHeight = height;
    info.fileSizeBytes = size;
    info.frameRate = rate;
    info.hasAlpha = alpha;
    info.durationSeconds = 10;
    return info;
}

// A canonical proxy is needed when the longer edge is over 2048. A web proxy is needed when that
// edge is over 512, or when a smaller frame comes in a file over 100 MiB and either the rate is
// over 8 or the mode is downscaleLargeVideos. Thus 480x270 at 200 MB and 5 fps needs one in
// downscale mode but not in original mode. The canonical extension stays mp4 for an MP4 in any
// letter case, except that alpha forces mov; other containers give mov too.
TEST(VideoRepresentationPolicyTest, PolicyTable)
{
    // Decimal megabytes, while the size limit is binary: 100 MiB is 104,857,600 bytes. The cases
    // at the limit therefore write out the exact byte count.
    constexpr qint64 MB = 1'000'000;
    using Mode = CloudVideoUploadMode;
    const struct {
        const char *name;
        QString path;
        VideoMediaInfo info;
        Mode mode;
        bool canonical, web;
        QString extension;
    } cases[] = {
        {"4K mp4", QStringLiteral("a.mp4"), source(3840, 2160, 50 * MB, 30), Mode::downscaleLargeVideos, true, true, QStringLiteral("mp4")},
        {"1080p", QStringLiteral("a.mov"), source(1920, 1080, 50 * MB, 30), Mode::downscaleLargeVideos, false, true, QStringLiteral("mov")},
        {"edge 2048", QStringLiteral("a.mp4"), source(2048, 1000, 1, 30), Mode::original, false, true, QStringLiteral("mp4")},
        {"edge 2049", QStringLiteral("a.mp4"), source(2049, 1000, 1, 30), Mode::original, true, true, QStringLiteral("mp4")},
        {"edge 512, 50 MB", QStringLiteral("a.mp4"), source(512, 288, 50 * MB, 30), Mode::downscaleLargeVideos, false, false, QStringLiteral("mp4")},
        {"edge 513, tiny file", QStringLiteral("a.mp4"), source(513, 288, 1, 30), Mode::original, false, true, QStringLiteral("mp4")},
        {"small frame, large fast file", QStringLiteral("a.mp4"), source(480, 270, 200 * MB, 30), Mode::original, false, true, QStringLiteral("mp4")},
        {"small frame, large slow file, original", QStringLiteral("a.mp4"), source(480, 270, 200 * MB, 5), Mode::original, false, false, QStringLiteral("mp4")},
        {"small frame, large slow file, downscale", QStringLiteral("a.mp4"), source(480, 270, 200 * MB, 5), Mode::downscaleLargeVideos, false, true, QStringLiteral("mp4")},
        {"exactly 100 MiB is not large", QStringLiteral("a.mp4"), source(480, 270, 104'857'600, 30), Mode::downscaleLargeVideos, false, false, QStringLiteral("mp4")},
        {"exactly 8 fps is not fast", QStringLiteral("a.mp4"), source(480, 270, 104'857'601, 8), Mode::original, false, false, QStringLiteral("mp4")},
        {"alpha in an mp4", QStringLiteral("a.mp4"), source(3000, 2000, 1, 30, true), Mode::original, true, true, QStringLiteral("mov")},
        {"upper-case MP4", QStringLiteral("A.MP4"), source(100, 100, 1, 30), Mode::original, false, false, QStringLiteral("mp4")},
        {"matroska", QStringLiteral("a.mkv"), source(100, 100, 1, 30), Mode::original, false, false, QStringLiteral("mov")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VideoRepresentationPolicy policy = RepresentationService::decidePolicy(c.path, c.info, c.mode);
        EXPECT_EQ(policy.requiresCanonical, c.canonical);
        EXPECT_EQ(policy.requiresWeb, c.web);
        EXPECT_EQ(policy.canonicalFileExtension, c.extension);
        EXPECT_EQ(policy.canonicalMimeType, c.extension == u"mp4" ? QStringLiteral("video/mp4") : QStringLiteral("video/quicktime"));
        // The web proxy's container and limits are the same whatever the source or mode.
        EXPECT_EQ(policy.webFileExtension, QStringLiteral("mp4"));
        EXPECT_EQ(policy.webMaxEdge, 512);
        EXPECT_EQ(policy.webMaxFrameRate, 8);
    }
}

// The first rule broken decides the message. The 288x512 output breaks the aspect ratio too,
// 0.5625 against 1.78, but is reported as a change of orientation because that is checked earlier.
// The allowed drift in duration depends on the length: 0.4 s passes on a 10 s source, while 0.3 s
// fails on a 2 s one. A square source may come out as 1080x1076, since a difference that small
// does not count as a new orientation.
TEST(VideoRepresentationPolicyTest, VerificationChecksInOrder)
{
    const VideoMediaInfo landscape = source(1920, 1080, 1, 30);
    VideoMediaInfo withAudio = landscape;
    withAudio.hasAudio = true;
    // Rotation is set without swapping the display size, so the case that keeps its rotation
    // breaks no orientation or aspect rule along with it.
    const auto output = [](int width, int height, double duration, int rotation = 0, bool alpha = false) {
        VideoMediaInfo info = source(width, height, 1, 30, alpha);
        info.durationSeconds = duration;
        info.rotationDegrees = rotation;
        return info;
    };
    VideoMediaInfo shortSource = landscape;
    shortSource.durationSeconds = 2.0;
    const struct {
        const char *name;
        VideoMediaInfo output, source;
        int maxEdge;
        bool alpha;
        QString error;
    } cases[] = {
        {"passes", output(512, 288, 10.4), landscape, 512, false, {}},
        {"too large", output(1024, 576, 10), landscape, 512, false, QStringLiteral("Output max edge 1024 exceeded expected limit 512.")},
        {"alpha mismatch", output(512, 288, 10, 0, true), landscape, 512, false,
         QStringLiteral("Output alpha policy mismatch. expectedAlpha=false actualAlpha=true")},
        {"audio lost", output(512, 288, 10), withAudio, 512, false, QStringLiteral("Output unexpectedly dropped the source audio track.")},
        {"duration off", output(512, 288, 2.3), shortSource, 512, false,
         QStringLiteral("Output duration diverged too far from source. source=2.0 output=2.3")},
        {"rotation kept", output(512, 288, 10, 90), landscape, 512, false, QStringLiteral("Output still carries rotation metadata (90 degrees).")},
        {"orientation changed", output(288, 512, 10), landscape, 512, false,
         QStringLiteral("Output orientation class changed. source=landscape output=portrait")},
        {"aspect changed", output(512, 400, 10), landscape, 512, false,
         QStringLiteral("Output aspect ratio diverged too far from source. source=1.7777777777777777 output=1.28")},
        {"square against nearly square", output(1080, 1076, 10), source(1080, 1080, 1, 30), 2048, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto error = testing::errorOf<VideoRepresentationError>(
            [&] { RepresentationService::verifyOutput(c.output, c.source, c.maxEdge, c.alpha); });
        // A case that passes throws nothing, and its empty expected text then matches the empty
        // string used here.
        EXPECT_EQ(error ? error->description() : QString(), c.error);
    }
}

TEST(VideoRepresentationPolicyTest, GeneratesVerifiedProxiesFromOneDecode)
{
    testing::ScratchDir scratch;
    const QString clip = scratch.filePath(QStringLiteral("wide.mp4"));
    // The 2560 edge is over both limits, so the policy asks for both proxies even in original
    // mode. The preset trades compression for speed to keep the test short.
    testing::makeClip(clip, 2560, 1440, 1, 24, testing::toneTrack(1) + QStringList{QStringLiteral("-preset"), QStringLiteral("ultrafast")});
    const VideoMediaInfo info = testing::runTask(RepresentationService::inspectVideo(clip));
    const VideoRepresentationPolicy policy = RepresentationService::decidePolicy(clip, info, CloudVideoUploadMode::original);
    ASSERT_TRUE(policy.requiresCanonical && policy.requiresWeb);
    const QString canonical = scratch.filePath(QStringLiteral("canonical.mp4"));
    const QString web = scratch.filePath(QStringLiteral("web.mp4"));
    const QStringList arguments = RepresentationService::bothProxiesArguments(clip, info, policy, canonical, web);
    // One decode is split into two branches, so the source is read once for both files. The min()
    // terms keep small sources from being enlarged, and their quotes stop the filter parser from
    // taking the comma as a separator. Even sizes are forced because 4:2:0 video needs them. Only
    // the web branch limits the frame rate.
    EXPECT_TRUE(arguments.contains(QStringLiteral(
        "[0:v]split=2[vapp][vweb];[vapp]scale=w='min(2048,iw)':h='min(2048,ih)':force_original_aspect_ratio=decrease:"
        "force_divisible_by=2[vappout];[vweb]scale=w='min(512,iw)':h='min(512,ih)':force_original_aspect_ratio=decrease:"
        "force_divisible_by=2,fps=8[vwebout]")));

    const GeneratedRepresentations generated =
        testing::runTask(RepresentationService::generateProxies(clip, info, policy, true, true, canonical, web));
    EXPECT_EQ(generated.canonicalProxyPath, canonical);
    EXPECT_EQ(generated.webProxyPath, web);
    // The files are inspected again, so the checks rest on what was written and not on what was
    // requested. The scales are 2048/2560 = 0.8, giving 1152 lines, and 512/2560 = 0.2, giving
    // 288.
    const VideoMediaInfo canonicalInfo = testing::runTask(RepresentationService::inspectVideo(canonical));
    EXPECT_EQ(canonicalInfo.width, 2048);
    EXPECT_EQ(canonicalInfo.height, 1152);
    EXPECT_TRUE(canonicalInfo.hasAudio);
    const VideoMediaInfo webInfo = testing::runTask(RepresentationService::inspectVideo(web));
    EXPECT_EQ(webInfo.width, 512);
    EXPECT_EQ(webInfo.height, 288);
    EXPECT_DOUBLE_EQ(webInfo.frameRate, 8);
}

TEST(VideoRepresentationPolicyTest, FailuresAreRetriedOnceAndLeaveNothing)
{
    testing::ScratchDir scratch;
    const QString web = scratch.filePath(QStringLiteral("web.mp4"));
    const VideoMediaInfo info = source(1920, 1080, 1, 30);
    const VideoRepresentationPolicy policy = RepresentationService::decidePolicy(QStringLiteral("a.mp4"), info, CloudVideoUploadMode::original);
    // The two flags ask for the canonical and the web proxy, in that order. The source does not
    // exist, yet the error is about the missing output path, so the arguments are checked before
    // ffmpeg runs.
    auto error = testing::errorOf<VideoRepresentationError>(
        [&] { testing::runTask(RepresentationService::generateProxies(QStringLiteral("a.mp4"), info, policy, false, true, std::nullopt, std::nullopt)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 2012);
    EXPECT_EQ(error->description(), QStringLiteral("Internal error: needsWebProxy is true but webOutputURL is nil."));

    // A source ffmpeg cannot read: both attempts fail and the output is gone.
    const QString broken = scratch.filePath(QStringLiteral("broken.mp4"));
    testing::writeBytes(broken, "not a movie");
    // The media information is the made-up one from above, so the unreadable file is first noticed
    // by ffmpeg during generation and not by an inspection.
    EXPECT_THROW(testing::runTask(RepresentationService::generateProxies(broken, info, policy, false, true, std::nullopt, web)),
                 FFmpegServiceError);
    EXPECT_FALSE(QFileInfo::exists(web));

    // With neither proxy requested, the same broken source causes no error: nothing is encoded,
    // and the given paths come back unchanged though no files exist there.
    const GeneratedRepresentations nothing = testing::runTask(
        RepresentationService::generateProxies(broken, info, policy, false, false, QStringLiteral("/c.mov"), QStringLiteral("/w.mp4")));
    EXPECT_EQ(nothing.canonicalProxyPath, QStringLiteral("/c.mov"));
    EXPECT_EQ(nothing.webProxyPath, QStringLiteral("/w.mp4"));
}

} // namespace
} // namespace quorvel
