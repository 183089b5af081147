/*
 * Imports picker items by way of temporary files, as one operation started on the view model.
 * handlePhotosPickerFallback hands the items to a coroutine that opens a progress session, exports
 * the items, admits the files as assets, deletes the files and then runs the asset lifecycle. The
 * same session id and cancellation token go through all these steps. The exporting and deleting
 * are delegated to PhotosPickerItemExport, with handlers added here that log each failure.
 */
#include "Quorvel/editor/ui/assets-panel/PhotosPickerExport.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/UserFacingError.h"

#include <QFileInfo>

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
    bool descriptionIsUserFacing() const override { return false; }
};

// Runs inside the view model's own upload task, which ends before the view model goes.
QCoro::Task<> runFallbackImport(ProjectViewModel *model, QList<Item> items, CancellationToken cancellation)
{
    using Flow = AssetUploadPipeline::UploadFlow;
    // The count must be read here, since items is moved into the export below. Three items give
    // "Importing 3 asset(s)…".
    const QString status = QStringLiteral("Importing ") + QString::number(items.size()) + QStringLiteral(" asset(s)\u2026");
    UploadProgressTracker &tracker = model->assets().globalUploadProgress();
    const QUuid session =
        tracker.beginSession(UploadProgressTracker::SessionKind::userInitiated, status, UploadProgressTracker::Phase::exportPhase);
    AssetUploadNotifications &notifications = model->assets().uploadNotifications();
    notifications.setUploadNotification(UploadNotificationState{status, notifications.uploadNotificationStatuses({}), false, false});

    QStringList files;
    try {
        // The callback keeps a reference to the tracker, which has to outlive the export, and its
        // own copy of the session id. Fractions are clamped so that the tracker only gets values
        // from 0 to 1.
        QCoro::Task<QStringList> exporting = exportPickerItemsToTemporaryFiles(
            std::move(items), [&tracker, session](double fraction) { tracker.updateStep1Progress(std::clamp(fraction, 0.0, 1.0), session); },
            cancellation);
        files = co_await std::move(exporting);
    } catch (...) {
        // The failure is recorded against this session first, then rethrown so that the
        // surrounding operation ends as failed too.
        model->assets().uploadNotifications().failUserAssetUpload(std::current_exception(), session, Flow::user, cancellation);
        throw;
    }
    // Items that fail to export are only logged, so a run in which all of them failed returns
    // normally with no files. It is turned into an error here, and one exception object serves for
    // both the report and the throw.
    if (files.isEmpty()) {
        const auto missing = std::make_exception_ptr(PhotosImportError());
        model->assets().uploadNotifications().failUserAssetUpload(missing, session, Flow::user, cancellation);
        std::rethrow_exception(missing);
    }
    QStringList names;
    for (const QString &file : files)
        names.append(QFileInfo(file).fileName());
    // Logs bare file names, not their full paths.
    logDebugLine(QStringLiteral("[UserAssetUpload][AddAssetsButton] PhotosPicker FALLBACK exported temp files=")
                 + QString::number(files.size()) + QStringLiteral(" [") + names.join(QStringLiteral(", ")) + QLatin1Char(']'));
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    QList<AssetModel> admitted;
    try {
        QCoro::Task<QList<AssetModel>> admitting = model->assets().admitAssetsFromURLs(
            urls, AssetModel::ImportMethod::photoLibrary, {}, session, {0.0, 1.0}, std::nullopt, Flow::user, cancellation);
        admitted = co_await std::move(admitting);
    } catch (...) {
        // A failed or cancelled admission skips the removal below, so the files are deleted here
        // before the error goes on.
        removeTemporaryFiles(files);
        throw;
    }
    // Done before the lifecycle starts, so nothing that fails later can leave the files behind.
    // The lifecycle gets the admitted models, not these paths.
    removeTemporaryFiles(files);
    QCoro::Task<QList<AssetModel>> lifecycle =
        model->assets().runAssetLifecycleStateMachine(std::move(admitted), {}, session, Flow::user, true, cancellation);
    co_await std::move(lifecycle);
}

} // namespace

void handlePhotosPickerFallback(const std::shared_ptr<ProjectViewModel> &projectViewModel, QList<Item> items)
{
    // The closure holds a plain pointer, so the running import does not keep the view model alive.
    // This relies on the view model outliving its own upload task, as stated above
    // runFallbackImport.
    ProjectViewModel *model = projectViewModel.get();
    model->imports().startUserInitiatedUploadOperation(QStringLiteral("photos_fallback"),
                                             [model, items = std::move(items)](CancellationToken cancellation) {
                                                 // runFallbackImport takes the items and the token by
                                                 // value, so its coroutine frame owns them and does
                                                 // not depend on this closure staying alive.
                                                 return runFallbackImport(model, items, std::move(cancellation));
                                             });
}

QCoro::Task<QStringList> exportPickerItemsToTemporaryFiles(QList<Item> items, std::function<void(double)> progress,
                                                           CancellationToken cancellation)
{
    PhotosPickerItemExport::Report report;
    report.progress = std::move(progress);
    // Captures nothing, so it can be called long after this function has returned the task.
    report.failedItem = [](const QString &identifier, const QString &reason) {
        logExportLine(QStringLiteral("[AddAssetsButton] Failed to export picker item ") + identifier + QStringLiteral(": ") + reason);
    };
    return PhotosPickerItemExport::exportItems(std::move(items), std::move(report), std::move(cancellation));
}

void logDebugLine(const QString &line)
{
    if (FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::assets, false))
        logExportLine(line);
}

void removeTemporaryFiles(const QStringList &files)
{
    PhotosPickerItemExport::removeFiles(files, [](const QString &fileName, const QString &reason) {
        logExportLine(QStringLiteral("[AddAssetsButton] Failed to remove temporary file ") + fileName + QStringLiteral(": ") + reason);
    });
}

} // namespace quorvel::PhotosPickerExport
