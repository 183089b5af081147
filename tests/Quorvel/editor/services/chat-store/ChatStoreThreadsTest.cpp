/*
 * Drives the thread operations of a ChatStore against a scripted agent, a fake media backend and a
 * fake project host, from cancelling, switching, closing and deleting threads to feedback and
 * attachment removal. The fixture binds the store to a project with three threads; a test then
 * runs a store task or pumps events until a condition holds, and compares the store's state with
 * the host's project and with the calls that the agent and backend recorded. Tests that close the
 * store in the middle of an operation remember a log offset, let the operation finish without the
 * store, and read what was written after that offset. Scripted turns, gates and responders have to
 * be in place before the action that meets them.
 */
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "tests/Quorvel/editor/services/backend/BackendTestSupport.h"
#include "tests/Quorvel/editor/services/chat-store/ChatStoreHostedFixture.h"
#include "tests/testkit/LoggedText.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

using namespace AgentEvents;
using LLMModel = FeatureFlags::Developer::LLMModel;

// Builds a turn that is complete from start to stop, so a run fed with it ends by itself. Turns
// from heldOpen() instead wait until the test finishes their stream.
ScriptedTurn answer(const QString &text)
{
    return {{MessageStart{QStringLiteral("msg_2")}, MessageContent{text}, MessageStop{10, 20}}};
}

// A project of three threads, the active one last.
class ChatStoreThreadsTest : public ChatStoreHostedFixture {
protected:
    // The host gets its workspace and project before bindStore(), so the store finds them when it
    // is bound. One test calls this again for each of its cases, which works because the project
    // is replaced and not added to: the count is three threads again.
    void SetUp() override
    {
        ChatStoreHostedFixture::SetUp();
        host.workspace = scratch.path();
        host.project = Project::newEmpty(QStringLiteral("Film"));
        // Fixed offsets of 0, 1 and 10 seconds keep the three threads apart in time, so that tests
        // can rely on order() giving Old 0, Old 1 and Active as indexes 0, 1 and 2 although their
        // ids differ from run to run.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        for (int i = 0; i < 2; ++i) {
            ChatThreadModel thread = FakeChatProjectHost::newThread(QStringLiteral("Old %1").arg(i), start.addSecs(i));
            // The session id is what a later deletion hands to the agent, so the tests can tell
            // from ses_old0 and ses_old1 which threads were deleted and in which order. The active
            // thread gets no session here.
            thread.openCodeSessionId = QStringLiteral("ses_old%1").arg(i);
            host.project->inactiveChatThreads.insert(thread.id, thread);
        }
        host.project->chatThread = FakeChatProjectHost::newThread(QStringLiteral("Active"), start.addSecs(10));
        bindStore();
    }

    // Reads the tab order from the store and not from the host's project, so it shows what the
    // store made of that project.
    QList<QUuid> order() const { return store->threads().threadOrder(); }
};

// The log file's size now: what a later logSince() reads from. The file outlives test processes.
qint64 logSize()
{
    // Without the drain, lines already handed over but not yet written would land behind the
    // returned size and be taken for new ones.
    LoggingService::drain();
    return QFileInfo(LoggingService::logFilePath()).size();
}

// What was logged since `offset`, once every line handed over so far is written.
QByteArray logSince(qint64 offset)
{
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    // An empty result stands for a file that could not be opened or positioned as well as for one
    // with nothing new in it.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(offset))
        return {};
    return log.readAll();
}

// Checks that a transcript ends with the user's text followed by an empty assistant message marked
// as interrupted. Earlier messages are not looked at, so a caller that wants exactly one marker
// also checks the length.
void expectEndsInterrupted(const QList<ChatMessageModel> &messages, const QString &userText)
{
    // Guards the index size() - 2 below. A failure here returns from this helper alone; the
    // calling test goes on.
    ASSERT_GE(messages.size(), 2);
    EXPECT_EQ(messages[messages.size() - 2].role, ChatRoleModel::user);
    EXPECT_EQ(messages[messages.size() - 2].text, userText);
    EXPECT_EQ(messages.last().role, ChatRoleModel::assistant);
    EXPECT_TRUE(messages.last().text.isEmpty());
    EXPECT_EQ(messages.last().interruptionStatus, ChatInterruptionStatus::interrupted);
}

