/*
 * Drives the broker call channel from the caller's side and checks how a call ends: with the
 * agent's reply, at its deadline, or with a connection error. The fixture tests start a call, wait
 * until a fake listener holds it, then answer it, send events into the caller's sink or move a
 * manual clock, so a deadline of 1020 seconds costs no real time. Later tests put a listener with
 * a foreign interface, the real agent, or a fake with one fixed answer on the service name.
 * Requests travel through connections in the background, so tests poll for an effect before they
 * take the next step.
 */
#include "shared/broker-client/FCPBrokerChannel.h"
#include "shared/broker-client/FCPClientEventSinkAdapter.h"
#include "shared/broker-client/FCPClientBrokerCalls.h"
#include "shared/protocol/FCPReplyCheck.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "platform/foundation/ManualClock.h"
#include "shared/protocol/BrokerWireError.h"
#include "tests/shared/broker-client/FakeSocketBroker.h"
#include "tests/shared/broker-client/RealPanelAgent.h"
#include "tests/platform/xpc/ForeignServiceListener.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeSocketBroker;
using testing::processEventsUntil;

// How one call ended, as its caller saw it.
struct Outcome {
    // Set last by observe, so a test that sees it true can read the other two fields.
    bool done = false;
    // Stays empty when the call fails.
    QByteArray reply;
    // Stays empty when the call succeeds; otherwise holds the text of the exception.
    QString error;
};

// Turns a call that returns or throws into an Outcome a test can poll. The task and the shared
// outcome are taken by value, so the coroutine frame keeps both alive while the call is suspended.
QCoro::Task<> observe(QCoro::Task<QByteArray> call, std::shared_ptr<Outcome> outcome)
{
    try {
        outcome->reply = co_await std::move(call);
    } catch (const BrokerWireError &error) {
        // The wire error is caught ahead of std::exception because the tests compare its
        // description(), not what().
        outcome->error = error.description();
    } catch (const std::exception &error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    // Reached after success and after either handler, so a call that failed also counts as done.
    outcome->done = true;
}

// The smallest reply used here; the tests expect these exact bytes back, since the transport hands
// on the reply unparsed.
const QByteArray successReply("{\"success\":true}");

// Gives a test a fake agent, a clock that moves when told to, and a transport joined to both.
// Calls go through start, which keeps their tasks and numbers them in the order in which the fake
// received them.
class FCPBrokerChannelTest : public ::testing::Test {
protected:
    // Starts a call and waits until the fake holds it.
    std::shared_ptr<Outcome> start(QCoro::Task<QByteArray> call)
    {
        // Shared between the test and the observing coroutine, which writes to it after start has
        // returned.
        auto outcome = std::make_shared<Outcome>();
        m_running.push_back(observe(std::move(call), outcome));
        // Waiting for the request here makes the nth started call broker.call(n - 1), even when
        // several are open at once. It also means the request has reached the fake before a test
        // moves the clock. The comparison is exact, so a test that uses start must send its other
        // requests the same way.
        EXPECT_TRUE(testing::eventually([&] { return broker.callCount() == m_calls + 1; }));
        ++m_calls;
        return outcome;
    }
    // Calls the sink that the client exported on the connection of the call with this index, the
    // way the agent streams events while it still owes the reply.
    void sendEvent(std::size_t index, const char *selector, const XpcArgument &argument)
    {
        broker.call(index).connection->call(QString::fromLatin1(selector), {argument});
    }

    // The order of these three members matters: the transport's initializer reads broker.name and
    // clock, so both must be constructed before it.
    FakeSocketBroker broker;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FCPBrokerChannelTransport transport{broker.name, clock};

private:
    // Holds the observing tasks until the fixture goes, since start returns just the outcome.
    std::vector<QCoro::Task<>> m_running;
    // The number of calls started so far, which is also the index the next one will have in the
    // fake.
    std::size_t m_calls = 0;
};

// Follows one bind request through the client and back: the envelope's JSON is checked as the fake
// received it, then a reply with a patch is sent and must come out decoded.
TEST_F(FCPBrokerChannelTest, AutoBindEnvelopeCarriesNoAccessTokenAndReturnsThePatch)
{
    auto client = std::make_shared<const FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(broker.name, clock));
    auto outcome = std::make_shared<bool>(false);
    std::optional<FCPViewPatch> patch;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine frame, while captures would live in the closure, a temporary that is gone
    // once this statement ends and the call is still waiting. The raw patch pointer relies on the
    // local above outliving the call.
    QCoro::Task<> call = [](auto client, auto *patch, auto outcome) -> QCoro::Task<> {
        QCoro::Task<std::optional<FCPViewPatch>> bind = FCPClientBrokerCalls::bindLibrary(
            client, {QStringLiteral("/ws/Show/workspace"), QStringLiteral("/Volumes/A/Show.fcpbundle"), QStringLiteral("Show")});
        *patch = co_await std::move(bind);
        *outcome = true;
    }(client, &patch, outcome);
    ASSERT_TRUE(testing::eventually([&] { return broker.callCount() == 1; }));
    const auto sent = nlohmann::json::parse(broker.call(0).requestData.toStdString());
    EXPECT_FALSE(sent.contains("accessToken"));
    // Compares the whole payload object, so an extra or renamed key fails as well as a wrong
    // value.
    EXPECT_EQ(sent["intent"]["bindLibrary"]["_0"],
              (nlohmann::json{{"workspacePath", "/ws/Show/workspace"}, {"libraryPath", "/Volumes/A/Show.fcpbundle"},
                              {"libraryName", "Show"}}));
    // The patch carries nothing but its libraries part, with an empty list; the part must still
    // arrive as present.
    broker.call(0).reply({QByteArray(R"({"success":true,"patch":{"libraries":{"libraries":[],"isLoading":false}}})")});
    ASSERT_TRUE(processEventsUntil([&] { return *outcome; }));
    ASSERT_TRUE(patch.has_value());
    EXPECT_TRUE(patch->libraries.has_value());
}

