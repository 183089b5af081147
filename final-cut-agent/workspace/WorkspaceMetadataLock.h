#pragma once

#include <QString>

#include <mutex>
#include <utility>

namespace quorvel {

// The in-process lock of one workspace's "workspace.json", keyed by the standardized
// workspace path; a lock handed out stays valid for the life of the process.
std::mutex &workspaceMetadataMutex(const QString &workspacePath);

// Runs operation while holding the workspace's metadata lock and passes its result or error
// on after unlocking. Every read-modify-write of "workspace.json" runs inside it. The lock is
// not recursive: the operation must not take it again.
template <class Operation>
auto withWorkspaceMetadataLock(const QString &workspacePath, Operation &&operation)
{
    std::lock_guard guard(workspaceMetadataMutex(workspacePath));
    return std::forward<Operation>(operation)();
}

} // namespace quorvel
