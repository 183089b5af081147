#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "shared/config/AppDataPaths.h"

#include <QDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// The workspace folder of a project this suite made up goes again after the case; the id is
// fresh, so nothing else can lie there.
void removeWorkspaceAfterTheCase(const QUuid &projectID)
{
    TestContext::current().addTearDown([projectID]() -> QCoro::Task<> {
        QDir(AppDataPaths::workspaceDirectory(projectID)).removeRecursively();
        co_return;
    });
}

} // namespace

// The view model's cloud sync over a fake sync service: what a push leaves in the workspace and
// what a failed restore reports.
std::vector<TestCase> ProjectViewModelCloudSyncTests()
{
    return {
        {QStringLiteral("testPushSavesThenLinksTheWorkspaceToItsCloudCopy"),
         []() -> QCoro::Task<> {
             AssetsViewDiagnosticsSupport::SavedProjectCapture saves;
             const auto sync = std::make_shared<FakeCloudProjectSyncService>();
             sync->syncCloudProjectID = QStringLiteral("cloud-7f3a");
             ProjectViewModel::Services services;
             services.saveWorkspaceTruth = saves.saver();
             ProjectViewModel model(std::move(services));
             model.cloud().cloudProjectSyncService = sync;
             const Project project = Project::newEmpty(QStringLiteral("CopyProject-CloudPush"));
             removeWorkspaceAfterTheCase(project.id);
             model.setCurrentProject(project);

             QCoro::Task<bool> pushing = model.syncProjectToCloud(project.id, QStringLiteral("Trip"), QStringLiteral("main"));
             const bool pushed = co_await std::move(pushing);

             Expect::that(pushed, QStringLiteral("the push was reported as failed: ")
                                      + model.cloud().lastBackupError.value_or(QString()));
             Expect::equal(sync->syncBranches, QStringList{QStringLiteral("main")}, QStringLiteral("pushed branches"));
             Expect::that(saves.count >= 1, QStringLiteral("the project was not saved before the push"));
             Expect::that(!model.cloud().isCreatingBackup, QStringLiteral("the push is still shown as running"));
             const QString workspace = AppDataPaths::workspaceDirectory(project.id);
             Expect::equal(CloudSyncEngine::readCloudProjectID(workspace).value_or(QString()), QStringLiteral("cloud-7f3a"),
                           QStringLiteral("cloud project written into the workspace"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
