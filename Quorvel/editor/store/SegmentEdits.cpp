/*
 * Turns clip edits into store transactions. Deletes and ripple edits change a copy of the store's
 * tracks, check it with rippleTracksAreValid where time has shifted, and only then hand the whole
 * list to perform, so a refused edit leaves the store as it was. The main storyline decides the
 * path: edits there close or open time and take later clips on the other tracks along. Caption,
 * beauty filter and canvas edits go to perform directly, while replaceSegmentAsset writes into a
 * transaction its caller already holds.
 */
#include "Quorvel/editor/store/SegmentEdits.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Times closer than this count as equal, so rounding noise neither starts a ripple nor leaves out
// a clip that starts right at the old end.
constexpr double kUnchanged = TimelineTolerances::unchanged;

QSet<QUuid> idsOf(const QList<SegmentModel> &segments)
{
    QSet<QUuid> ids;
    for (const SegmentModel &segment : segments)
        ids.insert(segment.id);
    return ids;
}

TrackRowModel *findTrack(QList<TrackRowModel> &tracks, const QUuid &trackID)
{
    // The pointer goes into the list's own storage. Adding or reordering tracks can leave it stale
    // or on another track, so look the track up again after such a step.
    const std::optional<qsizetype> index = TrackLayout::trackIndex(tracks, trackID);
    return index ? &tracks[*index] : nullptr;
}

// `first`, then the other ids in set order, each once.
QList<QUuid> withFirst(const QUuid &first, const QSet<QUuid> &others)
{
    QList<QUuid> ids{first};
    for (const QUuid &id : others)
        if (id != first)
            ids.append(id);
    return ids;
}

} // namespace

// ---- Deleting segments ---------------------------------------------------------------------------

namespace {

bool deletionTraceOn()
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::projectState);
}

void traceDeletionEntry(const QList<QUuid> &ids, const QString &actionLabel, const QList<TrackRowModel> &tracks)
{
    // Tested before the strings are built, so this trace costs no formatting while the log
    // category is off.
    if (!deletionTraceOn())
        return;
    QStringList shortIDs;
    for (const QUuid &id : ids)
        shortIDs.append(shortID(id));
    traceTimelineAction(QStringLiteral("[EditorStore.deleteSegments] ?? ENTRY"));
    traceTimelineAction(QStringLiteral("  actionLabel: '") + actionLabel + QLatin1Char('\''));
    traceTimelineAction(QStringLiteral("  segmentIDs (%1): ").arg(ids.size()) + shortIDs.join(QStringLiteral(", ")));
    traceTimelineAction(QStringLiteral("  tracks: %1, total segments before: %2").arg(tracks.size()).arg(TrackRowModel::segmentCount(tracks)));
}