TEST_F(ChatStoreThreadsTest, CancelMidStreamLeavesOneMarkerAndPutsTheTextBack)
{
    startHeldRun(QStringLiteral("Cut the intro"));
    const QUuid thread = *store->threads().activeThreadId();
    // The request id is set by hand because the backend is told of a cancel when the run has one.
    // CancelWithoutAUserMessageOrWhileIdleChangesNoTranscript leaves it out and sees no request.
    store->threads().mutateThreadState(thread, [](ThreadEphemeralState &s) { s.currentRequestId = QStringLiteral("req-7"); });

    runTask(store->cancelChatRequest());

    // The user's side is reset before the cancel returns.
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
    EXPECT_FALSE(store->hasStreamingTask(thread));
    EXPECT_EQ(store->threads().activeThread()->chatInput, QStringLiteral("Cut the intro"));
    expectEndsInterrupted(store->threads().activeThread()->thread.messages, QStringLiteral("Cut the intro"));
    EXPECT_EQ(store->threads().activeThread()->thread.messages.size(), 2);
    // The same two messages must be in the host's project too, which shows that the interrupted
    // transcript was saved and not just kept in the store's memory.
    expectEndsInterrupted(host.project->chatThread.messages, QStringLiteral("Cut the intro"));
    EXPECT_EQ(host.project->chatThread.messages.size(), 2);
    // The agent is cancelled and stopped; the backend is told once, without the message text.
    ASSERT_TRUE(processEventsUntil([&] { return script->calls.contains(QStringLiteral("cancel ses_A")); }));
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(QStringLiteral("/main/cancel")).size() == 1; }));
    EXPECT_FALSE(requestsTo(QStringLiteral("/main/cancel")).first().body.contains("Cut the intro"));
    // The agent is let go after the cancel has returned, so this has to be waited for. The idle
    // state checked below is then the settled one.
    ASSERT_TRUE(processEventsUntil([&] { return !store->backend(thread); }));

    // A second cancel finds the thread idle and changes nothing.
    const auto before = store->threads().activeThread();
    runTask(store->cancelChatRequest());
    EXPECT_EQ(store->threads().activeThread(), before);
}

TEST_F(ChatStoreThreadsTest, AStoreClosedWhileTheBackendCancelIsOutstandingLeavesTheCancelToItself)
{
    LoggingService::installAsLogSink();  // the task scopes' lines land in the log file too
    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == QStringLiteral("/main/cancel"))
            return std::nullopt;  // the backend never answers the cancel
        return FakeMediaBackend::json(200, "{}");
    });
    startHeldRun(QStringLiteral("Cut the intro"));
    const QUuid thread = *store->threads().activeThreadId();
    store->threads().mutateThreadState(thread, [](ThreadEphemeralState &s) { s.currentRequestId = QStringLiteral("req-9"); });
    runTask(store->cancelChatRequest());
    // The request must have reached the backend before the store goes; otherwise the test would
    // close the store with no cancel outstanding.
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(QStringLiteral("/main/cancel")).size() == 1; }));

    // Only what is written once the store has gone counts: on a busy machine the dropped
    // connection can already have failed the cancel while the store still stood, and said so.
    LoggingService::drain();
    const qint64 writtenBefore = QFileInfo(LoggingService::logFilePath()).size();
    store.reset();  // the cancel's outcome still outstanding
    // The client goes too, ending the request: no one is left to report its outcome.
    host.backend = nullptr;
    api.reset();
    // Work that outlives the store may still log. Settling it first and draining the log next
    // makes sure that such lines are in the file before it is read.
    ASSERT_TRUE(backgroundWorkSettled());
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    // The file also holds lines from before, so the part up to the remembered size is cut off:
    // with 5000 bytes written earlier, reading starts at byte 5000.
    const QByteArray written = log.open(QIODevice::ReadOnly) ? log.readAll().mid(writtenBefore) : QByteArray();
    EXPECT_FALSE(written.contains("Cancellation request failed")) << written.right(2000).toStdString();
    EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();
}

TEST_F(ChatStoreThreadsTest, AStoreClosedWhileTheAgentsCancelWaitsLetsTheCancelLandAndStopTheAgent)
{
    LoggingService::installAsLogSink();  // the task scopes' lines land in the log file too
    // The script receives a copy of the gate, and resuming the local one releases the agent that
    // waits on that copy. The test thereby decides when the agent answers its cancel.
    const OneShot<> gate;
    script->cancelGate = gate;
    startHeldRun(QStringLiteral("Cut the intro"));
    runTask(store->cancelChatRequest());
    // Seeing the call recorded proves that the cancel has arrived at the agent and now waits at
    // the gate, which is the moment at which the store is to be closed.
    ASSERT_TRUE(processEventsUntil([&] { return script->calls.contains(QStringLiteral("cancel ses_A")); }));
    // A QPointer turns null when its object is destroyed, so it shows that the waiting cancel does
    // not keep the store alive.
    const QPointer<ChatStore> gone(store.get());

    const qint64 logged = logSize();
    store.reset();  // the agent has not answered the cancel yet
    EXPECT_TRUE(gone.isNull());
    // Counted after the store has gone and before the gate opens, so the increase awaited below
    // can come from nothing but the stop that follows the agent's cancel.
    const int stopsBefore = script->stops;
    gate.resume();
    EXPECT_TRUE(processEventsUntil([&] { return script->stops > stopsBefore; })) << "the cancelled agent is stopped after its cancel";
    ASSERT_TRUE(backgroundWorkSettled());
    const QByteArray written = logSince(logged);
    EXPECT_FALSE(written.contains("OpenCode message cancelled")) << "nothing of the closed store runs";
    EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();
}

