/*
 * Runs an OpenCodeClient against a scripted HTTP server in the same process and checks what its
 * event streams deliver and how they end. The handler of the fake server picks a reply by path,
 * the client turns the server-sent events into AgentEvents, and consume() drains them into an
 * Outcome that the test compares. A sent message takes two requests, first the subscription to
 * /global/event and then the prompt, while a resumed one takes just the subscription. Many scripts
 * leave the event response open, so there the end of the stream has to come from the client and
 * not from a closed body.
 */
#include "shared/opencode/OpenCodeClient.h"

#include "shared/process/APIError.h"

#include <QNetworkReply>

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

// Arguments take the place of a command line; the idle-limit test uses them to shorten its
// time-out to 1.5 s.
OpenCodeClient::Options quiet(QStringList arguments = {})
{
    OpenCodeClient::Options options;
    options.writesLog = false;
    options.arguments = std::move(arguments);
    return options;
}

// Events received before a failure are kept beside it. At most one of the two failures is set,
// because a single throw ends the reading; with neither set, the stream came to its normal end.
struct Outcome {
    QList<AgentEvent> events;
    std::optional<OpenCodeError> error;
    // A failure of the transport itself, passed on as it came.
    std::optional<NetworkTransferError> transport;
};

// Reads the stream to its end, as the chat store does.
Outcome consume(AgentEventStream stream)
{
    Outcome outcome;
    // The lambda captures nothing and takes its state as reference parameters. Captures of a
    // coroutine lambda live in the lambda object, which can be gone when the coroutine resumes,
    // whereas the referenced locals last until consume() returns.
    testing::runTask([](AgentEventStream &s, Outcome &out) -> QCoro::Task<> {
        try {
            // An empty optional from next() marks the normal end of the stream; a failure arrives
            // as an exception instead.
            while (auto event = co_await s.next())
                out.events.append(*event);
        } catch (const OpenCodeError &error) {
            out.error = error;
        } catch (const NetworkTransferError &error) {
            out.transport = error;
        }
    }(stream, outcome));
    return outcome;
}

// The prompt route replies with a status and no body, since the answer itself travels over the
// event stream.
Reply promptAccepted()
{
    return Reply{204, {}, "application/json"};
}

// The final idle event must end the stream here: the server keeps the response open after the
// script, so a client waiting for the body to close would not finish.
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
    // Two text deltas stay two MessageContent events; they are not joined, and the space that
    // begins the second one is preserved.
    const QList<AgentEvent> expected{MessageStart{"msg_1"}, MessageContent{"Trimmed the"},
                                     MessageContent{" first 3 seconds."}, MessageStop{0, 0}};
    EXPECT_EQ(outcome.events, expected);

    // The server records requests in order of arrival, so index 0 being the GET shows that the
    // subscription went out ahead of the prompt.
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
    // Both sides are parsed before comparing, so key order and spacing do not matter, but the
    // quotation marks around "intro" must survive the JSON escaping.
    EXPECT_EQ(nlohmann::json::parse(requests[1].body.toStdString()),
              nlohmann::json::parse(R"({"parts":[{"type":"text","text":"Cut the \"intro\""}]})"));
    // The event loop has to run for the client to finish its clean-up, so the count is polled and
    // not read once. Without this a subscription left open on the server would go unnoticed.
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
}

