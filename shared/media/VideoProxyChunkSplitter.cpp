/*
 * Presents a video proxy as a list of chunks, either whole or cut up by ffmpeg. split chooses by
 * file size: a file up to singleChunkLimit is only probed for its duration and becomes chunk 1
 * itself, while a larger one goes through segment and readSegmentList, which run ffmpeg, read its
 * list, add file sizes and validate the result. The caller's sandbox and cancellation token are
 * handed down to whichever tool runs. removeWorkDirectory belongs after the last use of the
 * chunks, because cut chunks live in that folder.
 */
#include "shared/media/VideoProxyChunkSplitter.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/ProcessRole.h"
#include "shared/media/MediaFiles.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace quorvel::VideoProxyChunkSplitter {

SplitError SplitError::cannotStatSource(const QString &path, const QString &detail)
{
    return SplitError(Case::cannotStatSource, path,
                      QStringLiteral("Could not read the size of the video proxy at %1: %2").arg(path, detail));
}

SplitError SplitError::cannotProbeDuration(const QString &path, const QString &detail)
{
    return SplitError(Case::cannotProbeDuration, path,
                      QStringLiteral("Could not probe the duration of the video proxy at %1: %2").arg(path, detail));
}

SplitError SplitError::segmentListMissing(const QString &path)
{
    return SplitError(Case::segmentListMissing, path,
                      QStringLiteral("ffmpeg segmentation did not write the expected segment list at %1.").arg(path));
}

SplitError SplitError::segmentListEmpty(const QString &path)
{
    return SplitError(Case::segmentListEmpty, path,
                      QStringLiteral("ffmpeg segmentation wrote an empty segment list at %1.").arg(path));
}

SplitError SplitError::cannotStatChunk(const QString &path, const QString &detail)
{
    return SplitError(Case::cannotStatChunk, path,
                      QStringLiteral("Could not read the size of chunk file at %1: %2").arg(path, detail));
}

// makeError lets one routine serve both the source and the chunks, each with its own error case.
// stat follows symbolic links, so a link to a regular file is accepted and gives the target's
// size.
qint64 fileSizeBytes(const QString &path, const std::function<SplitError(const QString &, const QString &)> &makeError)
{
    // The "struct" keyword is needed because stat names both the type and the function.
    struct ::stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        throw makeError(path, QString::fromLocal8Bit(std::strerror(errno)));
    // stat succeeds on folders and pipes too, but their size says nothing about content to send,
    // so they are refused.
    if (!S_ISREG(status.st_mode))
        throw makeError(path, QStringLiteral("file attributes did not include a size"));
    return static_cast<qint64>(status.st_size);
}

namespace {

// These options make ffprobe print the bare number, without section header or key, so that
// durationFromProbe can parse the whole output.
QStringList durationProbeArguments(const QString &path)
{
    return {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format=duration"), QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1:nokey=1"), MediaFiles::toolPathArgument(path)};
}

// The probed duration, or the error that names what ffprobe printed.
double durationFromProbe(const QString &path, const QString &output)
{
    const QString text = output.trimmed();
    const std::optional<double> duration = parseCLocaleDouble(text);
    // Empty or non-numeric output has no value here, and NaN fails the > 0 test; infinity needs
    // the last check.
    if (duration && *duration > 0 && std::isfinite(*duration))
        return *duration;
    throw SplitError::cannotProbeDuration(
        path, QStringLiteral("ffprobe returned a non-numeric or non-positive duration: '") + text + u'\'');
}

QStringList segmentArguments(const QString &proxyPath, const QString &listPath, const QString &pattern)
{
    // "-c copy" does not re-encode, so ffmpeg can cut only at key frames and a chunk may run past
    // 30 seconds. Its size is therefore known only afterwards, which is why readSegmentList
    // measures and validates. Timestamps restart in each chunk, so its place in the whole video
    // comes from the list alone.
    return {QStringLiteral("-y"), QStringLiteral("-i"), MediaFiles::toolPathArgument(proxyPath), QStringLiteral("-map"),
            QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
            QStringLiteral("segment"), QStringLiteral("-segment_time"), QStringLiteral("30"),
            QStringLiteral("-reset_timestamps"), QStringLiteral("1"), QStringLiteral("-segment_list"),
            MediaFiles::toolPathArgument(listPath), QStringLiteral("-segment_list_type"), QStringLiteral("csv"),
            MediaFiles::toolPathArgument(pattern)};
}

// The segment list and the chunk file pattern inside the work folder.
std::pair<QString, QString> segmentPaths(const QString &proxyPath, const QString &workDirectory)
{
    // The chunks keep the proxy's extension, from which ffmpeg picks their container format.
    // ffmpeg fills in "%03d" counting from 0, so chunk_000 is the chunk with index 1.
    QString extension = MediaFiles::lowerExtension(proxyPath);
    if (extension.isEmpty())
        extension = QStringLiteral("mp4");
    const QDir folder(workDirectory);
    return {folder.filePath(QStringLiteral("segments.csv")), folder.filePath(QStringLiteral("chunk_%03d.") + extension)};
}

