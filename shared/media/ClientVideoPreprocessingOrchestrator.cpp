/*
 * Cuts a video into chunk files, has each described by a client, and joins the answers into one
 * text; one of the two entry points also collects keyframe images. Both entry points go through
 * the same fan-out: one task per chunk, each with its own retry loop, and each attempt holding its
 * permits only while it runs. Answers are gathered in a hash keyed by chunk index and put back in
 * plan order before they are joined. An error met after the split is held as an exception pointer
 * until the work folders are gone, then thrown again. Cancellation comes before any other failure
 * during the fan-out, so a stopped run is reported as stopped.
 */
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskGroup.h"
#include "shared/media/MediaFiles.h"
#include "shared/media/VideoKeyframeExtractionService.h"
#include "shared/media/VideoProxyChunkSplitter.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace quorvel {

ClientVideoPreprocessingError ClientVideoPreprocessingError::keyframeBytesUnreadable(int index, const QString &path,
                                                                                     const QString &underlying)
{
    // The path and the underlying text go in through one arg() call, which fills both places in a
    // single pass. Chained calls would scan text already put in, so a path holding "%3" would be
    // taken for a place to fill.
    return ClientVideoPreprocessingError(
        Case::keyframeBytesUnreadable, index,
        QStringLiteral("Failed to read keyframe %1 JPEG bytes from %2 before scratch cleanup: %3").arg(index).arg(path, underlying));
}

ClientVideoPreprocessingError ClientVideoPreprocessingError::missingChunkResponse(int index)
{
    // Reached from describedChunks() when the answers hold no entry for a planned index.
    return ClientVideoPreprocessingError(
        Case::missingChunkResponse, index,
        QStringLiteral("Internal error: chunk %1 has no describe response after a successful fan-out.").arg(index));
}

ClientVideoPreprocessingError ClientVideoPreprocessingError::chunkDescribeFailed(int index, double startSeconds,
                                                                                 double endSeconds,
                                                                                 const QString &underlying)
{
    // The index is filled in first, on its own; the two times and the underlying text then go in
    // together, so a "%" sequence in a backend's message stays as it is.
    return ClientVideoPreprocessingError(Case::chunkDescribeFailed, index,
                                         QStringLiteral("Chunk %1 (%2s - %3s) failed to describe after retries: %4")
                                             .arg(index)
                                             .arg(formatFixed(startSeconds, 2), formatFixed(endSeconds, 2), underlying));
}

namespace {

constexpr int kChunkPermits = 4;
constexpr int kAttempts = 3;
// At 4 chunk permits for each configuration, four orchestrators running at full width use up these
// 16.
constexpr qint64 kSharedDescribePermits = 16;
constexpr double kClipTimeoutSeconds = 120;
// A keyframe is a JPEG of at most 768 x 768 pixels.
constexpr qint64 kKeyframeByteCap = 16 * BoundedFile::mebibyte;

// Decides from the error's type alone whether another attempt is worth making; the attempt limit
// is checked by the caller. An error that is not a VideoChunkDescribeError counts as passing and
// is retried.
bool mayRetry(const std::exception &error)
{
    const auto *describe = dynamic_cast<const VideoChunkDescribeError *>(&error);
    if (!describe)
        return true;
    switch (describe->errorCase()) {
    case VideoChunkDescribeError::Case::transport: return true;
    // A 503 is tried again, while a 404 ends the chunk at once, since the same request would be
    // turned down again.
    case VideoChunkDescribeError::Case::httpError: return describe->statusCode() >= 500;
    default: return false;
    }
}

QCoro::Task<> processClockSleep(double seconds, CancellationToken cancellation)
{
    // The fractional seconds are cut to whole ticks of the clock's duration type, so 1.5 s keeps
    // its half second as long as the tick is finer than that.
    co_await quorvel::sleep(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
                            cancellation);
}

// Cancels `inner` whenever `outer` is cancelled, for as long as it lives.
CancellationRegistration linkCancellation(CancellationToken outer, CancellationToken inner)
{
    // The link runs one way: cancelling the inner token leaves the outer one alone, so a group
    // that stops itself does not stop its caller's other work.
    return CancellationRegistration(std::move(outer), [inner]() mutable { inner.cancel(); });
}

} // namespace

