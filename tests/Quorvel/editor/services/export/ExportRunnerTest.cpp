/*
 * Runs the export command line inside the test process and checks its exit status, log lines and
 * results. Most tests write a YAML project into a scratch folder, call the runner, and search the
 * lines gathered by a log object that must be alive before the run starts. Frame-rendered work
 * goes to a recorder, so those tests examine the request handed over and choose the answer
 * themselves. The FFmpeg path uses the real tools, and its output files are probed or decoded.
 */
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "Quorvel/editor/services/export/ExportRunner.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/LogSink.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The frame-rendered export, which does not run here: records each call and answers as told.
class RecordingFrameExport : public ImageRendererExportService {
public:
    QCoro::Task<ExportResult> exportToVideoViaImageRenderer(SingleExport request) override
    {
        // The request is stored before the answer is given, so a test can inspect it even when the
        // preset result is a failure. The same result serves each later call until the test
        // changes it.
        singleExports.append(request);
        co_return singleResult;
    }
    QCoro::Task<ImageRendererExportResult> exportInParallel(ParallelExport request) override
    {
        parallelExports.append(request);
        co_return parallelResult;
    }
    QCoro::Task<bool> mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl, ImageRendererExportConfig, QUrl,
                                  bool copyAudio) override
    {
        // Keeps the chunks, the audio and the copy flag; the remaining arguments are dropped, so
        // no test here can check them.
        merges.append({chunks, audioURL, copyAudio});
        co_return mergeResult;
    }
    VideoCompositionEngine::TitlePainter titlePainter() const override
    {
        // Fills the whole frame with white in place of drawn text, which gives the FFmpeg path
        // title images without a renderer. The lambda captures nothing, so it may outlive this
        // object.
        return [](const SegmentModel &, QSize frame) {
            QImage title(frame, QImage::Format_ARGB32_Premultiplied);
            title.fill(Qt::white);
            return title;
        };
    }

    struct Merge {
        QList<QUrl> chunks;
        std::optional<QUrl> audio;
        bool copyAudio;
    };
    QList<SingleExport> singleExports;
    QList<ParallelExport> parallelExports;
    QList<Merge> merges;
    ExportResult singleResult;
    ImageRendererExportResult parallelResult;
    bool mergeResult = true;
};

// Every export log line while it lives; verbose logging back on afterwards.
class RunnerLog {
public:
    RunnerLog()
    {
        // The argument parser can clear this global flag, so it is set again here to keep one run
        // from silencing the next.
        exportVerboseLogging = true;
        // The sink holds a pointer to this object, so the object must stay where it was built. Use
        // one at a time: a second would take over the sink, and its end would leave the first
        // without lines.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            if (category == QLatin1String("Export2VideoService") || category == QLatin1String("Export"))
                lines << message;
        });
    }
    ~RunnerLog()
    {
        // The sink goes first, because a line logged after this object is gone would be appended
        // to a destroyed list.
        LogSink::install({});
        exportVerboseLogging = true;
    }
    // Matches a complete line. Where the end of a message varies, the tests search the lines by
    // prefix instead.
    bool has(const QString &line) const { return lines.contains(line); }
    QStringList lines;
};

// Returns void because ASSERT_TRUE needs it. A failed open leaves only this helper, and the
// calling test carries on. The file is closed on return, so a runner started afterwards reads all
// of it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int run(const QStringList &arguments, RecordingFrameExport &frames)
{
    // The runner expects the program path as its first argument. An absolute one is supplied here,
    // since a relative path adds a log line of its own.
    return quorvel::testing::runTask(export_to_video_impl(QStringList{"/opt/quorvel/export_to_video_impl"} + arguments, frames));
}

} // namespace

