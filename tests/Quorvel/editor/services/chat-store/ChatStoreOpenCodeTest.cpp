/*
 * Drives the chat store through an OpenCode manager and a fake server process, then checks what
 * reached the project, the server and the sound callback. The fixture scripts the server through
 * environment variables, builds a store around a fake host, and lets tests spin the event loop
 * until a condition holds. Evidence comes from the host's project and write counters, from text
 * files that list what the servers received, and from process ids. Servers can outlive the store,
 * so tests and teardown watch them through weak pointers after the store is gone. The last test
 * starts no server and checks a table of stream failures.
 */
#include "Quorvel/editor/services/chat-store/ChatSessionHistory.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/ChatTaskHandle.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"
#include "shared/config/StandardDefaults.h"
#include "shared/opencode/OpenCodeManager.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreTestDoubles.h"
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace quorvel::testing {
namespace {

// The chat store over a real OpenCode manager and its server process (the fake "opencode serve"
// of tests/fakes, which streams a scripted event stream).
class ChatStoreOpenCodeTest : public OpenCodeManagerFixture {
protected:
    // Sets up one project, one thread and one store over a server that answers in full. The
    // variables also work for servers started later, so a test can change them after this has run
    // and still affect its own servers.
    void SetUp() override
    {
        OpenCodeManagerFixture::SetUp();
        // A value left under this key by an earlier test would otherwise still be in the defaults
        // when the store is configured.
        StandardDefaults::remove(QStringLiteral("dev.chatAgentBackend"));
        // A list of one session. json::array keeps the outer braces an array, while the inner list
        // of string-keyed pairs becomes an object. The id must match the one given to the
        // project's thread below, since the tests expect prompts to arrive for ses_A.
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
        // Servers survive by default. The two crash tests set this variable themselves, after
        // SetUp.
        env.unset("FAKE_OPENCODE_DIE_ONCE");

        host.project = Project::newEmpty(QStringLiteral("Film"));
        host.project->chatThread.openCodeSessionId = QStringLiteral("ses_A");
        host.workspace = workspace;
        ChatStore::Configuration configuration;
        // Sounds are recorded by name instead of played, so a test can check which one came last.
        configuration.playSound = [this](const QString &name) { sounds.append(name); };
        // The store is given a prototype rather than a running server. Tests reach a thread's
        // server through store->backend(id), which is null again once the run has ended.
        configuration.openCodeManagerPrototype = makeManager();
        store = std::make_unique<ChatStore>(std::move(configuration));
        // The host already has its project and workspace here. A test that swaps the project under
        // a configured store has to call host.publish() afterwards.
        store->configure(&host);
    }

    void TearDown() override
    {
        // The servers are looked up through the store, so they must be collected before it is
        // reset.
        const auto servers = runningServers();
        store.reset();
        // A run the store ended stops its server after the store; the test waits for the stop.
        EXPECT_TRUE(processEventsUntil([&] { return allStopped(servers); }, std::chrono::seconds(60)));
        // The base fixture is torn down last, after the wait for the thread servers.
        OpenCodeManagerFixture::TearDown();
    }

    // Collects the servers that threads hold right now. The pointers are weak because a shared one
    // in this list would keep its server alive and the wait for expiry would never end. Servers
    // that belong to no thread, such as the deletion-only one, are not listed.
    std::vector<std::weak_ptr<AgentBackend>> runningServers() const
    {
        std::vector<std::weak_ptr<AgentBackend>> servers;
        // A test may have reset the store itself. The list is then empty and teardown does not
        // wait.
        if (store) {
            for (const QUuid &id : store->threads().threadHeaders().keys()) {
                // A thread with no run in progress can have no server, and is skipped.
                if (auto server = store->backend(id))
                    servers.push_back(server);
            }
        }
        return servers;
    }
    static bool allStopped(const std::vector<std::weak_ptr<AgentBackend>> &servers)
    {
        // An empty list counts as stopped, because all_of is true over no elements. A server has
        // expired once its last shared owner has let go.
        return std::all_of(servers.cbegin(), servers.cend(), [](const auto &server) { return server.expired(); });
    }

    // A store whose thread servers keep `timing`, in place of the one SetUp made.
    void remakeStore(OpenCodeManager::Timing timing)
    {
        // The old store is destroyed before its replacement is built, so two stores never share
        // the host.
        store.reset();
        ChatStore::Configuration configuration;
        configuration.playSound = [this](const QString &name) { sounds.append(name); };
        auto prototype = makeManager();
        // The timing has to be set before the prototype is moved into the configuration, which
        // leaves this pointer empty.
        prototype->setTiming(timing);
        configuration.openCodeManagerPrototype = std::move(prototype);
        store = std::make_unique<ChatStore>(std::move(configuration));
        store->configure(&host);
    }
    // The log written from now on, the task scopes' lines included: what teardownLog() reads.
    void watchTeardownLog()
    {
        LoggingService::installAsLogSink();
        // Draining first puts lines already queued into the file, so the size taken next lies
        // after them. Otherwise they would be read as part of the teardown.
        LoggingService::drain();
        m_logOffset = QFileInfo(LoggingService::logFilePath()).size();
    }
    QByteArray teardownLog() const
    {
        // Lines still queued must reach the file before it is read, or the latest ones would be
        // missing.
        LoggingService::drain();
        QFile log(LoggingService::logFilePath());
        // An empty result can mean that nothing was logged or that the log could not be opened or
        // positioned.
        if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logOffset))
            return {};
        return log.readAll();
    }

    QString promptsPath() const { return scratch.filePath(QStringLiteral("prompts.txt")); }
    // SetUp does not point the servers at this file. A test that reads calls() first sets
    // FAKE_OPENCODE_CALLS to this path.
    QString callsPath() const { return scratch.filePath(QStringLiteral("calls.txt")); }
    // Prompts, aborts and session deletions as every server of the test received them.
    QStringList calls() const { return QString::fromUtf8(fileBytes(callsPath())).split(u'\n', Qt::SkipEmptyParts); }
    // Gives the path of a stream script, not its contents, in the form the environment variable
    // takes.
    static QByteArray script(const char *name) { return (sourceDir() + QStringLiteral("/tests/fakes/sse/") + QLatin1String(name)).toUtf8(); }
    // One entry per prompt, each starting with its session id and a space. Empty parts are skipped
    // so that the newline at the end of the file does not count as another prompt.
    QStringList prompts() const { return QString::fromUtf8(fileBytes(promptsPath())).split(u'\n', Qt::SkipEmptyParts); }
    // Reads the project's copy of the thread, not the store's. The thread must have at least one
    // message, since last() needs a non-empty list.
    QString lastReply() const { return Text::trimmingWhitespaceAndNewlines(host.project->chatThread.messages.last().text); }

    // Declared before the store because members are destroyed in reverse order: the store holds a
    // pointer to this host and must go first.
    FakeChatProjectHost host;
    QStringList sounds;
    std::unique_ptr<ChatStore> store;
    // File size at the last watchTeardownLog(). While it is 0, teardownLog() returns the whole
    // log.
    qint64 m_logOffset = 0;
};

