#include "platform/media/MP4HeaderBounds.h"
#include "platform/media/MediaAsset.h"

#include "tests/testkit/FileContents.h"
#include "tests/testkit/MP4Boxes.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace quorvel::testing::MP4Boxes;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// Headers that made FFmpeg's MP4 reader allocate many times the file (an edit list of a million
// entries, 12 MB, cost the editor's open 0.8 to 1.5 GB) are refused before it reads them, with
// one line; the honest clip, and one with a few thousand edits, still open.
TEST(MP4HeaderBounds, HeadersThatWouldCostGigabytesAreRefusedAndHonestFilesOpen)
{
    ScratchDir scratch;
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("camera.mp4"), 320, 240, 1, 30, 15);
    ASSERT_FALSE(clip.isEmpty());
    const QByteArray honest = fileBytes(clip);
    const QList<QByteArray> track{"moov", "trak"};
    const QList<QByteArray> sampleTable{"moov", "trak", "mdia", "minf", "stbl"};
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"the honest clip", honest, std::nullopt},
        {"three thousand edits", withChild(honest, track, "edts", editList(3000), "tkhd"), std::nullopt},
        {"a million edits", withChild(honest, track, "edts", editList(1000000), "tkhd"),
         QStringLiteral("its edit list holds 1000000 entries, more than 4096")},
        {"a sample size table claiming more than its box",
         withChild(honest, sampleTable, "stsz", box("stsz", be32(0) + be32(0) + be32(100000000) + QByteArray(64, '\0'))),
         QStringLiteral("its sample size table claims 100000000 entries, more than its 64 bytes hold")},
        {"samples of one size, more than the file's bytes",
         withChild(honest, sampleTable, "stsz", box("stsz", be32(0) + be32(1) + be32(2000000000))),
         QStringLiteral("its sample size table claims 2000000000 samples, more than the file has bytes")},
        {"a chunk offset table claiming more than its box", withChild(honest, sampleTable, "stco", box("stco", be32(0) + be32(50000000))),
         QStringLiteral("its chunk offset table claims 50000000 entries, more than its 0 bytes hold")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QString path = scratch.filePath(QStringLiteral("case.mp4"));
        writeFile(path, c.bytes);
        EXPECT_EQ(MP4HeaderBounds::refusal(path), c.refusal);
        const MediaResult<std::shared_ptr<const MediaAsset>> opened = MediaAsset::open(path);
        if (c.refusal) {
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind, MediaReadError::Kind::unreadable);
            EXPECT_EQ(opened.error().description, QStringLiteral("Cannot read the media file ") + path + QStringLiteral(": ") + *c.refusal);
        } else {
            ASSERT_TRUE(opened) << opened.error().description.toStdString();
            ASSERT_TRUE(opened.value()->videoTrack());
            EXPECT_EQ(opened.value()->videoTrack()->naturalSize.width(), 320);
        }
    }
}

// Fragmented files (as screen recorders and streaming tools write them) are walked through their
// movie fragments: the honest one opens, a run of samples claiming more than the file is refused.
TEST(MP4HeaderBounds, FragmentedFilesAreJudgedByTheirRuns)
{
    ScratchDir scratch;
    const QString clip = scratch.filePath(QStringLiteral("fragmented.mp4"));
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2", "-c:v",
                                                     "libx264", "-preset", "veryfast", "-g", "15", "-movflags",
                                                     "frag_keyframe+empty_moov+default_base_moof", clip}),
              QString());
    EXPECT_EQ(MP4HeaderBounds::refusal(clip), std::nullopt);
    ASSERT_TRUE(MediaAsset::open(clip));
    // A run without sizes of its own, claiming 2^28 samples.
    const QByteArray run = box("trun", be32(0) + be32(1u << 28));
    const QByteArray hostile = withChild(fileBytes(clip), {"moof", "traf"}, "trun", run);
    ASSERT_FALSE(hostile.isEmpty());
    const QString path = scratch.filePath(QStringLiteral("run.mp4"));
    writeFile(path, hostile);
    EXPECT_EQ(MP4HeaderBounds::refusal(path), QStringLiteral("its track run claims 268435456 samples, more than the file has bytes"));
    EXPECT_FALSE(MediaAsset::open(path));
}

