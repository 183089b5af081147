// The per-job runtime's turns: the Claude Code road against the fake `claude` (a real child
// process), the media analysis before a turn, stops at the road's checkpoints, and the thread's
// chat memory file.

#include "final-cut-agent/turns/QuorvelFCPAgentRuntime.h"

#include "CapturedLog.h"
#include "ClaudeCodeTurnFixture.h"
#include "StartedTask.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/CancelledError.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QRegularExpression>
#include <QTcpServer>

namespace quorvel {
namespace {

using quorvel::testing::runTask;
using Kind = QuorvelFCPAgentRuntime::RuntimeEventKind;

// Given in upper case on purpose: the chat memory's folder is expected under the lower-case form
// without braces, a1b2c3d4-0000-4000-8000-00000000abcd.
const QUuid threadID = QUuid::fromString(QStringLiteral("{A1B2C3D4-0000-4000-8000-00000000ABCD}"));

// An OpenCode side that answers every prompt at once, with the events given or a one-line
// answer; it notes what it was asked ("start", "send", "stop"), in order.
class AnsweringManager final : public FCPOpenCodeTurnManager {
public:
    // The call list is shared because the runtime owns the manager, while the test reads the list
    // after the turn.
    AnsweringManager(std::shared_ptr<QStringList> calls, QList<AgentEvent> events)
        : m_calls(std::move(calls)), m_events(std::move(events))
    {
    }
    QCoro::Task<> start(QString, std::optional<QString>) override
    {
        m_calls->append(QStringLiteral("start"));
        co_return;
    }
    std::optional<QString> currentSessionId() const override { return QStringLiteral("ses_9"); }
    AgentEventStream sendMessage(const QString &) override
    {
        m_calls->append(QStringLiteral("send"));
        // Everything is sent and the stream finished before the caller sees it, so a turn reading
        // it never has to wait for this manager.
        AgentEventStream events;
        // An empty list means the test does not care about the events: the turn still needs some
        // message content to end on, so one line is supplied.
        if (m_events.isEmpty())
            events.sender().send(AgentEvents::MessageContent{QStringLiteral("OpenCode answer")});
        for (const AgentEvent &event : m_events)
            events.sender().send(event);
        events.sender().finish();
        return events;
    }
    QCoro::Task<> stop() override
    {
        m_calls->append(QStringLiteral("stop"));
        co_return;
    }

private:
    std::shared_ptr<QStringList> m_calls;
    QList<AgentEvent> m_events;
};

// An OpenCode side that starts and then says nothing until it is stopped.
class SilentManager final : public FCPOpenCodeTurnManager {
public:
    explicit SilentManager(std::shared_ptr<int> stops) : m_stops(std::move(stops)) {}
    QCoro::Task<> start(QString, std::optional<QString>) override { co_return; }
    std::optional<QString> currentSessionId() const override { return QStringLiteral("ses_silent"); }
    AgentEventStream sendMessage(const QString &) override
    {
        AgentEventStream events;
        // The sender is kept so that the stream stays open after this returns. The turn then waits
        // on it until stop() finishes it.
        m_sender = events.sender();
        return events;
    }
    QCoro::Task<> stop() override
    {
        // The counter is shared with the test, which reads it after the runtime, and this manager
        // with it, may be gone.
        ++*m_stops;
        // A stop can come before any prompt was sent; there is no stream to finish then.
        if (m_sender)
            m_sender->finish();
        co_return;
    }

private:
    std::shared_ptr<int> m_stops;
    std::optional<AgentEventStream::Sender> m_sender;
};

class QuorvelFCPAgentRuntimeTest : public quorvel::testing::ClaudeCodeTurnFixture {
protected:
    std::shared_ptr<QuorvelFCPAgentRuntime> makeRuntime()
    {
        QuorvelFCPAgentRuntime::Services services;
        // With realPreparer set the service stays empty, and the runtime falls back on its own
        // preparer, which writes the real workspace files.
        if (!realPreparer)
            services.prepareClaudeCodeWorkspace = [this](const QString &path) {
                // The path is noted before the failure is thrown, so `prepared` counts failed
                // preparations too.
                prepared.append(path);
                if (prepareFailure)
                    throw FinalCutRuntimeError::runtime(*prepareFailure);
            };
        services.locateClaude = [this]() -> std::optional<QString> {
            if (!claudeInstalled)
                return std::nullopt;
            return quorvel::testing::fakePath(QStringLiteral("claude"));
        };
        services.semanticAssetPreflight = [this](SemanticPreflightInputs inputs) {
            return analyse(std::move(inputs));
        };
        // The captures are copies taken now. Changing openCodeEvents or silentManagerStops after
        // this point has no effect on this runtime; the calls list is a shared pointer, so what is
        // recorded there stays visible to the test.
        services.makeManager = [calls = openCodeCalls, silentStops = silentManagerStops, events = openCodeEvents](
                                   const FCPOpenCodeTurnManager::Settings &) -> std::unique_ptr<FCPOpenCodeTurnManager> {
            if (silentStops)
                return std::make_unique<SilentManager>(silentStops);
            return std::make_unique<AnsweringManager>(calls, events);
        };
        // The runtime is also held in the fixture, so that analyse() and the tests can stop it or
        // ask for its secret while a turn runs. A test that wants to destroy it must let go of
        // this reference as well.
        runtime = std::make_shared<QuorvelFCPAgentRuntime>(FinalCutAgentHostMode::extensionLocal,
                                                           QUrl(QStringLiteral("https://backend.example.test")),
                                                           toolAPIPort, std::move(services));
        return runtime;
    }

