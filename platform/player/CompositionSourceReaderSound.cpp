/*
 * Mixes the audio tracks of a composition into blocks of interleaved 16-bit sound in the output
 * format. For each track, audioBlock finds the segment at the block's start, gets its file from a
 * short most-recently-used list, and reads the span either directly through sourceSound or, when
 * the edit's speed is not 1, through retimedSound. The samples are scaled by gains worked out from
 * the mix, added up as floats and clamped at the end. Retimed reading keeps state for each track
 * between calls, so consecutive blocks carry on from each other, while a jump starts the edit
 * afresh.
 */
#include "platform/player/CompositionSourceReader.h"

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaAssetReader.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/TempoFilter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>

// The sound side of the reader: the audio files it keeps open and the mixed blocks it reads.
namespace quorvel {

// An open audio file and the rate its samples come at.
struct CompositionAudioSource {
    MediaAssetReader reader;
    // Left at 0, it makes toOutputFormat return no sound.
    int sampleRate = 0;
};

namespace {

// A retimed edit's sound is read this much of its source at a time.
constexpr double kRetimedReadSeconds = 0.1;

// The list is kept in order of use: a hit moves to the front, which is what lets remember drop the
// least recently used entry from the back.
template <class Reader>
std::shared_ptr<Reader> recentlyUsed(std::list<std::pair<QString, std::shared_ptr<Reader>>> &cache, const QString &path)
{
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->first == path) {
            // splice relinks the node without copying the entry, and returning at once means the
            // loop never goes on over the reordered list.
            cache.splice(cache.begin(), cache, it);
            return cache.front().second;
        }
    }
    return nullptr;
}

// Does not look for an entry with the same path, so callers try recentlyUsed first.
template <class Reader>
void remember(std::list<std::pair<QString, std::shared_ptr<Reader>>> &cache, const QString &path,
              std::shared_ptr<Reader> reader, int limit)
{
    cache.emplace_front(path, std::move(reader));
    // A limit of 0 or less counts as 1, so the entry just added survives. A dropped reader lives
    // on for as long as someone still holds its shared pointer.
    while (int(cache.size()) > std::max(1, limit))
        cache.pop_back();
}

// Interleaved 16-bit sound at any rate and channel count as 48 kHz stereo.
std::vector<qint16> toOutputFormat(const std::vector<qint16> &input, int rate, int channels)
{
    // The channel count is 0 when a read delivered nothing; the test also protects the division by
    // channels below.
    if (input.empty() || rate <= 0 || channels <= 0)
        return {};
    if (rate == AudioOutput::sampleRate && channels == AudioOutput::channels)
        return input;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, AudioOutput::channels);
    SwrContext *context = nullptr;
    std::vector<qint16> output;
    if (swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_S16, AudioOutput::sampleRate, &inLayout,
                            AV_SAMPLE_FMT_S16, rate, 0, nullptr)
            >= 0
        && swr_init(context) >= 0) {
        const int inFrames = int(input.size()) / channels;
        // Room for the rounded-up result plus some slack: 4410 frames at 44100 Hz become 4800 at
        // 48 kHz, so the capacity is 5056.
        const int capacity = int(av_rescale_rnd(inFrames, AudioOutput::sampleRate, rate, AV_ROUND_UP)) + 256;
        output.resize(size_t(capacity) * AudioOutput::channels);
        auto *out = reinterpret_cast<uint8_t *>(output.data());
        const auto *in = reinterpret_cast<const uint8_t *>(input.data());
        int made = swr_convert(context, &out, capacity, &in, inFrames);
        int total = std::max(0, made);
        // The resampler holds back some frames for its filter; calls with no input draw them out
        // until none come or the buffer is full.
        while (made > 0 && total < capacity) {
            uint8_t *rest = reinterpret_cast<uint8_t *>(output.data() + size_t(total) * AudioOutput::channels);
            made = swr_convert(context, &rest, capacity - total, nullptr, 0);
            total += std::max(0, made);
        }
        output.resize(size_t(total) * AudioOutput::channels);
    }
    // Reached on failure too: swr_free accepts a context that is still null, and the output is
    // then empty.
    swr_free(&context);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    return output;
}

// The first parameters with the track's ID decide. Inside a setting's range the level is
// interpolated: a ramp from 1 to 0 over 2 s, read 0.5 s in, gives p = 0.25 and a level of 0.75. A
// range of no length yields its start value.
float volumeAt(const std::optional<AudioMix> &mix, std::int32_t trackID, const CompositionTime &time)
{
    if (!mix)
        return 1.0f;
    for (const AudioMixInputParameters &parameters : mix->inputParameters) {
        if (parameters.trackID() != trackID)
            continue;
        float start = 1.0f;
        float end = 1.0f;
        CompositionTimeRange range;
        if (settingInForce(parameters.volumeSettings(), time, start, end, range) && range.containsTime(time)) {
            const double length = range.duration.seconds();
            const double p = length > 0 ? std::clamp((time - range.start).seconds() / length, 0.0, 1.0) : 0.0;
            return float(start + (end - start) * p);
        }
        return start;
    }
    return 1.0f;
}

