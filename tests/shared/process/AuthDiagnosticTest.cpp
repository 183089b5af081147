/*
 * Sends sign-in diagnostics to a small HTTP server on the loopback interface and compares what
 * arrives there with what is printed and logged. The server runs on the test's own event loop, so
 * it answers while events are being pumped and has to outlive the delivery.
 * deliverAndCaptureStdout() ties the steps together: it points the backend address at the server,
 * captures standard output, sends, and pumps until no delivery is pending. A successful delivery
 * prints nothing, while a failed one prints a single line. The last test reaches the same path
 * through the sign-in manager and the installed log sink.
 */
#include "shared/process/LoggingService.h"

#include "platform/foundation/LogSink.h"
#include "shared/config/AuthManager.h"
#include "shared/config/HostedAuthHttpClient.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/OAuthDiagnostics.h"
#include "tests/shared/process/MediaToolTestSupport.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// A loopback HTTP/1.1 responder: reads one request per connection and answers each with the
// same status and body, then closes.
class TinyHttpResponder {
public:
    // One parsed request, holding its own copies of the bytes, so it stays valid after the socket
    // is gone.
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    TinyHttpResponder(int status, QByteArray body) : m_status(status), m_body(std::move(body))
    {
        // No port is given, so the system picks a free one, which port() reports. The handler
        // below captures this, so the responder has to stay where it was built.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, hence the loop.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request can arrive in several pieces. The buffer gathers them and is shared
                // with the handler, which keeps it alive as long as the connection's handler
                // exists.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // parse() yields nothing until headers and body are complete, so an incomplete
                    // request gets no answer and the next piece is awaited.
                    if (const auto request = parse(*buffer)) {
                        m_requests.append(*request);
                        // The length counts bytes: the body "boom" is announced as 4, and the
                        // empty body of the 204 as 0.
                        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\nContent-Length: "
                                      + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                        // Closes after the pending bytes are written, so the answer is not cut
                        // off.
                        socket->disconnectFromHost();
                    }
                });
                // Deletion is deferred to the event loop, because the socket is still emitting its
                // signal at this moment.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // A reference to the live list, which can grow whenever events are processed.
    const QList<Request> &requests() const { return m_requests; }

private:
    // Works on the bytes gathered so far and returns nothing while the blank line or part of the
    // body is outstanding. It starts from the beginning at each call, so it keeps no state between
    // pieces.
    static std::optional<Request> parse(const QByteArray &data)
    {
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        // Splitting at \n leaves a \r at the line ends, which the trimmed() calls below remove.
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // value() gives an empty string where a word is missing, so a malformed request line does
        // not index out of range. "POST /auth/diagnostics HTTP/1.1" gives the method and the path,
        // and the protocol is ignored.
        Request request{requestLine.value(0), requestLine.value(1), {}, {}};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
        }
        // Without a length header the body counts as empty, and the request is complete at the
        // blank line.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the size of the blank-line separator. With headerEnd at 100 and a length of 20,
        // the request is complete from 124 bytes on.
        if (data.size() - headerEnd - 4 < length)
            return std::nullopt;
        request.body = data.mid(headerEnd + 4, length);
        return request;
    }

    QTcpServer m_server;
    int m_status;
    QByteArray m_body;
    // In order of completion, which need not be the order in which the requests were sent.
    QList<Request> m_requests;
};

// Sends one diagnostic to `baseURL` and returns what the process printed on standard output
// by the time the delivery ended.
std::string deliverAndCaptureStdout(const QString &baseURL, const std::function<void()> &send)
{
    // Stays in force until the function returns, so the address holds for the call and for the
    // delivery that goes on after it.
    LaunchEnvironment::ScopedOverride launch({"Quorvel"}, QHash<QString, QString>{{"QUORVEL_BACKEND_BASE_URL", baseURL}});
    ::testing::internal::CaptureStdout();
    send();
    // Pumping events moves both the client and the responder forward. The wait ends when the
    // pending count is back at zero, or after 15 seconds.
    const bool ended = pumpUntil([] { return LoggingService::pendingAuthDiagnosticDeliveries() == 0; },
                                 std::chrono::seconds(15));
    // The capture ends before the expectation is evaluated: a failure message goes to standard
    // output and would otherwise land in the captured text.
    std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended);
    return printed;
}

} // namespace