    // The hosted analysis cannot run here: this one reports the counts the test chose, and can
    // stop the runtime meanwhile, as a cancel from the broker would.
    QCoro::Task<FCPSemanticAssetPreflightSummary> analyse(SemanticPreflightInputs inputs)
    {
        // Noted before anything else, so an empty list afterwards shows that the analysis was
        // never asked for.
        analysedWorkspaces.append(inputs.workspacePath);
        inputs.onStatus(QStringLiteral("AI is analyzing 1 Final Cut asset..."));
        if (stopDuringAnalysis) {
            // This stops the very turn that is waiting for this analysis, and waits for that stop.
            // It works only as long as stop() does not itself wait for the turn to end; otherwise
            // each would wait for the other.
            auto stopping = runtime->stop();
            co_await std::move(stopping);
        }
        // The counts are returned even after a stop, which is why a stopped turn can still report
        // the finished analysis before it ends.
        co_return analysis;
    }

    // The arguments of an ordinary Claude Code turn for one thread. Analysis is not switched on
    // here; tests that want it set semanticAssetPreflightEnabled themselves.
    QuorvelFCPAgentRuntime::TurnArguments turn(const QString &modelId = QStringLiteral("anthropic/claude-opus-4-7"))
    {
        QuorvelFCPAgentRuntime::TurnArguments arguments;
        // The blanks around the prompt check that it is trimmed, and the leading dash checks that
        // claude cannot take it for an option: it must arrive as "-trim the intro" after a "--".
        arguments.prompt = QStringLiteral("  -trim the intro\n");
        arguments.workspaceURL = workspace;
        arguments.accessToken = QStringLiteral(" token ");
        arguments.agentBinding.backendIdentifier = QStringLiteral("claudecodePTY");
        arguments.agentBinding.backendDisplayName = QStringLiteral("Claude Code");
        arguments.agentBinding.modelId = modelId;
        // The thread's word for the effort, not claude's: "Deep" has to reach the command line as
        // "--effort high".
        arguments.agentBinding.reasoningEffort = QStringLiteral("Deep");
        arguments.target = QuorvelFCPAgentRuntime::FinalCutTurnTarget{
            QStringLiteral("/Libraries/Trip.fcpbundle"), QStringLiteral("Day 1"), QStringLiteral("Cut"), QStringLiteral("project")};
        arguments.jobID = QStringLiteral("job-1");
        arguments.threadID = threadID;
        return arguments;
    }

    // `onLine` sees each line as it comes, while the turn runs.
    QStringList run(QuorvelFCPAgentRuntime::TurnArguments arguments, std::function<void(const QString &)> onLine = {})
    {
        // Each call makes a new runtime, so two runs in one test share nothing inside it. What the
        // second turn knows of the first comes from the files in the workspace.
        QStringList lines;
        runTask(makeRuntime()->runTurn(std::move(arguments), [&lines, &onLine](const QuorvelFCPAgentRuntime::RuntimeEvent &event) {
            // Indexed by the event's kind, so the names must stay in the order of
            // RuntimeEventKind, and a kind added there needs a name here.
            static const char *names[] = {"status", "thinking", "final", "error"};
            lines.append(QString::fromLatin1(names[int(event.kind)]) + QStringLiteral(": ") + event.text);
            // Called from inside the runtime's own event callback: whatever it does happens before
            // the turn takes its next step. The stop tests rely on this to hit an exact point.
            if (onLine)
                onLine(lines.last());
        }));
        return lines;
    }

    void writeTranscript(const QString &sessionID, const QByteArray &lines)
    {
        // Asks the session store for the folder instead of spelling it out, so the transcript
        // lands where the runtime will look for it. The file's name must be the session id plus
        // ".jsonl".
        const QString folder = ClaudeCodeSessionStore::projectsDirectory(workspace);
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + sessionID + QStringLiteral(".jsonl"));
        // A failed open leaves only this helper, marked as a failure; the calling test goes on.
        // The ASSERT is also why the helper has to return void.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(lines);
    }

    // Asks the runtime for the path, so a check that no memory exists looks at the file a turn
    // would really write.
    QString memoryFile() const { return QuorvelFCPAgentRuntime::chatSessionFileURL(workspace, threadID); }

    std::shared_ptr<QuorvelFCPAgentRuntime> runtime;
    // The first port the runtime tries for its tool API.
    quint16 toolAPIPort = 19876;
    QStringList prepared;
    std::optional<QString> prepareFailure;
    bool realPreparer = false;
    bool claudeInstalled = true;
    bool stopDuringAnalysis = false;
    FCPSemanticAssetPreflightSummary analysis;
    QStringList analysedWorkspaces;
    // One list for all runtimes of a test; a test that loops over cases has to clear it between
    // them.
    std::shared_ptr<QStringList> openCodeCalls = std::make_shared<QStringList>();
    QList<AgentEvent> openCodeEvents;
    std::shared_ptr<int> silentManagerStops; // set: the OpenCode side says nothing until stopped
};

// The other turns stand a recorder in for the workspace preparer; this one seeds the workspace
// from the resources the build ships, as a turn in the application does.
TEST_F(QuorvelFCPAgentRuntimeTest, ATurnSeedsTheWorkspaceFromTheShippedResources)
{
    // Points the resource lookup at the build's staged folder for this test alone; the variable
    // gets its former value back when the object goes out of scope.
    quorvel::testing::ScopedEnvironment resources{"QUORVEL_APP_RESOURCES_DIR", QByteArray(QUORVEL_STAGED_RESOURCES_DIR)};
    realPreparer = true;
    script(quorvel::testing::claudeTurnScript);
    const QStringList lines = run(turn());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), "final: Cut ready.") << qPrintable(lines.join('\n'));
    // The recorder stayed unused, so the files checked next can only come from the real preparer.
    EXPECT_TRUE(prepared.isEmpty());
    for (const char *seeded : {".claude/settings.json", ".claude/settings.local.json", ".quorvel/tools/get_fcpxml.js"})
        EXPECT_TRUE(QFileInfo::exists(workspace + QLatin1Char('/') + QLatin1String(seeded))) << seeded;
}

