#pragma once

#include "shared/agents/OpenCodeRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

namespace quorvel {

class AgentBackend;

// What a broken run learns from the messages the agent keeps of a session: whether the prompt
// reached the session, whether it was answered, and with what text. Nothing here changes state.
namespace ChatSessionHistory {

// The message's text parts, each trimmed, blanks dropped, joined without separator, trimmed.
QString sessionMessageText(const OpenCodeMessageResponse &message);
// The first non-empty assistant reply after the newest user message equal to the prompt,
// looked for among the last 16 messages.
std::optional<QString> recoveredAssistantText(const QList<OpenCodeMessageResponse> &sessionMessages, const QString &prompt);
// True to send the prompt again (it never reached the last 12 messages, or it was answered),
// false to resume the stream of the still unanswered prompt.
bool shouldReplayLatestUserMessage(const QList<OpenCodeMessageResponse> &sessionMessages, const QString &prompt);
// The reply kept in the session; never throws.
QCoro::Task<std::optional<QString>> fetchDurableSessionHistoryText(AgentBackend *backend, QString sessionId, QString prompt);
// A lost or crashed server, which one same-session restart may cure.
bool isRecoverableStreamFailure(const std::exception_ptr &failure, bool isRunning, bool supportsStoppedSessionHistory);
// "[ChatStore.OpenCodeDiag] phase=… thread=… session=… event_count=… running=… child_pid=…"
void logOpenCodeDiagnostics(const QString &phase, const QUuid &threadId, const std::optional<QString> &sessionId,
                            int eventCount, const AgentBackend *backend);

} // namespace ChatSessionHistory

} // namespace quorvel
