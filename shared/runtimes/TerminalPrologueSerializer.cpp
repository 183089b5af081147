#include "shared/runtimes/TerminalPrologueSerializer.h"

#include "shared/runtimes/TerminalLaunchSupport.h"

#include <QRegularExpression>

namespace quorvel::TerminalPrologueSerializer {

namespace {

const QString localSecretName = QStringLiteral("QUORVEL_LOCAL_SECRET");

bool isShellIdentifier(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// Plain words (program names, flags) stand bare; anything else is quoted so that it stays one
// literal word whatever it holds.
QString word(const QString &text)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:,@-]+$"));
    return plain.match(text).hasMatch() ? text : quoted(text);
}

// "~/name" keeps its tilde, which the shell expands to the home folder; the rest is a word.
QString startupFileWord(const QString &path)
{
    static const QRegularExpression homeRelative(QStringLiteral("^~/[A-Za-z0-9_./-]+$"));
    if (homeRelative.match(path).hasMatch())
        return path;
    return word(path);
}

} // namespace

QString quoted(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\"'\"'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QStringList exportLines(const QMap<QString, QString> &environmentUpdates, const QStringList &pathEntries)
{
    QStringList lines;
    const QStringList entries = uniqueTrimmedEntries(pathEntries);
    if (!entries.isEmpty())
        lines << QStringLiteral("export PATH=") + quoted(entries.join(QLatin1Char(':')) + QLatin1Char(':'))
                     + QStringLiteral("\"$PATH\"");
    // QMap iterates in ascending name order.
    for (auto it = environmentUpdates.cbegin(); it != environmentUpdates.cend(); ++it) {
        if (it.key() == localSecretName)
            continue;
        if (!isShellIdentifier(it.key())) {
            TerminalInstanceManager::logAsInstanceManager(
                QStringLiteral("[TerminalInstanceManager] Skipping environment update with invalid name: ") + quoted(it.key()));
            continue;
        }
        lines << QStringLiteral("export ") + it.key() + QLatin1Char('=') + quoted(it.value());
    }
    return lines;
}

QString script(const QString &startupFile, const QMap<QString, QString> &environmentUpdates,
               const QStringList &pathEntries, const QStringList &bannerLines, const QString &command,
               const QString &permissionFlag)
{
    QStringList statements;
    statements << QStringLiteral("source ") + startupFileWord(startupFile) + QStringLiteral(" 2>/dev/null");
    statements << exportLines(environmentUpdates, pathEntries);
    for (const QString &line : bannerLines)
        statements << QStringLiteral("printf '%s\\n' ") + quoted(line) + QStringLiteral(" >&2");
    QString exec = QStringLiteral("exec ") + word(command);
    if (!permissionFlag.isEmpty())
        exec += QLatin1Char(' ') + word(permissionFlag);
    statements << exec;
    return statements.join(QStringLiteral("; "));
}

} // namespace quorvel::TerminalPrologueSerializer
