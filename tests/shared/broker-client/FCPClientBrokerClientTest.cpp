/*
 * Checks what the client makes of an agent's answers, with a scripted in-process broker in place
 * of the channel, so no connection or clock is involved. A test scripts an answer under an
 * intent's case name, runs the call to its end, and then looks at the result, the error or the
 * recorded call. Refusals and unreadable bytes must surface as the client's own error type, an
 * absent patch must not, and streamed events must be filtered by job.
 */
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "tests/fakes/FakePanelBroker.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/protocol/FCPReplyCheck.h"

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

TEST(FCPClientBrokerClient, RefusalsAndUndecodableRepliesThrowTheClientsError)
{
    auto broker = std::make_shared<FakePanelBroker>();
    FCPClientBrokerClient client(broker);
    struct Case {
        const char *name;
        FakePanelBroker::Answer answer;
        // The expected beginning of the error text; for undecodable bytes the decoder's own detail
        // follows it.
        QString description;
    };
    // Left as default-constructed, which the client must read as a refusal that has no message.
    FCPIntentReply silentRefusal;
    const Case cases[] = {
        {"refusal with text", FakePanelBroker::refusal(QStringLiteral("no thread")), QStringLiteral("no thread")},
        {"refusal without text", silentRefusal, QStringLiteral("Final Cut broker refused the intent without an error message.")},
        {"not json", QByteArray("nope"), QStringLiteral("Final Cut broker reply could not be decoded: ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts the answer for cancelTurn anew in each round, so one client and broker serve the
        // whole table.
        broker->script(QStringLiteral("cancelTurn"), c.answer);
        try {
            runTask(client.cancelTurn(QUuid::createUuid()));
            // Reached when the call returns normally, which would otherwise pass unnoticed because
            // the checks sit in the handler.
            ADD_FAILURE() << "no error";
        } catch (const FCPClientBrokerClientError &error) {
            EXPECT_TRUE(error.description().startsWith(c.description)) << error.description().toStdString();
        }
    }
}

TEST(FCPClientBrokerClient, PatchCallsReturnAnAbsentPatchWithoutError)
{
    auto broker = std::make_shared<FakePanelBroker>();
    FCPClientBrokerClient client(broker);
    // The reply carries no patch. That is a valid result and comes back as an empty optional, not
    // as an error.
    EXPECT_FALSE(runTask(client.deleteThread({QStringLiteral("/w"), QUuid::createUuid()})));
    const auto &call = broker->calls().first();
    EXPECT_EQ(call.envelope.intent.caseName(), QStringLiteral("deleteThread"));
    EXPECT_FALSE(call.envelope.accessToken);
    EXPECT_FALSE(call.isStreaming);
    EXPECT_TRUE(call.requestData.contains("\"workspacePath\":\"/w\"")); // "/" unescaped on the wire
}

TEST(FCPClientBrokerClient, StreamingPassesOnOnlyItsOwnJobsEvents)
{
    auto broker = std::make_shared<FakePanelBroker>();
    FCPClientBrokerClient client(broker);
    const QUuid job = QUuid::createUuid();
    // Two events that differ in job and text; the second belongs to a job nobody asked about.
    const QList<FCPClientEvent> events{{job, std::nullopt, FCPClientEvent::Kind::status, QStringLiteral("mine"), std::nullopt},
                                       {QUuid::createUuid(), std::nullopt, FCPClientEvent::Kind::status, QStringLiteral("other"), std::nullopt}};
    broker->script(QStringLiteral("pressRefresh"), FakePanelBroker::success(), events);
    QStringList seen;
    // The token given here must appear in the recorded envelope. Both events carry text, which the
    // callback relies on when it dereferences it.
    runTask(client.sendStreaming({FCPIntent::PressRefresh{{job, QStringLiteral("/w"), std::nullopt, std::nullopt}},
                                  QStringLiteral("secret")},
                                 job, [&seen](const FCPClientEvent &event) { seen.append(*event.text); }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("mine")});
    // 1020 seconds in nanoseconds, the inactivity window the client must choose for a streaming
    // call.
    EXPECT_EQ(broker->calls().first().timeoutNanoseconds, 1'020'000'000'000ULL);
    EXPECT_EQ(broker->calls().first().envelope.accessToken, QStringLiteral("secret"));
}

} // namespace
} // namespace quorvel::testing
