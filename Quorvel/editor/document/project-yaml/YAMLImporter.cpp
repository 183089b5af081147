/*
 * Turns decoded project steps into timeline segments and works out which asset a media step refers
 * to. A converter begins with newSegment, takes its timing from the media (video, audio) or from
 * the timeline (image, sticker, text, caption), fills in the fields of its kind and ends with
 * finished; a subtitle gets fixed timing. Media converters hand their resource to resolveAssetKey,
 * which follows variables and identifiers itself and leaves paths to findAssetUUID. A resource
 * without a match is no error: the segment is made with no asset key. No state is kept between
 * calls.
 */
#include "Quorvel/editor/document/project-yaml/YAMLImporter.h"

#include "Quorvel/editor/document/project-yaml/FieldCapabilities.h"
#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quorvel::YAMLImporter {

namespace {

constexpr double defaultTimelineLength = 3;
// In the document's vertical direction, like a transform_y read from a step: transform() negates
// it, so text without a position lands at -0.8 in the model.
constexpr double defaultTextOffsetY = 0.8;

// Text that is missing and text that does not parse are treated alike: both give a fresh
// identifier. Anything that names the segment by the unreadable text will therefore not find it.
// convertRenderGroups uses the same rule for its groups.
QUuid segmentID(const std::optional<QString> &text)
{
    if (text) {
        if (const auto id = parseUuid(*text))
            return *id;
    }
    return newIdentifier();
}

QString trackName(const std::optional<QString> &given, AssetModelType type)
{
    return given.value_or(YAMLImportLogic::defaultTrackName(type));
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

// Source timing: start and end in the media, duration on the timeline. A speed of 0 without a
// duration would divide by zero; the duration is then 0 (the validator reports the speed).
void applySourceTiming(SegmentModel &segment, std::optional<double> start, std::optional<double> end,
                       std::optional<double> duration, std::optional<double> speed, std::optional<double> targetStart)
{
    const double s = start.value_or(0);
    const double v = speed.value_or(1);
    // Without an end, the end follows from the timeline duration scaled by the speed: start 2,
    // duration 3 and speed 2 use media up to 2 + 2 * 3 = 8. With neither end nor duration it
    // equals the start.
    const double e = end ? *end : s + v * duration.value_or(0);
    segment.sourceStart = s;
    segment.speed = v;
    // The reverse of the line for the end: start 2, end 8 and speed 2 last (8 - 2) / 2 = 3 on the
    // timeline. A declared duration is taken as it stands, even beside a declared end.
    segment.duration = duration ? *duration : finiteOrZero((e - s) / v);
    segment.targetStart = targetStart.value_or(0);
    segment.sourceEnd = s < e ? std::optional<double>(e) : std::nullopt;
}

// Timeline timing: placed at target_start, else start; 3 s without duration and end.
void applyTimelineTiming(SegmentModel &segment, std::optional<double> start, std::optional<double> end,
                         std::optional<double> duration, std::optional<double> targetStart)
{
    // Start has two roles here: it is the place on the timeline when target_start is missing, and
    // otherwise it serves just to measure the length against the end. Start 2, end 5 and
    // target_start 10 give a segment at 10 that lasts 5 - 2 = 3.
    segment.targetStart = targetStart ? *targetStart : start.value_or(0);
    segment.duration = duration ? *duration
                                : end.value_or(segment.targetStart + defaultTimelineLength) - start.value_or(segment.targetStart);
    segment.sourceStart = 0;
    segment.speed = 1;
    segment.sourceEnd.reset();
}

// The vertical offset changes sign because the document and the model count it in opposite
// directions. The default is negated along with a given value, so callers pass it in the
// document's direction. Missing scales and alpha become 1, a missing rotation and x become 0.
SegmentTransformModel transform(std::optional<double> x, std::optional<double> y, double defaultY,
                                std::optional<double> scaleX, std::optional<double> scaleY, std::optional<double> rotation,
                                std::optional<double> alpha)
{
    return {x.value_or(0), -y.value_or(defaultY), scaleX.value_or(1), scaleY.value_or(1), rotation.value_or(0), alpha.value_or(1)};
}

std::optional<SegmentCropRect> rect(const std::optional<CropRectDecodable> &given)
{
    // All four edges are needed: a rectangle with one missing is treated as not given, since no
    // default would say which part was meant.
    if (!given || !given->xMin || !given->yMin || !given->xMax || !given->yMax)
        return std::nullopt;
    return SegmentCropRect{*given->xMin, *given->yMin, *given->xMax, *given->yMax}.clamped(0.01);
}

std::optional<SegmentTransitionModel> transition(const std::optional<QString> &name, std::optional<double> duration)
{
    if (!name)
        return std::nullopt;
    return SegmentTransitionModel{*name, duration.value_or(0.5)};
}

std::optional<ZoomVelocity> zoomVelocity(const std::optional<QString> &text)
{
    return text ? fromRaw<ZoomVelocity>(*text) : std::nullopt;
}

// Raises a level below 1 to 1, so 0.5 becomes 1 and 2.5 stays. A missing level stays missing
// instead of turning into 1, which keeps "not set" apart from a set level.
std::optional<double> atLeastOne(std::optional<double> level)
{
    return level ? std::optional<double>(std::max(*level, 1.0)) : std::nullopt;
}

// Gives the fields that every kind needs: identity, kind and track. The track name depends on the
// kind when the step gives none, so the same kind goes into both.
SegmentModel newSegment(AssetModelType type, const std::optional<QString> &id, const std::optional<QString> &track)
{
    SegmentModel segment;
    segment.id = segmentID(id);
    segment.type = type;
    segment.trackName = trackName(track, type);
    return segment;
}

// The last call of each converter, after its fields are set. The audit looks at the segment that
// make returned, not at the one passed in, so it sees what the caller will get.
SegmentModel finished(SegmentModel segment)
{
    SegmentModel made = SegmentModel::make(std::move(segment));
    FieldUsage::auditSegment(made);
    return made;
}

using YAMLImportLogic::debugLog;

// Placement, flips, transition, opacity fades and crop of the visual media kinds.
template <class Step>
void applyVisualFields(SegmentModel &segment, const Step &step)
{
    segment.transform = transform(step.transformX, step.transformY, 0, step.scaleX, step.scaleY, step.rotation, step.alpha);
    segment.flipHorizontal = step.flipHorizontal.value_or(false);
    segment.flipVertical = step.flipVertical.value_or(false);
    if constexpr (requires { step.transition; })
        segment.transition = transition(step.transition, step.transitionDuration);
    segment.opacityFadeIn = step.opacityFadeIn;
    segment.opacityFadeOut = step.opacityFadeOut;
    segment.opacityFadeCurve = step.opacityFadeCurve;
    segment.cropRect = rect(step.crop);
}

// The text fields shared by add_text and add_caption.
template <class Step>
void applyTextFields(SegmentModel &segment, const Step &step)
{
    segment.text = step.text;
    segment.fontName = step.fontName;
    segment.fontSize = step.fontSize.value_or(54);
    segment.fontColorHex = step.fontColor.value_or(QStringLiteral("#FFFFFF"));
    segment.fontAlpha = step.fontAlpha;
    segment.backgroundColorHex = step.backgroundColor;
    segment.backgroundAlpha = step.backgroundAlpha;
    segment.borderColorHex = step.borderColor;
    segment.borderAlpha = step.borderAlpha;
    segment.borderWidth = step.borderWidth;
    segment.glowColorHex = step.glowColor;
    segment.glowAlpha = step.glowAlpha;
    segment.glowRadius = step.glowRadius;
    segment.boxHeight = step.boxHeight;
    segment.boxWidth = step.boxWidth;
    segment.backgroundBoxPadScale = step.backgroundBoxPadScale;
    segment.opacityFadeIn = step.opacityFadeIn;
    segment.opacityFadeOut = step.opacityFadeOut;
    segment.opacityFadeCurve = step.opacityFadeCurve;
}

QString kindName(AssetModelType kind)
{
    switch (kind) {
    case AssetModelType::video: return QStringLiteral("convertVideoStep");
    case AssetModelType::audio: return QStringLiteral("convertAudioStep");
    case AssetModelType::image: return QStringLiteral("convertImageStep");
    default: return QStringLiteral("convertStickerStep");
    }
}

} // namespace

// Takes its timing from the media, so start and end are positions in the source and target_start
// is the place on the timeline. Missing filters, retouch and visual effects become empty lists,
// while missing zoom levels and rectangles stay unset.
SegmentModel convertVideoStep(const AddVideoStep &step, const AssetLookup &assets)
{
    SegmentModel segment = newSegment(AssetModelType::video, step.segmentId, step.trackName);
    applySourceTiming(segment, step.start, step.end, step.duration, step.speed, step.targetStart);
    applyVisualFields(segment, step);
    segment.assetKey = resolveAssetKey(step.resource, AssetModelType::video, assets);
    segment.layoutPreset = step.layoutPreset;
    segment.fitMode = step.fitMode;
    segment.zoomDuration = step.zoomDuration;
    segment.zoomLevelStart = atLeastOne(step.zoomLevelStart);
    segment.zoomLevelEnd = atLeastOne(step.zoomLevelEnd);
    segment.zoomVelocity = zoomVelocity(step.zoomVelocity);
    segment.zoomRectStart = rect(step.zoomRectStart);
    segment.zoomRectEnd = rect(step.zoomRectEnd);
    segment.filters = step.filters.value_or(QList<VideoFilterModel>{});
    segment.beautyFilters = step.retouch.value_or(QList<BeautyFilterModel>{});
    segment.clipEffects = step.visualEffects.value_or(QList<ClipEffectModel>{});
    segment.volume = step.volume;
    segment.audioFadeIn = step.audioFadeIn;
    segment.audioFadeOut = step.audioFadeOut;
    segment.audioFadeCurve = step.audioFadeCurve;
    segment.chromaKeyConfig = step.chromaKey;
    segment.audioRole = step.audioRole;
    return finished(std::move(segment));
}

SegmentModel convertAudioStep(const AddAudioStep &step, const AssetLookup &assets)
{
    SegmentModel segment = newSegment(AssetModelType::audio, step.segmentId, step.trackName);
    applySourceTiming(segment, step.start, step.end, step.duration, step.speed, step.targetStart);
    segment.assetKey = resolveAssetKey(step.resource, AssetModelType::audio, assets);
    segment.volume = step.volume;
    segment.audioFadeIn = step.audioFadeIn;
    segment.audioFadeOut = step.audioFadeOut;
    segment.audioFadeCurve = step.audioFadeCurve;
    return finished(std::move(segment));
}

// Start and end are read as timeline times here, unlike in convertVideoStep and convertAudioStep,
// since a still picture has no position to start from. The same two numbers in a video step would
// cut the media instead.
SegmentModel convertImageStep(const AddImageStep &step, const AssetLookup &assets)
{
    SegmentModel segment = newSegment(AssetModelType::image, step.segmentId, step.trackName);
    applyTimelineTiming(segment, step.start, step.end, step.duration, step.targetStart);
    applyVisualFields(segment, step);
    segment.assetKey = resolveAssetKey(step.resource, AssetModelType::image, assets);
    segment.beautyFilters = step.retouch.value_or(QList<BeautyFilterModel>{});
    segment.clipEffects = step.visualEffects.value_or(QList<ClipEffectModel>{});
    segment.chromaKeyConfig = step.chromaKey;
    return finished(std::move(segment));
}

SegmentModel convertStickerStep(const AddStickerStep &step, const AssetLookup &assets)
{
    SegmentModel segment = newSegment(AssetModelType::sticker, step.segmentId, step.trackName);
    applyTimelineTiming(segment, step.start, step.end, step.duration, step.targetStart);
    applyVisualFields(segment, step);
    segment.assetKey = resolveAssetKey(step.resource, AssetModelType::sticker, assets);
    return finished(std::move(segment));
}

SegmentModel convertTextStep(const AddTextStep &step, const DraftDocument &)
{
    validateBackgroundBoxPadScale(step.backgroundBoxPadScale, step.boxHeight, step.boxWidth, QStringLiteral("add_text"));
    SegmentModel segment = newSegment(AssetModelType::text, step.segmentId, step.trackName);
    applyTimelineTiming(segment, step.start, step.end, step.duration, step.targetStart);
    segment.transform = transform(step.transformX, step.transformY, defaultTextOffsetY, 1, 1, 0, step.alpha);
    applyTextFields(segment, step);
    // Lower-cased before the lookup, so LEFT and left are read alike. Without an alignment in the
    // step, the segment keeps the value it was created with.
    if (step.textAlignment)
        segment.textAlignment = fromRaw<SegmentTextAlignment>(step.textAlignment->toLower());
    return finished(std::move(segment));
}

SegmentModel convertSubtitleStep(const AddSubtitleStep &step, const DraftDocument &)
{
    SegmentModel segment = newSegment(AssetModelType::subtitle, step.segmentId, step.trackName);
    segment.targetStart = 0;
    segment.duration = defaultTimelineLength;
    segment.sourceStart = 0;
    segment.speed = 1;
    segment.transform = transform(step.transformX, step.transformY, defaultTextOffsetY, 1, 1, 0, step.alpha);
    return finished(std::move(segment));
}

SegmentModel convertCaptionStep(const AddCaptionStep &step, const DraftDocument &, const QList<AssetModel> &)
{
    validateBackgroundBoxPadScale(step.backgroundBoxPadScale, step.boxHeight, step.boxWidth, QStringLiteral("add_caption"));
    SegmentModel segment = newSegment(AssetModelType::caption, step.segmentId, step.trackName);
    applyTimelineTiming(segment, step.start, step.end, step.duration, step.targetStart);
    segment.transform = transform(step.transformX, step.transformY, defaultTextOffsetY, 1, 1, 0, step.alpha);
    applyTextFields(segment, step);
    // Parsed directly and not through segmentID: a fresh identifier would tie the caption to a
    // segment that does not exist. Text that does not parse leaves the caption unanchored.
    segment.anchoredToSegmentID = step.anchoredToSegmentID ? parseUuid(*step.anchoredToSegmentID) : std::nullopt;

    const QList<CaptionWordModel> words = step.words.value_or(QList<CaptionWordModel>{});
    QList<CaptionRenderGroupModel> groups;
    // Groups point at words by index, so without words the declared groups are ignored. When there
    // are words but no declared group survives the conversion, groups are derived from the words,
    // so a caption with words does not depend on the document declaring them.
    if (!words.isEmpty()) {
        if (step.renderGroups)
            groups = convertRenderGroups(*step.renderGroups, words.size());
        if (groups.isEmpty())
            groups = CaptionRenderGroupModel::defaultGroups(words);
    }
    QList<CaptionEffectPreset> effects;
    for (const CaptionEffectPreset &effect : step.effects.value_or(QList<CaptionEffectPreset>{})) {
        if (!effect.preset.isEmpty())
            effects.append(effect);
    }
    // Three cases are kept apart: no provider in the step gives unknown, a recognised one gives
    // itself, and a name that is not recognised gives imported.
    CaptionTranscriptionModelProvider provider = CaptionTranscriptionModelProvider::unknown;
    if (step.transcriptionProvider)
        provider = fromRaw<CaptionTranscriptionModelProvider>(*step.transcriptionProvider).value_or(CaptionTranscriptionModelProvider::imported);
    // A caption with nothing but text gets no transcript at all. Effects count here after the
    // empty presets were removed, so a step whose effects all lack a preset does not gain a
    // transcript through them.
    const bool hasTranscript = !groups.isEmpty() || !words.isEmpty() || !effects.isEmpty() || step.languageCode
                               || step.languageProbability || step.transcriptionProvider || step.transcriptionID;
    if (hasTranscript) {
        CaptionTranscriptModel transcript;
        transcript.provider = provider;
        transcript.languageCode = step.languageCode;
        transcript.languageProbability = step.languageProbability;
        transcript.transcriptionID = step.transcriptionID;
        transcript.apiText = step.text;
        transcript.words = words;
        transcript.renderGroups = sanitizeCaptionRenderGroups(groups, words.size());
        transcript.effects = effects;
        segment.caption = transcript;
    }
    return finished(std::move(segment));
}

void validateBackgroundBoxPadScale(std::optional<double> padScale, std::optional<double> boxHeight,
                                   std::optional<double> boxWidth, const QString &stepKind)
{
    if (!padScale)
        return;
    if (boxHeight || boxWidth)
        throw ImportError::invalidStructure(stepKind + QStringLiteral(" cannot set background_box_pad_scale with box_height or box_width"));
    // Written as the negation of being inside the range so that NaN is refused too: NaN fails both
    // comparisons, whereas a test for below 1 or above 2 would let it pass.
    if (!(*padScale >= 1.0 && *padScale <= 2.0))
        throw ImportError::invalidStructure(QStringLiteral("background_box_pad_scale must be between 1.0 and 2.0 for ") + stepKind);
}

QList<CaptionRenderGroupModel> convertRenderGroups(const QList<CaptionRenderGroupModelDecodable> &declared, qint64 wordCount)
{
    QList<CaptionRenderGroupModel> groups;
    for (const CaptionRenderGroupModelDecodable &entry : declared) {
        CaptionRenderGroupModel group;
        group.id = segmentID(entry.id);
        group.alignment = entry.alignment ? fromRaw<CaptionRenderGroupAlignment>(*entry.alignment).value_or(CaptionRenderGroupAlignment::center)
                                          : CaptionRenderGroupAlignment::center;
        // With 5 words, a group from -2 to 9 becomes 0 to 4, one from 3 to 1 becomes 3 to 3, and
        // one starting at 5 is dropped because no such word exists. Both indexes are inclusive.
        // With no words the result is empty.
        const qint64 start = std::max<qint64>(entry.startWordIndex, 0);
        const qint64 end = std::max(entry.endWordIndex, start);
        if (wordCount > 0 && start < wordCount) {
            group.startWordIndex = start;
            group.endWordIndex = std::max(std::min(end, wordCount - 1), start);
            groups.append(group);
        }
    }
    return groups;
}

// ---- Asset matching ----------------------------------------------------------------------------

QString normalizeAssetReference(const QString &reference)
{
    const QString trimmed = reference.trimmed();
    if (trimmed.startsWith(QLatin1String("file://"))) {
        // An address whose path is /tmp/a%20b/../c.mp4 is decoded and cleaned to /tmp/c.mp4. One
        // that strict parsing rejects is returned as trimmed text. Percent signs in a plain path
        // are left alone, since they may belong to the file's name.
        const QUrl url(trimmed, QUrl::StrictMode);
        // The address's path, whatever host it names ("localhost" included): the host is no
        // folder of the path.
        if (url.isValid() && url.isLocalFile())
            return QDir::cleanPath(url.path(QUrl::FullyDecoded));
    }
    return trimmed;
}

QString workspaceYAMLPath(const AssetModel &asset)
{
    const QString path = asset.fileURL.toLocalFile();
    if (asset.isExternalPathReference)
        return path;
    if (const auto relative = WorkspaceAssetIdentity::assetRelativePath(path))
        return QStringLiteral("assets/") + *relative;
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = asset.originalFileName && !asset.originalFileName->isEmpty() ? *asset.originalFileName : asset.humanReadableFileName;
    return QStringLiteral("assets/%1/%2").arg(AssetModelTypes::workspaceFolderName(asset.type), name);
}

std::optional<QUuid> findAssetUUID(const QString &reference, const AssetLookup &assets)
{
    const QString normalized = normalizeAssetReference(reference);
    debugLog(QStringLiteral("[YAMLImporter.findAssetUUID] 🔍 Searching for asset with path: '%1' (raw: '%2')").arg(normalized, reference));
    if (YAMLImportLogic::isDebugLoggingEnabled()) {
        debugLog(QStringLiteral("[YAMLImporter.findAssetUUID]    Available assets count: %1").arg(assets.assetCount()));
        if (assets.assetCount() > 0) {
            QStringList keys;
            for (const AssetModel &asset : assets.assets())
                keys.append(u'"' + uuidText(asset.assetKey) + u'"');
            debugLog(QStringLiteral("[YAMLImporter.findAssetUUID]    Available assetKeys: [") + keys.join(QStringLiteral(", ")) + u']');
        }
    }
    const auto matched = [&](const char *how, const AssetModel *asset) -> std::optional<QUuid> {
        if (!asset)
            return std::nullopt;
        debugLog(QStringLiteral("[YAMLImporter.findAssetUUID] ✅ Matched by %1 '%2' to asset with assetKey '%3'")
                     .arg(QLatin1String(how), normalized, uuidText(asset->assetKey)));
        return asset->assetKey;
    };
    // From the strictest match to the loosest, stopping at the first hit, so an exact match wins
    // over one that ignores case or compares just the end of the path. The looser attempts apply
    // to references under assets/; another path matches exactly or not at all.
    std::optional<QUuid> found = matched("absolute path", assets.withFilePath(normalized));
    if (!found && normalized.startsWith(QLatin1String("assets/"))) {
        found = matched("workspace YAML path", assets.withYAMLPath(normalized));
        if (!found)
            found = matched("case-insensitive YAML path", assets.withLowerCaseYAMLPath(normalized.toLower()));
        if (!found)
            found = matched("workspace path suffix", assets.withWorkspacePathEnding(normalized));
    }
    if (found)
        return found;
    LogSink::info(QStringLiteral("YAMLImporter"),
                          QStringLiteral("[YAMLImporter] ⚠️ No asset match for reference '%1' (normalized: '%2'). Segment will have nil assetKey.")
                              .arg(reference, normalized));
    debugLog(QStringLiteral("[YAMLImporter.findAssetUUID] ❌ No match found for '%1'").arg(normalized));
    return std::nullopt;
}

std::optional<QString> assetVariableReference(const std::optional<QUuid> &assetKey, const QHash<QUuid, QString> &names)
{
    if (!assetKey || !names.contains(*assetKey))
        return std::nullopt;
    return QStringLiteral("$assets.") + names.value(*assetKey);
}

std::optional<QUuid> resolveAssetKey(const QString &resource, AssetModelType kind, const AssetLookup &assets)
{
    const QString prefix = QStringLiteral("[YAMLImporter.%1]").arg(kindName(kind));
    QString resolved = resource;
    if (resource.startsWith(QLatin1String("$assets."))) {
        // The prefix is eight characters long, so mid(8) leaves the variable's name. A name that
        // was not declared keeps the whole text, which then goes through the same steps as a path.
        const auto declared = assets.declaredPaths().constFind(resource.mid(8));
        if (declared != assets.declaredPaths().constEnd())
            resolved = *declared;
    }
    if (kind == AssetModelType::video || kind == AssetModelType::sticker)
        debugLog(QStringLiteral("%1 Resolved resource '%2' to '%3'").arg(prefix, resource, resolved));
    // An identifier is final: when the lookup has no such asset, the search ends here without
    // trying the text as a path.
    if (const auto key = parseUuid(resolved)) {
        if (const AssetModel *asset = assets.withKey(*key)) {
            debugLog(QStringLiteral("%1 ✅ Resolved UUID '%2' to asset with path: %3").arg(prefix, resolved, asset->fileURL.toLocalFile()));
            return asset->assetKey;
        }
        debugLog(QStringLiteral("%1 ⚠️ UUID '%2' not found in assets array").arg(prefix, resolved));
        return std::nullopt;
    }
    // The map is asked by file name alone, and its path replaces the resolved one entirely: with
    // clip.mp4 mapped to assets/video/clip.mp4, the resource media/clip.mp4 is looked up as
    // assets/video/clip.mp4. A file name the map lacks leaves the resolved path as it was.
    const QString fileName = QFileInfo(resolved).fileName();
    const QString reference = assets.assetPathsByFileName().value(fileName, resolved);
    const auto found = findAssetUUID(reference, assets);
    if (!found) {
        debugLog(kind == AssetModelType::sticker
                     ? QStringLiteral("[YAMLImporter.convertStickerStep] ⚠️ Missing ingested asset for sticker step: %1. Segment will reference no asset UUID.").arg(reference)
                     : QStringLiteral("[YAMLImporter] ⚠️ Missing ingested asset for %1 step: %2. Segment will reference no asset UUID.")
                           .arg(toRaw(kind), reference));
    }
    return found;
}

} // namespace quorvel::YAMLImporter