TEST_F(QuorvelFCPAgentRuntimeTest, AClaudeCodeTurnRunsTheThreadsModelAndRemembersItsSession)
{
    script(quorvel::testing::claudeTurnScript);
    const QStringList lines = run(turn());

    // Three opening statuses, at least one status from the work itself, a thinking line and the
    // answer. Stopping here also keeps the lookup of the second last line in range.
    ASSERT_GE(lines.size(), 6) << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines.mid(0, 3), (QStringList{"status: Preparing Claude Code workspace tools.",
                                            "status: Starting local Claude Code for the Final Cut sidecar workspace.",
                                            "status: Running Claude Code turn."}));
    EXPECT_TRUE(lines.contains("status: Using Bash…")) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.contains("status: a.mov"));
    // The narration comes directly before the answer; only its kind is checked, not its wording.
    EXPECT_TRUE(lines.at(lines.size() - 2).startsWith("thinking: "));
    EXPECT_EQ(lines.last(), "final: Cut ready.");
    EXPECT_EQ(prepared, QStringList{workspace});
    // turn() leaves the analysis off, and then the service must not be called at all.
    EXPECT_TRUE(analysedWorkspaces.isEmpty());

    // The whole command line in order, from the first run of the fake claude. The model has lost
    // its "anthropic/" prefix, "Deep" has become "high", and the trimmed prompt stands last,
    // behind "--", so that its own dash is not read as an option.
    EXPECT_EQ(recorded(QStringLiteral("argv"), 1),
              (QStringList{"--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                           "--dangerously-skip-permissions", "--permission-mode", "bypassPermissions",
                           "--disallowedTools", "AskUserQuestion", "--model", "claude-opus-4-7", "--effort", "high",
                           "--", "-trim the intro"}));
    // The child must hold the same secret as the runtime that started it, so it is compared with
    // this runtime's value and not with a fixed text.
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_LOCAL_SECRET"), 1), runtime->localAPISecret());
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_FCP_LIBRARY_PATH"), 1), "/Libraries/Trip.fcpbundle");
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_FCP_PROJECT_NAME"), 1), "Cut");
    // The id is new for each turn, so only its form can be checked: the prefix, then 36 characters
    // of an upper-case UUID with its dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^fcp-claude-[0-9A-F-]{36}$"))
                    .match(recordedVariable(QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), 1))
                    .hasMatch());

    // Read back with the same binding; another agent's binding could yield a replacement notice
    // instead of a resume.
    const auto memory = QuorvelFCPAgentRuntime::loadChatSession(workspace, threadID, turn().agentBinding);
    ASSERT_TRUE(std::holds_alternative<QuorvelFCPAgentRuntime::Resume>(memory));
    const auto &state = std::get<QuorvelFCPAgentRuntime::Resume>(memory).state;
    // The field carries Claude Code's session id as well, despite its name. The model is kept with
    // its provider prefix, unlike on the command line.
    EXPECT_EQ(state.openCodeSessionId, "S1");
    EXPECT_EQ(state.backendIdentifier, "claudecodePTY");
    EXPECT_EQ(state.modelId, "anthropic/claude-opus-4-7");
}

TEST_F(QuorvelFCPAgentRuntimeTest, TheNextTurnResumesTheRememberedSession)
{
    script(quorvel::testing::claudeTurnScript);
    ASSERT_EQ(run(turn()).last(), "final: Cut ready.");
    // An empty file under the session's name is enough: resuming does not depend on what the
    // transcript says.
    writeTranscript(QStringLiteral("S1"), "");

    const QStringList second = run(turn());
    EXPECT_TRUE(second.contains("status: Resuming Final Cut Claude Code context.")) << qPrintable(second.join('\n'));
    const QStringList argv = recorded(QStringLiteral("argv"), 2);
    const auto resume = argv.indexOf(QStringLiteral("--resume"));
    // Without this stop a missing option would give -1, and the next line would compare the first
    // argument with S1, a misleading failure.
    ASSERT_GE(resume, 0) << qPrintable(argv.join(' '));
    EXPECT_EQ(argv.value(resume + 1), "S1");
}

TEST_F(QuorvelFCPAgentRuntimeTest, OnlyTheExactTrimmedIdentifierTakesTheClaudeCodeRoad)
{
    // Blanks around the identifier are forgiven, but neither a shorter name nor other capitals
    // are. Anything not matched goes to OpenCode.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral(" claudecodePTY "), true},
        {QStringLiteral("claudecode"), false},
        {QStringLiteral("ClaudeCodePTY"), false},
    };
    for (const auto &[identifier, claude] : cases) {
        SCOPED_TRACE(identifier.toStdString());
        // An OpenAI model keeps the Claude Code case short: that road announces its preparation
        // and then refuses the model, so no script for the fake claude is needed.
        auto arguments = turn(QStringLiteral("openai/gpt-5.4"));
        arguments.agentBinding.backendIdentifier = identifier;
        const QStringList lines = run(arguments);
        // Both checks compare with the expected road, so they hold for either outcome: the first
        // line tells which road was taken, the last that only OpenCode gave its answer.
        EXPECT_EQ(lines.first() == "status: Preparing Claude Code workspace tools.", claude) << qPrintable(lines.join('\n'));
        EXPECT_EQ(lines.last() == "final: OpenCode answer", !claude);
    }
}