// A server that answers the subscription's head before its first event: the prompt waits for
// that event, so the events the prompt itself causes are not lost.
TEST(OpenCodeClientStreamTest, PromptWaitsForTheEventStreamsFirstEvent)
{
    // Long enough to stand out from local round trips: a client that posted as soon as the
    // response head came would show a gap near zero.
    const auto delay = std::chrono::milliseconds(600);
    // Written on the server's threads.
    std::atomic<std::chrono::steady_clock::time_point> subscribed;
    std::atomic<std::chrono::steady_clock::time_point> prompted;
    // The handler writes to locals by reference. Those are declared before the server and so
    // destroyed after it, which keeps them valid for as long as the server can call the handler.
    FakeOpenCodeServer server([&](const FakeOpenCodeServer::Request &request) {
        if (request.path == QLatin1String("/global/event")) {
            // The time is taken before the reply is handed back, so the measured gap covers the
            // whole body delay.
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
    // Both stamps have a meaning only once both routes were called, hence the fatal check before
    // they are subtracted.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_GE(prompted.load() - subscribed.load(), delay);
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
}

// A refusal at either step surfaces as an OpenCodeError from the event stream, even when the
// prompt is what failed, because the stream is all that the caller holds.
TEST(OpenCodeClientStreamTest, RefusedStreamsAndPromptsFailWithTheirErrors)
{
    const struct {
        const char *name;
        int eventStatus;
        // Has no effect in the 401 row: the failed subscription stops the client before it sends a
        // prompt, which the request count of 1 confirms.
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
                // With status 200 the subscription stays open, so in the second row the rejected
                // prompt alone must end the stream. The refused subscription gets a complete
                // response instead.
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
    // Without the hold-open flag the body closes right after the connection notice. That is a
    // normal end and not an error, and the notice itself produces no AgentEvent.
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"));
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
    const Outcome outcome = consume(client.resumeMessageStream(QStringLiteral("ses_A")));
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_TRUE(outcome.events.isEmpty());
    // One request in total shows that resuming posts no prompt, which would otherwise add a second
    // turn to the session.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path, QStringLiteral("/global/event"));
}

// Puts the payload in the envelope the global event route uses; the blank line ends the event. For
// example, "{}" becomes data: {"payload":{}} followed by two newlines. The payload must be on one
// line, because a newline would break the data field.
QByteArray sseEvent(const char *payload)
{
    return QByteArrayLiteral("data: {\"payload\":") + payload + QByteArrayLiteral("}\n\n");
}

// What the server sends after the connection notice: `count` chunks of `chunk`, one every
// `every`, then `last` at once.
QList<std::pair<std::chrono::milliseconds, QByteArray>> repeated(const QByteArray &chunk, int count,
                                                                 std::chrono::milliseconds every, const QByteArray &last = {})
{
    // Each pause comes before its chunk, so the run lasts count times every: 60 chunks at 100 ms
    // take 6 s. An empty last chunk is left out.
    QList<std::pair<std::chrono::milliseconds, QByteArray>> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append({every, chunk});
    if (!last.isEmpty())
        chunks.append({std::chrono::milliseconds(0), last});
    return chunks;
}

// Two limits are told apart. The transport times out when no bytes arrive at all, and the client's
// own limit ends a stream whose bytes bring no progress. A running tool suspends the second, as
// long as keep-alives satisfy the first.
TEST(OpenCodeClientStreamTest, TheIdleLimitEndsSilenceAndKeepAlivesButNotARunningTool)
{
    using namespace std::chrono_literals;
    const QByteArray heartbeat = sseEvent(R"({"type":"server.heartbeat","properties":{}})");
    const QByteArray toolRuns = sseEvent(
        R"({"type":"message.part.updated","properties":{"part":{"id":"prt_t","messageID":"msg_1","sessionID":"ses_A","type":"tool","tool":"bash","state":"running"}}})");
    // Completes the same part, prt_t, that the running event opened, then brings text and the idle
    // event that ends the stream, all in one chunk.
    const QByteArray answer =
        sseEvent(R"({"type":"message.part.updated","properties":{"part":{"id":"prt_t","messageID":"msg_1","sessionID":"ses_A","type":"tool","tool":"bash","state":"completed","output":"done"}}})")
        + sseEvent(R"({"type":"message.part.delta","properties":{"sessionID":"ses_A","messageID":"msg_1","partID":"prt_1","field":"text","delta":"Rendered."}})")
        + sseEvent(R"({"type":"session.idle","properties":{"sessionID":"ses_A"}})");
    // The message in this event, "Overloaded", must reappear in the error text once the limit ends
    // the stream.
    const QByteArray retry = sseEvent(
        R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"retry","attempt":1,"message":"Overloaded","next":1}}})");
    // The 1.5 s in this text is the limit passed to the client below; the two have to be changed
    // together.
    const QString unreachable = QStringLiteral("OpenCode reported no progress for 1.5 s; the model provider may be unreachable or not answering.");
    const struct {
        const char *name;
        QByteArray body;
        QList<std::pair<std::chrono::milliseconds, QByteArray>> later;
        // At most one of these two flags is set in a row. With both false the stream must run to
        // its normal end and deliver the answer.
        bool transportTimeout;
        bool noProgress;
        QString said = {}; // the limit's words, when it ends the stream
    } cases[] = {
        // Nothing after the connection notice: the transport's own time-out.
        {"silence", FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse")), {}, true, false},
        // Keep-alives that say nothing of the answer hold the transport open; the limit still ends it.
        {"keep-alives only", FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse")),
         repeated(heartbeat, 60, 100ms), false, true, unreachable},
        {"comments only", FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse")),
         repeated(QByteArrayLiteral(": ping\n\n"), 60, 100ms), false, true, unreachable},
        // The server waits to retry a failed call (a Retry-After of an hour): that failure is the cause.
        {"keep-alives after a retry", FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse")) + retry,
         repeated(heartbeat, 60, 100ms), false, true,
         QStringLiteral("OpenCode reported no progress for 1.5 s after the model provider failed: Overloaded")},
        // A tool that works longer than the limit while the server keeps the stream alive.
        {"a long tool run", FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse")) + toolRuns,
         repeated(heartbeat, 40, 100ms, answer), false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenCodeServer server([&](const FakeOpenCodeServer::Request &request) {
            if (request.path != QLatin1String("/global/event"))
                return promptAccepted();
            // The body goes out first and the later chunks follow at their own pace. The response
            // stays open afterwards, so a closed connection cannot be what ends a case.
            Reply reply{200, c.body, "text/event-stream", true};
            reply.later = c.later;
            return reply;
        });
        OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt,
                              quiet({QStringLiteral("--opencode-stream-idle-timeout-seconds=1.5")}));
        const auto started = std::chrono::steady_clock::now();
        const Outcome outcome = consume(client.sendMessage(QStringLiteral("ses_A"), QStringLiteral("render it")));
        EXPECT_EQ(outcome.transport.has_value(), c.transportTimeout);
        if (outcome.transport) {
            EXPECT_EQ(outcome.transport->code(), int(QNetworkReply::TimeoutError));
            EXPECT_EQ(outcome.transport->description(), QStringLiteral("The request timed out."));
            // Guards against a time-out that fires early; there is no upper bound, so a slow
            // machine does not fail the test.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
        }
        EXPECT_EQ(outcome.error.has_value(), c.noProgress);
        if (outcome.error) {
            EXPECT_EQ(outcome.error->kind(), OpenCodeError::Case::timeout);
            EXPECT_EQ(outcome.error->message(), c.said);
        }
        if (!c.transportTimeout && !c.noProgress) {
            EXPECT_TRUE(outcome.events.contains(AgentEvent(ToolStart{"prt_t", "bash", std::nullopt})));
            EXPECT_TRUE(outcome.events.contains(AgentEvent(MessageContent{"Rendered."})));
            // Forty keep-alives at 100 ms put the answer 4 s after the start, well past the 1.5 s
            // limit, so finishing at all proves that the limit did not apply during the tool run.
            EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
        }
    }
}

// Unlike an HTTP refusal, a failed connection reaches the reader as a NetworkTransferError with
// its network code and text, not as an OpenCodeError.
TEST(OpenCodeClientStreamTest, ATransportFailurePassesOnUnwrapped)
{
    // A port nobody listens on: a server that is gone.
    quint16 closedPort = 0;
    {
        FakeOpenCodeServer gone([](const FakeOpenCodeServer::Request &) { return promptAccepted(); });
        // The port is read while the server is alive. Leaving the block destroys the server, so
        // the later connection to that port is refused.
        closedPort = QUrl(gone.baseURL()).port();
    }
    OpenCodeClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), QStringLiteral("openai/gpt-5"),
                          std::nullopt, quiet());
    const Outcome outcome = consume(client.sendMessage(QStringLiteral("ses_A"), QStringLiteral("hi")));
    EXPECT_FALSE(outcome.error.has_value());
    ASSERT_TRUE(outcome.transport.has_value());
    EXPECT_EQ(outcome.transport->code(), int(QNetworkReply::ConnectionRefusedError));
    EXPECT_EQ(outcome.transport->description(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
}

TEST(OpenCodeClientStreamTest, OversizedEventsEndTheStream)
{
    {
        FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
            // One event of 17 MiB with neither closing quote nor blank line, on a response that
            // stays open. The client can therefore not wait for the event to be complete; it must
            // give up while still collecting it.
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

// Dropping the stream object is the only cancel signal here: the server holds the response open
// and nobody calls next().
TEST(OpenCodeClientStreamTest, AConsumerThatStopsListeningCancelsTheWork)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::eventStream(QStringLiteral("connected-only.sse"), true);
    });
    OpenCodeClient client(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quiet());
    {
        AgentEventStream stream = client.resumeMessageStream(QStringLiteral("ses_A"));
        // Waiting for the active stream and for the request to arrive makes sure that a running
        // subscription is dropped. Without the waits the test could pass on work that had not
        // begun.
        ASSERT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 1; }));
        ASSERT_TRUE(testing::processEventsUntil([&] { return server.requests().size() == 1; }));
    } // the stream is dropped here
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace quorvel
