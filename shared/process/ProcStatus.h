#pragma once

#include <QByteArray>

#include <optional>

#include <sys/types.h>

namespace quorvel {

// The "Name:   value kB" lines of a /proc/<pid>/status file.
class ProcStatus {
public:
    explicit ProcStatus(QByteArray text) : m_text(std::move(text)) {}

    // The file of a process (0 for this one); nullopt when it cannot be read.
    static std::optional<QByteArray> read(pid_t pid);

    // A "kB" figure in bytes; nullopt when the line is missing or malformed.
    std::optional<quint64> bytes(const char *name) const;
    // RssAnon + VmSwap (VmSwap counts as 0 when absent); nullopt without RssAnon.
    std::optional<quint64> footprintBytes() const;

private:
    QByteArray m_text;
};

} // namespace quorvel
