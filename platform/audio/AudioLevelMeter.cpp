/*
 * Gathers the squares of incoming samples and turns them into one decibel reading per refresh,
 * with a mutex between the two sides.
 */
#include "platform/audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

void AudioLevelMeter::addSamples(const std::int16_t *samples, std::size_t frameCount, int channels)
{
    // Summed outside the lock, which is then held for two additions only.
    double sum = 0;
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        const double value = samples[frame * std::size_t(channels)] / 32768.0;
        sum += value * value;
    }
    std::lock_guard lock(m_mutex);
    m_sumOfSquares += sum;
    m_count += frameCount;
}

void AudioLevelMeter::refresh()
{
    std::lock_guard lock(m_mutex);
    if (m_count == 0)
        return;
    m_reading = decibels(m_sumOfSquares / double(m_count));
    m_sumOfSquares = 0;
    m_count = 0;
}

float AudioLevelMeter::averagePower() const
{
    std::lock_guard lock(m_mutex);
    return m_reading;
}

float AudioLevelMeter::decibels(double meanSquare)
{
    // Catches zero, where the logarithm has no finite value, and NaN as well. A mean square of
    // 0.25 gives about -6.02.
    if (!(meanSquare > 0))
        return silenceFloor;
    const double level = 10.0 * std::log10(meanSquare);
    return float(std::clamp(level, double(silenceFloor), 0.0));
}

} // namespace quorvel
