#include "shared/agents/AgentEvent.h"

namespace quorvel {

namespace {

QString optionalText(const std::optional<QString> &text)
{
    return text ? *text : QStringLiteral("nil");
}

struct Describer {
    QString operator()(const AgentEvents::MessageStart &e) const { return QStringLiteral("messageStart(%1)").arg(e.messageId); }
    QString operator()(const AgentEvents::MessageContent &e) const { return QStringLiteral("messageContent(%1)").arg(e.content); }
    QString operator()(const AgentEvents::MessageStop &e) const
    {
        return QStringLiteral("messageStop(%1,%2)").arg(QString::number(e.inputTokens), QString::number(e.outputTokens));
    }
    QString operator()(const AgentEvents::ToolStart &e) const
    {
        return QStringLiteral("toolStart(%1,%2,%3)")
            .arg(e.toolId, e.toolName, e.input ? QString::fromStdString(e.input->dump()) : QStringLiteral("nil"));
    }
    QString operator()(const AgentEvents::ToolOutput &e) const { return QStringLiteral("toolOutput(%1,%2)").arg(e.toolId, e.output); }
    QString operator()(const AgentEvents::ToolStop &e) const { return QStringLiteral("toolStop(%1)").arg(e.toolId); }
    QString operator()(const AgentEvents::Error &e) const { return QStringLiteral("error(%1,%2)").arg(e.message, optionalText(e.code)); }
    QString operator()(const AgentEvents::Thinking &e) const { return QStringLiteral("thinking(%1)").arg(e.content); }
    QString operator()(const AgentEvents::Status &e) const { return QStringLiteral("status(%1,%2)").arg(e.status, optionalText(e.reason)); }
    QString operator()(const AgentEvents::SessionTitleUpdated &e) const
    {
        return QStringLiteral("sessionTitleUpdated(%1,%2)").arg(e.sessionId, e.title);
    }
};

} // namespace

QString describeAgentEvent(const AgentEvent &event)
{
    return std::visit(Describer{}, event);
}

} // namespace quorvel
