#pragma once

#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

struct SegmentModel;

// The sound of an FFmpeg export: one chain per sound-bearing segment (trim, restart, tempo,
// gain, delay), mixed into "[final_audio]".
namespace ExportAudioProcessingHelper {

// "%.6f" without the locale, trailing zeros dropped, one decimal kept: 2.0, 1.5, 0.333333.
QString formatAudioFilterNumber(double value);

// atempo stages for a speed, each within FFmpeg's 0.5…2 range; none for 1 or not a number. A
// speed of 0 or less is logged and taken as 1.
QStringList atempoFilters(double speed);

// Appends "[<input>:a]…[aseg_<N>]" (and a delayed copy when the segment starts after 0.5 ms) and
// the finished stream's label. A mono source (`sourceChannels` 1) is copied to both sides at its
// own level first: the stereo mix would otherwise take it as a centre channel, 3 dB down. A source
// of more channels (5.1) is folded down to stereo first with FFmpeg's normalised downmix (the
// player's level, never above full scale): folded in the float mix instead, its centre and
// surround channels would be added at full level, up to 7.7 dB louder. Throws ExportError::unsupportedFeature for a segment whose times
// or speed are not finite numbers, or whose start in milliseconds no 64-bit integer holds.
void appendSegmentAudioChain(const SegmentModel &segment, int inputIndex, int &audioCounter, QStringList &audioParts,
                             QStringList &streamLabels, double trackVolume, int sourceChannels = 0);

// The labels mixed into "[final_audio]": none for no labels, the one stream for one, amix for
// more, each at its own level (no scaling by the number of tracks playing). With a length above 0,
// silence fills the sound to it: a draft whose last seconds hold no sound still has their sound.
std::optional<QString> finalAudioMix(const QStringList &streamLabels, double seconds = 0);

struct AudioGraph {
    QString graph;
    bool hasAudio = false;
};

// The whole sound graph for a caller's own input list: audio segments, and video segments whose
// file has sound; segments without a key or a path are skipped. The sound lasts `seconds`.
AudioGraph buildExportAudioFilterGraph(const QList<SegmentModel> &segments, const QHash<QString, double> &trackVolumes,
                                       const std::function<std::optional<QString>(const QUuid &)> &assetPath,
                                       const std::function<bool(const QUuid &, const QString &)> &hasAudio,
                                       const std::function<int(const FFmpegInput &, int)> &registerInput, double seconds);

} // namespace ExportAudioProcessingHelper

// Refuses a segment whose start, duration, source times or speed are not finite or beyond
// `maximumExportSeconds`, so that no time reaches an integer conversion or a filter text unchecked.
void requireFiniteTiming(const SegmentModel &segment);
// As `requireFiniteTiming`, and refuses one with a negative start or source start, a duration or
// speed of 0 or less, naming the segment and the value.
void requireExportableTiming(const SegmentModel &segment);
inline constexpr double maximumExportSeconds = 24.0 * 3600.0 * 366.0;

} // namespace quorvel
