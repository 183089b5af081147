// The editor's Claude Code backend and the background agent's print runtime against the real
// Claude Code command line, which is not signed in here: both must end with the sign-in outcome.
// As root, Claude Code refuses to skip its permission prompts unless the user's environment
// declares a disposable container (IS_SANDBOX=1).
#include "RealClaude.h"

#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"
#include "shared/agents/ClaudeCodeBackend.h"
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/agents/ClaudeCodePTYBackend.h"
#include "shared/config/ErrorText.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"
#include "tests/final-cut-agent/turns/ClaudeCodeTurnFixture.h"
#include "tests/shared/agents/AgentRunTesting.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quorvel::testing {
namespace {

const QString localSecret = QStringLiteral("real-tools-local-secret");
const QString rootRefusal = QStringLiteral(
    "Claude Code refuses to bypass its permission prompts when run as root: run Quorvel as a normal user, or, in a "
    "disposable container only, start it with IS_SANDBOX=1 in its environment.");

// Declares a disposable container in this process's environment, as a user would, or not.
void declareSandbox(bool declared)
{
    declared ? qputenv("IS_SANDBOX", "1") : qunsetenv("IS_SANDBOX");
}

class CountingPresenter final : public ClaudeCodeLoginTerminalPresenter {
public:
    void presentLogin(const QString &claudePath, const std::optional<QString> &, const QString &, const QString &,
                      const QString &, bool) override
    {
        lastPath = claudePath;
        ++presented;
    }
    std::atomic<int> presented = 0;
    QString lastPath;
};

// One unsigned run's outcome, whichever of the two callers ran it.
struct Outcome {
    QString error;
    int signInRequests = 0;
    QString signInPath;
};

class ClaudeCodeRealToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClaudeCodeLoginTerminalPresenter::setShared(presenter);
        StandardDefaults::remove(ClaudeCodeBackend::installSourceKey);
        declareSandbox(false);
    }
    void TearDown() override
    {
        ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
        declareSandbox(false);
    }

    Outcome runBackend(const RealClaude &claude)
    {
        StandardDefaults::setString(ClaudeCodeBackend::binaryPathKey, claude.executable);
        ClaudeCodeBackend backend(QStringLiteral("anthropic/claude-sonnet-4-5"), std::nullopt);
        runTask(backend.start(claude.workspace, std::nullopt));
        const RunOutcome run =
            runTask(collect(backend.sendMessage(QStringLiteral("hello"), backend.currentSessionId().value_or(QString()))));
        return {run.error ? run.error->description() : QString(), presenter->presented, presenter->lastPath};
    }

    Outcome runPrintRuntime(const RealClaude &claude)
    {
        FCPClaudeCodePrintRuntime::Configuration configuration;
        configuration.workspacePath = claude.workspace;
        configuration.localAPIPort = 19876;
        configuration.localAPISecret = localSecret;
        configuration.draftSessionID = QStringLiteral("fcp-claude-real-tools");
        configuration.locateClaude = [path = claude.executable] { return std::optional<QString>(path); };
        const auto runtime = FCPClaudeCodePrintRuntime::create(std::move(configuration));
        runtime->start();
        FCPClaudeCodePrintRuntime::EventStream events;
        runtime->sendMessage(QStringLiteral("hello"), events.sender());
        const Drained<AgentEvent> result = drain(events);
        runtime->cancel();
        // The sign-in request, posted to the main thread before the run fails, has reached it
        // (when there is one), however long a crowded machine takes.
        EXPECT_TRUE(runEventsPostedSoFar(startupWait()));
        return {result.error ? errorText(result.error) : QString(), presenter->presented, presenter->lastPath};
    }

    Outcome run(bool printRuntime, const RealClaude &claude)
    {
        return printRuntime ? runPrintRuntime(claude) : runBackend(claude);
    }

    static bool logMentions(const QString &text)
    {
        QFile log(LoggingService::logFilePath());
        return log.open(QIODevice::ReadOnly) && log.readAll().contains(text.toUtf8());
    }

    std::shared_ptr<CountingPresenter> presenter = std::make_shared<CountingPresenter>();
    ScratchDir scratch;
};