TEST_F(ChatStoreOpenCodeTest, ARunOnTheThreadsOwnServerAppliesTheReply)
{
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    // One message for the prompt and one for the reply. The ASSERT stops the test here, before the
    // indexing below could run past the end.
    ASSERT_EQ(host.project->chatThread.messages.size(), 2);
    EXPECT_EQ(host.project->chatThread.messages[0].text, QStringLiteral("Cut the intro"));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    EXPECT_EQ(prompts().size(), 1);
    EXPECT_TRUE(prompts().value(0).startsWith(QStringLiteral("ses_A ")));
    // One send gives one manifest write. The restart test below sends twice and expects two.
    EXPECT_EQ(host.manifestWrites, 1);
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
    // The run's server is stopped with the run.
    EXPECT_FALSE(store->backend(host.project->chatThread.id));
}

// A server that dies mid-answer is restarted once on the same session, whether its stream breaks
// off or ends in good order a moment before the process is seen to exit.
TEST_F(ChatStoreOpenCodeTest, AServerKilledMidStreamIsRestartedOnceOnTheSameSession)
{
    env.set("FAKE_OPENCODE_DIE_ONCE", scratch.filePath(QStringLiteral("died")).toUtf8());
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    // The marker file shows that a server really died. Without this check, a run that succeeded at
    // the first attempt would only fail later, on the prompt count.
    EXPECT_TRUE(QFile::exists(scratch.filePath(QStringLiteral("died"))));
    // The session never answered, so the prompt is sent again on the same session.
    ASSERT_EQ(prompts().size(), 2);
    EXPECT_TRUE(prompts().value(1).startsWith(QStringLiteral("ses_A ")));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_A"));
    EXPECT_EQ(host.manifestWrites, 2) << "the manifest is written before every send";
    EXPECT_EQ(sounds.last(), QStringLiteral("Purr"));
}

