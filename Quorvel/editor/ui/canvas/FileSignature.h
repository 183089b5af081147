#pragma once

#include <QDateTime>
#include <QString>

namespace quorvel {

// A cheap fingerprint of one version of a file: its path, modification time and size. A file
// rewritten in place under the same path gets a new signature without being read.
struct FileSignature {
    QString path;
    // Invalid (the distant past) when the file system gives none.
    QDateTime mtime;
    // 0 when the file system gives none.
    quint64 size = 0;

    // The signature of the file at `path` now; never fails: an unreadable or missing file gives
    // (path, distant past, 0).
    static FileSignature of(const QString &path);

    bool operator==(const FileSignature &other) const
    {
        return path == other.path && mtime == other.mtime && size == other.size;
    }
};

} // namespace quorvel
