/*
 * Compares two document trees item by item, which tells the store's setters whether a write of the
 * document roots changes anything.
 */
#include "QuorvelDazovUreZezazadi/model/PanelFieldStore.h"

#include <algorithm>

namespace quorvel::panelmodel {

bool fieldEquals(const DocumentItems &a, const DocumentItems &b)
{
    // Order counts, and lists of different length are unequal. Children are compared by recursion.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const WorkspaceDocumentItem &x, const WorkspaceDocumentItem &y) {
        return x.id == y.id && x.url == y.url && x.displayName == y.displayName && x.relativePath == y.relativePath
            && x.rootName == y.rootName && x.isDirectory == y.isDirectory && x.fileKind == y.fileKind
            && x.previewKind == y.previewKind && x.fileSize == y.fileSize && fieldEquals(x.children, y.children);
    });
}

} // namespace quorvel::panelmodel