TEST_F(ChatStoreThreadsTest, AStoreClosedWhileTheAgentStartsEndsTheSendAndStopsTheAgentAfterItsStart)
{
    LoggingService::installAsLogSink();  // the task scopes' lines land in the log file too
    const OneShot<> gate;
    script->startGate = gate;
    script->turns.push_back(answer(QStringLiteral("Trimmed.")));
    // The task is kept instead of being run to its end, because the agent's start waits at the
    // gate and the send cannot complete until the store is closed.
    auto sending = store->sendChatMessage(QStringLiteral("Cut the intro"));
    ASSERT_TRUE(processEventsUntil([&] { return script->starts == 1; }));
    const QPointer<ChatStore> gone(store.get());
    // The send may already have saved the project by now. The count taken here is the base for the
    // check that closing the store adds no further save.
    const int saves = host.saves;

    const qint64 logged = logSize();
    store.reset();  // the agent's start has not answered yet
    EXPECT_TRUE(gone.isNull());
    // No events are pumped between the reset and this check, so the send has to end during the
    // store's destruction and not at some later turn of the event loop.
    EXPECT_TRUE(sending.isReady()) << "the send ends with the store";
    EXPECT_EQ(script->stops, 0) << "the agent is not stopped beside its own start";
    gate.resume();
    EXPECT_TRUE(processEventsUntil([&] { return script->stops > 0; })) << "the agent is stopped after its start";
    ASSERT_TRUE(backgroundWorkSettled());
    // Checked again after the background work has settled: the wait above accepts one stop or
    // more, while this allows exactly one.
    EXPECT_EQ(script->stops, 1);
    // The scripted answer stays unused, since the run ended before its prompt could be sent to the
    // agent that had just started.
    EXPECT_TRUE(script->sentPrompts.isEmpty());
    EXPECT_EQ(host.saves, saves) << "nothing of the closed store's run is saved";
    const QByteArray written = logSince(logged);
    EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();
}

TEST_F(ChatStoreThreadsTest, CancelWithAFollowUpSendsItAfterTheOldAgentsCancel)
{
    startHeldRun(QStringLiteral("Cut the intro"));
    const QUuid thread = *store->threads().activeThreadId();
    store->threads().setActiveThreadChatInput(QStringLiteral("typing"));
    // Queueing trims the text at both ends, so "  And the outro \n" is stored as "And the outro".
    // It also takes the place of "typing" in the composer, which is empty from then on.
    store->queueMessageForActiveThread(QStringLiteral("  And the outro \n"));
    EXPECT_EQ(store->threads().activeThread()->queuedMessage, QStringLiteral("And the outro"));
    // The follow-up starts as a result of the cancel, so its turn must be scripted before the
    // cancel is run.
    script->turns.push_back(answer(QStringLiteral("Done.")));

    runTask(store->cancelChatRequest());
    EXPECT_TRUE(store->threads().activeThread()->chatInput.isEmpty()) << "the queue emptied the composer; the cancel leaves it";
    expectEndsInterrupted(host.project->chatThread.messages, QStringLiteral("Cut the intro"));

    // Four messages are the interrupted pair plus the follow-up and its answer. The idle check is
    // needed as well, because the answer can be in the transcript before its run has ended.
    ASSERT_TRUE(processEventsUntil([&] { return host.project->chatThread.messages.size() == 4 && !store->threads().isActiveThreadBusy(); }));
    const QList<ChatMessageModel> messages = host.project->chatThread.messages;
    EXPECT_EQ(messages[1].interruptionStatus, ChatInterruptionStatus::interrupted);
    EXPECT_EQ(messages[2].text, QStringLiteral("And the outro"));
    EXPECT_EQ(messages[3].text, QStringLiteral("Done."));
    // The follow-up reached the agent only after the old agent was cancelled and stopped.
    const qsizetype cancelled = script->calls.indexOf(QStringLiteral("cancel ses_A"));
    // The call list holds the order of events. If the cancel were at index 3 and the send at 6,
    // the slice taken below would cover 3, 4 and 5, and a stop has to be among them.
    const qsizetype sent = script->calls.indexOf(QStringLiteral("send And the outro"));
    ASSERT_GE(cancelled, 0);
    ASSERT_GT(sent, cancelled);
    EXPECT_TRUE(script->calls.mid(cancelled, sent - cancelled).contains(QStringLiteral("stop")));
    // The follow-up's send task clears its own entry as it ends, a turn of the event loop after
    // its run left the thread idle; an entry that no run clears stays and fails this.
    EXPECT_TRUE(processEventsUntil([&] { return !store->hasStreamingTask(thread); }));
}

