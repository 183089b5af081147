#pragma once

#include "Quorvel/editor/services/audio/AudioEnvelopePlanner.h"

#include <QList>
#include <QString>

#include <functional>

namespace quorvel {

// The fixed format of a bounce's mix: 48 000 Hz, two channels of 32-bit float, rendered in blocks
// of at most 4096 frames. Volume events are placed on this rate.
namespace BounceFormat {
inline constexpr int sampleRate = 48000;
inline constexpr int channels = 2;
inline constexpr qint64 maximumBlockFrames = 4096;
} // namespace BounceFormat

// One volume change to apply while rendering: from the render frame `samplePosition` on, every
// clip of the track plays at `volume`.
struct BounceVolumeEvent {
    qint64 samplePosition = 0;
    QString trackIdentifier;
    float volume = 0;
};

// One clip ready to mix: its sound, already at its speed and in the bounce's format, as raw
// interleaved float frames in a file, played from the render frame `startFrame` on.
struct BounceNodeInfo {
    QString trackIdentifier;
    QString pcmPath;
    qint64 startFrame = 0;
    qint64 frameCount = 0;
    float volume = 1; // until the first event of its track
};

// The planner's plans as events at render frames, sorted by position (stable: events at one
// position keep the order they were made in). A ramp becomes steps + 1 events, steps being its
// length in frames divided by 16 and kept within 2 to 10. An event whose time is not a finite
// number within reach of a frame position is left out.
QList<BounceVolumeEvent> bounceVolumeEvents(const QList<AudioTrackPlan> &plans);

// Mixes the clips over `totalFrames` render frames and hands each block of interleaved frames to
// `write`. Events whose position has been reached are applied before a block, and a block ends
// where the next event lies inside it, so every change takes effect at its own frame.
// `progress` hears (block number from 1, frames rendered) after each block. Throws
// FileSystemError when a clip's sound cannot be read; `write` may throw.
class BounceRenderLoop {
public:
    using BlockWriter = std::function<void(const float *interleaved, qint64 frames)>;
    using Progress = std::function<void(qint64 block, qint64 renderedFrames)>;

    BounceRenderLoop(QList<BounceNodeInfo> nodes, QList<BounceVolumeEvent> events, qint64 totalFrames);

    void run(const BlockWriter &write, const Progress &progress);

private:
    void applyEvents(qint64 sampleTime);
    void mixBlock(qint64 sampleTime, qint64 frames, float *mix);

    QList<BounceNodeInfo> m_nodes;
    QList<BounceVolumeEvent> m_events;
    qint64 m_totalFrames;
    qsizetype m_eventCursor = 0;
    QList<float> m_gains; // one per node
};

} // namespace quorvel
