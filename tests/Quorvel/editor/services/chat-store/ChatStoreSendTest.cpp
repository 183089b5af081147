/*
 * Drives a real ChatStore against an in-memory project host and a scripted agent, then checks what
 * reached the saved thread, the sounds, the log and the store's own state. A test queues turns on
 * the script and sends a message; the store makes a backend from the prototype, and that backend
 * plays the turn at the front of the queue. Instances share the one script, so its counters span
 * restarts and replaced runs. Tests that must act in the middle of a run keep the task and pump
 * events until a counter or an open stream shows how far the run has got.
 */
#include "Quorvel/editor/services/backend/SSEEvent.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "shared/config/LaunchEnvironment.h"
#include "tests/testkit/LoggedText.h"
#include "shared/config/StandardDefaults.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/testkit/TestEnvironment.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace quorvel::testing {
namespace {

using namespace AgentEvents;

// Splits the text after three UTF-16 units, so the store has to join two chunks: "New answer."
// streams as "New" and " answer.". A text of three units or fewer gives an empty second chunk, and
// an emoji lying across the cut would be broken in two.
ScriptedTurn reply(const QString &text)
{
    return {{MessageStart{QStringLiteral("msg_1")}, MessageContent{text.left(3)}, MessageContent{text.mid(3)},
             MessageStop{10, 20}}};
}

// Builds one entry of the session history that the agent reports, with a fresh id and a single
// text part. Recovery after a killed server depends on this history.
OpenCodeMessageResponse stored(const QString &role, const QString &text)
{
    return {{QUuid::createUuid().toString(), role}, {{QStringLiteral("text"), text}}};
}

// The members are public because the case tables reach them through a ChatStoreSendTest reference,
// which a derived test class could not do with protected ones.
class ChatStoreSendTest : public ::testing::Test {
public:
    // Also called by hand inside the case loops, so it must replace what a run changes: project,
    // workspace, script and store. It leaves the sounds and the host's counters as they are; a
    // loop that reads those has to clear them itself.
    void SetUp() override
    {
        // A backend choice left in the defaults would otherwise carry over into the test. With
        // none stored, the store reports "opencode" as its current choice.
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        host.project = Project::newEmpty(QStringLiteral("Film"));
        host.workspace = scratch.path();
        script = std::make_shared<ScriptedAgentBackend::Script>();
        makeStore(std::make_unique<ScriptedAgentBackend>(script));
    }

    // Replaces any earlier store. A null prototype is allowed and stands for an agent that was not
    // set up.
    void makeStore(std::unique_ptr<AgentBackend> prototype)
    {
        ChatStore::Configuration configuration;
        configuration.playSound = [this](const QString &name) { sounds.append(name); };
        configuration.openCodeManagerPrototype = std::move(prototype);
        store = std::make_unique<ChatStore>(std::move(configuration));
        store->configure(&host);
    }

    // Reads the active thread of the project, not the store's copy. Messages of a thread parked
    // among the inactive ones do not show here.
    QList<ChatMessageModel> savedMessages() const { return host.project->chatThread.messages; }
    QStringList savedTexts() const
    {
        QStringList texts;
        for (const auto &message : savedMessages())
            texts.append(message.text);
        return texts;
    }

    ScratchDir scratch;
    FakeChatProjectHost host;
    std::shared_ptr<ScriptedAgentBackend::Script> script = std::make_shared<ScriptedAgentBackend::Script>();
    QStringList sounds;
    // Declared last so that it is destroyed first: the store keeps a pointer to the host, and its
    // sound callback writes to the list above.
    std::unique_ptr<ChatStore> store;
};

TEST_F(ChatStoreSendTest, ARunAppliesTheReplyAndRecordsTheSession)
{
    script->turns.push_back(reply(QStringLiteral("Trimmed the intro.")));
    runTask(store->sendChatMessage(QStringLiteral("  Cut the intro \n")));

    // The trimmed prompt has to turn up in three places: the saved message, the thread's title and
    // the text sent to the agent.
    EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("Cut the intro"), QStringLiteral("Trimmed the intro.")}));
    EXPECT_EQ(savedMessages()[1].role, ChatRoleModel::assistant);
    EXPECT_EQ(host.project->chatThread.title, QStringLiteral("Cut the intro"));
    // The id that the script hands out when a start is given no session to resume.
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_A"));
    EXPECT_EQ(script->sentPrompts, QStringList{QStringLiteral("Cut the intro")});
    EXPECT_EQ(host.manifestWrites, 1);
    // "Pop" comes with the send and "Purr" with a good end; a failed run ends in "Sosumi" instead.
    EXPECT_EQ(sounds, (QStringList{QStringLiteral("Pop"), QStringLiteral("Purr")}));
    // The run's backend is stopped and forgotten; the thread is idle and shows the saved reply.
    EXPECT_EQ(script->stops, 1);
    EXPECT_FALSE(store->backend(host.project->chatThread.id));
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
    EXPECT_EQ(store->streamState().values().messages, savedMessages());
    EXPECT_FALSE(store->hasStreamingTask(host.project->chatThread.id));
}

