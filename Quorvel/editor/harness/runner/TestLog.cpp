/*
 * Sends runner text to two separate places, the application log and standard output.
 */
#include "Quorvel/editor/harness/runner/TestLog.h"

#include "shared/process/LoggingService.h"

#include <QStringList>

#include <cstdio>

namespace quorvel::TestLog {

void line(const QString &text)
{
    // A text of "a", an empty line and "b" leaves two entries.
    for (const QString &piece : text.split(QLatin1Char('\n'))) {
        if (!piece.isEmpty())
            LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("TestFramework"), piece);
    }
}

void console(const QString &text)
{
    // Text and line break go out in one write.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace quorvel::TestLog
