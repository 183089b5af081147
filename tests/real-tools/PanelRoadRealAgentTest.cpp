// Whole chat turns of the real Claude Code and OpenCode, sent as the panel sends them: a prompt
// over the background agent's socket with its events, the turn run choosing the agent as it does
// for every user, and a scripted model on loopback that is also the backend (the model proxy, its
// key and a backend tool's route). The backend address reaches both agents from the one setting,
// QUORVEL_BACKEND_BASE_URL. A real turn costs seconds, so each turn here checks several things.
#include "AgentTools.h"

#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/turns/FCPTurnIntents.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/xpc/XpcListener.h"
#include "shared/config/StandardDefaults.h"
#include "shared/protocol/FCPClientEvent.h"
#include "tests/fakes/FakeModelServer.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/final-cut-agent/turns/LibraryBoundWorkspace.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace quorvel::testing {
namespace {

using json = nlohmann::json;
using Reply = FakeModelServer::Reply;

const QString accessToken = QStringLiteral("scripted-access-token");
const QString note = QStringLiteral("made by the agent");

class PanelRoadRealAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (agentToolPath(QStringLiteral("claude")).isEmpty() || agentToolPath(QStringLiteral("opencode")).isEmpty())
            GTEST_SKIP() << "the real Claude Code and OpenCode are not installed (scripts/deps installs them)";
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        // The backend, its model proxy and Anthropic's API are the scripted server.
        setVariable("QUORVEL_BACKEND_BASE_URL", model.baseURL());
        setVariable("ANTHROPIC_BASE_URL", model.baseURL());
        setVariable("ANTHROPIC_API_KEY", QStringLiteral("sk-ant-scripted"));
        setVariable("CLAUDE_CODE_MAX_RETRIES", QStringLiteral("1"));
        // Where the agent finds its OpenCode: the managed install, here the checkout's.
        setVariable("QUORVEL_FINAL_CUT_AGENT_BROKER", QStringLiteral("1"));
        const QString managed = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/opencode-cli");
        QDir().mkpath(PlatformPaths::quorvelSupportDirectory());
        QFile::remove(managed);
        ASSERT_TRUE(QFile::link(sourceDir() + QStringLiteral("/.tools/agents"), managed));
        // The Node.js runtime the agent installs for OpenCode's workspace tools: this machine's.
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            GTEST_SKIP() << "no Node.js on this machine";
        const QString runtime = PlatformPaths::quorvelSupportDirectory() + QStringLiteral("/runtimes/node/bin");
        QDir().mkpath(runtime);
        QFile::remove(runtime + QStringLiteral("/node"));
        ASSERT_TRUE(QFile::link(node, runtime + QStringLiteral("/node")));
        // Where it finds Claude Code: the user's own ~/.local/bin.
        QDir().mkpath(isolatedHome() + QStringLiteral("/.local/bin"));
        QFile::remove(isolatedHome() + QStringLiteral("/.local/bin/claude"));
        ASSERT_TRUE(QFile::link(agentToolPath(QStringLiteral("claude")), isolatedHome() + QStringLiteral("/.local/bin/claude")));
        // Claude Code skips its permission prompts for root only in a disposable container.
        StandardDefaults::setBool(QStringLiteral("dev.claudeCodeDisposableContainer"), geteuid() == 0);

        const LibraryBoundWorkspace bound(scratch);
        workspacePath = bound.workspacePath;
        library = bound.library;
        for (const auto &[name, value] : bound.variables(QStringLiteral(QUORVEL_STAGED_RESOURCES_DIR)))
            setVariable(name, value);