// The OpenCode road narrates at each new message and at every thinking event, however close
// together, and its answer, the last message, ends the turn.
TEST_F(QuorvelFCPAgentRuntimeTest, AnOpenCodeTurnNarratesEveryThinkingEventAndEndsOnItsAnswer)
{
    // "First" is narrated when the next message starts. "Second " is not narrated on arrival; it
    // shows up with the thinking events. Each of these puts its own trimmed thought on top of the
    // messages so far, so "plan two" replaces "plan" instead of joining it.
    openCodeEvents = {AgentEvents::MessageContent{QStringLiteral("First")},
                      AgentEvents::MessageStart{},
                      AgentEvents::MessageContent{QStringLiteral("Second ")},
                      AgentEvents::Thinking{QStringLiteral(" plan ")},
                      AgentEvents::Thinking{QStringLiteral("plan two")}};
    auto arguments = turn(QStringLiteral("openai/gpt-5.4"));
    arguments.agentBinding.backendIdentifier = QStringLiteral("opencode");
    arguments.agentBinding.backendDisplayName = QStringLiteral("OpenCode");

    // The whole list is compared, so an event swallowed because it came too soon after another
    // would fail here, as would one narrated twice. The answer is the last message alone, trimmed
    // from "Second " to "Second".
    EXPECT_EQ(run(arguments), (QStringList{"status: Starting OpenCode for the Final Cut sidecar workspace.",
                                           "status: Running agent turn.",
                                           "thinking: First",
                                           "thinking: plan\n\nFirst\n\nSecond",
                                           "thinking: plan two\n\nFirst\n\nSecond",
                                           "final: Second"}));
}

TEST_F(QuorvelFCPAgentRuntimeTest, FailuresEndWithTheErrorAndTheSameTextAsAnswer)
{
    // One way for a Claude Code turn to fail. `script` is what the fake claude plays, needed only
    // where it gets to run; `failure` is the bare text, without the "error: " or "final: Error: "
    // in front.
    struct Case {
        const char *name;
        QString modelId;
        std::optional<QString> prepareFailure;
        bool claudeInstalled;
        QString script;
        QString failure;
    };
    // In the last case claude names a session, writes "boom happened" to its error output and
    // exits with 3; the message joins the status and that output.
    const Case cases[] = {
        {"a model Claude Code cannot run", QStringLiteral("openai/gpt-5.4"), std::nullopt, true, {},
         QStringLiteral("Claude Code cannot run Final Cut thread model openai/gpt-5.4.")},
        {"the workspace could not be prepared", QStringLiteral("anthropic/claude-opus-4-7"),
         QStringLiteral("TerminalModeTools was not found at /r/TerminalModeTools."), true, {},
         QStringLiteral("TerminalModeTools was not found at /r/TerminalModeTools.")},
        {"no claude", QStringLiteral("anthropic/claude-opus-4-7"), std::nullopt, false, {},
         QStringLiteral("Claude Code was not found on PATH. Install or sign in to Claude Code, then retry.")},
        {"claude failed", QStringLiteral("anthropic/claude-opus-4-7"), std::nullopt, true,
         QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S9\"}\nerr boom happened\nexit 3\n"),
         QStringLiteral("claude exited with status 3. boom happened")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        prepareFailure = c.prepareFailure;
        claudeInstalled = c.claudeInstalled;
        script(c.script);
        const QStringList lines = run(turn(c.modelId));
        ASSERT_GE(lines.size(), 3);
        // The failure is told twice: once as an error event, and once as the final answer with
        // "Error: " in front, so that the chat does not end without a reply.
        EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"error: " + c.failure, "final: Error: " + c.failure}));
        // The preparation is announced before any of these failures is found, even the model that
        // cannot run.
        EXPECT_EQ(lines.first(), "status: Preparing Claude Code workspace tools.");
    }
    // The cases share one workspace, so this covers them all. The last one had already announced
    // session S9: a failed turn must not be remembered for resuming.
    EXPECT_FALSE(QFile::exists(memoryFile()));
}

TEST_F(QuorvelFCPAgentRuntimeTest, AToolAPIThatCannotStartEndsTheTurnWithTheServersOwnError)
{
    // Every port from the first one tried is taken, on both loopback addresses.
    toolAPIPort = 65535;
    // 65535 is the highest port there is, so the search has nowhere to go on to. If listen() fails
    // because another process holds the port, it is taken all the same. Both servers must live
    // until the turn has ended.
    QTcpServer takenV4, takenV6;
    takenV4.listen(QHostAddress::LocalHost, toolAPIPort);
    takenV6.listen(QHostAddress::LocalHostIPv6, toolAPIPort);
    const QStringList lines = run(turn());
    // Unlike the failures above, this one gives the error event alone, with no final answer, and
    // comes before the preparation is even announced.
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("error: Failed to find available port"))) << lines[0].toStdString();
    EXPECT_TRUE(prepared.isEmpty());
}

