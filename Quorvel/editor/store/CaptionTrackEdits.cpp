/*
 * Places captions on numbered caption tracks and removes them by the segment they are anchored to.
 * Placing runs in two steps: captionPlacement reads the anchor's track name from the store, and
 * the function it returns later picks a track inside the transaction, trying one numbered name
 * after another until a name is free or its track has room. Replacing runs that same function
 * between the removal of the old captions and the removal of the tracks left empty, an order it
 * depends on. After the edit the caption is read back from the store and its overlay render is
 * scheduled.
 */
#include "Quorvel/editor/store/CaptionTrackEdits.h"

#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/timeline-rules/TrackLayout.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

constexpr double kPlacementTolerance = 1e-6;
const QString kCaptionPrefix = QStringLiteral("caption");
const QString kCaptionForPrefix = QStringLiteral("caption_for_");

// The track's type is optional, so an untyped track does not count as a caption track, whatever
// its name.
bool isCaptionTrack(const TrackRowModel &track)
{
    return track.type == AssetModelType::caption;
}

// Captions that only touch, or overlap by at most 1e-6 s, share a track.
bool overlaps(const SegmentModel &a, const SegmentModel &b)
{
    // With a at 0 to 2 s and b at 2 to 4 s, b's start is not below 2 - 1e-6, so the two do not
    // overlap; with b starting at 1.5 s they do.
    return a.targetStart < b.targetEnd() - kPlacementTolerance && b.targetStart < a.targetEnd() - kPlacementTolerance;
}

// An optional sign and decimal digits, nothing else, within the range of a 64-bit integer.
std::optional<qint64> parseDecimal(const QString &text)
{
    // toLongLong by itself skips leading blanks, so the pattern runs first and turns down a number
    // with a space before it.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // A number beyond 64 bits, such as 9223372036854775808, passes the pattern but fails the
    // conversion and gives none.
    return ok ? std::optional(value) : std::nullopt;
}

// Holds a copy of the track, so a change to it reaches the transaction only when captionPlacement
// writes it back: by upsert for an existing track, by insertion for a new one.
struct ChosenTrack {
    TrackRowModel track;
    bool isNew = false;
};

// The first caption track, from the preferred number on, whose name is free or whose captions
// leave room for this one.
ChosenTrack chooseCaptionTrack(const SegmentModel &caption, const QString &fallback,
                               const std::optional<QString> &anchorTrackName, qint64 startingAt,
                               const QList<TrackRowModel> &captionTracks)
{
    // A start below 1 counts as 1. With no anchor and the fallback "caption", the names tried are
    // "caption", "caption_2", "caption_3" and so on; the loop ends at the first one that is unused
    // or has room.
    for (qint64 number = std::max<qint64>(startingAt, 1);; ++number) {
        const QString name = CaptionTrackEdits::captionTrackName(number, anchorTrackName, fallback);
        const auto named = std::find_if(captionTracks.cbegin(), captionTracks.cend(),
                                        [&](const TrackRowModel &t) { return t.trackName == name; });
        if (named == captionTracks.cend()) {
            TrackRowModel track = TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, name, 1.0);
            return {track, true};
        }
        const bool busy = std::any_of(named->segments.cbegin(), named->segments.cend(), [&](const SegmentModel &s) {
            // A segment with the caption's own id is not counted as being in its way.
            return s.id != caption.id && overlaps(s, caption);
        });
        if (!busy)
            return {*named, false};
    }
}

// Removes the captions anchored to the segment; the caption tracks they were on.
QList<QUuid> removeAnchoredCaptions(const QUuid &segmentID, EditorTransaction &transaction)
{
    // The ids are gathered first and deleted after the walk, because deleting changes the very
    // track list being walked. Tracks are returned by id rather than by position, so the result
    // still holds after later insertions.
    QList<QUuid> touchedTracks;
    QList<QUuid> doomed;
    for (const TrackRowModel &track : transaction.tracks) {
        if (!isCaptionTrack(track))
            continue;
        // The list growing during this track's turn shows that the track held at least one such
        // caption.
        const qsizetype before = doomed.size();
        for (const SegmentModel &caption : track.segments)
            if (caption.anchoredToSegmentID == segmentID)
                doomed.append(caption.id);
        if (doomed.size() > before)
            touchedTracks.append(track.id);
    }
    transaction.deleteSegments(doomed);
    return touchedTracks;
}

// Removes those of the tracks that hold no segment any more.
void removeEmptyTracks(const QList<QUuid> &trackIDs, EditorTransaction &transaction)
{
    // Emptiness is judged at the time of the call, so a track that lost its captions but has since
    // taken a new one is kept. Empty tracks outside the given ids are left alone.
    const QSet<QUuid> candidates(trackIDs.cbegin(), trackIDs.cend());
    const qsizetype removed = transaction.tracks.removeIf(
        [&](const TrackRowModel &track) { return candidates.contains(track.id) && track.segments.isEmpty(); });
    // With no track removed, the selection and the z indices stay as they are.
    if (removed == 0)
        return;
    if (transaction.selection && transaction.selection->kind == TimelineSelection::Kind::track
        && candidates.contains(transaction.selection->id))
        transaction.selection.reset();
    EditorTransaction::renumberZIndices(EditorTransaction::band(AssetModelType::caption), transaction.tracks);
}

} // namespace

