/*
 * Runs whole turns of the print runtime against a fake claude executable that a test scripts run
 * by run, then checks the events, the error, the recorded arguments and which runs took place. A
 * test writes its script, builds a runtime, starts it, sends one message and drains the event
 * stream until it ends. The shared sign-in presenter is process-wide state, so the tests that
 * install one take it out again. The last test calls the sign-in text check directly, with no
 * process.
 */
#include "final-cut-agent/turns/FCPClaudeCodePrintRuntime.h"

#include "ClaudeCodeTurnFixture.h"
#include "platform/foundation/CancelledError.h"
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/StandardErrorCapture.h"

#include <chrono>
#include <csignal>

namespace quorvel {
namespace {

using quorvel::testing::drain;

class CountingPresenter final : public ClaudeCodeLoginTerminalPresenter {
public:
    void presentLogin(const QString &, const std::optional<QString> &, const QString &, const QString &, const QString &,
                      bool) override
    {
        ++presented;
    }
    std::atomic<int> presented = 0;
};

class FCPClaudeCodePrintRuntimeTest : public quorvel::testing::ClaudeCodeTurnFixture {
protected:
    // The blank model and the padded, capitalised effort are the inputs that the argument checks
    // trace. The idle limit of 300 seconds stays out of the way of ordinary turns; the tests of
    // silence pass one second.
    std::shared_ptr<FCPClaudeCodePrintRuntime> makeRuntime(std::chrono::seconds idleTimeout = std::chrono::seconds(300))
    {
        FCPClaudeCodePrintRuntime::Configuration configuration;
        configuration.workspacePath = workspace;
        configuration.localAPIPort = 19876;
        configuration.localAPISecret = QStringLiteral("SECRET");
        configuration.draftSessionID = QStringLiteral("fcp-claude-X");
        configuration.model = QStringLiteral("   ");
        configuration.reasoningEffort = QStringLiteral(" Quick");
        configuration.idleTimeout = idleTimeout;
        configuration.locateClaude = [] { return std::optional<QString>(quorvel::testing::fakePath(QStringLiteral("claude"))); };
        return FCPClaudeCodePrintRuntime::create(std::move(configuration));
    }

    // Blocks until the stream ends, so the result holds the turn's events together with the error
    // that ended it, null after success. Tests that cancel do these steps themselves.
    quorvel::testing::Drained<AgentEvent> turn(const std::shared_ptr<FCPClaudeCodePrintRuntime> &runtime)
    {
        runtime->start();
        FCPClaudeCodePrintRuntime::EventStream events;
        runtime->sendMessage(QStringLiteral("go"), events.sender());
        return drain(events);
    }

