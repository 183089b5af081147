/*
 * Checks the backend that types messages into Claude Code's terminal and reads the answers from
 * the session's transcript file. A turn runs from sendMessage through a paste and an Enter on the
 * terminal to new JSONL lines, which come back as agent events. Fixture tests choose the fake's
 * behaviour with FAKE_CLAUDE_ settings, start the backend, and compare events, errors and the
 * files the fake leaves in the record folder. Where a test changes the waiting times, it does so
 * before start. The plain tests feed fixed screen text to the helpers and need no terminal.
 */
#include "shared/agents/ClaudeCodePTYBackend.h"

#include "shared/agents/ClaudeCodeRunFailures.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/config/StandardDefaults.h"
#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>

#include <signal.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::attempt;
using quorvel::testing::collect;
using quorvel::testing::RunOutcome;

namespace {

// Claude Code in its terminal is the fake claude in its interactive mode, started through a real
// bash login shell on a real pseudo-terminal.
class ClaudeCodePTYBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // start looks for the executable through this default, separately from the launch spec
        // below; the last test removes it to get the error.
        StandardDefaults::setString(QStringLiteral("dev.claudeCodeBinaryPath"), quorvel::testing::fakePath(QStringLiteral("claude")));
        m_project = QDir(m_scratch.path()).filePath(QStringLiteral("project"));
        m_record = QDir(m_scratch.path()).filePath(QStringLiteral("record"));
        QDir().mkpath(m_project);
        QDir().mkpath(m_record);
    }

    // Builds a backend whose launch spec is replaced, so the shell, the environment and the fake's
    // behaviour do not depend on the machine. The caller's settings choose the behaviour, and the
    // result is not started yet.
    std::unique_ptr<ClaudeCodePTYBackend> backend(QMap<QString, QString> fakeSettings = {})
    {
        auto result = std::make_unique<ClaudeCodePTYBackend>(QStringLiteral("anthropic/claude-opus-4"), std::nullopt);
        // Inserted after the caller's settings, so a test cannot switch the fake out of its
        // interactive mode by accident.
        fakeSettings.insert(QStringLiteral("FAKE_CLAUDE_MODE"), QStringLiteral("tui"));
        fakeSettings.insert(QStringLiteral("FAKE_CLAUDE_RECORD_DIR"), m_record);
        // The settings are captured by value because the maker is called on start, after this
        // function has returned.
        result->setLaunchSpecMaker([fakeSettings](AgentLaunchSpec::TerminalModeAgent agent, const QString &folder,
                                                  const std::optional<QString> &) {
            AgentLaunchSpec spec;
            spec.agent = agent;
            spec.executableName = quorvel::testing::fakePath(QStringLiteral("claude"));
            spec.skipFlag = QStringLiteral("--dangerously-skip-permissions");
            spec.shellPath = QStringLiteral("/bin/bash");
            spec.workingDirectory = folder;
            spec.environment = fakeSettings;
            spec.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
            // The isolated home keeps the run away from the user's own Claude Code files.
            spec.environment.insert(QStringLiteral("HOME"), quorvel::testing::isolatedHome());
            spec.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
            return spec;
        });
        return result;
    }

    // Sends one message and waits for the whole turn. The tests that cancel, or that need the raw
    // exception, take the stream from sendMessage instead.
    RunOutcome turn(ClaudeCodePTYBackend &agent, const QString &message)
    {
        return quorvel::testing::runTask(collect(agent.sendMessage(message, QString())));
    }

    quorvel::testing::ScratchDir m_scratch;
    QString m_project;
    QString m_record;
};

} // namespace

