#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <csignal>

#include <sys/types.h>

namespace quorvel::testing {

// The processes whose HOME starts with `prefix`.
inline QList<pid_t> pidsWithHomeBelow(const QString &prefix)
{
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!entry.front().isDigit() || !environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &variable : environ.readAll().split('\0'))
            if (variable.startsWith("HOME=") && QString::fromUtf8(variable.mid(5)).startsWith(prefix))
                found.append(pid_t(entry.toInt()));
    }
    return found;
}

// The programs of the processes whose HOME starts with `prefix`: what a run started with a
// scratch home and left running.
inline QStringList processesWithHomeBelow(const QString &prefix)
{
    QStringList found;
    for (const pid_t pid : pidsWithHomeBelow(prefix))
        found.append(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)));
    return found;
}

// Ends the processes whose HOME starts with `prefix` (SIGTERM, then SIGKILL after five seconds):
// what a program run with a scratch home started as a user service of its own, the background
// agent a companion brings up, outlives the program and the test.
inline void endProcessesWithHomeBelow(const QString &prefix)
{
    for (const pid_t pid : pidsWithHomeBelow(prefix))
        ::kill(pid, SIGTERM);
    for (int round = 0; round < 50 && !pidsWithHomeBelow(prefix).isEmpty(); ++round)
        QThread::msleep(100);
    for (const pid_t pid : pidsWithHomeBelow(prefix))
        ::kill(pid, SIGKILL);
}

} // namespace quorvel::testing
