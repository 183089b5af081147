/*
 * Turns the events of an OpenCode server stream into the AgentEvents that a listener receives for
 * one answer. dispatchEvent picks a handler by the event's type name; the handler settles message
 * id, role and session, works out which text or tool step is new, and passes the result through
 * yield to m_sender. The server can send the same words as deltas and again as full snapshots, so
 * m_state records per message what was already received, and the handlers compare against that.
 * Two orders matter: a message is associated before its text is emitted, and a part's type has to
 * be known before its deltas arrive, or they count as answer text.
 */
#include "shared/opencode/OpenCodeEventMapper.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/opencode/OpenCodeSSEEvent.h"

#include <QSet>

namespace quorvel {

using nlohmann::json;
using namespace OpenCodeSSE;

namespace {

QString trimmedLower(const QString &text)
{
    return Text::trimmingWhitespaceAndNewlines(text).toLower();
}

// Cuts only the front. Trailing blanks stay, because the next chunk of a stream may continue the
// same line. Text made of nothing but whitespace comes back empty, which emitAssistantDelta reads
// as "nothing to show yet".
QString withoutLeadingWhitespace(const QString &text)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace())
        ++index;
    return text.mid(index);
}

} // namespace

// The state is shared through the pointer and dereferenced without a check by the methods below,
// so it must not be null.
OpenCodeEventMapper::OpenCodeEventMapper(std::shared_ptr<OpenCodeStreamState> state, AgentEventStream::Sender sender,
                                         OpenCodeStreamOptions options, DrainStarter startZeroTextIdleDrain)
    : m_state(std::move(state)), m_sender(std::move(sender)), m_options(std::move(options)),
      m_startDrain(std::move(startZeroTextIdleDrain))
{
}

// The handlers here send through this one method, so the bookkeeping below stays in step with what
// the listener is told. Sending to m_sender directly would leave runningToolIds and retryingAfter
// stale.
void OpenCodeEventMapper::yield(AgentEvent event)
{
    if (const auto *start = std::get_if<AgentEvents::ToolStart>(&event))
        m_state->runningToolIds.insert(start->toolId);
    else if (const auto *stop = std::get_if<AgentEvents::ToolStop>(&event))
        m_state->runningToolIds.remove(stop->toolId);
    // Anything except a retry status shows that the stream has moved on, so the pending retry mark
    // is dropped. A Status with another reason clears it as well.
    if (const auto *status = std::get_if<AgentEvents::Status>(&event); !status || status->reason != retryReason)
        m_state->retryingAfter.reset();
    // The event is moved away here, so the checks that read it have to come first.
    m_sender.send(std::move(event));
}

// Can be called at any time and repeatedly: after the reset a second call finds no task and does
// nothing.
void OpenCodeEventMapper::cancelDrain()
{
    if (m_state->zeroTextDrainTask) {
        m_state->zeroTextDrainTask->cancel();
        m_state->zeroTextDrainTask.reset();
    }
}

void OpenCodeEventMapper::finishAnswer()
{
    // The answer is over: a pending drain must not add its own end.
    cancelDrain();
    m_state->messageComplete = true;
}

// ---- Text extraction and classification -----------------------------------------------------

QString OpenCodeEventMapper::extractText(const json &value)
{
    // Strings come back as they are, arrays are joined without a separator, and objects give the
    // first listed key whose text is not empty. For example
    // {"text":"","content":[{"text":"a"},"b"]} skips the empty "text" and gives "ab". Numbers,
    // booleans and null give an empty string.
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    if (value.is_array()) {
        QString joined;
        for (const json &element : value)
            joined += extractText(element);
        return joined;
    }
    if (value.is_object()) {
        // The order is a priority: when an object holds both "text" and "output", only "text" is
        // used. The values are not added together.
        for (const char *key : {"text", "content", "value", "delta", "thinking", "reasoning", "output"}) {
            const auto member = value.find(key);
            if (member == value.end())
                continue;
            if (QString text = extractText(*member); !text.isEmpty())
                return text;
        }
    }
    return {};
}

// Works like extractText but accepts only an object, and ranks "output" before "thinking" and
// "reasoning". A part carrying both an output and a thought therefore yields its output here,
// where extractText would yield the thought.
QString OpenCodeEventMapper::extractPartText(const json &part)
{
    if (!part.is_object())
        return {};
    for (const char *key : {"text", "content", "value", "delta", "output", "thinking", "reasoning"}) {
        const auto member = part.find(key);
        if (member == part.end())
            continue;
        if (QString text = extractText(*member); !text.isEmpty())
            return text;
    }
    return {};
}

bool OpenCodeEventMapper::isReasoningPartType(const QString &type)
{
    const QString lowered = trimmedLower(type);
    // "reasoning" matches anywhere in the name, so "reasoning-delta" and "reasoning_delta" both
    // count, while "thinking" must be the whole name: "thinking_delta" is not accepted.
    return !lowered.isEmpty() && (lowered == QLatin1String("thinking") || lowered.contains(QLatin1String("reasoning")));
}

bool OpenCodeEventMapper::isThoughtPart(const json &part, const QString &type)
{
    // Parts typed "thinking" are deliberately answered with false: handlePartUpdated and
    // handlePartDelta have a branch of their own for them, which feeds the thought buffer without
    // the per-message reasoning record.
    if (trimmedLower(type) == QLatin1String("thinking"))
        return false;
    if (isReasoningPartType(type))
        return true;
    // A part of another type, even "text", is still a thought when it carries a non-empty
    // "reasoning" or "thinking" member. An empty member does not count.
    for (const char *key : {"reasoning", "thinking"}) {
        const auto member = part.find(key);
        if (member != part.end() && !extractText(*member).isEmpty())
            return true;
    }
    return false;
}

