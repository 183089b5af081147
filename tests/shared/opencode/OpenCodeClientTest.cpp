/*
 * Checks the client's short requests, meaning health, sessions and messages, together with its
 * pure helper functions. Request tests script a local server, run the returned coroutine to its
 * end with runTask(), and then inspect either the decoded record and the recorded requests or the
 * OpenCodeError caught by errorOf(). The last test needs a response that never completes, so it
 * uses a raw socket server and a manual clock that it moves past the transfer limit. Tests that
 * read the log install a process-wide sink that refers to a local list, and remove it before that
 * list goes away.
 */
#include "shared/opencode/OpenCodeClient.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"
#include "tests/fakes/FakeOpenCodeServer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

using testing::FakeOpenCodeServer;

OpenCodeClient::Options quietOptions(QStringList arguments = {}, std::optional<QString> environment = {})
{
    OpenCodeClient::Options options;
    options.writesLog = false;
    options.arguments = std::move(arguments);
    options.requestTimeoutEnvironment = std::move(environment);
    return options;
}

// Runs the task and hands back the OpenCodeError it throws, so that a table row can compare kind
// and text. Exceptions of other types pass through to the test.
template <class T>
OpenCodeError errorOf(QCoro::Task<T> &&task)
{
    try {
        testing::runTask(std::move(task));
    } catch (const OpenCodeError &error) {
        return error;
    }
    // A task that succeeds is recorded as a failure without stopping the test, since a function
    // with a return value cannot use a fatal check. The kind returned next is one that no test
    // here expects, so the caller's comparison fails too.
    ADD_FAILURE() << "no OpenCodeError";
    return OpenCodeError(OpenCodeError::Case::processNotRunning);
}

TEST(OpenCodeClientTest, RequestsCarryBasicAuthorizationOnlyWithPassword)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        // The version has to be present: a health answer without it is rejected, as a later test
        // shows.
        return FakeOpenCodeServer::Reply{200, R"({"healthy":true,"version":"1.14.49"})"};
    });
    OpenCodeClient withPassword(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), QStringLiteral("s3cret"), quietOptions());
    OpenCodeClient without(QUrl(server.baseURL()), QStringLiteral("openai/gpt-5"), std::nullopt, quietOptions());
    EXPECT_TRUE(testing::runTask(withPassword.checkHealth()));
    EXPECT_TRUE(testing::runTask(without.checkHealth()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, QStringLiteral("/global/health"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("opencode:s3cret").toBase64()));
    // Without a password the header must be missing altogether, not sent with an empty value.
    EXPECT_FALSE(requests[1].headers.contains(QStringLiteral("authorization")));
}

