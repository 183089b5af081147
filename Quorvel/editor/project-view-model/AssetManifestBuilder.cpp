/*
 * Lists a project's external assets in a Markdown manifest at the root of its workspace.
 * writeAssetManifest filters the assets into sorted candidates and warnings, has the text built
 * from them, and writes it. While the text is built, each candidate's summary and keyframe
 * metadata are read from disk, with a size limit. A file that cannot be read does not stop the
 * manifest: the error is kept in the summary and printed as a read_error status. A failed write
 * ends in the log, and the caller is not told.
 */
#include "Quorvel/editor/project-view-model/AssetManifestBuilder.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace quorvel {

// The keyframe metadata file as the summary writer stores it; only index, filename and
// timestamp_seconds are used, the other members are checked for their types.
struct AssetManifestKeyframeMetadataEntry {
    // Sorts the keyframes and appears in their line names, as in "keyframe[3].path"; nothing here
    // requires it to be unique.
    qint64 index = 0;
    QString filename;
    // An entry without a time is still listed, with "unknown" in its place.
    std::optional<double> timestampSeconds;
    std::optional<QString> description;
    std::optional<qint64> width;
    std::optional<qint64> height;

    // The JSON decoder calls this with itself as `c`. A required member that is missing rejects
    // the whole file, not just its entry.
    template <class C> void code(C &c)
    {
        c.required("index", index);
        c.required("filename", filename);
        c.optional("timestamp_seconds", timestampSeconds);
        c.optional("description", description);
        c.optional("width", width);
        c.optional("height", height);
    }
};

// The top level is an object with a "keyframes" list. A file without that member is a decoding
// error, not an empty list.
struct AssetManifestKeyframeMetadataFile {
    QList<AssetManifestKeyframeMetadataEntry> keyframes;
    template <class C> void code(C &c) { c.required("keyframes", keyframes); }
};

