#include "final-cut-agent/intents/WorkspaceMetadataLock.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"

#include <QHash>

#include <memory>

namespace quorvel {

std::mutex &workspaceMetadataMutex(const QString &workspacePath)
{
    // Entries live for the process: a workspace's mutex must never move or vanish while a
    // holder of another spelling of the same path is waiting on it.
    static std::mutex tableLock;
    static QHash<QString, std::shared_ptr<std::mutex>> table;
    const QString key = standardizedWorkspacePath(workspacePath);
    std::lock_guard guard(tableLock);
    auto &entry = table[key];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return *entry;
}

} // namespace quorvel
