/*
 * Works out what an asset record doesn't store: where its file sits in a workspace, which video
 * representations exist, how far the pipeline has come, and how the record maps to JSON. The const
 * getters derive their answers from the fields and, where needed, the disk, without caching them.
 * The methods returning changed copies mostly share one route: set the fields, settle the
 * preprocessing flag, store representation lookups, then refresh the checkpoints. The refresh
 * comes last because it judges playability by the sizes, file URL and representations set before
 * it. Decoding ends in a freshly computed checkpoint state, since runtime fields are not coded.
 */
#include "shared/timeline-model/AssetModel.h"

#include "shared/timeline-model/UrlCoding.h"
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

// Takes what follows the last dot and lowers it, so "IMG_1.HEIC" yields "heic" and callers compare
// with lower-case literals only.
QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Both the type and the suffix must match: a sticker whose file ends in ".heic" is not treated as
// needing conversion.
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


// The checkpoint state of a derived copy before its flags are refreshed: the receiver's, with
// the preprocessing flag known for certain when it is.
AssetModel withKnownPreprocessing(AssetModel copy)
{
    // An unknown flag leaves the remembered checkpoint as it is. refreshCheckpoints() never writes
    // `preprocessed`, so a copy must get it before that call.
    if (copy.preprocessingCompleted)
        copy.runtimeCheckpointState.preprocessed = *copy.preprocessingCompleted;
    // The mark of an external reference does not pass to the copy, so workspaceRelativePath() on
    // the copy gives an "assets/" path instead of the file's own path.
    copy.isExternalPathReference = false;
    return copy;
}

// Accepts an optional sign followed by ASCII digits only: "+1920" gives 1920, while "1920.0", "
// 1920" and "-" give nothing. A number too large for 64 bits also gives nothing, so callers keep
// the value they had.
std::optional<qint64> metadataInteger(const QMap<QString, QString> &metadata, const QString &key)
{
    const auto found = metadata.constFind(key);
    if (found == metadata.constEnd())
        return std::nullopt;
    QStringView text(*found);
    QStringView digits = text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
    // The empty check is needed because all_of is true for an empty range, which would let a lone
    // sign through. The digit check is stricter than toLongLong, which tolerates surrounding
    // whitespace.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Paths are standardized before comparing, and the scheme must agree too, so a file URL never
// matches a URL of another scheme that has the same path.
bool sameFile(const QUrl &a, const QUrl &b)
{
    return Paths::standardized(urlPath(a)) == Paths::standardized(urlPath(b)) && a.scheme() == b.scheme();
}


} // namespace

// ---- Kinds --------------------------------------------------------------------------------

namespace AssetModelTypes {

namespace {

// One row of presentation data per kind. The strings are read as Latin-1, and the colour parts are
// fractions from 0 to 1, as QColor::fromRgbF expects.
struct Attributes {
    AssetModelType type;
    const char *defaultTrackID;
    const char *displayName;
    const char *symbolName;
    const char *workspaceFolder;
    float red, green, blue;
};

// Row order must equal the numeric order of the enumerators, because attributes() indexes by value
// and does not look at `type`. Swapping two rows would give both kinds each other's track, folder
// and colour without an error, and a new enumerator needs its row at the matching position.
constexpr Attributes kAttributes[] = {
    {AssetModelType::video, "main", "Video", "film", "video", 0.24f, 0.78f, 0.32f},
    {AssetModelType::audio, "audio_main", "Audio", "waveform", "audio", 0.45f, 0.36f, 0.84f},
    {AssetModelType::image, "img_main", "Image", "photo", "image", 0.90f, 0.42f, 0.64f},
    {AssetModelType::text, "text_main", "Text", "textformat", "other", 0.29f, 0.60f, 0.96f},
    {AssetModelType::subtitle, "subtitle", "Subtitle", "captions.bubble", "other", 0.23f, 0.70f, 0.78f},
    {AssetModelType::sticker, "sticker_main", "Sticker", "sparkles", "sticker", 0.96f, 0.68f, 0.29f},
    {AssetModelType::caption, "caption", "Caption", "text.bubble", "other", 0.58f, 0.80f, 0.91f},
};

const Attributes &attributes(AssetModelType type)
{
    return kAttributes[static_cast<int>(type)];
}

} // namespace

// The order is that of the table, so reordering rows would also change what callers of this list
// see.
QList<AssetModelType> allCases()
{
    QList<AssetModelType> cases;
    for (const Attributes &entry : kAttributes)
        cases.append(entry.type);
    return cases;
}

QString defaultTrackID(AssetModelType type) { return QString::fromLatin1(attributes(type).defaultTrackID); }
QString displayName(AssetModelType type) { return QString::fromLatin1(attributes(type).displayName); }
QString symbolName(AssetModelType type) { return QString::fromLatin1(attributes(type).symbolName); }
QString workspaceFolderName(AssetModelType type) { return QString::fromLatin1(attributes(type).workspaceFolder); }

QColor tint(AssetModelType type)
{
    const Attributes &entry = attributes(type);
    return QColor::fromRgbF(entry.red, entry.green, entry.blue, 1.0f);
}

} // namespace AssetModelTypes

