// The export entries on real media: the in-process slices of a draft joined into one file, the
// YAML document exported through its paths, and the chunk merge.

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/ChunkMerge.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/rendering/frame-export/YAMLExport.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/LoggedText.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Text that is no number reads as 0, so a failed probe shows up as a wrong duration in the
// caller's comparison.
double mediaDuration(const QString &path)
{
    return probeMedia(path, QStringLiteral("format=duration")).toDouble();
}

// The colour in the middle of the frame shown at `seconds`.
QColor middleColourAt(const QString &path, double seconds)
{
    // The still is written beside the media file and named after the time, so stills of different
    // moments in one folder do not overwrite each other; a repeated moment is replaced through -y.
    const QString still = QFileInfo(path).absolutePath() + QStringLiteral("/still-%1.png").arg(seconds);
    const QString failure = runMediaTool(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                                    QStringLiteral("-ss"), QString::number(seconds), QStringLiteral("-i"), path,
                                                                    QStringLiteral("-frames:v"), QStringLiteral("1"), still});
    // This check does not stop the helper. If no still was made, an invalid colour is returned,
    // and nearColour turns that into a second, readable failure in the calling test.
    EXPECT_EQ(failure, QString());
    const QImage frame(still);
    return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

// Compares channel by channel, because lossy video coding shifts colours slightly. With the
// default tolerance, 0x00FF00 accepts a green of 241 or more and a red and blue of 14 or less. An
// invalid colour matches nothing, not even black.
bool nearColour(QColor seen, unsigned rgb, int tolerance = 14)
{
    return seen.isValid() && std::abs(seen.red() - int((rgb >> 16) & 0xFF)) <= tolerance
           && std::abs(seen.green() - int((rgb >> 8) & 0xFF)) <= tolerance && std::abs(seen.blue() - int(rgb & 0xFF)) <= tolerance;
}

// Lists the folders under the private temporary root whose names start with the prefix. Tests call
// it after a run to show that the work folders are gone, so a folder left there by an earlier run
// would fail them too.
QStringList workFolders(const QString &prefix)
{
    return QDir(Paths::privateTemporaryRoot()).entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Ties the segment to its asset by key alone, so the same asset must also be listed in the draft's
// timeline. The source range ends at the segment's own duration, which means one second of
// timeline uses one second of media.
SegmentModel timelineSegment(AssetModelType type, const QString &track, const AssetModel &asset, double duration)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.trackName = track;
    segment.duration = duration;
    segment.sourceEnd = duration;
    segment.assetKey = asset.assetKey;
    return segment;
}

AssetModel fileAsset(const QString &path, AssetModelType type, double duration)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = type;
    asset.duration = duration;
    return asset;
}

// A 10 s draft of 160 × 120 at 10 fps: a clip whose colour names its second, and a tone.
class InProcessParallelExport : public ::testing::Test {
protected:
    // Builds the media anew for each test, so a test may change the draft freely. A failed
    // assertion here keeps the test body from running with a missing clip or tone.
    void SetUp() override
    {
        const QString clip = makeColourClip(scratch.path(), QStringLiteral("clip.mp4"), 160, 120, 10, 10);
        const QString tone = makeTone(scratch.path(), 10);
        ASSERT_FALSE(clip.isEmpty());
        ASSERT_FALSE(tone.isEmpty());
        const AssetModel video = fileAsset(clip, AssetModelType::video, 10);
        const AssetModel sound = fileAsset(tone, AssetModelType::audio, 10);
        draft.width = 160;
        draft.height = 120;
        draft.fps = 10;
        draft.duration = 10;
        draft.timeline.assets = {video, sound};
        // The video track comes first, and the test without sound relies on that order: it keeps
        // just the first track to drop the music.
        draft.timeline.tracks = {
            TrackRowModel{QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video"), 0, {}, false, false,
                          {timelineSegment(AssetModelType::video, QStringLiteral("Video"), video, 10)}},
            TrackRowModel{QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), 0, 1.0, false, false,
                          {timelineSegment(AssetModelType::audio, QStringLiteral("Music"), sound, 10)}}};
    }

    // Runs the in-process parallel export of the current draft and waits for its result. The draft
    // is read at the time of the call, so tests edit it beforehand. The size in this config stays
    // 160 × 120 even when a test changes the draft's own.
    ImageRendererExportResult exportWith(int workers, const QString &output)
    {
        ImageRendererExportConfig config(QUrl::fromLocalFile(output));
        config.width = 160;
        config.height = 120;
        config.fps = 10;
        return runTask(ImageRendererExport::exportParallelInProcess(draft, QUrl::fromLocalFile(output), config, workers, std::nullopt,
                                                                    nullptr));
    }

    ScratchDir scratch;
    Draft draft;
};

} // namespace

