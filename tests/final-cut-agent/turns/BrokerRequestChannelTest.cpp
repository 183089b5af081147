// The request-and-reply channel over the real socket: turn admission and its refusals, a turn
// run to its end on a scripted OpenCode side, cancellation, and the smoke server.

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/OneShot.h"
#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "final-cut-agent/broker/FinalCutAgentBrokerJob.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"
#include "final-cut-agent/turns/QuorvelFinalCutXPCAgentHost.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Paths.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "tests/final-cut-agent/workspace/WorkspaceTestSupport.h"
#include "tests/final-cut-agent/turns/CapturedLog.h"
#include "tests/final-cut-agent/turns/StartedTask.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTcpSocket>

#include <atomic>
#include <csignal>
#include <mutex>
#include <unistd.h>

namespace quorvel {
namespace {

using quorvel::testing::runTask;

// An OpenCode side that answers every prompt with one assistant message, or waits for a stop.
class ScriptedTurnManager final : public FCPOpenCodeTurnManager {
public:
    // With waitsForStop the stream stays open after the message, which keeps the turn running
    // until stop() closes it. The stop counter is shared with the test, so it can still be read
    // once the manager is gone.
    ScriptedTurnManager(bool waitsForStop, std::shared_ptr<std::atomic<int>> stops, std::optional<OneShot<>> stopHeld = {})
        : m_waitsForStop(waitsForStop), m_stops(std::move(stops)), m_stopHeld(std::move(stopHeld))
    {
    }
    QCoro::Task<> start(QString, std::optional<QString>) override { co_return; }
    std::optional<QString> currentSessionId() const override { return QStringLiteral("ses_1"); }
    // The start and the content are sent before the caller has the stream, so the reader has to
    // find them waiting there. The prompt "Trim it" yields "Done: Trim it", the text the tests
    // look for in events and transcript.
    AgentEventStream sendMessage(const QString &prompt) override
    {
        AgentEventStream events;
        m_sender = events.sender();
        m_sender->send(AgentEvents::MessageStart{});
        m_sender->send(AgentEvents::MessageContent{QStringLiteral("Done: ") + prompt});
        if (!m_waitsForStop)
            m_sender->finish();
        return events;
    }
    QCoro::Task<> stop() override
    {
        // Counted before the wait, so a test can tell that a stop has begun while it is still
        // being held.
        ++*m_stops;
        // A stop that takes as long as the test holds it.
        if (m_stopHeld) {
            QCoro::Task<> held = m_stopHeld->wait();
            co_await std::move(held);
        }
        // There is no sender if the stop comes before any prompt was sent.
        if (m_sender)
            m_sender->finish();
    }

private:
    const bool m_waitsForStop;
    const std::shared_ptr<std::atomic<int>> m_stops;
    // Holds a copy of the test's OneShot. The tests rely on copies sharing one signal: resuming
    // the fixture's copy wakes the wait in stop().
    const std::optional<OneShot<>> m_stopHeld;
    std::optional<AgentEventStream::Sender> m_sender;
};

// What the calling client's event sink received.
struct SinkLog {
    // Guards both lists, which the sink callback fills while tests read them. hasFinished() takes
    // it itself and the mutex is not recursive, so do not call that while holding it.
    std::mutex lock;
    QList<QuorvelFinalCutAgentBrokerEvent> events;
    QStringList finished;