TEST_F(QuorvelFCPAgentRuntimeTest, AnAnswerMissingFromTheStreamComesFromTheSessionsTranscript)
{
    // A turn that succeeds but streams only a tool call: there is a session, S5, and no text to
    // answer with.
    const QString toolsOnly = QStringLiteral(
        "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S5\"}\n"
        "out {\"type\":\"assistant\",\"message\":{\"id\":\"M1\",\"content\":[{\"type\":\"tool_use\",\"id\":\"T1\",\"name\":\"bash\",\"input\":{}}]}}\n"
        "out {\"type\":\"result\",\"is_error\":false}\n");
    script(toolsOnly);
    // No transcript exists for S5 yet, so the recovery fails too. The turn reports why the history
    // could not be read, then that there was no content, and ends on that second text.
    QStringList lines = run(turn());
    EXPECT_TRUE(lines.contains("status: Using terminal…")) << qPrintable(lines.join('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines.at(lines.size() - 3).startsWith("error: Could not recover Claude Code response from session history: "))
        << qPrintable(lines.join('\n'));
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"error: No response content received from Claude Code.",
                                                        "final: Error: No response content received from Claude Code."}));

    // Three entries to choose from. "Earlier" stands before the user's message and must not be
    // taken for this turn's answer. Of the last entry only the text blocks count: the blank one
    // and the tool call drop out, and " Found the cut. " is trimmed.
    writeTranscript(QStringLiteral("S5"),
                    R"({"type":"assistant","uuid":"a1","message":{"role":"assistant","content":[{"type":"text","text":"Earlier"}]}})"
                    "\n"
                    R"({"type":"user","uuid":"u1","message":{"role":"user","content":"go"}})"
                    "\n"
                    R"({"type":"assistant","uuid":"a2","message":{"role":"assistant","content":[{"type":"text","text":" Found the cut. "},{"type":"text","text":"   "},{"type":"tool_use","id":"T","name":"Bash","input":{}}]}})"
                    "\n");
    // The same script plays again and names S5 again; the transcript now in place is what turns
    // the failure into an answer.
    lines = run(turn());
    EXPECT_EQ(lines.mid(lines.size() - 2), (QStringList{"status: Recovered Claude Code response from session history.",
                                                        "final: Found the cut."}));
}

