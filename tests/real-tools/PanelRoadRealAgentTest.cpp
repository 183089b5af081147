// Whole chat turns of the real Claude Code and OpenCode, sent as the panel sends them. A real
// turn costs seconds, so each turn here checks several things.
#include "PanelRoadFixture.h"

namespace quorvel::testing {
namespace {

using PanelRoadRealAgentTest = PanelRoadFixture;

TEST_F(PanelRoadRealAgentTest, ClaudeCodeRunsToolsAnswersResumesAndFailsWithItsReasonKept)
{
    // A backend tool answers from the backend, with the user's sign-in.
    model.setBackendResponder([](const FakeModelServer::Request &request) -> std::optional<FakeModelServer::BackendReply> {
        if (!request.path.startsWith(QStringLiteral("/audio/voice-library/search")))
            return std::nullopt;
        return FakeModelServer::BackendReply{200, R"({"voices":[{"voice_id":"v-9","name":"Narrator Nine"}]})"};
    });
    const QUuid thread = createThread(QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"));
    model.script({Reply::tool(QStringLiteral("Bash"),
                              {{"command", "printf '" + note.toStdString()
                                               + "' > agent-note.txt && cat agent-note.txt && node .quorvel/tools/search_voice_library.js --search narrator"},
                               {"description", "Write a note and look for a narrator"}}),
                  Reply::answered(QStringLiteral("Wrote the note; Narrator Nine fits."))});
    const Sent first = prompt(thread, QStringLiteral("Write a note and find a narrator"));
    ASSERT_TRUE(first.reply.success) << first.reply.errorText.value_or(QString()).toStdString();
    EXPECT_EQ(workspaceFile(QStringLiteral("agent-note.txt")), note);
    // The model got the tool's result, and in it the backend's answer.
    const QList<json> calls = model.turnCalls();
    ASSERT_EQ(calls.size(), 2);
    const QString result = FakeModelServer::toolResults(calls[1]);
    EXPECT_TRUE(result.contains(note) && result.contains(QStringLiteral("Narrator Nine"))) << result.toStdString();
    bool backendReached = false;
    for (const FakeModelServer::Request &request : model.requests())
        if (request.path.startsWith(QStringLiteral("/audio/voice-library/search")))
            backendReached = request.headers.value(QStringLiteral("authorization")) == QStringLiteral("Bearer ") + accessToken;
    EXPECT_TRUE(backendReached);
    EXPECT_EQ(transcript(thread), (QStringList{QStringLiteral("user: Write a note and find a narrator"),
                                               QStringLiteral("assistant: Wrote the note; Narrator Nine fits.")}));

    // The second turn resumes the session: the model sees the first turn's exchange.
    model.script({Reply::answered(QStringLiteral("It is still there."))});
    const Sent second = prompt(thread, QStringLiteral("Is the note still there?"));
    ASSERT_TRUE(second.reply.success) << second.reply.errorText.value_or(QString()).toStdString();
    EXPECT_TRUE(second.texts(FCPClientEvent::Kind::status).contains(QStringLiteral("Resuming Final Cut Claude Code context.")));
    EXPECT_TRUE(turnCallsText(2).contains(QStringLiteral("Write a note and find a narrator")));
    EXPECT_EQ(transcript(thread).last(), QStringLiteral("assistant: It is still there."));

    // A provider that answers 500: the retry shows in the status, then the turn fails and says why.
    model.script({Reply::failing(500)});
    const Sent failed = prompt(thread, QStringLiteral("Once more"));
    const QStringList statuses = failed.texts(FCPClientEvent::Kind::status);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("Retrying (attempt 1 of 1)")) && text.contains(QStringLiteral("HTTP 500"));
    })) << statuses.join(u'\n').toStdString();
    expectFailedWithReasonKept(failed, thread, QStringLiteral("Once more"));
    EXPECT_TRUE(failed.reply.errorText.value_or(QString()).contains(QStringLiteral("500")))
        << failed.reply.errorText.value_or(QString()).toStdString();

    // A stream cut mid-answer ends the turn the same way.
    model.script({Reply::cut(QStringLiteral("Half an ans"))});
    expectFailedWithReasonKept(prompt(thread, QStringLiteral("And again")), thread, QStringLiteral("And again"));

    // Cut after a tool ran: the retry says the connection failed, the failure gives claude's own words, and the tool's work stays.
    model.script({Reply::tool(QStringLiteral("Bash"), {{"command", "echo ran >> tool-runs.txt"}, {"description", "Note a run"}}),
                  Reply::cut(QStringLiteral("Half an ans"))});
    const Sent cutAfterTool = prompt(thread, QStringLiteral("Note a run"));
    expectFailedWithReasonKept(cutAfterTool, thread, QStringLiteral("Note a run"));
    EXPECT_TRUE(cutAfterTool.reply.errorText.value_or(QString()).startsWith(QStringLiteral("claude exited with status ")))
        << cutAfterTool.reply.errorText.value_or(QString()).toStdString();
    EXPECT_EQ(workspaceFile(QStringLiteral("tool-runs.txt")), QStringLiteral("ran\n"));
    EXPECT_TRUE(cutAfterTool.texts(FCPClientEvent::Kind::status)
                    .contains(QStringLiteral("Retrying (attempt 1 of 1) in 1 s: the connection to the model provider failed")))
        << cutAfterTool.texts(FCPClientEvent::Kind::status).join(u'\n').toStdString();
}

