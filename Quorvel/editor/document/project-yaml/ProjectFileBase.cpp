#include "Quorvel/editor/document/project-yaml/ProjectFileBase.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileLock.h"

#include <QCryptographicHash>

namespace quorvel {

namespace {

// A project's YAML larger than this is not one the editor wrote: it counts as changed.
constexpr qint64 kMaxComparedBytes = 64 * BoundedFile::mebibyte;

// The digest of what the file holds now; empty when nothing is there.
QByteArray currentDigest(const QString &path)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, kMaxComparedBytes);
    return bytes ? ProjectFileBase::digestOf(*bytes) : QByteArray();
}

} // namespace

ProjectFileBase::ChangedOnDisk::ChangedOnDisk(QString path) : m_path(std::move(path)), m_what(description().toStdString()) {}

QString ProjectFileBase::ChangedOnDisk::description() const
{
    return QStringLiteral("Another program saved this project after it was opened here; your changes are not saved yet.");
}

ProjectFileBase::ProjectFileBase(std::optional<QByteArray> digest) : m_digest(std::move(digest)) {}

QByteArray ProjectFileBase::digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

ProjectFileBase::Turn ProjectFileBase::takeTurn()
{
    const std::lock_guard lock(m_mutex);
    return m_nextTurn++;
}

bool ProjectFileBase::writeOver(const QString &path, const QByteArray &bytes, Turn turn, const std::function<void()> &write)
{
    // The file's lock is taken first and this base's second, by every writer alike.
    const FileLock fileLock(path);
    const std::lock_guard lock(m_mutex);
    if (m_changedOnDisk || (m_digest && currentDigest(path) != *m_digest)) {
        m_changedOnDisk = true;
        throw ChangedOnDisk(path);
    }
    if (turn < m_writtenTurn)
        return false;
    write();
    m_digest = digestOf(bytes);
    m_writtenTurn = turn;
    return true;
}

bool ProjectFileBase::changedOnDisk() const
{
    const std::lock_guard lock(m_mutex);
    return m_changedOnDisk;
}

} // namespace quorvel