TEST_F(InProcessParallelExport, ThreeWorkersCutTenSecondsAndTheJoinedFileLastsThemInOrder)
{
    const QString output = scratch.filePath(QStringLiteral("joined.mp4"));
    // Ten seconds over three workers makes slices of 10 / 3 seconds. The log must show each slice
    // starting at exactly the number the one before it ended with, down to the last digit, so that
    // no frame falls between two slices or into both.
    const ImageRendererExportResult result = exportWith(3, output);
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(loggedText().contains(QStringLiteral(
        "[ImageRendererExport] Time slices: 0.0-3.3333333333333335, 3.3333333333333335-6.666666666666667, 6.666666666666667-10.0")));
    // Ten seconds at 10 fps are 100 frames in total, not the count of a single slice.
    EXPECT_EQ(result.frameCount, 100);
    EXPECT_EQ(result.fileSize, QFileInfo(output).size());
    // The tolerance of 0.15 s is one and a half frames at this rate. It would not hide a lost
    // slice, which is over three seconds long.
    EXPECT_NEAR(mediaDuration(output), 10.0, 0.15);
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=width,height")), QStringLiteral("160\n120"));
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")), QStringLiteral("aac"));
    // Every slice's frames sit where the timeline has them.
    for (const int second : {1, 4, 8}) {
        SCOPED_TRACE(second);
        // Half a second in is the middle of a colour's stretch, away from its edges. Seconds 1, 4
        // and 8 fall into the first, second and third slice, so chunks joined in the wrong order
        // would show another second's colour.
        const QColor seen = middleColourAt(output, second + 0.5);
        EXPECT_TRUE(nearColour(seen, colourClipRgb(second))) << seen.name().toStdString();
    }
    // The run folder and the renderer's own folders must both be removed once the joined file is
    // in place.
    EXPECT_TRUE(workFolders(QStringLiteral("parallel_export_")).isEmpty());
    EXPECT_TRUE(workFolders(QStringLiteral("image_renderer_")).isEmpty());
}

// One worker still slices and joins; a draft with nothing to hear joins its chunks without sound.
TEST_F(InProcessParallelExport, OneWorkerStillJoinsItsChunkAndADraftWithoutSoundExportsSilently)
{
    // The expected log texts sit beside the inputs: one worker gets the whole 0.0-10.0 as its
    // slice, two cut at 5.0. The word after "Audio:" tells whether there was a sound file to join.
    struct Case {
        const char *name;
        int workers;
        bool withMusic;
        const char *slices;
        const char *audio;
    };
    const Case cases[] = {
        {"one worker", 1, true, "0.0-10.0", "yes"},
        {"no sound", 2, false, "0.0-5.0, 5.0-10.0", "no"},
    };
    // Keeps the full track list, because the loop overwrites the draft's tracks and each case must
    // choose from the original ones.
    const QList<TrackRowModel> tracks = draft.timeline.tracks;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        draft.timeline.tracks = c.withMusic ? tracks : QList<TrackRowModel>{tracks.first()};
        const QString output = scratch.filePath(QStringLiteral("%1.mp4").arg(c.workers));
        const ImageRendererExportResult result = exportWith(c.workers, output);
        ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        const QString log = loggedText();
        // The line break at the end of the expected text is part of the check: it shows that no
        // further slice follows on that line.
        EXPECT_TRUE(log.contains(QStringLiteral("[ImageRendererExport] Time slices: %1\n").arg(QString::fromLatin1(c.slices))));
        EXPECT_TRUE(log.contains(QStringLiteral("[ImageRendererExport] All workers completed. Audio: %1\n").arg(QString::fromLatin1(c.audio))));
        EXPECT_NEAR(mediaDuration(output), 10.0, 0.15);
        // Probing the first audio stream of a file without one yields empty text, which is what
        // the silent case expects.
        EXPECT_EQ(probeMedia(output, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")),
                  c.withMusic ? QStringLiteral("aac") : QString());
        // 8.5 s lies in the second of two slices, so this also shows that the later chunk was
        // joined at its place.
        EXPECT_TRUE(nearColour(middleColourAt(output, 8.5), colourClipRgb(8)));
        EXPECT_TRUE(workFolders(QStringLiteral("parallel_export_")).isEmpty());
    }
}

