// The client against the real OpenCode server, when scripts/deps has installed npm's opencode-ai
// into the checkout's tools folder. Without it the tests are skipped; the fakes cover every case
// in the other suites. The network is closed here: the model provider is a loopback port.
#include "AgentTools.h"

#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/process/ChildProcess.h"
#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>

namespace quorvel {
namespace {

const QString password = QStringLiteral("test-password");

// `opencode serve` on a free loopback port in a scratch workspace. With a provider port, the
// workspace's opencode.json sends the Anthropic provider there.
struct RealServer {
    testing::ScratchDir workspace;
    int port = OpenCodeWorkspaceFiles::findFreePort();
    std::unique_ptr<ChildProcess> process;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

    void start(const QString &cli, std::optional<quint16> providerPort)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), password);
        if (providerPort) {
            const QString config = workspace.filePath(QStringLiteral("opencode.json"));
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral(R"({"model":"anthropic/claude-sonnet-4-5","provider":{"anthropic":{"options":)"
                                      R"({"baseURL":"http://127.0.0.1:%1/v1","apiKey":"not-a-key"}}}})")
                           .arg(*providerPort)
                           .toUtf8());
            file.close();
            environment.insert(QStringLiteral("OPENCODE_CONFIG"), config);
        }
        SpawnOptions options;
        options.program = cli;
        options.arguments = {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--hostname"),
                             QStringLiteral("127.0.0.1")};
        options.environment = environment;
        options.workingDirectory = workspace.path();
        options.standardOutput = StdioMode::null;
        options.standardError = StdioMode::null;
        process = ChildProcess::spawn(options);
    }

    bool waitUntilHealthy(OpenCodeClient &client) const
    {
        return testing::processEventsUntil(
            [&] {
                try {
                    return testing::runTask(client.checkHealth());
                } catch (const OpenCodeError &) {
                    return false;
                }
            },
            testing::startupWait()); // a loaded machine starts it slowly
    }

    ~RealServer()
    {
        if (process)
            process->terminateTree(std::chrono::seconds(2));
    }
};

OpenCodeClient::Options quietOptions(std::optional<QString> idleSeconds = std::nullopt)
{
    OpenCodeClient::Options options;
    options.writesLog = false;
    options.streamIdleTimeoutEnvironment = std::move(idleSeconds);
    return options;
}

// Every event of the answer up to its end or its error, each with the seconds since the start.
// Should the answer never end, the stream is let go after `safety` so that the test reports what
// it saw rather than hanging.
struct Answer {
    QList<AgentEvent> events;
    std::optional<OpenCodeError> error;
    double seconds = 0;
};

Answer wholeAnswer(AgentEventStream &stream, std::chrono::seconds safety)
{
    Answer answer;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&stream] { stream.cancel(); });
    timer.start(safety);
    const auto started = std::chrono::steady_clock::now();
    try {
        testing::runTask([](AgentEventStream &source, QList<AgentEvent> &seen) -> QCoro::Task<> {
            while (auto event = co_await source.next())
                seen.append(*event);
        }(stream, answer.events));
    } catch (const OpenCodeError &error) {
        answer.error = error;
    } catch (const std::exception &) {
    }
    answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return answer;
}

TEST(OpenCodeRealServerTest, HealthSessionsAndTheEventStreamOfARealServer)
{
    const QString cli = testing::agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    RealServer server;
    server.start(cli, std::nullopt);
    OpenCodeClient client(server.url(), QStringLiteral("anthropic/claude-opus-4-8"), password, quietOptions());
    OpenCodeClient unauthorised(server.url(), QStringLiteral("anthropic/claude-opus-4-8"), std::nullopt, quietOptions());
    ASSERT_TRUE(server.waitUntilHealthy(client));
    EXPECT_THROW(testing::runTask(unauthorised.checkHealth()), OpenCodeError);

    const OpenCodeCreateSessionResponse session = testing::runTask(client.createSession());
    EXPECT_FALSE(session.id.isEmpty());
    EXPECT_EQ(testing::runTask(client.getSession(session.id)).id, session.id);

    // No provider is reachable here: the server takes the prompt, starts an assistant message
    // and keeps retrying; the consumer stops listening once the answer has begun.
    AgentEventStream stream = client.sendMessage(session.id, QStringLiteral("hello"));
    bool started = false;
    testing::runTask([](AgentEventStream &events, bool &sawStart) -> QCoro::Task<> {
        while (auto event = co_await events.next()) {
            if (std::holds_alternative<AgentEvents::MessageStart>(*event)) {
                sawStart = true;
                co_return;
            }
        }
    }(stream, started));
    EXPECT_TRUE(started);
    stream.cancel();
    EXPECT_TRUE(testing::processEventsUntil([&] { return client.activeStreamCount() == 0; }));
    testing::runTask(client.abortSession(session.id));
    testing::runTask(client.deleteSession(session.id));
}