TEST(ExportRunnerArgumentsTest, UsageAndParsing)
{
    {
        RunnerLog log;
        // The parser returns either a status to exit with or the parsed options. Asking std::get
        // for the wrong one throws, which fails the test.
        EXPECT_EQ(std::get<int>(parseExportRunnerArguments({"prog"})), 1);
        EXPECT_EQ(log.lines, QStringList{"Usage: export_to_video_impl output.mp4 --yaml-config project.yml [OPTIONS]"});
    }
    {
        RunnerLog log;
        EXPECT_EQ(std::get<int>(parseExportRunnerArguments({"prog", "--print-yaml"})), 1);
        EXPECT_EQ(log.lines.size(), 18); // the usage text without its empty line, and no banner
        // Must be read while the log object lives, since its destructor turns the flag back on.
        EXPECT_FALSE(exportVerboseLogging);
    }
    const QStringList usage = exportRunnerUsageLines();
    // Pins the columns of the usage text: descriptions start at column 28, a line holding only a
    // description is indented by 28 blanks, and the last option's text starts one column earlier.
    EXPECT_EQ(usage.at(2).indexOf("Print parsed"), 28);
    EXPECT_EQ(usage.at(6), QString(28, u' ') + "Video codec (default: libx264)");
    EXPECT_EQ(usage.last().indexOf("Working directory"), 27);

    struct Case {
        const char *name;
        QStringList arguments;
        // Empty means that parsing is expected to succeed, and the worker count is compared
        // instead.
        std::optional<int> status;
        QString line;
        // Wide enough for the last row: 99999999999 is above 2147483647, the largest 32-bit signed
        // value, and must arrive whole.
        qint64 workers = 4;
    };
    // The first argument takes the output's place, so with the option put first it is p.yml that
    // is refused. A second --yaml-config without a value undoes the first. For --parallel, 0 is a
    // number but refused, "-3" is not taken as its value and becomes an unknown argument, while
    // "many" and " -3 " are taken, fail to read as a count and fall back to 4.
    const Case cases[] = {
        {"unknown", {"out.mp4", "--yaml-config", "p.yml", "--bogus"}, 1, "[Export] Unknown argument: --bogus"},
        {"yaml first", {"--yaml-config", "p.yml", "out.mp4"}, 1, "[Export] Unknown argument: p.yml"},
        {"yaml cleared", {"out.mp4", "--yaml-config", "p.yml", "--yaml-config"}, 1, "[Export] Missing --yaml-config"},
        {"zero workers", {"out.mp4", "--yaml-config", "p.yml", "--parallel", "0"}, 1, "[Export] Worker count must be greater than 0, got '0'"},
        {"negative workers", {"out.mp4", "--yaml-config", "p.yml", "--parallel", "-3"}, 1, "[Export] Unknown argument: -3"},
        {"word as workers", {"out.mp4", "--yaml-config", "p.yml", "--parallel", "many"}, std::nullopt,
         "Invalid worker count 'many' for --parallel, using default: 4"},
        {"blanks around workers", {"out.mp4", "--yaml-config", "p.yml", "--parallel", " -3 "}, std::nullopt,
         "Invalid worker count ' -3 ' for --parallel, using default: 4"},
        {"merge without yaml", {"out.mp4", "--merge", "a.mp4,b.mp4"}, 1, "[Export] Missing --yaml-config"},
        {"workers past 32 bits", {"out.mp4", "--yaml-config", "p.yml", "--parallel", "99999999999"}, std::nullopt,
         "Parallel mode with 99999999999 workers", 99999999999},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunnerLog log;
        const auto parsed = parseExportRunnerArguments(QStringList{"prog"} + c.arguments);
        if (c.status)
            EXPECT_EQ(std::get<int>(parsed), *c.status);
        else
            EXPECT_EQ(std::get<ExportRunnerOptions>(parsed).parallelWorkers, c.workers);
        // Checked on both branches, because many refusals share status 1 and a fallback to 4 looks
        // like the plain default.
        EXPECT_TRUE(log.has(c.line)) << log.lines.join('\n').toStdString();
    }

    RunnerLog log;
    // Shows how options without a proper value behave side by side. --parallel leaves --draft
    // alone and uses 4 workers, the empty piece in "a.mp4,,b.mp4" is dropped, --working-dir takes
    // the next argument even though it starts with dashes, and a final --codec keeps the default.
    const auto options = std::get<ExportRunnerOptions>(parseExportRunnerArguments(
        {"prog", "out.mp4", "--yaml-config", "p.yml", "--parallel", "--draft", "--merge", "a.mp4,,b.mp4", "--working-dir", "--print-yaml", "--codec"}));
    EXPECT_EQ(options.parallelWorkers, 4);
    EXPECT_TRUE(options.draft);
    EXPECT_EQ(options.mergeFiles, (QStringList{"a.mp4", "b.mp4"}));
    EXPECT_EQ(options.workingDirectory, "--print-yaml");
    EXPECT_EQ(options.codec, "libx264");
    EXPECT_FALSE(exportVerboseLogging); // "--print-yaml" anywhere quiets the run
    EXPECT_EQ(resolveRunnerVideoCodec("videotoolbox", ""), "h264_videotoolbox");
    // A codec name outside the accepted ones is not passed on: x265 ends up as libx264.
    EXPECT_EQ(resolveRunnerVideoCodec("x265", ""), "libx264");
}

