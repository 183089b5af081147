// Readiness flags, locks, refusal texts and labels, as the panel's fields answer them.

#include "QuorvelDazovUreZezazadi/model/PanelDerivedState.h"

#include "QuorvelDazovUreZezazadi/model/PanelAgentCatalog.h"
#include "QuorvelDazovUreZezazadi/model/PanelViewConversions.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/protocol/FinalCutIdentifiers.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// The assets list groups by the event's path, else by its name whatever its case.
QString groupKey(const QuorvelFinalCutAssetAnalysisReply::Item &item)
{
    // The path wins over the name, and the prefixes keep a path from ever matching a name. "Day 1"
    // and "day 1" without paths share "name:day 1", but an item with a path never joins them.
    // Paths keep their case.
    const QString path = Text::trimmingWhitespaceAndNewlines(item.eventPath.value_or(QString()));
    if (!path.isEmpty())
        return QStringLiteral("path:") + path;
    const QString name = Text::trimmingWhitespaceAndNewlines(item.eventName.value_or(QString()));
    if (!name.isEmpty())
        return QStringLiteral("name:") + name.toLower();
    return QStringLiteral("ungrouped");
}

} // namespace

// Both references are kept and read afresh on each question, so nothing is cached and both objects
// must outlive this one.
PanelDerivedState::PanelDerivedState(const PanelObservedFields &fields, const QuorvelWorkflowAuthModel &workflowAuth)
    : m_fields(fields), m_workflowAuth(workflowAuth)
{
}

// Both the library path and the workspace path must hold more than whitespace. Most other answers
// in this class build on this pair.
bool PanelDerivedState::isLibraryWorkspaceReady() const
{
    return !Text::isBlank(m_fields.committedLibraryPath) && !Text::isBlank(m_fields.activeWorkspacePath);
}

std::optional<QString> PanelDerivedState::committedLibraryPathIfSet() const
{
    // Blankness decides only whether there is a path. What is returned is the stored text with any
    // surrounding spaces.
    if (Text::isBlank(m_fields.committedLibraryPath))
        return std::nullopt;
    return m_fields.committedLibraryPath;
}

std::optional<QString> PanelDerivedState::chatCreationBlockedReason() const
{
    // The library is asked about first because it is the step the user can take; a missing
    // workspace is reported only once a library is set. No text means that creation is not blocked
    // by either.
    if (Text::isBlank(m_fields.committedLibraryPath))
        return QStringLiteral("Select a Final Cut library before creating a chat.");
    if (Text::isBlank(m_fields.activeWorkspacePath))
        return QStringLiteral("Final Cut library workspace is not ready yet.");
    return std::nullopt;
}

bool PanelDerivedState::isWorkspaceIdle() const
{
    if (!isLibraryWorkspaceReady())
        return false;
    // Any single running activity makes the workspace busy, and an unready workspace is never
    // idle.
    return !(m_fields.isPrepActive || m_fields.isDiscoveringAssets || m_fields.isAnalyzingAssets
             || m_fields.isRefreshingAssetAnalysis || m_fields.isWorkspaceSettling);
}

bool PanelDerivedState::canAnalyzeAssets() const
{
    // Refreshing and settling do not count here, which makes this test narrower than
    // isWorkspaceIdle.
    if (m_fields.isPrepActive || m_fields.isAnalyzingAssets || m_fields.isDiscoveringAssets)
        return false;
    if (!workflowAuthAdmitsActions())
        return false;
    return isLibraryWorkspaceReady();
}

bool PanelDerivedState::workflowAuthAdmitsActions() const
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    // Expired and missing pass here but fail isWorkflowAuthenticated, so the two must not be
    // swapped: this one gates actions, the other only asks for a live session.
    const Case kind = m_workflowAuth.state().kind;
    return kind == Case::authenticated || kind == Case::expired || kind == Case::missing;
}

bool PanelDerivedState::isWorkflowAuthenticated() const
{
    return m_workflowAuth.state().kind == QuorvelWorkflowAuthModel::State::Case::authenticated;
}

std::optional<FCPChatThreadRecord> PanelDerivedState::activeChatThread() const
{
    // Returns a copy of the matching record. An active ID that has no record in the list gives
    // none, so callers must handle that as well as an unset ID.
    if (!m_fields.activeChatThreadID)
        return std::nullopt;
    for (const FCPChatThreadRecord &record : m_fields.chatThreads) {
        if (record.thread.id == *m_fields.activeChatThreadID)
            return record;
    }
    return std::nullopt;
}

bool PanelDerivedState::threadHasActiveTurn(const QUuid &threadID) const
{
    // The sending flag speaks only for the active chat and counts even if the broker's map has no
    // entry for it. Other chats depend on that map, where a missing entry means no turn.
    if (m_fields.activeChatThreadID == threadID && m_fields.isSending)
        return true;
    return m_fields.brokerThreadHasActiveTurn.value(threadID, false);
}

QList<QUuid> PanelDerivedState::threadIDsWithoutActiveTurn(const QList<QUuid> &threadIDs) const
{
    // Keeps the order of the input, and repeated IDs stay repeated.
    QList<QUuid> idle;
    for (const QUuid &id : threadIDs) {
        if (!threadHasActiveTurn(id))
            idle.append(id);
    }
    return idle;
}