TEST(AuthDiagnostic, CategoryIsPrefixedUnlessItAlreadyBelongs)
{
    // A category belongs when it equals AuthOAuth or continues it with a dot. AuthOAuthX merely
    // shares the letters and is prefixed, as is the lower-case spelling. An empty category still
    // gets the prefix and its dot.
    const struct {
        const char *category;
        const char *expected;
    } cases[] = {
        {"AuthOAuth", "AuthOAuth"},
        {"AuthOAuth.Callback", "AuthOAuth.Callback"},
        {"AuthOAuthX", "AuthOAuth.AuthOAuthX"},
        {"Callback", "AuthOAuth.Callback"},
        {"authoauth", "AuthOAuth.authoauth"},
        {"", "AuthOAuth."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LoggingService::normalizedAuthDiagnosticCategory(c.category), QString(c.expected)) << c.category;
}

TEST(AuthDiagnostic, DebugStepIsLoggedAndSentAndA204IsSilent)
{
    // Empties the log first, so the lines found later stem from this test.
    resetApplicationLog();
    TinyHttpResponder backend(204, {});
    const std::string printed = deliverAndCaptureStdout(QStringLiteral("http://127.0.0.1:%1").arg(backend.port()), [] {
        LoggingService::authDiagnostic(LoggingService::LogLevel::debug, "web_auth_started", {}, std::nullopt, "AuthOAuth");
    });
    EXPECT_EQ(printed, "");
    // ASSERT, because first() on an empty list is not allowed.
    ASSERT_EQ(backend.requests().size(), 1);
    const TinyHttpResponder::Request &request = backend.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/auth/diagnostics");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("x-client-log-source"), "QuorvelAuthDiagnostics");
    EXPECT_FALSE(request.headers.contains("authorization"));

    // ordered_json keeps the keys as they were sent, so keysOf() can check their order. The plain
    // json type would sort them by name.
    const nlohmann::ordered_json body = nlohmann::ordered_json::parse(request.body.toStdString());
    const auto keysOf = [](const nlohmann::ordered_json &object) {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.push_back(it.key());
        return keys;
    };
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"app_name", "platform", "build_version", "release_build",
                                                      "device_id", "session_id", "events"}));
    EXPECT_EQ(body.at("platform"), "macOS");
    EXPECT_EQ(body.at("app_name"), LoggingService::bundleIdentifier().toStdString());
    EXPECT_EQ(body.at("build_version"), LoggingService::appVersion().toStdString());
    EXPECT_EQ(body.at("release_build"), LoggingService::isReleaseBuild());
    EXPECT_EQ(body.at("device_id"), LoggingService::deviceID().toStdString());
    EXPECT_EQ(body.at("session_id"), LoggingService::sessionID().toStdString());
    ASSERT_EQ(body.at("events").size(), 1u);
    const nlohmann::ordered_json &event = body.at("events").at(0);
    EXPECT_EQ(keysOf(event), (std::vector<std::string>{"ts", "level", "tag", "message"}));
    EXPECT_EQ(event.at("level"), "debug");
    EXPECT_EQ(event.at("tag"), "AuthOAuth");
    EXPECT_EQ(event.at("message"), "web_auth_started");
    // With no details and no context given, the two keys are left out altogether instead of being
    // sent empty or null.
    EXPECT_FALSE(event.contains("extra"));
    EXPECT_FALSE(event.contains("context"));
    // The time stamp is taken from the sent event and searched for in the log line, which proves
    // that both carry the same text.
    const QString ts = QString::fromStdString(event.at("ts").get<std::string>());

    // Written at the debug level too, without details.
    EXPECT_TRUE(applicationLogLines().contains("[" + ts + "] [AUTH_DIAGNOSTIC/DEBUG] [AuthOAuth] web_auth_started"));
}

TEST(AuthDiagnostic, FailedDeliveryPrintsOneLineWithStatusAndBody)
{
    resetApplicationLog();
    TinyHttpResponder backend(500, "boom");
    // The base address has a path and ends in a slash here. The request must go to
    // /api/auth/diagnostics, with the path kept and no doubled slash.
    const std::string printed =
        deliverAndCaptureStdout(QStringLiteral("http://127.0.0.1:%1/api/").arg(backend.port()), [] {
            LoggingService::authDiagnostic(LoggingService::LogLevel::warn, "callback_failed", {{"provider", "google"}},
                                           QStringLiteral("sheet"), "Callback");
        });
    // The whole output is compared, so a second line or a repeated report would fail too.
    EXPECT_EQ(printed,
              "[LoggingService] ERROR: Auth diagnostic delivery failed: httpError(statusCode: 500, message: \"boom\")\n");
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests().first().path, "/api/auth/diagnostics");
    const nlohmann::json event = nlohmann::json::parse(backend.requests().first().body.toStdString()).at("events").at(0);
    EXPECT_EQ(event.at("tag"), "AuthOAuth.Callback");
    EXPECT_EQ(event.at("level"), "warn");
    EXPECT_EQ(event.at("context"), "sheet");
    // The nested braces form an object, {"provider": "google"}, because the inner list is a pair
    // that starts with a string.
    EXPECT_EQ(event.at("extra"), nlohmann::json({{"provider", "google"}}));
    const QStringList lines = applicationLogLines().filter("[AUTH_DIAGNOSTIC/WARN] [AuthOAuth.Callback] callback_failed");
    ASSERT_EQ(lines.size(), 1);
    // The log line ends with the message: the provider and the context go to the backend but are
    // not written here.
    EXPECT_TRUE(lines.first().endsWith("] callback_failed"));
}