TEST_F(ChatStoreOpenCodeTest, AStreamThatEndsInOrderBeforeItsServerExitsIsACrashNotTheReply)
{
    env.set("FAKE_OPENCODE_DIE_ONCE", scratch.filePath(QStringLiteral("died")).toUtf8());
    // Together with the variable above, this makes the stream end in good order although the
    // server is dying, so the end of the stream alone cannot tell the store that the reply is
    // complete.
    env.set("FAKE_OPENCODE_DIE_CLEANLY", "1");
    runTask(store->sendChatMessage(QStringLiteral("Cut the intro")));

    EXPECT_TRUE(QFile::exists(scratch.filePath(QStringLiteral("died"))));
    ASSERT_EQ(prompts().size(), 2) << "the half answer was not taken as the reply";
    EXPECT_TRUE(prompts().value(1).startsWith(QStringLiteral("ses_A ")));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    EXPECT_EQ(host.project->chatThread.openCodeSessionId, QStringLiteral("ses_A"));
}

TEST_F(ChatStoreOpenCodeTest, HydrationRunsOnceOnAServerOfItsOwnAndWritesOnce)
{
    // The server's history holds one user message, while the project's thread starts without any.
    // A message found in the project afterwards must have come from hydration.
    const nlohmann::json messages = nlohmann::json::array(
        {{{"info", {{"id", "msg_1"}, {"role", "user"}, {"sessionID", "ses_A"}, {"time", {{"created", 2}}}}},
          {"parts", nlohmann::json::array({{{"type", "text"}, {"text", "Cut the intro"}}})}}});
    env.set("FAKE_OPENCODE_MESSAGES", QByteArray::fromStdString(messages.dump()));
    const QUuid projectId = host.project->id;
    const auto first = store->hydration().startOpenCodeHydration(projectId, workspace, false);
    ASSERT_TRUE(first);
    // A second start for the same project is the same hydration.
    EXPECT_EQ(store->hydration().startOpenCodeHydration(projectId, workspace, false), first);
    ASSERT_TRUE(processEventsUntil([&] { return first->finished.isSettled(); }, std::chrono::seconds(60)));

    EXPECT_EQ(host.projectWrites, 1);
    ASSERT_FALSE(host.project->chatThread.messages.isEmpty());
    EXPECT_EQ(host.project->chatThread.messages.first().text, QStringLiteral("Cut the intro"));
    // The same object comes back even after the hydration has settled, and the write count stays
    // at 1, so a late start does not read the history again.
    EXPECT_EQ(store->hydration().startOpenCodeHydration(projectId, workspace, false), first);
    EXPECT_EQ(host.projectWrites, 1);
}

