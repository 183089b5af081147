/*
 * Cuts the stretch of sound that one segment uses out of a media file and encodes it through an
 * ffmpeg run. extractSegmentAudio drives the steps in order: probe the source for audio, compute
 * the range from the segment, reject unusable ranges, check for cancellation, then build the
 * arguments and await ffmpeg. The range and argument steps are plain functions of their inputs, so
 * the numbers ffmpeg receives are exactly those that were validated. Failures on this path are
 * translated into AudioExtractionError, whose message is built once at construction.
 */
#include "Quorvel/editor/services/audio/SegmentAudioExtraction.h"

#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/ErrorText.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QUuid>

#include <cmath>

namespace quorvel {

namespace {

constexpr double timescale = 600;
constexpr double slowestSpeed = 0.000001;
// A speed of 1.00005 counts as unscaled: scaledLength stays empty, so neither an atempo filter nor
// an output length is written.
constexpr double unscaledTolerance = 0.0001;

// Rounds to the nearest tick: 1.2345 s is 740.7 ticks, which gives 741 / 600 = 1.235 s. Infinity
// and NaN pass through unchanged, so requireExtractableRange can still detect them.
double onMediaGrid(double seconds)
{
    return std::round(seconds * timescale) / timescale;
}

// The ffmpeg run's failure as the export's error.
AudioExtractionError exportError(const MediaToolError &error)
{
    if (error.errorCase() == MediaToolError::Case::binaryNotFound)
        return AudioExtractionError::failedToCreateExportSession();
    return AudioExtractionError::exportFailed(error.description());
}

// Whether the source has an audio track to export. A file that cannot be read has none, as a
// media asset that cannot be opened lists no tracks.
QCoro::Task<bool> sourceHasAudio(QString sourcePath)
{
    try {
        QCoro::Task<bool> probe = AssetMediaProbes::assetHasAudioTrack(sourcePath);
        co_return co_await std::move(probe);
    } catch (const MediaToolError &error) {
        // Only a missing binary escapes as an error; other tool failures leave the handler and
        // reach the false below, which the caller reports as noAudioTrack.
        if (error.errorCase() == MediaToolError::Case::binaryNotFound)
            throw AudioExtractionError::failedToCreateExportSession();
    } catch (const std::exception &) {
    }
    co_return false;
}

void requireExtractableRange(const SegmentModel &segment, const SegmentAudioRange &range)
{
    // A speed of 0 or below has no retimed length: nothing sensible can be written for it.
    if (!(segment.speed > 0))
        throw AudioExtractionError::failedToInsertTrack(
            QStringLiteral("The segment's speed must be greater than 0 (it is %1).").arg(formatDouble(segment.speed)));
    // Finiteness is tested separately because NaN <= 0 is false and would slip past the
    // comparisons below.
    const bool finite = std::isfinite(range.start) && std::isfinite(range.length)
                        && (!range.scaledLength || std::isfinite(*range.scaledLength));
    // Rounding alone can empty a range: one tick (1/600 s) at speed 4 scales to a quarter tick,
    // which rounds to 0 and is rejected here.
    if (!finite || range.length <= 0 || (range.scaledLength && *range.scaledLength <= 0))
        throw AudioExtractionError::failedToInsertTrack(
            QStringLiteral("The segment's source range is empty or not a finite time range."));
}

} // namespace

AudioExtractionError::AudioExtractionError(Case errorCase, QString underlying)
    : m_case(errorCase), m_underlying(std::move(underlying))
{
    // what() returns a pointer into these bytes, so they must live in the object; a temporary made
    // on each call would dangle.
    m_what = description().toUtf8();
}

AudioExtractionError AudioExtractionError::failedToInsertTrack(const QString &underlying)
{
    return AudioExtractionError(Case::failedToInsertTrack, underlying);
}

AudioExtractionError AudioExtractionError::exportFailed(const QString &underlying)
{
    return AudioExtractionError(Case::exportFailed, underlying);
}

AudioExtractionError AudioExtractionError::noAudioTrack()
{
    return AudioExtractionError(Case::noAudioTrack, {});
}

AudioExtractionError AudioExtractionError::failedToCreateCompositionTrack()
{
    return AudioExtractionError(Case::failedToCreateCompositionTrack, {});
}

AudioExtractionError AudioExtractionError::failedToCreateExportSession()
{
    return AudioExtractionError(Case::failedToCreateExportSession, {});
}

AudioExtractionError AudioExtractionError::exportCancelled()
{
    return AudioExtractionError(Case::exportCancelled, {});
}

QString AudioExtractionError::description() const
{
    switch (m_case) {
    case Case::failedToInsertTrack: return QStringLiteral("Failed to insert audio track: ") + m_underlying;
    case Case::exportFailed: return QStringLiteral("Audio export failed: ") + m_underlying;
    case Case::noAudioTrack: return QStringLiteral("Video has no audio track");
    case Case::failedToCreateCompositionTrack: return QStringLiteral("Failed to create audio composition track");
    case Case::failedToCreateExportSession: return QStringLiteral("Failed to create audio export session");
    case Case::exportCancelled: return QStringLiteral("Audio export was cancelled");
    }
    return {};
}

SegmentAudioRange segmentAudioRange(const SegmentModel &segment)
{
    SegmentAudioRange range;
    range.speed = segment.speed;
    const double start = std::max(segment.sourceStart, 0.0);
    // The end follows the unclamped start: a negative start shortens the range, it never moves it.
    const double end = segment.sourceEnd ? *segment.sourceEnd
                                         : segment.sourceStart + segment.duration * std::max(segment.speed, slowestSpeed);
    range.start = onMediaGrid(start);
    range.length = onMediaGrid(end - start);
    // Divides the already rounded length. A speed of 0 gives a non-finite value here instead of
    // failing, so callers must validate the range before using it.
    if (std::abs(segment.speed - 1) > unscaledTolerance)
        range.scaledLength = onMediaGrid(range.length / segment.speed);
    return range;
}

QStringList segmentAudioExtractionArguments(const QString &sourcePath, const SegmentAudioRange &range,
                                            const QString &outputPath)
{
    // Placed before -i, -ss and -t act on the input and are measured in source time. With -n and
    // -nostdin, an existing output makes ffmpeg fail instead of waiting for an answer.
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
                          QStringLiteral("error"), QStringLiteral("-n"),
                          QStringLiteral("-ss"), formatShortest(range.start),
                          QStringLiteral("-t"), formatShortest(range.length),
                          QStringLiteral("-i"), MediaFiles::toolPathArgument(sourcePath),
                          QStringLiteral("-map"), QStringLiteral("0:a:0"),
                          QStringLiteral("-vn"), QStringLiteral("-sn"), QStringLiteral("-dn")};
    if (range.scaledLength) {
        // The stages are joined by commas into one filter chain, each feeding the next.
        const QStringList stages = ExportAudioProcessingHelper::atempoFilters(range.speed);
        if (!stages.isEmpty())
            arguments << QStringLiteral("-filter:a") << stages.join(u',');
        // This second -t follows -i, so it limits the output: 7 s of source at speed 2 is read in
        // full but written as at most 3.5 s.
        arguments << QStringLiteral("-t") << formatShortest(*range.scaledLength);
    }
    // The container is named explicitly, so the output path's extension does not decide the
    // format.
    arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k")
              << QStringLiteral("-f") << QStringLiteral("ipod") << MediaFiles::toolPathArgument(outputPath);
    return arguments;
}

