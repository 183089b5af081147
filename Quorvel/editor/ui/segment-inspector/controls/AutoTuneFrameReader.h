#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace quorvel {

// Reads the frames that Auto Tune and auto retouch look at: a few frames spread over the part
// of a video file that a clip uses, or one frame near a time. Decoding runs on a blocking
// thread and is awaited however long it takes (a slow disk or a heavy codec must not turn into
// "no frame"), and every time asked for stays inside the file, at most 0.05 s before its end.
namespace AutoTuneFrameReader {

inline constexpr QSize maximumFrameSize{960, 960};
inline constexpr double frameTolerance = 1.0 / 30;
// The latest time read is this far before the file's end.
inline constexpr double endMargin = 0.05;
inline constexpr int maximumFrameCount = 9;

// The centres of n equal slices of the clip's source range (n = the frame count, at most 9, 1
// below 2), or the clip's start alone for a range under 0.5 s; each at least 0 and, when the
// duration is known (finite and above 0), at most duration − 0.05.
QList<double> sampleTimes(double clipStart, double clipEnd, int frameCount, double durationSeconds);

// The frames at the sample times, each tried at t, t − 0.2 and t + 0.2; when none was read, one
// frame tried at the range's middle, 0.1 and 0. Blocking; regular files only.
QList<QImage> readFrames(const QString &path, double clipStart, double clipEnd, int frameCount);
// One frame near `seconds`, tried at t, t − 0.25, t + 0.25, 0.1 and 0. Blocking.
std::optional<QImage> readFrame(const QString &path, double seconds);

QCoro::Task<std::optional<QImage>> frame(QString path, double seconds, CancellationToken token);

} // namespace AutoTuneFrameReader

} // namespace quorvel
