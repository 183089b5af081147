/*
 * Copies tracks and segments into one clipboard payload and pastes them back into the timeline as
 * copies with fresh ids. There are three ways to paste: a whole track, one segment into a gap on a
 * given track, and the magnetic paste of several clips, which finds or makes destination tracks
 * and opens room on the spine. Each checks the YAML guard and the payload first, commits through a
 * single perform call, and reads the result back from the store. The magnetic paste is worked out
 * on a copy of the track list that is handed over only once it has proved valid.
 */
#include "Quorvel/editor/store/ClipboardEdits.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/StringEnum.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

constexpr double kLayout = TimelineTolerances::layout;

// "Video", "Audio", ... as the paste refusal names a type.
QString typeName(AssetModelType type)
{
    // The emptiness test has to come first, since an empty string has no first character to raise.
    QString name = toRaw(type);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

// An untyped track takes any segment; a typed one only its own type.
bool acceptsSegment(const TrackRowModel &track, const SegmentModel &segment)
{
    return !track.type || *track.type == segment.type;
}

// Negative times become 0. So does NaN, because its comparison with 0 is false.
double pasteTime(double time)
{
    return time > 0 ? time : 0.0;
}

} // namespace

// ---- Copying ------------------------------------------------------------------------------------

bool ClipboardEdits::copyTrack(const QUuid &trackID)
{
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), trackID);
    // A failed copy returns before setPayload, so whatever was on the clipboard stays there; the
    // two segment copies below do the same.
    if (!index)
        return false;
    ClipboardPayload payload;
    payload.kind = ClipboardPayload::Kind::track;
    payload.track = m_store.tracks()[*index];
    setPayload(payload);
    return true;
}

bool ClipboardEdits::copySegment(const QUuid &segmentID)
{
    const std::optional<SegmentModel> found = m_store.segment(segmentID);
    if (!found)
        return false;
    setPayload(ClipboardPayload{ClipboardPayload::Kind::segments, {}, {*found}});
    return true;
}

bool ClipboardEdits::copySegments(const QSet<QUuid> &segmentIDs)
{
    // Walk order, not time order: the magnetic paste keeps the clips' relative times itself.
    QList<SegmentModel> found;
    // Ids that match no segment are ignored; the copy fails only when none of them matches.
    for (const TrackRowModel &track : m_store.tracks())
        for (const SegmentModel &segment : track.segments)
            if (segmentIDs.contains(segment.id))
                found.append(segment);
    if (found.isEmpty())
        return false;
    setPayload(ClipboardPayload{ClipboardPayload::Kind::segments, {}, found});
    return true;
}

// ---- Eligibility ----------------------------------------------------------------------------------

bool ClipboardEdits::canPasteTrack() const
{
    return m_payload && m_payload->kind == ClipboardPayload::Kind::track && !m_store.isApplyingYAML();
}

// Without the magnetic timeline the answer depends on a single target track: the given one, or
// else the selected one. Only the payload's first segment is tested against it, which is also the
// one pasteSegment pastes.
bool ClipboardEdits::canPaste(const std::optional<QUuid> &trackID, const std::optional<AssetModelType> &trackType) const
{
    const std::optional<SegmentModel> first = m_payload ? m_payload->firstSegment() : std::nullopt;
    if (!first || m_store.isApplyingYAML())
        return false;
    // The magnetic paste picks its own destination tracks.
    if (TrackNormalization::magneticTimelineReskinEnabled())
        return true;
    // A track type given by the caller can refuse early; the target track is still checked on its
    // own below.
    if (trackType && *trackType != first->type)
        return false;
    std::optional<QUuid> target = trackID;
    if (!target && m_store.selection().selectedTimelineElement() && m_store.selection().selectedTimelineElement()->kind == TimelineSelection::Kind::track)
        target = m_store.selection().selectedTimelineElement()->id;
    if (!target)
        return false;
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), *target);
    // An id that is no longer among the tracks, such as that of a selected track deleted since,
    // gives false.
    return index && acceptsSegment(m_store.tracks()[*index], *first);
}