TEST_F(ChatStoreThreadsTest, CancelWithoutAUserMessageOrWhileIdleChangesNoTranscript)
{
    // The thread is idle and empty here, so the cancel adds no interruption marker.
    runTask(store->cancelChatRequest());
    EXPECT_TRUE(store->threads().activeThread()->thread.messages.isEmpty());

    startHeldRun(QStringLiteral("Cut"));
    const QUuid thread = *store->threads().activeThreadId();
    // Only status lines are left: there is nothing to mark and no text to put back.
    store->threads().mutateThreadState(thread, [](ThreadEphemeralState &s) {
        // The messages are removed while the run is still held open, so the cancel meets a busy
        // thread that has no user message. The draft shows that the composer is not overwritten in
        // that case.
        s.thread.messages.removeIf([](const ChatMessageModel &m) { return m.role == ChatRoleModel::user; });
        s.chatInput = QStringLiteral("draft");
    });
    const auto messages = store->threads().activeThread()->thread.messages;
    runTask(store->cancelChatRequest());
    EXPECT_EQ(store->threads().activeThread()->thread.messages, messages);
    EXPECT_EQ(store->threads().activeThread()->chatInput, QStringLiteral("draft"));
    EXPECT_FALSE(store->threads().isActiveThreadBusy());
    // No receipt yet: the backend is not asked.
    EXPECT_TRUE(requestsTo(QStringLiteral("/main/cancel")).isEmpty());
}

// A second run on the same thread cancels the first, whose cleanup comes after the second has
// registered itself. That cleanup must leave the newer run's task entry alone, or the thread would
// look idle while it still streams.
TEST_F(ChatStoreThreadsTest, TwoQuickRunsLeaveTheSecondRunsTaskAndToken)
{
    const QUuid thread = *store->threads().activeThreadId();
    script->turns.push_back(heldOpen(QStringLiteral("one")));
    bool firstEnded = false;
    // The lambda is a coroutine that outlives the full expression in which its closure exists. It
    // therefore takes the store and the flag as parameters, which are copied into the coroutine
    // frame; captures would dangle after the first suspension.
    auto first = [](ChatStore *s, bool *ended) -> QCoro::Task<> {
        co_await s->runAgentMessage(QStringLiteral("first"));
        *ended = true;
    }(store.get(), &firstEnded);
    ASSERT_TRUE(processEventsUntil([&] { return script->openStream.has_value(); }));
    // Cleared so that the wait below, which looks for an open stream, cannot be satisfied by the
    // first run's stream and has to see the second one.
    script->openStream.reset();
    script->turns.push_back(heldOpen(QStringLiteral("two")));
    bool secondEnded = false;
    auto second = [](ChatStore *s, bool *ended) -> QCoro::Task<> {
        co_await s->runAgentMessage(QStringLiteral("second"));
        *ended = true;
    }(store.get(), &secondEnded);
    // The first run ends although its stream was never finished, so it is the start of the second
    // run that ended it.
    ASSERT_TRUE(processEventsUntil([&] { return firstEnded && script->openStream.has_value(); }));

    // The cancelled first run ended without touching the second run's entries.
    EXPECT_FALSE(secondEnded);
    EXPECT_TRUE(store->hasStreamingTask(thread));
    script->openStream->finish();
    ASSERT_TRUE(processEventsUntil([&] { return secondEnded; }));
    EXPECT_FALSE(store->hasStreamingTask(thread));

    // Without a thread and without an active one, a run does nothing.
    store->configure(nullptr);
    // The store has no host at this point. The task must still complete, and the prompt must not
    // reach the agent.
    runTask(store->runAgentMessage(QStringLiteral("nowhere")));
    EXPECT_FALSE(script->sentPrompts.contains(QStringLiteral("nowhere")));
}

TEST_F(ChatStoreThreadsTest, ClosingTheActiveTabActivatesItsLeftNeighbourOrTheRightOneWhenFirst)
{
    struct Case {
        const char *name;
        int closed;
        int activated;
    };
    // The indexes refer to the tab order 0, 1, 2. Closing 0 has no left neighbour and activates 1,
    // closing 2 activates 1, and closing 1 activates 0.
    for (const Case c : {Case{"first tab", 0, 1}, Case{"last tab", 2, 1}, Case{"middle tab", 1, 0}}) {
        SCOPED_TRACE(c.name);
        // Each case takes a tab away, so the fixture is built anew to start from three tabs again.
        SetUp();
        const QList<QUuid> tabs = order();
        ASSERT_EQ(tabs.size(), 3);
        // The tab has to be active before it is closed. The neighbour is still looked up in the
        // list taken beforehand, so the switch must not reorder the tabs.
        runTask(store->switchToThread(tabs[c.closed]));
        runTask(store->closeThread(tabs[c.closed]));
        EXPECT_EQ(store->threads().activeThreadId(), tabs[c.activated]);
        EXPECT_EQ(host.project->chatThread.id, tabs[c.activated]);
        EXPECT_FALSE(host.project->inactiveChatThreads.contains(tabs[c.closed]));
        EXPECT_FALSE(store->threads().threadHeaders().contains(tabs[c.closed]));
        EXPECT_FALSE(order().contains(tabs[c.closed]));
    }
}