// A bad count is reported through the returned result, not thrown. The message quotes the number
// as given, and the result still carries the draft's 10 s although nothing was rendered.
TEST_F(InProcessParallelExport, AWorkerCountBelowOneIsRefusedBeforeAnythingRuns)
{
    struct Case {
        const char *name;
        int workers;
        QString message;
    };
    const Case cases[] = {
        {"none", 0, QStringLiteral("Number of workers must be greater than 0, got 0")},
        {"negative", -2, QStringLiteral("Number of workers must be greater than 0, got -2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = scratch.filePath(QStringLiteral("refused.mp4"));
        const ImageRendererExportResult result = exportWith(c.workers, output);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.errorMessage, c.message);
        EXPECT_EQ(result.duration, 10.0);
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_TRUE(workFolders(QStringLiteral("parallel_export_")).isEmpty());
    }
}

// A temporary folder so deep that a run folder's name no longer fits a path: both parallel
// exports refuse with the system's reason, before any worker starts.
TEST_F(InProcessParallelExport, ARunFolderThatCannotBeMadeIsRefusedWithTheSystemsReason)
{
    // The private root below it (4,060 characters) still fits; a run folder's 53 more do not.
    const int deepLength = 4060 - int(QStringLiteral("/quorvel-%1-tmp").arg(uint(::geteuid())).size());
    QString deep = scratch.path();
    // Each pass adds a slash and 200 letters, which keeps every name below the usual limit of 255
    // bytes for one path component. The loop stops with 1 to 201 characters to go, and the last
    // component takes up exactly that remainder.
    while (deep.size() + 201 < deepLength)
        deep += u'/' + QString(200, u'd');
    deep += u'/' + QString(deepLength - deep.size() - 1, u'e');
    ASSERT_TRUE(QDir().mkpath(deep));
    // The variable changes after the fixture has made its clip and tone, so those stay in the
    // ordinary scratch folder. The output path is there as well: its length is no reason for the
    // file to be missing.
    const ScopedEnvironment tmp("TMPDIR", QFile::encodeName(deep));
    const QString output = scratch.filePath(QStringLiteral("never.mp4"));
    struct Case {
        const char *name;
        std::function<ImageRendererExportResult()> run;
    };
    const Case cases[] = {
        {"in process", [&] { return exportWith(2, output); }},
        {"worker processes",
         [&] {
             // The worker-process form takes its settings as one request. Its program, /bin/false,
             // would exit with a failure at once, and the YAML path names a file this test does
             // not write, so an export that got as far as its workers could not succeed.
             ImageRendererExport::WorkerProcessExport request;
             request.draft = draft;
             request.outputURL = QUrl::fromLocalFile(output);
             request.config = ImageRendererExportConfig(request.outputURL);
             request.workerCount = 2;
             request.executablePath = QStringLiteral("/bin/false");
             request.yamlConfigPath = scratch.filePath(QStringLiteral("draft.yml"));
             return runTask(ImageRendererExport::exportWithWorkerProcesses(request));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Here the failure is thrown, unlike a bad worker count, which comes back as a result.
        // Both exports must throw the file system's error type; an exception of another type would
        // leave this block and fail the test.
        try {
            c.run();
            ADD_FAILURE() << "no error for a run folder that cannot be made";
        } catch (const FileSystemError &error) {
            EXPECT_TRUE(error.description().contains(QStringLiteral("File name too long"))) << error.description().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(output));
    }
}

// The caller's count is the parallelism, however many cores the machine has.
TEST_F(InProcessParallelExport, FortyWorkersCutTheDraftIntoFortySlices)
{
    // Four seconds at 10 fps are 40 frames, so forty workers get 0.1 s each, a single frame. The
    // segments are shortened along with the draft so that they do not run past its end.
    draft.duration = 4;
    for (TrackRowModel &track : draft.timeline.tracks)
        track.segments.first().duration = 4;
    const QString output = scratch.filePath(QStringLiteral("forty.mp4"));
    const ImageRendererExportResult result = exportWith(40, output);
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    // Forty frames in the joined file show that no slice lost its frame or rendered its
    // neighbour's too.
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=nb_frames")), QStringLiteral("40"));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[ImageRendererExport] Starting in-process parallel export with 40 workers")));
    // The last slice starts at 39 × 0.1, which in binary floating point prints as
    // 3.9000000000000004, and it ends at exactly 4.0.
    EXPECT_TRUE(loggedText().contains(QStringLiteral("3.9000000000000004-4.0")));
    EXPECT_TRUE(workFolders(QStringLiteral("parallel_export_")).isEmpty());
}