    bool hasFinished(const QString &jobID)
    {
        std::lock_guard guard(lock);
        return finished.contains(jobID);
    }
};

// The fake QuorvelCLI failing every export, so that preparations go on degraded, and a library
// bundle for them to name.
struct DegradedExport {
    // The environment settings last as long as their object, so a test has to keep a named
    // DegradedExport alive until the preparation it started is over.
    const testing::ScopedEnvironment cli{"QUORVEL_CLI", (testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel")).toUtf8()};
    const testing::ScopedEnvironment exit{"FAKE_QUORVEL_EXIT", QByteArray("3")};
    const testing::ScopedEnvironment resources{"QUORVEL_APP_RESOURCES_DIR",
                                               (testing::sourceDir() + QStringLiteral("/resources/final-cut-agent")).toUtf8()};
    const testing::ScratchDir scratch;
    // Must stay below scratch: members are initialised in declaration order, and this initialiser
    // already needs the directory.
    const QString library = makeLibrary(scratch.filePath(QStringLiteral("Trip.fcpbundle")));

    static QString makeLibrary(const QString &path)
    {
        QDir().mkpath(path);
        return path;
    }
};

// Runs the broker's requests behind a real listener with a socket name of its own, inside the test
// process. A test can thus make calls as a client would and look into the turn registry at the
// same time. The OpenCode side is scripted, while the runtime, the thread store and the workspace
// on disk are the real ones.
class BrokerRequestChannelTest : public ::testing::Test {
protected:
    BrokerRequestChannelTest()
        : name(testing::uniqueSocketName(QStringLiteral("requests")))
    {
        FinalCutAgentBrokerRequests::Services services;
        services.makeRuntime = [this](const std::optional<QUrl> &backend) {
            QuorvelFCPAgentRuntime::Services runtimeServices;
            runtimeServices.makeManager = [this](const FCPOpenCodeTurnManager::Settings &) {
                // The fixture's fields are read when a turn makes its manager, not when the
                // fixture is built. Tests must therefore set agentWaits and stopHeld before they
                // start the turn.
                return std::make_unique<ScriptedTurnManager>(agentWaits, managerStops, stopHeld);
            };
            return std::make_shared<QuorvelFCPAgentRuntime>(FinalCutAgentHostMode::extensionLocal, backend,
                                                            FinalCutAgentBrokerRequests::localAPIStartingPort,
                                                            std::move(runtimeServices));
        };
        requests = FinalCutAgentBrokerRequests::create(services);
        QuorvelFinalCutAgentBrokerService::Parts parts;
        // The service shares ownership of the requests. A test that wants them destroyed has to
        // reset both the service and the fixture's own pointer.
        parts.requests = requests;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();

        // The workspace has to lie under this root, because a turn for a path outside it, such as
        // /tmp, is refused. The fresh UUID keeps tests and parallel runs apart.
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + QStringLiteral("/ws-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        testing::makeWorkspace(workspace);
        // The store's lock is held while the thread is created. The thread must exist before any
        // turn, since transcript() finds the messages by its id.
        std::lock_guard storeLock(QuorvelFCPChatThreadsStore::lock(workspace));
        QuorvelFCPChatThreadsStore::createThread(workspace, thread, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    // The workspace is not inside a scratch directory, so it has to be removed here.
    ~BrokerRequestChannelTest() override { QDir(workspace).removeRecursively(); }

    // Opens a new connection to the listener. Leaving the sink out produces a client that the
    // broker cannot call back, which is one of the refusals under test.
    std::shared_ptr<XpcConnection> connect(bool withSink)
    {
        auto connection = XpcConnection::connectToService(name);
        connection->setRemoteObjectInterface(brokerXPCProtocol());
        // The handler captures the shared log and not the fixture, so a late event still has
        // somewhere valid to go. It is exported before resume(), so the connection does not go
        // live without its receiver.
        if (withSink)
            connection->exportObject(brokerEventSinkProtocol(), [log = sink](const XpcIncomingCall &call) {
                std::lock_guard guard(log->lock);
                // The finish call carries the job id as a plain string, while the other call
                // carries an event as JSON bytes, so the selector must be checked before the
                // argument is unpacked.
                if (call.selector == QLatin1String("turnFinishedWithJobID:"))
                    log->finished << std::get<QString>(call.arguments.at(0));
                else
                    log->events << coding::decodeJson<QuorvelFinalCutAgentBrokerEvent>(std::get<QByteArray>(call.arguments.at(0)));
            });
        connection->resume();
        return connection;
    }

    // Makes one call, waits for it and decodes the first reply argument as JSON. Calls with a sink
    // share the fixture's connection; a call without one gets its own, which is dropped on return.
    template <class Reply>
    Reply call(const QString &selector, XpcArguments arguments, bool withSink = true)
    {
        const auto connection = withSink ? client() : connect(false);
        const XpcReply reply = runTask(connection->callAsync(selector, std::move(arguments)));
        EXPECT_TRUE(reply.succeeded());
        return coding::decodeJson<Reply>(std::get<QByteArray>(reply.arguments.at(0)));
    }

    // Made on first use and then kept. A turn's events and its finish arrive after the reply to
    // its start, so the connection that started it has to stay open.
    std::shared_ptr<XpcConnection> client()
    {
        if (!m_client)
            m_client = connect(true);
        return m_client;
    }

    // The patch is appended after the normal fields and may repeat one of them. This relies on the
    // last duplicate winning: with ,"prompt":" " added, the decoded prompt is blank, not "Trim
    // it". The job id is pasted in unescaped, so a caller's \\n becomes a JSON newline escape.
    QByteArray turnRequest(const QString &jobID, const QString &patch = {}) const
    {
        QString json = QStringLiteral(R"({"jobID":"%1","workspacePath":"%2","prompt":"Trim it","threadID":"%3",)"
                                      R"("accessToken":"token","semanticAssetPreflightEnabled":false%4})")
                           .arg(jobID, workspace, thread.toString(QUuid::WithoutBraces), patch);
        return json.toUtf8();
    }

    QuorvelFinalCutAgentBrokerReply startTurn(const QByteArray &request, bool withSink = true)
    {
        return call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("startTurnWithRequestData:withReply:"), {request},
                                                     withSink);
    }

    // Brings a job to the phase in which a completed preflight leaves it, without running one; a
    // start is refused when no such reservation exists. The ASSERTs only leave this helper, so the
    // calling test carries on after a failure here.
    void reserve(const QString &jobID)
    {
        ASSERT_EQ(requests->registry().reserveTurn(jobID, thread, workspace), std::nullopt);
        ASSERT_EQ(requests->registry().beginAssetPreprocessing(jobID), std::nullopt);
    }

    // The hold is pasted in as a bare JSON number, which lets tests send "0" or "0.25". The
    // default of 30 s is meant to outlast the calls a test makes while the server is up.
    QuorvelFinalCutLocalAPISmokeReply startSmoke(const QString &jobID, const QString &hold = QStringLiteral("30"))
    {
        const QString json = QStringLiteral(R"({"jobID":"%1","workspacePath":"%2","holdSeconds":%3})").arg(jobID, workspace, hold);
        return call<QuorvelFinalCutLocalAPISmokeReply>(QStringLiteral("startLocalAPISmokeWithRequestData:withReply:"),
                                                       {json.toUtf8()});
    }

    // Reads the thread back from the store on each call. An empty list can mean a thread without
    // messages or no such thread.
    QList<ChatMessageModel> transcript()
    {
        for (const FCPChatThreadRecord &record : QuorvelFCPChatThreadsStore::load(workspace).threads)
            if (record.thread.id == thread)
                return record.thread.messages;
        return {};
    }

    const QString name;
    const QUuid thread = QUuid::createUuid();
    bool agentWaits = false;
    std::optional<OneShot<>> stopHeld;
    std::shared_ptr<std::atomic<int>> managerStops = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<SinkLog> sink = std::make_shared<SinkLog>();
    std::shared_ptr<FinalCutAgentBrokerRequests> requests;
    // Declared after the requests, so it is destroyed first and the listener goes before the
    // fixture's own hold on the requests does.
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
    QString workspace;

private:
    // Declared last, so the fixture lets go of the client connection before the service is torn
    // down.
    std::shared_ptr<XpcConnection> m_client;
};

TEST_F(BrokerRequestChannelTest, UnknownJobsGetTheGenericReplies)
{
    // Cancelling or stopping an unknown job counts as success and echoes the id, so a client that
    // is late or repeats itself does not see an error.
    const auto cancel = call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("cancelTurnWithJobID:withReply:"), {QStringLiteral("J-1")});
    EXPECT_EQ(cancel, (QuorvelFinalCutAgentBrokerReply{true, QStringLiteral("J-1"), QStringLiteral("No active turn for jobID.")}));
    const auto stop = call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("stopLocalAPISmokeWithJobID:withReply:"), {QStringLiteral("J-1")});
    EXPECT_EQ(stop, (QuorvelFinalCutAgentBrokerReply{true, QStringLiteral("J-1"),
                                                     QStringLiteral("No active Local API smoke server for jobID.")}));
    reserve(QStringLiteral("J-2"));
    EXPECT_EQ(call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("cancelTurnWithJobID:withReply:"), {QStringLiteral("J-2")}).message,
              QStringLiteral("Cancelled pending turn."));
    // The cancel removed the reservation itself, so a start under the same id is now treated as if
    // no preflight had taken place.
    EXPECT_EQ(startTurn(turnRequest(QStringLiteral("J-2"))).message,
              QStringLiteral("No reserved Final Cut chat turn was found for this broker job."));
}

TEST_F(BrokerRequestChannelTest, StartRefusalsComeInOrder)
{
    // Several rows are wrong in more than one way, and the message shows which check comes first.
    // A blank job id beats a blank prompt, a blank prompt or modelID beats maxToolSteps 0, and
    // maxToolSteps 0 beats a bad workspace path.
    const struct {
        QByteArray request;
        QString message;
    } cases[] = {
        {turnRequest(QStringLiteral(" \\n")), QStringLiteral("jobID is required.")},
        {turnRequest(QStringLiteral(" \\n"), QStringLiteral(R"(,"prompt":" ","maxToolSteps":0)")), QStringLiteral("jobID is required.")},
        {turnRequest(QStringLiteral("J"), QStringLiteral(R"(,"prompt":" ","maxToolSteps":0)")), QStringLiteral("prompt is required.")},
        {turnRequest(QStringLiteral("J"), QStringLiteral(R"(,"modelID":" ","maxToolSteps":0)")),
         QStringLiteral("modelID cannot be empty when supplied.")},
        {turnRequest(QStringLiteral("J"), QStringLiteral(R"(,"maxToolSteps":0,"workspacePath":"/")")),
         QStringLiteral("maxToolSteps must be positive when supplied.")},
        {turnRequest(QStringLiteral("J"), QStringLiteral(R"(,"threadID":null)")),
         QStringLiteral("Final Cut broker turns must include the chat thread id reserved during workspace preflight.")},
        {turnRequest(QStringLiteral("J")), QStringLiteral("No reserved Final Cut chat turn was found for this broker job.")},
    };
    for (const auto &c : cases) {
        const auto reply = startTurn(c.request);
        EXPECT_FALSE(reply.success);
        // A refusal carries no job id, even when the request had a usable one.
        EXPECT_FALSE(reply.jobID);
        EXPECT_EQ(reply.message, c.message) << c.request.toStdString();
    }
    // The workspace check comes after the field checks, and its own text passes through.
    const auto outside = startTurn(turnRequest(QStringLiteral("J"), QStringLiteral(R"(,"workspacePath":"/tmp")")));
    EXPECT_FALSE(outside.success);
    EXPECT_FALSE(outside.message.value_or(QString()).isEmpty());

    // With the reservation in place the request itself is acceptable, so the missing callback is
    // the only thing left to refuse.
    reserve(QStringLiteral("J"));
    EXPECT_EQ(startTurn(turnRequest(QStringLiteral("J")), false).message,
              QStringLiteral("Final Cut agent broker could not resolve the XPC event callback."));
    // That refusal released the reservation.
    EXPECT_FALSE(requests->registry().record(QStringLiteral("J")));
}

TEST_F(BrokerRequestChannelTest, ATurnRunsToItsTranscriptAndFinishesOnce)
{
    // The preflight reserves under the trimmed id; a start with blanks around it finds that turn.
    reserve(QStringLiteral("a"));
    // The \\n reaches the broker as a JSON escape, so the decoded id is " a" followed by a
    // newline. The reply and the finish use the trimmed "a".
    const auto reply = startTurn(turnRequest(QStringLiteral(" a\\n")));
    ASSERT_TRUE(reply.success) << reply.message.value_or(QString()).toStdString();
    EXPECT_EQ(reply.jobID, QStringLiteral("a"));
    // Broker and client live in this process, so the test waits by processing events; a plain
    // sleep would hold up the work it is waiting for.
    ASSERT_TRUE(testing::processEventsUntil([&] { return sink->hasFinished(QStringLiteral("a")); }));
    // The row is already gone when the finish arrives, so a client may reserve its next turn as
    // soon as it hears of the end.
    EXPECT_FALSE(requests->registry().record(QStringLiteral("a")));
    {
        std::lock_guard guard(sink->lock);
        ASSERT_FALSE(sink->events.isEmpty());
        EXPECT_EQ(sink->events.last(), (QuorvelFinalCutAgentBrokerEvent{QStringLiteral("a"),
                                                                        QuorvelFinalCutAgentBrokerEvent::Kind::assistantFinal,
                                                                        QStringLiteral("Done: Trim it")}));
        // Comparing the whole list also rules out a second finish for the job up to this point.
        EXPECT_EQ(sink->finished, QStringList{QStringLiteral("a")});
    }
    const QList<ChatMessageModel> messages = transcript();
    // Exactly two messages: the prompt as the user's, then the agent's answer.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).text, QStringLiteral("Trim it"));
    EXPECT_EQ(messages.at(1).text, QStringLiteral("Done: Trim it"));
}

TEST_F(BrokerRequestChannelTest, CancellingARunningTurnRecordsItInterruptedAfterTheFinish)
{
    // Without this the scripted answer would end the turn by itself, and the cancel could find
    // nothing to stop.
    agentWaits = true;
    reserve(QStringLiteral("run"));
    ASSERT_TRUE(startTurn(turnRequest(QStringLiteral("run"))).success);
    // The id is trimmed for a cancel as it is for a start, so " run " reaches the job "run".
    const auto cancel = call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("cancelTurnWithJobID:withReply:"), {QStringLiteral(" run ")});
    EXPECT_EQ(cancel.message, QStringLiteral("Cancellation completed."));
    // The finish call went out before the reply.
    EXPECT_TRUE(testing::processEventsUntil([&] { return sink->hasFinished(QStringLiteral("run")); }));
    const QList<ChatMessageModel> messages = transcript();
    ASSERT_EQ(messages.size(), 2);
    // The mark goes on the agent's message, the second one, and not on the prompt.
    EXPECT_EQ(messages.at(1).interruptionStatus, ChatInterruptionStatus::interrupted);
}

// The job ends only once its runtime has stopped, however long the stop takes: until then no
// finish goes out, the row stays and the cancel is not answered. (This waits out 16 s: no shorter
// hold shows that the clean-up has no time limit of its own.)
TEST_F(BrokerRequestChannelTest, ACancelIsAnsweredOnlyOnceTheRuntimeHasStopped)
{
    agentWaits = true;
    // Has to be filled before the start, because the manager takes its copy when it is made.
    stopHeld.emplace();
    reserve(QStringLiteral("slow"));
    ASSERT_TRUE(startTurn(turnRequest(QStringLiteral("slow"))).success);
    std::optional<XpcReply> answer;
    // The cancel runs as a separate task, since its reply must stay open while the test looks on.
    // The lambda takes its inputs as parameters because those are kept in the coroutine's frame;
    // captures would die with the temporary lambda at the end of this statement.
    const auto cancel = testing::startTask([](std::shared_ptr<XpcConnection> connection, std::optional<XpcReply> &out) -> QCoro::Task<> {
        QCoro::Task<XpcReply> call = connection->callAsync(QStringLiteral("cancelTurnWithJobID:withReply:"), {QStringLiteral("slow")});
        out = co_await std::move(call);
    }(client(), answer));
    // The count rises on entry to stop(), so from here on the cancel is known to be stuck in the
    // held stop.
    ASSERT_TRUE(testing::processEventsUntil([&] { return managerStops->load() > 0; }));
    // Held past a quarter of a minute, the clean-up still waits.
    EXPECT_FALSE(testing::processEventsUntil(
        [&] { return sink->hasFinished(QStringLiteral("slow")) || !requests->registry().record(QStringLiteral("slow")) || cancel->ended; },
        std::chrono::seconds(16)));

    stopHeld->resume();
    ASSERT_TRUE(testing::processEventsUntil([&] { return cancel->ended; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(std::get<QByteArray>(answer->arguments.at(0))).message,
              QStringLiteral("Cancellation completed."));
    // Neither this nor the row below is waited for: by the time the cancel is answered, the finish
    // has arrived and the row is gone.
    EXPECT_TRUE(sink->hasFinished(QStringLiteral("slow")));
    EXPECT_FALSE(requests->registry().record(QStringLiteral("slow")));
}

// The extension's side of a turn: the agent host hands it to the broker and relays what comes back.
TEST_F(BrokerRequestChannelTest, TheAgentHostRelaysATurnToItsEnd)
{
    QuorvelFinalCutXPCAgentHost host(name);
    const auto request = [&](const QString &jobID) { return coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(turnRequest(jobID)); };
    QList<QuorvelFinalCutAgentBrokerEvent> events;
    const auto collect = [&](const QuorvelFinalCutAgentBrokerEvent &event) { events << event; };

    // Nothing was reserved under this id, so the broker refuses the start. The host turns that
    // reply into an error with a text and is idle again, which lets the same host run the next
    // turn.
    const auto refused = testing::taskError<FinalCutRuntimeError>(host.runTurn(request(QStringLiteral("unreserved")), collect));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->description().isEmpty());
    EXPECT_TRUE(host.isIdle());

    reserve(QStringLiteral("relayed"));
    // runTurn() completes only at the end of the turn, so the events can be checked right after
    // it.
    runTask(host.runTurn(request(QStringLiteral("relayed")), collect));
    EXPECT_TRUE(host.isIdle());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), (QuorvelFinalCutAgentBrokerEvent{QStringLiteral("relayed"), QuorvelFinalCutAgentBrokerEvent::Kind::assistantFinal,
                                                              QStringLiteral("Done: Trim it")}));
}

TEST_F(BrokerRequestChannelTest, TheAgentHostCancelsItsActiveTurn)
{
    agentWaits = true;
    QuorvelFinalCutXPCAgentHost host(name);
    reserve(QStringLiteral("held"));
    // Started without waiting, because the scripted agent keeps the turn open until the cancel
    // further down.
    const auto turn = testing::startTask(host.runTurn(coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(turnRequest(QStringLiteral("held"))),
                                                      [](const QuorvelFinalCutAgentBrokerEvent &) {}));
    // Waits for the running phase, as an earlier cancel would take the path for pending turns and
    // never reach the agent.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        const auto record = requests->registry().record(QStringLiteral("held"));
        return record && record->phase == FinalCutBrokerTurnPhase::runningAgent;
    }));
    EXPECT_FALSE(host.isIdle());
    EXPECT_FALSE(turn->ended);
    runTask(host.cancelActiveTurn());
    ASSERT_TRUE(testing::processEventsUntil([&] { return turn->ended; }));
    // A cancelled turn ends its task normally; the caller of runTurn() does not get an error for
    // it.
    EXPECT_FALSE(turn->failure);
    EXPECT_TRUE(host.isIdle());
    EXPECT_FALSE(requests->registry().record(QStringLiteral("held")));
}

