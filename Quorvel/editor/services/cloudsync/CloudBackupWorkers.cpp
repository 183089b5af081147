/*
 * Makes, lists and restores cloud backups, which are told from other branches by their name alone.
 * branchName writes that name and backupTime reads it back, so the listing takes its times from
 * the names. Creating and restoring queue a job on the shared backup executor, while listing asks
 * the backend directly and does not wait for that queue.
 */
#include "Quorvel/editor/services/cloudsync/CloudBackupWorkers.h"

#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/cloudsync/CloudBackupExecutor.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/APIError.h"

#include <QDir>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {

namespace {

// backupBranchPattern spells out this prefix and the digit groups of the stamp itself; changing
// either string means changing the pattern too, or backupTime stops finding new backups.
const QString backupPrefix = QStringLiteral("backup-");
const QString backupStampFormat = QStringLiteral("yyyyMMdd-HHmmss");

const QRegularExpression &backupBranchPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^backup-(\\d{8}-\\d{6})-[0-9a-f]{6}$"));
    return pattern;
}

} // namespace

QString CloudBackupNaming::branchName(const QDateTime &now)
{
    // The bound is exclusive, so the salt is at most 0xffffff and fits six digits. Smaller ones
    // are padded, 0x2a becoming 00002a, because the pattern wants exactly six lower-case digits.
    const quint32 salt = QRandomGenerator::global()->bounded(0x1000000u);
    return backupPrefix + now.toUTC().toString(backupStampFormat) + QLatin1Char('-') +
           QStringLiteral("%1").arg(salt, 6, 16, QLatin1Char('0'));
}

std::optional<QDateTime> CloudBackupNaming::backupTime(const QString &branch)
{
    const QRegularExpressionMatch match = backupBranchPattern().match(branch);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(match.captured(1), backupStampFormat);
    // Digits can match the pattern and still be no date, for example with month 13.
    if (!time.isValid())
        return std::nullopt;
    // The parsed time counts as local; this relabels the same clock reading as UTC, where a
    // conversion would shift it by the local offset.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

CloudBackupCreateWorker::CloudBackupCreateWorker(std::shared_ptr<CloudProjectSyncing> service) : m_service(std::move(service)) {}

QCoro::Task<CloudProjectSyncOutcome> CloudBackupCreateWorker::createBackup(Project project, QString branch)
{
    // The job holds the service itself and not this worker, which may be gone before the job's
    // turn comes.
    const std::shared_ptr<CloudProjectSyncing> service = m_service;
    const QUuid id = project.id;
    return CloudBackupExecutor::shared().run(id, [service, project = std::move(project), branch = std::move(branch)] {
        return service->push(project, branch);
    });
}

QCoro::Task<QList<CloudBackupBranch>> CloudBackupCreateWorker::listBackups(std::shared_ptr<BackendAPIService> backend,
                                                                           QString cloudProjectID)
{
    const QUrl url = backend->cloudProjectURL(cloudProjectID, QStringLiteral("/branches"), {});
    BackendHTTP::Result reply;
    try {
        QCoro::Task<BackendHTTP::Result> listing = backend->perform(backend->makeRequest(url, BackendAPIService::Body::none), "GET");
        reply = co_await std::move(listing);
    } catch (const NetworkTransferError &error) {
        throw APIError::networkError(error.description());
    }
    if (!BackendAPIService::isSuccess(reply.statusCode))
        throw APIError::httpError(reply.statusCode, Text::shortened(BackendAPIService::bodyText(reply.body), 1000));
    const nlohmann::json body = BackendHTTP::readReply(reply.body);
    // The key is looked up first because reading a missing key of a const nlohmann object with []
    // is undefined.
    if (!body.is_object() || !body.contains("branches") || !body["branches"].is_array())
        throw APIError::serializationError(QStringLiteral("The branch list has no branches."));
    QList<CloudBackupBranch> backups;
    for (const nlohmann::json &entry : body["branches"]) {
        // An unusable entry or a branch with another kind of name is skipped and does not fail the
        // list; a missing commit id only leaves that field empty.
        if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
            continue;
        const QString name = QString::fromStdString(entry["id"].get<std::string>());
        const std::optional<QDateTime> time = CloudBackupNaming::backupTime(name);
        if (!time)
            continue;
        const QString commit = entry.contains("commit_id") && entry["commit_id"].is_string()
                                   ? QString::fromStdString(entry["commit_id"].get<std::string>())
                                   : QString();
        backups.append({name, *time, commit});
    }
    // The stamp has a fixed width and runs from year to second, so descending text order is newest
    // first. Backups of the same second are ordered by their random salt.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const CloudBackupBranch &a, const CloudBackupBranch &b) { return a.branch > b.branch; });
    co_return backups;
}

CloudBackupRestoreWorker::CloudBackupRestoreWorker(std::shared_ptr<CloudProjectSyncing> service) : m_service(std::move(service)) {}

QCoro::Task<CloudProjectSyncOutcome> CloudBackupRestoreWorker::restoreBackup(QUuid source, Project target,
                                                                              QString cloudProjectID, QString branch)
{
    const std::shared_ptr<CloudProjectSyncing> service = m_service;
    // Queued under the source project, not the target. The executor keeps this function in its own
    // frame until the job ends, which the captures need, as the coroutine reads them after a wait.
    return CloudBackupExecutor::shared().run(
        source, [service, target = std::move(target), cloudProjectID = std::move(cloudProjectID),
                 branch = std::move(branch)]() -> QCoro::Task<CloudProjectSyncOutcome> {
            // The links go in on a thread of the blocking executor, never on the caller's.
            QCoro::Task<> linking = BlockingExecutor::shared().runBlocking([id = target.id, cloudProjectID, branch] {
                const QString workspace = AppDataPaths::workspaceDirectory(id);
                CloudProjectWorkspaceLinkService::writeLink(cloudProjectID, CloudSyncEngine::cloudProjectMarker(), workspace);
                CloudProjectWorkspaceLinkService::writeLink(branch, CloudSyncEngine::cloudBranchMarker(), workspace);
            });
            // A failed link write is thrown here, before the download starts.
            co_await std::move(linking);
            QCoro::Task<CloudProjectSyncOutcome> downloading = service->bootstrap(target, branch);
            co_return co_await std::move(downloading);
        });
}

} // namespace quorvel
