/*
 * Restricts a folder to its owner and reads size-capped files, turning a missing file into an
 * empty optional.
 */
#include "shared/config/PrivateFiles.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>

namespace quorvel::PrivateFiles {

void prepareDirectory(const QString &folder)
{
    FileOps::makeFolders(folder);
    // chmod sets the mode exactly, whatever the umask left on a new folder.
    if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileSystemError::fromErrno(folder, QStringLiteral("chmod"));
}

std::optional<QByteArray> read(const QString &path, qint64 maxBytes)
{
    try {
        return BoundedFile::read(path, maxBytes);
    } catch (const FileSystemError &error) {
        // Only ENOENT means absence; a permission error, for example, is rethrown.
        if (error.kind() == FileSystemError::Kind::ioFailed && error.errorNumber() == ENOENT)
            return std::nullopt;
        throw;
    }
}

} // namespace quorvel::PrivateFiles
