/*
 * Builds text fragments for the event reader's diagnostics; line() alone writes to the log, the
 * other functions just return strings.
 */
#include "Quorvel/editor/services/backend/SSEEventLog.h"

#include "shared/process/LoggingService.h"

#include <QRegularExpression>

namespace quorvel::SSEEventLog {

void line(const QString &text)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("SSEModels"), text);
}

QString redactedMarker()
{
    return QStringLiteral("<redacted>");
}

QString pathText(const coding::CodingPath &path)
{
    return coding::codingPathText(path, QStringLiteral(" -> "));
}

// An argument without "://" comes back whole, even with a question mark in it. Otherwise the cut
// falls at the first ? or #, so an ending of /clip.mp4?s=1#p becomes /clip.mp4.
static QString withoutQuery(const QString &argument)
{
    if (!argument.contains(QStringLiteral("://")))
        return argument;
    const qsizetype cut = argument.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    return cut < 0 ? argument : argument.left(cut);
}

QString commandPreview(const QStringList &arguments)
{
    QStringList shown;
    // mid() copes with fewer than three arguments; a, b, c, d gives "a b c ...".
    for (const QString &argument : arguments.mid(0, 3))
        shown.append(withoutQuery(argument));
    return shown.join(QLatin1Char(' ')) + (arguments.size() > 3 ? QStringLiteral(" ...") : QString());
}

QString environmentKeysText(const QMap<QString, QString> &environment)
{
    QStringList keys;
    for (const QString &key : environment.keys())
        keys.append(QLatin1Char('"') + key + QLatin1Char('"'));
    return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace quorvel::SSEEventLog