TEST_F(ChatStoreThreadsTest, RefusedClosesSwitchesAndDeletionsChangeNothing)
{
    const QList<QUuid> tabs = order();
    const QUuid active = *store->threads().activeThreadId();
    const QUuid background = tabs[0];

    // Busy is set by hand, without a run. It is cleared again after the refusal because this same
    // thread is closed for real further down.
    store->setThreadBusy(background, true);
    auto busy = taskError<ChatThreadOperationError>(store->closeThread(background));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->errorCase(), ChatThreadOperationError::Case::chatBusy);
    store->setThreadBusy(background, false);

    const QUuid unknown = QUuid::createUuid();
    auto missing = taskError<ChatThreadOperationError>(store->switchToThread(unknown));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->errorCase(), ChatThreadOperationError::Case::threadNotFound);
    auto activeDelete = taskError<ChatThreadOperationError>(store->deleteThread(active));
    ASSERT_TRUE(activeDelete);
    EXPECT_EQ(activeDelete->errorCase(), ChatThreadOperationError::Case::cannotDeleteActiveThread);
    EXPECT_EQ(store->threads().activeThreadId(), active);
    EXPECT_EQ(host.project->chatThread.id, active);
    // The order, the active thread and the project's two inactive threads are compared after the
    // three refusals together, so a partial change made by one of them would show here.
    EXPECT_EQ(order(), tabs);
    EXPECT_EQ(host.project->inactiveChatThreads.size(), 2);

    // Switching to the active thread returns it and changes nothing.
    EXPECT_EQ(runTask(store->switchToThread(active)).id, active);

    // The last thread of a project is never closed.
    runTask(store->closeThread(tabs[0]));
    runTask(store->closeThread(tabs[1]));
    ASSERT_EQ(store->threads().threadHeaders().size(), 1);
    // Unlike the refusals above, this close completes without an error and simply leaves the
    // remaining thread in place.
    runTask(store->closeThread(*store->threads().activeThreadId()));
    EXPECT_EQ(store->threads().threadHeaders().size(), 1);
}

TEST_F(ChatStoreThreadsTest, SwitchingBackToAStreamingThreadKeepsWhatItStreamed)
{
    startHeldRun(QStringLiteral("Long job"));
    const QUuid streaming = *store->threads().activeThreadId();
    const QUuid other = order().first();
    const ChatThreadModel switched = runTask(store->switchToThread(other));
    EXPECT_EQ(switched.id, other);
    EXPECT_EQ(host.project->chatThread.id, other);
    // The thread moves to the project's inactive ones while its run goes on, so a saved copy and
    // the live state exist side by side. Switching back must show the live one, with its messages
    // and its busy flag.
    EXPECT_TRUE(host.project->inactiveChatThreads.contains(streaming));

    runTask(store->switchToThread(streaming));
    ASSERT_EQ(store->threads().activeThreadId(), streaming);
    ASSERT_FALSE(store->threads().activeThread()->thread.messages.isEmpty());
    EXPECT_EQ(store->threads().activeThread()->thread.messages.first().text, QStringLiteral("Long job"));
    EXPECT_TRUE(store->threads().isActiveThreadBusy());
    // Finishing the stream after the two switches shows that the run is still tied to its thread
    // and can bring it back to idle.
    script->openStream->finish();
    ASSERT_TRUE(processEventsUntil([&] { return !store->threads().isActiveThreadBusy(); }));
}

