#pragma once

#include <QByteArray>

#include <cstdint>
#include <mutex>

namespace quorvel {

// The level of a stream of samples, as a recorder's meters report it: the average power, in dBFS
// (0 for a full-scale square wave, -160 for silence), of the samples that arrived between two
// refreshes. A refresh without new samples keeps the last reading. Samples arrive on one thread
// and readings are taken on another.
class AudioLevelMeter {
public:
    static constexpr float silenceFloor = -160.0f;

    // Adds interleaved signed 16-bit samples; only the first channel of each frame is measured.
    void addSamples(const std::int16_t *samples, std::size_t frameCount, int channels);

    // Takes the samples since the last refresh into the reading.
    void refresh();
    float averagePower() const;

    // Average power in dBFS of a mean square (1 = full scale), clamped to [silenceFloor, 0].
    static float decibels(double meanSquare);

private:
    mutable std::mutex m_mutex;
    double m_sumOfSquares = 0;
    std::uint64_t m_count = 0;
    float m_reading = silenceFloor;
};

} // namespace quorvel
