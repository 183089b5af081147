#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "shared/protocol/FCPIntentReply.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace quorvel;
using quorvel::testing::runTask;

namespace {

// The intent handler of a later subsystem, replaced by one that answers with what it got.
class EchoIntentHandling final : public FCPBrokerIntentHandling {
public:
    // Sends the event over the caller's own connection first and then replies, so one request
    // exercises both directions. The request bytes are spliced in unquoted: {"a":1} gives
    // {"success":true,"textContent":{"a":1}}, which is valid JSON only when the request is.
    void handleIntent(const QByteArray &requestData, BrokerReplyBlock reply,
                      const std::shared_ptr<XpcConnection> &connection) override
    {
        BrokerEventSink(connection).receiveEvent(QByteArray(R"({"event":"working"})"));
        reply(QByteArray(R"({"success":true,"textContent":)") + requestData + "}");
    }
    void connectionInvalidated(const XpcConnection &) override
    {
        // The count changes under the mutex, so a test in waitForInvalidations cannot miss the
        // wake-up between checking the count and going to sleep.
        std::lock_guard lock(mutex);
        ++invalidations;
        changed.notify_all();
    }
    // Returns true at once if the total is already reached, and false after ten seconds without
    // it, so a missing invalidation fails the test instead of hanging it.
    bool waitForInvalidations(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return invalidations >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Guarded by mutex and never reset, so a wait names the total since the handler was made, not
    // an increase.
    int invalidations = 0;
};

class BrokerServiceTest : public ::testing::Test {
protected:
    BrokerServiceTest()
        : name(quorvel::testing::uniqueSocketName(QStringLiteral("broker")))
    {
        // Only the intent handler is supplied; the other parts keep their defaults, and those
        // defaults answer the other request methods. The members' own initialisers have run by
        // now, so intents is already set.
        QuorvelFinalCutAgentBrokerService::Parts parts;
        parts.intents = intents;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(name));
        service->resumeListener();
    }

    // The connection is returned before resume, so that a caller can still export an object on it.
    std::shared_ptr<XpcConnection> connect(const XpcInterface &remote)
    {
        auto connection = XpcConnection::connectToService(name);
        connection->setRemoteObjectInterface(remote);
        return connection;
    }

    // Runs the call to its end and returns the first reply argument, which must be a QByteArray or
    // std::get throws. A failed call is recorded as a test failure and gives empty bytes, so the
    // test goes on without touching the arguments of a failed reply.
    QByteArray callForData(const std::shared_ptr<XpcConnection> &connection, const QString &selector, XpcArguments arguments = {})
    {
        const XpcReply reply = runTask(connection->callAsync(selector, std::move(arguments)));
        if (!reply.succeeded()) {
            ADD_FAILURE() << reply.error->description().toStdString();
            return {};
        }
        return std::get<QByteArray>(reply.arguments.at(0));
    }

    QString name;
    std::shared_ptr<EchoIntentHandling> intents = std::make_shared<EchoIntentHandling>();
    // Declared last and therefore destroyed first, while the fixture still holds its handler.
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;
};

TEST_F(BrokerServiceTest, HealthAnswersOkAndUntrustedWithoutPrompting)
{
    // The health ping's client declares only that one method.
    auto ping = connect(brokerHealthProtocol());
    ping->resume();
    EXPECT_EQ(callForData(ping, "healthWithReply:"), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));
    ping->invalidate();
    // This client never sent an intent, yet the end of its connection is still reported to the
    // intent handler.
    EXPECT_TRUE(intents->waitForInvalidations(1));
}

TEST_F(BrokerServiceTest, AgentOptionsComeBackInCatalogueOrder)
{
    auto client = connect(brokerXPCProtocol());
    client->resume();
    const auto reply = coding::decodeJson<QuorvelFinalCutAgentOptionsReply>(callForData(client, "listAgentOptionsWithReply:"));
    EXPECT_TRUE(reply.success);
    // The number is spelled out, so a change in the size of the catalogue has to be made here too.
    EXPECT_EQ(reply.statusText, QStringLiteral("8 agent option(s)"));
    EXPECT_EQ(reply.options, QuorvelFCPAgentOption::catalogue());
    client->invalidate();
}

