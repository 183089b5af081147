/*
 * Keeps a process-wide map from workspace key to a sorted list of media file paths, guarded by one
 * mutex; record and roots derive the key the same way, so a lookup finds what was stored.
 */
#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"

#include "platform/foundation/Paths.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace quorvel::FCPWorkspaceMediaRoots {

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, QStringList> rootsByWorkspace;
};

Registry &registry()
{
    // Never deleted, so a call during static destruction still finds a live lock and map.
    static Registry *instance = new Registry;
    return *instance;
}

} // namespace

void record(const QString &workspacePath, const QList<QuorvelFCPDiscoveredMedia> &media)
{
    QSet<QString> files;
    for (const QuorvelFCPDiscoveredMedia &item : media) {
        for (const QString &file : {item.sourcePath, item.resolvedPath}) {
            // Empty and relative paths are dropped, as is a path that standardizes to the root
            // folder.
            if (file.startsWith(u'/') && Paths::standardized(file) != u"/")
                files.insert(Paths::standardized(file));
        }
    }
    QStringList roots(files.begin(), files.end());
    roots.sort();
    std::lock_guard guard(registry().lock);
    // An empty media list still overwrites the earlier entry.
    registry().rootsByWorkspace.insert(Paths::workspaceKey(workspacePath), roots);
}

QStringList roots(const QString &workspacePath)
{
    std::lock_guard guard(registry().lock);
    return registry().rootsByWorkspace.value(Paths::workspaceKey(workspacePath));
}

void clear()
{
    std::lock_guard guard(registry().lock);
    registry().rootsByWorkspace.clear();
}

} // namespace quorvel::FCPWorkspaceMediaRoots
