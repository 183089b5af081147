// The user's agent choices: the reasoning effort, the providers the agent menu offers, and
// the agent option of the active chat. The run mode is stored whenever it is written.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"

#include "platform/defaults/UserDefaults.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

// The closure owns its own broker pointer and request, so it can still run after the method that
// built it has returned.
Model::PatchOperation setAgentOptionCall(std::shared_ptr<FCPClientBrokerClient> broker, FCPAgentOptionRequest request)
{
    return [broker = std::move(broker), request = std::move(request)] { return broker->setAgentOption(request); };
}

} // namespace

// The choice is stored in the field and in the user defaults first, so it holds even with no
// active chat. Only an active chat leads to a broker call.
void Model::setReasoningEffort(QuorvelFinalCutReasoningEffortOption option)
{
    setSelectedReasoningEffort(option);
    UserDefaults::standard()->set(QStringLiteral("chat.selectedReasoningEffort"), toRaw(option));
    const auto active = m_derived->activeChatThread();
    if (!active)
        return;
    // The reference points into the local copy held by active, so it is good only until this
    // method returns. The chat's present backend and model go out with the new effort, which
    // leaves them as they were.
    const FCPThreadAgentBinding &binding = active->agentBinding;
    m_operations->startPatchOperation(QStringLiteral("Reasoning effort change"), false,
                        setAgentOptionCall(m_broker, {m_fields.activeWorkspacePath, active->thread.id,
                                                      PanelViewConversions::nonEmpty(binding.backendIdentifier), binding.modelId, toRaw(option)}));
}

void Model::setProviderVisible(FCPRunWithMode provider, bool visible)
{
    PanelPreferences::sharedProviderDefaults()->set(PanelPreferences::providerVisibilityKey(provider), visible);
    // Only these two providers have a field of their own; for another one, the stored preference
    // is the sole effect.
    if (provider == FCPRunWithMode::claude)
        setIsClaudeCodeProviderVisible(visible);
    else if (provider == FCPRunWithMode::chatgpt)
        setIsOpenAICodexProviderVisible(visible);
}

void Model::selectAgentOption(const QuorvelFCPAgentOption &option)
{
    // With no active chat or a turn under way the choice is dropped without a note. The check also
    // makes it valid to dereference the thread id further down.
    if (!m_fields.activeChatThreadID || m_derived->threadHasActiveTurn(*m_fields.activeChatThreadID))
        return;
    if (!m_derived->canChangeActiveChatAgent()) {
        setLastActionNote(QStringLiteral("The Final Cut chat agent is locked after the first message."));
        return;
    }
    const FCPRunWithMode mode = runWithModeForBackend(option.backendIdentifier);
    // This is set only when the mode really changes: going from claude to chatgpt keeps claude
    // here, while another claude model leaves it empty and the mode is not written at all.
    const std::optional<FCPRunWithMode> previousMode =
        mode != m_fields.runWithMode ? std::optional(m_fields.runWithMode) : std::nullopt;
    if (previousMode)
        setRunWithMode(mode);
    UserDefaults::standard()->set(PanelPreferences::lastModelDefaultsKey(mode), option.modelId);

    const QuorvelFinalCutReasoningEffortOption effort = m_fields.selectedReasoningEffort;
    const FCPThreadAgentBinding binding{option.backendIdentifier, option.backendDisplayName, option.modelId,
                                        option.modelDisplayName,   option.modelShortLabel,    toRaw(effort),
                                        reasoningEffortDisplayName(effort)};
    // The choice shows at once, before the broker has answered. The echo is kept because applyChat
    // rebuilds the thread records from each chat section, and chatThreadRecord hands the echo to
    // the active thread's record.
    setAgentSettings(binding);
    m_activeThreadBindingEcho = binding;
    applyActiveThreadBinding(binding);

    // The callback may run after the model is gone; the guarded pointer is then null and nothing
    // is touched.
    QPointer<Model> self(this);
    m_operations->startPatchOperation(
        QStringLiteral("Agent change"), false,
        setAgentOptionCall(m_broker, {m_fields.activeWorkspacePath, *m_fields.activeChatThreadID, binding.backendIdentifier,
                                      binding.modelId, binding.reasoningEffort}),
        [self, previousMode]() -> QCoro::Task<> {
            if (!self)
                co_return;
            if (previousMode)
                self->setRunWithMode(*previousMode);
            // The echo has to go before the view is requested, or the rebuilt record of the active
            // chat would be given the abandoned choice again.
            self->m_activeThreadBindingEcho.reset();
            QCoro::Task<> reload = self->requestView();
            co_await std::move(reload);
        });
}

} // namespace quorvel
