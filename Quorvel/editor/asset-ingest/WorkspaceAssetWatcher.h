#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <mutex>

namespace quorvel {

// The project's workspace folder watcher, as far as the workspace scanner needs it: the files
// the application wrote itself (standardized absolute paths, with the time of writing), which a
// scan must not report as new or changed. Its operations run one at a time.
class WorkspaceAssetWatcher {
public:
    void suppress(const QString &path, const QDateTime &writtenAt = QDateTime::currentDateTimeUtc());
    // Drops every suppression written at or before `cutoff`.
    void dropSuppressionsNotAfter(const QDateTime &cutoff);
    // Removes the path's suppression; whether there was one.
    bool consumeSuppression(const QString &path);
    QHash<QString, QDateTime> suppressedPaths() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QDateTime> m_suppressedPaths;
};

} // namespace quorvel
