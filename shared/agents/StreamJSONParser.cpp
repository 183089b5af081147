/*
 * Reads one JSON object per line and picks a handler by its type, which turns it into agent
 * events. Text can arrive twice, as stream_event deltas and again in the complete assistant
 * envelope, so the first stream_event sets sawStreamEvents for good, and from then on text and
 * message starts come from stream events alone. Tool calls are taken from assistant envelopes,
 * their results from user envelopes, and a result line ends the turn. Events leave through
 * deliver(), which keeps eventCount in step, except for system lines, which do their own counting.
 */
#include "shared/agents/StreamJSONParser.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/agents/JsonFields.h"

#include <QStringList>

namespace quorvel {

using nlohmann::json;
namespace F = JsonFields;

namespace {

// Treats absent, empty and whitespace-only text alike, so that callers can fall through to their
// next source: "  x " gives "x", "  " gives nothing.
std::optional<QString> trimmedNonEmpty(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Trimmed non-empty elements joined by line feeds; absent when the value is not an array of
// strings or nothing is left.
std::optional<QString> joinedNonEmptyLines(const json *array)
{
    if (!array || !array->is_array())
        return std::nullopt;
    QStringList lines;
    for (const json &element : *array) {
        // One element that is not a string rejects the whole array, and the caller moves on to its
        // next field.
        if (!element.is_string())
            return std::nullopt;
        QString line = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(element.get<std::string>()));
        if (!line.isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

// Claude Code's line for a provider call it will try again ("system"/"api_retry"), as the
// status the user sees while the provider fails: which attempt, when, and why.
QString retryStatusText(const json &object)
{
    // Each part is added only when its field is present and positive. Attempt 2 of 10 with a delay
    // of 1500 ms, the error "overloaded" and status 529 gives "Retrying (attempt 2 of 10) in 2 s:
    // overloaded (HTTP 529)".
    QString text = QStringLiteral("Retrying");
    if (const qint64 attempt = F::integerOrZero(object, "attempt"); attempt > 0) {
        text += QStringLiteral(" (attempt ") + QString::number(attempt);
        if (const qint64 most = F::integerOrZero(object, "max_retries"); most > 0)
            text += QStringLiteral(" of ") + QString::number(most);
        text += QLatin1Char(')');
    }
    // Rounded up to whole seconds, so a short wait never reads "0 s": 1 ms gives 1, 1000 gives 1
    // and 1001 gives 2.
    if (const qint64 delay = F::integerOrZero(object, "retry_delay_ms"); delay > 0)
        text += QStringLiteral(" in ") + QString::number((delay + 999) / 1000) + QStringLiteral(" s");
    QStringList reason;
    const qint64 status = F::integerOrZero(object, "error_status");
    if (const auto kind = trimmedNonEmpty(F::string(object, "error"))) {
        // Claude Code calls a failure without an HTTP answer (a connection refused, cut or reset)
        // "unknown": what the user learns from it is that the connection failed.
        reason.append(*kind == QLatin1String("unknown") && status <= 0
                          ? QStringLiteral("the connection to the model provider failed")
                          : *kind);
    }
    if (status > 0)
        reason.append(QStringLiteral("(HTTP ") + QString::number(status) + QLatin1Char(')'));
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason.join(QLatin1Char(' '));
    return text;
}

} // namespace

// Either callback may be empty; both are tested before each call, and the counters run regardless.
StreamJSONParser::StreamJSONParser(EventCallback onEvent, SessionIdCallback onSessionId)
    : m_onEvent(std::move(onEvent)), m_onSessionId(std::move(onSessionId))
{
}

void StreamJSONParser::deliver(AgentEvent event)
{
    // Raised before the callback, so a listener that reads the summary finds its own event
    // included.
    eventCount += 1;
    if (m_onEvent)
        m_onEvent(event);
}

void StreamJSONParser::deliverContent(const QString &text)
{
    messageContentCount += 1;
    messageContentCharacters += Text::graphemeCount(text);
    deliver(AgentEvents::MessageContent{text});
}

void StreamJSONParser::parse(const QString &line)
{
    std::optional<json> object = F::parseObject(line);
    if (!object) {
        // The raw line goes out as Thinking so that its text still reaches the listener.
        // thinkingCount stays as it is: it counts only blocks of assistant messages.
        malformedLineCount += 1;
        deliver(AgentEvents::Thinking{line});
        return;
    }
    const QString type = F::typeOf(*object);
    if (type == QLatin1String("system")) {
        handleSystem(*object);
    } else if (type == QLatin1String("assistant")) {
        // Envelopes are counted before their content is checked, so the counter also covers lines
        // that yield no event.
        assistantEnvelopeCount += 1;
        const json *message = F::object(*object, "message");
        if (!message)
            return;
        // Once partial messages stream, handleStreamEvent announces the message from its
        // message_start; doing it here too would start it twice.
        if (!sawStreamEvents) {
            if (auto id = F::string(*message, "id")) {
                messageStartCount += 1;
                deliver(AgentEvents::MessageStart{*id});
            }
        }
        handleAssistantMessage(*message);
    } else if (type == QLatin1String("user")) {
        userEnvelopeCount += 1;
        if (const json *message = F::object(*object, "message"))
            handleUserMessage(*message);
    } else if (type == QLatin1String("stream_event")) {
        streamEventEnvelopeCount += 1;
        handleStreamEvent(*object);
    } else if (type == QLatin1String("rate_limit_event")) {
        // Known but not shown: it is counted, and no event goes out.
        rateLimitEventCount += 1;
    } else if (type == QLatin1String("result")) {
        handleResult(*object);
    } else {
        // A type not handled above is passed on whole, as raw text.
        unknownEnvelopeCount += 1;
        deliver(AgentEvents::Thinking{line});
    }
}

void StreamJSONParser::handleSystem(const json &object)
{
    systemEnvelopeCount += 1;
    bool counted = false;
    if (auto sessionId = F::string(object, "session_id")) {
        capturedSessionIdCount += 1;
        counted = true;
        // Called for each system line that carries an id, so the receiver must accept the same id
        // repeatedly.
        if (m_onSessionId)
            m_onSessionId(*sessionId);
    }
    if (auto subtype = F::string(object, "subtype")) {
        counted = true;
        // Goes straight to the callback, because deliver() would raise eventCount here and the
        // line would be counted again below.
        if (m_onEvent)
            m_onEvent(*subtype == QLatin1String("api_retry")
                          ? AgentEvents::Status{retryStatusText(object), QStringLiteral("retry")}
                          : AgentEvents::Status{QStringLiteral("system"), *subtype});
    }
    // One line counts once, whether it carried a session id, a status or both.
    if (counted)
        eventCount += 1;
}

void StreamJSONParser::handleStreamEvent(const json &object)
{
    // Set before the event is examined, so even a stream_event that yields nothing switches the
    // source of text.
    sawStreamEvents = true;
    const json *event = F::object(object, "event");
    if (!event)
        return;
    const QString type = F::string(*event, "type").value_or(QString());
    if (type == QLatin1String("message_start")) {
        const json *message = F::object(*event, "message");
        if (!message)
            return;
        if (auto id = F::string(*message, "id")) {
            messageStartCount += 1;
            deliver(AgentEvents::MessageStart{*id});
        }
    } else if (type == QLatin1String("content_block_delta")) {
        const json *delta = F::object(*event, "delta");
        // Other deltas, such as pieces of a tool's input, are passed over; the assistant envelope
        // brings the tool call complete. A delta without a type fails the comparison as well.
        if (!delta || F::string(*delta, "type") != QStringLiteral("text_delta"))
            return;
        auto text = F::string(*delta, "text");
        if (text && !text->isEmpty())
            deliverContent(*text);
    }
}

void StreamJSONParser::handleAssistantMessage(const json &message)
{
    const json *content = F::objectArray(message, "content");
    if (!content)
        return;
    for (const json &block : *content) {
        const QString type = F::typeOf(block);
        if (type == QLatin1String("text")) {
            // Already delivered as text deltas once partial messages stream.
            if (sawStreamEvents)
                continue;
            if (auto text = F::string(block, "text"))
                deliverContent(*text);
        } else if (type == QLatin1String("tool_use")) {
            // A call without an id gets a random one, so that ToolStart still carries an
            // identifier; no later result can refer to it.
            QString toolId = F::string(block, "id").value_or(uuidText(QUuid::createUuid()));
            QString toolName = F::string(block, "name").value_or(QStringLiteral("unknown"));
            // Stays empty when the block has no input object, so a listener can tell that from an
            // input it was given.
            std::optional<json> input;
            if (const json *value = F::object(block, "input"))
                input = *value;
            toolStartCount += 1;
            deliver(AgentEvents::ToolStart{toolId, toolName, input});
        } else if (type == QLatin1String("thinking")) {
            // Not held back by sawStreamEvents, because handleStreamEvent passes on text deltas
            // only.
            if (auto thinking = F::string(block, "thinking")) {
                thinkingCount += 1;
                deliver(AgentEvents::Thinking{*thinking});
            }
        } else {
            // A block of another type is shown as its JSON text rather than lost, and counts as
            // thinking.
            thinkingCount += 1;
            deliver(AgentEvents::Thinking{F::compactText(block)});
        }
    }
}

void StreamJSONParser::handleUserMessage(const json &message)
{
    const json *content = F::objectArray(message, "content");
    if (!content)
        return;
    for (const json &block : *content) {
        // Other blocks of a user message, such as plain text, produce no event.
        if (F::typeOf(block) != QLatin1String("tool_result"))
            continue;
        auto toolId = F::string(block, "tool_use_id");
        // Without the id the output could not be matched to a started tool.
        if (!toolId)
            continue;
        toolOutputCount += 1;
        // The result arrives complete, so output and stop go out as a pair. The output comes
        // first, so that a listener which closes the tool on ToolStop already has its text.
        deliver(AgentEvents::ToolOutput{*toolId, toolResultText(block)});
        toolStopCount += 1;
        deliver(AgentEvents::ToolStop{*toolId});
    }
}

void StreamJSONParser::handleResult(const json &object)
{
    resultEnvelopeCount += 1;
    // Both stay zero when the line carries no usage, and the stop is still delivered.
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;
    if (const json *usage = F::object(object, "usage")) {
        inputTokens = F::integerOrZero(*usage, "input_tokens");
        outputTokens = F::integerOrZero(*usage, "output_tokens");
    }
    // Sent for failed runs too, ahead of the error, so a listener must be ready for an Error after
    // the turn has stopped.
    deliver(AgentEvents::MessageStop{inputTokens, outputTokens});
    if (F::isTrue(object, "is_error")) {
        resultErrorEnvelopeCount += 1;
        // Replaced by each failing result; a later successful one leaves it in place.
        resultErrorText = resultErrorMessage(object);
        deliver(AgentEvents::Error{resultErrorText, std::nullopt});
    }
}

QString StreamJSONParser::toolResultText(const json &block)
{
    // The content is either a plain string, returned unchanged, or an array of blocks, handled
    // below. With neither, the text is empty.
    if (auto text = F::string(block, "content"))
        return *text;
    const json *content = F::objectArray(block, "content");
    if (!content)
        return {};
    QStringList texts;
    for (const json &element : *content) {
        // Elements without text, such as images, are skipped; "a", an image and "b" give "a\nb".
        if (auto text = F::string(element, "text"))
            texts.append(*text);
    }
    return texts.join(QLatin1Char('\n'));
}

QString StreamJSONParser::resultErrorMessage(const json &object)
{
    // The first field with visible text wins. With error "  " and errors ["a", " ", " b"] the
    // blank error is passed over and the result is "a\nb".
    if (auto text = trimmedNonEmpty(F::string(object, "error")))
        return *text;
    if (auto text = trimmedNonEmpty(F::string(object, "message")))
        return *text;
    if (auto text = joinedNonEmptyLines(F::array(object, "errors")))
        return *text;
    if (auto text = joinedNonEmptyLines(F::array(object, "permission_denials")))
        return *text;
    if (auto text = trimmedNonEmpty(F::string(object, "result")))
        return *text;
    // Nothing but the category of the failure is left, so a prefix turns it into a readable
    // message.
    if (auto text = trimmedNonEmpty(F::string(object, "subtype")))
        return QStringLiteral("Claude result error: ") + *text;
    // The result is therefore never empty, and a non-empty resultErrorText means that a failing
    // result was seen.
    return QStringLiteral("Claude reported is_error=true");
}

QString StreamJSONParser::diagnosticsSummary() const
{
    // The keys are names for the log and differ from the members: "message_chars" is
    // messageContentCharacters. A new counter shows up only once it is listed here.
    const std::pair<const char *, qint64> items[] = {
        {"events", eventCount},
        {"malformed", malformedLineCount},
        {"unknown", unknownEnvelopeCount},
        {"system", systemEnvelopeCount},
        {"assistant", assistantEnvelopeCount},
        {"user", userEnvelopeCount},
        {"stream_event", streamEventEnvelopeCount},
        {"result", resultEnvelopeCount},
        {"result_error", resultErrorEnvelopeCount},
        {"rate_limit", rateLimitEventCount},
        {"message_start", messageStartCount},
        {"message_content", messageContentCount},
        {"message_chars", messageContentCharacters},
        {"tool_start", toolStartCount},
        {"tool_output", toolOutputCount},
        {"tool_stop", toolStopCount},
        {"thinking", thinkingCount},
        {"session_ids", capturedSessionIdCount},
    };
    QStringList parts;
    for (const auto &[key, value] : items)
        parts.append(QLatin1String(key) + QLatin1Char('=') + QString::number(value));
    return parts.join(QLatin1Char(','));
}

} // namespace quorvel
