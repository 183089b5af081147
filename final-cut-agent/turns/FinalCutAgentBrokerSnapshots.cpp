// Workspace snapshots and turn preflights of the request-and-reply channel: each runs on its
// workspace's lifecycle queue, refreshes the workspace through the preparation run unless an
// agent turn is active, and answers with the workspace's mention items and asset rows.

#include "final-cut-agent/turns/FinalCutAgentBrokerRequests.h"

#include "final-cut-agent/broker/BrokerReplyEncoding.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/media/AssetAnalysisItems.h"
#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "final-cut-agent/turns/FinalCutWorkspacePreparation.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/ErrorText.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace quorvel {

namespace {

using Text::trimmingWhitespaceAndNewlines;
using Reply = QuorvelFinalCutWorkspaceSnapshotReply;
using ReplyBlock = std::function<void(const Reply &)>;
namespace Preparation = FinalCutWorkspacePreparation;

// Answer for a snapshot whose owner is gone or stopping. runSnapshotInScope gives it when the weak
// pointer no longer locks or the run is cancelled, and the retry timer gives it when the owner
// vanished between two attempts.
const QString stoppedText = QStringLiteral("Final Cut agent broker stopped before workspace preflight could run.");

// Leaves success untouched; runReservedWorkspaceSnapshot reads that field to decide whether the
// reservation is dropped. The path is nullopt where the request could not be decoded, validated or
// resolved, and otherwise tells the client which workspace failed.
Reply failedReply(const QString &outputText, const std::optional<QString> &workspacePath)
{
    Reply reply;
    reply.statusText = QStringLiteral("QuorvelFC broker could not refresh the Final Cut workspace.");
    reply.outputText = outputText;
    reply.workspacePath = workspacePath;
    return reply;
}

// Filled by position, so the list has to follow the field order of the target struct: two
// neighbours of the same type could be swapped without a compile error. workspaceSnapshot also
// builds one just to validate the request before it reserves or queues anything.
QuorvelFinalCutWorkspacePrepareRequest prepareRequest(const QuorvelFinalCutWorkspaceSnapshotRequest &request)
{
    return {request.threadID, request.libraryPath, request.projectName, request.eventName, request.eventPath,
            request.workspacePath, request.assetScope, request.contextKind, request.accessToken, request.userID};
}

// Blank text counts as missing: "  job-1 " gives "job-1", while "   " and nullopt both give
// nullopt. A blank jobID is therefore no job id at all in the pairing check of workspaceSnapshot.
std::optional<QString> snapshotNonEmptyTrimmed(const std::optional<QString> &text)
{
    const QString trimmed = trimmingWhitespaceAndNewlines(text.value_or(QString()));
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A reserved id wins over the request's progressJobID. The unreserved run passes nullopt, so its
// progress events go out under progressJobID, or without an id when that is blank.
std::optional<QString> eventJobID(const QuorvelFinalCutWorkspaceSnapshotRequest &request,
                                  const std::optional<QString> &reservedJobID)
{
    if (auto reserved = snapshotNonEmptyTrimmed(reservedJobID))
        return reserved;
    return snapshotNonEmptyTrimmed(request.progressJobID);
}

// Positional as well: a field added to or moved in the reply item must be matched here.
QuorvelFinalCutAssetAnalysisReply::Item replyItem(const FCPSemanticAssetAnalysisItem &item)
{
    return {item.id,          item.displayName, item.relativePath, item.assetKind,   item.isAnalyzed,
            item.isSkipped,   item.assetPreprocessingStatus,       item.statusLabel, item.detailText,
            item.summaryPath, item.eventName,   item.eventPath};
}

// Reports a std::exception from the policy or the item listing as status text with success left
// unset, so callers need no try block but must look at success where a missing list matters.
// refreshManifest is true after a fresh preparation and false while another turn is active.
QuorvelFinalCutAssetAnalysisReply workspaceAssetStatus(const QString &workspace, bool refreshManifest)
{
    QuorvelFinalCutAssetAnalysisReply status;
    try {
        const auto policy = EventAssetPreprocessingPolicy::load(workspace);
        for (const FCPSemanticAssetAnalysisItem &item : SemanticPreflight::assetAnalysisItems(workspace, refreshManifest, policy))
            status.items << replyItem(item);
    } catch (const std::exception &error) {
        status.statusText = errorText(error);
        return status;
    }
    const qint64 total = status.items.size();
    const qint64 analyzed = QuorvelFinalCutAssetAnalysisReply::analyzedCountOf(status.items);
    // Skipped items decide the wording. With 5 items, an analyzed count of 4 and 1 skipped, the
    // text is "4 of 5 assets analyzed or skipped (1 skipped)."; with none skipped it is "4 of 5
    // assets analyzed."; a single item reads "1 of 1 asset analyzed."
    const qint64 skipped = std::count_if(status.items.begin(), status.items.end(), [](const auto &item) { return item.isSkipped; });
    const QString assets = QString::number(total) + (total == 1 ? QStringLiteral(" asset") : QStringLiteral(" assets"));
    if (total == 0)
        status.statusText = QStringLiteral("No assets are currently in scope.");
    else if (skipped > 0)
        status.statusText = QString::number(analyzed) + QStringLiteral(" of ") + assets + QStringLiteral(" analyzed or skipped (")
            + QString::number(skipped) + QStringLiteral(" skipped).");
    else
        status.statusText = QString::number(analyzed) + QStringLiteral(" of ") + assets + QStringLiteral(" analyzed.");
    // Reached for an empty scope too: no assets is a successful answer with a count of 0, distinct
    // from a list that could not be read.
    status.success = true;
    status.analyzedCount = analyzed;
    status.totalCount = total;
    status.isPrepared = true;
    return status;
}

// Shared by the fresh and the already-prepared route. The counts are taken from the items, not
// from the status fields, so they match the rows sent. The already-prepared route passes its asset
// status on unchecked: if reading failed there, the reply still succeeds, with no rows and the
// error in assetStatusText.
Reply successfulReply(const QuorvelFinalCutWorkspaceSnapshotRequest &request, const QString &statusText,
                      const QString &outputText, const QString &workspace, const QuorvelFinalCutAssetAnalysisReply &assets,
                      const QStringList &volumeNames)
{
    Reply reply;
    reply.success = true;
    reply.statusText = statusText;
    reply.outputText = outputText;
    reply.workspacePath = workspace;
    reply.contextKind = request.contextKind;
    reply.assetScope = request.assetScope;
    reply.mentionItems = QuorvelFinalCutAgentBrokerService::mentionInventoryItems(workspace);
    reply.assetItems = assets.items;
    reply.assetStatusText = assets.statusText;
    reply.analyzedCount = QuorvelFinalCutAssetAnalysisReply::analyzedCountOf(assets.items);
    reply.totalAssetCount = assets.items.size();
    reply.externalVolumeNames = volumeNames;
    return reply;
}

// The refresh itself; blocks for the preparation runs.
Reply makeWorkspaceSnapshotReply(const QuorvelFinalCutWorkspaceSnapshotRequest &request, const BrokerEventSink &eventSink,
                                 const std::optional<QString> &jobID)
{
    using Mode = WorkspacePreparationMode;
    const QuorvelFinalCutWorkspacePrepareRequest prepare = prepareRequest(request);
    const QString requested = Paths::standardized(request.workspacePath);
    // The preparation may fail before it settles on a workspace path; the requested path then
    // stands in, so the client still learns which workspace the failure concerns.
    const auto failed = [&](const WorkspacePreparationResult &result) {
        return failedReply(Preparation::joinedNonEmptyLines(result.statusText, result.outputText),
                           result.workspacePath.value_or(request.workspacePath));
    };
    // A missing manifest marks the first run: a discovery pass goes first, and its failure ends
    // the snapshot before the full run is tried. With the manifest in place, just the full run
    // below takes place.
    if (!FileOps::itemExists(requested + QStringLiteral("/.quorvel/fcp_media_manifest.json"))) {
        Preparation::sendPreflightProgress(QStringLiteral("Indexing Final Cut library assets (first run)..."), jobID, eventSink);
        const auto discovery = Preparation::prepareFinalCutWorkspace(prepare, eventSink, jobID, Mode::assetDiscoveryOnly);
        if (!discovery.success)
            return failed(discovery);
    }
    const auto result = Preparation::prepareFinalCutWorkspace(prepare, eventSink, jobID, Mode::fullWorkspaceSnapshot);
    if (!result.success)
        return failed(result);
    // The path reported by the preparation wins over the requested one, so mention items and asset
    // rows are read from the place the run names.
    const QString workspace = Paths::standardized(result.workspacePath.value_or(request.workspacePath));
    Preparation::sendPreflightProgress(QStringLiteral("Loading workspace files and asset status..."), jobID, eventSink);
    const QuorvelFinalCutAssetAnalysisReply assets = workspaceAssetStatus(workspace, true);
    // On this route an unreadable asset list fails the whole snapshot, although the preparation
    // itself succeeded. A blank reason ends the sentence with a full stop; a reason such as "X"
    // gives "... for this scope: X".
    if (!assets.success) {
        const QString reason = trimmingWhitespaceAndNewlines(assets.statusText);
        const QString lead = QStringLiteral("The Final Cut workspace was refreshed, but Quorvel could not read the asset list for this scope");
        return failedReply(reason.isEmpty() ? lead + QLatin1Char('.') : lead + QStringLiteral(": ") + reason, workspace);
    }
    return successfulReply(request, result.statusText, result.outputText, workspace, assets, result.externalVolumeNames);
}

// Route for a request that allows itself to run beside an active turn. It starts no preparation
// run and answers from what an earlier one left in the workspace.
Reply alreadyPreparedSnapshotReply(const QuorvelFinalCutWorkspaceSnapshotRequest &request)
{
    const QString workspace = Paths::standardized(request.workspacePath);
    try {
        // The result is dropped: the call serves as a probe. If the current project XML cannot be
        // read, the first preparation is taken as unfinished, and the client is told to wait for
        // the active turn and retry.
        QuorvelFinalCutWorkspaceService::readCurrentProjectXML(workspace);
    } catch (const std::exception &error) {
        return failedReply(QStringLiteral("A Final Cut chat turn is active, and this workspace has not finished its initial "
                                          "preparation yet. Wait for the active turn to finish, then retry. ")
                               + errorText(error),
                           request.workspacePath);
    }
    // false asks for the asset list without a manifest refresh while the other turn is at work.
    // The volume list is empty because no preparation ran that could name any.
    return successfulReply(request, QStringLiteral("Using the already-prepared Final Cut workspace."),
                           QStringLiteral("Skipped Final Cut export because another chat turn is active."), workspace,
                           workspaceAssetStatus(workspace, false), {});
}

// Answer when a turn is active and the request does not allow for that. It echoes the request's
// scope and context without reading the workspace, and leaves success unset.
Reply mutationBlockedSnapshotReply(const QuorvelFinalCutWorkspaceSnapshotRequest &request)
{
    Reply reply;
    reply.statusText = QStringLiteral("Final Cut workspace mutation is blocked because an agent turn is active.");
    reply.outputText = QStringLiteral("Finish or cancel the current agent turn before exporting or importing Final Cut workspace files.");
    reply.workspacePath = request.workspacePath;
    reply.contextKind = request.contextKind;
    reply.assetScope = request.assetScope;
    reply.assetStatusText = QStringLiteral("Asset status unavailable while an agent turn is active.");
    return reply;
}

// Runs blocking work off the main thread; requests that go away stop waiting for it (with
// CancelledError), and the work runs to its end on its thread.
template <class Work>
QCoro::Task<Reply> offMainThread(Work work, CancellationToken owner)
{
    // The work may outlive the requests object that asked for it. The closures handed in here
    // therefore capture copies of the request, sink and id, and no pointer to the owner; keep it
    // so when adding captures.
    QCoro::Task<Reply> running = BlockingExecutor::shared().runBlocking(std::move(work), std::move(owner));
    Reply reply = co_await std::move(running);
    co_return reply;
}

} // namespace

// Checks and reserves at once, then queues the slow part. Refusals found here are answered before
// the call returns; a queued snapshot answers later through the same reply. The reservation is
// made before queueing, so the registry knows of the turn while its preflight is still waiting.
void FinalCutAgentBrokerRequests::workspaceSnapshot(const QByteArray &requestData, BrokerEventSink eventSink,
                                                    std::function<void(const QuorvelFinalCutWorkspaceSnapshotReply &)> reply)
{
    QuorvelFinalCutWorkspaceSnapshotRequest request;
    try {
        request = coding::decodeJson<QuorvelFinalCutWorkspaceSnapshotRequest>(requestData);
        // Validation comes before reserveTurn, so a malformed request leaves no reservation
        // behind.
        Preparation::validate(prepareRequest(request));
    } catch (const std::exception &error) {
        reply(failedReply(errorText(error), std::nullopt));
        return;
    }
    const std::optional<QString> jobID = snapshotNonEmptyTrimmed(request.jobID);
    // Job id and thread id must come as a pair. Both reserve a turn, neither means a plain
    // snapshot, and one without the other is refused.
    if (jobID) {
        if (!request.threadID) {
            reply(failedReply(QStringLiteral("Final Cut chat workspace preflight included a broker job id but no chat thread id."),
                              request.workspacePath));
            return;
        }
        QString workspace;
        try {
            workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath);
        } catch (const std::exception &error) {
            reply(failedReply(errorText(error), std::nullopt));
            return;
        }
        // An empty optional means the turn is reserved under the trimmed id; startTurn trims its
        // own id in the same way to find it again.
        if (auto refusal = m_registry.reserveTurn(*jobID, *request.threadID, workspace)) {
            reply(failedReply(*refusal, request.workspacePath));
            return;
        }
    } else if (request.threadID) {
        reply(failedReply(QStringLiteral("Final Cut chat workspace preflight included a chat thread id but no broker job id."),
                          request.workspacePath));
        return;
    }
    // The queued closure holds a weak pointer, so waiting work does not keep the requests object
    // alive. If it is gone when the turn comes, runSnapshotInScope answers in its place.
    const std::weak_ptr<FinalCutAgentBrokerRequests> weak = weak_from_this();
    m_workspaceLifecycleQueues.enqueue(request.workspacePath, [weak, request, jobID, eventSink, reply] {
        return runSnapshotInScope(weak, request.workspacePath, reply, [request, jobID, eventSink, reply](FinalCutAgentBrokerRequests &owner) {
            return owner.runQueuedWorkspaceSnapshot(request, jobID, eventSink, reply);
        });
    });
}