bool PanelDerivedState::isThreadVisible(const QUuid &threadID) const
{
    // While a switch is pending no chat counts as visible, neither the one being left nor the one
    // being opened.
    return !m_fields.pendingActiveThreadSwitchID && m_fields.activeChatThreadID == threadID;
}

bool PanelDerivedState::isLoadingChatThreads() const
{
    // Chats already listed are shown even while a refresh runs, so loading is only reported for an
    // empty list.
    if (!m_fields.chatThreads.isEmpty())
        return false;
    if (m_fields.refreshingChatThreadsCount > 0)
        return true;
    // Refreshing or discovering assets counts as loading only once the workspace is ready; without
    // a library an empty list is simply empty.
    const bool ready = isLibraryWorkspaceReady();
    if (ready && m_fields.isRefreshingAssetAnalysis)
        return true;
    if (!ready)
        return false;
    return m_fields.isDiscoveringAssets;
}

bool PanelDerivedState::canCreateChat() const
{
    // The first view must have arrived, so that a chat is not created on fields that still hold
    // their defaults.
    return m_fields.hasHydratedFirstView && !m_fields.isCreatingChatThread && m_fields.refreshingChatThreadsCount < 1
        && !chatCreationBlockedReason();
}

bool PanelDerivedState::canDeleteActiveChat() const
{
    // At least two chats are required, so the last one cannot be deleted. The ID is tested first
    // because it is dereferenced further on.
    return m_fields.activeChatThreadID && m_fields.chatThreads.size() >= 2 && !threadHasActiveTurn(*m_fields.activeChatThreadID)
        && !chatCreationBlockedReason();
}

bool PanelDerivedState::canChangeActiveChatAgent() const
{
    if (m_fields.refreshingChatThreadsCount > 0)
        return false;
    // Locked during a list refresh, without an active chat, during a turn, and for good once the
    // chat has begun. A chat missing from the begun map counts as not begun.
    const auto active = activeChatThread();
    if (!active || threadHasActiveTurn(active->thread.id))
        return false;
    return !m_fields.hasChatBegunByThreadID.value(active->thread.id, false);
}

QString PanelDerivedState::agentMenuDisabledReason() const
{
    // Meant for a menu that canChangeActiveChatAgent has already refused: the last text is the
    // fallback and is returned even when nothing is locked.
    if (m_fields.refreshingChatThreadsCount > 0)
        return QStringLiteral("Wait for the chat switch to finish.");
    const auto active = activeChatThread();
    if (active && threadHasActiveTurn(active->thread.id))
        return QStringLiteral("Models cannot be switched after a thread has started.");
    return QStringLiteral("Agent is locked after first message.");
}

QString PanelDerivedState::activeAgentLabel() const
{
    const auto active = activeChatThread();
    // The chat's own binding wins over the panel's settings. The reference points into the local
    // copy of the record, which lives until the label is built.
    const FCPThreadAgentBinding &source = active ? active->agentBinding : m_fields.agentSettings;
    return providerDisplayName(source.backendIdentifier) + QStringLiteral(" : ") + source.modelDisplayName;
}

QList<FCPProviderSlate> PanelDerivedState::providerSlates() const
{
    // The hosted provider is present in every answer and comes first; the other two follow in
    // fixed order when their flags are set.
    QList<FCPProviderSlate> slates{{FCPRunWithMode::quorvel, PanelAgentCatalog::hostedOptions()}};
    if (m_fields.isClaudeCodeProviderVisible)
        slates.append({FCPRunWithMode::claude, QuorvelFCPAgentOption::claudeCodeOptions()});
    if (m_fields.isOpenAICodexProviderVisible)
        slates.append({FCPRunWithMode::chatgpt, QuorvelFCPAgentOption::chatGPTOptions()});
    return slates;
}

FCPAgentSelection PanelDerivedState::newChatAgentSelection() const
{
    // The effort chosen in the panel is passed as the fallback. A new chat starts from the active
    // chat's agent, and without one every binding value is absent and the resolver has only the
    // run mode and this fallback.
    const QString fallbackEffort = toRaw(m_fields.selectedReasoningEffort);
    if (const auto active = activeChatThread()) {
        const FCPThreadAgentBinding &binding = active->agentBinding;
        return PanelPreferences::resolvedAgentSelection(binding.backendIdentifier, binding.modelId, binding.reasoningEffort, m_fields.runWithMode,
                                      fallbackEffort);
    }
    return PanelPreferences::resolvedAgentSelection(std::nullopt, std::nullopt, std::nullopt, m_fields.runWithMode, fallbackEffort);
}

