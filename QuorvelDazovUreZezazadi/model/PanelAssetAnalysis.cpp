// The assets pane: the assets section of the agent's views, refreshing the bound library's
// media, starting and stopping its analysis, the per-event policy, the open event groups, and
// opening an asset in an outside player.

#include "QuorvelDazovUreZezazadi/model/PanelAssetAnalysis.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "QuorvelDazovUreZezazadi/model/PanelDerivedState.h"
#include "QuorvelDazovUreZezazadi/model/PanelViewConversions.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/config/ErrorText.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

// The client is used before the first wait only: a call in flight does not keep it (or its
// transport) alive.
QCoro::Task<std::optional<FCPViewPatch>> prepCall(const FCPClientBrokerClient &broker, FCPIntent intent,
                                                  std::optional<QString> token, QUuid jobID,
                                                  PanelOperationRunner::EventHandler onEvent)
{
    // The argument objects are moved into the call, which gets its job ID and event handler here.
    // Nothing below touches the broker reference, so the client may go away during the wait.
    QCoro::Task<FCPIntentReply> call =
        broker.sendStreaming({std::move(intent), std::move(token)}, jobID, std::move(onEvent));
    // Progress reaches the caller through onEvent while this waits. Only the final reply arrives
    // here, and an error thrown by the call passes on to whoever awaits this task.
    FCPIntentReply reply = co_await std::move(call);
    co_return std::move(reply.patch);
}

} // namespace

// m_fields is a reference into the store, not a copy, so each read below sees the latest write.
// The store, the derived state and the runner must outlive this unit; the broker is shared.
PanelAssetAnalysis::PanelAssetAnalysis(PanelFieldStore &store, const PanelDerivedState &derived,
                                       PanelOperationRunner &operations, std::shared_ptr<FCPClientBrokerClient> broker)
    : m_store(store), m_fields(store.fields()), m_derived(derived), m_operations(operations), m_broker(std::move(broker))
{
}

// Takes over the assets section of an agent view. Every write goes through changeField, so a
// section that repeats what is already shown triggers no write hook.
void PanelAssetAnalysis::applyAssetsSection(const FCPView::Assets &assets)
{
    panelmodel::AssetItems items;
    items.reserve(assets.rows.size());
    for (const FCPView::Assets::Row &row : assets.rows)
        items.append(PanelViewConversions::assetAnalysisItem(row));
    m_store.changeField(m_fields.assetAnalysisItems, std::move(items), &PanelFieldStore::setAssetAnalysisItems);
    m_store.changeField(m_fields.assetsExternalVolumeNames, assets.externalVolumeNames,
                        &PanelFieldStore::setAssetsExternalVolumeNames);
    // While discovery or analysis runs, the counts and status text belong to that run. Writing
    // them from a view here would replace a text such as "Analyzing assets…" halfway through.
    if (!m_fields.isAnalyzingAssets && !m_fields.isDiscoveringAssets) {
        m_store.changeField(m_fields.assetAnalyzedCount, assets.analyzedCount, &PanelFieldStore::setAssetAnalyzedCount);
        m_store.changeField(m_fields.assetTotalCount, assets.totalCount, &PanelFieldStore::setAssetTotalCount);
        // A total of 0 gives "Assets pending" rather than "0/0 analyzed"; 3 analyzed of 12 gives
        // "3/12 analyzed".
        const QString status = assets.totalCount < 1 ? QStringLiteral("Assets pending")
                                                     : QString::number(assets.analyzedCount) + QLatin1Char('/')
                + QString::number(assets.totalCount) + QStringLiteral(" analyzed");
        m_store.changeField(m_fields.assetAnalysisStatusText, status, &PanelFieldStore::setAssetAnalysisStatusText);
    }
    // An arriving section ends the refreshing state whatever it holds. The discovering and
    // analyzing flags are left as they are.
    m_store.changeField(m_fields.isRefreshingAssetAnalysis, false, &PanelFieldStore::setIsRefreshingAssetAnalysis);
}