// Samples no table gives sizes for, within the file's bytes (the file padded to hold them) but
// each an index entry of FFmpeg's: an 8 MB fragment run without per-sample fields took 13.7 s and
// 614 MB to a thumbnail. Refused by name past the file's bound; uncompressed sound of one size
// per sample, which FFmpeg indexes by chunk, still opens.
TEST(MP4HeaderBounds, SamplesWithoutSizesAreBoundedInTheWholeFile)
{
    ScratchDir scratch;
    const QString clip = makeCameraClip(scratch.path(), QStringLiteral("camera.mp4"), 320, 240, 1, 30, 15);
    const QString fragmented = scratch.filePath(QStringLiteral("fragmented.mp4"));
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=2", "-c:v",
                                                     "libx264", "-preset", "veryfast", "-g", "15", "-movflags",
                                                     "frag_keyframe+empty_moov+default_base_moof", fragmented}),
              QString());
    const QString sound = scratch.filePath(QStringLiteral("pcm.mov"));
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=d=30:r=48000", "-c:a", "pcm_s16le", sound}),
              QString());
    const auto padded = [](const QByteArray &bytes) { return bytes + box("free", QByteArray(9 << 20, '\0')); };
    const QList<QByteArray> sampleTable{"moov", "trak", "mdia", "minf", "stbl"};
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<QString> refusal;
    } cases[] = {
        {"a run without per-sample fields", padded(withChild(fileBytes(fragmented), {"moof", "traf"}, "trun", box("trun", be32(0) + be32(8000000)))),
         QStringLiteral("its track run claims 8000000 samples without sizes, more than 1048576 in the file")},
        {"a run with durations but no sizes", padded(withChild(fileBytes(fragmented), {"moof", "traf"}, "trun",
                                                               box("trun", be32(0x100) + be32(2000000) + QByteArray(8000000, '\0')))),
         QStringLiteral("its track run claims 2000000 samples without sizes, more than 1048576 in the file")},
        {"video samples of one size", padded(withChild(fileBytes(clip), sampleTable, "stsz", box("stsz", be32(0) + be32(1) + be32(8000000)))),
         QStringLiteral("its sample size table claims 8000000 samples without sizes, more than 1048576 in the file")},
        {"uncompressed sound of one size per sample", fileBytes(sound), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), 1 << 20);
        const QString path = scratch.filePath(QStringLiteral("case.mp4"));
        writeFile(path, c.bytes);
        EXPECT_EQ(MP4HeaderBounds::refusal(path), c.refusal);
        const auto opened = MediaAsset::open(path);
        EXPECT_EQ(bool(opened), !c.refusal);
        if (c.refusal && !opened) {
            EXPECT_EQ(opened.error().description, QStringLiteral("Cannot read the media file ") + path + QStringLiteral(": ") + *c.refusal);
        }
    }
}

// Files of other kinds are not judged: their bytes are no boxes.
TEST(MP4HeaderBounds, OtherFilesAreNotJudged)
{
    ScratchDir scratch;
    const QString tone = makeTone(scratch.path(), 1);
    ASSERT_FALSE(tone.isEmpty());
    EXPECT_EQ(MP4HeaderBounds::refusal(tone), std::nullopt);
    EXPECT_EQ(MP4HeaderBounds::refusal(scratch.filePath(QStringLiteral("missing.mp4"))), std::nullopt);
    ASSERT_EQ(::mkfifo(QFile::encodeName(scratch.filePath(QStringLiteral("pipe.mp4"))).constData(), 0600), 0);
    EXPECT_EQ(MP4HeaderBounds::refusal(scratch.filePath(QStringLiteral("pipe.mp4"))), std::nullopt);
}
