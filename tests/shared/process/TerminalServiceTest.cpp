/*
 * Runs real system programs through TerminalService and checks the output, errors, time limits and
 * cancellation that a caller sees. Small shell scripts play the child; where timing matters,
 * parent and child signal each other through files in a scratch folder. The synchronous tests
 * block the test thread until the run ends, while the asynchronous ones start a coroutine and turn
 * the event loop until its outcome is set. Upper time bounds stay below the scripts' 30-second
 * sleeps, so a run that merely waits for its child to finish fails the test.
 */
#include "shared/process/TerminalService.h"

#include "platform/foundation/CancelledError.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/MediaToolRun.h"
#include "tests/shared/process/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace quorvel;
using quorvel::testing::pumpPending;
using quorvel::testing::pumpUntil;
using quorvel::testing::ScratchDir;

namespace {

TerminalRunOptions withArgs(QStringList arguments)
{
    TerminalRunOptions options;
    options.arguments = std::move(arguments);
    return options;
}

// The extra "sh" fills $0 of the script, so the first positional argument arrives as $1. Passing
// values this way keeps them out of the script text, where they would need quoting.
TerminalRunOptions shellScript(const QString &script, QStringList positional = {})
{
    return withArgs(QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + positional);
}

// Returns nullopt when the call succeeds. Exceptions of another kind pass through and fail the
// test.
template <typename Call>
std::optional<TerminalServiceError> errorOf(Call &&call)
{
    try {
        call();
    } catch (const TerminalServiceError &error) {
        return error;
    }
    return std::nullopt;
}

QString writeScript(const ScratchDir &dir, const QString &name, const QByteArray &body, bool executable = true)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\n" + body);
    file.close();
    // Without this step the file exists but cannot be run, which is the state the
    // executableMissing test needs.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

} // namespace

TEST(TerminalService, DisplayCommandLine)
{
    // An argument is quoted when it contains a space or is empty, since an empty one would
    // otherwise vanish from the text.
    EXPECT_EQ(TerminalService::displayCommandLine("/bin/tool", {"a b", "", "plain"}),
              QStringLiteral("/bin/tool \"a b\" \"\" plain"));
    // Inner quotes are escaped just in the argument that is quoted for its spaces. A quote or a
    // tab with no space beside it is shown unchanged.
    EXPECT_EQ(TerminalService::displayCommandLine("/bin/tool", {"say \"hi\" now", "q\"t", "tab\there"}),
              QStringLiteral("/bin/tool \"say \\\"hi\\\" now\" q\"t tab\there"));
    EXPECT_EQ(TerminalService::displayCommandLine("/bin/tool", {}), QStringLiteral("/bin/tool"));
}

TEST(TerminalService, ErrorDescriptions)
{
    EXPECT_EQ(TerminalServiceError::executableMissing("/x", QStringLiteral("/x a")).errorDescription(),
              QStringLiteral("Executable not found or not runnable at path: /x\nCommand: /x a"));
    // Without a command the description ends after the message, with no empty Command line.
    EXPECT_EQ(TerminalServiceError::spawnFailed("boom", std::nullopt).errorDescription(),
              QStringLiteral("Failed to launch process: boom"));
    // The tool's error text is appended as it came, including its final line break.
    EXPECT_EQ(TerminalServiceError::nonZeroExit(3, "oops\n", std::nullopt).errorDescription(),
              QStringLiteral("Process exited with code 3. oops\n"));
    EXPECT_EQ(TerminalServiceError::timedOut(30, std::nullopt).errorDescription(),
              QStringLiteral("Process timed out after 30.0 seconds."));
    EXPECT_EQ(TerminalServiceError::timedOut(2.5, QStringLiteral("/bin/x")).errorDescription(),
              QStringLiteral("Process timed out after 2.5 seconds.\nCommand: /bin/x"));
}

TEST(TerminalService, CommandTextRunsInALoginShell)
{
    // The quotes, the pipe and the redirection work because the whole text is handed to a shell.
    const auto result = TerminalService::run(QStringLiteral("printf 'hello world' | tr a-z A-Z; echo err >&2"));
    EXPECT_EQ(result.stdout, QStringLiteral("HELLO WORLD"));
    EXPECT_EQ(result.stderr, QStringLiteral("err\n"));
    EXPECT_EQ(result.exitCode, 0);
}

