#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRecords.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

namespace quorvel {

struct AssetModel;
struct SegmentModel;
struct TrackRowModel;

// The native transitions of one track, in whole frames at the export rate: which transitions
// Final Cut gets and how long, the handles each clip must expose beyond its used source range,
// the clips trimmed (and the later clips rippled earlier) where the media cannot supply them,
// and the warnings that explain it.
struct FCPXMLNativeTransitionTrackPlan {
    struct PlannedTransition {
        FCPXMLNativeMappingRegistry::TransitionMapping mapping;
        qint64 durationFrames = 0; // at least 1
        bool operator==(const PlannedTransition &) const = default;
    };
    struct SegmentAdjustment {
        qint64 targetStartFrames = 0;
        qint64 durationFrames = 0;
        qint64 sourceStartFrames = 0;
        qint64 sourceSpanFrames = 0;
        qint64 originalDurationFrames = 0;
        bool operator==(const SegmentAdjustment &) const = default;
    };

    QHash<QUuid, PlannedTransition> transitionsByOutgoingSegmentID;
    QHash<QUuid, SegmentAdjustment> adjustmentsBySegmentID;
    QHash<QUuid, qint64> incomingHandleFramesBySegmentID;
    QHash<QUuid, qint64> outgoingHandleFramesBySegmentID;
    QStringList warnings;

    // The segment as it must be exported: its adjustment applied, else unchanged.
    SegmentModel adjustedSegment(const SegmentModel &segment, qint64 fps) const;
    bool operator==(const FCPXMLNativeTransitionTrackPlan &) const = default;
};

namespace FCPXMLNativeTransitionPlanner {
// Never fails. `fps` is at least 1 (the preflight rejects other rates); values that are not
// finite or leave the 64-bit frame range keep a segment out of planning.
FCPXMLNativeTransitionTrackPlan plan(const TrackRowModel &track, const QHash<QUuid, AssetModel> &assets, qint64 fps);
} // namespace FCPXMLNativeTransitionPlanner

} // namespace quorvel
