/*
 * Derives how far a media asset has come in its pipeline from its fields and from files on disk,
 * and reads and writes assets as JSON. The asset's path yields a workspace root and a published
 * relative path; together they locate the proxy and summary folders that the readiness queries
 * look into. Checkpoints come in two forms: a stored runtime state, and a derived one computed
 * anew on request, whose first unmet step names the pipeline stage. Video proxies are searched for
 * by name, and the stored URLs and lookup flags spare repeated searches. When two records are
 * merged, the proxies have to be resolved before the stored checkpoints are refreshed.
 */
#include "Quorvel/editor/timeline-model/AssetModel.h"

#include "Quorvel/editor/timeline-model/UrlCoding.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"
#include "shared/workspace-base/AssetManifestHelpers.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

namespace {

// Takes the text after the last dot, so "IMG.HEIC" gives "heic" and a name without a dot gives an
// empty string.
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// The type has to match too: a video whose file ends in .heic is not treated as a HEIC image.
bool isHeicImage(AssetModelType type, const QString &path)
{
    const QString suffix = lowerSuffix(path);
    return type == AssetModelType::image && (suffix == QLatin1String("heic") || suffix == QLatin1String("heif"));
}

QString lastPathComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

// The four media types get a folder named after their raw text; the remaining types share "other".
QString workspaceFolderName(AssetModelType type)
{
    switch (type) {
    case AssetModelType::video:
    case AssetModelType::audio:
    case AssetModelType::image:
    case AssetModelType::sticker: return toRaw(type);
    default: return QStringLiteral("other");
    }
}

} // namespace

// ---- Checkpoints --------------------------------------------------------------------------

AssetModel::RuntimeCheckpointState AssetModel::RuntimeCheckpointState::initial(
    const QUrl &fileURL, AssetModelType type, const std::optional<QString> &gcsUri,
    std::optional<bool> preprocessingCompleted)
{
    // Seeds the stored state without looking for proxies or summaries. Only a HEIC or HEIF image
    // starts as unconverted, so a video starts as converted until refreshCheckpoints() examines
    // its representations.
    const QString path = urlPath(fileURL);
    RuntimeCheckpointState state;
    state.converted = !isHeicImage(type, path);
    // A URI made up of whitespace counts as not uploaded, the same test as in hasGCSURI().
    state.uploaded = gcsUri && !Text::trimmingWhitespaceAndNewlines(*gcsUri).isEmpty();
    state.preprocessed = preprocessingCompleted.value_or(false);
    state.finalized = WorkspaceAssetIdentity::assetRelativePath(path).has_value();
    return state;
}

// Returns the first unmet step in pipeline order, whatever later flags say: an asset that is
// converted and preprocessed but not uploaded is at the upload stage.
AssetModel::DerivedPipelineStage AssetModel::DerivedCheckpoints::stage() const
{
    if (!converted)
        return DerivedPipelineStage::convert;
    if (!uploaded)
        return DerivedPipelineStage::upload;
    if (!preprocessed)
        return DerivedPipelineStage::preprocess;
    if (!finalized)
        return DerivedPipelineStage::finalize;
    return DerivedPipelineStage::done;
}

// std::min compares the enumerators by value, so the stages have to be declared in pipeline order
// with done as the largest. An empty list gives done.
AssetModel::DerivedPipelineStage AssetModel::earliestStage(const QList<DerivedCheckpoints> &checkpoints)
{
    DerivedPipelineStage earliest = DerivedPipelineStage::done;
    for (const DerivedCheckpoints &element : checkpoints)
        earliest = std::min(earliest, element.stage());
    return earliest;
}

// ---- Construction -------------------------------------------------------------------------

AssetModel AssetModel::make(AssetModel fields, bool keepCheckpointState)
{
    // The name is filled from the path only when it is empty, so a name chosen earlier survives.
    if (fields.humanReadableFileName.isEmpty())
        fields.humanReadableFileName = lastPathComponent(fields.filePath());
    // A URL that is already present counts as a finished lookup. The |= can only set the flag, so
    // an earlier lookup that found nothing stays recorded.
    fields.runtimeVideoRepresentationWebLookupCompleted |= fields.runtimeVideoRepresentationWebFileURL.has_value();
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted |=
        fields.runtimeVideoRepresentationFullResolutionFileURL.has_value();
    // merged() passes true here because it has already put together a checkpoint state that
    // initial() would overwrite.
    if (!keepCheckpointState) {
        fields.runtimeCheckpointState = RuntimeCheckpointState::initial(fields.fileURL, fields.type, fields.gcsUri,
                                                                        fields.preprocessingCompleted);
    }
    return fields;
}

