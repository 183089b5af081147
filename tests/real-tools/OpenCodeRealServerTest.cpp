// The client against the real OpenCode server, when scripts/deps has installed npm's opencode-ai
// into the checkout's tools folder. Without it the test is skipped; the fakes cover every case in
// the other suites.
#include "AgentTools.h"

#include "shared/opencode/OpenCodeClient.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace quorvel {
namespace {

TEST(OpenCodeRealServerTest, HealthSessionsAndTheEventStreamOfARealServer)
{
    const QString cli = testing::agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    testing::ScratchDir workspace;
    const int port = OpenCodeWorkspaceFiles::findFreePort();
    SpawnOptions options;
    options.program = cli;
    options.arguments = {QStringLiteral("serve"), QStringLiteral("--port"), QString::number(port), QStringLiteral("--hostname"),
                         QStringLiteral("127.0.0.1")};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENCODE_SERVER_PASSWORD"), QStringLiteral("test-password"));
    options.environment = environment;
    options.workingDirectory = workspace.path();
    options.standardOutput = StdioMode::null;
    options.standardError = StdioMode::null;
    auto server = ChildProcess::spawn(options);

    OpenCodeClient::Options quiet;
    quiet.writesLog = false;
    OpenCodeClient client(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("anthropic/claude-opus-4-8"),
                          QStringLiteral("test-password"), quiet);
    OpenCodeClient unauthorised(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("anthropic/claude-opus-4-8"),
                                std::nullopt, quiet);
    const bool healthy = testing::processEventsUntil(
        [&] {
            try {
                return testing::runTask(client.checkHealth());
            } catch (const OpenCodeError &) {
                return false;
            }
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(healthy);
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
    server->terminateTree(std::chrono::seconds(2));
}

} // namespace
} // namespace quorvel