// ---- Naming --------------------------------------------------------------------------------------

std::optional<qint64> CaptionTrackEdits::captionTrackIndex(const QString &trackName, const QString &baseName)
{
    // The first track carries no number, so it needs its own test: the general path below would
    // cut "caption_for_V1" down to "caption", find no digits after it and give none.
    if (trackName == kCaptionForPrefix + baseName)
        return 1;
    const QString suffix = QStringLiteral("_for_") + baseName;
    if (!trackName.endsWith(suffix))
        return std::nullopt;
    // For the base name "V1", "caption3_for_V1" leaves "caption3" here and then "3", so the index
    // is 3. "captionx_for_V1" fails on the "x" and gives none.
    const QString head = trackName.left(trackName.size() - suffix.size());
    if (!head.startsWith(kCaptionPrefix))
        return std::nullopt;
    return parseDecimal(head.mid(kCaptionPrefix.size()));
}

// With a base name the fallback is ignored: index 1 gives "caption_for_V1" and 2 gives
// "caption2_for_V1", the forms captionTrackIndex reads back. Without one, the fallback "Subs"
// gives "Subs" and "Subs_2". An index below 2 gives the unnumbered name.
QString CaptionTrackEdits::captionTrackName(qint64 index, const std::optional<QString> &baseName, const QString &fallback)
{
    if (baseName)
        return index < 2 ? kCaptionForPrefix + *baseName
                         : kCaptionPrefix + QString::number(index) + QStringLiteral("_for_") + *baseName;
    return index < 2 ? fallback : fallback + QLatin1Char('_') + QString::number(index);
}

// Goes one past the highest number in use and does not fill gaps: with "caption_for_V1" and
// "caption3_for_V1" present the result is 4, not 2.
qint64 CaptionTrackEdits::nextCaptionTrackIndex(const QString &baseName) const
{
    qint64 highest = 0;
    QSet<QString> names;
    for (const TrackRowModel &track : m_store.tracks()) {
        // Names are collected from tracks of every type, but only caption tracks raise the number.
        // If a track of another type is called "caption4_for_V1", the loop below steps over it to
        // 5.
        names.insert(track.trackName);
        if (isCaptionTrack(track))
            highest = std::max(highest, captionTrackIndex(track.trackName, baseName).value_or(0));
    }
    // A track already numbered at the largest number leaves none above it: the count starts over
    // at the first number no track holds.
    qint64 number = highest < std::numeric_limits<qint64>::max() ? std::max<qint64>(highest + 1, 1) : 1;
    // The empty fallback has no effect, since a base name is given. The upper bound keeps the
    // increment from overflowing.
    while (names.contains(captionTrackName(number, baseName, QString())) && number < std::numeric_limits<qint64>::max())
        ++number;
    return number;
}

// ---- Adding ---------------------------------------------------------------------------------------

void CaptionTrackEdits::addCaptionSegment(const SegmentModel &caption, qint64 preferredTrackNumber)
{
    m_store.perform(QStringLiteral("Add Caption"), {caption.id}, {}, captionPlacement(caption, preferredTrackNumber));
    // Read back so that the render gets the caption as it was placed, with the name of the track
    // it landed on. If the store does not hold it after the edit, no render is scheduled.
    if (const std::optional<SegmentModel> added = m_store.segment(caption.id))
        m_store.captionRenders().scheduleCaptionRender(*added);
}

void CaptionTrackEdits::replaceAnchoredCaptions(const SegmentModel &caption, qint64 preferredTrackNumber)
{
    if (!caption.anchoredToSegmentID) {
        addCaptionSegment(caption, preferredTrackNumber);
        return;
    }
    const QUuid anchorID = *caption.anchoredToSegmentID;
    // Collected before the edit, while the old captions are still in the store; together with the
    // new caption they make up the ids the edit affects.
    QList<QUuid> affected = anchoredCaptionSegments(anchorID);
    affected.append(caption.id);
    const std::function<void(EditorTransaction &)> place = captionPlacement(caption, preferredTrackNumber);
    m_store.perform(QStringLiteral("Add Caption"), affected, {}, [&](EditorTransaction &transaction) {
        // Removal comes first to make room. With an old caption at 0 to 2 s on "caption_for_V1"
        // and a new one at the same time, placing first would find that track busy and move on to
        // "caption2_for_V1". Empty tracks go last, so the track the new caption has just taken
        // survives.
        const QList<QUuid> emptied = removeAnchoredCaptions(anchorID, transaction);
        place(transaction);
        removeEmptyTracks(emptied, transaction);
    });
    if (const std::optional<SegmentModel> added = m_store.segment(caption.id))
        m_store.captionRenders().scheduleCaptionRender(*added);
}

