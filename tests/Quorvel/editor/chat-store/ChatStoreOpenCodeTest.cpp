/*
 * Drives a ChatStore through whole runs against a fake OpenCode server that is set up through
 * environment variables. SetUp gives the fake its sessions, event stream and prompt log, then
 * builds the store on a fake project host. The tests send a message or start a hydration, wait for
 * it to end, and check the thread, the logged prompts and the host's write counts. The environment
 * has to be set before the run that starts the server.
 */
#include "Quorvel/editor/chat-store/ChatStore.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/StandardDefaults.h"
#include "tests/Quorvel/editor/chat-store/ChatStoreTestDoubles.h"
#include "Quorvel/editor/chat-store/ChatTaskHandle.h"
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

// The chat store over a real OpenCode manager and its server process (the fake "opencode serve"
// of tests/fakes, which streams a scripted event stream).
class ChatStoreOpenCodeTest : public OpenCodeManagerFixture {
protected:
    void SetUp() override
    {
        OpenCodeManagerFixture::SetUp();
        // Removed so that a value stored earlier can't influence which backend the store uses.
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        // One session, whose id has to match the openCodeSessionId given to the thread below.
        // nlohmann::json reads a braced list of string-keyed pairs as an object, and json::array
        // keeps the outer level an array.
        const nlohmann::json sessions = nlohmann::json::array({{{"id", "ses_A"},
                                                                {"slug", "a"},
                                                                {"version", "0.0.0-fake"},
                                                                {"projectID", "global"},
                                                                {"directory", workspace.toStdString()},
                                                                {"title", "New session"},
                                                                {"time", {{"created", 1}, {"updated", 1}}}}});
        env.set("FAKE_OPENCODE_SESSIONS", QByteArray::fromStdString(sessions.dump()));
        env.set("FAKE_OPENCODE_SSE", (sourceDir() + QStringLiteral("/tests/fakes/sse/two-deltas-then-idle.sse")).toUtf8());
        env.set("FAKE_OPENCODE_PROMPTS", promptsPath().toUtf8());
        // Only the restart test wants the server to die, and it sets this itself after SetUp.
        env.unset("FAKE_OPENCODE_DIE_ONCE");

        host.project = Project::newEmpty(QStringLiteral("Film"));
        host.project->chatThread.openCodeSessionId = QStringLiteral("ses_A");
        host.workspace = workspace;
        ChatStore::Configuration configuration;
        configuration.playSound = [this](const QString &name) { sounds.append(name); };
        configuration.openCodeManagerPrototype = makeManager();
        store = std::make_unique<ChatStore>(std::move(configuration));
        // The store gets a plain pointer, so host has to outlive it. The host's project and
        // workspace are filled in before this call.
        store->configure(&host);
    }

    void TearDown() override
    {
        // The store was built with a manager from makeManager(), so it is destroyed before the
        // base fixture is torn down.
        store.reset();
        OpenCodeManagerFixture::TearDown();
    }

    QString promptsPath() const { return scratch.filePath(QStringLiteral("prompts.txt")); }
    // One entry for each prompt the fake server logged, in order; each starts with the session id
    // and a space.
    QStringList prompts() const { return QString::fromUtf8(readText(promptsPath())).split(u'\n', Qt::SkipEmptyParts); }
    // Needs at least one message in the thread, because last() must not be called on an empty
    // list.
    QString lastReply() const { return Text::trimmingWhitespaceAndNewlines(host.project->chatThread.messages.last().text); }

    FakeChatProjectHost host;
    QStringList sounds;
    std::unique_ptr<ChatStore> store;
};

TEST_F(ChatStoreOpenCodeTest, ARunOnTheThreadsOwnServerAppliesTheReply)
{
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    ASSERT_EQ(host.project->chatThread.messages.size(), 2);
    EXPECT_EQ(host.project->chatThread.messages[0].text, QStringLiteral("Cut the intro"));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    EXPECT_EQ(prompts().size(), 1);
    // value(0) gives an empty string when nothing was logged, so a missing prompt fails the check
    // and does not crash the test.
    EXPECT_TRUE(prompts().value(0).startsWith(QStringLiteral("ses_A ")));
    EXPECT_EQ(host.manifestWrites, 1);
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
    // The run's server is stopped with the run.
    EXPECT_FALSE(store->backend(host.project->chatThread.id));
}

TEST_F(ChatStoreOpenCodeTest, AServerKilledMidStreamIsRestartedOnceOnTheSameSession)
{
    // Names a file that does not exist yet; finding it after the run shows that the scripted death
    // took place.
    env.set("FAKE_OPENCODE_DIE_ONCE", scratch.filePath(QStringLiteral("died")).toUtf8());
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    EXPECT_TRUE(QFile::exists(scratch.filePath(QStringLiteral("died"))));
    // The session never answered, so the prompt is sent again on the same session.
    ASSERT_EQ(prompts().size(), 2);
    EXPECT_TRUE(prompts().value(1).startsWith(QStringLiteral("ses_A ")));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    // The restart must not move the thread to a new session, or its earlier conversation on the
    // server would be cut off.
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_A"));
    EXPECT_EQ(host.manifestWrites, 2) << "the manifest is written before every send";
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
}

TEST_F(ChatStoreOpenCodeTest, HydrationRunsOnceOnAServerOfItsOwnAndWritesOnce)
{
    // The server holds one user message and nothing is sent in this test, so finding its text in
    // the thread shows that it was fetched.
    const nlohmann::json messages = nlohmann::json::array(
        {{{"info", {{"id", "msg_1"}, {"role", "user"}, {"sessionID", "ses_A"}, {"time", {{"created", 2}}}}},
          {"parts", nlohmann::json::array({{{"type", "text"}, {"text", "Cut the intro"}}})}}});
    env.set("FAKE_OPENCODE_MESSAGES", QByteArray::fromStdString(messages.dump()));
    const QUuid projectId = host.project->id;
    const auto first = store->startOpenCodeHydration(projectId, workspace, false);
    ASSERT_TRUE(first);
    // A second start for the same project is the same hydration.
    EXPECT_EQ(store->startOpenCodeHydration(projectId, workspace, false), first);
    // Hydration starts a server process and works through the event loop, so events have to be run
    // while waiting.
    ASSERT_TRUE(processEventsUntil([&] { return first->finished.isSettled(); }, std::chrono::seconds(60)));

    EXPECT_EQ(host.projectWrites, 1);
    ASSERT_FALSE(host.project->chatThread.messages.isEmpty());
    EXPECT_EQ(host.project->chatThread.messages.first().text, QStringLiteral("Cut the intro"));
    // The finished hydration is still handed back for this project, so a later start neither
    // fetches again nor adds a second project write.
    EXPECT_EQ(store->startOpenCodeHydration(projectId, workspace, false), first);
    EXPECT_EQ(host.projectWrites, 1);
}

} // namespace
} // namespace quorvel::testing