ClientVideoPreprocessingOrchestrator::Configuration
ClientVideoPreprocessingOrchestrator::semanticPreflightConfiguration(std::shared_ptr<VideoChunkDescribing> client)
{
    Configuration configuration = describeRouteConfiguration(std::move(client));
    // This is the only difference from the describe route's set-up: every configuration made here
    // points at the same limiter, on top of its own chunk permits.
    configuration.describePermitLimiter = sharedPreflightDescribeLimiter();
    return configuration;
}

ClientVideoPreprocessingOrchestrator::Configuration
ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(std::shared_ptr<VideoChunkDescribing> client)
{
    Configuration configuration;
    configuration.describeClient = std::move(client);
    // A new limiter for each call, so two configurations do not compete for chunk permits; copies
    // of one configuration share its limiter through the pointer.
    configuration.chunkConcurrencyLimiter = std::make_shared<FIFOPermitLimiter>(kChunkPermits);
    configuration.chunkAttemptLimit = kAttempts;
    // Two pauses are enough for three attempts, because nothing is waited for after the last one.
    configuration.chunkRetryDelaysSeconds = {1.0, 2.0};
    return configuration;
}

std::shared_ptr<FIFOPermitLimiter> ClientVideoPreprocessingOrchestrator::sharedPreflightDescribeLimiter()
{
    // A function-local static is made once, on first use, even when several threads arrive
    // together, so all callers get the same permits.
    static const std::shared_ptr<FIFOPermitLimiter> limiter = std::make_shared<FIFOPermitLimiter>(kSharedDescribePermits);
    return limiter;
}

ClientVideoPreprocessingOrchestrator::ClientVideoPreprocessingOrchestrator(Configuration configuration)
    : m_configuration(std::move(configuration))
{
    // Every attempt dereferences both pointers with no check of its own, so a configuration must
    // set them; describePermitLimiter may stay null.
    Q_ASSERT(m_configuration.describeClient && m_configuration.chunkConcurrencyLimiter);
    // A limit of 0 or below counts as 1: the first attempt is made and its failure is final.
    m_configuration.chunkAttemptLimit = std::max(m_configuration.chunkAttemptLimit, 1);
    if (!m_configuration.sleep)
        m_configuration.sleep = processClockSleep;
}

// Makes one attempt under the permits. They are held for this attempt only, so a chunk pausing
// between attempts leaves its place to another.
QCoro::Task<ChunkDescribeResponse>
ClientVideoPreprocessingOrchestrator::describeChunkOnce(const PlannedChunk &chunk, const QString &mediaKind,
                                                        const std::optional<QString> &prompt,
                                                        CancellationToken cancellation)
{
    co_await m_configuration.chunkConcurrencyLimiter->acquire(cancellation);
    // The guard is made before the cancellation check below, so a stop noticed there still gives
    // the permit back.
    PermitGuard chunkPermit(*m_configuration.chunkConcurrencyLimiter);
    cancellation.throwIfCancelled();
    std::optional<PermitGuard> describePermit;
    if (m_configuration.describePermitLimiter) {
        // The wait for the shared permit happens while the chunk permit is held. Every attempt
        // takes the two in this order; taking them the other way round somewhere could leave two
        // attempts each waiting for what the other holds.
        co_await m_configuration.describePermitLimiter->acquire(cancellation);
        describePermit.emplace(*m_configuration.describePermitLimiter);
        cancellation.throwIfCancelled();
    }
    // The guards give the describe permit back before the chunk permit.
    co_return co_await m_configuration.describeClient->describeChunk(chunk.filePath, mediaKind, chunk.index,
                                                                     chunk.startSeconds, chunk.endSeconds, prompt);
}