// Takes the owner as a weak pointer because there may be none left when the queue gets here. Its
// parameters are passed by value, since a coroutine's reference parameters could dangle once it
// suspends.
QCoro::Task<> FinalCutAgentBrokerRequests::runSnapshotInScope(std::weak_ptr<FinalCutAgentBrokerRequests> weak,
                                                              QString workspacePath, ReplyBlock reply,
                                                              std::function<QCoro::Task<>(FinalCutAgentBrokerRequests &)> snapshot)
{
    std::optional<QCoro::Task<>> running;
    // The strong pointer lives just for this if statement. It is released before the wait below,
    // so a long snapshot does not hold the owner; the run belongs to the owner's m_tasks instead.
    if (const auto self = weak.lock())
        running.emplace(self->m_tasks.run([owner = self.get(), snapshot] { return snapshot(*owner); }));
    bool stopped = !running;
    if (running) {
        try {
            co_await std::move(*running);
        } catch (const CancelledError &) {
            stopped = true;
        }
    }
    // One answer for both cases: no owner to run on, or a run cancelled midway. A cancelled
    // snapshot leaves through its co_await before reaching its own reply, so the client is not
    // answered twice.
    if (stopped)
        reply(failedReply(stoppedText, workspacePath));
}

// Splits the queued work: a reserved preflight goes on to runReservedWorkspaceSnapshot, a plain
// snapshot looks for active turns and picks one of three answers.
QCoro::Task<> FinalCutAgentBrokerRequests::runQueuedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request,
                                                                      std::optional<QString> jobID, BrokerEventSink eventSink,
                                                                      ReplyBlock reply)
{
    if (jobID) {
        // cancelTurn can remove the reservation while the preflight waits in the queue, so it is
        // looked up again before any work starts.
        if (!m_registry.record(*jobID)) {
            reply(failedReply(QStringLiteral("Final Cut chat workspace preflight was cancelled before it reached the broker "
                                             "lifecycle queue."),
                              request.workspacePath));
            co_return;
        }
        auto reserved = runReservedWorkspaceSnapshot(request, *jobID, eventSink, false, reply);
        co_await std::move(reserved);
        co_return;
    }
    // Decided when the queue reaches the request, not when it arrived, so turns begun in the
    // meantime count. A turn past preprocessing blocks whatever its workspace; a preparing turn is
    // looked up for this workspace, or without naming one if the path does not resolve.
    const bool turnActive = [&] {
        if (m_registry.hasTurnPastPreprocessing())
            return true;
        try {
            const QString workspace = QuorvelFinalCutWorkspaceService::resolveWorkspaceURL(request.workspacePath);
            return m_registry.hasPreparingTurn(workspace, std::nullopt);
        } catch (const std::exception &) {
            return m_registry.hasPreparingTurn(std::optional<QString>());
        }
    }();
    const std::optional<QString> progressJobID = eventJobID(request, std::nullopt);
    // No active turn runs the full refresh. With one active, allowsDuringActiveTurn chooses
    // between the prepared state and the refusal.
    auto work = offMainThread([request, turnActive, eventSink, progressJobID] {
        if (!turnActive)
            return makeWorkspaceSnapshotReply(request, eventSink, progressJobID);
        return request.allowsDuringActiveTurn ? alreadyPreparedSnapshotReply(request) : mutationBlockedSnapshotReply(request);
    }, m_tasks.token());
    reply(co_await std::move(work));
}

