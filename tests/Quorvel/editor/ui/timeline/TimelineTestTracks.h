#pragma once

#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <QStringList>
#include <QUuid>

namespace quorvel::testing {

// Launch arguments that choose the timeline's look.
inline const QStringList classicLook{QStringLiteral("quorvel"), QStringLiteral("--disable-magnetic-timeline-reskin")};
inline const QStringList magneticLook{QStringLiteral("quorvel"), QStringLiteral("--enable-magnetic-timeline-reskin")};

// A clip of a snapshot, at a start and for a length, of a kind.
inline TimelineSegmentSnapshot clipAt(double start, double duration, const QString &type = QStringLiteral("video"),
                                      QUuid id = QUuid::createUuid())
{
    TimelineSegmentSnapshot segment;
    segment.id = id;
    segment.name = type;
    segment.type = type;
    segment.start = start;
    segment.duration = duration;
    return segment;
}

inline TimelineTrackSnapshot laneOf(const QString &name, const QString &type, QList<TimelineSegmentSnapshot> segments,
                                    double zIndex = 0, QUuid id = QUuid::createUuid())
{
    TimelineTrackSnapshot track;
    track.id = id;
    track.name = name;
    track.type = type;
    track.zIndex = zIndex;
    track.segments = std::move(segments);
    return track;
}

inline TimelineSnapshot snapshotOf(QList<TimelineTrackSnapshot> tracks)
{
    return TimelineSnapshot::empty().withTracks(std::move(tracks));
}

// Ids whose text sorts in the order of `rank` (0 first).
inline QUuid orderedID(int rank)
{
    return QUuid(QStringLiteral("{%1-0000-4000-8000-000000000000}").arg(rank, 8, 10, QLatin1Char('0')));
}

} // namespace quorvel::testing