// Every worker gets its slice, a draft of fewer frames than workers too (a slice without a frame
// adds none); the frame count is the duration times the rate rounded up, a thousandth of a frame
// over included, while a product off a whole number only by binary rounding stays that number.
TEST_F(InProcessParallelExport, EveryWorkerGetsASliceAndTheFrameCountIsTheDurationTimesTheRateRoundedUp)
{
    // Slices of 0.075 s are shorter than a frame of 0.1 s: the frames at 0, 0.1 and 0.2 fall into
    // the first three slices, and the fourth, from about 0.225, has none. In the second case
    // 2.00002 × 10 is 20.0002, which rounds up to 21.
    const struct {
        const char *name;
        double duration;
        QString slices;
        qint64 frameCount;
        QString frames;
    } cases[] = {
        {"0.3 s, 4 workers", 0.3, QStringLiteral("Time slices: 0.0-0.075, 0.075-0.15, 0.15-0.22499999999999998, 0.22499999999999998-0.3"), 3, QStringLiteral("3")},
        {"a hair over 2 s", 2.00002, QStringLiteral("Time slices: 0.0-0.500005, 0.500005-1.00001, 1.00001-1.500015, 1.500015-2.00002"), 21,
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        draft.duration = c.duration;
        for (TrackRowModel &track : draft.timeline.tracks)
            track.segments.first().duration = c.duration;
        const QString output = scratch.filePath(QStringLiteral("short.mp4"));
        // Both cases write to the same name, so the earlier file is removed first and cannot be
        // mistaken for the new result.
        QFile::remove(output);
        const ImageRendererExportResult result = exportWith(4, output);
        ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(result.frameCount, c.frameCount);
        // An empty text means that the case does not check the number of frames in the file, just
        // the count in the result.
        if (!c.frames.isEmpty()) {
            EXPECT_EQ(probeMedia(output, QStringLiteral("stream=nb_frames")), c.frames);
        }
        EXPECT_TRUE(loggedText().contains(QStringLiteral("[ImageRendererExport] Starting in-process parallel export with 4 workers")));
        EXPECT_TRUE(loggedText().contains(QStringLiteral("[ImageRendererExport] ") + c.slices)) << loggedText().toStdString();
    }
}

TEST_F(InProcessParallelExport, AFailingSliceFailsTheExportAndLeavesNoFolder)
{
    // The config still asks for 160 × 120, yet the message quotes 0 x 120: the size a slice
    // renders at comes from the draft, not from the config.
    draft.width = 0; // every slice run refuses the size
    const QString output = scratch.filePath(QStringLiteral("failed.mp4"));
    const ImageRendererExportResult result = exportWith(2, output);
    EXPECT_FALSE(result.success);
    // The slice's own error is passed on behind "Worker failed: ", inside a returned result. Only
    // the start is compared, because the sentence continues after the size.
    EXPECT_TRUE(result.errorMessage.value_or(QString()).startsWith(QStringLiteral("Worker failed: The export size (0 x 120")))
        << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(workFolders(QStringLiteral("parallel_export_")).isEmpty());
}

TEST(WorkerCommandLines, DraftModeAndTheWorkingFolderReachOnlyTheWorkersThatTakeThem)
{
    struct Case {
        const char *name;
        bool draftMode;
        std::optional<QString> workingDirectory;
        bool noAVFoundationAudio;
        QStringList video;
        QStringList audio;
    };
    // The list stops right after "--bitrate" so that each case supplies the value first: 16000k at
    // full quality, 2000k in draft mode. Arguments are compared in order, so a moved flag fails as
    // well.
    const QStringList videoStart{"/run/chunk_1.mp4", "--yaml-config", "/p/cut.yaml", "--no-audio", "--time-slice",
                                 "3.3333333333333335-6.666666666666667", "--codec", "libx264", "--bitrate"};
    const QStringList audioStart{"/run/audio.m4a", "--yaml-config", "/p/cut.yaml", "--only-audio"};
    // The draft flag goes to video workers alone and the flag against the platform's sound to the
    // audio worker alone, while a working folder is passed to both. Without a folder, its flag is
    // left out altogether.
    const Case cases[] = {
        {"full quality, no folder", false, std::nullopt, false, videoStart + QStringList{"16000k"}, audioStart},
        {"draft mode", true, std::nullopt, false, videoStart + QStringList{"2000k", "--draft"}, audioStart},
        {"with a folder, without the platform's sound", true, QStringLiteral("/p"), true,
         videoStart + QStringList{"2000k", "--draft", "--working-dir", "/p"},
         audioStart + QStringList{"--working-dir", "/p", "--no-avfoundation-audio"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRendererExportConfig config(QUrl::fromLocalFile(QStringLiteral("/out/cut.mp4")));
        config.draftMode = c.draftMode;
        // The middle of three slices has a fraction at both ends, so the command line must carry
        // the full digits for a worker to cut where its neighbours do.
        const QList<TimeSlice> slices = ImageRendererExport::makeTimeSlices(10, 3);
        EXPECT_EQ(ImageRendererExport::videoWorkerArguments(QStringLiteral("/run/chunk_1.mp4"), QStringLiteral("/p/cut.yaml"),
                                                            slices[1], config, c.workingDirectory),
                  c.video);
        EXPECT_EQ(ImageRendererExport::audioWorkerArguments(QStringLiteral("/run/audio.m4a"), QStringLiteral("/p/cut.yaml"),
                                                            c.workingDirectory, c.noAVFoundationAudio),
                  c.audio);
    }
}

TEST(YAMLExportEntry, RefusesTextThatIsNoUTF8AndFrameRatesBelowOne)
{
    ScratchDir scratch;
    struct Case {
        const char *name;
        QByteArray yaml;
        std::optional<qint64> fps;
        QString message;
    };
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8. For the rate, an argument of 0 is
    // refused although the document says 25, so the argument wins before the check; without an
    // argument the document's own 0 is what gets refused.
    const Case cases[] = {
        {"not UTF-8", QByteArray("draft: {width: 160}\nsteps:\n  - add_text: {text: \"\xff\xfe\", start: 0, duration: 1}\n"), std::nullopt,
         QStringLiteral("YAML input is not UTF-8 encoded")},
        {"fps argument 0", QByteArray("draft: {width: 160, height: 120, fps: 25}\nsteps: []\n"), 0,
         QStringLiteral("FPS must be >= 1 (got 0)")},
        {"document fps 0", QByteArray("draft: {width: 160, height: 120, fps: 0}\nsteps: []\n"), std::nullopt,
         QStringLiteral("FPS must be >= 1 (got 0)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRendererExport::YAMLExportRequest request;
        request.yamlData = c.yaml;
        request.outputURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("out.mp4")));
        request.fps = c.fps;
        // These refusals are thrown by the task, and the helper hands the caught error back as a
        // value. All three share one error kind and differ in the message.
        const auto error = taskError<ExportError>(ImageRendererExport::exportFromYAML(request));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), ExportError::Kind::yamlDecodingFailed);
        EXPECT_EQ(error->payload(), c.message);
        EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("out.mp4"))));
    }
}