TEST(TerminalService, CommandWithArgumentsIsTakenWhole)
{
    // A bare name goes through /usr/bin/env; an absolute path runs directly with its argument.
    EXPECT_EQ(TerminalService::run(QStringLiteral("printf"), withArgs({"%s|", "a b"})).stdout, QStringLiteral("a b|"));
    // Both spaces survive, so no shell split the argument and joined it again.
    EXPECT_EQ(TerminalService::run(QStringLiteral("/bin/echo"), withArgs({"a  b"})).stdout, QStringLiteral("a  b\n"));
    // Shell syntax in an argument stays text.
    EXPECT_EQ(TerminalService::run(QStringLiteral("/bin/echo"), withArgs({"$(id); ls"})).stdout,
              QStringLiteral("$(id); ls\n"));

    // The program name contains a space. It comes back whole in text(), so it was not split into a
    // command and an argument.
    const auto missing = errorOf([] { TerminalService::run(QStringLiteral("/no such/tool"), withArgs({"x"})); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), TerminalServiceError::Case::executableMissing);
    EXPECT_EQ(missing->text(), QStringLiteral("/no such/tool"));
}

TEST(TerminalService, ExecutableMissingForAbsentOrNonExecutableFiles)
{
    ScratchDir dir;
    const QString plain = writeScript(dir, "plain.sh", "exit 0\n", false);
    // Three different reasons why a path cannot be run: nothing there, no execute permission, and
    // a folder. The folder matters because its execute bits are normally set, so looking at
    // permissions alone would accept it.
    for (const QString &path : {dir.filePath("absent"), plain, dir.path()}) {
        const auto error = errorOf([&] { TerminalService::runExecutablePath(path, withArgs({"a b"})); });
        ASSERT_TRUE(error) << path.toStdString();
        EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::executableMissing);
        EXPECT_TRUE(error->errorDescription().endsWith(QStringLiteral("\nCommand: ") + path + QStringLiteral(" \"a b\"")));
    }
}

TEST(TerminalService, NonZeroExitCarriesStatusAndStandardError)
{
    // The script writes to both streams, but the error carries standard error alone.
    const auto error = errorOf([] { TerminalService::runExecutablePath("/bin/sh", shellScript("echo out; echo word >&2; exit 3")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::nonZeroExit);
    EXPECT_EQ(error->status(), 3);
    EXPECT_EQ(error->standardError(), QStringLiteral("word\n"));
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("Process exited with code 3. word")));
    EXPECT_TRUE(error->command()->startsWith(QStringLiteral("/bin/sh -c ")));
}

