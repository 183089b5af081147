/*
 * Turns discovered media items into manifest records, saves them and refreshes what depends on
 * them. A write prepares the folders, loads clip names and skipped event keys once, builds one
 * record per item, sorts by reference, saves the JSON, notes the media folders and lastly has the
 * markdown rendered. The helpers for names, reference segments and fingerprints work on their
 * arguments alone, while building a record also looks at the file on disk. An exception at one
 * step ends the write there, so the later steps do not run.
 */
#include "final-cut-agent/media/MediaManifestWriter.h"

#include "shared/local-api/AssetFingerprints.h"
#include "final-cut-agent/media/AssetManifestMarkdown.h"
#include "final-cut-agent/media/EventAssetPreprocessingPolicy.h"
#include "final-cut-agent/media/FCPWorkspaceMediaRoots.h"
#include "final-cut-agent/media/ManifestSemanticRewrite.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/QuorvelFCPBundleMetadataReader.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel {

QString QuorvelFCPDiscoveredMedia::preferredLabel() const
{
    // Candidates are tried in order, and a blank one is passed over instead of ending the search:
    // a first timeline name of two spaces gives way to the display name, then to the asset name.
    for (const std::optional<QString> &candidate :
         {timelineClipNames.isEmpty() ? std::optional<QString>() : std::optional(timelineClipNames.first()), displayName,
          fcpAssetName}) {
        if (candidate && !Text::isBlank(*candidate))
            return *candidate;
    }
    return QFileInfo(sourcePath).fileName();
}

