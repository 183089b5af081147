#include "platform/process/ChildProcess.h"
#include "platform/process/ChildrenEndedAtExit.h"
#include "platform/sandbox/Sandbox.h"

#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// A parent of its own, forked from the test: it starts `sleep 30` through the spawn layer with
// `options`, writes the child's number to the test and waits to be killed. Returns both numbers.
std::pair<pid_t, pid_t> startParent(SpawnOptions options)
{
    int report[2];
    if (::pipe(report) != 0)
        return {-1, -1};
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::close(report[0]);
        options.program = QStringLiteral("/bin/sleep");
        options.arguments = {QStringLiteral("30")};
        options.standardOutput = StdioMode::null;
        options.standardError = StdioMode::null;
        try {
            const std::unique_ptr<ChildProcess> child = ChildProcess::spawn(options);
            const pid_t pid = child->pid();
            if (::write(report[1], &pid, sizeof pid) != ssize_t(sizeof pid))
                ::_exit(1);
            for (;;)
                ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(report[1]);
    pid_t child = -1;
    if (parent < 0 || ::read(report[0], &child, sizeof child) != ssize_t(sizeof child))
        child = -1;
    ::close(report[0]);
    return {parent, child};
}

// How the orphan ended: by the signal it was sent on its parent's death, or by the SIGKILL the
// test sends when it still runs after 10 s.
int endingSignal(pid_t orphan)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(orphan, &status, WNOHANG);
        if (got == orphan)
            return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        if (got < 0)
            return -1;
        if (std::chrono::steady_clock::now() > deadline)
            ::kill(orphan, SIGKILL);
        std::this_thread::sleep_for(5ms);
    }
}

// Whether the orphan ended within 10 s by itself; one still running then is killed.
bool endsByItself(pid_t orphan)
{
    const bool ended = quorvel::testing::eventually([&] {
        int status = 0;
        return ::waitpid(orphan, &status, WNOHANG) != 0;
    });
    if (!ended) {
        ::kill(orphan, SIGKILL);
        ::waitpid(orphan, nullptr, 0);
    }
    return ended;
}

