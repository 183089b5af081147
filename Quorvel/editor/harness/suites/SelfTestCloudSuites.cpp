#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/harness/doubles/ServiceFakes.h"
#include "Quorvel/editor/harness/doubles/URLProtocolMocks.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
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

// The view model over a fake sync service and a backend client whose every request fails with
// the suite's error, the workspace of `project` removed after the case.
struct CloudSyncThroughTheMock {
    std::shared_ptr<FakeCloudProjectSyncService> sync = std::make_shared<FakeCloudProjectSyncService>();
    AssetsViewDiagnosticsSupport::SavedProjectCapture saves;
    std::unique_ptr<ProjectViewModel> model;

    CloudSyncThroughTheMock()
    {
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saves.saver();
        model = std::make_unique<ProjectViewModel>(std::move(services));
        const QUrl unreachable(QStringLiteral("https://backend.quorvel.invalid"));
        auto backend = std::make_shared<BackendAPIService>(unreachable, unreachable, unreachable);
        backend->useNetworkAccess(std::unique_ptr<QNetworkAccessManager>(
            URLProtocolMock::forSuite(QStringLiteral("ProjectViewModelCloudProjectSyncTests"))));
        model->cloud().cloudProjectSyncService = sync;
        model->cloud().backendAPIService = backend;
    }

    QString lastError() const { return model->cloud().lastBackupError.value_or(QString()); }
};

} // namespace

// The view model's cloud-project sync when the backend cannot be reached: a download whose
// project file cannot be fetched makes no local project and bootstraps nothing, and a restore's
// preparation pushes its safety branch and then reports the comparison that failed; neither
// leaves an operation shown as running.
std::vector<TestCase> ProjectViewModelCloudProjectSyncTests()
{
    return {
        {QStringLiteral("testADownloadWhoseProjectFileCannotBeFetchedMakesNothing"),
         []() -> QCoro::Task<> {
             CloudSyncThroughTheMock cloud;
             CloudProjectRecord record;
             record.projectID = QStringLiteral("cloud-trip");
             record.name = QStringLiteral("CopyProject-CloudDownload");
             const bool downloaded = co_await cloud.model->cloud().downloadCloudProject(record);
             Expect::that(!downloaded, QStringLiteral("the download was reported as done"));
             Expect::that(cloud.lastError().contains(QStringLiteral("MockURLProtocol handler is not set")),
                          QStringLiteral("the download's error: ") + cloud.lastError());
             Expect::equal(cloud.sync->bootstrapBranches, QStringList(), QStringLiteral("bootstrapped branches"));
             Expect::that(!cloud.model->cloud().isRestoringBackup, QStringLiteral("the download is still shown as running"));
         }},
        {QStringLiteral("testARestorePreparationReportsTheComparisonThatFailed"),
         []() -> QCoro::Task<> {
             CloudSyncThroughTheMock cloud;
             const Project project = Project::newEmpty(QStringLiteral("CopyProject-CloudRestore"));
             removeWorkspaceAfterTheCase(project.id);
             cloud.model->setCurrentProject(project);
             const CloudRestorePreparationResult prepared =
                 co_await cloud.model->cloud().prepareCloudRestore(project.id, QStringLiteral("Trip"));
             Expect::that(prepared.kind == CloudRestorePreparationResult::Kind::failed && !prepared.context,
                          QStringLiteral("the preparation did not fail"));
             Expect::equal(cloud.sync->syncBranches.size(), qsizetype(1), QStringLiteral("safety branches pushed"));
             Expect::that(cloud.lastError().contains(QStringLiteral("MockURLProtocol handler is not set")),
                          QStringLiteral("the preparation's error: ") + cloud.lastError());
             Expect::that(cloud.model->cloud().lastBackupErrorProjectID == project.id,
                          QStringLiteral("the error names another project"));
             Expect::that(!cloud.model->cloud().isRestoringBackup, QStringLiteral("the restore is still shown as running"));
         }},
    };
}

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

             QCoro::Task<bool> pushing = model.cloud().syncProjectToCloud(project.id, QStringLiteral("Trip"), QStringLiteral("main"));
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
