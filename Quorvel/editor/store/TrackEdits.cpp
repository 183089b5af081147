/*
 * Edits the store's track list and picks the track a clip goes to. Most edits work on a list of
 * tracks and go through the store's perform, which hands them a transaction; autoCreateTrack,
 * upsertTrack and the sort write with setTracks instead. The resolve methods look for a fitting
 * track that is free at a given time and fall back on autoCreateTrack, which relies on insertTrack
 * for name, place and layers. The visible track ids kept here feed newTrackZIndex, so
 * updateVisibleTracks has to run before it can give a value.
 */
#include "Quorvel/editor/store/TrackEdits.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/store/timeline-rules/TimelineActionTrace.h"
#include "Quorvel/editor/store/timeline-rules/TimelineTrackClassification.h"
#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/TimelineTolerances.h"

#include <algorithm>

namespace quorvel {

namespace {

const QString kDeleteEmptyTrackLabel = QStringLiteral("Delete Empty Track");

// The band's name stem tried first for a track added by the user.
const QString kAddedTrackName = QStringLiteral("Track");

// Collects the names in use, so that uniqueName can pick one that no other track has.
QSet<QString> trackNames(const QList<TrackRowModel> &tracks)
{
    QSet<QString> names;
    for (const TrackRowModel &track : tracks)
        names.insert(track.trackName);
    return names;
}

// Video and image clips count as one family: either may join an untyped track that already holds
// the other.
bool isPicture(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::image;
}

// A typed track takes its own type; an untyped one a type all its clips share, or a picture type
// when it already holds a picture.
bool acceptsType(const TrackRowModel &track, AssetModelType type)
{
    if (track.type)
        return *track.type == type;
    const auto &segments = track.segments;
    // all_of is true for an empty list, so an untyped track without clips accepts every type.
    if (std::all_of(segments.begin(), segments.end(), [type](const SegmentModel &s) { return s.type == type; }))
        return true;
    // Reached only for an untyped track with mixed or differing clips. An image fits a track
    // holding one video and one text clip, because a single picture is enough; an audio clip does
    // not.
    return isPicture(type)
           && std::any_of(segments.begin(), segments.end(), [](const SegmentModel &s) { return isPicture(s.type); });
}

// The free track with the greatest zIndex; the earliest one on equal values.
std::optional<QUuid> highestFreeTrack(const QList<const TrackRowModel *> &candidates, double time)
{
    const TrackRowModel *best = nullptr;
    for (const TrackRowModel *track : candidates)
        if (!TrackEdits::isTrackOccupied(*track, time) && (!best || track->zIndex > best->zIndex))
            best = track;
    return best ? std::optional(best->id) : std::nullopt;
}

// Compares exactly, so a layer moved by as little as 0.0001 counts as free.
bool zIndexTaken(const QList<TrackRowModel> &tracks, double zIndex)
{
    return std::any_of(tracks.begin(), tracks.end(), [zIndex](const TrackRowModel &t) { return t.zIndex == zIndex; });
}

} // namespace

// ---- The main storyline --------------------------------------------------------------------------

std::optional<QUuid> TrackEdits::spineTrackID(const QList<TrackRowModel> &tracks)
{
    // The first visual track named "main" wins: found without reading the clips of the others.
    for (const TrackRowModel &track : tracks)
        if (Text::trimmingWhitespaceAndNewlines(track.trackName).compare(QLatin1String("main"), Qt::CaseInsensitive) == 0
            && TimelineTrackClassification::isVisualTrack(track))
            return track.id;
    // No visual track bears the name, so the choice falls to spineCandidate, which gets each track
    // along with its position in the list.
    QList<TimelineTrackClassification::SpineCandidate> candidates;
    for (qsizetype i = 0; i < tracks.size(); ++i)
        candidates.append(TimelineTrackClassification::SpineCandidate::of(tracks[i], int(i)));
    return TimelineTrackClassification::spineCandidate(candidates);
}

bool TrackEdits::isMainStorylineTrack(const QUuid &trackID) const
{
    // Asked afresh each time: the switch and the tracks may both have changed since.
    if (!TrackNormalization::magneticTimelineReskinEnabled())
        return false;
    const std::optional<QUuid> spine = spineTrackID(m_store.tracks());
    return spine && *spine == trackID;
}

// Counts clips by where they start, not by overlap: one that begins before the segment and runs
// into it is not connected. Clips on the segment's own track are skipped.
bool TrackEdits::hasConnectedClips(const SegmentModel &segment, const QUuid &trackID) const
{
    if (!isMainStorylineTrack(trackID))
        return false;
    const double start = segment.targetStart;
    const double end = segment.targetStart + segment.duration;
    for (const TrackRowModel &track : m_store.tracks()) {
        if (track.id == trackID)
            continue;
        for (const SegmentModel &other : track.segments) {
            // The tolerance is added to the other clip's start, which shifts both ends of the
            // test. For a segment from 10 to 15, a clip starting a hair before 10 still counts,
            // while one starting a hair before 15 belongs to what follows.
            const double otherStart = other.targetStart + TimelineTolerances::layout;
            if (start <= otherStart && otherStart < end)
                return true;
        }
    }
    return false;
}

// ---- Inserting, adding and deleting tracks ---------------------------------------------------------

QUuid TrackEdits::insertTrack(AssetModelType type, std::optional<qsizetype> position, QList<TrackRowModel> &tracks)
{
    // The name is made unique against the list passed in, not the store's, so callers can prepare
    // a copy first.
    TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), type,
                                              EditorTransaction::uniqueName(YAMLSerialization::defaultTrackName(type),
                                                                            trackNames(tracks)));
    const int band = EditorTransaction::band(type);
    // Without a position the track is offered the end of the list; insertionIndex then settles the
    // place for its band.
    const qsizetype index = EditorTransaction::insertionIndex(position.value_or(tracks.size()), band, tracks);
    tracks.insert(index, track);
    // Layers are renumbered after the insertion so that the new row gets its own, and before the
    // sort that follows.
    EditorTransaction::renumberZIndices(band, tracks);
    TrackNormalization::sortInDisplayOrder(tracks);
    // The sort may have moved the row, so callers get its id rather than an index.
    return track.id;
}

