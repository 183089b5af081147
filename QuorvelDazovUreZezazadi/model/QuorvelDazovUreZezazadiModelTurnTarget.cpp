// The settings section: the committed Final Cut context, the turn target and the agent
// settings, and the active chat's agent binding echoed from them.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

void Model::applySettingsSection(const FCPView::Settings &settings)
{
    changeField(m_fields.committedContextKind, settings.contextKind, &Model::setCommittedContextKind);
    changeField(m_fields.committedLibraryPath, settings.libraryPath, &Model::setCommittedLibraryPath);
    changeField(m_fields.committedEventName, settings.eventName, &Model::setCommittedEventName);

    bool targetChanged = changeField(m_fields.turnTargetKind, settings.turnTargetKind, &Model::setTurnTargetKind);
    // The results are joined with |= and not ||, which would skip the remaining calls after the
    // first change and leave the project or event name out of date.
    targetChanged |= changeField(m_fields.turnTargetProjectName, settings.turnTargetProjectName, &Model::setTurnTargetProjectName);
    targetChanged |= changeField(m_fields.turnTargetEventName, settings.turnTargetEventName, &Model::setTurnTargetEventName);
    // Counts automatic changes only: a new project name moves the tick from 3 to 4, while the same
    // change with the source "manual" leaves it at 3. Several changed fields in one section still
    // add one.
    if (targetChanged && settings.turnTargetSource != QLatin1String("manual"))
        setProjectTargetAutoUpdateTick(m_fields.projectTargetAutoUpdateTick + 1);

    changeField(m_fields.agentSettings,
                AgentSettings{settings.backendIdentifier, QString(), settings.modelId, settings.modelDisplayName,
                              settings.modelShortLabel, PanelViewConversions::nonEmpty(settings.reasoningEffort),
                              PanelViewConversions::nonEmpty(settings.reasoningDisplayName)},
                &Model::setAgentSettings);
    // An effort the option type does not know leaves the earlier selection in place.
    if (const auto effort = fromRaw<QuorvelFinalCutReasoningEffortOption>(settings.reasoningEffort))
        changeField(m_fields.selectedReasoningEffort, *effort, &Model::setSelectedReasoningEffort);
    if (!settings.modelId.isEmpty()) {
        // Must follow the update of agentSettings above, from which the binding is resolved. With
        // an empty model ID, both the echo and the chat's binding stay as they were.
        m_activeThreadBindingEcho = PanelViewConversions::resolvedAgentSettings(m_fields.agentSettings);
        applyActiveThreadBinding(*m_activeThreadBindingEcho);
    }
}

void Model::applyActiveThreadBinding(const FCPThreadAgentBinding &binding)
{
    if (!m_fields.activeChatThreadID)
        return;
    panelmodel::ThreadRecords records = m_fields.chatThreads;
    // Works on a copy of the list, so a binding reaches the panel only through the setter. If the
    // active chat is not listed, no record changes.
    for (FCPChatThreadRecord &record : records) {
        if (record.thread.id == *m_fields.activeChatThreadID)
            record.agentBinding = binding;
    }
    changeField(m_fields.chatThreads, std::move(records), &Model::setChatThreads);
}

} // namespace quorvel
