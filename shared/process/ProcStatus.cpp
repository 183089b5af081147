#include "shared/process/ProcStatus.h"

#include <QFile>

#include <limits>

namespace quorvel {

std::optional<QByteArray> ProcStatus::read(pid_t pid)
{
    QFile file(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // /proc files report no size: read until the end.
    const QByteArray text = file.readAll();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<quint64> ProcStatus::bytes(const char *name) const
{
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray &line : m_text.split('\n')) {
        if (!line.startsWith(key))
            continue;
        const QList<QByteArray> fields = line.mid(key.size()).simplified().split(' ');
        if (fields.size() != 2 || fields.at(1) != "kB")
            return std::nullopt;
        bool ok = false;
        const quint64 kilobytes = fields.at(0).toULongLong(&ok);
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