bool PanelDerivedState::isFeedbackAvailable(const QUuid &messageID) const
{
    // With no turn being sent, feedback is open on every bubble. During a turn only bubbles
    // recorded at its start qualify, so the answer still being written is left out.
    if (!m_fields.isSending)
        return true;
    if (!m_fields.activeChatThreadID)
        return false;
    const auto snapshot = m_fields.feedbackTurnStartSnapshotsByThreadID.constFind(*m_fields.activeChatThreadID);
    // A missing snapshot and one without a recorded set both refuse, because then old bubbles
    // cannot be told from the new one.
    if (snapshot == m_fields.feedbackTurnStartSnapshotsByThreadID.constEnd() || !snapshot->assistantMessageIDs)
        return false;
    return snapshot->assistantMessageIDs->contains(messageID);
}

QList<FinalCutContextChip> PanelDerivedState::contextChip() const
{
    QList<FinalCutContextChip> chips;
    if (const auto library = PanelViewConversions::displayName(std::nullopt, m_fields.committedLibraryPath, true))
        chips.append({QStringLiteral("library"), QStringLiteral("Library"), *library, QStringLiteral("books.vertical")});
    const QString event = Text::trimmingWhitespaceAndNewlines(m_fields.committedEventName);
    // An event name may still be stored while the context is the library, so the kind is checked
    // as well as the name. The library chip, if there is one, stays first.
    if (m_fields.committedContextKind != QLatin1String("library") && !event.isEmpty())
        chips.append({QStringLiteral("event"), QStringLiteral("Event"), event, QStringLiteral("tray.full")});
    return chips;
}

bool PanelDerivedState::isTurnTarget(const QString &projectName, const QString &eventName) const
{
    if (m_fields.turnTargetKind != QLatin1String("project"))
        return false;
    // An empty target project matches nothing; otherwise a row with a blank name would be marked
    // as the target.
    const QString targetProject = Text::trimmingWhitespaceAndNewlines(m_fields.turnTargetProjectName);
    if (targetProject.isEmpty() || targetProject != Text::trimmingWhitespaceAndNewlines(projectName))
        return false;
    const QString targetEvent = Text::trimmingWhitespaceAndNewlines(m_fields.turnTargetEventName);
    // A target without an event matches its project name in any event. With target "Cut 1" and
    // event "Day 2", a "Cut 1" row under "Day 1" is not the target.
    return targetEvent.isEmpty() || targetEvent == Text::trimmingWhitespaceAndNewlines(eventName);
}

FCPTurnTargetStatus PanelDerivedState::turnTargetStatus() const
{
    // Requires a live session: an expired one shows "Sign in" here although
    // workflowAuthAdmitsActions would let it through. The sign-in is asked about before the
    // workspace.
    if (!isWorkflowAuthenticated())
        return {QStringLiteral("Sign in"), QStringLiteral("person.crop.circle"),
                QStringLiteral("exclamationmark.triangle.fill"), false,
                QStringLiteral("Sign in before choosing a Final Cut target")};
    if (!isLibraryWorkspaceReady())
        return {QStringLiteral("Waiting"), QStringLiteral("clock"), QStringLiteral("exclamationmark.triangle.fill"), false,
                QStringLiteral("Waiting for Final Cut context")};
    const QString ready = QStringLiteral("checkmark.circle.fill");
    if (m_fields.turnTargetKind == QLatin1String("project")) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(m_fields.turnTargetProjectName);
        // A project name of only spaces is shown as stored, since trimming would leave nothing.
        const QString name = trimmed.isEmpty() ? m_fields.turnTargetProjectName : trimmed;
        return {name, QStringLiteral("film.stack"), ready, true, QStringLiteral("Active project: ") + name};
    }
    const QString name = PanelViewConversions::displayName(std::nullopt, m_fields.committedLibraryPath, true).value_or(QStringLiteral("Library"));
    return {name, QStringLiteral("books.vertical"), ready, true, QStringLiteral("Active Library: ") + name};
}

QList<FCPAssetEventGroup> PanelDerivedState::assetEventGroups() const
{
    // Groups appear in the order of their first item, and items keep their order within a group.
    // The hash holds positions rather than pointers, because appending can move the groups in
    // memory.
    QList<FCPAssetEventGroup> groups;
    QHash<QString, qsizetype> indexByKey;
    for (const auto &item : m_fields.assetAnalysisItems) {
        const QString key = groupKey(item);
        auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            // The size before the append is the index the new group is about to get.
            found = indexByKey.insert(key, groups.size());
            FCPAssetEventGroup group;
            group.id = key;
            // Name and path come from the first item of the group, so for "Day 1" followed by "day
            // 1" the heading reads "Day 1". An ungrouped item gives an empty name.
            group.eventName = Text::trimmingWhitespaceAndNewlines(item.eventName.value_or(QString()));
            group.eventPath = item.eventPath;
            // Starts true so that the "and" below ends true only if every item is skipped. The
            // item that opens the group is folded in right away.
            group.isSkipped = true;
            groups.append(group);
        }
        FCPAssetEventGroup &group = groups[*found];
        group.items.append(item);
        group.isSkipped = group.isSkipped && item.isSkipped;
        // Skipped items are listed but not counted. Three items, one skipped and one of the others
        // analyzed, give 1 of 2 and a group that is not skipped.
        if (!item.isSkipped) {
            ++group.analyzableTotalCount;
            if (item.isAnalyzed)
                ++group.analyzedCount;
        }
    }
    return groups;
}

} // namespace quorvel