namespace {

// Empty ids are passed over like missing ones. An empty result means the part has no id, and
// callers must test for that before using it as a key, or unrelated parts would share one entry.
QString partIdentifier(const json &part)
{
    for (const char *key : {"id", "partId", "partID"})
        if (auto value = stringMember(part, key); value && !value->isEmpty())
            return *value;
    return {};
}

// An unknown role is not a user role, so a message without one goes on to be treated as the
// assistant's.
bool isUserRole(const std::optional<QString> &role)
{
    if (!role)
        return false;
    const QString lowered = trimmedLower(*role);
    return lowered == QLatin1String("user") || lowered == QLatin1String("human");
}

// Depth-first walk shared by the session id and title searches. It sets no limit itself: it hands
// depth + 1 to the callback, which must stop at its own maximum. An array costs no level, so its
// object elements sit at the same depth as a direct child object; arrays directly inside arrays
// are not entered. nlohmann::json keeps object keys sorted, so among siblings the alphabetically
// first key is tried first, not the first one sent.
template <class Found>
std::optional<QString> searchNested(const json &object, int depth, Found found)
{
    for (const auto &item : object.items()) {
        const json &value = item.value();
        if (value.is_object()) {
            if (auto result = found(value, depth + 1))
                return result;
        } else if (value.is_array()) {
            for (const json &element : value)
                if (element.is_object())
                    if (auto result = found(element, depth + 1))
                        return result;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> OpenCodeEventMapper::findRole(const json &object, int depth)
{
    // Depth 0 to 2 gives three levels at most. The limit keeps a role buried deep in unrelated
    // content from deciding who wrote the message.
    if (depth > 2 || !object.is_object())
        return std::nullopt;
    static const QStringList roles{QStringLiteral("user"),   QStringLiteral("human"), QStringLiteral("assistant"),
                                   QStringLiteral("ai"),     QStringLiteral("system"), QStringLiteral("bot"),
                                   QStringLiteral("agent")};
    // Only known role words are accepted, so an "author" holding a display name is ignored and the
    // search goes on. The value is returned as written; isUserRole does its own trimming and
    // lowering.
    for (const char *key : {"role", "author", "speaker", "messageRole", "message_role", "sender", "actor", "participant"})
        if (auto value = stringMember(object, key); value && roles.contains(trimmedLower(*value)))
            return value;
    // Nested objects come second, so a role on the object itself beats one inside its "message" or
    // "info".
    for (const char *key : {"role", "type", "author", "sender", "actor", "participant", "message", "info", "user"})
        if (const json *nested = objectMember(object, key))
            if (auto role = findRole(*nested, depth + 1))
                return role;
    return std::nullopt;
}

// Looks at the object's own keys first, then below it down to depth 4. A blank id is skipped
// instead of ending the search, so a filled one further down can still be found.
std::optional<QString> OpenCodeEventMapper::findSessionId(const json &object, int depth)
{
    if (depth > 4 || !object.is_object())
        return std::nullopt;
    for (const char *key : {"sessionID", "sessionId", "session_id", "session"})
        if (auto value = stringMember(object, key))
            if (const QString trimmed = Text::trimmingWhitespaceAndNewlines(*value); !trimmed.isEmpty())
                return trimmed;
    return searchNested(object, depth, [](const json &nested, int d) { return findSessionId(nested, d); });
}

// Tells whether a patch path points at a title or name. "/title", "info.title" and "/info/title/0"
// match, while "/subtitle" does not, because the word must follow a slash or dot or stand alone.
// For a path given as an array, one element must equal the word, as in ["info","title"].
bool OpenCodeEventMapper::isTitlePatchPath(const json &value)
{
    const auto matches = [](const QString &raw) {
        const QString p = trimmedLower(raw);
        for (const QString &word : {QStringLiteral("title"), QStringLiteral("name")}) {
            if (p == word || p == QLatin1Char('/') + word || p.endsWith(QLatin1Char('/') + word)
                || p.endsWith(QLatin1Char('.') + word) || p.contains(QLatin1Char('/') + word + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    if (value.is_string())
        return matches(QString::fromStdString(value.get_ref<const std::string &>()));
    if (value.is_array()) {
        for (const json &element : value) {
            if (!element.is_string())
                continue;
            const QString p = trimmedLower(QString::fromStdString(element.get_ref<const std::string &>()));
            if (p == QLatin1String("title") || p == QLatin1String("name"))
                return true;
        }
    }
    return false;
}

// Reads a title in two forms at each level: as a plain member such as "title" or "sessionTitle",
// or as a patch step such as {"path":"/title","value":"New"}, which gives "New". Blank titles are
// passed over. If neither form fits, the search goes down to depth 6.
std::optional<QString> OpenCodeEventMapper::findTitle(const json &object, int depth) const
{
    if (depth > 6 || !object.is_object())
        return std::nullopt;
    for (const char *key : {"title", "sessionTitle", "session_title", "name", "sessionName", "session_name"})
        if (auto value = stringMember(object, key))
            if (const QString trimmed = Text::trimmingWhitespaceAndNewlines(*value); !trimmed.isEmpty())
                return trimmed;
    const auto path = object.find("path");
    if (path != object.end() && isTitlePatchPath(*path)) {
        const auto value = object.find("value");
        if (value != object.end()) {
            if (value->is_string()) {
                const QString trimmed =
                    Text::trimmingWhitespaceAndNewlines(QString::fromStdString(value->get_ref<const std::string &>()));
                if (!trimmed.isEmpty())
                    return trimmed;
            } else {
                // Only a note, not an end: the nested search below still enters the value, so
                // {"path":"/title","value":{"title":"New"}} also gives "New".
                m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Title patch path found but value was not a string"));
            }
        }
    }
    return searchNested(object, depth, [this](const json &nested, int d) { return findTitle(nested, d); });
}

// ---- Assistant messages and text ------------------------------------------------------------

void OpenCodeEventMapper::associateAssistantMessage(const QString &messageId, const QString &source)
{
    // Handlers call this whenever an event names an assistant message, often many times per
    // message. The known-id check makes repeats cheap: they only make the message current again
    // and send no second MessageStart.
    OpenCodeStreamState &s = *m_state;
    if (s.knownAssistantMessageIds.contains(messageId)) {
        s.currentAssistantMessageId = messageId;
        return;
    }
    // The answer's text has already been shown under sessionNextKey, and now an event brings a
    // message id. The id takes over that text instead of starting a new message. If "Hello" was
    // shown and a message.updated snapshot says "Hello world", only " world" is added; without the
    // copy the whole text would appear twice.
    if (s.sessionNextAssistantStarted && s.assistantTextChars > 0) {
        m_options.log(QStringLiteral("[OpenCodeClient] 📨 Assistant message associated with session.next text (") + source
                      + QStringLiteral("): ") + messageId);
        s.knownAssistantMessageIds.insert(messageId);
        s.assistantTextByMessage[messageId] = s.assistantTextByMessage.value(s.sessionNextKey);
        s.reasoningTextByMessage[messageId] = s.reasoningTextByMessage.value(s.sessionNextKey);
        s.currentAssistantMessageId = messageId;
        return;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] 📨 Assistant message started (") + source + QStringLiteral("): ") + messageId);
    yield(AgentEvents::MessageStart{messageId});
    s.knownAssistantMessageIds.insert(messageId);
    // The check keeps text already recorded for this id, which a plain insert would replace with
    // an empty string.
    if (!s.assistantTextByMessage.contains(messageId))
        s.assistantTextByMessage.insert(messageId, QString());
    if (!s.reasoningTextByMessage.contains(messageId))
        s.reasoningTextByMessage.insert(messageId, QString());
    // The buffer holds the thoughts of one message at a time. Left uncleared, the new message's
    // first thought delta would be shown joined to the previous message's thoughts.
    s.thoughtBuffer.clear();
    s.pendingLeadingTrimMessageIds.insert(messageId);
    s.currentAssistantMessageId = messageId;
}

// Gives session.next events, which are handled here without a message id, a message to write to:
// the current one if there is one, otherwise sessionNextKey. MessageStart is sent only the first
// time that key is needed.
QString OpenCodeEventMapper::ensureSessionNextAssistantMessage()
{
    OpenCodeStreamState &s = *m_state;
    if (s.currentAssistantMessageId)
        return *s.currentAssistantMessageId;
    if (s.sessionNextAssistantStarted) {
        s.currentAssistantMessageId = s.sessionNextKey;
        return s.sessionNextKey;
    }
    m_options.log(QStringLiteral("[OpenCodeClient] 📨 Assistant message started (session.next text): ") + s.sessionNextKey);
    yield(AgentEvents::MessageStart{s.sessionNextKey});
    s.knownAssistantMessageIds.insert(s.sessionNextKey);
    s.assistantTextByMessage[s.sessionNextKey] = QString();
    s.reasoningTextByMessage[s.sessionNextKey] = QString();
    s.thoughtBuffer.clear();
    s.pendingLeadingTrimMessageIds.insert(s.sessionNextKey);
    // From now on associateAssistantMessage can move this text to a message id once some of it has
    // been shown.
    s.sessionNextAssistantStarted = true;
    s.currentAssistantMessageId = s.sessionNextKey;
    return s.sessionNextKey;
}

// Sends new answer text and returns what was really sent, which can be shorter than the input or
// empty. A caller that records the result records what the user sees; one that records its input
// keeps the server's own wording.
QString OpenCodeEventMapper::emitAssistantDelta(const QString &text, const QString &messageId)
{
    if (text.isEmpty())
        return {};
    OpenCodeStreamState &s = *m_state;
    QString shown = text;
    // Blanks before the first visible character of a message are dropped, even when spread over
    // several chunks. The chunks "\n", " " and " Hi" send nothing, nothing and then "Hi". The mark
    // is removed only once something remains to show, so blanks inside the answer are kept.
    if (s.pendingLeadingTrimMessageIds.contains(messageId)) {
        shown = withoutLeadingWhitespace(text);
        if (shown.isEmpty())
            return {};
        s.pendingLeadingTrimMessageIds.remove(messageId);
    }
    m_options.gptLog(QStringLiteral("💬 assistant delta [") + messageId + QLatin1Char(']'), shown);
    s.assistantTextChunks += 1;
    s.assistantTextChars += characterCount(shown);
    // The drain is started for answers without text. Text has now arrived, so a pending drain is
    // cancelled before the content goes out.
    cancelDrain();
    yield(AgentEvents::MessageContent{shown});
    return shown;
}

// Records only what was emitted, so leading blanks that were trimmed are absent from the record
// too.
void OpenCodeEventMapper::appendAssistantDelta(const QString &delta, const QString &messageId)
{
    if (delta.isEmpty())
        return;
    const QString emitted = emitAssistantDelta(delta, messageId);
    m_state->assistantTextByMessage[messageId] += emitted;
}

// Takes the full text so far and sends only what is new. With "Hel" recorded, "Hello" sends "lo";
// an equal text sends nothing; a text that does not continue the record is sent whole and replaces
// it. An empty snapshot is ignored and never erases the record.
void OpenCodeEventMapper::applyAssistantSnapshot(const QString &text, const QString &messageId)
{
    if (text.isEmpty())
        return;
    const QString previous = m_state->assistantTextByMessage.value(messageId);
    if (previous.size() < text.size() && text.startsWith(previous)) {
        const QString emitted = emitAssistantDelta(text.mid(previous.size()), messageId);
        m_state->assistantTextByMessage[messageId] = previous + emitted;
    } else if (text != previous) {
        m_state->assistantTextByMessage[messageId] = emitAssistantDelta(text, messageId);
    }
}

// ---- Thoughts -------------------------------------------------------------------------------

void OpenCodeEventMapper::emitThoughtUpdate(const QString &text)
{
    // An empty Thinking event is how closeReasoningForText ends the thought display, so empty text
    // must not get through here.
    if (text.isEmpty())
        return;
    OpenCodeStreamState &s = *m_state;
    const qint64 characters = characterCount(text);
    s.thoughtUpdateCount += 1;
    // Each update carries the whole thought so far, and the total adds that full length each time:
    // updates of 2 and then 4 characters give a total of 6.
    s.thoughtCharCount += characters;
    if (m_options.debugLogging()) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🧠 Emitting thought update #%1 (%2 chars, total %3)")
                          .arg(s.thoughtUpdateCount)
                          .arg(characters)
                          .arg(s.thoughtCharCount));
        m_options.log(QStringLiteral("[OpenCodeClient]    Preview: ") + Text::graphemePrefix(text, 120));
    }
    // The listener gets the accumulated thought, not the increment, and can replace its display
    // with it.
    yield(AgentEvents::Thinking{text});
}

void OpenCodeEventMapper::applyReasoningDelta(const QString &delta)
{
    if (delta.isEmpty())
        return;
    m_options.gptLog(QStringLiteral("🧠 reasoning delta"), delta);
    // The delta grows the buffer and the whole buffer is sent. The snapshot method below replaces
    // the buffer instead, so a delta arriving after a snapshot continues from the snapshot's text.
    m_state->thoughtBuffer += delta;
    emitThoughtUpdate(m_state->thoughtBuffer);
}

void OpenCodeEventMapper::applyReasoningSnapshot(const QString &text)
{
    if (text.isEmpty())
        return;
    m_options.gptLog(QStringLiteral("🧠 reasoning snapshot"), text);
    m_state->thoughtBuffer = text;
    emitThoughtUpdate(text);
}

void OpenCodeEventMapper::routeReasoningPart(const json &part, const QString &messageId)
{
    // Once answer text has begun, the thoughts of this message stay closed. A late repeat of the
    // reasoning part would otherwise bring the thought display back over the answer.
    if (m_state->reasoningClosedMessageIds.contains(messageId))
        return;
    const QString text = extractPartText(part);
    if (text.isEmpty())
        return;
    QString &entry = m_state->reasoningTextByMessage[messageId];
    // This must be a copy: the growing branch overwrites the entry before it uses the old length
    // to cut out the new tail.
    const QString previous = entry;
    // The part may hold the full thought or just another piece, so the record decides. With "ab"
    // recorded, "abcd" adds "cd", "ab" does nothing, "a" is taken as a shortened version and
    // replaces the thought, and "xy" is taken as a further piece, giving "abxy".
    if (previous.isEmpty()) {
        applyReasoningSnapshot(text);
        entry = text;
    } else if (previous == text) {
        return;
    } else if (previous.size() < text.size() && text.startsWith(previous)) {
        entry = text;
        applyReasoningDelta(text.mid(previous.size()));
    } else if (previous.startsWith(text)) {
        entry = text;
        applyReasoningSnapshot(text);
    } else {
        entry = previous + text;
        applyReasoningDelta(text);
    }
}

void OpenCodeEventMapper::logThoughtSource(const QString &label, const QString &text, const QString &source) const
{
    if (!m_options.debugLogging())
        return;
    if (!text.isEmpty())
        m_options.log(QStringLiteral("[OpenCodeClient] 🧠 %1 (%2 chars, source: %3)").arg(label).arg(characterCount(text)).arg(source));
    else
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ %1 produced empty thought payload (source: %2)").arg(label, source));
}

// Called before answer text is sent. It acts only when the message has recorded reasoning, and
// only once per message, so the stream of text deltas that follows does not send an empty Thinking
// event each time.
void OpenCodeEventMapper::closeReasoningForText(const QString &messageId, const QString &transitionText)
{
    OpenCodeStreamState &s = *m_state;
    if (s.reasoningTextByMessage.value(messageId).isEmpty() || s.reasoningClosedMessageIds.contains(messageId))
        return;
    m_options.gptLog(transitionText);
    yield(AgentEvents::Thinking{QString()});
    s.reasoningClosedMessageIds.insert(messageId);
}

// ---- Tools ----------------------------------------------------------------------------------

void OpenCodeEventMapper::startTool(const QString &toolId, const QString &name, const json &part, bool inStep)
{
    OpenCodeStreamState &s = *m_state;
    // The server reports one call several times while it waits and runs; only the first report
    // starts it.
    if (s.startedToolIds.contains(toolId))
        return;
    m_options.log(QStringLiteral("[OpenCodeClient] 🔧 Tool start: ") + name);
    // The input stays unset when the part has no "input" object, so a listener can tell a missing
    // input from an empty one.
    std::optional<json> input;
    if (const json *object = objectMember(part, "input"))
        input = *object;
    yield(AgentEvents::ToolStart{toolId, name, input});
    s.startedToolIds.insert(toolId);
    // Only calls reported by part events belong to a step; step-finish then sends a ToolStop for
    // each id held here.
    if (inStep)
        s.stepToolIds.insert(toolId);
}

// The output goes out before the stop, so the call is still running when its result arrives.
// Marking the id as started afterwards keeps a late "pending" or "running" report from starting a
// finished call again, even if its start was never seen.
void OpenCodeEventMapper::completeTool(const QString &toolId, const QString &name, const QString &output)
{
    m_options.log(QStringLiteral("[OpenCodeClient] 🔧 Tool output: ") + name);
    yield(AgentEvents::ToolOutput{toolId, output});
    yield(AgentEvents::ToolStop{toolId});
    m_state->startedToolIds.insert(toolId);
}

// ---- Dispatch -------------------------------------------------------------------------------

bool OpenCodeEventMapper::dispatchEvent(const OpenCodeNormalizedSSEEvent &event, const json &payload,
                                        const std::optional<QString> &eventSessionId)
{
    // Returns true when the type has a handler, even if that handler then drops the event, and
    // false for the connection notice, keep-alives and unknown types.
    const QString &type = event.type;
    const json &properties = event.properties;
    if (type == QLatin1String("server.connected")) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🔌 Server connected"));
        return false;
    }
    // Keep-alives. Any other name, the server's own "server.heartbeat" included, is an unknown type.
    if (type == QLatin1String("ping") || type == QLatin1String("heartbeat"))
        return false;
    static const QSet<QString> sessionNextTypes{
        QStringLiteral("session.next.text.started"),      QStringLiteral("session.next.text.delta"),
        QStringLiteral("session.next.text.ended"),        QStringLiteral("session.next.reasoning.started"),
        QStringLiteral("session.next.reasoning.delta"),   QStringLiteral("session.next.reasoning.ended")};
    static const QSet<QString> legacyThoughtTypes{
        QStringLiteral("thinking"), QStringLiteral("thinking_delta"), QStringLiteral("response.reasoning_summary_text.delta"),
        QStringLiteral("response.reasoning_summary_part.added"), QStringLiteral("response.reasoning_summary_text.done"),
        QStringLiteral("response.reasoning_summary_part.done")};
    if (type == QLatin1String("message.updated")) {
        handleMessageUpdated(properties);
    } else if (type == QLatin1String("message.part.updated")) {
        handlePartUpdated(properties);
    } else if (type == QLatin1String("message.part.delta")) {
        handlePartDelta(properties);
    } else if (sessionNextTypes.contains(type)) {
        handleSessionNext(type, properties);
    } else if (type == QLatin1String("session.status")) {
        handleSessionStatus(type, properties);
    } else if (type == QLatin1String("session.idle")) {
        handleSessionIdle(eventSessionId);
    } else if (type == QLatin1String("session.updated") || type == QLatin1String("session.diff")) {
        handleSessionTitle(type, properties, payload);
    } else if (type == QLatin1String("message.start") || type == QLatin1String("message_start")) {
        // While several streams run at once, a message.start counts only for an id already tied to
        // this session; otherwise another session's message could be opened in this answer.
        if (const auto id = firstString(properties, {"id", "messageId"}))
            if (!m_options.isConcurrent() || m_state->verifiedMessageIds.contains(*id))
                associateAssistantMessage(*id, QStringLiteral("message.start"));
    } else if (type == QLatin1String("message.delta") || type == QLatin1String("message_delta")
               || type == QLatin1String("content_block_delta") || type == QLatin1String("text")) {
        handleLegacyDelta(properties);
    } else if (type == QLatin1String("message.stop") || type == QLatin1String("message_stop")
               || type == QLatin1String("message.complete")) {
        handleMessageStop(properties);
    } else if (type == QLatin1String("tool.start") || type == QLatin1String("tool_use") || type == QLatin1String("tool.output")
               || type == QLatin1String("tool_result") || type == QLatin1String("tool-result")
               || type == QLatin1String("tool.stop") || type == QLatin1String("tool.complete")) {
        handleLegacyTool(type, properties);
    } else if (legacyThoughtTypes.contains(type)) {
        handleLegacyThought(type, properties, payload);
    } else if (type == QLatin1String("error")) {
        const QString message = stringMember(properties, "message").value_or(QStringLiteral("Unknown error"));
        m_options.log(QStringLiteral("[OpenCodeClient] ❌ Error: ") + message);
        // The error is sent before the answer is marked complete, and finishAnswer cancels a
        // pending drain so that it cannot add a second end.
        yield(AgentEvents::Error{message, stringMember(properties, "code")});
        finishAnswer();
    } else if (type == QLatin1String("session.complete") || type == QLatin1String("done")) {
        m_options.log(QStringLiteral("[OpenCodeClient] ✅ Session complete"));
        finishAnswer();
    } else if (type == QLatin1String("session.error")) {
        handleSessionError(properties);
    } else {
        // Unknown names are logged and otherwise ignored. Those that look like reasoning get their
        // property names logged too in debug mode, which helps to spot a thought event that has no
        // mapping.
        const QString lowered = type.toLower();
        const bool thoughtLike = lowered.contains(QLatin1String("reasoning")) || lowered == QLatin1String("thinking")
            || lowered == QLatin1String("thinking_delta");
        if (m_options.debugLogging() && thoughtLike) {
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Unmapped thought-like event type: ") + type);
            m_options.log(QStringLiteral("[OpenCodeClient]    Properties keys: ") + sortedKeys(properties));
        } else if (m_options.debugLogging()) {
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Unknown event type: ") + type);
        } else {
            m_options.log(QStringLiteral("[OpenCodeClient] Unknown event type: ") + type);
        }
        return false;
    }
    return true;
}

void OpenCodeEventMapper::handleMessageUpdated(const json &properties)
{
    OpenCodeStreamState &s = *m_state;
    const json *info = objectMember(properties, "info");
    if (!info)
        return;
    if (const auto error = info->find("error"); error != info->end()) {
        // The error object's own "message" first, then the words the server keeps in its data.
        std::optional<QString> message = stringMember(*error, "message");
        // A blank message counts as missing. The fallbacks run from the most readable to the
        // least: the error's data, the error itself if it is a string, a summary, and last the raw
        // JSON.
        if (!message || message->trimmed().isEmpty())
            message = errorMessageText(*error);
        if (!message && error->is_string())
            message = QString::fromStdString(error->get_ref<const std::string &>());
        if (!message)
            if (const auto summary = errorSummary(*error))
                message = QStringLiteral("OpenCode message error: ") + *summary;
        // With the replace handler, dump puts a substitute character in place of invalid UTF-8.
        // The default handler would throw, and the error would never reach the user.
        if (!message)
            message = QString::fromStdString(error->dump(-1, ' ', false, json::error_handler_t::replace));
        m_options.log(QStringLiteral("[OpenCodeClient] ❌ Message error: ") + *message);
        yield(AgentEvents::Error{*message, std::nullopt});
        // Unlike the "error" event, this one reports the error without marking the answer
        // complete.
        return;
    }
    const auto id = stringMember(*info, "id");
    if (!id) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.updated missing info.id, skipping"));
        return;
    }
    auto session = firstString(*info, {"sessionID", "sessionId"});
    if (!session)
        session = firstString(properties, {"sessionID", "sessionId"});
    std::optional<QString> role = findRole(*info);
    if (!role)
        role = findRole(properties);
    if (isUserRole(role)) {
        // Part events and deltas that follow for this id look it up here and are dropped; without
        // it the user's own prompt could be shown as the answer.
        s.userMessageIds.insert(*id);
        return;
    }
    // A message of another session is dropped. One without a session id goes on but is not
    // verified, so while other streams run its message.part.updated events are still skipped.
    if (session && *session != s.sessionId)
        return;
    if (session)
        s.verifiedMessageIds.insert(*id);
    associateAssistantMessage(*id, QStringLiteral("message.updated"));

    const auto parts = info->find("parts");
    if (parts == info->end() || !parts->is_array())
        return;
    // Collects the answer text of the whole snapshot in part order, with thoughts and tools left
    // out. It is compared with the shown text once, after the loop, not part by part.
    QString built;
    for (const json &part : *parts) {
        if (!part.is_object())
            continue;
        const QString type = stringMember(part, "type").value_or(QString());
        if (m_options.routeReasoningPartsToThoughts) {
            const QString partId = partIdentifier(part);
            // A part already known as a thought is neither added to the answer nor replayed from
            // the snapshot. Its later growth is taken from the part events.
            if (!partId.isEmpty() && s.thoughtPartIdsByMessage.value(*id).contains(partId))
                continue;
            if (isThoughtPart(part, type)) {
                if (!partId.isEmpty())
                    s.thoughtPartIdsByMessage[*id].insert(partId);
                routeReasoningPart(part, *id);
                continue;
            }
            if (type == QLatin1String("text") || type.isEmpty()) {
                built += extractPartText(part);
            } else if (const QString text = extractPartText(part); !text.isEmpty()) {
                if (type == QLatin1String("assistant") || type == QLatin1String("assistant-text"))
                    built += text;
                else
                    m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.updated unexpected part type while extracting text: ") + type);
            }
        } else {
            // Without routing, thoughts are dropped from this snapshot rather than sent on as
            // Thinking. The tool and step parts are skipped here because they hold no answer text.
            const QString lowered = trimmedLower(type);
            static const QStringList skipped{QStringLiteral("tool-invocation"), QStringLiteral("tool"), QStringLiteral("step-start"),
                                             QStringLiteral("step-finish"), QStringLiteral("thinking")};
            if (skipped.contains(lowered) || isThoughtPart(part, type))
                continue;
            if (type == QLatin1String("text")) {
                // A "text" part whose own "text" is empty falls through to the wider search below,
                // which also looks under "content", "value" and the other keys.
                if (const auto text = stringMember(part, "text"); text && !text->isEmpty()) {
                    built += *text;
                    continue;
                }
            }
            built += extractPartText(part);
        }
    }
    // Lengths in characters as the user reads them: what was shown counts whole, however the
    // server composed the snapshot's letters.
    const qsizetype shown = Text::graphemeCount(s.assistantTextByMessage.value(*id));
    const qsizetype snapshot = Text::graphemeCount(built);
    // Only the tail is sent: with 5 characters shown and a snapshot of 11, the last 6 go out. A
    // snapshot that is not longer sends nothing and leaves the record alone, so an outdated one
    // cannot shorten it.
    if (shown < snapshot) {
        emitAssistantDelta(Text::graphemeSuffix(built, snapshot - shown), *id);
        s.assistantTextByMessage[*id] = built;
    }

    // Tools come in a second pass, after the message's text has been sent.
    for (const json &part : *parts) {
        if (!part.is_object() || stringMember(part, "type") != QStringLiteral("tool-invocation"))
            continue;
        const auto toolId = stringMember(part, "toolInvocationId");
        // A finished call is listed again in each later snapshot. completeTool marks its id as
        // started, so it is reported once.
        if (!toolId || s.startedToolIds.contains(*toolId))
            continue;
        const QString name = stringMember(part, "toolName").value_or(QStringLiteral("<unknown-tool>"));
        const QString state = stringMember(part, "state").value_or(QString());
        // False keeps the call out of stepToolIds, so a step-finish event does not stop it.
        if (state == QLatin1String("call") || state == QLatin1String("pending"))
            startTool(*toolId, name, part, false);
        else if (state == QLatin1String("result"))
            completeTool(*toolId, name, stringMember(part, "result").value_or(QString()));
    }
}

void OpenCodeEventMapper::handlePartUpdated(const json &properties)
{
    OpenCodeStreamState &s = *m_state;
    // The message id has no fixed place, so the event itself is searched first, then "info", then
    // the part. From the part only the message id keys are read, because its plain "id" names the
    // part and not the message.
    std::optional<QString> id = firstString(properties, {"messageId", "messageID", "message", "id"});
    if (!id)
        if (const json *info = objectMember(properties, "info"))
            id = stringMember(*info, "id");
    if (!id)
        if (const json *part = objectMember(properties, "part"))
            id = firstString(*part, {"messageId", "messageID"});
    if (!id) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated missing messageId, skipping"));
        return;
    }
    // With several streams active, an event is accepted only for an id already tied to this
    // session, for instance by a message.updated that named it. This keeps another conversation's
    // text out of the answer.
    if (m_options.isConcurrent() && !s.verifiedMessageIds.contains(*id)) {
        if (m_options.debugLogging())
            m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated skipped (unverified messageId %1... during "
                                         "concurrent streaming, activeStreams=%2)")
                              .arg(id->left(8))
                              .arg(m_options.activeStreamCount()));
        return;
    }
    std::optional<QString> role = findRole(properties);
    // findRole does not descend into "part", so that object needs its own call. For "message" and
    // "info" the new start reaches one level deeper than the first search did.
    for (const char *key : {"part", "message", "info"})
        if (!role)
            if (const json *nested = objectMember(properties, key))
                role = findRole(*nested);
    if (!role)
        role = stringMember(properties, "role");
    if (s.userMessageIds.contains(*id))
        return;
    // Storing the id means that the remaining parts and deltas of the prompt are dropped at once,
    // without comparing their text again.
    if (isUserRole(role) || isPromptRecord(*id, properties)) {
        s.userMessageIds.insert(*id);
        return;
    }
    const json *part = objectMember(properties, "part");
    if (!part) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated missing 'part'"));
        return;
    }
    const auto partType = stringMember(*part, "type");
    if (!partType) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Part missing type field"));
        return;
    }
    const QString type = *partType;
    const QString lowered = type.toLower();
    const QString partId = partIdentifier(*part);
    // message.part.delta is handled by part id alone, so the type is kept here for it. This has to
    // happen before the early returns below.
    if (!partId.isEmpty())
        s.partTypeById[partId] = lowered;
    // The delta is the new piece and the part's text is the whole so far. The branches below
    // prefer the delta and use the text as a snapshot only when there is none.
    const auto deltaMember = properties.find("delta");
    const QString delta = deltaMember != properties.end() ? extractText(*deltaMember) : QString();
    const QString text = extractPartText(*part);

