// The OpenCode manager against the real OpenCode server, when scripts/deps has installed npm's
// opencode-ai into the checkout's tools folder: launch with a password, health wait, session,
// event stream, a prompt no provider can answer, session deletion and stop.
#include "AgentTools.h"

#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/shared/opencode/OpenCodeManagerTestSupport.h"

#include "platform/process/ProcessTable.h"
#include "shared/opencode/OpenCodeClient.h"
#include "tests/testkit/FileContents.h"

#include <QProcess>
#include <QTimer>

#include <csignal>

namespace quorvel::testing {
namespace {

// Finds the installed OpenCode instead of the packaged runtime and, when asked, leaves the
// server without any provider; everything else is the manager's.
class RealBinaryManager : public OpenCodeManager {
public:
    using OpenCodeManager::OpenCodeManager;
    QString binary;
    bool withoutProviders = false;

protected:
    QCoro::Task<QString> findLaunchBinary() override { co_return binary; }
    QCoro::Task<> writeOpenCodeConfig(const QString &workspace, const OpenCodeLaunchConfiguration &configuration) override
    {
        co_await OpenCodeManager::writeOpenCodeConfig(workspace, configuration);
        if (!withoutProviders)
            co_return;
        const QString path = workspace + QStringLiteral("/opencode.json");
        nlohmann::json config = nlohmann::json::parse(fileBytes(path).toStdString());
        config["enabled_providers"] = nlohmann::json::array();
        config["provider"] = nlohmann::json::object();
        writeText(path, QByteArray::fromStdString(config.dump()));
    }
};

bool processIsGone(pid_t pid)
{
    const auto entry = ProcessTable::entry(pid);
    return !entry || entry->isZombie();
}

// Whether a SIGKILL waits for the process: it ends as soon as the kernel lets it (a thread in
// an uninterruptible wait, a write to a crowded disk, ends once that wait does).
bool killIsPending(pid_t pid)
{
    const QByteArray status = fileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("SigPnd:") && !line.startsWith("ShdPnd:"))
            continue;
        bool ok = false;
        const qulonglong pending = line.mid(7).trimmed().toULongLong(&ok, 16);
        if (ok && (pending & (1ULL << (SIGKILL - 1))) != 0)
            return true;
    }
    return false;
}

// The events of one answer up to its error or its end. Should the server keep the answer open
// instead of failing it, the stream is let go after a long while so that the test reports what it
// saw rather than hanging.
QList<AgentEvent> answerEvents(AgentEventStream &stream)
{
    QList<AgentEvent> events;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&stream] { stream.cancel(); });
    safety.start(std::chrono::seconds(120));
    try {
        runTask([](AgentEventStream &source, QList<AgentEvent> &seen) -> QCoro::Task<> {
            while (auto event = co_await source.next()) {
                seen.append(*event);
                if (std::holds_alternative<AgentEvents::Error>(*event))
                    co_return;
            }
        }(stream, events));
    } catch (const std::exception &) {
    }
    return events;
}

using OpenCodeManagerRealServerTest = OpenCodeManagerFixture;

// The real OpenCode at `cli`, with no provider, its server on `port`.
std::unique_ptr<RealBinaryManager> realManager(const QString &cli, quint16 port)
{
    auto real = std::make_unique<RealBinaryManager>(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("qvk_test-product-key"),
                                                    QStringLiteral("anthropic/claude-sonnet-4"), std::nullopt, port, std::nullopt);
    real->binary = cli;
    real->withoutProviders = true;
    // A loaded machine starts the real server slowly: the test environment's start-up wait,
    // not the product's health wait.
    OpenCodeManager::Timing timing = real->timing();
    timing.healthCheckTimeout = testing::startupWait();
    real->setTiming(timing);
    return real;
}

