#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Declared here so this header stays light; the switches header gives its cases.
namespace quorvel::FeatureFlags::Developer {
enum class AudioRecordingOverlapMode;
}

namespace quorvel {

// A recording made ready to begin: its placeholder segment already sits on the target track (on a
// track added for it when `createdNewTrack`), and the timeline from before that is kept.
struct AudioRecordingPreparation {
    QUuid trackID;
    QUuid segmentID;
    QString filePath;
    double startPlayhead = 0;
    FeatureFlags::Developer::AudioRecordingOverlapMode overlapMode{};
    QList<TrackRowModel> tracksBeforeRecording;
    QList<AssetModel> assetsBeforeRecording;
    qsizetype trackIndex = 0;
    bool viaSegmentSelection = false;
    bool createdNewTrack = false;
    std::optional<QUuid> createdTrackID;
};

// The recording in progress.
struct AudioRecordingState {
    enum class Phase { capturing, paused };

    QUuid trackID;
    QUuid segmentID;
    QString filePath;
    double startPlayhead = 0;
    FeatureFlags::Developer::AudioRecordingOverlapMode overlapMode{};
    QList<TrackRowModel> tracksBeforeRecording;
    QList<AssetModel> assetsBeforeRecording;
    double lastKnownDuration = 0;
    Phase phase = Phase::capturing;
};

// The growing clip the timeline lanes draw while recording.
struct RecordingOverlay {
    QUuid id;
    QUuid trackID;
    QString trackName;
    AssetModelType type = AssetModelType::audio;
    double start = 0;
    double duration = 0;

    bool operator==(const RecordingOverlay &) const = default;
};

} // namespace quorvel
