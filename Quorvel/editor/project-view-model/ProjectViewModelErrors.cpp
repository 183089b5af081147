/*
 * Pairs each error case with the text handed to the UserFacingError base, and keeps the case so
 * that callers can branch on it. Two file-local switches supply the texts, while the upload error
 * has one case and carries its text inline. A backup error that quotes a project id is built by
 * the static factory, and the other cases go through the public constructors.
 */
#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"

namespace quorvel {

namespace {

QString projectActionDescription(ProjectActionError::Case errorCase)
{
    switch (errorCase) {
    case ProjectActionError::Case::missingProject:
        return QStringLiteral("No active project is available.");
    case ProjectActionError::Case::missingDraftSnapshot:
        return QStringLiteral("Unable to capture the current draft.");
    case ProjectActionError::Case::failedToCreateProject:
        return QStringLiteral("Failed to create a new project for this action.");
    }
    // Reached only by a value outside the enumerators; such an error carries an empty text.
    return {};
}

QString cloudBackupDescription(CloudBackupIntegrationError::Case errorCase)
{
    using Case = CloudBackupIntegrationError::Case;
    switch (errorCase) {
    case Case::invalidBackupProjectID:
        // Ends in a colon and a space because the factory below appends the id.
        return QStringLiteral("Backup record has invalid project id: ");
    case Case::serviceNotConfigured:
        return QStringLiteral("Cloud backup service is not configured.");
    case Case::projectUnavailable:
        return QStringLiteral("No active project is loaded.");
    case Case::operationAlreadyInProgress:
        return QStringLiteral("A cloud backup operation is already running.");
    case Case::projectChangedDuringBackup:
        return QStringLiteral("The active project changed while creating backup. Retry the backup.");
    }
    return {};
}

} // namespace

ProjectActionError::ProjectActionError(Case errorCase)
    : UserFacingError(projectActionDescription(errorCase)), m_case(errorCase)
{
}

UserAssetUploadError::UserAssetUploadError(Case errorCase)
    : UserFacingError(QStringLiteral(
          "An asset upload is already in progress. Cancel the current upload before starting a new one.")),
      m_case(errorCase)
{
}

CloudBackupIntegrationError::CloudBackupIntegrationError(Case errorCase)
    : CloudBackupIntegrationError(errorCase, cloudBackupDescription(errorCase))
{
}

CloudBackupIntegrationError::CloudBackupIntegrationError(Case errorCase, const QString &description)
    : UserFacingError(description), m_case(errorCase)
{
}

CloudBackupIntegrationError CloudBackupIntegrationError::invalidBackupProjectID(const QString &projectID)
{
    // The braces pick the private two-argument constructor, so id "p7" gives "Backup record has
    // invalid project id: p7".
    return {Case::invalidBackupProjectID, cloudBackupDescription(Case::invalidBackupProjectID) + projectID};
}

} // namespace quorvel
