/*
 * Gives suites a project manager and view model services that work without a backend, along with
 * test pictures, cleanup and waiting. Both service builders share one asset cache that lives as
 * long as the process. A suite makes the manager, passes it to offlineServices(), and registers
 * each project's removal while its case is running. Removal and waitForRehydration() both wait for
 * the manager's background writes, since files may still be changing after a call has returned.
 */
#include "Quorvel/editor/harness/diagnostics/ProjectViewModelSuiteSupport.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/runner/TestContext.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "shared/config/AppDataPaths.h"

#include <QDir>
#include <QImage>

namespace quorvel::ProjectViewModelSuiteSupport {

namespace {

// Asset cache lookups answered from memory, never by the backend. A face check or a load may
// outlive its case, so the cache lives as long as the process.
AssetCacheService &offlineAssetCache()
{
    static AssetCacheService *const cache = new AssetCacheService(std::nullopt);
    return *cache;
}

} // namespace

std::shared_ptr<ProjectManagerService> makeProjectManager()
{
    ProjectManagerService::Dependencies dependencies;
    dependencies.assetPipeline = std::make_shared<MediaAssetIngestionPipeline>();
    dependencies.assetCache = &offlineAssetCache();
    dependencies.bootstrapPythonEnvironment = [](const QString &) {};
    return std::make_shared<ProjectManagerService>(std::move(dependencies));
}

ProjectViewModel::Services offlineServices(std::shared_ptr<ProjectManagerService> manager)
{
    ProjectViewModel::Services services;
    services.projectManager = std::move(manager);
    // The deleter does nothing because the cache is shared and not owned here; a normal shared_ptr
    // would delete it with its last copy, while the manager and face checks still refer to it.
    services.assetCacheService = std::shared_ptr<AssetCacheService>(&offlineAssetCache(), [](AssetCacheService *) {});
    services.facePresenceService = std::make_shared<AssetFacePresenceService>(offlineAssetCache());
    return services;
}

void removeProjectAfterTheCase(const QUuid &projectID)
{
    TestContext::current().addTearDown([projectID]() -> QCoro::Task<> {
        // Pending writes are waited for before the folders go, as a late write could put files
        // back after the removal.
        ProjectManagerService::waitForBackgroundWrites(std::chrono::seconds(10));
        // The id is fresh to the case, so nothing else lies at these paths; what a crashed run
        // leaves is found by the draft name's test prefix.
        QDir(AppDataPaths::workspaceDirectory(projectID)).removeRecursively();
        QDir(AppDataPaths::internalAssetsDirectory(projectID)).removeRecursively();
        co_return;
    });
}

QUrl writePicture(const QString &path, QColor color)
{
    QImage picture(QSize(96, 64), QImage::Format_RGB32);
    picture.fill(color);
    picture.save(path, "PNG");
    return QUrl::fromLocalFile(path);
}

AssetModel writeWorkspaceImage(const QUuid &projectID, const QString &name, QColor color)
{
    const QString folder = AppDataPaths::assetsDirectory(projectID) + QStringLiteral("/image");
    // QImage::save() does not create folders, so the path is made first; mkpath() also succeeds
    // when it already exists.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    writePicture(path, color);
    AssetModel fields;
    // Each call makes a new key, so using one name twice gives two records for the same file,
    // which then holds the second colour.
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = AssetModelType::image;
    fields.importMethod = AssetModel::ImportMethod::filePicker;
    fields.humanReadableFileName = name;
    return AssetModel::make(fields);
}

QCoro::Task<bool> waitForRehydration(const ProjectViewModel &model, int timeoutMs)
{
    // The condition refers to the model, so the model must stay alive until this task ends.
    QCoro::Task<bool> waiting = AssetsViewDiagnosticsSupport::HostedAssetsViewHarness::waitUntil(
        [&model] { return !model.assets().rehydration().rehydratedAssetLifecycleTaskToken(); }, timeoutMs);
    const bool ended = co_await std::move(waiting);
    // The writes are waited for only once the resume has ended, and with a limit of their own: by
    // default the answer can take up to about 20 + 10 seconds.
    co_return ended && ProjectManagerService::waitForBackgroundWrites(std::chrono::seconds(10));
}

} // namespace quorvel::ProjectViewModelSuiteSupport