// Takes its arguments by value because a coroutine keeps references as references, and the
// caller's objects might be gone when it resumes.
QCoro::Task<ChunkDescribeResponse>
ClientVideoPreprocessingOrchestrator::describeChunkWithRetries(PlannedChunk chunk, QString mediaKind,
                                                               std::optional<QString> prompt,
                                                               CancellationToken cancellation)
{
    for (int attempt = 1;; ++attempt) {
        // Also catches a stop that came during the pause, before new permits are asked for.
        cancellation.throwIfCancelled();
        try {
            co_return co_await describeChunkOnce(chunk, mediaKind, prompt, cancellation);
        } catch (const std::exception &error) {
            // A stop that lands on an attempt ends the chunk as cancelled, whatever that attempt
            // met and whichever attempt it was: stopped work never counts as failed.
            cancellation.throwIfCancelled();
            // With a limit of 3, a transport error on attempts 1 and 2 falls through to the pause
            // and one on attempt 3 is thrown, wrapped with the chunk's index and times.
            if (!mayRetry(error) || attempt >= m_configuration.chunkAttemptLimit)
                throw ClientVideoPreprocessingError::chunkDescribeFailed(chunk.index, chunk.startSeconds,
                                                                         chunk.endSeconds, describeError(error));
        }
        // The pause stands outside the handler because C++ allows no co_await inside a catch
        // block. Attempt 1 reads entry 0 (1 s in the stock set-up) and attempt 2 entry 1 (2 s);
        // past the end of the list the next attempt follows at once.
        const qsizetype delayIndex = attempt - 1;
        if (delayIndex < m_configuration.chunkRetryDelaysSeconds.size()) {
            const double delay = m_configuration.chunkRetryDelaysSeconds[delayIndex];
            if (delay > 0)
                co_await m_configuration.sleep(delay, cancellation);
        }
    }
}

QCoro::Task<QHash<int, ChunkDescribeResponse>>
ClientVideoPreprocessingOrchestrator::describeAll(QList<PlannedChunk> chunks, QString mediaKind,
                                                  std::optional<QString> prompt, CancellationToken cancellation)
{
    // The hash and its mutex are shared with the tasks, so they live as long as any task that may
    // still write to them.
    auto responses = std::make_shared<QHash<int, ChunkDescribeResponse>>();
    auto responsesMutex = std::make_shared<std::mutex>();
    // One slot for each chunk, and 1 for an empty list. The bound on describes running at once
    // comes from the permits, not from here.
    TaskGroup group(std::max<int>(static_cast<int>(chunks.size()), 1));
    // Declared after the group, so it is destroyed first and never cancels a group that is gone.
    const CancellationRegistration link = linkCancellation(cancellation, group.token());
    for (const PlannedChunk &chunk : chunks) {
        group.add([this, chunk, mediaKind, prompt, responses, responsesMutex,
                   token = group.token()]() -> QCoro::Task<> {
            ChunkDescribeResponse response = co_await describeChunkWithRetries(chunk, mediaKind, prompt, token);
            // Locked only once the answer is there: no lock is held across a co_await, which may
            // resume on another thread.
            const std::lock_guard lock(*responsesMutex);
            responses->insert(chunk.index, std::move(response));
        });
    }
    std::exception_ptr failure;
    try {
        co_await group.waitAll();
    } catch (...) {
        failure = std::current_exception();
    }
    // The caller's stop outranks the error a chunk ended with as the group was cancelled.
    cancellation.throwIfCancelled();
    if (failure)
        std::rethrow_exception(failure);
    co_return *responses;
}

