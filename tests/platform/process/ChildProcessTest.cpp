/*
 * Runs real programs through ChildProcess::spawn and checks what comes back: output, exit status,
 * the errors thrown and the state the child starts in. Shell scripts go through spawnShell, and
 * collect gathers their output under a deadline before the test asks for the exit status. Facts
 * the class does not report itself are read from outside, through ProcessTable, getsid and /proc.
 * Two tests change state of the whole test process, its standard error or its signal settings, and
 * put it back before they end.
 */
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"
#include "platform/process/ProcessTable.h"
#include "platform/sandbox/Sandbox.h"

#include "tests/testkit/FileContents.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<ChildProcess> spawnShell(const QString &script, StdioMode input = StdioMode::null)
{
    SpawnOptions options;
    options.program = QStringLiteral("sh");
    options.arguments = {QStringLiteral("-c"), script};
    options.standardInput = input;
    return ChildProcess::spawn(options);
}

// The deadline is a point in time, 10 s from the call, so a child that hangs ends the wait instead
// of holding up the whole run.
ChildProcess::Output collect(ChildProcess &child, const QByteArray &input = {})
{
    return child.communicate(input, ChildProcess::Clock::now() + 10s);
}

// The key includes its colon, as in "SigIgn:", and what follows it comes back trimmed. The result
// is empty when the process has no readable status file or no line starts with the key.
QByteArray statusLine(pid_t pid, const char *key)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed();
    }
    return {};
}

} // namespace

TEST(ChildProcess, RunsProgramWithArgumentsAndCollectsBothStreams)
{
    auto child = spawnShell(QStringLiteral("echo out; echo oops >&2; exit 3"));
    const auto output = collect(*child);
    EXPECT_FALSE(output.timedOut);
    EXPECT_EQ(output.standardOutput, "out\n");
    EXPECT_EQ(output.standardError, "oops\n");
    EXPECT_EQ(child->waitForExit(), ExitStatus::exited(3));

    SpawnOptions options;
    options.program = QStringLiteral("printf");
    // No shell stands between spawn and the program, so the space, $HOME and the backticks must
    // arrive untouched. printf repeats its format for each further argument, which gives one
    // bracketed group per argument and shows where they were split.
    options.arguments = {QStringLiteral("[%s]"), QStringLiteral("a b"), QStringLiteral("$HOME;`x`")};
    auto printf = ChildProcess::spawn(options);
    EXPECT_EQ(collect(*printf).standardOutput, "[a b][$HOME;`x`]");
    EXPECT_TRUE(printf->waitForExit().succeeded());
}

TEST(ChildProcess, FeedsStandardInput)
{
    auto child = spawnShell(QStringLiteral("tr a-z A-Z"), StdioMode::pipe);
    // 200000 bytes are more than a Linux pipe holds by default (65536), so communicate has to read
    // while it still writes. Writing everything first would leave tr blocked on its full output
    // and the test blocked on tr's input. tr also ends only once its input is closed.
    QByteArray input(200000, 'q');
    const auto output = collect(*child, input);
    EXPECT_EQ(output.standardOutput, QByteArray(200000, 'Q'));
    EXPECT_TRUE(child->waitForExit().succeeded());
}

TEST(ChildProcess, UsesExplicitEnvironmentAndWorkingDirectory)
{
    quorvel::testing::ScratchDir scratch;
    SpawnOptions options;
    options.program = QStringLiteral("/bin/sh");
    // pwd runs first so that the folder is the first line of the output. The shell sets PWD
    // itself, so that variable is filtered out and says nothing about what was passed on.
    options.arguments = {QStringLiteral("-c"), QStringLiteral("pwd; env | grep -v '^PWD=' | sort")};
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ONLY_THIS"), QStringLiteral("yes"));
    options.environment = environment;
    options.workingDirectory = scratch.path();
    auto child = ChildProcess::spawn(options);
    const QByteArray output = collect(*child).standardOutput;
    // dash may add SHLVL or OLDPWD of its own; the inherited environment must not show up.
    EXPECT_TRUE(output.startsWith(QDir(scratch.path()).canonicalPath().toUtf8() + "\n")) << output.constData();
    EXPECT_TRUE(output.contains("ONLY_THIS=yes\n"));
    EXPECT_FALSE(output.contains("HOME=")) << output.constData();
}