// The volume settings of one track of the mix; none when the mix has no parameters for it.
const QList<TimedSetting<float>> *trackVolumeSettings(const std::optional<AudioMix> &mix, std::int32_t trackID)
{
    if (!mix)
        return nullptr;
    for (const AudioMixInputParameters &parameters : mix->inputParameters)
        if (parameters.trackID() == trackID)
            return &parameters.volumeSettings();
    return nullptr;
}

// Whether the track's level changes within the block: a setting takes over inside it, or a ramp
// between two levels runs through it.
bool levelChangesWithin(const QList<TimedSetting<float>> &settings, const CompositionTime &start, const CompositionTime &end)
{
    // A setting that begins exactly at the block's start is not a change by itself, as the level
    // read there already includes it; a ramp beginning there is caught by the second test.
    for (const TimedSetting<float> &setting : settings) {
        if (start < setting.start && setting.start < end)
            return true;
        if (setting.isRamp && setting.startValue != setting.endValue && setting.start < end
            && start < setting.start + setting.duration)
            return true;
    }
    return false;
}

// The gain of each frame of a block: one value when the level holds through the block, else the
// level read at every frame, so that a fade of a few milliseconds at a clip's edge is heard as a
// fade instead of as one step at the block's start.
std::vector<float> blockGains(const std::optional<AudioMix> &mix, std::int32_t trackID, double start, int frames)
{
    const CompositionTime at = CompositionTime::fromSeconds(start);
    const QList<TimedSetting<float>> *settings = trackVolumeSettings(mix, trackID);
    const double end = start + double(frames) / AudioOutput::sampleRate;
    // The result has either one gain or one per frame, and whoever indexes it must handle both
    // sizes.
    if (!settings || frames <= 1 || !levelChangesWithin(*settings, at, CompositionTime::fromSeconds(end)))
        return {volumeAt(mix, trackID, at)};
    std::vector<float> gains(static_cast<size_t>(frames));
    for (int frame = 0; frame < frames; ++frame)
        gains[size_t(frame)] =
            volumeAt(mix, trackID, CompositionTime::fromSeconds(start + double(frame) / AudioOutput::sampleRate));
    return gains;
}

// Source seconds an edit plays a second of its slot.
double segmentSpeed(const CompositionTrackSegment &segment)
{
    const double targetLength = segment.target.duration.seconds();
    // 4 s of source in a 2 s slot give 2.0. Without a source or with an empty slot it is 1, which
    // avoids dividing by zero.
    return segment.source && targetLength > 0 ? segment.source->duration.seconds() / targetLength : 1.0;
}

} // namespace

// Null when the file does not open or has no audio track. Such a result is not remembered, so the
// next call tries the file again.
std::shared_ptr<CompositionAudioSource> CompositionSourceReader::audioSource(const QString &path)
{
    if (auto open = recentlyUsed(m_audioReaders, path))
        return open;
    auto asset = MediaAsset::open(path);
    if (!asset || !asset.value()->audioTrack())
        return nullptr;
    auto source = std::make_shared<CompositionAudioSource>(
        CompositionAudioSource{MediaAssetReader(asset.value()), asset.value()->audioTrack()->sampleRate});
    remember(m_audioReaders, path, source, m_limit);
    return source;
}

std::vector<qint16> CompositionSourceReader::sourceSound(CompositionAudioSource &source, double from, double seconds)
{
    std::vector<qint16> pcm;
    int channels = 0;
    // The pieces are gathered first, so that the conversion runs once over the whole span.
    source.reader.readAudioPcm(from, seconds, [&](const qint16 *samples, int count, int channelCount) {
        pcm.insert(pcm.end(), samples, samples + size_t(count) * size_t(channelCount));
        channels = channelCount;
        return true;
    });
    return toOutputFormat(pcm, source.sampleRate, channels);
}

