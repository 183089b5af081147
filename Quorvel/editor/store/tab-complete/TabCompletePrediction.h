#pragma once

#include "Quorvel/editor/store/timeline-rules/TimelineTrimEdge.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

// The four edits a tab-complete prediction can apply when the user accepts it.

// Place the segment at `toStart` on `onTrack`, its duration unchanged.
struct PredictedMoveSegment {
    QUuid segmentID;
    double toStart = 0;
    QUuid onTrack;
    bool operator==(const PredictedMoveSegment &) const = default;
};
// Move the segment's start by `delta` seconds (later when positive); its end stays.
struct PredictedTrimLeft {
    QUuid segmentID;
    double delta = 0;
    bool operator==(const PredictedTrimLeft &) const = default;
};
// Move the segment's end by `delta` seconds; its start stays.
struct PredictedTrimRight {
    QUuid segmentID;
    double delta = 0;
    bool operator==(const PredictedTrimRight &) const = default;
};
// Change the segment's speed so that it occupies `duration` seconds from `toStart`.
struct PredictedRetimeSegment {
    QUuid segmentID;
    TimelineTrimEdge edge = TimelineTrimEdge::right;
    double toStart = 0;
    double duration = 0;
    bool operator==(const PredictedRetimeSegment &) const = default;
};

struct PredictedTimelineAction {
    using MoveSegment = PredictedMoveSegment;
    using TrimLeft = PredictedTrimLeft;
    using TrimRight = PredictedTrimRight;
    using RetimeSegment = PredictedRetimeSegment;

    std::variant<MoveSegment, TrimLeft, TrimRight, RetimeSegment> value;

    bool operator==(const PredictedTimelineAction &) const = default;
};

// One proposed next edit. `predictedStart` and `predictedDuration` give the segment's placement
// after the edit, whatever its kind.
struct TabCompletePrediction {
    QUuid id;
    PredictedTimelineAction action;
    QUuid segmentID;
    QUuid trackID;
    double predictedStart = 0;
    double predictedDuration = 0;
    std::optional<double> predictedSpeed; // retimes only
    QString triggerActionLabel;

    bool operator==(const TabCompletePrediction &) const = default;
};

} // namespace quorvel
