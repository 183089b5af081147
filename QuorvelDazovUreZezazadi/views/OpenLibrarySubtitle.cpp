#include "QuorvelDazovUreZezazadi/views/OpenLibrarySubtitle.h"

namespace quorvel {

namespace {

// The last component of a path as a file URL reads it: trailing slashes ignored, and the root
// folder is itself "/".
QString lastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    return trimmed.section(QLatin1Char('/'), -1);
}

QString deletingLastComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

} // namespace

QString openLibrarySubtitle(const QString &path, qint64 openFileCount)
{
    return lastComponent(deletingLastComponent(path)) + QStringLiteral(" \u00B7 ") + QString::number(openFileCount) +
           (openFileCount == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

} // namespace quorvel
