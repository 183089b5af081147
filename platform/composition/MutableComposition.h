#pragma once

#include "platform/composition/CompositionTime.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class MediaAsset;

enum class CompositionMediaType { video, audio };

// The first track of one media type of an opened file, as a composition reads it: its path, its
// stored size, the transform that turns it upright (moved so the turned frame starts at 0, 0) and
// the file's duration.
struct CompositionSourceTrack {
    QString path;
    CompositionMediaType mediaType = CompositionMediaType::video;
    QSizeF naturalSize;
    QTransform preferredTransform;
    CompositionTime duration;

    // None when the file has no track of that type.
    static std::optional<CompositionSourceTrack> video(const MediaAsset &asset);
    static std::optional<CompositionSourceTrack> audio(const MediaAsset &asset);
};

// One edit of a composition track: a stretch of the timeline that plays a stretch of a source
// (faster or slower when the two lengths differ), or nothing (an empty edit, no source).
struct CompositionTrackSegment {
    CompositionTimeRange target;
    std::optional<CompositionTimeRange> source;
    QString sourcePath;

    bool isEmpty() const { return !source.has_value(); }
};

// One track of a composition: its ID, media type and edit list, gapless from time 0 (a gap is an
// empty edit). Its natural size is its first source's; its preferred transform is the identity
// unless set.
class MutableCompositionTrack {
public:
    MutableCompositionTrack(std::int32_t trackID, CompositionMediaType mediaType);

    std::int32_t trackID() const { return m_trackID; }
    CompositionMediaType mediaType() const { return m_mediaType; }
    const QList<CompositionTrackSegment> &segments() const { return m_segments; }
    QSizeF naturalSize() const { return m_naturalSize; }
    const QTransform &preferredTransform() const { return m_preferredTransform; }
    void setPreferredTransform(const QTransform &transform) { m_preferredTransform = transform; }
    // The end of the last edit.
    CompositionTime duration() const;

    // Places `sourceRange` of the source at `time`: what lies at or after `time` moves later by
    // the range's duration, a time after the end is reached with an empty edit. Gives the error's
    // description (and changes nothing) for a source of the other media type, an empty or invalid
    // range, or a range that is not inside the source (one tick of slack at its end).
    std::optional<QString> insertTimeRange(const CompositionTimeRange &sourceRange, const CompositionSourceTrack &source,
                                           const CompositionTime &time);
    // Stretches or squeezes what plays in `range` to last `duration`; later edits move with it.
    void scaleTimeRange(const CompositionTimeRange &range, const CompositionTime &duration);

private:
    // Cuts the edit that spans `time` in two, so an edit boundary lies there; the index of the
    // first edit at or after `time`.
    qsizetype splitAt(const CompositionTime &time);
    void shiftFrom(qsizetype index, const CompositionTime &offset);

    std::int32_t m_trackID;
    CompositionMediaType m_mediaType;
    QList<CompositionTrackSegment> m_segments;
    QSizeF m_naturalSize;
    QTransform m_preferredTransform;
};

// A composition being assembled: its tracks in creation order. Asked for a track with no
// preferred ID (0), it gives the next free ID: 1, 2, 3 … in creation order, never reused.
class MutableComposition {
public:
    MutableComposition() = default;
    MutableComposition(const MutableComposition &) = delete;
    MutableComposition &operator=(const MutableComposition &) = delete;

    // None when the preferred ID is taken.
    MutableCompositionTrack *addMutableTrack(CompositionMediaType mediaType, std::int32_t preferredTrackID = 0);
    void removeTrack(std::int32_t trackID);

    MutableCompositionTrack *track(std::int32_t trackID);
    const MutableCompositionTrack *track(std::int32_t trackID) const;
    QList<const MutableCompositionTrack *> tracks() const;
    QList<const MutableCompositionTrack *> tracks(CompositionMediaType mediaType) const;
    qsizetype trackCount() const { return static_cast<qsizetype>(m_tracks.size()); }
    // The end of the longest track.
    CompositionTime duration() const;
    // A number no other composition made by this process carries, never 0: what a reader works
    // out from a composition and keeps is kept under it, as a new composition may be made where a
    // freed one lay, its edits where the old edits lay.
    std::uint64_t serial() const { return m_serial; }

private:
    static std::uint64_t nextSerial();

    std::vector<std::unique_ptr<MutableCompositionTrack>> m_tracks;
    std::int32_t m_lastTrackID = 0;
    std::uint64_t m_serial = nextSerial();
};

} // namespace quorvel
