/*
 * Tests the local HTTP server from its parser up to real loopback sockets. The parsing tests feed
 * byte buffers to the static functions and to the incremental parser without a server. The socket
 * tests share a fixture that starts a core with a serial queue, a recording delegate, limits and
 * an optional parse lane, then talk to whatever port it found. Most of them compare the answer
 * with the delegate's count of routed requests, which shows whether a refusal came before routing.
 * Tests that need a request held open use extra threads, which are joined before the results they
 * write are read.
 */
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "shared/local-api/LocalHTTPRequestParser.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/LocalHTTPServerCore.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/SerialQueue.h"

#include <QFile>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

using testing::exchange;
using testing::LoopbackHTTPExchange;

// --- Parsing ---------------------------------------------------------------------------------

struct ParseCase {
    const char *name;
    QByteArray buffer;
    // False means that parseRequest returns nothing; the fields below are then not looked at.
    bool complete;
    QString method = {};
    QString path = {};
    std::optional<QString> queryString = std::nullopt;
    std::optional<QByteArray> body = std::nullopt;
    // Just these headers are compared, under their lowercased names; others in the request are
    // ignored.
    QMap<QString, QString> someHeaders = {};
};

TEST(LocalHTTPRequestParsing, ParsesCompleteRequestsAndWaitsForIncompleteOnes)
{
    // An unset body means no body, which differs from an empty one: lengths of 0, -4 and "ten" all
    // give std::nullopt. A length of 3 followed by "abcdef" gives "abc" and leaves the rest alone,
    // while "+2" is read as 2. The query keeps the same distinction: "/a?" has an empty query,
    // "/a" has none.
    const ParseCase cases[] = {
        {"no blank line yet", "GET /a HTTP/1.1\r\nHost: x\r\n", false},
        {"method and target without version", "GET /a\r\n\r\n", true, "GET", "/a"},
        {"one-word request line never completes", "GET\r\n\r\n", false},
        {"runs of spaces separate like one", "POST   /x   HTTP/1.1\r\n\r\n", true, "POST", "/x"},
        {"method case kept", "post /x HTTP/1.1\r\n\r\n", true, "post", "/x"},
        {"two question marks", "GET /a?b=1?c HTTP/1.1\r\n\r\n", true, "GET", "/a", QString("b=1?c")},
        {"target ending in question mark", "GET /a? HTTP/1.1\r\n\r\n", true, "GET", "/a", QString("")},
        {"query not decoded", "GET /a%20b?x=%41 HTTP/1.1\r\n\r\n", true, "GET", "/a%20b", QString("x=%41")},
        {"content length waits for the body", "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd", false},
        {"content length takes exactly its bytes", "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef", true, "POST", "/a",
         std::nullopt, QByteArray("abc")},
        {"content length not a number counts as zero", "POST /a HTTP/1.1\r\nContent-Length: ten\r\n\r\nabcd", true, "POST",
         "/a"},
        {"content length zero has no body", "POST /a HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, "POST", "/a"},
        {"negative content length has no body", "POST /a HTTP/1.1\r\nContent-Length: -4\r\n\r\nabcd", true, "POST", "/a"},
        {"signed content length", "POST /a HTTP/1.1\r\nContent-Length: +2\r\n\r\nab", true, "POST", "/a", std::nullopt,
         QByteArray("ab")},
        {"later header wins under lowercased name", "GET /a HTTP/1.1\r\nX-Thing: one\r\nx-thing:  two \r\n\r\n", true, "GET",
         "/a", std::nullopt, std::nullopt, {{"x-thing", "two"}}},
        {"header without colon skipped", "GET /a HTTP/1.1\r\nnonsense\r\nA: b\r\n\r\n", true, "GET", "/a", std::nullopt,
         std::nullopt, {{"a", "b"}}},
        {"invalid UTF-8 head never completes", "GET /\xff HTTP/1.1\r\n\r\n", false},
        {"chunked with extensions", "POST /c HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n4;name=value\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
         true, "POST", "/c", std::nullopt, QByteArray("Wikipedia")},
        {"chunked last chunk only has no body", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, "POST",
         "/c"},
        {"chunked waits for the last chunk", "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n", false},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = LocalHTTPServerCore::parseRequest(c.buffer);
        // Stops the test on a mismatch, so the code below never dereferences an empty result that
        // was expected to hold a request.
        ASSERT_EQ(request.has_value(), c.complete);
        if (!request)
            continue;
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->path, c.path);
        EXPECT_EQ(request->queryString, c.queryString);
        EXPECT_EQ(request->body, c.body);
        for (auto it = c.someHeaders.constBegin(); it != c.someHeaders.constEnd(); ++it)
            EXPECT_EQ(request->headers.value(it.key()), it.value());
    }
}

