/*
 * Drives the local server's /proxy routes over loopback HTTP and checks both ends of the hop: the
 * status and body the caller gets, and the requests a fake backend recorded. Tests in the fixture
 * script backend answers by path, make their calls in sequence, then read the recorded requests by
 * index, so the order of calls matters. Two suites stand apart: one runs its own HTTP backend that
 * breaks off mid-body, the other calls the multipart wrapper directly with no server.
 */
#include "tests/fakes/FakeHostedServices.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/local-api/BackendProxy.h"
#include "final-cut-agent/toolapi/QuorvelFCPWorkflowLocalAPIServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quorvel {
namespace {

constexpr auto secret = "0123456789ABCDEF0123456789ABCDEF";
constexpr auto userToken = "user-access-token";

class BackendProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = QuorvelFCPWorkflowLocalAPIServer::create({.startingPort = 21876, .secret = QString::fromLatin1(secret),
                                                           .workspacePath = workspace.path(), .accessToken = QString::fromLatin1(userToken),
                                                           .backendBaseURL = backend.baseURL()});
        server->serverCore().start();
    }

    testing::LoopbackHTTPAnswer call(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                                     QList<QByteArray> extraHeaders = {})
    {
        extraHeaders.prepend(QByteArray("X-Quorvel-Secret: ") + secret);
        return testing::request(server->serverCore().port(), method, target, extraHeaders, body);
    }

    static std::string error(const testing::LoopbackHTTPAnswer &answer)
    {
        // With exceptions off, parse() gives a discarded value for bad JSON; value() then throws
        // on anything that is not an object, so a non-JSON answer fails the test. An object
        // without an error key gives an empty string.
        return nlohmann::json::parse(answer.body.toStdString(), nullptr, false).value("error", "");
    }

    testing::ScratchDir workspace;
    testing::FakeHostedServices backend;
    std::shared_ptr<QuorvelFCPWorkflowLocalAPIServer> server;
};

TEST_F(BackendProxyTest, RefusalsNeverReachTheBackend)
{
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray target;
        QByteArray body;
        bool signedIn;
        int status;
        std::string error;
    };
    // The table also pins the order of checks: a url of the wrong type is a 400 even when signed
    // out, so that body check comes before the sign-in check. A number as url counts as missing,
    // while a string of whitespace trims to nothing and gets the other message. Dot segments are
    // refused plain, single and percent-encoded in either letter case.
    const std::vector<Case> cases{
        {"voices signed out", "GET", "/proxy/voices", {}, false, 401, "Sign in to Quorvel to use this feature."},
        {"openrouter signed out", "POST", "/proxy/openrouter/v1/chat/completions", "{}", false, 401, "Sign in to Quorvel to use this feature."},
        {"dot dot", "GET", "/proxy/openrouter/v1/../../x", {}, true, 400, "Invalid OpenRouter proxy path"},
        {"encoded dot dot", "GET", "/proxy/openrouter/v1/%2e%2E/x", {}, true, 400, "Invalid OpenRouter proxy path"},
        {"single dot", "GET", "/proxy/elevenlabs/v1/./voices", {}, true, 400, "Invalid ElevenLabs proxy path"},
        {"social url missing", "POST", "/proxy/social-videos/download", R"({"url":3})", false, 400, "url is required and must be a string"},
        {"social url blank", "POST", "/proxy/social-videos/download", R"({"url":" \n"})", true, 400, "url must be non-empty"},
        {"voice add without body", "POST", "/proxy/voice-library/add", {}, true, 400, "Invalid JSON body"},
        {"voices by POST", "POST", "/proxy/voices", {}, true, 404, "Not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One server runs through the whole table, so the sign-in state is set anew for each case;
        // nullopt means signed out.
        server->setActiveAccessToken(c.signedIn ? std::optional<QString>(userToken) : std::nullopt);
        const auto answer = call(c.method, c.target, c.body);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(error(answer), c.error);
    }
    // Checked once at the end, this covers the whole table: a request let through by any case
    // would still be in the record.
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(BackendProxyTest, AnswersPassBackWithTheUsersTokenOnly)
{
    backend.script("/audio/voices", 200, R"({"voices":[]})");
    backend.script("/openrouter/v1/models", 429, R"({"error":"slow down"})");
    // The caller sends an Authorization header of its own; the first recorded request must carry
    // the user's token in its place.
    const auto voices = call("GET", "/proxy/voices", {}, {"Authorization: Bearer agent-key"});
    EXPECT_EQ(voices.status, 200);
    EXPECT_EQ(voices.body, R"({"voices":[]})");
    // The query x=1 goes on to the backend but the body of this GET does not, and the backend's
    // 429 comes back with its own error text.
    const auto models = call("GET", "/proxy/openrouter/v1/models?x=1", "dropped");
    EXPECT_EQ(models.status, 429);
    EXPECT_EQ(error(models), "slow down");
    // The status Qt takes for a proxy asking for credentials is the backend's answer here too.
    backend.script("/elevenlabs/v1/voices", 407, R"({"s":407})");
    const auto proxyAuthentication = call("GET", "/proxy/elevenlabs/v1/voices");
    EXPECT_EQ(proxyAuthentication.status, 407);
    EXPECT_EQ(proxyAuthentication.body, R"({"s":407})");

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].authorization, std::string("Bearer ") + userToken);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].query, "x=1");
    EXPECT_EQ(requests[1].body, "");
}

