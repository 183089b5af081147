/*
 * Turns the clips of a parsed FCPXML model into timeline segments and reports what cannot be
 * carried over. resolveAssets builds the asset map first; convertClip then takes one work item,
 * finds its asset and its track plan, gathers look, sound and filters into a ClipProperties, and
 * makes one or more segments from it. A clip is split when its speed varies or its animation has
 * several spans. The helpers append to a shared findings list, which is how a loss reaches the
 * user, so an early return normally leaves a finding behind.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <set>

namespace quorvel::FCPXMLToQrvymlMapper {

using Kind = Item::Kind;
using Severity = FCPXMLConversionFinding::Severity;
using Resource = FCPXMLImportModel::AssetResource;

namespace {

// The pointer leads into the model's own map and lasts as long as the model does. Null when the
// item names no asset or an unknown one.
const Resource *resourceOf(const Item &item, const FCPXMLImportModel &model)
{
    if (!item.ref)
        return nullptr;
    const auto it = model.assetsByID.find(*item.ref);
    return it == model.assetsByID.end() ? nullptr : &it->second;
}

QString clipName(const Item &item) { return item.name.value_or(QStringLiteral("clip")); }

FCPXMLConversionFinding clipFinding(Severity severity, const Item &item, bool withDuration, const QString &path,
                                    const QString &construct, const QString &disposition)
{
    return {severity, path, item.absoluteStart, withDuration ? std::optional(item.duration) : std::nullopt, construct, disposition};
}

QString stemOf(const QString &fileName)
{
    // A dot in first place does not count as the start of an extension: ".mov" stays whole, and
    // "a.b.mov" becomes "a.b".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

// Whether one role holds the other: a main role ("dialogue") holds its subroles
// ("dialogue.dialogue-1"). Final Cut compares role names regardless of case.
bool roleHolds(const QString &outer, const QString &inner)
{
    // The character after the shared part must be a dot, so "dialogue" holds "dialogue.boom" but
    // not "dialogues". The length test comes first because it keeps at() within the text.
    return inner.compare(outer, Qt::CaseInsensitive) == 0
           || (inner.size() > outer.size() && inner.at(outer.size()) == u'.'
               && QStringView(inner).left(outer.size()).compare(outer, Qt::CaseInsensitive) == 0);
}

// The role among those a sync clip switched off that the clip's own sound plays under, if any.
std::optional<QString> silencingRole(const Item &item, const QStringList &silenced)
{
    const QString role = audioRoleOf(item);
    for (const QString &off : silenced) {
        // Tested both ways round: "dialogue" switched off silences a clip under
        // "dialogue.dialogue-1", and a switched-off "dialogue.dialogue-1" also silences a clip
        // filed under plain "dialogue".
        if (roleHolds(off, role) || roleHolds(role, off))
            return off;
    }
    return std::nullopt;
}

// Why a clip's sound is imported at volume 0, if it is: a role its sync clip switched off, or its
// own audio configuration, or that of the container clip around it, switching all of it off.
std::optional<FCPXMLConversionFinding> silencedSound(const WorkItem &workItem, const Resource &resource, Findings &findings)
{
    const Item &item = workItem.item;
    // A switched-off role settles the matter, so the channel configuration is not looked at and
    // its partial finding is not added. The returned finding is left for convertClip to append,
    // together with setting the volume to 0.
    if (const auto role = silencingRole(item, workItem.silencedAudioRoles))
        return clipFinding(Severity::info, item, true, item.fcpxmlPath, QStringLiteral("audio role '") + *role + u'\'',
                           QStringLiteral("Switched off in its sync clip's audio configuration; the clip's sound is imported at "
                                          "volume 0."));
    const SwitchedOffSound own = switchedOffSound(item, resource.audioChannels);
    // Partly switched off is reported but does not end the search, because the container clip may
    // still switch the whole sound off.
    if (own == SwitchedOffSound::part)
        findings.append(clipFinding(Severity::approximated, item, true, item.fcpxmlPath, QStringLiteral("audio-channel-source"),
                                    partlySwitchedOff()));
    if (own == SwitchedOffSound::whole || workItem.soundSwitchedOff)
        return clipFinding(Severity::info, item, true, item.fcpxmlPath, QStringLiteral("audio-channel-source"),
                           (own == SwitchedOffSound::whole ? QStringLiteral("Switched off in the clip's audio configuration")
                                                           : QStringLiteral("Switched off in its container clip's audio configuration"))
                               + QStringLiteral("; the clip's sound is imported at volume 0."));
    return std::nullopt;
}

// The role a video clip's own sound plays under, kept when it is one of Final Cut's built-in
// roles or their subroles other than plain dialogue (the default, which an export leaves
// unwritten); one of the library's own is reported.
std::optional<QString> ownSoundRole(const Item &item, Findings &findings)
{
    const QString role = audioRoleOf(item);
    if (role == u"dialogue")
        return std::nullopt;
    if (FCPXMLSemanticPlanning::finalCutAudioRole(role))
        return role;
    findings.append(clipFinding(Severity::approximated, item, true, item.fcpxmlPath, QStringLiteral("audio role '") + role + u'\'',
                                QStringLiteral("A role of the library's own; an FCPXML export files the clip's sound under dialogue.")));
    return std::nullopt;
}

bool hasKeyframes(const FCPXMLBoxedOptional<FCPXMLImportModel::AdjustTransform> &transform)
{
    return transform
           && (!transform->positionKeyframes.isEmpty() || !transform->scaleKeyframes.isEmpty() || !transform->rotationKeyframes.isEmpty());
}

} // namespace

// For media with two channels and no component left on, channels 1 and 2 switched off give whole,
// and channel 1 alone gives part. A single component still on gives part at once.
SwitchedOffSound switchedOffSound(const Item &item, std::optional<qint64> mediaChannels)
{
    if (!item.channelSources || item.channelSources->componentsOff == 0)
        return SwitchedOffSound::none;
    if (item.channelSources->componentsOn > 0)
        return SwitchedOffSound::part;
    // With no channel count to compare against, a configuration that has nothing switched on is
    // taken to silence the whole clip.
    if (!mediaChannels)
        return SwitchedOffSound::whole;
    // Each of the media's channels switched off; one the configuration does not name still plays.
    std::set<qint64> off;
    // The sizes can be compared because the set drops repeated channels and the test drops numbers
    // beyond the media's count: 1, 2, 2 and 3 on stereo media leave two.
    for (const qint64 channel : item.channelSources->channelsOff) {
        if (channel <= *mediaChannels)
            off.insert(channel);
    }
    return qint64(off.size()) == *mediaChannels ? SwitchedOffSound::whole : SwitchedOffSound::part;
}

QString partlySwitchedOff()
{
    return QStringLiteral("Some of the clip's audio channels are switched off in its audio configuration; a project plays a "
                          "clip's sound whole, so they play with the rest.");
}

// Builds a readable name that is unique within givenOut: "My Clip 01.mov" becomes "my_clip_01", a
// second file of that name "my_clip_01_2", and "01 intro.mov" becomes "asset_01_intro". The chosen
// name is added to the set, so the same set must be passed for the whole import.
QString assetKey(const QUrl &fileURL, QSet<QString> &givenOut)
{
    const QString stem = stemOf(QFileInfo(fileURL.path()).fileName()).toLower();
    // Judged a character at a time, as a reader sees them: "e" with its combining accent is one
    // letter, kept whole, and a letter beyond the Basic Multilingual Plane is a letter.
    QString name;
    bool leadsWithLetter = false;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, stem);
    for (qsizetype from = 0; from < stem.size();) {
        qsizetype to = characters.toNextBoundary();
        // toNextBoundary returns -1 when there is no further boundary; taking the rest of the text
        // then makes sure the loop moves forward and ends.
        if (to <= from)
            to = stem.size();
        const QStringView character = QStringView(stem).mid(from, to - from);
        const char32_t first = character.toUcs4().value(0);
        if (from == 0)
            leadsWithLetter = QChar::isLetter(first);
        name += QChar::isLetterOrNumber(first) ? character.toString() : QStringLiteral("_");
        from = to;
    }
    // An underscore in front is accepted as well, which is what a leading symbol has turned into.
    // A digit in front gets the prefix, and so does an empty stem.
    if (name.isEmpty() || !(leadsWithLetter || name.startsWith(u'_')))
        name.prepend(QStringLiteral("asset_"));
    QString chosen = name;
    for (qint64 n = 2; givenOut.contains(chosen); ++n)
        chosen = name + u'_' + QString::number(n);
    givenOut.insert(chosen);
    return chosen;
}

// An asset without a file path is left out of the map, so convertClip later drops the clips that
// refer to it. One whose file is missing on disk is reported but still enters the map, and its
// clips are converted. The order of the ids decides which of two equal names gets the numeric
// suffix.
AssetMap resolveAssets(const FCPXMLImportModel &model, Findings &findings)
{
    AssetMap assets;
    QSet<QString> givenOut;
    // The resource map is ordered by id already: ascending string order.
    for (const auto &[id, resource] : model.assetsByID) {
        const QString resourcePath = QStringLiteral("resources/asset[") + id + u']';
        if (!resource.path) {
            findings.append({Severity::dropped, resourcePath, std::nullopt, std::nullopt, resource.name.value_or(id),
                             QStringLiteral("Asset has no file-based media-rep src; clips referencing it cannot be converted.")});
            continue;
        }
        AssetModelType type = AssetModelType::audio;
        // Pictures without a positive duration are stills; clipMediaType applies the same test,
        // and the two must agree for a clip to match its asset.
        if (resource.hasVideo)
            type = resource.durationSeconds && *resource.durationSeconds > 0 ? AssetModelType::video : AssetModelType::image;
        const QUrl fileURL = QUrl::fromLocalFile(*resource.path);
        const QString fileName = QFileInfo(*resource.path).fileName();
        if (!QFileInfo::exists(*resource.path))
            findings.append({Severity::dropped, resourcePath, std::nullopt, std::nullopt, fileName,
                             QStringLiteral("Referenced media file is missing on this machine (") + *resource.path
                                 + QStringLiteral("). The edit is still fully described; relink or copy the file before rendering.")});
        AssetModel asset;
        // A new random key for each run. Segments get theirs from this map in convertClip, so the
        // map has to be built once and shared by the clips of an import.
        asset.assetKey = QUuid::createUuid();
        asset.fileURL = fileURL;
        asset.type = type;
        asset.assetVarName = assetKey(fileURL, givenOut);
        asset.importedAt = QDateTime::currentDateTimeUtc();
        asset.importMethod = AssetModel::ImportMethod::yamlImport;
        asset.duration = resource.durationSeconds.value_or(0);
        // Left unset for audio and stills. convertClip compares it with true, so an unset value
        // counts as no sound track.
        if (type == AssetModelType::video)
            asset.hasAudioTrack = resource.hasAudio;
        asset.isExternalPathReference = true;
        asset.humanReadableFileName = fileName;
        assets.emplace(id, AssetModel::make(std::move(asset)));
    }
    return assets;
}

// Decides by the use of the asset, not by the asset alone: a video asset on an audio item, or with
// srcEnable "audio", yields audio. Stills are tested first and stay images in either case. Empty
// when the asset cannot be resolved.
std::optional<AssetModelType> clipMediaType(const Item &item, const FCPXMLImportModel &model)
{
    const Resource *resource = resourceOf(item, model);
    if (!resource)
        return std::nullopt;
    if (resource->hasVideo && !(resource->durationSeconds && *resource->durationSeconds > 0))
        return AssetModelType::image;
    if (!resource->hasVideo || item.kind == Kind::audio || item.srcEnable == QStringLiteral("audio"))
        return AssetModelType::audio;
    return AssetModelType::video;
}

// convertClip looks its track plan up under this text, so the lookup must be filled with keys made
// here. The separator keeps the type apart from the lane, which may be negative.
QString planKey(AssetModelType type, qint64 lane) { return toRaw(type) + u'#' + QString::number(lane); }

// Splits a time map into spans of constant speed, each with its start within the clip, its
// duration, its source start and its speed. Empty means no retime to apply. With points 0 to 0 and
// 10 to 5, a clip that starts at 2 and lasts 4 gives one span: start 0, duration 4, source start
// 1, speed 0.5.
std::optional<QList<RetimeSpan>> retimeSpans(const Item &item, Findings &findings)
{
    if (item.timeMap.size() < 2)
        return std::nullopt;
    QList<FCPXMLImportModel::TimeMapPoint> points = item.timeMap;
    // A stable sort keeps points with the same time in document order.
    std::stable_sort(points.begin(), points.end(),
                     [](const auto &a, const auto &b) { return a.time.seconds() < b.time.seconds(); });
    const QString path = item.fcpxmlPath + QStringLiteral("/timeMap");
    // Used when the retime cannot be expressed: the whole clip at speed 1, from the value of the
    // earliest point.
    const QList<RetimeSpan> fallback{{0, item.duration, points.first().value.seconds(), 1}};
    const auto droppedRetime = [&](const QString &construct, const QString &what) {
        findings.append(clipFinding(Severity::dropped, item, true, path, construct,
                                    what + QStringLiteral(" not expressible; the retime was dropped (speed 1.0 from the first source frame).")));
        return fallback;
    };
    for (const auto &point : points) {
        if (point.interp && point.interp->toLower() != u"linear")
            return droppedRetime(QStringLiteral("non-linear timeMap"), QStringLiteral("Smooth/curved retimes are"));
    }

    // The times of the points are on the same scale as the clip's own start, so this window
    // selects the part of the map that the clip shows.
    const double clipStart = item.sourceStart;
    const double clipEnd = clipStart + item.duration;
    QList<RetimeSpan> spans;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const double t1 = points.at(i).time.seconds();
        const double s1 = points.at(i).value.seconds();
        const double t2 = points.at(i + 1).time.seconds();
        const double s2 = points.at(i + 1).value.seconds();
        // Steps of half a millisecond or less are skipped, which also keeps the division below
        // away from zero. The negated comparison catches a value that is not a number as well.
        if (!(t2 - t1 > 0.0005))
            continue;
        const double speed = (s2 - s1) / (t2 - t1);
        if (!(speed > 0.0001))
            return droppedRetime(QStringLiteral("hold/reverse timeMap segment"), QStringLiteral("Hold frames and reverse playback are"));
        // The segment is cut to the clip's window, and the source start moves along by the amount
        // cut off times the speed.
        const double a = std::max(clipStart, t1);
        const double b = std::min(clipEnd, t2);
        if (!(b - a > 0.0005))
            continue;
        spans.append({a - clipStart, b - a, s1 + (a - t1) * speed, speed});
    }

    QList<RetimeSpan> merged;
    for (const RetimeSpan &span : spans) {
        if (!merged.isEmpty()) {
            RetimeSpan &last = merged.last();
            // Neighbours with the same speed become one span, so that a map with needless points
            // does not split the clip: 0 to 0, 5 to 10 and 8 to 16 both run at speed 2 and give a
            // single span.
            if (std::fabs(last.speed - span.speed) < 0.0005
                && std::fabs(last.outputRelativeStart + last.outputDuration - span.outputRelativeStart) < 0.0005) {
                last.outputDuration += span.outputDuration;
                continue;
            }
        }
        merged.append(span);
    }
    // None of the segments overlaps the clip, which is then treated as having no retime.
    if (merged.isEmpty())
        return std::nullopt;
    if (merged.size() > 1) {
        const QString count = QString::number(merged.size());
        findings.append(clipFinding(Severity::info, item, true, path, QStringLiteral("multi-rate timeMap (") + count + QStringLiteral(" spans)"),
                                    QStringLiteral("Variable-speed retime recovered by splitting the clip into ") + count
                                        + QStringLiteral(" constant-speed segments (logically equivalent playback).")));
    }
    return merged;
}

// Fills in the fixed look of a clip. When animationCarried is true the keyframes supply position
// and scale, so the static transform is left out rather than applied on top. An absent conform
// mode counts as fit.
VisualProperties visualProperties(const Item &item, AssetModelType type, qint64 canvasWidth, qint64 canvasHeight,
                                  bool animationCarried, Findings &findings)
{
    VisualProperties visual;
    const auto conform = item.conformType;
    if (!conform || *conform == u"fit") {
        visual.fitMode = VideoFitMode::fit;
    } else if (*conform == u"fill") {
        visual.fitMode = VideoFitMode::fill;
    } else if (*conform == u"none") {
        visual.fitMode = VideoFitMode::native;
    } else {
        findings.append(clipFinding(Severity::approximated, item, false, item.fcpxmlPath, QStringLiteral("conform ") + *conform,
                                    QStringLiteral("Unknown conform mode; treated as fit.")));
    }

    if (item.transform && !animationCarried) {
        const auto &transform = *item.transform;
        // Canvas sizes are raised to at least 1 because the width is a divisor below.
        const double width = double(std::max<qint64>(canvasWidth, 1));
        const double height = double(std::max<qint64>(canvasHeight, 1));
        // Both positions are measured against the frame height, and 50 vertically gives 1. The
        // horizontal one is converted to the width: on 1920 by 1080, a positionX of 50 gives
        // 0.5625.
        visual.transform.transformX = transform.positionX * height / (width * 50);
        visual.transform.transformY = transform.positionY / 50;
        // A mirrored clip has a negative scale; the size and the mirroring are kept apart, so -1.2
        // becomes scale 1.2 with the flip set.
        visual.transform.scaleX = std::fabs(transform.scaleX);
        visual.transform.scaleY = std::fabs(transform.scaleY);
        visual.flipHorizontal = transform.scaleX < 0;
        visual.flipVertical = transform.scaleY < 0;
        if (std::fabs(transform.rotation) > 0.0001)
            findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath,
                                        QStringLiteral("rotation %1°").arg(formatFixed(transform.rotation, 2)),
                                        QStringLiteral("qrvyml supports rotation only on stickers; the rotation was dropped.")));
    }

    if (item.blendOpacity && *item.blendOpacity < 1) {
        // Static opacity has a place on images; on other types it is reported with its value and
        // dropped. An opacity of 1 or more changes nothing and is passed over.
        if (type == AssetModelType::image)
            visual.transform.alpha = *item.blendOpacity;
        else
            findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath,
                                        QStringLiteral("opacity ") + formatFixed(*item.blendOpacity, 2),
                                        QStringLiteral("qrvyml expresses static opacity only on image/sticker segments; dropped for this ")
                                            + toRaw(type) + QStringLiteral(" clip.")));
    }
    if (item.crop)
        findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath, QStringLiteral("adjust-crop"),
                                    QStringLiteral("Static source crops are not converted in v1; the uncropped frame is used.")));
    return visual;
}

// One curve serves both fades: the type of the fade-in wins, and that of the fade-out is used when
// the first has none. Types other than "linear" and "easein" become easeInOut, and with no type at
// all the curve stays unset.
FadeValues fadeValues(const FCPXMLBoxedOptional<FCPXMLImportModel::FadeEnvelope> &envelope)
{
    if (!envelope)
        return {};
    FadeValues values{envelope->fadeInSeconds, envelope->fadeOutSeconds, std::nullopt};
    const auto type = envelope->fadeInType ? envelope->fadeInType : envelope->fadeOutType;
    if (type) {
        const QString lower = type->toLower();
        values.curve = lower == u"linear" ? SegmentFadeCurve::linear
                       : lower == u"easein" ? SegmentFadeCurve::easeIn
                                            : SegmentFadeCurve::easeInOut;
    }
    return values;
}

QList<VideoFilterModel> convertFilters(const Item &item, const FCPXMLImportModel &model, const FCPXMLNativeMappings &mappings,
                                       Findings &findings)
{
    QList<VideoFilterModel> filters;
    for (const auto &filter : item.videoFilters) {
        // Three things are needed before a filter can be mapped: an effect id, a mapping function,
        // and an effect resource with a uid. If one is absent, or the function does not know the
        // effect, the filter is reported as dropped. An empty list from the function counts as
        // handled and adds no finding.
        if (filter.effectID && mappings.videoFilters) {
            const auto effect = model.effectsByID.find(*filter.effectID);
            if (effect != model.effectsByID.end() && effect->second.uid) {
                if (const auto mapped = mappings.videoFilters(*effect->second.uid, filter.params)) {
                    filters += *mapped;
                    continue;
                }
            }
        }
        findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath + QStringLiteral("/filter-video"),
                                    filter.name.value_or(QStringLiteral("video effect")),
                                    QStringLiteral("Effect has no Quorvel equivalent; dropped.")));
    }
    return filters;
}

// Each early return below adds its finding first, so a clip that yields no segments can be traced.
// The checks run from the cheapest to those needing resolved data: enabled, asset, duration, track
// plan.
QList<BuiltSegment> convertClip(const WorkItem &workItem, const FCPXMLImportModel &model, const AssetMap &assets,
                                const PlanLookup &plans, qint64 canvasWidth, qint64 canvasHeight,
                                const FCPXMLNativeMappings &mappings, Findings &findings)
{
    const Item &item = workItem.item;
    if (!item.enabled) {
        findings.append(clipFinding(Severity::info, item, true, item.fcpxmlPath, clipName(item),
                                    QStringLiteral("Clip is disabled in FCPXML; not converted.")));
        return {};
    }
    const auto type = clipMediaType(item, model);
    const auto asset = item.ref ? assets.find(*item.ref) : assets.end();
    // Past this check the resource is known to exist, since clipMediaType yields a type just when
    // it found one; the later uses of resourceOf without a null test rely on that.
    if (!type || asset == assets.end()) {
        findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath, clipName(item),
                                    QStringLiteral("Clip references an asset that could not be resolved; dropped.")));
        return {};
    }
    // Written as a negation so that a duration that is not a number is dropped too.
    if (!(item.duration > 0)) {
        findings.append(clipFinding(Severity::dropped, item, false, item.fcpxmlPath, clipName(item),
                                    QStringLiteral("Clip has no positive duration; dropped.")));
        return {};
    }
    const auto plan = plans.constFind(planKey(*type, workItem.effectiveLane));
    if (plan == plans.cend()) {
        findings.append(clipFinding(Severity::failed, item, false, item.fcpxmlPath, clipName(item),
                                    QStringLiteral("Internal converter error: no track plan for type ") + toRaw(*type)
                                        + QStringLiteral(" lane ") + QString::number(workItem.effectiveLane) + u'.'));
        return {};
    }

    // A clip's start and its retime values count on the media's own time, which begins at the
    // asset's start (a camera file's start timecode); a segment counts from the file's first frame.
    const double mediaStart = resourceOf(item, model)->startSeconds;
    // How far the clip's own start reaches before its media's first frame; what lies before it
    // is not there to play.
    const double beforeMedia = item.hasExplicitSourceStart ? mediaStart - item.sourceStart : 0;
    // For media that starts at 3600 s, a clip start of 3605 gives 5 s into the file; a time before
    // the media start gives 0.
    const auto fromFileStart = [mediaStart](double mediaTime) { return std::max(0.0, mediaTime - mediaStart); };
    auto retime = retimeSpans(item, findings);
    // retimeSpans returns source positions in media time, so they are shifted here, once, before a
    // segment is made from them.
    if (retime) {
        for (RetimeSpan &span : *retime)
            span.sourceStart = fromFileStart(span.sourceStart);
    }
    if (beforeMedia > TimelineTolerances::unchanged)
        findings.append(clipFinding(Severity::approximated, item, true, item.fcpxmlPath, QStringLiteral("start"),
                                    QStringLiteral("The clip starts %1 s before its media's first frame; it plays from that frame.")
                                        .arg(QString::number(beforeMedia, 'g', 6))));
    FCPXMLKeyframeRecovery::Outcome outcome = FCPXMLKeyframeRecovery::NotAnimated{};
    if (*type == AssetModelType::video && hasKeyframes(item.transform))
        outcome = FCPXMLKeyframeRecovery::recover(*item.transform, canvasWidth, canvasHeight, item.fcpxmlPath, item.sourceStart,
                                                  item.duration, item.absoluteStart);
    // StaticStart means that the animation could not be kept and the fixed transform is to be
    // used, so visualProperties is told to apply it.
    const bool staticStart = std::holds_alternative<FCPXMLKeyframeRecovery::StaticStart>(outcome);
    const bool animationCarried = hasKeyframes(item.transform) && !staticStart;

    ClipProperties clip;
    clip.type = *type;
    clip.trackName = plan->name;
    clip.assetKey = asset->second.assetKey;
    clip.visual = visualProperties(item, *type, canvasWidth, canvasHeight, animationCarried, findings);
    // Decibels to a linear factor: 0 dB gives 1, and -6 dB gives about 0.5.
    if (item.volumeDB)
        clip.audio.volume = std::pow(10.0, *item.volumeDB / 20.0);
    const bool hasSound = *type == AssetModelType::audio || (*type == AssetModelType::video && asset->second.hasAudioTrack == true);
    // Comes after the volume conversion so that silence overrides it. Clips without sound skip the
    // test and get no finding about switched-off audio.
    if (auto silenced = hasSound ? silencedSound(workItem, *resourceOf(item, model), findings) : std::nullopt) {
        clip.audio.volume = 0.0;
        findings.append(std::move(*silenced));
    }
    if (*type == AssetModelType::video && hasSound)
        clip.audio.audioRole = ownSoundRole(item, findings);
    const FadeValues audioFades = fadeValues(item.audioFade);
    clip.audio.audioFadeIn = audioFades.fadeIn;
    clip.audio.audioFadeOut = audioFades.fadeOut;
    clip.audio.audioFadeCurve = audioFades.curve;
    if (*type != AssetModelType::audio)
        clip.opacity = opacityProperties(item, findings);
    clip.filters = convertFilters(item, model, mappings, findings);

    QList<FCPXMLKeyframeRecovery::Span> zoomSpans;
    // The findings of the recovery are added in both cases, but spans come back from one of them;
    // otherwise zoomSpans stays empty and the clip is built without movement.
    if (auto *spans = std::get_if<FCPXMLKeyframeRecovery::Spans>(&outcome)) {
        findings += spans->findings;
        zoomSpans = spans->spans;
    } else if (auto *dropped = std::get_if<FCPXMLKeyframeRecovery::StaticStart>(&outcome)) {
        findings += dropped->findings;
    }

    QList<BuiltSegment> built;
    // A variable-speed retime takes precedence over the animation, because both would split the
    // clip at different points. Each span becomes a segment with the same clip properties.
    if (retime && retime->size() > 1) {
        if (zoomSpans.size() > 1)
            findings.append(clipFinding(Severity::dropped, item, true, item.fcpxmlPath,
                                        QStringLiteral("keyframed transform on multi-segment retime"),
                                        QStringLiteral("A clip with both a multi-segment retime and a multi-keyframe animation keeps the "
                                                       "retime; the animation was dropped.")));
        for (const RetimeSpan &span : *retime)
            built.append(retimeSpanSegment(span, clip, *plan, workItem));
        return built;
    }
    // At most one retime span is left at this point, so a single source start and speed describe
    // the whole clip. Without a retime the start comes from the clip itself and the speed is 1.
    const double sourceStart = retime ? retime->first().sourceStart : fromFileStart(item.sourceStart);
    const double speed = retime ? retime->first().speed : 1;
    if (zoomSpans.size() > 1) {
        // Each span receives the source start and speed of the whole clip, not its own, along with
        // its position in the clip.
        for (const auto &span : zoomSpans)
            built.append(keyframeSpanSegment(span, sourceStart, speed, clip, *plan, workItem));
        return built;
    }
    // With one zoom span the segment carries its start and end rectangles and velocity; with none
    // these stay unset. Either way the clip remains a single segment.
    const auto *zoom = zoomSpans.isEmpty() ? nullptr : &zoomSpans.first();
    built.append(makeBuiltSegment(makeSegment(zoom ? std::optional(zoom->rectStart) : std::nullopt,
                                              zoom ? std::optional(zoom->rectEnd) : std::nullopt,
                                              zoom ? std::optional(zoom->velocity) : std::nullopt, clip, item.absoluteStart,
                                              item.duration, sourceStart, speed),
                                  *plan, workItem));
    return built;
}

} // namespace quorvel::FCPXMLToQrvymlMapper
