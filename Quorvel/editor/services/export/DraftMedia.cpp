/*
 * Turns a draft's media references into files on disk and checks the segments made from them
 * before an export draws anything. `DraftMedia::resolve` comes first: it copies the draft,
 * rewrites the media steps' resources to paths, and fills the asset and missing lists that the
 * other functions read. `segments` then builds segments over those assets, and the checks pair
 * segment i with step i to name the step at fault. The `refuse…` functions throw, while
 * `transitionOnlyFramesDraw` and `rangesPastMediaEnd` hand their findings back for the caller to
 * decide.
 */
#include "Quorvel/editor/services/export/DraftMedia.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/DraftAssetPath.h"
#include "shared/timeline-model/OpacityFade.h"
#include "shared/timeline-model/StickerMovieTime.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// `resource` points into the step it was taken from, so writing through it edits the document in
// place. It holds only while that step stays where it is and keeps the same variant alternative.
struct MediaStepRef {
    QString *resource;
    AssetModelType kind;
};

std::optional<MediaStepRef> mediaStepOf(DraftStepType &step)
{
    if (auto *video = std::get_if<AddVideoStep>(&step))
        return MediaStepRef{&video->resource, AssetModelType::video};
    if (auto *audio = std::get_if<AddAudioStep>(&step))
        return MediaStepRef{&audio->resource, AssetModelType::audio};
    if (auto *image = std::get_if<AddImageStep>(&step))
        return MediaStepRef{&image->resource, AssetModelType::image};
    if (auto *sticker = std::get_if<AddStickerStep>(&step))
        return MediaStepRef{&sticker->resource, AssetModelType::sticker};
    return std::nullopt;
}

bool isRemote(const QString &resource)
{
    return resource.startsWith(QLatin1String("http://")) || resource.startsWith(QLatin1String("https://"));
}

// The path a resource names, before looking at the disk; none for an asset key or a web address.
std::optional<QString> namedPath(const QString &resource, const QHash<QString, QString> &declared,
                                 const std::optional<QString> &folder)
{
    QString raw = resource.trimmed();
    if (raw.startsWith(QLatin1String("$assets."))) {
        // "$assets." is 8 characters long, so "$assets.logo" looks up "logo". The lookup happens
        // once: a declared value that itself starts with "$assets." is not followed further.
        const auto found = declared.constFind(raw.mid(8));
        if (found == declared.cend())
            return std::nullopt;
        raw = found->trimmed();
    }
    // Tested after the substitution, so a declared name that stands for a UUID or a web address
    // gives no path either.
    if (raw.isEmpty() || isRemote(raw) || !QUuid::fromString(raw).isNull())
        return std::nullopt;
    if (raw.startsWith(QLatin1String("file://")))
        raw = QUrl(raw).toLocalFile();
    return resolveDraftAssetPath(raw, folder);
}

// Each call makes a new key, so `resolve` calls it once per distinct path; two assets for one file
// would otherwise carry different keys.
AssetModel assetAt(const QString &path, AssetModelType kind)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.type = kind;
    asset.importedAt = QDateTime::currentDateTimeUtc();
    asset.importMethod = AssetModel::ImportMethod::yamlImport;
    return asset;
}

} // namespace

