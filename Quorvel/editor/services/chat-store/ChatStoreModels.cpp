#include "Quorvel/editor/services/chat-store/AgentWorkHandOff.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/services/chat-store/AgentTurnRunner.h"
#include "Quorvel/editor/services/chat-store/ChatStoreLog.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/agents/AgentBackend.h"
#include "shared/agents/CursorCodeBackend.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/StandardDefaults.h"
#include "shared/opencode/OpenCodeManager.h"
#include "shared/runtimes/TerminalModePrologue.h"

#include <QDir>

namespace quorvel {

namespace Dev = FeatureFlags::Developer;

namespace {

const QString cursorModelId = QStringLiteral("cursor/composer-2.5");

std::optional<QString> defaultEffort(Dev::LLMModel model)
{
    const auto profile = model.reasoningEffortProfile();
    return profile ? profile->defaultEffort : std::nullopt;
}

} // namespace

std::unique_ptr<AgentBackend> ChatStore::makeAgentBackend(LLMModel model) const
{
    if (model.rawValue() == cursorModelId)
        return makeCursorBackend(model);
    const quint16 port = m_configuration.configuredLocalAPIPort.value_or(static_cast<quint16>(FeatureFlags::localAPIPort()));
    auto manager = std::make_unique<OpenCodeManager>(m_configuration.agentServerBaseURL, std::nullopt, model.rawValue(),
                                                     defaultEffort(model), port, m_configuration.configuredLocalAPISecret);
    if (m_configuration.openCodeAccessTokenProvider)
        manager->setAccessTokenProvider(m_configuration.openCodeAccessTokenProvider);
    manager->setUserId(m_configuration.openCodeUserId);
    return manager;
}

std::unique_ptr<AgentBackend> ChatStore::makeCursorBackend(LLMModel model) const
{
    auto cursor = std::make_unique<CursorCodeBackend>(m_configuration.agentServerBaseURL,
                                                      Dev::cursorAgentProxyBaseURL().toString(), std::nullopt,
                                                      model.rawValue(), defaultEffort(model));
    if (m_configuration.openCodeAccessTokenProvider)
        cursor->setAccessTokenProvider(m_configuration.openCodeAccessTokenProvider);
    cursor->setUserId(m_configuration.openCodeUserId);
    return cursor;
}

std::shared_ptr<AgentBackend> ChatStore::backend(const QUuid &threadId) const
{
    return m_openCodeManagersByThreadId.value(threadId);
}

QCoro::Task<std::shared_ptr<AgentBackend>> ChatStore::acquireBackend(QUuid threadId, QString modelId,
                                                                     std::optional<QString> reasoningEffort)
{
    const bool wantsCursor = modelId == cursorModelId;
    if (const std::shared_ptr<AgentBackend> existing = backend(threadId)) {
        // A backend that a run still holds belongs to that run: it is neither reused nor
        // stopped here; the new run gets an instance of its own.
        if (!m_backendsInRun.contains(existing.get())) {
            const bool isCursor = dynamic_cast<CursorCodeBackend *>(existing.get()) != nullptr;
            if (isCursor == wantsCursor && existing->matchesModelConfig(modelId, reasoningEffort))
                co_return existing;
            // The stop goes on by itself, holding the backend, when the store goes meanwhile.
            QCoro::Task<> stopping = unlessCancelled(stopAgentHeld(existing), m_tasks.token());
            co_await std::move(stopping);
        }
        if (m_openCodeManagersByThreadId.value(threadId) == existing)
            m_openCodeManagersByThreadId.remove(threadId);
    }
    std::shared_ptr<AgentBackend> made;
    if (wantsCursor) {
        made = makeCursorBackend(LLMModel::cursorComposer)->makeFreshInstance();
    } else if (!m_configuration.openCodeManagerPrototype) {
        co_return std::shared_ptr<AgentBackend>{};
    } else if (dynamic_cast<CursorCodeBackend *>(m_configuration.openCodeManagerPrototype.get())) {
        made = makeAgentBackend(LLMModel::fromRawValue(modelId).value_or(ChatModelSelection::openCodeDefaultModel()))->makeFreshInstance();
    } else {
        made = m_configuration.openCodeManagerPrototype->makeFreshInstance();
    }
    made->updateModelConfig(modelId, reasoningEffort);
    std::shared_ptr<AgentBackend> fresh = std::move(made);
    m_openCodeManagersByThreadId.insert(threadId, fresh);
    co_return fresh;
}

QCoro::Task<bool> ChatStore::withThreadBackend(AgentTurnInputs turn)
{
    const std::shared_ptr<AgentBackend> backend = turn.backend;
    const QUuid threadId = turn.threadId;
    const CancellationToken storeGone = m_tasks.token();
    m_backendsInRun.insert(backend.get());
    QCoro::Task<AgentTurnOutcome> running = AgentTurnRunner::run(*this, std::move(turn));
    AgentTurnOutcome outcome = co_await std::move(running);
    if (!storeGone.isCancelled()) {
        if (const auto sessionId = nonEmptyTrimmed(backend->currentSessionId())) {
            QCoro::Task<> syncing = m_titles.syncTitleFromAgentSession(threadId, *sessionId, backend, outcome.agentStopHandedOn);
            try {
                co_await std::move(syncing);
            } catch (const CancelledError &) {
                // The store went while the title was on its way.
            }
        }
    }
    if (storeGone.isCancelled()) {
        // The store went during the run: the server's stop goes on by itself and holds it, unless
        // the agent's call then under way stops it once it has ended.
        if (!outcome.agentStopHandedOn)
            stopAgentHeld(backend);
        co_return false;
    }
    // A run retires only its own instance; a newer run's backend under the same thread stays.
    if (m_openCodeManagersByThreadId.value(threadId) == backend)
        m_openCodeManagersByThreadId.remove(threadId);
    // The stop goes on by itself, holding the backend, when the store goes meanwhile.
    QCoro::Task<> stopping = unlessCancelled(stopAgentHeld(backend), storeGone);
    bool stopped = true;
    try {
        co_await std::move(stopping);
    } catch (const CancelledError &) {
        stopped = false;
    }
    if (stopped)
        m_backendsInRun.remove(backend.get());
    co_return outcome.replied;
}

void ChatStore::prepareChatBackendWorkspace(const QString &workspace, bool force)
{
    // The agent runs and writes in the workspace; the lookup that named it made no folder.
    if (!QDir().mkpath(workspace))
        ChatStoreLog::warn(QStringLiteral("Chat"), QStringLiteral("Failed to create the workspace folder ") + workspace);
    const auto setting = Dev::chatAgentBackend();
    const QString key = toRaw(setting) + QStringLiteral("|") + Paths::standardized(workspace);
    const bool terminalAgent = setting == Dev::ChatAgentBackend::claudecode || setting == Dev::ChatAgentBackend::claudecodePTY;
    if (terminalAgent && (force || !m_preparedChatBackendWorkspaceKeys.contains(key))) {
        TerminalModePrologue::prepareWorkspace(FeatureFlags::UserSettings::TerminalModeAgent::claude, workspace);
        m_preparedChatBackendWorkspaceKeys.insert(key);
        return;
    }
    TerminalModePrologue::writeInstructionFiles(workspace, false);
}

} // namespace quorvel