// The segment and paths are taken by value because the coroutine still needs them after
// suspending, when a caller's temporaries may be gone.
QCoro::Task<QString> extractSegmentAudio(SegmentModel segment, QString sourcePath, std::optional<QString> outputPath,
                                         CancellationToken cancellation)
{
    const QString output = outputPath ? *outputPath
                                      : Paths::joined(Paths::privateTemporaryRoot(),
                                                      uuidText(QUuid::createUuid()) + QStringLiteral(".m4a"));
    QCoro::Task<bool> probing = sourceHasAudio(sourcePath);
    if (!co_await std::move(probing))
        throw AudioExtractionError::noAudioTrack();
    const SegmentAudioRange range = segmentAudioRange(segment);
    // Runs after the probe, so a source without audio reports noAudioTrack even when its range is
    // also invalid.
    requireExtractableRange(segment, range);
    // The probe is not given the token, so a cancellation during probing is noticed here, before
    // ffmpeg can create an output file.
    if (cancellation.isCancelled())
        throw AudioExtractionError::exportCancelled();

    // However long ffmpeg takes; only the caller's cancellation ends it.
    MediaToolRunOptions options;
    options.cancellation = cancellation;
    // Each handler records its translated error, and the throw happens once after the try block.
    // The general std::exception handler must stay last so that it cannot take over the more
    // specific cases.
    std::optional<AudioExtractionError> failure;
    try {
        QCoro::Task<TerminalProcessResult> run =
            FFmpegService::runAsync(segmentAudioExtractionArguments(sourcePath, range, output), options, cancellation);
        co_await std::move(run);
    } catch (const CancelledError &) {
        failure = AudioExtractionError::exportCancelled();
    } catch (const MediaToolError &error) {
        failure = exportError(error);
    } catch (const std::exception &error) {
        failure = AudioExtractionError::exportFailed(errorText(error));
    }
    // The output is the caller's: a failed or cancelled run leaves whatever ffmpeg wrote there.
    if (failure)
        throw *failure;
    co_return output;
}

} // namespace quorvel
