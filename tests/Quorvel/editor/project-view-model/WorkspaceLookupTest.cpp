#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/services/asset-ingest/WorkspaceAssetWatcher.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::testing::runTask;

namespace {

// A data root of the test's own holding one saved project whose workspace has no "assets" folder
// (as a workspace another device synced down has), and the record of an older project whose
// workspace was never made.
class WorkspaceLookupTest : public ::testing::Test {
protected:
    QTemporaryDir dataHome;
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    std::shared_ptr<ProjectManagerService> manager;
    Project saved;
    QUuid recordOnly = QUuid::createUuid();

    void SetUp() override
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        manager = std::make_shared<ProjectManagerService>(ProjectManagerService::Dependencies{
            std::make_shared<MediaAssetIngestionPipeline>(), nullptr, [](const QString &) {}});
        saved = runTask(manager->saveWorkspaceTruth(Project::newEmpty(QStringLiteral("Looked at"))));
        ASSERT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        ASSERT_TRUE(QDir(workspaceOf(saved.id) + QStringLiteral("/assets")).removeRecursively());
        QFile record(dataRoot() + QStringLiteral("/Projects/") + uuidText(recordOnly) + QStringLiteral(".json"));
        ASSERT_TRUE(QDir().mkpath(dataRoot() + QStringLiteral("/Projects")));
        ASSERT_TRUE(record.open(QIODevice::WriteOnly));
        record.write("{}");
    }
    void TearDown() override
    {
        EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(30s));
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    static QString dataRoot() { return PlatformPaths::quorvelSupportDirectory(); }
    static QString workspaceOf(const QUuid &id) { return dataRoot() + QStringLiteral("/Workspaces/") + uuidText(id); }

    // Every folder and file below the data root, as paths relative to it; the thumbnail cache,
    // which a listing may draw, is left out.
    static QStringList tree()
    {
        EXPECT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
        QStringList paths;
        QDirIterator walk(dataRoot(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QString relative = QDir(dataRoot()).relativeFilePath(walk.next());
            if (!relative.startsWith(QLatin1String("InternalAssets")))
                paths.append(relative);
        }
        paths.sort();
        return paths;
    }
};

TEST_F(WorkspaceLookupTest, ListingAndLookingUpProjectsLeaveTheFilesAsTheyWere)
{
    const QStringList before = tree();
    ASSERT_TRUE(before.contains(QStringLiteral("Workspaces/") + uuidText(saved.id) + QStringLiteral("/.current_spec.yaml")));

    // The picker's listing: the saved project is listed, the record without a workspace is shown
    // damaged, and neither gains a folder.
    const ProjectManagerService::PickerListing listing = runTask(manager->loadPickerListing());
    ASSERT_EQ(listing.projects.size(), 1);
    EXPECT_EQ(listing.projects.first().id, saved.id);
    ASSERT_EQ(listing.damaged.size(), 1);
    EXPECT_EQ(listing.damaged.first().id, recordOnly);
    EXPECT_EQ(tree(), before);

    // The open project's workspace removed from disk meanwhile: asking where it is, listing and
    // scanning its media make nothing.
    ProjectViewModel::Services services;
    services.projectManager = manager;
    const auto model = std::make_shared<ProjectViewModel>(std::move(services));
    runTask(model->loading().loadProject(saved.id));
    ASSERT_TRUE(model->project());
    ASSERT_TRUE(ProjectManagerService::waitForBackgroundWrites(30s));
    ASSERT_TRUE(QDir(workspaceOf(saved.id)).removeRecursively());
    const QStringList removed = tree();
    EXPECT_EQ(model->currentProjectWorkspaceURL(), workspaceOf(saved.id));
    (void)runTask(manager->loadPickerListing());
    runTask(model->opening().workspaceAssetWatcher().scanNow());
    EXPECT_EQ(tree(), removed);
    EXPECT_FALSE(QFileInfo::exists(workspaceOf(saved.id)));

    // A writer that took the looked-up folder makes it for what it writes.
    runTask(model->writeAssetManifestSnapshot());
    EXPECT_TRUE(QFileInfo(workspaceOf(saved.id) + QStringLiteral("/ASSET_MANIFEST.md")).isFile());

    runTask(model->loading().clearCurrentProject());
}

} // namespace
