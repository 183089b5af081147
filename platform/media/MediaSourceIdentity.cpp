/*
 * Builds a file's identity from one stat call, so size and modification time describe the same
 * moment.
 */
#include "platform/media/MediaSourceIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace quorvel {

std::optional<MediaSourceIdentity> MediaSourceIdentity::of(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // Widened before multiplying; 2 s and 5 ns become 2000000005.
    return MediaSourceIdentity{path, qint64(info.st_size),
                               qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec)};
}

} // namespace quorvel
