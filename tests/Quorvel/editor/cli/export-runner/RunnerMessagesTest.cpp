// Where export_to_video_impl's messages go, read from outside: the program run as a child, its
// standard output and standard error captured, and the application log it wrote read back.

#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/cli/export-runner/RunnerChild.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// What one run of the runner left behind, as the tests compare it. The streams stay raw bytes so
// that an empty one can be checked exactly, and status stays -1 when the child did not exit
// normally.
struct Outcome {
    int status = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // The runner's own lines of the log ("Export2VideoService" and "Export"), each as
    // "<LEVEL> <category> <message>".
    QStringList lines;
    // The whole log, unfiltered: it is printed when a check fails, and searched for text whatever
    // category it was logged under.
    QString log;
};

// Each test gets its own scratch folder, but all runs within a test share it. Files written there
// last from run to run, while the log does not: its folder is emptied before each start, so an
// Outcome holds the lines of one run only.
class RunnerMessagesTest : public ::testing::Test {
protected:
    quorvel::testing::ScratchDir scratch;

    QString path(const QString &name) const { return scratch.filePath(name); }

    // Returns the full path, which a draft or an argument can name whatever the child's working
    // folder is. The file is closed as the function returns, so its bytes are on disk before a
    // runner is started on it.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return file.fileName();
    }

    // Runs the child in the scratch folder for at most five minutes. The extra variables are laid
    // on after the removals, so a test could set a removed one again.
    Outcome run(const QStringList &arguments, const QMap<QString, QString> &extraEnvironment = {}) const
    {
        // Without a runtime folder Qt says where it puts one instead.
        const quorvel::testing::RunnerChild child = quorvel::testing::runRunnerChild(
            scratch, {arguments, {}, extraEnvironment, {"QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"}, 300000});
        Outcome outcome;
        outcome.status = child.status;
        outcome.standardOutput = child.standardOutput;
        outcome.standardError = child.standardError;
        outcome.log = child.log;
        // The stamp is matched but not captured, so a stamped "[ERROR] [Export] Export failed."
        // becomes "ERROR Export Export failed.". The pattern is anchored at both ends and keeps
        // the message's own leading spaces, which the indented usage lines rely on.
        static const QRegularExpression line(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\\] \\[([A-Z]+)\\] \\[(Export2VideoService|Export)\\] (.*)$"));
        // Lines of other categories, and the empty piece after the last line break, do not match
        // and are dropped. The size of the list is therefore the number of lines the runner itself
        // logged.
        for (const QString &text : outcome.log.split(u'\n')) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                outcome.lines << match.captured(1) + u' ' + match.captured(2) + u' ' + match.captured(3);
        }
        return outcome;
    }
};

// Builds an expected entry in the shape run() gives its lines: info("Export succeeded!") is "INFO
// Export2VideoService Export succeeded!".
QString info(const QString &message) { return QStringLiteral("INFO Export2VideoService ") + message; }