    static const QStringList known{QStringLiteral("text"),      QStringLiteral("output_text"),  QStringLiteral("tool-invocation"),
                                   QStringLiteral("tool"),      QStringLiteral("thinking"),     QStringLiteral("reasoning"),
                                   QStringLiteral("reasoning-delta"), QStringLiteral("reasoning_delta"),
                                   QStringLiteral("step-start"), QStringLiteral("step-finish")};
    if (!known.contains(lowered) && !isReasoningPartType(type))
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Unhandled part type: ") + type);

    // Step marks are dealt with before the message is associated, so a step alone never sends a
    // MessageStart.
    if (type == QLatin1String("step-start")) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🚀 Step started"));
        s.stepToolIds.clear();
        return;
    }
    if (type == QLatin1String("step-finish")) {
        m_options.log(QStringLiteral("[OpenCodeClient] 🏁 Step finished. Tools in step: %1").arg(s.stepToolIds.size()));
        // The set is emptied before the stops go out, so the loop runs over its own copy and the
        // next step starts with none of these ids.
        const QSet<QString> step = std::exchange(s.stepToolIds, {});
        for (const QString &toolId : step)
            yield(AgentEvents::ToolStop{toolId});
        return;
    }
    associateAssistantMessage(*id, QStringLiteral("message.part.updated"));

    if (isThoughtPart(*part, type)) {
        if (!partId.isEmpty())
            s.thoughtPartIdsByMessage[*id].insert(partId);
        if (!delta.isEmpty()) {
            // After closing, the delta is no longer shown but is still recorded. The record has to
            // follow the server's text: after the deltas "ab" and "cd", a snapshot "abcd" is
            // recognised as already known.
            if (!s.reasoningClosedMessageIds.contains(*id))
                applyReasoningDelta(delta);
            s.reasoningTextByMessage[*id] += delta;
        } else {
            routeReasoningPart(*part, *id);
        }
        return;
    }

    const bool route = m_options.routeReasoningPartsToThoughts;
    static const QStringList nonText{QStringLiteral("thinking"), QStringLiteral("tool-invocation"), QStringLiteral("tool"),
                                     QStringLiteral("step-start"), QStringLiteral("step-finish")};
    // With routing on, only a few named types, or an empty one, count as answer text. With routing
    // off, a type outside the nonText list counts as soon as the part holds text.
    bool textPath = type == QLatin1String("text") || type == QLatin1String("output_text");
    if (!textPath && route)
        textPath = type.isEmpty() || type == QLatin1String("assistant") || type == QLatin1String("assistant-text");
    else if (!textPath)
        textPath = !nonText.contains(type) && !text.isEmpty();

    if (textPath) {
        // A part once marked as a thought stays one, even when a later event types it as text.
        if (route && !partId.isEmpty() && s.thoughtPartIdsByMessage.value(*id).contains(partId))
            return;
        closeReasoningForText(*id, QStringLiteral("🔄 Reasoning→text transition (part.updated), clearing thinking state"));
        if (!delta.isEmpty())
            appendAssistantDelta(delta, *id);
        else if (!text.isEmpty())
            applyAssistantSnapshot(text, *id);
    } else if (type == QLatin1String("tool-invocation") || type == QLatin1String("tool")) {
        handleToolPart(*part);
    } else if (type == QLatin1String("thinking")) {
        if (!delta.isEmpty()) {
            if (m_options.debugLogging())
                m_options.log(QStringLiteral("[OpenCodeClient] 🧠 part-thinking delta (%1 chars)").arg(characterCount(delta)));
            applyReasoningDelta(delta);
        } else {
            const QString chunk = stringMember(*part, "text").value_or(stringMember(*part, "thinking").value_or(QString()));
            if (!chunk.isEmpty()) {
                if (m_options.debugLogging())
                    m_options.log(QStringLiteral("[OpenCodeClient] 🧠 part-thinking chunk (%1 chars)").arg(characterCount(chunk)));
                applyReasoningSnapshot(chunk);
            }
        }
    } else if (route && !text.isEmpty()) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ message.part.updated unhandled part type with text payload: ") + type);
        applyAssistantSnapshot(text, *id);
    }
}

