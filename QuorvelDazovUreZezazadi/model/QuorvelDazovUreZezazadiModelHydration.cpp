// Full views and view patches of the background agent, applied section by section: the
// workspace section here, the chat section with its draft and transcript rules.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelModelLog.h"

#include "shared/config/ErrorText.h"
#include "shared/protocol/FCPEventFold.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

// The model's appliers behind the protocol's section walk.
class ModelSections final : public FCPViewSectionTarget {
public:
    // The target only borrows the model. applyFullView and applyPatch each create one on the stack
    // for a single walk, so it does not outlive the call.
    explicit ModelSections(Model &model) : m_model(model) {}
    void applyWorkspace(const FCPView::Workspace &section) override { m_model.applyWorkspace(section); }
    void applyChat(const FCPView::Chat &section) override { m_model.applyChat(section); }
    // Assets are the one section applied through the object returned by assets(); the others go
    // straight to the model.
    void applyAssets(const FCPView::Assets &section) override { m_model.assets().applyAssetsSection(section); }
    void applyMentions(const FCPView::Mentions &section) override { m_model.applyMentionsSection(section); }
    void applyLibraries(const FCPView::Libraries &section) override
    {
        m_model.applyLibraries(section.libraries, section.isLoading);
    }
    void applySettings(const FCPView::Settings &section) override { m_model.applySettingsSection(section); }
    void applyFiles(const FCPView::Files &section) override { m_model.applyFilesSection(section); }

private:
    Model &m_model;
};

// This is used when a prep has ended and the text must be rebuilt from the counts the model holds:
// 5 and 8 give "5/8 analyzed", a total of 0 gives "Assets pending".
QString analyzedText(qint64 analyzed, qint64 total)
{
    if (total < 1)
        return QStringLiteral("Assets pending");
    return QString::number(analyzed) + QLatin1Char('/') + QString::number(total) + QStringLiteral(" analyzed");
}

FCPChatMessage::Role messageRole(const QString &role)
{
    if (role == QLatin1String("assistant"))
        return FCPChatMessage::Role::assistant;
    if (role == QLatin1String("user"))
        return FCPChatMessage::Role::user;
    // A role that is neither of the two known words is shown as a status line instead of being
    // dropped.
    return FCPChatMessage::Role::status;
}

QString uuidTextOrNil(const std::optional<QUuid> &id)
{
    return id ? uuidText(*id) : QStringLiteral("nil");
}

// The broker lists each thread once; a repeated id keeps its first entry.
QList<FCPView::Chat::Thread> uniqueThreads(const QList<FCPView::Chat::Thread> &threads)
{
    QList<FCPView::Chat::Thread> unique;
    QSet<QUuid> seen;
    for (const FCPView::Chat::Thread &thread : threads) {
        if (seen.contains(thread.id)) {
            PanelModelLog::model(QStringLiteral("applyChat: ignoring a repeated entry of thread %1.").arg(uuidText(thread.id)));
            continue;
        }
        seen.insert(thread.id);
        unique.append(thread);
    }
    return unique;
}

} // namespace

