#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace quorvel {

// The OpenCode manager's per-launch diagnostics files ("opencode-manager.log" and the server's
// raw output). Appends from every manager and thread run one at a time, in the order queued, on
// one serial queue ("com.quorvel.opencode-manager-diagnostics"), so callers never wait for the
// disk. A failed append is logged and otherwise ignored.
namespace OpenCodeDiagnostics {

// "[<seconds since 1970, three decimals>] <text>\n"; nothing without a file.
void appendLine(const QString &text, const std::optional<QString> &filePath);
// The bytes unchanged; nothing without a file or with no bytes.
void appendData(const QByteArray &data, const std::optional<QString> &filePath);
// "<label>=<the map as compact JSON with sorted keys>".
void appendJSON(const QString &label, const QMap<QString, QString> &value, const std::optional<QString> &filePath);
// Resumes nothing; blocks until every append queued before the call is on disk.
void flush();

// The line text of appendLine without the time, for tests and the JSON line.
QString jsonLine(const QString &label, const QMap<QString, QString> &value);

// A name holding AUTH, KEY, PASSWORD, SECRET or TOKEN (compared upper-cased) is a credential.
bool isSensitiveName(const QString &name);
// The same names; every credential's value replaced by "<redacted>".
QMap<QString, QString> redactedEnvironment(const QMap<QString, QString> &environment);

} // namespace OpenCodeDiagnostics

} // namespace quorvel