// A child asked to end with its parent ends when the parent is killed outright, whether it starts
// plainly or in a sandbox; one not asked outlives it. The test takes the orphans in (a subreaper)
// to see how they end.
TEST(ParentDeathSignal, TheChildEndsWhenItsParentIsKilled)
{
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const struct {
        const char *name;
        int parentDeathSignal;
        bool sandboxed;
        int expected;
    } cases[] = {
        {"not asked", 0, false, SIGKILL},
        {"asked", SIGTERM, false, SIGTERM},
        {"asked, another signal", SIGHUP, false, SIGHUP},
        {"asked, in a sandbox", SIGTERM, true, SIGTERM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.parentDeathSignal = c.parentDeathSignal;
        if (c.sandboxed)
            options.sandbox = Sandbox::prepare({.openFiles = 256});
        const auto [parent, child] = startParent(options);
        ASSERT_GT(parent, 0);
        ASSERT_GT(child, 0);
        ::kill(parent, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(parent, &status, 0), parent);
        // Whatever the kernel sends on the parent's death is sent by now: one still running is
        // ended here, so that it ends by SIGKILL.
        if (c.parentDeathSignal == 0) {
            EXPECT_EQ(::kill(child, 0), 0);
            ::kill(child, SIGKILL);
        }
        EXPECT_EQ(endingSignal(child), c.expected);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A child whose group ends with its parent, started from a thread that ended long before, ends
// with the parent killed outright, and so does what it started in a session of its own (as the
// agents' shell tools do). The test takes the orphans in (a subreaper) to see how they end.
TEST(ParentDeathSignal, AChildAndWhatItStartedEndWithTheParentWhicheverThreadStartedIt)
{
    quorvel::testing::ScratchDir folder;
    const QString escaped = folder.filePath("escaped.pid");
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::close(report[0]);
        pid_t pid = -1;
        std::thread starter([&] {
            SpawnOptions options;
            options.program = QStringLiteral("/bin/sh");
            options.arguments = {QStringLiteral("-c"),
                                 QStringLiteral("setsid /bin/sleep 30 & echo $! > '%1.part' && mv '%1.part' '%1'; wait").arg(escaped)};
            options.standardOutput = StdioMode::null;
            options.standardError = StdioMode::null;
            options.groupEndedOnExit = true;
            try {
                pid = ChildProcess::spawn(options).release()->pid();
            } catch (...) {
            }
        });
        starter.join();
        if (::write(report[1], &pid, sizeof pid) != ssize_t(sizeof pid))
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t child = -1;
    ASSERT_EQ(::read(report[0], &child, sizeof child), ssize_t(sizeof child));
    ::close(report[0]);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(quorvel::testing::eventually([&] { return QFile::exists(escaped); }));
    QFile file(escaped);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = pid_t(file.readAll().trimmed().toInt());
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::kill(child, 0), 0);

    ::kill(parent, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(parent, &status, 0), parent);
    EXPECT_TRUE(endsByItself(child));
    EXPECT_TRUE(endsByItself(grandchild)) << "what the child started in a session of its own outlived the parent";
    // The parent's guard, ours now too, ends once its work is done.
    quorvel::testing::eventually([] {
        int ended = 0;
        return ::waitpid(-1, &ended, WNOHANG) < 0;
    });
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A child asked to end with its parent that cannot start is an error, as any other.
TEST(ParentDeathSignal, AChildThatCannotStartIsAnError)
{
    quorvel::testing::ScratchDir folder;
    QFile text(folder.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no program\n");
    text.close();
    const struct {
        const char *name;
        QString program;
        QString workingDirectory;
    } cases[] = {
        {"a missing program", QStringLiteral("/nonexistent/tool"), {}},
        {"a file that is no program", folder.filePath("notes.txt"), {}},
        {"a missing working folder", QStringLiteral("/bin/true"), folder.filePath("missing")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.program = c.program;
        options.workingDirectory = c.workingDirectory;
        options.parentDeathSignal = SIGTERM;
        EXPECT_THROW(ChildProcess::spawn(options), std::exception);
    }
}

} // namespace

namespace {

// The guard among the children of `parent`, by the name it gives itself; -1 when there is none.
pid_t guardOf(pid_t parent)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.contains("(quorvel-guard)"))
            continue;
        if (line.mid(close + 2).split(' ').value(1).toInt() == parent)
            return pid;
    }
    return -1;
}

// The kilobytes of `pid`'s memory that are its alone and written.
qint64 privateDirtyKilobytes(pid_t pid)
{
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : rollup.readAll().split('\n'))
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The bytes this process holds allocated, as its allocator counts them.
std::size_t allocatedBytes()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

} // namespace

// Between its fork and its program a child runs what this process's fork handlers run there,
// while children that end with this process are held: none of it frees (or allocates) memory.
// Another thread may have held the allocator's lock at the fork, and the child would stand
// there for ever, before its program, its launch waiting with it (as it did under the
// sanitizers, whose allocator a fork copies locked).
TEST(ParentDeathSignal, AForkedChildFreesNothingBeforeItsProgram)
{
    std::vector<std::unique_ptr<ChildProcess>> held;
    for (int i = 0; i < 8; ++i) {
        SpawnOptions options;
        options.program = QStringLiteral("/bin/sleep");
        options.arguments = {QStringLiteral("30")};
        options.groupEndedOnExit = true;
        held.push_back(ChildProcess::spawn(options));
    }
    const std::size_t before = allocatedBytes();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(allocatedBytes() == before ? 0 : 1);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fork's handlers changed what the child holds allocated";
    for (const auto &each : held)
        each->terminateTree(1s);
}

// A program that starts its guard first and grows afterwards (200 MB written, its first guarded
// child started, the 200 MB written again) leaves its guard small: the guard holds no copy of
// what the program wrote since.
TEST(ParentDeathSignal, TheGuardStaysSmallWhileTheProgramGrows)
{
    constexpr std::size_t grown = 200u << 20;
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::close(report[0]);
        ChildrenEndedAtExit::startGuard();
        void *memory = ::mmap(nullptr, grown, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            ::_exit(1);
        std::memset(memory, 1, grown);
        SpawnOptions options;
        options.program = QStringLiteral("/bin/sleep");
        options.arguments = {QStringLiteral("30")};
        options.standardOutput = StdioMode::null;
        options.standardError = StdioMode::null;
        options.groupEndedOnExit = true;
        try {
            ChildProcess::spawn(options).release();
        } catch (...) {
            ::_exit(1);
        }
        std::memset(memory, 2, grown);
        const char done = 1;
        if (::write(report[1], &done, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    char done = 0;
    ASSERT_EQ(::read(report[0], &done, 1), 1);
    ::close(report[0]);
    const pid_t guard = guardOf(parent);
    EXPECT_GT(guard, 0);
    const qint64 kept = guard > 0 ? privateDirtyKilobytes(guard) : -1;
    ::kill(parent, SIGKILL);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    EXPECT_GE(kept, 0);
    EXPECT_LT(kept, qint64(grown >> 10) / 4) << "the guard keeps a copy of what the program wrote since it started";
}
