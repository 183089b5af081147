// The pseudo-terminal runtime's stop over real parts: a terminal pair, a child process, an
// output watcher and a transcript tailer.

#include "final-cut-agent/turns/FCPClaudeCodePTYRuntime.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/SpawnOptions.h"
#include "shared/agents/SessionJSONLTailer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace quorvel {
namespace {

using Reason = SessionJSONLTailer::StopReason;

FCPClaudeCodePTYRuntime makeRuntime(const QString &workspace)
{
    return FCPClaudeCodePTYRuntime(workspace, QUrl(QStringLiteral("https://backend.example.test")), 19876,
                                   QStringLiteral("SECRET"));
}

std::shared_ptr<ChildProcess> spawn(const QString &program, const QStringList &arguments)
{
    SpawnOptions options;
    options.program = program;
    options.arguments = arguments;
    return std::shared_ptr<ChildProcess>(ChildProcess::spawn(options));
}

TEST(FCPClaudeCodePTYRuntime, StopWithNothingRunningOrAnExitedChildOnlyEmptiesTheSlots)
{
    testing::ScratchDir scratch;
    auto fresh = makeRuntime(scratch.path());
    fresh.stop();
    fresh.stop();
    EXPECT_EQ(fresh.masterFD(), -1);

    // A child that has already exited is not signalled again: its exit stays a plain exit.
    const auto exited = spawn(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")});
    ASSERT_EQ(exited->waitForExit().code, 4);
    auto runtime = makeRuntime(scratch.path());
    runtime.adoptTerminal(-1, exited, nullptr);
    runtime.stop();
    EXPECT_TRUE(exited->exitStatus()->isExit());
    EXPECT_EQ(exited.use_count(), 1);
}

TEST(FCPClaudeCodePTYRuntime, StopEndsTheTaskTheReadersTheChildAndTheTerminalOnce)
{
    testing::ScratchDir scratch;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);

    const auto claude = spawn(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    auto watcher = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    const QPointer<QSocketNotifier> watching = watcher.get();
    CancellationToken sendTask;
    const QString transcript = scratch.filePath(QStringLiteral("session.jsonl"));
    QFile(transcript).open(QIODevice::WriteOnly);
    std::atomic<int> stopReason{-1};
    const auto tailer = std::make_shared<SessionJSONLTailer>(
        transcript, SessionJSONLTailer::Configuration{}, [](const QString &) {},
        [&stopReason](Reason reason, int) { stopReason = int(reason); });
    tailer->start(true);

    auto runtime = makeRuntime(scratch.path());
    runtime.adoptTerminal(master, claude, std::move(watcher));
    runtime.adoptTurn(sendTask, tailer);
    runtime.stop();

    EXPECT_TRUE(sendTask.isCancelled());
    EXPECT_TRUE(watching.isNull());
    EXPECT_EQ(runtime.masterFD(), -1);
    const ExitStatus status = claude->waitForExit();
    EXPECT_TRUE(status.isSignal());
    EXPECT_EQ(status.code, SIGTERM);
    EXPECT_TRUE(testing::eventually([&] { return stopReason == int(Reason::explicitStop); }));
    // The terminal's other side sees the hang-up of a closed master.
    pollfd hangUp{terminal, POLLIN, 0};
    ASSERT_EQ(::poll(&hangUp, 1, 0), 1);
    EXPECT_TRUE(hangUp.revents & POLLHUP);

    runtime.stop();
    EXPECT_EQ(runtime.masterFD(), -1);
    EXPECT_EQ(claude.use_count(), 1);
    ::close(terminal);
}

} // namespace
} // namespace quorvel