// ---- Checkpoints --------------------------------------------------------------------------

AssetModel::RuntimeCheckpointState AssetModel::RuntimeCheckpointState::initial(
    const QUrl &fileURL, AssetModelType type, const std::optional<QString> &gcsUri,
    std::optional<bool> preprocessingCompleted)
{
    const QString path = urlPath(fileURL);
    RuntimeCheckpointState state;
    // Only HEIC and HEIF images start unconverted. A video starts as converted here without a
    // search for its representations; hasPlayableRepresentations() makes that stricter test when
    // the checkpoints are refreshed.
    state.converted = !isHeicImage(type, path);
    // A URI of nothing but whitespace counts as not uploaded, the same rule as in hasGCSURI(); the
    // two must stay in step.
    state.uploaded = gcsUri && !Text::trimmingWhitespaceAndNewlines(*gcsUri).isEmpty();
    // Unknown reads as not preprocessed. The decoder passes no value, so each record read from
    // JSON starts this way.
    state.preprocessed = preprocessingCompleted.value_or(false);
    state.finalized = WorkspaceAssetIdentity::assetRelativePath(path).has_value();
    return state;
}

// The tests run in pipeline order and the first gap wins, whatever later flags say: converted,
// preprocessed and finalized but not uploaded gives `upload`.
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

AssetModel::DerivedPipelineStage AssetModel::earliestStage(const QList<DerivedCheckpoints> &checkpoints)
{
    // Starting from `done`, the largest enumerator, std::min picks the least advanced element:
    // `preprocess`, `upload` and `done` give `upload`. This relies on the enumerators being
    // declared in pipeline order.
    DerivedPipelineStage earliest = DerivedPipelineStage::done;
    for (const DerivedCheckpoints &element : checkpoints)
        earliest = std::min(earliest, element.stage());
    return earliest;
}

// ---- Construction -------------------------------------------------------------------------

