/*
 * Turns a parsed FCPXML model into a draft with its timeline, together with the findings gathered
 * on the way. One driver runs the steps in a fixed order: the story is flattened into work items,
 * tracks are planned for them, and the items become built segments. Transitions, overlaps and
 * identities are then settled over the whole segment list, which is last emptied into the draft's
 * track rows. The steps share one findings list and one built list, so each relies on what those
 * before it left there. The builders at the end turn a clip's properties and one span of it into a
 * built segment that remembers its track plan and origin.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLToQrvymlMapper.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDateTime>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <vector>

namespace quorvel {

// Bundles the registry's entries into a value that the caller passes to map, so the mapping works
// with whatever it is handed instead of reading the registry itself.
FCPXMLNativeMappings FCPXMLNativeMappings::native()
{
    return {FCPXMLNativeMappingRegistry::videoFilters, FCPXMLNativeMappingRegistry::quorvelTransitionName};
}

} // namespace quorvel

namespace quorvel::FCPXMLToQrvymlMapper {

using Kind = Item::Kind;
using Severity = FCPXMLConversionFinding::Severity;

namespace {

// The draft's integer frame rate: rounded, at least 1, and within 64 bits; `exact` tells
// whether that is the rate itself.
qint64 integerFPS(double exactFPS, bool &exact)
{
    // 29.97 rounds to 30 and 0.4 to 0, which the next test lifts to 1. The test is written as a
    // negation so that NaN, which fails every comparison, also ends at 1. The upper limit is
    // tested before the cast because converting a double beyond the qint64 range is undefined.
    const double rounded = std::round(exactFPS);
    qint64 fps = 0;
    if (!(rounded >= 1))
        fps = 1;
    else if (rounded >= 9223372036854775807.0)
        fps = std::numeric_limits<qint64>::max();
    else
        fps = static_cast<qint64>(rounded);
    // The tolerance of 0.0001 lets a computed 24.00001 count as 24, while 29.97 is 0.03 away from
    // 30 and is reported as rounded. A rate at the 64-bit limit is never exact, as there the
    // difference alone could come out as zero.
    exact = std::fabs(exactFPS - double(fps)) <= 0.0001 && rounded < 9223372036854775807.0;
    return fps;
}

} // namespace

namespace {

// How many segments leave the built list between two returns of its freed pages.
constexpr qsizetype segmentsBetweenTrims = 4096;

// The segments in timeline order, grouped by track in the order of each track's first segment, as
// the draft's rows hold them. Each segment leaves the built list as it joins its track, and the
// pages of those gone are given back every few thousand, so the timeline is held about once.
QList<TrackRowModel::SegmentGroup> takeIntoTrackGroups(BuiltSegments &segments)
{
    // The sort is stable, so segments that compare equal keep the order in which they were built.
    // A list already in order skips it, and with it the temporary buffer std::stable_sort may
    // allocate.
    const auto before = [](const BuiltSegment &a, const BuiltSegment &b) { return precedesInTimeline(a.segment, b.segment); };
    if (!std::is_sorted(segments.cbegin(), segments.cend(), before))
        std::stable_sort(segments.begin(), segments.end(), before);
    // A first pass only counts, and notes the group of each segment; nothing moves yet. Segments
    // on tracks A, B, A give groupOfSegment 0, 1, 0 and counts 2, 1.
    QList<TrackRowModel::SegmentGroup> groups;
    QList<qsizetype> counts;
    std::vector<qsizetype> groupOfSegment;
    groupOfSegment.reserve(segments.size());
    QHash<QString, qsizetype> groupOfTrack;
    for (const BuiltSegment &built : segments) {
        const QString track = trackLayerKey(built.segment.type, built.segment.trackName);
        auto found = groupOfTrack.constFind(track);
        if (found == groupOfTrack.cend()) {
            found = groupOfTrack.insert(track, groups.size());
            groups.append({built.segment.type, built.segment.trackName, {}});
            counts.append(0);
        }
        ++counts[*found];
        groupOfSegment.push_back(*found);
    }
    // Reserving the exact count keeps a group's list from growing by reallocation, which would
    // hold two copies of it for a moment.
    for (qsizetype index = 0; index < groups.size(); ++index)
        groups[index].segments.reserve(counts.at(index));
    // groupOfSegment runs in step with the front of the list, so each turn must remove exactly one
    // segment. The remainder is taken of what is left: 5000 segments trim at 4096 left and again
    // at 0, and a shorter list trims once, when it is empty.
    for (const qsizetype group : groupOfSegment) {
        groups[group].segments.append(std::move(segments.front().segment));
        segments.pop_front();
        if (std::ssize(segments) % segmentsBetweenTrims == 0)
            ::malloc_trim(0);
    }
    return groups;
}

// The sequence's seconds per frame in lowest terms as FCPXML writes them ("1001/30000s"), kept
// beside the rounded fps so that an export puts the cuts back on this grid.
std::optional<QString> sequenceFrameDuration(const FCPXMLImportModel &model)
{
    if (!model.sequence.formatID)
        return std::nullopt;
    const auto format = model.formatsByID.find(*model.sequence.formatID);
    if (format == model.formatsByID.end() || !format->second.frameDuration)
        return std::nullopt;
    // Zero or negative parts are refused here, so the divisor below is at least 1 and the text
    // always names a positive duration.
    const FCPXMLRationalTime duration = *format->second.frameDuration;
    if (duration.numerator <= 0 || duration.denominator <= 0)
        return std::nullopt;
    // 2002/60000 has the divisor 2 and is written as "1001/30000s".
    const qint64 divisor = std::gcd(duration.numerator, duration.denominator);
    return QString::number(duration.numerator / divisor) + u'/' + QString::number(duration.denominator / divisor) + u's';
}

// `owned`: the model itself, when the caller gives it up; its story is released as soon as the
// segments are built, before the draft's tracks are made from them.
Output mapModel(const FCPXMLImportModel &model, FCPXMLImportModel *owned, const QString &draftName, const FCPXMLNativeMappings &mappings)
{
    // Starts from a copy of the reader's findings; the steps append to it, and it is moved into
    // the output at the very end.
    Findings findings = model.parseFindings;
    const double exactFPS = model.sequence.exactFPS;
    bool exact = false;
    const qint64 fps = integerFPS(exactFPS, exact);
    if (!exact)
        findings.append({Severity::approximated, QStringLiteral("sequence/format"), std::nullopt, std::nullopt,
                         QStringLiteral("frame rate %1 fps").arg(formatFixed(exactFPS, 5)),
                         QStringLiteral("qrvyml uses integer fps; rounded to ") + QString::number(fps)
                             + QStringLiteral(". Segment times stay in float seconds, so edit points do not shift.")});

    const AssetMap assets = resolveAssets(model, findings);
    // Planning needs the flattened items with their lanes, and the conversions below look their
    // tracks up in the plans, so these steps cannot change places.
    QList<WorkItem> workItems = flatten(model.sequence.spine, findings);
    const PlanLookup plans = planTracks(workItems, model, findings);

    const qint64 width = model.sequence.width;
    const qint64 height = model.sequence.height;
    BuiltSegments built;
    const qint64 memory = MachineMemory::physicalBytes();
    // Each batch is checked before it joins the list, so an oversized timeline ends in an import
    // error before the list grows past the machine's physical memory. The throw comes before the
    // story is released, so an owned model still has its spine then.
    const auto take = [&built, &model, memory](QList<BuiltSegment> segments) {
        if ((qint64(std::ssize(built)) + segments.size()) * bytesPerSegment > memory)
            throw FCPXMLImportError::tooManySegments(model.project.name, qint64(std::ssize(built)) + segments.size(), memory);
        built.insert(built.end(), std::make_move_iterator(segments.begin()), std::make_move_iterator(segments.end()));
    };
    // Gaps and transitions fall to the default and build no segment. A gap is simply time that
    // nothing fills, and transitions are attached once the segments they belong to exist.
    for (const WorkItem &workItem : workItems) {
        switch (workItem.item.kind) {
        case Kind::assetClip:
        case Kind::video:
        case Kind::audio: take(convertClip(workItem, model, assets, plans, width, height, mappings, findings)); break;
        case Kind::title: take(convertTitle(workItem, model, plans, width, height, findings)); break;
        default: break;
        }
    }
    take(convertCaptions(workItems, plans, findings));
    // Works on the complete built list, so it follows every conversion and comes before
    // resolveOverlaps, which takes the list over.
    attachTransitions(workItems, model, built, mappings, findings);
    auto [finalSegments, finalPlans] = resolveOverlaps(std::move(built), findings);
    restoreIdentity(finalSegments, finalPlans, workItems, fps, findings);
    dropUnexportableSegments(finalSegments, fps, findings);
    // restoreIdentity was the last step to read the work items. `model` and `owned` are the same
    // object here, so from this point the spine is empty through either name; only the sequence's
    // other values and the formats may still be read.
    if (owned) {
        workItems = {};
        owned->sequence.spine = {};
        // The story's many small blocks (and the parser's before them) leave holes the draft's
        // few large lists cannot use: give those pages back before the lists are made.
        ::malloc_trim(0);
    }

    // Uses the plans that came back from resolveOverlaps, not the ones planned at first. The type
    // is part of the key, so a video and an audio track of the same name keep separate entries;
    // for a repeated key the later plan wins.
    QHash<QString, double> zIndexByTrackKey;
    for (const TrackPlan &plan : finalPlans)
        zIndexByTrackKey.insert(toRaw(plan.type) + QStringLiteral("::") + plan.name, plan.zIndex);
    // Must be worked out before the segments are moved into their track groups, which leaves
    // finalSegments empty. Segments ending at 8 and 12.5 s give 12.5.
    double duration = 0;
    for (const BuiltSegment &segment : finalSegments)
        duration = std::max(duration, segment.segment.targetStart + segment.segment.duration);
    // The sequence's own length can only extend the draft, as when it ends in a gap: 15 s wins
    // over a last segment ending at 12.5 s, while 10 s changes nothing.
    if (const auto sequenceDuration = exportableSequenceDuration(model.sequence.durationSeconds, fps, findings))
        duration = std::max(duration, *sequenceDuration);
    QList<AssetModel> assetList;
    for (const auto &[id, asset] : assets)
        assetList.append(asset);

    Draft draft;
    draft.id = QUuid::createUuid();
    draft.name = draftName;
    draft.createdAt = draft.modifiedAt = QDateTime::currentDateTimeUtc();
    draft.width = width;
    draft.height = height;
    draft.fps = fps;
    // Set only when the fps was rounded; a whole rate already describes its frame grid.
    if (!exact)
        draft.frameDuration = sequenceFrameDuration(model);
    draft.duration = duration;
    draft.timeline = TrackRowModel::tracksOfGroups(takeIntoTrackGroups(finalSegments), assetList, zIndexByTrackKey, {});
    return {std::move(draft), {std::move(findings)}};
}

} // namespace

// Leaves the caller's model as it was, at the cost of holding the story in memory until the
// mapping ends.
Output map(const FCPXMLImportModel &model, const QString &draftName, const FCPXMLNativeMappings &mappings)
{
    return mapModel(model, nullptr, draftName, mappings);
}

// Empties the model's spine on the way and keeps its other contents, so the caller must not expect
// the story in it afterwards.
Output map(FCPXMLImportModel &&model, const QString &draftName, const FCPXMLNativeMappings &mappings)
{
    return mapModel(model, &model, draftName, mappings);
}

// Copies only the properties that suit the clip's type and leaves the others at the segment's
// defaults. Each call draws a new id, so several pieces cut from one clip never share one.
SegmentModel makeSegment(const std::optional<SegmentCropRect> &zoomRectStart, const std::optional<SegmentCropRect> &zoomRectEnd,
                         std::optional<ZoomVelocity> velocity, const ClipProperties &clip, double targetStart, double duration,
                         double sourceStart, double speed)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = clip.type;
    segment.trackName = clip.trackName;
    segment.targetStart = targetStart;
    segment.duration = duration;
    // An image has no running source to start within, so any given offset is replaced by 0.
    segment.sourceStart = clip.type == AssetModelType::image ? 0 : sourceStart;
    segment.speed = speed;
    segment.assetKey = clip.assetKey;
    segment.transform = clip.visual.transform;
    segment.flipHorizontal = clip.visual.flipHorizontal;
    segment.flipVertical = clip.visual.flipVertical;
    if (clip.type == AssetModelType::video)
        segment.fitMode = clip.visual.fitMode;
    segment.zoomRectStart = zoomRectStart;
    segment.zoomRectEnd = zoomRectEnd;
    // One rectangle is enough to make a zoom, which is linear unless told otherwise. A velocity
    // passed without any rectangle is ignored.
    if (zoomRectStart || zoomRectEnd)
        segment.zoomVelocity = velocity.value_or(ZoomVelocity::linear);
    if (clip.type != AssetModelType::image) {
        segment.volume = clip.audio.volume;
        segment.audioFadeIn = clip.audio.audioFadeIn;
        segment.audioFadeOut = clip.audio.audioFadeOut;
        segment.audioFadeCurve = clip.audio.audioFadeCurve;
    }
    if (clip.type == AssetModelType::video)
        segment.audioRole = clip.audio.audioRole;
    if (clip.type != AssetModelType::audio) {
        segment.opacityFadeIn = clip.opacity.opacityFadeIn;
        segment.opacityFadeOut = clip.opacity.opacityFadeOut;
        segment.opacityFadeCurve = clip.opacity.opacityFadeCurve;
    }
    segment.filters = clip.filters;
    return SegmentModel::make(std::move(segment));
}

BuiltSegment makeBuiltSegment(SegmentModel segment, const TrackPlan &plan, const WorkItem &workItem)
{
    // Tests whether a storyline number is present, not its value, since the main spine is number 0
    // and the secondary ones count from 1. The type has to be read here, before the segment is
    // moved away.
    const bool storylineVideo = workItem.storyline && segment.type == AssetModelType::video;
    // A clip on no storyline is also stored as 0, the main spine's number; for video the flag
    // before it tells the two apart.
    return {std::move(segment), plan, storylineVideo, workItem.item.fcpxmlPath, workItem.storyline.value_or(0)};
}

// The span's start counts from the clip's start on the timeline: a clip at 10 s with a span 2 s
// in, lasting 3 s, covers 12 to 15 s. The source start and speed are the span's own and are used
// unchanged.
BuiltSegment retimeSpanSegment(const RetimeSpan &span, const ClipProperties &clip, const TrackPlan &plan, const WorkItem &workItem)
{
    return makeBuiltSegment(makeSegment(std::nullopt, std::nullopt, std::nullopt, clip,
                                        workItem.item.absoluteStart + span.outputRelativeStart, span.outputDuration, span.sourceStart,
                                        span.speed),
                            plan, workItem);
}

BuiltSegment keyframeSpanSegment(const FCPXMLKeyframeRecovery::Span &span, double sourceStart, double speed,
                                 const ClipProperties &clip, const TrackPlan &plan, const WorkItem &workItem)
{
    // The source position advances with the speed: from source 5 s at speed 2, a span starting 3 s
    // into the clip begins at 5 + 3 * 2 = 11 s, so consecutive spans play on without a jump.
    return makeBuiltSegment(makeSegment(span.rectStart, span.rectEnd, span.velocity, clip,
                                        workItem.item.absoluteStart + span.relativeStart, span.relativeDuration,
                                        sourceStart + span.relativeStart * speed, speed),
                            plan, workItem);
}

// Records the failure and returns an empty list, so the caption conversion can end with this
// result while the rest of the import goes on.
QList<BuiltSegment> missingCaptionTrackFinding(Findings &findings)
{
    findings.append({Severity::failed, QStringLiteral("captions"), std::nullopt, std::nullopt, QStringLiteral("caption track"),
                     QStringLiteral("Internal converter error: caption blocks exist but no caption track was planned.")});
    return {};
}

} // namespace quorvel::FCPXMLToQrvymlMapper