// A provider nobody listens for: the server retries for a while, each attempt shown as a status
// item, then gives up; the user reads its words, not the JSON they came in.
TEST(OpenCodeRealServerTest, AnUnreachableProviderShowsItsRetriesAndEndsWithTheServersWords)
{
    const QString cli = testing::agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    RealServer server;
    server.start(cli, quint16(OpenCodeWorkspaceFiles::findFreePort()));
    OpenCodeClient client(server.url(), QStringLiteral("anthropic/claude-sonnet-4-5"), password, quietOptions());
    ASSERT_TRUE(server.waitUntilHealthy(client));
    const OpenCodeCreateSessionResponse session = testing::runTask(client.createSession());

    AgentEventStream stream = client.sendMessage(session.id, QStringLiteral("hello"));
    const Answer answer = wholeAnswer(stream, std::chrono::seconds(240));
    ASSERT_FALSE(answer.error.has_value()) << answer.error->description().toStdString();
    QStringList retries;
    for (const AgentEvent &event : answer.events)
        if (const auto *status = std::get_if<AgentEvents::Status>(&event); status && status->reason == QStringLiteral("retry"))
            retries.append(status->status);
    ASSERT_FALSE(retries.isEmpty()) << testing::described(answer.events).toStdString();
    EXPECT_TRUE(retries.first().startsWith(QStringLiteral("Retrying (attempt 1): Cannot connect to API")))
        << retries.first().toStdString();
    ASSERT_FALSE(answer.events.isEmpty());
    const auto *error = std::get_if<AgentEvents::Error>(&answer.events.last());
    ASSERT_TRUE(error) << testing::described(answer.events).toStdString();
    EXPECT_TRUE(error->message.startsWith(QStringLiteral("Cannot connect to API"))) << error->message.toStdString();
    EXPECT_FALSE(error->message.contains(QLatin1Char('{'))) << error->message.toStdString();
    testing::runTask(client.deleteSession(session.id));
}

// A provider that takes the connection and never answers: the server only sends its heartbeats,
// which must not keep the turn open; it ends with a clear error at the idle limit.
TEST(OpenCodeRealServerTest, AProviderThatNeverAnswersEndsTheTurnAtTheIdleLimitDespiteHeartbeats)
{
    const QString cli = testing::agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    // The kernel completes the connections of a listening socket by itself: nobody reads them.
    const UniqueFd silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent.get(), 16), 0);
    ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr *>(&address), &length), 0);

    RealServer server;
    server.start(cli, ntohs(address.sin_port));
    // Twice the server's heartbeat interval: without the fix the heartbeats kept the turn open.
    const double idleLimit = 25;
    OpenCodeClient client(server.url(), QStringLiteral("anthropic/claude-sonnet-4-5"), password,
                          quietOptions(QString::number(idleLimit)));
    ASSERT_TRUE(server.waitUntilHealthy(client));
    const OpenCodeCreateSessionResponse session = testing::runTask(client.createSession());

    // A second listener counts the heartbeats the server sends meanwhile.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(server.url().toString() + QStringLiteral("/global/event")));
    request.setRawHeader("Authorization", "Basic " + QByteArray("opencode:" + password.toUtf8()).toBase64());
    std::unique_ptr<QNetworkReply> watcher(network.get(request));
    int heartbeats = 0;
    QObject::connect(watcher.get(), &QIODevice::readyRead,
                     [&] { heartbeats += int(watcher->readAll().count("\"server.heartbeat\"")); });

    AgentEventStream stream = client.sendMessage(session.id, QStringLiteral("hello"));
    const Answer answer = wholeAnswer(stream, std::chrono::seconds(150));
    watcher->abort();
    ASSERT_TRUE(answer.error.has_value()) << testing::described(answer.events).toStdString();
    EXPECT_EQ(answer.error->kind(), OpenCodeError::Case::timeout);
    EXPECT_TRUE(answer.error->message().contains(QStringLiteral("no progress for 25 s"))) << answer.error->description().toStdString();
    EXPECT_GE(answer.seconds, idleLimit);
    EXPECT_LT(answer.seconds, 100) << "the heartbeats kept the turn open";
    EXPECT_GE(heartbeats, 1);
    testing::runTask(client.abortSession(session.id));
    testing::runTask(client.deleteSession(session.id));
}

} // namespace
} // namespace quorvel