TEST(ExportRunnerTest, StatusTable)
{
    const quorvel::testing::ScratchDir scratch;
    const QString clip = scratch.filePath("clip.mp4");
    // Existing is enough for the rows that only check for the file. The row that really runs
    // FFmpeg relies on this text failing to decode.
    writeFile(clip, "not really a video");
    // Writes a project and returns its path, so each row can carry its own YAML. All rows are
    // built before the first run, so two rows may share a file name only if their text is the
    // same, as with bad.yml and broken.yml.
    const auto yaml = [&](const QString &name, const QByteArray &text) {
        const QString path = scratch.filePath(name);
        writeFile(path, text);
        return path;
    };
    const QByteArray assets = "assets:\n  clip: " + clip.toUtf8() + "\n";
    const QString valid = yaml("valid.yml", assets + "steps:\n  - add_video: {resource: $assets.clip, duration: 2}\n");
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        // Only the beginning of a log line, so a row can leave out the part that varies, such as a
        // path or a parser's message.
        QString line;
    };
    const QString output = scratch.filePath("out.mp4");
    const QString command = scratch.filePath("cmd.txt");
    // The same fault can end differently by mode: the unclosed list gives 1 when it is only
    // printed, but 7 when validation is asked for as well. Printing sorts the keys and turns ~
    // into null. A list where draft needs a map gives 2, an absent asset 9 and an effect 5. A
    // slice needs two numbers with the start below the end, so 5-5 is refused, as are blanks,
    // "1-2-3" with three pieces and "0-" with one.
    const Case cases[] = {
        {"unreadable yaml", {output, "--yaml-config", scratch.filePath("none.yml"), "--print-yaml"}, 7, "[Export] Unexpected error: "},
        {"pipeline fails", {output, "--yaml-config", yaml("pipe.yml", "pipeline:\n  a: cp x y\n"), "--print-yaml"}, 8,
         "[Export] Asset pipeline error: Failed to parse operation for 'a': cp x y"},
        {"print syntax error", {output, "--yaml-config", yaml("bad.yml", "a: [\n"), "--print-yaml"}, 1, "[Export] Error parsing YAML: "},
        {"print syntax error, validated first", {output, "--yaml-config", yaml("bad.yml", "a: [\n"), "--print-yaml", "--validate-semantic"}, 7,
         "[Export] Unexpected error: "},
        {"print", {output, "--yaml-config", yaml("print.yml", "b: 1\na: [true, ~]\n"), "--print-yaml"}, 0,
         "{\n    \"a\": [\n        true,\n        null\n    ],\n    \"b\": 1\n}"},
        {"not utf-8", {output, "--yaml-config", yaml("latin.yml", "a: \xff\n"), "--validate-semantic"}, 8,
         "[Export] Asset pipeline error: Invalid YAML: YAML data is not valid UTF-8"},
        {"text that is no YAML", {output, "--yaml-config", yaml("broken.yml", "a: [\n"), "--validate-semantic"}, 7,
         "[Export] Unexpected error: "},
        {"text that is no YAML, exported", {output, "--yaml-config", yaml("broken.yml", "a: [\n")}, 7, "[Export] Unexpected error: "},
        {"decoding failure", {output, "--yaml-config", yaml("wrong.yml", "draft: [1]\n"), "--validate-semantic"}, 2, "[Export] YAML decoding failed: "},
        {"validation", {output, "--yaml-config", valid, "--validate-semantic"}, 0, "{"},
        {"missing asset", {output, "--yaml-config", yaml("missing.yml", "steps:\n  - add_video: {resource: gone.mp4, duration: 2}\n"),
                           "--save-ffmpeg-cmd", command}, 9, "[Export] Missing asset file: "},
        {"effects", {output, "--yaml-config", yaml("effects.yml", assets + "steps:\n  - add_video: {resource: $assets.clip, duration: 2, filters: [{type: brightness, value: 0.5}]}\n"),
                     "--save-ffmpeg-cmd", command}, 5, "[Export] Feature not yet supported: Video and beauty effects are not supported in the FFmpeg export path yet. Use ImageRenderer export."},
        {"command file in a folder that is not there", {output, "--yaml-config", valid, "--save-ffmpeg-cmd", scratch.filePath("gone/cmd.txt")},
         7, "[Export] Unexpected error: Cannot create a working folder: "},
        {"ffmpeg path on a clip that is no video", {output, "--yaml-config", valid, "--use-ffmpeg", "--no-audio"}, 1,
         "[Export] FFmpeg stderr: FFmpeg ended with status 1:\n"},
        {"bad time slice: start after end", {output, "--yaml-config", valid, "--time-slice", "5-2", "--parallel"}, 1,
         "[Export] Invalid time slice format: '5-2'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: start equal to end", {output, "--yaml-config", valid, "--time-slice", "5-5", "--parallel"}, 1,
         "[Export] Invalid time slice format: '5-5'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: leading space", {output, "--yaml-config", valid, "--time-slice", " 0-5", "--parallel"}, 1,
         "[Export] Invalid time slice format: ' 0-5'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: space before the dash", {output, "--yaml-config", valid, "--time-slice", "0 -5", "--parallel"}, 1,
         "[Export] Invalid time slice format: '0 -5'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: three numbers", {output, "--yaml-config", valid, "--time-slice", "1-2-3", "--parallel"}, 1,
         "[Export] Invalid time slice format: '1-2-3'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: trailing dash", {output, "--yaml-config", valid, "--time-slice", "0-", "--parallel"}, 1,
         "[Export] Invalid time slice format: '0-'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: a single number", {output, "--yaml-config", valid, "--time-slice", "5", "--parallel"}, 1,
         "[Export] Invalid time slice format: '5'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"bad time slice: not a number", {output, "--yaml-config", valid, "--time-slice", "a-5", "--parallel"}, 1,
         "[Export] Invalid time slice format: 'a-5'. Expected 'START-END' (e.g., '0.0-5.0')"},
        {"no duration", {output, "--yaml-config", yaml("empty.yml", "steps: []\n"), "--parallel", "2"}, 1,
         "[Export] Could not determine video duration for parallel export"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder and log for each row, so a line from an earlier run cannot satisfy a
        // later one.
        RecordingFrameExport frames;
        RunnerLog log;
        EXPECT_EQ(run(c.arguments, frames), c.status);
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [&](const QString &line) { return line.startsWith(c.line); }))
            << log.lines.join('\n').toStdString();
    }
}

