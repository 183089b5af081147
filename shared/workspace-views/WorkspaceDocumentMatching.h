#pragma once

// The document search of the files browsers: which documents a query keeps, the tree with only
// those left, and the counts and folder ids a browser shows.

#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel {

// True when the trimmed query is empty, or occurs, ignoring case, in the item's display name,
// relative path, root name or kind ("txt", "pdf", ...); failing that, when the query's letters and
// digits alone occur in those of one of them ("my doc" finds "MyDoc.txt"). A query without any
// letter or digit that occurs nowhere matches nothing.
bool documentItemMatchesQuery(const WorkspaceDocumentItem &item, const QString &query);

// A file when it matches; a folder, never matched by its own name, with only its surviving
// children, or nothing when none survives.
std::optional<WorkspaceDocumentItem> filteredDocumentItem(const WorkspaceDocumentItem &item, const QString &query);

// The roots with every file that does not match dropped, and every folder left without a match
// beneath it; the order is kept. An empty (trimmed) query keeps everything.
QList<WorkspaceDocumentItem> filteredDocumentRoots(const QList<WorkspaceDocumentItem> &roots, const QString &query);

// The files (never folders) at any depth, depth first.
QList<WorkspaceDocumentItem> flattenedDocumentFiles(const QList<WorkspaceDocumentItem> &items);
int documentFileCount(const QList<WorkspaceDocumentItem> &items);
// The ids of every folder at any depth.
QSet<QString> documentDirectoryIDs(const QList<WorkspaceDocumentItem> &items);

} // namespace quorvel