    static bool hasStatus(const QList<AgentEvent> &events, const QString &text)
    {
        for (const AgentEvent &event : events)
            if (const auto *status = std::get_if<AgentEvents::Status>(&event); status && status->status == text)
                return true;
        return false;
    }
};

// In these scripts a line's first word is the instruction: out prints the rest on standard output,
// err prints it on standard error, sleep waits and exit sets the status. S5 is the session a retry
// has to resume.
const QString initLine = QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S5\"}\n");
const QString resultLine = QStringLiteral("out {\"type\":\"result\",\"usage\":{\"input_tokens\":1,\"output_tokens\":1},\"is_error\":false}\n");

// The first run announces session S5 and then sleeps 20 seconds against a limit of one, so the
// runtime gives it up and starts a second run, which answers. The turn succeeds, and no third run
// is made.
TEST_F(FCPClaudeCodePrintRuntimeTest, ASilentRunIsRunOnceMoreWithItsSessionResumed)
{
    script(initLine + QStringLiteral("sleep 20\n"), 1);
    script(resultLine, 2);
    const auto runtime = makeRuntime(std::chrono::seconds(1));
    const auto result = turn(runtime);
    EXPECT_FALSE(result.error) << qPrintable(errorText(result.error));
    EXPECT_TRUE(hasStatus(result.elements, QStringLiteral("Claude went quiet; retrying…")));
    const QStringList second = recorded(QStringLiteral("argv"), 2);
    EXPECT_EQ(second.mid(second.size() - 4), (QStringList{"--resume", "S5", "--", "go"}));
    const QStringList first = recorded(QStringLiteral("argv"), 1);
    EXPECT_FALSE(first.contains(QStringLiteral("--model")));
    EXPECT_FALSE(first.contains(QStringLiteral("--resume")));
    // The configured " Quick" reaches the tool as low: padding and case are ignored and the name
    // is mapped. Taking two elements from the flag's index checks that the value directly follows
    // it.
    EXPECT_EQ(first.mid(first.indexOf(QStringLiteral("--effort")), 2), (QStringList{"--effort", "low"}));
    EXPECT_FALSE(ran(3));
}

// What silence means depends on whether a result has been seen. After a result the turn is
// complete, so the quiet process is neither retried nor reported; without one the turn gets a
// second run, and a second silence is an error.
TEST_F(FCPClaudeCodePrintRuntimeTest, SilenceAfterTheResultIsAcceptedAndSilenceTwiceFails)
{
    struct Case {
        const char *name;
        QString firstRun;
        QString secondRun;
        QString error;
        bool secondRan;
    };
    const Case cases[] = {
        {"result then silence", initLine + resultLine + QStringLiteral("sleep 20\n"), QString(), QString(), false},
        {"silent twice", initLine + QStringLiteral("sleep 20\n"), QStringLiteral("sleep 20\n"),
         QStringLiteral("Claude Code produced no output for 5 minutes and was force-terminated."), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the records of the previous case, so that ran(2) speaks for this case alone.
        QDir(recordDir).removeRecursively();
        script(c.firstRun, 1);
        script(c.secondRun, 2);
        const auto result = turn(makeRuntime(std::chrono::seconds(1)));
        EXPECT_EQ(result.error ? errorText(result.error) : QString(), c.error);
        EXPECT_EQ(ran(2), c.secondRan);
    }
}

TEST_F(FCPClaudeCodePrintRuntimeTest, ASignInFailureAsksForTheSignInTerminalOnce)
{
    const auto presenter = std::make_shared<CountingPresenter>();
    ClaudeCodeLoginTerminalPresenter::setShared(presenter);
    script(QStringLiteral("err Not logged in. Please run /login\nexit 1\n"));
    const auto result = turn(makeRuntime());
    EXPECT_EQ(errorText(result.error), QStringLiteral("claude exited with status 1. Not logged in. Please run /login"));
    // The request may arrive after the stream has ended, so events are processed until it does.
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return presenter->presented == 1; }));
    ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
}

