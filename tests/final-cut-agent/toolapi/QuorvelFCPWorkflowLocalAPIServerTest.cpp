/*
 * Exercises the tool API server of the Final Cut agent in two ways: over loopback HTTP against a
 * started instance, and by direct calls on the server object. The fixture makes a server per test
 * over a scratch workspace, and its helpers send a request with the secret header and parse the
 * JSON answer. Socket tests pin down routing, the echo route and the nesting limit, while direct
 * calls cover workspace defaults, snapshots and the active fields. The stopwatch test holds a
 * response back on a blocked queue, so that the paused state can be seen before the answer goes
 * out.
 */
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "final-cut-agent/media/FCPTurnStopwatch.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/SerialQueue.h"

#include <QPointer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <latch>

namespace quorvel {
namespace {

constexpr auto serverSecret = "FEDCBA9876543210FEDCBA9876543210";

class ToolAPIServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 19876 is only where the port choice starts, so call() asks the server core for its port
        // instead of assuming this number.
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 19876, .secret = QString::fromLatin1(serverSecret),
                                                           .workspacePath = workspace.path()});
        server->serverCore().start();
    }

    // The secret goes along unless a test passes its own headers. An explicit empty list therefore
    // makes an unauthenticated request, and a test that wants an extra header has to repeat the
    // secret.
    testing::LoopbackHTTPAnswer call(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                                     QList<QByteArray> headers = {QByteArray("X-Quorvel-Secret: ") + serverSecret})
    {
        return testing::request(server->serverCore().port(), method, target, headers, body);
    }

    static nlohmann::json json(const testing::LoopbackHTTPAnswer &answer)
    {
        return nlohmann::json::parse(answer.body.toStdString());
    }

    // Declared before the server, so it is destroyed after the fixture has let go of the server
    // that works in it.
    testing::ScratchDir workspace;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(ToolAPIServerTest, RoutesByExactMethodAndPath)
{
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray target;
        bool withSecret;
        int status;
        const char *body;
    };
    // The last two rows show that the secret is checked before an unknown path is reported: the
    // same request gets 404 with it and 401 without. A POST to /health gets 404 even without the
    // secret, so that path is exempt whatever the method.
    const Case cases[] = {
        {"health without secret", "GET", "/health", false, 200, R"({"status":"ok"})"},
        {"health by POST", "POST", "/health", false, 404, R"({"error":"Not found","success":false})"},
        {"echo by GET", "GET", "/debug/echo", true, 404, R"({"error":"Not found","success":false})"},
        {"lower-case method", "post", "/debug/echo", true, 404, R"({"error":"Not found","success":false})"},
        {"unknown path", "POST", "/nothing/here", true, 404, R"({"error":"Not found","success":false})"},
        {"unknown path without secret", "POST", "/nothing/here", false, 401, R"({"error":"Unauthorized"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = c.withSecret ? call(c.method, c.target) : call(c.method, c.target, {}, {});
        EXPECT_EQ(answer.status, c.status);
        // Both sides are compared as parsed JSON, so key order and spacing in the answer do not
        // matter.
        EXPECT_EQ(json(answer), nlohmann::json::parse(c.body));
        EXPECT_EQ(answer.header("content-type"), "application/json; charset=utf-8");
    }
}

