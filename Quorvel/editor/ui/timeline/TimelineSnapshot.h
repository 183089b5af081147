#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "Quorvel/editor/store/timeline-rules/TimelineTrimEdge.h"
#include "Quorvel/editor/ui/timeline/TimelineStoryProjection.h"
#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <tuple>
#include <variant>

namespace quorvel {

// One change of a snapshot: a segment moved to a track and start, inserted into a track at an
// index (at the end without one), or removed from every track.
struct TimelineSnapshotMoveSegment {
    QUuid segmentID;
    QUuid destinationTrackID;
    double start = 0;
};
struct TimelineSnapshotInsertSegment {
    TimelineSegmentSnapshot segment;
    QUuid trackID;
    std::optional<qsizetype> index;
};
struct TimelineSnapshotRemoveSegment {
    QUuid segmentID;
};
using TimelineSnapshotEdit =
    std::variant<TimelineSnapshotMoveSegment, TimelineSnapshotInsertSegment, TimelineSnapshotRemoveSegment>;

// What the lanes draw: an immutable value the host builds from the store. The lanes apply a new
// snapshot only when it differs from the one they show, so equality and hash run over every
// field (a NaN anywhere makes a snapshot unequal to itself, and it is applied every time).
struct TimelineSnapshot {
    QList<TimelineTrackSnapshot> tracks; // main-track name normalised
    TimelineStoryProjection storyProjection;
    std::optional<TimelineStorylineEdge> selectedStorylineEdge;
    double framesPerSecond = 30;
    double pixelsPerSecond = 120;
    double trackHeight = 58;
    double trackCornerRadius = 12;
    double segmentCornerRadius = 8;
    double minSegmentWidth = 44;
    double sidebarWidth = 156;
    double projectDuration = 0;

    auto fields() const
    {
        return timelineFields(tracks, storyProjection, selectedStorylineEdge, framesPerSecond, pixelsPerSecond, trackHeight,
                        trackCornerRadius, segmentCornerRadius, minSegmentWidth, sidebarWidth, projectDuration);
    }
    bool operator==(const TimelineSnapshot &other) const { return fields() == other.fields(); }

    // What the lanes show before the first real snapshot: no tracks, the defaults above.
    static const TimelineSnapshot &empty();

    // The pure edits. Each leaves this snapshot alone and ends with the tracks' main name
    // normalised and the projection rebuilt (the move of an unknown id returns the snapshot as is).
    // The move takes the first segment with the id and puts it after every segment of the
    // destination starting at or before `start`; a destination no track has drops it.
    TimelineSnapshot movingSegment(const QUuid &segmentID, const QUuid &destinationTrackID, double start) const;
    // At `index` clamped into 0…count, or appended; no ordering, no duplicate check.
    TimelineSnapshot insertingSegment(const TimelineSegmentSnapshot &segment, const QUuid &trackID,
                                      std::optional<qsizetype> index) const;
    // Every segment with the id, from every track.
    TimelineSnapshot removingSegment(const QUuid &segmentID) const;
    TimelineSnapshot applying(const TimelineSnapshotEdit &edit) const;

    // The snapshot with these tracks normalised and their projection, every metric kept.
    TimelineSnapshot withTracks(QList<TimelineTrackSnapshot> newTracks) const;
};

// The host's answer to a committed trim or retime.
struct TimelineTrimCommitResult {
    bool didChange = false;
    bool wasClampedByNeighbor = false; // limited by a neighbouring segment or the asset's length

    auto fields() const { return timelineFields(didChange, wasClampedByNeighbor); }
    bool operator==(const TimelineTrimCommitResult &other) const { return fields() == other.fields(); }
};

size_t qHash(const TimelineSnapshot &snapshot, size_t seed = 0);
size_t qHash(const TimelineTrimCommitResult &result, size_t seed = 0);

} // namespace quorvel
