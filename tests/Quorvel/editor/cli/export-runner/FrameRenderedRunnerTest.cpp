// The frame-rendered modes of export_to_video_impl as a user runs them (single, parallel worker
// processes, merge), and the worker-process export started here over the real runner.

#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/Paths.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessTree.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString runnerPath()
{
    return binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources/export_to_video_impl");
}

QColor colourAtMiddle(const QString &file, double seconds)
{
    const QString still = file + QStringLiteral("-%1.png").arg(seconds);
    EXPECT_EQ(runMediaTool(QStringLiteral("ffmpeg"), {"-y", "-loglevel", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1",
                                                      still}),
              QString());
    const QImage frame(still);
    return frame.isNull() ? QColor() : frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

bool closeTo(QColor seen, unsigned rgb)
{
    return seen.isValid() && std::abs(seen.red() - int((rgb >> 16) & 0xFF)) <= 14 && std::abs(seen.green() - int((rgb >> 8) & 0xFF)) <= 14
           && std::abs(seen.blue() - int(rgb & 0xFF)) <= 14;
}

QString writeExecutable(const QString &path, const QByteArray &script)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Whether a process of that number still exists (running, or ended and not yet reaped). The
// last reference to a worker is let go on the thread that read its pipes, a moment after the
// export has returned: gone is checked with a bound.
bool processGone(pid_t pid)
{
    return eventually([pid] { return ::kill(pid, 0) != 0; });
}

bool noChildLeft()
{
    return eventually([] { return ProcessTree::childPids(::getpid()).isEmpty(); });
}

// A 10 s draft of 160 × 120 at 10 fps on disk: a clip whose colour names its second, and a tone,
// named relative to the project's folder.
class FrameRenderedRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = scratch.filePath(QStringLiteral("project"));
        QDir().mkpath(project);
        ASSERT_FALSE(makeColourClip(project, QStringLiteral("clip.mp4"), 160, 120, 10, 10).isEmpty());
        ASSERT_FALSE(makeTone(project, 10).isEmpty());
        yamlPath = project + QStringLiteral("/draft.yml");
        QFile yaml(yamlPath);
        ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
        yaml.write("draft: {width: 160, height: 120, fps: 10}\n"
                   "assets:\n  clip: clip.mp4\n  tone: tone.wav\n"
                   "steps:\n"
                   "  - add_video: {resource: $assets.clip, target_start: 0, start: 0, end: 10}\n"
                   "  - add_audio: {resource: $assets.tone, target_start: 0, start: 0, end: 10}\n");
    }

    // The runner from the scratch folder, its frame-rendered work reading the project's folder.
    int runRunner(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(scratch.path());
        process.start(runnerPath(), arguments);
        EXPECT_TRUE(process.waitForFinished(600000));
        standardError = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QStringList leftFolders() const
    {
        return QDir(Paths::privateTemporaryRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    ImageRendererExport::WorkerProcessExport workerExport(const QString &executable, const QString &output) const
    {
        Draft draft;
        draft.duration = 10;
        ImageRendererExportConfig config{QUrl::fromLocalFile(output)};
        config.width = 160;
        config.height = 120;
        config.fps = 10;
        return {draft, QUrl::fromLocalFile(output), config, 4, executable, yamlPath, project};
    }

    // A 10 s draft of 1080p at 15 fps, long enough to be caught rendering.
    QString writeHDDraft()
    {
        EXPECT_FALSE(makeColourClip(project, QStringLiteral("hd.mp4"), 1920, 1080, 10, 15).isEmpty());
        const QString path = project + QStringLiteral("/hd.yml");
        QFile yaml(path);
        EXPECT_TRUE(yaml.open(QIODevice::WriteOnly));
        yaml.write("draft: {width: 1920, height: 1080, fps: 15}\n"
                   "steps:\n"
                   "  - add_video: {resource: hd.mp4, target_start: 0, start: 0, end: 10}\n"
                   "  - add_audio: {resource: tone.wav, target_start: 0, start: 0, end: 10}\n");
        return path;
    }

    // Bytes and PNG files under the private temporary root now.
    std::pair<qint64, int> temporaryUse() const
    {
        qint64 bytes = 0;
        int pngs = 0;
        QDirIterator files(Paths::privateTemporaryRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            bytes += file.size();
            pngs += file.suffix() == QLatin1String("png") ? 1 : 0;
        }
        return {bytes, pngs};
    }

    // Starts the runner on `draft` and returns, once it renders (its frames folders are there and
    // its workers and encoders run below it), the processes below it.
    QList<pid_t> startRendering(QProcess &process, const QString &output, const QString &draft, const QStringList &options,
                                int renderingFolders, int processesBelow) const
    {
        process.setWorkingDirectory(project);
        process.start(runnerPath(), QStringList{output, "--yaml-config", draft} + options);
        EXPECT_TRUE(process.waitForStarted());
        const auto rendering = [&] {
            return folderCount(QStringLiteral("image_renderer_export_")) >= renderingFolders
                   && ProcessTree::descendantPids(pid_t(process.processId())).size() >= processesBelow;
        };
        EXPECT_TRUE(eventually(rendering, std::chrono::seconds(60)));
        return ProcessTree::descendantPids(pid_t(process.processId()));
    }

    int folderCount(const QString &prefix) const
    {
        return int(QDir(Paths::privateTemporaryRoot()).entryList({prefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot).size());
    }

    ScratchDir scratch;
    QString project;
    QString yamlPath;
    QString standardError;
};

} // namespace

TEST_F(FrameRenderedRunnerTest, SingleParallelAndMergeRunsProduceTheDraftsVideo)
{
    struct Case {
        const char *name;
        QStringList options;
    };
    const Case cases[] = {{"single", {}}, {"worker processes", {"--parallel", "3"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = scratch.filePath(QString::fromLatin1(c.name) + QStringLiteral(".mp4"));
        ASSERT_EQ(runRunner(QStringList{output, "--yaml-config", yamlPath, "--working-dir", project} + c.options), 0)
            << standardError.toStdString();
        EXPECT_NEAR(probeMedia(output, QStringLiteral("format=duration")).toDouble(), 10.0, 0.15);
        EXPECT_EQ(probeMedia(output, QStringLiteral("stream=width,height")), QStringLiteral("160\n120"));
        EXPECT_EQ(probeMedia(output, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")), QStringLiteral("aac"));
        for (const int second : {2, 5, 9}) {
            SCOPED_TRACE(second);
            EXPECT_TRUE(closeTo(colourAtMiddle(output, second + 0.5), colourClipRgb(second)));
        }
        EXPECT_TRUE(leftFolders().isEmpty()) << leftFolders().join(u' ').toStdString();
    }

    // The single run's file and the tone, merged again: video copied, audio re-encoded.
    const QString merged = scratch.filePath(QStringLiteral("merged.mp4"));
    ASSERT_EQ(runRunner({merged, "--yaml-config", yamlPath, "--merge",
                         scratch.filePath(QStringLiteral("single.mp4")) + u',' + project + QStringLiteral("/tone.wav")}),
              0)
        << standardError.toStdString();
    EXPECT_NEAR(probeMedia(merged, QStringLiteral("format=duration")).toDouble(), 10.0, 0.15);
    EXPECT_EQ(probeMedia(merged, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")), QStringLiteral("aac"));
}

TEST_F(FrameRenderedRunnerTest, FourWorkersStartFiveRunnersWhoseChunksJoin)
{
    // The runner, each start recorded first.
    const QString calls = scratch.filePath(QStringLiteral("calls.txt"));
    const QString runner = writeExecutable(scratch.filePath(QStringLiteral("recording-runner")),
                                           "#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8() + "'\nexec '" + runnerPath().toUtf8() + "' \"$@\"\n");
    const QString output = scratch.filePath(QStringLiteral("parallel.mp4"));
    const ImageRendererExportResult result = runTask(ImageRendererExport::exportWithWorkerProcesses(workerExport(runner, output)));
    ASSERT_TRUE(result.success) << result.errorMessage.value_or(QString()).toStdString();
    EXPECT_EQ(result.frameCount, 100);
    EXPECT_NEAR(probeMedia(output, QStringLiteral("format=duration")).toDouble(), 10.0, 0.15);
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")), QStringLiteral("aac"));
    EXPECT_TRUE(closeTo(colourAtMiddle(output, 7.7), colourClipRgb(7)));

    QFile file(calls);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    std::sort(lines.begin(), lines.end()); // ".../audio.m4a ..." first, then the chunks in order
    const QStringList slices{"0.0-2.5", "2.5-5.0", "5.0-7.5", "7.5-10.0"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(lines[i + 1].endsWith(QStringLiteral("/chunk_%1.mp4 --yaml-config %2 --no-audio --time-slice %3 --codec libx264 "
                                                     "--bitrate 16000k --working-dir %4")
                                          .arg(i)
                                          .arg(yamlPath, slices[i], project)))
            << lines[i + 1].toStdString();
    }
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("/audio.m4a --yaml-config %1 --only-audio --working-dir %2").arg(yamlPath, project)))
        << lines[0].toStdString();
    EXPECT_TRUE(leftFolders().isEmpty()) << leftFolders().join(u' ').toStdString();
}

TEST_F(FrameRenderedRunnerTest, AFailedWorkerFailsTheRunOnceEveryVideoWorkerEndedAndTheRunFolderStays)
{
    // Chunk 0 succeeds at once, chunk 1 fails, chunks 2 and 3 end a second later (2 failing too),
    // and the sound's worker would run on for a minute.
    const QString pids = scratch.filePath(QStringLiteral("pids.txt"));
    const QString runner = writeExecutable(scratch.filePath(QStringLiteral("failing-runner")),
                                           "#!/bin/sh\ncase \"$1\" in\n"
                                           "  *chunk_0.mp4) exit 0 ;;\n"
                                           "  *chunk_1.mp4) echo 'chunk one broke' >&2; exit 3 ;;\n"
                                           "  *chunk_2.mp4) sleep 1; echo 'chunk two broke' >&2; : > \"$1\"; exit 4 ;;\n"
                                           "  *chunk_3.mp4) sleep 1; : > \"$1\"; exit 0 ;;\n"
                                           "esac\necho $$ >> '" + pids.toUtf8() + "'\nexec sleep 60\n");
    const ImageRendererExportResult result =
        runTask(ImageRendererExport::exportWithWorkerProcesses(workerExport(runner, scratch.filePath(QStringLiteral("never.mp4")))));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.errorMessage, QStringLiteral("Video worker failed for chunk_1.mp4"));
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("[ImageRendererExport] Video worker error (chunk_1.mp4): chunk one broke")));
    EXPECT_FALSE(logged.contains(QStringLiteral("chunk two broke")));

    QFile started(pids);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    const QStringList waiting = QString::fromUtf8(started.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(waiting.size(), 1) << "only the sound's worker runs on";
    for (const QString &pid : waiting) {
        SCOPED_TRACE(pid.toStdString());
        EXPECT_TRUE(processGone(pid_t(pid.toInt())));
    }
    EXPECT_TRUE(noChildLeft());
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath(QStringLiteral("never.mp4"))));
    const QStringList left = leftFolders().filter(QStringLiteral("parallel_export_"));
    ASSERT_EQ(left.size(), 1) << leftFolders().join(u' ').toStdString();
    const QDir run(Paths::privateTemporaryRoot() + u'/' + left.first());
    EXPECT_TRUE(run.exists(QStringLiteral("chunk_2.mp4"))) << "the later workers ran to their end";
    EXPECT_TRUE(run.exists(QStringLiteral("chunk_3.mp4")));
    QDir(run).removeRecursively(); // the temporary root is the other tests' too
}

TEST_F(FrameRenderedRunnerTest, AFailedRunKeepsAnEarlierFileOfTheOutputsName)
{
    const QString folder = scratch.filePath(QStringLiteral("exports"));
    QDir().mkpath(folder);
    const QString output = folder + QStringLiteral("/kept.mp4");
    {
        QFile earlier(output);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export");
    }
    const QString unusable = scratch.filePath(QStringLiteral("unusable.yml"));
    {
        QFile yaml(unusable);
        ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
        yaml.write("draft: {width: 0, height: 120, fps: 10}\nsteps:\n  - add_text: {text: a, start: 0, duration: 1}\n");
    }
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"single", {output, "--yaml-config", unusable}},
        {"worker processes", {output, "--yaml-config", unusable, "--parallel", "2"}},
        {"merge", {output, "--yaml-config", yamlPath, "--merge", scratch.filePath(QStringLiteral("missing.mp4"))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(runRunner(c.arguments), 0);
        QFile kept(output);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("an earlier export"));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QStringLiteral("kept.mp4")});
    }
}