TEST(LocalHTTPRequestParsing, DecodesChunkedBodiesAndRefusesMalformedChunks)
{
    // Malformed and unfinished input give the same std::nullopt, so a caller cannot tell from the
    // result alone whether more bytes would help.
    struct Case {
        const char *name;
        QByteArray bytes;
        std::optional<QByteArray> decoded;
    };
    // Sizes are hexadecimal: "+A" announces ten bytes, and "0123456789" is exactly that. The huge
    // size is the largest signed 64-bit number, so adding even the line break after the data to it
    // would overflow; it has to count as data not yet there. The final "0" line needs one more
    // line break after it before the body is complete.
    const Case cases[] = {
        {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", QByteArray("abcde")},
        {"upper-case hex and plus", "+A\r\n0123456789\r\n0\r\n\r\n", QByteArray("0123456789")},
        {"extension after size", "3;ext=1\r\nabc\r\n0;x\r\n\r\n", QByteArray("abc")},
        {"data not followed by line break", "3\r\nabcX\r\n0\r\n\r\n", std::nullopt},
        {"negative size", "-3\r\nabc\r\n0\r\n\r\n", std::nullopt},
        {"empty size line", "\r\nabc\r\n", std::nullopt},
        {"huge size waits", "7fffffffffffffff\r\nabc", std::nullopt},
        {"last chunk without closing bytes", "3\r\nabc\r\n0\r\n", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalHTTPServerCore::decodeChunkedBody(c.bytes), c.decoded);
    }
}

TEST(LocalHTTPRequestParsing, BytesFedOneAtATimeGiveTheHeadOnceAndTheRequestWithTheLastByte)
{
    using Progress = LocalHTTPRequestParser::Progress;
    struct Case {
        const char *name;
        QByteArray message;
        QByteArray body;
    };
    const Case cases[] = {
        {"length", "POST /a?q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"chunked", "POST /a?q HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2;x\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n", "hello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPRequestParser parser;
        int heads = 0;
        // One byte per append puts a boundary at each possible place, including inside "\r\n", a
        // size line and a chunk's data.
        for (qsizetype i = 0; i < c.message.size(); ++i) {
            parser.append(c.message.mid(i, 1));
            Progress progress = parser.advance();
            // The head is reported by itself, as soon as its blank line is in. A second advance is
            // needed to learn how the body stands, and here it must say needMore, as the body has
            // not begun.
            if (progress == Progress::head) {
                ++heads;
                EXPECT_EQ(parser.head()->path(), "/a");
                progress = parser.advance();
            }
            // Completion may come neither early nor late: the loop expects needMore up to the last
            // byte and complete exactly on it. For the chunked message that byte is the line feed
            // that ends the closing blank line.
            ASSERT_EQ(progress, i + 1 == c.message.size() ? Progress::complete : Progress::needMore) << "byte " << i;
        }
        EXPECT_EQ(heads, 1);
        // Taken once the parser has reported complete; the body is then the decoded one, "hello"
        // for both framings.
        const HTTPRequest request = parser.takeRequest();
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(request.queryString, QString("q"));
    }
}

TEST(LocalHTTPRequestParsing, ReasonPhrases)
{
    EXPECT_EQ(LocalHTTPServerCore::statusText(413), "Content Too Large");
    EXPECT_EQ(LocalHTTPServerCore::statusText(422), "Unprocessable Entity");
    // 405 has no phrase of its own here and falls back to "Error"; the header block below uses the
    // same fallback.
    EXPECT_EQ(LocalHTTPServerCore::statusText(405), "Error");
    EXPECT_EQ(LocalHTTPResponder::headerBlock(405, "text/plain", 3),
              "HTTP/1.1 405 Error\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: close\r\n\r\n");
}

// --- Real sockets ----------------------------------------------------------------------------

// Answers every request with its method, path and body, or with what the test installs.
class RecordingDelegate : public LocalHTTPServerCoreDelegate {
public:
    // Read by route without a lock, so the tests install it before startCore, while no request can
    // arrive yet.
    std::function<void(const HTTPRequest &, const std::shared_ptr<LocalHTTPResponder> &)> answer;
    // Atomic because route runs on the core's queue while the test thread reads the count. It
    // rises before the answer is produced, so a count of 1 means that routing began, not that
    // answer has returned.
    std::atomic<int> routed{0};

    void route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) override
    {
        ++routed;
        if (answer)
            return answer(request, responder);
        // Without a body the text ends at the bar: "GET /x|". The query is left out, so
        // "/health?x=1" shows as "/health".
        responder->send(200, (request.method + u' ' + request.path + u'|').toUtf8() + request.body.value_or(QByteArray()),
                        QStringLiteral("text/plain"));
    }
};

// Contains upper-case letters, so that lowercasing it gives a different value for the letter-case
// test.
constexpr auto secret = "0123456789ABCDEF0123456789ABCDEF";

class LocalHTTPServerCoreSocketTest : public ::testing::Test {
protected:
    // The starting port is where the search begins, not necessarily the port in use, so tests have
    // to ask core->port(). An empty lane leaves the parsing of bodies to the core's default.
    void startCore(quint16 startingPort = 19876, LocalHTTPLimits limits = {}, LocalHTTPServerCore::ParseLane lane = {})
    {
        // If a core already exists, the assignment destroys it before start is called on the new
        // one, so a test may call this twice.
        core = std::make_unique<LocalHTTPServerCore>(startingPort, QString::fromLatin1(secret), queue, delegate, limits,
                                                     std::move(lane));
        core->start();
    }

    // Blocks until the answer is in or five seconds have passed, and reports silence as answered
    // == false. A test that must act while its request is still open therefore calls this from
    // another thread. With endStream false the server gets no sign that the client is done, so an
    // answer then shows that it decided by itself.
    testing::LoopbackHTTPAnswer send(QList<QByteArray> pieces, bool endStream = false,
                                     std::chrono::milliseconds pause = std::chrono::milliseconds(0), bool ipv6 = false)
    {
        return exchange({.port = core->port(), .ipv6 = ipv6, .pieces = std::move(pieces), .pauseBetweenPieces = pause,
                         .endStream = endStream, .waitForAnswer = std::chrono::seconds(5)});
    }

    // Members are destroyed in reverse order, so core goes first, while the queue and the delegate
    // that it was given are still held here.
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(QStringLiteral("test.localapi"));
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<LocalHTTPServerCore> core;
};

// Carries its own line break, so it goes between the request line and the blank line; a request
// without further headers still has to add "\r\n".
const QByteArray secretLine = QByteArray("X-Quorvel-Secret: ") + secret + "\r\n";

TEST_F(LocalHTTPServerCoreSocketTest, ChecksTheSecretExceptForHealth)
{
    startCore();
    struct Case {
        const char *name;
        QByteArray message;
        int status;
        QByteArray body;
    };
    // The header's name is matched in any letter case, its value exactly and in full. The
    // exemption covers the path "/health" alone: a query after it does not matter, but "/health/"
    // is another path and needs the secret.
    const Case cases[] = {
        {"health without secret, any method and query", "DELETE /health?x=1 HTTP/1.1\r\n\r\n", 200, "DELETE /health|"},
        {"secret in any header case", "GET /x HTTP/1.1\r\nx-quorvel-SECRET: " + QByteArray(secret) + "\r\n\r\n", 200, "GET /x|"},
        {"missing secret", "GET /x HTTP/1.1\r\n\r\n", 401, R"({"error":"Unauthorized"})"},
        {"secret in the wrong letter case", "GET /x HTTP/1.1\r\nX-Quorvel-Secret: " + QByteArray(secret).toLower() + "\r\n\r\n",
         401, R"({"error":"Unauthorized"})"},
        {"secret prefix", "GET /x HTTP/1.1\r\nX-Quorvel-Secret: 0123\r\n\r\n", 401, R"({"error":"Unauthorized"})"},
        {"health with a trailing slash is checked", "GET /health/ HTTP/1.1\r\n\r\n", 401, R"({"error":"Unauthorized"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = send({c.message});
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
    }
    // The health check and the request with the full secret were routed; the four answered 401
    // never reached the delegate.
    EXPECT_EQ(delegate->routed.load(), 2);
}

TEST_F(LocalHTTPServerCoreSocketTest, RefusesAWrongSecretBeforeTheBodyArrives)
{
    startCore();
    // Three of 1000 announced bytes arrive and the stream stays open, so a 401 can only have been
    // decided from the header block. A server that waited for the body first would have nothing to
    // answer yet.
    const auto answer = send({"POST /x HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc"});
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(delegate->routed.load(), 0);
}

TEST_F(LocalHTTPServerCoreSocketTest, AnswersARequestSentOneByteAtATimeOnceComplete)
{
    startCore();
    // 99 bytes, thus 99 writes one millisecond apart: 21 for the request line, 52 for the secret,
    // 19 for the length, 2 for the blank line and 5 for the body.
    const QByteArray message = "POST /slow HTTP/1.1\r\n" + secretLine + "Content-Length: 5\r\n\r\nhello";
    QList<QByteArray> bytes;
    for (char c : message)
        bytes.append(QByteArray(1, c));
    const auto answer = send(bytes, false, std::chrono::milliseconds(1));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "POST /slow|hello");
    // The delegate passed plain "text/plain"; the character set is added on the way out.
    // headerBlock writes the type as it is given.
    EXPECT_EQ(answer.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.header("connection"), "close");
    EXPECT_EQ(delegate->routed.load(), 1);
}

TEST_F(LocalHTTPServerCoreSocketTest, DecodesChunkedBodiesWithExtensionsAcrossWrites)
{
    startCore();
    // The writes split the first chunk's data after "Wi", and the last chunk comes by itself. The
    // pauses make it likely that the server reads each piece separately, so decoding has to carry
    // its state from one read to the next.
    const auto answer = send({"POST /c HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n4;a=b\r\nWi",
                              "ki\r\n5\r\npedia\r\n", "0\r\n\r\n"},
                             false, std::chrono::milliseconds(20));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "POST /c|Wikipedia");
}

