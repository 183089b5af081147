#pragma once

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"

#include <QString>

namespace quorvel {

// Removes a scratch file of this folder's own (a take, a voice note, a decoded clip) without
// following a link at its place; a file that will not go stays, and nothing is reported.
inline void discardFile(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const FileSystemError &) {
    }
}

} // namespace quorvel
