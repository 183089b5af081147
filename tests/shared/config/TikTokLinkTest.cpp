/*
 * Checks two parts of linking a TikTok account: decoding the status response into a
 * TikTokLinkState, and receiving the OAuth redirect on a local port. The listener tests take the
 * wait first and then make something happen, a request over a real socket through sendRaw or the
 * listener's destruction. After that, runTask drives the wait to its callback or its error. A
 * listener resolves once, so each row of the table makes its own.
 */
#include "shared/config/TikTokLink.h"
#include "shared/config/TikTokLoopbackOAuthListener.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

// Only "linked" is required, and it has to be a boolean: "yes" or a missing key throws. The other
// fields may be null or absent, and an avatar or date that does not parse becomes nothing without
// spoiling the rest, so an "expires_at" of "soon" still gives a linked state. Unknown keys are
// passed over.
TEST(TikTokLinkTest, StatusResponsesMapToTheLinkState)
{
    struct Case {
        const char *name;
        const char *body;
        std::optional<TikTokLinkState> state; // nothing: a decoding error
    };
    TikTokLinkState full;
    full.linked = true;
    full.profile = TikTokLinkProfile{"open-1", QStringLiteral("Ada"), QUrl("https://cdn.example.com/a.png")};
    full.scopes = {"user.info.basic", "video.upload"};
    // The half second and the UTC zone have to survive parsing; the other timestamp shows that a
    // time without a fraction is accepted as well.
    full.expiresAt = QDateTime(QDate(2025, 1, 31), QTime(12, 0, 0, 500), Qt::UTC);
    full.lastRefreshedAt = QDateTime(QDate(2025, 1, 30), QTime(8, 0), Qt::UTC);
    TikTokLinkState emptyProfile;
    // An empty profile object has to give a profile that is present with default fields, not a
    // missing one.
    emptyProfile.profile = TikTokLinkProfile{};
    TikTokLinkState badAvatar;
    badAvatar.linked = true;
    badAvatar.profile = TikTokLinkProfile{"o", std::nullopt, std::nullopt};
    const Case cases[] = {
        {"not linked", R"({"linked": false})", TikTokLinkState{}},
        {"everything", R"({"linked": true, "profile": {"open_id": "open-1", "display_name": "Ada",
           "avatar_url": "https://cdn.example.com/a.png"}, "scopes": ["user.info.basic", "video.upload"],
           "expires_at": "2025-01-31T12:00:00.500Z", "last_refreshed_at": "2025-01-30T08:00:00Z", "other": 1})",
         full},
        {"empty profile, null lists and dates", R"({"linked": false, "profile": {}, "scopes": null, "expires_at": null})",
         emptyProfile},
        {"avatar that is not a URL, date that does not parse",
         R"({"linked": true, "profile": {"open_id": "o", "avatar_url": "http://exa mple.com/%zz"}, "expires_at": "soon"})",
         badAvatar},
        {"linked missing", R"({"profile": null})", std::nullopt},
        {"linked of the wrong kind", R"({"linked": "yes"})", std::nullopt},
        {"not JSON", "<html>", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.state) {
            EXPECT_EQ(TikTokLinkState::fromStatusResponse(c.body), *c.state);
        } else {
            EXPECT_THROW(TikTokLinkState::fromStatusResponse(c.body), TikTokStatusDecodingError);
        }
    }
}

namespace {

// Sends one raw request to the listener and returns the status line of its answer.
QByteArray sendRaw(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Without a connection the result is empty, which equals none of the status lines the tests
    // expect.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(request);
    QByteArray answer;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The listener was made on this thread, so its events are run here between short reads; a
    // single long blocking read could wait for an answer that never gets its turn. The loop ends
    // when the other side closes the connection, or after five seconds.
    while (socket.state() == QAbstractSocket::ConnectedState && std::chrono::steady_clock::now() < giveUp) {
        QCoreApplication::processEvents();
        socket.waitForReadyRead(10);
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close, after the last read in the loop.
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

} // namespace

// An error sent by TikTok still counts as a callback and is answered with 200. A wrong state, a
// missing code or a method other than GET is answered with 400 and makes the wait throw. Each row
// therefore fills in either callback or error.
TEST(TikTokLoopbackOAuthListenerTest, TheRedirectResolvesTheWaitOnceAndOnlyWithItsState)
{
    struct Case {
        const char *name;
        QByteArray requestLine;
        QByteArray status;
        std::optional<TikTokOAuthCallback> callback;
        std::optional<TikTokOAuthError::Case> error;
    };
    const Case cases[] = {
        {"code and state", "GET /callback?code=abc&state=s1 HTTP/1.1", "HTTP/1.1 200 OK",
         TikTokOAuthCallback{QStringLiteral("abc"), QStringLiteral("s1"), std::nullopt}, std::nullopt},
        {"an error from TikTok", "GET /callback?error=access_denied&state=s1 HTTP/1.1", "HTTP/1.1 200 OK",
         TikTokOAuthCallback{std::nullopt, QStringLiteral("s1"), QStringLiteral("access_denied")}, std::nullopt},
        {"another state", "GET /callback?code=abc&state=evil HTTP/1.1", "HTTP/1.1 400 Bad Request", std::nullopt,
         TikTokOAuthError::Case::stateMismatch},
        {"no code", "GET /callback?state=s1 HTTP/1.1", "HTTP/1.1 400 Bad Request", std::nullopt,
         TikTokOAuthError::Case::missingCode},
        {"not a GET", "POST /callback?code=abc&state=s1 HTTP/1.1", "HTTP/1.1 400 Bad Request", std::nullopt,
         TikTokOAuthError::Case::invalidRequest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Port 0 lets the system pick a free port, which port() then reports. "s1" is the state a
        // redirect has to bring back.
        TikTokLoopbackOAuthListener listener(0, QStringLiteral("s1"));
        // Taken before any request but run only after the listener has resolved, so a result that
        // arrives early has to be kept for it.
        auto wait = listener.wait();
        // Another path changes nothing.
        EXPECT_EQ(sendRaw(listener.port(), "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"), "HTTP/1.1 404 Not Found");
        EXPECT_FALSE(listener.hasResolved());
        EXPECT_EQ(sendRaw(listener.port(), c.requestLine + "\r\nHost: 127.0.0.1\r\n\r\n"), c.status);
        EXPECT_TRUE(listener.hasResolved());
        // A refused redirect ends the listening just as a good one does; there is no second try on
        // the same listener.
        EXPECT_FALSE(listener.isListening());
        if (c.callback) {
            EXPECT_EQ(runTask(std::move(wait)), *c.callback);
        } else {
            try {
                runTask(std::move(wait));
                ADD_FAILURE() << "the wait succeeded";
            } catch (const TikTokOAuthError &error) {
                EXPECT_EQ(error.errorCase(), *c.error);
            }
        }
        listener.resolve(TikTokOAuthCallback{}); // a second result is dropped
    }
}

TEST(TikTokLoopbackOAuthListenerTest, ReleasingTheListenerCancelsThePendingWait)
{
    auto listener = std::make_unique<TikTokLoopbackOAuthListener>(0, QStringLiteral("s"));
    auto wait = listener->wait();
    // The wait outlives its listener here. Destruction has to complete it with cancelled, since
    // nothing else is left that could resolve it.
    listener.reset();
    try {
        runTask(std::move(wait));
        FAIL() << "the wait succeeded";
    } catch (const TikTokOAuthError &error) {
        EXPECT_EQ(error.errorCase(), TikTokOAuthError::Case::cancelled);
    }
}
