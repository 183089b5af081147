/*
 * Looks for a finished summary of the same media content and, when one turns up, copies it into
 * the record's own folder. checkCache hashes the media once and tries the sources from near to
 * far: the alias folders, this workspace's summaries, then other workspaces. A folder found there
 * counts only if its stamp equals the digest and its contents are complete, and after the copy
 * needsSemanticAnalysis judges the record's own folder again before a hit is reported.
 * hydrateLegacySummary does the alias step on its own, without a coroutine. runCacheChecks runs
 * checkCache for many records side by side and gathers the outcomes in one list guarded by a
 * mutex.
 */
#include "final-cut-agent/media/SemanticCacheCheck.h"

#include "final-cut-agent/media/AssetAnalysisWriter.h"
#include "shared/local-api/AssetFingerprints.h"
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TaskGroup.h"
#include "platform/foundation/TextUtilities.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QThread>

#include <mutex>

namespace quorvel::SemanticPreflight {

namespace {

// Above this size hydrateLegacySummary gives up instead of hashing the media synchronously; a file
// of exactly this size is still hashed.
constexpr qint64 hydrationSizeLimit = 268435456; // 256 MiB
constexpr int concurrentChecks = 30;

// Whether a folder holds a non-empty summary and, when required, decodable keyframe metadata.
bool hasSummaryAndKeyframes(const QString &folder, bool keyframesRequired)
{
    return isSummaryFolderComplete(folder, keyframesRequired);
}


// Copies the found folder into the record's own folder, stamps the media's fingerprint there and
// answers whether the record is now current.
bool reuseFoundFolder(const FCPAssetManifestRecord &record, const QString &workspacePath, const QString &found,
                      const QString &matchedMD5, const QString &mediaFile, const QString &contentMD5)
{
    // Dereferenced unchecked: every caller has already returned when summaryFolder gave nothing,
    // and a new caller must do the same.
    const QString own = *summaryFolder(record, workspacePath);
    stageReusableSummaryFolder(found, own, matchedMD5, requiresKeyframes(record));
    // Written after the staging, so that the quick digest, size and modification time left in the
    // folder describe this record's media file and not the file the found summary was made from.
    writeSourceFingerprint({contentMD5, AssetFingerprints::computeQuickMD5(mediaFile),
                            AssetFingerprints::readFileSizeBytes(mediaFile),
                            AssetFingerprints::readModificationTimeSeconds(mediaFile)},
                           own);
    // The copy is not taken at its word: the check that decides on analysis must now pass. If it
    // does not, the caller gets false, and checkCache moves on to its next source.
    return !needsSemanticAnalysis(record, workspacePath);
}

// Walks the stamp files under root in enumeration order; the first folder `accept` takes wins.
std::optional<std::pair<QString, QString>> walkStamps(const QString &root, const QStringList &acceptableMD5s,
                                                      const std::function<bool(const QString &stampPath)> &skip,
                                                      const std::function<bool(const QString &folder)> &accept)
{
    // With no digest to match or no folder to search, no candidate could be accepted, so the tree
    // is not walked.
    if (acceptableMD5s.isEmpty() || !MediaText::isDirectory(root))
        return std::nullopt;
    QDirIterator walk(root, {QString::fromLatin1(stampFileName)}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        // Standardized because callers compare this path, and the folder taken from it, with
        // standardized prefixes and folder sets.
        const QString stampPath = Paths::standardized(walk.next());
        if (skip(stampPath))
            continue;
        // An unreadable stamp rules out its own folder only; the walk goes on.
        const auto stamp = MediaText::readSmallText(stampPath);
        if (!stamp)
            continue;
        // Trimmed so that a stamp saved with a closing newline still equals the bare digest.
        const QString digest = Text::trimmingWhitespaceAndNewlines(*stamp);
        if (!acceptableMD5s.contains(digest))
            continue;
        const QString folder = QFileInfo(stampPath).path();
        // Asked last, since it looks into the folder's contents. A refusal does not end the walk:
        // another folder with the same digest may still be complete.
        if (accept(folder))
            return std::make_pair(folder, digest);
    }
    return std::nullopt;
}

} // namespace

void deliverStatus(const StatusCallback &onStatus, const QString &text)
{
    if (!onStatus)
        return;
    QCoreApplication *application = QCoreApplication::instance();
    // On the application's own thread the callback runs directly, because a blocking queued call
    // to the current thread would deadlock. Without an application object there is no thread to
    // hand over to, so it also runs in place.
    if (!application || QThread::currentThread() == application->thread()) {
        onStatus(text);
        return;
    }
    // Blocking is what makes the by-reference capture valid: text and onStatus outlive the call.
    // The application thread must be processing events; if it is itself waiting for this worker,
    // neither side continues.
    QMetaObject::invokeMethod(application, [&] { onStatus(text); }, Qt::BlockingQueuedConnection);
}

// Tests run from cheap to costly, and the media is looked at only once the folder has its files. A
// skipped record, or one without a summary folder, answers false because there is nothing to fill.
// An exception from resolving the media answers true, so such a record is not passed over as
// current; checkCache reports that same kind of error as Failed.
bool needsSemanticAnalysis(const FCPAssetManifestRecord &record, const QString &workspacePath)
{
    if (normalizedPreprocessingStatus(record) == QLatin1String("skipped"))
        return false;
    const auto folder = summaryFolder(record, workspacePath);
    if (!folder)
        return false;
    if (!MediaText::isRegularFile(inFolder(*folder, summaryFileName)))
        return true;
    const auto stamp = readStamp(*folder);
    if (!stamp || stamp->isEmpty())
        return true;
    if (requiresKeyframes(record) && !MediaText::isRegularFile(inFolder(*folder, keyframeMetadataPath)))
        return true;
    QString media;
    try {
        media = resolveRecordMediaFile(record);
    } catch (const std::exception &) {
        return true;
    }
    // The comparison starts from the stamp's digest alone. Quick digest, size and modification
    // time join it only when the fingerprint file decodes, so a missing or damaged file does not
    // by itself make the summary stale. The digest stays the stamp's even when the fingerprint
    // file is readable.
    AssetStoredFingerprint compared{*stamp, std::nullopt, std::nullopt, std::nullopt};
    if (const auto bytes = MediaText::readSmallFile(inFolder(*folder, fingerprintFileName))) {
        try {
            const AssetStoredFingerprint stored = AssetFingerprints::decode(*bytes);
            compared.quickMD5 = stored.quickMD5;
            compared.fileSizeBytes = stored.fileSizeBytes;
            compared.modificationTimeSeconds = stored.modificationTimeSeconds;
        } catch (const std::exception &) {
        }
    }
    const auto check = AssetFingerprints::checkStoredFingerprint(media, compared, true);
    if (check.changed)
        return true;
    // Keeps the refreshed values for the next comparison. The summary has already been found
    // current, so a failed write is ignored and does not force a new analysis.
    if (check.refreshed) {
        try {
            writeSourceFingerprint(*check.refreshed, *folder);
        } catch (const std::exception &) {
        }
    }
    return false;
}

// Each folder name is the SHA-256 of a prefixed identifier: an asset UID of A1 hashes
// "fcp-asset-uid:A1", and "_summary_dir" follows the hex. The prefix keeps a UID and an ID with
// the same text in different folders. Changing either prefix or the suffix would leave existing
// folders unfindable.
QList<QString> aliasSummaryFolders(const FCPAssetManifestRecord &record, const QString &workspacePath)
{
    std::optional<QString> uidKey;
    std::optional<QString> idKey;
    if (record.fcpAssetUID)
        uidKey = QStringLiteral("fcp-asset-uid:") + *record.fcpAssetUID;
    if (record.fcpAssetId)
        idKey = QStringLiteral("fcp-asset-id:") + *record.fcpAssetId;
    QList<QString> folders;
    for (const QString &key : MediaText::uniqueTrimmedStrings({uidKey, idKey}))
        folders.append(MediaText::inWorkspace(workspacePath, QStringLiteral("asset_summaries/fcp_media/")
                                                                 + QuorvelFinalCutWorkspaceService::sha256Hex(key)
                                                                 + QStringLiteral("_summary_dir")));
    return folders;
}

// Looks only at whether the alias folder is complete, not at whether its stamp fits the media, so
// a true answer is a reason to hash and not yet a match.
bool hasUsableAliasSummary(const FCPAssetManifestRecord &record, const QString &workspacePath,
                           const QString &summaryFolderPath, bool keyframesRequired)
{
    const QString own = Paths::standardized(summaryFolderPath);
    for (const QString &alias : aliasSummaryFolders(record, workspacePath)) {
        // The record's own folder can be one of its aliases; it must not count as a source for
        // itself.
        if (Paths::standardized(alias) != own && hasSummaryAndKeyframes(alias, keyframesRequired))
            return true;
    }
    return false;
}

std::optional<QString> workspacesRoot(const QString &workspacePath)
{
    const QStringList components = Paths::standardized(workspacePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // For /data/FinalCutWorkspaces/p1 the name is component 1 of 3, and the result is
    // /data/FinalCutWorkspaces. When the name is the last component, the path is that folder
    // itself with no workspace below it, and the answer is empty.
    const qsizetype last = components.lastIndexOf(QStringLiteral("FinalCutWorkspaces"));
    if (last < 0 || last == components.size() - 1)
        return std::nullopt;
    return QLatin1Char('/') + components.mid(0, last + 1).join(QLatin1Char('/'));
}

// Entries in excludedFolders must be standardized paths, because the walk compares them as plain
// strings.
std::optional<std::pair<QString, QString>> findStampedSummary(const QString &root, const QSet<QString> &excludedFolders,
                                                              const QStringList &acceptableMD5s, bool keyframesRequired)
{
    return walkStamps(
        root, acceptableMD5s, [](const QString &) { return false; },
        [&](const QString &folder) {
            return !excludedFolders.contains(folder) && isSummaryFolderComplete(folder, keyframesRequired);
        });
}

std::optional<std::pair<QString, QString>> findStampedSummaryInOtherWorkspaces(const QString &root,
                                                                               const QString &workspacePath,
                                                                               const QStringList &acceptableMD5s,
                                                                               bool keyframesRequired)
{
    // The closing slash keeps a workspace p1 from also shutting out its neighbour p10.
    const QString ownPrefix = Paths::standardized(workspacePath) + QLatin1Char('/');
    return walkStamps(
        root, acceptableMD5s, [&](const QString &stampPath) { return stampPath.startsWith(ownPrefix); },
        [&](const QString &folder) { return isSummaryFolderComplete(folder, keyframesRequired); });
}

bool reuseFromAliasFolders(const FCPAssetManifestRecord &record, const QString &workspacePath,
                           const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5)
{
    const auto own = summaryFolder(record, workspacePath);
    if (!own)
        return false;
    const bool keyframes = requiresKeyframes(record);
    for (const QString &alias : aliasSummaryFolders(record, workspacePath)) {
        if (Paths::standardized(alias) == Paths::standardized(*own))
            continue;
        for (const QString &digest : acceptableMD5s) {
            const auto stamp = readStamp(alias);
            // The first alias that matches settles the answer: if its copy does not make the
            // record current, the result is false and later aliases are not tried.
            if (stamp && *stamp == digest && hasSummaryAndKeyframes(alias, keyframes))
                return reuseFoundFolder(record, workspacePath, alias, digest, mediaFile, contentMD5);
        }
    }
    return false;
}

bool reuseFromWorkspaceSummaries(const FCPAssetManifestRecord &record, const QString &workspacePath,
                                 const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5)
{
    const auto own = summaryFolder(record, workspacePath);
    if (!own)
        return false;
    // Excluding the record's own folder prevents it from being found and staged onto itself.
    const auto found = findStampedSummary(MediaText::inWorkspace(workspacePath, QStringLiteral("asset_summaries/fcp_media")),
                                          {Paths::standardized(*own)}, acceptableMD5s, requiresKeyframes(record));
    return found && reuseFoundFolder(record, workspacePath, found->first, found->second, mediaFile, contentMD5);
}

bool reuseFromOtherWorkspaces(const FCPAssetManifestRecord &record, const QString &workspacePath,
                              const QStringList &acceptableMD5s, const QString &mediaFile, const QString &contentMD5)
{
    // Checked although the value is not used here, because reuseFoundFolder dereferences it.
    if (!summaryFolder(record, workspacePath))
        return false;
    const auto root = workspacesRoot(workspacePath);
    if (!root)
        return false;
    const auto found = findStampedSummaryInOtherWorkspaces(*root, workspacePath, acceptableMD5s, requiresKeyframes(record));
    return found && reuseFoundFolder(record, workspacePath, found->first, found->second, mediaFile, contentMD5);
}

// True means a summary was copied and now passes the check. An own folder that is already
// complete, oversized media, no usable alias and any standard exception all give false, so false
// alone does not mean that a summary is absent.
bool hydrateLegacySummary(const FCPAssetManifestRecord &record, const QString &workspacePath,
                          const QString &summaryFolderPath)
{
    const bool keyframes = requiresKeyframes(record);
    if (MediaText::isRegularFile(inFolder(summaryFolderPath, stampFileName))
        && isSummaryFolderComplete(summaryFolderPath, keyframes))
        return false;
    try {
        const QString media = resolveRecordMediaFile(record);
        const auto size = fileSizeBytes(media);
        // A size that cannot be determined does not stop the attempt; only a known size above the
        // limit does.
        if (size && *size > hydrationSizeLimit)
            return false;
        // Comes before the digest so that large media is not read through when no alias has
        // anything to copy.
        if (!hasUsableAliasSummary(record, workspacePath, summaryFolderPath, keyframes))
            return false;
        const QString digest = requireContentMD5(media);
        return reuseFromAliasFolders(record, workspacePath, MediaText::uniqueTrimmedStrings({digest}), media, digest);
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<CacheCheckOutcome> checkCache(FCPAssetManifestRecord record, qint64 ordinal, qint64 total,
                                          QString workspacePath, StatusCallback onStatus,
                                          CancellationToken cancellation)
{
    if (cancellation.isCancelled())
        co_return CacheCheckOutcome{CacheCheckOutcome::Cancelled{}};
    QString media;
    try {
        media = resolveRecordMediaFile(record);
    } catch (const std::exception &error) {
        co_return CacheCheckOutcome{CacheCheckOutcome::Failed{mediaErrorText(error)}};
    }
    QString digest;
    try {
        digest = co_await AssetFingerprints::computeContentMD5Async(media, cancellation);
    } catch (const CancelledError &) {
        // A stop while the media is hashed is no failure of the asset: nothing is counted and
        // no error summary replaces what its folder holds.
        co_return CacheCheckOutcome{CacheCheckOutcome::Cancelled{}};
    } catch (const std::exception &error) {
        co_return CacheCheckOutcome{CacheCheckOutcome::Failed{mediaErrorText(error)}};
    }
    // The token may be cancelled just as hashing ends without an error; asking again keeps a
    // stopped run from starting to copy folders.
    if (cancellation.isCancelled())
        co_return CacheCheckOutcome{CacheCheckOutcome::Cancelled{}};
    const QStringList acceptable = MediaText::uniqueTrimmedStrings({digest});
    const QString label = analysisDisplayLabel(record, ordinal, total);
    try {
        // The short circuit matters: the wider search of the workspace runs only after the alias
        // folders gave nothing.
        if (reuseFromAliasFolders(record, workspacePath, acceptable, media, digest)
            || reuseFromWorkspaceSummaries(record, workspacePath, acceptable, media, digest)) {
            deliverStatus(onStatus, QStringLiteral("Reused existing AI asset summary for ") + label + QLatin1Char('.'));
            co_return CacheCheckOutcome{CacheCheckOutcome::CacheHit{}};
        }
        if (reuseFromOtherWorkspaces(record, workspacePath, acceptable, media, digest)) {
            deliverStatus(onStatus, QStringLiteral("Reused cached AI asset summary for ") + label + QLatin1Char('.'));
            co_return CacheCheckOutcome{CacheCheckOutcome::CacheHit{}};
        }
    } catch (const std::exception &error) {
        // An error in any reuse step ends the check as Failed; it does not fall through to a miss.
        co_return CacheCheckOutcome{CacheCheckOutcome::Failed{mediaErrorText(error)}};
    }
    // Hands on the path and digest already worked out, so the caller need not resolve or hash the
    // media again.
    co_return CacheCheckOutcome{CacheCheckOutcome::CacheMiss{media, digest}};
}

namespace {

// Shared by all checks of one run; results may be touched only under the lock while checks are
// still running.
struct CollectedResults {
    std::mutex lock;
    QList<CacheCheckResult> results;
};

QCoro::Task<> checkAndCollect(FCPAssetManifestRecord record, qsizetype index, qint64 total, QString workspacePath,
                              StatusCallback onStatus, CancellationToken cancellation,
                              std::shared_ptr<CollectedResults> collected)
{
    // Labels count from one, so index 0 of 12 shows as (1/12). The record is passed as a copy
    // because it is moved into the result below.
    CacheCheckOutcome outcome = co_await checkCache(record, index + 1, total, workspacePath, onStatus, cancellation);
    // Taken only after the await, so the lock is never held while the coroutine is suspended.
    const std::lock_guard guard(collected->lock);
    // Results arrive in completion order; the index lets a caller restore the order of the input
    // list.
    collected->results.append({index, std::move(record), std::move(outcome)});
}

// A plain function, not a coroutine: this compiler destroys twice what a lambda inside a
// coroutine captured of the coroutine's parameters.
void addChecks(TaskGroup &group, const QList<FCPAssetManifestRecord> &records, qint64 total,
               const QString &workspacePath, const StatusCallback &onStatus, const CancellationToken &cancellation,
               const std::shared_ptr<CollectedResults> &collected)
{
    for (qsizetype index = 0; index < records.size(); ++index) {
        // Everything is captured by value, and checkAndCollect takes its parameters by value too,
        // so the coroutine refers neither to the loop variable nor to the lambda once it has
        // started.
        group.add([record = records[index], index, total, workspacePath, onStatus, cancellation, collected] {
            return checkAndCollect(record, index, total, workspacePath, onStatus, cancellation, collected);
        });
    }
}

} // namespace

QCoro::Task<QList<CacheCheckResult>> runCacheChecks(QList<FCPAssetManifestRecord> records, qint64 total,
                                                    QString workspacePath, StatusCallback onStatus,
                                                    CancellationToken cancellation)
{
    auto collected = std::make_shared<CollectedResults>();
    TaskGroup group(concurrentChecks);
    addChecks(group, records, total, workspacePath, onStatus, cancellation, collected);
    co_await group.waitAll();
    // Read without the lock, because waitAll has returned and no check appends any more.
    co_return collected->results;
}

} // namespace quorvel::SemanticPreflight
