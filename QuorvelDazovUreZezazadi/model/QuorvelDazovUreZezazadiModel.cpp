/*
 * Wires the panel's units around one field store and reacts to each write of it. Units receive
 * callbacks into the model, and the store reports writes to didWrite, which signals observers and
 * then runs the follow-up work: remembering the run mode, resetting state for a new workspace, or
 * timing out the action note. Those follow-ups write fields through the same setters, so didWrite
 * is re-entered and must stay free of loops.
 */
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ThreadHop.h"

#include <QPointer>

namespace quorvel {

namespace {

using Model = QuorvelDazovUreZezazadiModel;

// Failure notes stay longer than ordinary ones, 6 seconds against 2.5, to leave time to read them.
constexpr auto kFailureNoteDelay = std::chrono::seconds(6);
constexpr auto kNoteDelay = std::chrono::milliseconds(2500);

} // namespace

Model::QuorvelDazovUreZezazadiModel(std::shared_ptr<FCPClientBrokerClient> broker, QObject *parent)
    : QObject(parent), m_broker(std::move(broker))
{
    PanelObservedFields &initial = m_store.initialFields();
    initial.playheadSummary = QStringLiteral("Finding playhead...");
    initial.playheadMentionSyntax = QStringLiteral("[playhead: unknown]");
    initial.workspaceSettlingStatusText = QStringLiteral("Final Cut context selected.");
    initial.assetAnalysisStatusText = QStringLiteral("Assets pending");
    initial.selectedPaneTab = QuorvelFCPPaneTab::chat;
    m_workflowAuth = new QuorvelWorkflowAuthModel(this);
    // Creation order matters from here: the units below dereference the derived state and the
    // operation runner, so both must exist first.
    m_derived = std::make_unique<PanelDerivedState>(m_fields, *m_workflowAuth);
    // The access token hook is looked up when called, not now, so the host can set it after
    // construction.
    m_operations = std::make_unique<PanelOperationRunner>(
        m_store, [this] { return m_hostHooks.accessToken(); },
        PanelOperationRunner::Effects{[this](const FCPViewPatch &patch) { applyPatch(patch); },
                                      [this] { return requestView(); }, [this] { clearTurnProgress(std::nullopt); },
                                      [this] { return makeEventYielder(); }},
        m_tasks.token());
    m_assets = std::make_unique<PanelAssetAnalysis>(m_store, *m_derived, *m_operations, m_broker);
    m_turnTarget = std::make_unique<PanelTurnTarget>(m_store, *m_operations, m_broker);
    initial.agentSettings = {QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
                             QStringLiteral("Auto"),     QStringLiteral("Auto"),    QStringLiteral("low"),
                             QStringLiteral("Quick")};
    initial.runWithMode = PanelPreferences::storedRunWithMode();
    initial.selectedReasoningEffort = PanelPreferences::storedReasoningEffort();
    initial.isClaudeCodeProviderVisible = PanelPreferences::storedProviderVisibility(FCPRunWithMode::claude);
    initial.isOpenAICodexProviderVisible = PanelPreferences::storedProviderVisibility(FCPRunWithMode::chatgpt);
    m_timelineMentionRefreshID = QUuid::createUuid();
    const auto noteAction = [this](const QString &note) { setLastActionNote(note); };
    m_docking = std::make_unique<PanelWindowDocking>(
        m_broker, PanelWindowDocking::Published{[this] { return m_fields.isArrangingWindows; },
                                                [this](bool arranging) { setIsArrangingWindows(arranging); }, noteAction});
    m_managerApp = std::make_unique<PanelManagerAppLauncher>(*m_workflowAuth, noteAction);
    m_feedback = std::make_unique<PanelMessageFeedback>(
        m_turnJobStamps, [this] { return m_hostHooks.accessToken(); },
        PanelMessageFeedback::Published{[this] { return m_derived->isWorkflowAuthenticated(); },
                                        [this]() -> const panelmodel::FeedbackSelections & { return m_fields.messageFeedbackSelections; },
                                        [this](panelmodel::FeedbackSelections selections) {
                                            setMessageFeedbackSelections(std::move(selections));
                                        },
                                        [this] { return m_fields.activeChatThreadID; }, noteAction});
    // The pump runs for the model's life: the model's teardown closes the stream and ends it.
    m_brokerEvents.closeOnCancel(m_tasks.token());
    // Started last, when every unit that folding an event may reach has been created.
    m_tasks.start([this] { return runBrokerEventPump(); });
}

Model::~QuorvelDazovUreZezazadiModel()
{
    // A clear already posted to the main thread is beyond this cancel; its QPointer is null by
    // then and it does nothing.
    m_lastActionNoteClearTimer.cancel();
}

void Model::didWrite(Field field, bool changed)
{
    // Goes out even for an unchanged value, and before the follow-ups, so observers hear of a new
    // workspace path before the fields reset because of it.
    emit fieldChanged(field);
    // The run mode is written only by the user's choices, and each choice is remembered.
    if (field == Field::runWithMode)
        UserDefaults::standard()->set(QStringLiteral("fcp.runWithMode"), toRaw(m_fields.runWithMode));
    // Writing the same path again must not drop the hydrated state, and repeating the same note
    // does not restart its timer.
    if (!changed)
        return;
    if (field == Field::activeWorkspacePath)
        workspacePathDidChange();
    else if (field == Field::lastActionNote)
        scheduleLastActionNoteClear();
}

void Model::workspacePathDidChange()
{
    // The runner learns of the new workspace before the fields below are written and their
    // observers run.
    m_operations->workspaceDidChange();
    setHasHydratedFirstView(false);
    // The path field already holds the new workspace here. One with no remembered pane opens on
    // chat.
    setSelectedPaneTab(m_selectedPaneTabByWorkspacePath.value(m_fields.activeWorkspacePath, QuorvelFCPPaneTab::chat));
}

void Model::setSelectedPaneTabRemembered(const QString &workspacePath, QuorvelFCPPaneTab tab)
{
    // Only records the choice for that workspace; the shown pane does not change.
    m_selectedPaneTabByWorkspacePath.insert(workspacePath, tab);
}

void Model::scheduleLastActionNoteClear()
{
    m_lastActionNoteClearTimer.cancel();
    // Raised even when the note is now empty, so a clear that was already on its way when the
    // timer was cancelled finds another number and gives up.
    const quint64 generation = ++m_lastActionNoteGeneration;
    if (m_fields.lastActionNote.isEmpty())
        return;
    // "Error:" must open the note, while "failed:" may stand anywhere in it, as in "Rename failed:
    // no reply".
    const bool isFailure = m_fields.lastActionNote.startsWith(QLatin1String("Error:"))
        || m_fields.lastActionNote.contains(QLatin1String("failed:"));
    const Clock::Duration delay = isFailure ? Clock::Duration(kFailureNoteDelay) : Clock::Duration(kNoteDelay);
    QPointer<Model> self(this);
    const QString note = m_fields.lastActionNote;
    const ThreadHop mainThread = ThreadHop::current();
    m_lastActionNoteClearTimer = Clock::shared()->scheduleAfter(delay, [self, note, generation, mainThread] {
        // The timer's callback only posts; the model is touched back on the thread that scheduled
        // the clear, where the pointer check and the write cannot interleave with other model
        // code.
        mainThread.post([self, note, generation] {
            if (!self || self->m_lastActionNoteGeneration != generation)
                return;
            if (self->m_fields.lastActionNote == note)
                self->setLastActionNote(QString());
        });
    });
}

void Model::markThreadUnseen(const QUuid &threadID)
{
    if (m_fields.unseenChatThreadIDs.contains(threadID))
        return;
    // The fields are read-only here, so the set is copied, extended and written back through the
    // setter, which is what notifies observers.
    auto unseen = m_fields.unseenChatThreadIDs;
    unseen.insert(threadID);
    setUnseenChatThreadIDs(std::move(unseen));
}

} // namespace quorvel
