#pragma once

#include "shared/runtimes/UserFacingError.h"

namespace quorvel {

// Errors of the view model's project actions; every description is written for users.
class ProjectActionError : public UserFacingError {
public:
    enum class Case { missingProject, missingDraftSnapshot, failedToCreateProject };
    explicit ProjectActionError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return true; }

private:
    Case m_case;
};

// A second user-started asset upload while one runs.
class UserAssetUploadError : public UserFacingError {
public:
    enum class Case { uploadAlreadyInProgress };
    explicit UserAssetUploadError(Case errorCase = Case::uploadAlreadyInProgress);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return true; }

private:
    Case m_case;
};

// Errors of the view model's cloud backups; all but invalidBackupProjectID (which quotes a
// stored identifier) are written for users.
class CloudBackupIntegrationError : public UserFacingError {
public:
    enum class Case {
        invalidBackupProjectID,
        serviceNotConfigured,
        projectUnavailable,
        operationAlreadyInProgress,
        projectChangedDuringBackup,
    };
    static CloudBackupIntegrationError invalidBackupProjectID(const QString &projectID);
    // Any case but invalidBackupProjectID.
    explicit CloudBackupIntegrationError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return m_case != Case::invalidBackupProjectID; }

private:
    CloudBackupIntegrationError(Case errorCase, const QString &description);
    Case m_case;
};

} // namespace quorvel