bool TrackEdits::deleteTrackIfEmpty(const QUuid &trackID)
{
    const TrackRowModel *track = TrackLayout::findTrack(m_store.tracks(), trackID);
    if (!track || !track->segments.isEmpty())
        return false;
    // The pointer leads into the store's own list, which the deletion changes; the copy stays
    // valid throughout the edit.
    const TrackRowModel doomed = *track;
    return deleteTrack(doomed, kDeleteEmptyTrackLabel);
}

void TrackEdits::addTrack(bool atTop, std::optional<double> zIndex)
{
    const QString name = EditorTransaction::uniqueName(kAddedTrackName, trackNames(m_store.tracks()));
    m_store.perform(QStringLiteral("Add Track"), {}, {}, [&](EditorTransaction &transaction) {
        // The track has no type, so its first clip may be of any kind. Its layer is 0 unless the
        // caller gives one, usually from newTrackZIndex.
        const TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), std::nullopt, name, zIndex.value_or(0));
        if (atTop)
            transaction.tracks.prepend(track);
        else
            transaction.tracks.append(track);
        TrackNormalization::sortInDisplayOrder(transaction.tracks);
    });
}

// Finds a layer for a track added at the top or bottom of the visible rows, whose ids are read
// from top to bottom. With two or more rows the new track goes between the two outermost ones if
// there is room, otherwise beyond the last one. No visible rows give no value.
std::optional<double> TrackEdits::newTrackZIndex(bool atTop) const
{
    const QList<QUuid> &ids = m_visibleTrackIDs;
    if (ids.isEmpty())
        return std::nullopt;
    const qsizetype n = ids.size();
    if (n >= 2) {
        // At the bottom the pair is the last two rows, with the upper one still first, because
        // zIndexBetween expects the higher layer as its first argument.
        const TrackRowModel *outer = TrackLayout::findTrack(m_store.tracks(), atTop ? ids[0] : ids[n - 2]);
        const TrackRowModel *inner = TrackLayout::findTrack(m_store.tracks(), atTop ? ids[1] : ids[n - 1]);
        if (outer && inner)
            if (const std::optional<double> between = zIndexBetween(*outer, *inner, atTop, 0.001, 1e-4))
                return between;
    }
    // Taken for a single visible row, for a pair with a missing track, and for layers no more than
    // 0.001 apart. A top row at 5 gives 7; a bottom row at 2 lands on 0 and is nudged to -0.0001.
    const TrackRowModel *end = TrackLayout::findTrack(m_store.tracks(), atTop ? ids[0] : ids[n - 1]);
    if (!end)
        return std::nullopt;
    return zIndexBeyond(*end, atTop, 2, 1e-4);
}