TEST_F(LocalHTTPServerCoreSocketTest, RefusesIncompleteOversizedAndInvalidRequests)
{
    // Small caps keep the oversized messages short. The limits not named here keep their defaults.
    startCore(19876, LocalHTTPLimits{.maxHeaderBytes = 1024, .maxBodyBytes = 4096});
    struct Case {
        const char *name;
        QByteArray message;
        // True where only the end of the stream shows that nothing more will come. False where the
        // refusal has to come from the bytes already sent.
        bool endStream;
        int status;
        QByteArray reason;
        QByteArray error;
    };
    // The header case has 2000 bytes of padding against a cap of 1024 and no secret, so its size
    // is judged before the secret. The chunked body declares hexadecimal 2000, that is 8192 bytes,
    // against a cap of 4096. The chunk extension shows that framing counts too: its chunk holds
    // just five bytes, but the size line alone passes the cap. A length too large for an integer
    // is refused by name instead of being taken as zero or cut short.
    const Case cases[] = {
        {"body shorter than its length at end of stream", "POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 10\r\n\r\nabcd", true,
         400, "Bad Request", "Incomplete HTTP request."},
        {"one-word request line at end of stream", "GET\r\n\r\n", true, 400, "Bad Request", "Incomplete HTTP request."},
        {"undecodable chunk at end of stream",
         "POST /x HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n", true, 400,
         "Bad Request", "Incomplete HTTP request."},
        {"header block over the cap", "GET /x HTTP/1.1\r\nX-Pad: " + QByteArray(2000, 'a'), false, 413, "Content Too Large",
         "Request headers too large."},
        {"announced body over the cap", "POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 5000\r\n\r\n", false, 413,
         "Content Too Large", "Request body too large."},
        {"chunked body over the cap",
         "POST /x HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n2000\r\n" + QByteArray(8192, 'z') + "\r\n2000\r\n"
             + QByteArray(8192, 'z') + "\r\n",
         false, 413, "Content Too Large", "Request body too large."},
        {"chunk size line over the body cap",
         "POST /x HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n5;" + QByteArray(5000, 'e'), false, 413,
         "Content Too Large", "Request body too large."},
        {"overflowing content length", "POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 99999999999999999999999\r\n\r\n",
         false, 400, "Bad Request", "Invalid Content-Length."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = send({c.message}, c.endStream);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, c.status);
        // Compares the status line up to its line break, so the reason phrase must match in full
        // and not just begin alike.
        EXPECT_TRUE(answer.head.startsWith("HTTP/1.1 " + QByteArray::number(c.status) + ' ' + c.reason + "\r\n")) << answer.head.constData();
        EXPECT_EQ(answer.body, R"({"error":")" + c.error + R"("})");
    }
    EXPECT_EQ(delegate->routed.load(), 0);
}