namespace QuorvelFCPMediaDiscoveryService {

QString referenceSegment(const QString &text)
{
    // These characters give a reference its structure or would break its line; one left inside a
    // name would make the reference ambiguous to split.
    static const QRegularExpression separators(QStringLiteral("[/#\\[\\]\\r\\n\\t]"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    QString segment = Text::trimmingWhitespaceAndNewlines(text);
    segment.replace(separators, QStringLiteral("_"));
    // For example, "Day 1/[A]" becomes "Day 1__A_" after the first replacement, "Day 1_A_" after
    // folding and "Day 1_A" after the edges are trimmed.
    segment.replace(underscores, QStringLiteral("_"));
    const auto edge = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_'); };
    // The edges are trimmed after the replacements because those can themselves leave an
    // underscore at either end. The bounds stop at each other, so text made only of edge
    // characters ends up empty.
    qsizetype start = 0;
    qsizetype end = segment.size();
    while (start < end && edge(segment[start]))
        ++start;
    while (end > start && edge(segment[end - 1]))
        --end;
    segment = segment.mid(start, end - start);
    return segment.isEmpty() ? QStringLiteral("Untitled") : segment;
}

QString manifestFingerprint(const QString &canonicalURI, std::optional<quint64> sizeBytes,
                            std::optional<double> modifiedSeconds)
{
    // A size of 2048 and a time of 1700000000 give "2048:1700000000:" and twelve hex digits. An
    // absent value gets a fixed word, so an item whose file is gone still has a fingerprint, and
    // one that changes when the file appears.
    const QString size = sizeBytes ? QString::number(*sizeBytes) : QStringLiteral("unknown-size");
    const QString time = modifiedSeconds ? formatFixed(*modifiedSeconds, 0) : QStringLiteral("unknown-mtime");
    return size + QLatin1Char(':') + time + QLatin1Char(':')
           + QuorvelFinalCutWorkspaceService::sha256Hex(canonicalURI).left(12);
}

QString manifestDisplayName(const QuorvelFCPDiscoveredMedia &item, const ClipNameMapping &clipNames)
{
    // The name on the timeline outranks the library's name for the clip, which outranks the item's
    // own labels.
    if (!item.timelineClipNames.isEmpty() && !Text::isBlank(item.timelineClipNames.first()))
        return item.timelineClipNames.first();
    // The lookup uses the file name without its folder, so two files called "A001.mov" in
    // different folders share one mapped name; the short id in the reference still tells them
    // apart.
    const auto mapped = clipNames.constFind(QFileInfo(item.sourcePath).fileName());
    if (mapped != clipNames.constEnd() && !Text::isBlank(*mapped))
        return *mapped;
    return item.preferredLabel();
}

QuorvelFCPMediaManifestRecord makeManifestRecord(const QuorvelFCPDiscoveredMedia &item, const QString &canonicalURI,
                                                 const QString &scope, const std::optional<QString> &libraryPath,
                                                 const QStringList &skippedEventKeys, const ClipNameMapping &clipNames)
{
    namespace Policy = EventAssetPreprocessingPolicy;
    QuorvelFCPMediaManifestRecord record;
    // The id depends on the canonical URI alone. Renaming a clip or moving it to another event
    // changes the reference text, but the id, short id and summary folder stay.
    record.id = QuorvelFinalCutWorkspaceService::sha256Hex(canonicalURI);
    record.shortID = record.id.left(8);
    record.sourcePath = Paths::standardized(item.sourcePath);
    record.sourceURI = Paths::fileURLText(record.sourcePath);
    record.resolvedPath = Paths::standardized(item.resolvedPath);
    record.displayName = manifestDisplayName(item, clipNames);
    // Trimmed before anything is derived from it, so that the names, path and keys below start
    // from one spelling. A blank name becomes an empty text here, not an absent one.
    if (item.eventName)
        record.eventName = Text::trimmingWhitespaceAndNewlines(*item.eventName);

    // The order matters: the candidate names, event path and main key are each inputs of the full
    // key list, which in turn decides the preprocessing status.
    const QStringList names = Policy::candidateEventNames(record.eventName, item.eventNames);
    record.eventNames = names;
    record.eventPath = Policy::eventPathForAsset(item.sourcePath, record.eventName, libraryPath);
    record.eventKey = Policy::eventKey(libraryPath, record.eventPath, record.eventName);
    record.eventKeys = Policy::eventKeysForRecord(item.sourcePath, names, libraryPath, record.eventPath, record.eventKey);
    record.assetPreprocessingStatus = Policy::allEventKeysSkipped(*record.eventKeys, skippedEventKeys)
        ? QStringLiteral("skipped")
        : QStringLiteral("required");

    // Absent and empty event names are treated alike: the scope's text takes the event's place in
    // the reference.
    const QString eventSegment = record.eventName && !record.eventName->isEmpty() ? *record.eventName
                                                                                  : Text::capitalizedWords(scope);
    // Each half is cleaned separately, so the only "/" is the one added here. Event "Day 1", name
    // "Take/2" and short id "ab12cd34" give "[FCP::Event::Asset::Day 1/Take_2#ab12cd34]".
    record.eventAssetPath = referenceSegment(eventSegment) + QLatin1Char('/') + referenceSegment(record.displayName);
    record.reference = QStringLiteral("[FCP::Event::Asset::") + record.eventAssetPath + QLatin1Char('#')
                       + record.shortID + QLatin1Char(']');

    const QFileInfo resolved(record.resolvedPath);
    const bool exists = resolved.exists();
    // Ready means a regular file, whoever may read it: a named pipe or device under a media name
    // would block or never end the hashing and analysis that follow.
    const bool ready = exists && MediaText::isRegularFileFollowingLinks(record.resolvedPath);
    // "missing" covers a path that exists without being a regular file as well as an absent one,
    // so a folder's record can be missing and still carry a modification time.
    record.status = ready ? QStringLiteral("ready") : QStringLiteral("missing");
    std::optional<double> modifiedSeconds;
    if (exists) {
        // A folder has no file size of its own (what stat gives is its directory block's).
        if (!resolved.isDir())
            record.sizeBytes = quint64(resolved.size());
        modifiedSeconds = AssetFingerprints::readModificationTimeSeconds(record.resolvedPath);
        // Rounded down to whole milliseconds, so the stored time is never later than the real one;
        // a plain cast would move times before 1970 forward.
        if (modifiedSeconds)
            record.modifiedAt = iso8601Text(QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*modifiedSeconds * 1000)), Qt::UTC));
    }
    // Computed after the disk checks because it uses the size and time they found, either of which
    // may still be absent.
    record.fingerprint = manifestFingerprint(canonicalURI, record.sizeBytes, modifiedSeconds);
    record.summaryPath = QStringLiteral("asset_summaries/fcp_media/") + record.id + QStringLiteral("_summary_dir");
    // Only a ready video keeps this field as the record was created; other kinds, and videos whose
    // file is not ready, get a definite false.
    if (!(item.kind == QLatin1String("video") && ready))
        record.containsFace = false;
    if (!ready)
        record.error = QStringLiteral("Source media file does not exist on disk.");

    // Copied from the item, while the id and fingerprint use the parameter. The two must be the
    // same URI, as they are in writeManifest, or the id would not match the URI stored beside it.
    record.canonicalURI = item.canonicalURI;
    record.preprocessingSourcePath = item.preprocessingSourcePath;
    record.preprocessingSourceURI = item.preprocessingSourceURI;
    record.preprocessingResolvedPath = item.preprocessingResolvedPath;
    record.preprocessingRepresentationKind = item.preprocessingRepresentationKind;
    record.fcpAssetId = item.fcpAssetId;
    record.fcpAssetUID = item.fcpAssetUID;
    record.fcpAssetName = item.fcpAssetName;
    record.timelineClipNames = item.timelineClipNames;
    record.sourceAliases = item.sourceAliases;
    record.kind = item.kind;
    record.inTimeline = item.inTimeline;
    record.inScope = item.inScope;
    record.libraryPath = libraryPath;
    return record;
}