TEST_F(ChatStoreSendTest, DebugLinesCountCharactersAsTheUserReadsThem)
{
    // The override lasts for this scope, so it must be in place before the send that is to log.
    LaunchEnvironment::ScopedOverride arguments({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-opencode")});
    // The emoji takes two UTF-16 units but counts as one character. "🎬 plan" is 6 characters and 7
    // units; "Cut 🎬" is 5 and 6, and " ok" brings the total to 8. Plain QString sizes would
    // therefore fail the lines below. The chunks are the third and fourth events of the turn,
    // matching #3 and #4.
    script->turns.push_back({{MessageStart{QStringLiteral("msg_1")}, Thinking{QStringLiteral("🎬 plan")},
                              MessageContent{QStringLiteral("Cut 🎬")}, MessageContent{QStringLiteral(" ok")}, MessageStop{1, 2}}});
    runTask(store->sendChatMessage(QStringLiteral("Cut it")));

    EXPECT_EQ(savedTexts().last(), QStringLiteral("Cut 🎬 ok"));
    const QString log = loggedText();
    for (const char *line : {"[ChatStore.OpenCode] 🧠 Thought update #1 (0 → 6 chars)",
                             "[ChatStore.OpenCode] ✍️ Message content chunk #3: +5 chars (total 5)",
                             "[ChatStore.OpenCode] ✍️ Message content chunk #4: +3 chars (total 8)",
                             "[ChatStore.OpenCode] 🧠 Final thought bytes: 6"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
}

TEST_F(ChatStoreSendTest, AMergedReplyLogsTheLengthOfWhatTheMergeApplied)
{
    LaunchEnvironment::ScopedOverride arguments({QStringLiteral("Quorvel"), QStringLiteral("--log-debug-opencode")});
    const QUuid thread = host.project->chatThread.id;
    // The host hands the YAML back as the resolved text, so the logged length is that of "name:
    // 🎬": six plain characters and one emoji, 7 in all.
    runTask(store->applyAssistantResponse(QStringLiteral("Merged."), QStringLiteral("name: 🎬"), std::nullopt, thread));
    runTask(store->applyAssistantResponse(QStringLiteral("Nothing."), QString(), std::nullopt, thread));

    // A reply without YAML still goes through the host, which records an empty entry for it.
    EXPECT_EQ(host.appliedYAML, (QStringList{QStringLiteral("name: 🎬"), QString()}));
    EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("Merged."), QStringLiteral("Nothing.")}));
    const QString log = loggedText();
    EXPECT_TRUE(log.contains(QString::fromUtf8("[ChatStore.applyAssistantResponse] Resolved YAML length: 7")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("[ChatStore.applyAssistantResponse] Resolved YAML length: empty")));
}

TEST_F(ChatStoreSendTest, AStreamedReplyInALongThreadAnnouncesOnlyItsOwnMessage)
{
    // Written straight into the project, without a notification from the host, so the store learns
    // of these messages through the syncThreads call that follows.
    for (int i = 0; i < 2000; ++i)
        host.project->chatThread.messages.append({QUuid::createUuid(), i % 2 ? ChatRoleModel::assistant : ChatRoleModel::user,
                                                  QStringLiteral("Earlier message %1").arg(i), QDateTime::currentDateTimeUtc(),
                                                  ChatInterruptionStatus::healthy});
    store->syncThreads(false);
    ChatStreamState &stream = store->streamState();
    ASSERT_EQ(stream.values().messages.size(), 2000);
    const QList<QUuid> earlierRows = stream.rowIDs();

    // Every whole-list announcement brings messages that came, went or moved; the streamed text
    // arrives as announcements of the reply alone, each with the text so far.
    QList<QList<QUuid>> rowsAnnounced{stream.rowIDs()};
    // Starts with the rows as they stand, so the first announcement has something to be compared
    // with.
    QStringList streamedTexts;
    QObject::connect(&stream, &ChatStreamState::messagesChanged, [&] { rowsAnnounced.append(stream.rowIDs()); });
    QObject::connect(&stream, &ChatStreamState::messageChanged, [&](const QUuid &id) {
        const qsizetype index = stream.indexOf(id);
        // Rows 0 to 1999 are the earlier messages, so an update of the streamed reply must have an
        // index of 2000 or more. A failed ASSERT leaves this lambda, not the test.
        ASSERT_GE(index, 2000) << "an earlier message was announced";
        streamedTexts.append(stream.values().messages[index].text);
    });
    script->turns.push_back({{MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("Trimmed ")},
                              MessageContent{QStringLiteral("the intro")}, MessageContent{QStringLiteral(".")}, MessageStop{10, 20}}});
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    // Two equal neighbours would mean that the whole list was announced although no row came, went
    // or moved.
    for (qsizetype i = 1; i < rowsAnnounced.size(); ++i)
        EXPECT_NE(rowsAnnounced[i], rowsAnnounced[i - 1]) << "announcement " << i << " changed no row";
    EXPECT_TRUE(streamedTexts.contains(QStringLiteral("Trimmed ")));
    EXPECT_TRUE(streamedTexts.contains(QStringLiteral("Trimmed the intro")));
    EXPECT_EQ(streamedTexts.last(), QStringLiteral("Trimmed the intro."));
    // The 2000 earlier messages plus the prompt and its reply.
    ASSERT_EQ(stream.values().messages.size(), 2002);
    EXPECT_EQ(stream.rowIDs().first(2000), earlierRows);
    EXPECT_EQ(stream.values().messages, savedMessages());
    EXPECT_EQ(savedMessages().last().text, QStringLiteral("Trimmed the intro."));
}

