#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>

namespace quorvel {

namespace {

// The digest of what the file holds now, however large, read a piece at a time; empty when
// nothing is there.
QByteArray currentDigest(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    try {
        BoundedFile::readPieces(path, BoundedFile::mebibyte, [&](QByteArrayView piece) {
            hash.addData(piece);
            return true;
        });
    } catch (const FileSystemError &) {
        return {};
    }
    return hash.result();
}

} // namespace

ProjectFileBase::ChangedOnDisk::ChangedOnDisk(QString path, bool folderMoved)
    : m_path(std::move(path))
    , m_folderMoved(folderMoved)
    , m_what(description().toStdString())
{
}

QString ProjectFileBase::ChangedOnDisk::description() const
{
    if (m_folderMoved)
        return QStringLiteral("This project's folder was moved or removed after it was opened here; your changes are not saved yet.");
    return QStringLiteral("Another program saved this project after it was opened here; your changes are not saved yet.");
}

ProjectFileBase::ProjectFileBase(std::optional<QByteArray> digest, const QString &folder)
    : m_digest(std::move(digest))
    , m_folder(folder)
    , m_folderIdentity(folder.isEmpty() ? std::nullopt : identityOf(folder))
{
}

QByteArray ProjectFileBase::digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

std::optional<ProjectFileBase::FolderIdentity> ProjectFileBase::identityOf(const QString &folder)
{
    // The folder itself, not what a link at its path leads to.
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

ProjectFileBase::Turn ProjectFileBase::takeTurn()
{
    const std::lock_guard lock(m_mutex);
    return m_nextTurn++;
}

void ProjectFileBase::refuseIfChanged(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    refuseIfChangedLocked(path);
}

void ProjectFileBase::refuseIfChangedLocked(const QString &path)
{
    if (!m_changedOnDisk && m_folderIdentity && identityOf(m_folder) != m_folderIdentity) {
        m_changedOnDisk = true;
        m_folderMoved = true;
    }
    if (m_changedOnDisk)
        throw ChangedOnDisk(path, m_folderMoved);
}

bool ProjectFileBase::writeOver(const QString &path, const QByteArray &bytes, Turn turn, const std::function<void()> &write)
{
    // Checked before the file's lock is taken: the lock is a file of its own, which must not be
    // made in a folder that took the moved one's place.
    refuseIfChanged(path);
    // The file's lock is taken first and this base's second, by every writer alike.
    const FileLock fileLock(path);
    const std::lock_guard lock(m_mutex);
    refuseIfChangedLocked(path);
    if (m_digest && currentDigest(path) != *m_digest) {
        m_changedOnDisk = true;
        throw ChangedOnDisk(path);
    }
    if (turn < m_writtenTurn)
        return false;
    write();
    m_digest = digestOf(bytes);
    m_writtenTurn = turn;
    // A folder the first write made is the project's from then on.
    if (!m_folderIdentity && !m_folder.isEmpty())
        m_folderIdentity = identityOf(m_folder);
    return true;
}

} // namespace quorvel
