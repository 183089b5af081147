/*
 * Gives an export a hidden temporary file beside its destination: construction creates and tracks
 * it, the caller writes to its path, and commit() or the destructor settles whether it is renamed
 * or removed.
 */
#include "Quorvel/editor/rendering/frame-export/PartialOutput.h"

#include "platform/foundation/FileSystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

namespace quorvel::ImageRendererExport {

PartialOutput::PartialOutput(const QString &destination) : m_destination(QFileInfo(destination).absoluteFilePath())
{
    const QFileInfo info(m_destination);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For "clip.mp4" the template is ".clip-XXXXXX.mp4", the X's replaced by a unique part;
    // staying in the destination's folder keeps the later rename within one file system.
    QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() + QStringLiteral("-XXXXXX") + suffix);
    file.setAutoRemove(false);
    if (!file.open())
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_destination, 0, file.errorString());
    m_path = file.fileName();
    m_tracked.reset(m_path);
}

PartialOutput::~PartialOutput()
{
    if (!m_committed)
        QFile::remove(m_path);
}

void PartialOutput::commit()
{
    m_committed = true;
    const QFileInfo written(m_path);
    if (!written.isFile() || written.size() == 0) {
        QFile::remove(m_path);
        return;
    }
    // QTemporaryFile creates its file for the owner alone, so the rights are widened before the
    // rename makes it visible.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(m_destination).constData()) != 0) {
        // Saved first, as the removal may change errno.
        const int error = errno;
        QFile::remove(m_path);
        throw FileSystemError(FileSystemError::Kind::ioFailed, m_destination, error);
    }
}

} // namespace quorvel::ImageRendererExport
