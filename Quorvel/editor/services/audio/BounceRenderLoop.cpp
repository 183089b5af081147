/*
 * Mixes decoded clips block by block and hands each block to a writer, changing track volumes at
 * exact frames. Envelope plans are first flattened into one list of gain changes sorted by frame,
 * which the loop then walks with a cursor. Blocks are cut short at the next change, so every gain
 * is constant within a block. The cursor and gains move on during a run and are not reset by it,
 * so an object serves one render.
 */
#include "Quorvel/editor/services/audio/BounceRenderLoop.h"

#include "platform/foundation/FileSystemError.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvel {

namespace {

// Beyond this a time has no frame position (about 5.9 million years at 48 kHz).
constexpr double kLargestFramePosition = 9.0e18;

// Fractions of a frame are dropped toward zero. The limit lies below the largest qint64, which
// keeps the conversion defined.
std::optional<qint64> framePosition(double seconds)
{
    const double frames = seconds * BounceFormat::sampleRate;
    if (!std::isfinite(frames) || std::abs(frames) > kLargestFramePosition)
        return std::nullopt;
    return qint64(frames);
}

// Approximates the ramp by evenly spaced held gains, both ends included, about one per 16 frames
// but with 2 to 10 steps. At 48 kHz a ramp of 0.003 seconds is 144 frames, giving 9 steps and so
// 10 events.
void appendRampSteps(const QString &track, const AudioVolumeRamp &ramp, QList<BounceVolumeEvent> &events)
{
    const std::optional<qint64> length = framePosition(ramp.duration);
    if (!length)
        return;
    const qint64 steps = std::clamp<qint64>(*length / 16, 2, 10);
    for (qint64 k = 0; k <= steps; ++k) {
        const double t = double(k) / double(steps);
        const std::optional<qint64> position = framePosition(ramp.startTime + t * ramp.duration);
        if (!position)
            continue;
        events.append({*position, track, float(ramp.fromVolume + (ramp.toVolume - ramp.fromVolume) * t)});
    }
}

FileSystemError readFailure(const QFile &file)
{
    return FileSystemError(FileSystemError::Kind::ioFailed, file.fileName(), 0, QStringLiteral("Reading a clip's sound"));
}

// Reads a clip's frames sequentially, as the render moves forward through it.
class PcmReader {
public:
    explicit PcmReader(const BounceNodeInfo &node) : m_file(node.pcmPath)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw readFailure(m_file);
    }

    // Frames [offset, offset + count) of the clip into buffer.
    void read(qint64 offset, qint64 count, std::vector<float> &buffer)
    {
        constexpr qint64 frameBytes = qint64(sizeof(float)) * BounceFormat::channels;
        // The zero fill means that a file ending early leaves silence in the rest of the buffer.
        buffer.assign(std::size_t(count * BounceFormat::channels), 0.0f);
        // Consecutive reads need no seek. An offset jumps when the loop has passed over part of
        // the clip while its gain was 0.
        if (offset != m_position && !m_file.seek(offset * frameBytes))
            throw readFailure(m_file);
        const qint64 got = m_file.read(reinterpret_cast<char *>(buffer.data()), count * frameBytes);
        if (got < 0)
            throw readFailure(m_file);
        m_position = offset + got / frameBytes;
    }

private:
    QFile m_file;
    qint64 m_position = 0;
};

} // namespace

QList<BounceVolumeEvent> bounceVolumeEvents(const QList<AudioTrackPlan> &plans)
{
    QList<BounceVolumeEvent> events;
    for (const AudioTrackPlan &plan : plans) {
        for (const AudioVolumeEvent &event : plan.events) {
            if (const auto *constant = std::get_if<AudioVolumeConstant>(&event)) {
                if (const std::optional<qint64> position = framePosition(constant->time))
                    events.append({*position, plan.trackIdentifier, constant->volume});
            } else {
                appendRampSteps(plan.trackIdentifier, std::get<AudioVolumeRamp>(event), events);
            }
        }
    }
    // Stability matters: a stretch's closing 0 and the next one's level can fall on the same
    // frame, and the later one in plan order has to win.
    std::stable_sort(events.begin(), events.end(), [](const BounceVolumeEvent &a, const BounceVolumeEvent &b) {
        return a.samplePosition < b.samplePosition;
    });
    return events;
}

