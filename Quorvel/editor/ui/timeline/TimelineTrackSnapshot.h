#pragma once

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline/TimelineFieldTuple.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <tuple>

namespace quorvel {

// One clip as the lanes draw it. A plain value: equality and hash run over every field, in the
// order of fields(), so that any visible change makes a snapshot unequal and reaches the screen.
// Times are seconds.
struct TimelineSegmentSnapshot {
    QUuid id;
    QString name;
    QString type; // the segment kind's raw value: "video", "audio", "image", ...
    double start = 0;
    double duration = 0;
    double sourceStart = 0;
    std::optional<double> sourceEnd;
    double speed = 1;
    EditorStore::DragMode trimDragMode = EditorStore::DragMode::clip;
    std::optional<double> assetDuration;
    std::optional<QString> assetURL; // a file-system path
    std::optional<QString> assetContentHash;
    bool isSelected = false;
    std::optional<QString> text;
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> backgroundColorHex;
    std::optional<double> backgroundAlpha;
    std::optional<QString> transitionName;
    std::optional<double> transitionDuration;
    QList<ClipEffectModel> clipEffects;
    bool hasFeatureZoom = false;
    std::optional<double> featureZoomDuration;
    bool isRecordingOverlay = false;
    bool isNativeFit = false;
    // The clip's asset is kept but its file is not on disk (the lanes mark the clip).
    bool isMediaMissing = false;

    // The one field list that equality and hashing use: add a field here or redraws stop.
    auto fields() const
    {
        return timelineFields(id, name, type, start, duration, sourceStart, sourceEnd, speed, trimDragMode, assetDuration,
                        assetURL, assetContentHash, isSelected, text, fontName, fontSize, backgroundColorHex,
                        backgroundAlpha, transitionName, transitionDuration, clipEffects, hasFeatureZoom,
                        featureZoomDuration, isRecordingOverlay, isNativeFit, isMediaMissing);
    }
    bool operator==(const TimelineSegmentSnapshot &other) const { return fields() == other.fields(); }
};

// Which clips of `to` equal the clips at their places in `from`, a lane's clips before: found
// once, where the lane was mapped or first compared, and taken by whoever compares those two
// lists again (both the same storage), so that a lane of many clips is compared once.
struct TimelineSegmentsDiff {
    QList<TimelineSegmentSnapshot> from;
    QList<TimelineSegmentSnapshot> to;
    QList<bool> equalAt;

    // Whether the diff is the one of `before` and `after`.
    bool describes(const QList<TimelineSegmentSnapshot> &before, const QList<TimelineSegmentSnapshot> &after) const;
};

// One lane: a track of the store as drawn. Only `segments` changes under the snapshot edits.
struct TimelineTrackSnapshot {
    QUuid id;
    QString name;
    double zIndex = 0;
    QString type; // the track type's raw value, empty for a track without a type
    QList<TimelineSegmentSnapshot> segments;
    bool isSelected = false;
    bool isMuted = false;
    bool isHidden = false;
    // Not part of the value: how the host found `segments` against the lane it mapped before,
    // when it kept clips of that lane; none when it mapped the lane afresh.
    std::shared_ptr<const TimelineSegmentsDiff> segmentsDiff;

    auto fields() const { return timelineFields(id, name, zIndex, type, segments, isSelected, isMuted, isHidden); }
    bool operator==(const TimelineTrackSnapshot &other) const { return fields() == other.fields(); }
};

size_t qHash(const TimelineSegmentSnapshot &segment, size_t seed = 0);
size_t qHash(const TimelineTrackSnapshot &track, size_t seed = 0);

} // namespace quorvel