TEST_F(ChatStoreOpenCodeTest, ACancelMidStreamLeavesOneMarkerAndSendsTheFollowUpAfterTheAbort)
{
    // This script sends one piece of the answer and then nothing, which keeps the run open for as
    // long as the test needs it.
    env.set("FAKE_OPENCODE_SSE", script("first-delta-then-silence.sse"));
    env.set("FAKE_OPENCODE_CALLS", callsPath().toUtf8());
    [[maybe_unused]] auto sending = store->sendChatMessage(QStringLiteral("Cut the intro"));
    // Waiting for the partial text makes sure the cancel falls in the middle of the answer and not
    // before the prompt was sent.
    ASSERT_TRUE(processEventsUntil(
        [&] { return store->threads().activeThread()->thread.messages.last().text.contains(QStringLiteral("Trimming the")); },
        std::chrono::seconds(60)));
    // The thread is still busy, so the message waits in the queue and is sent only after the
    // cancelled run.
    store->queueMessageForActiveThread(QStringLiteral("And the outro"));
    // The follow-up's own server answers in full.
    env.set("FAKE_OPENCODE_SSE", script("two-deltas-then-idle.sse"));

    runTask(store->cancelChatRequest());
    // The registry's live thread and the project's copy must agree. In both, the partial text is
    // gone and a single empty assistant message marks the interruption.
    for (const QList<ChatMessageModel> &messages : {store->threads().activeThread()->thread.messages, host.project->chatThread.messages}) {
        ASSERT_EQ(messages.size(), 2);
        EXPECT_EQ(messages[0].text, QStringLiteral("Cut the intro"));
        EXPECT_EQ(messages[1].role, ChatRoleModel::assistant);
        EXPECT_TRUE(messages[1].text.isEmpty());
        EXPECT_EQ(messages[1].interruptionStatus, ChatInterruptionStatus::interrupted);
    }

    // Four messages are the prompt, the marker, the follow-up and its reply. The count alone could
    // be reached while the reply is still streaming, so the thread must be idle too.
    ASSERT_TRUE(processEventsUntil([&] { return host.project->chatThread.messages.size() == 4 && !store->threads().isActiveThreadBusy(); },
                                   std::chrono::seconds(60)));
    EXPECT_EQ(host.project->chatThread.messages[1].interruptionStatus, ChatInterruptionStatus::interrupted);
    EXPECT_EQ(host.project->chatThread.messages[2].text, QStringLiteral("And the outro"));
    EXPECT_EQ(lastReply(), QStringLiteral("Trimmed the first 3 seconds."));
    // The old server heard the abort before the follow-up reached a server.
    const QStringList received = calls();
    ASSERT_EQ(received.count(QStringLiteral("prompt ses_A")), 2) << received.join(u',').toStdString();
    // With calls of prompt, abort, prompt the indexes are 0, 1 and 2, and the abort lies between
    // the first and last prompt. A missing abort gives -1 and fails the first comparison.
    const qsizetype abort = received.indexOf(QStringLiteral("abort ses_A"));
    EXPECT_GT(abort, received.indexOf(QStringLiteral("prompt ses_A")));
    EXPECT_LT(abort, received.lastIndexOf(QStringLiteral("prompt ses_A")));
}