// ---- Pasting a track ---------------------------------------------------------------------------------

std::optional<TrackRowModel> ClipboardEdits::pasteClipboard(const std::optional<QUuid> &trackID)
{
    if (!m_store.guardAgainstYAMLSync())
        return std::nullopt;
    if (!m_payload || m_payload->kind != ClipboardPayload::Kind::track)
        return std::nullopt;
    const TrackRowModel copied = m_payload->track;

    // Unique among the tracks of its own type only.
    QSet<QString> taken;
    for (const TrackRowModel &track : m_store.tracks())
        if (track.type == copied.type)
            taken.insert(track.trackName);
    const QString name = EditorTransaction::uniqueName(copied.trackName, taken);
    // The copies get the new track's name along with new ids, so the segments agree with the track
    // they are about to sit on.
    const QList<SegmentModel> copies = TrackLayout::copiesWithNewIDs(copied.segments, name);
    QList<QUuid> affected;
    for (const SegmentModel &segment : copies)
        affected.append(segment.id);
    TrackRowModel pasted = TrackRowModel::make(QUuid::createUuid(), copied.type, name, copied.zIndex, copied.volume,
                                               copies);
    // These two flags are not among the arguments of make, so they are carried over by hand.
    pasted.isMuted = copied.isMuted;
    pasted.isHidden = copied.isHidden;
    TrackNormalization::sortByStart(pasted.segments);

    // The place is chosen in order: the given track's position, the selected track's, then the end
    // of the list. A given id that is not found falls through to the selection as well.
    qsizetype preferred = m_store.tracks().size();
    if (const std::optional<qsizetype> given = trackID ? TrackLayout::trackIndex(m_store.tracks(), *trackID) : std::nullopt)
        preferred = *given;
    else if (m_store.selection().selectedTimelineElement() && m_store.selection().selectedTimelineElement()->kind == TimelineSelection::Kind::track)
        preferred = TrackLayout::trackIndex(m_store.tracks(), m_store.selection().selectedTimelineElement()->id).value_or(preferred);

    m_store.perform(QStringLiteral("Paste Track"), affected, {}, [&](EditorTransaction &transaction) {
        const int band = EditorTransaction::band(pasted.type);
        // The position was measured on the store's list, so it is limited to the size of the list
        // it is now used on.
        const qsizetype capped = std::min(preferred, transaction.tracks.size());
        transaction.tracks.insert(EditorTransaction::insertionIndex(capped, band, transaction.tracks), pasted);
        // The pasted track came with the copied track's z index, so the band is renumbered once it
        // is in the list.
        EditorTransaction::renumberZIndices(band, transaction.tracks);
        TrackNormalization::sortInDisplayOrder(transaction.tracks);
        transaction.selection = TimelineSelection::track(pasted.id);
    });
    // Found again by id, since the insertion rules and the sort decide where the track ends up,
    // not the preferred position.
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), pasted.id);
    return index ? std::optional(m_store.tracks()[*index]) : std::nullopt;
}

// ---- Pasting one segment ---------------------------------------------------------------------------------

