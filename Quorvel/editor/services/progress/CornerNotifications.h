#pragma once

#include "Quorvel/editor/services/progress/CornerNotificationStates.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace quorvel {

class UploadProgressTracker;

// The two notifications of the editor's corner as the project view model publishes them, with
// the user's dismissals: a dismissed upload session publishes nothing more, and a dismissed
// export shows nothing until the next export starts. Lives on the main thread; changed()
// follows every change.
class CornerNotifications : public QObject {
    Q_OBJECT
public:
    // `uploadProgress` gives the session that a published upload state belongs to.
    explicit CornerNotifications(const UploadProgressTracker &uploadProgress, QObject *parent = nullptr);

    const std::optional<UploadNotificationState> &uploadNotification() const { return m_uploadNotification; }
    const std::optional<ExportNotificationState> &exportNotification() const { return m_exportNotification; }
    const std::optional<QUuid> &dismissedUploadNotificationSessionId() const
    {
        return m_dismissedUploadNotificationSessionId;
    }
    bool isExportNotificationDismissed() const { return m_isExportNotificationDismissed; }

    // Writes `state` (or its absence); absence instead while the tracker's session is the
    // dismissed one.
    void setUploadNotification(const std::optional<UploadNotificationState> &state);
    // Remembers the tracker's session (possibly none) as dismissed and clears the notification.
    void dismissUploadNotification();

    // Called when an export starts: its notification shows again even after a dismissal.
    void resetExportNotificationDismissal();
    // Writes `state` unless the running export's notification was dismissed.
    void setExportNotification(const std::optional<ExportNotificationState> &state);
    void dismissExportNotification();

signals:
    void changed();

private:
    QPointer<const UploadProgressTracker> m_uploadProgress;
    std::optional<UploadNotificationState> m_uploadNotification;
    std::optional<ExportNotificationState> m_exportNotification;
    std::optional<QUuid> m_dismissedUploadNotificationSessionId;
    bool m_isExportNotificationDismissed = false;
};

} // namespace quorvel