// Claude Code reports a missing sign-in only in its result event, with standard error empty: the
// failure then gives that event's words, the line the chat showed, never the stream-json it
// printed last. It refuses root on standard error before any event.
TEST_F(FCPClaudeCodePrintRuntimeTest, FailedRunsNameTheirCauseInTheToolsOwnWords)
{
    struct Case {
        const char *name;
        QString script;
        QString start;
        QString cause;
        int logins;
    };
    const Case cases[] = {
        {"signed out", "signedout S1\n", "claude exited with status 1. Not logged in \u00b7 Please run /login", {}, 1},
        {"sign-in asked for on standard output only", "out Invalid API key \u00b7 Please run /login\nexit 1\n",
         "claude exited with status 1. Invalid API key \u00b7 Please run /login", {}, 1},
        {"credit exhausted, told in the result only", "init S1\nresult S1 true Credit balance is too low\nexit 1\n",
         "claude exited with status 1. Credit balance is too low", {}, 0},
        {"root refused", "rootrefusal\n",
         "claude exited with status 1. --dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons",
         {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto presenter = std::make_shared<CountingPresenter>();
        ClaudeCodeLoginTerminalPresenter::setShared(presenter);
        script(c.script);
        const auto result = turn(makeRuntime());
        const QString error = errorText(result.error);
        EXPECT_TRUE(error.startsWith(c.start)) << error.toStdString();
        // With no cause given the whole error has to equal start, which rules out trailing
        // stream-json that the prefix check alone would let through.
        EXPECT_TRUE(c.cause.isEmpty() ? error == c.start : error.contains(c.cause)) << error.toStdString();
        // When no request is expected this waits out its two seconds, giving an unwanted one time
        // to show. Its result is ignored because the count below decides.
        quorvel::testing::processEventsUntil([&] { return presenter->presented > 0; }, std::chrono::seconds(2));
        EXPECT_EQ(presenter->presented, c.logins);
        ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
    }
}

// The background agent keeps what Claude Code says on its standard error to the turn: its pipe
// readers and their watchdog write nothing to the agent's log.
TEST_F(FCPClaudeCodePrintRuntimeTest, ThePipeReadersWriteNoLogLines)
{
    script(initLine + QStringLiteral("err some diagnostics here\n") + resultLine);
    quorvel::testing::Drained<AgentEvent> result;
    QByteArray written;
    {
        const quorvel::testing::ScopedProcessRole agent(ProcessRole::backgroundAgent);
        written = quorvel::testing::standardErrorDuring([&] {
            result = turn(makeRuntime());
            // Queued log lines have to be written while standard error is still captured, or the
            // checks below would miss them.
            LoggingService::drain();
        });
    }
    EXPECT_FALSE(result.error) << qPrintable(errorText(result.error));
    EXPECT_TRUE(ran(1));
    EXPECT_FALSE(written.contains("stderr: some diagnostics here")) << written.toStdString();
    EXPECT_FALSE(written.contains("forcePipeCloseAfterExit")) << written.toStdString();
}

// The cancel comes before there is a stream, so the runtime has to remember it: the later send
// ends with CancelledError and no process is launched.
TEST_F(FCPClaudeCodePrintRuntimeTest, ACancelBeforeTheStreamEndsItAtOnce)
{
    const auto runtime = makeRuntime();
    runtime->start();
    runtime->cancel();
    FCPClaudeCodePrintRuntime::EventStream events;
    runtime->sendMessage(QStringLiteral("go"), events.sender());
    const auto result = drain(events);
    ASSERT_TRUE(result.error);
    EXPECT_THROW(std::rethrow_exception(result.error), CancelledError);
    EXPECT_FALSE(ran(1));
}

// A descendant that left the turn's process tree keeps writing to standard error: a cancelled
// turn lets go of its pipes at once, not after the grace a finished run gets.
TEST_F(FCPClaudeCodePrintRuntimeTest, ACancelLetsGoOfPipesAnEscapedDescendantKeepsWriting)
{
    const QString pidFile = scratch.filePath(QStringLiteral("descendant.pid"));
    // setsid puts the loop in a session of its own, out of reach of a signal to the turn's process
    // group, while it still holds the inherited standard error. The single quotes make $$ expand
    // in the inner shell, so the file holds the loop's own pid.
    script(initLine
           + QStringLiteral("shell setsid sh -c 'echo $$ > \"%1\"; while :; do echo tick >&2; sleep 0.5; done' &\n"
                            "sleep 30\n")
                 .arg(pidFile));
    const auto runtime = makeRuntime();
    runtime->start();
    FCPClaudeCodePrintRuntime::EventStream events;
    runtime->sendMessage(QStringLiteral("go"), events.sender());
    pid_t descendant = 0;
    // Kills the endless loop however the test leaves, a failed ASSERT included. It refers to the
    // variable because the pid isn't known yet, and the guard matters: kill with 0 would signal
    // the test's own process group.
    const struct Reaped {
        pid_t &pid;
        ~Reaped() { if (pid > 0) ::kill(pid, SIGKILL); }
    } reaped{descendant};
    descendant = quorvel::testing::awaitPidFile(pidFile);
    ASSERT_GT(descendant, 0);
    const auto cancelled = std::chrono::steady_clock::now();
    runtime->cancel();
    const auto result = drain(events);
    // Ten seconds is well under the script's 30-second sleep, so a pass can't come from the script
    // running out.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10));
    ASSERT_TRUE(result.error);
    EXPECT_THROW(std::rethrow_exception(result.error), CancelledError);
}

// A status code or a word such as authorization isn't enough by itself: "API Error: 401 nope" is
// no sign-in failure, while a 401 with "invalid authentication credentials" is one.
TEST(FCPClaudeCodePrintRuntimeSignInTest, SignInDetectionNeedsAGateWordAndAPhrase)
{
    struct Case {
        const char *name;
        QString text;
        bool signIn;
    };
    const Case cases[] = {
        {"phrase with gate word", QStringLiteral("Invalid API key · Please run /login"), true},
        {"401 without a gate word", QStringLiteral("API Error: 401 nope"), false},
        {"401 with credentials", QStringLiteral("API Error: 401 {\"message\":\"invalid authentication credentials\"}"), true},
        {"gate word alone", QStringLiteral("authorization header rejected"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCPClaudeCodePrintRuntime::looksLikeAuthFailure(c.text), c.signIn);
    }
}

} // namespace
} // namespace quorvel
