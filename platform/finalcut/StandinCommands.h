#pragma once

#include <QJsonObject>
#include <QString>

namespace quorvel {

// The control socket's exchange: one JSON object per line each way. A command is
// {"command": "open"|"close"|"select"|"quit", ...}; the answer {"ok": true} or
// {"ok": false, "error": "<text>"}.
namespace StandinCommands {
// Sends one command to the running stand-in and gives its answer; an answer with "ok" false
// when no stand-in listens there.
QJsonObject send(const QString &socketPath, const QJsonObject &command, int timeoutMs = 10000);
} // namespace StandinCommands

} // namespace quorvel