DraftMedia DraftMedia::resolve(const DraftDocument &source, const std::optional<QString> &workingDirectory)
{
    DraftMedia media;
    media.document = source;
    // Taken from the untouched source, because the loop at the end of this function rewrites the
    // copy's declarations.
    const QHash<QString, QString> declared = source.assetPathsByName();

    // Keyed by resolved path: two steps that reach one file, one by "$assets." name and one by
    // relative path, share a single asset, whose type is that of the earlier step.
    QHash<QString, qsizetype> assetByPath;
    for (qsizetype i = 0; i < media.document.steps.size(); ++i) {
        DraftStepType &step = media.document.steps[i];
        const auto ref = mediaStepOf(step);
        if (!ref)
            continue;
        const QString written = ref->resource->trimmed();
        std::optional<QString> path = namedPath(written, declared, workingDirectory);
        if (!path) {
            // A "$assets." name that gives no path is recorded as written, since there is no
            // resolved path to show.
            if (written.startsWith(QLatin1String("$assets.")))
                media.missing.append({i, draftStepKey(step), written});
            continue; // an asset key or a web address: not a file of this draft
        }
        // A file that is not there is missing, even when another file of the draft has its
        // name: camera cards name every clip alike, so that file is always another clip.
        if (!QFileInfo(*path).isFile()) {
            // The step's resource keeps its written text here and no asset is added; only a file
            // that was found replaces the resource.
            media.missing.append({i, draftStepKey(step), *path});
            continue;
        }
        *ref->resource = *path;
        if (!assetByPath.contains(*path)) {
            assetByPath.insert(*path, media.assets.size());
            media.assets.append(assetAt(*path, ref->kind));
            // A movie sticker loops over its movie's length in every route, which the draft does
            // not write: without it the frame export would play it once.
            if (ref->kind == AssetModelType::sticker && isStickerMovieFile(*path))
                media.assets.last().duration = ExportMediaProbe::playingLength(*path).value_or(0);
        }
    }
    // Passing no declared names leaves a value that begins with "$assets." to be handled as plain
    // text. Values that give no path, such as UUIDs and web addresses, stay as they are, and the
    // disk is not consulted.
    for (AssetDeclaration &declaration : media.document.assetDeclarations)
        if (const auto path = namedPath(declaration.rawValue, {}, workingDirectory))
            declaration.rawValue = *path;
    return media;
}

// `missing` is filled in step order, so the step named is the earliest one. Call this before
// relying on the assets: `resolve` itself only records what it could not find.
void DraftMedia::refuseMissing() const
{
    if (missing.isEmpty())
        return;
    const MissingDraftMedia &first = missing.first();
    throw ExportError::missingAsset(QStringLiteral("steps[%1] (%2) names %3, which does not exist")
                                        .arg(first.stepIndex)
                                        .arg(first.stepKey, first.path));
}

YAMLImportLogic::ImportedSteps DraftMedia::segments() const
{
    return YAMLImportLogic::makeSteps(document, {}, assets);
}

namespace {

// `index` must lie within the document's steps, as `at` does not accept any other; the loops that
// call this stop at the shorter of the two lists.
QString stepName(const DraftMedia &media, qsizetype index)
{
    return QStringLiteral("steps[%1] (%2)").arg(index).arg(draftStepKey(media.document.steps.at(index)));
}

} // namespace

void refuseUnknownTransitions(const DraftMedia &media, const QList<SegmentModel> &segments)
{
    for (qsizetype i = 0; i < segments.size() && i < media.document.steps.size(); ++i) {
        const auto &transition = segments.at(i).transition;
        // The lookup uses the canonical form of the name, while the message below quotes the name
        // as the draft has it.
        if (!transition || resolveTransitionType(canonicalTransitionName(transition->name)))
            continue;
        throw ExportError::unsupportedFeature(QStringLiteral("%1 asks for the transition '%2', which no export draws")
                                                  .arg(stepName(media, i), transition->name));
    }
}