// Runs for the first attempt and for each retry, so the reservation is looked up anew: it may have
// been cancelled during the retry interval.
QCoro::Task<> FinalCutAgentBrokerRequests::runReservedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request,
                                                                        QString jobID, BrokerEventSink eventSink,
                                                                        bool waitNoticeSent, ReplyBlock reply)
{
    if (!m_registry.record(jobID)) {
        reply(failedReply(QStringLiteral("Final Cut chat workspace preflight was cancelled before it could run a fresh sync."),
                          request.workspacePath));
        co_return;
    }
    // Another turn is still preparing. This attempt ends without a reply and hands it to the
    // requeue, which frees the queue in the meantime.
    if (m_registry.hasPreparingTurn(std::optional<QString>(jobID))) {
        // The first attempt passes false and retries pass true, so the client sees the waiting
        // notice once however many attempts follow.
        if (!waitNoticeSent) {
            Preparation::sendPreflightProgress(
                QStringLiteral("Waiting for the previous Final Cut agent turn to start before refreshing this turn's workspace."),
                jobID, eventSink);
        }
        requeueReservedWorkspaceSnapshot(request, jobID, eventSink, reply);
        co_return;
    }
    auto work = offMainThread([request, eventSink, jobID] { return makeWorkspaceSnapshotReply(request, eventSink, jobID); },
                              m_tasks.token());
    Reply snapshot = co_await std::move(work);
    // The registry is brought up to date before the reply goes out, so a client that starts its
    // turn on receiving it meets the new state. A refusal here turns a good snapshot into a failed
    // one; a failed snapshot gives its reservation up.
    if (snapshot.success) {
        if (auto refusal = m_registry.beginAssetPreprocessing(jobID))
            snapshot = failedReply(*refusal, request.workspacePath);
    } else {
        m_registry.dropUnstartedReservation(jobID);
    }
    reply(snapshot);
}

