#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"

namespace quorvel {

CloudProjectWorkspaceLinkService::LinkWriteError::LinkWriteError(const QString &fileName)
    : UserFacingError(QStringLiteral("Refusing to write an empty cloud link value to ") + fileName +
                      QLatin1Char('.')),
      m_fileName(fileName)
{
}

CloudProjectWorkspaceLinkService::LinkWriteError CloudProjectWorkspaceLinkService::LinkWriteError::emptyValue(
    const QString &fileName)
{
    return LinkWriteError(fileName);
}

void CloudProjectWorkspaceLinkService::writeLink(const QString &value, const QString &name, const QString &workspace)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        throw LinkWriteError::emptyValue(name);
    AtomicFile::write(Paths::joined(workspace, name), trimmed.toUtf8());
}

QHash<QUuid, QString> CloudProjectWorkspaceLinkService::linkedCloudProjectIDs(const QList<QUuid> &projectIDs)
{
    QHash<QUuid, QString> linked;
    const QStringList roots = AppDataPaths::applicationSupportCandidates();
    for (const QUuid &projectID : projectIDs) {
        for (const QString &root : roots) {
            if (const auto value = CloudSyncEngine::readCloudProjectID(AppDataPaths::workspaceDirectory(projectID, root))) {
                linked.insert(projectID, *value);
                break;
            }
        }
    }
    return linked;
}

} // namespace quorvel
