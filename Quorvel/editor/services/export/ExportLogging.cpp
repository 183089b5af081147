/*
 * Passes the export's log lines to LogSink through two gates: a process-wide atomic flag that
 * verbose() checks and a per-thread flag that info() checks. A verbose line has to pass both,
 * because it goes out through info(); errors and warnings pass neither.
 */
#include "Quorvel/editor/services/export/ExportLogging.h"

#include "platform/foundation/LogSink.h"

#include <QFileInfo>

namespace quorvel {

std::atomic<bool> exportVerboseLogging{true};

namespace ExportLog {

namespace {
thread_local bool quietProgress = false;
} // namespace

QuietProgressLines::QuietProgressLines() : m_wasQuiet(quietProgress)
{
    quietProgress = true;
}

QuietProgressLines::~QuietProgressLines()
{
    // Puts back the value found at construction, so an inner object that ends leaves the lines
    // quiet for the outer one.
    quietProgress = m_wasQuiet;
}

void verbose(const QString &line)
{
    if (exportVerboseLogging.load())
        info(line);
}

void info(const QString &line)
{
    if (!line.isEmpty() && !quietProgress)
        LogSink::info(progressCategory, line);
}

QString fileSizeText(const QString &path)
{
    const QFileInfo info(path);
    return QStringLiteral("File exists: %1, Size: %2 bytes")
        .arg(info.exists() ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(info.exists() ? info.size() : 0);
}

void error(const QString &line)
{
    LogSink::write(LogSink::Level::error, errorCategory, line);
}

void warning(const QString &line)
{
    LogSink::write(LogSink::Level::warning, errorCategory, line);
}

} // namespace ExportLog

} // namespace quorvel
