// The export's own reading of MP4 and QuickTime headers against FFmpeg's probe of the same files,
// made by ffmpeg as cameras, phones and editors write them: where the reader answers, every fact
// is FFmpeg's; where it does not know a file, it leaves it to FFmpeg.

#include "Quorvel/editor/services/export/ExportMediaFacts.h"
#include "Quorvel/editor/services/export/MP4MediaFacts.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// One file for ffmpeg to make, and what the reader is expected to do with it. The extension of
// file matters: the arguments name no container, so ffmpeg picks MP4 or QuickTime from .mp4 or
// .mov.
struct MediaCase {
    const char *name;
    const char *file;
    QStringList arguments; // ffmpeg's, between its inputs and the output
    // True when MP4MediaFacts::read must return facts, which are then compared with FFmpeg's;
    // false when it must return nothing at all.
    bool readHere;
};

// Each call adds one "-i" input. ffmpeg applies options to the next file on its command line, so
// the inputs have to stand before the codec options, which belong to the output. The text in extra
// is glued to the end of the filter's options and must bring its own separator.
QStringList picture(const char *size = "320x180", const char *extra = "")
{
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=30:duration=1%2").arg(QLatin1String(size), QLatin1String(extra))};
}

// The sine source is mono, so aformat converts it to the layout asked for, such as "stereo" or
// "5.1".
QStringList sound(const char *layout = "mono")
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=1,aformat=channel_layouts=%1").arg(QLatin1String(layout))};
}

const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
const QStringList aac{"-c:a", "aac"};

