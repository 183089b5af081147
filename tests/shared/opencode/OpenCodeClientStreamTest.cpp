#include "shared/opencode/OpenCodeClient.h"

#include "tests/fakes/FakeOpenCodeServer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>
#include <atomic>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

using namespace AgentEvents;
using testing::FakeOpenCodeServer;
using Reply = FakeOpenCodeServer::Reply;

OpenCodeClient::Options quiet(QStringList arguments = {})
{
    OpenCodeClient::Options options;
    options.writesLog = false;
    options.arguments = std::move(arguments);
    return options;
}

struct Outcome {
    QList<AgentEvent> events;
    std::optional<OpenCodeError> error;
};

// Reads the stream to its end, as the chat store does.
Outcome consume(AgentEventStream stream)
{
    Outcome outcome;
    testing::runTask([](AgentEventStream &s, Outcome &out) -> QCoro::Task<> {
        try {
            while (auto event = co_await s.next())
                out.events.append(*event);
        } catch (const OpenCodeError &error) {
            out.error = error;
        }
    }(stream, outcome));
    return outcome;
}

Reply promptAccepted()
{
    return Reply{204, {}, "application/json"};
}

TEST(OpenCodeClientStreamTest, PromptIsPostedAfterTheEventStreamConnects)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &request) {
        if (request.path == QLatin1String("/global/event"))
            return FakeOpenCodeServer::eventStream(QStringLiteral("two-deltas-then-idle.sse"), true);
        return promptAccepted();
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("pw"), quiet());
    const Outcome outcome = consume(client.sendMessage(QStringLiteral("ses_A"), QStringLiteral("Cut the \"intro\"")));
    EXPECT_FALSE(outcome.error.has_value());
    const QList<AgentEvent> expected{MessageStart{"msg_1"}, MessageContent{"Trimmed the"},
                                     MessageContent{" first 3 seconds."}, MessageStop{0, 0}};
    EXPECT_EQ(outcome.events, expected);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QStringLiteral("GET"));
    EXPECT_EQ(requests[0].path, QStringLiteral("/global/event"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("accept")), QStringLiteral("text/event-stream"));
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[1].path, QStringLiteral("/session/ses_A/prompt_async"));
    EXPECT_EQ(requests[1].headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    for (const auto &request : requests)
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Basic b3BlbmNvZGU6cHc="));
    EXPECT_EQ(nlohmann::json::parse(requests[1].body.toStdString()),
              nlohmann::json::parse(R"({"parts":[{"type":"text","text":"Cut the \"intro\""}]})"));
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
}

// A server that answers the subscription's head before its first event: the prompt waits for
// that event, so the events the prompt itself causes are not lost.
TEST(OpenCodeClientStreamTest, PromptWaitsForTheEventStreamsFirstEvent)
{
    const auto delay = std::chrono::milliseconds(600);
    // Written on the server's threads.
    std::atomic<std::chrono::steady_clock::time_point> subscribed;
    std::atomic<std::chrono::steady_clock::time_point> prompted;
    FakeOpenCodeServer server([&](const FakeOpenCodeServer::Request &request) {
        if (request.path == QLatin1String("/global/event")) {
            subscribed = std::chrono::steady_clock::now();
            Reply reply = FakeOpenCodeServer::eventStream(QStringLiteral("two-deltas-then-idle.sse"), true);
            reply.bodyDelay = delay;
            return reply;
        }
        prompted = std::chrono::steady_clock::now();
        return promptAccepted();
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("anthropic/claude-opus-4-8"), QStringLiteral("pw"), quiet());
    const Outcome outcome = consume(client.sendMessage(QStringLiteral("ses_A"), QStringLiteral("Cut the intro")));
    EXPECT_FALSE(outcome.error.has_value());
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_GE(prompted.load() - subscribed.load(), delay);
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
}

TEST(OpenCodeClientStreamTest, RefusedStreamsAndPromptsFailWithTheirErrors)
{
    const struct {
        const char *name;
        int eventStatus;
        int promptStatus;
        OpenCodeError expected;
        int requestCount;
    } cases[] = {
        {"event route 401: no prompt", 401, 204, OpenCodeError::invalidResponse(QStringLiteral("SSE subscription failed: HTTP 401")), 1},
        {"prompt 400", 200, 400, OpenCodeError::messageSendFailed(QStringLiteral("prompt_async failed: HTTP 400")), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenCodeServer server([&](const FakeOpenCodeServer::Request &request) {
            if (request.path == QLatin1String("/global/event")) {
                Reply reply = FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"), true);
                reply.status = c.eventStatus;
                reply.holdsOpen = c.eventStatus == 200;
                return reply;
            }
            return Reply{c.promptStatus, "{}"};
        });
        OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
        const Outcome outcome = consume(client.sendMessage(QStringLiteral("ses_A"), QStringLiteral("hi")));
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(*outcome.error, c.expected);
        EXPECT_EQ(server.requests().size(), c.requestCount);
        EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
    }
}

TEST(OpenCodeClientStreamTest, ResumeOnlyFollowsAndAClosedBodyEndsWithoutError)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"));
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
    const Outcome outcome = consume(client.resumeMessageStream(QStringLiteral("ses_A")));
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_TRUE(outcome.events.isEmpty());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/global/event"));
}

TEST(OpenCodeClientStreamTest, SilenceTimesOutAndOversizedEventsEndTheStream)
{
    {
        FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
            return FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"), true);
        });
        OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt,
                              quiet({QStringLiteral("--opencode-stream-idle-timeout-seconds=0.3")}));
        const Outcome outcome = consume(client.resumeMessageStream(QStringLiteral("ses_A")));
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->kind(), OpenCodeError::Case::timeout);
    }
    {
        FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
            return Reply{200, "data: {\"type\":\"text\",\"properties\":{\"text\":\"" + QByteArray(17 * 1024 * 1024, 'x'),
                         "text/event-stream", true};
        });
        OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
        const Outcome outcome = consume(client.resumeMessageStream(QStringLiteral("ses_A")));
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->kind(), OpenCodeError::Case::invalidResponse);
        EXPECT_TRUE(outcome.error->message().contains(QStringLiteral("larger than 16 MiB")));
    }
}

TEST(OpenCodeClientStreamTest, AConsumerThatStopsListeningCancelsTheWork)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"), true);
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
    {
        AgentEventStream stream = client.resumeMessageStream(QStringLiteral("ses_A"));
        ASSERT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 1; }));
        ASSERT_TRUE(testing::processEventsUntil([&] { return server.requests().size() == 1; }));
    } // the stream is dropped here
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace quorvel