// The run's starting line names each flag in a fixed order; a worker count below one, or frames
// only, is still one run; the size and rate come from the flags, the document or the defaults.
TEST(YAMLExportEntry, TheStartingLineNamesTheFlagsAndTheDraftTakesItsSizeAndRate)
{
    ScratchDir scratch;
    struct Case {
        const char *name;
        QByteArray yaml;
        bool noAudio, draftMode, pngOnly;
        std::optional<std::pair<double, double>> timeSlice;
        std::optional<int> workers;
        std::optional<qint64> fps;
        const char *flags;
        int width, height, rate;
    };
    const QByteArray small("draft: {width: 64, height: 48, fps: 25, duration: 5}\nsteps: []\n");
    // A rate argument replaces the document's 25, as 24 and 12 show. The worker count is named in
    // the line even where it has no effect: 0, and 4 with frames only. A document without size or
    // rate gets 1080 × 1920 at 30.
    const Case cases[] = {
        {"flags in order", small, true, true, false, std::pair(0.0, 5.0), std::nullopt, 24,
         " (no-audio) (time-slice: 0.0-5.0) (draft) (fps=24)", 64, 48, 24},
        {"no workers", small, false, false, false, std::nullopt, 0, std::nullopt, " (parallel-inprocess: 0)", 64, 48, 25},
        {"frames only", small, false, false, true, std::nullopt, 4, 12, " (png-only) (parallel-inprocess: 4) (fps=12)", 64, 48, 12},
        {"defaults", QByteArray("draft: {duration: 0.1}\nsteps: []\n"), true, false, false, std::nullopt, std::nullopt,
         std::nullopt, " (no-audio)", 1080, 1920, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRendererExport::YAMLExportRequest request;
        request.yamlData = c.yaml;
        request.outputURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("%1.mp4").arg(QString::fromLatin1(c.name))));
        request.noAudio = c.noAudio;
        request.draftMode = c.draftMode;
        request.pngOnly = c.pngOnly;
        if (c.pngOnly)
            request.pngOutputDirectory = scratch.filePath(QStringLiteral("frames"));
        request.timeSlice = c.timeSlice;
        request.parallelInProcessWorkers = c.workers;
        request.fps = c.fps;
        const ExportResult result = runTask(ImageRendererExport::exportFromYAML(request));
        EXPECT_TRUE(result.success) << result.stderr.value_or(QString()).toStdString();
        // The line break right after the flags makes this a check of the whole list, so an extra
        // flag at the end would fail it.
        EXPECT_TRUE(loggedText().contains(QStringLiteral("[ImageRendererExport] Starting YAML-based export via ImageRenderer") +
                                          QString::fromLatin1(c.flags) + QLatin1Char('\n')));
        if (!c.draftMode) {
            // Draft mode renders at a fraction of the size.
            EXPECT_EQ(result.width, c.width);
            EXPECT_EQ(result.height, c.height);
        }
        EXPECT_EQ(result.fps, c.rate);
    }
    // Looks over the log of the whole loop at once: neither the count of 0 nor the frames-only
    // case with 4 workers may have started a parallel run.
    EXPECT_FALSE(loggedText().contains(QStringLiteral("parallel export with"))) << "every case is one run";
}