AssetModel AssetModel::make(AssetModel fields, bool keepCheckpointState)
{
    if (fields.humanReadableFileName.isEmpty())
        fields.humanReadableFileName = lastPathComponent(fields.filePath());
    // The flags are only ever raised here. One that is already set without a URL stays set, since
    // that records a search that found nothing.
    fields.runtimeVideoRepresentationWebLookupCompleted |= fields.runtimeVideoRepresentationWebFileURL.has_value();
    fields.runtimeVideoRepresentationFullResolutionLookupCompleted |=
        fields.runtimeVideoRepresentationFullResolutionFileURL.has_value();
    // merged() keeps the state it has just taken from the other record; recomputing it would lose
    // the presentation stage and the remembered preprocessing flag.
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

QString AssetModel::displayFileName() const
{
    // The name on disk wins. It is empty when the path is empty or ends in a slash; then the
    // original name is tried, and last the readable name, which may itself be empty.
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

QString AssetModel::workspaceRelativePath() const
{
    if (isExternalPathReference)
        return filePath();
    if (const auto published = publishedRelativePath())
        return QStringLiteral("assets/") + *published;
    // This is a place formed from the kind and name, with no check that a file is there: an
    // unpublished subtitle "a.srt" gives "assets/other/a.srt".
    return QStringLiteral("assets/") + AssetModelTypes::workspaceFolderName(type) + QLatin1Char('/') + displayFileName();
}

std::optional<QString> AssetModel::workspaceFolderPath() const
{
    const QStringList components = Paths::standardized(filePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The search runs from the end so that the innermost marker folder wins:
    // "/w/assets/p/assets/video/a.mp4" gives "/w/assets/p", not "/w". Splitting dropped the
    // leading slash, so it is put back; a marker directly under the root gives "/".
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

// Decides the `converted` checkpoint. Kinds other than image and video pass without a look at the
// disk; for a video the answer depends on its size and on which representations are found.
bool AssetModel::hasPlayableRepresentations() const
{
    switch (type) {
    case AssetModelType::image: return !isHeicImage(type, filePath());
    case AssetModelType::video: break;
    default: return true;
    }
    // Both sides must be known. With only one of them the size counts as unknown, and the limits
    // below do not apply.
    const bool sizeKnown = intrinsicWidth && intrinsicHeight;
    const qint64 longest = sizeKnown ? std::max(*intrinsicWidth, *intrinsicHeight) : 0;
    const bool fullResolution = fullResolutionRepresentationURL().has_value();
    // Above 2048 on the longer side a full-resolution file is required even if the web one exists:
    // 3840x2160 with only a web file is not playable, while 1920x1080 with one is.
    if (sizeKnown && longest > 2048 && !fullResolution)
        return false;
    if (webRepresentationURL())
        return true;
    // A full-resolution file without its web counterpart is an unfinished pair, so the answer is
    // no even for a small video.
    if (fullResolution)
        return false;
    // With neither representation, the original serves if it is small or its size is unknown:
    // 480x270 passes, 640x360 does not.
    return !sizeKnown || longest <= 512;
}

bool AssetModel::hasCompleteWorkspaceSummary() const
{
    const bool knownComplete = preprocessingCompleted.value_or(false);
    const auto workspace = workspaceFolderPath();
    const auto relative = publishedRelativePath();
    // Without a workspace there is no folder to inspect, so the remembered flag decides; an
    // unknown flag reads as incomplete.
    if (!workspace || !relative)
        return knownComplete;
    // Text kinds need no summary files, so being in a workspace is enough.
    if (type == AssetModelType::text || type == AssetModelType::subtitle || type == AssetModelType::caption)
        return true;
    const QDir summary(*workspace + QLatin1Char('/') + AssetWorkspacePaths::summaryDirectory(*relative));
    if (!exists(summary.filePath(QStringLiteral("summary.txt"))))
        return false;
    // A video needs its keyframe metadata in addition to the summary text; either one missing
    // means incomplete.
    if (type == AssetModelType::video && !exists(summary.filePath(QStringLiteral("keyframes/keyframe_metadata.json"))))
        return false;
    // With no fingerprint to compare, the presence of the files has to suffice.
    if (!workspaceContentMD5 || workspaceContentMD5->isEmpty())
        return true;
    // An agent may have written the sidecar: read it bounded, a regular file only.
    const auto sidecar = BoundedFile::readIfReadable(summary.filePath(QStringLiteral("source_content_md5.txt")),
                                                     64 * BoundedFile::kibibyte);
    const auto text = sidecar ? Text::strictUtf8(*sidecar) : std::nullopt;
    // The sidecar is trimmed because a text file may end in a newline; the comparison itself is
    // exact, including letter case. A sidecar that could not be read or is not valid UTF-8 counts
    // as out of date, not as current.
    return text && Text::trimmingWhitespaceAndNewlines(*text) == *workspaceContentMD5;
}

// Gives a path only for a video published in a workspace, and does not check that the folder
// exists.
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

// Searches in two passes: first the given extensions in order of preference, then any entry with
// the right base name. No representation folder means no result.
std::optional<QUrl> AssetModel::lookUpRepresentation(const QString &name, const QStringList &extensions) const
{
    const auto folder = representationFolderPath();
    if (!folder)
        return std::nullopt;
    // Lowering and removing duplicates saves repeated disk checks: "MP4", "mp4", "mov", "webm"
    // becomes "mp4", "mov", "webm". An empty extension, from a source file without a suffix, is
    // dropped so that a name ending in a bare dot is not tried.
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
    // This pass finds extensions outside the list, or in upper case on a case-sensitive disk. The
    // base name runs up to the last dot, so "web_764.mkv" matches "web_764" but "web_764.part.mp4"
    // does not.
    for (const QFileInfo &entry : entries) {
        if (entry.completeBaseName() == name)
            return QUrl::fromLocalFile(entry.absoluteFilePath());
    }
    return std::nullopt;
}

// Combines the stored URL with the lookup flag. A stored file that still exists is returned; one
// that has vanished is searched for again, even if the flag is set. The method is const, so a
// result found here is not remembered; resolvingRuntimeRepresentations() does that.
std::optional<QUrl> AssetModel::representationURL(const std::optional<QUrl> &stored, bool lookupCompleted,
                                                  const QString &name) const
{
    if (type != AssetModelType::video)
        return std::nullopt;
    if (stored && exists(urlPath(*stored)))
        return stored;
    // A finished lookup without a URL is a remembered miss, which spares the disk. A file that
    // appears later is not noticed until the flag is cleared, as reconciled() does for a different
    // file.
    if (!stored && lookupCompleted)
        return std::nullopt;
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

// Stores the outcome of each lookup not yet made, so later getters can skip the search. Misses are
// recorded too, and a lookup already marked as completed is not repeated.
AssetModel AssetModel::resolvingRuntimeRepresentations() const
{
    AssetModel copy = *this;
    if (type != AssetModelType::video)
        return copy;
    // This list and the two base names below must match those used by the getters, or the stored
    // result would differ from what a getter finds for itself.
    const QStringList extensions = {QFileInfo(filePath()).suffix(), QStringLiteral("mp4"), QStringLiteral("mov"),
                                    QStringLiteral("webm")};
    if (!copy.runtimeVideoRepresentationWebLookupCompleted) {
        copy.runtimeVideoRepresentationWebFileURL = lookUpRepresentation(QStringLiteral("web_764"), extensions);
        copy.runtimeVideoRepresentationWebLookupCompleted = true;
    }
    if (!copy.runtimeVideoRepresentationFullResolutionLookupCompleted) {
        copy.runtimeVideoRepresentationFullResolutionFileURL = lookUpRepresentation(QStringLiteral("full_res"), extensions);
        copy.runtimeVideoRepresentationFullResolutionLookupCompleted = true;
    }
    return copy;
}

AssetModel::DerivedCheckpoints AssetModel::derivedCheckpoints() const
{
    // The values are positional and all bool, so they must follow the field order converted,
    // uploaded, preprocessed, finalized; a swap would still compile. Here `preprocessed` comes
    // from the summary files in the workspace, not from the remembered flag.
    return {hasPlayableRepresentations(), hasGCSURI(), hasCompleteWorkspaceSummary(),
            publishedRelativePath().has_value()};
}

// Leaves `preprocessed` and the presentation stage alone, so callers set those themselves. Call it
// after the file URL, sizes and representations are final, because all of them feed the first
// checkpoint.
void AssetModel::refreshCheckpoints()
{
    runtimeCheckpointState.converted = hasPlayableRepresentations();
    runtimeCheckpointState.uploaded = hasGCSURI();
    runtimeCheckpointState.finalized = publishedRelativePath().has_value();
}

// ---- Derived copies -----------------------------------------------------------------------

AssetModel AssetModel::merged(const AssetModel &other) const
{
    AssetModel result = *this;
    // Only absent values are filled, so the receiver wins wherever both know something. A known
    // false is a value: `hasAudioTrack` false is not replaced by the other's true.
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
    // One finished lookup on either side is enough. If neither side holds a URL, the merged record
    // then treats the representation as absent and does not search again.
    result.runtimeVideoRepresentationWebLookupCompleted =
        runtimeVideoRepresentationWebLookupCompleted || other.runtimeVideoRepresentationWebLookupCompleted;
    result.runtimeVideoRepresentationFullResolutionLookupCompleted =
        runtimeVideoRepresentationFullResolutionLookupCompleted ||
        other.runtimeVideoRepresentationFullResolutionLookupCompleted;
    result.runtimeCheckpointState = other.runtimeCheckpointState;
    // The other's state was copied whole just before, so the merged preprocessing flag must be
    // laid over it now. After the refresh, what remains of the other's state is its presentation
    // stage and, if the flag is unknown, its `preprocessed` value.
    result = make(withKnownPreprocessing(std::move(result)), true).resolvingRuntimeRepresentations();
    result.refreshCheckpoints();
    return result;
}

QList<QUrl> AssetModel::runtimeFileURLs() const
{
    // The asset's own file is listed without checking that it exists, so the list is never empty;
    // for kinds other than video it is the only entry.
    QList<QUrl> urls{fileURL};
    if (const auto web = webRepresentationURL())
        urls.append(*web);
    if (const auto full = fullResolutionRepresentationURL())
        urls.append(*full);
    return urls;
}

QUrl AssetModel::playbackFileURL() const
{
    if (type == AssetModelType::sticker && metadata) {
        // A missing key reads as an empty string, which the next test turns into the fallback to
        // the asset's own file.
        const QString converted = metadata->value(MetadataKey::stickerConvertedPath());
        if (!converted.isEmpty() && exists(converted))
            return QUrl::fromLocalFile(converted);
    }
    return fileURL;
}

std::optional<QUrl> AssetModel::stickerAnimationFileURL() const
{
    if (type != AssetModelType::sticker)
        return std::nullopt;
    auto isAnimation = [](const QUrl &url) {
        const QString path = urlPath(url);
        const QString suffix = lowerSuffix(path);
        return (suffix == QLatin1String("gif") || suffix == QLatin1String("webp")) && exists(path);
    };
    // The asset's own file is tried before the source: a sticker whose file is a MOV converted
    // from an existing "party.gif" yields the GIF.
    if (isAnimation(fileURL))
        return fileURL;
    if (sourceURL && isAnimation(*sourceURL))
        return sourceURL;
    return std::nullopt;
}

std::optional<QString> AssetModel::workspaceAssetFileName() const
{
    if (!publishedRelativePath())
        return std::nullopt;
    const QString name = lastPathComponent(filePath());
    return name.isEmpty() ? std::nullopt : std::optional(name);
}


// Metadata overrides the fields where it has a usable entry and leaves them alone where it has
// none. The sizes go in before representations and checkpoints are worked out, since the
// playability limits depend on them.
AssetModel AssetModel::updatingRuntimeState(bool resolvingRepresentations) const
{
    AssetModel result = withKnownPreprocessing(*this);
    if (metadata) {
        if (const auto width = metadataInteger(*metadata, QStringLiteral("width")))
            result.intrinsicWidth = width;
        if (const auto height = metadataInteger(*metadata, QStringLiteral("height")))
            result.intrinsicHeight = height;
        // A key that is present always decides, and only the exact text "true" means yes: "True"
        // and "1" give false. An absent key keeps the earlier value.
        if (metadata->contains(QStringLiteral("has_audio_track")))
            result.hasAudioTrack = metadata->value(QStringLiteral("has_audio_track")) == QLatin1String("true");
        // Present but empty still overwrites; hasCompleteWorkspaceSummary() then treats the asset
        // as having no fingerprint.
        if (metadata->contains(QStringLiteral("workspace_content_md5")))
            result.workspaceContentMD5 = metadata->value(QStringLiteral("workspace_content_md5"));
        if (metadata->contains(QStringLiteral("workspace_quick_hash")))
            result.workspaceQuickHash = metadata->value(QStringLiteral("workspace_quick_hash"));
    }
    // Without this step the refresh below still searches the disk for lookups not yet made, but
    // the results are not kept in the copy.
    if (resolvingRepresentations)
        result = result.resolvingRuntimeRepresentations();
    result.refreshCheckpoints();
    return result;
}

AssetModel AssetModel::reconciled(const QUrl &newFileURL) const
{
    const bool same = sameFile(newFileURL, fileURL);
    AssetModel result = withKnownPreprocessing(*this);
    result.fileURL = newFileURL;
    // Old URLs and old misses belong to the old location, so both are cleared and the next lookup
    // searches beside the new file. The sizes, fingerprints and preprocessing flag carry over even
    // so.
    if (!same) {
        result.runtimeVideoRepresentationWebFileURL.reset();
        result.runtimeVideoRepresentationFullResolutionFileURL.reset();
        result.runtimeVideoRepresentationWebLookupCompleted = false;
        result.runtimeVideoRepresentationFullResolutionLookupCompleted = false;
    } else {
        result = result.resolvingRuntimeRepresentations();
    }
    result.refreshCheckpoints();
    return result;
}

AssetModel AssetModel::carryingRuntimeState(const AssetModel &other) const
{
    const bool same = sameFile(fileURL, other.fileURL);
    AssetModel result = *this;
    // Taken over even when the other doesn't know it, unlike in merged(), which fills only a gap.
    result.preprocessingCompleted = other.preprocessingCompleted;
    // Representations and their flags are valid only for the same file. For another one the flags
    // fall back to false, so a miss from the old place does not hide files in the new one.
    result.runtimeVideoRepresentationWebFileURL = same ? other.runtimeVideoRepresentationWebFileURL : std::nullopt;
    result.runtimeVideoRepresentationFullResolutionFileURL =
        same ? other.runtimeVideoRepresentationFullResolutionFileURL : std::nullopt;
    result.runtimeVideoRepresentationWebLookupCompleted = same && other.runtimeVideoRepresentationWebLookupCompleted;
    result.runtimeVideoRepresentationFullResolutionLookupCompleted =
        same && other.runtimeVideoRepresentationFullResolutionLookupCompleted;
    result.runtimeCheckpointState = other.runtimeCheckpointState;
    if (same)
        result = result.resolvingRuntimeRepresentations();
    result.refreshCheckpoints();
    return result;
}

// Of the given checkpoints only `preprocessed` is taken; the other three are recomputed from the
// record and the disk. Passing `uploaded` as true for an asset without a URI therefore leaves it
// false. An absent presentation stage clears the earlier one.
AssetModel AssetModel::applyingCheckpoints(const DerivedCheckpoints &checkpoints,
                                           std::optional<RuntimePresentationStage> presentationStage) const
{
    AssetModel result = *this;
    result.preprocessingCompleted = checkpoints.preprocessed;
    result.runtimeCheckpointState.preprocessed = checkpoints.preprocessed;
    result.runtimeCheckpointState.presentationStage = presentationStage;
    result = result.resolvingRuntimeRepresentations();
    result.refreshCheckpoints();
    return result;
}

// Copies a fixed list of fields into a new record, so a field added to the type is dropped here
// until it is listed. The cloud URI, representations and readable name are left out; make() then
// names the asset after its file and computes a new checkpoint state, with `preprocessed`
// following the flag that is kept.
AssetModel AssetModel::clearingCloudAndRuntimeState() const
{
    AssetModel fields;
    fields.assetKey = assetKey;
    fields.fileURL = fileURL;
    fields.type = type;
    fields.sourceURL = sourceURL;
    fields.duration = duration;
    fields.mimeType = mimeType;
    fields.importedAt = importedAt;
    fields.importMethod = importMethod;
    fields.fileSize = fileSize;
    fields.metadata = metadata;
    fields.assetVarName = assetVarName;
    fields.isInternal = isInternal;
    fields.intrinsicWidth = intrinsicWidth;
    fields.intrinsicHeight = intrinsicHeight;
    fields.hasAudioTrack = hasAudioTrack;
    fields.workspaceContentMD5 = workspaceContentMD5;
    fields.workspaceQuickHash = workspaceQuickHash;
    fields.preprocessingCompleted = preprocessingCompleted;
    fields.captionOverlay = captionOverlay;
    return make(std::move(fields));
}

// Needed beside operator==, which compares the key alone and so cannot show that an asset has
// changed. The checkpoint state includes the presentation stage, so a change of stage alone makes
// the result false.
bool AssetModel::hasSameContent(const AssetModel &other) const
{
    return assetKey == other.assetKey && publishedRelativePath() == other.publishedRelativePath() &&
           fileURL == other.fileURL && gcsUri == other.gcsUri && mimeType == other.mimeType &&
           humanReadableFileName == other.humanReadableFileName && containsFace == other.containsFace &&
           metadata == other.metadata && assetVarName == other.assetVarName &&
           preprocessingCompleted == other.preprocessingCompleted &&
           runtimeCheckpointState == other.runtimeCheckpointState;
}

size_t qHash(const AssetModel &asset, size_t seed)
{
    // Must use only what operator== compares. Hashing another field could give equal assets
    // different hashes, and QSet or QHash would then fail to find them.
    return qHash(asset.assetKey, seed);
}

} // namespace quorvel

// ---- Coding ---------------------------------------------------------------------------------

namespace quorvel::coding {

// Keys in the order the record writes and reads them; reading resets the runtime state.
template <class C>
void codeAsset(C &c, AssetModel &asset)
{
    c.required("assetKey", asset.assetKey);
    UrlText fileURL{asset.fileURL};
    c.required("fileURL", fileURL);
    std::optional<UrlText> sourceURL;
    if constexpr (C::decoding) {
        // Must be set before the rest is read: the default display name and the checkpoint state
        // further down are both derived from this URL.
        asset.fileURL = fileURL.url;
        c.optionalOr("isInternal", asset.isInternal, false);
        std::optional<QString> publishedRelativePath; // written for readers of the file; never read back
        c.optional("publishedRelativePath", publishedRelativePath);
        c.optional("sourceURL", sourceURL);
        asset.sourceURL = sourceURL ? std::optional(sourceURL->url) : std::nullopt;
    } else {
        // Written only when true; the reading branch supplies false for an absent key, so the two
        // sides agree.
        if (asset.isInternal)
            c.required("isInternal", true);
        c.optional("publishedRelativePath", asset.publishedRelativePath());
        if (asset.sourceURL)
            sourceURL = UrlText{*asset.sourceURL};
        c.optional("sourceURL", sourceURL);
    }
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
    if constexpr (C::decoding) {
        std::optional<QString> humanReadableFileName;
        c.optional("humanReadableFileName", humanReadableFileName);
        // Only an absent name falls back to the file name; unlike in make(), an empty one that is
        // present stays empty.
        asset.humanReadableFileName =
            humanReadableFileName ? *humanReadableFileName : QFileInfo(asset.filePath()).fileName();
    } else {
        c.required("humanReadableFileName", asset.humanReadableFileName);
    }
    c.optional("intrinsicWidth", asset.intrinsicWidth);
    c.optional("intrinsicHeight", asset.intrinsicHeight);
    c.optional("hasAudioTrack", asset.hasAudioTrack);
    c.optional("workspaceContentMD5", asset.workspaceContentMD5);
    c.optional("workspaceQuickHash", asset.workspaceQuickHash);
    if constexpr (C::decoding) {
        // Must follow the reading of the URL, type and cloud URI, which it takes as input; run
        // earlier it would see their defaults.
        asset.runtimeCheckpointState =
            AssetModel::RuntimeCheckpointState::initial(asset.fileURL, asset.type, asset.gcsUri, std::nullopt);
    }
    c.optional("captionOverlay", asset.captionOverlay);
}

nlohmann::json Codec<AssetModel>::encode(const AssetModel &asset, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    // For this cast to hold, any assignment to `asset` in codeAsset() has to stay inside a
    // decoding branch, because the caller's object may really be const.
    codeAsset(c, const_cast<AssetModel &>(asset)); // the encoder only reads
    return object;
}

void Codec<AssetModel>::decode(const nlohmann::json &value, AssetModel &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    // Reading fills a fresh record, so runtime fields start at their defaults instead of keeping
    // what `out` held. `out` is assigned only at the end, so an exception on the way leaves it
    // unchanged.
    AssetModel asset;
    codeAsset(c, asset);
    out = std::move(asset);
}

} // namespace quorvel::coding
