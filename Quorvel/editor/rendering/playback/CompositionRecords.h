#pragma once

#include "Quorvel/editor/document/canvas-geometry/CaptionOverlayDescriptor.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometrySnapshot.h"
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "platform/composition/CompositionTime.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

// The records a composition build hands from stage to stage. Plain values; every per-track map of
// a build is keyed by the composition track ID.
namespace quorvel {

// One timeline track as the build takes it, prepared by the player in timeline order.
struct CompositionTrackInput {
    struct SegmentItem {
        SegmentModel segment;
        std::optional<QString> assetPath; // absent when the segment has no file
    };

    QUuid id;
    AssetModelType type = AssetModelType::video;
    QString trackName;
    std::optional<double> volume;
    double zIndex = 0;
    QList<SegmentItem> segments;
};

// A rendered caption overlay video paired with the caption it shows.
struct CaptionOverlayCompositionEntry {
    CaptionOverlayDescriptor descriptor;
    CaptionOverlayAsset asset;
};

namespace CompositionBuilder {

using TrackID = std::int32_t;

// One segment placed on one composition track.
struct SegmentOnTrack {
    QUuid segmentID;
    TrackID trackID = 0;
    bool operator==(const SegmentOnTrack &) const = default;
};
inline size_t qHash(const SegmentOnTrack &key, size_t seed = 0)
{
    return ::qHash(key.segmentID, seed) ^ (::qHash(key.trackID, seed) << 1);
}

// One video source placed on a composition video track. For a base track the range is the
// segment's timeline window; for a transition track it is what the insertion occupied.
struct VideoTrackSegmentEntry {
    TrackID trackID = 0;
    CompositionTimeRange timeRange;
    SegmentModel segment;
    VideoSourceGeometry source{QSizeF(), QTransform()};
    QString assetPath;
};

// One composition audio track and the volumes planned for the ranges inserted on it.
struct AudioMixTrackInfo {
    TrackID trackID = 0;
    double volume = 1;
    QList<CompositionTimeRange> ranges;
    QList<double> rangeVolumes; // one per range
    bool containsRetimedAudio = false;
};

// A caption overlay's composition track.
struct OverlayTrackInfo {
    TrackID trackID = 0;
    CaptionOverlayCompositionEntry entry;
};

// One timeline transition tied to the base track of its timeline track and to the two transition
// tracks that carry its outgoing and incoming sources.
struct TransitionRampPlan {
    TrackID baseTrackID = 0;
    TrackID outgoingTrackID = 0;
    TrackID incomingTrackID = 0;
    double windowStart = 0;
    double windowEnd = 0;
    double duration = 0;
    TimelineTransitionType type = TimelineTransitionType::dissolve;
    SegmentModel outgoing;
    SegmentModel incoming;
};

using EntriesByTrack = QHash<TrackID, QList<VideoTrackSegmentEntry>>;

} // namespace CompositionBuilder

} // namespace quorvel
