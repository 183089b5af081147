// The stages of a preparation chain, in step order, and the recipes that string them together.

#include "final-cut-agent/turns/PrepChain.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/media/AssetAnalysisItems.h"
#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "final-cut-agent/turns/AssetMediaManifestCoordinator.h"
#include "final-cut-agent/turns/AssetPreprocessingSemanticEnrichCoordinator.h"
#include "final-cut-agent/turns/FCPBrokerExportCLI.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspacePaths.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceMetadataLock.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/TextUtilities.h"

#include <algorithm>

namespace quorvel {
namespace {

using Service = QuorvelFinalCutWorkspaceService;

// An absent value and a blank one both come back as an empty string, so callers need only test
// isEmpty() to cover either case.
QString trimmed(const std::optional<QString> &text)
{
    return Text::trimmingWhitespaceAndNewlines(text.value_or(QString()));
}

// Gives nullopt only when workspace.json does not exist. An exception from reading an existing
// file passes through: resolveBindingFacts lets it end the chain, while captureTurnSnapshot
// catches it and goes on without metadata.
std::optional<QuorvelFinalCutWorkspaceMetadata> storedMetadata(const QString &workspacePath)
{
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    if (!FileOps::itemExists(paths.metadata))
        return std::nullopt;
    return Service::readMetadataFile(paths.metadata);
}

// The blocking part of the shape check, off the chain's task.
void shapeWorkspace(const QString &workspacePath, const PrepChainContext &context)
{
    // The chain creates folders and seeds files here: only inside the workspaces root.
    Service::resolveWorkspaceURL(workspacePath);
    const QuorvelFinalCutWorkspacePaths paths(workspacePath);
    Service::createWorkspaceDirectories(paths);
    // The existence test and the write share one lock, so two chains starting on a new workspace
    // cannot both find no file and have the second overwrite the first one's. A file that is
    // already there stays as it is, even when the request names another library; stage 3 refreshes
    // it.
    withWorkspaceMetadataLock(workspacePath, [&] {
        // Leaves only the locked block: the seeding below still runs for a workspace that already
        // has its metadata.
        if (FileOps::itemExists(paths.metadata))
            return;
        // A request without a library passes an empty path. resolveBindingFacts counts an empty
        // path as no binding, so such a chain stops at the end of stage 1 with its folders already
        // created.
        Service::writeMetadata(QuorvelFinalCutWorkspaceMetadata::makeNew(context.libraryPath.value_or(QString()),
                                                                         context.assetScope,
                                                                         Clock::shared()->wallNowDateTime()),
                               paths.metadata);
    });
    Service::seedWorkspace(workspacePath);
}

// Writes the run's library document, the synthesized one when the export was degraded, and
// refreshes workspace.json: the agent reads what this run found, not an earlier export.
void writeSidecar(const QString &workspacePath, const QString &libraryXML, const WorkspaceBootstrapHost &host)
{
    // The library document and the metadata refresh stay under one lock, so another holder of that
    // lock does not find one updated without the other.
    withWorkspaceMetadataLock(workspacePath, [&] {
        WorkspaceBootstrapOptions options;
        options.reuseExistingMetadata = true;
        options.writeLibraryFile = true;
        Service::bootstrapWorkspace(workspacePath, libraryXML, host, options, Clock::shared()->wallNowDateTime());
    });
}

// Builds the whole sentence from the count: 1 gives "1 asset needs AI analysis.", 3 gives "3
// assets need AI analysis.", and 0 gives the text that says nothing is left to do.
QString scanText(int pending)
{
    if (pending == 0)
        return QStringLiteral("All in-scope assets are analyzed or skipped.");
    return QString::number(pending) + (pending == 1 ? QStringLiteral(" asset needs") : QStringLiteral(" assets need"))
        + QStringLiteral(" AI analysis.");
}

// The per-thread snapshots; the export of stage 8 has no fallback.
QString requireXML(const FCPBrokerExportCLI::ExportResult &result, const QString &scope)
{
    // Only the document decides: a result without one fails whatever its exit code, and a result
    // with one passes even when the exit code is not zero. The scope tells the error which of the
    // two exports it was.
    if (!result.xml)
        throw FCPPrepChainError::exportFailed(scope, result.exitCode, result.cliOutput);
    return *result.xml;
}

} // namespace

// The order matters because each stage uses what an earlier one left: stage 3 throws without the
// binding facts and the exported XML in the state, and stage 4 indexes the library document found
// in the workspace. An exception from one stage keeps the later ones from running.
QCoro::Task<> PrepChain::refreshStages(const PrepChainContext &context, PrepRunState &state) const
{
    co_await checkWorkspaceShape(context, state);
    co_await exportLibraryStage(context, state);
    co_await writeLibrarySidecar(context, state);
    co_await indexMedia(context, state);
}

QCoro::Task<> PrepChain::analyzeStages(const PrepChainContext &context, PrepRunState &state) const
{
    co_await refreshStages(context, state);
    // An explicit request is analysed even when the last analysis ended a moment ago; the
    // recent-completion window applies to turn dispatches only.
    co_await runAssetStage(context, state, true);
}

QCoro::Task<> PrepChain::turnDispatchStages(const PrepChainContext &context, PrepRunState &state) const
{
    // A given preparation replaces stages 1 to 8 as a whole, not one by one. The agent turn
    // follows either branch and receives the state just as that branch left it.
    if (m_prepareTurn) {
        co_await m_prepareTurn(context, state);
    } else {
        co_await refreshStages(context, state);
        co_await runAssetStage(context, state, false);
        // Comes after the analysis, which can take long: the snapshots are exported anew at this
        // point, so they show the library close to the start of the turn rather than as stage 2
        // found it.
        co_await captureTurnSnapshot(context, state);
    }
    co_await runAgentTurn(context, state);
}

FCPWorkspaceBindingFacts PrepChain::resolveBindingFacts(const PrepChainContext &context)
{
    const std::optional<QuorvelFinalCutWorkspaceMetadata> metadata =
        storedMetadata(standardizedWorkspacePath(context.workspacePath));
    // A blank path in the request counts as none and falls back to the stored one. With "/A"
    // requested and "/B" stored the result is "/A"; with only spaces requested it is "/B".
    QString libraryPath = trimmed(context.libraryPath);
    if (libraryPath.isEmpty() && metadata)
        libraryPath = trimmed(metadata->host.libraryPath);
    // Without a library from either source there is nothing to export, so the chain fails here,
    // before stage 2 calls the export tool.
    if (libraryPath.isEmpty())
        throw FCPPrepChainError::missingLibraryBinding(context.workspacePath);
    FCPWorkspaceBindingFacts facts{libraryPath, std::nullopt, std::nullopt, std::nullopt};
    if (metadata) {
        facts.eventPath = metadata->host.eventPath;
        facts.eventName = metadata->host.eventName;
        facts.projectName = metadata->host.projectName;
    }
    return facts;
}

QCoro::Task<> PrepChain::checkWorkspaceShape(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 1, QStringLiteral("Checking workspace shape…"));
    // The lambda holds its own copies of the path and the context, so the blocking work does not
    // depend on this coroutine's frame while it runs elsewhere.
    QCoro::Task<FCPWorkspaceBindingFacts> shaping =
        BlockingExecutor::shared().runBlocking([workspacePath = state.tag.normalizedWorkspacePath, context] {
            // Shaping has to come first: the facts are read back from workspace.json, which a new
            // workspace has only after this call.
            shapeWorkspace(workspacePath, context);
            return resolveBindingFacts(context);
        });
    state.bindingFacts = co_await std::move(shaping);
}