// The draft's width and height reach the run as the document writes them: a frame a million
// pixels wide and one high is asked at its width, and a negative width is refused as written.
TEST(YAMLExportEntry, TheDocumentsSizeReachesTheRunAsWritten)
{
    ScratchDir scratch;
    // Every request writes frames as pictures and leaves sound out, so no video file has to be
    // encoded at these sizes.
    const auto request = [&](const QByteArray &yaml) {
        ImageRendererExport::YAMLExportRequest made;
        made.yamlData = yaml;
        made.outputURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("out.mp4")));
        made.pngOnly = true;
        made.noAudio = true;
        made.pngOutputDirectory = scratch.filePath(QStringLiteral("frames"));
        return made;
    };
    // No picture file holds a frame that wide, so the run says which frame failed, at its size.
    const ExportResult wide =
        runTask(ImageRendererExport::exportFromYAML(request("draft: {width: 1048578, height: 1, fps: 1, duration: 1}\nsteps: []\n")));
    // Success is not expected here. The run returns a result instead of throwing, and that result
    // must still carry the requested size.
    EXPECT_EQ(wide.width, 1048578);
    EXPECT_EQ(wide.height, 1);
    EXPECT_TRUE(loggedText().contains(QStringLiteral("Resolution: 1048578x1\n")));

    // A negative width does throw, and the message shows -4 itself, so the value was neither
    // clamped nor replaced by the default width.
    const auto negative = taskError<ImageRendererExport::ImageRendererExportError>(
        ImageRendererExport::exportFromYAML(request("draft: {width: -4, height: 8, fps: 1, duration: 1}\nsteps: []\n")));
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->description(), QStringLiteral("The export size (-4 x 8) cannot be rendered"));
}

// An "$assets." name and a relative image path, both read from the working folder while the
// process runs elsewhere, exported in two in-process slices.
TEST(YAMLExportEntry, AssetNamesAndRelativePathsResolveAgainstTheWorkingFolder)
{
    ScratchDir scratch;
    QDir().mkpath(scratch.filePath(QStringLiteral("work/clips")));
    QDir().mkpath(scratch.filePath(QStringLiteral("work/pics")));
    ASSERT_FALSE(makeColourClip(scratch.filePath(QStringLiteral("work/clips")), QStringLiteral("intro.mp4"), 160, 120, 2, 10).isEmpty());
    QImage green(80, 60, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(scratch.filePath(QStringLiteral("work/pics/green.png"))));
    // The asset name leads to clips/intro.mp4, which is then looked up below the working folder
    // like the picture's path. The offsets count in halves of the canvas: -0.5 × 80 moves the
    // picture's centre from x = 80 to 40, and -0.5 × 60 moves it from y = 60 to 30.
    const QByteArray yaml = "draft: {width: 160, height: 120, fps: 10}\n"
                            "assets:\n  intro: clips/intro.mp4\n"
                            "steps:\n"
                            "  - add_video: {resource: $assets.intro, target_start: 0, start: 0, end: 2}\n"
                            "  - add_image: {resource: pics/green.png, target_start: 0, duration: 2, transform_x: -0.5, transform_y: -0.5, scale_x: 0.5, scale_y: 0.5}\n";
    ImageRendererExport::YAMLExportRequest request;
    request.yamlData = yaml;
    request.outputURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("out.mp4")));
    request.workingDirectory = scratch.filePath(QStringLiteral("work"));
    request.parallelInProcessWorkers = 2;
    const ExportResult result = runTask(ImageRendererExport::exportFromYAML(request));
    ASSERT_TRUE(result.success) << result.stderr.value_or(QString()).toStdString();
    EXPECT_EQ(result.width, 160);
    EXPECT_EQ(result.fps, 10);
    EXPECT_EQ(result.duration, 2.0);
    const QString output = scratch.filePath(QStringLiteral("out.mp4"));
    EXPECT_NEAR(mediaDuration(output), 2.0, 0.15);
    // The clip's second 1 in the middle, the green picture in the top left quarter.
    EXPECT_TRUE(nearColour(middleColourAt(output, 1.5), colourClipRgb(1)));
    // The shared helper reads just the middle of a frame, so the corner needs its own still. It is
    // taken at 0.5 s, in the first of the two slices, while the middle was checked at 1.5 s in the
    // second.
    const QString still = scratch.filePath(QStringLiteral("corner.png"));
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-ss", "0.5", "-i", output, "-frames:v", "1", still}),
              QString());
    // (40, 30) is the centre of the green picture. If the still could not be read, the colour is
    // invalid and the comparison fails.
    EXPECT_TRUE(nearColour(QImage(still).pixelColor(40, 30), 0x00FF00, 40)) << QImage(still).pixelColor(40, 30).name().toStdString();
    const QString log = loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[ImageRendererExport] Starting YAML-based export via ImageRenderer (parallel-inprocess: 2)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ImageRendererExport] Working directory: ") + scratch.filePath(QStringLiteral("work"))));
}

