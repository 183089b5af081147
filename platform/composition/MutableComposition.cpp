/*
 * Edits track timelines by cutting, shifting and inserting segments, and hands out the tracks by
 * ID. An insertion or a scaling first calls splitAt so that segment boundaries lie at the times it
 * touches, then works on whole segments and moves the later ones with shiftFrom. This keeps
 * m_segments sorted and gapless, which splitAt relies on when it scans from the front and
 * duration() when it reads just the last segment.
 */
#include "platform/composition/MutableComposition.h"

#include "platform/media/MediaAsset.h"

#include <algorithm>
#include <atomic>

namespace quorvel {

namespace {

// The upright transform of a track's rotation matrix, moved so the turned frame starts at 0, 0.
QTransform uprightTransform(const MediaVideoTrack &video)
{
    // The translation is zero, so the turned rectangle alone decides the offset. A quarter turn
    // (0, 1, -1, 0) maps 1920x1080 to x from -1080 to 0, and the frame is then moved right by
    // 1080.
    const QTransform rotation(video.a, video.b, video.c, video.d, 0, 0);
    const QRectF turned = rotation.mapRect(QRectF(0, 0, video.naturalSize.width(), video.naturalSize.height()));
    // QTransform applies the left factor first: turn, then move. Swapped, the offset itself would
    // be turned.
    return rotation * QTransform::fromTranslate(-turned.x(), -turned.y());
}

CompositionTime fileDuration(const MediaAsset &asset)
{
    // Rounds to 1/600 s, so the result can lie up to half a tick before or after the file's real
    // end.
    return CompositionTime::fromSeconds(asset.durationSeconds());
}

} // namespace

std::optional<CompositionSourceTrack> CompositionSourceTrack::video(const MediaAsset &asset)
{
    const auto &video = asset.videoTrack();
    if (!video)
        return std::nullopt;
    return CompositionSourceTrack{asset.path(), CompositionMediaType::video, QSizeF(video->naturalSize),
                                  uprightTransform(*video), fileDuration(asset)};
}

std::optional<CompositionSourceTrack> CompositionSourceTrack::audio(const MediaAsset &asset)
{
    if (!asset.audioTrack())
        return std::nullopt;
    return CompositionSourceTrack{asset.path(), CompositionMediaType::audio, QSizeF(), QTransform(), fileDuration(asset)};
}

MutableCompositionTrack::MutableCompositionTrack(std::int32_t trackID, CompositionMediaType mediaType)
    : m_trackID(trackID)
    , m_mediaType(mediaType)
{
}

CompositionTime MutableCompositionTrack::duration() const
{
    return m_segments.isEmpty() ? CompositionTime::zero() : m_segments.last().target.end();
}

// Gives the segment count when `time` is at or after the end, so callers can insert or loop at the
// result unchecked. A time already on a boundary cuts nothing.
qsizetype MutableCompositionTrack::splitAt(const CompositionTime &time)
{
    for (qsizetype index = 0; index < m_segments.size(); ++index) {
        CompositionTrackSegment &edit = m_segments[index];
        if (edit.target.start >= time)
            return index;
        if (time >= edit.target.end())
            continue;
        CompositionTrackSegment tail = edit;
        const CompositionTime head = time - edit.target.start;
        tail.target = CompositionTimeRange::fromStartEnd(time, edit.target.end());
        edit.target.duration = head;
        if (edit.source) {
            // The source is cut in the same proportion as the target, which keeps the speed. A
            // segment at 0-10 s playing source 20-40 s, cut at 4 s, has the fraction 0.4: the head
            // plays 20-28 s, the tail 28-40 s.
            const double fraction = head.seconds() / (head + tail.target.duration).seconds();
            const CompositionTimeRange source = *edit.source;
            const CompositionTime sourceHead =
                CompositionTime::fromSeconds(source.duration.seconds() * fraction, source.duration.timescale);
            edit.source = CompositionTimeRange{source.start, sourceHead};
            // The tail takes the remainder instead of a rounded length of its own, so the two
            // halves add up to the old source range.
            tail.source = CompositionTimeRange{source.start + sourceHead, source.duration - sourceHead};
        }
        // Inserting may move the list's storage, so `edit` must not be used after this.
        m_segments.insert(index + 1, tail);
        return index + 1;
    }
    return m_segments.size();
}

void MutableCompositionTrack::shiftFrom(qsizetype index, const CompositionTime &offset)
{
    for (qsizetype i = index; i < m_segments.size(); ++i)
        m_segments[i].target.start = m_segments[i].target.start + offset;
}

// All checks come before the first change, so a refused call leaves the track as it was.
std::optional<QString> MutableCompositionTrack::insertTimeRange(const CompositionTimeRange &sourceRange,
                                                                 const CompositionSourceTrack &source,
                                                                 const CompositionTime &time)
{
    if (source.mediaType != m_mediaType)
        return QStringLiteral("The source track has another media type than the composition track.");
    if (!sourceRange.start.valid || !sourceRange.duration.valid || !time.valid || time < CompositionTime::zero())
        return QStringLiteral("The time range or the insertion time is not valid.");
    if (sourceRange.isEmpty())
        return QStringLiteral("The time range is empty.");
    // The source's duration was rounded to a tick, so a range measured more finely may end just
    // past it: 10.0005 s is stored as 6000 ticks, and a range up to 10.0005 s still passes.
    const CompositionTime slack = CompositionTime::make(1, CompositionTime::defaultTimescale);
    if (sourceRange.start < CompositionTime::zero() || sourceRange.start >= source.duration
        || sourceRange.end() > source.duration + slack)
        return QStringLiteral("The time range %1+%2 is not inside the source (%3 s).")
            .arg(sourceRange.start.description(), sourceRange.duration.description())
            .arg(source.duration.seconds());

    const CompositionTime end = duration();
    if (time > end)
        m_segments.append(CompositionTrackSegment{CompositionTimeRange::fromStartEnd(end, time), std::nullopt, QString()});
    // Cut, shift, insert, in this order: inserting 2 s at 3 s into one 0-10 s segment gives 0-3
    // and 3-10, moves the latter to 5-12 and fills 3-5. Shifting after the insertion would move
    // the new segment too.
    const qsizetype index = splitAt(time);
    shiftFrom(index, sourceRange.duration);
    m_segments.insert(index, CompositionTrackSegment{{time, sourceRange.duration}, sourceRange, source.path});
    // Audio sources carry an empty size, so an audio track's size stays empty.
    if (m_naturalSize.isEmpty())
        m_naturalSize = source.naturalSize;
    return std::nullopt;
}

// Only targets change; the sources stay, so the speed changes. With segments 0-2 and 2-6, scaling
// 1-4 to 6 s doubles the pieces 1-2 and 2-4 into 1-3 and 3-7, and moves 4-6 to 7-9.
void MutableCompositionTrack::scaleTimeRange(const CompositionTimeRange &range, const CompositionTime &duration)
{
    if (!range.start.valid || !range.duration.valid || !duration.valid || range.isEmpty()
        || duration < CompositionTime::zero())
        return;
    const qsizetype first = splitAt(range.start);
    // This cut lies after range.start, so it inserts behind `first` and leaves that index valid.
    const qsizetype last = splitAt(range.end());
    if (first >= last)
        return;
    // A range may reach past the track's end; then only the covered part is scaled, by the factor
    // of the whole range. On a 10 s track, 8-12 scaled to 2 s turns the covered 2 s into 1 s.
    const CompositionTime covered = m_segments[last - 1].target.end() - range.start;
    const double factor = duration.seconds() / range.duration.seconds();
    const CompositionTime scaledCovered = CompositionTime::fromSeconds(covered.seconds() * factor, duration.timescale);
    CompositionTime cursor = range.start;
    for (qsizetype index = first; index < last; ++index) {
        CompositionTrackSegment &edit = m_segments[index];
        // The last piece takes what is left of scaledCovered, so rounding the others opens no gap
        // before the segments shifted below.
        const CompositionTime scaled = index + 1 == last
            ? range.start + scaledCovered - cursor
            : CompositionTime::fromSeconds(edit.target.duration.seconds() * factor, duration.timescale);
        edit.target = {cursor, scaled};
        cursor = cursor + scaled;
    }
    shiftFrom(last, scaledCovered - covered);
}

std::uint64_t MutableComposition::nextSerial()
{
    static std::atomic<std::uint64_t> last{0};
    // Incremented before it is returned, so the first serial is 1; atomic, so compositions made on
    // different threads get different numbers.
    return ++last;
}

MutableCompositionTrack *MutableComposition::addMutableTrack(CompositionMediaType mediaType, std::int32_t preferredTrackID)
{
    std::int32_t trackID = preferredTrackID;
    if (trackID == 0) {
        trackID = m_lastTrackID + 1;
    } else if (trackID < 0 || track(trackID)) {
        return nullptr;
    }
    // A higher preferred ID moves the counter on: after 7, the next automatic ID is 8. Removing a
    // track does not lower it.
    m_lastTrackID = std::max(m_lastTrackID, trackID);
    // Each track is held by its own pointer, so the returned address stays valid while the vector
    // grows, until the track is removed or the composition destroyed.
    m_tracks.push_back(std::make_unique<MutableCompositionTrack>(trackID, mediaType));
    return m_tracks.back().get();
}

void MutableComposition::removeTrack(std::int32_t trackID)
{
    std::erase_if(m_tracks, [trackID](const auto &track) { return track->trackID() == trackID; });
}

MutableCompositionTrack *MutableComposition::track(std::int32_t trackID)
{
    for (const auto &track : m_tracks)
        if (track->trackID() == trackID)
            return track.get();
    return nullptr;
}

const MutableCompositionTrack *MutableComposition::track(std::int32_t trackID) const
{
    // The cast is harmless because the other overload only searches.
    return const_cast<MutableComposition *>(this)->track(trackID);
}

QList<const MutableCompositionTrack *> MutableComposition::tracks() const
{
    QList<const MutableCompositionTrack *> all;
    for (const auto &track : m_tracks)
        all.append(track.get());
    return all;
}

QList<const MutableCompositionTrack *> MutableComposition::tracks(CompositionMediaType mediaType) const
{
    QList<const MutableCompositionTrack *> matching;
    for (const auto &track : m_tracks)
        if (track->mediaType() == mediaType)
            matching.append(track.get());
    return matching;
}

CompositionTime MutableComposition::duration() const
{
    CompositionTime longest = CompositionTime::zero();
    for (const auto &track : m_tracks)
        longest = std::max(longest, track->duration());
    return longest;
}

} // namespace quorvel