// The default deadline is 30 seconds: after 29 the call must still wait, and one more second ends
// it. An answer that comes later must not change the outcome.
TEST_F(FCPBrokerChannelTest, FixedDeadlineTimesOutAndDropsTheLateReply)
{
    auto outcome = start(transport.request("{}", FCPBrokerChannel::defaultTimeoutNanoseconds));
    clock->advance(29s);
    // Runs events for 50 ms of real time, so that a deadline firing too early would have the
    // chance to show.
    EXPECT_FALSE(processEventsUntil([&] { return outcome->done; }, 50ms));
    clock->advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, QStringLiteral("Final Cut agent broker call timed out after 30.0s (the other side did "
                                             "not respond within its deadline)."));
    // The agent's late answer finds the connection gone.
    const auto call = broker.call(0);
    // The timeout must close the connection as well as end the call; the wait makes sure of that
    // before the late answer goes out.
    EXPECT_TRUE(testing::eventually([&] { return call.connection->isInvalidated(); }));
    call.reply({successReply});
    // The condition never holds, so this turns the event loop for the full 50 ms and gives the
    // late answer time to arrive if it could.
    processEventsUntil([] { return false; }, 50ms);
    EXPECT_TRUE(outcome->reply.isEmpty());
}

// Several calls share one clock, and their deadlines are not in starting order, so a later call
// has to end before an earlier one. The clock stands still while they start, which makes their
// deadlines count from the same moment.
TEST_F(FCPBrokerChannelTest, CallsWithDifferentDeadlinesEachEndAtTheirOwn)
{
    // Deadlines in seconds, in the order the calls start; two share one.
    const std::vector<int> deadlines{5, 1, 3, 3, 2, 60};
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (const int seconds : deadlines)
        outcomes.push_back(start(transport.request("{}", std::uint64_t(seconds) * 1'000'000'000ULL)));
    // One second per step. Call 1 ends at step 1, call 4 at step 2, calls 2 and 3 together at step
    // 3, nothing at step 4, call 0 at step 5, and nothing at step 6. Call 5, with 60 seconds, is
    // still open after the loop.
    for (int elapsed = 1; elapsed <= 6; ++elapsed) {
        SCOPED_TRACE(elapsed);
        clock->advance(1s);
        const auto ended = [&](std::size_t index) { return deadlines[index] <= elapsed; };
        // First wait for the calls that are due, since a timeout reaches its caller through the
        // event loop and not inside advance.
        ASSERT_TRUE(processEventsUntil([&] {
            for (std::size_t index = 0; index < outcomes.size(); ++index) {
                if (ended(index) && !outcomes[index]->done)
                    return false;
            }
            return true;
        }));
        // Then allow a little more time, so that a call ending before its deadline is caught by
        // the comparison below.
        processEventsUntil([] { return false; }, 20ms);
        for (std::size_t index = 0; index < outcomes.size(); ++index) {
            // Checked in both directions: a due call must be done and one that is not due must
            // still wait.
            EXPECT_EQ(outcomes[index]->done, ended(index)) << "call " << index;
            if (ended(index)) {
                EXPECT_EQ(outcomes[index]->error, BrokerWireError::timedOut(deadlines[index]).description());
            }
        }
    }
    // The last call still waits; its agent's answer is what it gets.
    broker.call(5).reply({successReply});
    ASSERT_TRUE(processEventsUntil([&] { return outcomes[5]->done; }));
    EXPECT_EQ(outcomes[5]->reply, successReply);
}

// An answered call gives up its connection just as a timed-out one does, and keeps its result when
// the clock later jumps ahead.
TEST_F(FCPBrokerChannelTest, ReplyBeforeTheDeadlineWinsAndClosesTheConnection)
{
    auto outcome = start(transport.request("{}", FCPBrokerChannel::timelineMentionTimeoutNanoseconds));
    const auto call = broker.call(0);
    call.reply({successReply});
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->reply, successReply);
    EXPECT_TRUE(testing::eventually([&] { return call.connection->isInvalidated(); }));
    clock->advance(400s);  // the cancelled deadline changes nothing
    EXPECT_TRUE(outcome->error.isEmpty());
}

// The transport the calls were made on goes away while they wait: each still ends with what the
// agent answers, and its connection is invalidated then.
TEST_F(FCPBrokerChannelTest, ACallWhoseTransportIsDestroyedStillEndsWithTheAgentsReply)
{
    // A transport of the test's own, because the fixture's lives as long as the fixture and could
    // not be destroyed midway.
    auto own = std::make_unique<FCPBrokerChannelTransport>(broker.name, clock);
    auto fixed = start(own->request("{}", FCPBrokerChannel::defaultTimeoutNanoseconds));
    auto streaming = start(own->requestStreaming("{}", FCPBrokerChannel::defaultInactivityTimeoutNanoseconds, {}));

    own.reset();
    // The clock has not moved, so no deadline can end the calls here; ending now would mean that
    // destroying the transport had done it.
    EXPECT_FALSE(processEventsUntil([&] { return fixed->done || streaming->done; }, 50ms));
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto call = broker.call(i);
        // In the second round this also shows that the calls do not share a connection: the first
        // call has ended and closed its own, and this one is still open.
        EXPECT_FALSE(call.connection->isInvalidated());
        call.reply({successReply});
        const auto &outcome = i == 0 ? fixed : streaming;
        ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
        EXPECT_EQ(outcome->reply, successReply);
        EXPECT_TRUE(outcome->error.isEmpty()) << outcome->error.toStdString();
        EXPECT_TRUE(testing::eventually([&] { return call.connection->isInvalidated(); }));
    }
}

// The window is 1020 seconds. Three silences of 1000 seconds add up to 3000, far past it, but none
// of them is longer than the window, so the call must live on until its reply.
TEST_F(FCPBrokerChannelTest, EveryEventRenewsTheSlidingDeadline)
{
    // Written in the event callback and polled by the test, so it is atomic in case the two run on
    // different threads.
    std::atomic<int> events = 0;
    auto outcome = start(transport.requestStreaming("{}", FCPBrokerChannel::defaultInactivityTimeoutNanoseconds,
                                                    [&](const QByteArray &) { ++events; }));
    clock->advance(1000s);
    sendEvent(0, "receiveEventWithEventData:", QByteArray("not json"));  // undecodable still counts
    // The clock may move only after the event has arrived. Advancing earlier would let 2000
    // seconds pass in one window and time the call out.
    ASSERT_TRUE(testing::eventually([&] { return events == 1; }));
    clock->advance(1000s);
    sendEvent(0, "receiveEventWithEventData:", QByteArray("{}"));
    ASSERT_TRUE(testing::eventually([&] { return events == 2; }));
    clock->advance(1000s);
    EXPECT_FALSE(processEventsUntil([&] { return outcome->done; }, 50ms));
    broker.call(0).reply({successReply});
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->reply, successReply);
}

