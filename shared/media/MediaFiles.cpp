/*
 * Builds tool arguments and names from paths, and measures or removes files by means of lstat and
 * unlink, which act on a symbolic link itself and not on its target.
 */
#include "shared/media/MediaFiles.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel::MediaFiles {

QString toolPathArgument(const QString &path)
{
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

std::optional<qint64> fileSize(const QString &path)
{
    struct ::stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return static_cast<qint64>(status.st_size);
}

QString lowerExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at the start marks a hidden file and not an extension: ".png" gives "", while
    // "a.tar.GZ" gives "gz".
    return dot <= 0 ? QString() : name.mid(dot + 1).toLower();
}

QString uniqueChildPath(const QString &folder, const QString &prefix)
{
    return QDir(folder).filePath(prefix + uuidText(QUuid::createUuid()));
}

void makeFolder(const QString &folder)
{
    FileOps::makeFolders(folder);
}

void removeIfPresent(const QString &path)
{
    FileOps::removeItem(path, true);
}

void removeOutputFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct ::stat status {};
    if (::lstat(encoded.constData(), &status) != 0 || S_ISDIR(status.st_mode))
        return;
    // The file may vanish between lstat and unlink; ENOENT then means that the path is already
    // free, which is all the caller needs.
    if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
        throw FileSystemError::fromErrno(path, QStringLiteral("unlink"));
}

} // namespace quorvel::MediaFiles