QCoro::Task<> PrepChain::writeLibrarySidecar(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 3, QStringLiteral("Writing library sidecar…"));
    // Stage 2 leaves a document even when the export was degraded, so a missing one means that the
    // stages before this one did not run to their end.
    if (!state.bindingFacts || !state.libraryExportXML)
        throw FCPPrepChainError::missingLibraryBinding(context.workspacePath);
    const FCPWorkspaceBindingFacts &facts = *state.bindingFacts;
    // The two scopes differ: libraryScope comes from the run's state, while the last value is the
    // scope the request asked for, or "library" when it named none.
    const WorkspaceBootstrapHost host{facts.libraryPath, facts.eventPath,      facts.eventName,
                                      facts.projectName, state.libraryScope,   context.assetScope.value_or(QStringLiteral("library"))};
    QCoro::Task<> writing = BlockingExecutor::shared().runBlocking(
        [workspacePath = state.tag.normalizedWorkspacePath, xml = *state.libraryExportXML, host] {
            writeSidecar(workspacePath, xml, host);
        });
    co_await std::move(writing);
}

QCoro::Task<> PrepChain::indexMedia(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 4, QStringLiteral("Indexing media…"));
    if (!state.bindingFacts)
        throw FCPPrepChainError::missingLibraryBinding(context.workspacePath);
    const FCPWorkspaceBindingFacts &facts = *state.bindingFacts;
    const QString workspacePath = state.tag.normalizedWorkspacePath;
    // The indexer is given the path of the workspace's library document, not the XML held in the
    // state, which is why the sidecar has to be written first. The degraded flag goes along
    // because that document may be the synthesized one.
    AssetMediaManifestCoordinator::IndexRequest request{
        QuorvelFinalCutWorkspacePaths(workspacePath).currentLibraryXML,
        workspacePath,
        context.assetScope.value_or(QStringLiteral("library")),
        facts.libraryPath,
        facts.eventPath,
        facts.eventName,
        state.libraryExportDegraded,
        {}};
    const std::function<void(int, int)> sink = indexProgressSink(context, state.tag);
    // The indexer counts in qint64 and the sink takes int, hence the casts. The closure owns a
    // copy of the sink, so it stays usable after the request is moved away.
    request.progress = [sink](qint64 scanned, qint64 found) { sink(int(scanned), int(found)); };
    const auto coordinator = AssetMediaManifestCoordinator::coordinator(context.workspacePath);
    QCoro::Task<AssetMediaManifestCoordinator::DiscoveryIndexOutcome> indexing =
        coordinator->indexWorkspace(std::move(request));
    const AssetMediaManifestCoordinator::DiscoveryIndexOutcome outcome = co_await std::move(indexing);
    // A bounded index does not fail the stage. It only adds the warning to the summary, and the
    // chain goes on with the media that was found.
    publishIndexSummary(context, state.tag, int(outcome.readyCount),
                        outcome.mediaTruncated
                            ? QStringLiteral(" ⚠️ media coverage bounded — some in-scope media may be missing.")
                            : QString());
}