TEST(AuthDiagnostic, FailedDeliveryBodyIsReadAsWholeUtf8OrNotAtAll)
{
    struct Case {
        const char *name;
        QByteArray body;
        std::string message;
    };
    // E2 82 is the start of a three-byte sequence whose last byte is missing, and FF cannot occur
    // in UTF-8. In both cases the readable "oops" is given up as well, and the message becomes
    // "Unknown error".
    const Case cases[] = {
        {"plain text", "oops", "oops"},
        {"sequence cut short at the end", "oops\xE2\x82", "Unknown error"},
        {"invalid byte", "oops\xFF", "Unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TinyHttpResponder backend(500, c.body);
        const std::string printed =
            deliverAndCaptureStdout(QStringLiteral("http://127.0.0.1:%1/api/").arg(backend.port()), [] {
                LoggingService::authDiagnostic(LoggingService::LogLevel::warn, "callback_failed", {}, std::nullopt,
                                               "Callback");
            });
        EXPECT_EQ(printed, "[LoggingService] ERROR: Auth diagnostic delivery failed: httpError(statusCode: 500, message: \""
                               + c.message + "\")\n");
    }
}

TEST(AuthDiagnostic, UnreachableBackendReturnsAtOnceAndReportsTheTransferFailure)
{
    // The probe takes a free port and gives it up at the end of the block, so the later connection
    // finds no listener there.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration callTook{};
    const std::string printed = deliverAndCaptureStdout(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), [&] {
        LoggingService::authDiagnostic(LoggingService::LogLevel::error, "exchange_failed", {}, std::nullopt, "AuthOAuth");
        // Measured inside the callback, before any pumping, so it covers the call itself and not
        // the delivery. A call that waited for the network could exceed the bound of one second.
        callTook = std::chrono::steady_clock::now() - started;
    });
    EXPECT_LT(callTook, std::chrono::seconds(1));
    // rfind() with position 0 tests for a prefix. What follows the parenthesis is the transfer's
    // own error text and is not fixed here.
    EXPECT_EQ(printed.rfind("[LoggingService] ERROR: Auth diagnostic delivery failed: networkError(", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

// The sign-in manager as an application builds it, in a process whose log is installed as every
// deliverable's main() installs it: its steps reach the log as sign-in diagnostics and go to the
// backend, not only as lines of their own.
TEST(AuthDiagnostic, TheSignInsStepsAreDeliveredThroughTheInstalledLog)
{
    resetApplicationLog();
    // Process-wide state, set for this test and taken back after the delivery.
    LoggingService::installAsLogSink();
    TinyHttpResponder backend(204, {});
    QTemporaryDir scratch;
    const std::string printed = deliverAndCaptureStdout(QStringLiteral("http://127.0.0.1:%1").arg(backend.port()), [&] {
        AuthManager::Settings settings;
        // The sign-in client gets the same address as the diagnostics. A request of its own would
        // therefore show up in backend.requests() and fail the path check below.
        settings.authClient = std::make_shared<HostedAuthHttpClient>(HostedAuthHttpClient::Settings{
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(backend.port())), QStringLiteral("public-key"),
            scratch.filePath(QStringLiteral("session.json"))});
        settings.defaultHttpsApplication = [] { return std::optional<QString>(); };
        // The manager lives inside the callback and is gone before the pumping starts, so
        // deliveries still pending then have to finish without it.
        AuthManager manager(std::move(settings));
        // No window of the application can carry the sign-in here: the attempt ends before any page opens.
        QCoro::waitFor(manager.signInWithOAuthProvider(QStringLiteral("google"), QStringLiteral("google")));
    });
    // Clears the sink and the step delivery before the checks, so later tests in the process do
    // not inherit them.
    LogSink::install({});
    OAuthDiagnostics::installStepDelivery({});
    EXPECT_EQ(printed, "");

    QStringList sent;
    for (const TinyHttpResponder::Request &request : backend.requests()) {
        EXPECT_EQ(request.path, "/auth/diagnostics");
        const nlohmann::json event = nlohmann::json::parse(request.body.toStdString()).at("events").at(0);
        EXPECT_EQ(event.at("tag"), "AuthOAuth");
        EXPECT_EQ(event.at("extra").at("provider"), "google");
        sent.append(QString::fromStdString(event.at("level").get<std::string>() + " "
                                           + event.at("message").get<std::string>()));
        if (event.at("message") == "oauth_start") {
            EXPECT_EQ(event.at("extra").at("redirect_scheme"), "quorvel");
        }
    }
    // Separate deliveries may arrive in a different order from that of the steps. Sorting makes
    // the comparison independent of it, with the level in front deciding: error, info, warn.
    sent.sort();
    EXPECT_EQ(sent, QStringList({"error oauth_presentation_anchor_checked", "info oauth_start", "warn oauth_sign_in_failed"}));
    const QStringList lines = applicationLogLines();
    // Exactly one line per step: a step that went through both the sink and the diagnostics as
    // such a line would be counted twice.
    EXPECT_EQ(lines.filter("] [AUTH_DIAGNOSTIC/INFO] [AuthOAuth] oauth_start").size(), 1);
    EXPECT_EQ(lines.filter("] [AUTH_DIAGNOSTIC/ERROR] [AuthOAuth] oauth_presentation_anchor_checked").size(), 1);
    EXPECT_EQ(lines.filter("] [AUTH_DIAGNOSTIC/WARN] [AuthOAuth] oauth_sign_in_failed").size(), 1);
}