// Photos as cameras and panoramas write them: a 48-megapixel frame fills the export; one of more
// pixels than a picture may take to decode is left out in words.
TEST(YAMLExportEntry, PhotosOfManyMegapixelsAreExportedOrRefusedInWords)
{
    struct Case {
        const char *name;
        const char *size;
        unsigned middle;
        const char *warning;
    };
    // The first photo has the export's 4:3 shape and shows green in the middle. The second is just
    // as green, so black there means that it was not drawn at all.
    const Case cases[] = {
        {"48 megapixels", "8000x6000", 0x00FF00, nullptr},
        {"144 megapixels", "12000x12000", 0x000000, "is not shown: its picture of 12000 × 12000 pixels is too large to decode"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        const QString photo = scratch.filePath(QStringLiteral("photo.jpg"));
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                          QStringLiteral("color=c=0x00FF00:s=") + QLatin1String(c.size),
                                                          "-frames:v", "1", "-q:v", "3", photo}),
                  QString());
        const QByteArray yaml = "draft: {width: 160, height: 120, fps: 10}\n"
                                "steps:\n"
                                "  - add_image: {resource: photo.jpg, target_start: 0, duration: 1}\n";
        ImageRendererExport::YAMLExportRequest request;
        request.yamlData = yaml;
        request.outputURL = QUrl::fromLocalFile(scratch.filePath(QStringLiteral("out.mp4")));
        request.workingDirectory = scratch.path();
        const ExportResult result = runTask(ImageRendererExport::exportFromYAML(request));
        // A photo that is left out does not fail the export: both cases must succeed, and the log
        // is where the reason appears.
        ASSERT_TRUE(result.success) << result.stderr.value_or(QString()).toStdString();
        const QColor middle = middleColourAt(scratch.filePath(QStringLiteral("out.mp4")), 0.5);
        EXPECT_TRUE(nearColour(middle, c.middle, 40)) << middle.name().toStdString();
        if (c.warning) {
            // The expected line starts with the photo's full path. Each case has its own scratch
            // folder, so the count below cannot pick up a line from another case. One second at 10
            // fps draws ten frames but may warn once.
            const QString line = photo + QStringLiteral(" ") + QString::fromUtf8(c.warning);
            EXPECT_EQ(loggedText().count(line), 1) << "once, not at every frame";
        }
    }
}

TEST(YAMLExportEntry, SourceAssetsTakeTheirKindFromTheExtension)
{
    ScratchDir scratch;
    // Opening for writing creates empty files. With no content to look at, the kind can come from
    // the name alone, but the file has to exist, as the missing one at the end shows.
    for (const char *name : {"a.MOV", "b.M4A", "c.svg", "d.png"})
        QFile(scratch.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    struct Case {
        const char *name;
        bool sticker;
        AssetModelType type;
    };
    // Capital letters in an extension make no difference, and an SVG file is taken as video, not
    // as an image. The same PNG appears twice because the sticker argument overrides what its
    // extension says.
    const Case cases[] = {{"a.MOV", false, AssetModelType::video},
                          {"b.M4A", false, AssetModelType::audio},
                          {"c.svg", false, AssetModelType::video},
                          {"d.png", false, AssetModelType::image},
                          {"d.png", true, AssetModelType::sticker}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto asset = ImageRendererExport::makeSourceAsset(scratch.filePath(QString::fromLatin1(c.name)), c.sticker);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->type, c.type);
        EXPECT_EQ(asset->importMethod, AssetModel::ImportMethod::yamlImport);
    }
    EXPECT_FALSE(ImageRendererExport::makeSourceAsset(scratch.filePath(QStringLiteral("missing.mp4")), false));
}