// ---- Paths and names ----------------------------------------------------------------------

QString AssetModel::filePath() const
{
    return urlPath(fileURL);
}

// The current file's name wins; the original name and then the readable name serve only when the
// path has no last component.
QString AssetModel::displayFileName() const
{
    const QString name = lastPathComponent(filePath());
    if (!name.isEmpty())
        return name;
    if (originalFileName && !originalFileName->isEmpty())
        return *originalFileName;
    return humanReadableFileName;
}

std::optional<QString> AssetModel::publishedRelativePath() const
{
    return WorkspaceAssetIdentity::assetRelativePath(filePath());
}

// An external reference keeps its full path. Without a published path the result is composed from
// the type's folder and the display name; it is only text, and no file is looked up or created.
QString AssetModel::workspaceRelativePath() const
{
    if (isExternalPathReference)
        return filePath();
    if (const auto published = publishedRelativePath())
        return QStringLiteral("assets/") + *published;
    return QStringLiteral("assets/") + workspaceFolderName(type) + QLatin1Char('/') + displayFileName();
}

std::optional<QString> AssetModel::workspaceFolderPath() const
{
    // Searches from the end of the path, so the innermost marker folder wins:
    // /w/assets/p/assets/video/a.mp4 gives /w/assets/p. Splitting drops the leading slash, which
    // is why it is put back below.
    const QStringList components = Paths::standardized(filePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (qsizetype index = components.size() - 1; index >= 0; --index) {
        const QString &component = components[index];
        if (component == QLatin1String("assets") || component == QLatin1String(".asset-staging"))
            return QStringLiteral("/") + components.mid(0, index).join(QLatin1Char('/'));
    }
    return std::nullopt;
}

// ---- Runtime state ------------------------------------------------------------------------

bool AssetModel::hasGCSURI() const
{
    return gcsUri && !Text::trimmingWhitespaceAndNewlines(*gcsUri).isEmpty();
}

// Tells whether the asset can be played without further conversion. Images depend on the HEIC test
// alone, videos on their size and the proxies found, and other types pass at once.
bool AssetModel::hasPlayableRepresentations() const
{
    switch (type) {
    case AssetModelType::image: return !isHeicImage(type, filePath());
    case AssetModelType::video: break;
    default: return true;
    }
    const bool sizeKnown = intrinsicWidth && intrinsicHeight;
    const qint64 longest = sizeKnown ? std::max(*intrinsicWidth, *intrinsicHeight) : 0;
    const bool fullResolution = fullResolutionRepresentationURL().has_value();
    // A video longer than 2048 on one side needs its full-resolution proxy before anything else
    // counts: 3840 x 2160 without one fails even if a web proxy exists, while exactly 2048 passes
    // on.
    if (sizeKnown && longest > 2048 && !fullResolution)
        return false;
    if (webRepresentationURL())
        return true;
    // Reached only when there is no web proxy; a full-resolution proxy alone is not enough.
    if (fullResolution)
        return false;
    // With no proxy at all, the source has to be small or of unknown size: 480 x 360 passes, 1280
    // x 720 does not.
    return !sizeKnown || longest <= 512;
}

bool AssetModel::hasCompleteWorkspaceSummary() const
{
    const bool knownComplete = preprocessingCompleted.value_or(false);
    const auto workspace = workspaceFolderPath();
    const auto relative = publishedRelativePath();
    // The summary cannot be located without both paths, so the stored flag decides. Once both are
    // known, the flag is ignored and the files decide.
    if (!workspace || !relative)
        return knownComplete;
    if (type == AssetModelType::text || type == AssetModelType::subtitle || type == AssetModelType::caption)
        return true;
    const QDir summary(*workspace + QLatin1Char('/') + AssetWorkspacePaths::summaryDirectory(*relative));
    if (!exists(summary.filePath(QStringLiteral("summary.txt"))))
        return false;
    // A video needs its keyframe metadata in addition to the summary text.
    if (type == AssetModelType::video && !exists(summary.filePath(QStringLiteral("keyframes/keyframe_metadata.json"))))
        return false;
    // With no hash to compare against, the presence of the files is sufficient.
    if (!workspaceContentMD5 || workspaceContentMD5->isEmpty())
        return true;
    // An agent may have written the sidecar: read it bounded, a regular file only.
    const auto sidecar = BoundedFile::readIfReadable(summary.filePath(QStringLiteral("source_content_md5.txt")),
                                                     64 * BoundedFile::kibibyte);
    const auto text = sidecar ? Text::strictUtf8(*sidecar) : std::nullopt;
    // Only the sidecar's text is trimmed, so a trailing newline does no harm, and the comparison
    // is case-sensitive. A sidecar that yields no text counts as a mismatch, which leaves the
    // summary incomplete.
    return text && Text::trimmingWhitespaceAndNewlines(*text) == *workspaceContentMD5;
}

// Composes the proxy folder's path without checking that the folder exists. Anything but a video
// in a recognised workspace gives nothing.
std::optional<QString> AssetModel::representationFolderPath() const
{
    if (type != AssetModelType::video)
        return std::nullopt;
    const auto relative = publishedRelativePath();
    const auto workspace = workspaceFolderPath();
    if (!relative || !workspace)
        return std::nullopt;
    return QDir::cleanPath(*workspace + QLatin1Char('/') + AssetWorkspacePaths::proxyDirectory(*relative));
}

// Searches in two passes: first the exact file names in the order of the given extensions, then
// any entry with the right base name. The first pass makes the choice predictable when several
// formats lie side by side.
std::optional<QUrl> AssetModel::lookUpRepresentation(const QString &name, const QStringList &extensions) const
{
    const auto folder = representationFolderPath();
    if (!folder)
        return std::nullopt;
    // Lower-cases the extensions and drops empty and repeated ones, keeping the first position:
    // MP4, mp4, mov, webm becomes mp4, mov, webm.
    QStringList normalized;
    for (const QString &extension : extensions) {
        const QString lowered = extension.toLower();
        if (!lowered.isEmpty() && !normalized.contains(lowered))
            normalized.append(lowered);
    }
    const QDir dir(*folder);
    for (const QString &extension : normalized) {
        const QString candidate = dir.filePath(name + QLatin1Char('.') + extension);
        if (exists(candidate))
            return QUrl::fromLocalFile(candidate);
    }
    // Hidden entries are skipped; the order is the file system's.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        // completeBaseName() cuts at the last dot only, so web_764.mkv matches web_764 but
        // web_764.part.mp4 does not.
        if (entry.completeBaseName() == name)
            return QUrl::fromLocalFile(entry.absoluteFilePath());
    }
    return std::nullopt;
}

