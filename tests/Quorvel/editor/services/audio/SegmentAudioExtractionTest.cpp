/*
 * Checks how a timeline segment's sound is cut from its source and written as an M4A file. The
 * first tests need no media: they work out the source range and retimed length, then look at the
 * ffmpeg arguments built from them. The fixture's tests run real extractions on a generated tone,
 * probing the length of what was written, and go through the failures and what each leaves on
 * disk. The source media are made once for the suite, while each test writes to its own output
 * folder.
 */
#include "Quorvel/editor/services/audio/SegmentAudioExtraction.h"

#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "platform/foundation/Paths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/timeline-model/SegmentModel.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/FileSizeLimit.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

namespace quorvel {
namespace {

using testing::runTask;
using testing::taskError;
using Case = AudioExtractionError::Case;

// Without `sourceEnd` the range is derived from the duration and speed; with it, the duration
// plays no part, which the tests show by passing 99.
SegmentModel clip(double sourceStart, std::optional<double> sourceEnd, double duration, double speed)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::audio;
    segment.sourceStart = sourceStart;
    segment.sourceEnd = sourceEnd;
    segment.duration = duration;
    segment.speed = speed;
    return segment;
}

class SegmentAudioExtractionTest : public ::testing::Test {
protected:
    // Runs ffmpeg once for the whole suite, as the tests read these two files without changing
    // them. The 10 s tone is long enough for the ranges used below, the furthest of which ends at
    // 10.
    static void SetUpTestSuite()
    {
        toneFile = new QString(sources().filePath(QStringLiteral("tone.wav")));
        testing::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("sine=frequency=440:duration=10"), *toneFile});
        silentVideo = new QString(testing::makeClip(sources().filePath(QStringLiteral("silent.mp4")), 64, 64, 1));
    }
    static void TearDownTestSuite()
    {
        delete toneFile;
        delete silentVideo;
    }
    // Created on first use and kept until the program ends, so the paths made from it stay good
    // for each test. `TearDownTestSuite` therefore frees the strings alone.
    static testing::ScratchDir &sources()
    {
        static testing::ScratchDir folder;
        return folder;
    }
    static double durationOf(const QString &path)
    {
        // A file whose duration cannot be read gives -1, which fails the length checks with a
        // visible number.
        return runTask(AssetMediaProbes::extractDuration(path)).value_or(-1);
    }

    // Static so that `SetUpTestSuite`, which runs without a fixture object, can fill them.
    static QString *toneFile;
    static QString *silentVideo;
    testing::ScratchDir outputs;
};

QString *SegmentAudioExtractionTest::toneFile = nullptr;
QString *SegmentAudioExtractionTest::silentVideo = nullptr;