TEST_F(RunnerMessagesTest, TheRunnersLinesAreLogLinesAndNothingReachesItsOutputStreams)
{
    const QString yaml = writeFile("draft.yml", "draft: {width: 320, height: 180, fps: 30}\n");
    const QString broken = writeFile("broken.yml", "draft: [1]\n");
    const QString title = writeFile("title.yml", "draft: {width: 320, height: 180, fps: 30}\nsteps:\n"
                                                 "  - add_text: {text: Hello, start: 0, duration: 0.5, font_size: 40}\n");
    const QString usage = "Usage: export_to_video_impl output.mp4 --yaml-config project.yml [OPTIONS]";
    QStringList usageLines;
    for (const char *text :
         {"Options:", "  --print-yaml              Print parsed YAML as JSON and exit",
          "  --validate-semantic       Validate semantic correctness (fields, overlaps) and exit",
          "  --save-ffmpeg-cmd FILE    Save FFmpeg command to FILE and exit", "  --codec auto|libx264|h264_videotoolbox",
          "                            Video codec (default: libx264)", "  --bitrate 16000k          Video bitrate (default: 16000k)",
          "  --draft                   Fast draft export at half resolution"})
        usageLines << info(text);
    struct Case {
        const char *name;
        QStringList arguments;
        int status;
        QStringList lines; // the runner's first lines, in order
    };
    // A case lists only the lines it wants first; later ones are not compared. The doubled
    // backslashes stand for a visible backslash and n in the log, since a message's line breaks
    // are escaped to keep it on one line.
    const Case cases[] = {
        {"no argument after the program", {}, 1, {info(usage)}},
        {"one argument", {"--print-yaml"}, 1, QStringList{info(usage)} + usageLines},
        {"an unknown argument", {"out.mp4", "--yaml-config", yaml, "--bogus", "--print-yaml"}, 1, {info("[Export] Unknown argument: --bogus")}},
        {"no YAML path", {"out.mp4", "--validate-semantic"}, 1, {info("[Export] Missing --yaml-config")}},
        {"the printed YAML",
         {"out.mp4", "--yaml-config", yaml, "--print-yaml"},
         0,
         {info("{\\n    \"draft\": {\\n        \"fps\": 30,\\n        \"height\": 180,\\n        \"width\": 320\\n    }\\n}")}},
        {"a frame-rendered export", {path("out.mp4"), "--yaml-config", title}, 0, {info("=== Starting export_to_video_impl CLI runner ===")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << outcome.log.toStdString();
        EXPECT_EQ(outcome.standardOutput, QByteArray());
        EXPECT_EQ(outcome.standardError, QByteArray());
        // Compares a prefix of the list. A run that logged fewer lines than expected gives a
        // shorter list here and fails too.
        EXPECT_EQ(outcome.lines.mid(0, c.lines.size()), c.lines) << outcome.log.toStdString();
        // Three arguments and status 0 pick out the real export (output, option, draft). The
        // printing case also ends with 0 but has four arguments, and a new successful case with
        // three would have to log this line as well.
        if (c.status == 0 && c.arguments.size() == 3) {
            EXPECT_TRUE(outcome.lines.contains(info("Export succeeded!"))) << outcome.log.toStdString();
        }
    }

    const Outcome undecodable = run({"out.mp4", "--yaml-config", broken, "--validate-semantic"});
    ASSERT_EQ(undecodable.lines.size(), 2) << undecodable.log.toStdString();
    EXPECT_TRUE(undecodable.lines.at(0).startsWith("ERROR Export YAML decoding failed: ")) << undecodable.log.toStdString();
    EXPECT_TRUE(undecodable.lines.at(1).startsWith(info("[Export] YAML decoding failed: ")));
    // Cuts "INFO Export2VideoService [Export] " from one line and "ERROR Export " from the other;
    // what remains must be the same failure text, reported once under each category.
    EXPECT_EQ(undecodable.lines.at(1).mid(info("[Export] ").size()), undecodable.lines.at(0).mid(QString("ERROR Export ").size()));

    // The report is one information line, its line breaks kept as visible text.
    const Outcome validated = run({"/dev/null", "--yaml-config", yaml, "--validate-semantic"});
    EXPECT_EQ(validated.status, 0);
    EXPECT_EQ(validated.standardOutput + validated.standardError, QByteArray());
    ASSERT_EQ(validated.lines.size(), 1) << validated.log.toStdString();
    EXPECT_TRUE(validated.lines.first().startsWith(info("{\\n"))) << validated.lines.first().toStdString();
    EXPECT_TRUE(validated.lines.first().contains("\"isValid\"")) << validated.lines.first().toStdString();
}

// "--print-yaml" as the value of "--working-dir" is a directory's name, not a mode: the run is a
// frame-rendered export that reads its draft, and runs its pipeline, once.
TEST_F(RunnerMessagesTest, AnOptionsValueThatLooksLikeAModeReadsTheDraftOnce)
{
    // The pipeline makes each reading of the draft visible: a second reading that ran it would log
    // the operation for 'tone' again.
    const QString yaml = writeFile("pipe.yml", "draft: {width: 320, height: 180, fps: 30}\n"
                                               "pipeline:\n  tone: ffmpeg -f lavfi -i sine=d=0.5 tone.wav\n");
    const Outcome outcome = run({path("out.mp4"), "--yaml-config", yaml, "--working-dir", "--print-yaml"});
    EXPECT_EQ(outcome.log.count(QStringLiteral("Executing operation for 'tone'")), 1) << outcome.log.toStdString();
    EXPECT_EQ(outcome.lines.count(info("Using ImageRenderer export path (default)...")), 1) << outcome.log.toStdString();
}

// Empty bytes also stand for a file that could not be opened, so callers must not take an empty
// result as proof that the file exists.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Told to keep a copy of its log text, the runner writes the copy byte for byte what it writes to
// the log; a copy path it cannot open safely (a link) is left alone and the log is written as ever.
TEST_F(RunnerMessagesTest, ACopyOfTheLogGetsExactlyTheLinesTheLogGets)
{
    const QString yaml = writeFile("draft.yml", "draft: {width: 320, height: 180, fps: 30}\n");
    const QString broken = writeFile("broken.yml", "draft: [1]\n");
    const QString copy = path("copy.log");
    // A valid draft, one that fails to decode and a usage error, so the copy is compared on
    // successful and failing ways out. The first is used again below with a link as the copy path.
    const QStringList runs[] = {
        {"/dev/null", "--yaml-config", yaml, "--validate-semantic"},
        {"out.mp4", "--yaml-config", broken, "--validate-semantic"},
        {"--print-yaml"},
    };
    for (const QStringList &arguments : runs) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // Without this the copy of the run before would still be there and could be mistaken for
        // this run's.
        QFile::remove(copy);
        const Outcome outcome = run(arguments, {{"QUORVEL_LOG_COPY", copy}});
        // Needed before the comparison: a missing copy reads as empty and would equal an empty
        // log.
        ASSERT_FALSE(outcome.log.isEmpty());
        EXPECT_EQ(bytesOf(copy), outcome.log.toUtf8());
        EXPECT_EQ(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFileDevice::Permissions());
    }

    const QString target = writeFile("target.txt", "kept\n");
    // QFile::link does not replace an existing file, so the last run's copy has to go first.
    QFile::remove(copy);
    ASSERT_TRUE(QFile::link(target, copy));
    const Outcome linked = run(runs[0], {{"QUORVEL_LOG_COPY", copy}});
    EXPECT_EQ(linked.status, 0);
    // The link's target keeps its bytes, so nothing was written through the link.
    EXPECT_EQ(bytesOf(target), QByteArray("kept\n"));
    EXPECT_TRUE(linked.log.contains("\"isValid\"")) << linked.log.toStdString();
}

// A failed export writes FFmpeg's words to standard error, and only those: the same text is in
// its log line.
TEST_F(RunnerMessagesTest, AFailedExportWritesOnlyFFmpegsOutputToStandardError)
{
    const QString broken = writeFile("broken.mp4", "not really a video");
    const QString clip = path("red.mp4");
    FFmpegService::run({"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=320x180:r=30:d=1", "-c:v",
                        "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip});
    QByteArray draft = "draft: {width: 320, height: 180, fps: 30}\nassets:\n  red: " + clip.toUtf8() + "\n  broken: " + broken.toUtf8()
                       + "\nsteps:\n";
    // Forty cuts of 0.1 s end to end, from 0.0 to 4.0; cut 20, at 2.0 s, names the file that is
    // not a video. One fixed decimal keeps rounding noise out of the YAML: 3 * 0.1 is written as
    // 0.3.
    for (int cut = 0; cut < 40; ++cut)
        draft += QStringLiteral("  - add_video: {resource: $assets.%1, target_start: %2, start: 0, end: 0.1}\n")
                     .arg(cut == 20 ? QStringLiteral("broken") : QStringLiteral("red"))
                     .arg(cut * 0.1, 0, 'f', 1)
                     .toUtf8();
    const QString yaml = writeFile("draft.yml", draft);
    const Outcome outcome = run({path("out.mp4"), "--yaml-config", yaml, "--use-ffmpeg"});
    EXPECT_EQ(outcome.status, 1) << outcome.log.toStdString();
    EXPECT_EQ(outcome.standardOutput, QByteArray());
    const QString words = QString::fromUtf8(outcome.standardError);
    // Makes sure there are words to compare, and that they concern the unreadable clip.
    ASSERT_TRUE(words.contains("broken.mp4")) << words.toStdString();
    const QString escaped = LoggingService::escapeLineBreaks(words);
    // This compares whole list entries, not parts of them. Anything else on standard error would
    // become part of the escaped text, and no log line would equal it.
    EXPECT_TRUE(outcome.lines.contains(info("[Export] FFmpeg stderr: " + escaped))) << outcome.log.toStdString();
    EXPECT_TRUE(outcome.lines.contains(info("[Export] " + escaped)));
    EXPECT_TRUE(outcome.lines.contains("ERROR Export Export failed. See stderr for details."));
}

} // namespace