// With no event the sliding window acts as a plain deadline counted from the start: 1019 seconds
// leave the call waiting and the 1020th ends it.
TEST_F(FCPBrokerChannelTest, SilentStreamingCallTimesOutAfterItsWindow)
{
    auto outcome = start(transport.requestStreaming("{}", FCPBrokerChannel::defaultInactivityTimeoutNanoseconds,
                                                    [](const QByteArray &) {}));
    clock->advance(1019s);
    EXPECT_FALSE(processEventsUntil([&] { return outcome->done; }, 50ms));
    clock->advance(1s);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, QStringLiteral("Final Cut agent broker call timed out after 1020.0s (the other side "
                                             "did not respond within its deadline)."));
    // A streaming call that times out must also give up its connection.
    EXPECT_TRUE(testing::eventually([&] { return broker.call(0).connection->isInvalidated(); }));
}

// The finish notice names its job by text. The lower-case form of the same id must not count as a
// finish, yet it still renews the deadline like other traffic.
TEST_F(FCPBrokerChannelTest, FinishNoticeCountsOnlyInCanonicalUpperCase)
{
    const QUuid job = QUuid::createUuid();
    // The form that is accepted: upper-case hex digits with dashes and no braces.
    const QString canonical = job.toString(QUuid::WithoutBraces).toUpper();
    std::atomic<int> finished = 0;
    std::atomic<int> touches = 0;
    // Exports a sink built by the test in place of the transport's own, so that touches and
    // finishes can be counted. The channel passes in touch, and the sink has to call it or the
    // deadline would not slide. It is captured by value because events come after configure has
    // returned.
    auto configure = [&](const std::shared_ptr<XpcConnection> &connection, std::function<void()> touch) {
        FCPClientEventSinkAdapter::exportOn(
            connection, std::make_shared<FCPClientEventSinkAdapter>(
                            job, [&touches, touch] { ++touches; touch(); }, [](const QByteArray &) {},
                            [&finished] { ++finished; }));
    };
    auto outcome = start(FCPBrokerChannel::requestWithSlidingDeadline(
        broker.name, "{}", FCPBrokerChannel::defaultInactivityTimeoutNanoseconds, configure, clock));
    sendEvent(0, "turnFinishedWithJobID:", canonical.toLower());
    sendEvent(0, "turnFinishedWithJobID:", canonical);
    // Two touches mean that both notices were received, so a count of one finish shows that the
    // first was refused and not merely late.
    ASSERT_TRUE(testing::eventually([&] { return touches == 2; }));
    EXPECT_EQ(finished, 1);
    broker.call(0).reply({successReply});
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
}

