#pragma once

#include "Quorvel/editor/services/progress/CornerNotificationStates.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/CancellationToken.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// The upload notification in the editor's corner and the progress sessions of asset batches: how
// a batch finds its session, how its steps reach the notification and the tracker, and how it
// ends. A session the user dismissed publishes nothing more; the rehydrate flow reaches the
// tracker only, never the notification.
//
// Main thread only.
class AssetUploadNotifications {
public:
    using UploadFlow = AssetUploadPipeline::UploadFlow;
    using NotificationStepDecision = AssetUploadPipeline::NotificationStepDecision;

    // `tracker` holds the sessions; `uploadStatus` gives each row's upload state; `changed` runs
    // after every change of uploadNotification(). Both outlive this object.
    AssetUploadNotifications(UploadProgressTracker &tracker, const QHash<QUrl, UploadUIStatusModel> &uploadStatus,
                             std::function<void()> changed);
    AssetUploadNotifications(const AssetUploadNotifications &) = delete;
    AssetUploadNotifications &operator=(const AssetUploadNotifications &) = delete;

    const std::optional<UploadNotificationState> &uploadNotification() const { return m_uploadNotification; }
    std::optional<QUuid> dismissedUploadNotificationSessionId() const { return m_dismissedUploadNotificationSessionId; }
    // Publishes the state, or nothing while the tracker's current session is the dismissed one.
    void setUploadNotification(std::optional<UploadNotificationState> state);
    UploadNotificationState makeUploadNotificationState(const QString &statusText, const QList<AssetModel> &assets,
                                                        bool isComplete, const std::optional<QString> &prefix) const;
    QList<UploadNotificationAssetStatus> uploadNotificationStatuses(const QList<AssetModel> &assets) const;
    // The user's dismissal: the user's own working batch goes on without its notification; an
    // automatic session gives way to the one waiting behind it.
    void dismissUploadNotification();
    // The tracker's session shows nothing more, from now on; the session itself goes on.
    void silenceCurrentSession();
    // No session is dismissed any more, and nothing is shown.
    void reset();

    // The given session when it is the current or queued one, else the current session of the
    // flow's kind while it works, else (automatic kinds) the queued one, else a new session.
    std::optional<QUuid> resolveUploadProgressSessionId(const std::optional<QUuid> &provided, UploadFlow flow,
                                                        const QString &statusText, UploadProgressTracker::Phase phase);
    std::optional<QUuid> beginAssetProcessingProgress(const std::optional<QUuid> &providedSessionId, UploadFlow flow);
    void applyNotificationStep(const NotificationStepDecision &step, UploadFlow flow, const QList<AssetModel> &assets,
                               const std::optional<QUuid> &sessionId);
    // A cancellation (by the error or by `cancellation`) ends the session as "Upload cancelled."
    // and removes the notification; any other error shows the failure text.
    void failUserAssetUpload(std::exception_ptr error, const std::optional<QUuid> &sessionId, UploadFlow flow,
                             const CancellationToken &cancellation = {});
    void reportNoAssetsImported(const std::optional<QUuid> &sessionId);

private:
    UploadProgressTracker &m_tracker;
    const QHash<QUrl, UploadUIStatusModel> &m_uploadStatus;
    std::function<void()> m_changed;
    std::optional<UploadNotificationState> m_uploadNotification;
    std::optional<QUuid> m_dismissedUploadNotificationSessionId;
};

} // namespace quorvel