// A request that can never complete is still only incomplete: the server reads on, whatever
// follows, and answers once the client has ended its stream.
TEST_F(LocalHTTPServerCoreSocketTest, ARequestThatCanNeverCompleteIsAnsweredWhenTheClientEndsItsStream)
{
    // Both deadlines lie far beyond the 300 ms and five seconds waited below, so a timeout's 408
    // cannot take the place of the 400.
    startCore(19876, LocalHTTPLimits{.headDeadlineMilliseconds = 60000, .requestDeadlineMilliseconds = 60000});
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
    };
    // In the first case a well-formed health check follows the broken line on the same connection.
    // It must not be picked out as a request of its own, which the routed count of 0 confirms.
    const Case cases[] = {
        {"one-word request line", {"GET\r\n\r\n", "GET /health HTTP/1.1\r\n\r\n"}},
        {"invalid UTF-8 in the header block", {"GET /\xff HTTP/1.1\r\n\r\n"}},
        {"undecodable chunk", {"POST /x HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", "0\r\n\r\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::LoopbackConnection connection(core->port());
        ASSERT_TRUE(connection.isConnected());
        for (const QByteArray &piece : c.pieces)
            ASSERT_TRUE(connection.send(piece));
        // Silence is the expected result here: the connection stays open and unanswered while the
        // client could still send.
        EXPECT_FALSE(connection.readAnswer(std::chrono::milliseconds(300)).answered);
        // Ends the client's sending side; the answer is still read from the same connection.
        connection.endStream();
        const auto answer = connection.readAnswer(std::chrono::seconds(5));
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, R"({"error":"Incomplete HTTP request."})");
    }
    EXPECT_EQ(delegate->routed.load(), 0);
}

TEST_F(LocalHTTPServerCoreSocketTest, AnIncompleteRequestWithoutEndOfStreamTimesOut)
{
    // The secret is valid, so the head is accepted, and six of the ten body bytes never come. Both
    // limits are 200 ms, so the answer arrives well within the five seconds that send waits.
    startCore(19876, LocalHTTPLimits{.idleTimeoutMilliseconds = 200, .requestDeadlineMilliseconds = 200});
    const auto answer = send({"POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 10\r\n\r\nabcd"});
    EXPECT_EQ(answer.status, 408);
    EXPECT_EQ(answer.body, R"({"error":"Request timed out."})");
    EXPECT_EQ(delegate->routed.load(), 0);
}

