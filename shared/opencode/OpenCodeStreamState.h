#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace quorvel {

// The bookkeeping of one prompt's event stream: made afresh for every stream, never reused.
struct OpenCodeStreamState {
    explicit OpenCodeStreamState(QString activeSessionId)
        : sessionId(std::move(activeSessionId)), sessionNextKey(QStringLiteral("_session_next_text_") + sessionId)
    {
    }

    QString sessionId;
    QString sessionNextKey;
    QHash<QString, QString> assistantTextByMessage;
    QHash<QString, QString> reasoningTextByMessage;
    QSet<QString> knownAssistantMessageIds;
    QSet<QString> userMessageIds;
    QSet<QString> verifiedMessageIds;
    QSet<QString> reasoningClosedMessageIds;
    QSet<QString> pendingLeadingTrimMessageIds;
    QHash<QString, QSet<QString>> thoughtPartIdsByMessage;
    QHash<QString, QString> partTypeById;
    QSet<QString> startedToolIds;
    QSet<QString> stepToolIds;
    // Tool calls the server refused because their arguments could not be read.
    QSet<QString> unreadableToolIds;
    // Tool calls started and not yet stopped: the answer is waiting on their work.
    QSet<QString> runningToolIds;
    // When the last news of the answer was the server's retry of a failed provider call: the
    // provider's words for that failure (empty when it gave none). A silence after it is that
    // retry's wait.
    std::optional<QString> retryingAfter;
    std::optional<QString> currentAssistantMessageId;
    // The text this stream's prompt sent, when it sent one: the server's record of it is the
    // user's message, even when the event naming that message's role never reached the stream.
    std::optional<QString> promptText;
    bool sessionNextAssistantStarted = false;
    bool messageComplete = false;
    QString thoughtBuffer;
    qint64 thoughtUpdateCount = 0;
    qint64 thoughtCharCount = 0;
    qint64 assistantTextChunks = 0;
    qint64 assistantTextChars = 0;
    // Cancels the pending zero-text drain; absent when none is pending.
    std::optional<CancellationToken> zeroTextDrainTask;
    std::map<QString, qint64> eventTypeCounts; // sorted by type
};

} // namespace quorvel
