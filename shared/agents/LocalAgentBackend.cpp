#include "shared/agents/LocalAgentBackend.h"

#include "platform/foundation/Paths.h"

namespace quorvel {

LocalAgentBackend::LocalAgentBackend(ModelIdNormalizer normalize, const QString &modelId,
                                     std::optional<QString> reasoningEffort, QObject *parent)
    : AgentBackend(parent), m_normalizeModelId(normalize), m_modelId(normalize(modelId)),
      m_reasoningEffort(std::move(reasoningEffort))
{
}

QCoro::Task<> LocalAgentBackend::stop()
{
    co_await endRun();
    publish(m_isRunning, false);
}

bool LocalAgentBackend::isBound(const QString &folder) const
{
    return m_isRunning && m_projectPath && Paths::standardized(*m_projectPath) == Paths::standardized(folder);
}

bool LocalAgentBackend::updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort)
{
    if (matchesModelConfig(modelId, reasoningEffort))
        return false;
    m_modelId = m_normalizeModelId(modelId);
    m_reasoningEffort = reasoningEffort;
    return true;
}

bool LocalAgentBackend::matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const
{
    return m_normalizeModelId(modelId) == m_modelId && reasoningEffort == m_reasoningEffort;
}

} // namespace quorvel
