#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>

namespace quorvel {

// A clip of another track connected to the primary storyline at its own start.
struct TimelineStoryAnchor {
    QUuid segmentID;
    QUuid connectedTrackID;
    QUuid primaryTrackID;
    double connectionTime = 0;

    auto fields() const { return timelineFields(segmentID, connectedTrackID, primaryTrackID, connectionTime); }
    bool operator==(const TimelineStoryAnchor &other) const { return fields() == other.fields(); }
};

// Empty time on the primary storyline before a clip: from 0, or from the end of the clip before.
struct TimelineStoryGap {
    std::optional<QUuid> leftSegmentID; // none for the gap before the first clip
    std::optional<QUuid> rightSegmentID;
    double startTime = 0;
    double duration = 0; // always above 0.0001
    QUuid primaryTrackID;

    auto fields() const { return timelineFields(leftSegmentID, rightSegmentID, startTime, duration, primaryTrackID); }
    bool operator==(const TimelineStoryGap &other) const { return fields() == other.fields(); }
};

// The clips of one track other than the primary one, each connected to the primary storyline at
// its own start, in the track's order.
struct TimelineStoryConnection {
    QUuid trackID;
    QList<TimelineStoryAnchor> anchors;

    auto fields() const { return timelineFields(trackID, anchors); }
    bool operator==(const TimelineStoryConnection &other) const { return fields() == other.fields(); }
};

// The magnetic reading of a track list: the track carrying the primary storyline, its clips, the
// clips of the other tracks connected to it (a connection per track that holds clips), and its
// gaps in time order. A pure function of the tracks, rebuilt for every snapshot; a build given the
// projection before it takes over what it read from tracks whose clips are the same list (shared
// storage), so a snapshot in which one track changed costs that track.
struct TimelineStoryProjection {
    std::optional<QUuid> primaryTrackID;
    QSet<QUuid> primaryStorylineSegmentIDs;
    QList<TimelineStoryConnection> connections;
    QList<TimelineStoryGap> gaps;

    // What the build read from each track, kept for the next build and not part of the value.
    struct TrackReading {
        QUuid trackID;
        QString type;
        QList<TimelineSegmentSnapshot> segments; // shares the track's storage
        bool isVisual = false;
    };
    QList<TrackReading> readings;

    auto fields() const { return timelineFields(primaryTrackID, primaryStorylineSegmentIDs, connections, gaps); }
    bool operator==(const TimelineStoryProjection &other) const { return fields() == other.fields(); }

    // Every connected clip's anchor, by connection time, then track and segment id text.
    QList<TimelineStoryAnchor> anchors() const;
    QSet<QUuid> connectedSegmentIDs() const;

    // No primary track: what every track list without a visual track reads as.
    static const TimelineStoryProjection &empty();
    static TimelineStoryProjection build(const QList<TimelineTrackSnapshot> &tracks);
    static TimelineStoryProjection build(const QList<TimelineTrackSnapshot> &tracks, const TimelineStoryProjection &previous);
    // The primary track as the store's spine rule picks it among the visual tracks; none when
    // no track is visual.
    static std::optional<TimelineTrackSnapshot> primaryTrack(const QList<TimelineTrackSnapshot> &tracks);
    // The tracks unchanged when one is named like "main" (trimmed, any case); otherwise the
    // primary track named exactly "main". `previous` only spares reading unchanged tracks again.
    static QList<TimelineTrackSnapshot> normalizingMainTrackName(QList<TimelineTrackSnapshot> tracks,
                                                                 const TimelineStoryProjection &previous = empty());
};

// Whether two lists of clips are one list: the same storage, so the same values.
template <class T> bool sharesStorage(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// Texts that are one text: the same characters in memory (a copy), or none on both sides. Never
// true where they differ, so it spares comparing the characters of texts copied over.
inline bool sameText(const QString &a, const QString &b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}
inline bool sameText(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

// The storyline edge at the start (`trailing` false) or end of a segment: an internal boundary
// with the first other clip of its track that touches it within half a frame (1/60 s without a
// frame rate), else a leading or trailing edge. None when no track holds the segment.
std::optional<TimelineStorylineEdge> storylineEdge(const QUuid &segmentID, bool trailing,
                                                   const QList<TimelineTrackSnapshot> &tracks, int framesPerSecond);

size_t qHash(const TimelineStoryAnchor &anchor, size_t seed = 0);
size_t qHash(const TimelineStoryGap &gap, size_t seed = 0);
size_t qHash(const TimelineStoryConnection &connection, size_t seed = 0);
size_t qHash(const TimelineStoryProjection &projection, size_t seed = 0);
size_t qHash(const TimelineStorylineEdge &edge, size_t seed = 0);

} // namespace quorvel
