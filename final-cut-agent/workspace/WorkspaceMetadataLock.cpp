/*
 * Hands out metadata mutexes from one static table, so all callers in the process share them.
 */
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"

#include "final-cut-agent/workspace/WorkspacePathLocks.h"

namespace quorvel {

std::mutex &workspaceMetadataMutex(const QString &workspacePath)
{
    static WorkspacePathLocks locks;
    return locks.forWorkspace(workspacePath);
}

} // namespace quorvel
