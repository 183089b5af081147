#pragma once

#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "shared/runtimes/UserFacingError.h"
#include "shared/workspace/Project.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class BackendAPIService;
class CloudBackupService;
class CloudProjectSyncing;

// A restore of a local project from its cloud branch "main" that has been prepared (the local
// state pushed to a safety branch first) and waits to be performed.
struct PendingCloudRestoreContext {
    Project project; // as it was when the restore was prepared
    QString cloudProjectID;
    QString projectDisplayName;
    QString safetyBranch;
};

// The answer of a restore preparation: ready (nothing local would be lost), a confirmation is
// needed first, or failed (the failure has been reported in the view model's cloud state).
struct CloudRestorePreparationResult {
    enum class Kind { ready, requiresDestructiveConfirmation, failed };
    Kind kind = Kind::failed;
    std::optional<PendingCloudRestoreContext> context; // set unless failed
};

// Errors of the view model's cloud sync, download and restore; every description is for users.
class CloudProjectSyncIntegrationError : public UserFacingError {
public:
    enum class Case {
        serviceNotConfigured,
        projectUnavailable,
        operationAlreadyInProgress,
        projectChangedDuringSync,
        cloudProjectUnavailable,
        cloudBranchUnavailable, // part of the type; nothing raises it
        handleNotClaimed,       // part of the type; nothing raises it
    };
    explicit CloudProjectSyncIntegrationError(Case errorCase);
    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return false; }

private:
    Case m_case;
};

// The view model's cloud services and published cloud state. The busy flags keep cloud
// operations one at a time: a push sets isCreatingBackup, a download or a restore (from its
// preparation through a pending confirmation) isRestoringBackup.
struct ProjectViewModelCloudState {
    // Services: absent cloudProjectSyncService means that cloud sync is not configured.
    std::shared_ptr<CloudProjectSyncing> cloudProjectSyncService;
    std::shared_ptr<BackendAPIService> backendAPIService;
    std::shared_ptr<CloudBackupService> cloudBackupService; // nothing sets it
    std::function<std::optional<QString>()> currentOwnerIDProvider;

    // Published (cloudStateChanged follows every change).
    bool isCreatingBackup = false;
    bool isRestoringBackup = false;
    bool isLoadingBackups = false;
    bool includeAllDevicesForBackupList = false;
    QList<ProjectBackupRecord> recentCloudBackups;
    std::optional<QString> activeCloudBackupProjectDisplayName;
    std::optional<QString> lastBackupError;
    std::optional<QUuid> lastBackupErrorProjectID;
};

} // namespace quorvel