TEST(TerminalService, ChildEndedBySignalReportsTheSignalNumber)
{
    // In a shell, $$ is its own process id, so the child kills itself and has no exit code to
    // report.
    const auto error = errorOf([] { TerminalService::runExecutablePath("/bin/sh", shellScript("kill -KILL $$")); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::nonZeroExit);
    // The status is the bare signal number, 9 for SIGKILL, and not the 128 + 9 = 137 that shells
    // use.
    EXPECT_EQ(error->status(), SIGKILL);
}

TEST(TerminalService, InvalidUtf8OutputBecomesEmptyText)
{
    struct Case {
        const char *name;
        const char *printed; // printf's format: octal escapes are bytes
        QString stdout;
    };
    // Decoding is all or nothing: one bad byte drops the valid "ok" before it too. The euro sign
    // takes three bytes in UTF-8, so stopping after the second leaves a broken sequence. Standard
    // error is decoded separately and keeps its text in each case.
    const Case cases[] = {
        {"invalid byte", "ok\\377", QString()},
        {"sequence cut short at the end", "ok\\342\\202", QString()},
        {"whole euro sign", "ok\\342\\202\\254", QStringLiteral("ok\u20AC")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The doubled backslashes reach the shell as single ones, and the single quotes keep it
        // from touching them, so that printf turns the octal escapes into bytes.
        const auto result = TerminalService::runExecutablePath(
            "/bin/sh", shellScript(QStringLiteral("printf '%1'; printf 'fine' >&2").arg(QLatin1String(c.printed))));
        EXPECT_EQ(result.stdout, c.stdout);
        EXPECT_EQ(result.stderr, QStringLiteral("fine"));
    }
}

TEST(TerminalService, StandardInput)
{
    // No input and empty input both read end of file at once.
    EXPECT_EQ(TerminalService::runExecutablePath("/bin/cat").stdout, QString());
    // This input is present but empty, which is not the same option value as no input at all.
    TerminalRunOptions empty;
    empty.input = QString();
    EXPECT_EQ(TerminalService::runExecutablePath("/bin/cat", empty).stdout, QString());

    // Far beyond the pipe buffer in both directions: written after the spawn, no deadlock.
    TerminalRunOptions large;
    // cat writes back while it reads. If the run sent all 3 MiB before reading any output, both
    // pipes would fill up and both sides would wait for each other. The é takes two bytes in
    // UTF-8, so a mix-up of characters and bytes would show as well.
    large.input = QString(3 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("é\n");
    large.timeout = 60;
    const auto result = TerminalService::runExecutablePath("/bin/cat", large);
    EXPECT_EQ(result.stdout.size(), large.input->size());
    EXPECT_EQ(result.stdout, *large.input);
}

TEST(TerminalService, EnvironmentOverridesAndWorkingDirectory)
{
    ScratchDir dir;
    writeScript(dir, "quorvel-probe-tool", "printf 'found:%s' \"$1\"\n");
    TerminalRunOptions options = withArgs({"x"});
    // The override replaces PATH and does not extend it, so the child finds nothing outside the
    // scratch folder. The script still works because its interpreter has an absolute path and
    // printf is built into the shell.
    options.environment.insert("PATH", dir.path());
    // /usr/bin/env searches the child's PATH, which the override replaced.
    EXPECT_EQ(TerminalService::run("quorvel-probe-tool", options).stdout, QStringLiteral("found:x"));

    // Set in the test process itself to show that overrides are added to the inherited
    // environment. It is removed at the end so that later tests do not inherit it.
    qputenv("QUORVEL_TEST_INHERITED", "inherited");
    TerminalRunOptions env = shellScript("printf '%s/%s/%s' \"$QUORVEL_TEST_INHERITED\" \"$SECRET_TOKEN\" \"$PWD\"");
    env.environment.insert("SECRET_TOKEN", "s3cr3t");
    env.workingDirectory = dir.path();
    // The expected folder is canonical because a shell whose inherited PWD is out of date asks the
    // system for its directory, and that answer has symbolic links resolved.
    EXPECT_EQ(TerminalService::runExecutablePath("/bin/sh", env).stdout,
              QStringLiteral("inherited/s3cr3t/") + QFileInfo(dir.path()).canonicalFilePath());
    qunsetenv("QUORVEL_TEST_INHERITED");
}

TEST(TerminalService, OverrideNamesThatWouldSetAnotherVariableAreRefused)
{
    struct Case {
        const char *name;
        QString key;
    };
    // The system takes each variable as one "name=value" string ended by a NUL. The first key
    // would give "QUORVEL_TEST_TARGET=injected=value" and so set the target to "injected=value";
    // the third would be cut off right after the target's name.
    const Case cases[] = {
        {"equals sign", QStringLiteral("QUORVEL_TEST_TARGET=injected")},
        {"empty", QString()},
        {"NUL", QStringLiteral("QUORVEL_TEST_TARGET") + QChar(0) + QStringLiteral("tail")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TerminalRunOptions options = shellScript("printf '%s' \"$QUORVEL_TEST_TARGET\"");
        options.environment.insert(c.key, "value");
        const auto error = errorOf([&] { TerminalService::runExecutablePath("/bin/sh", options); });
        ASSERT_TRUE(error.has_value()) << "the child ran with QUORVEL_TEST_TARGET set from another override";
        // The refusal is reported as a failed launch, so callers need no extra error case for it.
        EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::spawnFailed);
        EXPECT_TRUE(error->description().startsWith(QStringLiteral("Failed to launch process: Invalid environment variable name")))
            << error->description().toStdString();
    }
}

TEST(TerminalService, TimeoutEscalatesToSigkillForAChildIgnoringSigterm)
{
    // The empty trap makes the shell ignore SIGTERM, and the endless loop keeps it from ending by
    // itself, so SIGKILL is what stops it.
    TerminalRunOptions options = shellScript("trap '' TERM; echo started; while :; do sleep 0.05; done");
    options.timeout = 1.0;
    const auto start = std::chrono::steady_clock::now();
    const auto error = errorOf([&] { TerminalService::runExecutablePath("/bin/sh", options); });
    // Taken directly after the run. The lower bound below leaves 2.9 - 1.0 = 1.9 seconds for the
    // grace period after the deadline.
    const double elapsed = secondsSince(start);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::timedOut);
    EXPECT_EQ(error->timeoutSeconds(), 1.0);
    EXPECT_TRUE(error->errorDescription().startsWith(QStringLiteral("Process timed out after 1.0 seconds.")));
    EXPECT_GE(elapsed, 2.9); // the deadline, then the full SIGTERM grace before SIGKILL
    EXPECT_LT(elapsed, 20.0);
}

TEST(TerminalService, ZeroTimeoutEndsARunningChildAtOnce)
{
    // Zero and negative limits count as already expired and do not mean "no limit"; a run without
    // a limit leaves the option unset.
    for (double timeout : {0.0, -1.0}) {
        TerminalRunOptions options = shellScript("sleep 30");
        options.timeout = timeout;
        const auto start = std::chrono::steady_clock::now();
        const auto error = errorOf([&] { TerminalService::runExecutablePath("/bin/sh", options); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::timedOut);
        EXPECT_LT(secondsSince(start), 20.0);
    }
}

TEST(TerminalService, CancellationEndsTheChildsTreeAndThrowsCancelled)
{
    // Cancelling has to work both when a deadline is set and when the wait has none.
    for (const std::optional<double> timeout : {std::optional<double>(), std::optional<double>(60.0)}) {
        SCOPED_TRACE(timeout ? "with a timeout" : "without a timeout");
        ScratchDir dir;
        // The grandchild replaces itself with sleep through exec, so the pid it wrote down stays
        // the pid of the process that lives on.
        const QString pidFile = dir.filePath("grandchild.pid");
        // A grandchild in the child's tree that writes its pid, then waits.
        TerminalRunOptions options = shellScript("sh -c 'echo $$ > \"$1\"; exec sleep 30' sh \"$1\" & wait", {pidFile});
        options.timeout = timeout;
        CancellationToken token;
        options.cancellation = token;
        // The run blocks this thread, so the cancel has to come from another one. It waits for a
        // file with content, not just for the file, because the shell creates it before the pid is
        // written.
        std::thread canceller([&] {
            while (!QFileInfo(pidFile).size())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            token.cancel();
        });
        const auto start = std::chrono::steady_clock::now();
        // The check is not fatal on purpose: leaving the test here with the thread still joinable
        // would end the whole program.
        EXPECT_THROW(TerminalService::runExecutablePath("/bin/sh", options), CancelledError);
        canceller.join();
        EXPECT_LT(secondsSince(start), 20.0);
        QFile file(pidFile);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const pid_t grandchild = file.readAll().trimmed().toInt();
        // Text that is not a number parses as 0, and kill() treats 0 as the caller's own process
        // group.
        ASSERT_GT(grandchild, 1);
        // Signal 0 delivers nothing and just tells whether the process exists. The check is
        // repeated because an ended process can still be found until its new parent has reaped it.
        EXPECT_TRUE(quorvel::testing::eventually([&] { return ::kill(grandchild, 0) != 0; }));
    }
    // A token cancelled before the start also throws, although the script would have succeeded at
    // once.
    CancellationToken cancelled;
    cancelled.cancel();
    TerminalRunOptions options = shellScript("exit 0");
    options.cancellation = cancelled;
    EXPECT_THROW(TerminalService::runExecutablePath("/bin/sh", options), CancelledError);
}

TEST(TerminalService, DescendantHoldingThePipesDoesNotHoldATimedOutRun)
{
    ScratchDir dir;
    const QString pidFile = dir.filePath("escaped.pid");
    // A grandchild in a session of its own, re-parented away from the child: outside both the
    // child's tree and its group, it keeps the output pipes open after the kill.
    TerminalRunOptions options =
        shellScript("(setsid sh -c 'echo $$ > \"$1\"; exec sleep 30' sh \"$1\" &); sleep 30", {pidFile});
    // After the kill the pipes have no end of file until the escaped process ends about 30 seconds
    // later. The run has to stop reading before that, which the 20-second bound below checks.
    options.timeout = 0.5;
    const auto start = std::chrono::steady_clock::now();
    const auto error = errorOf([&] { TerminalService::runExecutablePath("/bin/sh", options); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::timedOut);
    EXPECT_LT(secondsSince(start), 20.0);

    QFile file(pidFile);
    // Cleanup only, so a missing file is no failure: the time limit may strike before the pid is
    // written.
    if (file.open(QIODevice::ReadOnly)) {
        const pid_t escaped = file.readAll().trimmed().toInt();
        // An empty file parses as 0, and kill(0, SIGKILL) would hit the test's own process group.
        if (escaped > 1)
            ::kill(escaped, SIGKILL);
    }
}

// A time-out ends the child's process group and nothing more: a grandchild in the group that
// ignores SIGTERM, or one in a session of its own, is still running when the run returns. Each
// grandchild waits for the file "go", which the test writes once the run is over, and answers
// with the file "alive".
TEST(TerminalService, TimeoutSignalsTheChildsGroupOnly)
{
    // Each launch line is placed into the script below and starts the same waiter in a different
    // relation to the child.
    const struct {
        const char *name;
        const char *launch;
    } cases[] = {
        // Forked while the child ignores SIGTERM, so it ignores it from its first instruction;
        // the child itself ends on SIGTERM.
        {"in the group, ignoring SIGTERM", "trap '' TERM; sh -c \"$waiter\" sh \"$1\" >/dev/null 2>&1 & trap - TERM"},
        {"in a session of its own", "setsid sh -c \"$waiter\" sh \"$1\" >/dev/null 2>&1 &"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScratchDir dir;
        // The waiter text is in single quotes, so $$ and $1 are expanded by the grandchild and not
        // by the child. The child goes on to its long sleep once the pid file has content, which
        // means the grandchild is already running its script by then.
        const QString script = QStringLiteral(
                                   "waiter='echo $$ > \"$1/pid\"; while [ ! -e \"$1/go\" ]; do sleep 0.02; done; : > \"$1/alive\"'\n"
                                   "%1\n"
                                   "while [ ! -s \"$1/pid\" ]; do sleep 0.01; done\n"
                                   "sleep 30")
                                   .arg(QLatin1String(testCase.launch));
        TerminalRunOptions options = shellScript(script, {dir.path()});
        options.timeout = 1.0;
        const auto error = errorOf([&] { TerminalService::runExecutablePath("/bin/sh", options); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), TerminalServiceError::Case::timedOut);

        // Creating the empty file is the whole signal; the temporary QFile closes it at the end of
        // the statement.
        QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
        EXPECT_TRUE(quorvel::testing::eventually([&] { return QFileInfo::exists(dir.filePath("alive")); }))
            << "the grandchild was ended with the child";
        QFile pid(dir.filePath("pid"));
        if (pid.open(QIODevice::ReadOnly)) {
            // A grandchild that has answered ends by itself. This is for one that is still polling
            // for the file.
            if (const pid_t waiter = pid.readAll().trimmed().toInt(); waiter > 1)
                ::kill(waiter, SIGKILL);
        }
    }
}

TEST(TerminalService, BackgroundWaitOnTheMainThreadKeepsEventsFlowing)
{
    bool delivered = false;
    // A timer of zero fires as soon as the event loop turns. Nothing in this test turns it except
    // the wait inside the run, so delivered stays false if that wait blocks the thread.
    QTimer::singleShot(0, [&] { delivered = true; });
    TerminalRunOptions options = shellScript("sleep 0.3");
    options.runInBackground = true;
    TerminalService::runExecutablePath("/bin/sh", options);
    EXPECT_TRUE(delivered);
}

namespace {

enum class AsyncOutcome { pending, succeeded, failed, cancelled };

// Holds one asynchronous run and what came of it. The coroutine keeps a reference to this object,
// so it must stay at the same address until the outcome is no longer pending.
struct AsyncRun {
    AsyncOutcome outcome = AsyncOutcome::pending;
    std::optional<TerminalProcessResult> result;
    std::optional<TerminalServiceError> error;
    CancellationToken token;
    QCoro::Task<void> task;

    void start(QString path, TerminalRunOptions options)
    {
        // The lambda captures nothing and gets its data as parameters. Captures would live in the
        // lambda object, which is gone after this statement, while parameters are kept in the
        // coroutine's own frame.
        task = [](AsyncRun &run, QString path, TerminalRunOptions options) -> QCoro::Task<void> {
            try {
                // Both the call and the co_await are inside the try, so an error is recorded
                // whichever of them throws it.
                auto running = TerminalService::runExecutablePathAsync(path, options, run.token);
                TerminalProcessResult result = co_await std::move(running);
                // The result is stored before the outcome, because the tests wait for the outcome
                // and then read the result. The error below follows the same order.
                run.result = result;
                run.outcome = AsyncOutcome::succeeded;
            } catch (const TerminalServiceError &error) {
                run.error = error;
                run.outcome = AsyncOutcome::failed;
            } catch (const CancelledError &) {
                run.outcome = AsyncOutcome::cancelled;
            }
        }(*this, std::move(path), std::move(options));
    }
};

} // namespace

TEST(TerminalServiceAsync, ResultsAndErrorsReachTheCaller)
{
    AsyncRun ok;
    ok.start("/bin/sh", shellScript("printf async"));
    AsyncRun failing;
    failing.start("/bin/sh", shellScript("exit 4"));
    // The coroutines need the event loop to resume, so the test turns it until both have ended.
    // One failing run must not disturb the other.
    ASSERT_TRUE(pumpUntil([&] { return ok.outcome != AsyncOutcome::pending && failing.outcome != AsyncOutcome::pending; }));
    EXPECT_EQ(ok.outcome, AsyncOutcome::succeeded);
    EXPECT_EQ(ok.result->stdout, QStringLiteral("async"));
    EXPECT_EQ(failing.outcome, AsyncOutcome::failed);
    EXPECT_EQ(failing.error->status(), 4);
    // The count is polled because a finished outcome does not by itself show that the permit has
    // been returned.
    EXPECT_TRUE(pumpUntil([] { return TerminalService::asyncExecutionLimiter().activeCount() == 0; }));
}

TEST(TerminalServiceAsync, SeventeenthRunWaitsForAPermit)
{
    ScratchDir dir;
    // Each child marks that it started, then runs until its own release file appears.
    const QString script = QStringLiteral("touch \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.02; done");
    const auto startedFile = [&](int i) { return dir.filePath(QStringLiteral("started-%1").arg(i)); };
    const auto releaseFile = [&](int i) { return dir.filePath(QStringLiteral("release-%1").arg(i)); };
    const auto release = [&](int i) { QFile(releaseFile(i)).open(QIODevice::WriteOnly); };
    const auto optionsFor = [&](int i) {
        TerminalRunOptions options = shellScript(script, {startedFile(i), releaseFile(i)});
        options.timeout = 60;
        return options;
    };
    // The limiter is shared by the asynchronous runs of the whole process. It has to be idle here,
    // or the counts of 16 and 2 below would include runs from elsewhere.
    FIFOPermitLimiter &limiter = TerminalService::asyncExecutionLimiter();
    ASSERT_EQ(limiter.activeCount(), 0);

    // Each run sits behind a pointer, so growing the vector moves the pointers and not the objects
    // that the coroutines refer to.
    std::vector<std::unique_ptr<AsyncRun>> runs;
    // Eighteen runs fill the 16 permits and leave two waiting. Counted from zero, index 16 is the
    // seventeenth run and index 17 the eighteenth.
    for (int i = 0; i < 18; ++i) {
        runs.push_back(std::make_unique<AsyncRun>());
        runs.back()->start("/bin/sh", optionsFor(i));
    }
    // Waiting for the files shows that 16 children are really running at once, beyond what the
    // limiter's count says.
    ASSERT_TRUE(pumpUntil([&] {
        for (int i = 0; i < 16; ++i) {
            if (!QFile::exists(startedFile(i)))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(limiter.activeCount(), 16);
    EXPECT_EQ(limiter.queuedCount(), 2);

    // The 17th is cancelled while it waits: it fails at once and starts no child.
    runs[16]->token.cancel();
    ASSERT_TRUE(pumpUntil([&] { return runs[16]->outcome == AsyncOutcome::cancelled; }));
    // The 18th starts when the first has finished.
    release(0);
    // The first run's permit goes to index 17, because the cancelled run at index 16 has left the
    // queue.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(startedFile(17)); }));
    EXPECT_EQ(runs[0]->outcome, AsyncOutcome::succeeded);
    EXPECT_FALSE(QFile::exists(startedFile(16)));

    // Every child needs its file, or it would run on until its 60-second limit. The one for index
    // 16 has no reader.
    for (int i = 1; i < 18; ++i)
        release(i);
    ASSERT_TRUE(pumpUntil([&] {
        return std::all_of(runs.begin(), runs.end(), [](const auto &run) { return run->outcome != AsyncOutcome::pending; });
    }));
    // Checked again now that permits have become free, to show that the cancelled run was not
    // started late.
    EXPECT_FALSE(QFile::exists(startedFile(16)));
    EXPECT_EQ(limiter.activeCount(), 0);
}
