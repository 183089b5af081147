/*
 * Builds the exception of the filesystem helpers and its English text. The constructor and
 * description() both go through describe, so the message kept by the base class and the one
 * rebuilt from the fields agree, while fromErrno picks the kind from errno.
 */
#include "platform/foundation/FileSystemError.h"

#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {

// A cap as people read it: whole mebibytes or kibibytes where it is one, else bytes.
QString sizeText(qint64 bytes)
{
    // Exact multiples alone get a larger unit: 10,485,760 gives "10 MB", 1,572,864 gives "1536 KB"
    // and 1,536 stays "1536 bytes".
    constexpr qint64 kib = 1024;
    if (bytes >= kib * kib && bytes % (kib * kib) == 0)
        return QStringLiteral("%1 MB").arg(bytes / (kib * kib));
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString describe(FileSystemError::Kind kind, const QString &path, int errorNumber, const QString &detail)
{
    const QString reason = errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber)) : QString();
    switch (kind) {
    case FileSystemError::Kind::lockTimedOut:
        return QStringLiteral("Timed out waiting for the lock on %1; another process holds it").arg(path);
    case FileSystemError::Kind::ioFailed:
        // The arguments go in with one call, so a "%1" inside a path is not taken for a
        // placeholder.
        return QStringLiteral("%1 failed for %2: %3").arg(detail, path, reason);
    case FileSystemError::Kind::unsafeTemporaryRoot:
        return QStringLiteral("Refusing temporary folder %1: %2").arg(path, detail);
    case FileSystemError::Kind::itemExists:
        return QStringLiteral("An item already exists at %1").arg(path);
    case FileSystemError::Kind::unsupportedItem:
        return QStringLiteral("Unsupported file type at %1").arg(path);
    case FileSystemError::Kind::notRegularFile:
        return QStringLiteral("Refusing to read %1: it is not a regular file").arg(path);
    case FileSystemError::Kind::tooLarge:
        // detail must be the cap as a decimal number; other text converts to 0.
        return QStringLiteral("Refusing to read %1: it is larger than %2").arg(path, sizeText(detail.toLongLong()));
    case FileSystemError::Kind::socketPathTooLong:
        return QStringLiteral("The socket path %1 is too long: %2 bytes, a socket address holds at most 107")
            .arg(path, detail);
    }
    return path;
}

} // namespace

// The base class is initialised before the members, so describe reads path and detail before they
// are moved from.
FileSystemError::FileSystemError(Kind kind, QString path, int errorNumber, QString detail)
    : QuorvelError(describe(kind, path, errorNumber, detail).toStdString())
    , m_kind(kind)
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
    , m_detail(std::move(detail))
{
}

QString FileSystemError::description() const
{
    return describe(m_kind, m_path, m_errorNumber, m_detail);
}

FileSystemError FileSystemError::fromErrno(const QString &path, const QString &operation)
{
    // Read before anything else, so errno must still hold the failing call's value when this is
    // called. EEXIST becomes itemExists, which lets callers tell a taken name from other failures;
    // the rest become ioFailed.
    const int error = errno;
    if (error == EEXIST)
        return FileSystemError(Kind::itemExists, path, error, operation);
    return FileSystemError(Kind::ioFailed, path, error, operation);
}

} // namespace quorvel
