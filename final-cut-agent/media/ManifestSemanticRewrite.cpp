/*
 * Builds the text of ASSET_MANIFEST.md from the manifest state and the summary folders.
 * refreshManifestMarkdownFromDisk loads the ready records and hands them to
 * rewriteManifestSemanticBlocks, which renders one semantic block per record, keyed by record id,
 * then merges the manifest's records with the assets found in the workspace and writes the
 * document. The records passed in decide only which blocks exist; the assets listed come from the
 * manifest on disk.
 */
#include "final-cut-agent/media/ManifestSemanticRewrite.h"

#include "final-cut-agent/media/AssetManifestMarkdown.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "final-cut-agent/workspace/WorkspaceFiles.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>

#include <algorithm>

namespace quorvel::SemanticPreflight {

namespace {

// Line ends made LF and "```" broken with a zero-width space, so the text never closes its fence.
QString fencedSummaryText(QString text)
{
    // The pairs must go first: "a\r\nb" then becomes one line end, whereas replacing the lone "\r"
    // first would leave an empty line in between.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QStringLiteral("```"), QStringLiteral("`\u200B``"));
    return Text::trimmingWhitespaceAndNewlines(text);
}

QString keyframeDescription(const QString &description)
{
    // The block holds one "key: value" per line, so a description spread over several lines is
    // flattened first.
    return Text::trimmingWhitespaceAndNewlines(AssetManifestMarkdown::singleLine(description));
}

// Takes the same folder twice: the absolute path to read from, and the workspace-relative one to
// print.
void appendKeyframeLines(QStringList &lines, const QString &folder, const QString &relativeFolder)
{
    lines << QStringLiteral("keyframes.metadata.path: ") + relativeFolder + QLatin1Char('/')
                 + QLatin1String(keyframeMetadataPath);
    const auto metadata = readKeyframeMetadata(folder);
    // Absent metadata is spelled out as missing with a count of 0, so the keys are there either
    // way.
    if (!metadata) {
        lines << QStringLiteral("keyframes.metadata.status: missing") << QStringLiteral("keyframes.count: 0");
        return;
    }
    lines << QStringLiteral("keyframes.metadata.status: ready")
          << QStringLiteral("keyframes.count: ") + QString::number(metadata->keyframes.size());
    for (const auto &entry : metadata->keyframes) {
        // The number is the index stored in the metadata, not the position in the list, so the
        // labels may have gaps if the metadata does.
        const QString prefix = QStringLiteral("keyframe[") + QString::number(entry.index) + QStringLiteral("].");
        lines << prefix + QStringLiteral("timestampSeconds: ")
                     + (entry.timestampSeconds ? formatDouble(*entry.timestampSeconds) : QStringLiteral("unknown"));
        if (entry.description && !Text::isBlank(*entry.description))
            lines << prefix + QStringLiteral("description: ") + keyframeDescription(*entry.description);
        if (entry.imagePath && !Text::isBlank(*entry.imagePath))
            lines << prefix + QStringLiteral("imagePath: ") + Text::trimmingWhitespaceAndNewlines(*entry.imagePath);
    }
}

// Copies a manifest record into the renderer's type. Two fields are not plain copies: the display
// name and the preprocessing status. A field added to both types must be added here too, or it
// stays at its default in the document.
QuorvelFCPAssetManifestMarkdownAsset markdownAsset(const FCPAssetManifestRecord &record)
{
    QuorvelFCPAssetManifestMarkdownAsset asset;
    asset.id = record.id;
    asset.shortID = record.shortID;
    asset.reference = record.reference;
    asset.eventAssetPath = record.eventAssetPath;
    // Only an absent name falls back to the file name; an empty one is kept.
    asset.displayName = record.displayName ? *record.displayName : QFileInfo(record.sourcePath).fileName();
    asset.libraryPath = record.libraryPath;
    asset.eventName = record.eventName;
    asset.eventPath = record.eventPath;
    asset.eventKey = record.eventKey;
    asset.assetPreprocessingStatus = normalizedPreprocessingStatus(record);
    asset.sourcePath = record.sourcePath;
    asset.resolvedPath = record.resolvedPath;
    asset.preprocessingSourcePath = record.preprocessingSourcePath;
    asset.preprocessingResolvedPath = record.preprocessingResolvedPath;
    asset.preprocessingRepresentationKind = record.preprocessingRepresentationKind;
    asset.fcpAssetId = record.fcpAssetId;
    asset.fcpAssetUID = record.fcpAssetUID;
    asset.fcpAssetName = record.fcpAssetName;
    asset.timelineClipNames = record.timelineClipNames;
    asset.sourceAliases = record.sourceAliases;
    asset.kind = record.kind;
    asset.inTimeline = record.inTimeline;
    asset.inScope = record.inScope;
    asset.status = record.status;
    asset.sizeBytes = record.sizeBytes;
    asset.modifiedAt = record.modifiedAt;
    asset.containsFace = record.containsFace;
    asset.summaryPath = record.summaryPath;
    asset.error = record.error;
    return asset;
}

} // namespace

// Settles the block in steps, each of which may end it: no stable key gives an error, no readable
// text gives "skipped" or "missing", and text gives "ready" or "error" depending on the stamp.
// Keyframes come last, for records that require them.
QStringList semanticBlockLines(const FCPAssetManifestRecord &record, const QString &workspacePath)
{
    QStringList lines{QStringLiteral("### Semantic Summary")};
    const auto key = semanticAssetKey(record);
    if (!key) {
        lines << QStringLiteral("summary.status: error") << QStringLiteral("summary.error: missing stable FCP media ID");
        return lines;
    }
    // The relative path goes into the document, while the absolute one derived from it is used for
    // reading.
    const QString relative = assetFolderRelativePath(*key, QStringLiteral("asset_summaries"), QStringLiteral("_summary_dir"));
    const QString folder = MediaText::inWorkspace(workspacePath, relative);
    lines << QStringLiteral("summary.path: ") + inFolder(relative, summaryFileName);
    // Skipping adds a note but does not hide a summary that exists: its text is still printed,
    // with the status the stamp gives it.
    const bool skipped = normalizedPreprocessingStatus(record) == QLatin1String("skipped");
    if (skipped)
        lines << QStringLiteral("summary.note: Intentionally skipped by user request. Likely not relevant to the "
                                "user at the moment.");
    // The agent can make summary.txt any size: one past the small-file cap is left unread, as an
    // unreadable one is.
    const std::optional<QByteArray> bytes = BoundedFile::readIfReadable(inFolder(folder, summaryFileName), WorkspaceFiles::smallFileCap);
    // Text that is not valid UTF-8 counts as no summary, just like a blank file.
    const std::optional<QString> summary = bytes ? Text::strictUtf8(*bytes) : std::nullopt;
    if (!summary || Text::isBlank(*summary)) {
        lines << QStringLiteral("summary.status: ") + (skipped ? QStringLiteral("skipped") : QStringLiteral("missing"));
        return lines;
    }
    const auto stamp = readStamp(folder);
    // A summary without a stamp, or with an empty one, is marked "error", yet its full text still
    // follows.
    lines << QStringLiteral("summary.status: ") + (stamp && !stamp->isEmpty() ? QStringLiteral("ready") : QStringLiteral("error"))
          << QStringLiteral("summary.fullText:") << QStringLiteral("```text") << fencedSummaryText(*summary)
          << QStringLiteral("```");
    if (requiresKeyframes(record))
        appendKeyframeLines(lines, folder, relative);
    return lines;
}

void rewriteManifestSemanticBlocks(const QString &workspacePath, const QList<FCPAssetManifestRecord> &records)
{
    try {
        const QString workspace = Paths::standardized(workspacePath);
        QHash<QString, QStringList> blocks;
        // Should two records share an id, the later block replaces the earlier one.
        for (const auto &record : records)
            blocks.insert(record.id, semanticBlockLines(record, workspace));
        const FCPAssetManifestStateFile manifest = loadManifestStateFile(workspace);
        QList<QuorvelFCPAssetManifestMarkdownAsset> assets;
        QSet<QString> indexed;
        for (const auto &record : manifest.records) {
            assets.append(markdownAsset(record));
            // Collects the resolved paths the manifest already covers, for the workspace search
            // below.
            indexed.insert(record.resolvedPath);
        }
        assets.append(AssetManifestMarkdown::discoverWorkspaceAssets(workspace, indexed));
        // Being stable, the sort keeps assets with equal names in the order they were added:
        // manifest records before those found in the workspace.
        std::stable_sort(assets.begin(), assets.end(), [](const auto &a, const auto &b) {
            return Collation::localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
        });
        const QString text = AssetManifestMarkdown::render(workspace, manifest.scope, MediaText::nowText(),
                                                           MediaManifestFile::relativePath(), assets, blocks);
        // Writing is the last step, so a failure while loading or rendering leaves the file
        // untouched.
        WorkspaceFiles::writeInsideWorkspace(workspace, workspace + QLatin1Char('/')
                                                            + QLatin1String(AssetManifestMarkdown::fileName),
                                             text.toUtf8());
    } catch (const std::exception &) {
        // The agent keeps the previous document; the next rewrite tries again.
    }
}

void refreshManifestMarkdownFromDisk(const QString &workspacePath)
{
    // Without a manifest nothing is written, not even an empty document.
    if (!FileOps::itemExists(MediaManifestFile::path(workspacePath)))
        return;
    QList<FCPAssetManifestRecord> ready;
    try {
        // Loading needs its own guard, since the one in rewriteManifestSemanticBlocks covers only
        // what happens inside it.
        ready = loadReadyManifestRecords(workspacePath);
    } catch (const std::exception &) {
        return;
    }
    // An empty list still renders the document again, only without semantic blocks.
    rewriteManifestSemanticBlocks(workspacePath, ready);
}

} // namespace quorvel::SemanticPreflight