TEST_F(ClaudeCodeRealToolTest, AnUnsignedRunAsANormalUserAsksForTheSignInOnceAndSaysSo)
{
    QString whyNot;
    const auto claude = RealClaude::make(scratch, RealClaude::User::normal, whyNot);
    if (!claude)
        GTEST_SKIP() << whyNot.toStdString();
    struct Case {
        const char *name;
        bool printRuntime;
        QString error;
    };
    const Case cases[] = {
        // The editor's failure carries the exit and standard error; the cause came as the stream's error event.
        {"editor backend", false, QStringLiteral("Failed to send message: claude exited with status 1 after partial response. ")},
        // Standard error is silent: the Final Cut turn gives the words of the stream's error event.
        {"print runtime", true, QStringLiteral("claude exited with status 1. Not logged in \u00b7 Please run /login")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter->presented = 0;
        const Outcome outcome = run(c.printRuntime, *claude);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.signInRequests, 1);
        EXPECT_EQ(outcome.signInPath, claude->executable);
    }
    EXPECT_FALSE(logMentions(localSecret));
}

TEST_F(ClaudeCodeRealToolTest, AsRootTheRunFailsWithTheRootRefusalUnlessItIsADisposableContainer)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "Claude Code refuses only root";
    QString whyNot;
    const auto claude = RealClaude::make(scratch, RealClaude::User::current, whyNot);
    if (!claude)
        GTEST_SKIP() << whyNot.toStdString();
    struct Case {
        const char *name;
        bool printRuntime;
        bool disposableContainer;
        QString error;
        int signInRequests;
    };
    const Case cases[] = {
        {"editor backend", false, false,
         QStringLiteral("Failed to send message: claude exited with status 1. "
                        "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons"),
         0},
        {"print runtime", true, false,
         QStringLiteral("claude exited with status 1. "
                        "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons"),
         0},
        {"editor backend in a container", false, true,
         QStringLiteral("Failed to send message: claude exited with status 1 after partial response. "), 1},
        {"print runtime in a container", true, true, QStringLiteral("claude exited with status 1. Not logged in \u00b7 Please run /login"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        presenter->presented = 0;
        declareSandbox(c.disposableContainer);
        const Outcome outcome = run(c.printRuntime, *claude);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(outcome.signInRequests, c.signInRequests);
    }
}

// The terminal backend types into the real Claude Code, which ends at once here: as root it
// refuses to skip its permission prompts, and as anyone else it cannot reach its service. Why
// is only on the hidden screen; the turn's error must say it.
TEST_F(ClaudeCodeRealToolTest, TheTerminalBackendSaysWhyClaudeCodeEndedBeforeItsSession)
{
    struct Case {
        const char *name;
        RealClaude::User user;
        bool disposableContainer;
        QString expected;
    };
    const QString unreachable = QStringLiteral("Unable to connect to Anthropic services");
    const Case cases[] = {
        {"as root", RealClaude::User::current, false, rootRefusal},
        {"as root in a disposable container", RealClaude::User::current, true, unreachable},
        {"as an unprivileged user", RealClaude::User::normal, false, unreachable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user == RealClaude::User::current && geteuid() != 0)
            continue; // the root cases need root
        ScratchDir own;
        QString whyNot;
        const auto claude = RealClaude::make(own, c.user, whyNot);
        if (!claude)
            GTEST_SKIP() << whyNot.toStdString();
        StandardDefaults::setString(QStringLiteral("dev.claudeCodeBinaryPath"), claude->executable);
        declareSandbox(c.disposableContainer);
        ClaudeCodePTYBackend backend(QStringLiteral("anthropic/claude-sonnet-4-5"), std::nullopt);
        // Claude Code's end shows on its screen only once it has given up on its service: the
        // turn looks for its transcript as long as a real program may take to start here, not the
        // application's 10 s, which a crowded machine outlasts.
        ClaudeCodePTYBackend::Timing timing;
        timing.discoverySeconds = double(startupWait().count());
        backend.setTiming(timing);
        backend.setLaunchSpecMaker([&](AgentLaunchSpec::TerminalModeAgent agent, const QString &folder, const std::optional<QString> &) {
            AgentLaunchSpec spec;
            spec.agent = agent;
            spec.executableName = claude->executable;
            spec.skipFlag = QStringLiteral("--dangerously-skip-permissions");
            spec.shellPath = QStringLiteral("/bin/bash");
            spec.workingDirectory = folder;
            spec.environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                {QStringLiteral("HOME"), isolatedHome()},
                                {QStringLiteral("TERM"), QStringLiteral("xterm-256color")}};
            if (c.disposableContainer)
                spec.environment.insert(QStringLiteral("IS_SANDBOX"), QStringLiteral("1"));
            return spec;
        });
        runTask(backend.start(claude->workspace, std::nullopt));
        const RunOutcome outcome = runTask(collect(backend.sendMessage(QStringLiteral("hello"), QString())));
        runTask(backend.stop());
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->kind(), OpenCodeError::Case::spawnFailed);
        EXPECT_TRUE(outcome.error->message().contains(c.expected)) << outcome.error->description().toStdString();
    }
}

} // namespace
} // namespace quorvel::testing
