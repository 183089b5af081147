#include "Quorvel/editor/ui/assets-panel/PhotosPickerExport.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>

namespace quorvel::PhotosPickerExport {

namespace {

void logExportLine(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), QStringLiteral("AddAssetsButton.cpp"));
}

// What a fallback import that exported nothing reports.
class PhotosImportError final : public UserFacingError {
public:
    PhotosImportError() : UserFacingError(QStringLiteral("We couldn't load the selected photos.")) {}
    bool descriptionIsUserFacing() const override { return true; }
};

// Runs inside the view model's own upload task, which ends before the view model goes.
QCoro::Task<> runFallbackImport(ProjectViewModel *model, QList<Item> items, CancellationToken cancellation)
{
    using Flow = AssetUploadPipeline::UploadFlow;
    const QString status = QStringLiteral("Importing ") + QString::number(items.size()) + QStringLiteral(" asset(s)\u2026");
    UploadProgressTracker &tracker = model->globalUploadProgress();
    const QUuid session =
        tracker.beginSession(UploadProgressTracker::SessionKind::userInitiated, status, UploadProgressTracker::Phase::exportPhase);
    model->setUploadNotification(UploadNotificationState{status, model->uploadNotificationStatuses({}), false, false});

    QStringList files;
    try {
        QCoro::Task<QStringList> exporting = exportPickerItemsToTemporaryFiles(
            std::move(items), [&tracker, session](double fraction) { tracker.updateStep1Progress(std::clamp(fraction, 0.0, 1.0), session); },
            cancellation);
        files = co_await std::move(exporting);
    } catch (...) {
        model->failUserAssetUpload(std::current_exception(), session, Flow::user, cancellation);
        throw;
    }
    if (files.isEmpty()) {
        const auto missing = std::make_exception_ptr(PhotosImportError());
        model->failUserAssetUpload(missing, session, Flow::user, cancellation);
        std::rethrow_exception(missing);
    }
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    QList<AssetModel> admitted;
    try {
        QCoro::Task<QList<AssetModel>> admitting = model->admitAssetsFromURLs(
            urls, AssetModel::ImportMethod::photoLibrary, {}, session, {0.0, 1.0}, std::nullopt, Flow::user, cancellation);
        admitted = co_await std::move(admitting);
    } catch (...) {
        removeTemporaryFiles(files);
        throw;
    }
    removeTemporaryFiles(files);
    QCoro::Task<QList<AssetModel>> lifecycle =
        model->runAssetLifecycleStateMachine(std::move(admitted), {}, session, Flow::user, true, cancellation);
    co_await std::move(lifecycle);
}

} // namespace

void handlePhotosPickerFallback(const std::shared_ptr<ProjectViewModel> &projectViewModel, QList<Item> items)
{
    ProjectViewModel *model = projectViewModel.get();
    model->startUserInitiatedUploadOperation(QStringLiteral("photos_fallback"),
                                             [model, items = std::move(items)](CancellationToken cancellation) {
                                                 return runFallbackImport(model, items, std::move(cancellation));
                                             });
}

QString temporaryExportURL(const QString &contentType)
{
    QString extension = QMimeDatabase().mimeTypeForName(contentType).preferredSuffix();
    if (extension.isEmpty())
        extension = QStringLiteral("dat");
    return Paths::privateTemporaryRoot() + QStringLiteral("/imported_") + QString::number(QDateTime::currentMSecsSinceEpoch())
           + QLatin1Char('_') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension;
}

QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<Item> items, std::function<void(double)> progress,
                                                           CancellationToken cancellation)
{
    QStringList written;
    const qsizetype count = items.size();
    try {
        for (qsizetype index = 0; index < count; ++index) {
            cancellation.throwIfCancelled();
            const Item &item = items[index];
            QByteArray data;
            std::optional<QString> failure;
            try {
                // A cancelled upload stops waiting for the library's load at once.
                QCoro::Task<QByteArray> loading = unlessCancelled(item.loadData(), cancellation);
                data = co_await std::move(loading);
            } catch (const CancelledError &) {
                throw;
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            cancellation.throwIfCancelled();
            if (!failure && data.isEmpty())
                continue;
            if (!failure) {
                try {
                    const QString file =
                        temporaryExportURL(item.supportedContentTypes.value(0, QStringLiteral("application/octet-stream")));
                    AtomicFile::write(file, data, AtomicFile::secretMode);
                    written.append(file);
                } catch (...) {
                    failure = errorText(std::current_exception());
                }
            }
            if (failure)
                logExportLine(QStringLiteral("[AddAssetsButton] Failed to export picker item ")
                              + item.itemIdentifier.value_or(QStringLiteral("unknown")) + QStringLiteral(": ") + *failure);
            if (progress && count > 0)
                progress(double(index + 1) / double(count));
        }
    } catch (const CancelledError &) {
        // Nothing exported is left behind by an export that did not finish.
        removeTemporaryFiles(written);
        throw;
    }
    co_return written;
}

void removeTemporaryFiles(const QStringList &files)
{
    for (const QString &file : files) {
        QFile handle(file);
        if (!handle.remove())
            logExportLine(QStringLiteral("[AddAssetsButton] Failed to remove temporary file ") + QFileInfo(file).fileName()
                          + QStringLiteral(": ") + handle.errorString());
    }
}

} // namespace quorvel::PhotosPickerExport
