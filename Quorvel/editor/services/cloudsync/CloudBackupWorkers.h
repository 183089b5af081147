#pragma once

#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class BackendAPIService;

// A cloud backup is a branch of the project's cloud copy named "backup-<yyyyMMdd-HHmmss>-<6 hex>"
// (the time in UTC), pushed from the workspace as it was saved.
struct CloudBackupBranch {
    QString branch;
    QDateTime createdAt; // UTC, from the name
    QString commitID;
};

namespace CloudBackupNaming {
QString branchName(const QDateTime &now);
// The time a backup branch name holds; none for any other name.
std::optional<QDateTime> backupTime(const QString &branch);
} // namespace CloudBackupNaming

// Creates backups: pushes the project's workspace to a new backup branch of its cloud copy.
// Both workers run their work on the backup executor: one piece of work of a project at a time,
// in the order asked.
class CloudBackupCreateWorker {
public:
    explicit CloudBackupCreateWorker(std::shared_ptr<CloudProjectSyncing> service);

    QCoro::Task<CloudProjectSyncOutcome> createBackup(Project project, QString branch);
    // Every backup branch of a cloud project, newest first ("GET .../branches"); the reply itself
    // is read under the backend client's size cap.
    static QCoro::Task<QList<CloudBackupBranch>> listBackups(std::shared_ptr<BackendAPIService> backend,
                                                             QString cloudProjectID);

private:
    std::shared_ptr<CloudProjectSyncing> m_service;
};

// Restores backups: downloads a backup branch into the empty workspace of a new project, which
// is linked to the cloud copy and the backup branch first. Never writes into another workspace.
// A restore waits for the backup work of the project it restores from (`source`).
class CloudBackupRestoreWorker {
public:
    explicit CloudBackupRestoreWorker(std::shared_ptr<CloudProjectSyncing> service);

    QCoro::Task<CloudProjectSyncOutcome> restoreBackup(QUuid source, Project target, QString cloudProjectID,
                                                       QString branch);

private:
    std::shared_ptr<CloudProjectSyncing> m_service;
};

} // namespace quorvel
