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

std::optional<QString> nonEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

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
    changeField(m_committedContextKind, settings.contextKind, &Model::setCommittedContextKind);
    changeField(m_committedLibraryPath, settings.libraryPath, &Model::setCommittedLibraryPath);
    changeField(m_committedEventName, settings.eventName, &Model::setCommittedEventName);

    bool targetChanged = changeField(m_turnTargetKind, settings.turnTargetKind, &Model::setTurnTargetKind);
    targetChanged |= changeField(m_turnTargetProjectName, settings.turnTargetProjectName, &Model::setTurnTargetProjectName);
    targetChanged |= changeField(m_turnTargetEventName, settings.turnTargetEventName, &Model::setTurnTargetEventName);
    if (targetChanged && settings.turnTargetSource != QLatin1String("manual"))
        setProjectTargetAutoUpdateTick(m_projectTargetAutoUpdateTick + 1);

    changeField(m_agentSettings,
                AgentSettings{settings.backendIdentifier, QString(), settings.modelId, settings.modelDisplayName,
                              settings.modelShortLabel, nonEmpty(settings.reasoningEffort),
                              nonEmpty(settings.reasoningDisplayName)},
                &Model::setAgentSettings);
    if (const auto effort = fromRaw<QuorvelFinalCutReasoningEffortOption>(settings.reasoningEffort))
        changeField(m_selectedReasoningEffort, *effort, &Model::setSelectedReasoningEffort);
    if (!settings.modelId.isEmpty()) {
        m_activeThreadBindingEcho = PanelViewConversions::resolvedAgentSettings(m_agentSettings);
        applyActiveThreadBinding(*m_activeThreadBindingEcho);
    }
}

void Model::applyActiveThreadBinding(const FCPThreadAgentBinding &binding)
{
    if (!m_activeChatThreadID)
        return;
    panelmodel::ThreadRecords records = m_chatThreads;
    for (FCPChatThreadRecord &record : records) {
        if (record.thread.id == *m_activeChatThreadID)
            record.agentBinding = binding;
    }
    changeField(m_chatThreads, std::move(records), &Model::setChatThreads);
}

QList<FinalCutContextChip> Model::contextChip() const
{
    QList<FinalCutContextChip> chips;
    if (const auto library = PanelViewConversions::displayName(std::nullopt, m_committedLibraryPath, true))
        chips.append({QStringLiteral("library"), QStringLiteral("Library"), *library, QStringLiteral("books.vertical")});
    const QString event = Text::trimmingWhitespaceAndNewlines(m_committedEventName);
    if (m_committedContextKind != QLatin1String("library") && !event.isEmpty())
        chips.append({QStringLiteral("event"), QStringLiteral("Event"), event, QStringLiteral("tray.full")});
    return chips;
}

bool Model::isTurnTarget(const QString &projectName, const QString &eventName) const
{
    if (m_turnTargetKind != QLatin1String("project"))
        return false;
    const QString targetProject = Text::trimmingWhitespaceAndNewlines(m_turnTargetProjectName);
    if (targetProject.isEmpty() || targetProject != Text::trimmingWhitespaceAndNewlines(projectName))
        return false;
    const QString targetEvent = Text::trimmingWhitespaceAndNewlines(m_turnTargetEventName);
    return targetEvent.isEmpty() || targetEvent == Text::trimmingWhitespaceAndNewlines(eventName);
}

FCPTurnTargetStatus Model::turnTargetStatus() const
{
    if (!isWorkflowAuthenticated())
        return {QStringLiteral("Sign in"), QStringLiteral("person.crop.circle"),
                QStringLiteral("exclamationmark.triangle.fill"), false,
                QStringLiteral("Sign in before choosing a Final Cut target")};
    if (!isLibraryWorkspaceReady())
        return {QStringLiteral("Waiting"), QStringLiteral("clock"), QStringLiteral("exclamationmark.triangle.fill"), false,
                QStringLiteral("Waiting for Final Cut context")};
    const QString ready = QStringLiteral("checkmark.circle.fill");
    if (m_turnTargetKind == QLatin1String("project")) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(m_turnTargetProjectName);
        const QString name = trimmed.isEmpty() ? m_turnTargetProjectName : trimmed;
        return {name, QStringLiteral("film.stack"), ready, true, QStringLiteral("Active project: ") + name};
    }
    const QString name = PanelViewConversions::displayName(std::nullopt, m_committedLibraryPath, true).value_or(QStringLiteral("Library"));
    return {name, QStringLiteral("books.vertical"), ready, true, QStringLiteral("Active Library: ") + name};
}

void Model::setTurnTarget(FCPTurnTargetSelectRequest::Selection selection)
{
    sendTurnTarget(QPointer<Model>(this), m_broker, {m_activeWorkspacePath, std::move(selection)}, m_workspaceGeneration,
                   [this](const FCPViewPatch &patch, quint64 generation) { applyReplyPatch(patch, generation); });
}

QCoro::Task<> Model::selectLibraryScopeTarget()
{
    QCoro::Task<> sending =
        sendTurnTarget(QPointer<Model>(this), m_broker, {m_activeWorkspacePath, FCPTurnTargetSelectRequest::LibraryScope{}},
                       m_workspaceGeneration,
                       [this](const FCPViewPatch &patch, quint64 generation) { applyReplyPatch(patch, generation); });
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
    setTurnTarget(FCPTurnTargetSelectRequest::Project{m_committedLibraryPath, Text::trimmingWhitespaceAndNewlines(event.name),
                                                      eventPath, projectName});
}

} // namespace quorvel