BounceRenderLoop::BounceRenderLoop(QList<BounceNodeInfo> nodes, QList<BounceVolumeEvent> events, qint64 totalFrames)
    : m_nodes(std::move(nodes)), m_events(std::move(events)), m_totalFrames(totalFrames)
{
    // These gains hold until the first event for the clip's track, and for the whole render if it
    // has none.
    for (const BounceNodeInfo &node : m_nodes)
        m_gains.append(node.volume);
}

// Applies all events due by this frame, so of several for one track the last counts. An event
// replaces the gain of every clip on its track, including the starting volume. The list must be
// sorted, since the walk stops at the first later event.
void BounceRenderLoop::applyEvents(qint64 sampleTime)
{
    while (m_eventCursor < m_events.size() && m_events[m_eventCursor].samplePosition <= sampleTime) {
        const BounceVolumeEvent &event = m_events[m_eventCursor];
        for (qsizetype node = 0; node < m_nodes.size(); ++node)
            if (m_nodes[node].trackIdentifier == event.trackIdentifier)
                m_gains[node] = event.volume;
        ++m_eventCursor;
    }
}

void BounceRenderLoop::run(const BlockWriter &write, const Progress &progress)
{
    // Each file is opened when its clip is first heard, so a clip that stays at gain 0 is never
    // opened.
    std::vector<std::unique_ptr<PcmReader>> readers(std::size_t(m_nodes.size()));
    std::vector<float> mix;
    std::vector<float> clip;
    qint64 sampleTime = 0;
    qint64 block = 0;
    while (sampleTime < m_totalFrames) {
        qint64 frames = std::min(BounceFormat::maximumBlockFrames, m_totalFrames - sampleTime);
        applyEvents(sampleTime);
        // With the block at frame 1000 and the next event at 1300, at most 300 frames are
        // rendered, and the event is applied at the start of the following block.
        if (m_eventCursor < m_events.size()) {
            const qint64 next = m_events[m_eventCursor].samplePosition;
            if (next > sampleTime && next < sampleTime + frames)
                frames = std::max<qint64>(1, next - sampleTime);
        }
        mix.assign(std::size_t(frames * BounceFormat::channels), 0.0f);
        for (qsizetype index = 0; index < m_nodes.size(); ++index) {
            const BounceNodeInfo &node = m_nodes[index];
            // The overlap of block and clip in timeline frames. For a block from 1000 to 1300 and
            // a clip starting at 1200, 100 frames are read from the clip's frame 0 and added 200
            // frames into the mix.
            const qint64 from = std::max(sampleTime, node.startFrame);
            const qint64 to = std::min(sampleTime + frames, node.startFrame + node.frameCount);
            if (from >= to || m_gains[index] == 0.0f)
                continue;
            auto &reader = readers[std::size_t(index)];
            if (!reader)
                reader = std::make_unique<PcmReader>(node);
            reader->read(from - node.startFrame, to - from, clip);
            float *target = mix.data() + (from - sampleTime) * BounceFormat::channels;
            const float gain = m_gains[index];
            for (std::size_t sample = 0; sample < clip.size(); ++sample)
                target[sample] += clip[sample] * gain;
        }
        // Blocks without any sounding clip are written too, as zeros, which keeps later clips at
        // their positions. The pointer refers to storage reused by the next pass.
        write(mix.data(), frames);
        sampleTime += frames;
        if (progress)
            progress(++block, sampleTime);
    }
}

} // namespace quorvel