std::vector<MediaCase> cases()
{
    return {
        {"H.264 with mono sound", "plain.mp4", picture() + sound() + h264 + aac, true},
        {"camera clip with B-frames and stereo at 48 kHz", "camera.mp4",
         picture("640x360") + sound("stereo") + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "15", "-ar", "48000"} + aac,
         true},
        {"phone clip turned a quarter", "phone.mp4", picture() + sound("stereo") + h264 + aac + QStringList{"-metadata:s:v:0", "rotate=90"}, true},
        {"BT.709-tagged pictures", "tagged.mp4",
         picture("1280x720") + h264 + QStringList{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}, true},
        {"HDV anamorphic 1440x1080 at 4:3 pixels", "hdv.mp4", picture("1440x1080") + h264 + QStringList{"-aspect", "16:9"}, true},
        {"5.1 sound", "surround.mp4", picture() + sound("5.1") + h264 + aac, true},
        {"sound without pictures", "voice.mp4", sound("stereo") + aac, true},
        {"QuickTime H.264 with sound", "editor.mov", picture() + sound("stereo") + h264 + aac, true},
        {"pictures shown from their third frame's time on (B-frames, no edit list)", "late.mp4",
         picture() + QStringList{"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-use_editlist", "0"}, true},
        {"HEVC 10-bit", "hevc.mp4", picture() + QStringList{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=error"}, false},
        {"ProRes in QuickTime", "prores.mov", picture() + QStringList{"-c:v", "prores_ks", "-profile:v", "2"}, false},
        {"fragmented MP4", "fragments.mp4", picture() + h264 + QStringList{"-movflags", "frag_keyframe+empty_moov"}, false},
        {"PCM sound in QuickTime", "pcm.mov", picture() + sound("stereo") + h264 + QStringList{"-c:a", "pcm_s16le"}, false},
    };
}

// A failing ASSERT returns from this helper only; the loop that called it goes on to the next
// case. Each optional is compared for presence first, so that neither side is dereferenced while
// empty.
void expectSameFacts(const ExportMediaFacts &own, const ExportMediaFacts &ffmpeg)
{
    EXPECT_EQ(own.readable, ffmpeg.readable);
    EXPECT_EQ(own.hasAudio, ffmpeg.hasAudio);
    EXPECT_EQ(own.audioChannels, ffmpeg.audioChannels);
    EXPECT_EQ(own.displayedSize, ffmpeg.displayedSize);
    EXPECT_DOUBLE_EQ(own.pixelAspect, ffmpeg.pixelAspect);
    EXPECT_EQ(own.otherMatrix, ffmpeg.otherMatrix);
    EXPECT_EQ(own.containerColour, ffmpeg.containerColour);
    ASSERT_EQ(own.playingLength.has_value(), ffmpeg.playingLength.has_value());
    if (own.playingLength) {
        // Lengths are in seconds and may differ by a nanosecond, which leaves room for
        // floating-point rounding but not for a difference of a frame or a sample.
        EXPECT_NEAR(*own.playingLength, *ffmpeg.playingLength, 1e-9);
    }
    EXPECT_EQ(own.startsAtZero, ffmpeg.startsAtZero);
    ASSERT_EQ(own.frameSeconds.has_value(), ffmpeg.frameSeconds.has_value());
    if (own.frameSeconds) {
        EXPECT_NEAR(*own.frameSeconds, *ffmpeg.frameSeconds, 1e-9);
    }
}

TEST(MP4MediaFactsTest, ReadsWhatFFmpegReadsOrLeavesTheFileToIt)
{
    const quorvel::testing::ScratchDir scratch;
    for (const MediaCase &media : cases()) {
        SCOPED_TRACE(media.name);
        const QString path = scratch.filePath(QLatin1String(media.file));
        const QString failure =
            quorvel::testing::runMediaTool("ffmpeg", QStringList{"-y", "-hide_banner", "-loglevel", "error"} + media.arguments + QStringList{path});
        // An empty string means ffmpeg succeeded. A case that cannot be made ends the whole test
        // here, so later cases are not run.
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        const std::optional<ExportMediaFacts> own = MP4MediaFacts::read(path);
        ASSERT_EQ(own.has_value(), media.readHere);
        if (own) {
            expectSameFacts(*own, exportMediaProbing().probe(path));
        }
    }
}

// A header whose tables claim more entries than their boxes hold is read by no one, as FFmpeg's
// probe refuses it; a file that is no movie at all is left to FFmpeg.
TEST(MP4MediaFactsTest, RefusesOutOfBoundsHeadersAndLeavesOtherFiles)
{
    const quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("plain.mp4");
    ASSERT_TRUE(quorvel::testing::runMediaTool("ffmpeg", QStringList{"-y", "-loglevel", "error"} + picture() + h264 + QStringList{path}).isEmpty());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype sizes = bytes.indexOf("stsz");
    // The type stands after the box's four-byte size, so a match lies above 0; indexOf gives -1
    // when there is none. With pictures only, the file has a single track and so a single table to
    // change. Counting from the type: 4 bytes of type, 4 of version and flags, 4 of fixed size,
    // which puts the count at 12.
    ASSERT_GT(sizes, 0);
    // The sample count of the sample size table, after its version, flags and fixed size.
    bytes.replace(sizes + 12, 4, QByteArray("\x7f\xff\xff\xff", 4));
    // readAll left the position at the end, where a write would append. The four bytes were
    // replaced by four, so writing from 0 covers the old contents exactly and moves no box.
    file.seek(0);
    file.write(bytes);
    file.close();
    const std::optional<ExportMediaFacts> refused = MP4MediaFacts::read(path);
    // An answer that says "not readable" differs from no answer: the first settles the matter, the
    // second hands the file to FFmpeg. The damaged header must give the first, the tone and the
    // missing file below the second.
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->readable);
    EXPECT_FALSE(exportMediaProbing().probe(path).readable);

    const QString tone = quorvel::testing::makeTone(scratch.path(), 0.5);
    EXPECT_FALSE(MP4MediaFacts::read(tone).has_value());
    EXPECT_FALSE(MP4MediaFacts::read(scratch.filePath("missing.mp4")).has_value());
}

} // namespace