TEST(FCPBrokerChannelServiceTest, MissingServiceFailsAtOnceWithTheConnectionError)
{
    auto clock = std::make_shared<ManualClock>();  // the deadline never passes on its own
    // The random part of the name ensures that no listener has it.
    FCPBrokerChannelTransport transport(QStringLiteral("test.nobody-listens.") + QUuid::createUuid().toString(QUuid::Id128),
                                        clock);
    auto outcome = std::make_shared<Outcome>();
    // Calls observe directly: start would wait for a fake broker to receive the request, and
    // nothing receives this one.
    QCoro::Task<> running = observe(transport.request("{}", FCPBrokerChannel::defaultTimeoutNanoseconds), outcome);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    // The connection's own error, as the connection reported it: the channel adds no words.
    EXPECT_TRUE(outcome->error.startsWith(QStringLiteral("XPC connection "))) << outcome->error.toStdString();
}

// A service on the broker's name that exports something else offers no broker proxy.
TEST(FCPBrokerChannelServiceTest, AServiceWithoutTheBrokerProtocolFailsAsHavingNoProxy)
{
    const QString name = QStringLiteral("test.not-the-broker.") + QUuid::createUuid().toString(QUuid::Id128);
    // Here the connection finds a listener, unlike in the test above, but the exported interface
    // is the event sink's, so the failure has to come from the channel and carry its own text.
    const testing::ForeignServiceListener service(name, brokerEventSinkProtocol());
    auto clock = std::make_shared<ManualClock>();
    FCPBrokerChannelTransport transport(name, clock);
    auto outcome = std::make_shared<Outcome>();
    QCoro::Task<> running = observe(transport.request("{}", FCPBrokerChannel::defaultTimeoutNanoseconds), outcome);
    ASSERT_TRUE(processEventsUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, QStringLiteral("Final Cut agent broker XPC proxy was unavailable."));
}