// Findings of the warning kind alone leave a draft valid: the report names them, the status is 0.
TEST(ExportRunnerTest, AValidationWithWarningsOnlyPasses)
{
    const quorvel::testing::ScratchDir scratch;
    const QString clip = scratch.filePath("clip.mp4");
    writeFile(clip, "not really a video");
    const QString yamlPath = scratch.filePath("warned.yml");
    // The clip exists, so the text made of two blanks is the one thing left to warn about, which
    // gives the count of 1 below.
    writeFile(yamlPath, "assets:\n  clip: " + clip.toUtf8() +
                            "\nsteps:\n  - add_video: {resource: $assets.clip, duration: 2}\n  - add_text: {text: '  ', duration: 1}\n");
    RecordingFrameExport frames;
    RunnerLog log;
    EXPECT_EQ(run({scratch.filePath("out.mp4"), "--yaml-config", yamlPath, "--validate-semantic"}, frames), 0);
    // The report is logged as one entry that starts with a brace. The check after the search must
    // stay an ASSERT, because the end iterator may not be dereferenced.
    const auto report = std::find_if(log.lines.begin(), log.lines.end(), [](const QString &line) { return line.startsWith('{'); });
    ASSERT_NE(report, log.lines.end()) << log.lines.join('\n').toStdString();
    // The pattern allows any blanks around the colon, so the test does not depend on how the JSON
    // is laid out.
    EXPECT_TRUE(report->contains(QRegularExpression(QStringLiteral("\"warningCount\"\\s*:\\s*1")))) << report->toStdString();
    EXPECT_TRUE(report->contains("has empty text content (will be skipped)")) << report->toStdString();
    EXPECT_TRUE(report->contains(QRegularExpression(QStringLiteral("\"isValid\"\\s*:\\s*true")))) << report->toStdString();
}