std::optional<QString> transitionOnlyFramesDraw(const DraftMedia &media, const QList<SegmentModel> &segments)
{
    // Where each track's transitions end: the graph mixes a transition's two sides before their
    // own chains, which carry a clip's opacity fades.
    QHash<QString, QList<double>> transitionEnds;
    // Collected over all segments before any is judged, because a clip that receives a transition
    // holds no mark of it: only the clip before it on the track does.
    for (const SegmentModel &segment : segments)
        if (segment.transition)
            transitionEnds[segment.trackName].append(segment.targetStart + segment.duration);
    const auto takesTransition = [&](const SegmentModel &segment) {
        const QList<double> ends = transitionEnds.value(segment.trackName);
        // Times are compared within a millisecond, as sums of doubles seldom match exactly. A
        // transition clip at 0 s lasting 4 s ends at 4, so a clip on that track starting at 4.0005
        // receives it and one at 4.002 does not.
        return std::any_of(ends.cbegin(), ends.cend(), [&](double end) { return std::abs(end - segment.targetStart) < 1e-3; });
    };
    for (qsizetype i = 0; i < segments.size() && i < media.document.steps.size(); ++i) {
        const SegmentModel &segment = segments.at(i);
        const auto &transition = segment.transition;
        if (transition && !VideoCompositionEngine::drawsTransition(transition->name))
            return QStringLiteral("%1 asks for '%2'").arg(stepName(media, i), transition->name);
        // The fade matters on both sides: the clip that holds the transition and the clip that
        // starts where it ends.
        if (OpacityFade::hasFades(segment) && (transition || takesTransition(segment)))
            return QStringLiteral("%1 fades its opacity across a transition").arg(stepName(media, i));
    }
    return std::nullopt;
}

std::optional<double> mediaDuration(const QString &path)
{
    return ExportMediaProbe::playingLength(path);
}

QList<std::pair<qsizetype, QString>> rangesPastMediaEnd(const DraftMedia &media, const QList<SegmentModel> &segments, int fps)
{
    // The allowance past the end: 0.04 s at 25 fps. A rate of 0 or less counts as 1, which avoids
    // a division by zero and allows a whole second.
    const double frame = 1.0 / std::max(fps, 1);
    QHash<QUuid, QString> paths;
    for (const AssetModel &asset : media.assets)
        paths.insert(asset.assetKey, asset.fileURL.toLocalFile());
    // Keeps failed probes too, as an empty optional, so a file used by many segments is probed
    // once whether or not it has a length.
    QHash<QString, std::optional<double>> durations;
    QList<std::pair<qsizetype, QString>> found;
    for (qsizetype i = 0; i < segments.size() && i < media.document.steps.size(); ++i) {
        const SegmentModel &segment = segments.at(i);
        if ((segment.type != AssetModelType::video && segment.type != AssetModelType::audio) || !segment.assetKey)
            continue;
        const QString path = paths.value(*segment.assetKey);
        if (path.isEmpty())
            continue;
        if (!durations.contains(path))
            durations.insert(path, mediaDuration(path));
        const std::optional<double> length = durations.value(path);
        // Without a known length there is nothing to compare with, so the segment is not reported.
        if (!length)
            continue;
        const double start = segment.sourceStart;
        const double end = segment.effectiveSourceEnd();
        if (!std::isfinite(start) || !std::isfinite(end))
            continue; // the graph's own checks name values that are not finite
        // For a 10 s file at 25 fps, a range of 8 to 10.03 is accepted and 8 to 10.05 is reported.
        // The allowance covers only the end: a range that starts at 10 is reported even if it
        // stops at 10.02, since no media is left to read.
        if (start < *length && end <= *length + frame)
            continue;
        // The length is rounded to milliseconds for the message alone, 9.98766 becoming 9.988; the
        // comparison above used the full value.
        found.append({i, QStringLiteral("steps[%1] (%2) reads %3s to %4s of %5, which lasts %6s")
                             .arg(i)
                             .arg(draftStepKey(media.document.steps.at(i)), formatDouble(start), formatDouble(end), path,
                                  formatDouble(std::round(*length * 1000) / 1000))});
    }
    return found;
}

void refuseRangesPastMediaEnd(const DraftMedia &media, const QList<SegmentModel> &segments, int fps)
{
    const auto found = rangesPastMediaEnd(media, segments, fps);
    if (!found.isEmpty())
        throw ExportError::unsupportedFeature(found.first().second);
}

} // namespace quorvel