TEST_F(BrokerRequestChannelTest, RequestsThatGoAwayMidTurnEndTheTurnAndStopItsAgent)
{
    const quorvel::testing::CapturedLog log;
    agentWaits = true;
    reserve(QStringLiteral("left"));
    ASSERT_TRUE(startTurn(turnRequest(QStringLiteral("left"))).success);
    // Tears down only once the job has a runtime and an event has come through, so that the turn
    // is under way and has an agent to stop.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        const auto job = requests->registry().job(QStringLiteral("left"));
        std::lock_guard guard(sink->lock);
        return job && job->runtime() && !sink->events.isEmpty();
    }));
    service.reset();
    const std::weak_ptr<FinalCutAgentBrokerRequests> watched = requests;
    // The service was reset first because it shares ownership. Expiry right after this reset shows
    // that the running turn does not keep the requests alive.
    requests.reset();
    EXPECT_TRUE(watched.expired());
    // The agent the turn was waiting on is told to stop, and its ending reaches no one.
    EXPECT_TRUE(testing::processEventsUntil([&] { return managerStops->load() >= 1; }));
    // The condition is never true, so this simply processes events for 200 ms and gives anything
    // late the chance to show up.
    testing::processEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    {
        // What was sent before may still arrive; the stopped agent's last words and a finish never do.
        std::lock_guard guard(sink->lock);
        for (const QuorvelFinalCutAgentBrokerEvent &event : sink->events)
            EXPECT_TRUE(event.kind == QuorvelFinalCutAgentBrokerEvent::Kind::status
                        || event.kind == QuorvelFinalCutAgentBrokerEvent::Kind::thinking)
                << event.text.toStdString();
        EXPECT_TRUE(sink->finished.isEmpty());
    }
    // The turn left unfinished was not written up as answered.
    EXPECT_TRUE(transcript().isEmpty());
    EXPECT_FALSE(log.text().contains(QStringLiteral("ignored cancellation")))
        << qPrintable(log.text());
}

