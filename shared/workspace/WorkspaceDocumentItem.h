#pragma once

#include "shared/workspace/WorkspaceDocumentFileKind.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// One node of a workspace's document tree: a supported document, or a folder that holds at
// least one document somewhere beneath it.
struct WorkspaceDocumentItem {
    // The relative path; for a folder followed by "/".
    QString id;
    // A file's real location (links resolved, path standardised); a folder's path as reached.
    QString url;
    // The last component of the entry as listed: a link keeps its own name.
    QString displayName;
    // The curated folder's name, then the listed names joined by "/" ("docs/briefs/plan.pdf").
    QString relativePath;
    // "docs", "scripts" or "user".
    QString rootName;
    bool isDirectory = false;
    // Absent for a folder.
    std::optional<WorkspaceDocumentFileKind> fileKind;
    std::optional<WorkspaceDocumentPreviewKind> previewKind;
    // Bytes; 0 for a folder and when the size cannot be read.
    qint64 fileSize = 0;
    // Sorted: folders first, then by name.
    QList<WorkspaceDocumentItem> children;

    // 1 for a file; for a folder the documents beneath it, not counting itself.
    int fileCount() const;
    // The relative path without its last component, or the root name when nothing is left
    // ("docs/plan.pdf" gives "docs", and so does the folder "docs").
    QString parentDisplayPath() const;

    bool operator==(const WorkspaceDocumentItem &other) const = default;
};

size_t qHash(const WorkspaceDocumentItem &item, size_t seed = 0);

} // namespace quorvel