TEST(ChildProcess, ReportsMissingProgramAndFailedStart)
{
    SpawnOptions missing;
    missing.program = QStringLiteral("quorvel-no-such-program");
    try {
        ChildProcess::spawn(missing);
        FAIL() << "expected ProcessError";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error.kind(), ProcessError::Case::programNotFound);
        EXPECT_EQ(error.description(), QStringLiteral("Program not found: quorvel-no-such-program"));
    }

    SpawnOptions badDirectory;
    // The program itself exists, so the missing working folder is what makes the start fail, and
    // the kind must differ from programNotFound.
    badDirectory.program = QStringLiteral("true");
    badDirectory.workingDirectory = QStringLiteral("/nonexistent/quorvel");
    try {
        ChildProcess::spawn(badDirectory);
        FAIL() << "expected ProcessError";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error.kind(), ProcessError::Case::spawnFailed);
    }
}

// However a child starts, and whether or not its program runs, nothing reaches this process's own
// standard error, which the child shares until its exec: a program whose callers read its
// standard error (an exporter's, say) says there only what it means to.
TEST(ChildProcess, StartingAChildWritesNothingOnThisProcesssStandardError)
{
    // What a runtime has to say it says once in a process, so this runs where no child has started.
    if (!quorvel::testing::inFreshProcess())
        return;
    quorvel::testing::ScratchDir scratch;
    const struct {
        const char *name;
        int parentDeathSignal;
        bool sandboxed;
        bool startable;
    } cases[] = {
        {"plain", 0, false, true},
        {"ending with its parent", SIGTERM, false, true},
        {"ending with its parent, its program not runnable", SIGTERM, false, false},
        {"in a sandbox", 0, true, true},
        {"in a sandbox, its program not runnable", 0, true, false},
    };
    const QString capturedPath = scratch.filePath("stderr.txt");
    const int captured = ::open(QFile::encodeName(capturedPath).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(captured, 0);
    // The lowest free number from 3 up is taken, so the saved copy cannot land on a standard
    // descriptor, and close-on-exec keeps it out of the programs started below.
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(saved, 0);
    // dup2 does not carry close-on-exec over, so descriptor 2 stays open in the children across
    // their exec. From here to the restoring dup2 the checks are EXPECT ones, because a failing
    // ASSERT would return with standard error still redirected.
    ASSERT_EQ(::dup2(captured, STDERR_FILENO), STDERR_FILENO);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        // A folder is no program the exec can run.
        options.program = c.startable ? QStringLiteral("/bin/true") : scratch.path();
        options.parentDeathSignal = c.parentDeathSignal;
        if (c.sandboxed)
            options.sandbox = Sandbox::prepare({.openFiles = 256});
        if (c.startable)
            EXPECT_TRUE(ChildProcess::spawn(options)->waitForExit().succeeded());
        else
            EXPECT_THROW(ChildProcess::spawn(options), ProcessError);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(captured);
    // The fallback text is not empty, so a capture file that cannot be read fails here instead of
    // passing for silence.
    EXPECT_EQ(quorvel::testing::fileText(capturedPath, QStringLiteral("(unreadable)")).toStdString(), "");
}

// Sets up three things that a plain fork and exec would hand on: an open descriptor, an ignored
// signal and a blocked one. The child must show none of them.
TEST(ChildProcess, StartsCleanGroupLeaderWithoutInheritedDescriptorsOrSignals)
{
    const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 3);
    // An ignored signal stays ignored across exec, while a handler would be reset to the default,
    // so SIG_IGN is the setting that could reach the new program.
    auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    sigset_t blockTerm, previousMask;
    sigemptyset(&blockTerm);
    sigaddset(&blockTerm, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blockTerm, &previousMask);

    SpawnOptions options;
    options.program = QStringLiteral("sleep");
    options.arguments = {QStringLiteral("30")};
    auto child = ChildProcess::spawn(options);

    // Mask and disposition are put back right after the spawn, before an ASSERT can return early
    // and leave them changed for later tests.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    std::signal(SIGPIPE, previousPipe);
    ::close(leaked);

    const auto entry = ProcessTable::entry(child->pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->processGroup, child->pid());
    // Only the standard signals: glibc keeps its two internal real-time signals to itself.
    const auto standardSignals = [&](const char *key) { return statusLine(child->pid(), key).toULongLong(nullptr, 16) & 0x7fffffffULL; };
    // The masks are hexadecimal with signal n at bit n - 1, and 0x7fffffff keeps signals 1 to 31.
    // On common Linux platforms an inherited SIGPIPE (13) would show here as 0x1000, and a blocked
    // SIGUSR1 (10) below as 0x200.
    EXPECT_EQ(standardSignals("SigIgn:"), 0u);
    EXPECT_EQ(standardSignals("SigBlk:"), 0u);
    // The dynamic loader of the new program briefly holds descriptors of its own while it starts,
    // so look until it settles; a descriptor leaked from here would never go away.
    const QStringList standardOnly{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")};
    QStringList descriptors;
    // The list starts empty, so there is at least one look. Up to 300 looks, 10 ms apart, give the
    // loader about 3 s.
    for (int i = 0; i < 300 && descriptors != standardOnly; ++i) {
        if (i)
            ::usleep(10000);
        // Entries here are links whose targets may be no real path, such as a pipe, and QDir lists
        // such links only with the System filter. The names come sorted, so they compare directly
        // with 0, 1, 2.
        descriptors = QDir(QStringLiteral("/proc/%1/fd").arg(child->pid()))
                          .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System);
    }
    EXPECT_EQ(descriptors, standardOnly);
}

