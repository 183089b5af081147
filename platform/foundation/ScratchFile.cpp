/*
 * Takes its path at construction; at destruction a file that was never made merely makes remove
 * return false.
 */
#include "platform/foundation/ScratchFile.h"

#include "platform/foundation/Paths.h"

#include <QFile>

namespace quorvel {

ScratchFile::ScratchFile(const QString &purpose, const QString &suffix)
    : m_path(Paths::temporaryItemPath(purpose, suffix))
{
}

ScratchFile::~ScratchFile()
{
    QFile::remove(m_path);
}

} // namespace quorvel