TEST_F(FrameRenderedRunnerTest, AFrameRenderedRunStreamsItsFramesWithoutFramesOnDisk)
{
    const QString draft = writeHDDraft();
    const QString output = scratch.filePath(QStringLiteral("hd.mp4"));
    QProcess process;
    process.setWorkingDirectory(project);
    process.start(runnerPath(), {output, "--yaml-config", draft});
    ASSERT_TRUE(process.waitForStarted());
    // The high-water mark of the temporary folders, read while the run goes on.
    qint64 mostBytes = 0;
    int mostPNGs = 0;
    while (!process.waitForFinished(10)) {
        const auto [bytes, pngs] = temporaryUse();
        mostBytes = std::max(mostBytes, bytes);
        mostPNGs = std::max(mostPNGs, pngs);
    }
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_LT(mostBytes, 100LL * 1024 * 1024);
    EXPECT_EQ(mostPNGs, 0);
    EXPECT_NEAR(probeMedia(output, QStringLiteral("format=duration")).toDouble(), 10.0, 0.15);
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=width,height,r_frame_rate"), QStringLiteral("v:0")),
              QStringLiteral("1920\n1080\n15/1"));
    EXPECT_EQ(probeMedia(output, QStringLiteral("stream=codec_name"), QStringLiteral("a:0")), QStringLiteral("aac"));
    for (const int second : {1, 4, 8}) {
        SCOPED_TRACE(second);
        EXPECT_TRUE(closeTo(colourAtMiddle(output, second + 0.5), colourClipRgb(second)));
    }
    EXPECT_TRUE(leftFolders().isEmpty()) << leftFolders().join(u' ').toStdString();
}