TEST_F(QuorvelFCPAgentRuntimeTest, TheMediaAnalysisRunsFirstWhenAskedAndReportsOnlyWhatItDid)
{
    // One setting of the switch with the counts the analysis would report. The disabled case has
    // counts as well, to show that they are not reported when the analysis is off.
    struct Case {
        const char *name;
        bool enabled;
        FCPSemanticAssetPreflightSummary summary;
        QStringList between; // after the preparation, before Claude Code starts
    };
    // Sent by the analysis itself as it starts, so it appears even when nothing was done. The
    // runtime adds its "Finished" line only if something became ready or failed.
    const QString analysing = QStringLiteral("status: AI is analyzing 1 Final Cut asset...");
    const Case cases[] = {
        {"disabled", false, {3, 2, 1, 0}, {}},
        {"nothing done", true, {3, 0, 0, 3}, {analysing}},
        {"one error", true, {3, 0, 1, 0}, {analysing, "status: Finished AI asset analysis: 0 ready, 1 error(s)."}},
        {"two ready", true, {3, 2, 0, 0}, {analysing, "status: Finished AI asset analysis: 2 ready, 0 error(s)."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        analysis = c.summary;
        // Claude Code refuses this model just after the starting status, so the turn ends there
        // and the lines of interest are already complete.
        auto arguments = turn(QStringLiteral("openai/gpt-5.4"));
        arguments.semanticAssetPreflightEnabled = c.enabled;
        const QStringList lines = run(arguments);
        const auto starting = lines.indexOf("status: Starting local Claude Code for the Final Cut sidecar workspace.");
        ASSERT_GE(starting, 1) << qPrintable(lines.join('\n'));
        EXPECT_EQ(lines.mid(1, starting - 1), c.between);
    }
}

TEST_F(QuorvelFCPAgentRuntimeTest, AStopDuringTheAnalysisEndsTheTurnThereOnEitherRoad)
{
    stopDuringAnalysis = true;
    // One asset ready, so the turn has a result to report even though it was stopped meanwhile.
    analysis = {1, 1, 0, 0};
    auto claude = turn();
    claude.semanticAssetPreflightEnabled = true;
    // The list simply breaks off: a stopped turn gives neither an error nor a final answer. The
    // stop is noticed after the analysis has been reported and before Claude Code is started.
    EXPECT_EQ(run(claude), (QStringList{"status: Preparing Claude Code workspace tools.",
                                       "status: AI is analyzing 1 Final Cut asset...",
                                       "status: Finished AI asset analysis: 1 ready, 0 error(s)."}));
    EXPECT_FALSE(ran(1));

    auto openCode = turn(QStringLiteral("openai/gpt-5.4"));
    // Not the Claude Code identifier, so this takes the OpenCode road, which has no preparation
    // status.
    openCode.agentBinding.backendIdentifier = QStringLiteral("chatgpt");
    openCode.semanticAssetPreflightEnabled = true;
    EXPECT_EQ(run(openCode), (QStringList{"status: AI is analyzing 1 Final Cut asset...",
                                         "status: Finished AI asset analysis: 1 ready, 0 error(s)."}));
    // Only "start" is ruled out, because the stop itself may leave its mark in the list.
    EXPECT_FALSE(openCodeCalls->contains("start"));
}

// A stop that comes while an OpenCode turn is on its way to the prompt (the broker's cancel, or
// requests that went away) ends the turn at its next step: the agent is stopped again once it has
// started, never prompted, and the thread's memory is left as it was.
TEST_F(QuorvelFCPAgentRuntimeTest, AStopBeforeTheOpenCodePromptEndsTheTurnAtItsNextStep)
{
    // `lines` is the whole expected narration, and its last entry is also the point at which the
    // test stops the turn. `calls` is what the OpenCode side was asked, in order.
    struct Case {
        const char *name;
        bool remembered; // the thread continues a session, which the turn announces before the start
        QStringList lines;
        QStringList calls;
    };
    const QString starting = QStringLiteral("status: Starting OpenCode for the Final Cut sidecar workspace.");
    // In each case the first "stop" is the test's and the last one the turn's own on its way out.
    // In the second case the stop comes just before the start: the agent is started all the same,
    // then stopped, and no "send" appears.
    const Case cases[] = {
        {"while the memory is read", false, {starting}, {"stop", "stop"}},
        {"before the agent has started", true, {starting, "status: Resuming Final Cut chat context."}, {"stop", "start", "stop"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The call list and the workspace outlive a case; without clearing both, the second would
        // inherit the first one's calls and perhaps its memory.
        openCodeCalls->clear();
        QFile::remove(memoryFile());
        auto arguments = turn(QStringLiteral("openai/gpt-5.4"));
        arguments.agentBinding.backendIdentifier = QStringLiteral("opencode");
        arguments.agentBinding.backendDisplayName = QStringLiteral("OpenCode");
        if (c.remembered)
            QuorvelFCPAgentRuntime::saveChatSession(QStringLiteral("ses_old"), workspace, threadID, arguments.agentBinding);

        std::shared_ptr<quorvel::testing::StartedTask> stopping;
        // The stop is only started here, not waited for: this runs inside the turn's callback,
        // which has to return before the turn can go on.
        const QStringList lines = run(arguments, [&](const QString &line) {
            if (line == c.lines.last())
                stopping = quorvel::testing::startTask(runtime->stop());
        });
        EXPECT_EQ(lines, c.lines) << qPrintable(lines.join('\n'));
        // Still null if the awaited line never came; the checks below would then follow a null
        // pointer.
        ASSERT_TRUE(stopping);
        // The turn may end before the stop has, so events are processed until the stop is through
        // as well. Only then is the call list complete.
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return stopping->ended; }));
        EXPECT_FALSE(stopping->failure);
        EXPECT_EQ(*openCodeCalls, c.calls) << qPrintable(openCodeCalls->join(' '));
        if (!c.remembered) {
            EXPECT_FALSE(QFile::exists(memoryFile()));
            continue;
        }
        // The manager would have reported ses_9 as its session. Finding ses_old shows that the
        // stopped turn did not overwrite the memory.
        const auto memory = QuorvelFCPAgentRuntime::loadChatSession(workspace, threadID, arguments.agentBinding);
        ASSERT_TRUE(std::holds_alternative<QuorvelFCPAgentRuntime::Resume>(memory));
        EXPECT_EQ(std::get<QuorvelFCPAgentRuntime::Resume>(memory).state.openCodeSessionId, "ses_old");
    }
}

TEST_F(QuorvelFCPAgentRuntimeTest, AStopWhileClaudeWorksEndsTheTurnWithoutAnAnswer)
{
    // The session is announced and then nothing happens for 300 seconds, far longer than the test
    // waits: only the stop can end this turn.
    script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S2\"}\nsleep 300\n"));
    QStringList lines;
    // The callback holds `lines` by reference, so the list is declared before the task and
    // outlives it.
    auto running = makeRuntime()->runTurn(turn(), [&lines](const QuorvelFCPAgentRuntime::RuntimeEvent &event) {
        lines.append(event.text);
        // Checked as each event arrives, so a stray answer or error fails the test whether it
        // comes before or after the stop.
        EXPECT_NE(event.kind, Kind::assistantFinal) << qPrintable(event.text);
        EXPECT_NE(event.kind, Kind::error) << qPrintable(event.text);
    });
    // Both are awaited: the status shows how far the turn has come, and ran(1) that the child
    // process really started. A stop sent earlier would test another path.
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return ran(1) && lines.contains("Running Claude Code turn."); },
                                                     std::chrono::seconds(30)));
    // The stop is run to its end first, then the turn is awaited to show that it finishes too,
    // without throwing.
    runTask(runtime->stop());
    runTask(std::move(running));
    // A new runtime counts from zero, and one stop must count once.
    EXPECT_EQ(runtime->stopRequestSerial(), 1u);
    // Session S2 was in the script, but a stopped turn is not remembered.
    EXPECT_FALSE(QFile::exists(memoryFile()));
}