std::optional<double> TrackEdits::zIndexBetween(const TrackRowModel &outer, const TrackRowModel &inner, bool upward,
                                                 double minimumDifference, double largestNudge) const
{
    const double f = outer.zIndex;
    const double g = inner.zIndex;
    // Also refuses a pair in the wrong order, since the difference is then negative.
    if (f - g <= minimumDifference)
        return std::nullopt;
    double m = (f + g) / 2;
    // A quarter of the gap at most, so one nudge stays inside it. Layers 3 and 1 give 2; if 2 is
    // taken, min(0.5, 0.0001) moves the result to 2.0001 upward or 1.9999 downward.
    const double step = std::min((f - g) / 4, largestNudge) * (upward ? 1 : -1);
    // Zero is the default of tracks loaded without a zIndex, so it is kept free.
    if (m == 0)
        m += step;
    if (zIndexTaken(m_store.tracks(), m))
        m += step;
    // Both bounds are strict: a result equal to either neighbour would leave their order
    // undecided.
    return g < m && m < f ? std::optional(m) : std::nullopt;
}

double TrackEdits::zIndexBeyond(const TrackRowModel &track, bool upward, double distance, double nudge) const
{
    const double sign = upward ? 1 : -1;
    double r = track.zIndex + sign * distance;
    // Zero is avoided here for the same reason as in zIndexBetween, and the nudge leads further
    // away from the end row.
    if (r == 0)
        r += sign * nudge;
    if (zIndexTaken(m_store.tracks(), r))
        r += sign * nudge;
    return r;
}

void TrackEdits::updateVisibleTracks(const QList<QUuid> &ids, const std::optional<QUuid> &top,
                                      const std::optional<QUuid> &bottom)
{
    // Unchanged values send no signals. A change in one of the three announces all of them, each
    // after its own field is written.
    if (ids == m_visibleTrackIDs && top == m_topVisibleTrackID && bottom == m_bottomVisibleTrackID)
        return;
    m_visibleTrackIDs = ids;
    emit m_store.observedWrite(QStringLiteral("visibleTrackIDs"));
    m_topVisibleTrackID = top;
    emit m_store.observedWrite(QStringLiteral("topVisibleTrackID"));
    m_bottomVisibleTrackID = bottom;
    emit m_store.observedWrite(QStringLiteral("bottomVisibleTrackID"));
}

bool TrackEdits::deleteTrack(const TrackRowModel &track, const QString &actionLabel)
{
    if (!m_store.guardAgainstYAMLSync())
        return false;
    // Gathered before the edit, while the clips are still at hand; the list is passed to perform
    // and also tells whether the selected segment goes with the track.
    QList<QUuid> affected;
    for (const SegmentModel &segment : track.segments)
        affected.append(segment.id);
    m_store.perform(actionLabel, affected, {}, [&](EditorTransaction &transaction) {
        transaction.tracks.removeIf([&track](const TrackRowModel &t) { return t.id == track.id; });
        // A selection that names the track or one of its clips would point at nothing afterwards,
        // so it is cleared within the same edit. Other selections stay.
        const std::optional<TimelineSelection> &selection = transaction.selection;
        if (selection
            && ((selection->kind == TimelineSelection::Kind::segment && affected.contains(selection->id))
                || (selection->kind == TimelineSelection::Kind::track && selection->id == track.id)))
            transaction.selection.reset();
    });
    return true;
}

bool TrackEdits::deleteTrack(const QUuid &trackID)
{
    const TrackRowModel *track = TrackLayout::findTrack(m_store.tracks(), trackID);
    if (!track)
        return false;
    const TrackRowModel doomed = *track;
    return deleteTrack(doomed, QStringLiteral("Delete Track"));
}

bool TrackEdits::deleteSelectedTrackIfEmpty()
{
    if (!m_store.selection().selectedTimelineElement() || m_store.selection().selectedTimelineElement()->kind != TimelineSelection::Kind::track)
        return false;
    return deleteTrackIfEmpty(m_store.selection().selectedTimelineElement()->id);
}

void TrackEdits::reorderTrack(const QUuid &trackID, qsizetype index)
{
    const std::optional<qsizetype> current = TrackLayout::trackIndex(m_store.tracks(), trackID);
    if (!current)
        return;
    const qsizetype count = m_store.tracks().size();
    // Out-of-range positions are pulled in: with four tracks, index 9 becomes 3 and -1 becomes 0.
    // Lists of fewer than two tracks have only position 0.
    const qsizetype target = count < 2 ? 0 : std::clamp<qsizetype>(index, 0, count - 1);
    if (target == *current)
        return;
    // Copied because the row is removed from the transaction's list before it is inserted again.
    const TrackRowModel captured = m_store.tracks()[*current];
    QList<QUuid> affected;
    for (const SegmentModel &segment : captured.segments)
        affected.append(segment.id);
    m_store.perform(QStringLiteral("Reorder Track"), affected, {}, [&](EditorTransaction &transaction) {
        const qsizetype removed = transaction.tracks.removeIf([&](const TrackRowModel &t) { return t.id == trackID; });
        // If the transaction no longer holds the track, inserting the copy would bring back a
        // deleted row.
        if (removed == 0)
            return;
        const int band = EditorTransaction::band(captured.type);
        // The target counts positions with the track already taken out. Moving A to 2 in A B C D
        // leaves B C D and, when the band allows that place, gives B C A D.
        transaction.tracks.insert(EditorTransaction::insertionIndex(target, band, transaction.tracks), captured);
        EditorTransaction::renumberZIndices(band, transaction.tracks);
    });
}