TEST_F(ChatStoreOpenCodeTest, OpeningAnotherProjectWhileTwoThreadsStreamStopsBothServers)
{
    env.set("FAKE_OPENCODE_SSE", script("first-delta-then-silence.sse"));
    env.set("FAKE_OPENCODE_CALLS", callsPath().toUtf8());
    // The thread ids are copied now because the project that holds them is replaced below.
    const QUuid first = host.project->chatThread.id;
    const ChatThreadModel second = FakeChatProjectHost::newThread(QStringLiteral("Music"));
    host.project->inactiveChatThreads.insert(second.id, second);
    // The second thread was put straight into the project, so the registry has to be synced before
    // a message can be sent to it.
    store->syncThreads(false);
    [[maybe_unused]] auto sendingFirst = store->sendChatMessage(QStringLiteral("Cut the intro"), std::nullopt, {}, first);
    [[maybe_unused]] auto sendingSecond = store->sendChatMessage(QStringLiteral("Add music"), std::nullopt, {}, second.id);
    ASSERT_TRUE(processEventsUntil([&] { return calls().filter(QStringLiteral("prompt ")).size() == 2; }, std::chrono::seconds(60)));
    ASSERT_EQ(store->threads().busyThreadIds().size(), 2);
    // The process ids are read while both runs are open. After the switch, store->backend() gives
    // null for these threads and the ids would be out of reach.
    const qint32 servers[] = {store->backend(first)->inFlightProcessPID(), store->backend(second.id)->inFlightProcessPID()};
    for (const qint32 pid : servers)
        ASSERT_GT(pid, 0);

    host.project = Project::newEmpty(QStringLiteral("Other"));
    host.workspace = scratch.filePath(QStringLiteral("Other"));
    QDir().mkpath(*host.workspace);
    host.publish();
    // Idle at once, before any server was waited for.
    EXPECT_TRUE(store->threads().busyThreadIds().isEmpty());

    // The registry follows the new project once both servers have been stopped.
    ASSERT_TRUE(processEventsUntil([&] { return store->threads().threadHeaders().size() == 1; }, std::chrono::seconds(60)));
    EXPECT_FALSE(store->backend(first));
    EXPECT_FALSE(store->backend(second.id));
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH means it is gone,
    // whereas an exited child that has not been reaped still counts as present.
    for (const qint32 pid : servers)
        EXPECT_TRUE(processEventsUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; })) << "server " << pid;
    EXPECT_EQ(store->threads().activeThreadId(), host.project->chatThread.id);
    // The new project's history hydration runs a server of its own; the test ends after it.
    if (const auto hydration = store->hydration().startOpenCodeHydration(host.project->id, *host.workspace, false))
        runTask(hydration->finished.wait());
}