// After the reply the checks run in a fixed order: the model still exists, the call succeeded, the
// workspace is unchanged, and no newer view has been shown. Only then is the view applied.
QCoro::Task<> Model::requestView()
{
    if (m_fields.activeWorkspacePath.isEmpty())
        co_return;
    QPointer<Model> self(this);
    // Generation and request number are taken before the wait, because they must describe the
    // moment of sending; read afterwards, they could not reveal a stale reply.
    const quint64 generation = m_operations->workspaceGeneration();
    const quint64 request = ++m_viewRequestsSent;
    // The local copy keeps the broker alive while this coroutine is suspended, whatever happens to
    // the model.
    const auto broker = m_broker;
    // The wait ends with the model (CancelledError); the call itself runs on to its end.
    auto call = unlessCancelled(panelmodel::outcomeOf(broker->viewRequest({m_fields.activeWorkspacePath, std::nullopt, std::nullopt})),
                                m_tasks.token());
    auto [view, failure] = co_await std::move(call);
    // This has to come before any use of a member, as the model may have been destroyed during the
    // wait.
    if (!self)
        co_return;
    // No assets section arrives after a failure, so the refresh flag is lowered here; otherwise it
    // would stay up.
    if (failure) {
        setLastActionNote(QStringLiteral("viewRequest failed: ") + errorText(failure));
        changeField(m_fields.isRefreshingAssetAnalysis, false, &Model::setIsRefreshingAssetAnalysis);
        co_return;
    }
    // Another workspace's chat, assets and settings shown as this one's would send its threads
    // to the wrong workspace.
    if (!m_operations->isCurrentWorkspace(generation)) {
        PanelModelLog::model(QStringLiteral("requestView: dropping the view of a workspace the panel has left."));
        co_return;
    }
    // The agent serves views side by side: one sent before the view shown may have been read
    // before it, and would show again what that view no longer holds (a deleted file, say).
    if (request < m_newestViewApplied) {
        PanelModelLog::model(QStringLiteral("requestView: dropping a view older than the one shown."));
        co_return;
    }
    m_newestViewApplied = request;
    applyFullView(*view);
    // canCreateChat stays false until this flag is set by the first view that passes the checks.
    if (!m_fields.hasHydratedFirstView)
        setHasHydratedFirstView(true);
}

void Model::applyFullView(const FCPView &view)
{
    ModelSections sections(*this);
    // The qualified name is required: inside the class, the member of the same name hides the free
    // function that walks the sections.
    quorvel::applyFullView(view, sections);
}

void Model::applyPatch(const FCPViewPatch &patch)
{
    ModelSections sections(*this);
    applyViewPatch(patch, sections);
}

// The prep decides everything here. Without one the busy flags fall; with one, its recipe tells
// whether assets are being discovered, analyzed or neither.
void Model::applyWorkspace(const FCPView::Workspace &workspace)
{
    const auto &prep = workspace.prep;
    changeField(m_fields.isWorkspaceSettling, prep ? prep->blocksChat : false, &Model::setIsWorkspaceSettling);
    // Once these flags are down, applyAssetsSection may write the counts and status text again.
    // Until then the text is built from the last known counts, so no old progress message remains.
    if (!prep) {
        changeField(m_fields.isPrepActive, false, &Model::setIsPrepActive);
        changeField(m_fields.isAnalyzingAssets, false, &Model::setIsAnalyzingAssets);
        changeField(m_fields.isDiscoveringAssets, false, &Model::setIsDiscoveringAssets);
        changeField(m_fields.assetAnalysisStatusText, analyzedText(m_fields.assetAnalyzedCount, m_fields.assetTotalCount),
                    &Model::setAssetAnalysisStatusText);
        return;
    }
    using Recipe = FCPView::Prep::Recipe;
    changeField(m_fields.isPrepActive, true, &Model::setIsPrepActive);
    changeField(m_fields.workspaceSettlingStatusText, prep->statusText, &Model::setWorkspaceSettlingStatusText);
    changeField(m_fields.isDiscoveringAssets, prep->recipe == Recipe::refresh, &Model::setIsDiscoveringAssets);
    changeField(m_fields.isAnalyzingAssets, prep->recipe == Recipe::analyze, &Model::setIsAnalyzingAssets);
    // Other recipes still mark the prep as active, but say nothing about assets, so the asset text
    // and counts are left alone.
    if (prep->recipe != Recipe::refresh && prep->recipe != Recipe::analyze)
        return;
    const QString status = Text::trimmingWhitespaceAndNewlines(prep->statusText);
    // A blank status keeps the text already shown.
    if (!status.isEmpty())
        changeField(m_fields.assetAnalysisStatusText, status, &Model::setAssetAnalysisStatusText);
    // A total of 0 carries no progress, and the earlier counts stay instead of falling to zero.
    if (prep->totalCount > 0) {
        changeField(m_fields.assetAnalyzedCount, prep->analyzedCount, &Model::setAssetAnalyzedCount);
        changeField(m_fields.assetTotalCount, prep->totalCount, &Model::setAssetTotalCount);
    }
}

