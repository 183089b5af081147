/*
 * Reads a process's status file into memory and picks single figures out of its text, turning
 * unreadable files and malformed lines into absent values.
 */
#include "shared/process/ProcStatus.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <limits>

namespace quorvel {

std::optional<QByteArray> ProcStatus::read(pid_t pid)
{
    const QString path = pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid);
    QByteArray text;
    try {
        text = BoundedFile::read(path, 64 * BoundedFile::kibibyte);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<quint64> ProcStatus::bytes(const char *name) const
{
    // The colon makes the name match whole, so a name that is only the start of another finds
    // nothing.
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : m_text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        // simplified() folds the tabs and padding: "VmRSS:\t  1234 kB" leaves "1234" and "kB",
        // which gives 1,263,616 bytes.
        const QList<QByteArray> fields = line.mid(key.size()).simplified().split(' ');
        if (fields.size() != 2 || fields.at(1) != "kB")
            return std::nullopt;
        bool ok = false;
        const quint64 kilobytes = fields.at(0).toULongLong(&ok);
        // Rejects figures whose product with 1024 would wrap around.
        if (!ok || kilobytes > std::numeric_limits<quint64>::max() / 1024)
            return std::nullopt;
        return kilobytes * 1024;
    }
    return std::nullopt;
}

std::optional<quint64> ProcStatus::footprintBytes() const
{
    const std::optional<quint64> anonymous = bytes("RssAnon");
    if (!anonymous)
        return std::nullopt;
    return *anonymous + bytes("VmSwap").value_or(0);
}

} // namespace quorvel