TEST_F(ChatStoreThreadsTest, ThreeDeletionsRunInOrderOnOneWorker)
{
    runTask(store->startNewThread());
    ChatThreadModel third = FakeChatProjectHost::newThread(QStringLiteral("Third"));
    third.openCodeSessionId = QStringLiteral("ses_old2");
    host.project->inactiveChatThreads.insert(third.id, third);
    // The third thread was put straight into the host's project, so the store has to take it over
    // before it can be closed.
    store->syncThreads(false);
    QList<QUuid> background;
    // The project's threads are keyed by random ids, so their iteration order says nothing.
    // Searching by session gives a list in the order ses_old0, ses_old1, ses_old2, against which
    // the deletions are compared.
    for (const QString &session : {QStringLiteral("ses_old0"), QStringLiteral("ses_old1"), QStringLiteral("ses_old2")}) {
        for (const ChatThreadModel &thread : std::as_const(host.project->inactiveChatThreads)) {
            if (thread.openCodeSessionId == session)
                background.append(thread.id);
        }
    }
    ASSERT_EQ(background.size(), 3);

    for (const QUuid &id : background)
        runTask(store->closeThread(id));
    // Closing a thread returns before its session is deleted: the three tasks are done, yet the
    // worker is still busy with its queue.
    EXPECT_TRUE(store->sessionDeletions().isRunning());
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));

    EXPECT_EQ(script->deletedSessions,
              (QStringList{QStringLiteral("ses_old0"), QStringLiteral("ses_old1"), QStringLiteral("ses_old2")}));
    // One deletion-only server, started once on the workspace and kept for the next deletion.
    EXPECT_EQ(script->starts, 1);
    ASSERT_TRUE(store->sessionDeletions().deletionOnlyManager());
    EXPECT_TRUE(store->sessionDeletions().deletionOnlyManager()->isRunning());

    // Released with the store, it is stopped.
    const int stops = script->stops;
    // The server is left running between deletions, so the store's end has to stop it. The count
    // rises by exactly one, for the single server that was started.
    store.reset();
    EXPECT_EQ(script->stops, stops + 1);
}

TEST_F(ChatStoreThreadsTest, ChangingTheModelBetweenDeletionsReplacesTheDeletionOnlyServer)
{
    const QList<QUuid> tabs = order();
    runTask(store->closeThread(tabs[0]));
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));
    const auto first = store->sessionDeletions().deletionOnlyManager();
    ASSERT_TRUE(first);
    const LLMModel opus = LLMModel::claudeOpus;
    const auto profile = opus.reasoningEffortProfile();
    // The server is bound to a model and a reasoning effort: claudeOpus with its default effort,
    // or with none if the model has no effort profile. This pair is what a later deletion has to
    // match to use the server again.
    EXPECT_TRUE(first->matchesModelConfig(opus.rawValue(), profile ? profile->defaultEffort : std::nullopt));
    const int stops = script->stops;

    // The running server no longer matches the setting, so the next deletion stops it and starts
    // another: one more stop, and two starts in total.
    StandardDefaults::setString(QStringLiteral("dev.openCodeModelId"), LLMModel(LLMModel::gpt55).rawValue());
    runTask(store->closeThread(tabs[1]));
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));
    // The setting lives outside the store and the fixture's project, so it is taken back here to
    // keep it from reaching later tests.
    StandardDefaults::remove(QStringLiteral("dev.openCodeModelId"));

    EXPECT_NE(store->sessionDeletions().deletionOnlyManager(), first);
    EXPECT_EQ(script->stops, stops + 1);
    EXPECT_EQ(script->starts, 2);
    EXPECT_EQ(script->deletedSessions, (QStringList{QStringLiteral("ses_old0"), QStringLiteral("ses_old1")}));
}

TEST_F(ChatStoreThreadsTest, WithoutAPrototypeEveryDeletionIsSkippedAndTheQueueDrains)
{
    // The checks below count log lines, so lines from earlier work must not be in the collected
    // text.
    resetBackendLog();
    // The configuration sets the sound callback and no prototype, so the store has nothing from
    // which to make a deletion-only manager. Both background threads are still closed, and each
    // gives one pair of warnings, hence the count of 2.
    ChatStore::Configuration configuration;
    configuration.playSound = [](const QString &) {};
    store = std::make_unique<ChatStore>(std::move(configuration));
    store->configure(&host);
    for (const QUuid &id : order()) {
        if (id != store->threads().activeThreadId())
            runTask(store->closeThread(id));
    }
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));
    const QString log = loggedText();
    EXPECT_EQ(log.count(QStringLiteral("Deletion-only OpenCode manager unavailable: missing prototype")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Skipping OpenCode session deletion because deletion-only process is unavailable")), 2);
    EXPECT_TRUE(script->deletedSessions.isEmpty());
}

TEST_F(ChatStoreThreadsTest, AServerThatFailsToStartOrToRecoverSkipsItsDeletionWithAWarning)
{
    resetBackendLog();
    const QList<QUuid> tabs = order();
    // Three deletions follow on one manager. The first fails to start it, the second starts it and
    // deletes ses_old1, and the third finds it unhealthy and fails to restart it.
    script->startFailure = OpenCodeError::connectionFailed(QStringLiteral("no port"));
    runTask(store->closeThread(tabs[0]));
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));
    // The failed manager is kept: the next deletion tries it again, and a running one that fails
    // its health check is restarted first.
    script->startFailure.reset();
    ChatThreadModel third = FakeChatProjectHost::newThread(QStringLiteral("Third"));
    third.openCodeSessionId = QStringLiteral("ses_old2");
    host.project->inactiveChatThreads.insert(third.id, third);
    store->syncThreads(false);
    runTask(store->closeThread(tabs[1]));
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));
    // Both are needed: being unhealthy makes the manager try a restart, and the start failure
    // makes that restart fail.
    script->unhealthy = true;
    script->startFailure = OpenCodeError::connectionFailed(QStringLiteral("no port"));
    runTask(store->closeThread(third.id));
    ASSERT_TRUE(processEventsUntil([&] { return !store->sessionDeletions().isRunning(); }));

    EXPECT_EQ(script->deletedSessions, QStringList{QStringLiteral("ses_old1")});
    // One instance over the three deletions means that neither failure led to a new manager. The
    // two skip warnings belong to the first and the third deletion.
    EXPECT_EQ(script->instances, 1);
    const QString log = loggedText();
    EXPECT_EQ(log.count(QStringLiteral("Failed to start deletion-only OpenCode process: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Failed to restart unhealthy deletion-only OpenCode process: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Skipping OpenCode session deletion because deletion-only process is unavailable")), 2);
}

