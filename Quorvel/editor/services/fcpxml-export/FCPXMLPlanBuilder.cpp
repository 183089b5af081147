/*
 * Turns a draft into a semantic plan by walking its tracks in export order and laying the segments
 * of each along a frame cursor. build() settles the frame grid, then a Builder used for one run
 * checks the draft, plans the tracks, adds the event clips and fills in the plan. Story and
 * resource numbers come from one shared FCPXMLPlanBuildState, so the order in which elements are
 * planned decides their ids. Event clips must come before the resource list is copied, because
 * they can add resources to that state. Unusable timing throws, so no partial plan is returned.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanBuilder.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLFrameGrid.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeTransitionPlanner.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanResources.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPreflight.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSegmentStories.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTrackLanes.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace/Draft.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using CaptionsMode = FCPXMLSemanticExportOptions::CaptionsMode;
using TimelineItem = FCPXMLSemanticPlan::TimelineItem;
using StoryElement = FCPXMLSemanticPlan::StoryElement;

int trackGroupRank(const std::optional<AssetModelType> &type)
{
    if (!type || *type == AssetModelType::video)
        return 1;
    return *type == AssetModelType::audio ? 0 : 2;
}

// The answer also sets the first resource number, so it must be known before a track is planned.
// Text segments count in every captions mode, caption segments only when they are exported as
// styled titles.
bool needsBasicTitle(const Draft &draft, CaptionsMode captions)
{
    for (const auto &track : draft.timeline.tracks) {
        for (const auto &segment : track.segments) {
            if (segment.type == AssetModelType::text || (captions == CaptionsMode::styledTitles && segment.type == AssetModelType::caption))
                return true;
        }
    }
    return false;
}

// Covers from up to but not including to. Both callers test that from lies before to, so a gap is
// at least one frame long.
TimelineItem gapItem(qint64 from, qint64 to)
{
    TimelineItem gap;
    gap.kind = TimelineItem::Kind::gap;
    gap.offsetFrames = from;
    gap.durationFrames = to - from;
    return gap;
}

TimelineItem storyItem(qint64 offset, StoryElement story)
{
    TimelineItem item;
    item.kind = TimelineItem::Kind::story;
    item.offsetFrames = offset;
    // Read before the move below, after which story should no longer be relied on.
    item.durationFrames = story.durationFrames;
    item.story = std::move(story);
    return item;
}

qint64 checkedSum(qint64 a, qint64 b, const QUuid &segmentID)
{
    const auto sum = checked::add(a, b);
    if (!sum)
        throw FCPXMLExportError::invalidSegmentTiming(segmentID);
    return *sum;
}

// The plan holds the sequence's frame rate and size as int: a draft beyond that range would be
// written at another rate (or size) than its frames are counted at, so it is refused.
void requirePlanRange(const Draft &draft)
{
    // Both checks run before the throw, so a bad rate and a bad size are reported together.
    QStringList errors;
    if (!std::in_range<int>(draft.fps))
        errors.append(draft.fps > 0 ? QStringLiteral("Draft FPS must be at most 2147483647.")
                                    : QStringLiteral("Draft FPS must be greater than zero."));
    if (!std::in_range<int>(draft.width) || !std::in_range<int>(draft.height))
        errors.append(QStringLiteral("Draft width and height must be between 1 and 2147483647."));
    if (!errors.isEmpty())
        throw FCPXMLExportError::preflightFailed(errors);
}

// One build: the draft, its options and the state every track shares.
class Builder {
public:
    Builder(const Draft &draft, const FCPXMLSemanticExportOptions &options, const BuildInputs &inputs)
        : m_draft(draft), m_options(options), m_inputs(inputs)
    {
        m_state.snapshots = inputs.snapshots;
    }

    FCPXMLSemanticPlan run()
    {
        requirePlanRange(m_draft);
        // With skipPreflight the plan holds transition warnings only; the caller that ran the
        // preflight has to keep its warnings itself.
        if (!m_inputs.skipPreflight) {
            const FCPXMLPreflightResult preflightResult = preflight(m_draft, m_options, m_inputs.snapshots);
            if (!preflightResult.errors.isEmpty())
                throw FCPXMLExportError::preflightFailed(preflightResult.errors);
            m_preflightWarnings = preflightResult.warnings;
        }
        // If two assets share a key, the later one replaces the earlier.
        for (const auto &asset : m_draft.timeline.assets)
            m_assets.insert(asset.assetKey, asset);
        m_lanes = connectedLanesByTrackID(m_draft.timeline.tracks);
        const bool basicTitle = needsBasicTitle(m_draft, m_options.captions);
        // With basic titles, counting starts at 3 and leaves number 2 untaken; otherwise it starts
        // at 2. This has to be set before planTrack, which hands the state to the steps that
        // number resources.
        m_state.resourceCounter = basicTitle ? 3 : 2;
        // The draft's own length is a lower bound that later items only raise: a 10 s draft at 25
        // fps starts at 250, and a clip ending at frame 260 makes it 260. A negative or
        // unconvertible duration counts as 0.
        m_sequenceEnd = std::max<qint64>(frames(m_draft.duration, m_draft.fps).value_or(0), 0);

        QList<FCPXMLSemanticPlan::Track> tracks;
        for (const auto &track : exportTrackOrder(m_draft.timeline.tracks)) {
            auto planned = planTrack(track);
            // A track that holds only subtitles yields no items and is left out, though warnings
            // from its transition plan are kept.
            if (!planned.items.isEmpty())
                tracks.append(std::move(planned));
        }
        // Event clips do not count here: a draft with assets but nothing placed on a track is
        // refused.
        if (tracks.isEmpty())
            throw FCPXMLExportError::noExportableItems();

        FCPXMLSemanticPlan plan;
        plan.eventClips = eventClips(m_draft, m_options, m_state);
        plan.resources = m_state.resourcesByPath.values();
        // QHash returns its values in no fixed order, so the list is sorted by id to come out the
        // same for the same draft.
        std::stable_sort(plan.resources.begin(), plan.resources.end(),
                         [](const auto &a, const auto &b) { return resourceIDLess(a.id, b.id); });
        plan.sequenceName = m_draft.displayName();
        plan.width = static_cast<int>(m_draft.width);
        plan.height = static_cast<int>(m_draft.height);
        plan.fps = static_cast<int>(m_draft.fps);
        plan.durationFrames = std::max<qint64>(m_sequenceEnd, 1);
        plan.tracks = std::move(tracks);
        plan.includesBasicTitleEffect = basicTitle;
        plan.warnings = m_preflightWarnings + m_transitionWarnings;
        return plan;
    }

private:
    // Per track: the end of what it holds so far, and whether its last clip ended in a transition.
    struct Cursor {
        qint64 frame = 0;
        bool snap = false;
    };

    // Works from left to right. Each segment is adjusted for its transitions, rounded to frames,
    // snapped if it follows a transition, preceded by a gap where needed, and followed by its own
    // transition if it has one. The cursor carries the end frame and the snap flag to the next
    // segment, so the segments must be in timeline order.
    FCPXMLSemanticPlan::Track planTrack(const TrackRowModel &track)
    {
        // Sorted on a copy, since the draft is only read.
        QList<SegmentModel> segments = track.segments;
        sortSegmentsForTimeline(segments);
        const FCPXMLNativeTransitionTrackPlan transitions = FCPXMLNativeTransitionPlanner::plan(track, m_assets, m_draft.fps);
        m_transitionWarnings += transitions.warnings;

        FCPXMLSemanticPlan::Track planned;
        planned.id = track.id;
        planned.name = track.trackName;
        planned.type = track.type;
        // A track without an assigned lane falls back to lane 1.
        planned.lane = m_lanes.value(track.id, 1);
        planned.zIndex = track.zIndex;
        Cursor cursor;
        for (qsizetype index = 0; index < segments.size(); ++index) {
            const SegmentModel &segment = segments.at(index);
            // Skipped without moving the cursor, so the time it covers becomes part of the next
            // gap.
            if (segment.type == AssetModelType::subtitle)
                continue;
            const SegmentModel adjusted = transitions.adjustedSegment(segment, m_draft.fps);
            // The start is taken from the adjusted segment, so clips the transition plan trimmed
            // or moved earlier are placed where the plan wants them. The id is the same in both,
            // which keeps errors and lookups on the draft's segment.
            const qint64 rawStart = roundedFramePosition(adjusted.targetStart, m_draft.fps, segment.id);
            // A clip after a native transition closes a rounding gap or overlap of one frame.
            const qint64 start = cursor.snap && std::llabs(rawStart - cursor.frame) <= 1 ? cursor.frame : rawStart;
            // Start and duration are rounded separately, so the length in frames does not depend
            // on the position: at 25 fps, 0.5 s is 12.5 frames and becomes 13 at any start.
            const qint64 end = checkedSum(start, durationFrames(adjusted.duration, m_draft.fps, segment.id), segment.id);
            // durationFrames() gives a positive duration at least one frame, so an end that is not
            // after the start means a zero or negative duration.
            if (start < 0 || start >= end)
                throw FCPXMLExportError::invalidSegmentTiming(segment.id);
            // Captions bring their own gaps and move the cursor themselves, so the rest of the
            // loop must not run for them.
            if (segment.type == AssetModelType::caption) {
                placeCaption(adjusted, track, planned.items, cursor);
                continue;
            }
            if (cursor.frame < start)
                planned.items.append(gapItem(cursor.frame, start));
            // Stories carry their own start frames, so a snapped segment has to move all of them
            // by the same amount. With the cursor at 100 and rawStart 99, shift is 1 and a story
            // at 99 lands on 100. With rawStart 102 nothing snaps, shift is 0 and a two-frame gap
            // is written.
            const qint64 shift = start - rawStart;
            const FCPXMLSegmentContext context{adjusted,
                                               segment,
                                               track,
                                               m_draft,
                                               m_assets,
                                               transitions.incomingHandleFramesBySegmentID.value(segment.id, 0),
                                               transitions.outgoingHandleFramesBySegmentID.value(segment.id, 0),
                                               m_inputs.preparedMedia};
            for (auto &story : segmentStories(context, m_state)) {
                const qint64 offset = checkedSum(story.timelineStartFrames, shift, segment.id);
                planned.items.append(storyItem(offset, std::move(story)));
            }
            const SegmentModel *next = index + 1 < segments.size() ? &segments.at(index + 1) : nullptr;
            // Both segments are passed unadjusted, so whether they touch is judged on the draft's
            // own times. The item itself is placed at end, which is the adjusted and snapped
            // frame.
            const auto transition = transitionItem(segment, next, m_draft.fps, transitions, end);
            if (transition)
                planned.items.append(*transition);
            cursor.snap = transition.has_value();
            cursor.frame = end;
            m_sequenceEnd = std::max(m_sequenceEnd, end);
        }
        return planned;
    }

    // Gets the caption's stories for the chosen mode, then places them one by one on the same
    // cursor the clips use. One caption can give several stories, each with its own start.
    void placeCaption(const SegmentModel &segment, const TrackRowModel &track, QList<TimelineItem> &items, Cursor &cursor)
    {
        QList<FCPXMLCaptionStoryBuildResult> results;
        switch (m_options.captions) {
        case CaptionsMode::styledTitles:
            results = captionTitleStories(segment, track, m_draft, m_state.storyCounter);
            break;
        case CaptionsMode::nativeCaptions:
            results = nativeCaptionStories(segment, track, m_draft, m_state.storyCounter);
            break;
        case CaptionsMode::faithfulOverlay:
            // This mode needs the whole state, not just the story counter, because the overlay
            // movie is also registered as a resource.
            results = {captionOverlayStory(segment, track, m_draft, m_inputs.preparedMedia, m_state)};
            break;
        }
        // Caption groups may overlap in time; only one that starts after the cursor gets a gap.
        for (auto &result : results) {
            if (cursor.frame < result.startFrames)
                items.append(gapItem(cursor.frame, result.startFrames));
            const qint64 end = checkedSum(result.startFrames, result.story.durationFrames, segment.id);
            items.append(storyItem(result.startFrames, std::move(result.story)));
            // The cursor never moves back: after groups at frames 0 to 50 and 30 to 40 it stays at
            // 50, so a following gap starts there and not at 40.
            cursor.frame = std::max(cursor.frame, end);
            m_sequenceEnd = std::max(m_sequenceEnd, cursor.frame);
        }
        // No transition follows a caption, so the next clip keeps its rounded start.
        cursor.snap = false;
    }

    // The three inputs are held by reference and must outlive the Builder.
    const Draft &m_draft;
    const FCPXMLSemanticExportOptions &m_options;
    const BuildInputs &m_inputs;
    FCPXMLPlanBuildState m_state;
    QHash<QUuid, AssetModel> m_assets;
    QHash<QUuid, qint64> m_lanes;
    QStringList m_preflightWarnings;
    QStringList m_transitionWarnings;
    qint64 m_sequenceEnd = 0;
};

} // namespace

FCPXMLSemanticPlan build(const Draft &draft, const FCPXMLSemanticExportOptions &options, const BuildInputs &inputs)
{
    const auto frameDuration = fractionalFrameDuration(draft);
    if (!frameDuration)
        return Builder(draft, options, inputs).run();
    // The Builder keeps a reference to the regridded draft, which as a temporary lives only until
    // the end of this statement, so run() has to be called in the same expression.
    FCPXMLSemanticPlan plan = Builder(onFrameGrid(draft, *frameDuration), options, inputs).run();
    // plan.fps can hold only a whole number, so the exact frame duration is stored beside it.
    plan.frameDuration = frameDuration;
    return plan;
}

QList<TrackRowModel> exportTrackOrder(const QList<TrackRowModel> &tracks)
{
    QList<TrackRowModel> ordered = tracks;
    // Rank is compared before z-index, so an audio track at z-index 5 still comes before a video
    // track at 0.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TrackRowModel &a, const TrackRowModel &b) {
        const int rankA = trackGroupRank(a.type);
        const int rankB = trackGroupRank(b.type);
        if (rankA != rankB)
            return rankA < rankB;
        if (a.zIndex != b.zIndex)
            return a.zIndex < b.zIndex;
        if (a.trackName != b.trackName)
            return Text::codePointLess(a.trackName, b.trackName);
        // The id settles the remaining ties, so tracks alike in group, z-index and name keep one
        // order however the draft lists them. Story numbers depend on this order.
        return fcpxmlUUIDText(a.id) < fcpxmlUUIDText(b.id);
    });
    return ordered;
}

FCPXMLCaptionStoryBuildResult captionOverlayStory(const SegmentModel &segment, const TrackRowModel &track, const Draft &draft,
                                                  const FCPXMLAssetPreparationResult &preparedMedia, FCPXMLPlanBuildState &state)
{
    const auto media = preparedMedia.captionOverlaysBySegmentID.constFind(segment.id);
    // A missing overlay stops the export instead of silently dropping the caption.
    if (media == preparedMedia.captionOverlaysBySegmentID.cend())
        throw FCPXMLExportError::assetPreparationFailed(
            QStringLiteral("Caption overlay media is missing for segment %1.").arg(fcpxmlUUIDText(segment.id)));
    const FCPXMLSemanticPlan::Resource resource = preparedMediaResource(*media, draft, state);
    const qint64 startFrames = roundedFramePosition(segment.targetStart, draft.fps, segment.id);

    StoryElement story;
    story.id = state.storyID();
    story.segmentID = segment.id;
    story.kind = StoryElement::Kind::assetClip;
    story.name = media->displayName;
    story.resourceID = resource.id;
    story.timelineStartFrames = startFrames;
    story.durationFrames = durationFrames(segment.duration, draft.fps, segment.id);
    story.videoRole = QStringLiteral("video.") + roleSafeName(track.trackName);
    story.metadata = segmentMetadata(segment, track, nullptr);
    story.metadata.append({QStringLiteral("com.quorvel.caption-export-mode"), QStringLiteral("faithful_overlay")});
    story.note = segmentNote(segment, track);
    // storyID() only reads the counter, so the number used above is spent here; without this step
    // the next story would get the same id.
    FCPXMLPlanBuildState::advance(state.storyCounter, segment.id);
    return {startFrames, std::move(story)};
}

std::optional<FCPXMLSemanticPlan::TimelineItem> transitionItem(const SegmentModel &segment, const SegmentModel *next, qint64 fps,
                                                               const FCPXMLNativeTransitionTrackPlan &trackPlan, qint64 endFrame)
{
    const auto planned = trackPlan.transitionsByOutgoingSegmentID.constFind(segment.id);
    if (planned == trackPlan.transitionsByOutgoingSegmentID.cend() || !next)
        return std::nullopt;
    const double cut = segment.targetStart + std::max(segment.duration, 0.0);
    // At 25 fps the tolerance is 0.02 s: after a cut at 4.00 s, a segment at 4.01 s counts as
    // adjacent and one at 4.03 s does not. The negated comparison also turns away a NaN time,
    // which a plain greater-than test would let through.
    if (!(std::fabs(next->targetStart - cut) <= 0.5 / double(std::max<qint64>(fps, 1))))
        return std::nullopt;
    const auto offsetTime = centredTimeString(endFrame, planned->durationFrames, fps);
    if (!offsetTime)
        return std::nullopt;
    TimelineItem item;
    item.kind = TimelineItem::Kind::transition;
    // Whole frames can miss the true centre by half a frame, which offsetTime keeps. With the end
    // at 50 and 9 frames at 25 fps, this is 46 while offsetTime is 91/50s, or frame 45.5.
    item.offsetFrames = std::max<qint64>(endFrame - planned->durationFrames / 2, 0);
    item.offsetTime = offsetTime;
    item.durationFrames = planned->durationFrames;
    item.transitionName = planned->mapping.fcpName;
    item.transitionMapping = planned->mapping;
    return item;
}

QList<FCPXMLSemanticPlan::EventClip> eventClips(const Draft &draft, const FCPXMLSemanticExportOptions &options, FCPXMLPlanBuildState &state)
{
    if (!options.includeEventAssetClips)
        return {};
    QList<AssetModel> assets = draft.timeline.assets;
    // Sorting comes first because it decides the order of the clips, the order in which new files
    // are numbered, and which asset stands for a file that several share.
    sortEventAssets(assets);
    QList<FCPXMLSemanticPlan::EventClip> clips;
    QSet<QString> placed;
    for (const auto &asset : assets) {
        const AssetModelType type = asset.type;
        if (type != AssetModelType::video && type != AssetModelType::audio && type != AssetModelType::image && type != AssetModelType::sticker)
            continue;
        const FCPXMLSemanticPlan::Resource resource = eventAssetResource(asset, draft, state);
        // Assets that resolve to the same resource give one clip, which carries the key of the
        // first of them.
        if (placed.contains(resource.id))
            continue;
        placed.insert(resource.id);
        FCPXMLSemanticPlan::EventClip clip;
        clip.resourceID = resource.id;
        clip.name = resource.name;
        clip.sourceStartFrames = timecodeStartFrames(resource, draft.fps);
        // A still without a length of its own gets five seconds, 125 frames at 25 fps; other media
        // keeps the length of its resource.
        clip.durationFrames = resource.isStill && resource.durationFrames <= 0 ? 5 * std::max<qint64>(draft.fps, 1) : resource.durationFrames;
        clip.hasVideo = resource.hasVideo;
        clip.hasAudio = resource.hasAudio;
        clip.isStill = resource.isStill;
        clip.assetKey = asset.assetKey;
        clips.append(clip);
    }
    return clips;
}

} // namespace quorvel::FCPXMLSemanticPlanning