TEST(OpenCodeClientTest, ShortRequestsUseTheirRoutesAndDecodeTheRecords)
{
    // The order of the checks matters: creating and listing share the path /session and differ by
    // method, and the message route must be matched before the general GET. Abort and delete fall
    // through to the last reply. The return type is spelled out because the braced replies do not
    // allow it to be deduced.
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &request) -> FakeOpenCodeServer::Reply {
        if (request.path == QLatin1String("/session") && request.method == QLatin1String("POST"))
            return {200, FakeOpenCodeServer::sessionJSON(QStringLiteral("ses_new"))};
        if (request.path == QLatin1String("/session"))
            return {200, "[" + FakeOpenCodeServer::sessionJSON(QStringLiteral("ses_a")) + ","
                             + FakeOpenCodeServer::sessionJSON(QStringLiteral("ses_b")) + "]"};
        if (request.path.endsWith(QLatin1String("/message")))
            return {200, R"([{"info":{"id":"msg_1","role":"user","time":{"created":1}},"parts":[{"type":"text","text":"hi"}]}])"};
        if (request.method == QLatin1String("GET"))
            return {200, FakeOpenCodeServer::sessionJSON(QStringLiteral("ses_a"), QStringLiteral("Cut the intro"))};
        return {200, "true"};
    });
    OpenCodeClient client(QUrl(server.baseURL()), QString(), std::nullopt, quietOptions());

    // The server logs these calls in sequence, so their order has to match the expected list
    // further down.
    EXPECT_EQ(testing::runTask(client.createSession()).id, QStringLiteral("ses_new"));
    EXPECT_EQ(testing::runTask(client.getSession(QStringLiteral("ses_a"))).title, QStringLiteral("Cut the intro"));
    EXPECT_EQ(testing::runTask(client.listSessions()).size(), 2);
    const auto messages = testing::runTask(client.getMessages(QStringLiteral("ses_a")));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].parts[0].text, std::optional<QString>(QStringLiteral("hi")));
    testing::runTask(client.abortSession(QStringLiteral("ses_a")));
    testing::runTask(client.deleteSession(QStringLiteral("ses_a")));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 6);
    // Creating a session sends an empty JSON object, not an empty body.
    EXPECT_EQ(requests[0].body, QByteArray("{}"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    const QStringList expected = {QStringLiteral("POST /session"), QStringLiteral("GET /session/ses_a"),
                                  QStringLiteral("GET /session"), QStringLiteral("GET /session/ses_a/message"),
                                  QStringLiteral("POST /session/ses_a/abort"), QStringLiteral("DELETE /session/ses_a")};
    for (int index = 0; index < expected.size(); ++index)
        EXPECT_EQ(requests[index].method + QLatin1Char(' ') + requests[index].path, expected[index]);
}

// An id is data and has to stay within one path segment, whatever characters it holds.
TEST(OpenCodeClientTest, SessionIdsCannotChangeTheRoute)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::Reply{200, FakeOpenCodeServer::sessionJSON(QStringLiteral("x"))};
    });
    OpenCodeClient client(QUrl(server.baseURL()), QString(), std::nullopt, quietOptions());
    // Holds every character that could redirect the request: slashes, a question mark that would
    // start a query and a hash that would start a fragment. In the expected path they appear as
    // %2F, %3F and %23; the two dots may stay, because with the slash escaped they are no longer a
    // segment of their own.
    testing::runTask(client.getSession(QStringLiteral("../global/health?x=1#f")));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/session/..%2Fglobal%2Fhealth%3Fx%3D1%23f"));
}

// Each operation decides the error kind and how much of the response goes into the text. Creating,
// listing and aborting append the body, while the health check and deletion give the status alone.
TEST(OpenCodeClientTest, FailuresCarryTheOperationsCaseAndText)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        // Wraps the operation and errorOf() together, because the tasks have different result
        // types and could not share one function type otherwise.
        std::function<OpenCodeError(OpenCodeClient &)> call;
        OpenCodeError::Case kind;
        QString text;
    };
    // A body that is not valid UTF-8 is replaced by a fixed phrase, "Unknown error" for creating
    // and "(no body)" for aborting. An empty but valid body stays empty, so the listing error ends
    // in a colon and a space.
    const QList<Case> cases = {
        {"health 503", 503, "down", [](OpenCodeClient &c) { return errorOf(c.checkHealth()); },
         OpenCodeError::Case::healthCheckFailed, QStringLiteral("HTTP 503")},
        {"create 500 with body", 500, "boom", [](OpenCodeClient &c) { return errorOf(c.createSession()); },
         OpenCodeError::Case::sessionCreationFailed, QStringLiteral("HTTP 500: boom")},
        {"create 500 not UTF-8", 500, QByteArray("\xff\xfe", 2), [](OpenCodeClient &c) { return errorOf(c.createSession()); },
         OpenCodeError::Case::sessionCreationFailed, QStringLiteral("HTTP 500: Unknown error")},
        {"list 502", 502, "", [](OpenCodeClient &c) { return errorOf(c.listSessions()); },
         OpenCodeError::Case::invalidResponse, QStringLiteral("HTTP 502: ")},
        {"delete 500 has no body", 500, "x", [](OpenCodeClient &c) { return errorOf(c.deleteSession(QStringLiteral("s"))); },
         OpenCodeError::Case::invalidResponse, QStringLiteral("HTTP 500")},
        {"abort 500 not UTF-8", 500, QByteArray("\xff", 1), [](OpenCodeClient &c) { return errorOf(c.abortSession(QStringLiteral("s"))); },
         OpenCodeError::Case::invalidResponse, QStringLiteral("HTTP 500: (no body)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenCodeServer server([&c](const FakeOpenCodeServer::Request &) {
            return FakeOpenCodeServer::Reply{c.status, c.body, "text/plain"};
        });
        OpenCodeClient client(QUrl(server.baseURL()), QString(), std::nullopt, quietOptions());
        const OpenCodeError error = c.call(client);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.message(), c.text);
    }
}