// The anchor is looked up in the store now, while the tracks are read from the transaction when
// the returned function runs. That is what lets a replacement see the room its own removals have
// made.
std::function<void(EditorTransaction &)> CaptionTrackEdits::captionPlacement(const SegmentModel &caption,
                                                                      qint64 preferredTrackNumber) const
{
    std::optional<QString> anchorTrackName;
    if (caption.anchoredToSegmentID) {
        if (const std::optional<SegmentModel> anchor = m_store.segment(*caption.anchoredToSegmentID))
            anchorTrackName = anchor->trackName;
        else
            LoggingService::log(QStringList{QStringLiteral("[EditorStore.addCaptionSegment] ⚠️ Anchored segment %1 not "
                                                           "found for caption %2. Falling back to segment.trackName.")
                                                .arg(uuidText(*caption.anchoredToSegmentID), uuidText(caption.id))},
                                QStringLiteral(" "), QStringLiteral("EditorStore+Captions"));
    }
    // The fallback decides the name only when no anchor track was found; captionTrackName builds
    // it from the anchor's name otherwise.
    const QString fallback = anchorTrackName ? kCaptionForPrefix + *anchorTrackName
                                             : (caption.trackName.isEmpty() ? kCaptionPrefix : caption.trackName);
    // Captured by value, so the function does not depend on the caller's arguments staying alive.
    return [caption, fallback, anchorTrackName, preferredTrackNumber](EditorTransaction &transaction) {
        QList<TrackRowModel> captionTracks;
        for (const TrackRowModel &track : transaction.tracks)
            if (isCaptionTrack(track))
                captionTracks.append(track);
        ChosenTrack chosen = chooseCaptionTrack(caption, fallback, anchorTrackName, preferredTrackNumber, captionTracks);
        SegmentModel placed = caption;
        // The segment carries its track's name as well, and the two must agree; captionPlacement
        // itself reads an anchor's track name from the segment.
        placed.trackName = chosen.track.trackName;
        chosen.track.segments.append(placed);
        sortSegmentsForTimeline(chosen.track.segments);
        if (!chosen.isNew) {
            transaction.upsertTrack(chosen.track);
            return;
        }
        const int band = EditorTransaction::band(AssetModelType::caption);
        transaction.tracks.insert(EditorTransaction::insertionIndex(transaction.tracks.size(), band, transaction.tracks),
                                  chosen.track);
        EditorTransaction::renumberZIndices(band, transaction.tracks);
        TrackNormalization::sortInDisplayOrder(transaction.tracks);
    };
}

// ---- Deleting ------------------------------------------------------------------------------------

QList<QUuid> CaptionTrackEdits::anchoredCaptionSegments(const QUuid &segmentID) const
{
    // An unanchored caption has no anchor id and so matches no segment. The ids come in track
    // order, then in segment order.
    QList<QUuid> ids;
    for (const TrackRowModel &track : m_store.tracks())
        if (isCaptionTrack(track))
            for (const SegmentModel &caption : track.segments)
                if (caption.anchoredToSegmentID == segmentID)
                    ids.append(caption.id);
    return ids;
}

int CaptionTrackEdits::deleteSegmentWithAnchoredCaptions(const QUuid &segmentID)
{
    // The tracks are noted before the deletion, because afterwards no caption is left to show
    // which of them held one.
    QList<QUuid> filledTracks;
    for (const TrackRowModel &track : m_store.tracks())
        if (isCaptionTrack(track)
            && std::any_of(track.segments.cbegin(), track.segments.cend(),
                           [&](const SegmentModel &s) { return s.anchoredToSegmentID == segmentID; }))
            filledTracks.append(track.id);
    const QList<QUuid> anchored = anchoredCaptionSegments(segmentID);
    if (anchored.isEmpty())
        return 0;
    m_store.segmentEdits().deleteSegments(anchored, QStringLiteral("Delete Anchored Captions"));
    for (const QUuid &trackID : filledTracks) {
        // Looked up afresh on each turn, since deleting a track shifts the positions of those
        // after it. A track that is already gone is passed over.
        const std::optional<qsizetype> index = TrackLayout::trackIndex(m_store.tracks(), trackID);
        if (index && m_store.tracks()[*index].segments.isEmpty()) {
            // Copied out of the list, because deleteTrack changes the list the element lives in.
            const TrackRowModel emptied = m_store.tracks()[*index];
            m_store.trackEdits().deleteTrack(emptied, QStringLiteral("Delete Empty Track"));
        }
    }
    return int(anchored.size());
}

int CaptionTrackEdits::deleteAnchoredCaptions(const QUuid &segmentID)
{
    const QList<QUuid> anchored = anchoredCaptionSegments(segmentID);
    // With nothing anchored, perform is not called at all.
    if (anchored.isEmpty())
        return 0;
    m_store.perform(QStringLiteral("Delete Anchored Captions"), anchored, {}, [&](EditorTransaction &transaction) {
        removeEmptyTracks(removeAnchoredCaptions(segmentID, transaction), transaction);
    });
    return int(anchored.size());
}

} // namespace quorvel
