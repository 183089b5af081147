// The settings section: the committed Final Cut context, the turn target and the agent
// settings; the context chips and target line built from them; and the target requests.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

QCoro::Task<> sendTurnTarget(QPointer<Model> model, std::shared_ptr<FCPClientBrokerClient> broker,
                             FCPTurnTargetSelectRequest request, quint64 generation,
                             std::function<void(const FCPViewPatch &, quint64)> apply)
{
    auto call = panelmodel::outcomeOf(broker->setTurnTarget(std::move(request)));
    auto [patch, failure] = co_await std::move(call);
    if (!model)
        co_return;
    if (failure)
        model->setLastActionNote(QStringLiteral("Set target failed: ") + errorText(failure));
    else if (patch)
        apply(*patch, generation);
}

} // namespace

void Model::applySettingsSection(const FCPView::Settings &settings)
{
    changeField(m_fields.committedContextKind, settings.contextKind, &Model::setCommittedContextKind);
    changeField(m_fields.committedLibraryPath, settings.libraryPath, &Model::setCommittedLibraryPath);
    changeField(m_fields.committedEventName, settings.eventName, &Model::setCommittedEventName);

    bool targetChanged = changeField(m_fields.turnTargetKind, settings.turnTargetKind, &Model::setTurnTargetKind);
    targetChanged |= changeField(m_fields.turnTargetProjectName, settings.turnTargetProjectName, &Model::setTurnTargetProjectName);
    targetChanged |= changeField(m_fields.turnTargetEventName, settings.turnTargetEventName, &Model::setTurnTargetEventName);
    if (targetChanged && settings.turnTargetSource != QLatin1String("manual"))
        setProjectTargetAutoUpdateTick(m_fields.projectTargetAutoUpdateTick + 1);

    changeField(m_fields.agentSettings,
                AgentSettings{settings.backendIdentifier, QString(), settings.modelId, settings.modelDisplayName,
                              settings.modelShortLabel, PanelViewConversions::nonEmpty(settings.reasoningEffort),
                              PanelViewConversions::nonEmpty(settings.reasoningDisplayName)},
                &Model::setAgentSettings);
    if (const auto effort = fromRaw<QuorvelFinalCutReasoningEffortOption>(settings.reasoningEffort))
        changeField(m_fields.selectedReasoningEffort, *effort, &Model::setSelectedReasoningEffort);
    if (!settings.modelId.isEmpty()) {
        m_activeThreadBindingEcho = PanelViewConversions::resolvedAgentSettings(m_fields.agentSettings);
        applyActiveThreadBinding(*m_activeThreadBindingEcho);
    }
}

void Model::applyActiveThreadBinding(const FCPThreadAgentBinding &binding)
{
    if (!m_fields.activeChatThreadID)
        return;
    panelmodel::ThreadRecords records = m_fields.chatThreads;
    for (FCPChatThreadRecord &record : records) {
        if (record.thread.id == *m_fields.activeChatThreadID)
            record.agentBinding = binding;
    }
    changeField(m_fields.chatThreads, std::move(records), &Model::setChatThreads);
}

void Model::setTurnTarget(FCPTurnTargetSelectRequest::Selection selection)
{
    sendTurnTarget(QPointer<Model>(this), m_broker, {m_fields.activeWorkspacePath, std::move(selection)}, m_operations->workspaceGeneration(),
                   [this](const FCPViewPatch &patch, quint64 generation) { m_operations->applyReplyPatch(patch, generation); });
}

QCoro::Task<> Model::selectLibraryScopeTarget()
{
    QCoro::Task<> sending =
        sendTurnTarget(QPointer<Model>(this), m_broker, {m_fields.activeWorkspacePath, FCPTurnTargetSelectRequest::LibraryScope{}},
                       m_operations->workspaceGeneration(),
                       [this](const FCPViewPatch &patch, quint64 generation) { m_operations->applyReplyPatch(patch, generation); });
    co_await std::move(sending);
}

void Model::selectTurnTargetProject(const QString &projectName, const QuorvelFinalCutLibraryInventoryReply::Event &event)
{
    const QString eventPath = Text::trimmingWhitespaceAndNewlines(event.path.value_or(QString()));
    if (eventPath.isEmpty()) {
        setLastActionNote(QStringLiteral("Cannot target ") + projectName
                          + QStringLiteral(": its Final Cut Event path is unknown."));
        return;
    }
    setTurnTarget(FCPTurnTargetSelectRequest::Project{m_fields.committedLibraryPath, Text::trimmingWhitespaceAndNewlines(event.name),
                                                      eventPath, projectName});
}

} // namespace quorvel