std::optional<QUrl> AssetModel::representationURL(const std::optional<QUrl> &stored, bool lookupCompleted,
                                                  const QString &name) const
{
    if (type != AssetModelType::video)
        return std::nullopt;
    // A stored URL is used only while its file still exists. If the file is gone, the search below
    // runs again, even when the lookup is marked as completed.
    if (stored && exists(urlPath(*stored)))
        return stored;
    // Nothing stored after a completed lookup means that nothing was found, so the folder is not
    // searched again while the flag stays set.
    if (!stored && lookupCompleted)
        return std::nullopt;
    // The source's own extension comes first, so a proxy in the same format is preferred.
    return lookUpRepresentation(name, {QFileInfo(filePath()).suffix(), QStringLiteral("mp4"), QStringLiteral("mov"),
                                       QStringLiteral("webm")});
}

std::optional<QUrl> AssetModel::webRepresentationURL() const
{
    return representationURL(runtimeVideoRepresentationWebFileURL, runtimeVideoRepresentationWebLookupCompleted,
                             QStringLiteral("web_764"));
}

std::optional<QUrl> AssetModel::fullResolutionRepresentationURL() const
{
    return representationURL(runtimeVideoRepresentationFullResolutionFileURL,
                             runtimeVideoRepresentationFullResolutionLookupCompleted, QStringLiteral("full_res"));
}