TEST(ClaudeCodePTYBackendPieces, screenTextSurvivesEscapesAndLineBreaks)
{
    // ready tells whether the prompt hint "? for shortcuts" can be recognised in the output, which
    // is how a test below knows that the terminal accepts a message.
    struct Case {
        const char *name;
        QByteArray output;
        bool ready;
    } cases[] = {
        {"coloured hint split by escape codes", "\x1b[2m? for\x1b[0m \x1b[1mshort\x1b[22mcuts", true},
        {"hint broken across lines with cursor moves", "? for\r\n\x1b[3;1Hshortcuts", true},
        {"window title before the hint", "\x1b]0;claude\x07? for shortcuts", true},
        {"an unterminated title swallows the rest", "\x1b]0;? for shortcuts", false},
        {"plain output", "Welcome to Claude Code", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The hint is searched without its blank because normalising removes white space. This is
        // why a line break or a cursor move between the two words does no harm.
        EXPECT_EQ(ClaudeCodePTYBackend::normalizedScreenText(c.output).contains(QStringLiteral("forshortcuts")), c.ready);
    }
    // The literal is split after \x1b because a hex escape takes every hex digit that follows and
    // would swallow the "7c". A lone escape at the end of the text is dropped as well.
    EXPECT_EQ(ClaudeCodePTYBackend::strippingTerminalEscapes(QStringLiteral("a\x1b[31mb\x1b" "7c\x1b")), QStringLiteral("abc"));
    EXPECT_TRUE(ClaudeCodePTYBackend::isBypassPermissionsWarning(ClaudeCodePTYBackend::normalizedScreenText(
        "WARNING: Claude Code running in Bypass Permissions mode\r\nClaude Code will not ask for your approval before running "
        "potentially dangerous commands.\r\n 2. Yes, I accept")));
    EXPECT_EQ(ClaudeCodePTYBackend::normalizeModelId(QStringLiteral("anthropic/claude-opus-4")), QStringLiteral("claude-opus-4"));
    // Only the part before the first slash is a provider, so "a/b/c" keeps "b/c" and a name
    // without a slash stays whole.
    EXPECT_EQ(ClaudeCodePTYBackend::normalizeModelId(QStringLiteral("a/b/c")), QStringLiteral("b/c"));
    EXPECT_EQ(ClaudeCodePTYBackend::normalizeModelId(QStringLiteral("opus")), QStringLiteral("opus"));
}

TEST(ClaudeCodePTYBackendPieces, theLastScreenLinesTellWhyClaudeCodeEnded)
{
    // Known causes win over position: the sign-in line is returned trimmed, and the network line
    // is joined with the next non-empty line, leaving out the advice after it. Otherwise the last
    // three non-empty lines are joined, so a, b, c, d gives "b / c / d". A blank screen gives an
    // empty reason.
    const struct {
        const char *name;
        QStringList screen;
        QString reason;
    } cases[] = {
        {"signed out", {QStringLiteral(" Welcome"), QStringLiteral("  Not logged in \u00b7 Please run /login  "), QString()},
         QStringLiteral("Not logged in \u00b7 Please run /login")},
        {"no network, with its detail line",
         {QStringLiteral("Unable to connect to Anthropic services"), QString(), QStringLiteral("Failed to connect to api.anthropic.com: ENOTFOUND"),
          QStringLiteral("Check your internet connection")},
         QStringLiteral("Unable to connect to Anthropic services: Failed to connect to api.anthropic.com: ENOTFOUND")},
        {"anything else: the last three non-empty lines",
         {QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c"), QStringLiteral("d  "), QString()},
         QStringLiteral("b / c / d")},
        {"a blank screen", {QString(), QStringLiteral("   ")}, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClaudeCodeRunFailures::terminalExitReason(c.screen), c.reason);
    }
    // Unlike terminalExitReason, this one has no fallback to the last lines: an ordinary prompt
    // gives no reason at all.
    EXPECT_EQ(ClaudeCodeRunFailures::recognisedTerminalReason({QStringLiteral("> "), QStringLiteral("? for shortcuts")}), std::nullopt);
}

TEST_F(ClaudeCodePTYBackendTest, turnsTypeIntoTheTerminalAndStreamFromTheTranscript)
{
    // Makes the fake show the bypass-permissions warning first, which the backend has to answer
    // before the message can be typed.
    auto agent = backend({{QStringLiteral("FAKE_CLAUDE_TUI_WARNING"), QStringLiteral("1")}});
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    // The real id is not known until a transcript appears, so a placeholder stands in for it after
    // start.
    EXPECT_TRUE(agent->currentSessionId()->startsWith(ClaudeCodePTYBackend::placeholderPrefix));
    EXPECT_TRUE(agent->isBound(m_project));

    // A message may not type keys: the end marker and Ctrl-C inside it stay out of the terminal.
    const RunOutcome first = turn(*agent, QStringLiteral("cut the intro\nthen\x1b[201~\x03 fade"));
    ASSERT_FALSE(first.error.has_value()) << first.error->description().toStdString();
    // The line break inside the message survives as text and does not submit the first half on its
    // own.
    const QString pasted = QStringLiteral("cut the intro\nthen fade");
    EXPECT_EQ(quorvel::testing::fileText(m_record + QStringLiteral("/paste.1")), pasted);
    EXPECT_EQ(quorvel::testing::fileText(m_record + QStringLiteral("/answers")), QStringLiteral("2\n")) << "the warning is answered once";
    EXPECT_FALSE(QFile::exists(m_record + QStringLiteral("/interrupts")));
    ASSERT_EQ(first.events.size(), 3);
    EXPECT_EQ(first.events[0], AgentEvent(AgentEvents::MessageStart{QStringLiteral("msg_1")}));
    EXPECT_EQ(first.events[1], AgentEvent(AgentEvents::MessageContent{QStringLiteral("echo: ") + pasted}));
    EXPECT_EQ(first.events[2], AgentEvent(AgentEvents::MessageStop{5, 1}));
    // After the first turn the placeholder has given way to the id that also names the transcript
    // file.
    const QString session = *agent->currentSessionId();
    EXPECT_TRUE(agent->sessionJSONLPath()->endsWith(session + QStringLiteral(".jsonl")));

    const RunOutcome second = turn(*agent, QStringLiteral("and the outro"));
    ASSERT_FALSE(second.error.has_value());
    ASSERT_EQ(second.events.size(), 3) << "only the lines written after the turn began";
    EXPECT_EQ(second.events[1], AgentEvent(AgentEvents::MessageContent{QStringLiteral("echo: and the outro")}));
    // Two turns, each with one user message and one reply, make four.
    EXPECT_EQ(quorvel::testing::runTask(agent->messages(session)).size(), 4);
    EXPECT_TRUE(quorvel::testing::runTask(agent->verifyHealth()));

    // The terminal still runs at this point, so the failing health check is due to the missing
    // transcript alone.
    QFile::remove(*agent->sessionJSONLPath());
    EXPECT_FALSE(quorvel::testing::runTask(agent->verifyHealth()));
    quorvel::testing::runTask(agent->stop());
    // Stopping releases the folder, but the session id stays readable.
    EXPECT_FALSE(agent->isBound(m_project));
    EXPECT_EQ(agent->currentSessionId(), session) << "kept until the next start";
}

// The first turn takes the first transcript, in name order, that was not in the session folder at
// start, as soon as it appears: here another session's whole turn, written half a second before
// Claude Code's own transcript, beside an older transcript whose name sorts before both.
TEST_F(ClaudeCodePTYBackendTest, theFirstTurnFollowsTheFirstNewTranscriptInNameOrder)
{
    const QString sessions = ClaudeCodeSessionStore::projectsDirectory(m_project);
    ASSERT_TRUE(QDir().mkpath(sessions));
    // "0-earlier" sorts before "00000000-decoy" because '-' comes before '0'. A choice by name
    // alone would therefore take this file; it is passed over because it was there before start.
    QFile earlier(QDir(sessions).filePath(QStringLiteral("0-earlier.jsonl")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(R"({"type":"system","subtype":"turn_duration","durationMs":1,"sessionId":"0-earlier"})" "\n");
    earlier.close();

    auto agent = backend({{QStringLiteral("FAKE_CLAUDE_TUI_DECOY"), QStringLiteral("1")}});
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    const RunOutcome first = turn(*agent, QStringLiteral("cut the intro"));
    ASSERT_FALSE(first.error.has_value()) << first.error->description().toStdString();
    // The backend adopts the id of the transcript it picked, so the later checks read the other
    // session's turn.
    EXPECT_EQ(agent->currentSessionId(), QStringLiteral("00000000-decoy"));
    ASSERT_EQ(first.events.size(), 3);
    EXPECT_EQ(first.events[0], AgentEvent(AgentEvents::MessageStart{QStringLiteral("msg_decoy")}));
    EXPECT_EQ(first.events[1], AgentEvent(AgentEvents::MessageContent{QStringLiteral("elsewhere")}));
    EXPECT_EQ(first.events[2], AgentEvent(AgentEvents::MessageStop{2, 9}));
}

TEST_F(ClaudeCodePTYBackendTest, aTurnEndsWithAnErrorWhenClaudeCodeExitsOrIsCancelledBeforeItsTranscript)
{
    // Why it ended is only on the hidden screen: the error tells it.
    auto exiting = backend({{QStringLiteral("FAKE_CLAUDE_TUI_EXIT"), QStringLiteral("3")},
                            {QStringLiteral("FAKE_CLAUDE_TUI_EXIT_TEXT"), QStringLiteral("Error: the settings file is corrupt")}});
    ASSERT_EQ(attempt(exiting->start(m_project, std::nullopt)), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    // The fake exits with its message on the screen and never writes a transcript, so the backend
    // has to notice the end of the process.
    const RunOutcome exited = turn(*exiting, QStringLiteral("hello"));
    ASSERT_TRUE(exited.error.has_value());
    EXPECT_EQ(exited.error->kind(), OpenCodeError::Case::spawnFailed);
    EXPECT_TRUE(exited.error->message().startsWith(QStringLiteral("Claude Code exited before it created a session JSONL: ")))
        << exited.error->message().toStdString();
    // The screen lines are joined with " / ", and the text printed just before the exit comes
    // last.
    EXPECT_TRUE(exited.error->message().endsWith(QStringLiteral(" / Error: the settings file is corrupt")))
        << exited.error->message().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "no wait for the whole search";

    auto slow = backend({{QStringLiteral("FAKE_CLAUDE_TUI_DELAY"), QStringLiteral("5")}});
    ClaudeCodePTYBackend::Timing timing;
    // A full second between the paste and its Enter leaves room for the cancel to land in between.
    timing.submitDelaySeconds = 1.0;
    slow->setTiming(timing);
    ASSERT_EQ(attempt(slow->start(m_project, std::nullopt)), std::nullopt);
    AgentEventStream stream = slow->sendMessage(QStringLiteral("hello"), QString());
    // Cancelled while the message waits for its Enter.
    QTimer poll;
    // Waits for the prompt hint and then 400 ms more. The message is pasted once the terminal is
    // ready, so the cancel falls inside the one-second wait for Enter. The timers fire while
    // runTask below waits for the stream.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (ClaudeCodePTYBackend::normalizedScreenText(slow->recentOutput()).contains(QStringLiteral("forshortcuts"))) {
            poll.stop();
            QTimer::singleShot(400, [&] { quorvel::testing::runTask(slow->cancel(QString())); });
        }
    });
    poll.start(20);
    const RunOutcome cancelled = quorvel::testing::runTask(collect(std::move(stream)));
    ASSERT_TRUE(cancelled.error.has_value());
    // A cancel before any transcript exists ends in an error;
    // cancellingARunningTurnEndsItsStreamQuietly shows the other case.
    EXPECT_EQ(cancelled.error->kind(), OpenCodeError::Case::messageSendFailed);
    // The fake notes the interrupt in its own process, perhaps after the stream has ended, so the
    // file is polled for.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return QFile::exists(m_record + QStringLiteral("/interrupts")); }));
}

// Claude Code still runs but never writes its transcript: the turn fails with its own words,
// whatever the hidden screen shows.
TEST_F(ClaudeCodePTYBackendTest, aTranscriptThatNeverAppearsFailsTheTurnWithItsOwnWords)
{
    auto stuck = backend({{QStringLiteral("FAKE_CLAUDE_TUI_STUCK"), QStringLiteral("Not logged in \u00b7 Please run /login")}});
    ClaudeCodePTYBackend::Timing timing;
    // Shortens the search for a transcript so that the test does not sit through the normal wait.
    timing.discoverySeconds = 1.0;
    stuck->setTiming(timing);
    ASSERT_EQ(attempt(stuck->start(m_project, std::nullopt)), std::nullopt);
    const RunOutcome outcome = turn(*stuck, QStringLiteral("hello"));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->kind(), OpenCodeError::Case::spawnFailed);
    // The wording does not follow the shortened search time, and the sign-in text on the screen is
    // not mixed into it.
    EXPECT_EQ(outcome.error->message(),
              QStringLiteral("Claude Code did not create a session JSONL within 10 seconds \u2014 process may have failed to start."));
    // The message did reach the terminal, so the failure concerns the transcript and not the
    // typing.
    EXPECT_TRUE(QFile::exists(m_record + QStringLiteral("/paste.1")));
}

// A transcript that can no longer be read (here a folder has taken its place) fails the turn with
// the read's own I/O error, not with a connection failure.
TEST_F(ClaudeCodePTYBackendTest, aTranscriptThatCannotBeReadFailsTheTurnWithItsIOError)
{
    auto agent = backend();
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    // A complete first turn is needed: only then is the transcript's path known and followed.
    ASSERT_FALSE(turn(*agent, QStringLiteral("first")).error.has_value());
    const QString transcript = *agent->sessionJSONLPath();
    ASSERT_TRUE(QFile::remove(transcript));
    // A folder under the same name exists but cannot be read as a file, which forces a read error
    // instead of a missing file.
    ASSERT_TRUE(QDir().mkpath(transcript));

    AgentEventStream stream = agent->sendMessage(QStringLiteral("second"), QString());
    // Writing inside the folder wakes the follower, whose next read of it fails.
    QTimer poke;
    int pokes = 0;
    // Writes repeatedly, because a single change could come before the follower is watching.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        QFile inside(transcript + QStringLiteral("/line"));
        if (inside.open(QIODevice::Append))
            inside.write(QByteArray::number(++pokes) + "\n");
    });
    poke.start(50);
    std::exception_ptr failure;
    // Drains the stream by hand, since the type and code of the exception are what is tested. The
    // stream is moved in as a parameter so that the coroutine owns it, and the exception is handed
    // out through the reference.
    quorvel::testing::runTask([](AgentEventStream events, std::exception_ptr &caught) -> QCoro::Task<> {
        try {
            while (co_await events.next()) {
            }
        } catch (...) {
            caught = std::current_exception();
        }
    }(std::move(stream), failure));
    poke.stop();
    // Must be fatal, because rethrowing an empty exception_ptr is undefined.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error &error) {
        // Two error codes are equal only if their categories match too, so this also requires the
        // generic category.
        EXPECT_EQ(error.code(), std::error_code(EIO, std::generic_category()));
    } catch (const std::exception &error) {
        ADD_FAILURE() << "another error: " << error.what();
    }
}