TEST_F(ChatStoreOpenCodeTest, AStoreDestroyedMidStreamEndsItsRunAndStopsItsServer)
{
    env.set("FAKE_OPENCODE_SSE", script("first-delta-then-silence.sse"));
    auto sending = store->sendChatMessage(QStringLiteral("Cut the intro"));
    ASSERT_TRUE(processEventsUntil(
        [&] { return store->threads().activeThread()->thread.messages.last().text.contains(QStringLiteral("Trimming the")); },
        std::chrono::seconds(60)));
    const std::weak_ptr<AgentBackend> server = store->backend(host.project->chatThread.id);
    ASSERT_FALSE(server.expired());
    const qint32 pid = server.lock()->inFlightProcessPID();
    ASSERT_GT(pid, 0);
    // A copy of the messages at this moment. Later changes to the project's list do not alter it,
    // so the two can be compared at the end.
    const QList<ChatMessageModel> saved = host.project->chatThread.messages;
    const int writes = host.projectWrites;

    // Must come before the reset, so that the log read afterwards holds the lines of the teardown.
    watchTeardownLog();
    store.reset();
    // The send has ended with the store; its server is stopped after it, and nothing of the run
    // reaches the project any more.
    EXPECT_TRUE(sending.isReady());
    EXPECT_FALSE(teardownLog().contains("ignored cancellation"));
    // The server expires when its manager is released, and the process id is checked separately
    // because the process itself must be gone as well.
    ASSERT_TRUE(processEventsUntil([&] { return server.expired(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(processEventsUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(host.projectWrites, writes);
    ASSERT_EQ(host.project->chatThread.messages.size(), saved.size());
    for (qsizetype i = 0; i < saved.size(); ++i)
        EXPECT_EQ(host.project->chatThread.messages[i].text, saved[i].text);
}

// The store destroyed while its run waits on the thread's server: the send ends with the store,
// the server's own work goes on and the server is stopped after it, and nothing of the run
// reaches the project afterwards.
TEST_F(ChatStoreOpenCodeTest, AStoreDestroyedWhileItsServerStartsOrStopsEndsTheSendAndStopsTheServer)
{
    // One row per moment at which the run is waiting on its server. The predicate tells the test
    // when that moment has come, so the store is destroyed neither too early nor too late.
    struct Case {
        const char *name;
        const char *mode;
        const char *events;
        // The run waits on the server once this holds.
        std::function<bool(AgentBackend &)> waiting;
    };
    const std::vector<Case> cases{
        // The server answers its health check with 503: the start polls it until its deadline.
        {"while its server starts", "unhealthy", "two-deltas-then-idle.sse",
         [](AgentBackend &server) { return server.inFlightProcessPID() > 0; }},
        // The reply is in; the server ignores SIGTERM, so the run's stop waits out its grace.
        {"while its server stops", "ignore-term", "two-deltas-then-idle.sse",
         [this](AgentBackend &server) {
             // The full reply and a cleared session show that the answer is finished, while a live
             // process id shows that the stop has not ended. All of these together mean the run is
             // inside its stop.
             return host.project->chatThread.messages.size() == 2 && lastReply() == QStringLiteral("Trimmed the first 3 seconds.")
                 && !server.currentSessionId() && server.inFlightProcessPID() > 0;
         }},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        env.set("FAKE_OPENCODE_MODE", row.mode);
        env.set("FAKE_OPENCODE_SSE", script(row.events));
        // A fresh project per row, since the second predicate counts exactly two messages and
        // would never hold with those of an earlier row still there.
        host.project = Project::newEmpty(QStringLiteral("Film"));
        host.project->chatThread.openCodeSessionId = QStringLiteral("ses_A");
        OpenCodeManager::Timing timing;
        // The short limits, 3 seconds to start and 2 seconds of grace to stop, let both waits run
        // out well within the 60 seconds allowed below.
        timing.healthCheckTimeout = std::chrono::seconds(3);
        timing.stopGraceTimeout = std::chrono::seconds(2);
        remakeStore(timing);

        auto sending = store->sendChatMessage(QStringLiteral("Cut the intro"));
        const QUuid thread = host.project->chatThread.id;
        ASSERT_TRUE(processEventsUntil([&] { return store->backend(thread) != nullptr; }, std::chrono::seconds(60)));
        // A shared pointer keeps the server alive while the predicate is polled with a reference
        // to it.
        std::shared_ptr<AgentBackend> held = store->backend(thread);
        const std::weak_ptr<AgentBackend> server = held;
        ASSERT_TRUE(processEventsUntil([&] { return row.waiting(*held); }, std::chrono::seconds(60)));
        const qint32 pid = held->inFlightProcessPID();
        // Released before the store is destroyed. Held any longer, it would keep the weak pointer
        // from ever expiring and the wait below would fail.
        held.reset();
        const QList<ChatMessageModel> saved = host.project->chatThread.messages;
        const int writes = host.projectWrites;
        const int saves = host.saves;

        watchTeardownLog();
        // QPointer becomes null when its object is destroyed, which shows that the waiting run did
        // not keep the store alive.
        const QPointer<ChatStore> gone(store.get());
        store.reset();
        EXPECT_TRUE(gone.isNull());
        EXPECT_TRUE(sending.isReady()) << "the send ends with the store";
        const QByteArray written = teardownLog();
        EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();

        // The server's own work lands; the server is stopped after it and its process ends.
        EXPECT_TRUE(processEventsUntil([&] { return server.expired(); }, std::chrono::seconds(60)))
            << "the server stays held until its stop has ended";
        EXPECT_TRUE(processEventsUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, std::chrono::seconds(30)));
        EXPECT_EQ(host.projectWrites, writes);
        EXPECT_EQ(host.saves, saves) << "nothing of the run is saved after the store";
        EXPECT_EQ(host.project->chatThread.messages.size(), saved.size());
    }
}

TEST_F(ChatStoreOpenCodeTest, ThreeDeletedThreadsLoseTheirSessionsInOrderOnOneServer)
{
    env.set("FAKE_OPENCODE_CALLS", callsPath().toUtf8());
    QList<QUuid> closing;
    // Each thread carries its own session id, so the deletions the server receives can be matched
    // to the order in which the threads are closed.
    for (const char *session : {"ses_1", "ses_2", "ses_3"}) {
        ChatThreadModel thread = FakeChatProjectHost::newThread(QString::fromLatin1(session));
        thread.openCodeSessionId = QString::fromLatin1(session);
        host.project->inactiveChatThreads.insert(thread.id, thread);
        closing.append(thread.id);
    }
    store->syncThreads(false);
    for (const QUuid &id : closing)
        runTask(store->closeThread(id));
    // closeThread() finishes without waiting for the session to be deleted, so the deletions are
    // still running after all three threads have been closed.
    EXPECT_TRUE(store->sessionDeletions().isRunning());
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }, std::chrono::seconds(60)));

    // Comparing the whole list checks the order and also that no prompt, abort or repeated
    // deletion reached a server.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("delete ses_1"), QStringLiteral("delete ses_2"), QStringLiteral("delete ses_3")}));
    // The manager is still held after the last deletion, with its process alive, which is why the
    // test can read its process id here.
    ASSERT_TRUE(store->sessionDeletions().deletionOnlyManager());
    const qint32 server = store->sessionDeletions().deletionOnlyManager()->inFlightProcessPID();
    ASSERT_GT(server, 0);
    // The deletion-only server goes with the store.
    store.reset();
    EXPECT_TRUE(processEventsUntil([&] { return ::kill(server, 0) != 0 && errno == ESRCH; }));
}

} // namespace
} // namespace quorvel::testing