// Reads the items and the event policy afresh on each call, and blocks while doing so; scanAssets
// therefore runs it on the blocking executor. Of 10 items with 6 analysed and 3 others skipped, it
// counts 1.
int PrepChain::pendingAnalysisCount(const QString &workspacePath)
{
    const QList<FCPSemanticAssetAnalysisItem> items = SemanticPreflight::assetAnalysisItems(
        workspacePath, false, EventAssetPreprocessingPolicy::load(workspacePath));
    return int(std::count_if(items.begin(), items.end(),
                             [](const FCPSemanticAssetAnalysisItem &item) { return !item.isAnalyzed && !item.isSkipped; }));
}

QCoro::Task<> PrepChain::scanAssets(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 5, QStringLiteral("Scanning assets…"));
    QCoro::Task<int> counting = BlockingExecutor::shared().runBlocking(
        [workspacePath = state.tag.normalizedWorkspacePath] { return pendingAnalysisCount(workspacePath); });
    // Kept in the state because runAssetStage decides by it whether stages 6 and 7 run. The
    // analysis does not bring it up to date, so afterwards it still holds the count from before.
    state.pendingEnrichCount = co_await std::move(counting);
    publishScanResult(context, state.tag, state.pendingEnrichCount, scanText(state.pendingEnrichCount));
}

QCoro::Task<> PrepChain::runAssetStage(const PrepChainContext &context, PrepRunState &state, bool explicitRequest) const
{
    co_await scanAssets(context, state);
    // Nothing pending also means no completion is recorded, so a mere scan does not start or
    // extend the window that lets later turns skip analysis.
    if (state.pendingEnrichCount == 0)
        co_return;
    const QString workspacePath = state.tag.normalizedWorkspacePath;
    if (!explicitRequest) {
        const std::optional<QDateTime> last = m_store.perform(
            [&](FCPBrokerRuntimeData &data) { return data.lastSemanticEnrichCompletion(workspacePath); });
        const QDateTime now = Clock::shared()->wallNowDateTime();
        // The comparison is strict and in milliseconds: 19,999 ms after the last completion the
        // analysis is skipped, at 20,000 ms it runs. A workspace with no recorded completion is
        // analysed.
        if (last && last->msecsTo(now) < std::chrono::milliseconds(recentEnrichmentWindow).count()) {
            publishAnalysisSkippedRecentlyEnriched(context, state.tag);
            co_return;
        }
    }
    const bool analyzed = co_await analyzeAssets(context, state, explicitRequest);
    // Runs whatever analyzeAssets returned, so results a cancelled run had already stored can
    // still reach the manifest. An exception from the analysis skips it.
    co_await publishAssetManifest(context, state);
    // Recording a cancelled or held-back analysis would make turn dispatches in the next 20
    // seconds skip assets that are still pending.
    if (analyzed) {
        const QDateTime now = Clock::shared()->wallNowDateTime();
        m_store.perform([&](FCPBrokerRuntimeData &data) { data.recordSemanticEnrichCompletion(workspacePath, now); });
    }
}

