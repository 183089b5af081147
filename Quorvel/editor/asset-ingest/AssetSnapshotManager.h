#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

namespace quorvel {

// Reference-counted snapshots of asset files, keyed by asset key, so that a reader (a thumbnail,
// an export) can keep using the file it started with while the asset is replaced. Thread-safe:
// one lock guards the table and is never held during file work.
class AssetSnapshotManager {
public:
    // Records `snapshotPath` as the asset's current snapshot, or adds a reference to the current
    // one when it is the same file.
    void retainSnapshot(const QUuid &assetKey, const QString &snapshotPath);
    // Drops one reference; the entry goes when none is left. Gives whether it went.
    bool releaseSnapshot(const QUuid &assetKey);

    // The asset's current snapshot file, or nothing; creates nothing.
    std::optional<QString> snapshotURL(const QUuid &assetKey) const;

private:
    struct Entry {
        QString path;
        int references = 0;
    };
    mutable std::mutex m_mutex;
    QHash<QUuid, Entry> m_entries; // guarded by m_mutex
};

} // namespace quorvel
