#include "shared/agents/CursorStreamJSONParser.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/agents/JsonFields.h"

#include <QUuid>

namespace quorvel {

namespace {

std::optional<QString> textMember(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

qint64 integerMember(const nlohmann::json &object, const char *snake, const char *camel)
{
    for (const char *name : {snake, camel}) {
        const auto found = object.find(name);
        if (found != object.end() && found->is_number_integer())
            return found->get<qint64>();
    }
    return 0;
}

} // namespace

CursorStreamJSONParser::CursorStreamJSONParser(std::function<void(const AgentEvent &)> onEvent,
                                               std::function<void(const QString &)> onSessionId)
    : m_onEvent(std::move(onEvent)), m_onSessionId(std::move(onSessionId))
{
}

void CursorStreamJSONParser::emitEvent(AgentEvent event)
{
    ++m_eventCount;
    m_onEvent(event);
}

void CursorStreamJSONParser::parseLine(const QString &line)
{
    const std::string bytes = line.toStdString();
    const nlohmann::json object = nlohmann::json::parse(bytes, nullptr, false);
    if (!object.is_object()) {
        emitEvent(AgentEvents::Thinking{line});
        return;
    }
    const QString kind = textMember(object, "type").value_or(QStringLiteral("unknown"));
    if (kind == QLatin1String("system")) {
        if (const auto session = textMember(object, "session_id")) {
            ++m_eventCount;
            m_onSessionId(*session);
        }
        if (const auto subtype = textMember(object, "subtype"))
            emitEvent(AgentEvents::Status{QStringLiteral("system"), *subtype});
    } else if (kind == QLatin1String("assistant")) {
        const auto message = object.find("message");
        if (message != object.end() && message->is_object())
            parseAssistant(*message, object.contains("timestamp_ms"));
    } else if (kind == QLatin1String("result")) {
        parseResult(object);
    }
}

void CursorStreamJSONParser::parseAssistant(const nlohmann::json &message, bool partial)
{
    if (const auto id = textMember(message, "id")) {
        m_emittedAssistantText.clear();
        emitEvent(AgentEvents::MessageStart{*id});
    }
    // Only an array of objects is walked: one that holds anything else gives nothing at all.
    const nlohmann::json *content = JsonFields::objectArray(message, "content");
    if (!content)
        return;
    for (const auto &item : *content) {
        const QString itemKind = textMember(item, "type").value_or(QStringLiteral("unknown"));
        if (itemKind == QLatin1String("text")) {
            std::optional<QString> text = textMember(item, "text");
            if (!text)
                continue;
            // The complete message repeats what the partial lines already delivered.
            if (!partial && text->startsWith(m_emittedAssistantText))
                text = text->mid(m_emittedAssistantText.size());
            if (text->isEmpty())
                continue;
            m_emittedAssistantText += *text;
            emitEvent(AgentEvents::MessageContent{*text});
        } else if (itemKind == QLatin1String("tool_use")) {
            const auto input = item.find("input");
            emitEvent(AgentEvents::ToolStart{textMember(item, "id").value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()),
                                             textMember(item, "name").value_or(QStringLiteral("unknown")),
                                             input != item.end() && input->is_object() ? std::optional<nlohmann::json>(*input)
                                                                                        : std::nullopt});
        } else if (itemKind == QLatin1String("thinking")) {
            const std::optional<QString> thinking = textMember(item, "thinking");
            if (thinking && !thinking->isEmpty())
                emitEvent(AgentEvents::Thinking{*thinking});
        }
    }
}

void CursorStreamJSONParser::parseResult(const nlohmann::json &object)
{
    const auto usage = object.find("usage");
    const bool hasUsage = usage != object.end() && usage->is_object();
    emitEvent(AgentEvents::MessageStop{hasUsage ? integerMember(*usage, "input_tokens", "inputTokens") : 0,
                                       hasUsage ? integerMember(*usage, "output_tokens", "outputTokens") : 0});
    const auto isError = object.find("is_error");
    if (isError == object.end() || !isError->is_boolean() || !isError->get<bool>())
        return;
    QString message;
    for (const char *name : {"error", "message", "result"}) {
        const QString text = Text::trimmingWhitespaceAndNewlines(textMember(object, name).value_or(QString()));
        if (!text.isEmpty()) {
            message = text;
            break;
        }
    }
    if (message.isEmpty()) {
        const std::optional<QString> subtype = textMember(object, "subtype");
        message = subtype ? QStringLiteral("Cursor result error: ") + *subtype : QStringLiteral("Cursor reported is_error=true");
    }
    emitEvent(AgentEvents::Error{message, std::nullopt});
}

} // namespace quorvel