TEST_F(QuorvelFCPAgentRuntimeTest, ARuntimeDestroyedMidTurnEndsTheTurnAndStopsItsAgent)
{
    struct Case {
        const char *name;
        QString backendIdentifier;
        QString waitingAfter; // the last status before the agent's silence
    };
    const Case cases[] = {
        {"Claude Code", QStringLiteral("claudecodePTY"), QStringLiteral("Running Claude Code turn.")},
        {"OpenCode", QStringLiteral("opencode"), QStringLiteral("Running agent turn.")},
    };
    // Opened before the first turn, so that it holds the log of both cases for the check at the
    // end.
    quorvel::testing::CapturedLog log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case (1 for Claude Code, 2 for OpenCode), so a process id left by one
        // cannot be read in the other.
        const QString pidFile = scratch.filePath(QStringLiteral("claude-%1.pid").arg(c.name[0] == 'C' ? 1 : 2));
        script(quorvel::testing::silentClaudeScript(pidFile));
        // Must be set before makeRuntime(), which copies it: a set counter is what selects the
        // silent manager. A fresh one for each case keeps the counts apart.
        silentManagerStops = std::make_shared<int>(0);
        auto owned = makeRuntime();
        // The fixture's own reference goes, so that `owned` is the only one left and resetting it
        // really destroys the runtime.
        runtime.reset();
        QuorvelFCPAgentRuntime::TurnArguments arguments = turn();
        arguments.agentBinding.backendIdentifier = c.backendIdentifier;
        // Shared by the callback and the coroutine below, so it stays valid even if a failed
        // ASSERT leaves the loop while the turn is unfinished.
        struct Reading {
            QStringList lines;
            bool ended = false;
            bool cancelled = false;
        };
        auto reading = std::make_shared<Reading>();
        // The lambda captures nothing and takes all it needs as parameters. The closure is a
        // temporary that dies at the end of this statement, while parameters are moved into the
        // coroutine's frame and live as long as it does.
        QCoro::Task<> running = [](QCoro::Task<> turnTask, std::shared_ptr<Reading> out) -> QCoro::Task<> {
            try {
                // Only a cancellation is turned into a flag. Any other exception leaves `ended`
                // unset and comes out when the task is run at the end of the case.
                co_await std::move(turnTask);
            } catch (const CancelledError &) {
                out->cancelled = true;
            }
            out->ended = true;
        }(owned->runTurn(arguments, [reading](const QuorvelFCPAgentRuntime::RuntimeEvent &event) { reading->lines.append(event.text); }),
          reading);
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return reading->lines.contains(c.waitingAfter); },
                                                         std::chrono::seconds(30)))
            << qPrintable(reading->lines.join('\n'));
        // Waits until the silent claude has written its process id, so there is a live process to
        // watch. Zero marks the OpenCode case, which has none.
        const pid_t pid = c.backendIdentifier == QLatin1String("claudecodePTY") ? quorvel::testing::awaitPidFile(pidFile) : 0;
        // Taken just before the destruction; the count must not grow afterwards.
        const qsizetype linesBefore = reading->lines.size();

        const std::weak_ptr<QuorvelFCPAgentRuntime> watched = owned;
        owned.reset();
        // Gone at once, although the turn is still suspended: a waiting turn must not keep its
        // runtime alive, or dropping the last outside reference would stop nothing.
        EXPECT_TRUE(watched.expired());
        // The caller learns at once that the turn ended without an answer; nothing more comes.
        EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return reading->ended; }, std::chrono::seconds(5)));
        EXPECT_TRUE(reading->cancelled);
        EXPECT_EQ(reading->lines.size(), linesBefore) << qPrintable(reading->lines.join('\n'));
        // The agent is told to stop; Claude Code's turn, which had no session yet, leaves no memory.
        if (pid > 0) {
            // The process ends in its own time after being told to, hence the longer wait than for
            // the turn itself.
            EXPECT_TRUE(quorvel::testing::eventually([&] { return quorvel::testing::processHasEnded(pid); },
                                                     std::chrono::seconds(15)));
            EXPECT_FALSE(QFile::exists(memoryFile()));
        } else {
            // The silent manager counts its stops, which stands in for watching a process.
            EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return *silentManagerStops > 0; }, std::chrono::seconds(5)));
        }
        // Finishes the task before the next case, and brings out an exception the wrapper did not
        // expect.
        runTask(std::move(running));
    }
    // Checked after both cases: no agent may have had to be logged as ignoring its cancellation.
    EXPECT_FALSE(log.text().contains(QStringLiteral("ignored cancellation"))) << qPrintable(log.text());
}

// ---- The thread's chat memory ----