TEST_F(ClaudeCodePTYBackendTest, cancellingARunningTurnEndsItsStreamQuietly)
{
    auto agent = backend({{QStringLiteral("FAKE_CLAUDE_TUI_DELAY"), QStringLiteral("0")}});
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    ASSERT_FALSE(turn(*agent, QStringLiteral("first")).error.has_value());
    AgentEventStream stream = agent->sendMessage(QStringLiteral("second"), QString());
    // Fires while runTask waits for the stream. The session already has its transcript, so this
    // cancel meets a turn in progress and no error follows.
    QTimer::singleShot(50, [&] { quorvel::testing::runTask(agent->cancel(QString())); });
    const RunOutcome cancelled = quorvel::testing::runTask(collect(std::move(stream)));
    EXPECT_FALSE(cancelled.error.has_value());
}

TEST_F(ClaudeCodePTYBackendTest, startEndsTheTerminalOfAnEarlierStartAndNeedsTheExecutable)
{
    auto agent = backend();
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    // Kept to prove that the second start does not leave the first terminal running beside the new
    // one.
    const qint64 first = agent->terminalProcessId();
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    EXPECT_NE(agent->terminalProcessId(), first);
    // Signal 0 sends nothing and only asks whether the process exists. The end may take a moment,
    // so it is polled.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return ::kill(pid_t(first), 0) != 0; }));

    // Nothing can be reattached here either, but this backend answers with an empty stream and no
    // error.
    auto resumed = quorvel::testing::runTask(collect(agent->resumeMessageStream(QStringLiteral("x"))));
    EXPECT_TRUE(resumed.events.isEmpty());
    EXPECT_FALSE(resumed.error.has_value());

    // The launch spec still names the fake, so the failure comes from the missing default alone.
    StandardDefaults::remove(QStringLiteral("dev.claudeCodeBinaryPath"));
    auto missing = backend();
    const auto error = attempt(missing->start(m_project, std::nullopt));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), QStringLiteral("Claude Code binary not found. Open Settings \u2192 Claude Code to install."));
    // The error that start threw is also kept for callers that ask later.
    EXPECT_EQ(missing->lastError(), error);
    EXPECT_FALSE(missing->isRunning());
}
