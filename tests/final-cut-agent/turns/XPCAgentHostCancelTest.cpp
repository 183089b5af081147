#include "final-cut-agent/turns/QuorvelFinalCutXPCAgentHost.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "platform/xpc/XpcListener.h"
#include "shared/broker-protocol/BrokerRequestRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

namespace quorvel {
namespace {

QString uniqueBrokerName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("com.quorvellabs.QuorvelApp.FinalCutAgent.cancel%1.%2").arg(::getpid()).arg(++counter);
}

// A broker that takes every turn and, asked to cancel one, drops the connection without an
// answer, as a broker that hangs or goes away does.
class DroppingBroker {
public:
    explicit DroppingBroker(const QString &name) : m_listener(name)
    {
        m_listener.setNewConnectionHandler([this](const std::shared_ptr<XpcConnection> &connection) {
            connection->exportObject(brokerXPCProtocol(), [this](const XpcIncomingCall &call) {
                if (call.selector == QLatin1String("startTurnWithRequestData:withReply:")) {
                    const auto request = coding::decodeJson<QuorvelFinalCutAgentTurnRequest>(std::get<QByteArray>(call.arguments.at(0)));
                    call.reply({coding::encodeJson(QuorvelFinalCutAgentBrokerReply{true, request.jobID, std::nullopt},
                                                   coding::JsonStyle::wire)});
                    m_turnTaken = true;
                } else if (call.selector == QLatin1String("cancelTurnWithJobID:withReply:")) {
                    call.connection->invalidate();
                }
            });
            connection->resume();
            return true;
        });
        m_listener.resume();
    }

    bool turnTaken() const { return m_turnTaken; }

private:
    XpcListener m_listener;
    std::atomic<bool> m_turnTaken{false};
};

TEST(XPCAgentHostCancel, ABrokerThatNeverAnswersTheCancelFailsOnlyTheTurn)
{
    const QString name = uniqueBrokerName();
    DroppingBroker broker(name);
    QuorvelFinalCutXPCAgentHost host(name);
    QuorvelFinalCutAgentTurnRequest request;
    request.jobID = QStringLiteral("held");
    request.workspacePath = QStringLiteral("/tmp/none");
    request.prompt = QStringLiteral("Trim it");

    bool ended = false;
    std::exception_ptr failure;
    [](QuorvelFinalCutXPCAgentHost &host, QuorvelFinalCutAgentTurnRequest request, bool &ended,
       std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            co_await host.runTurn(std::move(request), [](const QuorvelFinalCutAgentBrokerEvent &) {});
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
    }(host, request, ended, failure);
    ASSERT_TRUE(testing::processEventsUntil([&] { return broker.turnTaken(); }));

    EXPECT_NO_THROW(testing::runTask(host.cancelActiveTurn()));
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
    EXPECT_TRUE(failure) << "the broken connection ends the turn itself";
    EXPECT_TRUE(host.isIdle());
}

} // namespace
} // namespace quorvel
