#include "shared/agents/PrintModeAgentBackend.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

PrintModeAgentBackend::PrintModeAgentBackend(const QString &placeholderPrefix, ModelIdNormalizer normalize,
                                             const QString &modelId, std::optional<QString> reasoningEffort,
                                             QObject *parent)
    : LocalAgentBackend(normalize, modelId, std::move(reasoningEffort), parent), m_placeholders(placeholderPrefix)
{
}

QCoro::Task<> PrintModeAgentBackend::cancel(QString)
{
    m_run.cancel();
    co_return;
}

void PrintModeAgentBackend::publishSessionToContinue(const std::optional<QString> &requested)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(requested.value_or(QString()));
    if (!trimmed.isEmpty() && !m_placeholders.isPlaceholder(trimmed))
        publish(m_currentSessionId, std::optional<QString>(trimmed));
    else
        publish(m_currentSessionId, std::optional<QString>(m_placeholders.make()));
}

std::optional<QString> PrintModeAgentBackend::recordRealSessionId(const QString &reported, const QString &requested)
{
    std::optional<QString> real = m_placeholders.record(reported, requested);
    if (real)
        publish(m_currentSessionId, real);
    return real;
}

} // namespace quorvel
