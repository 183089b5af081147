#pragma once

#include "shared/process/FFprobeService.h"
#include "shared/process/LoggingService.h"
#include "shared/process/TerminalService.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/shared/process/ProcessTestSupport.h"
#include "tests/testkit/ClearedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <ostream>

namespace quorvel::testing {

// Points the distribution's tool folder elsewhere for one scope.
class ScopedSystemToolDirectory {
public:
    explicit ScopedSystemToolDirectory(const QString &directory)
    {
        TerminalService::setSystemToolDirectoryForTesting(directory);
    }
    ~ScopedSystemToolDirectory() { TerminalService::setSystemToolDirectoryForTesting(std::nullopt); }
};

// The application log from a clean start, for tests that read the lines a call wrote.
inline void resetApplicationLog()
{
    clearApplicationLog();
}

inline QStringList applicationLogLines()
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The log lines of one category with the time and level stripped: "[T] [INFO] [Cat] m" gives "m".
inline QStringList applicationLogMessages(const QString &category)
{
    QStringList messages;
    const QString marker = QStringLiteral("] [") + category + QStringLiteral("] ");
    for (const QString &line : applicationLogLines()) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            messages.append(line.mid(at + marker.size()));
    }
    return messages;
}

// The error of type E that `call` threw, or nullopt when it threw none.
template <class E, class F>
std::optional<E> errorOf(F &&call)
{
    try {
        call();
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

inline void writeExecutable(const QString &path, const QByteArray &script = "#!/bin/sh\nexit 0\n")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// One of the system's media tools stood in for by a script of the test's own, written at `path`,
// for the life of the object: `variable` is the tool's FFMPEG_PATH or FFPROBE_PATH, and the
// remembered ffprobe is forgotten on the way in and out.
class ScopedToolStandIn {
public:
    ScopedToolStandIn(const char *variable, const QString &path, const QByteArray &script)
        : m_environment(variable, (writeExecutable(path, script), QFile::encodeName(path)))
    {
        FFprobeService::resetCacheForTesting();
    }
    ~ScopedToolStandIn() { FFprobeService::resetCacheForTesting(); }
    ScopedToolStandIn(const ScopedToolStandIn &) = delete;
    ScopedToolStandIn &operator=(const ScopedToolStandIn &) = delete;

private:
    ScopedEnvironment m_environment;
};

} // namespace quorvel::testing

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << "{";
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *out << "}";
}
