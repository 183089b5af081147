/*
 * Keeps a locked table of write times by standardized path, so that different spellings of a path
 * can meet in one entry.
 */
#include "Quorvel/editor/asset-ingest/WorkspaceAssetWatcher.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

void WorkspaceAssetWatcher::suppress(const QString &path, const QDateTime &writtenAt)
{
    const std::lock_guard lock(m_mutex);
    // A second write to the same path replaces the earlier time.
    m_suppressedPaths.insert(Paths::standardized(path), writtenAt);
}

void WorkspaceAssetWatcher::dropSuppressionsNotAfter(const QDateTime &cutoff)
{
    const std::lock_guard lock(m_mutex);
    m_suppressedPaths.removeIf([&cutoff](const auto &entry) { return entry.value() <= cutoff; });
}

bool WorkspaceAssetWatcher::consumeSuppression(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    // Removal makes a suppression count once: a repeated call gives false.
    return m_suppressedPaths.remove(Paths::standardized(path)) > 0;
}

QHash<QString, QDateTime> WorkspaceAssetWatcher::suppressedPaths() const
{
    const std::lock_guard lock(m_mutex);
    return m_suppressedPaths;
}

} // namespace quorvel
