#pragma once

#include <QString>

#include <functional>
#include <mutex>

namespace quorvel {

// One mutex per workspace, around every change of its workspace.json made by this process.
// Two spellings of one folder ("/W", "/W/", "/X/../W") share one lock. Hold it only for a
// short synchronous change; errors of the closure pass through after the lock is released.
std::mutex &workspaceMetadataMutex(const QString &workspacePath);

template <class Body>
auto withWorkspaceMetadataLockResult(const QString &workspacePath, Body &&body)
{
    std::lock_guard guard(workspaceMetadataMutex(workspacePath));
    return std::forward<Body>(body)();
}

inline void withWorkspaceMetadataLock(const QString &workspacePath, const std::function<void()> &body)
{
    withWorkspaceMetadataLockResult(workspacePath, body);
}

} // namespace quorvel
