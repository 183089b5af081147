#pragma once

// The per-thread "runtime-state.json" that lets the next turn of a chat thread resume the agent
// session of the previous one.

#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "final-cut-agent/workspace/SessionBridgeState.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

namespace FCPSessionBridge {

inline const QString claudeCodeBackendIdentifier = QStringLiteral("claudecodePTY");

// Which driver reads the file: they accept different stored backends.
enum class Reader { openCode, claudeCode };

struct Loaded {
    std::optional<QString> sessionId;
    std::optional<QString> notice;
};

QString sessionBridgeStatePath(const QString &workspacePath, const QUuid &threadID);

// The file's text: pretty-printed JSON, keys sorted, slashes unescaped, whole-second UTC dates.
QByteArray encode(const SessionBridgeState &state);
// Throws DecodingError when a required key is missing or ill-formed.
SessionBridgeState decode(const QByteArray &bytes);

// Throws FCPTurnDriverError::sessionBridgeCorrupt, or the read failure unchanged.
Loaded load(const QString &workspacePath, const FCPOpenCodeTurnInput &input, Reader reader);
// Throws the folder or write failure.
void save(const QString &workspacePath, const FCPOpenCodeTurnInput &input, const QString &sessionId);

} // namespace FCPSessionBridge

} // namespace quorvel