TEST_F(LocalHTTPServerCoreSocketTest, TricklingClientsAreCutAtTheirDeadlineAndLockNobodyOut)
{
    // Each trickler sends a byte every 100 ms, well within the idle limit, which therefore never
    // ends them; only the head's deadline from their connection's start does.
    startCore(19876, LocalHTTPLimits{.idleTimeoutMilliseconds = 20000, .headDeadlineMilliseconds = 1500});
    std::vector<std::unique_ptr<testing::LoopbackConnection>> tricklers;
    // The list is filled before the thread starts, because the thread walks it without a lock.
    for (int i = 0; i < 64; ++i) {
        tricklers.push_back(std::make_unique<testing::LoopbackConnection>(core->port()));
        ASSERT_TRUE(tricklers.back()->send("GET /x HTTP/1.1\r\nX-Pad: "));
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // Forty rounds of 100 ms last about four seconds, well past the deadline of 1.5 seconds,
        // so the clients are still sending when they are cut off. The fixed count also ends the
        // thread if stop is never set.
        for (int round = 0; round < 40 && !stop; ++round) {
            for (const auto &connection : tricklers)
                connection->send("a");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // Every place of the unauthenticated is taken: a client with the secret still gets through,
    // the trickler that has waited longest giving way to it.
    const auto health = send({"GET /health HTTP/1.1\r\n" + secretLine + "\r\n"});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "GET /health|");

    const auto started = std::chrono::steady_clock::now();
    int timedOut = 0;
    for (const auto &connection : tricklers) {
        const auto answer = connection->readAnswer(std::chrono::seconds(10));
        timedOut += answer.status == 408 ? 1 : 0;
        // A connection that gave way may have been answered 503 or simply closed. Both are
        // accepted, but no other status is.
        if (answer.answered && answer.status != 408) {
            EXPECT_EQ(answer.status, 503);
        }
    }
    // All but the one that gave way (on a slow machine the first may time out before it has to).
    EXPECT_GE(timedOut, 63);
    // The clients are read one after another, yet their deadlines run side by side. If each
    // deadline began only when the one before it ended, 64 times 1.5 seconds would take 96
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    stop = true;
    trickle.join();
    EXPECT_EQ(delegate->routed.load(), 1);
}

// A sustained flood of slow clients, each sending a request's first bytes then a byte at a time
// and reconnecting whenever it is dropped, never holds the places a client with the secret needs:
// its health checks and tool calls are answered throughout. The flood is bounded in clients and
// stops when the checks are done.
TEST_F(LocalHTTPServerCoreSocketTest, ClientsWithTheSecretAreServedThroughAFloodOfSlowClients)
{
    startCore(19876, LocalHTTPLimits{.headDeadlineMilliseconds = 2000});
    // Far more than the 64 that fill the places of the unauthenticated in the test above, so the
    // server has to keep dropping connections.
    constexpr int flooders = 300;
    std::atomic<bool> stop{false};
    std::atomic<int> dropped{0};
    std::thread flood([&] {
        std::vector<std::unique_ptr<testing::LoopbackConnection>> clients(flooders);
        const auto reconnect = [&](std::unique_ptr<testing::LoopbackConnection> &client) {
            client = std::make_unique<testing::LoopbackConnection>(core->port());
            // The header block is left open inside X-Pad, so each later "a" extends the head and
            // the request never gets as far as its secret or body.
            client->send("POST /x HTTP/1.1\r\nContent-Length: 10\r\nX-Pad: ");
        };
        for (auto &client : clients)
            reconnect(client);
        // Ends the thread by itself even if the checks take too long to set stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            for (auto &client : clients) {
                // A drop is noticed when a later send fails, so the count may lag behind what the
                // server has already closed.
                if (!client->send("a")) {
                    ++dropped;
                    reconnect(client);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The flooders overran the places of the unauthenticated before the checks begin.
    ASSERT_TRUE(testing::eventually([&] { return dropped.load() > flooders / 2; }, std::chrono::seconds(30)));
    for (int attempt = 0; attempt < 10; ++attempt) {
        SCOPED_TRACE(attempt);
        const auto health = send({"GET /health HTTP/1.1\r\n" + secretLine + "\r\n"});
        EXPECT_EQ(health.status, 200);
        const auto call = send({"POST /tool HTTP/1.1\r\n" + secretLine + "Content-Length: 2\r\n\r\n{}"});
        EXPECT_EQ(call.status, 200);
        EXPECT_EQ(call.body, "POST /tool|{}");
    }
    stop = true;
    flood.join();
    // Ten attempts with one health check and one tool call each. The flooders add nothing, as none
    // of them finished a head.
    EXPECT_EQ(delegate->routed.load(), 20);
}

// Callers without the secret announcing large health-check bodies and trickling them: each is
// answered from its head at once and holds no place, so the secret's holders are served.
TEST_F(LocalHTTPServerCoreSocketTest, HealthChecksWithoutTheSecretNeverHoldTheSecretHoldersPlaces)
{
    // Eight places against 24 slow callers: if an answered health check kept its place until its
    // body was in, the calls with the secret would find none free.
    startCore(19876, LocalHTTPLimits{.maxConnections = 8});
    constexpr int tricklers = 24;
    std::vector<std::unique_ptr<testing::LoopbackConnection>> slow;
    for (int i = 0; i < tricklers; ++i) {
        slow.push_back(std::make_unique<testing::LoopbackConnection>(core->port()));
        ASSERT_TRUE(slow.back()->send("POST /health HTTP/1.1\r\nContent-Length: 8000000\r\n\r\nab"));
    }
    for (const auto &connection : slow) {
        // Only bounds a server that never answers.
        const auto answer = connection->readAnswer(std::chrono::seconds(30));
        EXPECT_EQ(answer.status, 200);
        // Even the two bytes "ab" that did arrive are not passed on: a health check without the
        // secret is routed with no body at all.
        EXPECT_EQ(answer.body, "POST /health|") << "answered without its body";
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(send({"GET /health HTTP/1.1\r\n" + secretLine + "\r\n"}).status, 200);
        EXPECT_EQ(send({"POST /tool HTTP/1.1\r\n" + secretLine + "Content-Length: 2\r\n\r\n{}"}).body, "POST /tool|{}");
    }
}

// Two lengths that differ are refused before any of the body is waited for; the same length
// twice is one length.
TEST_F(LocalHTTPServerCoreSocketTest, ConflictingContentLengthsAreRefusedAtOnce)
{
    startCore();
    // The two names differ in letter case and must still count as the same header. Just two body
    // bytes are sent, so a server that went by 40 would wait for the other 38.
    const auto conflicting = send({"POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 2\r\nContent-length: 40\r\n\r\nab"});
    EXPECT_EQ(conflicting.status, 400);
    EXPECT_EQ(conflicting.body, R"({"error":"Conflicting Content-Length headers."})");
    const auto repeated = send({"POST /x HTTP/1.1\r\n" + secretLine + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab"});
    EXPECT_EQ(repeated.body, "POST /x|ab");
    // Comes from the repeated length; the conflicting request was not routed.
    EXPECT_EQ(delegate->routed.load(), 1);
}

TEST_F(LocalHTTPServerCoreSocketTest, DecodedChunkBytesCountAgainstTheBodyCap)
{
    // Nine chunks of 1 MiB: their framing adds only a few bytes, but the decoded body is 9 MiB.
    startCore(19876, LocalHTTPLimits{.maxBodyBytes = 8 * 1024 * 1024});
    QList<QByteArray> pieces{"POST /upload HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n"};
    // Hexadecimal 100000 is 1,048,576, the number of bytes that follow it.
    for (int i = 0; i < 9; ++i)
        pieces.append("100000\r\n" + QByteArray(1024 * 1024, 'z') + "\r\n");
    pieces.append("0\r\n\r\n");
    const auto answer = send(pieces);
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 413);
    EXPECT_EQ(answer.body, R"({"error":"Request body too large."})");
    EXPECT_EQ(delegate->routed.load(), 0);
}

// The bodies of all connections together are held to the core's bound, each from its header block
// until its connection closes: one that does not fit beside a body still held is answered 503 in
// words, and fits once that connection is gone.
TEST_F(LocalHTTPServerCoreSocketTest, ABodyThatDoesNotFitBesideTheOthersHeldIsRefusedUntilTheyGo)
{
    // Guards held, which the delegate sets on the core's queue and the test thread uses later.
    std::mutex lock;
    std::shared_ptr<LocalHTTPResponder> held;
    delegate->answer = [&](const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) {
        if (request.path == QLatin1String("/hold")) {
            const std::lock_guard guard(lock);
            held = responder;
            return;
        }
        responder->send(200, QByteArray::number(request.body.value_or(QByteArray()).size()), QStringLiteral("text/plain"));
    };
    // One body may have 1,048,576 bytes and all of them together 1,572,864. The held body fits
    // alone, a second of the same size would make 2,097,152 and is refused, and five more bytes
    // bring the total to just 1,048,581 and fit.
    startCore(19876, LocalHTTPLimits{.maxBodyBytes = 1 << 20, .maxHeldBodyBytes = 3 << 19});
    const QByteArray body(1 << 20, 'b');
    // Puts the request line and the secret in a first piece of their own, and leaves it to the
    // framing to supply the remaining headers, the blank line and the body.
    const auto post = [&](const QByteArray &path, const QList<QByteArray> &framing) {
        QList<QByteArray> pieces{"POST " + path + " HTTP/1.1\r\n" + secretLine};
        pieces.append(framing);
        return pieces;
    };
    // Its answer waits for the test, however long the cases below take on a loaded machine.
    std::thread holder([&] {
        exchange({.port = core->port(), .pieces = post("/hold", {"Content-Length: 1048576\r\n\r\n" + body}),
                  .waitForAnswer = std::chrono::minutes(10)});
    });
    // Once the request is routed, its body is complete and counted as held, so the refusals below
    // do not depend on timing.
    ASSERT_TRUE(testing::eventually([&] { return delegate->routed.load() == 1; }, std::chrono::seconds(60)));

    const struct {
        const char *name;
        QList<QByteArray> framing;
    } cases[] = {
        {"announced by its length", {"Content-Length: 1048576\r\n\r\n" + body}},
        {"chunked, as it arrives", {"Transfer-Encoding: chunked\r\n\r\n", "100000\r\n" + body + "\r\n", "0\r\n\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = send(post("/echo", c.framing));
        ASSERT_TRUE(refused.answered);
        EXPECT_EQ(refused.status, 503);
        EXPECT_EQ(refused.body, R"({"error":"The server holds as much of other requests' bodies as it may: send the request again once they are answered."})");
    }
    // Still just the held request: the two refused ones were answered without reaching the
    // delegate.
    EXPECT_EQ(delegate->routed.load(), 1);
    EXPECT_EQ(send({"POST /echo HTTP/1.1\r\n" + secretLine + "Content-Length: 5\r\n\r\nsmall"}).status, 200) << "a small body still fits";

    {
        // routed rises before the delegate stores held, so the wait above does not prove by itself
        // that held is set. The small request answered just before this does, because the serial
        // queue routed it after the held one.
        const std::lock_guard guard(lock);
        held->send(200, "held", QStringLiteral("text/plain"));
    }
    holder.join();
    // Its connection goes on the core's queue once the answer is out; until then it holds its body.
    testing::LoopbackHTTPAnswer fits;
    // Sends the whole request again until it is no longer refused, since the client can have its
    // answer before the server has let go of the connection and its body.
    ASSERT_TRUE(testing::eventually([&] {
        fits = send(post("/echo", {"Content-Length: 1048576\r\n\r\n" + body}));
        return fits.status != 503;
    }, std::chrono::seconds(60)));
    EXPECT_EQ(fits.status, 200);
    EXPECT_EQ(fits.body, "1048576");
}

TEST_F(LocalHTTPServerCoreSocketTest, HealthIsAnsweredAtOnceWhileALargeUploadTricklesIn)
{
    delegate->answer = [](const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) {
        responder->send(200, QByteArray::number(request.body.value_or(QByteArray()).size()), QStringLiteral("text/plain"));
    };
    startCore();
    // 6 MiB in chunks of 16 bytes, sent 64 KiB at a time, and the request stays open until the
    // health check has its answer: the check is answered while the upload is still being read,
    // not after it. (How fast the parser goes is for the benchmarks.)
    const QByteArray chunk = "10\r\n" + QByteArray(16, 'u') + "\r\n";
    // 6,291,456 bytes in chunks of 16 make 393,216 chunks. Each takes 22 bytes with its framing,
    // so a 64 KiB piece holds 2978 of them. After 132 full pieces 120 chunks are left, which the
    // smaller of the two counts below puts into the last piece.
    const int chunks = 6 * 1024 * 1024 / 16;
    const int chunksPerPiece = 64 * 1024 / int(chunk.size());
    std::atomic<int> chunksSent{0};
    std::atomic<bool> healthAnswered{false};
    testing::LoopbackHTTPAnswer uploaded;
    std::thread upload([&] {
        testing::LoopbackConnection connection(core->port());
        connection.send("POST /upload HTTP/1.1\r\n" + secretLine + "Transfer-Encoding: chunked\r\n\r\n");
        while (chunksSent < chunks) {
            const int count = std::min(chunksPerPiece, chunks - chunksSent.load());
            connection.send(chunk.repeated(count));
            chunksSent += count;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Holding back the closing chunk keeps the upload unfinished until the health check is
        // answered. The wait is bounded, so a failed check does not block the thread forever.
        testing::eventually([&] { return healthAnswered.load(); }, std::chrono::seconds(60));
        connection.send("0\r\n\r\n");
        uploaded = connection.readAnswer(std::chrono::seconds(60));
    });
    // A third of the chunks, 131,072, have been sent by then, so the server has plenty to read
    // when the health check comes in.
    ASSERT_TRUE(testing::eventually([&] { return chunksSent.load() > chunks / 3; }));
    const auto health = send({"GET /health HTTP/1.1\r\n\r\n"});
    // Set before the checks and the join: the upload thread waits for it, and joining first would
    // hold the test up for the whole of that wait.
    healthAnswered = true;
    EXPECT_EQ(health.status, 200);
    upload.join();
    EXPECT_EQ(uploaded.status, 200);
    EXPECT_EQ(uploaded.body, QByteArray::number(6 * 1024 * 1024));
}

TEST_F(LocalHTTPServerCoreSocketTest, ListensOnBothLoopbackAddresses)
{
    startCore();
    EXPECT_EQ(send({"GET /health HTTP/1.1\r\n\r\n"}).status, 200);
    // Finds out whether the machine has an IPv6 loopback at all. The IPv4 check comes first, so it
    // runs even where the rest is skipped.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    EXPECT_EQ(send({"GET /health HTTP/1.1\r\n\r\n"}, false, {}, true).status, 200);
}

TEST_F(LocalHTTPServerCoreSocketTest, SearchesForTheNextFreePortAndKeepsItWhileRunning)
{
    // Port 0 lets the system pick a free port, which this server then occupies. Starting the
    // search there forces the core to move at least one port up.
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    startCore(busy.serverPort());
    EXPECT_GT(core->port(), busy.serverPort());
    EXPECT_TRUE(core->isRunning());
    const quint16 bound = core->port();
    // A second start on a running core must neither bind again nor move to another port.
    core->start();
    EXPECT_EQ(core->port(), bound);
    core->stop();
    EXPECT_FALSE(core->isRunning());
    EXPECT_FALSE(send({"GET /health HTTP/1.1\r\n\r\n"}).answered);
}

TEST_F(LocalHTTPServerCoreSocketTest, NoFreePortGivesTheCountAndRangeOfTheSearch)
{
    std::vector<std::unique_ptr<QTcpServer>> taken;
    // Takes the six ports from 65530 to 65535. Adding one to 65535 wraps the 16-bit number to 0,
    // and that ends the loop.
    for (quint16 port = 65530; port != 0; ++port) {
        auto holder = std::make_unique<QTcpServer>();
        if (!holder->listen(QHostAddress::LocalHost, port))
            GTEST_SKIP() << "port " << port << " is in use elsewhere";
        taken.push_back(std::move(holder));
    }
    // Built here instead of by startCore, so that the exception from start is thrown inside the
    // try block.
    core = std::make_unique<LocalHTTPServerCore>(65530, QString::fromLatin1(secret), queue, delegate);
    try {
        core->start();
        FAIL() << "start succeeded";
    } catch (const LocalHTTPServerError &error) {
        EXPECT_EQ(error.domain(), "LocalHTTPServerCore");
        EXPECT_EQ(error.code(), 48);
        // The range ends at 65535, the highest port, although the search allows 1000 attempts: it
        // does not wrap round to low ports.
        EXPECT_EQ(error.description(), "Failed to find available port after 1000 attempts (tried ports 65530-65535)");
        EXPECT_TRUE(error.underlyingDescription().has_value());
    }
    EXPECT_FALSE(core->isRunning());
}

TEST_F(LocalHTTPServerCoreSocketTest, StreamsAFileAndDeletesItAfterwards)
{
    testing::ScratchDir scratch;
    const QString path = scratch.filePath("proxy.bin");
    QByteArray content(200000, '\0');
    // Steps of 7 pass through all 256 byte values before repeating, so zero bytes and line breaks
    // occur in the content and must come through unchanged.
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    {
        // The inner scope closes the file and with it writes out what is still buffered, before
        // the server opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    delegate->answer = [&](const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) {
        // The last argument asks for the file to be deleted once it has been sent. "/missing"
        // points to a path that was never created.
        responder->sendFile(200, request.path == u"/missing" ? path + "-none" : path, QStringLiteral("audio/mpeg"), true);
    };
    startCore();
    const auto answer = send({"GET /file HTTP/1.1\r\n" + secretLine + "\r\n"});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("content-type"), "audio/mpeg");
    EXPECT_EQ(answer.header("content-length"), QByteArray::number(content.size()));
    EXPECT_EQ(answer.body, content);
    // Polled, because the client can have the whole body before the server gets to the deletion.
    EXPECT_TRUE(testing::eventually([&] { return !QFile::exists(path); }));

    const auto missing = send({"GET /missing HTTP/1.1\r\n" + secretLine + "\r\n"});
    EXPECT_EQ(missing.status, 500);
    EXPECT_TRUE(missing.body.startsWith(R"({"error":"Could not open proxy response file: )")) << missing.body.constData();
}

TEST_F(LocalHTTPServerCoreSocketTest, AResponderFinishesOnceAndRunsLateActionsAtOnce)
{
    std::shared_ptr<LocalHTTPResponder> captured;
    // Returns without answering and keeps the responder, so the request stays open after route has
    // ended.
    delegate->answer = [&](const HTTPRequest &, const std::shared_ptr<LocalHTTPResponder> &responder) { captured = responder; };
    startCore();
    std::thread client([&] { EXPECT_EQ(send({"GET /later HTTP/1.1\r\n" + secretLine + "\r\n"}).status, 202); });
    ASSERT_TRUE(testing::eventually([&] { return captured != nullptr; }));
    std::atomic<int> finished{0};
    // Registered before the answer, so it runs when the responder finishes, which may be on
    // another thread; hence the atomic counter and the polling below.
    captured->whenFinished([&] { ++finished; });
    // Answered from a thread of its own, as a handler's task would.
    std::thread([captured] { captured->send(202, "{}", QStringLiteral("application/json")); }).join();
    client.join();
    ASSERT_TRUE(testing::eventually([&] { return finished.load() == 1; }));
    captured->whenFinished([&] { ++finished; });
    // No polling here: on a finished responder the action has already run when whenFinished
    // returns. The count of exactly 2 also shows that the first action did not run again.
    EXPECT_EQ(finished.load(), 2);
}

// A body's parse runs on the parse lane, never on the queue that reads sockets: while one is held
// there, /health and other requests are still answered, and the held request, once let go,
// reaches the delegate on the queue with its body parsed.
TEST_F(LocalHTTPServerCoreSocketTest, BodiesAreParsedOffTheSocketQueue)
{
    std::mutex mutex;
    std::vector<std::function<void()>> held;
    // Serves as the parse lane: it keeps the work it is handed instead of running it, so the test
    // decides when a body is parsed. The mutex is needed because the core calls it from outside
    // the test thread.
    const auto holding = [&](std::function<void()> parse) {
        const std::lock_guard lock(mutex);
        held.push_back(std::move(parse));
    };
    const auto heldCount = [&] {
        const std::lock_guard lock(mutex);
        return held.size();
    };
    delegate->answer = [this](const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) {
        const bool onQueue = queue->isCurrent();
        // parsedBody is empty for a request without a body, so the health check reports "not
        // parsed". The checks below would notice a body that skipped the lane or came back on
        // another thread.
        const QByteArray parsed = request.parsedBody && request.parsedBody->is_object() ? "parsed" : "not parsed";
        responder->send(200, request.path.toUtf8() + '|' + parsed + '|' + (onQueue ? "queue" : "elsewhere"),
                        QStringLiteral("text/plain"));
    };
    startCore(19876, {}, holding);

    // The held requests' clients wait as long as the test may take to let them go.
    const auto sendHeld = [this](const QByteArray &message) {
        return exchange({.port = core->port(), .pieces = {message}, .waitForAnswer = std::chrono::seconds(120)});
    };
    const QByteArray big = "{\"pad\":\"" + QByteArray(7 * 1024 * 1024, 'x') + "\"}";
    std::thread first([&] {
        const auto answer = sendHeld("POST /big HTTP/1.1\r\n" + secretLine + "Content-Length: " + QByteArray::number(big.size())
                                     + "\r\n\r\n" + big);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "/big|parsed|queue");
    });
    ASSERT_TRUE(testing::eventually([&] { return heldCount() == 1; }, std::chrono::seconds(60)));

    const auto health = send({"GET /health HTTP/1.1\r\n\r\n"});
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "/health|not parsed|queue");
    // A second body joins the first on the lane; neither is cut for waiting.
    std::thread second([&] {
        const auto answer = sendHeld("POST /small HTTP/1.1\r\n" + secretLine + "Content-Length: 7\r\n\r\n{\"a\":1}");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "/small|parsed|queue");
    });
    ASSERT_TRUE(testing::eventually([&] { return heldCount() == 2; }, std::chrono::seconds(60)));
    // Just the health check has been routed; both bodies are still waiting on the lane.
    EXPECT_EQ(delegate->routed.load(), 1);

    std::vector<std::function<void()>> parses;
    {
        const std::lock_guard lock(mutex);
        // Takes the work out under the lock and runs it after the lock is released, so a parse
        // never runs while the mutex is held.
        parses.swap(held);
    }
    for (const auto &parse : parses)
        std::thread(parse).join();
    first.join();
    second.join();
    EXPECT_EQ(delegate->routed.load(), 3);

    // The nesting limit is judged on the lane too.
    startCore(19876);
    // 300 levels against a limit of 128, in 600 bytes of otherwise valid JSON, so the depth is
    // what gets it refused and not its syntax or size.
    const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
    const auto refused = send({"POST /deep HTTP/1.1\r\n" + secretLine + "Content-Length: 600\r\n\r\n" + deep});
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, R"({"error":"Request body is nested deeper than 128 levels."})");
}

// A request whose body is still on the parse lane when the core goes is never routed: the
// teardown ends its wait at once, the client's connection closes unanswered, and the parse that
// finishes afterwards reaches nothing. Nothing is left waiting for the teardown to complain of.
TEST_F(LocalHTTPServerCoreSocketTest, ARequestWaitingForItsParseEndsWithTheCore)
{
    std::mutex mutex;
    std::vector<std::function<void()>> held;
    QStringList logged;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        const std::lock_guard lock(mutex);
        logged.append(category + QStringLiteral(": ") + message);
    });
    // Declared after the log list and the mutex, so it is destroyed before them. The sink is
    // therefore removed while what it writes to still exists, even when a failed ASSERT leaves the
    // test early.
    const struct RestoreLog {
        ~RestoreLog() { LogSink::install({}); }
    } restoreLog;
    const auto holding = [&](std::function<void()> parse) {
        const std::lock_guard lock(mutex);
        held.push_back(std::move(parse));
    };
    std::atomic<int> answered{0};
    delegate->answer = [&](const HTTPRequest &, const std::shared_ptr<LocalHTTPResponder> &responder) {
        ++answered;
        responder->send(200, "late", QStringLiteral("text/plain"));
    };
    startCore(19876, {}, holding);

    const QByteArray body = "{\"pad\":\"" + QByteArray(256 * 1024, 'x') + "\"}";
    testing::LoopbackHTTPAnswer answer;
    std::thread client([&] {
        answer = exchange({.port = core->port(),
                           .pieces = {"POST /held HTTP/1.1\r\n" + secretLine + "Content-Length: "
                                      + QByteArray::number(body.size()) + "\r\n\r\n" + body},
                           .waitForAnswer = std::chrono::seconds(60)});
    });
    // The core hands a body over once it is complete, so one entry means that the request is
    // waiting for its parse and for nothing else.
    ASSERT_TRUE(testing::eventually([&] {
        const std::lock_guard lock(mutex);
        return held.size() == 1;
    }, std::chrono::seconds(30)));

    // The parse is deliberately still held: the teardown has to finish without it. If it waited
    // for the lane, this line would never return.
    core.reset();
    // The client's thread writes answer, so it has to end before answer is read.
    client.join();
    EXPECT_FALSE(answer.answered) << "the connection closes with the core, unanswered";

    std::vector<std::function<void()>> parses;
    {
        const std::lock_guard lock(mutex);
        parses.swap(held);
    }
    for (const auto &parse : parses)
        std::thread(parse).join();
    // Whatever the late parse could have handed to the queue runs before this.
    queue->runSync([] {});
    EXPECT_EQ(delegate->routed.load(), 0);
    EXPECT_EQ(answered.load(), 0);

    // The sink writes to the list under the same mutex. As the last local declared, this lock is
    // released before the sink is removed.
    const std::lock_guard lock(mutex);
    for (const QString &line : logged) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(QStringLiteral("ignored cancellation")));
        EXPECT_FALSE(line.contains(QStringLiteral("task failed")));
    }
}

} // namespace
} // namespace quorvel