TEST_F(FrameRenderedRunnerTest, EndingSignalsEndEveryWorkerAndEncoderAndLeaveNothing)
{
    const QString draft = writeHDDraft();
    struct Case {
        const char *name;
        QStringList options;
        int signal;
        int renderingFolders; // image_renderer_export_ folders of a run that renders
        int processesBelow;   // its workers and encoders then
    };
    const Case cases[] = {
        {"single, SIGTERM", {}, SIGTERM, 1, 1},
        {"three workers, SIGTERM", {"--parallel", "3"}, SIGTERM, 3, 6},
        {"three workers, SIGHUP", {"--parallel", "3"}, SIGHUP, 3, 6},
        {"single, SIGINT", {}, SIGINT, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = scratch.filePath(QStringLiteral("ended.mp4"));
        QProcess process;
        const QList<pid_t> below = startRendering(process, output, draft, c.options, c.renderingFolders, c.processesBelow);
        ASSERT_FALSE(HasFailure()) << "the run never came to render";
        ::kill(pid_t(process.processId()), c.signal);
        // An ending is bounded: a child that does not end in its grace is killed, so everything
        // the run started and every folder it made go (the bound leaves room for a loaded machine).
        EXPECT_TRUE(eventually([&] { return process.state() == QProcess::NotRunning || process.waitForFinished(1); },
                               std::chrono::seconds(10)));
        for (const pid_t pid : below)
            EXPECT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10))) << pid;
        EXPECT_TRUE(leftFolders().isEmpty()) << leftFolders().join(u' ').toStdString();
        process.waitForFinished(10000);
        EXPECT_EQ(process.exitCode(), 128 + c.signal);
        EXPECT_EQ(QDir(scratch.path()).entryList({QStringLiteral(".ended*"), QStringLiteral("ended*")}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(FrameRenderedRunnerTest, ARunKilledOutrightLeavesNoProcessAndTheNextStartRemovesWhatItLeft)
{
    const QString draft = writeHDDraft();
    struct Case {
        const char *name;
        QStringList options;
        int renderingFolders;
        int processesBelow;
    };
    const Case cases[] = {
        {"single", {}, 1, 1},
        {"three workers", {"--parallel", "3"}, 3, 6},
    };
    const QStringList outputNames{QStringLiteral(".killed*"), QStringLiteral("killed*")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString output = scratch.filePath(QStringLiteral("killed.mp4"));
        QProcess process;
        const QList<pid_t> below = startRendering(process, output, draft, c.options, c.renderingFolders, c.processesBelow);
        ASSERT_FALSE(HasFailure()) << "the run never came to render";
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(process.waitForFinished(10000));
        // Every worker and encoder ends with its parent, though nothing could tell it to, and the
        // next start comes after them: a folder whose process still ends is not yet one to remove.
        // Their ends take as long as the machine's load makes them (under the sanitizers each also
        // looks for leaks), so the wait is bounded only against a hang.
        for (const pid_t pid : below)
            ASSERT_TRUE(eventually([pid] { return ::kill(pid, 0) != 0; }, std::chrono::minutes(2))) << pid;

        // The next start of the runner, for a run that renders nothing, removes what the killed one left.
        ASSERT_EQ(runRunner({scratch.filePath(QStringLiteral("next.mp4")), "--yaml-config", yamlPath, "--print-yaml"}), 0)
            << standardError.toStdString();
        EXPECT_TRUE(leftFolders().isEmpty()) << leftFolders().join(u' ').toStdString();
        const QStringList outputs = QDir(scratch.path()).entryList(outputNames, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(outputs.isEmpty()) << outputs.join(u' ').toStdString();
    }
}

namespace {

// The number of a process that has ended.
qint64 goneProcessId()
{
    QProcess gone;
    gone.start(QStringLiteral("true"));
    EXPECT_TRUE(gone.waitForStarted());
    const qint64 pid = gone.processId();
    EXPECT_TRUE(gone.waitForFinished());
    return pid;
}

// A folder in `root` with an owner mark of that text; none when it is empty.
void makeMarkedFolder(const QString &root, const QString &name, const QByteArray &owner)
{
    QDir().mkpath(root + u'/' + name);
    if (owner.isEmpty())
        return;
    QFile file(root + u'/' + name + QStringLiteral("/.owner"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(owner);
}

} // namespace

TEST_F(FrameRenderedRunnerTest, ARunSweepsTheFoldersOfRunsThatAreGone)
{
    const qint64 gonePid = goneProcessId();
    const QString root = Paths::privateTemporaryRoot();
    makeMarkedFolder(root, QStringLiteral("parallel_export_STALE"), QByteArray::number(gonePid) + " 1\n");
    makeMarkedFolder(root, QStringLiteral("image_renderer_export_UNMARKED"), {});
    // Marks without a start time, as a run that could not read /proc writes them.
    makeMarkedFolder(root, QStringLiteral("image_renderer_merge_STALE"), QByteArray::number(gonePid) + " 0\n");
    makeMarkedFolder(root, QStringLiteral("image_renderer_merge_LIVE"), QByteArray::number(::getpid()) + " 0\n");
    QDir().mkpath(root + QStringLiteral("/image_renderer_export_LIVE"));
    ExportCleanup::markOwned(root + QStringLiteral("/image_renderer_export_LIVE"));
    ASSERT_EQ(runRunner({scratch.filePath(QStringLiteral("out.mp4")), "--yaml-config", yamlPath, "--print-yaml"}), 0) << standardError.toStdString();
    const QStringList kept{QStringLiteral("image_renderer_export_LIVE"), QStringLiteral("image_renderer_export_UNMARKED"),
                           QStringLiteral("image_renderer_merge_LIVE")};
    EXPECT_EQ(leftFolders(), kept);
    for (const QString &name : kept)
        QDir(root + u'/' + name).removeRecursively();
}

// A run in the kernel sandbox, which may not read /proc, sweeps its temporary folder while its
// own export makes its working folder there: the folder of a run that is gone goes, but one of a
// run it cannot look at, its own among them, stays.
TEST_F(FrameRenderedRunnerTest, ASandboxedRunNeverTakesTheFolderOfARunItCannotSee)
{
    if (!Sandbox::confinesFiles())
        GTEST_SKIP() << "no Landlock in this kernel";
    ScratchDir temporary;
    makeMarkedFolder(temporary.path(), QStringLiteral("quorvel-export-STALE"), QByteArray::number(goneProcessId()) + " 1\n");
    QDir().mkpath(temporary.filePath(QStringLiteral("quorvel-export-LIVE")));
    ExportCleanup::markOwned(temporary.filePath(QStringLiteral("quorvel-export-LIVE")));

    SpawnOptions options;
    options.program = runnerPath();
    options.arguments = {temporary.filePath(QStringLiteral("out.mp4")), "--yaml-config", yamlPath, "--print-yaml"};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    options.environment = environment;
    options.workingDirectory = project;
    // The runner is this build's own program: it may read what its instrumentation reads.
    options.sandbox = Sandbox::prepare({.readable = QStringList{project} + Sandbox::instrumentationReadable(),
                                        .writable = {temporary.path()},
                                        .executable = {binaryDir()}});
    const auto runner = ChildProcess::spawn(options);
    const ChildProcess::Output output = runner->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(120));
    ASSERT_EQ(runner->waitForExit().code, 0) << output.standardError.toStdString();
    EXPECT_EQ(QDir(temporary.path()).entryList({QStringLiteral("quorvel-export-*")}, QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("quorvel-export-LIVE")});
}