        // The turn intents with the agents every user gets.
        FCPIntentServices services;
        services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                      FCPBrokerRuntimeDataStore &store) { installTurnIntents(handler, reader, store); });
        channel = makeFCPIntentChannel(std::move(services));
        serviceName = QStringLiteral("test.real-turns.") + QUuid::createUuid().toString(QUuid::Id128);
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(serviceName));
        service->resumeListener();
    }
    void TearDown() override
    {
        if (service) {
            service->stopListening();
            channel->waitForIdle();
        }
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
        StandardDefaults::remove(QStringLiteral("dev.claudeCodeDisposableContainer"));
    }
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }

    // One intent call as the panel makes it; the reply and the events it streamed.
    struct Sent {
        FCPIntentReply reply;
        QList<FCPClientEvent> events;
        QStringList texts(FCPClientEvent::Kind kind) const
        {
            QStringList found;
            for (const FCPClientEvent &event : events)
                if (event.kind == kind)
                    found.append(event.text.value_or(QString()));
            return found;
        }
    };
    Sent send(const json &intent) const
    {
        const json body{{"intent", intent}, {"accessToken", accessToken.toStdString()}};
        PanelCall call(serviceName, QByteArray::fromStdString(body.dump()));
        auto replied = call.state->replied.get_future();
        // The OpenCode turn runs on this thread's event loop, as it does in the agent.
        const bool answered = processEventsUntil(
            [&] { return replied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::minutes(3));
        if (!answered)
            throw std::runtime_error("no reply");
        Sent sent{coding::decodeJson<FCPIntentReply>(replied.get()), {}};
        for (const QByteArray &data : call.events())
            sent.events.append(coding::decodeJson<FCPClientEvent>(data));
        return sent;
    }
    QUuid createThread(const QString &backend, const QString &modelID)
    {
        const QUuid thread = QUuid::createUuid();
        const Sent sent = send(intent("createThread", {{"workspacePath", workspacePath.toStdString()},
                                                       {"threadID", uuidJson(thread)},
                                                       {"backendIdentifier", backend.toStdString()},
                                                       {"modelID", modelID.toStdString()}}));
        EXPECT_TRUE(sent.reply.success) << sent.reply.errorText.value_or(QString()).toStdString();
        return thread;
    }
    Sent prompt(const QUuid &thread, const QString &text) const
    {
        return send(intent("submitPrompt", {{"jobID", uuidJson(QUuid::createUuid())},
                                            {"threadID", uuidJson(thread)},
                                            {"workspacePath", workspacePath.toStdString()},
                                            {"libraryPath", library.toStdString()},
                                            {"prompt", text.toStdString()}}));
    }

    // The thread's transcript as "role: text" lines, a failed turn marked, as a reopened panel reads it.
    QStringList transcript(const QUuid &thread) const
    {
        const QString directory = standardizedWorkspacePath(workspacePath);
        std::lock_guard guard(QuorvelFCPChatThreadsStore::lock(directory));
        QStringList lines;
        for (const FCPChatThreadRecord &record : QuorvelFCPChatThreadsStore::load(directory).threads)
            if (record.thread.id == thread)
                for (const ChatMessageModel &message : record.thread.messages)
                    lines.append((message.role == ChatRoleModel::user ? QStringLiteral("user: ") : QStringLiteral("assistant: "))
                                 + message.text
                                 + (message.interruptionStatus == ChatInterruptionStatus::failed ? QStringLiteral(" [failed]")
                                                                                                  : QString()));
        return lines;
    }
    QString workspaceFile(const QString &name) const
    {
        return QString::fromUtf8(fileBytes(standardizedWorkspacePath(workspacePath) + u'/' + name));
    }
    // Every turn call's messages, as text, from the given call on.
    QString turnCallsText(qsizetype from) const
    {
        QString text;
        const QList<json> calls = model.turnCalls();
        for (qsizetype i = from; i < calls.size(); ++i)
            text += QString::fromStdString(calls[i].dump());
        return text;
    }

    // A failed turn: no success, the error the panel shows, and the same reason kept in the thread.
    void expectFailedWithReasonKept(const Sent &sent, const QUuid &thread, const QString &userText)
    {
        EXPECT_FALSE(sent.reply.success);
        const QString reason = sent.reply.errorText.value_or(QString());
        EXPECT_FALSE(reason.isEmpty());
        const QStringList lines = transcript(thread);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("user: ") + userText);
        EXPECT_EQ(lines.last(), QStringLiteral("assistant: ") + reason + QStringLiteral(" [failed]"));
    }

    ScratchDir scratch;
    FakeModelServer model;
    QString workspacePath, library, serviceName;
    std::shared_ptr<FCPIntentChannel> channel;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;

private:
    QList<QByteArray> m_set;
};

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