TEST(ChildProcess, LeadsASessionOfItsOwnOnlyWhenAsked)
{
    struct Case {
        const char *name;
        bool ownSession;
        int parentDeathSignal;
    };
    // Both settings are crossed, to show that asking for a parent death signal does not change
    // which session the child is in.
    const Case cases[] = {
        {"in this process's session", false, 0},
        {"in this process's session, ended with its parent", false, SIGTERM},
        {"leading its own", true, 0},
        {"leading its own, ended with its parent", true, SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.program = QStringLiteral("sleep");
        options.arguments = {QStringLiteral("30")};
        options.ownSession = c.ownSession;
        options.parentDeathSignal = c.parentDeathSignal;
        auto child = ChildProcess::spawn(options);
        const auto entry = ProcessTable::entry(child->pid());
        ASSERT_TRUE(entry);
        // This holds in all four cases: a session leader also leads its own group, and a child
        // left in this session still gets a group of its own.
        EXPECT_EQ(entry->processGroup, child->pid());
        EXPECT_EQ(::getsid(child->pid()), c.ownSession ? child->pid() : ::getsid(0));
    }
}

TEST(ChildProcess, WaitsWithDeadlineAndTellsSignalFromExit)
{
    // exec puts sleep in the shell's place, so the signal and the exit status below concern sleep
    // itself and no shell in between.
    auto child = spawnShell(QStringLiteral("exec sleep 30"));
    const auto started = ChildProcess::Clock::now();
    EXPECT_FALSE(child->waitForExit(ChildProcess::Clock::now()));  // a zero deadline only looks
    EXPECT_FALSE(child->waitForExit(50ms));
    EXPECT_GE(ChildProcess::Clock::now() - started, 50ms);
    EXPECT_TRUE(child->isRunning());

    EXPECT_TRUE(child->signal(SIGTERM));
    EXPECT_EQ(child->waitForExit(10s), ExitStatus::signalled(SIGTERM));
    EXPECT_FALSE(child->isRunning());
    // An ended child is never signalled again, alone or as a group.
    EXPECT_FALSE(child->signal(SIGTERM));
    // Once a child has been waited for, the system may give its number to another process, which a
    // late signal would hit.
    EXPECT_FALSE(child->signalGroup(SIGTERM));
    EXPECT_EQ(child->exitStatus(), ExitStatus::signalled(SIGTERM));
}

TEST(ChildProcess, DestroyingRunningChildEndsItsGroup)
{
    auto child = spawnShell(QStringLiteral("sleep 30 & exec sleep 30"));
    // The number is copied now because the object is gone after the reset, while the group still
    // has to be looked up.
    const pid_t group = child->pid();
    // Wait for the background sleep to exist so the group has two members.
    for (int i = 0; i < 200; ++i) {
        int members = 0;
        for (const ProcessEntry &entry : ProcessTable::snapshot())
            members += entry.processGroup == group && !entry.isZombie();
        if (members == 2)
            break;
        ::usleep(10000);
    }
    child.reset();
    // Looks for about 2 s, far less than the 30 s the sleeps last, so members that end in this
    // time did not simply run out. Zombies do not count, since an ended orphan may still wait to
    // be reaped.
    for (int i = 0; i < 200; ++i) {
        bool alive = false;
        for (const ProcessEntry &entry : ProcessTable::snapshot())
            alive = alive || (entry.processGroup == group && !entry.isZombie());
        if (!alive)
            return;
        ::usleep(10000);
    }
    FAIL() << "group members survived";
}