TEST_F(BrokerRequestChannelTest, SmokeServerStartsOnceRefusesTurnsAndClosesAfterItsHold)
{
    // A hold of 0.25 s is accepted but raised to one second, as the hold-time test at the end
    // spells out.
    const auto started = startSmoke(QStringLiteral("smoke-b"), QStringLiteral("0.25"));
    ASSERT_TRUE(started.success) << started.message.value_or(QString()).toStdString();
    EXPECT_EQ(started.message, QStringLiteral("ok"));
    EXPECT_EQ(started.localSecret.value_or(QString()).size(), 32);
    // Takes what follows the last colon of the address. A missing or unreadable port turns into 0,
    // which the next line catches.
    const quint16 port = started.localAPI.value_or(QString()).section(QLatin1Char(':'), -1).toUShort();
    ASSERT_NE(port, 0);

    const auto second = startSmoke(QStringLiteral("smoke-a"));
    EXPECT_FALSE(second.success);
    EXPECT_EQ(second.jobID, QStringLiteral("smoke-a"));
    EXPECT_EQ(second.message, QStringLiteral("A Final Cut Local API smoke server is already active for jobID smoke-b. "
                                             "Stop it before starting another smoke server."));
    // The turn is properly reserved, so the refusal can only come from the running smoke server.
    reserve(QStringLiteral("turn"));
    EXPECT_EQ(startTurn(turnRequest(QStringLiteral("turn"))).message,
              QStringLiteral("A Final Cut Local API smoke server is already active for jobID smoke-b. "
                             "Stop the smoke server before starting an agent turn."));

    // Held for one second at least, then the port is closed.
    const auto accepts = [port] {
        // Only an outright refusal counts as closed. A timeout or another error is taken as still
        // open, so a slow machine makes the loop below try again instead of passing too early.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        // A refused connection answers at once; only a loaded machine makes an accepted one slow.
        return socket.waitForConnected(5000) || socket.error() != QAbstractSocket::ConnectionRefusedError;
    };
    EXPECT_TRUE(testing::processEventsUntil([&] { return !accepts(); }));
    // Once the hold is over the job is forgotten as well, and a stop gets the same reply as for an
    // unknown id.
    EXPECT_EQ(call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("stopLocalAPISmokeWithJobID:withReply:"), {QStringLiteral("smoke-b")}).message,
              QStringLiteral("No active Local API smoke server for jobID."));
}

