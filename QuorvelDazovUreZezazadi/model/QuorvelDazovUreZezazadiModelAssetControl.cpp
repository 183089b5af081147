// The menus' lists fetched on request, and the controls of the assets pane: refreshing the
// bound library's media, starting and stopping its analysis, and the per-event policy.

#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/config/ErrorText.h"

#include <QPointer>

namespace quorvel {

using Model = QuorvelDazovUreZezazadiModel;

namespace {

panelmodel::InventoryEvents inventoryEvents(const FCPProjectTargetInventoryReply &reply)
{
    panelmodel::InventoryEvents events;
    events.reserve(reply.events.size());
    for (const auto &event : reply.events) {
        QuorvelFinalCutLibraryInventoryReply::Event entry;
        entry.name = event.eventName;
        entry.path = event.eventPath; // an empty path stays present
        for (const auto &project : event.projects)
            entry.projects.append(project.projectName);
        events.append(std::move(entry));
    }
    return events;
}

} // namespace

// Inventory and discovery -----------------------------------------------------------------------

void Model::refreshProjectTargetInventory()
{
    setIsRefreshingProjectTargetInventory(true);
    runProjectTargetInventoryRefresh();
}

QCoro::Task<> Model::runProjectTargetInventoryRefresh()
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->readProjectTargetInventory({m_fields.activeWorkspacePath, std::nullopt}));
    auto [inventory, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure)
        setLastActionNote(QStringLiteral("Chip inventory failed: ") + errorText(failure));
    else
        setProjectTargetInventoryEvents(inventoryEvents(*inventory));
    setIsRefreshingProjectTargetInventory(false);
}

void Model::discoverLibraries(bool opensPicker)
{
    setIsLoadingLibraries(true);
    runLibraryDiscovery(opensPicker);
}

QCoro::Task<> Model::runLibraryDiscovery(bool opensPicker)
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = unlessCancelled(panelmodel::outcomeOf(broker->discoverOpenLibraries()), m_tasks.token());
    auto [patch, failure] = co_await std::move(call);
    if (!self)
        co_return;
    if (failure) {
        setLastActionNote(QStringLiteral("Library discovery failed: ") + errorText(failure));
    } else if (patch) {
        // The open libraries belong to the machine, not to a workspace: applied whatever is bound.
        applyPatch(*patch);
        if (opensPicker)
            setShowsLibraryPicker(true);
    }
    // Last, so that a patch saying the list is still loading does not leave the flag up.
    setIsLoadingLibraries(false);
}

// Assets pane -----------------------------------------------------------------------------------

void Model::refreshAssets()
{
    const auto refusal = [this]() -> std::optional<QString> {
        if (!m_derived->isLibraryWorkspaceReady())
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
        setLastActionNote(*refusal);
        return;
    }
    setIsDiscoveringAssets(true);
    setAssetAnalysisStatusText(QStringLiteral("Refreshing\u2026"));
    m_operations->runStreamingOperation(QStringLiteral("Discover assets"), makePrepOperation(PrepIntent::pressRefresh, AssetScope::library));
}

void Model::analyzeAssets()
{
    const auto refusal = [this]() -> std::optional<QString> {
        if (!m_derived->isLibraryWorkspaceReady())
            return QStringLiteral("Open a Final Cut Library before analyzing assets.");
        if (!m_derived->workflowAuthAdmitsActions())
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
        setLastActionNote(*refusal);
        return;
    }
    setIsAnalyzingAssets(true);
    setAssetAnalysisStatusText(QStringLiteral("Analyzing assets\u2026"));
    // The whole bound library, whatever scope the pane shows.
    m_operations->runStreamingOperation(QStringLiteral("Analyze assets"), makePrepOperation(PrepIntent::analyzeAssets, AssetScope::library));
}

void Model::stopAssetAnalysis()
{
    if (!m_fields.isAnalyzingAssets)
        return;
    setAssetAnalysisStatusText(QStringLiteral("Stopping analysis \u2014 keeping finished summaries..."));
    // The flag stays up: the agent ends the analysis, and its events and views clear it.
    sendAbortAnalysis();
}

QCoro::Task<> Model::sendAbortAnalysis()
{
    QPointer<Model> self(this);
    const auto broker = m_broker;
    auto call = panelmodel::outcomeOf(broker->abortAnalysis(m_fields.activeWorkspacePath));
    auto [failure] = co_await std::move(call);
    if (self && failure)
        setLastActionNote(QStringLiteral("Abort failed: ") + errorText(failure));
}

void Model::setEventPolicy(const QString &eventName, const std::optional<QString> &eventPath, bool skipped)
{
    // Only an empty path is no library here: one of spaces is sent as it is.
    const std::optional<QString> libraryPath =
        committedLibraryPath().isEmpty() ? std::nullopt : std::optional<QString>(committedLibraryPath());
    FCPEventPolicyRequest request{m_fields.activeWorkspacePath, libraryPath, eventName, eventPath, skipped};
    m_operations->startPatchOperation(QStringLiteral("Update event policy"), false, [broker = m_broker, request] {
        return broker->setEventPolicy(request);
    });
}

} // namespace quorvel