QList<QuorvelFCPDiscoveredMedia> applyExcludedEvents(const QList<QuorvelFCPDiscoveredMedia> &media,
                                                     const QStringList &excludedEventNames)
{
    // Both sides are trimmed and lower-cased before comparing, so " B-Roll " excludes "b-roll". An
    // item in "B-Roll" and "Day 1" stays; one in "B-Roll" alone goes.
    QSet<QString> excluded;
    for (const QString &name : excludedEventNames) {
        const QString normalized = Text::trimmingWhitespaceAndNewlines(name).toLower();
        if (!normalized.isEmpty())
            excluded.insert(normalized);
    }
    // A list of nothing but blanks excludes nothing.
    if (excluded.isEmpty())
        return media;
    QList<QuorvelFCPDiscoveredMedia> kept;
    for (const auto &item : media) {
        QStringList names = item.eventNames;
        // The single event name may repeat one in the list; that is harmless, since the loop only
        // asks whether some name is not excluded.
        if (item.eventName)
            names.append(*item.eventName);
        bool anyIncluded = false;
        bool anyName = false;
        for (const QString &name : names) {
            const QString normalized = Text::trimmingWhitespaceAndNewlines(name).toLower();
            if (normalized.isEmpty())
                continue;
            anyName = true;
            anyIncluded = anyIncluded || !excluded.contains(normalized);
        }
        // An item without a usable event name cannot be matched by an exclusion, so it is kept.
        if (!anyName || anyIncluded)
            kept.append(item);
    }
    return kept;
}

QuorvelFCPMediaManifestWriteResult writeManifest(const QString &workspacePath, const QString &scope,
                                                 const QList<QuorvelFCPDiscoveredMedia> &media,
                                                 const std::optional<QString> &libraryPath, bool exportDegraded)
{
    const QString workspace = Paths::standardized(workspacePath);
    // The check comes before the folder is made, so that nothing is created through a link first.
    for (const char *folder : {".quorvel", "asset_summaries"}) {
        const QString path = workspace + QLatin1Char('/') + QLatin1String(folder);
        // A folder the agent replaced with a link out of the workspace is refused.
        WorkspaceFiles::requireInsideWorkspace(workspace, path + QStringLiteral("/item"));
        WorkspaceFiles::createDirectories(path);
    }
    // This name differs from the manifest's own, "fcp_media_manifest.json", so the current
    // manifest is not touched.
    FileOps::removeItem(workspace + QStringLiteral("/.quorvel/fcp_asset_manifest.json"), true);
    // Final Cut shows a browser clip under its own name, not the media file's: agents and users
    // recognise the item by that name.
    const ClipNameMapping clipNames =
        libraryPath ? QuorvelFCPBundleMetadataReader::clipDisplayNamesByMediaFilename(*libraryPath) : ClipNameMapping();
    // Loaded once, so all records of this write are judged by the same keys, and before the
    // manifest is written, so a policy error leaves the previous one in place.
    const QStringList skipped = EventAssetPreprocessingPolicy::load(workspace).skippedEventKeys;

    QList<QuorvelFCPMediaManifestRecord> records;
    for (const auto &item : media)
        records.append(makeManifestRecord(item, item.canonicalURI, scope, libraryPath, skipped, clipNames));
    // The sort is stable: records whose references compare equal keep their discovery order.
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return Collation::localizedCaseInsensitiveCompare(a.reference, b.reference) < 0;
    });

    QuorvelFCPMediaManifestState state;
    state.workspacePath = workspace;
    state.scope = scope;
    state.updatedAt = MediaText::nowText();
    state.exportDegraded = exportDegraded;
    state.records = records;
    MediaManifestFile::write(workspace, state);
    // The tool routes take the media folders from here, never from the file just written.
    FCPWorkspaceMediaRoots::record(workspace, media);
    // Must follow the write: the markdown is made from the manifest on disk, and an earlier call
    // would show the previous records.
    SemanticPreflight::refreshManifestMarkdownFromDisk(workspace);
    // The caller gets the state as built in memory; the file is not read back for it.
    return {state, Paths::fileURLText(MediaManifestFile::path(workspace)),
            Paths::fileURLText(workspace + QLatin1Char('/') + QLatin1String(AssetManifestMarkdown::fileName))};
}

} // namespace QuorvelFCPMediaDiscoveryService

} // namespace quorvel