TEST(SegmentAudioRangeTest, StartLengthAndRetimedLength)
{
    struct Row {
        const char *name;
        SegmentModel segment;
        double start;
        double length;
        std::optional<double> scaled;
    };
    // Without an end the length is duration times speed: 3 × 2 = 6 source seconds, played in 6 / 2
    // = 3. With an end it is end minus start: 10 - 4 = 6, and at speed 1.5 that plays in 4. A
    // start of -1 with duration 3 ends at 2; moving the start to 0 keeps that end, so 2 s remain.
    // For the last scaled row, 6 / 1.0002 is about 5.9988, and 5.998333 is 3599 steps of 1/600 s;
    // the tolerance of one step covers the gap.
    const Row rows[] = {
        {"double speed plays six source seconds in three", clip(2, std::nullopt, 3, 2), 2, 6, 3},
        {"an explicit end wins over the duration", clip(4, 10, 99, 1), 4, 6, std::nullopt},
        {"an explicit end retimed at 1.5", clip(4, 10, 99, 1.5), 4, 6, 4},
        {"a speed within 0.0001 of 1 is not scaled", clip(0, std::nullopt, 3, 1.00005), 0, 3.0, std::nullopt},
        {"a speed just beyond it is", clip(0, 6, 3, 1.0002), 0, 6, 5.998333},
        {"a negative start is clamped, the end stays", clip(-1, std::nullopt, 3, 1), 0, 2, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const SegmentAudioRange range = segmentAudioRange(row.segment);
        EXPECT_DOUBLE_EQ(range.start, row.start);
        EXPECT_NEAR(range.length, row.length, 1.0 / 600);
        // Stops before the dereference below if one side has a scaled length and the other has
        // none. An unscaled range must carry no value at all, not a value equal to its length.
        ASSERT_EQ(range.scaledLength.has_value(), row.scaled.has_value());
        if (row.scaled) {
            EXPECT_NEAR(*range.scaledLength, *row.scaled, 1.0 / 600);
        }
    }
}

TEST(SegmentAudioRangeTest, ArgumentsNeverOverwriteAndKeepPathsOffProtocols)
{
    const QStringList arguments =
        segmentAudioExtractionArguments(QStringLiteral("/media/concat:a|b.wav"), segmentAudioRange(clip(2, std::nullopt, 3, 2)),
                                        QStringLiteral("/out/x.m4a"));
    // `-n` makes ffmpeg refuse an existing output, where `-y` would replace it.
    EXPECT_TRUE(arguments.contains(QStringLiteral("-n")));
    EXPECT_FALSE(arguments.contains(QStringLiteral("-y")));
    // ffmpeg can read the start of a name as a protocol. With `file:` in front, the rest is taken
    // as a plain path, colon and bar included.
    EXPECT_TRUE(arguments.contains(QStringLiteral("file:/media/concat:a|b.wav")));
    EXPECT_EQ(arguments.last(), QStringLiteral("file:/out/x.m4a"));
    EXPECT_TRUE(arguments.contains(QStringLiteral("atempo=2.0")));
}

TEST_F(SegmentAudioExtractionTest, WritesTheSourceRangeRetimedToTheSegmentsSpeed)
{
    // Source seconds 2 to 8 at double speed last 3 s. The tolerance of 0.1 s leaves room for
    // encoded audio being stored in whole frames.
    const QString doubled = runTask(extractSegmentAudio(clip(2, std::nullopt, 3, 2), *toneFile,
                                                        outputs.filePath(QStringLiteral("doubled.m4a"))));
    EXPECT_EQ(doubled, outputs.filePath(QStringLiteral("doubled.m4a")));
    EXPECT_NEAR(durationOf(doubled), 3, 0.1);

    // Six source seconds, 4 to 10, at speed 1.5 last 4 s; the duration of 99 is ignored.
    const QString slowed = runTask(extractSegmentAudio(clip(4, 10, 99, 1.5), *toneFile,
                                                       outputs.filePath(QStringLiteral("slowed.m4a"))));
    EXPECT_NEAR(durationOf(slowed), 4, 0.1);
}

// ffmpeg writes the segment's sound for as long as it takes: the run has no deadline, as the
// export switch's trace of it says (a deadline of two minutes cannot be waited out here).
TEST_F(SegmentAudioExtractionTest, TheExtractionWaitsForFFmpegHoweverLongItTakes)
{
    // Has to be in force before the extraction starts, since the line looked for below is logged
    // during the run.
    const LaunchEnvironment::ScopedOverride traced({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-export")},
                                                   std::nullopt);
    const QString written = runTask(extractSegmentAudio(clip(0, 2, 2, 1), *toneFile, outputs.filePath(QStringLiteral("a.m4a"))));
    EXPECT_NEAR(durationOf(written), 2, 0.1);
    const QString log = testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("[FFmpegService] Timeout: None (will wait indefinitely)"))) << log.toStdString();
    // Matches a timeout of any number beginning with 1, so a limit of 120 would be caught as well.
    EXPECT_FALSE(log.contains(QStringLiteral("[FFmpegService] Timeout: 1"))) << log.toStdString();
}

TEST_F(SegmentAudioExtractionTest, WithoutAnOutputEachCallWritesItsOwnM4AInThePrivateTemporaryFolder)
{
    // Both calls are given the same segment and source, so a name derived from these alone would
    // collide.
    const QString first = runTask(extractSegmentAudio(clip(0, 1, 1, 1), *toneFile));
    const QString second = runTask(extractSegmentAudio(clip(0, 1, 1, 1), *toneFile));
    EXPECT_NE(first, second);
    for (const QString &path : {first, second}) {
        // The slash keeps a neighbouring folder whose name merely begins the same way from
        // passing.
        EXPECT_TRUE(path.startsWith(Paths::privateTemporaryRoot() + u'/'));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".m4a")));
        EXPECT_NEAR(durationOf(path), 1, 0.1);
        // These files lie outside the test's scratch folder, so the test removes them itself.
        QFile::remove(path);
    }
}