TEST_F(BrokerRequestChannelTest, SmokeServerRefusalsAndStops)
{
    EXPECT_EQ(startSmoke(QStringLiteral(" ")).message, QStringLiteral("jobID is required."));
    // Zero is refused outright, unlike a small positive hold, which is raised to the minimum.
    EXPECT_EQ(startSmoke(QStringLiteral("s"), QStringLiteral("0")).message, QStringLiteral("holdSeconds must be positive."));
    // A reservation alone already counts as an active turn, even though no agent has been started
    // for it.
    reserve(QStringLiteral("pending"));
    EXPECT_EQ(startSmoke(QStringLiteral("s")).message,
              QStringLiteral("Cannot start Final Cut Local API smoke server while an agent turn is active. "
                             "Wait for it to finish before starting smoke."));
    // Frees the slot, so the same smoke request that was just refused now goes through.
    requests->registry().dropUnstartedReservation(QStringLiteral("pending"));
    ASSERT_TRUE(startSmoke(QStringLiteral("s")).success);
    const QString stop = QStringLiteral("stopLocalAPISmokeWithJobID:withReply:");
    EXPECT_EQ(call<QuorvelFinalCutAgentBrokerReply>(stop, {QStringLiteral("s")}).message, QStringLiteral("Stopped Local API smoke server."));
    EXPECT_EQ(call<QuorvelFinalCutAgentBrokerReply>(stop, {QStringLiteral("s")}).message,
              QStringLiteral("No active Local API smoke server for jobID."));
}