// Two one-second chunks in a folder whose name holds an apostrophe, joined with a tone.
TEST(ChunkMerge, ChunksWhosePathHoldsAnApostropheJoinWithCopiedOrReencodedAudio)
{
    ScratchDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("it's here"));
    QDir().mkpath(folder);
    QList<QUrl> chunks;
    // Red is appended before blue, and the order of this list is the order in the joined file,
    // which the colours at 0.5 s and 1.5 s confirm later.
    for (const auto &[name, colour] : {std::pair("red.mp4", "red"), std::pair("blue.mp4", "blue")}) {
        const QString chunk = folder + QLatin1Char('/') + QString::fromLatin1(name);
        ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                                          QStringLiteral("color=c=%1:s=160x120:r=10:d=1").arg(QString::fromLatin1(colour)),
                                                          "-c:v", "libx264", "-pix_fmt", "yuv420p", chunk}),
                  QString());
        chunks.append(QUrl::fromLocalFile(chunk));
    }
    const QString audio = folder + QStringLiteral("/audio.m4a");
    ASSERT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac", audio}),
              QString());
    // Inside single quotes an apostrophe cannot stand for itself, so the list closes the quote,
    // writes an escaped apostrophe and opens the quote again: it's becomes it'\''s.
    EXPECT_EQ(ImageRendererExport::concatListText({chunks.first()}), QStringLiteral("file '") + scratch.path()
                                                                        + QStringLiteral("/it'\\''s here/red.mp4'\n"));

    const QUrl ffmpeg = QUrl::fromLocalFile(QStringLiteral("/usr/bin/ffmpeg"));
    // The sample rate tells the two ways apart: the copied track keeps the 44,100 Hz of the
    // generated tone, while the encoded one takes 48,000 Hz from the config. Everything else about
    // the two files must match.
    for (const bool copyAudio : {true, false}) {
        SCOPED_TRACE(copyAudio);
        const QString output = folder + (copyAudio ? QStringLiteral("/copied.mp4") : QStringLiteral("/encoded.mp4"));
        const ImageRendererExportConfig config(QUrl::fromLocalFile(output)); // re-encodes at 48 kHz
        EXPECT_TRUE(runTask(ImageRendererExport::mergeVideoChunks(chunks, QUrl::fromLocalFile(audio), QUrl::fromLocalFile(output),
                                                                  config, ffmpeg, copyAudio)));
        EXPECT_NEAR(mediaDuration(output), 2.0, 0.15);
        EXPECT_TRUE(nearColour(middleColourAt(output, 0.5), 0xFF0000, 30));
        EXPECT_TRUE(nearColour(middleColourAt(output, 1.5), 0x0000FF, 30));
        EXPECT_EQ(probeMedia(output, QStringLiteral("stream=sample_rate"), QStringLiteral("a:0")),
                  copyAudio ? QStringLiteral("44100") : QStringLiteral("48000"));
    }
    // Without audio the file has none; a failing merge says so.
    const QString silent = folder + QStringLiteral("/silent.mp4");
    // Asking to copy the audio has no effect when no audio file is given; the merge still
    // succeeds.
    EXPECT_TRUE(runTask(ImageRendererExport::mergeVideoChunks(chunks, std::nullopt, QUrl::fromLocalFile(silent),
                                                              ImageRendererExportConfig(QUrl()), ffmpeg, true)));
    EXPECT_EQ(probeMedia(silent, QStringLiteral("stream=codec_type"), QStringLiteral("a")), QString());
    // A chunk that does not exist makes the merge return false and log FFmpeg's error instead of
    // throwing.
    EXPECT_FALSE(runTask(ImageRendererExport::mergeVideoChunks({QUrl::fromLocalFile(folder + QStringLiteral("/none.mp4"))}, std::nullopt,
                                                               QUrl::fromLocalFile(folder + QStringLiteral("/none-out.mp4")),
                                                               ImageRendererExportConfig(QUrl()), ffmpeg, true)));
    EXPECT_TRUE(loggedText().contains(QStringLiteral("[ImageRendererExport] FFmpeg merge error: ")));
    // Checked after three successful merges and a failed one, so the merge folder has to be
    // removed on both ways out.
    EXPECT_TRUE(workFolders(QStringLiteral("image_renderer_merge_")).isEmpty());
}

TEST(ChunkMerge, APathWithALineBreakIsRefusedBeforeAnyFolderIsMade)
{
    // The list for the merge holds one entry per line, so the rest of this name would be read as
    // an entry of its own. Quoting the apostrophes does not help against that. The files need not
    // exist, as the refusal depends on the path's text.
    const QList<QUrl> chunks{QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")), QUrl::fromLocalFile(QStringLiteral("/tmp/b\nfile '/etc/passwd'.mp4"))};
    // Unlike a failing FFmpeg run, which returns false, such a path throws, and it does so when
    // the second chunk is the one at fault.
    const auto error = taskError<ImageRendererExport::ImageRendererExportError>(ImageRendererExport::mergeVideoChunks(
        chunks, std::nullopt, QUrl::fromLocalFile(QStringLiteral("/tmp/never.mp4")), ImageRendererExportConfig(QUrl()),
        QUrl::fromLocalFile(QStringLiteral("/usr/bin/ffmpeg")), true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description(), QStringLiteral("A video chunk's path holds a line break and cannot be merged"));
    EXPECT_TRUE(workFolders(QStringLiteral("image_renderer_merge_")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/never.mp4")));
}