// Follows the order of the plan, not the order in which answers came in. An empty plan gives an
// empty list.
QList<ClientVideoPreprocessingOrchestrator::DescribedChunk>
ClientVideoPreprocessingOrchestrator::describedChunks(const QList<PlannedChunk> &chunks,
                                                      const QHash<int, ChunkDescribeResponse> &responses)
{
    QList<DescribedChunk> described;
    for (const PlannedChunk &chunk : chunks) {
        const auto found = responses.constFind(chunk.index);
        if (found == responses.constEnd())
            throw ClientVideoPreprocessingError::missingChunkResponse(chunk.index);
        described.append({chunk.index, chunk.startSeconds, chunk.endSeconds, found->result});
    }
    return described;
}

// Failures end here, so a folder that cannot be removed never hides the result or the error the
// caller is about to pass on.
void ClientVideoPreprocessingOrchestrator::removeScratchDirectory(const QString &path)
{
    try {
        MediaFiles::removeIfPresent(path);
    } catch (const std::exception &error) {
        // The background agent leaves its scratch folders to the workspace's own clean-up and
        // says nothing of one that stays.
        if (processRole() == ProcessRole::backgroundAgent)
            return;
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("ClientVideoPreprocessingOrchestrator"),
                              QStringLiteral("[ClientVideoPreprocessingOrchestrator] Failed to remove scratch directory ") +
                                  path + QStringLiteral(": ") + describeError(error));
    }
}

