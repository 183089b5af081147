// The real background agent program, ended by a signal while the real Claude Code or OpenCode
// runs a shell tool for a turn the panel sent: nothing the agent started goes on in the workspace,
// neither the agent's command line or server nor the command it was running.
#include "PanelRoadFixture.h"

#include "platform/finalcut/SampleLibrary.h"
#include "shared/broker-protocol/BrokerXpcProtocols.h"

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

namespace quorvel::testing {
namespace {

struct EndedCase {
    const char *name;
    QString backend;
    QString modelID;
    QString shellTool;
    int signal;
};

class PanelRoadAgentEndedRealAgentTest : public PanelRoadFixture {
protected:
    void SetUp() override
    {
        // The panel's calls reach the real agent's socket in a folder of this test's own.
        setVariable("QUORVEL_XPC_DIR", sockets.path());
        PanelRoadFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The agent program exports through its own QuorvelCLI, which reads a real library with
        // the Final Cut stand-in.
        QDir(library).removeRecursively();
        SampleLibrary::build(library, SampleLibraryOptions{});
        setVariable("FCP_APP_PATH", binaryDir() + QStringLiteral("/standin/Final Cut Pro.app"));
    }

    void TearDown() override
    {
        if (agent.state() != QProcess::NotRunning) {
            ::kill(pid_t(agent.processId()), SIGKILL);
            agent.waitForFinished(10000);
        }
        PanelRoadFixture::TearDown();
    }

    // The real agent program, with this test's environment (its home, backend and tools).
    void startAgent()
    {
        agent.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The socket a killed agent left behind is no sign of the next one.
        const QString socket = sockets.filePath(QLatin1String(finalCutAgentMachServiceName) + QStringLiteral(".sock"));
        QFile::remove(socket);
        agent.start(agentExecutablePath(), {});
        ASSERT_TRUE(agent.waitForStarted());
        ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(socket) || agent.state() == QProcess::NotRunning; },
                                       startupWait()));
        ASSERT_TRUE(QFileInfo::exists(socket)) << "the agent did not open its socket";
        serviceName = QLatin1String(finalCutAgentMachServiceName);
    }

    const SocketDir sockets;
    QProcess agent;
};

TEST_F(PanelRoadAgentEndedRealAgentTest, NothingItStartedOutlivesIt)
{
    const EndedCase cases[] = {
        {"OpenCode, the agent killed", QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("bash"), SIGKILL},
        {"OpenCode, the agent terminated", QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("bash"), SIGTERM},
        {"Claude Code, the agent killed", QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"), QStringLiteral("Bash"), SIGKILL},
        {"Claude Code, the agent terminated", QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"), QStringLiteral("Bash"), SIGTERM},
    };
    for (const EndedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startAgent());
        const QUuid thread = createThread(c.backend, c.modelID);
        const QString marker = standardizedWorkspacePath(workspacePath) + QStringLiteral("/tool-started");
        QFile::remove(marker);
        model.script({Reply::tool(c.shellTool, {{"command", "touch tool-started && sleep 97"}, {"description", "Wait a while"}}),
                      Reply::answered(QStringLiteral("Waited."))});
        const std::unique_ptr<PanelCall> call = startPrompt(thread, QStringLiteral("Wait a while"), QUuid::createUuid());
        ASSERT_TRUE(runUntil([&] { return QFile::exists(marker); })) << "the tool never ran";
        ASSERT_FALSE(processesInWorkspace().isEmpty());

        ::kill(pid_t(agent.processId()), c.signal);
        ASSERT_TRUE(processEventsUntil([&] { return agent.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
        EXPECT_TRUE(processEventsUntil([&] { return processesInWorkspace().isEmpty(); }, std::chrono::seconds(10)))
            << processesInWorkspace().join(u'\n').toStdString();
        for (const QString &left : processesInWorkspace())
            ::kill(left.section(u':', 0, 0).toInt(), SIGKILL);
    }
}

} // namespace
} // namespace quorvel::testing