// The edit must have a source. audioBlock ensures this, since segmentSpeed differs from 1 only
// when there is one. The result always holds the requested number of frames.
std::vector<qint16> CompositionSourceReader::retimedSound(const MutableComposition &composition, std::int32_t trackID,
                                                          const CompositionTrackSegment &edit, CompositionAudioSource &source,
                                                          double start, int frames)
{
    const double speed = segmentSpeed(edit);
    const double sourceEnd = edit.source->start.seconds() + edit.source->duration.seconds();
    RetimedSound &state = m_retimedSound[trackID];
    // Read on where the last block left the edit; anywhere else (a seek, another edit) afresh.
    const bool goesOn = state.composition == composition.serial() && state.edit == &edit
                        && std::abs(state.nextTarget - start) * AudioOutput::sampleRate < 2;
    // The tolerance of two frames, about 42 µs at 48 kHz, absorbs rounding in the block's start.
    // The serial is checked as well as the edit's address, because an address alone can be reused.
    if (!goesOn) {
        state = RetimedSound{};
        state.composition = composition.serial();
        state.edit = &edit;
        // A null filter, whether from the speed or from make, selects the plain frame-picking
        // branch below.
        state.filter = speed >= 0.5 && speed <= 100 ? TempoFilter::make(AudioOutput::sampleRate, AudioOutput::channels, speed) : nullptr;
        state.nextSource = std::max(0.0, sourceSecondsAt(edit, CompositionTime::fromSeconds(start)));
    }
    const size_t wanted = size_t(std::max(0, frames)) * AudioOutput::channels;
    // At speed 2 a 0.1 s piece of source fills only about 0.05 s of output, so one block may take
    // several reads.
    while (state.ready.size() < wanted && !state.drained) {
        const double piece = std::min(kRetimedReadSeconds, sourceEnd - state.nextSource);
        std::vector<qint16> read = piece > 1e-6 ? sourceSound(source, state.nextSource, piece) : std::vector<qint16>();
        state.nextSource += std::max(0.0, piece);
        // An empty read counts as the end too, and drained then stops further reading until the
        // state is started afresh.
        const bool last = read.empty() || state.nextSource >= sourceEnd - 1e-6;
        if (state.filter) {
            std::vector<qint16> paced = state.filter->process(read.data(), int(read.size() / AudioOutput::channels));
            // The filter still holds sound after its last input; flushing it earlier would break
            // the continuity between pieces.
            if (last) {
                const std::vector<qint16> rest = state.filter->flush();
                paced.insert(paced.end(), rest.begin(), rest.end());
            }
            state.ready.insert(state.ready.end(), paced.begin(), paced.end());
        } else {
            // Beyond the tempo filter's range the pitch goes with the speed: each output frame takes
            // the source frame at its time.
            const size_t in = read.size() / AudioOutput::channels;
            // At speed 0.25 each source frame is taken four times; at 200 every 200th one is
            // taken.
            for (double at = 0; in > 0 && at < double(in); at += speed)
                for (int channel = 0; channel < AudioOutput::channels; ++channel)
                    state.ready.push_back(read[size_t(at) * AudioOutput::channels + size_t(channel)]);
        }
        state.drained = last;
    }
    // Whatever exceeds this block stays in ready for the next one; once the edit is drained,
    // silence fills the shortfall.
    std::vector<qint16> block(state.ready.begin(), state.ready.begin() + std::ptrdiff_t(std::min(wanted, state.ready.size())));
    state.ready.erase(state.ready.begin(), state.ready.begin() + std::ptrdiff_t(block.size()));
    block.resize(wanted, 0);
    state.nextTarget = start + double(frames) / AudioOutput::sampleRate;
    return block;
}

std::vector<qint16> CompositionSourceReader::audioBlock(const MutableComposition &composition,
                                                        const std::optional<AudioMix> &mix, double start, double length)
{
    const int frames = std::max(0, int(std::lround(length * AudioOutput::sampleRate)));
    // Floats let several loud tracks add up beyond the 16-bit range without wrapping.
    std::vector<float> sum(size_t(frames) * AudioOutput::channels, 0.0f);
    const CompositionTime at = CompositionTime::fromSeconds(start);
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::audio)) {
        const CompositionTrackSegment *segment = segmentAt(*track, at);
        if (!segment)
            continue;
        const auto source = audioSource(segment->sourcePath);
        if (!source)
            continue;
        // With 0.04 s of the segment left, a 0.1 s block gets 1920 frames from this track at 48
        // kHz, and the track adds nothing to the remainder.
        const double available = segment->target.end().seconds() - start;
        const double span = std::min(length, available);
        if (!(span > 0))
            continue;
        const double speed = segmentSpeed(*segment);
        const int spanFrames = int(std::lround(span * AudioOutput::sampleRate));
        const std::vector<qint16> converted = std::abs(speed - 1) > 1e-6
                                                  ? retimedSound(composition, track->trackID(), *segment, *source, start, spanFrames)
                                                  : sourceSound(*source, std::max(0.0, sourceSecondsAt(*segment, at)), span);
        // Taken for the whole block rather than the span, so gain and sum share the same frame
        // index.
        const std::vector<float> gains = blockGains(mix, track->trackID(), start, frames);
        // Rounding or a short read can make the converted sound differ in length from the block.
        const size_t count = std::min(sum.size(), converted.size());
        // i counts samples, not frames: in stereo, sample 5 belongs to frame 2 and takes its gain.
        for (size_t i = 0; i < count; ++i)
            sum[i] += float(converted[i]) * gains[gains.size() == 1 ? 0 : std::min(gains.size() - 1, i / AudioOutput::channels)];
    }
    std::vector<qint16> block(sum.size());
    // Two tracks at 30000 and 10000 sum to 40000 and come out as 32767; converting an out-of-range
    // float to qint16 would be undefined.
    for (size_t i = 0; i < sum.size(); ++i)
        block[i] = qint16(std::clamp(sum[i], -32768.0f, 32767.0f));
    return block;
}

} // namespace quorvel