namespace AssetManifestBuilder {

namespace {

// An agent's summary is prose; anything near this size is not one.
constexpr qint64 maxSummaryBytes = 8 * BoundedFile::mebibyte;
// The file is decoded in memory as a whole, hence a limit: 4 MiB is 4,194,304 bytes.
constexpr qint64 maxKeyframeMetadataBytes = 4 * BoundedFile::mebibyte;

const QString kLogFile = QStringLiteral("ProjectViewModel+AssetManifestBuilder");

void logLine(const QString &message)
{
    LoggingService::log(QStringList{message}, QStringLiteral(" "), kLogFile);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString keyText(const QUuid &key)
{
    return key.toString(QUuid::WithoutBraces).toUpper();
}

// Assets of other types are taken to have no external file, so the filter passes over them without
// a warning.
bool isListedType(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::image
        || type == AssetModelType::sticker;
}

// Stricter than the filter, which asks for converted and finalized alone. An asset that is not yet
// uploaded can thus be listed with "asset.ready: false".
bool isReady(const AssetModel &asset)
{
    const auto &state = asset.runtimeCheckpointState;
    return state.converted && state.uploaded && state.preprocessed && state.finalized;
}

// What lies at the path itself, a link not followed: the manifest's files are the agent's to
// write, and a link there must never make the manifest read (or vouch for) a file elsewhere.
bool fileExists(const QString &path)
{
    try {
        return FileOps::itemKind(path) == FileOps::ItemKind::regularFile;
    } catch (const FileSystemError &) {
        // A path that cannot be examined counts as no file, so that one bad path does not end the
        // whole manifest.
        return false;
    }
}

// Unlike fileExists, this accepts anything at the path, a folder or a link included. Such an item
// then goes to the reader, whose error can be reported, where fileExists would call it missing.
bool somethingAt(const QString &path)
{
    try {
        return FileOps::itemKind(path) != FileOps::ItemKind::absent;
    } catch (const FileSystemError &) {
        return false;
    }
}

QString status(const std::optional<QString> &error, bool exists)
{
    // An error outranks existence: a refused path has an error though no file was looked for, and
    // must read "read_error", not "missing".
    if (error && !error->isEmpty())
        return QStringLiteral("read_error");
    return exists ? QStringLiteral("ready") : QStringLiteral("missing");
}

std::optional<QString> captureTimestamp(const AssetModel &asset)
{
    const std::optional<QDateTime> date = asset.metadataCaptureDate();
    if (!date || !date->isValid())
        return std::nullopt;
    // Converted to UTC so that the text does not depend on the time zone of the machine.
    return date->toUTC().toString(Qt::ISODate);
}

bool usesAsset(const QList<TrackRowModel> &tracks, const QUuid &assetKey)
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.assetKey == assetKey)
                return true;
    return false;
}

void readSummaryText(const QString &workspacePath, const QString &relativePath, AssetManifestSummary &summary)
{
    try {
        const std::optional<QString> text =
            Text::strictUtf8(BoundedFile::readInside(workspacePath, relativePath, maxSummaryBytes));
        // Thrown so that bad text takes the same way out as a failed read: the error is recorded
        // below and summaryFullText stays unset.
        if (!text)
            throw std::runtime_error("The file is not valid UTF-8 text.");
        summary.summaryFullText = *text;
    } catch (const FileSystemError &error) {
        // Handled apart from other exceptions to record description() instead of what().
        summary.summaryReadError = error.description();
    } catch (const std::exception &error) {
        summary.summaryReadError = QString::fromUtf8(error.what());
    }
    if (summary.summaryReadError)
        logLine(QStringLiteral("[ProjectViewModel.loadAssetManifestSummary] Failed to read summary.txt: ")
                + *summary.summaryReadError);
}

void readKeyframes(const QString &workspacePath, const QString &folder, AssetManifestSummary &summary)
{
    try {
        // The whole file is decoded before the first entry is added, so a decoding error leaves
        // the list empty and not half filled.
        const auto file = coding::decodeJson<AssetManifestKeyframeMetadataFile>(BoundedFile::readInside(
            workspacePath, folder + QStringLiteral("/keyframes/keyframe_metadata.json"), maxKeyframeMetadataBytes));
        for (const AssetManifestKeyframeMetadataEntry &entry : file.keyframes) {
            // Relative to the workspace, as the manifest prints it; the workspace path is put in
            // front just for the check. An entry whose image is absent stays in the list with the
            // status "missing".
            const QString image = folder + QStringLiteral("/keyframes/") + entry.filename;
            summary.keyframes.append({entry.index, entry.timestampSeconds, image,
                                      fileExists(workspacePath + QLatin1Char('/') + image)});
        }
        // Leaves before the log call, which is thus reached after a catch alone, where the error
        // it dereferences has been set.
        return;
    } catch (const coding::DecodingError &error) {
        summary.keyframeMetadataReadError = error.description();
    } catch (const FileSystemError &error) {
        summary.keyframeMetadataReadError = error.description();
    }
    logLine(QStringLiteral("[ProjectViewModel.loadAssetManifestSummary] Failed to read keyframe metadata: ")
            + *summary.keyframeMetadataReadError);
}

void appendSummaryLines(QStringList &lines, const AssetManifestSummary &summary)
{
    if (summary.summaryRelativePath && !summary.summaryRelativePath->isEmpty())
        lines << QStringLiteral("summary.path: ") + *summary.summaryRelativePath;
    // Written even when there is no summary, so that a reader can tell a missing file from an
    // unreadable one.
    lines << QStringLiteral("summary.status: ") + status(summary.summaryReadError, summary.summaryFileExists);
    // The manifest holds one fact per line; an error text with line breaks would spill into lines
    // of its own.
    if (summary.summaryReadError && !summary.summaryReadError->isEmpty())
        lines << QStringLiteral("summary.error: ") + AssetManifestHelpers::escapedSingleLine(*summary.summaryReadError);
    // Code fences inside the summary are defused first, or the first one would close this block
    // and the rest would read as manifest lines.
    if (summary.summaryFullText && !summary.summaryFullText->isEmpty())
        lines << QStringLiteral("summary.fullText:") << QStringLiteral("```text")
              << AssetManifestHelpers::defusedCodeFences(*summary.summaryFullText) << QStringLiteral("```");
}

void appendKeyframeLines(QStringList &lines, const AssetManifestSummary &summary)
{
    lines << QString();
    if (summary.keyframeMetadataRelativePath && !summary.keyframeMetadataRelativePath->isEmpty())
        lines << QStringLiteral("keyframes.metadata.path: ") + *summary.keyframeMetadataRelativePath;
    lines << QStringLiteral("keyframes.metadata.status: ")
                 + status(summary.keyframeMetadataReadError, summary.keyframeMetadataFileExists);
    if (summary.keyframeMetadataReadError && !summary.keyframeMetadataReadError->isEmpty())
        lines << QStringLiteral("keyframes.metadata.error: ")
                     + AssetManifestHelpers::escapedSingleLine(*summary.keyframeMetadataReadError);
    // The count is also 0 when the metadata could not be read; the status line above tells the two
    // apart.
    lines << QStringLiteral("keyframes.count: ") + QString::number(summary.keyframes.size());
    QList<AssetManifestKeyframeEntry> keyframes = summary.keyframes;
    // Sorts a copy, since the summary is const. Entries with the same index keep their order from
    // the file.
    std::stable_sort(keyframes.begin(), keyframes.end(),
                     [](const auto &a, const auto &b) { return a.index < b.index; });
    for (const AssetManifestKeyframeEntry &keyframe : keyframes) {
        const QString prefix = QStringLiteral("keyframe[") + QString::number(keyframe.index) + QStringLiteral("].");
        lines << prefix + QStringLiteral("timestampSeconds: ")
                     + (keyframe.timestampSeconds ? formatDouble(*keyframe.timestampSeconds) : QStringLiteral("unknown"));
        if (keyframe.imageFileRelativePath && !keyframe.imageFileRelativePath->isEmpty())
            lines << prefix + QStringLiteral("path: ") + *keyframe.imageFileRelativePath;
        lines << prefix + QStringLiteral("status: ") + (keyframe.imageFileExists ? QStringLiteral("ready") : QStringLiteral("missing"));
    }
}

// What is known of the manifest file at one moment; taken before and after the write, for the log.
struct TargetState {
    bool exists = false;
    qint64 size = 0;
    std::optional<QDateTime> modified;
};

TargetState targetState(const QString &path)
{
    const QFileInfo info(path);
    TargetState state;
    // QFileInfo::exists follows links, so a link to nothing needs the second test. Such a target
    // counts as existing, with size 0 and no date.
    state.exists = info.exists() || info.isSymLink();
    if (info.exists()) {
        state.size = info.size();
        state.modified = info.lastModified().toUTC();
    }
    return state;
}

QString dateText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("nil");
    // The offset is fixed text, so the date passed in must already be in UTC, as targetState makes
    // it.
    return date->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

} // namespace

