/*
 * Checks the ffmpeg and ffprobe services from lookup to finished process, mostly with the real
 * tools installed under /usr/bin. The lookup tests steer the search through environment variables
 * and a replaceable system tool folder, and compare the log with the steps expected. The run tests
 * cover blocking and asynchronous calls, error mapping, timeouts and tracing. The last tests hold
 * asynchronous runs open on FIFOs to observe cancellation and the permit limiters. Log and
 * limiters are shared by the whole process, so tests clear the log before reading it, and every
 * run must have given its permit back by the end.
 */
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/PlatformPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QString managedPath(const char *relative)
{
    return PlatformPaths::quorvelSupportDirectory() + QLatin1Char('/') + QString::fromUtf8(relative);
}

// A one-second 64x48 test picture clip, made by the real ffmpeg.
QString makeClip(const ScratchDir &dir, const QString &name = QStringLiteral("clip.mp4"))
{
    // This call blocks, so the clip is complete when its path is returned; a failed run throws out
    // of the helper.
    const QString clip = dir.filePath(name);
    FFmpegService::run({"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt",
                        "yuv420p", "-y", clip});
    return clip;
}

// Starts each lookup test with an empty log and both variables unset. A test that needs a value
// sets it in a local scoped object, which is destroyed before these members, so the values are put
// back in the right order.
class FFmpegLookupTest : public ::testing::Test {
protected:
    void SetUp() override { resetApplicationLog(); }
    ScopedEnvironment m_ffmpegPath{"FFMPEG_PATH", std::nullopt};
    ScopedEnvironment m_resources{"QUORVEL_APP_RESOURCES_DIR", std::nullopt};
};

} // namespace

TEST(MediaToolErrors, DescriptionsAndMapping)
{
    EXPECT_EQ(FFmpegServiceError::spawnFailed("denied").description(), "Failed to launch FFmpeg: denied");
    EXPECT_EQ(FFmpegServiceError::nonZeroExit(1, "bad input\nmore").description(),
              "FFmpeg exited with code 1. bad input\nmore");
    // Seconds are printed with one decimal, so 30 becomes 30.0.
    EXPECT_EQ(FFmpegServiceError::timedOut(30).description(), "FFmpeg timed out after 30.0 seconds.");
    EXPECT_EQ(FFmpegServiceError::binaryNotFound().description(),
              "FFmpeg binary was not found in the bundled or app-managed runtime.");
    EXPECT_EQ(FFprobeServiceError::timedOut(2.5).description(), "FFprobe timed out after 2.5 seconds.");
    EXPECT_EQ(FFprobeServiceError::binaryNotFound().description(),
              "FFprobe binary was not found in the bundled or app-managed runtime.");
    EXPECT_EQ(MagickImageServiceError::nonZeroExit(-2, "x").description(), "ImageMagick exited with code -2. x");
    EXPECT_EQ(MagickImageServiceError::binaryNotFound().description(),
              "ImageMagick (magick) binary was not found in the bundle or PATH.");

    // Each runner error becomes the matching tool error and keeps its own data: the reason, the
    // exit code with the error output, or the number of seconds. A missing executable turns into
    // binaryNotFound, whose text names no path.
    const struct {
        TerminalServiceError runnerError;
        MediaToolError::Case expected;
        QString description;
    } cases[] = {
        {TerminalServiceError::executableMissing("/x", "/x -i"), MediaToolError::Case::binaryNotFound,
         "FFmpeg binary was not found in the bundled or app-managed runtime."},
        {TerminalServiceError::spawnFailed("no exec", "/x"), MediaToolError::Case::spawnFailed,
         "Failed to launch FFmpeg: no exec"},
        {TerminalServiceError::nonZeroExit(3, "boom", "/x"), MediaToolError::Case::nonZeroExit,
         "FFmpeg exited with code 3. boom"},
        {TerminalServiceError::timedOut(1.5, "/x"), MediaToolError::Case::timedOut, "FFmpeg timed out after 1.5 seconds."},
    };
    for (const auto &c : cases) {
        const FFmpegServiceError mapped = FFmpegServiceError::fromTerminalError(c.runnerError);
        EXPECT_EQ(mapped.errorCase(), c.expected);
        // The runner's command text is dropped.
        EXPECT_EQ(mapped.description(), c.description);
    }
}

