#pragma once

#include "platform/process/ProcessTable.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <optional>

#include <unistd.h>

namespace quorvel::testing {

inline bool descendsFromThisProcess(pid_t pid)
{
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        const std::optional<ProcessEntry> entry = ProcessTable::entry(pid);
        pid = entry ? entry->parentPid : 0;
        if (pid == ::getpid())
            return true;
    }
    return false;
}

// The pids of running processes whose command line holds the marker (`own`: only this test's
// descendants, so that the moment a test acts on is never another checkout's suite running the
// same test; a check that a process is gone looks at the whole machine, orphans included).
inline QList<int> processesMentioning(const QByteArray &marker, bool own = false)
{
    QList<int> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker) && (!own || descendsFromThisProcess(pid)))
            found.append(pid);
    }
    return found;
}

} // namespace quorvel::testing