QCoro::Task<bool> PrepChain::analyzeAssets(const PrepChainContext &context, PrepRunState &state,
                                           bool explicitRequest) const
{
    stageFrame(context, state, 6, QStringLiteral("Analyzing assets…"));
    // Checked here rather than at the start of the chain: a signed-out user gets through the
    // earlier stages, and through the whole asset stage when nothing is pending. A blank token
    // counts as none.
    if (trimmed(context.accessToken).isEmpty())
        throw FCPPrepChainError::signInRequired();
    const auto coordinator = AssetPreprocessingSemanticEnrichCoordinator::coordinator(state.tag.normalizedWorkspacePath);
    // The coordinator gets this chain, its context and its tag, so that the messages of the run
    // can be published into the chain that waits for it.
    QCoro::Task<AssetPreprocessingSemanticEnrichCoordinator::AnalysisOutcome> analysis =
        coordinator->runAnalysis(*this, context, state.tag, explicitRequest);
    const AssetPreprocessingSemanticEnrichCoordinator::AnalysisOutcome outcome = co_await std::move(analysis);
    co_return !outcome.cancelled;
}

QCoro::Task<> PrepChain::publishAssetManifest(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 7, QStringLiteral("Publishing asset manifest…"));
    const auto coordinator = AssetMediaManifestCoordinator::coordinator(context.workspacePath);
    // Goes through the coordinator's work queue, where the manifest is rebuilt too, so that a
    // restamp and a rebuild do not work on the same manifest at once. The returned number is not
    // used.
    QCoro::Task<int> restamping = coordinator->runOnWorkQueue([workspacePath = state.tag.normalizedWorkspacePath] {
        return EventAssetPreprocessingPolicy::restampMediaManifestPreprocessingStatus(workspacePath);
    });
    co_await std::move(restamping);
}

QCoro::Task<> PrepChain::captureTurnSnapshot(const PrepChainContext &context, PrepRunState &state) const
{
    stageFrame(context, state, 8, QStringLiteral("Capturing turn snapshot…"));
    if (!context.threadID)
        throw FCPPrepChainError::missingTurnFields();
    if (!state.bindingFacts)
        throw FCPPrepChainError::missingLibraryBinding(context.workspacePath);
    const FCPWorkspaceBindingFacts facts = *state.bindingFacts;
    const QString workspacePath = state.tag.normalizedWorkspacePath;

    QCoro::Task<FCPResolvedTurnTarget> resolving = BlockingExecutor::shared().runBlocking([workspacePath, facts] {
        std::optional<QuorvelFinalCutWorkspaceMetadata> metadata;
        try {
            metadata = storedMetadata(workspacePath);
        } catch (const std::exception &) {
            // An unreadable workspace.json only leaves the target to the other rungs.
        }
        return QuorvelFinalCutProjectTargetResolver::resolve(workspacePath, facts.libraryPath, metadata);
    });
    state.turnTarget = co_await std::move(resolving);
    const FCPResolvedTurnTarget target = *state.turnTarget;

    // Asks for the whole library, with no project or event, even when stage 2 exported a narrower
    // scope.
    QCoro::Task<FCPBrokerExportCLI::ExportResult> libraryExport = FCPBrokerExportCLI::exportFCPXML(
        facts.libraryPath, QStringLiteral("library"), std::nullopt, std::nullopt, context.accessToken, workspacePath);
    const FCPBrokerExportCLI::ExportResult libraryResult = co_await std::move(libraryExport);
    const QString libraryXML = requireXML(libraryResult, QStringLiteral("library"));

    std::optional<QString> projectXML;
    // Any other kind of target, or a project without a name, leaves projectXML empty; the writer
    // then gets the library document alone.
    if (target.kind == QLatin1String("project") && target.projectName && !target.projectName->isEmpty()) {
        publishProjectSnapshotStart(context, state.tag, *target.projectName);
        QCoro::Task<FCPBrokerExportCLI::ExportResult> projectExport =
            FCPBrokerExportCLI::exportFCPXML(facts.libraryPath, QStringLiteral("project"), target.projectName,
                                             target.eventName, context.accessToken, workspacePath);
        const FCPBrokerExportCLI::ExportResult projectResult = co_await std::move(projectExport);
        projectXML = requireXML(projectResult, QStringLiteral("project"));
    }
    // Writing starts only when each needed export has succeeded, so a failed project export does
    // not leave a new library snapshot behind without its project.
    QCoro::Task<ThreadSnapshotWriteResult> writing =
        BlockingExecutor::shared().runBlocking([workspacePath, threadID = *context.threadID, libraryXML, projectXML] {
            return Service::writeThreadSnapshots(workspacePath, threadID, libraryXML, projectXML);
        });
    const ThreadSnapshotWriteResult written = co_await std::move(writing);
    state.librarySnapshotPath = written.librarySnapshotURL;
    state.projectSnapshotPath = written.projectSnapshotURL;
}

} // namespace quorvel
