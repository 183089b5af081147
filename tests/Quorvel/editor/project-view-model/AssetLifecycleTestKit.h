#pragma once

#include "ProjectViewModelTestKit.h"

#include "Quorvel/editor/asset-ingest/AssetPreprocessingService.h"
#include "Quorvel/editor/backend/AssetCacheService.h"
#include "Quorvel/editor/backend/AssetFacePresenceService.h"
#include "Quorvel/editor/backend/BackendAPIService.h"
#include "Quorvel/editor/backend/GCSFileUploadService.h"
#include "Quorvel/editor/progress/UploadProgressTracker.h"
#include "shared/config/AppDataPaths.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "tests/fakes/FakeMediaBackend.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A view model over the real pipeline: the upload service resolving cloud copies named after
// their content, the asset cache and preprocessing over the loopback backend fake, and a data
// root of each test's own with one open project.
class AssetLifecycleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        LoggingService::resetForTesting();
        backend.setResponder([](const FakeMediaBackend::Request &request, int) -> std::optional<FakeMediaBackend::Reply> {
            if (request.path != QStringLiteral("/assets/preprocess"))
                return std::nullopt;
            const QJsonObject asset = QJsonDocument::fromJson(request.body)[QStringLiteral("attached_assets")][0].toObject();
            const QJsonObject answer{
                {QStringLiteral("name"), asset[QStringLiteral("human_readable_file_name")].toString(QStringLiteral("asset"))},
                {QStringLiteral("type"), QStringLiteral("image")},
                {QStringLiteral("mimetype"), QStringLiteral("image/png")},
                {QStringLiteral("source"), QStringLiteral("backend")},
                {QStringLiteral("summary"), QStringLiteral("A coloured square.")},
                {QStringLiteral("summary_success"), true},
                {QStringLiteral("assetKey"), asset[QStringLiteral("assetKey")]}};
            return FakeMediaBackend::json(
                200, QJsonDocument(QJsonObject{{QStringLiteral("assets"), QJsonArray{answer}}}).toJson(QJsonDocument::Compact));
        });
        const QUrl base(backend.baseURL());
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        services.uploadService = GCSFileUploadService::create(
            base, std::make_shared<FIFOPermitLimiter>(24), [this](CloudUploadRequest request) -> QCoro::Task<CloudUploadResolvedMedia> {
                uploadedKeys.append(request.uploadKey);
                if (failUploads)
                    throw std::runtime_error("storage unavailable");
                CloudUploadResolvedMedia media;
                media.sourceContentMD5 = request.uploadKey;
                media.gcsURI = QStringLiteral("gs://bucket/") + request.uploadKey;
                media.mimeType = QStringLiteral("image/png");
                media.variantKey = QStringLiteral("original");
                co_return media;
            });
        // Videos are analysed on this side, chunk by chunk, through the backend's describe route.
        auto describe = std::make_shared<VideoChunkDescribeClient>(base, [] { return std::optional<QString>(QStringLiteral("tok")); });
        services.preprocessingService = std::make_shared<AssetPreprocessingService>(
            std::make_shared<BackendAPIService>(base, base, base),
            std::make_shared<ClientVideoPreprocessingOrchestrator>(
                ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(describe)));
        cache = std::make_shared<AssetCacheService>(base);
        services.assetCacheService = cache;
        // Face answers stay on this machine: a detection may outlive the test, so its cache (memo
        // only, no backend) lives as long as the process.
        static AssetCacheService *const localFaceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*localFaceCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
    }
    void TearDown() override
    {
        model.reset();
        LoggingService::drain();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        LoggingService::resetForTesting();
    }

    QString image(const QString &name, QSize size = QSize(40, 20), QColor color = Qt::red)
    {
        const QString path = sources.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        EXPECT_TRUE(picture.save(path));
        return path;
    }
    QList<AssetModel> projectAssets() const
    {
        return model->project() ? model->project()->draft.timeline.assets : QList<AssetModel>{};
    }
    UploadProgressTracker &tracker() const { return model->globalUploadProgress(); }

    FakeMediaBackend backend;
    std::shared_ptr<AssetCacheService> cache;
    ScriptedSaver saver;
    QStringList uploadedKeys;
    bool failUploads = false;
    Project project = Project::newEmpty(QStringLiteral("Assets"));
    std::shared_ptr<ProjectViewModel> model;
    ScratchDir sources;

private:
    ScratchDir m_dataHome;
    QByteArray m_savedDataHome;
};

} // namespace quorvel::testing
