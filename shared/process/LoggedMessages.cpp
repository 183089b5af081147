#include "shared/process/LoggedMessages.h"

#include "platform/foundation/BoundedFile.h"
#include "shared/process/LoggingService.h"

#include <QRegularExpression>

namespace quorvel {

QStringList LoggedMessages::lines(const QString &path, qint64 maxBytes)
{
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(path, maxBytes);
    if (!bytes || bytes->isEmpty())
        return {};
    QStringList lines = QString::fromUtf8(*bytes).split(u'\n');
    // The text after the last line break is a line only when something is there (a line being
    // written when the process was stopped).
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList LoggedMessages::messages(const QStringList &lines, const QSet<QString> &categories)
{
    static const QRegularExpression line(QStringLiteral("^\\[[^\\]]*\\] \\[[A-Z]+\\] \\[([^\\]]*)\\] (.*)$"));
    QStringList messages;
    for (const QString &text : lines) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch() && categories.contains(match.captured(1)))
            messages << match.captured(2);
    }
    return messages;
}

void LoggedMessages::writeToLog(const QStringList &lines)
{
    for (const QString &line : lines)
        LoggingService::appendLine(LoggingService::escapeLineBreaks(line));
}

} // namespace quorvel
