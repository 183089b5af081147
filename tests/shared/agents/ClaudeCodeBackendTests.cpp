/*
 * Runs the backend against a scripted fake claude and checks two sides of each turn: the agent
 * events or error that come back, and what the fake recorded about its launch, such as arguments,
 * environment and folder. A fixture test writes a script, starts the backend on a project folder,
 * then sends a message and drains its stream into an outcome holding events and an optional error.
 * The defaults store and the login presenter are shared by the whole process, so the fixture sets
 * or clears them around each test. The plain tests at the end check rules that need no started
 * backend.
 */
#include "shared/agents/ClaudeCodeBackend.h"

#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "shared/config/StandardDefaults.h"
#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/testkit/FakeClaudeRecording.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <csignal>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using quorvel::testing::attempt;
using quorvel::testing::collect;
using quorvel::testing::RunOutcome;

// Takes the place of the shared login presenter and turns each request into one string, so a test
// can compare or count sign-in requests without opening a terminal. The last three arguments are
// not kept.
class RecordingPresenter : public ClaudeCodeLoginTerminalPresenter {
public:
    void presentLogin(const QString &claudePath, const std::optional<QString> &workingDirectory, const QString &windowTitle,
                      const QString &, const QString &, bool) override
    {
        // A request without a folder leaves the middle field empty, as in "claude||Title", so the
        // other two fields keep their places.
        calls.append(claudePath + QLatin1Char('|') + workingDirectory.value_or(QString()) + QLatin1Char('|') + windowTitle);
    }
    QStringList calls;
};

// Gives each test its own scratch folder, with the project and the fake's records side by side in
// it, so that records never mix with project files.
class ClaudeCodeBackendTest : public ::testing::Test, protected quorvel::testing::FakeClaudeRecording {
protected:
    void SetUp() override
    {
        project = scratch.filePath("project");
        QDir().mkpath(project);
        // The backend finds its executable through this default, so it must be set before a test
        // calls start. StartWithoutExecutableFailsAndKeepsTheFolder removes it again to get the
        // failure.
        StandardDefaults::setString(ClaudeCodeBackend::binaryPathKey, quorvel::testing::fakePath("claude"));
        // The defaults outlive a single test, so an install source left there by earlier code is
        // dropped.
        StandardDefaults::remove(ClaudeCodeBackend::installSourceKey);
        startRecording(scratch.filePath("record"));
    }
    void TearDown() override
    {
        stopRecording();
        // The presenter is held process-wide. Without this reset, a later test's sign-in failure
        // would reach the recorder of a test that has ended.
        ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
    }

    // Sends to whatever session the backend holds now, or to an empty id when it has none, and
    // returns only once the stream has ended. Tests that must act while a run is going call
    // sendMessage themselves and drain the stream later.
    RunOutcome send(ClaudeCodeBackend &backend, const QString &content)
    {
        return quorvel::testing::runTask(collect(backend.sendMessage(content, backend.currentSessionId().value_or(QString()))));
    }

    quorvel::testing::ScratchDir scratch;
    QString project;
};

// One full turn: "out" lines are Claude Code's stream-json output and the "err" line goes to
// standard error. The text arrives twice, first as the deltas "Hi " and "there" and then whole in
// the assistant message with the same id M1, while the tool call appears in the assistant message
// alone. This lets a test see that repeated text is reported once and that nothing else is lost.
const QString turnScript = QStringLiteral(R"(out {"type":"system","subtype":"init","session_id":"S1"}
out {"type":"stream_event","event":{"type":"message_start","message":{"id":"M1"}}}
sleep 0.05
out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi "}}}
out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"there"}}}
out {"type":"assistant","message":{"id":"M1","content":[{"type":"text","text":"Hi there"},{"type":"tool_use","id":"T1","name":"Bash","input":{"command":"ls"}}]}}
out {"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"T1","content":"a.mov"}]}}
out {"type":"result","usage":{"input_tokens":5,"output_tokens":9},"is_error":false}
err a harmless warning
)");

} // namespace

