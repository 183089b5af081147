/*
 * Holds what the corner shows and drops states the user has dismissed. An upload dismissal is tied
 * to a session id, so it lapses by itself once the tracker has another session, while an export
 * dismissal is a flag that blocks new states until resetExportNotificationDismissal() is called.
 */
#include "Quorvel/editor/services/progress/CornerNotifications.h"

#include "Quorvel/editor/services/progress/UploadProgressTracker.h"

namespace quorvel {

CornerNotifications::CornerNotifications(const UploadProgressTracker &uploadProgress, QObject *parent)
    : QObject(parent)
    , m_uploadProgress(&uploadProgress)
{
}

void CornerNotifications::setUploadNotification(const std::optional<UploadNotificationState> &state)
{
    const std::optional<QUuid> session = m_uploadProgress ? m_uploadProgress->sessionId() : std::nullopt;
    // The test for a session matters: without it, two absent ids would compare equal and hide
    // states published while no session exists.
    const bool dismissed = session && session == m_dismissedUploadNotificationSessionId;
    m_uploadNotification = dismissed ? std::nullopt : state;
    emit changed();
}

void CornerNotifications::dismissUploadNotification()
{
    m_dismissedUploadNotificationSessionId = m_uploadProgress ? m_uploadProgress->sessionId() : std::nullopt;
    m_uploadNotification.reset();
    emit changed();
}

void CornerNotifications::resetExportNotificationDismissal()
{
    m_isExportNotificationDismissed = false;
    emit changed();
}

void CornerNotifications::setExportNotification(const std::optional<ExportNotificationState> &state)
{
    if (m_isExportNotificationDismissed)
        return;
    m_exportNotification = state;
    emit changed();
}

void CornerNotifications::dismissExportNotification()
{
    m_isExportNotificationDismissed = true;
    m_exportNotification.reset();
    emit changed();
}

} // namespace quorvel
