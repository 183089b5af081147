#include "shared/runtimes/WorkspacePythonVenv.h"

#include "platform/foundation/AtomicFile.h"
#include "shared/runtimes/WorkspacePythonEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <future>

using namespace quorvel;
using namespace quorvel::WorkspacePython;

namespace {

// A managed runtime made from the system interpreter, as onboarding lays it out: a copied
// python3 and a link to the system's library folder, so the copy finds its standard library.
class WorkspacePythonVenvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString system = QFileInfo(QStringLiteral("/usr/bin/python3")).canonicalFilePath();
        const QString version = QFileInfo(system).fileName(); // python3.11
        runtimeRoot = scratch.filePath(QStringLiteral("runtimes/python"));
        ASSERT_TRUE(QDir().mkpath(runtimeRoot + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(runtimeRoot + QStringLiteral("/lib")));
        ASSERT_TRUE(QFile::copy(system, runtimeRoot + QStringLiteral("/bin/python3")));
        ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib/") + version, runtimeRoot + QStringLiteral("/lib/") + version));
        options.sharedExecutable = runtimeRoot + QStringLiteral("/bin/python3");
        workspace = scratch.filePath(QStringLiteral("Library One"));
        ASSERT_TRUE(QDir().mkpath(workspace));
    }

    QString markerPath() const { return workspaceVenvDirectory(workspace) + QStringLiteral("/.quorvel_python_version"); }

    quorvel::testing::ScratchDir scratch;
    QString runtimeRoot;
    QString workspace;
    VenvCreationOptions options;
};

TEST_F(WorkspacePythonVenvTest, ConcurrentCreationsMakeOneEnvironmentAndAStaleOneIsRebuilt)
{
    auto first = std::async(std::launch::async, [&] { return createWorkspacePythonVenv(workspace, options); });
    auto second = std::async(std::launch::async, [&] { return createWorkspacePythonVenv(workspace, options); });
    const bool createdFirst = first.get();
    const bool createdSecond = second.get();
    EXPECT_NE(createdFirst, createdSecond);
    EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    const QString bin = workspaceVenvBinDirectory(workspace);
    EXPECT_EQ(QFileInfo(bin + QStringLiteral("/python")).symLinkTarget(),
              QFileInfo(bin + QStringLiteral("/python3")).absoluteFilePath());
    EXPECT_FALSE(createWorkspacePythonVenv(workspace, options));

    // An older marker makes the environment stale: it is removed and built again.
    QFile stray(workspaceVenvDirectory(workspace) + QStringLiteral("/stray.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    AtomicFile::write(markerPath(), QByteArray("workspace-venv-older-generation\n"));
    EXPECT_FALSE(isWorkspacePythonVenvReady(workspace));
    EXPECT_TRUE(createWorkspacePythonVenv(workspace, options));
    EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    EXPECT_FALSE(QFileInfo::exists(stray.fileName()));
}

TEST_F(WorkspacePythonVenvTest, NothingIsLeftBehindOrBuiltOutsideTheWorkspace)
{
    {
        SCOPED_TRACE("missing shared runtime");
        VenvCreationOptions missing = options;
        missing.sharedExecutable = scratch.filePath(QStringLiteral("nowhere/bin/python3"));
        try {
            createWorkspacePythonVenv(workspace, missing);
            FAIL();
        } catch (const VenvProvisionError &error) {
            EXPECT_EQ(error.kind(), VenvProvisionError::Kind::baseRuntimeMissing);
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Shared managed Python runtime is not available at ")));
        }
        EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/.quorvel")));
    }
    {
        SCOPED_TRACE("a .quorvel link planted out of the workspace is replaced, never built through");
        const QString outside = scratch.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(outside));
        ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/.quorvel")));
        EXPECT_TRUE(createWorkspacePythonVenv(workspace, options));
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_FALSE(QFileInfo(workspace + QStringLiteral("/.quorvel")).isSymLink());
        EXPECT_TRUE(isWorkspacePythonVenvReady(workspace));
    }
}

TEST_F(WorkspacePythonVenvTest, ValidationComparesResolvedPathsAndReportsThemUnresolved)
{
    const QString python = options.sharedExecutable;
    EXPECT_NO_THROW(validateWorkspacePythonVenv(python, runtimeRoot, runtimeRoot, QStringLiteral("shared runtime")));
    // The same prefix reached through a link still passes.
    const QString alias = scratch.filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(runtimeRoot, alias));
    EXPECT_NO_THROW(validateWorkspacePythonVenv(python, alias, std::nullopt, QStringLiteral("shared runtime")));
    try {
        validateWorkspacePythonVenv(python, workspace, std::nullopt, QStringLiteral("shared runtime"));
        FAIL();
    } catch (const VenvProvisionError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("shared runtime validation reported prefix ") + runtimeRoot
                                           + QStringLiteral(", expected ") + workspace);
    }
}

} // namespace
