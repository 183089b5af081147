#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The one-line command a terminal's login shell runs before it becomes the agent: read the
// user's start-up file, apply again what it may have overwritten, print the start-up warnings,
// then exec the agent. Pure functions, callable from any thread.
namespace quorvel::TerminalPrologueSerializer {

// `value` in single quotes, each single quote written as '"'"'.
QString quoted(const QString &value);

// "export PATH='<entries>:'"$PATH"" for the cleaned entries (when any), then one export per
// update in name order. QUORVEL_LOCAL_SECRET never appears: it reaches the agent through the
// process environment alone. A name that is not a shell identifier gets no statement.
QStringList exportLines(const QMap<QString, QString> &environmentUpdates, const QStringList &pathEntries);

// The statements joined with "; ": source the start-up file (errors discarded), the exports,
// one printf per banner line to standard error, and "exec <command> [<flag>]". The start-up file,
// command and flag are written bare only when they hold no shell syntax, quoted otherwise.
QString script(const QString &startupFile, const QMap<QString, QString> &environmentUpdates,
               const QStringList &pathEntries, const QStringList &bannerLines, const QString &command,
               const QString &permissionFlag);

} // namespace quorvel::TerminalPrologueSerializer
