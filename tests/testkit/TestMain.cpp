// Entry point of every test executable: isolates the process from the real home folder
// before anything reads the environment, then runs GoogleTest inside a Qt event loop.

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskScope.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::string makeIsolatedHome()
{
    std::string base = "/tmp";
    if (const char *tmp = std::getenv("TMPDIR"); tmp && *tmp)
        base = tmp;
    std::string pattern = base + "/quorvel-test-home-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// The runtime folder of the test's sockets: "run" in the home when a socket name fits below it,
// else a folder of its own in the short runtime folder under /tmp (a long $TMPDIR).
std::string makeRuntimeFolder(const std::string &home)
{
    const std::string inHome = home + "/run";
    if (qsizetype(inHome.size()) + 1 + quorvel::Paths::socketNameAllowance <= quorvel::Paths::maximumSocketPathBytes)
        return inHome;
    return quorvel::Paths::makeSocketScratchDirectory(QStringLiteral("test")).toStdString();
}

void isolateEnvironment(const std::string &home, const std::string &runtime)
{
    const std::string dirs[][2] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/.config"},
        {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},
        {"XDG_STATE_HOME", "/.local/state"},
        {"TMPDIR", "/tmp"},
    };
    for (const auto &entry : dirs) {
        const std::string path = home + entry[1];
        QDir().mkpath(QString::fromStdString(path));
        setenv(entry[0].c_str(), path.c_str(), 1);
    }
    QDir().mkpath(QString::fromStdString(runtime));
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    QFile::setPermissions(QString::fromStdString(runtime),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    unsetenv("QUORVEL_XPC_DIR");
    unsetenv("XDG_VIDEOS_DIR");
}

// The folders of this test process, removed when it exits rather than when main returns: the
// application object's end and the process-lifetime services after it still write there (a last
// log line, the device identifier it records, the service registry's lock file), and a removal
// before them would leave a new home behind in TMPDIR. A forked child that exits is not the
// process that made them.
struct TestFolders {
    pid_t owner = 0;
    std::string home;
    std::string runtime;
};
TestFolders testFolders;

void removeTestFolders()
{
    if (::getpid() != testFolders.owner || std::getenv("QUORVEL_KEEP_TEST_HOME"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(testFolders.runtime, ignored);
    std::filesystem::remove_all(testFolders.home, ignored);
}

// Work the tests handed on past its waiters ends before the process does, within a bound. Its end
// queues the resumption of whoever still waits on it (a frame whose caller dropped its task, a
// child of a process-lifetime owner), so the loop goes on until a few rounds in a row have found
// nothing handed on and no blocking work running: those resumptions run too, no frame is left
// suspended at exit, and no worker thread is still running (a scan a test started and left, say)
// while the process's statics are destroyed under it.
void drainHandedOnWork()
{
    constexpr int quietRoundsWanted = 8;
    int quietRounds = 0;
    const auto idle = [] {
        return quorvel::handedOnWorkRunning() == 0 && quorvel::BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0))
               && quorvel::BlockingExecutor::utility().waitUntilIdle(std::chrono::milliseconds(0));
    };
    quorvel::testing::processEventsUntil(
        [&] {
            quietRounds = idle() ? quietRounds + 1 : 0;
            return quietRounds >= quietRoundsWanted;
        },
        std::chrono::seconds(20));
}

// Whether every test that ran skipped itself (GTEST_SKIP) and none failed: CTest then hears the
// skip from the exit code, never from text a test printed (a child's own "[  SKIPPED ]" line in a
// failure's output would otherwise turn the failure into a skip).
bool skippedByItsOwnDecision(int result)
{
    const ::testing::UnitTest &run = *::testing::UnitTest::GetInstance();
    return result == 0 && run.Passed() && run.skipped_test_count() > 0 && run.successful_test_count() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string home = makeIsolatedHome();
    const std::string runtime = makeRuntimeFolder(home);
    testFolders = {::getpid(), home, runtime};
    std::atexit(removeTestFolders);
    isolateEnvironment(home, runtime);
    const auto app = quorvel::testing::makeTestApplication ? quorvel::testing::makeTestApplication(argc, argv)
                                                          : std::make_unique<QCoreApplication>(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    drainHandedOnWork();
    return skippedByItsOwnDecision(result) ? quorvel::testing::skippedExitCode : result;
}
