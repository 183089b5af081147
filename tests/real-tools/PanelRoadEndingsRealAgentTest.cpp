// How turns of the real agents end when the model's side goes wrong, sent as the panel sends
// them: a provider that fails every call, one whose every stream ends before the answer does, and
// an answer with no words.
#include "PanelRoadFixture.h"

#include "final-cut-agent/turns/FCPBrokenAnswerWatch.h"

#include <iostream>

namespace quorvel::testing {
namespace {

class PanelRoadEndingsRealAgentTest : public PanelRoadFixture {
protected:
    QUuid openCodeThread() { return createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick")); }

    // Every call the agent makes fails, in each way a provider fails: the turn ends failed, in
    // words (the provider's own, never the event or stream-json they came in), with each retry
    // shown while it waits, and the thread keeps the reason. `retriesUnreadableAnswers`: whether
    // the agent tries again an answer it cannot read (OpenCode does, as a broken answer).
    void expectEachProviderFailureEndsTheTurnFailed(const QString &backend, const QString &modelID, const QString &shellTool,
                                                    bool retriesUnreadableAnswers)
    {
        const Reply tool = Reply::tool(shellTool, {{"command", "echo ran >> tool-runs.txt"}, {"description", "Note a run"}});
        const struct {
            const char *name;
            QList<Reply> script; // its last reply answers every call after
            bool retried;        // the agent tries the call again before it gives up
        } failures[] = {
            // The 500 and the 529 say when to try again, as a provider may, so that the turn does
            // not wait out the agent's own back-off there (OpenCode's doubles from 2 s over its
            // five tries); the reset, which has no answer to say it in, still waits it out.
            {"500 with retry-after-ms", {Reply::failing(500).retriedAfterMilliseconds(200)}, true},
            {"503 with Retry-After", {Reply::failing(503, 1, 3)}, true},
            {"529 with retry-after-ms", {Reply::failing(529).retriedAfterMilliseconds(200)}, true},
            {"a 200 that is no JSON", {Reply::answeredWithoutJSON()}, retriesUnreadableAnswers},
            {"a reset after a tool", {tool, Reply::resetting()}, true},
        };
        for (const auto &failure : failures) {
            SCOPED_TRACE(failure.name);
            const QUuid thread = createThread(backend, modelID);
            model.script(failure.script);
            const auto started = std::chrono::steady_clock::now();
            const Sent sent = prompt(thread, QStringLiteral("Go"));
            const QString reason = sent.reply.errorText.value_or(QString());
            std::cout << failure.name << ": failed after "
                      << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
                      << " s with \"" << reason.toStdString() << "\"\n";
            expectFailedWithReasonKept(sent, thread, QStringLiteral("Go"));
            for (const char *wrapping : {"isRetryable", "sessionID", "session_id", "OpenCode session error"})
                EXPECT_FALSE(reason.contains(QLatin1String(wrapping))) << reason.toStdString();
            const QStringList statuses = sent.texts(FCPClientEvent::Kind::status);
            EXPECT_EQ(!statuses.filter(QStringLiteral("Retrying (attempt 1")).isEmpty(), failure.retried)
                << statuses.join(u'\n').toStdString();
        }
    }
};

TEST_F(PanelRoadEndingsRealAgentTest, EveryProviderFailureEndsAnOpenCodeTurnFailedInWords)
{
    expectEachProviderFailureEndsTheTurnFailed(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"),
                                               QStringLiteral("bash"), true);
}

// Claude Code takes an answer it cannot read for no fault of the connection's, and does not try it again.
TEST_F(PanelRoadEndingsRealAgentTest, EveryProviderFailureEndsAClaudeCodeTurnFailedInWords)
{
    expectEachProviderFailureEndsTheTurnFailed(QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"),
                                               QStringLiteral("Bash"), false);
}

// OpenCode sends a step whose stream ended early again at once, for ever: the turn ends after a
// bounded number of retries, in words, however many tools ran between them and wherever the
// answer broke off, and a tool that ran before a retry is not run again for it.
TEST_F(PanelRoadEndingsRealAgentTest, AProviderThatCutsEveryStreamEndsTheTurnWithinItsBound)
{
    const Reply noteARun = Reply::tool(QStringLiteral("bash"), {{"command", "echo ran >> tool-runs.txt"}, {"description", "Note a run"}});
    const Reply cut = Reply::endedEarly(QStringLiteral("Half an ans"));
    const int bound = FCPBrokenAnswerWatch::maxRetries;
    struct Case {
        const char *name;
        QList<Reply> script;
        bool rounds; // the script answers round and round rather than ending on its last reply
        int toolRuns; // the tool runs the turn makes before its bound stops it
    };
    const Case cases[] = {
        {"every answer cut", {cut}, false, 0},
        {"the answer after a tool cut", {noteARun, cut}, false, 1},
        {"every answer after a tool cut", {noteARun, cut}, true, bound + 1},
        // OpenCode refuses such a call unread and asks the model again: a call, not a tool run.
        {"every tool call cut in its arguments",
         {Reply::cutInToolCall(QStringLiteral("bash"), {{"command", "echo ran >> tool-runs.txt"}, {"description", "Note a run"}})},
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid thread = openCodeThread();
        const QString runs = standardizedWorkspacePath(workspacePath) + QStringLiteral("/tool-runs.txt");
        QFile::remove(runs);
        if (c.rounds)
            model.scriptRounds(c.script);
        else
            model.script(c.script);
        const qsizetype callsBefore = model.turnCalls().size();
        const Sent sent = prompt(thread, QStringLiteral("Go"));
        const qsizetype calls = model.turnCalls().size() - callsBefore;
        const qsizetype ran = workspaceFile(QStringLiteral("tool-runs.txt")).count(QStringLiteral("ran\n"));
        std::cout << c.name << ": " << calls << " model calls and " << ran << " tool runs before the turn ended\n";
        // The turn retries at most its bound; OpenCode may still send a step or two of its own while
        // it is being stopped (more on a loaded machine), but none once the turn has ended.
        const QStringList statuses = sent.texts(FCPClientEvent::Kind::status);
        EXPECT_TRUE(statuses.contains(QStringLiteral("Retrying (attempt 1 of 10): the model's answer broke off before its end.")))
            << statuses.join(u'\n').toStdString();
        EXPECT_LE(statuses.filter(QStringLiteral("Retrying (attempt ")).size(), bound) << statuses.join(u'\n').toStdString();
        EXPECT_GE(calls, 1 + bound + c.toolRuns);
        expectFailedWithReasonKept(sent, thread, QStringLiteral("Go"));
        EXPECT_TRUE(sent.reply.errorText.value_or(QString()).startsWith(QStringLiteral("The model's answer kept breaking off")))
            << sent.reply.errorText.value_or(QString()).toStdString();
        // The step under way when the turn stopped may still have run its tool.
        EXPECT_GE(ran, c.toolRuns);
        EXPECT_LE(ran, c.toolRuns + (c.rounds ? 1 : 0));
        EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
        EXPECT_EQ(model.turnCalls().size() - callsBefore, calls) << "a model call after the turn ended";
    }
}

// A turn whose model answers nothing, with no error either, failed: the thread keeps it so.
TEST_F(PanelRoadEndingsRealAgentTest, AnEndingWithNoContentFails)
{
    const QUuid thread = openCodeThread();
    model.script({Reply::answered(QString())});
    const Sent sent = prompt(thread, QStringLiteral("Say nothing"));
    expectFailedWithReasonKept(sent, thread, QStringLiteral("Say nothing"));
    EXPECT_EQ(sent.reply.errorText.value_or(QString()), QStringLiteral("No response content received from agent."));
}

} // namespace
} // namespace quorvel::testing
