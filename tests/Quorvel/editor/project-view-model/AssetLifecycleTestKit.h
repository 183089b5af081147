#pragma once

#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingService.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/Quorvel/editor/services/upload/UploadTestSupport.h"

namespace quorvel::testing {

// A view model over the real pipeline: the upload service resolving cloud copies named after
// their content, the asset cache and preprocessing over the loopback backend fake, and the upload
// tests' data root of each test's own with its project open.
class AssetLifecycleFixture : public UploadFixture {
protected:
    void SetUp() override
    {
        UploadFixture::SetUp();
        backend.setResponder(preprocessingAnswer);
        const QUrl base(backend.baseURL());
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        services.projectManager = projectManager;
        configure(services);
        services.uploadService = GCSFileUploadService::create(
            base, std::make_shared<FIFOPermitLimiter>(24), [this](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
                uploadedKeys.append(request.uploadKey);
                if (uploadGate) {
                    const OneShot<> gate = *uploadGate;
                    co_await gate.wait();
                    ++uploadsReleased;
                }
                if (const auto hold = uploadHolds.constFind(request.uploadKey); hold != uploadHolds.cend()) {
                    const OneShot<> held = *hold;
                    co_await held.wait();
                }
                if (failUploads || failingUploadKeys.contains(request.uploadKey))
                    throw std::runtime_error("storage unavailable");
                co_return testing::storedCopyOf(request.uploadKey);
            });
        // Videos are analysed on this side, chunk by chunk, through the backend's describe route.
        auto describe = std::make_shared<VideoChunkDescribeClient>(base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        services.preprocessingService = std::make_shared<AssetPreprocessingService>(
            std::make_shared<BackendAPIService>(base, base, base),
            std::make_shared<ClientVideoPreprocessingOrchestrator>(
                ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(describe)));
        services.assetCacheService = std::make_shared<AssetCacheService>(base);
        // Face answers stay on this machine: a detection may outlive the test, so its cache (memo
        // only, no backend) lives as long as the process.
        static AssetCacheService *const localFaceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*localFaceCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        openProject.id = project;
        model->setCurrentProject(openProject);
    }
    void TearDown() override
    {
        model.reset();
        // A save's thumbnail is drawn in the background into this test's folders; it ends first.
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
        UploadFixture::TearDown();
    }
    // What a test adds to the view model's services before it is made.
    virtual void configure(ProjectViewModel::Services &) {}

    QList<AssetModel> projectAssets() const
    {
        return model->project() ? model->project()->draft.timeline.assets : QList<AssetModel>{};
    }
    UploadProgressTracker &tracker() const { return model->assets().globalUploadProgress(); }

    FakeMediaBackend backend;
    ScriptedSaver saver;
    // The real project manager; workspaces get no Python environment here.
    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
    QStringList uploadedKeys;
    bool failUploads = false;
    QSet<QString> failingUploadKeys; // content MD5s whose upload fails
    std::optional<OneShot<>> uploadGate; // when set, every upload waits for it
    QHash<QString, OneShot<>> uploadHolds; // content MD5s whose upload waits until its hold is resumed
    int uploadsReleased = 0;
    Project openProject = Project::newEmpty(QStringLiteral("Assets")); // opened with the fixture's id
    std::shared_ptr<ProjectViewModel> model;
};

} // namespace quorvel::testing