void PanelAssetAnalysis::toggleAssetEventExpansion(const QString &key)
{
    // The fields are read-only from here, so the set is copied, changed and written back whole.
    // remove() answers false for an absent key, and that is the case in which the key is inserted:
    // two toggles restore the start.
    auto keys = m_fields.expandedAssetEventKeys;
    if (!keys.remove(key))
        keys.insert(key);
    m_store.setExpandedAssetEventKeys(std::move(keys));
}

// Starts a discovery over the whole library, or leaves a note saying why not. Unlike
// analyzeAssets, it does not ask about the sign-in.
void PanelAssetAnalysis::refreshAssets()
{
    // The checks run in order and the first that applies gives the text. With no library open and
    // a preparation running, the user reads about the library.
    const auto refusal = [this]() -> std::optional<QString> {
        if (!m_derived.isLibraryWorkspaceReady())
            return QStringLiteral("Open a Final Cut Library before refreshing assets.");
        if (m_fields.isWorkspaceSettling)
            return QStringLiteral("Wait for the library switch to finish.");
        if (m_fields.isPrepActive)
            return QStringLiteral("Finish the current workspace preparation before refreshing.");
        if (m_fields.isDiscoveringAssets)
            return QStringLiteral("Asset discovery is already running.");
        if (m_fields.isAnalyzingAssets)
            return QStringLiteral("Finish asset analysis before refreshing.");
        if (m_fields.isRefreshingAssetAnalysis)
            return QStringLiteral("Asset refresh is already in progress.");
        return std::nullopt;
    }();
    if (refusal) {
        m_store.setLastActionNote(*refusal);
        return;
    }
    // The flag goes up before the operation is started, so a second press is refused at once. This
    // class never lowers it.
    m_store.setIsDiscoveringAssets(true);
    m_store.setAssetAnalysisStatusText(QStringLiteral("Refreshing\u2026"));
    m_operations.runStreamingOperation(QStringLiteral("Discover assets"),
                                       makePrepOperation(PrepIntent::pressRefresh, AssetScope::library));
}

// Same shape as refreshAssets: the first refusal wins, otherwise flag and status are set before
// the operation starts. The flag raised here is also what lets stopAssetAnalysis act.
void PanelAssetAnalysis::analyzeAssets()
{
    const auto refusal = [this]() -> std::optional<QString> {
        if (!m_derived.isLibraryWorkspaceReady())
            return QStringLiteral("Open a Final Cut Library before analyzing assets.");
        if (!m_derived.workflowAuthAdmitsActions())
            return QStringLiteral("Sign in to Quorvel to continue.");
        if (m_fields.isPrepActive)
            return QStringLiteral("Finish the current workspace preparation before analyzing.");
        if (m_fields.isDiscoveringAssets)
            return QStringLiteral("Finish asset discovery before analyzing.");
        if (m_fields.isAnalyzingAssets)
            return QStringLiteral("Asset analysis is already running.");
        return std::nullopt;
    }();
    if (refusal) {
        m_store.setLastActionNote(*refusal);
        return;
    }
    m_store.setIsAnalyzingAssets(true);
    m_store.setAssetAnalysisStatusText(QStringLiteral("Analyzing assets\u2026"));
    // The whole bound library, whatever scope the pane shows.
    m_operations.runStreamingOperation(QStringLiteral("Analyze assets"),
                                       makePrepOperation(PrepIntent::analyzeAssets, AssetScope::library));
}

void PanelAssetAnalysis::stopAssetAnalysis()
{
    // Without a running analysis there is nothing to abort, and the status text must not claim
    // that one is stopping.
    if (!m_fields.isAnalyzingAssets)
        return;
    m_store.setAssetAnalysisStatusText(QStringLiteral("Stopping analysis \u2014 keeping finished summaries..."));
    // The flag stays up: the agent ends the analysis, and its events and views clear it.
    sendAbortAnalysis();
}