TEST_F(BrokerRequestChannelTest, APreflightReservesTheTurnAndBlocksPlainSnapshotsWhileItRuns)
{
    const DegradedExport exportTool;
    const QString &library = exportTool.library;
    // The extra fields are appended to the JSON as in turnRequest(), so each call states only the
    // thread, job and flag that matter to it.
    const auto snapshot = [&](const QString &fields) {
        const QString json = QStringLiteral(R"({"libraryPath":"%1","projectName":"","workspacePath":"%2","assetScope":"library",)"
                                            R"("contextKind":"library"%3})")
                                 .arg(library, workspace, fields);
        return call<QuorvelFinalCutWorkspaceSnapshotReply>(QStringLiteral("workspaceSnapshotWithRequestData:withReply:"),
                                                           {json.toUtf8()});
    };
    const QString threadField = QStringLiteral(R"(,"threadID":"%1")").arg(thread.toString(QUuid::WithoutBraces));
    // A thread id marks the snapshot as a chat preflight, and that needs a job id to reserve the
    // turn under.
    EXPECT_EQ(snapshot(threadField + QStringLiteral(R"(,"allowsDuringActiveTurn":false)")).outputText,
              QStringLiteral("Final Cut chat workspace preflight included a chat thread id but no broker job id."));

    const auto prepared = snapshot(threadField + QStringLiteral(R"(,"jobID":"pre","allowsDuringActiveTurn":false)"));
    // The export behind this fails with the fake tool, yet the preflight succeeds: a failed export
    // degrades the snapshot and does not stop the turn.
    ASSERT_TRUE(prepared.success) << prepared.outputText.toStdString();
    EXPECT_EQ(prepared.statusText, QStringLiteral("QuorvelFC workspace refreshed by the broker."));
    EXPECT_EQ(prepared.assetStatusText, QStringLiteral("No assets are currently in scope."));
    // The preflight leaves the job in this phase, which is what the start further down needs to
    // find.
    EXPECT_EQ(requests->registry().record(QStringLiteral("pre"))->phase, FinalCutBrokerTurnPhase::preprocessingAssets);
    {
        std::lock_guard guard(sink->lock);
        EXPECT_TRUE(std::any_of(sink->events.begin(), sink->events.end(), [](const auto &event) {
            return event.text == QLatin1String("Indexing Final Cut library assets (first run)...");
        }));
    }

    // Set after the preflight but before the start, which is early enough because the manager is
    // made for the turn.
    agentWaits = true;
    ASSERT_TRUE(startTurn(turnRequest(QStringLiteral("pre"))).success);
    // This snapshot names neither job nor thread, so it is no preflight of its own and must not
    // touch the workspace the agent is using.
    const auto blocked = snapshot(QStringLiteral(R"(,"allowsDuringActiveTurn":false)"));
    EXPECT_FALSE(blocked.success);
    EXPECT_EQ(blocked.statusText, QStringLiteral("Final Cut workspace mutation is blocked because an agent turn is active."));
    EXPECT_EQ(blocked.assetStatusText, QStringLiteral("Asset status unavailable while an agent turn is active."));
    // With the flag set, the caller is given the workspace as already prepared, without a new
    // refresh.
    const auto reused = snapshot(QStringLiteral(R"(,"allowsDuringActiveTurn":true)"));
    EXPECT_EQ(reused.statusText, QStringLiteral("Using the already-prepared Final Cut workspace.")) << reused.outputText.toStdString();
    EXPECT_TRUE(reused.externalVolumeNames.isEmpty());
    // Ends the waiting turn inside the test, so that it does not run on into the fixture's
    // teardown.
    EXPECT_EQ(call<QuorvelFinalCutAgentBrokerReply>(QStringLiteral("cancelTurnWithJobID:withReply:"), {QStringLiteral("pre")}).message,
              QStringLiteral("Cancellation completed."));
}

