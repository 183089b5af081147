/*
 * Makes the folder at construction and discards it at destruction; if the constructor throws, no
 * destructor runs.
 */
#include "platform/foundation/ScratchFolder.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"

namespace quorvel {

ScratchFolder::ScratchFolder(const QString &purpose)
    : m_path(Paths::makeTemporaryDirectory(purpose))
{
}

ScratchFolder::~ScratchFolder()
{
    FileOps::discardItem(m_path);
}

} // namespace quorvel