TEST_F(ChatStoreThreadsTest, ADeletionWithoutAWorkspaceOrSessionDeletesNoSession)
{
    const QList<QUuid> tabs = order();
    // A session id made of blanks counts as no session.
    host.project->inactiveChatThreads[tabs[1]].openCodeSessionId = QStringLiteral("  ");
    host.workspace.reset();
    runTask(store->closeThread(tabs[0]));
    runTask(store->closeThread(tabs[1]));
    // No deletion is left to work on, yet the threads themselves are closed: a missing session or
    // workspace affects the agent's side and not the tab.
    EXPECT_FALSE(store->sessionDeletions().isRunning());
    EXPECT_TRUE(script->deletedSessions.isEmpty());
    EXPECT_EQ(store->threads().threadHeaders().size(), 1);
}

TEST_F(ChatStoreThreadsTest, EnsureActiveThreadWithoutAProjectMakesAnInMemoryNewChat)
{
    store->configure(nullptr);
    const ChatThreadModel thread = store->ensureActiveThread();
    EXPECT_EQ(thread.title, QStringLiteral("New chat"));
    EXPECT_TRUE(thread.messages.isEmpty());
    EXPECT_EQ(store->threads().activeThreadId(), thread.id);
    // The thread made by the first call has become the active one, so a second call returns it
    // instead of making another.
    EXPECT_EQ(store->ensureActiveThread().id, thread.id);
}

TEST_F(ChatStoreThreadsTest, NewThreadsUseTheSettingsModelOrClaudeOpus)
{
    struct Case {
        const char *setting;
        QString expected;
    };
    // A null setting stands for claudeSonnet5, whose id is fetched in the loop. Both rows expect
    // claudeOpus: an id that names no model falls back to it, and so does claudeSonnet5 when a new
    // thread is started.
    const Case cases[] = {{"no/such-model", LLMModel(LLMModel::claudeOpus).rawValue()},
                          {nullptr, LLMModel(LLMModel::claudeOpus).rawValue()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "claudeSonnet5");
        const QString id = c.setting ? QString::fromUtf8(c.setting) : LLMModel(LLMModel::claudeSonnet5).rawValue();
        StandardDefaults::setString(QStringLiteral("dev.openCodeModelId"), id);
        runTask(store->startNewThread());
        EXPECT_EQ(store->models().selectedModel().rawValue(), c.expected);
    }
    StandardDefaults::remove(QStringLiteral("dev.openCodeModelId"));
}

TEST_F(ChatStoreThreadsTest, FeedbackTogglesAndReportsEveryClickWithoutRollingBack)
{
    const QUuid message = QUuid::createUuid();
    struct Click {
        ChatFeedbackSentimentModel sentiment;
        std::optional<ChatFeedbackSentimentModel> stored;
        bool isActive;
    };
    // The sequence covers setting a thumb, clearing it by a second click on the same one, setting
    // it again, and changing from up to down in a single click without clearing first.
    const Click clicks[] = {{ChatFeedbackSentimentModel::up, ChatFeedbackSentimentModel::up, true},
                            {ChatFeedbackSentimentModel::up, std::nullopt, false},
                            {ChatFeedbackSentimentModel::up, ChatFeedbackSentimentModel::up, true},
                            {ChatFeedbackSentimentModel::down, ChatFeedbackSentimentModel::down, true}};
    int sent = 0;
    for (const Click &click : clicks) {
        store->messageFeedback().setFeedback(click.sentiment, message);
        const auto stored = store->messageFeedback().selections().constFind(message);
        // A cleared thumb has no entry at all, so the end iterator is turned into nullopt before
        // the comparison.
        EXPECT_EQ(stored == store->messageFeedback().selections().constEnd() ? std::nullopt : std::optional(*stored), click.stored);
        EXPECT_EQ(store->streamState().values().feedbackSelections, store->messageFeedback().selections());
        ++sent;
        // Waiting for the report of this click before the next one makes sure that last() below is
        // the request that belongs to it.
        ASSERT_TRUE(processEventsUntil([&] { return requestsTo(QStringLiteral("/main/feedback")).size() == sent; }));
        const auto body = nlohmann::json::parse(requestsTo(QStringLiteral("/main/feedback")).last().body.toStdString());
        // The default is the opposite of the expected value, so a body without the field fails the
        // check. A clearing click still names its sentiment: the second one sends "up" with
        // is_active false.
        EXPECT_EQ(body.value("is_active", !click.isActive), click.isActive);
        EXPECT_EQ(body.value("sentiment", ""), click.sentiment == ChatFeedbackSentimentModel::up ? "up" : "down");
        EXPECT_EQ(QString::fromStdString(body.value("thread_id", "")), threadIdText(host.project->chatThread.id));
    }

    // A refused report is logged; the thumb stays as clicked.
    backend.setResponder([](const auto &, int) { return FakeMediaBackend::json(500, "{}"); });
    store->messageFeedback().setFeedback(ChatFeedbackSentimentModel::up, message);
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(QStringLiteral("/main/feedback")).size() == sent + 1; }));
    EXPECT_EQ(store->messageFeedback().selections().value(message), ChatFeedbackSentimentModel::up);
}

