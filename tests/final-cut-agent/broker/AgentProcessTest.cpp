#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>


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

TEST(AgentProcess, TheRealAgentAnswersItsHealthCallAndStopsCleanly)
{
    quorvel::testing::ScratchDir scratch;
    const QString socketFolder = scratch.filePath("xpc");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORVEL_XPC_DIR", socketFolder);
    const quorvel::testing::ScopedEnvironment clientSide("QUORVEL_XPC_DIR", socketFolder.toLocal8Bit());

    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent.start(quorvel::testing::agentExecutablePath(), {});
    ASSERT_TRUE(agent.waitForStarted());
    const QString socket = socketFolder + "/com.quorvellabs.QuorvelApp.FinalCutAgent.sock";
    ASSERT_TRUE(waitForFile(socket, agent)) << "the agent did not open its socket";

    auto ping = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
    ping->setRemoteObjectInterface(brokerHealthProtocol());
    ping->resume();
    const XpcReply reply = quorvel::testing::runTask(ping->callAsync("healthWithReply:", {}));
    ping->invalidate();
    ASSERT_TRUE(reply.succeeded()) << reply.error->description().toStdString();
    EXPECT_EQ(std::get<QByteArray>(reply.arguments.at(0)), QByteArray(R"({"ok":true,"accessibilityTrusted":false})"));

    ::kill(pid_t(agent.processId()), SIGTERM);
    ASSERT_TRUE(agent.waitForFinished(10000));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(socket));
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
