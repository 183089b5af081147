#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>

namespace quorvel::testing {

// The programs of the processes whose HOME starts with `prefix`: what a run started with a
// scratch home and left running.
inline QStringList processesWithHomeBelow(const QString &prefix)
{
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
        if (!entry.front().isDigit() || !environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &variable : environ.readAll().split('\0'))
            if (variable.startsWith("HOME=") && QString::fromUtf8(variable.mid(5)).startsWith(prefix))
                found.append(QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")));
    }
    return found;
}

} // namespace quorvel::testing
