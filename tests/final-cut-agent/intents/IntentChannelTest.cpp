/*
 * Drives intents into an FCPIntentChannel, partly by direct calls and partly over a real socket,
 * and checks refusals, events, cancellation and how many calls run side by side. Tests install
 * their own handlers on the fixture's shared FCPIntentHandler; a Gate keeps such a handler running
 * until the test has looked at the state it needs. AgentSide puts the channel behind a listening
 * service, with PanelCall or PipelinedPanel as its client. The runtime data store, the connection
 * tracker and the turn coordinator are shared by the process, so the store is reset before each
 * fixture test.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerConnectionTracker.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentHandler.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "platform/xpc/XpcRuntime.h"
#include "tests/final-cut-agent/intents/PanelCall.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::envelope;
using testing::PanelCall;
using testing::uuidJson;

// A gate a handler waits at until the test opens it.
class Gate {
public:
    // Once open, the gate stays open, so a handler that arrives later passes straight through. All
    // waiters are woken, since up to a thousand handlers may stand at one gate.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // The condition is checked under the lock, so an open() that came earlier is not missed and a
    // spurious wakeup doesn't let anyone through. After 10 seconds it gives up and returns false,
    // so a failed test ends instead of hanging on a handler that nobody releases.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The agent side: the background agent's service on a socket of its own, handing intents to
// the channel.
class AgentSide {
public:
    // The random part of the socket name keeps test runs beside each other from meeting on one
    // socket. The channel is kept as a member as well as handed to the service, so that tests can
    // wait for it to fall idle.
    explicit AgentSide(std::shared_ptr<FCPIntentHandler> handler)
        : channel(std::make_shared<FCPIntentChannel>(std::move(handler))),
          name(QStringLiteral("test.intents.") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }
    // No new calls are let in before the running ones are waited for. Handlers refer to gates,
    // promises and counters in the test body, so those must be declared before the AgentSide and
    // outlive this wait.
    ~AgentSide()
    {
        service->stopListening();
        channel->waitForIdle();
    }

    std::shared_ptr<FCPIntentChannel> channel;
    QString name;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
};

// nlohmann reads a list of pairs that start with a string as an object, so the brace depth decides
// the shape. For "pressRefresh" the result is
// {"pressRefresh":{"_0":{"jobID":"...","workspacePath":"/tmp/W"}}}.
nlohmann::json prepIntent(const char *name, const QUuid &jobID)
{
    return {{name, {{"_0", {{"jobID", jobID.toString(QUuid::WithoutBraces).toStdString()}, {"workspacePath", "/tmp/W"}}}}}};
}

// The workspace path ends in a slash on purpose: the held request is later expected to show it as
// "/tmp/W".
nlohmann::json submitIntent(const QUuid &jobID)
{
    return {{"submitPrompt",
             {{"_0",
               {{"jobID", jobID.toString(QUuid::WithoutBraces).toStdString()},
                {"workspacePath", "/tmp/W/"},
                {"prompt", "cut it"}}}}}};
}

class IntentChannelTest : public ::testing::Test {
protected:
    void SetUp() override { FCPBrokerRuntimeDataStore::shared().resetForTesting(); }

    // Starts out with just this view builder, which echoes the workspace path it was asked for. A
    // test that needs another case installs it before it sends the call.
    std::shared_ptr<FCPIntentHandler> handler = std::make_shared<FCPIntentHandler>(
        [](const QString &workspacePath, const std::optional<QString> &, const std::optional<QUuid> &) {
            FCPView view;
            view.files.workspacePath = workspacePath;
            return view;
        });
};

TEST_F(IntentChannelTest, UndecodableRequestsAreRefusedAndTouchNothing)
{
    AgentSide agent(handler);
    // The first request is not JSON at all. The second is valid JSON but names two cases at once,
    // where an intent must be exactly one.
    const QList<QByteArray> requests{
        QByteArray("not json"),
        envelope({{"viewRequest", {{"_0", {{"workspacePath", "/tmp/W"}}}}}, {"cancelTurn", {{"jobID", "x"}}}}),
    };
    for (const auto &request : requests) {
        PanelCall call(agent.name, request);
        const auto reply = call.reply();
        EXPECT_FALSE(reply.success);
        ASSERT_TRUE(reply.errorText.has_value());
        EXPECT_TRUE(reply.errorText->startsWith(QStringLiteral("Failed to decode FCPIntentEnvelope: "))) << reply.errorText->toStdString();
    }
    // A refused request must leave neither a tracked connection nor a held turn behind.
    EXPECT_TRUE(FCPBrokerConnectionTracker::shared().isEmpty());
    EXPECT_TRUE(FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.isEmpty());
}

// The background agent's channel and the broker's stand-in answer an undecodable envelope with
// the same bytes, and neither repeats what the request carried.
TEST_F(IntentChannelTest, UndecodableEnvelopeGetsOneRefusalFromChannelAndStandIn)
{
    struct Case {
        const char *name;
        QByteArray request;
    };
    const Case cases[] = {
        {"not JSON", QByteArray("not json")},
        {"not UTF-8", QByteArray("{\"intent\":\"\xFF\"}")},
        {"unknown case carrying a secret", QByteArray(R"({"intent":{"accessToken":{"_0":"secret-token"}}})")},
        {"two cases", envelope({{"viewRequest", {{"_0", {{"workspacePath", "/tmp/W"}}}}}, {"cancelTurn", {{"jobID", "x"}}}})},
    };
    // Used without a socket, so the reply bytes can be compared just as each side produced them.
    FCPIntentChannel channel(handler);
    const auto standIn = makeUnavailableIntentHandling();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray fromChannel;
        QByteArray fromStandIn;
        // The reply is read right after the call returns, so both sides must refuse an undecodable
        // envelope within handleIntent itself and not on a worker.
        channel.handleIntent(c.request, [&](const QByteArray &bytes) { fromChannel = bytes; }, nullptr);
        standIn->handleIntent(c.request, [&](const QByteArray &bytes) { fromStandIn = bytes; }, nullptr);
        EXPECT_EQ(fromChannel.toStdString(), fromStandIn.toStdString());
        const auto reply = coding::decodeJson<FCPIntentReply>(fromChannel);
        EXPECT_FALSE(reply.success);
        EXPECT_TRUE(reply.errorText.value_or(QString()).startsWith(QStringLiteral("Failed to decode FCPIntentEnvelope: ")));
        EXPECT_FALSE(fromChannel.contains("secret-token"));
    }
}

TEST_F(IntentChannelTest, ViewRequestRepliesWithTheViewAndUnbuiltCasesAreRefused)
{
    AgentSide agent(handler);
    PanelCall view(agent.name, envelope({{"viewRequest", {{"_0", {{"workspacePath", "/tmp/W"}}}}}}));
    const auto viewReply = view.reply();
    ASSERT_TRUE(viewReply.success);
    ASSERT_TRUE(viewReply.view.has_value());
    EXPECT_EQ(viewReply.view->files.workspacePath, QStringLiteral("/tmp/W"));

    // No handler is installed for this case, so the refusal has to name it in its text.
    PanelCall status(agent.name, envelope({{"chatGPTAuthStatus", nlohmann::json::object()}}));
    const auto refused = status.reply();
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.errorText, QStringLiteral("The Final Cut agent cannot handle \"chatGPTAuthStatus\" in this build yet."));
}

TEST_F(IntentChannelTest, HandlerErrorsBecomeTheirTextAndEventsReachTheCallersSink)
{
    // The handler sends its event through the sink it was given and returns the reply afterwards,
    // which is the order the caller must see.
    handler->install(QStringLiteral("pressRefresh"), [](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) {
        const auto &request = std::get<FCPIntent::PressRefresh>(envelope.intent.value).value;
        emitClientEvent(FCPClientEvent{request.jobID, std::nullopt, FCPClientEvent::Kind::status,
                                       QStringLiteral("Checking workspace shape…"), std::nullopt},
                        sink);
        FCPIntentReply reply;
        reply.success = true;
        return reply;
    });
    // The thrown error must come back as the reply's text. The null id makes that text
    // predictable: it prints as all zeros.
    handler->install(QStringLiteral("analyzeAssets"), [](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) -> FCPIntentReply {
        throw FCPTurnRegistryError::cancelled(QUuid());
    });
    AgentSide agent(handler);
    const QUuid job = QUuid::createUuid();
    PanelCall refresh(agent.name, envelope(prepIntent("pressRefresh", job)));
    EXPECT_TRUE(refresh.reply().success);
    // The event travels before the reply on the same connection.
    const auto events = refresh.events();
    ASSERT_EQ(events.size(), 1);
    const auto event = coding::decodeJson<FCPClientEvent>(events.first());
    EXPECT_EQ(event.jobID, job);
    EXPECT_EQ(event.text, QStringLiteral("Checking workspace shape…"));
    PanelCall analyze(agent.name, envelope(prepIntent("analyzeAssets", job)));
    EXPECT_EQ(analyze.reply().errorText,
              QStringLiteral("Final Cut agent turn 00000000-0000-0000-0000-000000000000 was cancelled."));
    // Both calls have ended by now, one with a reply and one with an error, and neither may stay
    // in the tracker.
    EXPECT_TRUE(FCPBrokerConnectionTracker::shared().isEmpty());
}

TEST_F(IntentChannelTest, ACancelArrivingAtOnceFindsTheHeldRequest)
{
    Gate gate;
    std::promise<bool> sawCancel;
    // Waits at the gate before it looks for the cancel, so the answer doesn't depend on how fast
    // the worker starts.
    handler->install(QStringLiteral("submitPrompt"), [&](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
        gate.wait();
        const auto &request = std::get<FCPIntent::SubmitPrompt>(envelope.intent.value).value;
        sawCancel.set_value(FCPTurnRegistryCoordinator::shared().wasCancelledByUser(request.jobID));
        return FCPIntentReply{true};
    });
    FCPIntentChannel channel(handler);
    const QUuid job = QUuid::createUuid();
    std::promise<QByteArray> replied;
    channel.handleIntent(envelope(submitIntent(job)), [&](const QByteArray &data) { replied.set_value(data); }, nullptr);
    // Right after the call returns, before its worker ran a step.
    EXPECT_TRUE(FCPTurnRegistryCoordinator::shared().cancelTurn(job, FCPTurnCancellationOrigin::userRequested));
    // The path was sent as "/tmp/W/" and is held without its last slash.
    EXPECT_EQ(FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.value(job).workspacePath,
              QStringLiteral("/tmp/W"));
    gate.open();
    EXPECT_TRUE(sawCancel.get_future().get());
    replied.get_future().wait();
    // The reply alone doesn't show that the channel is done with the call, so the held requests
    // are checked only once it is idle.
    channel.waitForIdle();
    EXPECT_TRUE(FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.isEmpty());
}

TEST_F(IntentChannelTest, ALostConnectionCancelsOnlyTheChatTurn)
{
    Gate gate;
    // Index 0 belongs to the chat turn, index 1 to the refresh.
    std::promise<void> started[2];
    std::promise<bool> cancelled;
    handler->install(QStringLiteral("submitPrompt"), [&](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
        const QUuid job = std::get<FCPIntent::SubmitPrompt>(envelope.intent.value).value.jobID;
        started[0].set_value();
        gate.wait();
        bool seen = false;
        // Asks only after the gate has opened. By then the test has seen the cancel recorded, so a
        // throw is expected here.
        try {
            FCPTurnRegistryCoordinator::shared().throwIfCancelled(job);
        } catch (const FCPTurnRegistryError &) {
            seen = true;
        }
        cancelled.set_value(seen);
        return FCPIntentReply{true};
    });
    handler->install(QStringLiteral("pressRefresh"), [&](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
        started[1].set_value();
        gate.wait();
        return FCPIntentReply{true};
    });
    AgentSide agent(handler);
    const QUuid turnJob = QUuid::createUuid(), refreshJob = QUuid::createUuid();
    {
        PanelCall turn(agent.name, envelope(submitIntent(turnJob)));
        PanelCall refresh(agent.name, envelope(prepIntent("pressRefresh", refreshJob)));
        ASSERT_EQ(started[0].get_future().wait_for(10s), std::future_status::ready);
        ASSERT_EQ(started[1].get_future().wait_for(10s), std::future_status::ready);
    } // both clients go away
    // The cancel runs on a task of its own; wait until it has marked the held request.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // For an unknown job, value() returns a default entry without an origin, so the loop keeps
    // polling in that case too. It also ends at the deadline, and the check after it then reports
    // the failure.
    while (!FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.value(turnJob).cancellationOrigin
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.value(turnJob).cancellationOrigin,
              FCPTurnCancellationOrigin::connectionInvalidated);
    // Opened only now, because a handler let go earlier could ask for the cancel before it was
    // recorded.
    gate.open();
    EXPECT_TRUE(cancelled.get_future().get());
    agent.channel->waitForIdle();
    EXPECT_TRUE(FCPBrokerRuntimeDataStore::shared().snapshot().heldTurnRequests.isEmpty());
}

// A panel that pipelines many calls on one connection and sorts the answers.
class PipelinedPanel {
public:
    // The remote interface is set before the connection is resumed, so it is in place for the
    // first call.
    explicit PipelinedPanel(const QString &service) : m_connection(XpcConnection::connectToService(service))
    {
        m_connection->setRemoteObjectInterface(brokerXPCProtocol());
        m_connection->resume();
    }
    // A socket that waited for room keeps a notifier on the runtime's socket thread, deleted by
    // the socket's close, which the connection's end posts there; that thread runs nothing once the
    // application object is gone. The panel goes once its connection has ended and the socket
    // thread has run what was posted meanwhile, so the test process never ends before that close.
    ~PipelinedPanel()
    {
        m_connection->invalidate();
        // Gives up the panel's own reference and keeps a weak one, which expires once nobody else
        // holds the connection either.
        const std::weak_ptr<XpcConnection> connection = std::exchange(m_connection, nullptr);
        EXPECT_TRUE(quorvel::testing::eventually([&] { return connection.expired(); })) << "the connection ends";
        // Shared with the posted function, which may still run after the wait below has given up.
        const auto reached = std::make_shared<std::promise<void>>();
        XpcRuntime::instance().onSocketThread([reached] { reached->set_value(); });
        EXPECT_EQ(reached->get_future().wait_for(10s), std::future_status::ready) << "the socket thread runs";
    }

    // Returns without waiting for the answer, so calls pile up on the one connection. The callback
    // holds the counts and not the panel, so an answer that comes after the panel has gone still
    // has somewhere to land. Each reply raises exactly one counter: lost if the call itself
    // failed, else answered, refused or failed by what the decoded reply says.
    void send(const QByteArray &request)
    {
        m_connection->call(QStringLiteral("handleIntentWithRequestData:withReply:"), {request},
                           [counts = m_counts](XpcReply reply) {
                               std::lock_guard lock(counts->mutex);
                               if (!reply.succeeded())
                                   ++counts->lost;
                               else if (const auto answer = coding::decodeJson<FCPIntentReply>(std::get<QByteArray>(reply.arguments[0]));
                                        answer.success)
                                   ++counts->answered;
                               else if (answer.errorText.value_or(QString()).startsWith(QStringLiteral("Too many calls in flight")))
                                   ++counts->refused;
                               else
                                   ++counts->failed;
                           });
    }

    // The callbacks change these numbers while the test thread reads them, so each access holds
    // the mutex.
    struct Counts {
        std::mutex mutex;
        int answered = 0, refused = 0, failed = 0, lost = 0;
    };
    // Waits, bounded, until the counts satisfy the condition.
    bool waitUntil(const std::function<bool(const Counts &)> &condition)
    {
        // The condition runs with the lock held, so it must not lock the counts again or call
        // waitUntil.
        return quorvel::testing::eventually([&] {
            std::lock_guard lock(m_counts->mutex);
            return condition(*m_counts);
        });
    }

private:
    std::shared_ptr<XpcConnection> m_connection;
    std::shared_ptr<Counts> m_counts = std::make_shared<Counts>();
};

// Any number of calls run at once, also on one connection: a thousand pipelined long calls all
// run side by side, none is refused, and each is answered once it ends.
TEST_F(IntentChannelTest, AThousandPipelinedCallsAllRunAtOnceAndEachIsAnswered)
{
    // The gate and the counter come before the agent, because the handler uses both by reference
    // until the agent has waited for its calls.
    Gate gate;
    std::atomic<int> running{0};
    handler->install(QStringLiteral("pressRefresh"), [&](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
        ++running;
        gate.wait();
        return FCPIntentReply{true};
    });
    AgentSide agent(handler);
    PipelinedPanel panel(agent.name);
    constexpr int calls = 1000;
    for (int i = 0; i < calls; ++i)
        panel.send(envelope(prepIntent("pressRefresh", QUuid::createUuid())));

    // No handler can leave while the gate is shut, so a count of 1000 means 1000 calls inside at
    // the same moment. If there were room for just 64, the count would stop at 64 and this wait
    // would fail.
    ASSERT_TRUE(quorvel::testing::eventually([&] { return running == calls; })) << running << " running";
    EXPECT_TRUE(panel.waitUntil([](const auto &c) { return c.refused == 0 && c.answered == 0; }));

    gate.open();
    // First waits until every call has ended in some way, then checks how they ended. A failure
    // thus tells missing replies from wrong ones.
    ASSERT_TRUE(panel.waitUntil([](const auto &c) { return c.answered + c.refused + c.failed + c.lost == calls; }));
    EXPECT_TRUE(panel.waitUntil([](const auto &c) { return c.answered == calls && c.failed == 0 && c.lost == 0; }));

    // The connection stays usable once answers have come back.
    panel.send(envelope({{"viewRequest", {{"_0", {{"workspacePath", "/tmp/W"}}}}}}));
    // 1000 long calls and this view make 1001 successful answers.
    EXPECT_TRUE(panel.waitUntil([](const auto &c) { return c.answered == calls + 1; }));
    agent.channel->waitForIdle();
    EXPECT_TRUE(FCPBrokerConnectionTracker::shared().isEmpty());
}

// No call waits behind long ones: with fifty long calls running, one more long call, a cancel
// and the view are each answered at once.
TEST_F(IntentChannelTest, CallsAreAnsweredAtOnceWhileFiftyLongCallsRun)
{
    Gate gate;
    std::atomic<int> running{0};
    handler->install(QStringLiteral("pressRefresh"), [&](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
        ++running;
        gate.wait();
        return FCPIntentReply{true};
    });
    // These two cases answer without touching the gate, so a delay in their replies could only
    // come from the long calls.
    handler->install(QStringLiteral("cancelTurn"), [](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
        return FCPIntentReply{true};
    });
    handler->install(QStringLiteral("discoverOpenLibraries"), [](const FCPIntentEnvelope &, const FCPClientEventSinkHandle &) {
        return FCPIntentReply{true};
    });
    AgentSide agent(handler);
    PipelinedPanel panel(agent.name);
    constexpr int longCalls = 50;
    for (int i = 0; i < longCalls; ++i)
        panel.send(envelope(prepIntent("pressRefresh", QUuid::createUuid())));
    ASSERT_TRUE(quorvel::testing::eventually([&] { return running == longCalls; })) << running << " running";

    // These calls go out beside the panel's connection, and each must be answered while the gate
    // is still shut.
    PanelCall beside(agent.name, envelope({{"discoverOpenLibraries", nlohmann::json::object()}}));
    const FCPIntentReply answer = beside.reply();
    EXPECT_TRUE(answer.success) << answer.errorText.value_or(QString()).toStdString();
    PanelCall cancel(agent.name, envelope({{"cancelTurn", {{"jobID", uuidJson(QUuid::createUuid())}}}}));
    EXPECT_TRUE(cancel.reply().success);
    PanelCall view(agent.name, envelope({{"viewRequest", {{"_0", {{"workspacePath", "/tmp/W"}}}}}}));
    EXPECT_TRUE(view.reply().success);
    // The health check shares the socket with the intents, and its reply is compared byte for
    // byte.
    EXPECT_EQ(testing::healthReply(agent.name), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));
    // The counter only goes up, so 50 here means that no further pressRefresh handler has started.
    EXPECT_EQ(running, longCalls);

    gate.open();
    EXPECT_TRUE(panel.waitUntil([](const auto &c) { return c.answered == longCalls && c.refused == 0; }));
}

// A refresh is tracked under the job it names, while a cancel isn't tracked although it carries a
// job id. For resolveTimelineMentions two calls on the same intent give different results, so a
// caller must ask once and keep the id.
TEST(TrackedJobID, ByIntent)
{
    const QUuid job = QUuid::createUuid();
    EXPECT_EQ(trackedJobID(FCPIntent(FCPIntent::PressRefresh{{job, "/W"}})), job);
    EXPECT_FALSE(trackedJobID(FCPIntent(FCPIntent::CancelTurn{job})).has_value());
    FCPIntent resolve{FCPIntent::ResolveTimelineMentions{}};
    EXPECT_NE(trackedJobID(resolve), trackedJobID(resolve));
}

} // namespace
} // namespace quorvel