TEST_F(ChatStoreThreadsTest, AStoreClosedWhileItsFeedbackIsOutstandingLeavesTheReportToTheBackendService)
{
    LoggingService::installAsLogSink();
    backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
        if (request.path == QStringLiteral("/main/feedback"))
            return std::nullopt;  // the backend never answers the report
        return FakeMediaBackend::json(200, "{}");
    });
    store->messageFeedback().setFeedback(ChatFeedbackSentimentModel::down, QUuid::createUuid());
    // The report has to be at the backend before the store goes, so that its answer is really
    // outstanding.
    ASSERT_TRUE(processEventsUntil([&] { return requestsTo(QStringLiteral("/main/feedback")).size() == 1; }));
    const auto body = nlohmann::json::parse(requestsTo(QStringLiteral("/main/feedback")).first().body.toStdString());
    EXPECT_EQ(body.value("sentiment", ""), "down") << "the report reached the backend";

    const qint64 logged = logSize();
    store.reset();  // the report's answer still outstanding
    host.backend = nullptr;
    api.reset();  // the client goes too, ending the request: no store is left to log its failure
    ASSERT_TRUE(backgroundWorkSettled());
    const QByteArray written = logSince(logged);
    EXPECT_FALSE(written.contains("Failed to submit feedback")) << written.right(2000).toStdString();
    EXPECT_FALSE(written.contains("ignored cancellation")) << written.right(2000).toStdString();
}

TEST_F(ChatStoreThreadsTest, AnAttachmentInUseWaitsForConfirmationAndIsDeletedOnce)
{
    AssetModel used;
    used.assetKey = QUuid::createUuid();
    used.fileURL = QUrl::fromLocalFile(QStringLiteral("/w/used.mov"));
    AssetModel unused = used;
    unused.assetKey = QUuid::createUuid();
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.assetKey = used.assetKey;
    TrackRowModel track;
    // One segment refers to the first asset, and this reference is what makes it count as in use.
    // The second asset is in the project with no segment pointing to it.
    track.segments = {segment};
    host.project->draft.timeline.tracks = {track};
    host.project->draft.timeline.assets = {used, unused};

    // An asset without a segment is removed at once, together with its file, and leaves nothing
    // waiting for confirmation.
    runTask(store->assetRemoval().removeAttachment(unused));
    EXPECT_EQ(host.removedAssets, QList<QUuid>{unused.assetKey});
    EXPECT_TRUE(host.removalDeletesFiles);
    EXPECT_FALSE(store->assetRemoval().assetToDelete());

    runTask(store->assetRemoval().removeAttachment(used));
    // The count is still 1, so the asset in use was set aside and not removed. It is visible both
    // in the removal object and in the attachment state, which have to agree.
    EXPECT_EQ(host.removedAssets.size(), 1);
    ASSERT_TRUE(store->assetRemoval().assetToDelete());
    EXPECT_EQ(store->assetRemoval().assetToDelete()->assetKey, used.assetKey);
    EXPECT_EQ(store->attachmentState().assetToDelete()->assetKey, used.assetKey);

    runTask(store->assetRemoval().confirmAssetDeletion());
    // The first confirmation clears the waiting asset, so the second finds nothing to delete and
    // the host sees the key just once.
    runTask(store->assetRemoval().confirmAssetDeletion());
    EXPECT_EQ(host.removedAssets, (QList<QUuid>{unused.assetKey, used.assetKey}));
    EXPECT_FALSE(store->assetRemoval().assetToDelete());
    EXPECT_FALSE(store->attachmentState().assetToDelete());
}

} // namespace
} // namespace quorvel::testing
