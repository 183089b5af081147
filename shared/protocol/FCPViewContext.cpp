#include "shared/protocol/FCPViewContext.h"

#include <algorithm>

namespace quorvel {

bool FCPViewFilesNode::operator==(const FCPViewFilesNode &other) const
{
    return id == other.id && displayName == other.displayName && relativePath == other.relativePath
        && rootName == other.rootName && isDirectory == other.isDirectory && fileKind == other.fileKind
        && fileSize == other.fileSize
        && std::equal(children.cbegin(), children.cend(), other.children.cbegin(), other.children.cend());
}

} // namespace quorvel
