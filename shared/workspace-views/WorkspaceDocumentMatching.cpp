/*
 * Walks trees of documents recursively to filter, flatten and count them and to collect folder
 * ids. Filtering works from the leaves up: a folder survives only through a matching file
 * somewhere beneath it. Results are new values, so the caller's tree stays as it was.
 */
#include "shared/workspace-views/WorkspaceDocumentMatching.h"

#include "platform/foundation/StringEnum.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/Utils.h"

namespace quorvel {

bool documentItemMatchesQuery(const WorkspaceDocumentItem &item, const QString &query)
{
    const QString needle = Text::trimmingWhitespaceAndNewlines(query);
    if (needle.isEmpty())
        return true;
    // An item without a kind contributes an empty text, which a non-empty needle cannot occur in.
    const QString kind = item.fileKind ? toRaw(*item.fileKind) : QString();
    const QString fields[] = {item.displayName, item.relativePath, item.rootName, kind};
    for (const QString &field : fields)
        if (Text::containsIgnoringCase(field, needle))
            return true;
    const QString reduced = Utils::normalizedAlphanumeric(needle);
    // A query such as "--" has nothing left here; going on would mean searching the fields for an
    // empty text.
    if (reduced.isEmpty())
        return false;
    for (const QString &field : fields)
        if (Text::containsCharacters(Utils::normalizedAlphanumeric(field), reduced))
            return true;
    return false;
}

std::optional<WorkspaceDocumentItem> filteredDocumentItem(const WorkspaceDocumentItem &item, const QString &query)
{
    if (!item.isDirectory)
        return documentItemMatchesQuery(item, query) ? std::optional(item) : std::nullopt;
    // The copy keeps the folder's own fields, such as its id, while its children are rebuilt from
    // the survivors in their old order.
    WorkspaceDocumentItem folder = item;
    folder.children.clear();
    for (const WorkspaceDocumentItem &child : item.children)
        if (auto kept = filteredDocumentItem(child, query))
            folder.children.append(std::move(*kept));
    return folder.children.isEmpty() ? std::nullopt : std::optional(std::move(folder));
}

QList<WorkspaceDocumentItem> filteredDocumentRoots(const QList<WorkspaceDocumentItem> &roots, const QString &query)
{
    // More than a shortcut: a blank query matches every file, but the filter below would still
    // drop folders that hold no file at all.
    if (Text::trimmingWhitespaceAndNewlines(query).isEmpty())
        return roots;
    QList<WorkspaceDocumentItem> kept;
    for (const WorkspaceDocumentItem &root : roots)
        if (auto item = filteredDocumentItem(root, query))
            kept.append(std::move(*item));
    return kept;
}

QList<WorkspaceDocumentItem> flattenedDocumentFiles(const QList<WorkspaceDocumentItem> &items)
{
    QList<WorkspaceDocumentItem> files;
    for (const WorkspaceDocumentItem &item : items) {
        // A folder is replaced by its files at its own place in the list, so the order is that of
        // the tree read from top to bottom.
        if (item.isDirectory)
            files.append(flattenedDocumentFiles(item.children));
        else
            files.append(item);
    }
    return files;
}

int documentFileCount(const QList<WorkspaceDocumentItem> &items)
{
    int count = 0;
    for (const WorkspaceDocumentItem &item : items)
        count += item.fileCount();
    return count;
}

QSet<QString> documentDirectoryIDs(const QList<WorkspaceDocumentItem> &items)
{
    QSet<QString> ids;
    for (const WorkspaceDocumentItem &item : items)
        if (item.isDirectory) {
            ids.insert(item.id);
            // The recursion adds the nested folders; as the result is a set, an id met twice is
            // kept once.
            ids.unite(documentDirectoryIDs(item.children));
        }
    return ids;
}

} // namespace quorvel