TEST(ExportRunnerTest, VideoModesHandTheirWorkToTheFrameExport)
{
    const quorvel::testing::ScratchDir scratch;
    const QString yamlPath = scratch.filePath("p.yml");
    // There are no steps, so the duration of 12 comes from the draft itself. Without it a parallel
    // export stops before reaching the recorder.
    writeFile(yamlPath, "draft: {duration: 12, width: 720}\nsteps: []\n");
    const QString output = scratch.filePath("out.mp4");

    RecordingFrameExport frames;
    {
        RunnerLog log;
        // Three names give two chunks: the .WAV file is taken out as the audio track, and its
        // capital letters show that the extension is matched without regard to case.
        EXPECT_EQ(run({output, "--yaml-config", yamlPath, "--merge", "a.mp4,b.mp4,voice.WAV"}, frames), 0);
        ASSERT_EQ(frames.merges.size(), 1);
        EXPECT_EQ(frames.merges.first().chunks.size(), 2);
        EXPECT_TRUE(frames.merges.first().audio->toLocalFile().endsWith("voice.WAV"));
        EXPECT_FALSE(frames.merges.first().copyAudio);
        EXPECT_TRUE(log.has("Merge succeeded: " + output));
        frames.mergeResult = false;
        EXPECT_EQ(run({output, "--yaml-config", yamlPath, "--merge", "a.mp4"}, frames), 1);
        EXPECT_TRUE(log.has("[Export] Merge failed"));
    }
    {
        RunnerLog log;
        frames.parallelResult.success = true;
        // Calls the runner directly because the helper always supplies an absolute program path,
        // and this case needs a relative one. The complaint about it is logged, yet the export
        // goes on and returns 0.
        EXPECT_EQ(quorvel::testing::runTask(export_to_video_impl({"./export_to_video_impl", output, "--yaml-config", yamlPath, "--parallel", "3", "--draft"}, frames)), 0);
        ASSERT_EQ(frames.parallelExports.size(), 1);
        const auto &request = frames.parallelExports.first();
        EXPECT_EQ(request.workerCount, 3);
        EXPECT_EQ(request.draft.duration, 12);
        EXPECT_EQ(request.config.width, 720);
        EXPECT_TRUE(request.config.draftMode);
        EXPECT_TRUE(log.has("Starting parallel export with 3 workers in DRAFT mode..."));
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const QString &l) { return l.startsWith("[Export] CLI executable path is not absolute: './export_to_video_impl'"); }));
    }
    {
        RunnerLog log;
        // A failed result with text is logged twice, once as FFmpeg's error output and once as the
        // reason for the failure; both lines are checked.
        frames.singleResult.success = false;
        frames.singleResult.stderr = QStringLiteral("Broken");
        EXPECT_EQ(run({output, "--yaml-config", yamlPath, "--time-slice", "1-2.5", "--no-audio"}, frames), 1);
        ASSERT_EQ(frames.singleExports.size(), 1);
        EXPECT_EQ(frames.singleExports.first().timeSlice, (std::pair<double, double>(1, 2.5)));
        EXPECT_TRUE(frames.singleExports.first().noAudio);
        EXPECT_TRUE(log.has("[Export] FFmpeg stderr: Broken"));
        EXPECT_TRUE(log.has("[Export] Broken"));

        // With no text present the runner falls back to the raw bytes and prints them as
        // upper-case hex: the bytes 0x0a and 0xff become "0A FF", with their count of 2 in front.
        frames.singleResult.stderr.reset();
        frames.singleResult.stderrData = QByteArray("\x0a\xff", 2);
        EXPECT_EQ(run({output, "--yaml-config", yamlPath}, frames), 1);
        EXPECT_TRUE(log.has("[Export] FFmpeg stderr (raw bytes only, 2 bytes):\n0A FF"));
    }
}

// The configuration (with its detected codec) is made before the time slice is read, in the
// single and the parallel export alike; nothing is exported.
TEST(ExportRunnerTest, ATimeSliceIsReadAfterTheConfiguration)
{
    const quorvel::testing::ScratchDir scratch;
    const QString yamlPath = scratch.filePath("p.yml");
    writeFile(yamlPath, "draft: {duration: 12}\nsteps: []\n");
    RecordingFrameExport frames;
    for (const QStringList &mode : {QStringList{}, QStringList{"--parallel", "2"}}) {
        SCOPED_TRACE(mode.join(' ').toStdString());
        RunnerLog log;
        // "auto" makes the configuration step log the codec it found, which marks when that step
        // ran. The slice 5-1 ends before it starts, so its refusal marks when the slice was read.
        EXPECT_EQ(run(QStringList{scratch.filePath("out.mp4"), "--yaml-config", yamlPath, "--codec", "auto", "--time-slice", "5-1"} + mode,
                      frames),
                  1);
        const auto detected = std::find_if(log.lines.begin(), log.lines.end(),
                                           [](const QString &l) { return l.startsWith("Auto-detected video codec: "); });
        const auto refused = std::find(log.lines.begin(), log.lines.end(),
                                       "[Export] Invalid time slice format: '5-1'. Expected 'START-END' (e.g., '0.0-5.0')");
        ASSERT_NE(refused, log.lines.end()) << log.lines.join('\n').toStdString();
        // Covers both absence and order: if no codec line was logged, the first iterator is the
        // end of the list, which is not below the refusal either.
        EXPECT_LT(detected, refused) << log.lines.join('\n').toStdString();
    }
    // Checked after both modes, since they share one recorder.
    EXPECT_TRUE(frames.singleExports.isEmpty());
    EXPECT_TRUE(frames.parallelExports.isEmpty());
}

