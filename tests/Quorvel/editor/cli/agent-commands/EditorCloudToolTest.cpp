// The OpenCode tool lakefs_control as OpenCode runs it (its shared core from this build's
// resources), through QuorvelCLI's "cloud" command, against the cloud sync engine's fakes: the
// loopback backend answering the cloud-project endpoints and the fake lakectl.

#include "AgentCommandsTestSupport.h"

#include "shared/config/SharedQuorvelAuthSnapshot.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "tests/Quorvel/editor/services/cloudsync/CloudSyncTestKit.h"

namespace quorvel {
namespace {

using namespace testing;

// Gives each test its own fake cloud, workspace and environment. The signed-in session is the
// exception: it lives in a file at a path the fixture does not choose, which is why it is written
// and removed separately.
class EditorCloudToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resolves symbolic links, behind which a temporary folder may lie. The result is empty
        // for a path that does not exist, so the folder must be there already.
        workspace = QFileInfo(folder.path()).canonicalFilePath();
        fillCloudTestWorkspace(workspace);
        // Ties the workspace to a cloud project. The agent's command names no repository, yet the
        // test expects the one it ends up on to be "repo-1".
        writeCloudTestFile(workspace + QStringLiteral("/.cloud_project"), "proj-1\n");
        // Has to come before the inserts: toolEnvironment() removes the resources and workspace
        // variables that are set again below.
        env = toolEnvironment();
        env.insert(QStringLiteral("QUORVEL_APP_RESOURCES_DIR"), cloud.resources.path());
        env.insert(QStringLiteral("QUORVEL_BACKEND_BASE_URL"), cloud.backend.baseURL() + u'/');
        env.insert(QStringLiteral("QUORVEL_WORKSPACE_PATH"), workspace);
    }
    // The session a test signed in ends with it: the next test starts with nobody signed in.
    void TearDown() override { QFile::remove(SharedQuorvelAuthStorage::snapshotPath()); }

    // Left out of SetUp so that a test can first make a call with nobody signed in.
    static void signIn()
    {
        SharedQuorvelAuthSnapshot snapshot;
        snapshot.userId = QStringLiteral("user-1");
        snapshot.email = QStringLiteral("editor@example.com");
        // The same token the test later searches for in the tool's output.
        snapshot.accessToken = FakeCloud::token;
        snapshot.refreshToken = QStringLiteral("refresh");
        SharedQuorvelAuthStorage::writePrivateFile(snapshot.encoded(), SharedQuorvelAuthStorage::snapshotPath());
    }

    // One OpenCode call of the tool: the text it returns, or the text of the error it throws.
    ToolRun call(const QString &command)
    {
        // With "node -e" the extra arguments start at process.argv[1]: here the path of utils.js,
        // then the command, then the workspace. A rejected promise puts its message on standard
        // output and sets exitCode instead of calling exit(), which lets pending output drain
        // first.
        const QString script = QStringLiteral(
            "const core = require(process.argv[1]);"
            "core.runForOpenCode('lakefs_control', {command: process.argv[2]}, {sessionID: 's1', worktree: process.argv[3]})"
            ".then((text) => { process.stdout.write(text); }, (error) => { process.stdout.write(error.message); process.exitCode = 1; });");
        const QString program = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QStringList arguments{QStringLiteral("-e"), script, builtResources() + QStringLiteral("/OpenCodeTools/utils.js"), command,
                                    workspace};
        // A local copy for the capture below; capturing the member would capture this and read env
        // from the other thread.
        const QProcessEnvironment environment = env;
        auto running = std::async(std::launch::async, [=] {
            // No working directory is given: the tool learns the workspace from the worktree
            // argument and the environment.
            auto child = ChildProcess::spawn({.program = program, .arguments = arguments, .environment = environment});
            const auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(3));
            const auto status = child->waitForExit(std::chrono::seconds(10));
            return ToolRun{status && status->isExit() ? status->code : -1, output.standardOutput, output.standardError};
        });
        // Turning the event loop lets fakes on this thread answer the child. The child's limits,
        // 180 and 10 seconds, fit into these 200.
        processEventsUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(200));
        return running.get();
    }

    FakeCloud cloud;
    ScratchDir folder;
    QString workspace;
    QProcessEnvironment env;
};

TEST_F(EditorCloudToolTest, ACommandRunsOnTheProjectsRepositoryAndBlockedOnesAreRefused)
{
    const ToolRun unsigned_ = call(QStringLiteral("branch list"));
    EXPECT_EQ(unsigned_.status, 1);
    EXPECT_EQ(unsigned_.error(), QStringLiteral("Sign in to Quorvel to use the cloud commands.")) << unsigned_.output.toStdString();

    signIn();
    const ToolRun listed = call(QStringLiteral("branch list"));
    ASSERT_EQ(listed.status, 0) << listed.output.toStdString() << listed.errors.toStdString();
    const nlohmann::json result = listed.json();
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["operation"], "cloud_lakectl");
    EXPECT_EQ(result["lakefs_repo"], FakeCloud::repository.toStdString());
    ASSERT_FALSE(cloud.lakectlCalls().isEmpty());
    // A recorded call is its arguments joined by tabs, so this expects "branch", "list" and the
    // repository's address as three separate arguments.
    EXPECT_EQ(cloud.lakectlCalls().last(), QStringList({"branch", "list", "lakefs://repo-1"}).join(u'\t'));
    EXPECT_FALSE(listed.output.contains(FakeCloud::token.toUtf8())) << "the token never reaches the agent";

    struct Case {
        const char *name;
        const char *command;
        const char *error;
    };
    // The user is signed in by now, so these refusals come from the command itself and not from a
    // missing session.
    const QList<Case> refusals{
        {"a blocked verb", "auth users list", "unsupported cloud command 'auth users list'"},
        {"a protected branch", "branch protect add main", "unsupported cloud command 'branch protect add main'"},
    };
    // Taken after the accepted command, whose calls are therefore part of the baseline.
    const qsizetype calls = cloud.lakectlCalls().size();
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        const ToolRun refused = call(QString::fromLatin1(c.command));
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(refused.error().contains(QString::fromLatin1(c.error))) << refused.output.toStdString();
    }
    EXPECT_EQ(cloud.lakectlCalls().size(), calls) << "a refused command never runs lakectl";
}

} // namespace
} // namespace quorvel