std::optional<SegmentModel> ClipboardEdits::pasteSegment(const QUuid &trackID, double time, bool atPlayhead)
{
    if (!m_store.guardAgainstYAMLSync())
        return std::nullopt;
    // Only the first segment is pasted here, however many the payload holds.
    const std::optional<SegmentModel> first = m_payload ? m_payload->firstSegment() : std::nullopt;
    if (!first)
        return std::nullopt;
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), trackID);
    if (!index || !acceptsSegment(m_store.tracks()[*index], *first)) {
        m_store.toasts().show(QStringLiteral("No ") + typeName(first->type) + QStringLiteral(" track available for paste"),
                          EditorStore::timelineToastDuration);
        return std::nullopt;
    }
    // This reference points into the store's list and is used only before perform changes that
    // list; the edit below goes by trackID instead.
    const TrackRowModel &track = m_store.tracks()[*index];
    const double at = pasteTime(atPlayhead ? m_store.playhead() : time);
    // The slot has to be longer than the layout tolerance and may fall short of the clip by no
    // more than that tolerance. Both tests are negated comparisons, so a NaN duration is refused
    // too.
    const TimelineHelpers::Slot slot = TimelineHelpers::placementSlot(track, at, first->duration);
    // A segment is never shortened to fit.
    if (!(slot.duration > kLayout) || !(first->duration <= slot.duration + kLayout)) {
        m_store.toasts().show(QStringLiteral("Not enough space on selected track to paste."), EditorStore::timelineToastDuration);
        return std::nullopt;
    }
    // The copy starts where the slot starts, which need not be the time asked for.
    SegmentModel copy = first->copy(QUuid::createUuid(), track.trackName, slot.start);
    // With the anchor kept, a pasted caption would count among the captions of the original's
    // anchor, and CaptionTrackEdits would remove it along with them.
    copy.anchoredToSegmentID.reset();
    m_store.perform(QStringLiteral("Paste Segment"), {copy.id}, {}, [&](EditorTransaction &transaction) {
        transaction.addSegment(copy, trackID);
        transaction.selection = TimelineSelection::segment(copy.id);
    });
    return m_store.segment(copy.id);
}

namespace {

constexpr double kPasteLayout = TimelineTolerances::layout;

// The destination is kept by id because positions in the list can change as tracks are added. The
// copy's track name is settled later, when it is put on its track.
struct Placement {
    SegmentModel segment; // the new copy
    QUuid destinationTrackID;
};

// Clips copied from one source track land together on one destination track.
QString sourceTrackKey(const SegmentModel &segment)
{
    // The type is part of the key, so clips from two tracks that share a name but not a type are
    // kept apart.
    return segment.trackName + QLatin1Char('|') + toRaw(segment.type);
}

// Prefers a track with both the type and the name of the clip's source, then takes the first track
// of that type. An untyped track does not match here, although acceptsSegment would let it take
// the clip. With none found, the caller makes a new track.
std::optional<QUuid> destinationFor(const SegmentModel &segment, const QList<TrackRowModel> &tracks)
{
    for (const TrackRowModel &track : tracks)
        if (track.type == segment.type && track.trackName == segment.trackName)
            return track.id;
    for (const TrackRowModel &track : tracks)
        if (track.type == segment.type)
            return track.id;
    return std::nullopt;
}

// Overlapping spine-bound clips follow each other end to end; gaps between them stay.
void packSpinePlacements(QList<Placement> &placements)
{
    // The sort is stable, so clips with equal starts keep their clipboard order.
    std::stable_sort(placements.begin(), placements.end(), [](const Placement &a, const Placement &b) {
        return a.segment.targetStart < b.segment.targetStart;
    });
    // Starting from the lowest double leaves the first clip where it is. Three clips of 3 s at 5,
    // 6 and 20 end up at 5, 8 and 20: the second is pushed to the end of the first, and the gap
    // before the third remains.
    double cursor = std::numeric_limits<double>::lowest();
    for (Placement &placement : placements) {
        placement.segment.targetStart = std::max(cursor, placement.segment.targetStart);
        cursor = placement.segment.targetStart + placement.segment.duration;
    }
}

// The first start at or after the clip's own where it overlaps nothing already on the track.
double firstFreeStart(const TrackRowModel &track, const SegmentModel &segment)
{
    double start = std::max(segment.targetStart, 0.0);
    const double length = segment.duration;
    bool collided = true;
    // A move can land the clip on a segment already looked at, so the passes repeat until one
    // finds no collision. A 2 s clip at 3, on a track holding 0 to 4 and 5 to 8, moves to 4, still
    // hits the second segment and ends at 8.
    while (collided) {
        collided = false;
        for (const SegmentModel &existing : track.segments)
            if (existing.targetStart < start + length - kPasteLayout && existing.targetEnd() > start + kPasteLayout) {
                // The start only moves forward, to the end of the segment it hit, so the same
                // segment cannot stop it twice and the loop ends.
                start = existing.targetEnd();
                collided = true;
            }
    }
    return start;
}

} // namespace