// Returns a copy in which both proxy lookups have been made; the asset itself is unchanged.
// Lookups already marked as completed are not repeated.
AssetModel AssetModel::resolvingRuntimeRepresentations() const
{
    AssetModel copy = *this;
    if (type != AssetModelType::video)
        return copy;
    const QStringList extensions = {QFileInfo(filePath()).suffix(), QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("webm")};
    if (!copy.runtimeVideoRepresentationWebLookupCompleted) {
        copy.runtimeVideoRepresentationWebFileURL = lookUpRepresentation(QStringLiteral("web_764"), extensions);
        // Set even when the search found nothing, so that the empty result is remembered as well.
        copy.runtimeVideoRepresentationWebLookupCompleted = true;
    }
    if (!copy.runtimeVideoRepresentationFullResolutionLookupCompleted) {
        copy.runtimeVideoRepresentationFullResolutionFileURL = lookUpRepresentation(QStringLiteral("full_res"), extensions);
        copy.runtimeVideoRepresentationFullResolutionLookupCompleted = true;
    }
    return copy;
}

// The values go in the order converted, uploaded, preprocessed, finalized. Several of them check
// files, so two calls can differ when the disk changes in between.
AssetModel::DerivedCheckpoints AssetModel::derivedCheckpoints() const
{
    return {hasPlayableRepresentations(), hasGCSURI(), hasCompleteWorkspaceSummary(),
            publishedRelativePath().has_value()};
}

// Leaves preprocessed untouched: that flag keeps the value given by initial() or merged(), while
// derivedCheckpoints() judges it from the summary files.
void AssetModel::refreshCheckpoints()
{
    runtimeCheckpointState.converted = hasPlayableRepresentations();
    runtimeCheckpointState.uploaded = hasGCSURI();
    runtimeCheckpointState.finalized = publishedRelativePath().has_value();
}

// ---- Derived copies -----------------------------------------------------------------------

AssetModel AssetModel::merged(const AssetModel &other) const
{
    // Starts from this asset, so its key, URL, type and every value it already has win; the other
    // asset only fills gaps among the optionals listed below.
    AssetModel result = *this;
    auto fill = [](auto &mine, const auto &theirs) {
        if (!mine)
            mine = theirs;
    };
    fill(result.originalFileName, other.originalFileName);
    fill(result.intrinsicWidth, other.intrinsicWidth);
    fill(result.intrinsicHeight, other.intrinsicHeight);
    fill(result.hasAudioTrack, other.hasAudioTrack);
    fill(result.workspaceContentMD5, other.workspaceContentMD5);
    fill(result.workspaceQuickHash, other.workspaceQuickHash);
    fill(result.preprocessingCompleted, other.preprocessingCompleted);
    fill(result.runtimeVideoRepresentationWebFileURL, other.runtimeVideoRepresentationWebFileURL);
    fill(result.runtimeVideoRepresentationFullResolutionFileURL, other.runtimeVideoRepresentationFullResolutionFileURL);
    fill(result.captionOverlay, other.captionOverlay);
    // A lookup completed on either side counts as completed for the result.
    result.runtimeVideoRepresentationWebLookupCompleted =
        runtimeVideoRepresentationWebLookupCompleted || other.runtimeVideoRepresentationWebLookupCompleted;
    result.runtimeVideoRepresentationFullResolutionLookupCompleted =
        runtimeVideoRepresentationFullResolutionLookupCompleted ||
        other.runtimeVideoRepresentationFullResolutionLookupCompleted;
    // The stored checkpoints come from the other asset, but a known preprocessing result overrides
    // theirs. If this asset says false and the other true, fill() keeps false and preprocessed
    // becomes false.
    result.runtimeCheckpointState = other.runtimeCheckpointState;
    if (result.preprocessingCompleted)
        result.runtimeCheckpointState.preprocessed = *result.preprocessingCompleted;
    // Clearing this makes workspaceRelativePath() return a path under assets/ instead of the full
    // path.
    result.isExternalPathReference = false;
    result = make(std::move(result), true).resolvingRuntimeRepresentations();
    // Has to run last, because converted depends on the representation URLs resolved in the line
    // above.
    result.refreshCheckpoints();
    return result;
}

// Hashes the key alone, so assets that share a key but differ elsewhere land in the same bucket.
size_t qHash(const AssetModel &asset, size_t seed)
{
    return qHash(asset.assetKey, seed);
}

} // namespace quorvel

