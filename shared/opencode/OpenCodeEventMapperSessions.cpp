// The session events and the older or foreign event names of the OpenCode event stream, on top
// of the shared operations in OpenCodeEventMapper.cpp.
#include "shared/opencode/OpenCodeEventMapper.h"

#include "shared/opencode/OpenCodeSSEEvent.h"

namespace quorvel {

using nlohmann::json;
using namespace OpenCodeSSE;

namespace {

// The first key that holds a JSON integer wins, so the order of the keys is their priority; a
// string or a fraction under an earlier key is passed over. With {"inputTokens": "12", "input": 7}
// the result is 7, and with no integer at all it is 0.
qint64 integerMember(const json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto member = object.find(key);
        if (member != object.end() && member->is_number_integer())
            return member->get<qint64>();
    }
    return 0;
}

} // namespace

// The character count of each message's text so far, for diagnostics.
static json messageLengths(const QHash<QString, QString> &texts)
{
    // Starts as an object so that an empty hash is logged as {} rather than null.
    json lengths = json::object();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        lengths[it.key().toStdString()] = characterCount(it.value());
    return lengths;
}

// Only idle, completed, retry and error act on the answer; another status is logged and changes
// nothing. Idle and completed end it once text has arrived, retry leaves it open, and error ends
// it whatever has arrived so far.
void OpenCodeEventMapper::handleSessionStatus(const QString &type, const json &properties)
{
    const json *status = objectMember(properties, "status");
    const auto statusType = status ? stringMember(*status, "type") : std::nullopt;
    if (!statusType)
        return;
    // An event that names no session gets past the reader's filter, so a matching id is required
    // here: another session's idle would otherwise cut this answer off.
    const auto session = firstString(properties, {"sessionID", "sessionId"});
    if (!session || *session != m_state->sessionId) {
        if (m_options.debugLogging())
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ session.status '%1' ignored (sessionID=%2 != %3)")
                              .arg(*statusType, session.value_or(QStringLiteral("nil")), m_state->sessionId));
        return;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] 📊 Session status: ") + *statusType);
    if (*statusType == QLatin1String("idle") || *statusType == QLatin1String("completed")) {
        // Idle can come ahead of the error or text that belongs to it, so with no text yet the
        // answer stays open and a drain starts. Type session.status with status idle gives the
        // drain the label "session.status=idle". The return matters: falling through would send
        // the stop at once.
        if (m_state->assistantTextChars == 0) {
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ %1 %2 before assistant text; draining for trailing error/text")
                              .arg(type, *statusType));
            m_startDrain(type + QLatin1Char('=') + *statusType);
            return;
        }
        // A drain from an earlier idle may still be waiting if text came after it; left alone, it
        // would send a second MessageStop. No token counts are read from a status, so both are
        // sent as 0.
        cancelDrain();
        yield(AgentEvents::MessageStop{0, 0});
        finishAnswer();
    } else if (*statusType == QLatin1String("retry")) {
        // The provider failed and the server tries again, for minutes at most: the user sees each
        // attempt instead of a silent turn.
        QString text = QStringLiteral("Retrying");
        // Both additions are optional: attempt 2 with the message " overloaded " reads "Retrying
        // (attempt 2): overloaded", and with neither it is just "Retrying". An attempt that is not
        // an integer is left out.
        if (const auto attempt = status->find("attempt"); attempt != status->end() && attempt->is_number_integer())
            text += QStringLiteral(" (attempt %1)").arg(attempt->get<qint64>());
        const QString reason = stringMember(*status, "message").value_or(QString()).trimmed();
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
        m_options.log(QStringLiteral("[OpenCodeClient] 🔁 ") + text);
        yield(AgentEvents::Status{text, retryReason});
        // Holds the trimmed reason, which is empty when the server gave no message.
        m_state->retryingAfter = reason;
    } else if (*statusType == QLatin1String("error")) {
        cancelDrain();
        yield(AgentEvents::Error{stringMember(*status, "message").value_or(QStringLiteral("Unknown error")), std::nullopt});
        finishAnswer();
    }
}