std::optional<QList<SegmentModel>> ClipboardEdits::pasteClipboardSegmentsMagnetic(std::optional<double> time)
{
    if (!TrackNormalization::magneticTimelineReskinEnabled()) {
        LoggingService::log(QStringList{QStringLiteral("[EditorStore.pasteClipboardSegmentsMagnetic] ⚠️ Called while "
                                                       "the magnetic timeline flag is OFF — caller routing bug.")},
                            QStringLiteral(" "), QStringLiteral("EditorStore+MagneticPaste"));
        return std::nullopt;
    }
    if (!m_store.guardAgainstYAMLSync())
        return std::nullopt;
    if (!m_payload || m_payload->kind != ClipboardPayload::Kind::segments || m_payload->segments.isEmpty())
        return std::nullopt;
    const QList<SegmentModel> clipboard = m_payload->segments;
    const double requested = time.value_or(m_store.playhead());
    // Negative and NaN times become 0, as in pasteTime.
    const double anchor = requested > 0 ? requested : 0.0;

    // All the work up to perform is done on this copy, which is what allows the early returns
    // below to give up half-way.
    QList<TrackRowModel> working = m_store.tracks();
    double earliest = clipboard.first().targetStart;
    for (const SegmentModel &segment : clipboard)
        earliest = std::min(earliest, segment.targetStart);
    // The earliest clip lands on the anchor and the others keep their distance from it: clips at
    // 10 and 14 pasted at 3 get an offset of -7 and start at 3 and 7.
    const double offset = anchor - earliest;

    // Copies on their destination tracks; a track made here is found again by later clips.
    QList<Placement> placements;
    QHash<QString, QUuid> destinationByKey;
    QList<QUuid> newIDs;
    for (const SegmentModel &segment : clipboard) {
        SegmentModel copy = segment.copy(QUuid::createUuid(), std::nullopt, segment.targetStart + offset);
        copy.anchoredToSegmentID.reset();
        const QString key = sourceTrackKey(segment);
        // A null id stands for none: value returns it for a key not seen yet. Later clips with the
        // same key reuse the stored destination and skip the search.
        QUuid destination = destinationByKey.value(key);
        if (destination.isNull()) {
            destination = destinationFor(segment, working).value_or(QUuid());
            if (destination.isNull())
                destination = TrackEdits::insertTrack(segment.type, std::nullopt, working);
            destinationByKey.insert(key, destination);
        }
        placements.append({copy, destination});
        newIDs.append(copy.id);
    }

    // Looked up after the loop, because a track inserted there is part of the list by now. With no
    // spine, every clip is treated as connected.
    const std::optional<QUuid> spineID = TrackEdits::spineTrackID(working);
    QList<Placement> spinePlacements;
    QList<Placement> connectedPlacements;
    for (const Placement &placement : placements)
        (spineID && placement.destinationTrackID == *spineID ? spinePlacements : connectedPlacements).append(placement);

    QSet<QUuid> affected;
    if (!spinePlacements.isEmpty()) {
        packSpinePlacements(spinePlacements);
        // Packing has sorted the clips, so the first one has the earliest start. The span runs to
        // the latest end and includes the gaps: clips at 5, 8 and 20 of 3 s each need 18 s from 5.
        const double at = spinePlacements.first().segment.targetStart;
        double end = at;
        for (const Placement &placement : spinePlacements)
            end = std::max(end, placement.segment.targetEnd());
        TrackRowModel &spine = working[*TrackLayout::trackIndex(working, *spineID)];

        const double span = end - at;
        const std::optional<SpaceEdits::SpanOpening> opening = m_store.space().openSpineSpan(spine, at, span);
        if (!opening) {
            m_store.toasts().show(QStringLiteral("Unable to paste because a clip could not be split at %1s.")
                                  .arg(formatFixed(at, 2)),
                              EditorStore::timelineToastDuration);
            return std::nullopt;
        }
        // The split ids are read in threes, the cut clip followed by its two halves: positions 0
        // and 3 are skipped, while 1, 2, 4 and 5 are added.
        affected.unite(QSet<QUuid>(opening->shiftedIDs.cbegin(), opening->shiftedIDs.cend()));
        // The cut clip itself is gone; its halves are what changed.
        for (qsizetype i = 0; i < opening->splitIDs.size(); ++i)
            if (i % 3 != 0)
                affected.insert(opening->splitIDs[i]);
        // Only a spine that moved carries the other tracks along.
        if (opening->changed())
            affected.unite(TrackLayout::shiftSegmentsOnOtherTracks(working, *spineID, at, span));
        // Fetched again rather than reusing the earlier reference, since the whole list has been
        // passed on to be changed in between.
        TrackRowModel &opened = working[*TrackLayout::trackIndex(working, *spineID)];
        for (Placement &placement : spinePlacements) {
            placement.segment.trackName = opened.trackName;
            opened.segments.append(placement.segment);
        }
        sortSegmentsForTimeline(opened.segments);
    }

    // Taken in time order, so an earlier clip gets its place before a later one can occupy it;
    // clips with equal starts keep their clipboard order.
    std::stable_sort(connectedPlacements.begin(), connectedPlacements.end(),
                     [](const Placement &a, const Placement &b) { return a.segment.targetStart < b.segment.targetStart; });
    for (Placement &placement : connectedPlacements) {
        const std::optional<qsizetype> index = TrackLayout::trackIndex(working, placement.destinationTrackID);
        if (!index) {
            m_store.toasts().show(QStringLiteral("Paste failed: destination track disappeared mid-paste."),
                              EditorStore::timelineToastDuration);
            return std::nullopt;
        }
        TrackRowModel &destination = working[*index];
        placement.segment.trackName = destination.trackName;
        // Each clip is tested against the track as it now stands, including clips of this paste
        // already put there. One that collides moves later, so distances between connected clips
        // can grow.
        placement.segment.targetStart = firstFreeStart(destination, placement.segment);
        destination.segments.append(placement.segment);
        sortSegmentsForTimeline(destination.segments);
    }

    // A clip that would overlap or start below zero anywhere refuses the whole paste.
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        m_store.toasts().show(QStringLiteral("Paste blocked by timeline constraints."), EditorStore::timelineToastDuration);
        return std::nullopt;
    }
    // The new copies come first, followed by the clips that were shifted or split to make room.
    QList<QUuid> affectedIDs = newIDs;
    for (const QUuid &id : affected)
        affectedIDs.append(id);
    m_store.perform(QStringLiteral("Paste"), affectedIDs, {}, [&](EditorTransaction &transaction) {
        transaction.tracks = working;
        transaction.selection = TimelineSelection::segment(newIDs.first());
    });
    // The edit itself selects just the first copy; the full set of copies is selected once perform
    // has run.
    m_store.selection().select(QSet<QUuid>(newIDs.cbegin(), newIDs.cend()));
    QList<SegmentModel> pasted;
    for (const QUuid &id : newIDs)
        if (const std::optional<SegmentModel> found = m_store.segment(id))
            pasted.append(*found);
    return pasted;
}

// ---- Holding -----------------------------------------------------------------------------------

void ClipboardEdits::setPayload(const std::optional<ClipboardPayload> &payload)
{
    // Copying and clearing both go through here, so that every change of the payload made in these
    // methods is announced.
    m_payload = payload;
    emit m_store.observedWrite(QStringLiteral("clipboard"));
}

// One missing asset is enough to drop the whole payload; the clips whose assets remain are not
// kept. A payload that names no assets stays.
void ClipboardEdits::clearWhenAssetsLeft()
{
    if (!m_payload)
        return;
    QSet<QUuid> assetKeys;
    for (const AssetModel &asset : m_store.assetList().assets())
        assetKeys.insert(asset.assetKey);
    for (const QUuid &key : m_payload->assetKeys())
        if (!assetKeys.contains(key)) {
            // The payload is gone after this call, so the loop over its keys must not go on.
            setPayload(std::nullopt);
            return;
        }
}

} // namespace quorvel