// The server announces a message (with its role) before its parts, but a stream that has just
// connected can miss that announcement: the prompt's own text, as a text part of a message this
// stream has not seen, is then the user's message and never the start of the answer.
bool OpenCodeEventMapper::isPromptRecord(const QString &messageId, const json &properties) const
{
    const OpenCodeStreamState &s = *m_state;
    // Without a stored prompt there is nothing to compare. Ids already known as the assistant's or
    // verified are never matched, so an answer that repeats the prompt word for word is kept once
    // its message has been announced.
    if (!s.promptText || s.knownAssistantMessageIds.contains(messageId) || s.verifiedMessageIds.contains(messageId))
        return false;
    const json *part = objectMember(properties, "part");
    // The text must equal the prompt exactly, without trimming, so an answer that merely begins
    // with the prompt does not match.
    return part && stringMember(*part, "type") == QStringLiteral("text") && stringMember(*part, "text") == *s.promptText;
}

void OpenCodeEventMapper::handleToolPart(const json &part)
{
    const auto toolId = firstString(part, {"toolInvocationId", "id", "toolId", "tool_use_id"});
    if (!toolId) {
        m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Tool missing ID field"));
        return;
    }
    const QString name = firstString(part, {"toolName", "name", "tool"}).value_or(QStringLiteral("<unknown-tool>"));
    std::optional<QString> status = stringMember(part, "state");
    if (!status)
        status = stringMember(part, "status");
    const QString value = status.value_or(QString());
    // No readable status counts as a start. Repeated reports cost nothing, since startTool ignores
    // an id it has already started.
    if (value.isEmpty() || value == QLatin1String("call") || value == QLatin1String("pending") || value == QLatin1String("running")) {
        startTool(*toolId, name, part, true);
    } else if (value == QLatin1String("result") || value == QLatin1String("completed") || value == QLatin1String("done")) {
        completeTool(*toolId, name, firstString(part, {"result", "output"}).value_or(QString()));
    }
    // Runs for each tool part, whatever its status was; the method itself decides whether the call
    // was refused.
    noteUnreadableCall(*toolId, name, part);
}