TEST_F(FFmpegLookupTest, EnvironmentOverrideWinsAndEveryStepIsLogged)
{
    ScratchDir dir;
    const QString tool = dir.filePath("bin/ffmpeg");
    writeExecutable(tool);
    ScopedEnvironment env("FFMPEG_PATH", tool.toUtf8());
    EXPECT_EQ(FFmpegService::executableURL(), QUrl::fromLocalFile(tool));
    // The places are logged before the files are tested. The four candidates are the override, the
    // system copy and the two managed paths; the search ends at the first executable one, so no
    // line about the others follows.
    EXPECT_EQ(applicationLogMessages("FFmpegService"),
              (QStringList{"[FFmpegService.executableURL] 🔍 Searching for FFmpeg binary...",
                           "[FFmpegService.executableURL]   Checking environment override: " + tool,
                           "[FFmpegService.executableURL]   Checking bundled executable: /usr/bin/ffmpeg",
                           "[FFmpegService.executableURL]   Checking 4 candidate path(s)...",
                           "[FFmpegService.executableURL] ✅ Found executable at: " + tool}));
}

TEST_F(FFmpegLookupTest, MissingOverrideIsSkippedAndTheSystemPackageFound)
{
    ScratchDir dir;
    const QString missing = dir.filePath("nothing/ffmpeg");
    ScopedEnvironment env("FFMPEG_PATH", missing.toUtf8());
    // Only whitespace counts as not set, so the log expected below has no line about an app
    // resources override.
    ScopedEnvironment blank("QUORVEL_APP_RESOURCES_DIR", " \n\t");
    EXPECT_EQ(FFmpegService::executableURL(), QUrl::fromLocalFile("/usr/bin/ffmpeg"));
    const QStringList messages = applicationLogMessages("FFmpegService");
    // A missing override does not fail the lookup: it costs one line and the next candidate is
    // tried. The count is still four, as the override is listed before anyone looks at the file.
    EXPECT_EQ(messages,
              (QStringList{"[FFmpegService.executableURL] 🔍 Searching for FFmpeg binary...",
                           "[FFmpegService.executableURL]   Checking environment override: " + missing,
                           "[FFmpegService.executableURL]   Checking bundled executable: /usr/bin/ffmpeg",
                           "[FFmpegService.executableURL]   Checking 4 candidate path(s)...",
                           "[FFmpegService.executableURL]   ❌ Not executable or missing: " + missing,
                           "[FFmpegService.executableURL] ✅ Found executable at: /usr/bin/ffmpeg"}));
}

TEST_F(FFmpegLookupTest, NothingFoundFailsRunsBeforeAnyPermit)
{
    ScratchDir empty;
    // Hides the installed ffmpeg. With both variables unset as well, only the managed paths could
    // still provide one.
    ScopedSystemToolDirectory system(empty.path());
    EXPECT_EQ(FFmpegService::executableURL(), std::nullopt);
    EXPECT_EQ(applicationLogMessages("FFmpegService").last(),
              "[FFmpegService.executableURL] ❌ FFmpeg binary not found in any candidate location");

    // Both ways to run must report the same error. The asynchronous one delivers it through the
    // task, so it appears when runTask drives that task.
    const auto blocking = errorOf<FFmpegServiceError>([] { FFmpegService::run({"-version"}); });
    ASSERT_TRUE(blocking);
    EXPECT_EQ(blocking->errorCase(), MediaToolError::Case::binaryNotFound);
    const auto async = errorOf<FFmpegServiceError>([] { runTask(FFmpegService::runAsync({"-version"})); });
    ASSERT_TRUE(async);
    EXPECT_EQ(async->errorCase(), MediaToolError::Case::binaryNotFound);
    // A permit kept by a failed lookup would be lost to all later runs, so both counts must be
    // zero.
    EXPECT_EQ(FFmpegService::permitLimiter().activeCount(), 0);
    EXPECT_EQ(TerminalService::asyncExecutionLimiter().activeCount(), 0);
}

