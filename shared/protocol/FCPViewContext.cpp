/*
 * Defines the streaming codecs of the context sections and the recursive comparison of document
 * tree nodes.
 */
#include "shared/protocol/FCPViewContext.h"

#include "platform/foundation/JsonStreamCoding.h"

#include <algorithm>

QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewAssets)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewMentions)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewLibraries)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewSettings)
QUORVEL_DEFINE_STREAMING_RECORD_CODEC(quorvel::FCPViewFiles)

namespace quorvel {

bool FCPViewFilesNode::operator==(const FCPViewFilesNode &other) const
{
    // The four-iterator std::equal also takes length into account, so lists of 2 and 3 children
    // differ without a read past the shorter one. Child pairs come back through this operator, so
    // order counts at every level.
    return id == other.id && displayName == other.displayName && relativePath == other.relativePath
        && rootName == other.rootName && isDirectory == other.isDirectory && fileKind == other.fileKind
        && fileSize == other.fileSize
        && std::equal(children.cbegin(), children.cend(), other.children.cbegin(), other.children.cend());
}

} // namespace quorvel