// ---- Coding ---------------------------------------------------------------------------------

namespace quorvel::coding {

// Writes the persistent fields only. The runtime proxies, lookup flags, checkpoint state,
// preprocessingCompleted and isExternalPathReference are left out, so a decoded asset has to work
// them out again or start from defaults.
nlohmann::json Codec<AssetModel>::encode(const AssetModel &asset, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("assetKey", asset.assetKey);
    c.required("fileURL", UrlText{asset.fileURL});
    // Written only when true; decoding reads an absent value as false.
    if (asset.isInternal)
        c.required("isInternal", true);
    c.optional("publishedRelativePath", asset.publishedRelativePath());
    if (asset.sourceURL)
        c.required("sourceURL", UrlText{*asset.sourceURL});
    c.optional("originalFileName", asset.originalFileName);
    c.required("type", asset.type);
    c.optional("mimeType", asset.mimeType);
    c.optional("gcsUri", asset.gcsUri);
    c.optional("assetVarName", asset.assetVarName);
    c.optional("importedAt", asset.importedAt);
    c.optional("importMethod", asset.importMethod);
    c.optional("fileSize", asset.fileSize);
    c.required("duration", asset.duration);
    c.optional("containsFace", asset.containsFace);
    c.optional("metadata", asset.metadata);
    c.required("humanReadableFileName", asset.humanReadableFileName);
    c.optional("intrinsicWidth", asset.intrinsicWidth);
    c.optional("intrinsicHeight", asset.intrinsicHeight);
    c.optional("hasAudioTrack", asset.hasAudioTrack);
    c.optional("workspaceContentMD5", asset.workspaceContentMD5);
    c.optional("workspaceQuickHash", asset.workspaceQuickHash);
    c.optional("captionOverlay", asset.captionOverlay);
    return object;
}

// Fills a local asset and moves it out at the end, so an exception on the way leaves the caller's
// object as it was.
void Codec<AssetModel>::decode(const nlohmann::json &value, AssetModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    AssetModel asset;
    c.required("assetKey", asset.assetKey);
    UrlText fileURL;
    c.required("fileURL", fileURL);
    asset.fileURL = fileURL.url;
    c.optionalOr("isInternal", asset.isInternal, false);
    std::optional<QString> publishedRelativePath; // written for readers of the file; never read back
    c.optional("publishedRelativePath", publishedRelativePath);
    std::optional<UrlText> sourceURL;
    c.optional("sourceURL", sourceURL);
    if (sourceURL)
        asset.sourceURL = sourceURL->url;
    c.optional("originalFileName", asset.originalFileName);
    c.required("type", asset.type);
    c.optional("mimeType", asset.mimeType);
    c.optional("gcsUri", asset.gcsUri);
    c.optional("assetVarName", asset.assetVarName);
    c.optional("importedAt", asset.importedAt);
    c.optional("importMethod", asset.importMethod);
    c.optional("fileSize", asset.fileSize);
    c.optionalOr("duration", asset.duration, 0.0);
    c.optional("containsFace", asset.containsFace);
    c.optional("metadata", asset.metadata);
    std::optional<QString> humanReadableFileName;
    c.optional("humanReadableFileName", humanReadableFileName);
    // The fallback needs fileURL, which is read earlier. It applies to an absent name only; a name
    // stored as empty stays empty.
    asset.humanReadableFileName =
        humanReadableFileName ? *humanReadableFileName : QFileInfo(asset.filePath()).fileName();
    c.optional("intrinsicWidth", asset.intrinsicWidth);
    c.optional("intrinsicHeight", asset.intrinsicHeight);
    c.optional("hasAudioTrack", asset.hasAudioTrack);
    c.optional("workspaceContentMD5", asset.workspaceContentMD5);
    c.optional("workspaceQuickHash", asset.workspaceQuickHash);
    // Needs the URL, type and gcsUri read above. Preprocessing is passed as unknown because the
    // JSON does not carry it, so the asset starts as not preprocessed.
    asset.runtimeCheckpointState =
        AssetModel::RuntimeCheckpointState::initial(asset.fileURL, asset.type, asset.gcsUri, std::nullopt);
    c.optional("captionOverlay", asset.captionOverlay);
    out = std::move(asset);
}

} // namespace quorvel::coding
