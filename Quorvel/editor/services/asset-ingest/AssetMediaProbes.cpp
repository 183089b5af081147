/*
 * Measures media files by three routes: file system and name lookups done directly, ffprobe runs
 * awaited as coroutines, and blocking parsers handed to the executor's worker threads. The probes
 * of duration and audio tracks share one helper that runs ffprobe and decodes its report. The
 * readability check runs ffprobe itself, because it needs the exit code and error text and can be
 * cancelled. Failure handling varies by function: some turn a failed probe into an absent value,
 * others let the exception reach the caller.
 */
#include "Quorvel/editor/services/asset-ingest/AssetMediaProbes.h"

#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/media/MP4HeaderBounds.h"
#include "shared/media/VideoRepresentationService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QImageReader>
#include <QMimeDatabase>

#include <sys/stat.h>

#include <cmath>

namespace quorvel::AssetMediaProbes {
namespace {

constexpr auto octetStream = "application/octet-stream";
// The code with which inspection reports a file without a video track.
constexpr int noVideoStreamCode = 2008;

// One ffprobe run over the file's streams and container, bounded by the inspection deadline.
QCoro::Task<FFprobeMediaInfoResponse> probeReport(QString path)
{
    // The deadline is set per run, so a file that makes ffprobe hang cannot hold the awaiting
    // coroutine for good.
    MediaToolRunOptions options;
    options.timeout = VideoRepresentationService::inspectTimeoutSeconds;
    QCoro::Task<TerminalProcessResult> run =
        FFprobeService::runAsync(VideoRepresentationService::inspectArguments(path), options);
    const TerminalProcessResult result = co_await std::move(run);
    co_return VideoRepresentationService::decodeReport(result.stdout.toUtf8());
}

} // namespace

std::optional<quint64> fileSize(const QString &path)
{
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes with its target's size,
    // while a directory, FIFO or device is refused.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return quint64(status.st_size);
}

QString mimeType(const QString &path)
{
    if (const std::optional<QString> known = FileExtensionClassifier::mimeType(path))
        return *known;
    // Built once and shared by later calls. MatchExtension looks at the name alone, so the file is
    // not opened and need not exist.
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault())
        return type.name();
    return QString::fromLatin1(octetStream);
}

