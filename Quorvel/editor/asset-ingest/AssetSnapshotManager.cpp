/*
 * Counts the references to each asset's current snapshot path under one lock; it touches only the
 * table, not the files.
 */
#include "Quorvel/editor/asset-ingest/AssetSnapshotManager.h"

namespace quorvel {

void AssetSnapshotManager::retainSnapshot(const QUuid &assetKey, const QString &snapshotPath)
{
    std::lock_guard lock(m_mutex);
    Entry &entry = m_entries[assetKey];
    if (entry.path != snapshotPath) {
        entry.path = snapshotPath;
        entry.references = 0;
    }
    ++entry.references;
}

bool AssetSnapshotManager::releaseSnapshot(const QUuid &assetKey)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(assetKey);
    if (found == m_entries.end())
        return false;
    // After two retains of one path, the first release leaves 1 and gives false; the second
    // reaches 0, removes the entry and gives true.
    if (--found->references > 0)
        return false;
    m_entries.erase(found);
    return true;
}

std::optional<QString> AssetSnapshotManager::snapshotURL(const QUuid &assetKey) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.constFind(assetKey);
    if (found == m_entries.constEnd())
        return std::nullopt;
    return found->path;
}

} // namespace quorvel