// The real server keeps a call's progress in a "state" object. A call whose arguments did not
// parse (the provider's answer broke off inside them) is started like any other, then refused
// with no input at all and an error that names its arguments invalid; its tool never runs.
void OpenCodeEventMapper::noteUnreadableCall(const QString &toolId, const QString &name, const json &part)
{
    const json *state = objectMember(part, "state");
    // The last condition keeps the notice to one per call, although the server may repeat the
    // failed state.
    if (!state || stringMember(*state, "status") != QStringLiteral("error") || m_state->unreadableToolIds.contains(toolId))
        return;
    const json *input = objectMember(*state, "input");
    const QString error = stringMember(*state, "error").value_or(QString());
    // Both signs are needed: no input at all and the wording about invalid arguments. A tool that
    // ran with real input and then failed is not reported here.
    if ((input && !input->empty()) || !error.contains(QLatin1String("called with invalid arguments"), Qt::CaseInsensitive))
        return;
    m_state->unreadableToolIds.insert(toolId);
    m_options.log(QStringLiteral("[OpenCodeClient] ⚠️ Tool call could not be read: ") + name);
    // Sent as a status and not as an error, since the answer goes on when the model is asked
    // again.
    yield(AgentEvents::Status{QStringLiteral("The model's call of %1 could not be read; OpenCode asks the model again.").arg(name),
                              unreadableToolCallReason});
}