TEST_F(PanelRoadRealAgentTest, OpenCodeReachesTheModelProxyRunsToolsResumesAndFailsWithItsReasonKept)
{
    const QUuid thread = createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"));
    // The provider fails once: OpenCode tries again, and the panel shows it.
    model.script({Reply::failing(500),
                  Reply::tool(QStringLiteral("bash"), {{"command", "printf '" + note.toStdString() + "' > agent-note.txt && cat agent-note.txt"},
                                                        {"description", "Write a note"}}),
                  Reply::answered(QStringLiteral("Wrote the note."))});
    const Sent first = prompt(thread, QStringLiteral("Write a note"));
    ASSERT_TRUE(first.reply.success) << first.reply.errorText.value_or(QString()).toStdString();
    const QStringList statuses = first.texts(FCPClientEvent::Kind::status);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("Retrying (attempt 1)"));
    })) << statuses.join(u'\n').toStdString();
    EXPECT_EQ(workspaceFile(QStringLiteral("agent-note.txt")), note);
    // The calls went to the backend's model proxy with the minted key, and the tool's result came back.
    const QList<json> calls = model.turnCalls();
    ASSERT_EQ(calls.size(), 3);
    bool keyed = false;
    for (const FakeModelServer::Request &request : model.requests())
        if (request.isTurnCall)
            keyed = request.headers.value(QStringLiteral("authorization")) == QStringLiteral("Bearer qvpk_scripted-model-proxy-key");
    EXPECT_TRUE(keyed);
    EXPECT_TRUE(FakeModelServer::toolResults(calls[2]).contains(note)) << calls[2].dump();
    EXPECT_EQ(transcript(thread), (QStringList{QStringLiteral("user: Write a note"), QStringLiteral("assistant: Wrote the note.")}));

    model.script({Reply::answered(QStringLiteral("It is still there."))});
    const Sent second = prompt(thread, QStringLiteral("Is the note still there?"));
    ASSERT_TRUE(second.reply.success) << second.reply.errorText.value_or(QString()).toStdString();
    EXPECT_TRUE(second.texts(FCPClientEvent::Kind::status).contains(QStringLiteral("Resuming Final Cut chat context.")));
    EXPECT_TRUE(turnCallsText(3).contains(QStringLiteral("Write a note")));
    EXPECT_EQ(transcript(thread).last(), QStringLiteral("assistant: It is still there."));

    // A provider that refuses the call ends the turn as a failure, with the provider's words kept.
    model.script({Reply::failing(400)});
    const Sent failed = prompt(thread, QStringLiteral("Once more"));
    EXPECT_FALSE(failed.texts(FCPClientEvent::Kind::error).isEmpty());
    expectFailedWithReasonKept(failed, thread, QStringLiteral("Once more"));
}

} // namespace
} // namespace quorvel::testing