TEST_F(FFmpegLookupTest, HintsOverridesAndTheApplicationsOwnCopy)
{
    ScratchDir dir;
    // A hint names a place to show, not a tool that works: a given path comes back although
    // nothing is there.
    EXPECT_EQ(FFmpegService::missingBinaryHintURL(dir.filePath("absent")), QUrl::fromLocalFile(dir.filePath("absent")));
    EXPECT_EQ(FFmpegService::missingBinaryHintURL(), QUrl::fromLocalFile("/usr/bin/ffmpeg"));
    {
        ScratchDir empty;
        ScopedSystemToolDirectory system(empty.path());
        // Without a system copy the hint falls back to the first managed path, whether or not a
        // file exists there.
        EXPECT_EQ(FFmpegService::missingBinaryHintURL(), QUrl::fromLocalFile(managedPath("runtimes/ffmpeg/ffmpeg")));
    }
    // An explicit URL is returned as given, without a check and without a search for a
    // replacement.
    EXPECT_EQ(FFmpegService::resolveExecutableURL(QUrl::fromLocalFile("/not/there")), QUrl::fromLocalFile("/not/there"));

    const QString resources = dir.filePath("Resources");
    writeExecutable(resources + "/FFmpeg/ffmpeg");
    const QString other = dir.filePath("other/ffmpeg");
    writeExecutable(other);
    ScopedEnvironment resourcesEnv("QUORVEL_APP_RESOURCES_DIR", resources.toUtf8());
    ScopedEnvironment env("FFMPEG_PATH", other.toUtf8());
    resetApplicationLog();
    // The application's own copy is found without regard to FFMPEG_PATH and without logging. The
    // ordinary lookup below, in the same environment, takes the override first.
    EXPECT_EQ(FFmpegService::appControlledExecutableURL(), QUrl::fromLocalFile(resources + "/FFmpeg/ffmpeg"));
    EXPECT_TRUE(applicationLogMessages("FFmpegService").isEmpty());
    EXPECT_EQ(FFmpegService::executableURL(), QUrl::fromLocalFile(other));
    EXPECT_TRUE(applicationLogMessages("FFmpegService").contains(
        "[FFmpegService.executableURL]   Checking app resources override: " + resources + "/FFmpeg/ffmpeg"));
}

TEST(FFmpegRun, RealRunsAndTheirFailures)
{
    ScratchDir dir;
    const QString clip = makeClip(dir);
    ASSERT_TRUE(QFileInfo(clip).size() > 0);

    // A relative output lands in the working directory.
    MediaToolRunOptions inFolder;
    inFolder.workingDirectory = dir.path();
    // Both file names are relative, so the input depends on the working directory as well. The
    // 64x48 picture shrinks to 32x24, and as the source rate of 10 is above the limit of 5, the
    // filter also gets fps=5.
    const TerminalProcessResult scaled = FFmpegService::run(
        {"-hide_banner", "-i", "clip.mp4", "-vf", FFmpegService::scaleFilter(32, 5, false, QStringLiteral("yuv420p"), 10),
         "-y", "small.mp4"},
        inFolder);
    EXPECT_EQ(scaled.exitCode, 0);
    EXPECT_TRUE(QFileInfo(dir.filePath("small.mp4")).size() > 0);

    const auto missing = errorOf<FFmpegServiceError>([&] {
        FFmpegService::run({"-hide_banner", "-i", dir.filePath("absent.mov"), "-f", "null", "-"});
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), MediaToolError::Case::nonZeroExit);
    EXPECT_EQ(missing->status(), 1);
    // The error keeps ffmpeg's own output, so a caller can tell which file was the problem.
    EXPECT_TRUE(missing->standardError().contains("absent.mov"));
    EXPECT_EQ(missing->description(), "FFmpeg exited with code 1. " + missing->standardError());

    MediaToolRunOptions short_;
    short_.timeout = 0.3;
    const auto slow = errorOf<FFmpegServiceError>([&] {
        // The -re option makes ffmpeg read at normal playback speed, so 30 seconds of picture
        // cannot be done within 0.3 seconds. Without it the run might finish before the timeout.
        FFmpegService::run({"-re", "-f", "lavfi", "-i", "testsrc=duration=30", "-f", "null", "-"}, short_);
    });
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->errorCase(), MediaToolError::Case::timedOut);
    EXPECT_EQ(slow->description(), "FFmpeg timed out after 0.3 seconds.");
}

