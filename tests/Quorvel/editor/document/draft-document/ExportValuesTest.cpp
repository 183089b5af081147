/*
 * Pins the default settings of an export, the choice between two H.264 encoders, and the refusal
 * of the filter graph export. The choice is tested first on plain text and then end to end, where
 * small shell scripts take the place of ffmpeg through FFMPEG_PATH. Asynchronous calls are run to
 * completion with runTask, so their results and exceptions arrive in the test body.
 */
#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include "tests/shared/process/MediaToolTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ExportValuesTest, DefaultsOfAnExportFromAPathAlone)
{
    // Only the output path is given, so every other value is a default. Bit rates and crf are
    // strings because they go onto the ffmpeg command line as written, unit suffix included.
    const VideoExportConfig config{QUrl::fromLocalFile("/tmp/out.mp4")};
    EXPECT_EQ(config.width, 1080);
    EXPECT_EQ(config.height, 1920);
    EXPECT_EQ(config.fps, 30);
    EXPECT_EQ(config.videoBitrate, "16000k");
    EXPECT_EQ(config.audioBitrate, "96k");
    EXPECT_EQ(config.audioCodec, "aac");
    EXPECT_EQ(config.audioChannels, 2);
    EXPECT_EQ(config.audioSampleRate, 44100);
    EXPECT_EQ(config.videoCodec, "libx264");
    EXPECT_EQ(config.preset, "medium");
    EXPECT_EQ(config.crf, "23");
    EXPECT_FALSE(config.outputArgument);
}

TEST(ExportValuesTest, PreferredEncoder)
{
    // A row naming h264_videotoolbox selects it; without one the choice falls back to libx264.
    EXPECT_EQ(preferredH264EncoderFromList(" V....D h264_videotoolbox    VideoToolbox H.264 Encoder\n"), "h264_videotoolbox");
    EXPECT_EQ(preferredH264EncoderFromList(" V....D libx264 libx264 H.264\n"), "libx264");
    // This machine's ffmpeg has no VideoToolbox.
    EXPECT_EQ(quorvel::testing::runTask(preferredH264Encoder()), "libx264");
}

// Only the encoder list that ffmpeg prints on its standard output counts, however it exits and
// however long it takes to print it.
TEST(ExportValuesTest, PreferredEncoderFromTheListAnFFmpegPrints)
{
    struct Case {
        const char *name;
        QByteArray script;
        QString encoder;
    };
    // Each script is a shell body that gets its first line added below. In the row that is not
    // UTF-8, printf writes the byte 0xFF before the encoder name, and the result is libx264
    // although the name is there. The last row sleeps for 11 seconds, so this test is slow by
    // design and guards against a short time limit on the query.
    const Case cases[] = {
        {"listed, exit 1", "echo ' V....D h264_videotoolbox    VideoToolbox H.264 Encoder'\nexit 1\n", "h264_videotoolbox"},
        {"listed, with errors", "echo ' V....D h264_videotoolbox'\necho 'Unknown option' >&2\n", "h264_videotoolbox"},
        {"named on the error output only", "echo ' V....D libx264'\necho 'h264_videotoolbox' >&2\n", "libx264"},
        {"not listed, exit 1", "echo ' V....D libx264'\nexit 1\n", "libx264"},
        {"not UTF-8", "printf '\\377 h264_videotoolbox\\n'\n", "libx264"},
        {"listed after 11 s", "sleep 11\necho ' V....D h264_videotoolbox'\n", "h264_videotoolbox"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        quorvel::testing::ScratchDir dir;
        const quorvel::testing::ScopedToolStandIn tool("FFMPEG_PATH", dir.filePath("bin/ffmpeg"), "#!/bin/sh\n" + c.script);
        EXPECT_EQ(quorvel::testing::runTask(preferredH264Encoder()), c.encoder);
    }
}

TEST(ExportValuesTest, FilterGraphExportIsDeprecated)
{
    // The call and the running of its task are both inside the try block, so the error is caught
    // whichever of them throws it. Returning normally is itself a failure.
    try {
        quorvel::testing::runTask(exportToVideoWithFilterGraph("/tmp/project.yaml"));
        ADD_FAILURE() << "exported";
    } catch (const ExportError &error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::deprecated);
        EXPECT_EQ(error.payload(),
                  "This function is deprecated. Use ImageRendererExportService.exportToVideoViaImageRenderer instead.");
    }
}
