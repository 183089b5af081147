/*
 * Encodes short test clips with ffmpeg, opens each with MediaAsset and compares the reported facts
 * with a table of expected ones. Each table row carries both the ffmpeg arguments that shape its
 * clip and the values the opened asset must report. A row goes through one encode and, where it
 * asks for it, a second stream copy before the asset is opened. The clips share one temporary
 * folder, so rows need distinct file names.
 */
#include "platform/media/MediaAsset.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

struct AssetCase {
    const char *name;
    const char *file;
    // These come after the picture's input and before the output's name, so a further input must
    // stand first, ahead of codec options.
    QStringList shape; // ffmpeg's arguments after the 2 s 320 × 240 picture's input
    // Empty means the encoder writes the final file directly.
    QStringList remux; // the encoded file copied into another with these arguments, where given
    QSize upright;
    int quarterTurns;
    double duration;
    int sampleRate; // 0: no sound
    int channels;
};

// The -ac that follows the input applies to the output, so the sine is mixed to the channels asked
// as it is encoded.
QStringList soundInput(double seconds, int rate, int channels)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(seconds), QStringLiteral("-ac"),
            QString::number(channels)};
}

} // namespace

// Files as encoders and cameras write them, with the facts their headers or pictures give: the
// size in display proportions (a pixel aspect said only in the pictures' sequence header counts),
// the turn, the container's duration (its sound lasting longer than its picture) and the sound's
// rate and channels, whichever way the file is read.
TEST(MediaAsset, FactsOfEachTrackAreThoseOfTheFileAndItsPictures)
{
    const QStringList x264{QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")};
    // Upright width is 320 times the pixel aspect: 4/3 gives 426.67, expected as 427, and 2/1
    // gives 640. A quarter turn swaps the sides to 240 × 320. In the sequence header row, setsar=0
    // leaves the aspect unset and the bitstream filter then writes it into the encoded pictures'
    // headers.
    const AssetCase cases[] = {
        {"H.264 in MP4", "plain.mp4", x264, {}, {320, 240}, 0, 2, 0, 0},
        {"pixel aspect only in the sequence header", "sequence-aspect.mp4",
         QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=0")} + x264
             + QStringList{QStringLiteral("-bsf:v"), QStringLiteral("h264_metadata=sample_aspect_ratio=4/3")},
         {}, {427, 240}, 0, 2, 0, 0},
        {"pixel aspect in the container too", "container-aspect.mp4", QStringList{QStringLiteral("-vf"), QStringLiteral("setsar=2/1")} + x264,
         {}, {640, 240}, 0, 2, 0, 0},
        {"turned a quarter", "turned.mov", x264, {QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")}, {240, 320}, 3, 2, 0, 0},
        {"longer PCM sound", "pcm.mov", soundInput(3, 48000, 2) + x264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")},
         {}, {320, 240}, 0, 3, 48000, 2},
        {"AAC sound", "aac.mp4", soundInput(2, 22050, 1) + x264 + QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}, {},
         {320, 240}, 0, 2, 22050, 1},
        {"Matroska", "plain.mkv", x264, {}, {320, 240}, 0, 2, 0, 0},
        {"fragmented MP4, as some cameras record", "fragmented.mp4", x264,
         {QStringLiteral("-movflags"), QStringLiteral("frag_keyframe+empty_moov")}, {320, 240}, 0, 2, 0, 0},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const AssetCase &entry : cases) {
        SCOPED_TRACE(entry.name);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(entry.file));
        // ffmpeg cannot copy a file onto itself, so a remuxed row encodes to a second name; ffmpeg
        // picks MP4 by its last suffix.
        const QString encoded = entry.remux.isEmpty() ? path : path + QStringLiteral(".encoded.mp4");
        const QStringList quiet{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                               quiet + QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                   QStringLiteral("testsrc2=s=320x240:r=30:d=2")}
                                   + entry.shape + QStringList{encoded}),
                  QString());
        if (!entry.remux.isEmpty()) {
            // Stream copy leaves the encoded pictures as they are, so only the container differs.
            ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"),
                                   quiet + QStringList{QStringLiteral("-i"), encoded, QStringLiteral("-c"), QStringLiteral("copy")} + entry.remux
                                       + QStringList{path}),
                      QString());
        }
        const auto opened = MediaAsset::open(path);
        ASSERT_TRUE(opened) << opened.error().description.toStdString();
        // The reference is valid while opened holds the asset.
        const MediaAsset &asset = *opened.value();
        ASSERT_TRUE(asset.videoTrack());
        EXPECT_EQ(asset.uprightSize(), entry.upright);
        EXPECT_EQ(asset.videoTrack()->quarterTurns, entry.quarterTurns);
        EXPECT_DOUBLE_EQ(asset.videoTrack()->nominalFrameRate, 30);
        EXPECT_FALSE(asset.videoTrack()->pixelFormatHasAlpha);
        // The tolerance leaves room for sound in whole AAC frames: 1024 samples at 22050 Hz last
        // about 0.046 s.
        EXPECT_NEAR(asset.durationSeconds(), entry.duration, 0.05);
        EXPECT_EQ(asset.audioTrack().has_value(), entry.sampleRate > 0);
        // The check above does not end the test when it fails, so an absent track must not be
        // dereferenced here.
        if (asset.audioTrack()) {
            EXPECT_EQ(asset.audioTrack()->sampleRate, entry.sampleRate);
            EXPECT_EQ(asset.audioTrack()->channels, entry.channels);
        }
    }
}