// For deletion and abort a 404 counts as success: runTask() would pass on an error and fail the
// test.
TEST(OpenCodeClientTest, DeleteAndAbortAcceptNotFoundAndHealthRejectsUndecodableAnswers)
{
    FakeOpenCodeServer server([](const FakeOpenCodeServer::Request &request) {
        // Valid JSON with status 200 but no version. The answer cannot be decoded, so the check
        // fails in spite of "healthy" being true, and the message names the absent field.
        if (request.path == QLatin1String("/global/health"))
            return FakeOpenCodeServer::Reply{200, R"({"healthy":true})"};
        return FakeOpenCodeServer::Reply{404, "gone"};
    });
    OpenCodeClient client(QUrl(server.baseURL()), QString(), std::nullopt, quietOptions());
    testing::runTask(client.deleteSession(QStringLiteral("s")));
    testing::runTask(client.abortSession(QStringLiteral("s")));
    const OpenCodeError error = errorOf(client.checkHealth());
    EXPECT_EQ(error.kind(), OpenCodeError::Case::healthCheckFailed);
    EXPECT_TRUE(error.message().contains(QLatin1String("version"))) << error.message().toStdString();
}

// Short requests turn a transport failure into the error kind of their operation. Event streams
// differ here, as they pass such a failure on unchanged.
TEST(OpenCodeClientTest, RefusedConnectionIsTheOperationsError)
{
    int port = 0;
    {
        FakeOpenCodeServer gone([](const FakeOpenCodeServer::Request &) { return FakeOpenCodeServer::Reply{}; });
        // The server has to be alive when its port is read and gone when the client connects,
        // which the inner block arranges.
        port = QUrl(gone.baseURL()).port();
    }
    OpenCodeClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QString(), std::nullopt, quietOptions());
    EXPECT_EQ(errorOf(client.createSession()).kind(), OpenCodeError::Case::sessionCreationFailed);
}

// The command line comes first, then the environment, then the default. A value that is missing,
// not a number, not finite or not above zero counts as absent, so the search moves on to the next
// source.
TEST(OpenCodeClientTest, TimeoutSettingsFallThroughToEnvironmentAndDefault)
{
    const QString option = QStringLiteral("--opencode-request-timeout-seconds");
    struct Case {
        const char *name;
        QStringList arguments;
        std::optional<QString> environment;
        double expected;
    };
    // With an option of 0 and an environment of "  90 \n", the zero is passed over and the trimmed
    // text gives 90. Where both forms of the option appear, the earlier one is taken: 12, not 13.
    const QList<Case> cases = {
        {"next argument", {QStringLiteral("app"), option, QStringLiteral("45")}, QStringLiteral("90"), 45},
        {"after equals", {option + QStringLiteral("=45")}, QStringLiteral("90"), 45},
        {"last argument", {QStringLiteral("app"), option}, std::nullopt, 30},
        {"zero", {option, QStringLiteral("0")}, std::nullopt, 30},
        {"negative", {option, QStringLiteral("-5")}, std::nullopt, 30},
        {"text", {option, QStringLiteral("abc")}, std::nullopt, 30},
        {"nan", {option, QStringLiteral("nan")}, std::nullopt, 30},
        {"inf", {option, QStringLiteral("inf")}, std::nullopt, 30},
        {"environment with blanks", {option, QStringLiteral("0")}, QStringLiteral("  90 \n"), 90},
        {"first match wins", {option + QStringLiteral("=12"), option, QStringLiteral("13")}, std::nullopt, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenCodeClient::timeoutSetting(c.arguments, c.environment, option, 30), c.expected);
    }
    // These clients send nothing; the address is a placeholder and only the limit computed from
    // the options is read.
    OpenCodeClient shortClient(QUrl(QStringLiteral("http://127.0.0.1:1")), QString(), std::nullopt,
                               quietOptions({option, QStringLiteral("10")}));
    // The transfer limit is never below 60 s: a request timeout of 10 s leaves it at 60, and one
    // of 90 s raises it to 90.
    EXPECT_EQ(shortClient.requestTransferLimit(), 60);
    OpenCodeClient longClient(QUrl(QStringLiteral("http://127.0.0.1:1")), QString(), std::nullopt,
                              quietOptions({option, QStringLiteral("90")}));
    EXPECT_EQ(longClient.requestTransferLimit(), 90);
}

