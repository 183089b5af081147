#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TimelineModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

namespace quorvel {

// One asset row of the upload notification.
struct UploadNotificationAssetStatus {
    QUuid id; // the asset's key
    QString name;
    bool isReady = false;     // every checkpoint of the asset's pipeline is passed
    bool showsSpinner = true; // always !isReady
    bool hasError = false;    // the asset's file failed to upload
    bool operator==(const UploadNotificationAssetStatus &) const = default;
};

// What the upload notification in the editor's corner shows; replaced whole on every change.
struct UploadNotificationState {
    QString statusText;
    QList<UploadNotificationAssetStatus> assets;
    bool hasLargeFiles = false;
    bool isComplete = false;
    bool operator==(const UploadNotificationState &) const = default;
};

// What the export notification shows.
struct ExportNotificationState {
    QString statusText;
    bool isComplete = false;
    // Enough of the exported video is HEVC that the export takes about three times longer.
    bool hasSignificantHEVCWarning = false;
    bool operator==(const ExportNotificationState &) const = default;
};

// The texts of the upload notification's stages.
namespace UploadNotificationText {
inline QString initializing() { return QStringLiteral("Initializing asset processing..."); }
inline QString importing(int count) { return QStringLiteral("Importing %1 asset(s)\u2026").arg(count); }
inline QString uploading() { return QStringLiteral("Uploading assets..."); }
inline QString analyzing() { return QStringLiteral("\U0001F916 AI is analyzing your asset(s)..."); }
inline QString finalizing() { return QStringLiteral("Finalizing assets..."); }
inline QString ready() { return QStringLiteral("Assets ready!"); }
inline QString failed() { return QStringLiteral("Import failed. Please retry."); }
} // namespace UploadNotificationText

// Above this many bytes an asset counts as a large file; exactly this many does not.
inline constexpr quint64 largeUploadFileBytes = 100'000'000;

// The row of each asset, in order: the name is the file URL's last path component, else the
// original file name when not empty, else the human-readable name; ready once converted,
// uploaded, preprocessed and finalized; an error when `uploadStatus` holds a failure for the
// asset's file URL.
QList<UploadNotificationAssetStatus> uploadNotificationStatuses(const QList<AssetModel> &assets,
                                                                const QHash<QUrl, UploadUIStatusModel> &uploadStatus);

// Whether one asset has a known size above largeUploadFileBytes.
bool hasLargeUploadFiles(const QList<AssetModel> &assets);

// The state to publish at one stage of an upload session. Work of the automatic upload flow
// (`autoPrefix`) shows its text after "(Auto) ".
UploadNotificationState makeUploadNotificationState(const QString &statusText, const QList<AssetModel> &assets,
                                                    bool isComplete, bool autoPrefix,
                                                    const QHash<QUrl, UploadUIStatusModel> &uploadStatus);

// The export notification's three states.
ExportNotificationState exportStartedNotification(bool hasSignificantHEVCWarning);
ExportNotificationState exportFinishedNotification();
ExportNotificationState exportFailedNotification();

} // namespace quorvel
