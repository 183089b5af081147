/*
 * Drives the LLM proxy key client against a scripted loopback backend and checks which key it ends
 * up with, how many mint requests it sends and which error it raises. The tests build the key with
 * quietKey, give it an access token through token and run ensureLLMProxyAPIKey to its end.
 * Expected failures go through failureOf, which turns the thrown error into its message so that
 * the tables can compare text.
 */
#include "shared/opencode/OpenCodeLLMProxyKey.h"

#include "shared/agents/OpenCodeError.h"
#include "tests/fakes/FakeOpenCodeServer.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

using testing::FakeOpenCodeServer;
using Reply = FakeOpenCodeServer::Reply;

// The backend's key route is played by a scripted loopback responder.
const QByteArray mintedBody = R"({"api_key":"qvpk_minted","expires_at":"2099-01-01T00:00:00.250Z"})";

// Wraps a fixed answer in a provider; nullopt stands for a provider with no token to give. The
// captured value lives in the closure and not in the coroutine's frame, so the stored provider has
// to outlive the tasks it returns.
OpenCodeLLMProxyKey::AccessTokenProvider token(std::optional<QString> value)
{
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

OpenCodeLLMProxyKey quietKey(const QString &backend, double timeoutSeconds = 60)
{
    OpenCodeLLMProxyKey::Settings settings;
    settings.writesLog = false;
    settings.requestTimeoutSeconds = timeoutSeconds;
    return OpenCodeLLMProxyKey(backend, settings);
}

// Runs the mint and returns the message of the OpenCodeError it throws, after checking its kind. A
// run that succeeds yields a marker text that matches no expected message, and an exception of
// another type passes through and fails the test.
QString failureOf(OpenCodeLLMProxyKey &key)
{
    try {
        testing::runTask(key.ensureLLMProxyAPIKey());
    } catch (const OpenCodeError &error) {
        EXPECT_EQ(error.kind(), OpenCodeError::Case::configurationError);
        return error.message();
    }
    return QStringLiteral("<no error>");
}

TEST(OpenCodeLLMProxyKeyTest, MintsWithOnePostCarryingTheHeaders)
{
    FakeOpenCodeServer backend([](const FakeOpenCodeServer::Request &) { return Reply{200, mintedBody}; });
    OpenCodeLLMProxyKey key = quietKey(backend.baseURL());
    // The blanks and the newline around the token must be gone in the Authorization header
    // expected below.
    key.setAccessTokenProvider(token(QStringLiteral("  user-access-token \n")));
    key.setAgentTurnCorrelationId(QStringLiteral("0f8e2a4c-0000-4000-8000-000000000001"));
    testing::runTask(key.ensureLLMProxyAPIKey());

    ASSERT_EQ(backend.requests().size(), 1);
    const auto request = backend.requests().first();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/api/llm-proxy/key"));
    EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("Bearer user-access-token"));
    EXPECT_EQ(request.headers.value(QStringLiteral("accept")), QStringLiteral("application/json"));
    EXPECT_EQ(request.headers.value(QStringLiteral("x-agent-run-id")), QStringLiteral("0f8e2a4c-0000-4000-8000-000000000001"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(key.apiKey(), QStringLiteral("qvpk_minted"));
    // The expiry ends in 00.250Z, so the remainder is 250 if the fraction is kept and 0 if it is
    // dropped.
    EXPECT_EQ(key.apiKeyExpiresAt()->toMSecsSinceEpoch() % 1000, 250);
}

TEST(OpenCodeLLMProxyKeyTest, KeepsOrReplacesKeysByFormatAndExpiry)
{
    std::atomic<int> posts{0};
    FakeOpenCodeServer backend([&](const FakeOpenCodeServer::Request &) {
        ++posts;
        return Reply{200, mintedBody};
    });
    // The rows sit an hour either side of a day: 25 hours left keeps the key, 23 hours left asks
    // for a new one. That hour of slack makes the time the test itself takes irrelevant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char *name;
        std::optional<QString> key;
        std::optional<QDateTime> expiresAt;
        // Rows spell out the inner optional type because a bare nullopt empties the outer one.
        std::optional<std::optional<QString>> provider; // absent: no provider
        int expectedPosts;
        QString expectedKey;
        QString expectedFailure;
    } cases[] = {
        {"dedicated key with 25 hours left", QStringLiteral("qvpk_old"), now.addSecs(25 * 3600), std::nullopt, 0,
         QStringLiteral("qvpk_old"), {}},
        {"dedicated key with 23 hours left", QStringLiteral("qvpk_old"), now.addSecs(23 * 3600),
         std::optional<QString>(QStringLiteral("tok")), 1, QStringLiteral("qvpk_minted"), {}},
        {"23 hours left and no provider", QStringLiteral("qvpk_old"), now.addSecs(23 * 3600), std::nullopt, 0,
         QStringLiteral("qvpk_old"), QStringLiteral("No access-token provider is configured for minting the dedicated LLM proxy key.")},
        {"dedicated key without expiry and no provider", QStringLiteral("qvpk_old"), std::nullopt, std::nullopt, 0,
         QStringLiteral("qvpk_old"), {}},
        {"product key kept", QStringLiteral("qvk_product"), std::nullopt, std::optional<QString>(QStringLiteral("tok")), 0,
         QStringLiteral("qvk_product"), {}},
        {"provider gives a product key", std::nullopt, std::nullopt, std::optional<QString>(QStringLiteral("qvk_from_user")), 0,
         QStringLiteral("qvk_from_user"), {}},
        {"provider gives blanks", QString(), std::nullopt, std::optional<QString>(QStringLiteral("  ")), 0, QString(),
         QStringLiteral("No valid user access token is available for backend LLM proxy auth.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        posts = 0;
        OpenCodeLLMProxyKey key = quietKey(backend.baseURL());
        key.setApiKey(c.key, c.expiresAt);
        if (c.provider)
            key.setAccessTokenProvider(token(*c.provider));
        if (c.expectedFailure.isEmpty())
            testing::runTask(key.ensureLLMProxyAPIKey());
        else
            EXPECT_EQ(failureOf(key), c.expectedFailure);
        EXPECT_EQ(posts.load(), c.expectedPosts);
        // Checked after a failure too: with 23 hours left and no provider the call throws, yet the
        // old key stays in place. An absent key and an empty one compare equal here.
        EXPECT_EQ(key.apiKey().value_or(QString()), c.expectedKey);
    }
}

TEST(OpenCodeLLMProxyKeyTest, BackendAnswersThatFailTheMint)
{
    const struct {
        const char *name;
        Reply reply;
        // Compared as the start of the message, so the undecodable row can leave the decoder's own
        // detail open after the colon.
        QString failure;
    } cases[] = {
        {"401 is not retried", Reply{401, "token expired", "text/plain"},
         QStringLiteral("LLM proxy key minting failed with HTTP 401: token expired")},
        {"undecodable body", Reply{200, R"({"api_key":"qvpk_x"})"},
         QStringLiteral("Failed to decode the dedicated LLM proxy key response: ")},
        {"product-format key", Reply{200, R"({"api_key":"qvk_x","expires_at":"2099-01-01T00:00:00Z"})"},
         QStringLiteral("Backend returned an unexpected LLM proxy key format.")},
        {"plain date expiry", Reply{200, R"({"api_key":"qvpk_x","expires_at":"2025-01-01"})"},
         QStringLiteral("Backend returned an invalid dedicated LLM proxy key expiration timestamp.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenCodeServer backend([&](const FakeOpenCodeServer::Request &) { return c.reply; });
        OpenCodeLLMProxyKey key = quietKey(backend.baseURL());
        key.setAccessTokenProvider(token(QStringLiteral("tok")));
        EXPECT_TRUE(failureOf(key).startsWith(c.failure));
        // Each of these answers is final, while a timeout is tried again.
        EXPECT_EQ(backend.requests().size(), 1);
        // A refused answer must leave no key behind, even when the key's format is right, as in
        // the plain date row.
        EXPECT_FALSE(key.apiKey().has_value());
    }
}

TEST(OpenCodeLLMProxyKeyTest, ATimeoutIsRetriedOnce)
{
    // Declared before the backend, and so destroyed after it, because the responder holds a
    // reference to it.
    std::atomic<int> posts{0};
    FakeOpenCodeServer backend([&](const FakeOpenCodeServer::Request &) {
        // The first reply comes well after the timeout; the retry has a whole second, so a busy
        // machine does not time it out too.
        if (++posts == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return Reply{200, mintedBody};
    });
    // With a limit of one second the first request gives up about two seconds before its reply is
    // due.
    OpenCodeLLMProxyKey key = quietKey(backend.baseURL(), 1.0);
    key.setAccessTokenProvider(token(QStringLiteral("tok")));
    testing::runTask(key.ensureLLMProxyAPIKey());
    EXPECT_EQ(posts.load(), 2);
    EXPECT_EQ(key.apiKey(), QStringLiteral("qvpk_minted"));
}

TEST(OpenCodeLLMProxyKeyTest, TheAccessTokenGoesOnlyToHttpsOrLoopback)
{
    for (const QString &backend : {QStringLiteral("http://backend.example.com"), QStringLiteral("not a url")}) {
        SCOPED_TRACE(backend.toStdString());
        OpenCodeLLMProxyKey key = quietKey(backend);
        // A token is at hand, so the failure cannot come from having none to send.
        key.setAccessTokenProvider(token(QStringLiteral("tok")));
        const QString failure = failureOf(key);
        // Either message passes, since the test does not fix at which check each address is turned
        // away.
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Refusing to send the access token"))
                    || failure == QStringLiteral("Invalid backend URL for LLM proxy key minting."))
            << failure.toStdString();
    }
}

} // namespace
} // namespace quorvel