namespace quorvel {

// Which failed streams are worth reading the session's history for: the server's own words on a
// connection that broke, and any transfer that broke before an answer, are; a refused request is not.
TEST(ChatStreamRecovery, FailuresWorthReadingTheHistoryFor)
{
    // Each row gives a failure, the two flags passed with it and the expected answer. The flags
    // matter: processNotRunning is not recoverable when stoppedHistory is true but is when it is
    // false, and the same runtime_error changes from no to yes once running is false as well.
    const struct {
        const char *name;
        std::exception_ptr failure;
        bool running, stoppedHistory, recoverable;
    } cases[] = {
        {"health check", std::make_exception_ptr(OpenCodeError::healthCheckFailed({})), true, true, true},
        {"connection", std::make_exception_ptr(OpenCodeError::connectionFailed({})), true, true, true},
        {"time-out", std::make_exception_ptr(OpenCodeError::timeout({})), true, true, true},
        {"process gone, history kept", std::make_exception_ptr(OpenCodeError::processNotRunning()), true, true, false},
        {"process gone, no history", std::make_exception_ptr(OpenCodeError::processNotRunning()), true, false, true},
        {"send refused", std::make_exception_ptr(OpenCodeError::messageSendFailed({})), true, true, false},
        {"closed by the host", std::make_exception_ptr(NetworkTransferError(2, QStringLiteral("closed"))), true, true, true},
        {"another error", std::make_exception_ptr(std::runtime_error("x")), true, true, false},
        {"server gone", std::make_exception_ptr(std::runtime_error("x")), false, false, true},
    };
    for (const auto &c : cases) {
        // Adds the row's name to a failure message, since every row fails at the same check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatSessionHistory::isRecoverableStreamFailure(c.failure, c.running, c.stoppedHistory), c.recoverable);
    }
}

} // namespace quorvel
