/*
 * Runs the installer's shell helpers through a real bash and checks what they return, report and
 * log. One helper passes output lines to a callback and throws an InstallError on failure or
 * timeout; the other captures standard output and returns nothing when cancelled. The tests share
 * the SHELL variable and the claude file in the home folder, so the fixture sets or cleans up
 * both.
 */
#include "shared/agents/ClaudeCodeInstaller.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/systemlog/SystemLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace quorvel;
namespace Installer = quorvel::ClaudeCodeInstaller;

namespace {

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The helpers are steered to a known shell through SHELL, so the test machine's own choice
        // is kept for TearDown.
        savedShell = qgetenv("SHELL");
        qputenv("SHELL", "/bin/bash");
    }
    void TearDown() override
    {
        qputenv("SHELL", savedShell);
        // The locate test first expects to find no executable, so one left behind would break its
        // next run.
        QFile::remove(Installer::userLocalClaudePath());
    }
    QByteArray savedShell;
};

} // namespace

TEST_F(InstallerTest, LocatesTheUserLocalExecutableThroughTheLoginShell)
{
    EXPECT_FALSE(Installer::locateClaudeBinary().has_value());
    const QString path = Installer::userLocalClaudePath();
    EXPECT_EQ(path, PlatformPaths::homeDirectory() + "/.local/bin/claude");
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // The owner's execute bit is what turns the written file into a program the shell can find.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Installer::locateClaudeBinary(), path);
    // The shell joins 'it', "'" and 's' into it's. The captured text keeps its final newline.
    EXPECT_EQ(Installer::captureStdoutInLoginShell("echo 'it'\"'\"'s'"), QStringLiteral("it's\n"));
    // A single quote cannot stand inside single quotes, so the quoting closes, adds the quote in
    // double quotes and opens again.
    EXPECT_EQ(Installer::shellQuoted("a'b"), QStringLiteral("'a'\"'\"'b'"));
}

TEST_F(InstallerTest, FailedInstallRunKeepsItsLastTwelveLinesAndTimesOut)
{
    QStringList progress;
    try {
        // The error keeps the last 12 of 30 lines, so it starts at 30 - 12 + 1 = 19, while the
        // callback still receives all 30.
        Installer::runInLoginShell("for i in $(seq 1 30); do echo line$i; done; exit 3",
                                   [&](const QString &line) { progress.append(line); });
        ADD_FAILURE();
    } catch (const Installer::InstallError &error) {
        EXPECT_EQ(error.kind(), Installer::InstallError::Case::npmInstallFailed);
        EXPECT_TRUE(error.description().startsWith("npm install failed (exit 3). line19 | line20 | "));
        EXPECT_TRUE(error.description().endsWith(" | line30"));
    }
    EXPECT_EQ(progress.size(), 30);

    const auto started = std::chrono::steady_clock::now();
    try {
        // An empty callback is accepted. The limit of 0.3 seconds stops the long sleep, and the
        // error keeps the output produced before it.
        Installer::runInLoginShell("echo fetching; sleep 30", {}, 0.3);
        ADD_FAILURE();
    } catch (const Installer::InstallError &error) {
        EXPECT_EQ(error.description(), "npm install failed (exit 124). It did not finish within 0.3 seconds and was stopped. | fetching");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(InstallerTest, ProgressArrivesOneLineAtATimeInEachStreamsOrder)
{
    // Counts the callbacks running at this moment; a value above 1 means that two overlapped. The
    // lists have no lock and rely on that never happening.
    std::atomic<int> inside{0};
    bool overlapped = false;
    QStringList out;
    QStringList err;
    Installer::runInLoginShell(
        "for i in $(seq 1 1500); do echo out$i; echo err$i >&2; done",
        [&](const QString &line) {
            if (++inside > 1)
                overlapped = true;
            (line.startsWith("out") ? out : err).append(line);
            --inside;
        });
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(out.size(), 1500);
    ASSERT_EQ(err.size(), 1500);
    // Order is checked within each stream only; how the two streams interleave is left open.
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(out[i], QStringLiteral("out%1").arg(i + 1));
        ASSERT_EQ(err[i], QStringLiteral("err%1").arg(i + 1));
    }
}

TEST_F(InstallerTest, ACancelledProbeEndsItsShellAtOnce)
{
    CancellationToken cancellation;
    // The thread cancels its own copy of the token, which works because copies share one state.
    std::thread canceller([cancellation]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancellation.cancel();
    });
    std::mutex linesMutex;
    QStringList lines;
    SystemLog::setObserver([&](const QString &line) {
        std::lock_guard lock(linesMutex);
        lines.append(line);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Installer::captureStdoutInLoginShell("sleep 8; echo late", cancellation), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    canceller.join();
    // The observer refers to local variables, so it is detached before they go and before the
    // lines are read without the lock.
    SystemLog::setObserver({});
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("[BoundedSubprocess] forceTerminateTree: Claude Code login-shell install probe (cancelled) pid "));
    })) << "the log names the cancelled probe: " << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Installer::locateClaudeBinary(cancellation), std::nullopt) << "a cancelled token starts no probe";
}