TEST_F(OpenCodeManagerRealServerTest, LaunchesTheRealServerAndReportsAPromptWithoutAProvider)
{
    const QString cli = agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    auto real = realManager(cli, 48123);
    runTask(real->start(workspace, std::nullopt));
    EXPECT_TRUE(real->isRunning());
    ASSERT_TRUE(real->currentSessionId());
    const QString sessionId = *real->currentSessionId();
    const auto session = runTask(real->sessionInfo(sessionId));
    ASSERT_TRUE(session);
    EXPECT_EQ(QDir::cleanPath(session->directory), QDir::cleanPath(workspace));

    AgentEventStream stream = real->sendMessage(QStringLiteral("hello"), sessionId);
    const QList<AgentEvent> events = answerEvents(stream);
    ASSERT_FALSE(events.isEmpty());
    const auto *error = std::get_if<AgentEvents::Error>(&events.last());
    ASSERT_TRUE(error) << described(events).toStdString();
    // The server's "session.error" carries its words under "error"."data"."message": the user
    // reads them, never the JSON around them.
    EXPECT_TRUE(error->message.startsWith(QStringLiteral("Model not found: anthropic/claude-sonnet-4")))
        << error->message.toStdString();
    EXPECT_FALSE(error->message.contains(QLatin1Char('{'))) << error->message.toStdString();
    stream.cancel();

    runTask(real->deleteSession(sessionId));
    EXPECT_FALSE(runTask(real->sessionInfo(sessionId)));
    const pid_t pid = real->inFlightProcessPID();
    runTask(real->stop());
    EXPECT_TRUE(processIsGone(pid));
    // The server's password never reaches the manager's log.
    const QByteArray log = managerLog();
    EXPECT_FALSE(log.isEmpty());
    EXPECT_FALSE(log.contains("qvk_test-product-key"));
}

// A background agent killed outright takes its OpenCode server along instead of leaving it
// serving a workspace nobody drives any more. The test runs itself again in a process of its own
// (QUORVEL_TEST_SERVER_PID_FILE set) that starts the server, tells its process id in that file
// and waits to be killed.
TEST_F(OpenCodeManagerRealServerTest, ARealServerEndsWithTheProcessThatStartedItWhenThatIsKilled)
{
    const QString cli = agentToolPath(QStringLiteral("opencode"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the OpenCode command line is not installed (scripts/deps installs it)";
    if (const QString told = qEnvironmentVariable("QUORVEL_TEST_SERVER_PID_FILE"); !told.isEmpty()) {
        auto real = realManager(cli, 48124);
        runTask(real->start(workspace, std::nullopt));
        writeText(told + QStringLiteral(".part"), QByteArray::number(real->inFlightProcessPID()));
        ASSERT_TRUE(QFile::rename(told + QStringLiteral(".part"), told));
        processEventsUntil([] { return false; }, std::chrono::hours(1));
        return;
    }
    const QString pidFile = scratch.filePath(QStringLiteral("server.pid"));
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_TEST_SERVER_PID_FILE"), pidFile);
    // What the holder's own scratch folders leave behind when it is killed goes with ours.
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    holder.setProcessEnvironment(environment);
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=OpenCodeManagerRealServerTest.ARealServerEndsWithTheProcessThatStartedItWhenThatIsKilled")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(pidFile) || holder.state() == QProcess::NotRunning; },
                                   2 * testing::startupWait()));
    ASSERT_TRUE(QFile::exists(pidFile)) << holder.readAll().toStdString();
    const pid_t server = pid_t(fileBytes(pidFile).toInt());
    ASSERT_GT(server, 0);
    ASSERT_FALSE(processIsGone(server));

    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(30000));
    // Ended by the starter's guard, the server is gone or about to be however loaded the machine;
    // one left running would serve on for the hour its starter waited.
    EXPECT_TRUE(eventually([&] { return processIsGone(server) || killIsPending(server); }, testing::startupWait()))
        << "the server outlived its starter";
    if (!processIsGone(server))
        ::kill(server, SIGKILL);
}

} // namespace
} // namespace quorvel::testing