using RealAgent = testing::RealPanelAgent;

// Sends a view request through the real client, channel and agent. The workspace path must come
// back unchanged, and a scratch folder in which the test has put nothing is not ready for chat.
TEST(FCPBrokerChannelAgentTest, RealAgentAnswersThePanelsViewRequest)
{
    testing::ScratchDir workspace;
    RealAgent agent;
    const FCPView view = testing::runTask(agent.client->viewRequest({workspace.path(), std::nullopt, std::nullopt}));
    EXPECT_EQ(view.files.workspacePath, workspace.path());
    EXPECT_FALSE(view.workspace.isReadyForChat);
}

// Docking goes through the agent's own arrangement call, not an intent: the real agent checks
// the request and answers with its arrangement reply.
TEST(FCPBrokerChannelAgentTest, RealAgentAnswersTheRightColumnArrangement)
{
    RealAgent agent;
    QuorvelFinalCutArrangeRightColumnRequest request;
    request.screenFrame = {0, 0, 1440, 900};
    request.screenVisibleFrame = {0, 0, 1440, 875};
    request.finalCutFrame = {0, 0, 1080, 875};
    request.extensionFrame = {1080, 0, 360, 875};
    // The one bad value. The frames fit together, 1080 + 360 = 1440 across the visible width, so
    // the width check is what refuses the request. The refusal comes back as a reply with success
    // false, not as an exception.
    request.rightColumnWidth = -1;
    const QuorvelFinalCutWindowArrangementReply reply = testing::runTask(agent.client->arrangeRightColumn(request));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.statusText, QStringLiteral("Window arrangement requires a positive right-column width."));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A client over the channel to a fake agent that answers every request with one reply.
struct AnsweringAgent {
    // The reply is copied into the handler, which answers on receipt, so a test need not wait for
    // the request and reply by hand.
    explicit AnsweringAgent(QByteArray reply)
        : broker([reply](const QByteArray &) { return std::optional<QByteArray>(reply); })
    {
    }
    // Declared before the client, whose initializer reads the broker's name.
    testing::FakeSocketBroker broker;
    FCPClientBrokerCalls::Client client =
        std::make_shared<const FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(broker.name));
};

// Runs a call to its end and returns the text of the client's error, or an empty string if it
// succeeded. Another kind of exception is not caught and fails the test.
template <class T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        testing::runTask(std::move(task));
    } catch (const FCPClientBrokerClientError &error) {
        return error.description();
    }
    return {};
}

TEST(FCPClientBrokerCallsTest, SuccessfulRepliesWithoutTheirPartAreUndecodable)
{
    // The same bare success answers five different calls. Three of them promise the caller a value
    // and must report its absence by name; the other two have nothing they must return.
    AnsweringAgent agent("{\"success\":true}");
    const FCPWorkspaceFileRequest file{QStringLiteral("/ws"), QStringLiteral("notes.md"), std::nullopt};
    const QString prefix = QStringLiteral("Final Cut broker reply could not be decoded: ");
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::readWorkspaceTextFile(agent.client, file)),
              prefix + "readWorkspaceTextFile reply carried no textContent.");
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::chatGPTAuthStatus(agent.client)),
              prefix + "chatGPTAuthStatus reply carried no chatGPTAuth sidecar.");
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::claudeCodeAvailabilityStatus(agent.client)),
              prefix + "claudeCodeAvailabilityStatus reply carried no claudeCodeAvailability sidecar.");
    // An import needs no part but its optional patch.
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::importDocuments(agent.client, {QStringLiteral("/ws"), {}, {"/tmp/a.pdf"}})), QString());
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::revealInFinder(agent.client, file)), QString());
    // A call that needs nothing but success also sends no token.
    for (std::size_t index = 0; index < agent.broker.callCount(); ++index)
        EXPECT_FALSE(nlohmann::json::parse(agent.broker.call(index).requestData.toStdString()).contains("accessToken"));
}

