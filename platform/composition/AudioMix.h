#pragma once

#include "platform/composition/TimedSetting.h"

#include <QList>

#include <cstdint>

namespace quorvel {

// The volume of one composition audio track over time: set points and ramps in the order they
// were made.
class AudioMixInputParameters {
public:
    explicit AudioMixInputParameters(std::int32_t trackID)
        : m_trackID(trackID)
    {
    }

    std::int32_t trackID() const { return m_trackID; }
    void setVolume(float volume, const CompositionTime &time) { m_volume.append(TimedSetting<float>::setPoint(volume, time)); }
    void setVolumeRamp(float from, float to, const CompositionTimeRange &range)
    {
        m_volume.append(TimedSetting<float>::ramp(from, to, range));
    }
    const QList<TimedSetting<float>> &volumeSettings() const { return m_volume; }

private:
    std::int32_t m_trackID;
    QList<TimedSetting<float>> m_volume;
};

// The volumes a player gives a composition's audio tracks; a track without parameters plays at 1.
struct AudioMix {
    QList<AudioMixInputParameters> inputParameters;
};

} // namespace quorvel