// A time slice is split at every "-" and its empty pieces dropped, wherever the dashes lie:
// "-1-5" and "1--5" export seconds 1 to 5. Any number reads, an infinite end too, which the
// export then checks against the draft's duration.
TEST(ExportRunnerTest, DashesOfATimeSliceLeaveNoEmptyPiece)
{
    const quorvel::testing::ScratchDir scratch;
    const QString yamlPath = scratch.filePath("p.yml");
    writeFile(yamlPath, "draft: {duration: 12}\nsteps: []\n");
    struct Case {
        const char *name;
        const char *slice;
        std::pair<double, double> read;
    };
    // Dashes work purely as separators, so "-1-5" splits into an empty piece, 1 and 5, and does
    // not start at minus one. "0-5--" gives 0, 5 and two empty pieces that are dropped.
    const Case cases[] = {
        {"dashes after the end", "0.0-5.0-", {0, 5}},
        {"two dashes after the end", "0-5--", {0, 5}},
        {"a dash before the start", "-1-5", {1, 5}},
        {"two dashes before the start", "--0-5", {0, 5}},
        {"two dashes between", "1--5", {1, 5}},
        {"an infinite end", "0-inf", {0, INFINITY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFrameExport frames;
        RunnerLog log;
        // The status is left unchecked, because the recorder's preset answer has a say in it. What
        // counts is that the slice was accepted and handed over with these two numbers.
        run(QStringList{scratch.filePath("out.mp4"), "--yaml-config", yamlPath, "--time-slice", c.slice}, frames);
        ASSERT_EQ(frames.singleExports.size(), 1) << log.lines.join('\n').toStdString();
        EXPECT_EQ(frames.singleExports.first().timeSlice, std::optional(c.read));
    }
}

TEST(ExportRunnerTest, SavedCommandRunsAndRenders)
{
    const quorvel::testing::ScratchDir scratch;
    const QString clip = scratch.filePath("clip.mp4");
    // A real clip of two seconds with a test picture and a tone, because this test runs the saved
    // command and then looks for both streams.
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip});
    const QString yamlPath = scratch.filePath("p.yml");
    // The title holds an apostrophe, a colon and a blank, which would upset a filter graph or the
    // split at blanks further down if they stood in the command as they are. The YAML needs the
    // double quotes, since a colon followed by a blank would otherwise start a mapping.
    writeFile(yamlPath, "draft: {width: 720, height: 1280}\nassets:\n  clip: " + clip.toUtf8() +
                            "\nsteps:\n  - add_video: {resource: $assets.clip, duration: 2}\n"
                            "  - add_text: {text: \"Don't: stop\", start: 0.5, duration: 1}\n");
    const QString output = scratch.filePath("out.mp4");
    const QString commandPath = scratch.filePath("cmd.txt");
    RecordingFrameExport frames;
    RunnerLog log;
    ASSERT_EQ(run({output, "--yaml-config", yamlPath, "--save-ffmpeg-cmd", commandPath, "--bitrate", "2000k"}, frames), 0)
        << log.lines.join('\n').toStdString();
    QFile file(commandPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Exactly one line break at the end: the file holds the command as a line, with no blank line
    // after it.
    ASSERT_TRUE(text.endsWith("\n") && !text.endsWith("\n\n"));
    EXPECT_TRUE(log.has("FFmpeg command saved to: " + commandPath));
    // The graph script and the titles the command names stay beside it, so the saved line runs as
    // it stands.
    EXPECT_TRUE(text.contains("-filter_complex_script " + commandPath + "-text-"));
    EXPECT_TRUE(text.contains("title_"));
    // Splitting at blanks recovers the arguments only while none of them contains one, and that
    // includes the scratch folder's path.
    QStringList arguments = text.trimmed().split(u' ');
    ASSERT_EQ(arguments.first(), "ffmpeg");
    // FFmpegService takes the arguments without the program name, so the leading "ffmpeg" is
    // removed before the run.
    arguments.removeFirst();
    // Swaps the encoder preset to save time. The command must contain "medium", or the index
    // passed to replace would be -1.
    arguments.replace(arguments.indexOf("medium"), "ultrafast");
    try {
        FFmpegService::run(arguments);
    } catch (const MediaToolError &error) {
        // The tool's own error output goes into the failure message, as the exception alone would
        // not show which argument FFmpeg refused.
        FAIL() << arguments.join(' ').toStdString() << "\n" << error.standardError().toStdString();
    }
    // The format options make ffprobe print bare values, one per line, so width and height arrive
    // as two lines.
    const auto probe = [&](const QStringList &selection) {
        return FFprobeService::run(QStringList{"-v", "error"} + selection + QStringList{"-of", "default=nokey=1:noprint_wrappers=1", output})
            .stdout.trimmed();
    };
    EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=width,height"}), "1080\n1920"); // the runner's portrait size, not the draft's
    EXPECT_EQ(probe({"-show_entries", "stream=codec_type"}), "video\naudio");
    // Leaves a tenth of a second of room, as audio and video frames rarely end at exactly the same
    // moment.
    EXPECT_NEAR(probe({"-show_entries", "format=duration"}).toDouble(), 2.0, 0.1);
}

// A draft with nothing on its timeline saves a graph of the background alone, which ends by
// itself: the saved command, run, makes the background's three frames.
TEST(ExportRunnerTest, AnEmptyDraftsSavedGraphIsTheBackgroundAlone)
{
    const quorvel::testing::ScratchDir scratch;
    const QString yamlPath = scratch.filePath("empty.yml");
    writeFile(yamlPath, "steps: []\n");
    const QString output = scratch.filePath("out.mp4");
    const QString commandPath = scratch.filePath("cmd_empty.txt");
    RecordingFrameExport frames;
    RunnerLog log;
    ASSERT_EQ(run({output, "--yaml-config", yamlPath, "--save-ffmpeg-cmd", commandPath}, frames), 0) << log.lines.join('\n').toStdString();
    QFile command(commandPath);
    ASSERT_TRUE(command.open(QIODevice::ReadOnly));
    QStringList arguments = QString::fromUtf8(command.readAll()).trimmed().split(u' ');
    const qsizetype script = arguments.indexOf("-filter_complex_script");
    // The program name is at position 0, so a real match lies above it, and -1 for an absent
    // option fails here too.
    ASSERT_GT(script, 0);
    // The argument after the option is the path of the graph file, so the graph is read from disk
    // just as FFmpeg will read it. The position was found with the program name still in the list
    // and would be one too high once that is removed.
    QFile graph(arguments.at(script + 1));
    ASSERT_TRUE(graph.open(QIODevice::ReadOnly)) << graph.fileName().toStdString();
    // The null filter passes frames on unchanged, so the background input reaches the final label
    // without anything laid over it.
    EXPECT_EQ(QString::fromUtf8(graph.readAll()).trimmed(), "[0:v]null[bg]; [bg]null[final_video]");
    arguments.removeFirst();
    arguments.replace(arguments.indexOf("medium"), "ultrafast");
    FFmpegService::run(arguments);
    // Counting makes ffprobe decode the stream, so the 3 is the number of frames really present
    // and not a figure from the file's header.
    EXPECT_EQ(FFprobeService::run({"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                                   "-of", "default=nokey=1:noprint_wrappers=1", output})
                  .stdout.trimmed(),
              "3");
}

// The FFmpeg export encodes at the bit rate asked: a grainy clip that a constant quality would
// encode far above both comes out near each, the same draft at a tenth of the rate a tenth the size.
TEST(ExportRunnerTest, TheFFmpegExportEncodesAtTheBitRateAsked)
{
    const quorvel::testing::ScratchDir scratch;
    const QString clip = scratch.filePath("grain.mp4");
    // Noise that changes with each frame is costly to compress. A smooth picture could stay far
    // below the higher rate whatever was asked, and the lower limit would then fail for the wrong
    // reason.
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=30:duration=3,noise=alls=40:allf=t+u", "-c:v", "libx264", "-preset",
                        "ultrafast", "-qp", "10", "-pix_fmt", "yuv420p", clip});
    const QString yamlPath = scratch.filePath("p.yml");
    writeFile(yamlPath, "draft: {width: 320, height: 240}\nassets:\n  clip: " + clip.toUtf8()
                            + "\nsteps:\n  - add_video: {resource: $assets.clip, duration: 3}\n");
    struct Case {
        const char *name;
        const char *bitrate;
        double kilobits;
    };
    for (const Case &c : {Case{"a low rate", "200k", 200}, Case{"ten times that", "2000k", 2000}}) {
        SCOPED_TRACE(c.name);
        const QString output = scratch.filePath(QStringLiteral("out-%1.mp4").arg(c.bitrate));
        RecordingFrameExport frames;
        RunnerLog log;
        ASSERT_EQ(run({output, "--yaml-config", yamlPath, "--use-ffmpeg", "--no-audio", "--bitrate", c.bitrate}, frames), 0)
            << log.lines.join('\n').toStdString();
        // Reads the rate of the video stream, not of the whole file, so the container's overhead
        // does not count.
        const double bitsPerSecond = FFprobeService::run({"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=bit_rate",
                                                          "-of", "default=nokey=1:noprint_wrappers=1", output})
                                         .stdout.trimmed()
                                         .toDouble();
        // Allows 40 percent either way: 120000 to 280000 bits per second for 200k, and 1200000 to
        // 2800000 for 2000k. The two ranges do not overlap, so an export that ignored the
        // requested rate would fail at least one of them.
        EXPECT_GT(bitsPerSecond, c.kilobits * 1000 * 0.6);
        EXPECT_LT(bitsPerSecond, c.kilobits * 1000 * 1.4);
    }
}

// A clip named through a symbolic link to a folder and ".." is the file the system opens there,
// not the one the text would name with "link/.." taken away.
TEST(ExportRunnerTest, AClipThroughALinkedFolderExportsTheFileItNames)
{
    const quorvel::testing::ScratchDir scratch;
    ASSERT_TRUE(QDir(scratch.path()).mkpath("real/inner"));
    // The link points to real/inner, so the system resolves "link/.." to real, while shortening
    // the text would give the scratch folder.
    ASSERT_TRUE(QFile::link(scratch.filePath("real/inner"), scratch.filePath("link")));
    const auto colourClip = [](const QString &colour, const QString &path) {
        FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                            "color=c=" + colour + ":size=64x64:rate=10:duration=1", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p", path});
    };
    // Both candidate places hold a b.mp4, so a wrong lookup still finds a clip and the export
    // succeeds. Only the colour tells which file was opened.
    colourClip("red", scratch.filePath("real/b.mp4"));
    colourClip("blue", scratch.filePath("b.mp4"));
    const QString yamlPath = scratch.filePath("p.yml");
    writeFile(yamlPath, "draft: {width: 64, height: 64, fps: 10}\nassets:\n  clip: " + scratch.filePath("link/../b.mp4").toUtf8()
                            + "\nsteps:\n  - add_video: {resource: $assets.clip, duration: 1}\n");
    const auto expectRed = [&](const QString &output) {
        const QString still = scratch.filePath("still.png");
        // Takes one frame from the middle of the one-second export and saves it as a PNG, which
        // QImage can read. With -y the same still can be overwritten by the second check.
        FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-ss", "0.5", "-i", output, "-frames:v", "1", still});
        const QColor pixel = QImage(still).pixelColor(32, 32);
        // Limits instead of exact values, because the conversion to yuv420p and the lossy encoding
        // shift the colours a little.
        EXPECT_GT(pixel.red(), 200) << "the clip of the linked folder is red";
        EXPECT_LT(pixel.blue(), 60);
    };
    const QString output = scratch.filePath("out.mp4");
    RecordingFrameExport frames;
    RunnerLog log;
    ASSERT_EQ(run({output, "--yaml-config", yamlPath, "--use-ffmpeg", "--no-audio"}, frames), 0) << log.lines.join('\n').toStdString();
    expectRed(output);

    // The working folder and the output named through the link are the places the system opens.
    writeFile(yamlPath, "draft: {width: 64, height: 64, fps: 10}\nassets:\n  clip: b.mp4\nsteps:\n  - add_video: {resource: $assets.clip, duration: 1}\n");
    // The clip is now just b.mp4, so it is looked up from the working folder. Through the link
    // that is real, where the red clip lies; the shortened path would find the blue one.
    ASSERT_EQ(run({scratch.filePath("link/../linked.mp4"), "--yaml-config", yamlPath, "--working-dir", scratch.filePath("link/.."),
                   "--use-ffmpeg", "--no-audio"},
                  frames),
              0)
        << log.lines.join('\n').toStdString();
    // The output must not appear where the shortened text would put it. The file is then read from
    // real, which shows that it was written through the link.
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("linked.mp4")));
    expectRed(scratch.filePath("real/linked.mp4"));
}