// Chat section -------------------------------------------------------------------------------

void Model::applyChat(const FCPView::Chat &chat)
{
    if (!chat.hydratedThreadID) {
        PanelModelLog::model(QStringLiteral("applyChat: missing hydratedThreadID — falling back to activeThreadID=%1. "
                                            "Old broker payload or incomplete stamp; never silently drop.")
                                 .arg(uuidTextOrNil(chat.activeThreadID)));
    }
    const QList<FCPView::Chat::Thread> threads = uniqueThreads(chat.threads);
    // The lambda refers to the local thread list and must not be kept beyond this method.
    const auto listsThread = [&threads](const QUuid &id) {
        return std::any_of(threads.begin(), threads.end(), [&id](const auto &thread) { return thread.id == id; });
    };

    // The chat the panel shows after this section: the broker's, or a switch still on its way.
    std::optional<QUuid> effective = chat.activeThreadID;
    // While the user's switch to chat B is pending and the broker still names A, B stays in effect
    // as long as it is listed. The wait ends when the broker names B or no longer lists it, and
    // the broker's choice then counts.
    if (m_fields.pendingActiveThreadSwitchID) {
        const QUuid pending = *m_fields.pendingActiveThreadSwitchID;
        if (chat.activeThreadID == pending || !listsThread(pending))
            setPendingActiveThreadSwitchID(std::nullopt);
        else
            effective = pending;
    }

    // The old chat's draft must be parked before the draft text and the active id change, or its
    // text would be lost or filed under the wrong chat.
    if (m_fields.activeChatThreadID != effective) {
        const bool hadActiveChat = m_fields.activeChatThreadID.has_value();
        if (hadActiveChat)
            m_drafts.parkDraft(*m_fields.activeChatThreadID, m_fields.draftText);
        const std::optional<QString> parked = m_drafts.draftTextForThread(effective);
        // Coming from another chat, a missing draft empties the field, so text does not leak
        // between chats. With no chat before, text already typed stays unless the new chat has a
        // parked draft that is not empty.
        if (hadActiveChat)
            changeField(m_fields.draftText, parked.value_or(QString()), &Model::setDraftText);
        else if (parked && !parked->isEmpty())
            changeField(m_fields.draftText, *parked, &Model::setDraftText);
        setActiveChatThreadID(effective);
    }

    // The maps and records are built anew from the section, so threads the broker no longer lists
    // disappear from them.
    panelmodel::ThreadFlags activeTurns;
    panelmodel::ThreadFlags begun;
    panelmodel::ThreadRecords records;
    for (const FCPView::Chat::Thread &thread : threads) {
        activeTurns.insert(thread.id, thread.hasActiveTurn);
        begun.insert(thread.id, thread.hasChatBegun);
        records.append(chatThreadRecord(thread, effective));
    }
    changeField(m_fields.brokerThreadHasActiveTurn, std::move(activeTurns), &Model::setBrokerThreadHasActiveTurn);
    changeField(m_fields.hasChatBegunByThreadID, std::move(begun), &Model::setHasChatBegunByThreadID);
    changeField(m_fields.chatThreads, std::move(records), &Model::setChatThreads);

    // The messages belong to a chat that is not in view. The thread list above has been updated,
    // but the transcript and turn state on screen must stay, so the chat is only marked unseen.
    // With no chat in effect, the transcript is cleared.
    if (chat.hydratedThreadID && chat.hydratedThreadID != effective) {
        markThreadUnseen(*chat.hydratedThreadID);
        if (!effective)
            clearVisibleTranscript();
        return;
    }

    panelmodel::MessageList messages;
    messages.reserve(chat.messages.size());
    for (const FCPView::Chat::Message &message : chat.messages)
        messages.append({message.id, messageRole(message.role), message.text, message.interruptionStatus});
    changeField(m_fields.messages, std::move(messages), &Model::setMessages);

    const auto &turn = chat.activeTurn;
    // A present turn means sending, whatever its phase; cancelling is set in addition, so both
    // flags can be up together.
    changeField(m_fields.isSending, turn.has_value(), &Model::setIsSending);
    changeField(m_fields.isCancelling, turn && turn->phase == FCPView::Chat::TurnPhase::cancelling, &Model::setIsCancelling);
    changeField(m_fields.currentTurnStatusText, turn ? turn->statusText : QString(), &Model::setCurrentTurnStatusText);
    m_activeTurnJobID = turn ? std::optional<QUuid>(turn->jobID) : std::nullopt;
    setQueuedFollowUps(chat.queuedMessages);
    // Streamed thought text survives sections that arrive during a turn and is cleared once no
    // turn is reported.
    if (!turn)
        changeField(m_fields.streamingThoughtText, QString(), &Model::setStreamingThoughtText);
    changeField(m_fields.visibleTranscriptThreadID, chat.hydratedThreadID ? chat.hydratedThreadID : chat.activeThreadID,
                &Model::setVisibleTranscriptThreadID);
}

