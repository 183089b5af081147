/*
 * Builds the values that the corner's upload and export notifications show, without keeping any
 * state between calls. makeUploadNotificationState() joins the text, the asset rows and the
 * large-file check into one value, while the export functions return fixed texts and flags. A
 * change to an asset or its upload status shows up only in a newly built state.
 */
#include "Quorvel/editor/services/progress/CornerNotificationStates.h"

namespace quorvel {

namespace {

QString rowName(const AssetModel &asset)
{
    // A path ending in clip.mov gives "clip.mov"; a path ending in a slash gives an empty name and
    // falls through to the next source.
    const QString fileName = asset.fileURL.fileName();
    if (!fileName.isEmpty())
        return fileName;
    if (asset.originalFileName && !asset.originalFileName->isEmpty())
        return *asset.originalFileName;
    return asset.humanReadableFileName;
}

} // namespace

QList<UploadNotificationAssetStatus> uploadNotificationStatuses(const QList<AssetModel> &assets,
                                                                const QHash<QUrl, UploadUIStatusModel> &uploadStatus)
{
    QList<UploadNotificationAssetStatus> rows;
    rows.reserve(assets.size());
    for (const AssetModel &asset : assets) {
        const auto &checkpoints = asset.runtimeCheckpointState;
        const bool ready = checkpoints.converted && checkpoints.uploaded && checkpoints.preprocessed && checkpoints.finalized;
        const auto status = uploadStatus.constFind(asset.fileURL);
        // The braces fill the row by position, so swapping two of the bool fields in the struct
        // would still compile and mix up their meaning. A file URL missing from the hash counts as
        // no error.
        rows.append({asset.assetKey, rowName(asset), ready, !ready,
                     status != uploadStatus.constEnd() && *status == UploadUIStatusModel::failure});
    }
    return rows;
}

bool hasLargeUploadFiles(const QList<AssetModel> &assets)
{
    return std::any_of(assets.begin(), assets.end(),
                       [](const AssetModel &asset) { return asset.fileSize && *asset.fileSize > largeUploadFileBytes; });
}

UploadNotificationState makeUploadNotificationState(const QString &statusText, const QList<AssetModel> &assets,
                                                    bool isComplete, bool autoPrefix,
                                                    const QHash<QUrl, UploadUIStatusModel> &uploadStatus)
{
    return {autoPrefix ? QStringLiteral("(Auto) ") + statusText : statusText,
            uploadNotificationStatuses(assets, uploadStatus), hasLargeUploadFiles(assets), isComplete};
}

ExportNotificationState exportStartedNotification(bool hasSignificantHEVCWarning)
{
    return {QStringLiteral("Exporting video\u2026"), false, hasSignificantHEVCWarning};
}

ExportNotificationState exportFinishedNotification()
{
    return {QStringLiteral("Export complete! \U0001F389"), true, false};
}

ExportNotificationState exportFailedNotification()
{
    return {QStringLiteral("Export failed. Please retry."), true, false};
}

} // namespace quorvel
