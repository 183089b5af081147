/*
 * Checks which workspace paths, thread ids and project names the workspace service accepts, and
 * which error it raises for the others. The path tests pass an explicit root, and a small helper
 * turns the thrown error into a value that can be compared. The last test runs a whole bootstrap
 * and reads the project name from the metadata it returns.
 */
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"

#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "tests/final-cut-agent/workspace/WorkspaceTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::ScratchDir;
using Service = QuorvelFinalCutWorkspaceService;

namespace {

// Returns the error that resolving throws. If nothing is thrown, the test is already marked as
// failed, and the returned missing-path error only satisfies the return type.
WorkspaceError resolveError(const std::optional<QString> &path, const QString &root)
{
    try {
        Service::resolveWorkspaceURL(path, root);
    } catch (const WorkspaceError &error) {
        return error;
    }
    ADD_FAILURE() << "resolved " << path.value_or(QString()).toStdString();
    return WorkspaceError::missingWorkspacePath();
}

} // namespace

TEST(WorkspaceBootstrap, WorkspacePathsMustLieBelowTheWorkspacesRoot)
{
    ScratchDir scratch;
    const QString root = scratch.filePath(QStringLiteral("FinalCutWorkspaces"));
    // The root must exist on disk, because a link is created inside it further down.
    QDir().mkpath(root);
    // The default root follows the data folder, which the test kit isolates.
    EXPECT_TRUE(Service::finalCutWorkspacesRoot().startsWith(PlatformPaths::dataHome()));
    EXPECT_EQ(resolveError(quorvel::testing::sourceDir(), Service::finalCutWorkspacesRoot()).errorCase(),
              WorkspaceError::Case::invalidWorkspacePath);
    // Neither "Trip" nor "w" exists here, so a path may be resolved before its folder is created.
    EXPECT_EQ(Service::resolveWorkspaceURL(root + QStringLiteral("//Trip/./w"), root), root + QStringLiteral("/Trip/w"));

    EXPECT_EQ(resolveError(std::nullopt, root), WorkspaceError::missingWorkspacePath());
    EXPECT_EQ(resolveError(QStringLiteral("  \n"), root), WorkspaceError::missingWorkspacePath());
    // The root itself is refused too, and "/../elsewhere" starts with the root's text but ends up
    // beside it. The error carries the path as it was given, so "~" is not expanded in it.
    for (const QString &outside : {QStringLiteral("/"), QStringLiteral("/.."), QStringLiteral("~"), QStringLiteral("~/project"),
                                   root, root + QStringLiteral("/../elsewhere")}) {
        SCOPED_TRACE(outside.toStdString());
        EXPECT_EQ(resolveError(outside, root), WorkspaceError::invalidWorkspacePath(outside));
    }
    // A link inside the root that leads out of it does not make a workspace.
    ASSERT_TRUE(QFile::link(scratch.path(), root + QStringLiteral("/escape")));
    // As text this path lies below the root, so comparing prefixes alone would accept it; the link
    // has to be followed.
    EXPECT_EQ(resolveError(root + QStringLiteral("/escape/w"), root).errorCase(), WorkspaceError::Case::invalidWorkspacePath);
}

TEST(WorkspaceBootstrap, TildeExpandsToTheHomeFolder)
{
    const QString home = PlatformPaths::homeDirectory();
    EXPECT_EQ(Service::resolveWorkspaceURL(QStringLiteral("~/Spaces/one"), home + QStringLiteral("/Spaces")),
              home + QStringLiteral("/Spaces/one"));
}

TEST(WorkspaceBootstrap, ThreadIDsAreUUIDs)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(Service::parseThreadID(QStringLiteral("/w"), uuidText(id)), id);
    EXPECT_EQ(Service::parseThreadID(QStringLiteral("/w"), uuidTextLowercase(id)), id);
    // QUuid itself parses the form in braces, so the refusal of the last entry has to come from a
    // stricter check in the service.
    for (const QString &bad : {QStringLiteral("../../etc"), QStringLiteral("thread-1"), QString(), QLatin1Char('{') + uuidText(id) + QLatin1Char('}')}) {
        SCOPED_TRACE(bad.toStdString());
        try {
            Service::parseThreadID(QStringLiteral("/w"), bad);
            ADD_FAILURE() << "accepted";
        } catch (const WorkspaceError &error) {
            EXPECT_EQ(error.errorCase(), WorkspaceError::Case::invalidWorkspacePath);
        }
    }
}

TEST(WorkspaceBootstrap, ABlankProjectNameCountsAsNoneAndAGivenOneIsTrimmed)
{
    const QString library = QStringLiteral(R"(<fcpxml version="1.14"><library><event name="E">
        <project name="Only"><sequence format="r1"><spine/></sequence></project></event></library></fcpxml>)");
    WorkspaceBootstrapHost host;
    host.contextKind = QStringLiteral("project");
    host.projectName = QStringLiteral("   ");
    ScratchDir blank;
    // With a blank name in project context, the library's single project supplies the name.
    EXPECT_EQ(Service::bootstrapWorkspace(blank.path(), library, host, {}).host.projectName, QStringLiteral("Only"));

    host.projectName = QStringLiteral("  Named \n");
    ScratchDir named;
    // The library holds no project called "Named", yet the given name is kept and not replaced by
    // "Only".
    EXPECT_EQ(Service::bootstrapWorkspace(named.path(), library, host, {}).host.projectName, QStringLiteral("Named"));

    host.projectName = QStringLiteral(" ");
    // In library context a blank name stays absent, even though the library has just one project
    // that could fill it.
    host.contextKind = QStringLiteral("library");
    ScratchDir libraryScope;
    EXPECT_EQ(Service::bootstrapWorkspace(libraryScope.path(), library, host, {}).host.projectName, std::nullopt);
}
