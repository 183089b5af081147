/*
 * Answers, from a list of session messages, what became of a prompt after a stream broke. The
 * prompt is trimmed and located by anchorIndex(), and the messages after that anchor decide
 * whether there is a reply to recover or a prompt to send again. fetchDurableSessionHistoryText()
 * loads the list from the backend and applies the recovery, turning failures into an empty result.
 * The remaining functions classify a failure and log the state of the process.
 */
#include "Quorvel/editor/services/chat-store/ChatSessionHistory.h"

#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"
#include "Quorvel/editor/services/chat-store/ChatThreadRegistry.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"
#include "shared/process/APIError.h"
#include "shared/process/MemoryPressureLogger.h"

namespace quorvel::ChatSessionHistory {

namespace {

// The index of the newest user message equal to the prompt within the last `window` messages.
std::optional<qsizetype> anchorIndex(const QList<OpenCodeMessageResponse> &messages, const QString &prompt, qsizetype window)
{
    // With 40 messages and a window of 16 the search runs from index 39 down to 24; with 10
    // messages the difference is negative and is raised to 0.
    const qsizetype first = std::max<qsizetype>(0, messages.size() - window);
    for (qsizetype i = messages.size() - 1; i >= first; --i) {
        // The message text comes back trimmed, so the prompt must be trimmed by the caller or it
        // may never match.
        if (messages[i].info.role == QLatin1String("user") && sessionMessageText(messages[i]) == prompt)
            return i;
    }
    return std::nullopt;
}

} // namespace

QString sessionMessageText(const OpenCodeMessageResponse &message)
{
    QString text;
    for (const OpenCodeMessagePart &part : message.parts) {
        if (part.type != QLatin1String("text") || !part.text)
            continue;
        // Parts " Hi " and "there" give "Hithere": the blanks at the seams are lost. A message
        // without text parts gives an empty string.
        text += Text::trimmingWhitespaceAndNewlines(*part.text);
    }
    return Text::trimmingWhitespaceAndNewlines(text);
}

std::optional<QString> recoveredAssistantText(const QList<OpenCodeMessageResponse> &sessionMessages, const QString &prompt)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(prompt);
    // A blank prompt would match a user message that has no text parts, so it is turned away
    // before the search.
    if (trimmed.isEmpty())
        return std::nullopt;
    // The search goes from newest to oldest: when the same prompt was sent twice, the reply to the
    // earlier one is not returned.
    const auto anchor = anchorIndex(sessionMessages, trimmed, 16);
    if (!anchor)
        return std::nullopt;
    for (qsizetype i = *anchor + 1; i < sessionMessages.size(); ++i) {
        if (sessionMessages[i].info.role != QLatin1String("assistant"))
            continue;
        const QString text = sessionMessageText(sessionMessages[i]);
        // Assistant messages without text are passed over, and the search goes on to the next one.
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

bool shouldReplayLatestUserMessage(const QList<OpenCodeMessageResponse> &sessionMessages, const QString &prompt)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(prompt);
    if (trimmed.isEmpty())
        return false;
    // This window is narrower than the one for recovery. With 20 messages and the prompt at index
    // 5, recovery searches down to 4 and finds it, while this search ends at 8 and asks for a
    // replay.
    const auto anchor = anchorIndex(sessionMessages, trimmed, 12);
    if (!anchor)
        return true;
    for (qsizetype i = *anchor + 1; i < sessionMessages.size(); ++i) {
        // The role alone counts here, so even an assistant message without text marks the prompt
        // as answered.
        if (sessionMessages[i].info.role == QLatin1String("assistant"))
            return true;
    }
    return false;
}

// The strings are taken by value because the coroutine outlives the call's arguments; the backend
// is a plain pointer, which the caller must keep alive until the task ends.
QCoro::Task<std::optional<QString>> fetchDurableSessionHistoryText(AgentBackend *backend, QString sessionId, QString prompt)
{
    if (!backend->isRunning() && !backend->supportsStoppedSessionHistory()) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] Durable session history skipped — process not running; deferring to retry path"));
        co_return std::nullopt;
    }
    QList<OpenCodeMessageResponse> messages;
    try {
        messages = co_await backend->messages(sessionId);
    } catch (const OpenCodeError &error) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] Durable session history fetch failed: ") + error.description());
        co_return std::nullopt;
    } catch (const std::exception &error) {
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] Durable session history fetch failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    const auto text = recoveredAssistantText(messages, prompt);
    if (text)
        ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCode] Recovered assistant text from durable session history (")
                               + QString::number(Text::graphemeCount(*text)) + QStringLiteral(" chars)"));
    co_return text;
}

bool isRecoverableStreamFailure(const std::exception_ptr &failure, bool isRunning, bool supportsStoppedSessionHistory)
{
    // Decided before the exception is looked at: a stopped process that cannot serve its history
    // is recoverable whatever the failure was.
    if (!isRunning && !supportsStoppedSessionHistory)
        return true;
    try {
        // Rethrowing is the way to get at the type of the stored exception; the pointer must not
        // be null here.
        std::rethrow_exception(failure);
    } catch (const OpenCodeError &error) {
        switch (error.kind()) {
        case OpenCodeError::Case::healthCheckFailed:
        case OpenCodeError::Case::connectionFailed:
        case OpenCodeError::Case::timeout:
            return true;
        case OpenCodeError::Case::processNotRunning:
            // Without stopped-session history this line is reached only when isRunning is true, as
            // the first test has already answered for the stopped case.
            return !supportsStoppedSessionHistory;
        default:
            return false;
        }
    } catch (const NetworkTransferError &) {
        // The transfer broke before an answer (a closed connection, a time-out): the session's
        // history on the server may still hold the reply.
        return true;
    } catch (...) {
        // Exceptions of other types count as not recoverable.
        return false;
    }
}

void logOpenCodeDiagnostics(const QString &phase, const QUuid &threadId, const std::optional<QString> &sessionId,
                            int eventCount, const AgentBackend *backend)
{
    // A null backend is allowed and is logged as not running with pid 0.
    const bool running = backend && backend->isRunning();
    const qint32 pid = backend ? backend->inFlightProcessPID() : 0;
    // A phase "retry" gives the reason "opencode_retry", shared by the memory entries of the
    // editor and of the child process.
    const QString reason = QStringLiteral("opencode_") + phase;
    MemoryPressureLogger::logProcessMemory(reason);
    MemoryPressureLogger::logProcessMemory(pid, reason, QStringLiteral("opencode_child"));
    ChatStoreLog::progress(QStringLiteral("[ChatStore.OpenCodeDiag] phase=") + phase + QStringLiteral(" thread=")
                           + threadIdText(threadId).left(8) + QStringLiteral(" session=") + sessionId.value_or(QStringLiteral("nil"))
                           + QStringLiteral(" event_count=") + QString::number(eventCount) + QStringLiteral(" running=")
                           + (running ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" child_pid=")
                           + QString::number(pid));
}

} // namespace quorvel::ChatSessionHistory