TEST_F(ChatStoreSendTest, AStoreClosedWhileTheFirstMessagesTitleWaitsToBeSavedStillSavesIt)
{
    const OneShot<> gate;
    // The host gets a copy of the gate, and resuming the local one releases the change waiting on
    // that copy.
    host.metadataGate = gate;
    script->turns.push_back(reply(QStringLiteral("Trimmed the intro.")));
    // Kept rather than run to its end, because the title change cannot pass the gate until it is
    // resumed below.
    [[maybe_unused]] QCoro::Task<> sending = store->sendChatMessage(QStringLiteral("Cut the intro"));
    // The host raises this count just before it waits, so 1 means the title change has reached the
    // gate.
    ASSERT_TRUE(processEventsUntil([&] { return host.heldMetadataChanges >= 1; }));
    const QString before = host.project->chatThread.title;
    ASSERT_NE(before, QStringLiteral("Cut the intro")) << "the title waits at the gate";
    const QPointer<ChatStore> gone(store.get());

    // The store goes while the title change is suspended. The host's coroutine owns the change
    // function, so the function must work without the store when it is called later.
    store.reset();
    EXPECT_TRUE(gone.isNull());
    gate.resume();
    EXPECT_TRUE(processEventsUntil([&] { return host.project->chatThread.title == QStringLiteral("Cut the intro"); }))
        << "the title lands in the project without the store";
}

TEST_F(ChatStoreSendTest, FailuresBeforeTheAgentRunsBecomeTheReply)
{
    struct Case {
        const char *name;
        // Spoils one thing after SetUp has built a working fixture, so the cases stay independent
        // of their order.
        std::function<void(ChatStoreSendTest &)> arrange;
        QString reply;
    };
    const Case cases[] = {
        {"no workspace", [](ChatStoreSendTest &t) { t.host.workspace.reset(); },
         QStringLiteral("No project workspace available for OpenCode.")},
        {"no backend", [](ChatStoreSendTest &t) { t.makeStore(nullptr); },
         QStringLiteral("On-device chat agent is not initialized. Check FeatureFlags.Developer.chatAgentBackend (current: opencode).")},
        {"no session", [](ChatStoreSendTest &t) { t.script->startsWithoutSession = true; },
         QStringLiteral("OpenCode did not return a session for this thread.")},
    };
    for (const Case &c : cases) {
        SetUp();
        // SetUp does not empty this list, and the sound check below should see what this case
        // played.
        sounds.clear();
        c.arrange(*this);
        runTask(store->sendChatMessage(QStringLiteral("hello")));
        EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("hello"), c.reply})) << c.name;
        EXPECT_FALSE(store->threads().isActiveThreadBusy()) << c.name;
        EXPECT_EQ(sounds.last(), QStringLiteral("Sosumi")) << c.name;
        // Holds for the missing session too: there the agent does start, but no prompt may follow
        // without a session.
        EXPECT_TRUE(script->sentPrompts.isEmpty()) << c.name;
    }
}