// The list is kept whole for the model, while the field gets a single text with a blank line
// between entries. An empty list gives no value, not an empty text.
void Model::setQueuedFollowUps(QStringList followUps)
{
    m_queuedFollowUps = std::move(followUps);
    changeField(m_fields.queuedMessage,
                m_queuedFollowUps.isEmpty() ? std::nullopt
                                            : std::optional<QString>(m_queuedFollowUps.join(QStringLiteral("\n\n"))),
                &Model::setQueuedMessage);
}

FCPChatThreadRecord Model::chatThreadRecord(const FCPView::Chat::Thread &thread,
                                            const std::optional<QUuid> &activeThreadID) const
{
    // Only the active thread gets the echo of an agent choice. An empty active id equals no
    // thread, so then none gets it.
    return PanelViewConversions::makeChatThreadRecord(thread, thread.id == activeThreadID ? m_activeThreadBindingEcho : std::nullopt);
}

// This resets the values applyChat fills in for the chat in view. A new value of that kind needs
// resetting here too, or it would outlast the transcript it belongs to.
void Model::clearVisibleTranscript()
{
    changeField(m_fields.visibleTranscriptThreadID, std::optional<QUuid>(), &Model::setVisibleTranscriptThreadID);
    changeField(m_fields.messages, panelmodel::MessageList(), &Model::setMessages);
    changeField(m_fields.isSending, false, &Model::setIsSending);
    changeField(m_fields.isCancelling, false, &Model::setIsCancelling);
    changeField(m_fields.currentTurnStatusText, QString(), &Model::setCurrentTurnStatusText);
    m_activeTurnJobID.reset();
    setQueuedFollowUps({});
    changeField(m_fields.streamingThoughtText, QString(), &Model::setStreamingThoughtText);
}

void Model::applyFilesSection(const FCPView::Files &files)
{
    changeField(m_fields.filesWorkspacePath,
                files.workspacePath.isEmpty() ? std::nullopt : std::optional<QString>(files.workspacePath),
                &Model::setFilesWorkspacePath);
    panelmodel::DocumentItems roots;
    roots.reserve(files.documentRoots.size());
    // Each root is converted together with the workspace path of the same section, so items and
    // path come from one scan.
    for (const FCPView::Files::Node &node : files.documentRoots)
        roots.append(PanelViewConversions::documentItem(node, files.workspacePath));
    changeField(m_fields.filesDocumentRoots, std::move(roots), &Model::setFilesDocumentRoots);
    changeField(m_fields.filesLoadError, files.scanError.isEmpty() ? std::nullopt : std::optional<QString>(files.scanError),
                &Model::setFilesLoadError);
}

} // namespace quorvel
