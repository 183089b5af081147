/*
 * Checks segment times and writes the FFmpeg filter text for an export's sound.
 * `buildExportAudioFilterGraph` walks the segments, registers an input for each one that sounds,
 * and has `appendSegmentAudioChain` add its chain to a shared list of parts and its output label
 * to a list of labels. `finalAudioMix` then joins those labels into one stream, placed after the
 * chains that define them. The two public timing checks stand apart from this path: the chains
 * apply a looser check of their own, which lets through values they can replace or leave out.
 */
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegExpressionBuilders.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <cmath>

namespace quorvel {

namespace {

// Speeds and gains this close to 1 count as 1 and get no filter.
constexpr double tolerance = 0.000001;

// The finite test turns away NaN and infinities; the limit itself, 31,622,400 s, is still in
// range, and so are negative times down to its opposite.
bool withinRange(double value)
{
    return std::isfinite(value) && std::abs(value) <= maximumExportSeconds;
}

} // namespace

namespace {

[[noreturn]] void refuseTiming(const SegmentModel &segment, const QString &what, double value)
{
    throw ExportError::unsupportedFeature(QStringLiteral("Segment %1 (track %2) has %3 %4")
                                              .arg(uuidText(segment.id), segment.trackName, what, formatDouble(value)));
}

[[noreturn]] void refuseUnwritableTiming(const SegmentModel &segment)
{
    throw ExportError::unsupportedFeature(QStringLiteral("Segment %1 has a time or speed that is not a finite number in range")
                                              .arg(uuidText(segment.id)));
}

// A sound chain holds any finite time and speed, however far or fast; its delay is written in
// whole milliseconds, so a start whose milliseconds no 64-bit integer holds cannot be written.
void requireWritableAudioTiming(const SegmentModel &segment)
{
    const bool finite = std::isfinite(segment.duration) && std::isfinite(segment.sourceStart) && std::isfinite(segment.speed)
                        && (!segment.sourceEnd || std::isfinite(*segment.sourceEnd)) && std::isfinite(segment.effectiveSourceEnd());
    // Written as a negated "less than" so that a NaN start, for which every comparison is false,
    // is refused as well. 0x1p63 is 2 to the 63rd, the first value too large for the 64-bit delay
    // that `llround` produces later.
    if (!finite || !(std::abs(std::round(segment.targetStart * 1000)) < 0x1p63))
        refuseUnwritableTiming(segment);
}

} // namespace

// The end on the timeline is checked besides its parts: a start and a duration of 20,000,000 s
// each pass alone, but their sum is over the limit. Negative times and a speed of 0 pass here;
// `requireExportableTiming` refuses those.
void requireFiniteTiming(const SegmentModel &segment)
{
    const bool sourceEndOk = !segment.sourceEnd || withinRange(*segment.sourceEnd);
    const bool speedOk = std::isfinite(segment.speed) && std::abs(segment.speed) <= 1000000;
    if (!withinRange(segment.targetStart) || !withinRange(segment.duration) || !withinRange(segment.sourceStart)
        || !sourceEndOk || !speedOk || !withinRange(segment.targetStart + segment.duration)
        || !withinRange(segment.effectiveSourceEnd()))
        refuseUnwritableTiming(segment);
}

void requireExportableTiming(const SegmentModel &segment)
{
    // Must come first: NaN is neither below nor equal to 0, so the sign tests below would let it
    // through.
    requireFiniteTiming(segment);
    // Finite but impossible values would reach the graph as negative trims or a division by zero.
    if (segment.targetStart < 0)
        refuseTiming(segment, QStringLiteral("a negative start"), segment.targetStart);
    if (segment.duration <= 0)
        refuseTiming(segment, QStringLiteral("a duration that is not positive:"), segment.duration);
    if (segment.speed <= 0)
        refuseTiming(segment, QStringLiteral("a speed that is not positive:"), segment.speed);
    if (segment.sourceStart < 0)
        refuseTiming(segment, QStringLiteral("a negative source start"), segment.sourceStart);
}

namespace ExportAudioProcessingHelper {

QString formatAudioFilterNumber(double value)
{
    return formatNumberForYAML(value);
}

QStringList atempoFilters(double speed)
{
    if (std::isnan(speed))
        return {};
    if (speed <= 0) {
        LogSink::info(QStringLiteral("ExportAudioProcessingHelper"),
                      QStringLiteral("    ⚠️ Non-positive audio speed %1 detected; clamping to 1.0 for atempo").arg(formatDouble(speed)));
        speed = 1;
    }
    QStringList stages;
    double remaining = speed;
    // Any finite factor reaches the 0.5…2 range within 1,075 halvings or doublings; an infinite one
    // never would (the chain refuses such segments before this).
    constexpr int maximumStages = 1100;
    // The margin above 2 keeps a speed of exactly 2 out of the loop, so it becomes one final stage
    // instead of a 2.0 followed by a leftover of 1.
    for (int guard = 0; remaining > 2.000001 && guard < maximumStages; ++guard) {
        stages << QStringLiteral("atempo=2.0");
        remaining /= 2;
    }
    for (int guard = 0; remaining < 0.499999 && guard < maximumStages; ++guard) {
        stages << QStringLiteral("atempo=0.5");
        remaining *= 2;
    }
    if (std::abs(remaining - 1) > tolerance)
        stages << QStringLiteral("atempo=") + formatAudioFilterNumber(remaining);
    return stages;
}

// The order of the filters matters: channels are settled first, the trim works in source seconds
// and so precedes the tempo change, and the delay comes last because it is timeline time, which
// the tempo must not stretch.
void appendSegmentAudioChain(const SegmentModel &segment, int inputIndex, int &audioCounter, QStringList &audioParts,
                             QStringList &streamLabels, double trackVolume, int sourceChannels)
{
    // A speed of 0 or less plays at 1, a start before 0 is not delayed and an empty source range
    // is not trimmed at its end: only times that no filter text can hold are refused here.
    requireWritableAudioTiming(segment);
    const double start = segment.sourceStart;
    const double end = segment.effectiveSourceEnd();
    QStringList filters;
    // Two channels, or a count of 0 for unknown, add no conversion.
    if (sourceChannels == 1)
        filters << QStringLiteral("pan=stereo|c0=c0|c1=c0");
    else if (sourceChannels > 2)
        filters << QStringLiteral("aresample=rematrix_maxval=1:ochl=stereo");
    if (end - start > 0)
        filters << QStringLiteral("atrim=start=%1:end=%2").arg(formatAudioFilterNumber(start), formatAudioFilterNumber(end));
    else if (start > 0)
        filters << QStringLiteral("atrim=start=") + formatAudioFilterNumber(start);
    // `atrim` keeps the source's timestamps, so without this a clip trimmed from 10 s would sound
    // 10 s late, on top of its delay.
    filters << QStringLiteral("asetpts=PTS-STARTPTS");
    const double speed = segment.speed > 0 ? segment.speed : 1;
    if (std::abs(speed - 1) > tolerance)
        filters << atempoFilters(speed);
    // Segment and track volumes multiply: 0.5 on a track at 0.8 gives a gain of 0.4. A segment
    // without a volume counts as 1.
    const double gain = segment.volume.value_or(1) * trackVolume;
    if (std::isfinite(gain) && std::abs(gain - 1) > tolerance)
        filters << QStringLiteral("volume=") + formatAudioFilterNumber(gain);

    // The counter is shared by the whole graph, which keeps labels unique. It has already moved on
    // when the delayed label is made, so the first segment yields "[aseg_0]" and, if delayed,
    // "[aseg_delayed_1]".
    const int number = audioCounter++;
    const QString label = QStringLiteral("[aseg_%1]").arg(number);
    audioParts << QStringLiteral("[%1:a]").arg(inputIndex) + filters.join(u',') + label;
    // Rounded to whole milliseconds: 2.5 s gives 2500, while 0.0004 s gives 0 and, like a negative
    // start, no delay.
    const qint64 delay = std::llround(segment.targetStart * 1000);
    if (delay < 1) {
        streamLabels << label;
        return;
    }
    const QString delayed = QStringLiteral("[aseg_delayed_%1]").arg(audioCounter);
    // `adelay` takes one value per channel, hence the same number twice for left and right. Only
    // the delayed label goes to the mix, as a labelled output can be consumed once.
    audioParts << label + QStringLiteral("adelay=%1|%1").arg(delay) + delayed;
    streamLabels << delayed;
}

std::optional<QString> finalAudioMix(const QStringList &streamLabels, double seconds)
{
    if (streamLabels.isEmpty())
        return std::nullopt;
    const bool padded = seconds > 0 && std::isfinite(seconds);
    // `apad` lengthens a sound that is too short and `atrim` cuts one that is too long, so 10
    // seconds asked for means 10 seconds out. `anull` changes nothing, but a lone stream needs
    // some filter between its label and "[final_audio]".
    const QString end = padded ? QStringLiteral("apad=whole_dur=%1,atrim=end=%1").arg(formatAudioFilterNumber(seconds))
                               : QStringLiteral("anull");
    if (streamLabels.size() == 1)
        return streamLabels.first() + end + QStringLiteral("[final_audio]");
    const QString mix = streamLabels.join(QString())
                        + QStringLiteral("amix=inputs=%1:dropout_transition=0:normalize=0").arg(streamLabels.size());
    return padded ? mix + QStringLiteral("[audio_mix]; [audio_mix]") + end + QStringLiteral("[final_audio]")
                  : mix + QStringLiteral("[final_audio]");
}

AudioGraph buildExportAudioFilterGraph(const QList<SegmentModel> &segments, const QHash<QString, double> &trackVolumes,
                                       const std::function<std::optional<QString>(const QUuid &)> &assetPath,
                                       const std::function<bool(const QUuid &, const QString &)> &hasAudio,
                                       const std::function<int(const FFmpegInput &, int)> &registerInput, double seconds)
{
    int counter = 0;
    QStringList parts;
    QStringList labels;
    for (const SegmentModel &segment : segments) {
        // Looked up by type and track name together; a track with no entry plays at 1.
        const double volume = trackVolumes.value(trackLayerKey(segment.type, segment.trackName), 1.0);
        if (segment.type != AssetModelType::audio && segment.type != AssetModelType::video)
            continue;
        if (!segment.assetKey)
            continue;
        const auto path = assetPath(*segment.assetKey);
        if (!path)
            continue;
        if (segment.type == AssetModelType::video && !hasAudio(*segment.assetKey, *path))
            continue;
        // Registered only once the segment is known to sound, so skipped segments add no input.
        // The returned index becomes the "[<index>:a]" that the chain reads from.
        const int index = registerInput(FFmpegInput::positional(*path), 1);
        appendSegmentAudioChain(segment, index, counter, parts, labels, volume,
                                ExportMediaProbe::audioChannelCount(*path).value_or(0));
    }
    const auto mix = finalAudioMix(labels, seconds);
    // No labels means no chain was added, so the empty graph with `hasAudio` false loses nothing.
    if (!mix)
        return {};
    parts << *mix;
    return {parts.join(QStringLiteral("; ")), true};
}

} // namespace ExportAudioProcessingHelper

} // namespace quorvel