TEST_F(ChatStoreSendTest, BlankTextSendsNothing)
{
    runTask(store->sendChatMessage(QStringLiteral(" \n\t ")));
    EXPECT_TRUE(savedMessages().isEmpty());
    EXPECT_TRUE(sounds.isEmpty());
    // The count rises when a backend is made from the prototype, so zero shows that the send ended
    // before it needed an agent.
    EXPECT_EQ(script->instances, 0);
}

TEST_F(ChatStoreSendTest, APlaceholderSessionIdIsNeverRecorded)
{
    script->nextSessionId = QStringLiteral("quorvel-claude-pending-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    script->turns.push_back(reply(QStringLiteral("Done here.")));
    runTask(store->sendChatMessage(QStringLiteral("hello")));
    EXPECT_EQ(savedTexts().last(), QStringLiteral("Done here."));
    // The reply is kept although the id is not: the prefix marks an id that cannot be resumed
    // later.
    EXPECT_FALSE(host.project->chatThread.openCodeSessionId);

    // A real id, even with stray white space, is recorded trimmed.
    runTask(store->persistOpenCodeSessionId(QStringLiteral(" ses_real\n"), host.project->chatThread.id));
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_real"));
}

TEST_F(ChatStoreSendTest, ASecondSendReplacesTheFirstAndKeepsItsOwnServer)
{
    ScriptedTurn held;
    held.events = {MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("old partial")}};
    // Leaves the first stream open after its partial text, so the second send arrives while the
    // first run is busy.
    held.holdsOpen = true;
    script->turns.push_back(held);
    script->turns.push_back(reply(QStringLiteral("New answer.")));

    bool firstEnded = false;
    // The store and the flag are passed as parameters, not captured. Parameters are copied into
    // the coroutine's frame, while captures live in the closure, which is gone at the end of this
    // statement.
    auto first = [](ChatStore *s, bool *ended) -> QCoro::Task<> {
        co_await s->sendChatMessage(QStringLiteral("first"));
        *ended = true;
    }(store.get(), &firstEnded);
    // The backend sets the sender once it has queued the turn's events, so the first run has sent
    // its prompt by now.
    ASSERT_TRUE(processEventsUntil([&] { return script->openStream.has_value(); }));
    const QUuid thread = host.project->chatThread.id;
    ASSERT_TRUE(store->threads().threadHeaders()[thread].isBusy);

    runTask(store->sendChatMessage(QStringLiteral("second")));
    ASSERT_TRUE(processEventsUntil([&] { return firstEnded; }));

    // The old run left nothing behind; the new one answered on a server of its own.
    EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("New answer.")}));
    // One instance for each send, and each of them stopped once.
    EXPECT_EQ(script->instances, 2);
    EXPECT_EQ(script->stops, 2);
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
    EXPECT_FALSE(store->hasStreamingTask(thread));
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
}

// A send made while the first run's agent is still starting replaces that run, which still
// records its session and sends its prompt; only the newer run's reply reaches the thread.
TEST_F(ChatStoreSendTest, ARunReplacedWhileItsAgentStartsStillSendsItsPrompt)
{
    // Both starts will wait at this one gate.
    script->startGate.emplace();
    script->turns.push_back(reply(QStringLiteral("Old answer.")));
    script->turns.push_back(reply(QStringLiteral("New answer.")));
    bool firstEnded = false;
    auto first = [](ChatStore *s, bool *ended) -> QCoro::Task<> {
        co_await s->sendChatMessage(QStringLiteral("first"));
        *ended = true;
    }(store.get(), &firstEnded);
    ASSERT_TRUE(processEventsUntil([&] { return script->starts == 1; }));
    bool secondEnded = false;
    auto second = [](ChatStore *s, bool *ended) -> QCoro::Task<> {
        co_await s->sendChatMessage(QStringLiteral("second"));
        *ended = true;
    }(store.get(), &secondEnded);
    // The count rises before the wait, so 2 means both runs are held in their start at the same
    // moment.
    ASSERT_TRUE(processEventsUntil([&] { return script->starts == 2; }));

    // One resume releases both. Turns are taken in the order the prompts are sent, so "Old
    // answer." goes to the replaced run and must not be saved.
    script->startGate->resume();
    ASSERT_TRUE(processEventsUntil([&] { return firstEnded && secondEnded && !store->threads().isActiveThreadBusy(); }));
    EXPECT_EQ(script->sentPrompts, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("New answer.")}));
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_A"));
    EXPECT_EQ(script->stops, 2);
}