QCoro::Task<ClientVideoPreprocessingResult>
ClientVideoPreprocessingOrchestrator::preprocess(QString proxyPath, QString scratchDirectory,
                                                 CancellationToken cancellation)
{
    // The split stands outside the try blocks: if it throws, there is no SplitResult yet to clean
    // up from.
    const QString chunkFolder = MediaFiles::uniqueChildPath(scratchDirectory, QStringLiteral("chunks-"));
    const VideoProxyChunkSplitter::SplitResult split =
        co_await VideoProxyChunkSplitter::split(proxyPath, chunkFolder, cancellation, m_configuration.toolSandbox);

    ClientVideoPreprocessingResult result;
    result.chunkCount = static_cast<int>(split.chunks.size());
    double duration = 0;
    std::exception_ptr failure;
    try {
        const QHash<int, ChunkDescribeResponse> responses =
            co_await describeAll(split.chunks, QStringLiteral("video"), std::nullopt, cancellation);
        result.summary = VideoChunkDescriptionAggregator::aggregate(describedChunks(split.chunks, responses));
        // The lowest index is searched for rather than assumed to come first. With no chunks it is
        // 1, which finds no answer and leaves the model unset.
        int lowest = split.chunks.isEmpty() ? 1 : split.chunks.front().index;
        for (const PlannedChunk &chunk : split.chunks)
            lowest = std::min(lowest, chunk.index);
        if (const auto found = responses.constFind(lowest); found != responses.constEnd())
            result.model = found->model;
        // The latest chunk end serves as the video's length for the keyframes: chunks ending at 30
        // and 52.5 give 52.5.
        for (const PlannedChunk &chunk : split.chunks)
            duration = std::max(duration, chunk.endSeconds);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing has been made for keyframes at this point, so the chunk folder is the only one
        // to remove.
        VideoProxyChunkSplitter::removeWorkDirectory(split);
        std::rethrow_exception(failure);
    }

    const QString keyframeFolder = MediaFiles::uniqueChildPath(scratchDirectory, QStringLiteral("keyframes-"));
    try {
        const QList<VideoKeyframeExtractionService::ExtractedKeyframe> extracted =
            co_await VideoKeyframeExtractionService::extractKeyframes(proxyPath, keyframeFolder, duration, cancellation);
        for (const auto &keyframe : extracted) {
            QByteArray bytes;
            try {
                // The images are read into memory here because their folder is deleted before the
                // result is returned. One unreadable keyframe fails the whole run.
                bytes = BoundedFile::read(keyframe.filePath, kKeyframeByteCap);
            } catch (const std::exception &error) {
                throw ClientVideoPreprocessingError::keyframeBytesUnreadable(keyframe.index, keyframe.filePath,
                                                                             describeError(error));
            }
            result.keyframes.append({keyframe.timestampSeconds, QString(), bytes, keyframe.width, keyframe.height});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Both folders go on success and failure alike, and before the rethrow, which would skip
    // anything placed after it.
    removeScratchDirectory(keyframeFolder);
    VideoProxyChunkSplitter::removeWorkDirectory(split);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QString> ClientVideoPreprocessingOrchestrator::describeMedia(QString mediaPath, QString mediaKind,
                                                                         std::optional<QString> prompt,
                                                                         std::optional<double> startSeconds,
                                                                         std::optional<double> endSeconds,
                                                                         QString scratchDirectory,
                                                                         CancellationToken cancellation)
{
    QString media = mediaPath;
    std::optional<QString> clipFolder;
    // Either bound alone is enough to cut; with neither, the caller's file is split directly and
    // no clip folder is made.
    if (startSeconds || endSeconds) {
        clipFolder = MediaFiles::uniqueChildPath(scratchDirectory, QStringLiteral("clip-"));
        MediaFiles::makeFolder(*clipFolder);
        const QString name = QFileInfo(mediaPath).fileName();
        const qsizetype dot = name.lastIndexOf(u'.');
        // The clip keeps the source's extension, since ffmpeg picks the output container from it.
        // "a.mov" gives "mov"; a name with no dot, or only a leading one such as ".mov", gives
        // "mp4".
        const QString extension = dot <= 0 ? QStringLiteral("mp4") : name.mid(dot + 1);
        media = QDir(*clipFolder).filePath(QStringLiteral("clip.") + extension);
        // Options placed before "-i" apply to the input, so both times are positions in the
        // source: start 5 and end 12 make a clip of about 7 s. A negative start becomes 0. Stream
        // copy does not re-encode, so a video cut can begin only at a keyframe and may not match
        // the start exactly.
        QStringList arguments{QStringLiteral("-y")};
        if (startSeconds)
            arguments << QStringLiteral("-ss") << formatFixed(std::max(*startSeconds, 0.0), 6);
        if (endSeconds)
            arguments << QStringLiteral("-to") << formatFixed(*endSeconds, 6);
        arguments << QStringLiteral("-i") << MediaFiles::toolPathArgument(mediaPath) << QStringLiteral("-c")
                  << QStringLiteral("copy") << MediaFiles::toolPathArgument(media);
        MediaToolRunOptions options;
        options.timeout = kClipTimeoutSeconds;
        options.sandbox = m_configuration.toolSandbox;
        // A cut that fails leaves its folder in the scratch folder, as a failed split leaves its own.
        co_await FFmpegService::runAsync(arguments, options, cancellation);
    }

    std::exception_ptr failure;
    QString text;
    // Stays empty when the split itself throws, which tells the clean-up below whether there is a
    // work folder to remove.
    std::optional<VideoProxyChunkSplitter::SplitResult> split;
    try {
        split = co_await VideoProxyChunkSplitter::split(
            media, MediaFiles::uniqueChildPath(scratchDirectory, QStringLiteral("chunks-")), cancellation, m_configuration.toolSandbox);
        const QHash<int, ChunkDescribeResponse> responses = co_await describeAll(split->chunks, mediaKind, prompt, cancellation);
        text = VideoChunkDescriptionAggregator::aggregate(describedChunks(split->chunks, responses));
    } catch (...) {
        failure = std::current_exception();
    }
    // The clip is the split's input and the chunks are what the describes read, so both stay until
    // all of that has ended.
    if (split)
        VideoProxyChunkSplitter::removeWorkDirectory(*split);
    if (clipFolder)
        removeScratchDirectory(*clipFolder);
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

} // namespace quorvel