// Applies the rule of an idle session.status to the event that has idle as its type: with text the
// answer is over, without it the drain starts. When the server sends both forms before any text,
// the second replaces the pending drain and the wait starts again from zero.
void OpenCodeEventMapper::handleSessionIdle(const std::optional<QString> &eventSessionId)
{
    if (!eventSessionId || *eventSessionId != m_state->sessionId) {
        if (m_options.debugLogging())
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ session.idle ignored (sessionID=%1 != %2)")
                              .arg(eventSessionId.value_or(QStringLiteral("nil")), m_state->sessionId));
        return;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] 📊 Session idle"));
    if (m_state->assistantTextChars > 0) {
        cancelDrain();
        yield(AgentEvents::MessageStop{0, 0});
        finishAnswer();
        return;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ session.idle before assistant text; draining for trailing error/text"));
    m_startDrain(QStringLiteral("session.idle"));
}

// The payload is logged before any filtering, so a skipped event still leaves a trace. A title is
// passed on only for this stream's session, and nothing here finishes the answer or touches a
// drain.
void OpenCodeEventMapper::handleSessionTitle(const QString &type, const json &properties, const json &payload)
{
    const std::optional<QString> found = findSessionId(properties);
    // An event without an id is taken as this session's, which can be assumed only while no other
    // stream runs; the concurrent case is turned away below.
    const QString session = found.value_or(m_state->sessionId);
    m_options.log(QStringLiteral("[OpenCodeClient] 🧾 %1 raw payload (session: %2): %3").arg(type, session, jsonPreview(payload, 320)));
    if (!found && m_options.isConcurrent()) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ %1 skipped (no extractable sessionId during concurrent streaming)").arg(type));
        return;
    }
    if (session != m_state->sessionId)
        return;
    if (const auto title = findTitle(properties)) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🏷️ %1 title candidate (session: %2): %3").arg(type, session, *title));
        yield(AgentEvents::SessionTitleUpdated{session, *title});
        return;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] ℹ️ %1 had no parseable title (session: %2, keys: %3)")
                      .arg(type, session, sortedKeys(properties)));
    m_options.log(QStringLiteral("[OpenCodeClient]    %1 properties preview: %2").arg(type, jsonPreview(properties, 220)));
}

void OpenCodeEventMapper::handleLegacyDelta(const json &properties)
{
    const auto text = firstString(properties, {"text", "content", "delta"});
    if (!text || text->isEmpty())
        return;
    // Deltas without an id share one entry per session, for example "_legacy_delta_abc" for
    // session abc, so their text adds up as one message instead of being spread over several.
    const QString id = firstString(properties, {"messageId", "messageID", "message", "id"})
                           .value_or(QStringLiteral("_legacy_delta_") + m_state->sessionId);
    if (m_state->userMessageIds.contains(id))
        return;
    // With several streams at once, an id must already be verified. The made-up fallback id has to
    // pass the same test, so a delta without an id gives no text then unless that id was verified.
    if (m_options.isConcurrent() && !m_state->verifiedMessageIds.contains(id)) {
        if (m_options.debugLogging())
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Legacy delta skipped (unverified messageId during concurrent streaming)"));
        return;
    }
    // The message is associated before its text goes out, and the text is added to the message's
    // record last. The length diagnostics, here and in the reader's endOfStream, count from that
    // record.
    associateAssistantMessage(id, QStringLiteral("legacy delta"));
    emitAssistantDelta(*text, id);
    m_state->assistantTextByMessage[id] += *text;
}

// Unlike idle, this ends the answer without looking at whether text arrived, and it passes on the
// server's token counts; a count that is left out is sent as 0.
void OpenCodeEventMapper::handleMessageStop(const json &properties)
{
    const qint64 input = integerMember(properties, {"inputTokens", "input"});
    const qint64 output = integerMember(properties, {"outputTokens", "output"});
    m_options.log(QStringLiteral("[OpenCodeClient] ⏹️ Message complete (tokens: %1 in, %2 out)").arg(input).arg(output));
    yield(AgentEvents::MessageStop{input, output});
    finishAnswer();
}

