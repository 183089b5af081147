#include "shared/process/FFmpegService.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

TEST(FFmpegHardwareAcceleration, RewriteTable)
{
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        // A software encoder is replaced and the software-only options go with their values.
        {"-i IN -c:v libx264 -preset slow -crf 18 OUT", "-hwaccel videotoolbox -i IN -c:v h264_videotoolbox OUT"},
        {"-i IN -tune film -c:v libx264 OUT", "-hwaccel videotoolbox -i IN -c:v h264_videotoolbox OUT"},
        // A copied video keeps everything, the prefix is still added.
        {"-i IN -c:v copy OUT", "-hwaccel videotoolbox -i IN -c:v copy OUT"},
        {"-i IN -c:v copy -crf 20 OUT", "-hwaccel videotoolbox -i IN -c:v copy -crf 20 OUT"},
        // No codec named: crf stays (nothing replaced) and the encoder goes before the output.
        {"-i IN -crf 23 OUT", "-hwaccel videotoolbox -i IN -crf 23 -c:v h264_videotoolbox OUT"},
        // A given -hwaccel is kept and no second one added.
        {"-hwaccel auto -i IN -vcodec prores_ks OUT", "-hwaccel auto -i IN -vcodec prores_videotoolbox OUT"},
        // A null output ends with "-": nothing inserted.
        {"-i IN -f null -", "-hwaccel videotoolbox -i IN -f null -"},
        // Already hardware, unknown encoders and other letter case stay.
        {"-i IN -codec:v hevc_videotoolbox -crf 20 OUT", "-hwaccel videotoolbox -i IN -codec:v hevc_videotoolbox -crf 20 OUT"},
        {"-i IN -c:v LIBX264 -crf 20 OUT", "-hwaccel videotoolbox -i IN -c:v LIBX264 -crf 20 OUT"},
        {"-i IN -c:v libaom-av1 OUT", "-hwaccel videotoolbox -i IN -c:v libaom-av1 OUT"},
        // Every video-codec option is rewritten, not only the first.
        {"-i IN -c:v libx265 A -vcodec libvpx-vp9 -preset fast B",
         "-hwaccel videotoolbox -i IN -c:v hevc_videotoolbox A -vcodec vp9_videotoolbox B"},
        // A trailing codec option without a value, and an option value at the very end.
        {"-i IN -c:v", "-hwaccel videotoolbox -i IN -c:v"},
        {"-i IN -c:v h264 -crf", "-hwaccel videotoolbox -i IN -c:v h264_videotoolbox"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FFmpegService::applyHardwareAcceleration(words(c.input)), words(c.expected)) << c.input;
    }
}

TEST(FFmpegHardwareAcceleration, CommandStringDropsTheProgramWord)
{
    EXPECT_EQ(FFmpegService::applyHardwareAccelerationToCommandString("/opt/bin/FFMPEG -i 'my in.mov' -c:v libx264 out.mp4"),
              (QStringList{"-hwaccel", "videotoolbox", "-i", "my in.mov", "-c:v", "h264_videotoolbox", "out.mp4"}));
    EXPECT_EQ(FFmpegService::applyHardwareAccelerationToCommandString("-i a b"),
              (QStringList{"-hwaccel", "videotoolbox", "-i", "a", "-c:v", "h264_videotoolbox", "b"}));
}

TEST(FFmpegHardwareAcceleration, TablesAreCaseSensitive)
{
    EXPECT_TRUE(FFmpegService::isHardwareAcceleratedCodec("prores_videotoolbox"));
    EXPECT_FALSE(FFmpegService::isHardwareAcceleratedCodec("H264_VIDEOTOOLBOX"));
    EXPECT_EQ(FFmpegService::hardwareEquivalent("hevc"), QStringLiteral("hevc_videotoolbox"));
    EXPECT_EQ(FFmpegService::hardwareEquivalent("prores"), QStringLiteral("prores_videotoolbox"));
    EXPECT_EQ(FFmpegService::hardwareEquivalent("Libx264"), std::nullopt);
    EXPECT_EQ(FFmpegService::hardwareEquivalent("h264_videotoolbox"), std::nullopt);
}

TEST(FFmpegHardwareAcceleration, LinuxLeavesArgumentsAlone)
{
    // There is no VideoToolbox here: the rewrite would make every run fail.
    EXPECT_FALSE(FFmpegService::isHardwareAccelerationAvailable());
    const QStringList arguments = words("-i IN -c:v libx264 -crf 20 OUT");
    EXPECT_EQ(FFmpegService::applyHardwareAccelerationWhereAvailable(arguments), arguments);
}

TEST(FFmpegScaleFilter, FrameRateRule)
{
    const QString scale2048 =
        "scale=w='min(2048,iw)':h='min(2048,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2";
    const struct {
        int maxFrameRate;
        bool force;
        std::optional<QString> pixelFormat;
        double source;
        QString expected;
    } cases[] = {
        {60, false, std::nullopt, 29.97, scale2048},
        {60, false, std::nullopt, 60.0, scale2048}, // equal is not below
        {60, false, std::nullopt, 120.0, scale2048 + ",fps=60"},
        {60, true, std::nullopt, 120.0, scale2048 + ",fps=60"},
        {30, true, std::nullopt, 29.97, scale2048}, // forced, but the source rate is known and lower
        {60, false, std::nullopt, 0.0, scale2048},
        {60, true, std::nullopt, 0.0, scale2048 + ",fps=60"},
        {60, true, std::nullopt, -1.0, scale2048 + ",fps=60"},
        {60, false, QStringLiteral("yuva444p10le"), 120.0, scale2048 + ",fps=60,format=yuva444p10le"},
        {60, false, QStringLiteral("yuv420p"), 24.0, scale2048 + ",format=yuv420p"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FFmpegService::scaleFilter(2048, c.maxFrameRate, c.force, c.pixelFormat, c.source), c.expected)
            << c.maxFrameRate << " " << c.force << " " << c.source;
    }
    EXPECT_EQ(FFmpegService::scaleFilter(720, 30, false, std::nullopt, 60),
              "scale=w='min(720,iw)':h='min(720,ih)':force_original_aspect_ratio=decrease:force_divisible_by=2,fps=30");
}

TEST(FFmpegProxyArguments, WithAndWithoutAudio)
{
    const QStringList bare = FFmpegService::proxyTranscodeArguments("/o/p.mp4", "v", false, "0:a:0?", std::nullopt);
    EXPECT_EQ(bare, words("-map [v] -map_metadata -1 -c:v libx264 -preset veryfast -crf 28 -pix_fmt yuv420p "
                          "-movflags +faststart -metadata:s:v:0 rotate=0 -force_key_frames expr:gte(t,n_forced*30) "
                          "/o/p.mp4"));
    EXPECT_EQ(bare.size(), 19);

    const QStringList full =
        FFmpegService::proxyTranscodeArguments("/o/p.mp4", "vout", true, "0:a:0?", QStringLiteral("2024-01-02T03:04:05Z"));
    EXPECT_EQ(full, words("-map [vout] -map 0:a:0? -map_metadata -1 -metadata creation_time=2024-01-02T03:04:05Z "
                          "-c:v libx264 -preset veryfast -crf 28 -pix_fmt yuv420p -movflags +faststart -c:a aac -b:a 96k "
                          "-metadata:s:v:0 rotate=0 -force_key_frames expr:gte(t,n_forced*30) /o/p.mp4"));
}