void OpenCodeEventMapper::handlePartDelta(const json &properties)
{
    OpenCodeStreamState &s = *m_state;
    const auto id = firstString(properties, {"messageID", "messageId"});
    if (!id)
        return;
    // An event that names this session verifies its message on the spot, so deltas get through
    // even if the announcement was missed. One without a session id needs an id verified before,
    // and one from another session is dropped.
    if (m_options.isConcurrent()) {
        const auto session = firstString(properties, {"sessionID", "sessionId"});
        if (session && *session != s.sessionId)
            return;
        if (session)
            s.verifiedMessageIds.insert(*id);
        else if (!s.verifiedMessageIds.contains(*id))
            return;
    }
    if (s.userMessageIds.contains(*id))
        return;
    const auto delta = stringMember(properties, "delta");
    // Only growth of the "text" field is used. Reasoning parts grow through that field too, so the
    // part's type and not the field decides where the words go.
    if (stringMember(properties, "field") != QStringLiteral("text") || !delta || delta->isEmpty())
        return;
    const QString partId = firstString(properties, {"partID", "partId"}).value_or(QString());
    associateAssistantMessage(*id, QStringLiteral("message.part.delta"));
    // The type comes from an earlier message.part.updated. For a part not yet seen it is empty,
    // and unless its id is marked as a thought, the delta is treated as answer text.
    const QString partType = s.partTypeById.value(partId);
    if (partType == QLatin1String("thinking")) {
        applyReasoningDelta(*delta);
    } else if (isReasoningPartType(partType) || (!partId.isEmpty() && s.thoughtPartIdsByMessage.value(*id).contains(partId))) {
        if (!s.reasoningClosedMessageIds.contains(*id))
            applyReasoningDelta(*delta);
        s.reasoningTextByMessage[*id] += *delta;
    } else {
        closeReasoningForText(*id, QStringLiteral("🔄 Reasoning→text transition, clearing thinking state"));
        emitAssistantDelta(*delta, *id);
        // Records the delta as the server sent it, including leading blanks that were not shown.
        // After "\nHi", shown as "Hi", a snapshot "\nHi there" still continues the record and adds
        // only " there".
        s.assistantTextByMessage[*id] += *delta;
    }
}