TEST(OpenCodeClientTest, ModelDerivedFlags)
{
    struct Case {
        const char *model;
        bool reasoningToThoughts;
        bool gpt;
    };
    // Thoughts depend on provider and model family together: the Kimi and Qwen rows match under
    // OpenRouter, but Kimi from its own provider does not, nor does a Claude model under
    // OpenRouter. Letter case is ignored. The GPT test also accepts a bare o3-mini without a
    // provider, and an empty name matches neither.
    const QList<Case> cases = {
        {"openrouter/moonshotai/Kimi-K2.5", true, false},
        {"OpenRouter/qwen/qwen3-coder", true, false},
        {"moonshotai/kimi-k2", false, false},
        {"openrouter/anthropic/claude-sonnet", false, false},
        {"openai/gpt-5", false, true},
        {"o3-mini", false, true},
        {"anthropic/claude-opus", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(OpenCodeClient::routesReasoningPartsToThoughts(QString::fromUtf8(c.model)), c.reasoningToThoughts);
        EXPECT_EQ(OpenCodeClient::isGPTModel(QString::fromUtf8(c.model)), c.gpt);
    }
    // No GPT lines without the debug switch for "opencode".
    OpenCodeClient client(QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("openai/gpt-5"), std::nullopt,
                          quietOptions());
    EXPECT_FALSE(client.verboseGPTBackendLoggingEnabled());
}

// The raw preview of a fetched session keeps its first 260 characters as the user reads them: a
// cut that falls on an emoji keeps it whole, never half of its pair of UTF-16 units.
TEST(OpenCodeClientTest, SessionPreviewIsCutAtWholeCharacters)
{
    const QString prefix = QStringLiteral("{\"id\":\"");
    // The prefix has 7 characters, so 252 letters fill the text up to position 259. The first
    // emoji is character 260 but takes UTF-16 units 260 and 261, so a cut by units would split it.
    // The second emoji lies beyond the limit and must be dropped.
    const QString id = QString(259 - prefix.size(), QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
    FakeOpenCodeServer server([&](const FakeOpenCodeServer::Request &) {
        return FakeOpenCodeServer::Reply{200, (QStringLiteral("{\"id\":\"") + id + QStringLiteral("\"}")).toUtf8()};
    });
    QStringList logged;
    LogSink::install([&](LogSink::Level, const QString &, const QString &message) { logged << message; });
    OpenCodeClient::Options options = quietOptions();
    // Logging is switched back on for this client, because the preview is visible only as a log
    // line.
    options.writesLog = true;
    OpenCodeClient client(QUrl(server.baseURL()), QString(), std::nullopt, options);
    // The error is expected and its content does not matter, but errorOf() still fails the test if
    // the record decodes. The preview must be logged even though decoding fails.
    errorOf(client.getSession(QStringLiteral("ses_a"))); // not a whole session record
    // The sink holds a reference to the local list, so it is removed before the list is destroyed.
    LogSink::install({});
    const QString expected = QStringLiteral("[OpenCodeClient] 🔎 GET /session raw preview: ") + prefix
        + QString(259 - prefix.size(), QLatin1Char('a')) + QStringLiteral("\U0001F600...");
    EXPECT_TRUE(logged.contains(expected)) << logged.join(u'\n').toStdString();
}

TEST(OpenCodeClientTest, TitleLikeFieldsWalkNestedObjectsInKeyOrder)
{
    // The mixed types show how values are treated: " Intro " is trimmed, the number 3 and the
    // boolean true become "3" and "1", and the empty subtitle is left out. The key "count" is not
    // title-like, and the bare 5 in the array has no keys to look at.
    const QByteArray body = R"({"title":" Intro ","info":{"name":"n","count":2,"displayName":3,
        "items":[{"title":"a"},5,{"subtitle":""}]},"zname":true})";
    // Keys come out sorted at each level and not in source order, so "info" and all it contains
    // precede "title". Array elements appear with their index in the path.
    EXPECT_EQ(OpenCodeClient::titleLikeFields(body),
              (QStringList{QStringLiteral("info.displayName=3"), QStringLiteral("info.items[0].title=a"),
                           QStringLiteral("info.name=n"), QStringLiteral("title=Intro"), QStringLiteral("zname=1")}));
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// A server that answers every connection with headers promising a long body, then sends one
// byte of it every 20 ms: never idle long enough for the idle limit, never finished. It stops by
// itself after a few seconds, whatever the client does.
class TricklingServer {
public:
    // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname()
    // reads it back for baseURL(). The thread starts last because it uses the listening socket at
    // once.
    TricklingServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listener, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order counts. The flag ends the sending loop, and shutting the listener down wakes an
    // accept() that is still waiting, so join() does not hang when no client came. The descriptor
    // is closed after the join, when the thread can no longer use it.
    ~TricklingServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    QUrl baseURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    // Becomes true after the first byte sent by the loop and stays so. A test can then be sure
    // that the client's request arrived and that its response is under way.
    bool sending() const { return m_sending; }

private:
    // Runs on the server's own thread and handles a single connection, then returns. A test that
    // needs another one creates a new server.
    void serve()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        // Reached when the destructor shuts the listener down before a client has connected.
        if (client < 0)
            return;
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        // Announces 100000 bytes, of which at most 251 are ever sent: this opening bracket and up
        // to 250 spaces. The response therefore stays incomplete however long the client reads.
        const char head[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n[";
        (void)::send(client, head, sizeof head - 1, MSG_NOSIGNAL);
        // 250 rounds of 20 ms bound the loop at about 5 s, even if the client keeps reading and
        // the stop flag is not set.
        for (int sent = 0; sent < 250 && !m_stop; ++sent) {
            // A client that has hung up makes send() fail, which ends the loop; MSG_NOSIGNAL keeps
            // that from raising SIGPIPE and ending the test process.
            if (::send(client, " ", 1, MSG_NOSIGNAL) != 1)
                break;
            m_sending = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::close(client);
    }

    int m_listener = -1;
    int m_port = 0;
    // Set by the destructor on the test's thread and read by the serving thread; the flag below
    // goes the other way. Both are atomic for that reason.
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_sending = false;
    std::thread m_thread;
};

} // namespace

// A short request whose server keeps sending a byte now and then ends at the whole-transfer
// limit (the larger of the request timeout and 60 s) with the operation's error; an abort that
// fails so names its failure in the log.
TEST(OpenCodeClientTest, AServerThatNeverFinishesItsAnswerIsEndedAtTheTransferLimit)
{
    // Time moves only when the test advances it, so a 60 s limit can be tested without the wait.
    // The clock is installed before the clients are created, and the scope object limits the
    // replacement to this test.
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    QStringList logged;
    LogSink::install([&](LogSink::Level, const QString &, const QString &message) { logged << message; });
    for (const bool abort : {false, true}) {
        SCOPED_TRACE(abort ? "abort" : "list");
        TricklingServer server;
        OpenCodeClient::Options options = quietOptions();
        options.writesLog = true;
        OpenCodeClient client(server.baseURL(), QString(), std::nullopt, options);
        EXPECT_EQ(client.requestTransferLimit(), 60);
        std::optional<OpenCodeError> failure;
        bool ended = false;
        // The coroutine reaches its locals through this lambda's captures, so the lambda is kept
        // in a named variable declared before the task and outlives it.
        auto run = [&]() -> QCoro::Task<void> {
            try {
                if (abort)
                    co_await client.abortSession(QStringLiteral("ses_a"));
                else
                    co_await client.listSessions();
            } catch (const OpenCodeError &error) {
                failure = error;
            }
            // Set on success as well as on failure, so the wait below finishes either way; the
            // check of the failure then tells the two apart.
            ended = true;
        };
        QCoro::Task<void> task = run();
        // The clock must not move before the response is under way, because the test is about a
        // transfer that is active and yet never completes.
        ASSERT_TRUE(testing::processEventsUntil([&] { return server.sending(); }));
        clock->advance(std::chrono::seconds(59));
        // Lets anything triggered by the 59 s step run first. Without it, a limit that fired too
        // early could go unseen by the next check.
        testing::runEventsPostedSoFar();
        EXPECT_FALSE(ended) << "still within the limit";
        // Brings the total to 61 s, just past the limit of 60 s.
        clock->advance(std::chrono::seconds(2));
        ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), OpenCodeError::Case::invalidResponse);
        EXPECT_EQ(failure->message(), QStringLiteral("The request timed out."));
    }
    LogSink::install({});
    // The sink collected lines from both rounds, but just the abort round can produce this one;
    // the listing reports its failure through the exception that was checked above.
    EXPECT_TRUE(logged.contains(QStringLiteral("[OpenCodeClient] 🛑 Abort request failed: The request timed out.")))
        << logged.join(u'\n').toStdString();
}

} // namespace quorvel
