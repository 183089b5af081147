/*
 * Copies tracks and segments into the store's clipboard and pastes them back under new IDs. A
 * payload holds either one track or a list of segments, and its kind decides which paste accepts
 * it. The eligibility queries change nothing, while the pastes check their conditions again
 * themselves, build the copy first, and then commit it with its selection through perform. Both
 * pastes return what the timeline holds afterwards, or nothing when refused.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/timeline-model/TimelineHelpers.h"
#include "shared/timeline-model/TimelineTolerances.h"
#include "platform/foundation/StringEnum.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr double kLayout = TimelineTolerances::layout;

// "Video", "Audio", ... as the paste refusal names a type.
QString typeName(AssetModelType type)
{
    QString name = toRaw(type);
    // Indexing position 0 is only valid on a string that has a character.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

// An untyped track takes any segment; a typed one only its own type.
bool acceptsSegment(const TrackRowModel &track, const SegmentModel &segment)
{
    return !track.type || *track.type == segment.type;
}

// Negative times become 0, so -1.5 pastes at 0. The comparison is false for NaN too, which
// therefore also gives 0.
double pasteTime(double time)
{
    return time > 0 ? time : 0.0;
}

} // namespace

// Searches track by track and returns a copy, so changing the result does not change the timeline.
std::optional<SegmentModel> EditorStore::segment(const QUuid &segmentID) const
{
    for (const TrackRowModel &track : m_tracks)
        if (const std::optional<qsizetype> index = track.indexOfSegment(segmentID))
            return track.segments[*index];
    return std::nullopt;
}

// ---- Copying ------------------------------------------------------------------------------------

bool EditorStore::copyTrack(const QUuid &trackID)
{
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, trackID);
    if (!index)
        return false;
    ClipboardPayload payload;
    payload.kind = ClipboardPayload::Kind::track;
    // The whole track is copied by value, so later edits to the original do not reach the
    // clipboard.
    payload.track = m_tracks[*index];
    setClipboard(payload);
    return true;
}

bool EditorStore::copySegment(const QUuid &segmentID)
{
    const std::optional<SegmentModel> found = segment(segmentID);
    if (!found)
        return false;
    setClipboard(ClipboardPayload{ClipboardPayload::Kind::segments, {}, {*found}});
    return true;
}

bool EditorStore::copySegments(const QSet<QUuid> &segmentIDs)
{
    // Walk order, not time order: the magnetic paste keeps the clips' relative times itself.
    QList<SegmentModel> found;
    for (const TrackRowModel &track : m_tracks)
        for (const SegmentModel &segment : track.segments)
            if (segmentIDs.contains(segment.id))
                found.append(segment);
    // When none of the IDs match, the previous clipboard is left as it was. IDs that are not found
    // beside others that are get skipped silently.
    if (found.isEmpty())
        return false;
    setClipboard(ClipboardPayload{ClipboardPayload::Kind::segments, {}, found});
    return true;
}

// ---- Eligibility ----------------------------------------------------------------------------------

bool EditorStore::canPasteTrack() const
{
    return m_clipboard && m_clipboard->kind == ClipboardPayload::Kind::track && !m_isApplyingYAML;
}

// Judges by the first segment of the clipboard alone, even when several were copied. The target is
// the given track, or else the selected one; a matching trackType without either is not enough.
// With a video segment copied, an audio trackType is refused before any track is looked up.
bool EditorStore::canPaste(const std::optional<QUuid> &trackID, const std::optional<AssetModelType> &trackType) const
{
    const std::optional<SegmentModel> first = m_clipboard ? m_clipboard->firstSegment() : std::nullopt;
    if (!first || m_isApplyingYAML)
        return false;
    // The magnetic paste picks its own destination tracks.
    if (TrackNormalization::magneticTimelineReskinEnabled())
        return true;
    if (trackType && *trackType != first->type)
        return false;
    std::optional<QUuid> target = trackID;
    if (!target && m_selectedTimelineElement && m_selectedTimelineElement->kind == TimelineSelection::Kind::track)
        target = m_selectedTimelineElement->id;
    if (!target)
        return false;
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, *target);
    // An ID that is no longer in the timeline gives no index and so counts as not pasteable.
    return index && acceptsSegment(m_tracks[*index], *first);
}

// ---- Pasting a track ---------------------------------------------------------------------------------

std::optional<TrackRowModel> EditorStore::pasteClipboard(const std::optional<QUuid> &trackID)
{
    if (!guardAgainstYAMLSync())
        return std::nullopt;
    if (!m_clipboard || m_clipboard->kind != ClipboardPayload::Kind::track)
        return std::nullopt;
    const TrackRowModel copied = m_clipboard->track;

    // Unique among the tracks of its own type only.
    QSet<QString> taken;
    for (const TrackRowModel &track : m_tracks)
        if (track.type == copied.type)
            taken.insert(track.trackName);
    // The original, if still in the timeline, has put its own name in the taken set. The new name
    // has to be settled before the segments are copied, as the copies are made with it.
    const QString name = EditorTransaction::uniqueName(copied.trackName, taken);
    const QList<SegmentModel> copies = TrackLayout::copiesWithNewIDs(copied.segments, name);
    QList<QUuid> affected;
    for (const SegmentModel &segment : copies)
        affected.append(segment.id);
    TrackRowModel pasted = TrackRowModel::make(QUuid::createUuid(), copied.type, name, copied.zIndex, copied.volume,
                                               copies);
    pasted.isMuted = copied.isMuted;
    pasted.isHidden = copied.isHidden;
    TrackNormalization::sortByStart(pasted.segments);

    // Chooses the insertion position in three steps: the given track, then the selected track,
    // then the end of the list. A given ID that is not found falls through to the selection: with
    // an unknown ID and the track at index 2 selected, preferred is 2. A selected track that is
    // not found leaves it at the end.
    qsizetype preferred = m_tracks.size();
    if (const std::optional<qsizetype> given = trackID ? TrackLayout::trackIndex(m_tracks, *trackID) : std::nullopt)
        preferred = *given;
    else if (m_selectedTimelineElement && m_selectedTimelineElement->kind == TimelineSelection::Kind::track)
        preferred = TrackLayout::trackIndex(m_tracks, m_selectedTimelineElement->id).value_or(preferred);

    perform(QStringLiteral("Paste Track"), affected, {}, [&](EditorTransaction &transaction) {
        const int band = EditorTransaction::band(pasted.type);
        // preferred was worked out on m_tracks, but the insertion is into the transaction's own
        // list, so it is capped at that list's size to remain a valid position.
        const qsizetype capped = std::min(preferred, transaction.tracks.size());
        transaction.tracks.insert(EditorTransaction::insertionIndex(capped, band, transaction.tracks), pasted);
        // Runs after the insertion so that the pasted track, which still carries the zIndex of the
        // one it was copied from, is part of the renumbering. Sorting for display comes last, once
        // the numbers are final.
        EditorTransaction::renumberZIndices(band, transaction.tracks);
        TrackNormalization::sortInDisplayOrder(transaction.tracks);
        transaction.selection = TimelineSelection::track(pasted.id);
    });
    // Looked up again because the transaction may have moved the track or changed its zIndex;
    // pasted is only the value that went in.
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, pasted.id);
    return index ? std::optional(m_tracks[*index]) : std::nullopt;
}

// ---- Pasting one segment ---------------------------------------------------------------------------------

std::optional<SegmentModel> EditorStore::pasteSegment(const QUuid &trackID, double time, bool atPlayhead)
{
    if (!guardAgainstYAMLSync())
        return std::nullopt;
    const std::optional<SegmentModel> first = m_clipboard ? m_clipboard->firstSegment() : std::nullopt;
    if (!first)
        return std::nullopt;
    const std::optional<qsizetype> index = TrackLayout::trackIndex(m_tracks, trackID);
    if (!index || !acceptsSegment(m_tracks[*index], *first)) {
        showTimelineToast(QStringLiteral("No ") + typeName(first->type) + QStringLiteral(" track available for paste"),
                          timelineToastDuration);
        return std::nullopt;
    }
    const TrackRowModel &track = m_tracks[*index];
    const double at = pasteTime(atPlayhead ? m_playhead : time);
    // The slot may start somewhere other than the requested time, so the copy below is placed at
    // slot.start and not at the requested time.
    const TimelineHelpers::Slot slot = TimelineHelpers::placementSlot(track, at, first->duration);
    // A segment is never shortened to fit.
    if (!(slot.duration > kLayout) || !(first->duration <= slot.duration + kLayout)) {
        showTimelineToast(QStringLiteral("Not enough space on selected track to paste."), timelineToastDuration);
        return std::nullopt;
    }
    SegmentModel copy = first->copy(QUuid::createUuid(), track.trackName, slot.start);
    // The copy starts unattached; otherwise it would stay anchored to the segment that the
    // original was anchored to.
    copy.anchoredToSegmentID.reset();
    perform(QStringLiteral("Paste Segment"), {copy.id}, {}, [&](EditorTransaction &transaction) {
        transaction.addSegment(copy, trackID);
        transaction.selection = TimelineSelection::segment(copy.id);
    });
    return segment(copy.id);
}

} // namespace quorvel