TEST(FFmpegRun, CommandTextsDropTheProgramWordInAnyCase)
{
    ScratchDir dir;
    for (const QString &program : {QStringLiteral("ffmpeg"), QStringLiteral("/USR/BIN/FFmpeg")}) {
        // The word ffmpeg has six characters and gives a.png, the longer path gives b.png. With a
        // file of its own, neither pass can succeed on the output of the other.
        const QString out = dir.filePath(program.size() > 6 ? "b.png" : "a.png");
        // The first word only marks the text as an ffmpeg command; the binary comes from the
        // lookup. That is why /USR/BIN/FFmpeg works on a system where no such path exists.
        const TerminalProcessResult result = FFmpegService::runCommandString(
            program + " -hide_banner -f lavfi -i 'color=c=red:size=16x16' -frames:v 1 -y '" + out + "'");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_TRUE(QFileInfo::exists(out)) << program.toStdString();
    }
    const TerminalProcessResult async = runTask(FFmpegService::runCommandStringAsync("ffmpeg -hide_banner -version"));
    EXPECT_TRUE(async.stdout.startsWith("ffmpeg version"));
}

TEST(FFmpegRun, TracesOnlyWithTheExportCategory)
{
    ScratchDir dir;
    const QString clip = makeClip(dir);
    const QStringList arguments{"-hide_banner", "-i", clip, "-frames:v", "1", "-y", dir.filePath("frame.png")};

    resetApplicationLog();
    FFmpegService::run(arguments);
    // The bracket and space matter: lookup lines start with [FFmpegService.executableURL] and are
    // logged in any case, so they must not match this filter.
    EXPECT_TRUE(applicationLogMessages("FFmpegService").filter("[FFmpegService] ").isEmpty());

    // The override lasts until the end of the test, so it has to come after the run that is
    // expected to leave no trace.
    LaunchEnvironment::ScopedOverride launch({"Quorvel", "--log-debug-export"}, std::nullopt);
    resetApplicationLog();
    MediaToolRunOptions options;
    options.timeout = 60;
    QStringList fresh = arguments;
    // The first run has already written frame.png. A new name keeps the output absent when the
    // trace is made, which the expected "Exists: ✗" relies on.
    fresh.last() = dir.filePath("frame2.png");
    FFmpegService::run(fresh, options);
    const QStringList traced = applicationLogMessages("FFmpegService").filter("[FFmpegService] ");
    const QString rule(40, QChar(0x2501));
    // Stops here if the trace is too short, since at(8) below needs a ninth entry.
    ASSERT_GE(traced.size(), 12);
    EXPECT_EQ(traced.mid(0, 6), (QStringList{"[FFmpegService] " + rule, "[FFmpegService] FFmpegService.run(arguments:)",
                                             "[FFmpegService] " + rule, "[FFmpegService] Entry point: run(arguments:)",
                                             "[FFmpegService] Arguments count: 7", "[FFmpegService] Arguments:"}));
    // Six header lines come first, so argument 0 is at index 6 and argument 2, the clip, at index
    // 8.
    EXPECT_EQ(traced.at(8), "[FFmpegService]   [2]: " + clip);
    for (const QString &expected : QStringList{
             "[FFmpegService] Input file 1:", "[FFmpegService]   Path: " + clip, "[FFmpegService]   Exists: ✓",
          "[FFmpegService]   Type: File", "[FFmpegService] Output file:", "[FFmpegService]   Exists: ✗",
          "[FFmpegService] Timeout: 60.0 seconds", "[FFmpegService] FFmpeg binary: /usr/bin/ffmpeg",
          "[FFmpegService] ✓ FFmpeg execution completed successfully", "[FFmpegService]   Exit code: 0"}) {
        EXPECT_TRUE(traced.contains(expected)) << expected.toStdString();
    }
    // Just the input has a size to report, as the output does not exist yet. The clip is far below
    // one megabyte, hence the leading zero.
    EXPECT_EQ(traced.filter(QRegularExpression(R"(^\[FFmpegService\]   Size: 0\.\d\d MB \(\d+ bytes\)$)")).size(), 1);
}

