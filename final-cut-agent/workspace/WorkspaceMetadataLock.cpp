#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"

#include "platform/foundation/Paths.h"

#include <QHash>

#include <memory>

namespace quorvel {

std::mutex &workspaceMetadataMutex(const QString &workspacePath)
{
    static std::mutex tableLock;
    static QHash<QString, std::shared_ptr<std::mutex>> table;
    const QString key = Paths::standardized(workspacePath);
    std::lock_guard guard(tableLock);
    std::shared_ptr<std::mutex> &entry = table[key];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return *entry;
}

} // namespace quorvel
