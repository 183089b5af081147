/*
 * Brings the semantic analysis of the workspace's ready Final Cut assets up to date and returns
 * the counts. The records are loaded, those needing analysis are checked against the cache, and
 * the misses alone go on to upload and analysis. The manifest's semantic blocks are rewritten
 * last, after the earlier steps have left their results. Manifest reading, the pending test and
 * the default rewrite go through the blocking executor.
 */
#include "final-cut-agent/media/SemanticAssetPreflight.h"

#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/ManifestSemanticRewrite.h"
#include "final-cut-agent/media/SemanticCacheCheck.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/BlockingExecutor.h"

#include <algorithm>

namespace quorvel::SemanticPreflight {

namespace {

// The plain helpers keep lambdas out of the coroutine.

QCoro::Task<QList<FCPAssetManifestRecord>> loadRecords(const QString &workspacePath)
{
    return BlockingExecutor::shared().runBlocking([workspacePath] { return loadReadyManifestRecords(workspacePath); });
}

QCoro::Task<QList<FCPAssetManifestRecord>> pendingRecords(const QList<FCPAssetManifestRecord> &records, const QString &workspacePath)
{
    // The lambda holds its own copies, so it does not depend on the caller's references while it
    // waits to run.
    return BlockingExecutor::shared().runBlocking([records, workspacePath] {
        QList<FCPAssetManifestRecord> pending;
        for (const FCPAssetManifestRecord &record : records) {
            if (needsSemanticAnalysis(record, workspacePath))
                pending.append(record);
        }
        return pending;
    });
}

std::function<void()> rewriteBody(const QString &workspacePath, const QList<FCPAssetManifestRecord> &records)
{
    return [workspacePath, records] { rewriteManifestSemanticBlocks(workspacePath, records); };
}

QCoro::Task<> rewriteManifest(const ManifestWrite &manifestWrite, const QString &workspacePath,
                              const QList<FCPAssetManifestRecord> &records)
{
    // The same body runs either way; a given manifestWrite decides how and when, for instance to
    // put it in order with other writes.
    std::function<void()> body = rewriteBody(workspacePath, records);
    if (manifestWrite)
        return manifestWrite(std::move(body));
    return BlockingExecutor::shared().runBlocking(std::move(body));
}

QString analyzingText(qsizetype pendingCount)
{
    return QStringLiteral("AI is analyzing ") + QString::number(pendingCount) + QStringLiteral(" Final Cut asset")
        + (pendingCount == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("...");
}

} // namespace

// The parameters are taken by value so that they live in the coroutine frame: the steps awaited
// below are handed references to them.
QCoro::Task<FCPSemanticAssetPreflightSummary> run(SemanticPreflightInputs inputs, ManifestWrite manifestWrite, PipelineTasks tasks)
{
    QList<FCPAssetManifestRecord> records;
    std::optional<QString> unreadable;
    try {
        records = co_await loadRecords(inputs.workspacePath);
    } catch (const std::exception &error) {
        unreadable = mediaErrorText(error);
    }
    if (unreadable) {
        deliverStatus(inputs.onStatus, QStringLiteral("Semantic asset preflight could not read the FCP media manifest: ") + *unreadable);
        // With no records there is nothing to rewrite, so the manifest is left alone and every
        // count keeps its default.
        co_return FCPSemanticAssetPreflightSummary{};
    }

    FCPSemanticAssetPreflightSummary summary;
    summary.checkedCount = records.size();
    summary.skippedCount = std::count_if(records.begin(), records.end(), [](const FCPAssetManifestRecord &record) {
        return normalizedPreprocessingStatus(record) == u"skipped";
    });
    const QList<FCPAssetManifestRecord> pending = co_await pendingRecords(records, inputs.workspacePath);
    if (!pending.isEmpty()) {
        deliverStatus(inputs.onStatus, analyzingText(pending.size()));
        QList<CacheCheckResult> results =
            co_await runCacheChecks(pending, pending.size(), inputs.workspacePath, inputs.onStatus, inputs.cancellation);
        // Puts the results back in record order, whatever order the checks finished in, so misses
        // and error summaries follow the pending list.
        std::sort(results.begin(), results.end(), [](const CacheCheckResult &a, const CacheCheckResult &b) { return a.index < b.index; });
        QList<CacheMissAsset> misses;
        for (const CacheCheckResult &result : std::as_const(results)) {
            if (const auto *miss = std::get_if<CacheCheckOutcome::CacheMiss>(&result.outcome.value)) {
                // The index counts from 0 and the position passed on from 1: index 4 becomes asset
                // 5.
                misses.append({result.record, result.index + 1, miss->semanticSourceAssetURL, miss->semanticSourceMD5});
            } else if (const auto *failure = std::get_if<CacheCheckOutcome::Failed>(&result.outcome.value)) {
                writeErrorSummary(result.record, inputs.workspacePath, failure->errorMessage);
                ++summary.errorCount;
            } else if (std::holds_alternative<CacheCheckOutcome::CacheHit>(result.outcome.value)) {
                ++summary.processedCount;
            }
        }
        if (!misses.isEmpty()) {
            // The total is the pending count, not the number of misses, because the positions
            // refer to the pending list. With 10 pending, 6 hits, 1 failure and 3 misses, a
            // pipeline result of 2 and 1 gives 8 processed and 2 errors.
            const qint64 total = pending.size();
            const std::pair<qint64, qint64> counts = co_await runUploadAndAnalysisPipeline(misses, total, inputs, tasks);
            summary.processedCount += counts.first;
            summary.errorCount += counts.second;
        }
    }
    // Runs even when nothing was pending, and with all loaded records rather than just the pending
    // ones.
    co_await rewriteManifest(manifestWrite, inputs.workspacePath, records);
    co_return summary;
}

} // namespace quorvel::SemanticPreflight
