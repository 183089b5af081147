/*
 * Pastes the copied clips into the magnetic timeline as a single edit. The work happens on a local
 * copy of the tracks, which reaches the store through perform once the result has passed
 * validation. Copies are shifted together so that the earliest lands at the paste time, and each
 * source track is mapped to one destination. Copies bound for the spine push its later content
 * aside to open a span, and the others then take the first free place on their own tracks. The
 * copies end up selected and are returned as stored.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineTolerances.h"
#include "platform/foundation/StringEnum.h"
#include "shared/process/LoggingService.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// Overlaps up to this tolerance count as touching, so rounding in the times does not push a clip
// away from its neighbour.
constexpr double kPasteLayout = TimelineTolerances::layout;

struct Placement {
    SegmentModel segment; // the new copy
    QUuid destinationTrackID;
};

// Clips copied from one source track land together on one destination track.
QString sourceTrackKey(const SegmentModel &segment)
{
    // The type is part of the key so that clips of different types get separate destinations even
    // when their track names are equal.
    return segment.trackName + QLatin1Char('|') + toRaw(segment.type);
}

std::optional<QUuid> destinationFor(const SegmentModel &segment, const QList<TrackRowModel> &tracks)
{
    // A track matching both type and name wins over an earlier one that matches by type alone, so
    // the second loop runs only when the first finds nothing.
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
    // The cursor below relies on ascending starts. The stable sort keeps clipboard order among
    // clips with equal starts.
    std::stable_sort(placements.begin(), placements.end(), [](const Placement &a, const Placement &b) {
        return a.segment.targetStart < b.segment.targetStart;
    });
    // Beginning at the lowest double leaves the first clip where it is. Starts 5, 6 and 12 with
    // durations 3, 2 and 1 become 5, 8 and 12: the second waits for the first to end, and the gap
    // from 10 to 12 stays.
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
    // A move can land the clip on a segment the scan has already passed, so the scan repeats until
    // a whole pass finds no overlap. Each move goes to an end beyond the current start, so the
    // start only grows and the loop ends. With segments 0–4 and 4–6, a 3 s clip wanted at 2 goes
    // to 4, then to 6.
    bool collided = true;
    while (collided) {
        collided = false;
        for (const SegmentModel &existing : track.segments)
            if (existing.targetStart < start + length - kPasteLayout && existing.targetEnd() > start + kPasteLayout) {
                start = existing.targetEnd();
                collided = true;
            }
    }
    return start;
}

} // namespace

std::optional<QList<SegmentModel>> EditorStore::pasteClipboardSegmentsMagnetic(std::optional<double> time)
{
    if (!TrackNormalization::magneticTimelineReskinEnabled()) {
        LoggingService::log(QStringList{QStringLiteral("[EditorStore.pasteClipboardSegmentsMagnetic] ⚠️ Called while "
                                                       "the magnetic timeline flag is OFF — caller routing bug.")},
                            QStringLiteral(" "), QStringLiteral("EditorStore+MagneticPaste"));
        return std::nullopt;
    }
    if (!guardAgainstYAMLSync())
        return std::nullopt;
    if (!m_clipboard || m_clipboard->kind != ClipboardPayload::Kind::segments || m_clipboard->segments.isEmpty())
        return std::nullopt;
    const QList<SegmentModel> clipboard = m_clipboard->segments;
    const double requested = time.value_or(m_playhead);
    // A negative time becomes 0, and so does NaN, because it fails the comparison.
    const double anchor = requested > 0 ? requested : 0.0;

    QList<TrackRowModel> working = m_tracks;
    double earliest = clipboard.first().targetStart;
    for (const SegmentModel &segment : clipboard)
        earliest = std::min(earliest, segment.targetStart);
    // One offset for all clips keeps their spacing: clips at 3 and 5 pasted at 10 get an offset of
    // 7 and are aimed at 10 and 12.
    const double offset = anchor - earliest;

    // Copies on their destination tracks; a track made here is found again by later clips.
    QList<Placement> placements;
    QHash<QString, QUuid> destinationByKey;
    QList<QUuid> newIDs;
    for (const SegmentModel &segment : clipboard) {
        SegmentModel copy = segment.copy(QUuid::createUuid(), std::nullopt, segment.targetStart + offset);
        // The copied anchor would still name the segment the original was attached to, so the copy
        // starts without one.
        copy.anchoredToSegmentID.reset();
        const QString key = sourceTrackKey(segment);
        QUuid destination = destinationByKey.value(key);
        if (destination.isNull()) {
            // Two source tracks can share a destination when a match is made by type alone. Their
            // clips are kept apart later, by packSpinePlacements on the spine and by
            // firstFreeStart elsewhere.
            destination = destinationFor(segment, working).value_or(QUuid());
            if (destination.isNull())
                destination = insertTrack(segment.type, std::nullopt, working);
            destinationByKey.insert(key, destination);
        }
        placements.append({copy, destination});
        newIDs.append(copy.id);
    }

    // The lookup follows the insertions, so a track made above is considered too.
    const std::optional<QUuid> spineID = spineTrackID(working);
    QList<Placement> spinePlacements;
    QList<Placement> connectedPlacements;
    for (const Placement &placement : placements)
        (spineID && placement.destinationTrackID == *spineID ? spinePlacements : connectedPlacements).append(placement);

    QSet<QUuid> affected;
    if (!spinePlacements.isEmpty()) {
        packSpinePlacements(spinePlacements);
        // Packing leaves the earliest clip first. The span runs from its start to the last end,
        // gaps included: clips at 5–8, 8–10 and 12–13 open 8 s at 5.
        const double at = spinePlacements.first().segment.targetStart;
        double end = at;
        for (const Placement &placement : spinePlacements)
            end = std::max(end, placement.segment.targetEnd());
        TrackRowModel &spine = working[*TrackLayout::trackIndex(working, *spineID)];

        const double span = end - at;
        const std::optional<SpanOpening> opening = openSpineSpan(spine, at, span);
        if (!opening) {
            showTimelineToast(QStringLiteral("Unable to paste because a clip could not be split at %1s.")
                                  .arg(QString::number(at, 'f', 2)),
                              timelineToastDuration);
            return std::nullopt;
        }
        // splitIDs comes in groups of three with the cut clip first, so the loop skips positions
        // 0, 3, 6 and so on.
        affected.unite(QSet<QUuid>(opening->shiftedIDs.cbegin(), opening->shiftedIDs.cend()));
        // The cut clip itself is gone; its halves are what changed.
        for (qsizetype i = 0; i < opening->splitIDs.size(); ++i)
            if (i % 3 != 0)
                affected.insert(opening->splitIDs[i]);
        // Only a spine that moved carries the other tracks along.
        if (opening->changed())
            affected.unite(TrackLayout::shiftSegmentsOnOtherTracks(working, *spineID, at, span));
        // The spine is looked up again because `working` has been handed to a call that shifts its
        // tracks, and the earlier reference is not relied on after that.
        TrackRowModel &opened = working[*TrackLayout::trackIndex(working, *spineID)];
        for (Placement &placement : spinePlacements) {
            placement.segment.trackName = opened.trackName;
            opened.segments.append(placement.segment);
        }
        sortSegmentsForTimeline(opened.segments);
    }

    // Earlier clips are placed first and later ones give way. Copies at 10–13 and 11–12 for the
    // same empty track end up at 10 and 13, since the second already sees the first.
    std::stable_sort(connectedPlacements.begin(), connectedPlacements.end(),
                     [](const Placement &a, const Placement &b) { return a.segment.targetStart < b.segment.targetStart; });
    for (Placement &placement : connectedPlacements) {
        const std::optional<qsizetype> index = TrackLayout::trackIndex(working, placement.destinationTrackID);
        if (!index) {
            showTimelineToast(QStringLiteral("Paste failed: destination track disappeared mid-paste."),
                              timelineToastDuration);
            return std::nullopt;
        }
        TrackRowModel &destination = working[*index];
        placement.segment.trackName = destination.trackName;
        // This runs after the spine's shift, so the free place is measured against the moved
        // segments.
        placement.segment.targetStart = firstFreeStart(destination, placement.segment);
        destination.segments.append(placement.segment);
        sortSegmentsForTimeline(destination.segments);
    }

    // A clip that would overlap or start below zero anywhere refuses the whole paste.
    if (!TrackLayout::rippleTracksAreValid(working, TrackLayout::trackIDs(working))) {
        showTimelineToast(QStringLiteral("Paste blocked by timeline constraints."), timelineToastDuration);
        return std::nullopt;
    }
    QList<QUuid> affectedIDs = newIDs;
    for (const QUuid &id : affected)
        affectedIDs.append(id);
    // An empty clipboard has returned long before, so newIDs has a first entry.
    perform(QStringLiteral("Paste"), affectedIDs, {}, [&](EditorTransaction &transaction) {
        transaction.tracks = working;
        transaction.selection = TimelineSelection::segment(newIDs.first());
    });
    // The transaction's selection names one segment and perform writes it to the store, so
    // widening it to all copies has to wait until perform is done.
    select(QSet<QUuid>(newIDs.cbegin(), newIDs.cend()));
    QList<SegmentModel> pasted;
    // The copies are read back from the store, not from the placements, because perform settles
    // the starts before storing them.
    for (const QUuid &id : newIDs)
        if (const std::optional<SegmentModel> found = segment(id))
            pasted.append(*found);
    return pasted;
}

} // namespace quorvel