TEST_F(ToolAPIServerTest, EchoDescribesTheBody)
{
    struct Case {
        const char *name;
        QByteArray body;
        nlohmann::json expected;
        // Keys the answer must not contain. The expected object is only a subset, so an unwanted
        // key would otherwise go unnoticed.
        std::vector<std::string> absent;
    };
    // body_bytes counts raw bytes, whether or not they are text: the object row is 13 characters
    // long, and the row that is not UTF-8 has two stray bytes plus the braces, which makes 4.
    const Case cases[] = {
        {"object", R"({"b":1,"a":2})",
         {{"body_bytes", 13}, {"body_text", R"({"b":1,"a":2})"}, {"json_keys", {"a", "b"}}, {"json", {{"a", 2}, {"b", 1}}}},
         {"json_error"}},
        {"array adds nothing more", "[1,2]", {{"body_bytes", 5}, {"body_text", "[1,2]"}}, {"json", "json_keys", "json_error"}},
        {"bare number is no document", "42", {{"body_bytes", 2}}, {"json", "json_keys"}},
        {"not JSON", "hello", {{"body_bytes", 5}, {"body_text", "hello"}}, {"json", "json_keys"}},
        {"not UTF-8", "\xff\xfe{}", {{"body_bytes", 4}}, {"body_text", "json", "json_keys", "json_error"}},
        {"no body", "", {{"body_bytes", 0}}, {"body_text", "json", "json_keys", "json_error"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The query string must not disturb routing or show up in the echoed path. The secret's
        // header name is matched in lower case too, and "X-Extra:  v " comes back as "v" under
        // "x-extra".
        const auto answer = call("POST", "/debug/echo?x=1", c.body, {QByteArray("x-quorvel-secret: ") + serverSecret, "X-Extra:  v "});
        ASSERT_EQ(answer.status, 200);
        const auto object = json(answer);
        EXPECT_EQ(object["success"], true);
        EXPECT_EQ(object["method"], "POST");
        EXPECT_EQ(object["path"], "/debug/echo");
        EXPECT_EQ(object["headers"]["x-extra"], "v");
        for (const auto &[key, value] : c.expected.items())
            EXPECT_EQ(object[key], value) << key;
        for (const std::string &key : c.absent)
            EXPECT_FALSE(object.contains(key)) << key;
        // Only the presence of json_error is required for these two bodies, so the parser's
        // wording may change freely.
        if (std::string(c.name) == "bare number is no document" || std::string(c.name) == "not JSON") {
            EXPECT_TRUE(object.contains("json_error"));
        }
    }
}

TEST_F(ToolAPIServerTest, NestedBodiesAreRefusedBeforeAnyRouteAndTheAgentStaysUp)
{
    // 40 KB of nested arrays: copying or writing it back would recurse once per level.
    const QByteArray deep = QByteArray(20000, '[') + QByteArray(20000, ']');
    const char *routes[] = {"/debug/echo", "/final-cut/xml/validate", "/cloud/upload-media", "/proxy/social-videos/download",
                            "/proxy/voice-library/search"};
    // With a token active, a missing sign-in cannot be the reason for a refusal below.
    server->setActiveAccessToken(QStringLiteral("token"));
    for (const char *route : routes) {
        SCOPED_TRACE(route);
        const auto answer = call("POST", route, deep);
        // A server brought down by the body would give no answer at all, so this comes before the
        // checks on status and text.
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(json(answer), nlohmann::json({{"error", "Request body is nested deeper than 128 levels."}}));
    }
    // Also inside an object, and one level past the limit; the limit itself passes.
    const QByteArray inObject = R"({"a":)" + QByteArray(128, '[') + QByteArray(128, ']') + "}";
    // The object counts as a level of its own: 1 + 128 arrays is 129 and refused, while 1 + 127
    // below is exactly 128 and accepted.
    EXPECT_EQ(call("POST", "/debug/echo", inObject).status, 400);
    const QByteArray atTheLimit = R"({"a":)" + QByteArray(127, '[') + QByteArray(127, ']') + "}";
    const auto echoed = call("POST", "/debug/echo", atTheLimit);
    ASSERT_EQ(echoed.status, 200);
    EXPECT_EQ(json(echoed)["json_keys"], nlohmann::json({"a"}));
    EXPECT_EQ(call("GET", "/health", {}, {}).status, 200);
}

TEST_F(ToolAPIServerTest, FinalCutRequestObjectDefaultsTheWorkspace)
{
    const std::string active = workspace.path().toStdString();
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
        bool activeWorkspace;
        nlohmann::json expected;
    };
    // Either spelling of the key counts as given. Trimming only decides whether a value is blank:
    // " \n" is replaced, yet " /x " is passed on with its spaces.
    const Case cases[] = {
        {"no key gets the active workspace", R"({"a":1})", true, {{"a", 1}, {"workspace_path", active}}},
        {"camel-case key kept", R"({"workspacePath":"/w"})", true, {{"workspacePath", "/w"}}},
        {"blank key replaced", R"({"workspace_path":" \n"})", true, {{"workspace_path", active}}},
        {"non-text key replaced", R"({"workspace_path":3})", true, {{"workspace_path", active}}},
        {"given key kept untrimmed", R"({"workspace_path":" /x "})", true, {{"workspace_path", " /x "}}},
        {"list read as empty object", "[1]", true, {{"workspace_path", active}}},
        {"no body", std::nullopt, true, {{"workspace_path", active}}},
        {"no active workspace", R"({"a":1})", false, {{"a", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // These servers are not started, because the method is called directly and needs no
        // socket.
        auto subject = QuorvelFCPWorkflowLocalAPIServer::create(
            {.secret = "s", .workspacePath = c.activeWorkspace ? std::optional<QString>(workspace.path()) : std::nullopt});
        HTTPRequest request;
        request.body = c.body;
        EXPECT_EQ(nlohmann::json::parse(subject->finalCutRequestObject(request).toStdString()), c.expected);
    }
}

TEST_F(ToolAPIServerTest, SnapshotsAndActiveFields)
{
    server->storeXMLSnapshot("<one/>", "a");
    server->storeXMLSnapshot("<two/>", "a");
    EXPECT_EQ(server->xmlSnapshot("a"), "<two/>");
    EXPECT_EQ(server->xmlSnapshot("b"), std::nullopt);
    // Whitespace is trimmed on the way in, and a value with nothing left is stored as no value
    // rather than as an empty string.
    server->setActiveUserID(QString(" \t"));
    EXPECT_EQ(server->activeUserID(), std::nullopt);
    server->setActiveAccessToken(QString(" token\n"));
    EXPECT_EQ(server->activeAccessToken(), "token");
    // The path is normalised, so "/sub/.." folds back to the workspace although the test never
    // creates "sub".
    server->setActiveWorkspaceURL(workspace.path() + "/sub/..");
    EXPECT_EQ(server->activeWorkspacePath(), workspace.path());
}

TEST_F(ToolAPIServerTest, ToolCallsPauseTheTurnStopwatchUntilAnswered)
{
    auto clock = std::make_shared<ManualClock>();
    // The budget is 300 s on a clock that moves only when told to. Advancing it by 60 s during the
    // pause must therefore leave the full 300 s.
    auto stopwatch = FCPTurnStopwatch::create(clock, std::chrono::seconds(300), 0, {}, {});
    stopwatch->start();
    server->setTurnStopwatch(stopwatch);

    // A responder whose write waits behind a blocked queue: the request is in flight.
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.hold"));
    std::latch release(1);
    // The checks made while the queue is held are EXPECTs. An ASSERT would return with the latch
    // closed, leaving the queue waiting on a destroyed local.
    queue->post([&] { release.wait(); });
    auto responder = LocalHTTPResponder::create(queue, {});
    HTTPRequest notFound{.method = "POST", .path = "/unknown"};
    server->route(notFound, responder);
    EXPECT_TRUE(stopwatch->isPaused());
    clock->advance(std::chrono::seconds(60));
    EXPECT_EQ(stopwatch->remaining(), std::chrono::seconds(300));
    release.count_down();
    // The responder counts as finished before its finishing action resumes the stopwatch.
    ASSERT_TRUE(testing::eventually([&] { return responder->didFinish(); }));
    EXPECT_TRUE(testing::eventually([&] { return !stopwatch->isPaused(); }));

    HTTPRequest health{.method = "GET", .path = "/health"};
    auto healthResponder = LocalHTTPResponder::create(queue, {});
    std::latch hold(1);
    queue->post([&] { hold.wait(); });
    server->route(health, healthResponder);
    // A health request does not count as a tool call: the stopwatch keeps running even though this
    // answer is still held back.
    EXPECT_FALSE(stopwatch->isPaused());
    hold.count_down();

    // Over the socket: a 404 pauses and resumes once.
    EXPECT_EQ(call("POST", "/nothing").status, 404);
    // The client may have its answer before the server has resumed the stopwatch, hence the
    // polling.
    EXPECT_TRUE(testing::eventually([&] { return !stopwatch->isPaused(); }));
}

} // namespace
} // namespace quorvel