TEST(FCPClientBrokerCallsTest, ArrangementReplyThatDoesNotDecodeIsUndecodable)
{
    AnsweringAgent agent("not json");
    FCPClientBrokerClient client(std::make_shared<FCPBrokerChannelTransport>(agent.broker.name));
    // Compares just the beginning, because the text after the prefix describes what the decoder
    // found.
    EXPECT_TRUE(failureOf(client.arrangeRightColumn({}))
                    .startsWith(QStringLiteral("Final Cut broker reply could not be decoded: ")));
}

// The caller must get a readable error even when the agent refuses and gives no reason.
TEST(FCPClientBrokerCallsTest, RefusalWithoutTextHasTheFixedText)
{
    AnsweringAgent agent("{\"success\":false}");
    EXPECT_EQ(failureOf(FCPClientBrokerCalls::abortAnalysis(agent.client, QStringLiteral("/ws"))),
              QStringLiteral("Final Cut broker refused the intent without an error message."));
}

// Events of another job can arrive on the same connection; the sign-in must drop them and pass on
// its own, then return the status from the final reply.
TEST(FCPClientBrokerCallsTest, ChatGPTSignInDeliversOnlyItsOwnJobsEvents)
{
    testing::FakeSocketBroker broker;
    auto client = std::make_shared<const FCPClientBrokerClient>(std::make_shared<FCPBrokerChannelTransport>(broker.name));
    const QUuid job = QUuid::createUuid();
    // Guards texts, which the event callback appends to while the test polls it.
    std::mutex mutex;
    QList<QString> texts;
    std::optional<FCPChatGPTAuthStatusReply> status;
    // Parameters instead of captures again, so that the suspended coroutine does not depend on the
    // temporary closure.
    QCoro::Task<> running = [](auto client, QUuid job, auto *status, auto onEvent) -> QCoro::Task<> {
        QCoro::Task<FCPChatGPTAuthStatusReply> call = FCPClientBrokerCalls::authenticateChatGPT(client, {job}, onEvent);
        *status = co_await std::move(call);
    }(client, job, &status, [&](const FCPClientEvent &event) {
        std::lock_guard lock(mutex);
        texts.append(event.text.value_or(QString()));
    });
    ASSERT_TRUE(testing::eventually([&] { return broker.callCount() == 1; }));
    // Builds a status event whose job id has the upper-case form without braces.
    const auto event = [](const QUuid &id, const char *text) {
        return QByteArray::fromStdString(nlohmann::json{{"jobID", id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                                                        {"kind", "status"}, {"text", text}}
                                             .dump());
    };
    const auto call = broker.call(0);
    // The foreign event is sent first, and both go out before the reply. If it were let through,
    // the comparison of the whole list at the end would show it beside the expected text.
    call.connection->call(QStringLiteral("receiveEventWithEventData:"), {event(QUuid::createUuid(), "other")});
    call.connection->call(QStringLiteral("receiveEventWithEventData:"), {event(job, "mine")});
    ASSERT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mutex);
        return !texts.isEmpty();
    }));
    call.reply({QByteArray(R"({"success":true,"chatGPTAuth":{"isSignedIn":true,"accountLabel":"me"}})")});
    ASSERT_TRUE(testing::processEventsUntil([&] { return status.has_value(); }));
    EXPECT_TRUE(status->isSignedIn);
    std::lock_guard lock(mutex);
    EXPECT_EQ(texts, QList<QString>{QStringLiteral("mine")});
}

} // namespace
} // namespace quorvel