TEST_F(BrokerServiceTest, IntentsReachTheIntentHandlerWithTheCallersEventSink)
{
    // The event callback captures these three by reference. They are declared before panel, so
    // they outlive the test's own hold on the connection.
    std::mutex mutex;
    std::condition_variable changed;
    QList<QByteArray> events;
    auto panel = connect(brokerXPCProtocol());
    panel->exportObject(brokerEventSinkProtocol(), [&](const XpcIncomingCall &call) {
        std::lock_guard lock(mutex);
        events.append(std::get<QByteArray>(call.arguments.at(0)));
        changed.notify_all();
    });
    panel->resume();

    const QByteArray request(R"({"intent":{"discoverOpenLibraries":{}}})");
    EXPECT_EQ(callForData(panel, "handleIntentWithRequestData:withReply:", {request}),
              QByteArray(R"({"success":true,"textContent":)") + request + "}");
    {
        // The reply can be in hand before the event callback has run, so the test waits for the
        // event instead of reading the list at once. The predicate also covers an event that came
        // earlier, and the block releases the lock before the panel is invalidated.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !events.isEmpty(); }));
        EXPECT_EQ(events.first(), QByteArray(R"({"event":"working"})"));
    }
    panel->invalidate();
    EXPECT_TRUE(intents->waitForInvalidations(1));
}

TEST_F(BrokerServiceTest, RequestMethodsAnswerThroughTheirStandIns)
{
    auto client = connect(brokerXPCProtocol());
    client->resume();
    const auto turn = coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(
        callForData(client, "startTurnWithRequestData:withReply:", {QByteArray("{}")}));
    EXPECT_FALSE(turn.success);
    // A refused turn carries no job ID, whereas the cancel below succeeds and returns the ID it
    // was given.
    EXPECT_FALSE(turn.jobID);
    const auto cancel = coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(
        callForData(client, "cancelTurnWithJobID:withReply:", {QStringLiteral("JOB-1")}));
    EXPECT_TRUE(cancel.success);
    EXPECT_EQ(cancel.jobID, QStringLiteral("JOB-1"));
    // From here on only the shape of the answer counts: it must decode as its reply type, whatever
    // success it reports.
    EXPECT_NO_THROW(coding::decodeJson<QuorvelFinalCutWorkspaceSnapshotReply>(
        callForData(client, "workspaceSnapshotWithRequestData:withReply:", {QByteArray("{}")})));
    EXPECT_NO_THROW(coding::decodeJson<QuorvelFinalCutWindowArrangementReply>(
        callForData(client, "arrangeRightColumnWithRequestData:withReply:", {QByteArray("{}")})));
    EXPECT_NO_THROW(coding::decodeJson<QuorvelFinalCutLocalAPISmokeReply>(
        callForData(client, "startLocalAPISmokeWithRequestData:withReply:", {QByteArray("{}")})));
    EXPECT_NO_THROW(coding::decodeJson<QuorvelFinalCutAgentBrokerReply>(
        callForData(client, "stopLocalAPISmokeWithJobID:withReply:", {QStringLiteral("JOB-2")})));
    client->invalidate();
}

TEST(BrokerIntentStandIn, AnUndecodableEnvelopeGetsTheDecodingFailure)
{
    QByteArray answer;
    // The handler is called with no connection, and answer is read as soon as the call returns, so
    // the reply has to be made within it.
    makeUnavailableIntentHandling()->handleIntent(QByteArray(R"({"accessToken":"secret-token"})"),
                                                  [&](const QByteArray &bytes) { answer = bytes; }, nullptr);
    const auto reply = coding::decodeJson<FCPIntentReply>(answer);
    EXPECT_FALSE(reply.success);
    EXPECT_TRUE(reply.errorText.value_or(QString()).startsWith(QStringLiteral("Failed to decode FCPIntentEnvelope: ")))
        << answer.toStdString();
    // The whole answer is searched, not just errorText, so the value from the rejected request may
    // not be echoed in any field.
    EXPECT_FALSE(answer.contains("secret-token"));
}

TEST_F(BrokerServiceTest, ConnectionsOutliveTheListenerButNotTheService)
{
    auto panel = connect(brokerXPCProtocol());
    panel->resume();
    const QByteArray request(R"({"intent":{"discoverOpenLibraries":{}}})");
    // An answered request proves that the service has taken this connection before the listener is
    // stopped.
    ASSERT_FALSE(callForData(panel, "handleIntentWithRequestData:withReply:", {request}).isEmpty());

    // A stopped listener takes no new peers, but a panel already connected is still served.
    service->stopListening();
    ASSERT_FALSE(callForData(panel, "handleIntentWithRequestData:withReply:", {request}).isEmpty());

    // Once the service is gone its connections end: a later call fails instead of reaching it.
    service.reset();
    // The fixture's own reference keeps the handler alive after the service, so the count can
    // still be read here.
    EXPECT_TRUE(intents->waitForInvalidations(1));
    // Calls callAsync directly, because callForData would record the expected failure as a failure
    // of the test.
    const XpcReply late = runTask(panel->callAsync("handleIntentWithRequestData:withReply:", {request}));
    EXPECT_FALSE(late.succeeded());
}

} // namespace