// The log line of a failed start names the error's own type, whatever it is.
TEST_F(ChatStoreSendTest, AFailedStartLogsTheTypeOfItsError)
{
    struct Case {
        const char *name;
        // An exception pointer can carry an error of any type, which the scripted start rethrows
        // unchanged.
        std::exception_ptr failure;
        // Compared with the end of the log line. The system error case gives just the type, since
        // the wording of its message depends on the platform.
        QString line;
    };
    const Case cases[] = {
        {"agent error", std::make_exception_ptr(OpenCodeError::spawnFailed(QStringLiteral("no tty"))),
         QStringLiteral("Failed to start OpenCode: Failed to spawn process: no tty error_type=OpenCodeError")},
        {"system error", std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "spawn")),
         QStringLiteral(" error_type=system_error")},
        {"runtime error", std::make_exception_ptr(std::runtime_error("boom")),
         QStringLiteral("Failed to start OpenCode: boom error_type=runtime_error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        script->startThrows = c.failure;
        runTask(store->sendChatMessage(QStringLiteral("hello")));
        const QString log = loggedText();
        // Takes the newest entry, as earlier cases have logged failures under the same name.
        const qsizetype at = log.lastIndexOf(QStringLiteral("chat.opencode.start_failed"));
        ASSERT_GE(at, 0);
        const QString line = log.mid(at, log.indexOf(u'\n', at) - at);
        EXPECT_TRUE(line.endsWith(c.line)) << line.toStdString();
    }
}

TEST_F(ChatStoreSendTest, AServerKilledMidStreamRecoversOnceOnTheSameSession)
{
    ScriptedTurn killed;
    killed.events = {MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("half")}};
    killed.failure = OpenCodeError::connectionFailed(QStringLiteral("server gone"));
    // The backend reports itself as not running, which tells a dead process from a stream that
    // merely failed.
    killed.dies = true;
    script->turns.push_back(killed);
    script->turns.push_back(reply(QStringLiteral("Whole answer.")));
    // The session holds the prompt, unanswered: only the stream is resumed.
    script->storedMessages = {stored(QStringLiteral("user"), QStringLiteral("Make it shorter"))};

    runTask(store->sendChatMessage(QStringLiteral("Make it shorter")));
    EXPECT_EQ(savedTexts(), (QStringList{QStringLiteral("Make it shorter"), QStringLiteral("Whole answer.")}));
    EXPECT_EQ(script->starts, 2);
    // The restart is given the session of the first run; a start without one would be recorded as
    // an empty string.
    EXPECT_EQ(script->startSessions.last(), QStringLiteral("ses_A"));
    EXPECT_EQ(script->sentPrompts.size(), 1);
    EXPECT_EQ(script->resumes, 1);
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
}

TEST_F(ChatStoreSendTest, ASecondFailureKeepsThePartialTextWithItsNote)
{
    ScriptedTurn killed;
    killed.events = {MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("half")}};
    killed.failure = OpenCodeError::connectionFailed(QStringLiteral("server gone"));
    killed.dies = true;
    script->turns.push_back(killed);
    // The first turn was copied into the queue, so changing this variable affects the second one
    // alone.
    killed.events = {MessageStart{QStringLiteral("msg_2")}, MessageContent{QStringLiteral("again half")}};
    script->turns.push_back(killed);

    runTask(store->sendChatMessage(QStringLiteral("Make it shorter")));
    EXPECT_EQ(script->starts, 2) << "one restart, never a second";
    // Nothing stored: the prompt is sent again.
    EXPECT_EQ(script->sentPrompts.size(), 2);
    // The text kept is that of the second attempt; "half" from the first is dropped, not joined to
    // it.
    EXPECT_EQ(savedTexts().last(),
              QStringLiteral("again half\n\n---\n*⚠️ The agent process terminated unexpectedly. This response may be incomplete.*"));
    EXPECT_EQ(sounds.last(), QStringLiteral("Sosumi"));
    // The failure as printed, then its type and its words.
    const QString log = loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("EXCEPTION: connectionFailed(\"server gone\")"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Localized: Connection failed: server gone"))) << log.toStdString();
}

