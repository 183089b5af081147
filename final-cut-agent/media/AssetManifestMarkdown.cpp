/*
 * Builds the manifest text from a list of assets and finds the media staged in the workspace to go
 * into such a list. Rendering collects lines in one list that the append helpers extend in order:
 * the header with its counts, then a section per asset, with its media block followed by its
 * semantic block. The semantic block comes from the caller's table when it has an entry for the
 * asset's id, and otherwise from the asset's own status. Discovery reads the file system but
 * writes nothing, and fills assets so that they render like any other.
 */
#include "final-cut-agent/media/AssetManifestMarkdown.h"

#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>

namespace quorvel::AssetManifestMarkdown {

namespace {

using Asset = QuorvelFCPAssetManifestMarkdownAsset;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An absent value and one of only whitespace both leave out the whole line, label included, so a
// reader never meets an empty field. The label must bring its own colon and space.
void appendWhenNotBlank(QStringList &lines, const char *label, const std::optional<QString> &value)
{
    if (value && !Text::isBlank(*value))
        lines.append(QLatin1String(label) + Text::trimmingWhitespaceAndNewlines(*value));
}

void appendFCPMediaBlock(QStringList &lines, const Asset &asset)
{
    lines << QStringLiteral("### FCP Media") << QStringLiteral("media.id: ") + asset.id
          << QStringLiteral("media.short_id: ") + asset.shortID << QStringLiteral("media.type: ") + asset.kind
          << QStringLiteral("media.status: ") + asset.status
          << QStringLiteral("media.inTimeline: ") + boolText(asset.inTimeline)
          << QStringLiteral("media.inScope: ") + boolText(asset.inScope);
    if (!asset.timelineClipNames.isEmpty())
        lines << QStringLiteral("fcp.timeline_clip_names: ") + asset.timelineClipNames.join(QStringLiteral(", "));
    // Unlike the preprocessing fields further down, these optional values are written whenever
    // they are present, even if empty.
    if (asset.fcpAssetId)
        lines << QStringLiteral("fcp.asset_id: ") + *asset.fcpAssetId;
    if (asset.fcpAssetUID)
        lines << QStringLiteral("fcp.asset_uid: ") + *asset.fcpAssetUID;
    if (asset.fcpAssetName)
        lines << QStringLiteral("fcp.asset_name: ") + *asset.fcpAssetName;
    if (asset.sizeBytes)
        lines << QStringLiteral("media.sizeBytes: ") + QString::number(*asset.sizeBytes);
    if (asset.modifiedAt)
        lines << QStringLiteral("media.modifiedAt: ") + *asset.modifiedAt;
    // Three states are possible: true, false, and unknown when no value was set. The line itself
    // is written in each case.
    lines << QStringLiteral("media.contains_face: ")
                 + (asset.containsFace ? boolText(*asset.containsFace) : QStringLiteral("unknown"))
          << QStringLiteral("source.path: ") + asset.sourcePath
          << QStringLiteral("source.resolved_path: ") + asset.resolvedPath;
    appendWhenNotBlank(lines, "preprocessing.representation_kind: ", asset.preprocessingRepresentationKind);
    appendWhenNotBlank(lines, "preprocessing.source_path: ", asset.preprocessingSourcePath);
    appendWhenNotBlank(lines, "preprocessing.resolved_path: ", asset.preprocessingResolvedPath);
    // A single alias gets no line. Staged workspace files carry two, the relative and the absolute
    // path, so theirs is shown.
    if (asset.sourceAliases.size() > 1)
        lines << QStringLiteral("source.aliases: ") + asset.sourceAliases.join(QStringLiteral(" | "));
    // The error is folded onto one line because each field of the block is a single line; a raw
    // line break would make the rest of the message look like separate entries.
    if (asset.error)
        lines << QStringLiteral("media.error: ") + singleLine(*asset.error);
    lines << QString();
}

// Stands in for an asset without supplied semantic lines. The summary path is printed in all three
// cases, so its presence does not mean that the file exists.
void appendDefaultSemanticBlock(QStringList &lines, const Asset &asset)
{
    lines << QStringLiteral("### Semantic Summary") << QStringLiteral("summary.path: ") + asset.summaryPath
                                                           + QStringLiteral("/summary.txt");
    // Skipping is tested first and so wins over the asset's status: a skipped asset that is ready
    // reads as skipped, not pending.
    if (MediaText::normalizedPreprocessingStatus(asset.assetPreprocessingStatus) == QLatin1String("skipped")) {
        lines << QStringLiteral("summary.status: skipped")
              << QStringLiteral("summary.note: Intentionally skipped by user request. Likely not relevant to the "
                                "user at the moment.");
    } else if (asset.status == QLatin1String("ready")) {
        lines << QStringLiteral("summary.status: pending");
    } else {
        // Any status other than ready lands here. The error then appears twice in the section, as
        // media.error and as summary.error.
        lines << QStringLiteral("summary.status: unavailable");
        if (asset.error)
            lines << QStringLiteral("summary.error: ") + singleLine(*asset.error);
    }
}

void appendAssetSection(QStringList &lines, const Asset &asset, const QHash<QString, QStringList> &semanticLines)
{
    lines << QStringLiteral("## Asset: ") + asset.displayName << QStringLiteral("reference: ") + asset.reference
          << QStringLiteral("asset.path: ") + asset.reference
          << QStringLiteral("asset.event_asset_path: ") + asset.eventAssetPath
          << QStringLiteral("asset.type: ") + asset.kind << QStringLiteral("asset.status: ") + asset.status
          << QStringLiteral("asset.inTimeline: ") + boolText(asset.inTimeline)
          << QStringLiteral("asset.inScope: ") + boolText(asset.inScope) << QString();
    appendFCPMediaBlock(lines, asset);
    // The table is keyed by the full asset id, not by the short id or the reference. Supplied
    // lines replace the default block completely, so they have to bring their own heading, and an
    // empty list leaves the asset without a semantic block.
    const auto semantic = semanticLines.constFind(asset.id);
    if (semantic != semanticLines.constEnd())
        lines << *semantic;
    else
        appendDefaultSemanticBlock(lines, asset);
    lines << QString();
}

} // namespace

// The order of the replacements matters. CR LF is folded first, so "a\r\nb" gets one break;
// folding lone CRs first would turn it into two. Breaks at either end are trimmed away before that
// and leave no trace.
QString singleLine(const QString &text)
{
    QString line = Text::trimmingWhitespaceAndNewlines(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return line;
}

QString render(const QString &workspacePath, const QString &scope, const QString &generatedAt,
               const QString &stateFile, const QList<QuorvelFCPAssetManifestMarkdownAsset> &assets,
               const QHash<QString, QStringList> &semanticLines)
{
    // Whatever is not exactly "ready" counts as missing in the header: with 5 assets of which 3
    // are ready, it reports 2 missing.
    const qsizetype ready = std::count_if(assets.begin(), assets.end(),
                                          [](const Asset &asset) { return asset.status == QLatin1String("ready"); });
    QStringList lines{
        QStringLiteral("# Asset Manifest"),
        QStringLiteral("Generated: ") + generatedAt,
        QStringLiteral("Workspace: ") + workspacePath,
        QStringLiteral("Profile: final_cut"),
        QStringLiteral("State File: ") + stateFile,
        QStringLiteral("Asset Selection: timeline-required assets plus ") + scope
            + QStringLiteral("-scoped Final Cut media universe"),
        QStringLiteral("FCP Reference Shape: [FCP::Event::Asset::<event>/<asset>#<shortMediaID>]"),
        QString(),
        QStringLiteral("Assets: ") + QString::number(assets.size()),
        QStringLiteral("Assets Ready: ") + QString::number(ready),
        QStringLiteral("Assets Missing: ") + QString::number(assets.size() - ready),
        QString(),
        QStringLiteral("Important:"),
        QStringLiteral("- Existing Final Cut media is indexed in place and is not copied into assets/."),
        QStringLiteral("- For existing Final Cut media, use the bracketed reference as the stable agent-facing handle."),
        QStringLiteral("- For staged/generated assets in assets/, use the source.path value exactly."),
        QStringLiteral("- In FCP references, the path before # is human-readable; the short ID after # resolves "
                       "through the manifest."),
        QStringLiteral("- FCP media metadata and semantic summaries are grouped under the same asset."),
        QStringLiteral("- assets/ is only for staged/generated media that may be imported into Final Cut."),
        QString(),
    };
    // The trailing empty string makes the joined text end in a newline, so this early return adds
    // none.
    if (assets.isEmpty()) {
        lines << QStringLiteral("No Final Cut media is currently in scope.") << QString();
        return lines.join(QLatin1Char('\n'));
    }
    for (const Asset &asset : assets)
        appendAssetSection(lines, asset, semanticLines);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

std::optional<QString> workspaceAssetKind(const QString &extension)
{
    // The table is built once, on the first call, and shared by later calls. Its keys are lower
    // case, so a new extension must be added in lower case to be found.
    static const QHash<QString, QString> kinds = [] {
        QHash<QString, QString> table;
        for (const char *ext : {"mp4", "mov", "m4v", "avi", "mkv", "webm", "mts", "m2ts", "mxf"})
            table.insert(QLatin1String(ext), QStringLiteral("video"));
        for (const char *ext : {"mp3", "m4a", "wav", "aiff", "aif", "aac", "flac", "caf", "ogg"})
            table.insert(QLatin1String(ext), QStringLiteral("audio"));
        for (const char *ext : {"png", "jpg", "jpeg", "heic", "heif", "webp", "gif", "tif", "tiff", "bmp"})
            table.insert(QLatin1String(ext), QStringLiteral("image"));
        return table;
    }();
    // Expects the extension without its dot. "MOV" is lowered and gives video; an empty or
    // unlisted extension gives nothing.
    const auto found = kinds.constFind(extension.toLower());
    if (found == kinds.constEnd())
        return std::nullopt;
    return *found;
}

QList<QuorvelFCPAssetManifestMarkdownAsset> discoverWorkspaceAssets(const QString &workspacePath,
                                                                    const QSet<QString> &excludedResolvedPaths)
{
    // Both the workspace and each file path are standardized, because the prefix test and the
    // exclusion lookup below compare plain strings. The excluded paths must therefore arrive in
    // standardized form too.
    const QString workspace = Paths::standardized(workspacePath);
    const QString root = workspace + QStringLiteral("/assets");
    if (!MediaText::isDirectory(root))
        return {};
    QList<Asset> assets;
    // Hidden entries and the contents of packages are skipped; links are not followed.
    for (const QString &file : FileOps::regularFilesBelow(root)) {
        const QFileInfo item(file);
        const QString path = Paths::standardized(item.filePath());
        if (excludedResolvedPaths.contains(path))
            continue;
        const auto kind = workspaceAssetKind(item.suffix());
        if (!kind)
            continue;
        // With workspace /w, the file /w/assets/a.mov gives assets/a.mov; the extra 1 drops the
        // slash. A path outside the workspace falls back to its bare file name, which cannot start
        // with "assets/" and is skipped by the next test.
        const QString relative = path.startsWith(workspace + QLatin1Char('/')) ? path.mid(workspace.size() + 1)
                                                                               : item.fileName();
        if (!relative.startsWith(QLatin1String("assets/")))
            continue;
        Asset asset;
        // The id hashes the relative and the absolute path, not the content. Editing a file in
        // place keeps its id, while renaming it or moving the workspace gives a new id and with it
        // a new summary folder.
        asset.id = QuorvelFinalCutWorkspaceService::sha256Hex(QStringLiteral("workspace-asset:") + relative
                                                              + QLatin1Char(':') + path);
        asset.shortID = asset.id.left(8);
        // The plain relative path serves as both reference and source path, matching the header's
        // instruction to use source.path exactly for staged files.
        asset.reference = relative;
        asset.sourcePath = relative;
        asset.eventAssetPath = QStringLiteral("Workspace/") + relative;
        asset.displayName = item.fileName();
        asset.assetPreprocessingStatus = QStringLiteral("required");
        asset.resolvedPath = path;
        asset.sourceAliases = {relative, path};
        asset.kind = *kind;
        asset.inScope = true;
        asset.status = QStringLiteral("ready");
        asset.sizeBytes = quint64(item.size());
        // Without a valid modification time the field stays unset and its line is left out of the
        // manifest.
        if (item.lastModified().isValid())
            asset.modifiedAt = iso8601Text(item.lastModified());
        // For a video the value stays unset, which the manifest prints as unknown.
        if (*kind != QLatin1String("video"))
            asset.containsFace = false;
        asset.summaryPath = QStringLiteral("asset_summaries/workspace_assets/") + asset.id + QStringLiteral("_summary_dir");
        assets.append(asset);
    }
    return assets;
}

} // namespace quorvel::AssetManifestMarkdown