QCoro::Task<std::optional<double>> extractDuration(QString path)
{
    try {
        QCoro::Task<FFprobeMediaInfoResponse> probe = probeReport(path);
        const FFprobeMediaInfoResponse report = co_await std::move(probe);
        // The container's duration is optional text in the report; still images, for instance, may
        // come without one.
        if (!report.format || !report.format->duration)
            co_return std::nullopt;
        const std::optional<double> seconds = parseCLocaleDouble(*report.format->duration);
        // Zero is accepted as a duration; negative, infinite and NaN values count as absent.
        if (!seconds || !std::isfinite(*seconds) || *seconds < 0)
            co_return std::nullopt;
        co_return seconds;
    } catch (const std::exception &) {
        // A failed run, a timeout and an undecodable report all end here, so the caller cannot
        // tell them from a file without a duration.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<UnreadableMedia>> unreadableMediaReason(QString path, CancellationToken cancellation)
{
    // The cheap checks come first: a missing, special or empty file is refused without starting a
    // process.
    const std::optional<quint64> size = fileSize(path);
    if (!size)
        co_return UnreadableMedia{QStringLiteral("not a regular file")};
    if (*size == 0)
        co_return UnreadableMedia{QStringLiteral("the file is empty")};
    // A header that would make ffprobe, and the editor's own open after it, allocate many times
    // the file is refused before either reads it.
    QCoro::Task<std::optional<QString>> walking =
        BlockingExecutor::shared().runBlocking([path] { return MP4HeaderBounds::refusal(path); });
    if (std::optional<QString> refused = co_await std::move(walking))
        co_return UnreadableMedia{*refused};
    MediaToolRunOptions options;
    options.timeout = VideoRepresentationService::inspectTimeoutSeconds;
    TerminalProcessResult result;
    std::optional<QString> runFailure;
    try {
        QCoro::Task<TerminalProcessResult> run =
            FFprobeService::runAsync(VideoRepresentationService::inspectArguments(path), options, cancellation);
        result = co_await std::move(run);
    } catch (const CancelledError &) {
        // Has to stand before the general handler and rethrow, or a cancelled import would be
        // reported as an unreadable file.
        throw;
    } catch (const std::exception &error) {
        // Keeps the first non-empty line of the message; value(0) gives an empty string when there
        // is none, which the test below replaces with a fixed text.
        runFailure = QString::fromUtf8(error.what()).split(u'\n', Qt::SkipEmptyParts).value(0);
    }
    if (runFailure)
        co_return runFailure->isEmpty() ? UnreadableMedia{QStringLiteral("ffprobe cannot read it")}
                                        : UnreadableMedia{*runFailure, true};
    if (result.exitCode != 0) {
        // The last non-empty line is taken as the reason. Searching for the last ": " copes with a
        // path that contains one itself: "/a: b.mp4: Invalid data" becomes "Invalid data".
        const QStringList lines = result.stderr.split(u'\n', Qt::SkipEmptyParts);
        const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
        // ffprobe's text names the file: only its own words after the path are kept.
        const qsizetype colon = last.lastIndexOf(QStringLiteral(": "));
        const QString reason = colon >= 0 ? last.mid(colon + 2) : last;
        co_return reason.isEmpty() ? UnreadableMedia{QStringLiteral("ffprobe cannot read it")} : UnreadableMedia{reason, true};
    }
    try {
        const FFprobeMediaInfoResponse report = VideoRepresentationService::decodeReport(result.stdout.toUtf8());
        // ffprobe can succeed on a container that holds no streams, so a zero exit code alone does
        // not make the file usable.
        if (report.streams.isEmpty())
            co_return UnreadableMedia{QStringLiteral("no audio or video stream")};
    } catch (const std::exception &) {
        co_return UnreadableMedia{QStringLiteral("ffprobe's report cannot be read")};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::pair<qint64, qint64>>> extractVideoDimensions(QString path)
{
    try {
        QCoro::Task<VideoMediaInfo> inspection = VideoRepresentationService::inspectVideo(path);
        const VideoMediaInfo info = co_await std::move(inspection);
        // Anamorphic pixels are recorded at the size they are shown: 1440 stored 4:3 pixels a line
        // are 1920 wide.
        const qint64 shownWidth = std::max<qint64>(1, qint64(std::llround(double(info.width) * info.sampleAspect)));
        // On a quarter turn the widened line becomes the height. A 1920 × 1080 track with square
        // pixels, rotated by 90 and with a displayWidth of 1080, gives 1080 × 1920. Other angles
        // keep the order.
        const bool quarterTurn = info.rotationDegrees == 90 || info.rotationDegrees == 270;
        co_return quarterTurn ? std::pair<qint64, qint64>(info.displayWidth, shownWidth)
                              : std::pair<qint64, qint64>(shownWidth, info.displayHeight);
    } catch (const VideoRepresentationError &error) {
        // Only the missing video track becomes an absent result; other inspection errors pass on,
        // so a broken file is not mistaken for an audio-only one.
        if (error.code() != noVideoStreamCode)
            throw;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> assetHasAudioTrack(QString path)
{
    QCoro::Task<int> counting = audioTrackCount(std::move(path));
    co_return co_await std::move(counting) > 0;
}

QCoro::Task<int> audioTrackCount(QString path)
{
    QCoro::Task<FFprobeMediaInfoResponse> probe = probeReport(path);
    const FFprobeMediaInfoResponse report = co_await std::move(probe);
    int count = 0;
    // A stream whose type is not reported is skipped, not counted as audio.
    for (const FFprobeMediaInfoStream &stream : report.streams)
        if (stream.codecType && *stream.codecType == u"audio")
            ++count;
    co_return count;
}

std::optional<std::pair<qint64, qint64>> extractImageDimensions(const QString &path)
{
    QImageReader reader(path);
    // The stored size is wanted: a photo stored as 4000 × 3000 with an orientation flag for a
    // quarter turn is reported as 4000 × 3000.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // QImageReader gives an invalid size when it cannot open the file or its format handler cannot
    // tell the size.
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return std::nullopt;
    return std::pair<qint64, qint64>(size.width(), size.height());
}

QCoro::Task<GifConversionAnalysis> analyzeAnimatedImage(QString path)
{
    // The lambda holds its own copy of the path, since it runs on another thread while this
    // coroutine is suspended.
    QCoro::Task<GifConversionAnalysis> analysis =
        BlockingExecutor::shared().runBlocking([path] { return GifConversionService().analyze(path); });
    co_return co_await std::move(analysis);
}

} // namespace quorvel::AssetMediaProbes