// ---- Which track takes a new segment ------------------------------------------------------------

bool TrackEdits::isTrackOccupied(const TrackRowModel &track, double time)
{
    // Both ends are exclusive, so a clip can start exactly where another ends. A clip from 2 to 5
    // occupies 3, but not 2 or 5.
    return std::any_of(track.segments.begin(), track.segments.end(), [time](const SegmentModel &segment) {
        return segment.targetStart < time && time < segment.targetEnd();
    });
}

QUuid TrackEdits::resolveAudioTrack(double time)
{
    // A selected audio or untyped track wins outright, without the occupancy test that the other
    // tracks go through.
    if (m_store.selection().selectedTimelineElement() && m_store.selection().selectedTimelineElement()->kind == TimelineSelection::Kind::track)
        if (const TrackRowModel *selected = TrackLayout::findTrack(m_store.tracks(), m_store.selection().selectedTimelineElement()->id))
            if (!selected->type || *selected->type == AssetModelType::audio)
                return selected->id;
    QList<const TrackRowModel *> audioTracks;
    for (const TrackRowModel &track : m_store.tracks())
        if (track.type == AssetModelType::audio)
            audioTracks.append(&track);
    if (const std::optional<QUuid> free = highestFreeTrack(audioTracks, time))
        return *free;
    return autoCreateTrack(AssetModelType::audio);
}

QUuid TrackEdits::resolveTrack(AssetModelType type, double time)
{
    QList<const TrackRowModel *> candidates;
    for (const TrackRowModel &track : m_store.tracks())
        if (acceptsType(track, type))
            candidates.append(&track);
    // Pictures prefer the track named "main" over higher layers. If it is occupied at this time,
    // the search goes on among all candidates.
    if (isPicture(type)) {
        for (const TrackRowModel *track : candidates)
            if (track->trackName == QStringLiteral("main")) {
                if (!isTrackOccupied(*track, time))
                    return track->id;
                break;
            }
    }
    if (const std::optional<QUuid> free = highestFreeTrack(candidates, time))
        return *free;
    return autoCreateTrack(type);
}

QUuid TrackEdits::autoCreateTrack(AssetModelType type, std::optional<qsizetype> position)
{
    // Written directly, outside perform and its history: the "Add Segment" that follows starts from
    // tracks that already hold it, so undoing that edit leaves the track, empty.
    QList<TrackRowModel> tracks = m_store.tracks();
    const QUuid id = insertTrack(type, position, tracks);
    m_store.setTracks(tracks);
    const TrackRowModel *created = TrackLayout::findTrack(m_store.tracks(), id);
    traceTimelineAction(QStringLiteral("[EditorStore.autoCreateTrack] Created '") + (created ? created->trackName : QString())
                        + QStringLiteral("' (") + toRaw(type) + QStringLiteral(") automatically"));
    return id;
}

void TrackEdits::toggleTrackVisibility(const QUuid &trackID)
{
    const QList<TrackRowModel> &tracks = m_store.tracks();
    const auto found = std::find_if(tracks.cbegin(), tracks.cend(), [&](const TrackRowModel &row) { return row.id == trackID; });
    if (found == tracks.cend())
        return;
    TrackRowModel track = *found;
    if (track.type == AssetModelType::audio)
        track.isMuted = !track.isMuted;
    else if (track.type)
        track.isHidden = !track.isHidden;
    upsertTrack(track);
}

void TrackEdits::upsertTrack(const TrackRowModel &track)
{
    // Edits a copy and hands the whole list back, so the store sees one write for the replacement
    // or addition.
    QList<TrackRowModel> next = m_store.tracks();
    auto existing = std::find_if(next.begin(), next.end(), [&](const TrackRowModel &row) { return row.id == track.id; });
    if (existing != next.end())
        *existing = track;
    else
        next.append(track);
    m_store.setTracks(next);
    // Reads the tracks from the store again, so it must come after the write above.
    sortTracksInDisplayOrder();
}

void TrackEdits::sortTracksInDisplayOrder()
{
    QList<TrackRowModel> sorted = m_store.tracks();
    TrackNormalization::sortInDisplayOrder(sorted);
    m_store.setTracks(sorted);
}

} // namespace quorvel