// Reads what the segment muxer wrote into checked chunks with their sizes.
QList<VideoChunkPlanner::PlannedChunk> readSegmentList(const QString &listPath, const QString &workDirectory);

} // namespace

QCoro::Task<double> probeDurationSeconds(QString path, CancellationToken cancellation, std::shared_ptr<const Sandbox> sandbox)
{
    MediaToolRunOptions options;
    options.timeout = durationProbeTimeoutSeconds;
    options.sandbox = std::move(sandbox);
    TerminalProcessResult result;
    try {
        result = co_await FFprobeService::runAsync(durationProbeArguments(path), options, cancellation);
    } catch (const MediaToolError &error) {
        throw SplitError::cannotProbeDuration(path, error.description());
    }
    co_return durationFromProbe(path, result.stdout);
}

namespace {

// A segment list is one short row per 30 seconds of video.
constexpr qint64 kSegmentListCap = 4 * BoundedFile::mebibyte;

// Reference parameters hold up in this coroutine because split awaits it at once and keeps both
// strings in its own frame. A MediaToolError from ffmpeg is not translated here, unlike in
// probeDurationSeconds.
QCoro::Task<QList<VideoChunkPlanner::PlannedChunk>> segment(const QString &proxyPath, const QString &workDirectory,
                                                            CancellationToken cancellation, std::shared_ptr<const Sandbox> sandbox)
{
    MediaFiles::makeFolder(workDirectory);
    const auto [listPath, pattern] = segmentPaths(proxyPath, workDirectory);
    MediaToolRunOptions options;
    options.timeout = segmentationTimeoutSeconds;
    options.sandbox = std::move(sandbox);
    co_await FFmpegService::runAsync(segmentArguments(proxyPath, listPath, pattern), options, cancellation);
    co_return readSegmentList(listPath, workDirectory);
}

QList<VideoChunkPlanner::PlannedChunk> readSegmentList(const QString &listPath, const QString &workDirectory)
{
    if (!QFileInfo::exists(listPath))
        throw SplitError::segmentListMissing(listPath);
    const QString text = QString::fromUtf8(BoundedFile::read(listPath, kSegmentListCap));
    // Blank text would parse to zero chunks and fail in validate anyway; testing here gives an
    // error that names the list file.
    if (text.trimmed().isEmpty())
        throw SplitError::segmentListEmpty(listPath);
    QList<VideoChunkPlanner::PlannedChunk> chunks = VideoChunkPlanner::parseSegmentList(text, workDirectory);
    // Must run before validate: parsed chunks carry size 0, which would pass the limit unnoticed.
    // It also proves that each listed file exists.
    for (VideoChunkPlanner::PlannedChunk &chunk : chunks)
        chunk.sizeBytes = fileSizeBytes(chunk.filePath, &SplitError::cannotStatChunk);
    VideoChunkPlanner::validate(chunks);
    return chunks;
}

} // namespace

QCoro::Task<SplitResult> split(QString proxyPath, QString workDirectory, CancellationToken cancellation,
                               std::shared_ptr<const Sandbox> sandbox)
{
    // Measuring first means that a missing proxy fails before any folder is made or tool is
    // started.
    const qint64 size = fileSizeBytes(proxyPath, &SplitError::cannotStatSource);
    if (size <= singleChunkLimit) {
        const double duration = co_await probeDurationSeconds(proxyPath, cancellation, std::move(sandbox));
        // The chunk points at the proxy itself, not at a copy: a 12-second file gives index 1,
        // start 0 and end 12. This branch does not create workDirectory, so removeWorkDirectory
        // has to cope with its absence.
        co_return SplitResult{{{1, proxyPath, 0, duration, size}}, workDirectory};
    }
    // The folder is the caller's once made, also when the split then fails: the caller removes it.
    QList<VideoChunkPlanner::PlannedChunk> chunks = co_await segment(proxyPath, workDirectory, cancellation, std::move(sandbox));
    co_return SplitResult{std::move(chunks), workDirectory};
}

void removeWorkDirectory(const SplitResult &result)
{
    // exists() follows links and reports false for a dangling one, so the second test is what
    // still gets such a link removed.
    if (!QFileInfo::exists(result.workDirectory) && !QFileInfo(result.workDirectory).isSymLink())
        return;
    // A failed removal is not passed on, so clean-up cannot replace the outcome of the work before
    // it.
    try {
        MediaFiles::removeIfPresent(result.workDirectory);
    } catch (const std::exception &error) {
        // The background agent leaves a folder that stays to the workspace's own clean-up.
        if (processRole() == ProcessRole::backgroundAgent)
            return;
        LoggingService::log(QStringLiteral("[VideoProxyChunkSplitter] Failed to remove work directory ") +
                            result.workDirectory + QStringLiteral(": ") + describeError(error));
    }
}

} // namespace quorvel::VideoProxyChunkSplitter