void OpenCodeEventMapper::handleSessionNext(const QString &type, const json &properties)
{
    const auto textOf = [&](const char *key) {
        const auto member = properties.find(key);
        return member != properties.end() ? extractText(*member) : QString();
    };
    // "session.next.reasoning.started" has no branch: nothing needs to be sent until reasoning
    // text arrives, yet dispatchEvent still counts the event as handled.
    if (type == QLatin1String("session.next.text.started")) {
        ensureSessionNextAssistantMessage();
    } else if (type == QLatin1String("session.next.text.delta")) {
        // The empty check comes first, so a delta without text does not open a message.
        if (const QString delta = textOf("delta"); !delta.isEmpty())
            appendAssistantDelta(delta, ensureSessionNextAssistantMessage());
    } else if (type == QLatin1String("session.next.text.ended")) {
        const QString text = textOf("text");
        // An end without text must not open an empty message. If text was sent, the final version
        // is compared with the record, and only what the deltas missed is added.
        if (!text.isEmpty() || m_state->currentAssistantMessageId || m_state->sessionNextAssistantStarted)
            applyAssistantSnapshot(text, ensureSessionNextAssistantMessage());
    } else if (type == QLatin1String("session.next.reasoning.delta")) {
        const QString delta = textOf("delta");
        logThoughtSource(type, delta, QStringLiteral("properties"));
        applyReasoningDelta(delta);
    } else if (type == QLatin1String("session.next.reasoning.ended")) {
        const QString text = textOf("text");
        logThoughtSource(type, text, QStringLiteral("properties"));
        // The final text replaces what the deltas built up, so a lost delta is made good here. An
        // empty one leaves the shown thought as it is.
        applyReasoningSnapshot(text);
    }
}

} // namespace quorvel
