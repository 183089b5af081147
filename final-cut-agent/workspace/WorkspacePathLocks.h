#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace quorvel {

// In-process locks keyed by the standardized workspace path, one table per kind of file
// guarded. The table grows on first use of a workspace and never shrinks, so a lock handed
// out stays valid for the life of the table.
class WorkspacePathLocks {
public:
    std::mutex &forWorkspace(const QString &workspacePath);

private:
    std::mutex m_tableLock;
    QHash<QString, std::shared_ptr<std::mutex>> m_table;
};

} // namespace quorvel