// The id ties the events of one call together, so an event without one is dropped. A start needs a
// name too. Type names other than the start and stop ones are treated as output.
void OpenCodeEventMapper::handleLegacyTool(const QString &type, const json &properties)
{
    const auto id = firstString(properties, {"toolId", "id"});
    if (!id)
        return;
    if (type == QLatin1String("tool.start") || type == QLatin1String("tool_use")) {
        if (const auto name = firstString(properties, {"toolName", "name"}))
            startTool(*id, *name, properties, false);
    } else if (type == QLatin1String("tool.stop") || type == QLatin1String("tool.complete")) {
        // A stop for a call that was not opened before is ignored.
        if (m_state->startedToolIds.contains(*id)) {
            m_options.log(QStringLiteral("[OpenCodeClient] ✅ Tool complete: ") + *id);
            yield(AgentEvents::ToolStop{*id});
        }
    } else {
        m_options.log(QStringLiteral("[OpenCodeClient] 📤 Tool output: ") + *id);
        yield(AgentEvents::ToolOutput{*id, firstString(properties, {"output", "result"}).value_or(QString())});
        // Output counts as proof that the call exists: when its start was missed, a later
        // tool.stop still passes the check above and is sent on.
        m_state->startedToolIds.insert(*id);
    }
}

// A delta adds to the thought so far, a snapshot carries its whole text. The two thinking types
// are read from the properties alone and stop when there is no text; the other types search
// further and go on even with an empty one.
void OpenCodeEventMapper::handleLegacyThought(const QString &type, const json &properties, const json &payload)
{
    if (type == QLatin1String("thinking") || type == QLatin1String("thinking_delta")) {
        const auto text = firstString(properties, {"text", "content"});
        logThoughtSource(QStringLiteral("thinking"), text.value_or(QString()), QStringLiteral("properties"));
        if (!text)
            return;
        if (type == QLatin1String("thinking"))
            applyReasoningSnapshot(*text);
        else
            applyReasoningDelta(*text);
        return;
    }
    // The nearest text wins: the properties, their part, the payload, then its part. A part in the
    // properties without text does not end the search, because the condition tests for the text as
    // well.
    QString text;
    if (auto found = firstString(properties, {"text", "delta"}))
        text = *found;
    else if (const json *part = objectMember(properties, "part"); part && stringMember(*part, "text"))
        text = *stringMember(*part, "text");
    else if (auto inPayload = firstString(payload, {"text", "delta"}))
        text = *inPayload;
    else if (const json *payloadPart = objectMember(payload, "part"))
        text = stringMember(*payloadPart, "text").value_or(QString());
    logThoughtSource(type, text, QStringLiteral("properties+fallback"));
    // The text of an added summary part is one more piece, so it is handled like a delta; as a
    // snapshot it would be taken for the whole thought.
    if (type == QLatin1String("response.reasoning_summary_text.delta")
        || type == QLatin1String("response.reasoning_summary_part.added"))
        applyReasoningDelta(text);
    else
        applyReasoningSnapshot(text);
}

void OpenCodeEventMapper::handleSessionError(const json &properties)
{
    OpenCodeStreamState &s = *m_state;
    m_options.log(QStringLiteral("[OpenCodeClient] 🧾 session.error raw payload: ") + jsonPreview(properties, 1800));
    // Stopped before the error is sent, since a drain left waiting would wake later and send a
    // MessageStop after it.
    cancelDrain();
    m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ session.error diagnostic: assistant_text_chunks=%1 assistant_text_bytes=%2 "
                                 "known_messages=%3 message_lengths=%4")
                      .arg(s.assistantTextChunks)
                      .arg(s.assistantTextChars)
                      .arg(s.knownAssistantMessageIds.size())
                      .arg(jsonPreview(messageLengths(s.assistantTextByMessage), 800)));
    // The error's own words come first. The real server sends none of its own at the top: it
    // puts them under "error"."data"."message", and those, rather than the whole payload, are
    // what the user reads as the failed turn's reason.
    std::optional<QString> found = firstString(properties, {"message", "error"});
    // Looks inside "error" only when no plain string was found: {"error": "quota"} is used as it
    // stands, while {"error": {"data": {"message": "quota"}}} goes through errorMessageText.
    if (const auto error = properties.find("error"); !found && error != properties.end())
        found = errorMessageText(*error);
    const QString message = found.value_or(QStringLiteral("OpenCode session error: ") + jsonPreview(properties, 1200));
    m_options.log(QStringLiteral("[OpenCodeClient] ❌ Session error: ") + message);
    yield(AgentEvents::Error{message, stringMember(properties, "code")});
    finishAnswer();
}

} // namespace quorvel
