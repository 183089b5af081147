/*
 * Asks the file system for a file's time and size; an empty path or a missing file keeps the
 * default values for both.
 */
#include "Quorvel/editor/ui/canvas/FileSignature.h"

#include <QFileInfo>

namespace quorvel {

FileSignature FileSignature::of(const QString &path)
{
    FileSignature signature;
    signature.path = path;
    if (path.isEmpty())
        return signature;
    const QFileInfo info(path);
    if (!info.exists())
        return signature;
    signature.mtime = info.lastModified().toUTC();
    signature.size = info.size() > 0 ? quint64(info.size()) : 0;
    return signature;
}

} // namespace quorvel
