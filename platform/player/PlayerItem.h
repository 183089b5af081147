#pragma once

#include "platform/composition/AudioMix.h"
#include "platform/composition/MutableComposition.h"
#include "platform/composition/VideoComposition.h"

#include <memory>
#include <optional>

namespace quorvel {

// How a player keeps the pitch of sound played faster or slower.
enum class AudioTimePitchAlgorithm { timeDomain, spectral, varispeed };

// What a player plays: a finished composition, how its video tracks become frames (absent: the
// first video track as it is) and the volumes of its audio tracks (absent: all at 1).
class PlayerItem {
public:
    explicit PlayerItem(std::shared_ptr<const MutableComposition> composition)
        : m_composition(std::move(composition))
    {
    }

    const std::shared_ptr<const MutableComposition> &composition() const { return m_composition; }
    CompositionTime duration() const { return m_composition ? m_composition->duration() : CompositionTime::zero(); }

    const std::optional<VideoComposition> &videoComposition() const { return m_videoComposition; }
    void setVideoComposition(std::optional<VideoComposition> composition) { m_videoComposition = std::move(composition); }
    const std::optional<AudioMix> &audioMix() const { return m_audioMix; }
    void setAudioMix(std::optional<AudioMix> mix) { m_audioMix = std::move(mix); }
    AudioTimePitchAlgorithm audioTimePitchAlgorithm() const { return m_pitchAlgorithm; }
    void setAudioTimePitchAlgorithm(AudioTimePitchAlgorithm algorithm) { m_pitchAlgorithm = algorithm; }

private:
    std::shared_ptr<const MutableComposition> m_composition;
    std::optional<VideoComposition> m_videoComposition;
    std::optional<AudioMix> m_audioMix;
    AudioTimePitchAlgorithm m_pitchAlgorithm = AudioTimePitchAlgorithm::timeDomain;
};

} // namespace quorvel