// The waiting preflight gives its place up: its next attempt goes to the end of the queue.
void FinalCutAgentBrokerRequests::requeueReservedWorkspaceSnapshot(QuorvelFinalCutWorkspaceSnapshotRequest request,
                                                                   QString jobID, BrokerEventSink eventSink, ReplyBlock reply)
{
    const std::weak_ptr<FinalCutAgentBrokerRequests> weak = weak_from_this();
    // The application object is the timer's context, so the callback runs on that object's thread.
    // The wait itself is spent outside the queue, leaving it free for other work on the workspace.
    QTimer::singleShot(m_services.preflightRetryInterval, QCoreApplication::instance(),
                       [weak, request, jobID, eventSink, reply] {
        const auto self = weak.lock();
        if (!self) {
            reply(failedReply(stoppedText, request.workspacePath));
            return;
        }
        // Uses the same request.workspacePath as the first enqueue, so the retry lands in the same
        // queue.
        self->m_workspaceLifecycleQueues.enqueue(request.workspacePath, [weak, request, jobID, eventSink, reply] {
            return runSnapshotInScope(weak, request.workspacePath, reply,
                                      [request, jobID, eventSink, reply](FinalCutAgentBrokerRequests &owner) {
                                          return owner.runReservedWorkspaceSnapshot(request, jobID, eventSink, true, reply);
                                      });
        });
    });
}

} // namespace quorvel