// Lets code outside the unnamed namespace log under the same file name.
void logManifestLine(const QString &message)
{
    logLine(message);
}

QString formatAssetManifestDuration(double seconds)
{
    // Infinity and NaN get a word of their own; other values are written with three decimals.
    if (!std::isfinite(seconds))
        return QStringLiteral("invalid");
    return formatFixed(seconds, 3);
}

// Keeps an asset when its type is listed, it is converted and finalized, its path lies in the
// assets folder and a regular file is there. The first two refusals are merely logged; the last
// two also give warnings, which end up in the manifest. The number in the log lines is the
// position in the project's list, not among the candidates.
CandidateSelection filterAssetManifestCandidates(const QList<AssetModel> &assets, const QString &workspacePath)
{
    logLine(QStringLiteral("[AssetManifest.filter] Total assets in project model: ") + QString::number(assets.size()));
    CandidateSelection selection;
    for (qsizetype i = 0; i < assets.size(); ++i) {
        const AssetModel &asset = assets.at(i);
        const QString label = asset.displayFileName() + QStringLiteral(" [") + toRaw(asset.type) + QStringLiteral(", key=")
            + keyText(asset.assetKey) + QStringLiteral("]");
        const QString prefix = QStringLiteral("[AssetManifest.filter]  [") + QString::number(i) + QStringLiteral("] ");
        const auto &state = asset.runtimeCheckpointState;
        if (!isListedType(asset.type)) {
            logLine(prefix + QStringLiteral("SKIP (no external file): ") + label);
            continue;
        }
        if (!(state.converted && state.finalized)) {
            logLine(prefix + QStringLiteral("SKIP (not visible): ") + label + QStringLiteral(", converted=")
                    + boolText(state.converted) + QStringLiteral(" finalized=") + boolText(state.finalized)
                    + QStringLiteral(" ready=") + boolText(isReady(asset)));
            continue;
        }
        const QString skipped = QStringLiteral("Skipping asset ") + keyText(asset.assetKey) + QStringLiteral(" (")
            + asset.displayFileName() + QStringLiteral("): ");
        // The result is relative to the assets folder: "image/a.png" is looked for at the
        // workspace path plus "/assets/image/a.png".
        const std::optional<QString> relative = WorkspaceAssetIdentity::assetRelativePath(asset.filePath());
        if (!relative) {
            logLine(prefix + QStringLiteral("SKIP (no publishedRelativePath): ") + label);
            selection.warnings << skipped + QStringLiteral("missing publishedRelativePath.");
            continue;
        }
        const QString expected = workspacePath + QStringLiteral("/assets/") + *relative;
        // A link at the path counts as missing, as fileExists looks at the item itself.
        if (!fileExists(expected)) {
            logLine(prefix + QStringLiteral("SKIP (file missing on disk): ") + label + QStringLiteral(", expected=") + expected);
            selection.warnings << skipped + QStringLiteral("workspace file missing at ") + expected + QLatin1Char('.');
            continue;
        }
        logLine(prefix + QStringLiteral("✅ INCLUDED: ") + label + QStringLiteral(", path=") + *relative);
        selection.candidates.append({asset, *relative});
    }
    // Sorted by path without regard to case, so "B.png" comes after "a.png". Paths that compare
    // equal keep the project's order.
    const QCollator collator = Collation::caseInsensitiveCollator();
    std::stable_sort(selection.candidates.begin(), selection.candidates.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.workspaceRelativePath, b.workspaceRelativePath) < 0;
    });
    return selection;
}

