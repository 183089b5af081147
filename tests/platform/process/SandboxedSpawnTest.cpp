/*
 * Starts real programs under a Sandbox policy through ChildProcess and checks what the kernel then
 * allows them. In the first test runSandboxed turns a bash script and a policy into an exit code
 * and joined output, and the folders are inspected afterwards from the test process. The second
 * reads a sleeping child's entries under /proc through procLine. The last expects a failed start
 * to surface as an exception from spawn. Sandbox::prepare comes before each spawn, since its
 * result reaches the child through SpawnOptions.
 */
#include "platform/process/ChildProcess.h"
#include "platform/sandbox/Sandbox.h"

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

struct SandboxedRun {
    int exitCode = -1;
    QByteArray output;
};

SandboxedRun runSandboxed(const QString &script, const SandboxPolicy &policy)
{
    SpawnOptions options;
    // Bash rather than sh, because the /dev/tcp and /dev/udp redirections in the cases are a bash
    // feature.
    options.program = QStringLiteral("/bin/bash");
    options.arguments = {QStringLiteral("-c"), script};
    // The tools print their refusals on standard error, and the test searches the joined output
    // for them.
    options.standardError = StdioMode::pipe;
    options.sandbox = Sandbox::prepare(policy);
    const auto child = ChildProcess::spawn(options);
    // The output is drained before the exit is awaited: a child that fills a pipe nobody reads
    // would block and not exit.
    const ChildProcess::Output output = child->communicate({}, ChildProcess::Clock::now() + 10s);
    return {child->waitForExit().code, output.standardOutput + output.standardError};
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Returns the first line that starts with `key`, with each run of blanks or tabs reduced to one
// space, so "NoNewPrivs:\t1" becomes "NoNewPrivs: 1". Without a match, or when the process is
// gone, the result is empty.
QByteArray procLine(pid_t pid, const QString &file, const QByteArray &key)
{
    for (const QByteArray &line : contentOf(QStringLiteral("/proc/%1/%2").arg(pid).arg(file)).split('\n'))
        if (line.startsWith(key))
            return line.simplified();
    return {};
}

// A child in the sandbox reads and writes only where its policy says, opens no TCP socket and
// keeps its limits; outside, the kernel refuses, whatever the program tries.
TEST(SandboxedSpawnTest, TheKernelConfinesWhatTheChildTouches)
{
    if (!Sandbox::confinesFiles())
        GTEST_SKIP() << "no Landlock in this kernel";
    quorvel::testing::ScratchDir readable;
    quorvel::testing::ScratchDir writable;
    quorvel::testing::ScratchDir outside;
    QFile secret(outside.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    QFile shared(readable.filePath("shared.txt"));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write("shared");
    shared.close();
    // The link sits in the writable folder but leads out of it, so the "link/y.txt" case shows
    // that the place a path resolves to decides, not the path as written.
    ASSERT_TRUE(QFile::link(outside.path(), writable.filePath("link")));
    const SandboxPolicy policy{.readable = {readable.path()}, .writable = {writable.path()}};

    const struct {
        const char *name;
        QString script;
        bool succeeds;
    } cases[] = {
        {"a read of the readable folder", "cat '" + readable.filePath("shared.txt") + "'", true},
        {"a write of the writable folder", "echo made > '" + writable.filePath("made.txt") + "'", true},
        {"a read outside", "cat '" + outside.filePath("secret.txt") + "'", false},
        {"a write outside", "echo x > '" + outside.filePath("x.txt") + "'", false},
        {"a write through a link to outside", "echo x > '" + writable.filePath("link/y.txt") + "'", false},
        {"a write of the readable folder", "echo x > '" + readable.filePath("z.txt") + "'", false},
        {"a link made in the writable folder", "ln -s / '" + writable.filePath("root") + "'", false},
        {"a TCP connection", "echo x > /dev/tcp/127.0.0.1/9", false},
        {"a UDP socket", "echo x > /dev/udp/127.0.0.1/9", false},
        {"the home folder", "ls \"$HOME\"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SandboxedRun run = runSandboxed(c.script, policy);
        EXPECT_EQ(run.exitCode == 0, c.succeeds) << run.output.toStdString();
        // The names steer this check: those starting with "a " must also fail with a permission
        // error. Port 9 with no listener would fail as "Connection refused" too, so the exit code
        // alone would not show that the sandbox stopped the connection.
        if (!c.succeeds && QByteArray(c.name).startsWith("a ")) {
            EXPECT_TRUE(run.output.contains("Permission denied") || run.output.contains("Operation not permitted"))
                << run.output.toStdString();
        }
    }
    EXPECT_EQ(contentOf(writable.filePath("made.txt")), "made\n");
    // Neither x.txt nor y.txt, the one tried through the link, may have appeared beside the
    // secret.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"secret.txt"});
    EXPECT_FALSE(QFile::exists(readable.filePath("z.txt")));
}

// No new privileges, the seccomp filter and the limits, read from outside while it runs.
TEST(SandboxedSpawnTest, TheChildRunsWithoutNewPrivilegesAndWithinItsLimits)
{
    SpawnOptions options;
    options.program = QStringLiteral("/bin/sleep");
    options.arguments = {QStringLiteral("30")};
    // The casts make the shifts 64-bit; 4 << 30 does not fit a 32-bit int.
    options.sandbox = Sandbox::prepare({.addressSpaceBytes = qint64(4) << 30, .fileSizeBytes = qint64(1) << 30,
                                        .openFiles = 256, .cpuSeconds = 60});
    const auto child = ChildProcess::spawn(options);
    EXPECT_EQ(procLine(child->pid(), "status", "NoNewPrivs:"), "NoNewPrivs: 1");
    // Mode 2 is the kernel's value for a seccomp filter; 0 would mean none.
    EXPECT_EQ(procLine(child->pid(), "status", "Seccomp:"), "Seccomp: 2");
    EXPECT_EQ(procLine(child->pid(), "limits", "Max open files"), "Max open files 256 256 files");
    // The soft limit is the policy's 60 seconds and the hard one lies 5 above it, whereas the file
    // limits below and above have both values equal.
    EXPECT_EQ(procLine(child->pid(), "limits", "Max cpu time"), "Max cpu time 60 65 seconds");
    EXPECT_EQ(procLine(child->pid(), "limits", "Max file size"), "Max file size 1073741824 1073741824 bytes");
    EXPECT_EQ(procLine(child->pid(), "limits", "Max core file size"), "Max core file size 0 0 bytes");
    child->terminateTree(1s);
}

TEST(SandboxedSpawnTest, AProgramThatCannotStartIsAnError)
{
    SpawnOptions options;
    options.program = QStringLiteral("/nonexistent/tool");
    options.sandbox = Sandbox::prepare({});
    EXPECT_THROW(ChildProcess::spawn(options), std::exception);
    quorvel::testing::ScratchDir folder;
    // The program now exists, which leaves the missing folder as the reason for the second
    // failure.
    options.program = QStringLiteral("/bin/true");
    options.workingDirectory = folder.filePath("missing");
    EXPECT_THROW(ChildProcess::spawn(options), std::exception);
}

} // namespace
