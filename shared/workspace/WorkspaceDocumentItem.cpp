/*
 * Answers questions about one node of the document tree from its own fields, descending through
 * the children to count or hash a folder.
 */
#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QHashFunctions>

namespace quorvel {

int WorkspaceDocumentItem::fileCount() const
{
    if (!isDirectory)
        return 1;
    // A folder adds nothing for itself, so one holding a file and a subfolder with two files gives
    // 3.
    int count = 0;
    for (const WorkspaceDocumentItem &child : children)
        count += child.fileCount();
    return count;
}

QString WorkspaceDocumentItem::parentDisplayPath() const
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    // "docs/briefs/plan.pdf" gives "docs/briefs"; "docs" has no slash, so the root name stands in.
    const QString parent = slash < 0 ? QString() : relativePath.left(slash);
    if (parent.isEmpty() || parent == QLatin1String("."))
        return rootName;
    return parent;
}

size_t qHash(const WorkspaceDocumentItem &item, size_t seed)
{
    // Absent kinds hash apart from any present one, as equality tells them apart.
    const int fileKind = item.fileKind ? int(*item.fileKind) : -1;
    const int previewKind = item.previewKind ? int(*item.previewKind) : -1;
    return qHashMulti(seed, item.id, item.url, item.displayName, item.relativePath, item.rootName,
                      item.isDirectory, fileKind, previewKind, item.fileSize,
                      qHashRange(item.children.cbegin(), item.children.cend(), seed));
}

} // namespace quorvel
