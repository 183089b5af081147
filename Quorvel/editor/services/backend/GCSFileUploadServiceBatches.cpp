// The batch and project entry points of the upload service, built on startUploadIfNeeded().

#include "Quorvel/editor/services/backend/GCSFileUploadService.h"

#include "Quorvel/editor/services/backend/UploadEvents.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/workspace/Project.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/stat.h>

namespace quorvel {

namespace {

void info(const QString &message)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("GCSFileUploadService"), message);
}

QString twoDecimals(double value)
{
    return formatFixed(value, 2);
}

void logOrder(const QString &heading, const QList<AssetModel> &assets)
{
    info(heading);
    for (qsizetype i = 0; i < assets.size(); ++i) {
        info(QStringLiteral("  [%1] %2 - %3")
                 .arg(i)
                 .arg(assets[i].assetVarName.value_or(assets[i].displayFileName()),
                      assets[i].assetKey.toString(QUuid::WithoutBraces).toUpper()));
    }
}

// The input asset with the resolved cloud URI and MIME type, keeping its runtime fields.
AssetModel refreshed(const AssetModel &input, const CloudUploadResolvedMedia &media)
{
    AssetModel fields = input;
    fields.gcsUri = media.gcsURI;
    fields.mimeType = media.mimeType;
    return AssetModel::make(fields).merged(input);
}

} // namespace

QCoro::Task<QList<AssetModel>> GCSFileUploadService::awaitUris(QList<AssetModel> assets,
                                                               std::function<void(double)> progressHandler)
{
    if (assets.isEmpty())
        co_return {};
    using FeatureFlags::Developer::Logging::Category;
    const bool debug = FeatureFlags::Developer::isDebugLoggingEnabled(Category::network, false);
    QElapsedTimer elapsed;
    elapsed.start();
    int needingUpload = 0;
    double totalMB = 0;
    for (const AssetModel &asset : assets) {
        if (hasCloudCopy(asset))
            continue;
        ++needingUpload;
        struct stat status {};
        if (::stat(QFile::encodeName(asset.filePath()).constData(), &status) == 0) {
            totalMB += double(status.st_size) / 1048576.0;
        } else {
            LoggingService::warn(QStringLiteral("GCSUpload"), QStringLiteral("Failed to get file attributes for %1: %2")
                                                                  .arg(asset.filePath(), QString::fromLocal8Bit(std::strerror(errno))));
        }
    }
    info(QStringLiteral("[TIMING] awaitUris START | total_assets=%1 | needing_upload=%2 | total_size=%3 MB")
             .arg(assets.size())
             .arg(needingUpload)
             .arg(twoDecimals(totalMB)));
    if (debug)
        logOrder(QStringLiteral("[GCSFileUploadService.awaitUris] DEBUG: Input assets order:"), assets);

    // Registered one after the other, in input order, so new shared uploads take their turns so.
    QList<std::optional<UploadTask>> uploads;
    for (const AssetModel &asset : assets) {
        if (hasCloudCopy(asset)) {
            uploads.append(std::nullopt);
            continue;
        }
        UploadTask task = co_await startUploadIfNeeded(asset);
        uploads.append(task);
    }
    QList<AssetModel> result;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        if (!uploads[i]) {
            result.append(assets[i]);
        } else {
            CloudUploadResolvedMedia media;
            try {
                media = co_await uploads[i]->result();
            } catch (...) {
                forgetActiveUpload(assets[i].assetKey);
                throw;
            }
            result.append(refreshed(assets[i], media));
        }
        if (progressHandler)
            progressHandler(double(i + 1) / double(assets.size()));
        if (uploads[i] && debug) {
            info(QStringLiteral("[GCSFileUploadService.awaitUris] ✅ Asset %1 uploaded: %2")
                     .arg(assets[i].assetKey.toString(QUuid::WithoutBraces).toUpper(), result.last().gcsUri.value_or(QString())));
        }
    }
    if (debug)
        logOrder(QStringLiteral("[GCSFileUploadService.awaitUris] DEBUG: Output assets order:"), result);
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    info(QStringLiteral("[TIMING] awaitUris END | total_time=%1s | avg_per_asset=%2s | overall_speed=%3 MB/s")
             .arg(twoDecimals(seconds), twoDecimals(needingUpload > 0 ? seconds / needingUpload : 0.0),
                  twoDecimals(seconds > 0 ? totalMB / seconds : 0.0)));
    co_return result;
}

void GCSFileUploadService::startUploadsIfNeeded(const QList<AssetModel> &assets)
{
    for (const AssetModel &asset : assets) {
        if (hasCloudCopy(asset))
            continue;
        m_tasks.start([this, asset] { return startInBackground(asset); });
    }
}

QCoro::Task<> GCSFileUploadService::startInBackground(AssetModel asset)
{
    try {
        QCoro::Task<UploadTask> starting = startUploadIfNeeded(asset);
        co_await std::move(starting);
    } catch (const CancelledError &) {
        throw; // the service went away: nothing to report
    } catch (...) {
        UploadEvents::post(asset.fileURL, QStringLiteral("failure"), std::nullopt, errorText(std::current_exception()));
    }
}

void GCSFileUploadService::startUploadsForCurrentProject()
{
    std::weak_ptr<GCSFileUploadService> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            const auto service = weak.lock();
            if (!service || !service->m_currentProject)
                return;
            const std::optional<Project> project = service->m_currentProject();
            if (!project)
                return;
            QList<AssetModel> assets;
            QSet<QUuid> seen;
            for (const QList<AssetModel> &group : {project->internalAssets, project->draft.timeline.assets}) {
                for (const AssetModel &asset : group) {
                    if (!seen.contains(asset.assetKey)) {
                        seen.insert(asset.assetKey);
                        assets.append(asset);
                    }
                }
            }
            service->startUploadsIfNeeded(assets);
        },
        Qt::QueuedConnection);
}

} // namespace quorvel