TEST_F(ChatStoreSendTest, ABackgroundThreadKeepsStreaming)
{
    ScriptedTurn held;
    held.events = {MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("Part one, ")}};
    held.holdsOpen = true;
    script->turns.push_back(held);
    const QUuid streaming = host.project->chatThread.id;
    bool ended = false;
    auto send = [](ChatStore *s, bool *done) -> QCoro::Task<> {
        co_await s->sendChatMessage(QStringLiteral("Long job"));
        *done = true;
    }(store.get(), &ended);
    ASSERT_TRUE(processEventsUntil([&] { return script->openStream.has_value(); }));

    // The user moves to another thread; the run keeps writing into the one it belongs to.
    const ChatThreadModel other = FakeChatProjectHost::newThread(QStringLiteral("Other"));
    // Stored before the active thread is overwritten; in the other order the streaming thread
    // would be lost from the project.
    host.project->inactiveChatThreads.insert(streaming, host.project->chatThread);
    host.project->chatThread = other;
    store->syncThreads(false);
    ASSERT_EQ(store->threads().activeThreadId(), other.id);
    ASSERT_TRUE(store->threads().backgroundThreads().contains(streaming));

    // The test now plays the agent through the sender that the held turn left open. The run ends
    // after finish, not at the stop event alone.
    script->openStream->send(MessageContent{QStringLiteral("part two.")});
    script->openStream->send(MessageStop{1, 2});
    script->openStream->finish();
    ASSERT_TRUE(processEventsUntil([&] { return ended; }));

    const ChatThreadModel saved = host.project->inactiveChatThreads[streaming];
    // The prompt and one reply: the part streamed after the switch extends the same message.
    ASSERT_EQ(saved.messages.size(), 2);
    EXPECT_EQ(saved.messages[1].text, QStringLiteral("Part one, part two."));
    // The reply ended out of the user's sight, so the thread is marked as unseen.
    EXPECT_TRUE(store->threads().unseenThreadIds().contains(streaming));
    EXPECT_FALSE(store->threads().threadHeaders()[streaming].isBusy);
    EXPECT_TRUE(store->threads().activeThread()->thread.messages.isEmpty());
}

TEST_F(ChatStoreSendTest, TheBridgeForwardsTheRunAndHoldsTheFinalBackAfterAnError)
{
    LaunchEnvironment::ScopedOverride arguments({QStringLiteral("Quorvel"), QStringLiteral("--enable-opencode-sse-bridge")});
    // The turn goes on after its error, so the test can see both what is still saved and what is
    // no longer forwarded.
    script->turns.push_back({{MessageStart{QStringLiteral("m")}, Error{QStringLiteral("quota"), QStringLiteral("429")},
                              MessageContent{QStringLiteral(" still")}, MessageStop{1, 1}}});
    QList<SSEEvent> events;
    // The body does not suspend, so its captured reference is used while the closure is still
    // alive.
    ChatStore::EventObserver observer = [&events](SSEEvent event) -> QCoro::Task<> {
        events.append(event);
        co_return;
    };
    runTask(store->sendChatMessage(QStringLiteral("go"), std::nullopt, observer));

    QStringList seen;
    for (const SSEEvent &event : events)
        seen.append(event.type + QStringLiteral(":") + event.message.value_or(QString()));
    // After the error, neither the text " still" nor a final reply is forwarded, just the closing
    // status.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("status:Booting up…"), QStringLiteral("status:Booting up…"),
                                 QStringLiteral("status:Ready"), QStringLiteral("status:Processing…"),
                                 QStringLiteral("status:Thinking…"), QStringLiteral("error:quota (code: 429)"),
                                 QStringLiteral("status:OpenCode message complete")}));
    EXPECT_FALSE(events[0].metadata) << "a status without metadata carries none";
    // Index 5 is the error in the list above.
    EXPECT_EQ(events[5].metadata->at(QStringLiteral("source")), DynamicJSONValue(QStringLiteral("opencode")));
    // The error's message becomes part of the reply and later text is added to it; the code 429
    // shows in the forwarded event alone.
    EXPECT_EQ(savedTexts().last(), QStringLiteral("Error: quota still"));
}

} // namespace
} // namespace quorvel::testing
