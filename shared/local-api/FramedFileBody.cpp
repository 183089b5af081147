/*
 * Presents head, file content and tail as one random-access stream addressed by a single offset.
 * The constructor opens and checks the file before it opens the device itself, so a body that
 * exists has passed its checks and has a fixed length. From then on readData serves whichever
 * segment the offset falls in, and seek only moves that offset.
 */
#include "shared/local-api/FramedFileBody.h"

#include "platform/foundation/FileSystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

FramedFileBody::FramedFileBody(const QString &path, QByteArray head, QByteArray tail, qint64 maxFileBytes, QObject *parent)
    : QIODevice(parent), m_head(std::move(head)), m_tail(std::move(tail))
{
    m_file = UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (m_file.get() < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("open"));
    struct stat status {};
    // Asked of the descriptor, not the path, so the checks below judge the very file that is read
    // later.
    if (::fstat(m_file.get(), &status) != 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("fstat"));
    if (!S_ISREG(status.st_mode))
        throw FileSystemError(FileSystemError::Kind::notRegularFile, path);
    if (maxFileBytes >= 0 && status.st_size > maxFileBytes)
        throw FileSystemError(FileSystemError::Kind::tooLarge, path, 0, QString::number(maxFileBytes));
    m_fileSize = status.st_size;
    // Unbuffered, so QIODevice reads nothing ahead and m_offset stays in step with the device's
    // own position.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool FramedFileBody::seek(qint64 position)
{
    if (position < 0 || position > size())
        return false;
    m_offset = position;
    return QIODevice::seek(position);
}

qint64 FramedFileBody::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && m_offset < size()) {
        const qint64 want = maxSize - done;
        qint64 got = 0;
        // With a head of 10 bytes, a file of 100 and a tail of 5, offset 105 reads the file from
        // 95, at most 5 bytes; the next round, at 110, starts the tail.
        if (m_offset < m_head.size()) {
            got = std::min(want, m_head.size() - m_offset);
            std::memcpy(data + done, m_head.constData() + m_offset, size_t(got));
        } else if (m_offset < m_head.size() + m_fileSize) {
            const qint64 at = m_offset - m_head.size();
            // Capped at the size taken on opening, so a file that has grown adds nothing to the
            // announced length.
            const ssize_t read = ::pread(m_file.get(), data + done, size_t(std::min(want, m_fileSize - at)), off_t(at));
            if (read < 0 && errno == EINTR)
                continue;
            // A file that shrank under the upload: the announced length can no longer be met.
            if (read <= 0) {
                setErrorString(QStringLiteral("The file changed while it was being sent."));
                // Bytes already copied are handed over first; the next call resumes at the same
                // offset and returns -1 if the file is still short.
                return done > 0 ? done : -1;
            }
            got = read;
        } else {
            const qint64 at = m_offset - m_head.size() - m_fileSize;
            got = std::min(want, m_tail.size() - at);
            std::memcpy(data + done, m_tail.constData() + at, size_t(got));
        }
        done += got;
        m_offset += got;
    }
    return done;
}

} // namespace quorvel
