/*
 * Drives the agent host against small in-process services that listen on a unique socket name,
 * once with a broker that ignores a cancel and once with a service that exports another protocol.
 * A turn runs as a started task while the event loop is pumped until the broker's flags or the
 * task's own end show how far things got. Both tests finish by checking that the host is idle
 * again, so a failed turn must not leave the host occupied.
 */
#include "final-cut-agent/turns/QuorvelFinalCutXPCAgentHost.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/ManualClock.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "shared/protocol/BrokerWireError.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "tests/final-cut-agent/turns/StartedTask.h"
#include "tests/platform/xpc/ForeignServiceListener.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quorvel {
namespace {

// A broker that takes every turn and never answers a cancel, as a broker that hangs does.
class SilentBroker {
public:
    explicit SilentBroker(const QString &name) : m_listener(name)
    {
        // Both handlers capture this, so the broker has to outlive the host's use of it; the test
        // declares it before the host, which is therefore destroyed first.
        m_listener.setNewConnectionHandler([this](const std::shared_ptr<XpcConnection> &connection) {
            connection->exportObject(brokerXPCProtocol(), [this](const XpcIncomingCall &call) {
                if (call.selector == QLatin1String("startTurnWithRequestData:withReply:")) {
                    const auto request = coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(std::get<QByteArray>(call.arguments.at(0)));
                    // The reply accepts the job under the request's own id. No event follows it,
                    // so the turn stays open until something else ends it.
                    call.reply({coding::encodeJson(QuorvelFinalCutAgentBrokerReply{true, request.jobID, std::nullopt},
                                                   coding::JsonStyle::wire)});
                    // Set after the reply has been handed over, so whoever sees the flag knows the
                    // turn was already accepted.
                    m_turnTaken = true;
                } else if (call.selector == QLatin1String("cancelTurnWithJobID:withReply:")) {
                    // call.reply is not used in this branch, which leaves the host's cancel
                    // waiting for its deadline.
                    m_cancelAsked = true;
                }
            });
            connection->resume();
            return true;
        });
        m_listener.resume();
    }

    bool turnTaken() const { return m_turnTaken; }
    bool cancelAsked() const { return m_cancelAsked; }

private:
    XpcListener m_listener;
    std::atomic<bool> m_turnTaken{false};
    std::atomic<bool> m_cancelAsked{false};
};

std::shared_ptr<testing::StartedTask> startTurn(QuorvelFinalCutXPCAgentHost &host, const QString &jobID)
{
    QuorvelFinalCutAgentTurnRequest request;
    request.jobID = jobID;
    request.workspacePath = QStringLiteral("/tmp/none");
    request.prompt = QStringLiteral("Trim it");
    return testing::startTask(host.runTurn(request, [](const QuorvelFinalCutAgentBrokerEvent &) {}));
}

TEST(XPCAgentHostCancel, ACancelTheBrokerNeverAnswersEndsQuietlyAtItsDeadline)
{
    const auto clock = std::make_shared<ManualClock>();
    // In place before the host makes a call, so advancing the manual clock is what brings the
    // deadline and the test needs no real waiting.
    const ScopedSharedClock useClock(clock);
    const QString name = testing::uniqueSocketName(QStringLiteral("cancel"));
    SilentBroker broker(name);
    QuorvelFinalCutXPCAgentHost host(name);
    const auto turn = startTurn(host, QStringLiteral("held"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return broker.turnTaken() && !turn->ended; }));

    const auto cancel = testing::startTask(host.cancelActiveTurn());
    ASSERT_TRUE(testing::processEventsUntil([&] { return broker.cancelAsked(); }));
    // The manual clock has not moved yet, so the cancel must still be pending.
    EXPECT_FALSE(cancel->ended);

    clock->advance(QuorvelFinalCutXPCAgentHost::callDeadline);
    ASSERT_TRUE(testing::processEventsUntil([&] { return cancel->ended && turn->ended; }));
    EXPECT_FALSE(cancel->failure) << "the cancel's own deadline is no failure of the stop";
    EXPECT_TRUE(turn->failure) << "the connection ended at the deadline ends the turn";
    EXPECT_TRUE(host.isIdle());
}

// A service on the broker's name that exports something else: the turn finds no broker proxy.
TEST(XPCAgentHostCancel, AServiceWithoutTheBrokerProtocolFailsTheTurnAsHavingNoProxy)
{
    const QString name = testing::uniqueSocketName(QStringLiteral("cancel"));
    const testing::ForeignServiceListener service(name, brokerEventSinkProtocol());
    QuorvelFinalCutXPCAgentHost host(name);
    const auto turn = startTurn(host, QStringLiteral("elsewhere"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return turn->ended; }));
    ASSERT_TRUE(turn->failure);
    try {
        // Rethrown to get at the type and text; an exception of another type is reported with its
        // message.
        std::rethrow_exception(turn->failure);
    } catch (const BrokerWireError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Final Cut agent broker XPC proxy was unavailable."));
    } catch (const std::exception &error) {
        ADD_FAILURE() << "failed with " << error.what();
    }
    EXPECT_TRUE(host.isIdle());
}

} // namespace
} // namespace quorvel