AssetManifestSummary loadAssetManifestSummary(const QString &workspacePath, const QString &assetRelativePath)
{
    // The lookup uses the trimmed path, so a path of blanks alone is treated as empty.
    const QString path = assetRelativePath.trimmed();
    AssetManifestSummary summary;
    if (path.isEmpty()) {
        logLine(QStringLiteral("[ProjectViewModel.loadAssetManifestSummary] Empty assetRelativePath; skipping summary lookup."));
        return summary;
    }
    // Checked before a path is built or a file touched. Both errors are set, so that the summary
    // and the keyframes each report read_error; the relative paths stay unset and their lines are
    // left out.
    if (AssetManifestHelpers::containsParentTraversal(path)) {
        logLine(QStringLiteral("[ProjectViewModel.loadAssetManifestSummary] Path traversal detected in assetRelativePath: ") + path);
        summary.summaryReadError = traversalError;
        summary.keyframeMetadataReadError = traversalError;
        return summary;
    }
    const QString folder = AssetManifestHelpers::summaryDirectory(path);
    // Set whether or not the file exists, so the manifest also says where a missing summary would
    // be.
    summary.summaryRelativePath = folder + QStringLiteral("/summary.txt");
    summary.summaryFileExists = somethingAt(workspacePath + QLatin1Char('/') + *summary.summaryRelativePath);
    if (summary.summaryFileExists)
        readSummaryText(workspacePath, *summary.summaryRelativePath, summary);

    // Independent of the summary: a failed read above does not keep the keyframes from being
    // loaded. This happens for each type of asset, though the builder prints keyframes for videos
    // alone.
    summary.keyframeMetadataRelativePath = folder + QStringLiteral("/keyframes/keyframe_metadata.json");
    summary.keyframeMetadataFileExists = somethingAt(workspacePath + QLatin1Char('/') + *summary.keyframeMetadataRelativePath);
    if (summary.keyframeMetadataFileExists)
        readKeyframes(workspacePath, folder, summary);
    return summary;
}

