/*
 * Splits a draft's timeline into one slice per worker, exports each slice as a silent chunk beside
 * one worker for the whole sound, and merges the results into a single video. Two entry points
 * share the slicing, chunk names, logging and result building: one runs the workers as tasks in
 * this process, the other launches a runner executable for each and reads its exit status. The
 * merge starts only after the workers have finished. A bad worker count, a failed video worker or
 * a failed merge comes back as a result with success false, while a missing ffmpeg is thrown. A
 * sound worker that reports failure only costs the sound.
 */
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/ChunkMerge.h"
#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"
#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/HeadlessAssetChecks.h"
#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TaskGroup.h"
#include "platform/process/ChildProcess.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/FFmpegService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <unistd.h>

namespace quorvel::ImageRendererExport {

namespace {

// Fills in everything a result can know without an output file. parallelSuccess starts from it
// too, so a field added here reaches both kinds of result.
ImageRendererExportResult parallelFailure(const Draft &draft, const QUrl &outputURL, const ImageRendererExportConfig &config,
                                          const QString &message)
{
    ImageRendererExportResult result;
    result.success = false;
    result.outputPath = outputURL;
    result.duration = draft.duration;
    result.width = config.width;
    result.height = config.height;
    result.fps = config.fps;
    result.errorMessage = message;
    return result;
}

// Gives no value when the count is usable. Both entry points turn the text into a failed result
// rather than an exception.
std::optional<QString> workerCountProblem(int workerCount)
{
    if (workerCount < 1)
        return QStringLiteral("Number of workers must be greater than 0, got %1").arg(workerCount);
    return std::nullopt;
}

// The draft's duration times its rate, rounded up; a product that misses a whole number only by
// the rounding of binary fractions (0.3 s at 10 fps is 3.0000000000000004) is that number.
double reportedFrameCount(double duration, int fps)
{
    const double product = duration * double(fps);
    const double nearest = std::round(product);
    // The tolerance is 1e-9 for small products and grows with larger ones, as the spacing of
    // doubles does. A real fraction still rounds up: 2.5 s at 25 fps is 62.5, which gives 63.
    if (std::abs(product - nearest) <= 1e-9 * std::max(1.0, std::abs(product)))
        return nearest;
    return std::ceil(product);
}

ImageRendererExportResult parallelSuccess(const Draft &draft, const QUrl &outputURL, const ImageRendererExportConfig &config)
{
    ImageRendererExportResult result = parallelFailure(draft, outputURL, config, QString());
    result.success = true;
    // parallelFailure stored an empty message, which is still a value; a successful result carries
    // none.
    result.errorMessage.reset();
    const double frames = reportedFrameCount(draft.duration, config.fps);
    // Converting a double outside the range of qint64 is undefined, so NaN, infinite, negative and
    // too large counts become 0. The comparison is strict because the largest qint64 rounds up to
    // 2^63 as a double, one past what fits.
    result.frameCount = std::isfinite(frames) && frames >= 0 && frames < double(std::numeric_limits<qint64>::max()) ? qint64(frames) : 0;
    result.fileSize = qint64(fileSize(outputURL.toLocalFile()).value_or(0));
    return result;
}

// `kind` brings its own trailing space, or is empty, because it is pasted directly before
// "parallel".
void logParallelStart(const QString &kind, int workerCount, const Draft &draft, const ImageRendererExportConfig &config)
{
    logRun(QStringLiteral("Starting %1parallel export with %2 workers").arg(kind).arg(workerCount));
    logRun(QStringLiteral("Duration: %1s").arg(decimal(draft.duration)));
    if (config.draftMode)
        logRun(QStringLiteral("Draft mode: ENABLED (scale=%1, bitrate=%2)").arg(decimal(config.draftScale), config.draftBitrate));
    else
        logRun(QStringLiteral("Draft mode: DISABLED"));
}

// Serves both the log and the value of "--time-slice", so changing the format also changes what
// the runner receives.
QString sliceText(const TimeSlice &slice)
{
    return decimal(slice.startTime) + QLatin1Char('-') + decimal(slice.endTime);
}

void logSlices(const QList<TimeSlice> &slices)
{
    QStringList texts;
    for (const TimeSlice &slice : slices)
        texts << sliceText(slice);
    logRun(QStringLiteral("Time slices: ") + texts.join(QStringLiteral(", ")));
}

// The worker's output and the merge's input are both named through this, in the process version by
// two separate loops, so the name must depend on the index alone.
QString chunkName(int index)
{
    return QStringLiteral("chunk_%1.mp4").arg(index);
}

// One invalid sequence discards the whole text, so a worker's stderr is logged either complete or
// as "Unknown error".
QString utf8OrUnknown(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return decoder.hasError() ? QStringLiteral("Unknown error") : text;
}

// ---- In-process workers ---------------------------------------------------------------------

struct InProcessOutcomes {
    // Keyed by slice index. A worker that threw leaves no entry here and sets lastError instead;
    // when several throw, the last one to do so is kept.
    QHash<int, ImageRendererExportResult> video;
    std::optional<ImageRendererExportResult> audio;
    std::exception_ptr lastError;
};

// A negative index marks the sound worker. The parameters are taken by value because they must
// live in the coroutine's own frame across the await, independent of the lambda that started it.
QCoro::Task<> runInProcessWorker(int index, Draft draft, QUrl outputURL, SingleRunOptions options,
                                 std::shared_ptr<InProcessOutcomes> outcomes)
{
    try {
        auto run = exportToVideoViaImageRenderer(std::move(draft), outputURL, std::move(options));
        ImageRendererExportResult result = co_await run;
        if (index < 0)
            outcomes->audio = std::move(result);
        else
            outcomes->video.insert(index, std::move(result));
    } catch (...) {
        // Cancellation lands here like any other exception, so the caller has to check its token
        // before it reads lastError as a worker's failure.
        outcomes->lastError = std::current_exception();
    }
}

// Rethrows the stored exception to find its type. The two export errors are matched ahead of
// std::exception so that their own description is used instead of what().
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ExportError &e) {
        return e.description();
    } catch (const ImageRendererExportError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// ---- Worker processes -------------------------------------------------------------------------

struct WorkerProcess {
    // Shared with the task that reads the pipes, so the process can be ended from outside while
    // that task is still waiting for it.
    std::shared_ptr<ChildProcess> child;
    QString outputPath;
    QCoro::Task<ImageRendererProcessOutput> collected;
};

// Starts the runner with `arguments`, its two pipes read to their end on an executor thread.
WorkerProcess launchWorker(const QString &executable, const QStringList &arguments, const QString &outputPath)
{
    SpawnOptions options;
    options.program = executable;
    options.arguments = arguments;
    // The worker ends itself should this process go without ending it (see the runner's program).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVEL_EXPORT_PARENT_PID"), QString::number(::getpid()));
    options.environment = environment;
    std::shared_ptr<ChildProcess> child = ChildProcess::spawn(options);
    auto collected = BlockingExecutor::shared().runBlocking([child] {
        // The pipes are drained before the exit is waited for: a child that fills a pipe nobody
        // reads would block on its write and never exit. There is no deadline, since an export may
        // take any length of time.
        const ChildProcess::Output streams = child->communicate({}, ChildProcess::Clock::time_point::max());
        const ExitStatus status = child->waitForExit();
        // A worker that did not exit by itself reports 128 plus its code, as shells do: code 9
        // becomes 137, which cannot be mistaken for the worker's own exit status 9.
        return ImageRendererProcessOutput{status.isExit() ? status.code : 128 + status.code, streams.standardOutput,
                                          streams.standardError};
    });
    return WorkerProcess{child, outputPath, std::move(collected)};
}

// Ends every worker still running, with whatever it started.
void endWorkers(const std::vector<std::shared_ptr<ChildProcess>> &children)
{
    for (const std::shared_ptr<ChildProcess> &child : children)
        child->terminateTree(std::chrono::milliseconds(2000));
}

// The vector is held by reference, so the caller must keep it alive until this has been awaited.
// No worker in it may have had its output awaited already. An empty vector is fine, as when the
// very first launch fails.
QCoro::Task<> endAndReap(std::vector<WorkerProcess> &workers)
{
    std::vector<std::shared_ptr<ChildProcess>> children;
    for (const WorkerProcess &worker : workers)
        children.push_back(worker.child);
    auto ending = BlockingExecutor::shared().runBlocking([children] { endWorkers(children); });
    co_await ending;
    // Waits until each ended worker's pipes are read and its exit is collected, so no reading task
    // outlives the caller.
    for (WorkerProcess &worker : workers)
        co_await worker.collected;
}

} // namespace

QCoro::Task<ImageRendererExportResult> exportParallelInProcess(Draft draft, QUrl outputURL, ImageRendererExportConfig config,
                                                               int workerCount, std::optional<QUrl> ffmpegURL,
                                                               std::shared_ptr<AssetSnapshotManager> snapshotManager,
                                                               CancellationToken token)
{
    // Resolved once and handed to every worker and to the merge, so they all use the same binary.
    const std::optional<QUrl> ffmpeg = ffmpegURL ? ffmpegURL : FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    if (const auto problem = workerCountProblem(workerCount))
        co_return parallelFailure(draft, outputURL, config, *problem);

    QElapsedTimer clock;
    clock.start();
    logParallelStart(QStringLiteral("in-process "), workerCount, draft, config);
    // Unlike the process version, this one does not call keep() on its folder, whatever the
    // outcome.
    const ExportScratchFolder folder(QStringLiteral("parallel_export_"));
    const QList<TimeSlice> slices = makeTimeSlices(draft.duration, workerCount);
    logSlices(slices);
    QList<QUrl> chunks;
    for (int i = 0; i < workerCount; ++i)
        chunks.append(QUrl::fromLocalFile(folder.filePath(chunkName(i))));
    const QUrl audioURL = QUrl::fromLocalFile(folder.filePath(QStringLiteral("audio.m4a")));
    logRun(QStringLiteral("Starting %1 video workers + 1 audio worker (in-process)...").arg(workerCount));

    const auto outcomes = std::make_shared<InProcessOutcomes>();
    // One place per video worker and one for the sound: 4 workers make 5.
    TaskGroup group(workerCount + 1);
    for (int i = 0; i < workerCount; ++i) {
        ImageRendererExportConfig slice = config;
        slice.outputPath = chunks[i];
        // The slices are cut from the full draft duration, and each replaces any slice the
        // caller's config named. makeTimeSlices has to give at least workerCount entries, since
        // they are read by worker index.
        slice.timeSlice = std::pair(slices[i].startTime, slices[i].endTime);
        slice.noAudio = true;
        // An audio-only config would send the worker to exportAudioOnly, and its chunk would hold
        // no frames.
        slice.onlyAudio = false;
        SingleRunOptions options{slice, ffmpeg, snapshotManager, token, {}};
        group.add([i, draft, url = chunks[i], options, outcomes] { return runInProcessWorker(i, draft, url, options, outcomes); });
    }
    ImageRendererExportConfig audio = config;
    audio.outputPath = audioURL;
    audio.onlyAudio = true;
    audio.noAudio = false;
    audio.timeSlice.reset();
    SingleRunOptions audioOptions{audio, ffmpeg, snapshotManager, token, {}};
    group.add([draft, audioURL, audioOptions, outcomes] { return runInProcessWorker(-1, draft, audioURL, audioOptions, outcomes); });
    auto waiting = group.waitAll();
    co_await waiting;
    // Must come before lastError is read; otherwise a cancelled run would return as "Worker
    // failed" instead of throwing CancelledError.
    token.throwIfCancelled();

    // This includes the sound worker: if it throws, the export fails, whereas a sound result with
    // success false only drops the sound further down.
    if (outcomes->lastError)
        co_return parallelFailure(draft, outputURL, config, QStringLiteral("Worker failed: ") + errorText(outcomes->lastError));
    for (int i = 0; i < workerCount; ++i) {
        const auto found = outcomes->video.constFind(i);
        if (found == outcomes->video.cend() || !found->success) {
            const QString message = found == outcomes->video.cend() ? QStringLiteral("Unknown error")
                                                                     : found->errorMessage.value_or(QStringLiteral("Unknown error"));
            logRun(QStringLiteral("Video worker %1 failed: %2").arg(i).arg(message));
            co_return parallelFailure(draft, outputURL, config, QStringLiteral("Video worker %1 failed: %2").arg(i).arg(message));
        }
    }
    const bool withAudio = outcomes->audio && outcomes->audio->success && QFileInfo(audioURL.toLocalFile()).isFile();
    logRun(QStringLiteral("All workers completed. Audio: ") + (withAudio ? QStringLiteral("yes") : QStringLiteral("no")));
    auto merging = mergeVideoChunks(chunks, withAudio ? std::optional(audioURL) : std::nullopt, outputURL, config, *ffmpeg,
                                    FeatureFlags::Developer::avFoundationAudioEnabled(), token);
    const bool merged = co_await merging;
    if (!merged)
        co_return parallelFailure(draft, outputURL, config, QStringLiteral("Failed to merge video chunks"));
    ImageRendererExportResult result = parallelSuccess(draft, outputURL, config);
    logRun(QStringLiteral("In-process parallel export completed in %1s").arg(formatFixed(double(clock.elapsed()) / 1000, 1)));
    co_return result;
}

// The output path comes first, without a flag. Of `config` only the codec, the bitrate and the
// draft switch are passed on, so another setting a worker should take from it needs an argument
// here. In draft mode with a draft bitrate of "2M" the list holds "--bitrate", "2M" and then
// "--draft".
QStringList videoWorkerArguments(const QString &chunkPath, const QString &yamlConfigPath, const TimeSlice &slice,
                                 const ImageRendererExportConfig &config, const std::optional<QString> &workingDirectory)
{
    QStringList arguments{chunkPath,
                          QStringLiteral("--yaml-config"),
                          yamlConfigPath,
                          QStringLiteral("--no-audio"),
                          QStringLiteral("--time-slice"),
                          sliceText(slice),
                          QStringLiteral("--codec"),
                          config.videoCodec,
                          QStringLiteral("--bitrate"),
                          config.draftMode ? config.draftBitrate : config.videoBitrate};
    if (config.draftMode)
        arguments << QStringLiteral("--draft");
    if (workingDirectory)
        arguments << QStringLiteral("--working-dir") << *workingDirectory;
    return arguments;
}

// Names no slice, because the sound covers the whole timeline. The AVFoundation switch belongs to
// a process, so the parent's choice has to be repeated for the worker.
QStringList audioWorkerArguments(const QString &audioPath, const QString &yamlConfigPath,
                                 const std::optional<QString> &workingDirectory, bool noAVFoundationAudio)
{
    QStringList arguments{audioPath, QStringLiteral("--yaml-config"), yamlConfigPath, QStringLiteral("--only-audio")};
    if (workingDirectory)
        arguments << QStringLiteral("--working-dir") << *workingDirectory;
    if (noAVFoundationAudio)
        arguments << QStringLiteral("--no-avfoundation-audio");
    return arguments;
}

QCoro::Task<ImageRendererExportResult> exportWithWorkerProcesses(WorkerProcessExport request)
{
    // These references stay valid across every await because `request` was taken by value and
    // lives in the coroutine's frame.
    const Draft &draft = request.draft;
    const ImageRendererExportConfig &config = request.config;
    if (const auto problem = workerCountProblem(request.workerCount))
        co_return parallelFailure(draft, request.outputURL, config, *problem);

    QElapsedTimer clock;
    clock.start();
    logParallelStart(QString(), request.workerCount, draft, config);
    ExportScratchFolder folder(QStringLiteral("parallel_export_"));
    // The run's folder stays with what the workers wrote when the run fails; a joined output
    // leaves nothing.
    struct KeptOnFailure {
        // Declared after the folder and therefore destroyed before it, so keep() is called in time
        // on every early return and exception.
        ExportScratchFolder &folder;
        bool joined = false;
        ~KeptOnFailure()
        {
            if (!joined)
                folder.keep();
        }
    } keptOnFailure{folder};
    const QList<TimeSlice> slices = makeTimeSlices(draft.duration, request.workerCount);
    logSlices(slices);
    const QString executable = QDir::current().absoluteFilePath(request.executablePath);
    const QString audioPath = folder.filePath(QStringLiteral("audio.m4a"));
    logRun(QStringLiteral("Starting %1 video workers + 1 audio worker...").arg(request.workerCount));

    std::vector<WorkerProcess> workers;
    // A handler cannot contain co_await, so the exception is stored and the workers already
    // started are ended after the catch block.
    std::exception_ptr launchError;
    try {
        for (int i = 0; i < request.workerCount; ++i) {
            const QString chunk = folder.filePath(chunkName(i));
            workers.push_back(launchWorker(
                executable, videoWorkerArguments(chunk, request.yamlConfigPath, slices[i], config, request.workingDirectory), chunk));
        }
        // The sound worker must be added last: the loop over video workers stops one short of the
        // end, and workers.back() is taken to be the sound.
        workers.push_back(launchWorker(executable,
                                       audioWorkerArguments(audioPath, request.yamlConfigPath, request.workingDirectory,
                                                            !FeatureFlags::Developer::avFoundationAudioEnabled()),
                                       audioPath));
    } catch (...) {
        launchError = std::current_exception();
    }
    if (launchError) {
        auto reaping = endAndReap(workers);
        co_await reaping;
        std::rethrow_exception(launchError);
    }

    // Every video worker is waited for, in slice order; only the first failure is logged.
    std::optional<QString> failedChunk;
    for (std::size_t i = 0; i + 1 < workers.size(); ++i) {
        WorkerProcess &worker = workers[i];
        const ImageRendererProcessOutput output = co_await worker.collected;
        // First means first in slice order, not in time: if chunk 2 fails before chunk 1 does,
        // chunk 1 is the one reported.
        if (output.terminationStatus != 0 && !failedChunk) {
            failedChunk = worker.outputPath;
            logRun(QStringLiteral("Video worker error (%1): %2").arg(QFileInfo(worker.outputPath).fileName(), utf8OrUnknown(output.standardError)));
        }
    }
    if (failedChunk) {
        // The sound would join nothing: its worker is ended rather than left running on its own.
        std::vector<WorkerProcess> rest;
        // Only the sound worker is moved over, since the output of every video worker has already
        // been awaited.
        rest.push_back(std::move(workers.back()));
        auto reaping = endAndReap(rest);
        co_await reaping;
        logRun(QStringLiteral("Video worker failed for chunk: ") + *failedChunk);
        co_return parallelFailure(draft, request.outputURL, config,
                                  QStringLiteral("Video worker failed for ") + QFileInfo(*failedChunk).fileName());
    }

    const ImageRendererProcessOutput audio = co_await workers.back().collected;
    if (audio.terminationStatus != 0)
        logRun(QStringLiteral("Audio worker error: ") + utf8OrUnknown(audio.standardError));
    // Both conditions are needed for the merge to be given a sound file; otherwise the export goes
    // on without one.
    const bool withAudio = audio.terminationStatus == 0 && QFileInfo(audioPath).isFile();
    logRun(QStringLiteral("All workers completed. Audio: ") + (withAudio ? QStringLiteral("yes") : QStringLiteral("no")));

    const std::optional<QUrl> ffmpeg = FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    // The list is in index order, which is the order of the slices on the timeline.
    QList<QUrl> chunks;
    for (int i = 0; i < request.workerCount; ++i)
        chunks.append(QUrl::fromLocalFile(folder.filePath(chunkName(i))));
    auto merging = mergeVideoChunks(chunks, withAudio ? std::optional(QUrl::fromLocalFile(audioPath)) : std::nullopt,
                                    request.outputURL, config, *ffmpeg, FeatureFlags::Developer::avFoundationAudioEnabled());
    const bool merged = co_await merging;
    if (!merged)
        co_return parallelFailure(draft, request.outputURL, config, QStringLiteral("Failed to merge video chunks"));
    // Set only once the merge has succeeded; any return or throw before this point keeps the
    // chunks on disk.
    keptOnFailure.joined = true;
    ImageRendererExportResult result = parallelSuccess(draft, request.outputURL, config);
    logRun(QStringLiteral("Parallel export completed in %1s").arg(formatFixed(double(clock.elapsed()) / 1000, 2)));
    co_return result;
}

} // namespace quorvel::ImageRendererExport
