#include "Quorvel/editor/document/draft-document/ExportValues.h"

#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ExportValuesTest, DefaultsOfAnExportFromAPathAlone)
{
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
    EXPECT_EQ(preferredH264EncoderFromList(" V....D h264_videotoolbox    VideoToolbox H.264 Encoder\n"), "h264_videotoolbox");
    EXPECT_EQ(preferredH264EncoderFromList(" V....D libx264 libx264 H.264\n"), "libx264");
    // This machine's ffmpeg has no VideoToolbox.
    EXPECT_EQ(quorvel::testing::runTask(preferredH264Encoder()), "libx264");
}

TEST(ExportValuesTest, FilterGraphExportIsDeprecated)
{
    try {
        quorvel::testing::runTask(exportToVideoWithFilterGraph("/tmp/project.yaml"));
        ADD_FAILURE() << "exported";
    } catch (const ExportError &error) {
        EXPECT_EQ(error.kind(), ExportError::Kind::deprecated);
        EXPECT_EQ(error.payload(),
                  "This function is deprecated. Use ImageRendererExportService.exportToVideoViaImageRenderer instead.");
    }
}
