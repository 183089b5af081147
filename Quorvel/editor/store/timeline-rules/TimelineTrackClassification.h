#pragma once

#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Which tracks show pictures, and which of them is the spine of the magnetic timeline.
namespace quorvel::TimelineTrackClassification {

// One track as the spine choice sees it.
struct SpineCandidate {
    QUuid id;
    QString name;
    double zIndex = 0;
    int order = 0; // the track's position in the timeline's track list
    bool isVisual = false;

    static SpineCandidate of(const TrackRowModel &track, int order);
};

// A video or image track, or any track holding a video or image segment.
bool isVisualTrack(const TrackRowModel &track);
// The same rule on the type texts of a project YAML (exact raw values; others count as no type).
bool isVisualTrack(const std::optional<QString> &type, const QStringList &segmentTypes);

// The visual track named "main" (trimmed, any case), else the visual track first by lower zIndex,
// lower order, name, then id text. None when no track is visual.
std::optional<QUuid> spineCandidate(const QList<SpineCandidate> &candidates);

} // namespace quorvel::TimelineTrackClassification
