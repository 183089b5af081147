#pragma once

// The real background agent, started with its socket in a scratch folder and waited for by
// each test, and the smoke call that starts its own tool API on a new workspace.

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/xpc/XpcConnection.h"
#include "tests/final-cut-agent/workspace/WorkspaceTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include <sys/prctl.h>

namespace quorvel::testing {

// Waits, on the event loop, until the file exists or the process ends, as long as a real
// program is given to start.
bool waitForFile(const QString &path, QProcess &process)
{
    const auto giveUp = std::chrono::steady_clock::now() + startupWait();
    while (!QFileInfo::exists(path) && std::chrono::steady_clock::now() < giveUp) {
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
        : socketFolder(sockets.filePath("xpc"))
        , socket(socketFolder + "/com.quorvellabs.QuorvelApp.FinalCutAgent.sock")
        , clientSide("QUORVEL_XPC_DIR", socketFolder.toLocal8Bit())
    {
    }

    void SetUp() override
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORVEL_XPC_DIR", socketFolder);
        agent.setProcessEnvironment(environment);
        agent.setProcessChannelMode(readsLog ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
        // A test program that ends abruptly takes its agent with it, instead of leaving it serving.
        agent.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        agent.start(program(), arguments());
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

    // The agent program this fixture starts, and its arguments.
    virtual QString program() const { return agentExecutablePath(); }
    virtual QStringList arguments() const { return {}; }

    std::shared_ptr<XpcConnection> connect(const XpcInterface &protocol)
    {
        auto connection = XpcConnection::connectToService(QString::fromLatin1(finalCutAgentMachServiceName));
        connection->setRemoteObjectInterface(protocol);
        connection->resume();
        return connection;
    }

    // A new workspace, and the smoke call that starts the agent's own tool API on it and names
    // its port and secret. The tool API is held as long as the agent allows (it stops with the
    // agent at the test's end): a held time that ran out mid-test would close the connections it
    // was still answering, as a test on a loaded core under the sanitizers can take minutes.
    void startToolAPI(QString &workspace, quint16 &port, QByteArray &secretLine)
    {
        workspace = QuorvelFinalCutWorkspaceService::finalCutWorkspacesRoot() + "/ws-"
            + QUuid::createUuid().toString(QUuid::WithoutBraces);
        makeWorkspace(workspace);
        auto broker = connect(brokerXPCProtocol());
        const QByteArray start =
            QStringLiteral(R"({"jobID":"smoke","workspacePath":"%1","holdSeconds":600})").arg(workspace).toUtf8();
        const XpcReply reply =
            runTask(broker->callAsync("startLocalAPISmokeWithRequestData:withReply:", {start}));
        broker->invalidate();
        ASSERT_TRUE(reply.succeeded());
        const auto smoke = coding::decodeJson<QuorvelFinalCutLocalAPISmokeReply>(std::get<QByteArray>(reply.arguments.at(0)));
        ASSERT_TRUE(smoke.success) << smoke.message.value_or(QString()).toStdString();
        port = quint16(QUrl(smoke.localAPI.value_or(QString())).port());
        secretLine = "X-Quorvel-Secret: " + smoke.localSecret.value_or(QString()).toUtf8();
    }

    // Whether the test reads the agent's log (its standard error) instead of passing it on.
    bool readsLog = false;
    ScratchDir scratch;
    const SocketDir sockets;
    const QString socketFolder;
    const QString socket;
    const ScopedEnvironment clientSide;
    QProcess agent;
};


} // namespace quorvel::testing
