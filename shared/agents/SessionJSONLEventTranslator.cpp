#include "shared/agents/SessionJSONLEventTranslator.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/agents/JsonFields.h"

namespace quorvel {

using nlohmann::json;
namespace F = JsonFields;

SessionJSONLEventTranslator::SessionJSONLEventTranslator(std::function<void(const AgentEvent &)> onEvent)
    : m_onEvent(std::move(onEvent))
{
}

void SessionJSONLEventTranslator::emitEvent(AgentEvent event)
{
    m_produced = true;
    if (m_onEvent)
        m_onEvent(event);
}

bool SessionJSONLEventTranslator::ingest(const QString &line)
{
    m_produced = false;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(line);
    if (trimmed.isEmpty())
        return false;
    const std::optional<json> object = F::parseObject(trimmed);
    if (!object)
        return false;
    const QString type = F::typeOf(*object);
    if (type == QLatin1String("user"))
        handleUser(*object);
    else if (type == QLatin1String("assistant"))
        handleAssistant(*object);
    else if (type == QLatin1String("system"))
        handleSystem(*object);
    else if (type == QLatin1String("ai-title"))
        handleTitle(*object);
    return m_produced;
}

void SessionJSONLEventTranslator::handleUser(const json &object)
{
    const json *message = F::object(object, "message");
    if (!message)
        return;
    const json *content = F::objectArray(*message, "content");
    if (!content)
        return;
    for (const json &block : *content) {
        if (F::typeOf(block) != QLatin1String("tool_result"))
            continue;
        const QString toolId = F::string(block, "tool_use_id").value_or(QString());
        QString name = F::string(block, "name").value_or(QString());
        if (Text::isBlank(name))
            name = m_latestToolNameById.value(toolId);
        if (Text::isBlank(name))
            name = QStringLiteral("tool");
        emitEvent(AgentEvents::ToolOutput{toolId, QStringLiteral("Using ") + name});
        emitEvent(AgentEvents::ToolStop{toolId});
    }
}

void SessionJSONLEventTranslator::handleAssistant(const json &object)
{
    const json *message = F::object(object, "message");
    if (!message)
        return;
    if (const json *usage = F::object(*message, "usage"))
        m_latestAssistantUsage = std::make_pair(F::integerOrZero(*usage, "input_tokens"), F::integerOrZero(*usage, "output_tokens"));
    if (auto id = F::string(*message, "id"); id && m_lastEmittedMessageId != id) {
        m_lastEmittedMessageId = id;
        emitEvent(AgentEvents::MessageStart{*id});
    }
    const json *content = F::objectArray(*message, "content");
    if (!content)
        return;
    for (const json &block : *content) {
        const QString type = F::typeOf(block);
        if (type == QLatin1String("text")) {
            if (auto text = F::string(block, "text"); text && !text->isEmpty())
                emitEvent(AgentEvents::MessageContent{*text});
        } else if (type == QLatin1String("tool_use")) {
            const QString toolId = F::string(block, "id").value_or(uuidText(QUuid::createUuid()));
            const QString name = F::string(block, "name").value_or(QStringLiteral("unknown"));
            std::optional<json> input;
            if (const json *value = F::object(block, "input"))
                input = *value;
            m_latestToolNameById.insert(toolId, name);
            emitEvent(AgentEvents::ToolStart{toolId, name, input});
        } else if (type == QLatin1String("thinking")) {
            if (auto thinking = F::string(block, "thinking"); thinking && !thinking->isEmpty())
                emitEvent(AgentEvents::Thinking{*thinking});
        }
    }
}

void SessionJSONLEventTranslator::handleSystem(const json &object)
{
    if (F::string(object, "subtype") != QStringLiteral("turn_duration"))
        return;
    const auto usage = m_latestAssistantUsage.value_or(std::make_pair(qint64(0), qint64(0)));
    emitEvent(AgentEvents::MessageStop{usage.first, usage.second});
    m_latestAssistantUsage.reset();
    m_lastEmittedMessageId.reset();
    m_latestToolNameById.clear();
}

void SessionJSONLEventTranslator::handleTitle(const json &object)
{
    const auto title = F::string(object, "aiTitle");
    if (!title || Text::isBlank(*title))
        return;
    emitEvent(AgentEvents::SessionTitleUpdated{F::string(object, "sessionId").value_or(QString()), *title});
}

} // namespace quorvel
