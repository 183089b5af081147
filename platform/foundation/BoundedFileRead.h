#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel::BoundedFileRead {

// The default cap: files of a workspace that an agent may have written are small text files.
inline constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;

// The whole content of a regular file. The file is opened non-blocking, so a FIFO or device planted
// under the name never stalls the caller, then checked to be a regular file (after links) of at
// most maxBytes. Absent when the file is missing, unreadable, not a regular file or too large.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes = defaultMaxBytes);

} // namespace quorvel::BoundedFileRead