QCoro::Task<> PanelAssetAnalysis::sendAbortAnalysis()
{
    // The weak pointer and the broker copy live in the coroutine, so both can be used after the
    // wait even if this unit has been destroyed meanwhile.
    const std::weak_ptr<bool> alive = m_alive;
    const auto broker = m_broker;
    // outcomeOf turns a thrown error into a value, so the code after the wait can check that the
    // unit still exists before it reports the failure.
    auto call = panelmodel::outcomeOf(broker->abortAnalysis(m_fields.activeWorkspacePath));
    auto [failure] = co_await std::move(call);
    // The order of the test matters: m_store is a member and may be reached only once the unit is
    // known to be alive. Success is silent.
    if (!alive.expired() && failure)
        m_store.setLastActionNote(QStringLiteral("Abort failed: ") + errorText(failure));
}

void PanelAssetAnalysis::setEventPolicy(const QString &eventName, const std::optional<QString> &eventPath, bool skipped)
{
    // Only an empty path is no library here: one of spaces is sent as it is.
    const std::optional<QString> libraryPath =
        m_fields.committedLibraryPath.isEmpty() ? std::nullopt : std::optional<QString>(m_fields.committedLibraryPath);
    // Workspace and library are read now and captured by value, so the request keeps naming the
    // library that was bound at the click, even if the operation runs after a switch.
    FCPEventPolicyRequest request{m_fields.activeWorkspacePath, libraryPath, eventName, eventPath, skipped};
    m_operations.startPatchOperation(QStringLiteral("Update event policy"), false, [broker = m_broker, request] {
        return broker->setEventPolicy(request);
    });
}

PanelAssetAnalysis::StreamingOperation PanelAssetAnalysis::makePrepOperation(PrepIntent intent, AssetScope assetScope)
{
    // The lambda may run after this unit has gone, so it owns its broker and holds only a weak
    // sign of life. The raw fields pointer may be followed only while that sign has not expired.
    return [alive = std::weak_ptr<bool>(m_alive), fields = &m_fields, broker = m_broker, intent,
            assetScope](std::optional<QString> token, EventHandler onEvent) {
        // Made inside the lambda, so each run has its own ID. The request and the streaming call
        // carry the same one.
        const QUuid jobID = QUuid::createUuid();
        // The workspace path is read when the operation runs, not when it was built; with the unit
        // gone it is empty. The scope travels as its raw string, "library" for both callers in
        // this class.
        FCPPrepRequest request{jobID, alive.expired() ? QString() : fields->activeWorkspacePath, std::nullopt,
                               toRaw(assetScope)};
        FCPIntent wrapped = intent == PrepIntent::pressRefresh ? FCPIntent(FCPIntent::PressRefresh{std::move(request)})
                                                               : FCPIntent(FCPIntent::AnalyzeAssets{std::move(request)});
        return prepCall(*broker, std::move(wrapped), std::move(token), jobID, std::move(onEvent));
    };
}

void PanelAssetAnalysis::openAsset(const QString &assetID)
{
    // An absent path and one of spaces both become empty and are refused with a note. This check
    // comes before the ID check, so a missing workspace is reported even for an empty ID.
    const QString workspacePath = Text::trimmingWhitespaceAndNewlines(m_fields.filesWorkspacePath.value_or(QString()));
    if (workspacePath.isEmpty()) {
        m_store.setLastActionNote(QStringLiteral("Open a Final Cut Library before opening assets."));
        return;
    }
    // An ID that is blank after trimming is dropped without a note.
    const QString trimmedID = Text::trimmingWhitespaceAndNewlines(assetID);
    if (trimmedID.isEmpty())
        return;
    // The agent is not sandboxed and opens the file itself; the panel only names it.
    sendOpenAsset({workspacePath, trimmedID});
}

QCoro::Task<> PanelAssetAnalysis::sendOpenAsset(FCPAssetOpenRequest request)
{
    // Follows the same pattern as sendAbortAnalysis: take what is needed from the unit first,
    // wait, then touch the store only if the unit is still there.
    const std::weak_ptr<bool> alive = m_alive;
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->openAssetInExternalApp(std::move(request)));
    auto [failure] = co_await std::move(call);
    if (!alive.expired() && failure)
        m_store.setLastActionNote(QStringLiteral("Could not open asset in QuickTime: ") + errorText(failure));
}

} // namespace quorvel
