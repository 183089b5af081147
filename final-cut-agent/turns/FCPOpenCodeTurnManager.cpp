/*
 * Fits the shared OpenCode manager to the interface the turn driver works with. The constructor
 * applies all settings, so they are in place before start() can be called; start and stop are then
 * plain forwards, and sendMessage addresses the session the manager currently has. Callers receive
 * the adapter from openCodeManager as an owned pointer to the interface.
 */
#include "final-cut-agent/turns/FCPOpenCodeTurnManager.h"

#include "shared/agents/OpenCodeError.h"
#include "shared/opencode/OpenCodeManager.h"
#include "shared/opencode/OpenCodeToolPlugin.h"

namespace quorvel {

namespace {

class ManagedOpenCode final : public FCPOpenCodeTurnManager {
public:
    explicit ManagedOpenCode(const Settings &settings)
        : m_manager(settings.backendURL, std::nullopt, settings.modelId, settings.reasoningEffort, settings.localAPIPort,
                    settings.localAPISecret)
    {
        m_manager.setForceDirectOpenAIAuth(settings.forceDirectOpenAIAuth);
        // The provider holds its own copy of the token and gives out that same one at each call,
        // so the token does not change during the turn.
        m_manager.setAccessTokenProvider([token = settings.accessToken]() -> QCoro::Task<std::optional<QString>> {
            co_return token;
        });
        m_manager.setUserId(settings.userId);
        m_manager.setAgentTurnCorrelationId(settings.agentTurnCorrelationId);
        m_manager.setFinalCutRuntimeEnvironment(settings.finalCutRuntimeEnvironment);
    }

    QCoro::Task<> start(QString projectPath, std::optional<QString> resumeSessionId) override
    {
        return m_manager.start(std::move(projectPath), std::move(resumeSessionId));
    }
    std::optional<QString> currentSessionId() const override { return m_manager.currentSessionId(); }
    // Without a server or a session of its own there is nothing to send to: the stream ends at
    // once and the turn driver reports why.
    AgentEventStream sendMessage(const QString &prompt) override
    {
        // The id is read once, so the check and the send use the same session. The client check
        // matters as well: a session id alone does not show that there is a server to talk to.
        const auto sessionId = m_manager.currentSessionId();
        if (sessionId && m_manager.client())
            return m_manager.sendMessage(prompt, *sessionId);
        AgentEventStream stream;
        stream.sender().finish(std::make_exception_ptr(OpenCodeError::processNotRunning()));
        return stream;
    }
    QCoro::Task<> stop() override { return m_manager.stop(); }
    // A few file tests: the manager's start deploys the package it finds here.
    std::optional<QString> startNotice() const override
    {
        // A package already at hand leaves the start nothing to fetch, hence no notice.
        if (OpenCodeToolPlugin::bundledPackage())
            return std::nullopt;
        return OpenCodeToolPlugin::fetchingStatus;
    }

private:
    OpenCodeManager m_manager;
};

} // namespace

std::unique_ptr<FCPOpenCodeTurnManager> FCPOpenCodeTurnManager::openCodeManager(const Settings &settings)
{
    return std::make_unique<ManagedOpenCode>(settings);
}

} // namespace quorvel
