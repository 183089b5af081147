/*
 * Checks two actions of the manager: deleting a workspace folder, which must refuse any path that
 * is not exactly a folder of the workspaces root, and looking up the broker's registration without
 * holding up the caller. The first works on real folders and links; the second replaces the
 * service status and the command through the fixture's registrar context.
 */
#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/ManagerActions.h"
#include "tests/Quorvel/companion/finalcut/RegistrarFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

TEST(ManagerActionsTest, DeletesOnlyCanonicalFoldersInsideTheWorkspacesRoot)
{
    ScratchDir outside;
    const QString root = FinalCutPaths::workspacesRoot();
    const QString workspace = root + "/Trip-0badf00d";
    QDir().mkpath(workspace + "/_library");
    writeBytes(outside.filePath("keep.txt"), "user file");
    QFile::link(outside.path(), workspace + "/_library/link");
    QFile::link(outside.path(), root + "/Linked-12345678");

    struct Case {
        const char *name;
        QString path;
    };
    // The climbing path passes through the workspace but resolves to the root itself. The one with
    // two slashes does name the workspace, and is refused for its spelling alone.
    const Case refused[] = {
        {"the root itself", root},
        {"outside", outside.path()},
        {"climbing out", root + "/../" + QFileInfo(root).fileName() + "/Trip-0badf00d/.."},
        {"relative", "Trip-0badf00d"},
        {"a link to elsewhere", root + "/Linked-12345678"},
        {"not canonical", root + "//Trip-0badf00d"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(deleteWorkspaceDirectory(c.path));
    }
    // Checked before the real deletion, since a refusal must also leave the folder untouched.
    EXPECT_TRUE(QFileInfo::exists(workspace));
    EXPECT_TRUE(deleteWorkspaceDirectory(workspace));
    EXPECT_FALSE(QFileInfo::exists(workspace));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt"))) << "a link inside is removed, not followed";
    QFile::remove(root + "/Linked-12345678");
}

TEST_F(RegistrarFixture, RegistrationLookupRunsOffTheCallersThreadUnderADeadline)
{
    RegistrarContext slow = context();
    slow.serviceStatus = [] { return AgentServiceStatus::notRegistered; };
    // The command takes 600 ms against a deadline of 100 ms, so the answer comes from the deadline
    // and not from code 113.
    slow.runCommand = [](const QString &, const QStringList &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return CommandResult{113, {}, "Could not find service"};
    };
    install(slow);
    const auto late = runTask(registrationDetailOffMainThread(std::chrono::milliseconds(100)));
    // A check that ran out of time reports an unresolved registration, not a missing one, although
    // the status said notRegistered.
    EXPECT_EQ(late.state, BrokerRegistrationState::registeredButUnresolved);
    EXPECT_EQ(late.detail, "The registration check did not finish in time");

    RegistrarContext quick = context();
    quick.serviceStatus = [] { return AgentServiceStatus::requiresApproval; };
    install(quick);
    EXPECT_EQ(runTask(registrationDetailOffMainThread(std::chrono::seconds(5))).state, BrokerRegistrationState::requiresApproval);
}
