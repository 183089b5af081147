#pragma once

#include "shared/agents/AgentBackend.h"

#include <optional>

namespace quorvel {

// What the backends that run a coding agent on this machine share: the published state, the
// model configuration, the workspace folder they are bound to, and the stop that ends whatever
// runs and leaves the backend unbound. Each backend says how it ends its run (endRun), starts,
// sends and reads its sessions.
class LocalAgentBackend : public AgentBackend {
public:
    // How a backend writes a model id the user picked (its provider prefix dropped).
    using ModelIdNormalizer = QString (*)(const QString &modelId);

    bool isRunning() const override { return m_isRunning; }
    std::optional<QString> currentSessionId() const override { return m_currentSessionId; }
    std::optional<OpenCodeError> lastError() const override { return m_lastError; }
    bool lastTerminationWasLikelyOOM() const override { return m_lastTerminationWasLikelyOOM; }
    bool supportsStoppedSessionHistory() const override { return true; }

    // Ends the run (endRun), then no folder is bound any more.
    QCoro::Task<> stop() final;
    // Bound to this folder and running.
    bool isBound(const QString &folder) const override;

    // A new model or effort is taken; true when either changed.
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) override;
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const override;

    const QString &modelId() const { return m_modelId; }
    const std::optional<QString> &reasoningEffort() const { return m_reasoningEffort; }
    const std::optional<QString> &projectPath() const { return m_projectPath; }

protected:
    LocalAgentBackend(ModelIdNormalizer normalize, const QString &modelId, std::optional<QString> reasoningEffort,
                      QObject *parent);

    // Ends what runs now: the cancel of the running message unless the backend ends more.
    virtual QCoro::Task<> endRun() { return cancel(QString()); }

    // Observers are told before a published property changes; nothing is said when it does not.
    template <typename T>
    void publish(T &field, T value)
    {
        if (field == value)
            return;
        emit objectWillChange();
        field = std::move(value);
    }

    ModelIdNormalizer m_normalizeModelId;
    QString m_modelId;
    std::optional<QString> m_reasoningEffort;
    std::optional<QString> m_projectPath;
    bool m_isRunning = false;
    std::optional<QString> m_currentSessionId;
    std::optional<OpenCodeError> m_lastError;
    bool m_lastTerminationWasLikelyOOM = false;
};

} // namespace quorvel
