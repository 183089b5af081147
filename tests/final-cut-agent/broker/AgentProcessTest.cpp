#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/final-cut-agent/workspace/WorkspaceTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

using namespace quorvel;

namespace {

// Waits, on the event loop, until the file exists or the process ends.
bool waitForFile(const QString &path, QProcess &process)
{
    for (int attempt = 0; attempt < 200 && !QFileInfo::exists(path); ++attempt) {
        if (process.state() == QProcess::NotRunning)
            return false;
        process.waitForFinished(25);
    }
    return QFileInfo::exists(path);
}

// The real agent with its socket in a scratch folder, started and waited for by each test.
class RunningAgent : public ::testing::Test {
protected:
    RunningAgent()
        : socketFolder(scratch.filePath("xpc"))
        , socket(socketFolder + "/com.quorvellabs.QuorvelApp.FinalCutAgent.sock")
        , clientSide("QUORVEL_XPC_DIR", socketFolder.toLocal8Bit())
    {
    }

    void SetUp() override
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORVEL_XPC_DIR", socketFolder);
        agent.setProcessEnvironment(environment);
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.start(quorvel::testing::agentExecutablePath(), {});
        ASSERT_TRUE(agent.waitForStarted());
        ASSERT_TRUE(waitForFile(socket, agent)) << "the agent did not open its socket";
    }

    void TearDown() override
    {
        if (agent.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(agent.processId()), SIGTERM);
        ASSERT_TRUE(agent.waitForFinished(10000));
        EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(agent.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(socket));
    }

    std::shared_ptr<XpcConnection> connect(const XpcInterface &protocol)
    {
        auto connection = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
        connection->setRemoteObjectInterface(protocol);
        connection->resume();
        return connection;
    }

    quorvel::testing::ScratchDir scratch;
    const QString socketFolder;
    const QString socket;
    const quorvel::testing::ScopedEnvironment clientSide;
    QProcess agent;
};

TEST_F(RunningAgent, TheRealAgentAnswersItsHealthCallAndStopsCleanly)
{
    auto ping = connect(brokerHealthProtocol());
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    EXPECT_EQ(std::get<QByteArray>(reply.arguments.at(0)), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));
}

TEST_F(RunningAgent, ANestedBodyIsRefusedAndTheRealAgentStaysUp)
{
    const QString workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + "/ws-"
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    quorvel::testing::makeWorkspace(workspace);

    // The smoke call starts the agent's own tool API on the workspace and names its port and secret.
    auto broker = connect(brokerXPCProtocol());
    const QByteArray start = QStringLiteral(R"({"jobID":"deep","workspacePath":"%1","holdSeconds":60})").arg(workspace).toUtf8();
    const XpcReply reply = quorvel::testing::runTask(broker->callAsync("startLocalAPISmokeWithRequestData:withReply:", {start}));
    broker->invalidate();
    ASSERT_TRUE(reply.succeeded());
    const auto smoke = coding::decodeJson<QuorvelFinalCutLocalAPISmokeReply>(std::get<QByteArray>(reply.arguments.at(0)));
    ASSERT_TRUE(smoke.success) << smoke.message.value_or(QString()).toStdString();
    const auto port = quint16(QUrl(smoke.localAPI.value_or(QString())).port());
    const QByteArray secretLine = "X-Quorvel-Secret: " + smoke.localSecret.value_or(QString()).toUtf8();

    // 40 KB of nested arrays: copied or written back whole, it would overflow the agent's stack.
    const QByteArray deep = QByteArray(20000, '[') + QByteArray(20000, ']');
    for (const char *route : {"/debug/echo", "/final-cut/xml/validate"}) {
        SCOPED_TRACE(route);
        const auto answer = quorvel::testing::request(port, "POST", route, {secretLine}, deep);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, R"({"error":"Request body is nested deeper than 128 levels."})");
    }
    EXPECT_EQ(quorvel::testing::request(port, "GET", "/health", {}).status, 200);
    EXPECT_EQ(agent.state(), QProcess::Running);
    QDir(workspace).removeRecursively();
}

TEST(AgentProcess, ASelfTestFlagRunsOnlyThatTest)
{
    QProcess agent;
    agent.start(quorvel::testing::agentExecutablePath(), {"--fcp-selftest-intents", "/tmp/w", "--commandpost-runtime-selftest"});
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_TRUE(agent.readAllStandardOutput().startsWith("COMMANDPOST RUNTIME SELFTEST PASS\n"));

    agent.start(quorvel::testing::agentExecutablePath(), {"--fcp-selftest-library", "/tmp/w", "/tmp/l.fcpbundle"});
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitCode(), 0);
}

} // namespace