TEST_F(BackendProxyTest, RouteBodiesAreBuiltForTheBackend)
{
    for (const char *path : {"/api/social-videos/download", "/audio/voice-library/search", "/elevenlabs/v1/speech-to-text",
                             "/openrouter/v1/videos/v1/content"})
        backend.script(path, 200, "{}");
    // Surrounding whitespace is trimmed from url and the extra key x is left out, so the backend
    // sees an object with url alone.
    EXPECT_EQ(call("POST", "/proxy/social-videos/download", R"({"url":"  https://v.example/a \n","x":1})").status, 200);
    // This POST turns into a GET: search is trimmed to calm, the empty gender and the numeric age
    // are dropped, and 250.7 is brought down to the limit of 100.
    EXPECT_EQ(call("POST", "/proxy/voice-library/search", R"({"search":" calm ","gender":"","age":3,"page_size":250.7})").status, 200);
    EXPECT_EQ(call("POST", "/proxy/elevenlabs/v1/speech-to-text", "--b\r\nx\r\n--b--",
                   {"Content-Type: multipart/form-data; boundary=b"}).status, 200);
    const auto download = call("GET", "/proxy/openrouter/v1/videos/v1/content");
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "{}");

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"url", "https://v.example/a"}}));
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].query, "page_size=100&search=calm");
    // Multipart bytes travel as base64 inside a JSON object, with the content type beside them so
    // that the boundary is not lost: the 13 bytes sent become 20 characters.
    EXPECT_EQ(nlohmann::json::parse(requests[2].body),
              nlohmann::json({{"quorvel_upstream_body_base64", "LS1iDQp4DQotLWItLQ=="},
                              {"quorvel_upstream_content_type", "multipart/form-data; boundary=b"}}));
}

TEST_F(BackendProxyTest, VoiceSearchPageSizesAreClampedToOneToAHundred)
{
    backend.script("/audio/voice-library/search", 200, "{}");
    // Numbers below 1 become 1 and those above 100 become 100. A fraction is cut off, not rounded,
    // so 12.9 gives 12. A number written as a string counts as absent and gets the default of 10,
    // the same as an empty object.
    const struct {
        const char *body;
        const char *query;
    } cases[] = {
        {R"({"page_size":0})", "page_size=1"},     {R"({"page_size":-5})", "page_size=1"},
        {R"({"page_size":250})", "page_size=100"}, {R"({"page_size":12.9})", "page_size=12"},
        {R"({"page_size":"20"})", "page_size=10"}, {"{}", "page_size=10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(call("POST", "/proxy/voice-library/search", c.body).status, 200) << c.body;
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(requests[i].query, cases[i].query) << cases[i].body;
}

TEST(BackendProxyCutOffTest, ABodyCutOffAfterTheStatusIsAFailedRequest)
{
    // The backend promises 100 bytes, sends 10 and hangs up.
    httplib::Server cutOff;
    const auto tenOfAHundred = [](const httplib::Request &, httplib::Response &response) {
        // The declared length of 100 goes out with the status, before the body stops short. The
        // provider writes 10 bytes at offset 0; asked again at offset 10 it returns false, which
        // makes httplib give up on the response.
        response.set_content_provider(100, "application/json", [](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset > 0)
                return false;
            sink.write("{\"partial\"", 10);
            return true;
        });
    };
    cutOff.Post("/openrouter/v1/x", tenOfAHundred);
    cutOff.Get("/openrouter/v1/videos/v1/content", tenOfAHundred);
    std::thread serving;
    const int port = testing::startLoopbackServing(cutOff, serving);
    testing::ScratchDir workspace;
    const auto server = QuorvelFCPWorkflowLocalAPIServer::create(
        {.startingPort = 21896, .secret = QString::fromLatin1(secret), .workspacePath = workspace.path(),
         .accessToken = QString::fromLatin1(userToken), .backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))});
    server->serverCore().start();

    const struct {
        const char *name;
        QByteArray method;
        QByteArray target;
        std::string prefix;
    } cases[] = {
        {"relayed answer", "POST", "/proxy/openrouter/v1/x", "Proxy request failed: "},
        {"staged download", "GET", "/proxy/openrouter/v1/videos/v1/content", "Proxy download failed: "},
    };
    // The backend's 200 had gone out before the break, yet the caller must see 502, so neither
    // route may commit to that status until the whole body is in.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = testing::request(server->serverCore().port(), c.method, c.target,
                                             {QByteArray("X-Quorvel-Secret: ") + secret}, "{}");
        EXPECT_EQ(answer.status, 502);
        const std::string error = nlohmann::json::parse(answer.body.toStdString(), nullptr, false).value("error", "");
        EXPECT_TRUE(error.starts_with(c.prefix) && error.size() > c.prefix.size()) << error;
    }
    testing::stopLoopbackServing(cutOff, serving);
}

TEST(BackendProxyWrapTest, OnlyMultipartBodiesAreWrapped)
{
    const auto json = BackendProxy::wrapMultipartBodyForJSONHop(QByteArray("{}"), "application/json");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->body, QByteArray("{}"));
    // Without a body there is nothing to encode: the multipart content type is kept as it was and
    // the body stays absent.
    const auto empty = BackendProxy::wrapMultipartBodyForJSONHop(std::nullopt, "multipart/form-data");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->body);
    EXPECT_EQ(empty->contentType, "multipart/form-data");
}

} // namespace
} // namespace quorvel