TEST(FFmpegRunAsync, ResultsAndErrorsReachTheCaller)
{
    ScratchDir dir;
    const TerminalProcessResult ok = runTask(FFmpegService::runAsync(
        {"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.2", "-f", "null", "-"}));
    EXPECT_EQ(ok.exitCode, 0);
    const auto failed = errorOf<FFmpegServiceError>([&] { runTask(FFmpegService::runAsync({"-i", dir.filePath("none.mp4")})); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorCase(), MediaToolError::Case::nonZeroExit);
    // One run succeeded and one failed; both must have returned their permits.
    EXPECT_EQ(FFmpegService::permitLimiter().activeCount(), 0);
    EXPECT_EQ(TerminalService::asyncExecutionLimiter().activeCount(), 0);
}

namespace {

// An asynchronous ffmpeg run that reads raw audio from a FIFO: it blocks until the test writes
// and closes the FIFO, and the test knows it started once the FIFO has a reader.
struct GatedRun {
    QString fifo;
    // Stays -1 until the FIFO could be opened for writing, and is -1 again after release().
    int writer = -1;
    // Set last, after either catch block, so once it is true the error and cancelled fields are
    // final.
    bool finished = false;
    bool cancelled = false;
    // ffprobe instead of ffmpeg, reading the same raw audio.
    bool probe = false;
    std::optional<MediaToolError> error;
    // Passed to the run at the start; a test cancels through it later.
    CancellationToken token;
    // Holds the coroutine, which refers back to this object. The object must therefore stay at its
    // address while the run is going.
    QCoro::Task<void> task;

    GatedRun(const ScratchDir &dir, int index) : fifo(dir.filePath(QStringLiteral("gate-%1").arg(index)))
    {
        ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    }
    ~GatedRun()
    {
        // If a test returns early, closing the writing end gives the child its end of input, so it
        // does not wait forever.
        if (writer >= 0)
            ::close(writer);
    }

    void start()
    {
        // The object is passed as a parameter, not captured: a parameter lives in the coroutine's
        // frame, while captures would die with this temporary lambda at the first suspension.
        task = [](GatedRun &run) -> QCoro::Task<void> {
            try {
                MediaToolRunOptions options;
                options.timeout = 60;
                // Raw audio has no header, so format, rate and channel count must be given before
                // the input.
                const QStringList input{"-hide_banner", "-f", "u8", "-ar", "8000", "-ac", "1", "-i", run.fifo};
                auto running = run.probe ? FFprobeService::runAsync(input, options, run.token)
                                         : FFmpegService::runAsync(input + QStringList{"-f", "null", "-"}, options, run.token);
                co_await std::move(running);
            } catch (const MediaToolError &error) {
                run.error = error;
            } catch (const CancelledError &) {
                run.cancelled = true;
            }
            run.finished = true;
        }(*this);
    }

    // True once ffmpeg has the FIFO open for reading; keeps the writing end open.
    bool started()
    {
        // A non-blocking open for writing fails on a FIFO as long as nobody reads it. Success
        // therefore shows that the child has started and opened its input. Later calls reuse the
        // descriptor.
        if (writer < 0)
            writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }

    // Lets the child finish: 800 bytes at 8000 one-byte samples per second are a tenth of a second
    // of silence, and closing the FIFO then marks the end of the input. Needs a started child, or
    // the assertion fails and nothing is written. The descriptor is reset to -1 so that the
    // destructor does not close it twice.
    void release()
    {
        ASSERT_TRUE(started());
        const QByteArray silence(800, char(0x80));
        [[maybe_unused]] const ssize_t written = ::write(writer, silence.constData(), size_t(silence.size()));
        ::close(std::exchange(writer, -1));
    }
};

} // namespace

TEST(FFmpegRunAsync, CancellingAStartedRunLetsItFinishWithItsResult)
{
    for (const bool probe : {false, true}) {
        SCOPED_TRACE(probe ? "ffprobe" : "ffmpeg");
        ScratchDir dir;
        GatedRun run(dir, 0);
        run.probe = probe;
        run.start();
        // The cancellation must come after the start; a run that still waits for its permit
        // behaves differently, as the next test shows.
        ASSERT_TRUE(pumpUntil([&] { return run.started(); }));
        run.token.cancel();
        // The runner looks at a cancellation it was given every 50 ms; well past that the child
        // still waits for its input.
        EXPECT_FALSE(pumpUntil([&] { return run.finished; }, std::chrono::milliseconds(400)));
        run.release();
        ASSERT_TRUE(pumpUntil([&] { return run.finished; }));
        // Cancelling does not end a child that is already running, nor does it turn its result
        // into a cancellation: the run ends normally once its input does.
        EXPECT_FALSE(run.cancelled) << "the running child was ended";
        // The text after << is evaluated only when the check fails, that is, when there is an
        // error to describe.
        EXPECT_FALSE(run.error) << run.error->description().toStdString();
    }
    EXPECT_EQ(FFmpegService::permitLimiter().activeCount(), 0);
    EXPECT_EQ(TerminalService::asyncExecutionLimiter().activeCount(), 0);
}

TEST(FFmpegRunAsync, FifthRunWaitsWhileBlockingRunsStart)
{
    ScratchDir dir;
    FIFOPermitLimiter &ffmpegPermits = FFmpegService::permitLimiter();
    FIFOPermitLimiter &processPermits = TerminalService::asyncExecutionLimiter();
    // The limiter is shared with the other tests, and the exact counts below hold only if it
    // starts empty.
    ASSERT_EQ(ffmpegPermits.activeCount(), 0);

    // Each run is held by pointer because its coroutine keeps a reference to it; growing a vector
    // of plain objects would move them.
    std::vector<std::unique_ptr<GatedRun>> runs;
    for (int i = 0; i < 6; ++i) {
        runs.push_back(std::make_unique<GatedRun>(dir, i));
        runs.back()->start();
    }
    // Waits for actual readers on the first four FIFOs, so the counts are taken while four
    // children are surely running.
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(runs.begin(), runs.begin() + 4, [](auto &r) { return r->started(); }); }));
    EXPECT_EQ(ffmpegPermits.activeCount(), 4);
    // Six runs against four permits leave two in the queue, runs 4 and 5.
    EXPECT_EQ(ffmpegPermits.queuedCount(), 2);
    // The waiting runs hold no process permit.
    EXPECT_EQ(processPermits.activeCount(), 4);

    // Blocking runs take no permit: one starts and ends while four asynchronous runs hold theirs.
    const TerminalProcessResult blocking =
        FFmpegService::run({"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=16x16:duration=0.1", "-f", "null", "-"});
    EXPECT_EQ(blocking.exitCode, 0);
    pumpPending();
    // The end of the blocking run must not let a waiter in, as it held no permit that could be
    // passed on.
    EXPECT_FALSE(runs[4]->started());

    // A waiter that is cancelled leaves at once, holding nothing; the sixth takes the next permit.
    runs[4]->token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return runs[4]->finished; }));
    EXPECT_TRUE(runs[4]->cancelled);
    runs[0]->release();
    // Run 0 gives back its permit, and run 5 gets it because run 4 has already left the queue in
    // front of it.
    ASSERT_TRUE(pumpUntil([&] { return runs[5]->started(); }));
    ASSERT_TRUE(pumpUntil([&] { return runs[0]->finished; }));
    EXPECT_FALSE(runs[0]->error) << runs[0]->error->description().toStdString();
    // No child ever opened this FIFO: the cancelled waiter did not start, even after a permit
    // became free.
    EXPECT_FALSE(runs[4]->started());

    // Run 4 is left out: its FIFO has no reader, so release() would fail its assertion.
    for (int i : {1, 2, 3, 5})
        runs[i]->release();
    ASSERT_TRUE(pumpUntil([&] { return std::all_of(runs.begin(), runs.end(), [](auto &r) { return r->finished; }); }));
    // Finished, cancelled while waiting or started late, no run may leave a permit behind in
    // either limiter.
    EXPECT_EQ(ffmpegPermits.activeCount(), 0);
    EXPECT_EQ(processPermits.activeCount(), 0);
}