void traceTracksToUpdate(const QList<QUuid> &tracksToUpdate, const QHash<QUuid, QList<qsizetype>> &indicesByTrack,
                         const QList<TrackRowModel> &tracks)
{
    if (!deletionTraceOn())
        return;
    traceTimelineAction(QStringLiteral("  Tracks to update: %1").arg(tracksToUpdate.size()));
    for (const QUuid &trackID : tracksToUpdate) {
        // A copy is sorted for printing, because the indices were gathered in the order of the
        // requested ids.
        QList<qsizetype> indices = indicesByTrack.value(trackID);
        std::sort(indices.begin(), indices.end());
        QStringList numbers;
        for (const qsizetype index : indices)
            numbers.append(QString::number(index));
        const TrackRowModel *track = TrackLayout::findTrack(tracks, trackID);
        traceTimelineAction(QStringLiteral("    '") + (track ? track->trackName : QString()) + QStringLiteral("': indices [")
                            + numbers.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    traceTimelineAction(QStringLiteral("  ?? Calling perform()..."));
}

void traceDeletionExit(qsizetype segmentsBefore, const QList<QUuid> &tracksToUpdate, const QList<TrackRowModel> &tracks)
{
    if (!deletionTraceOn())
        return;
    // Counted from the tracks and not from the request: with 10 clips before, three ids asked for
    // and one of them unknown, 8 remain and the trace says 2 were deleted.
    const qsizetype after = TrackRowModel::segmentCount(tracks);
    traceTimelineAction(QStringLiteral("  Total segments after: %1").arg(after));
    traceTimelineAction(QStringLiteral("  Deleted %1 segment(s)").arg(segmentsBefore - after));
    traceTimelineAction(QStringLiteral("  Tracks after deletion:"));
    for (const TrackRowModel &track : tracks)
        traceTimelineAction((tracksToUpdate.contains(track.id) ? QStringLiteral("    ?? '") : QStringLiteral("    '"))
                            + track.trackName + QStringLiteral("': %1 segment(s)").arg(track.segments.size()));
    traceTimelineAction(QStringLiteral("[EditorStore.deleteSegments] ? EXIT"));
}

} // namespace

// Works in three passes: find each id on the store's tracks, remove and ripple on a copy, then
// commit that copy in a single perform.
void SegmentEdits::deleteSegments(const QList<QUuid> &ids, const QString &actionLabel)
{
    const qsizetype segmentsBefore = TrackRowModel::segmentCount(m_store.tracks());
    traceDeletionEntry(ids, actionLabel, m_store.tracks());
    if (ids.isEmpty()) {
        traceTimelineAction(QStringLiteral("  ?? segmentIDs is empty, returning early"));
        return;
    }
    // Each id belongs to the first track holding it; tracks are visited in the order first met.
    QList<QUuid> tracksToUpdate;
    // The indices serve the trace alone. The removal works from the clip copies in removedByTrack,
    // whose time spans are still needed once the clips are off the track.
    QHash<QUuid, QList<qsizetype>> indicesByTrack;
    QHash<QUuid, QList<SegmentModel>> removedByTrack;
    for (const QUuid &id : ids) {
        bool found = false;
        for (const TrackRowModel &track : m_store.tracks()) {
            const std::optional<qsizetype> index = track.indexOfSegment(id);
            if (!index)
                continue;
            // Tested before the append below creates the entry, so a track is listed once however
            // many of its clips go.
            if (!removedByTrack.contains(track.id)) {
                tracksToUpdate.append(track.id);
                traceTimelineAction(QStringLiteral("    Added track '") + track.trackName + QStringLiteral("' to tracksToUpdate"));
            }
            indicesByTrack[track.id].append(*index);
            removedByTrack[track.id].append(track.segments[*index]);
            traceTimelineAction(QStringLiteral("    ? Found segment %1 at index %2 in track '").arg(shortID(id)).arg(*index)
                                + track.trackName + QLatin1Char('\''));
            found = true;
            break;
        }
        if (!found)
            traceTimelineAction(QStringLiteral("    ? Segment %1 NOT FOUND in any track!").arg(shortID(id)));
    }
    if (tracksToUpdate.isEmpty()) {
        traceTimelineAction(QStringLiteral("  ? tracksToUpdate is empty after finding segments, returning early"));
        return;
    }
    traceTracksToUpdate(tracksToUpdate, indicesByTrack, m_store.tracks());

    QList<TrackRowModel> working = m_store.tracks();
    QSet<QUuid> changedTrackIDs;
    QSet<QUuid> movedIDs;
    for (qsizetype i = 0; i < working.size(); ++i) {
        // value() gives an empty list for a track that loses nothing, and that track is skipped.
        const QList<SegmentModel> removed = removedByTrack.value(working[i].id);
        if (removed.isEmpty())
            continue;
        TrackLayout::removeSegments(working[i].segments, idsOf(removed));
        // On the other tracks the hole stays open: only a delete on the main storyline closes
        // time.
        if (!m_store.trackEdits().isMainStorylineTrack(working[i].id))
            continue;
        // The spine closes up, and everything later on the other tracks follows span by span.
        const QUuid spineID = working[i].id;
        movedIDs.unite(TrackLayout::closeGaps(working[i], removed));
        changedTrackIDs.insert(spineID);
        // A single span from 4 to 6 has start 4 and length 2, so the other tracks are shifted from
        // 6 by -2, the same amount by which the storyline closed up.
        for (const TrackLayout::RemovedSpan &span : TrackLayout::rippleDeleteGaps(removed))
            movedIDs.unite(
                TrackLayout::shiftSegmentsOnOtherTracks(working, spineID, span.start + span.length, -span.length));
        changedTrackIDs.unite(TrackLayout::trackIDs(working));
    }
    // A delete off the main storyline leaves changedTrackIDs empty and skips the check, since
    // taking clips away cannot create an overlap.
    if (!changedTrackIDs.isEmpty() && !TrackLayout::rippleTracksAreValid(working, changedTrackIDs)) {
        m_store.toasts().show(QStringLiteral("Ripple delete blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return;
    }

    // The set drops ids that were passed twice. Moved clips are added so that perform is told of
    // them as well as of the deleted ones.
    QSet<QUuid> affected(ids.cbegin(), ids.cend());
    affected.unite(movedIDs);
    m_store.perform(actionLabel, QList<QUuid>(affected.cbegin(), affected.cend()), {}, [&](EditorTransaction &transaction) {
        traceTimelineAction(QStringLiteral("    [perform closure] ?? EXECUTING DELETION CLOSURE"));
        transaction.tracks = working;
        const std::optional<TimelineSelection> &selection = transaction.selection;
        // A selection left on a deleted clip would name an id that the tracks no longer hold. The
        // trace reads that id through a reference to the transaction's own selection, so the reset
        // has to come last.
        if (selection && selection->kind == TimelineSelection::Kind::segment && ids.contains(selection->id)) {
            traceTimelineAction(QStringLiteral("    [perform closure] Clearing selection of deleted segment ") + shortID(selection->id));
            transaction.selection.reset();
        }
        traceTimelineAction(QStringLiteral("    [perform closure] ? DELETION CLOSURE COMPLETE"));
    });
    traceDeletionExit(segmentsBefore, tracksToUpdate, m_store.tracks());
}

// ---- Timing edits ----------------------------------------------------------------------------------

bool SegmentEdits::commitSegmentEdit(const QUuid &segmentID, const QUuid &trackID, const SegmentModel &edited,
                                    const QString &plainLabel, const QString &rippleLabel, double oldEnd)
{
    // A time that is not a number must never reach a track.
    if (!std::isfinite(edited.targetStart) || !std::isfinite(edited.duration))
        return false;
    const bool ripple = m_store.trackEdits().isMainStorylineTrack(trackID);
    // oldEnd is the clip's end before the edit. An end that went from 5 to 7 gives +2, while a
    // trim of the start that leaves the end at 5 gives 0 and takes the plain path even on the main
    // storyline.
    const double delta = edited.targetEnd() - oldEnd;
    // Written as a negation so that a NaN change, which fails every comparison, also takes the
    // plain path.
    if (!ripple || !(std::abs(delta) > kUnchanged)) {
        m_store.perform(plainLabel, {segmentID}, {}, [&](EditorTransaction &transaction) {
            // The whole clip is overwritten, so the caller must pass a complete clip and not just
            // the changed times.
            transaction.updateSegment(segmentID, [&edited](SegmentModel &segment) { segment = edited; });
        });
        return true;
    }

    // Only the end drives the ripple: everything from the old end on slides by the change.
    QList<TrackRowModel> working = m_store.tracks();
    // Ids of the clips that slid. They steer the push past fixed clips below and are reported to
    // perform.
    QSet<QUuid> moved;
    for (TrackRowModel &track : working) {
        for (SegmentModel &segment : track.segments) {
            // This covers the edited track too. With an old end of 5 and a change of +2, a clip
            // starting at 5 goes to 7, while one starting at 4 stays even if it runs past 5.
            if (segment.id != segmentID && segment.targetStart + kUnchanged >= oldEnd) {
                segment.targetStart += delta;
                moved.insert(segment.id);
            }
        }
        // With a negative change a clip that slid can land before one that stayed, so the order is
        // restored on each track.
        sortSegmentsForTimeline(track.segments);
    }
    TrackRowModel *editedTrack = findTrack(working, trackID);
    // Looked up only now, because the sort above may have changed the index. A clip that is not on
    // the given track ends the edit before anything is committed.
    const std::optional<qsizetype> index = editedTrack ? editedTrack->indexOfSegment(segmentID) : std::nullopt;
    if (!index)
        return false;
    // The loop above skipped this clip, so it takes the caller's times unshifted. Its start may be
    // new, hence the second sort.
    editedTrack->segments[*index] = edited;
    sortSegmentsForTimeline(editedTrack->segments);
    // Clips that slid into ones that stayed are dealt with here on the other tracks only. On the
    // edited track nothing is pushed, so a collision there is left to the validity check.
    for (TrackRowModel &track : working)
        if (track.id != trackID)
            moved.unite(TrackLayout::pushMovedPastFixed(track, moved));
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        m_store.toasts().show(QStringLiteral("Ripple edit blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return false;
    }
    m_store.perform(rippleLabel, withFirst(segmentID, moved), {},
            [&working](EditorTransaction &transaction) { transaction.tracks = working; });
    return true;
}

// ---- Ripple insertion ---------------------------------------------------------------------------------

void SegmentEdits::rippleAddSegment(const SegmentModel &segment, const QUuid &trackID, const QString &actionLabel)
{
    // The changes go into this copy, while m_store.tracks() remains the earlier state that the
    // type and reorder rules are given.
    QList<TrackRowModel> working = m_store.tracks();
    TrackRowModel *target = findTrack(working, trackID);
    if (!target) {
        traceTimelineAction(QStringLiteral("[EditorStore.rippleAddSegment] ⚠️ Track not found: ") + uuidText(trackID));
        return;
    }
    // A length that is not a number would pass every check as an empty clip: keep it out.
    if (!std::isfinite(segment.duration))
        return;
    QSet<QString> names;
    for (const TrackRowModel &track : TrackLayout::tracksMatchingType(segment, m_store.tracks()))
        names.insert(track.trackName);
    std::optional<TrackAutoReorderAnimationRequest> reorder;
    // A track without a type takes the clip's type here. The next branch reads *target->type, so
    // it relies on a false result meaning that the track already has one.
    if (EditorTransaction::adoptTypeIfUntyped(*target, segment.type, names, m_store.tracks())) {
        reorder = EditorTransaction::autoReorderRequest(*target, m_store.tracks());
    } else if (*target->type != segment.type) {
        traceTimelineAction(QStringLiteral("[EditorStore.rippleAddSegment] ⚠️ Track type mismatch: track=")
                            + toRaw(*target->type) + QStringLiteral(", segment=") + toRaw(segment.type));
        return;
    }

    // Of the clips starting earlier, the one that ends last counts, not the one that starts
    // nearest. With clips at 0 to 10 and 2 to 4, an insert at 5 starts from max(10, 5) = 10 and so
    // clears both.
    std::optional<SegmentModel> previous;
    for (const SegmentModel &candidate : target->segments)
        if (candidate.targetStart < segment.targetStart && (!previous || candidate.targetEnd() > previous->targetEnd()))
            previous = candidate;
    // Written so that a start that is not a number lands at 0.
    double start = previous ? std::max(previous->targetEnd(), segment.targetStart)
                            : (segment.targetStart > 0 ? segment.targetStart : 0.0);
    // A frame rate below 1 is passed as 1, so the snap does not work with a zero or negative rate.
    start = TimelineHelpers::snapToSegmentEnd(previous, start, std::max(m_store.fps(), 1.0));

    // Room is made before the clip joins the track, so the clip cannot count as an obstacle to
    // itself.
    const TrackLayout::RoomForInsertion room =
        TrackLayout::makeRoomForInsertion(*target, std::nullopt, start, start + segment.duration);
    QSet<QUuid> affected = room.shiftedIDs;
    bool otherTracksChanged = false;
    // When clips on the main storyline had to move, the other tracks repeat the same pivot and
    // amount to stay in step with it. On any other track the shift stays local.
    if (room.shift && m_store.trackEdits().isMainStorylineTrack(trackID)) {
        affected.unite(
            TrackLayout::shiftSegmentsOnOtherTracks(working, trackID, room.shift->pivotStart, room.shift->amount));
        otherTracksChanged = true;
    }
    // Fetched again because the shift above had the whole list to work on.
    target = findTrack(working, trackID);
    SegmentModel placed = segment;
    placed.targetStart = start;
    // A clip carries the name of its track, so the name it arrived with is replaced.
    placed.trackName = target->trackName;
    target->segments.append(placed);
    sortSegmentsForTimeline(target->segments);
    // This can put another track behind `target`, so the pointer must not be used past this point.
    TrackNormalization::sortInDisplayOrder(working);

    // Only the target needs checking unless the ripple reached the other tracks, in which case
    // each of them could now hold a collision.
    const QSet<QUuid> checked = otherTracksChanged ? TrackLayout::trackIDs(working) : QSet<QUuid>{trackID};
    if (!TrackLayout::rippleTracksAreValid(working, checked)) {
        m_store.toasts().show(QStringLiteral("Ripple insert blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return;
    }
    m_store.perform(actionLabel + QStringLiteral(" (Ripple)"), withFirst(segment.id, affected), {},
            [&](EditorTransaction &transaction) {
                transaction.tracks = working;
                // Can be set only when the track took its type in this edit; the request then
                // belongs to the same transaction as the new clip.
                if (reorder)
                    transaction.requestTrackAutoReorderAnimation(*reorder);
            });
}

namespace {

// A filter weaker than this, in either direction, is left out of the log as inactive.
constexpr double kActiveBeautyFilterIntensity = 0.0001;
// Lowest speed used to turn source time into timeline time: a stored speed of 0 would otherwise be
// a divisor of zero below.
constexpr double kMinimumReplacementSpeed = 0.01;
// A far lower floor, used only to derive the old source span, so a very slow clip is still
// measured at close to its own speed.
constexpr double kMinimumSpanSpeed = 0.000001;

bool playbackDebugLogging()
{
    return FeatureFlags::Developer::Logging::isPlaybackDebugEnabled();
}

void logBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters)
{
    QStringList active;
    for (const BeautyFilterModel &filter : filters)
        if (std::abs(filter.intensity) >= kActiveBeautyFilterIntensity)
            active.append(BeautyFilterModel::rawValue(filter.type) + QLatin1Char('=') + formatFixed(filter.intensity, 3));
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("updateBeautyFilters segment=%1 active=%2 filters=%3")
                              .arg(shortID(segmentID))
                              .arg(active.size())
                              .arg(active.isEmpty() ? QStringLiteral("none") : active.join(QStringLiteral(", "))));
}

// Whether the clip was held shorter than the asset allows.
bool fitSegmentToReplacementAsset(SegmentModel &segment, const AssetModel &asset, qsizetype index, const TrackRowModel &track)
{
    // Key and type are written before the media test, so that the test judges the new asset. A
    // clip of another type takes the asset and keeps its times.
    segment.assetKey = asset.assetKey;
    segment.type = asset.type;
    if (!segment.isVideoOrAudio())
        return false;
    const double speed = segment.speed <= kMinimumReplacementSpeed ? kMinimumReplacementSpeed : segment.speed;
    // A length that is not above 0 counts as unknown: the start is then not checked against it,
    // and the old span stands in for what is available.
    const double assetLength = asset.duration > 0 ? asset.duration : 0;
    const double spanSpeed = segment.speed <= kMinimumSpanSpeed ? kMinimumSpanSpeed : segment.speed;
    // Without a stored source end it is derived: a source start of 2, a duration of 4 and a speed
    // of 1.5 give 2 + 6 = 8, so the old span is 6.
    const double oldSourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * spanSpeed);
    const double oldSpan = std::max(oldSourceEnd - segment.sourceStart, 0.0);

    // The old in-point is kept where the new asset reaches it. A start of 12 in an asset of length
    // 10 goes back to 0.
    double start = std::max(segment.sourceStart, 0.0);
    if (assetLength > 0 && start >= assetLength)
        start = 0;
    const double available = assetLength > 0 ? std::max(assetLength - start, 0.0) : oldSpan;

    // An unlimited room is written as infinity: the last clip may use what the asset has left.
    double room = std::numeric_limits<double>::infinity();
    // The next entry in the list is taken as the next clip in time, which relies on the track
    // being in start order.
    if (index + 1 < track.segments.size())
        room = std::max(track.segments[index + 1].targetStart - segment.targetStart, 0.0);
    // Room is timeline time and the span is source time, so room is multiplied by speed. At speed
    // 2 with 3 of room and 10 available, the span is 6, the duration is 6 / 2 = 3, and the result
    // is true because 6 is less than 10.
    const double fitting = std::isinf(room) ? available : speed * room;
    // With no room at all, as when the next clip starts at the same time, the clip keeps its old
    // span as far as the asset allows instead of shrinking to nothing.
    const double span = fitting > 0 ? std::min(fitting, available) : std::min(oldSpan, available);

    segment.sourceStart = start;
    segment.sourceEnd = start + span;
    segment.duration = span / speed;
    // The clip may have become shorter than its zoom, which is then cut to the new length.
    if (segment.zoomDuration)
        segment.zoomDuration = std::min(*segment.zoomDuration, segment.duration);
    return span < available;
}

} // namespace

// ---- Operations with their own perform ------------------------------------------------------

void SegmentEdits::updateCaption(const QUuid &segmentID, const std::optional<QString> &text,
                                const std::optional<CaptionTranscriptModel> &caption)
{
    m_store.perform(QStringLiteral("Update Caption"), {segmentID}, {},
            [&](EditorTransaction &tx) { tx.setSegmentCaption(text, caption, segmentID); });
    // Read again after perform so that the render is scheduled from the committed clip; if the
    // clip is not found, nothing is scheduled.
    if (const std::optional<SegmentModel> updated = m_store.segment(segmentID))
        m_store.captionRenders().scheduleCaptionRender(*updated);
}

void SegmentEdits::updateBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters)
{
    if (playbackDebugLogging())
        logBeautyFilters(segmentID, filters);
    // New settings start the face-landmark smoothing anew.
    if (const auto &pipeline = m_store.playback().beautyFilterPipeline())
        pipeline->resetLandmarkHistory(segmentID);
    m_store.perform(QStringLiteral("Update Beauty Filters"), {segmentID}, {},
            [&](EditorTransaction &tx) { tx.setSegmentBeautyFilters(filters, segmentID); });
}

void SegmentEdits::setCanvasAspectRatio(CanvasAspectRatio ratio)
{
    // This comes first, so during a sync even picking the present size is turned down.
    if (!m_store.guardAgainstYAMLSync())
        return;
    const qint64 width = CanvasAspectRatios::width(ratio);
    const qint64 height = CanvasAspectRatios::height(ratio);
    // Picking the present size ends here, so undo gains no step that changes nothing.
    if (m_store.draftWidth() == width && m_store.draftHeight() == height)
        return;
    m_store.perform(QStringLiteral("Change Canvas Aspect Ratio"), {}, {}, [&](EditorTransaction &tx) {
        tx.draftWidth = width;
        tx.draftHeight = height;
    });
}

// ---- Asset replacement ----------------------------------------------------------------------

void SegmentEdits::replaceSegmentAsset(const std::optional<QUuid> &assetKey, const QUuid &segmentID,
                                      EditorTransaction &tx)
{
    if (!assetKey)
        return;
    // Held in a local for the whole call, because `asset` is an iterator into it and is still read
    // inside the closure below.
    const QList<AssetModel> projectAssets = m_store.assetList().assets();
    const auto asset = std::find_if(projectAssets.cbegin(), projectAssets.cend(),
                                    [&](const AssetModel &candidate) { return candidate.assetKey == *assetKey; });
    if (asset == projectAssets.cend())
        return;
    for (const TrackRowModel &track : tx.tracks) {
        const std::optional<qsizetype> index = track.indexOfSegment(segmentID);
        if (!index)
            continue;
        // A track without a type takes any asset. The search ends at the track holding the clip,
        // whether or not the types agree.
        if (track.type && *track.type != asset->type)
            return;
        // The closure also reads the next clip's start from this same track. That is sound because
        // only the one clip's fields change while it runs.
        tx.updateSegment(segmentID, [&](SegmentModel &segment) {
            if (fitSegmentToReplacementAsset(segment, *asset, *index, track))
                m_store.toasts().show(EditorStore::clipLimitedToastMessage, EditorStore::timelineToastDuration);
        });
        return;
    }
}

} // namespace quorvel