TEST_F(BrokerRequestChannelTest, APreflightWaitsBehindAnotherTurnOfItsWorkspaceUntilThatTurnMovesOn)
{
    const DegradedExport exportTool;
    const QString &library = exportTool.library;
    // A clock of the test's own: the wait outlasts any fixed limit without the test waiting for it.
    auto elapsed = std::make_shared<std::atomic<std::int64_t>>(0);
    FinalCutAgentBrokerRequests::Services services;
    // The steady clock is replaced by a minute counter that moves only when the test changes it.
    services.now = [elapsed] { return std::chrono::steady_clock::time_point(std::chrono::minutes(*elapsed)); };
    // A retry every 10 ms gives the waiting preflight many attempts within each 300 ms window
    // below.
    services.preflightRetryInterval = std::chrono::milliseconds(10);
    // A second requests object with a registry of its own. It is called directly, so neither the
    // fixture's service nor its connection takes part.
    const auto waiting = FinalCutAgentBrokerRequests::create(services);
    ASSERT_EQ(waiting->registry().reserveTurn(QStringLiteral("first"), thread, workspace), std::nullopt);
    ASSERT_EQ(waiting->registry().beginAssetPreprocessing(QStringLiteral("first")), std::nullopt);

    const QString json = QStringLiteral(R"({"jobID":"second","threadID":"%1","libraryPath":"%2","projectName":"",)"
                                        R"("workspacePath":"%3","assetScope":"library","contextKind":"library",)"
                                        R"("allowsDuringActiveTurn":false})")
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), library, workspace);
    // Replies are collected in a list, not a single slot, so a second answer would show. The
    // callback shares ownership because it may run late.
    auto replies = std::make_shared<QList<QuorvelFinalCutWorkspaceSnapshotReply>>();
    waiting->workspaceSnapshot(json.toUtf8(), BrokerEventSink(),
                               [replies](const QuorvelFinalCutWorkspaceSnapshotReply &reply) { replies->append(reply); });
    // Looks at 1, 11 and 25 simulated minutes, for 300 ms of real time each. An answer in any
    // window would mean that the wait gave up on its own.
    for (const std::int64_t minutes : {1, 11, 25}) {
        *elapsed = minutes;
        // The streamed text is evaluated only when the expectation fails, which is when a reply
        // exists, so first() is not called on an empty list.
        EXPECT_FALSE(testing::processEventsUntil([&] { return !replies->isEmpty(); }, std::chrono::milliseconds(300)))
            << "answered after " << minutes << " min: " << replies->first().outputText.toStdString();
    }

    // The first turn leaves without ever starting, and the next retry can reserve the workspace
    // for the second job.
    waiting->registry().dropUnstartedReservation(QStringLiteral("first"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !replies->isEmpty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(replies->size(), 1);
    EXPECT_TRUE(replies->first().success) << replies->first().outputText.toStdString();
    EXPECT_EQ(waiting->registry().record(QStringLiteral("second"))->phase, FinalCutBrokerTurnPhase::preprocessingAssets);
    // Waits for the workers while events are still processed, so that no step of the preparation
    // outlives the fake tool's settings or the scratch library.
    EXPECT_TRUE(testing::processEventsUntil(
        [] { return BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)); }, std::chrono::seconds(30)));
}