// Follows one conversation over two runs: the first starts under a placeholder id and learns S1
// from the init line, the second must hand S1 back to Claude Code.
TEST_F(ClaudeCodeBackendTest, AMessageComesBackAsOrderedEventsAndTheNextOneResumes)
{
    script(turnScript);
    ClaudeCodeBackend backend(QStringLiteral("anthropic/claude-test"), std::nullopt);
    // The blanks and the newline around the id are there to be trimmed; the environment check
    // below expects the bare id.
    backend.setDraftSessionID(QStringLiteral("  quorvel-chat-thread-X \n"));
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    // Until the first run reports a session id, the backend answers with a placeholder. It is kept
    // here because it must still lead to the real session afterwards.
    const QString placeholder = backend.currentSessionId().value_or(QString());
    ASSERT_TRUE(placeholder.startsWith(ClaudeCodeBackend::placeholderPrefix));
    EXPECT_EQ(placeholder.size(), 59);

    // The message starts with dashes on purpose. Without the "--" separator in the argument list,
    // Claude Code could read it as an option.
    RunOutcome first = send(backend, QStringLiteral("--help me cut"));
    EXPECT_FALSE(first.error.has_value());
    // "Hi there" from the assistant message adds no third content event, since the deltas already
    // carried it. The single tool_result yields both the output and the stop of T1, and the usage
    // of 5 and 9 tokens travels with the final stop. The warning on standard error leaves no
    // event.
    const QList<AgentEvent> expected = {
        AgentEvents::Status{"system", QStringLiteral("init")},
        AgentEvents::MessageStart{"M1"},
        AgentEvents::MessageContent{"Hi "},
        AgentEvents::MessageContent{"there"},
        AgentEvents::ToolStart{"T1", "Bash", nlohmann::json{{"command", "ls"}}},
        AgentEvents::ToolOutput{"T1", "a.mov"},
        AgentEvents::ToolStop{"T1"},
        AgentEvents::MessageStop{5, 9},
    };
    // This must be fatal: the loop below indexes both lists by the same position.
    ASSERT_EQ(first.events.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(first.events[i], expected[i]) << describeAgentEvent(first.events[i]).toStdString();

    // The "anthropic/" prefix of the model is gone, and there is no --resume because a placeholder
    // is not a session Claude Code knows.
    EXPECT_EQ(recorded("argv", 1),
              (QStringList{"--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                           "--model", "claude-test", "--dangerously-skip-permissions", "--", "--help me cut"}));
    const QStringList environment = recorded("env", 1);
    EXPECT_TRUE(environment.contains("CLAUDE_CODE_DISABLE_BACKGROUND_TASKS=1"));
    EXPECT_TRUE(environment.contains("QUORVEL_DRAFT_SESSION_ID=quorvel-chat-thread-X"));
    EXPECT_TRUE(environment.contains("QUORVEL_PROJECT_DIR=" + project));
    EXPECT_EQ(recorded("cwd", 1).value(0).trimmed(), project);
    EXPECT_EQ(backend.currentSessionId(), QStringLiteral("S1"));
    // Callers that stored the placeholder can still find the conversation's history after the real
    // id has replaced it.
    EXPECT_EQ(backend.historySessionId(placeholder), QStringLiteral("S1"));
    EXPECT_FALSE(backend.isRunning());
    EXPECT_EQ(backend.inFlightProcessPID(), 0);

    // Starting again with the learnt id is what makes the next run a continuation.
    ASSERT_FALSE(attempt(backend.start(project, backend.currentSessionId())));
    RunOutcome second = send(backend, QStringLiteral("again"));
    EXPECT_FALSE(second.error.has_value());
    // Eight arguments, from --print to --dangerously-skip-permissions, precede the session part in
    // the first run's list, so mid(8) begins at --resume.
    EXPECT_EQ(recorded("argv", 2).mid(8), (QStringList{"--resume", "S1", "--", "again"}));
}

// A failure after some output must deliver what had already arrived and still end in an error.
TEST_F(ClaudeCodeBackendTest, NonZeroExitAfterPartialOutputFailsWithTheStderrTail)
{
    script(QStringLiteral(R"(out {"type":"assistant","message":{"id":"M1","content":[{"type":"text","text":"partial"}]}}
err first problem
err second problem
exit 2
)"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    RunOutcome outcome = send(backend, QStringLiteral("hi"));
    // No deltas came before it, so the assistant message has to supply the events itself: two for
    // its one text block, with no stop event, because no result line followed.
    EXPECT_EQ(outcome.events.size(), 2);
    ASSERT_TRUE(outcome.error.has_value());
    // "after partial response" appears because events had gone out before the exit; the SIGKILL
    // test, which has no output, expects the message without it. The lines from standard error are
    // joined with " | ".
    EXPECT_EQ(outcome.error->description(), QStringLiteral("Failed to send message: claude exited with status 2 after "
                                                           "partial response. first problem | second problem"));
    EXPECT_EQ(backend.lastError(), outcome.error);
    // An ordinary exit status, here 2, must not be taken for a memory kill.
    EXPECT_FALSE(backend.lastTerminationWasLikelyOOM());
    // A placeholder that never learnt its real id resumes nothing.
    EXPECT_FALSE(backend.resolveSessionId(backend.currentSessionId().value_or(QString())).has_value());
}

// The kernel's out-of-memory killer ends a process with SIGKILL, so death by that signal is read
// as a likely memory shortage. It stays a guess, since anyone may send the signal.
TEST_F(ClaudeCodeBackendTest, SigkillMarksTheTurnAsLikelyOutOfMemory)
{
    script(QStringLiteral("err dying\nkill9\n"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    RunOutcome outcome = send(backend, QStringLiteral("hi"));
    ASSERT_TRUE(outcome.error.has_value());
    // The status shown is the signal number, 9 for SIGKILL. message() lacks the "Failed to send
    // message: " lead that description() adds.
    EXPECT_EQ(outcome.error->message(), QStringLiteral("claude exited with status 9. dying"));
    EXPECT_TRUE(backend.lastTerminationWasLikelyOOM());
}

// A cancel is the user's wish, not a failure, so the stream just ends and no last error remains.
TEST_F(ClaudeCodeBackendTest, CancelWhileLaunchingEndsTheRunWithoutError)
{
    // The fake would sleep for 30 seconds, so finishing under the 10-second limit below can only
    // come from the cancel.
    script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\"}\nsleep 30\n"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    const auto started = std::chrono::steady_clock::now();
    AgentEventStream stream = backend.sendMessage(QStringLiteral("hi"), QString());
    // The cancel comes before anything reads the stream, which catches the run at its earliest
    // point.
    ASSERT_FALSE(attempt(backend.cancel(QString())));
    RunOutcome outcome = quorvel::testing::runTask(collect(std::move(stream)));
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(backend.isRunning());
    EXPECT_FALSE(backend.lastError().has_value());
}

// A descendant that left the run's process group keeps writing to standard error: once the run
// is cancelled its pipes are let go at once, not after the grace a finished run gets.
TEST_F(ClaudeCodeBackendTest, ACancelLetsGoOfPipesAnEscapedDescendantKeepsWriting)
{
    const QString pidFile = scratch.filePath("descendant.pid");
    // setsid moves the inner shell to a new session, out of reach of a signal to the run's process
    // group. The single quotes leave $$ to that inner shell, so the file gets the descendant's own
    // pid. Its endless ticks keep standard error open and busy.
    script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\"}\n"
                          "shell setsid sh -c 'echo $$ > \"%1\"; while :; do echo tick >&2; sleep 0.5; done' &\n"
                          "sleep 30\n")
               .arg(pidFile));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    AgentEventStream stream = backend.sendMessage(QStringLiteral("hi"), QString());
    pid_t descendant = 0;
    // Kills the escaped loop on every way out of the test, including a failed ASSERT, because
    // nothing else here would end it. It holds a reference, so it sees the pid that is found only
    // later.
    const struct Reaped {
        pid_t &pid;
        ~Reaped() { if (pid > 0) ::kill(pid, SIGKILL); }
    } reaped{descendant};
    // The file may exist for a moment before its text does. An empty read converts to 0, which
    // counts as not ready and is polled again.
    ASSERT_TRUE(quorvel::testing::eventually([&] {
        QFile file(pidFile);
        descendant = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLong()) : 0;
        return descendant > 0;
    }, 20s));
    // The clock starts here so that the launch, which may take up to 20 seconds, does not count
    // against the release.
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_FALSE(attempt(backend.cancel(QString())));
    RunOutcome outcome = quorvel::testing::runTask(collect(std::move(stream)));
    const auto released = std::chrono::steady_clock::now();
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_LT(released - cancelled, 10s);
    // The time limit alone would not tell why the pipes were let go; the log line names the cancel
    // as the cause.
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("[ClaudeCodeBackend] forcePipeCloseAfterExit: parent task cancelled - force-closed pipe read "
                       "handles to release drains")));
}

// One backend runs one message at a time. The refusal arrives as an error on the second stream,
// and the first run is left alone.
TEST_F(ClaudeCodeBackendTest, ASecondMessageWhileOneRunsIsRefusedAtOnce)
{
    script(QStringLiteral("sleep 30\n"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    AgentEventStream first = backend.sendMessage(QStringLiteral("one"), QString());
    RunOutcome second = quorvel::testing::runTask(collect(backend.sendMessage(QStringLiteral("two"), QString())));
    ASSERT_TRUE(second.error.has_value());
    EXPECT_EQ(second.error->kind(), OpenCodeError::Case::messageSendFailed);
    // Ends the 30-second sleep of the first run; a stop, like a cancel, closes its stream without
    // an error.
    ASSERT_FALSE(attempt(backend.stop()));
    RunOutcome firstOutcome = quorvel::testing::runTask(collect(std::move(first)));
    EXPECT_FALSE(firstOutcome.error.has_value());
    // A second launch would have left argv.2, so its absence shows that the refusal came before
    // any process was started.
    EXPECT_FALSE(QFile::exists(recordDir + "/argv.2"));
}

TEST_F(ClaudeCodeBackendTest, ExpiredSignInOpensTheLoginTerminal)
{
    auto presenter = std::make_shared<RecordingPresenter>();
    // Must be in place before the run fails, since the request goes to whichever presenter is
    // shared at that moment.
    ClaudeCodeLoginTerminalPresenter::setShared(presenter);
    // "Please run /login" is the telling part; DiagnosticsAndSignInText shows that a bare "HTTP
    // 401" is not enough.
    script(QStringLiteral("err API Error: 401 Please run /login\nexit 1\n"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    RunOutcome outcome = send(backend, QStringLiteral("hi"));
    ASSERT_TRUE(outcome.error.has_value());
    // Comparing the whole list also proves that one failure opens one window, not several.
    EXPECT_EQ(presenter->calls,
              QStringList{quorvel::testing::fakePath("claude") + "|" + project + "|Claude Code Sign In"});
}

// Claude Code reports a missing sign-in only in its result event, with standard error empty: the
// stream's error event names it, and the failure carries the exit and standard error. It refuses
// root on standard error before any event. The agent's own words about logging in never open the
// sign-in window.
TEST_F(ClaudeCodeBackendTest, FailedRunsNameTheirCauseAndOnlyASignInFailureOpensTheLogin)
{
    // An empty error means the run must succeed, an absent errorEvent means the stream must carry
    // no error event, and logins counts the requests to open the sign-in terminal.
    struct Case {
        const char *name;
        QString script;
        QString error;
        std::optional<QString> errorEvent;
        int logins;
    };
    // In the first row the error ends in ". " with nothing after it, because standard error was
    // empty. The last row puts the same trigger words into a successful answer, where they must
    // have no effect.
    const Case cases[] = {
        {"signed out", "signedout S1\n", "Failed to send message: claude exited with status 1 after partial response. ",
         QStringLiteral("Not logged in \u00b7 Please run /login"), 1},
        {"root refused", "rootrefusal\n",
         "Failed to send message: claude exited with status 1. --dangerously-skip-permissions cannot be used with "
         "root/sudo privileges for security reasons",
         std::nullopt, 0},
        {"answer about logging in",
         "init S1\nresult S1 false To fix it, run /login when you are not logged in.\n", QString(), std::nullopt, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case keeps the counts from adding up across the loop.
        auto presenter = std::make_shared<RecordingPresenter>();
        ClaudeCodeLoginTerminalPresenter::setShared(presenter);
        script(c.script);
        ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
        ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
        RunOutcome outcome = send(backend, QStringLiteral("hi"));
        EXPECT_EQ(outcome.error ? outcome.error->description() : QString(), c.error);
        std::optional<QString> errorEvent;
        for (const AgentEvent &event : outcome.events)
            if (const auto *error = std::get_if<AgentEvents::Error>(&event))
                errorEvent = error->message;
        EXPECT_EQ(errorEvent, c.errorEvent);
        EXPECT_EQ(presenter->calls.size(), c.logins);
    }
}

// A user who runs Quorvel as root in a throwaway container declares it to Claude Code the way
// Claude Code reads it: IS_SANDBOX=1 in Quorvel's own environment reaches the run, and Quorvel
// adds it to no run by itself.
TEST_F(ClaudeCodeBackendTest, ClaudeCodeInheritsTheSandboxDeclarationOfTheUsersEnvironmentOnly)
{
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared);
        // Both passes read the record of run 1, so what the first pass left has to go before the
        // second.
        QDir(recordDir).removeRecursively();
        // Set on the test process itself, because the launched Claude Code gets the variable by
        // inheritance.
        declared ? qputenv("IS_SANDBOX", "1") : qunsetenv("IS_SANDBOX");
        // Switched on in both passes: with the variable unset, this shows that the setting alone
        // does not put IS_SANDBOX into the run.
        StandardDefaults::setBool(QStringLiteral("dev.claudeCodeDisposableContainer"), true);
        script(QStringLiteral("init S1\nresult S1 false done\n"));
        ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
        ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
        send(backend, QStringLiteral("hi"));
        EXPECT_EQ(recorded(QStringLiteral("env"), 1).contains(QStringLiteral("IS_SANDBOX=1")), declared);
    }
    // The environment and the defaults belong to the whole process, so both are cleared for the
    // tests that follow.
    qunsetenv("IS_SANDBOX");
    StandardDefaults::remove(QStringLiteral("dev.claudeCodeDisposableContainer"));
}

// Where "/dev/null" cannot be opened, Claude Code reads a pipe whose writing end is closed at
// once: the run starts, and the tool finds the end of its input instead of waiting for it.
TEST_F(ClaudeCodeBackendTest, WithoutANullDeviceTheInputIsAPipeThatEndsAtOnce)
{
    // The rest runs only where the helper returns true; otherwise the test ends here with nothing
    // to check.
    if (!quorvel::testing::inProcessWithoutNullDevice())
        return;
    script(QStringLiteral("input\nresult S1 false done\n"));
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    ASSERT_FALSE(attempt(backend.start(project, std::nullopt)));
    RunOutcome outcome = send(backend, QStringLiteral("hi"));
    // The error is dereferenced only when the check fails, and then it is present, because the
    // streamed part of a gtest assertion runs only on failure.
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->description().toStdString();
    // Linux names an open pipe "pipe:[number]" when its descriptor is looked up, so the prefix
    // tells a pipe from a device or a file.
    EXPECT_TRUE(recorded(QStringLiteral("stdin"), 1).value(0).startsWith(QStringLiteral("pipe:")))
        << recorded(QStringLiteral("stdin"), 1).value(0).toStdString();
    EXPECT_TRUE(QFile::exists(recordDir + QStringLiteral("/input.1")));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("[ClaudeCodeBackend] /dev/null unavailable; using closed Pipe as stdin")));
}

// A failed start still remembers the project folder, keeps its error for later queries, and leaves
// a backend that answers a message with an error instead of launching.
TEST_F(ClaudeCodeBackendTest, StartWithoutExecutableFailsAndKeepsTheFolder)
{
    StandardDefaults::remove(ClaudeCodeBackend::binaryPathKey);
    ClaudeCodeBackend backend(QStringLiteral("claude-test"), std::nullopt);
    EXPECT_TRUE(attempt(backend.start(project, std::nullopt)).has_value());
    EXPECT_EQ(backend.projectPath(), project);
    EXPECT_FALSE(backend.isRunning());
    ASSERT_TRUE(backend.lastError().has_value());
    EXPECT_EQ(backend.lastError()->kind(), OpenCodeError::Case::spawnFailed);
    RunOutcome outcome = send(backend, QStringLiteral("hi"));
    ASSERT_TRUE(outcome.error.has_value());
    // "<nil>" stands where the path would be, since the default was removed and no path is known.
    EXPECT_EQ(outcome.error->message(), QStringLiteral("Claude Code binary missing or non-executable at <nil>"));
}

TEST(ClaudeCodeBackendRules, SessionIdsModelConfigAndBinding)
{
    ClaudeCodeBackend backend(QStringLiteral("anthropic/m"), std::nullopt);
    EXPECT_EQ(backend.modelId(), "m");
    // The update reports whether something changed. "anthropic/m" is reduced to "m" before the
    // comparison, so nothing did.
    EXPECT_FALSE(backend.updateModelConfig(QStringLiteral("anthropic/m"), std::nullopt));
    // The model matches, but "high" differs from the absent second value, and both must agree.
    EXPECT_FALSE(backend.matchesModelConfig(QStringLiteral("m"), QStringLiteral("high")));
    EXPECT_TRUE(backend.updateModelConfig(QStringLiteral("m"), QStringLiteral("high")));
    // Blanks around an id are trimmed; an id of blanks alone counts as none.
    EXPECT_EQ(backend.resolveSessionId(QStringLiteral("  real \n")), QStringLiteral("real"));
    EXPECT_FALSE(backend.resolveSessionId(QStringLiteral("   ")).has_value());
    EXPECT_FALSE(backend.isBound(QStringLiteral("/tmp")));
    // This backend refuses to reattach to a running message and says so through the stream's
    // error.
    auto resumed = quorvel::testing::runTask(collect(backend.resumeMessageStream(QStringLiteral("x"))));
    ASSERT_TRUE(resumed.error.has_value());
    EXPECT_EQ(resumed.error->kind(), OpenCodeError::Case::invalidResponse);
}

TEST(ClaudeCodeBackendRules, DiagnosticsAndSignInText)
{
    // 2500 characters are 500 over the limit, so 2000 stay and the marker gives the 500 left out.
    const QString value = QString(2500, QLatin1Char('x'));
    EXPECT_EQ(ClaudeCodeBackend::quotedDiagnosticValue(value),
              "\"" + QString(2000, QLatin1Char('x')) + QStringLiteral("\u2026<truncated 500 chars>\""));
    // Quotes and line breaks are escaped so that a value cannot end its own quoting or split a log
    // line.
    EXPECT_EQ(ClaudeCodeBackend::quotedDiagnosticValue(QStringLiteral("a\"b\r\nc")), QStringLiteral("\"a\\\"b\\r\\nc\""));
    // The fields come out in key order, model before resume, although they were passed the other
    // way round.
    EXPECT_EQ(ClaudeCodeBackend::turnDiagnosticsMessage("T", "spawned", {{"resume", "<new session>"}, {"model", "m"}}),
              QStringLiteral("turn_id=T stage=spawned model=\"m\" resume=\"<new session>\""));
    // The phrase is matched without regard to case, while the bare status code below is too vague
    // to open a sign-in window.
    EXPECT_TRUE(ClaudeCodeBackend::looksLikeAuthenticationExpiry(QStringLiteral("PLEASE RUN /LOGIN")));
    EXPECT_TRUE(ClaudeCodeBackend::looksLikeAuthenticationExpiry(QStringLiteral("Authentication failed")));
    EXPECT_FALSE(ClaudeCodeBackend::looksLikeAuthenticationExpiry(QStringLiteral("HTTP 401")));
}
