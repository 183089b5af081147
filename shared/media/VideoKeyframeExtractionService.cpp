/*
 * Takes stills from a video by running ffmpeg once for each frame and then ffprobe on the JPEG it
 * wrote. extractKeyframes checks the duration first, because the timestamps are fractions of it,
 * and then handles the frames strictly in order: a frame must exist and have readable dimensions
 * before the next one starts. Failures of either tool are turned into a KeyframeError that names
 * the frame and the step. The first failure ends the run, and the list gathered so far is lost
 * with it.
 */
#include "shared/media/VideoKeyframeExtractionService.h"

#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace quorvel::VideoKeyframeExtractionService {

KeyframeError KeyframeError::invalidDuration(double duration)
{
    return KeyframeError(Case::invalidDuration, QStringLiteral("Cannot extract keyframes: video duration ") +
                                                    formatDouble(duration) +
                                                    QStringLiteral(" is not a positive number."));
}

KeyframeError KeyframeError::extractionFailed(int index, double timestampSeconds, const QString &stderrText)
{
    return KeyframeError(Case::extractionFailed, QStringLiteral("ffmpeg failed to extract keyframe %1 at %2s: %3")
                                                     .arg(index)
                                                     .arg(formatFixed(timestampSeconds, 3), stderrText));
}

KeyframeError KeyframeError::missingOutput(int index, double timestampSeconds, const QString &path)
{
    return KeyframeError(Case::missingOutput,
                         QStringLiteral("ffmpeg reported success but keyframe %1 at %2s is missing at %3.")
                             .arg(index)
                             .arg(formatFixed(timestampSeconds, 3), path));
}

KeyframeError KeyframeError::cannotProbeDimensions(int index, const QString &path, const QString &detail)
{
    return KeyframeError(Case::cannotProbeDimensions,
                         QStringLiteral("Could not read dimensions of keyframe %1 at %2: %3").arg(index).arg(path, detail));
}

// Dividing by count + 1 keeps the first and last instants out: four frames of a 50-second video
// fall at 10, 20, 30 and 40. The cast must come before the division, since integer division would
// make each fraction 0. A count of 0 gives an empty list.
QList<double> keyframeTimestamps(int count, double durationSeconds)
{
    QList<double> times;
    for (int i = 1; i <= count; ++i)
        times.append(static_cast<double>(i) / (count + 1) * durationSeconds);
    return times;
}

namespace {

MediaToolRunOptions runOptions()
{
    MediaToolRunOptions options;
    options.timeout = toolTimeoutSeconds;
    return options;
}

// "-ss" stands before "-i" so that ffmpeg seeks in the input instead of decoding everything up to
// the timestamp. "-y" lets a repeated run overwrite its earlier files without a prompt.
QStringList extractionArguments(double timestamp, const QString &videoPath, const QString &outputPath)
{
    const QString edge = QString::number(maximumEdge);
    // The min() terms keep small frames from being enlarged, and "decrease" keeps the aspect
    // ratio: 1920x1080 becomes 768x432, while 640x360 stays as it is. The inner quotes stop ffmpeg
    // from reading the comma in min() as the end of the filter.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
            QStringLiteral("-ss"), formatFixed(std::max(timestamp, 0.0), 6), QStringLiteral("-i"),
            MediaFiles::toolPathArgument(videoPath), QStringLiteral("-vf"),
            QStringLiteral("scale='min(iw,%1)':'min(ih,%1)':force_original_aspect_ratio=decrease").arg(edge),
            QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
            MediaFiles::toolPathArgument(outputPath)};
}

// The csv options drop the section name and join the two values with "x", as in "768x432", which
// is the form parseDimensions splits.
QStringList dimensionProbeArguments(const QString &jpegPath)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
            QStringLiteral("-show_entries"), QStringLiteral("stream=width,height"), QStringLiteral("-of"),
            QStringLiteral("csv=s=x:p=0"), MediaFiles::toolPathArgument(jpegPath)};
}

// The 0 is literal, not padding, so names have two digits only while n is below 10.
QString keyframeFileName(int n)
{
    return QStringLiteral("keyframe_0%1.jpg").arg(n);
}

QString unexpectedDimensions(const QString &output)
{
    return QStringLiteral("ffprobe returned unexpected dimensions output: '") + output.trimmed() + u'\'';
}

} // namespace

// Trimming comes first because the tool's output ends in a newline: "768x432\n" gives 768 and 432.
// A third part, as in "768x432x", gives nothing.
std::optional<std::pair<int, int>> parseDimensions(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'x');
    if (parts.size() != 2)
        return std::nullopt;
    const std::optional<qint64> width = parseDecimalInt64(parts[0].trimmed());
    const std::optional<qint64> height = parseDecimalInt64(parts[1].trimmed());
    if (!width || !height)
        return std::nullopt;
    return std::pair<int, int>(static_cast<int>(*width), static_cast<int>(*height));
}

// The arguments are taken by value because a coroutine can be suspended after the caller's
// temporaries are gone.
QCoro::Task<std::pair<int, int>> probeDimensions(QString jpegPath, int index, CancellationToken cancellation)
{
    TerminalProcessResult result;
    try {
        result = co_await FFprobeService::runAsync(dimensionProbeArguments(jpegPath), runOptions(), cancellation);
    } catch (const MediaToolError &error) {
        throw KeyframeError::cannotProbeDimensions(index, jpegPath, error.description());
    }
    if (const auto size = parseDimensions(result.stdout))
        co_return *size;
    throw KeyframeError::cannotProbeDimensions(index, jpegPath, unexpectedDimensions(result.stdout));
}

QCoro::Task<QList<ExtractedKeyframe>> extractKeyframes(QString videoPath, QString outputDirectory,
                                                       double durationSeconds, CancellationToken cancellation)
{
    // The negated comparison refuses NaN as well as zero and negative values; infinity passes it
    // and needs the second test.
    if (!(durationSeconds > 0) || !std::isfinite(durationSeconds))
        throw KeyframeError::invalidDuration(durationSeconds);
    MediaFiles::makeFolder(outputDirectory);
    QList<ExtractedKeyframe> keyframes;
    const QList<double> times = keyframeTimestamps(keyframesPerVideo, durationSeconds);
    for (int n = 1; n <= keyframesPerVideo; ++n) {
        const double t = times[n - 1];
        const QString outputPath = QDir(outputDirectory).filePath(keyframeFileName(n));
        try {
            co_await FFmpegService::runAsync(extractionArguments(t, videoPath, outputPath), runOptions(), cancellation);
        } catch (const MediaToolError &error) {
            // After a non-zero exit, the tool's own error output says what went wrong; for the
            // other cases the general description is used.
            throw KeyframeError::extractionFailed(
                n, t, error.errorCase() == MediaToolError::Case::nonZeroExit ? error.standardError() : error.description());
        }
        // ffmpeg can exit with success without writing a frame, for instance when the seek lands
        // past the last one, so the exit status alone is not enough.
        if (!QFileInfo::exists(outputPath))
            throw KeyframeError::missingOutput(n, t, outputPath);
        // The size is measured from the file, since it depends on the source's shape and only its
        // upper bound is known here.
        const auto [width, height] = co_await probeDimensions(outputPath, n, cancellation);
        keyframes.append({n, outputPath, t, width, height});
    }
    co_return keyframes;
}

} // namespace quorvel::VideoKeyframeExtractionService