TEST_F(BrokerRequestChannelTest, RequestsThatGoAwayMidSnapshotAnswerItStoppedOnce)
{
    const quorvel::testing::CapturedLog log;
    testing::ScratchDir scratch;
    const QString hangPidFile = scratch.filePath(QStringLiteral("hang.pid"));
    qputenv("QUORVEL_CLI", (testing::sourceDir() + QStringLiteral("/tests/fakes/bin/quorvel")).toUtf8());
    qputenv("QUORVEL_APP_RESOURCES_DIR", (testing::sourceDir() + QStringLiteral("/resources/final-cut-agent")).toUtf8());
    // The export the snapshot runs starts and then hangs.
    qputenv("FAKE_QUORVEL_HANG_PIDFILE", hangPidFile.toUtf8());
    const QString library = scratch.filePath(QStringLiteral("Trip.fcpbundle"));
    QDir().mkpath(library);
    const QString json = QStringLiteral(R"({"libraryPath":"%1","projectName":"","workspacePath":"%2","assetScope":"library",)"
                                        R"("contextKind":"library","allowsDuringActiveTurn":false})")
                             .arg(library, workspace);
    // Shared with the callback, because the reply arrives while the requests are being destroyed
    // and a wrong second one could come later still.
    auto replies = std::make_shared<QList<QuorvelFinalCutWorkspaceSnapshotReply>>();
    requests->workspaceSnapshot(json.toUtf8(), BrokerEventSink(),
                                [replies](const QuorvelFinalCutWorkspaceSnapshotReply &reply) { replies->append(reply); });
    // The fake tool writes this file, so its appearance proves that the export is running and not
    // merely queued.
    ASSERT_TRUE(testing::processEventsUntil([&] { return QFile::exists(hangPidFile); }, std::chrono::seconds(20)));
    EXPECT_TRUE(replies->isEmpty());

    service.reset();
    const std::weak_ptr<FinalCutAgentBrokerRequests> watched = requests;
    requests.reset();
    // The export is still hanging at this point, so expiry also shows that the work on the worker
    // does not own the requests.
    EXPECT_TRUE(watched.expired());
    // The client learns at once that the broker stopped; the export that still runs answers no one.
    ASSERT_EQ(replies->size(), 1);
    EXPECT_FALSE(replies->first().success);
    EXPECT_EQ(replies->first().outputText, QStringLiteral("Final Cut agent broker stopped before workspace preflight could run."));
    QFile pidFile(hangPidFile);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t hanging = pid_t(pidFile.readAll().trimmed().toLong());
    // Has to be an ASSERT: unreadable text parses as 0, and kill() with 0 would signal the test's
    // entire process group.
    ASSERT_GT(hanging, 0);
    // The exports the preparation still runs after this one no longer hang.
    qunsetenv("FAKE_QUORVEL_HANG_PIDFILE");
    ::kill(hanging, SIGTERM); // the fake export's own sleep: the export then ends
    // The preparation goes on to its end on its worker, answering no one: once the workers are
    // idle, nothing of it still runs when the test, or the process, ends (its last steps write
    // the workspace's manifest and read the clock), its stream files are gone from the temporary
    // root the process shares (the next test looks there), and what its end posted here has run:
    // a second answer would be here.
    EXPECT_TRUE(testing::processEventsUntil(
        [] { return BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)); }, std::chrono::seconds(30)));
    const QDir streams(Paths::privateTemporaryRoot() + QStringLiteral("/quorvel-fcp-broker-cli"));
    EXPECT_TRUE(streams.entryList(QDir::Files).isEmpty());
    // Runs what the worker posted before it went idle, since a second answer might otherwise still
    // sit in the queue when the count is checked.
    ASSERT_TRUE(testing::runEventsPostedSoFar());
    EXPECT_EQ(replies->size(), 1);
    EXPECT_FALSE(log.text().contains(QStringLiteral("ignored cancellation"))) << qPrintable(log.text());
    qunsetenv("QUORVEL_CLI");
    qunsetenv("QUORVEL_APP_RESOURCES_DIR");
}

TEST(BrokerRequestRules, HoldTimesAndSignInSessions)
{
    using namespace std::chrono_literals;
    // No value means 120 s, and a given one is kept between 1 s and 600 s: 0.25 is raised to 1,
    // and 900 is cut to 600.
    EXPECT_EQ(FinalCutAgentBrokerRequests::smokeHoldTime(std::nullopt), 120s);
    EXPECT_EQ(FinalCutAgentBrokerRequests::smokeHoldTime(0.25), 1s);
    EXPECT_EQ(FinalCutAgentBrokerRequests::smokeHoldTime(900), 600s);

    // Built as a token carries it, in the URL alphabet and without padding. The parts around it
    // are single letters, because only the middle one is read for the user.
    const QString payload = QString::fromLatin1(QByteArray(R"({"sub":"user-7"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString jwt = QStringLiteral("h.") + payload + QStringLiteral(".s");
    using Session = std::pair<std::optional<QString>, std::optional<QString>>;
    // A blank token means no session at all: the user id given with it is dropped too.
    EXPECT_EQ(FinalCutAgentBrokerRequests::resolveSignInSession(QStringLiteral(" "), QStringLiteral("u")), Session{});
    // A supplied user id is trimmed and wins over the one in the token, so the result is "u" and
    // not "user-7".
    EXPECT_EQ(FinalCutAgentBrokerRequests::resolveSignInSession(jwt, QStringLiteral(" u ")), Session(jwt, QStringLiteral("u")));
    EXPECT_EQ(FinalCutAgentBrokerRequests::resolveSignInSession(jwt, std::nullopt), Session(jwt, QStringLiteral("user-7")));
    // A token that is not in three parts is still kept; it just names no user.
    EXPECT_EQ(FinalCutAgentBrokerRequests::resolveSignInSession(QStringLiteral("opaque"), std::nullopt),
              Session(QStringLiteral("opaque"), std::nullopt));
    // The payload's "-" and "_" read as "+" and "/", so either Base64 alphabet names the user.
    const QString standard = QStringLiteral("h.eyJzdWIiOiAidT5+Pj8ifQ.s");
    EXPECT_EQ(FinalCutAgentBrokerRequests::resolveSignInSession(standard, std::nullopt), Session(standard, QStringLiteral("u>~>?")));
}

} // namespace
} // namespace quorvel