class ChatMemoryTest : public ::testing::Test {
protected:
    // The display name stays "Claude Code" unless given, whatever the identifier. That is why some
    // notices below speak of a new Claude Code session for an opencode binding.
    FCPThreadAgentBinding binding(const QString &identifier, const QString &displayName = QStringLiteral("Claude Code"))
    {
        FCPThreadAgentBinding binding;
        binding.backendIdentifier = identifier;
        binding.backendDisplayName = displayName;
        binding.modelId = QStringLiteral("anthropic/claude-opus-4-7");
        return binding;
    }
    void write(const QByteArray &contents)
    {
        const QString path = QuorvelFCPAgentRuntime::chatSessionFileURL(workspace, threadID);
        // The thread's folder does not exist in a fresh workspace, and opening the file would not
        // create it.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // "resume <id>", "notice <text>", "fresh" or "failure <text>".
    QString load(const FCPThreadAgentBinding &agentBinding)
    {
        // Folds the three results and the exception into one line of text, so that a table of
        // cases can compare them all the same way.
        try {
            const auto result = QuorvelFCPAgentRuntime::loadChatSession(workspace, threadID, agentBinding);
            if (const auto *resume = std::get_if<QuorvelFCPAgentRuntime::Resume>(&result))
                return QStringLiteral("resume ") + resume->state.openCodeSessionId;
            if (const auto *legacy = std::get_if<QuorvelFCPAgentRuntime::ReplacingLegacyAgentMemory>(&result))
                return QStringLiteral("notice ") + legacy->notice;
            return QStringLiteral("fresh");
        } catch (const std::exception &error) {
            return QStringLiteral("failure ") + QString::fromUtf8(error.what());
        }
    }

    // Must stay above `workspace`: members are initialised in order of declaration, and the path
    // is taken from this folder.
    quorvel::testing::ScratchDir scratch;
    const QString workspace = scratch.path();
};

TEST_F(ChatMemoryTest, LoadResultsByContentsAndBinding)
{
    const QString path = QuorvelFCPAgentRuntime::chatSessionFileURL(workspace, threadID);
    EXPECT_TRUE(path.endsWith("/.quorvel/fcp-chat-threads/a1b2c3d4-0000-4000-8000-00000000abcd/runtime-state.json"));
    // Without a thread the memory is one file for the whole workspace.
    EXPECT_EQ(QuorvelFCPAgentRuntime::chatSessionFileURL(workspace, std::nullopt), workspace + "/.quorvel/fcp-chat-state.json");
    // Nothing has been written yet: a missing file is a fresh start, not a failure.
    EXPECT_EQ(load(binding("claudecodePTY")), "fresh");

    // Left without its closing brace, so that a case can either close it or add a
    // backendIdentifier first.
    const QByteArray current = R"({"schemaVersion":1,"openCodeSessionId":"S1","modelId":"m","updatedAt":"2026-01-02T03:04:05Z")";
    struct Case {
        QByteArray contents;
        QString identifier;
        QString expected;
    };
    // A file without backendIdentifier counts as opencode, and opencode and chatgpt may resume
    // each other's sessions. Any other difference replaces the memory, even the blank in "
    // opencode", as the identifier is not trimmed here. Files from before the schema are replaced
    // too, named by their trimmed, lower-case agentKind or else "legacy". A current file that is
    // damaged fails instead of being replaced.
    const Case cases[] = {
        {current + "}", "chatgpt", "resume S1"},
        {current + "}", "claudecodePTY", "notice Replacing opencode Final Cut chat memory with a new Claude Code session."},
        {current + R"(,"backendIdentifier":"claudecodePTY"})", "opencode",
         "notice Replacing claudecodePTY Final Cut chat memory with a new Claude Code session."},
        {current + R"(,"backendIdentifier":"chatgpt"})", "opencode", "resume S1"},
        {current + R"(,"backendIdentifier":"opencode"})", " opencode",
         "notice Replacing opencode Final Cut chat memory with a new Claude Code session."},
        {R"({"agentKind":" Claude "})", "opencode", "notice Replacing claude Final Cut chat memory with a new OpenCode session."},
        {R"({"agentSessionId":"x"})", "opencode", "notice Replacing legacy Final Cut chat memory with a new OpenCode session."},
        {R"({"schemaVersion":2,"openCodeSessionId":"S1","modelId":"m","updatedAt":"2026-01-02T03:04:05Z"})", "opencode",
         "failure Unsupported Final Cut chat memory schema: 2."},
        {R"({"schemaVersion":1,"openCodeSessionId":"  ","modelId":"m","updatedAt":"2026-01-02T03:04:05Z"})", "opencode",
         "failure Final Cut chat memory is missing its OpenCode session id."},
        {R"({"schemaVersion":1,"openCodeSessionId":"S1","updatedAt":"2026-01-02T03:04:05Z"})", "opencode",
         "failure Final Cut chat memory is invalid at " + path + ": Missing required key 'modelId'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contents.toStdString());
        // Each case overwrites the file of the one before, so their order does not matter.
        write(c.contents);
        EXPECT_EQ(load(binding(c.identifier)), c.expected);
    }
    // A number where the date's text belongs. Only the key's name is looked for in the message,
    // not the exact wording.
    write(R"({"schemaVersion":1,"openCodeSessionId":"S1","modelId":"m","updatedAt":12})");
    EXPECT_TRUE(load(binding("opencode")).contains("'updatedAt'")) << qPrintable(load(binding("opencode")));
}

TEST_F(ChatMemoryTest, TheSavedFileIsSortedIndentedAndLeavesOutAnAbsentEffort)
{
    // The blanks around the id must not reach the file, where it is expected as "S7".
    QuorvelFCPAgentRuntime::saveChatSession(QStringLiteral(" S7 "), workspace, threadID, binding("claudecodePTY"));
    QFile file(QuorvelFCPAgentRuntime::chatSessionFileURL(workspace, threadID));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Keys in alphabetical order, two spaces of indentation, and no key for the effort, since the
    // binding sets none. The time varies, so only its form is checked: whole seconds, ending in Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^\\{\n  \"backendIdentifier\": \"claudecodePTY\",\n  \"modelId\": "
                                       "\"anthropic/claude-opus-4-7\",\n  \"openCodeSessionId\": \"S7\",\n  "
                                       "\"schemaVersion\": 1,\n  \"updatedAt\": \"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\"\n\\}$"))
                    .match(text)
                    .hasMatch())
        << qPrintable(text);
    // What was saved must also load under the same binding, which ties the written form to the
    // reader.
    EXPECT_EQ(load(binding("claudecodePTY")), "resume S7");
    try {
        // A blank id is refused when saving, since loading would reject such a file later. The
        // line after this is reached only if nothing was thrown.
        QuorvelFCPAgentRuntime::saveChatSession(QStringLiteral(" \n"), workspace, threadID, binding("claudecodePTY"));
        ADD_FAILURE() << "an empty session id was saved";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Claude Code did not return a session id for the Final Cut chat.");
    }
}

} // namespace
} // namespace quorvel