TEST_F(SegmentAudioExtractionTest, FailuresWriteNothingAndKeepWhatWasThere)
{
    const QString occupied = outputs.filePath(QStringLiteral("taken.m4a"));
    testing::writeBytes(occupied, "keep me");
    CancellationToken cancelled;
    // Cancelled before the token goes into the table, so that row's export is called with
    // cancellation already requested.
    cancelled.cancel();
    struct Row {
        const char *name;
        QString source;
        SegmentModel segment;
        QString output;
        CancellationToken token;
        Case expected;
    };
    // `occupied` serves twice: as a source it is plain text without an audio track, and as an
    // output it is a file that must not be replaced. Speed 0 and the range from 3 to 3 both leave
    // no usable length to write, and share one error case.
    const Row rows[] = {
        {"a video without sound", *silentVideo, clip(0, std::nullopt, 1, 1), outputs.filePath("a.m4a"), {}, Case::noAudioTrack},
        {"a file that is no media", occupied, clip(0, std::nullopt, 1, 1), outputs.filePath("b.m4a"), {}, Case::noAudioTrack},
        {"speed 0", *toneFile, clip(0, std::nullopt, 1, 0), outputs.filePath("c.m4a"), {}, Case::failedToInsertTrack},
        {"an empty range", *toneFile, clip(3, 3, 1, 1), outputs.filePath("d.m4a"), {}, Case::failedToInsertTrack},
        {"an output already there", *toneFile, clip(0, 1, 1, 1), occupied, {}, Case::exportFailed},
        {"a cancelled export", *toneFile, clip(0, 1, 1, 1), outputs.filePath("e.m4a"), cancelled, Case::exportCancelled},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<AudioExtractionError> error =
            taskError<AudioExtractionError>(extractSegmentAudio(row.segment, row.source, row.output, row.token));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), row.expected);
        // The occupied output is meant to exist; its content is checked after the loop instead.
        if (row.output != occupied) {
            EXPECT_FALSE(QFile::exists(row.output));
        }
    }
    QFile kept(occupied);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
}

// The output belongs to the caller: an export that fails once ffmpeg has begun writing (here the
// disk fills after 16 KiB) leaves what it wrote there for the caller to deal with.
TEST_F(SegmentAudioExtractionTest, AnExportThatFailsMidwayLeavesWhatItWroteAtTheOutput)
{
    const QString output = outputs.filePath(QStringLiteral("partial.m4a"));
    std::optional<AudioExtractionError> error;
    {
        // The inner braces end the limit as soon as the extraction is over, so it does not apply
        // to the checks that follow. The ten-second tone is chosen to need more than these 16384
        // bytes.
        const testing::FileSizeLimit fillsAt(16 * 1024);
        error = taskError<AudioExtractionError>(extractSegmentAudio(clip(0, 10, 10, 1), *toneFile, output));
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), Case::exportFailed);
    // Differs from the failures in the table above, which leave no new file behind: here writing
    // had already started.
    EXPECT_TRUE(QFile::exists(output));
}

TEST(AudioExtractionErrorTest, Descriptions)
{
    EXPECT_EQ(AudioExtractionError::failedToInsertTrack(QStringLiteral("x")).description(),
              QStringLiteral("Failed to insert audio track: x"));
    EXPECT_EQ(AudioExtractionError::exportFailed(QStringLiteral("y")).description(), QStringLiteral("Audio export failed: y"));
    EXPECT_EQ(AudioExtractionError::noAudioTrack().description(), QStringLiteral("Video has no audio track"));
    EXPECT_EQ(AudioExtractionError::failedToCreateCompositionTrack().description(),
              QStringLiteral("Failed to create audio composition track"));
    EXPECT_EQ(AudioExtractionError::failedToCreateExportSession().description(),
              QStringLiteral("Failed to create audio export session"));
    EXPECT_EQ(AudioExtractionError::exportCancelled().description(), QStringLiteral("Audio export was cancelled"));
    // Compares the characters, not the pointers, and so ties the exception's `what()` to the same
    // text as its description.
    EXPECT_STREQ(AudioExtractionError::noAudioTrack().what(), "Video has no audio track");
}

} // namespace
} // namespace quorvel
