/*
 * Finds or creates the mutex of a workspace while holding the table's own lock.
 */
#include "final-cut-agent/workspace/WorkspacePathLocks.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

std::mutex &WorkspacePathLocks::forWorkspace(const QString &workspacePath)
{
    const QString key = Paths::standardized(workspacePath);
    std::lock_guard guard(m_tableLock);
    // This reference is used only under the guard, since a later insertion may move hash entries;
    // the mutex itself sits on the heap and stays put.
    std::shared_ptr<std::mutex> &entry = m_table[key];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return *entry;
}

} // namespace quorvel