QString buildAssetManifestMarkdown(const QList<AssetManifestCandidate> &candidates, const QString &workspacePath,
                                   const QStringList &warnings, const QString &generated,
                                   const QList<TrackRowModel> &tracks)
{
    QStringList lines{QStringLiteral("# Asset Manifest"),
                      QStringLiteral("Generated: ") + generated,
                      QStringLiteral("Workspace: ") + workspacePath,
                      QStringLiteral("Asset Selection: visible external workspace assets"),
                      QStringLiteral("Assets: ") + QString::number(candidates.size()),
                      QString()};
    if (!warnings.isEmpty()) {
        lines << QStringLiteral("Warnings:");
        for (const QString &warning : warnings)
            lines << QStringLiteral("- ") + warning;
        lines << QString();
    }

    // Names are collected for all candidates before any is printed, since making them unique needs
    // the whole list.
    QList<QPair<QUuid, std::optional<QString>>> names;
    for (const AssetManifestCandidate &candidate : candidates)
        names.append({candidate.asset.assetKey, candidate.asset.assetVarName});
    const QHash<QUuid, QString> varNames = AssetManifestHelpers::uniqueAssetVarNames(names);

    for (qsizetype k = 0; k < candidates.size(); ++k) {
        const AssetModel &asset = candidates.at(k).asset;
        const QString path = QStringLiteral("assets/") + candidates.at(k).workspaceRelativePath;
        if (k > 0)
            lines << QString();
        lines << QStringLiteral("## Asset: ") + path << QStringLiteral("asset.path: ") + path
              << QStringLiteral("asset.assetVarName: ") + varNames.value(asset.assetKey)
              << QStringLiteral("asset.type: ") + toRaw(asset.type)
              << QStringLiteral("asset.mimeType: ") + asset.mimeType.value_or(QStringLiteral("unknown"))
              << QStringLiteral("asset.creationCaptureTimestamp: ") + captureTimestamp(asset).value_or(QStringLiteral("unknown"));
        if (asset.type == AssetModelType::video || asset.type == AssetModelType::audio)
            lines << QStringLiteral("asset.totalDurationSeconds: ") + formatAssetManifestDuration(asset.duration);
        lines << QStringLiteral("asset.inUse: ") + boolText(usesAsset(tracks, asset.assetKey))
              << QStringLiteral("asset.ready: ") + boolText(isReady(asset)) << QString();

        // Read while the text is built, so the statuses describe the files at this moment and not
        // at the time of the filter.
        const AssetManifestSummary summary = loadAssetManifestSummary(workspacePath, candidates.at(k).workspaceRelativePath);
        appendSummaryLines(lines, summary);
        if (asset.type == AssetModelType::video)
            appendKeyframeLines(lines, summary);
    }
    // The empty last entry makes the joined text end in a line break.
    lines << QString();
    return lines.join(QLatin1Char('\n'));
}

void writeAssetManifest(const QList<AssetModel> &assets, const QList<TrackRowModel> &tracks, const QString &workspacePath)
{
    const QString target = workspacePath + QLatin1Char('/') + fileName;
    // Taken before the write, as afterwards there would be no telling CREATED from OVERWRITTEN.
    const TargetState before = targetState(target);
    logLine(QStringLiteral("[AssetManifest] Target: ") + target);
    logLine(QStringLiteral("[AssetManifest] Pre-write state: exists=") + boolText(before.exists) + QStringLiteral(", size=")
            + QString::number(before.size) + QStringLiteral(" bytes, modDate=") + dateText(before.modified));

    const CandidateSelection selection = filterAssetManifestCandidates(assets, workspacePath);
    logLine(QStringLiteral("[AssetManifest] Collected ") + QString::number(selection.candidates.size())
            + QStringLiteral(" candidate(s), ") + QString::number(selection.warnings.size()) + QStringLiteral(" warning(s)"));
    const QString text = buildAssetManifestMarkdown(selection.candidates, workspacePath, selection.warnings,
                                                    AssetManifestHelpers::currentTimestampString(), tracks);
    const QByteArray bytes = text.toUtf8();
    // Counts line breaks plus one, so the empty piece after the final break is included: "a\n"
    // counts as 2 lines.
    logLine(QStringLiteral("[AssetManifest] Built manifest: ") + QString::number(bytes.size()) + QStringLiteral(" bytes, ")
            + QString::number(text.count(QLatin1Char('\n')) + 1) + QStringLiteral(" lines"));
    // Creating the folder and writing the file share one catch; mkpath also succeeds when the
    // folder is already there.
    try {
        // The workspace lookup makes no folder; the writer does.
        if (!QDir().mkpath(workspacePath))
            throw FileSystemError::fromErrno(workspacePath, QStringLiteral("create folder"));
        AtomicFile::write(target, bytes);
        // Looked up on disk again, so the logged size is that of the file found there and not of
        // the bytes in memory.
        const TargetState after = targetState(target);
        logLine(QStringLiteral("[AssetManifest] ✅ ") + (before.exists ? QStringLiteral("OVERWRITTEN") : QStringLiteral("CREATED"))
                + QStringLiteral(" ASSET_MANIFEST.md — post-write size=") + QString::number(after.size)
                + QStringLiteral(" bytes, modDate=") + dateText(after.modified));
    } catch (const FileSystemError &error) {
        logLine(QStringLiteral("[AssetManifest] ❌ FAILED to write ASSET_MANIFEST.md: ") + error.description());
    }
}

} // namespace AssetManifestBuilder

} // namespace quorvel
