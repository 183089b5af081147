/*
 * Turns a picked video or image into a masked copy, with blocking work sent to an executor thread
 * while the store is read and written from the main-thread coroutines. Opening an input fills the
 * store and then shows frame 0; showing a frame gives it a mask handler, which computing a mask
 * reuses. An export takes its own copy of the store's settings, so it shares just the token and
 * the progress target with the main thread. Each coroutine holds the shared state across its
 * awaits and asks afterwards whether the store and runner are still there before it touches
 * either.
 */
#include "Quorvel/editor/services/generate/remove-background/RemoveBackgroundRunner.h"

#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"
#include "Quorvel/editor/services/generate/remove-background/ForegroundMask.h"
#include "Quorvel/editor/services/generate/remove-background/FramePipes.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/media/BoundedImage.h"
#include "platform/media/FramesUnderWay.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaImageGenerator.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>

namespace quorvel {

namespace {

constexpr int removeBackgroundImageAllocationMiB = 512;

// Null stands for both an image that the allocation limit turns away and one that fails to decode;
// callers treat the two alike.
QImage readFrameImage(const QString &path)
{
    QImageReader reader(path);
    if (!BoundedImage::admitsDecode(reader, removeBackgroundImageAllocationMiB))
        return {};
    return reader.read();
}

// The defaults are what an image keeps: no length, 30 frames a second, and neither asset nor
// generator.
struct InputFacts {
    bool isImage = false;
    double duration = 0;
    double frameRate = 30;
    // For a video: the opened file and the extractor that brings its frames on show.
    std::shared_ptr<const MediaAsset> asset;
    std::shared_ptr<MediaImageGenerator> imageGenerator;
};

// The frame of the video at `time`, or the image itself; null when it cannot be read or the seek
// was stopped on the way.
QImage loadFrame(const QString &input, bool isImage, const std::shared_ptr<MediaImageGenerator> &generator, double time,
                 const CancellationToken &cancellation)
{
    if (isImage)
        return readFrameImage(input);
    if (!generator)
        return {};
    // A still waiting for a player's picture of the same frame is left as soon as the seek is.
    const CancellationRegistration askAgain(cancellation, [] { FramesUnderWay::shared().askAgain(); });
    // A negative time is read as 0. The generator polls the token through the callback, and a
    // failed result becomes a null image, so the reason for the failure is dropped here.
    const MediaResult<QImage> frame = generator->copyImage(std::max(0.0, time), [cancellation] { return cancellation.isCancelled(); });
    return frame ? frame.value() : QImage();
}

// An image is recognised by its extension alone and is not opened here, so a damaged one passes
// this step and fails when its frame is loaded. A video must open and have a video track, else
// there are no facts at all.
std::optional<InputFacts> probeInput(const QString &path)
{
    InputFacts facts;
    facts.isImage = FileExtensionClassifier::isImageExtension(QFileInfo(path).suffix().toLower());
    if (facts.isImage)
        return facts;
    const MediaResult<std::shared_ptr<const MediaAsset>> opened = MediaAsset::open(path);
    if (!opened || !opened.value()->videoTrack())
        return std::nullopt;
    facts.asset = opened.value();
    const double rate = facts.asset->videoTrack()->nominalFrameRate;
    // The rate later divides frame numbers into times and is handed to ffmpeg, so it has to be
    // finite and above zero. 59.94 and 240 are kept; 0, NaN and 1000 all become 30.
    facts.frameRate = std::isfinite(rate) && rate > 0 && rate <= 240 ? rate : 30;
    const double duration = facts.asset->durationSeconds();
    // An unknown length becomes 0; the export still takes every frame then, and only its progress
    // estimate suffers.
    facts.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    facts.imageGenerator = std::make_shared<MediaImageGenerator>(facts.asset, MediaImageGenerator::Settings{});
    return facts;
}

// The first "<base>-no-background[-n].<ext>" beside the input that nothing takes.
QString freeOutputPath(const QString &input, const QString &extension)
{
    // Only the last extension is dropped: "clip.final.mp4" gives "clip.final-no-background.mov",
    // then "clip.final-no-background-1.mov" if that is taken. The name is looked up, not reserved,
    // which is why the caller moves its file with a call that does not replace.
    const QFileInfo info(input);
    const QString base = info.completeBaseName() + QStringLiteral("-no-background");
    for (int n = 0;; ++n) {
        const QString name = base + (n ? QStringLiteral("-%1").arg(n) : QString()) + u'.' + extension;
        const QString path = info.dir().filePath(name);
        if (FileOps::itemKind(path) == FileOps::ItemKind::absent)
            return path;
    }
}

// Both ends of a segment count and the first match wins: with segments 0–2 and 2–4, time 2 takes
// the points of the first. A time in no segment, say 5, falls back to the first segment's points
// too; without segments there are no points.
QList<RemoveBGGuidePoint> guidesAt(const QList<VideoSegmentGuide> &segments, double time)
{
    for (const VideoSegmentGuide &segment : segments)
        if (time >= segment.startTime && time <= segment.endTime)
            return segment.guidePoints;
    return segments.isEmpty() ? QList<RemoveBGGuidePoint>{} : segments.first().guidePoints;
}

// A copy of the settings by value, so edits made in the store while the export runs do not reach
// it and the executor thread need not read the store.
struct ExportJob {
    QString input;
    bool isImage = false;
    double frameRate = 30;
    double duration = 0;
    bool guided = false;
    QList<VideoSegmentGuide> segments;
    std::shared_ptr<const MaskCompositingContext> context;
};

// Runs on an executor thread. Each frame is masked on its own.
QString runExport(const ExportJob &job, const CancellationToken &cancellation, const std::function<void(double)> &progress)
{
    // Deleted with all its contents when this function is left, so a failed or cancelled export
    // leaves no partial file beside the input. It is declared before the pipes so that they are
    // destroyed first, while their files still have a folder.
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("Cannot create a working folder for the export: " + work.errorString().toStdString());
    const QDir folder(work.path());
    if (job.isImage) {
        const QImage frame = readFrameImage(job.input);
        if (frame.isNull())
            throw std::runtime_error("The image could not be read.");
        // A still has no timeline, so it takes the guide points for time 0. The handler's own
        // progress is the export's progress here, whereas a video counts frames.
        const QImage mask = ForegroundMaskRequestHandler(frame).perform(guidesAt(job.segments, 0), job.guided, cancellation, progress);
        const QString staged = folder.filePath(QStringLiteral("masked.png"));
        if (!job.context->maskedImage(frame, mask).save(staged, "PNG"))
            throw std::runtime_error("The masked image could not be written.");
        const QString output = freeOutputPath(job.input, QStringLiteral("png"));
        FileOps::moveItemNoReplace(staged, output);
        return output;
    }
    // Every frame of the video, however long: each is decoded, masked and encoded in turn through
    // pipes, so the export holds a frame or two and its folder no more than the movie it makes.
    // ffmpeg takes as long as it takes; only a cancelled export ends it on the way.
    const std::optional<QUrl> ffmpeg = FFmpegService::executableURL();
    if (!ffmpeg)
        throw std::runtime_error("ffmpeg was not found.");
    // One text for both the decoder and the encoder: were the two rates to differ, the movie would
    // play at another speed than the input.
    const QString rate = formatFixed(job.frameRate, 6);
    const QString staged = folder.filePath(QStringLiteral("masked.mov"));
    const QString decodeLog = folder.filePath(QStringLiteral("decode.log"));
    const QString encodeLog = folder.filePath(QStringLiteral("encode.log"));
    const auto logged = [](const QString &log) { return BoundedFile::readOutputText(log, 500).toStdString(); };
    DecodedFramePipe frames(ffmpeg->toLocalFile(), job.input, rate, decodeLog, cancellation);
    // Made at the first masked picture, because its size is what the encoder is opened with. Still
    // empty after the loop means that no frame came.
    std::unique_ptr<EncodedFramePipe> encoder;
    // The frames the video's length promises, for the progress; the stream itself says how many.
    const double expected = std::max(1.0, std::round(job.duration * job.frameRate));
    // Counts finished frames, so before the increment it is the number of the current one: frame
    // 45 at 30 frames a second is looked up in the segments at 1.5 s.
    qint64 index = 0;
    for (QImage frame = frames.next(); !frame.isNull(); frame = frames.next()) {
        cancellation.throwIfCancelled();
        const QImage mask = ForegroundMaskRequestHandler(frame).perform(guidesAt(job.segments, double(index) / job.frameRate), job.guided,
                                                                        cancellation);
        const QImage masked = job.context->maskedImage(frame, mask);
        if (!encoder)
            encoder = std::make_unique<EncodedFramePipe>(ffmpeg->toLocalFile(), masked.size(), rate, staged, encodeLog, cancellation);
        // A refused frame may just mean that cancelling killed ffmpeg, so the token is asked first
        // and the export ends as cancelled, not failed. Otherwise finish() waits for ffmpeg to
        // exit before its log is read for the message.
        if (!encoder->write(masked)) {
            cancellation.throwIfCancelled();
            encoder->finish();
            throw std::runtime_error("The masked video could not be encoded: " + logged(encodeLog));
        }
        ++index;
        // With 300 frames expected, frame 150 reports 0.475. The cap holds when the stream has
        // more frames than its length promised, and the last 0.05 is left for ending the encoder
        // and moving the movie.
        if (progress)
            progress(std::min(0.95, 0.95 * double(index) / expected));
    }
    // A killed decoder also ends the loop with a null frame, so a cancel has to be told from the
    // end of the video before anything else is concluded.
    cancellation.throwIfCancelled();
    // A null frame does not say whether the video ended or decoding broke off. Checking this
    // before the encoder is finished keeps a movie cut short from being moved out as a good one.
    if (!frames.finish()) {
        cancellation.throwIfCancelled();
        throw std::runtime_error("The video's frames could not be read: " + logged(decodeLog));
    }
    if (!encoder)
        throw std::runtime_error("The video has no frames.");
    if (!encoder->finish()) {
        cancellation.throwIfCancelled();
        throw std::runtime_error("The masked video could not be encoded: " + logged(encodeLog));
    }
    // The name is chosen after the encoding, not before, since files may have appeared beside the
    // input during a long export.
    const QString output = freeOutputPath(job.input, QStringLiteral("mov"));
    FileOps::moveItemNoReplace(staged, output);
    if (progress)
        progress(1);
    return output;
}

// The exception is thrown again just to reach its type; one that does not derive from
// std::exception carries no text to show and gets the general sentence.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("The remove-background tool failed.");
    }
}

} // namespace

// Owned jointly by the runner and its running coroutines, so a coroutine that resumes after the
// runner is gone still has valid state to look at. The store is not owned: its pointer turns null
// when the store is destroyed.
struct RemoveBackgroundRunner::Shared {
    QPointer<RemoveBackgroundStore> store;
    BlockingExecutor *executor = nullptr;
    // Progress computed on an executor thread is posted to this main-thread object; the awaiting
    // coroutine holds the shared state, so it outlives the work.
    QObject progressTarget;
    // Cancelled in the destructor and nowhere else, which makes it the sign that the runner is
    // gone.
    CancellationToken life;
    // Set while a mask is being computed, so that cancelMask() has something to cancel; the same
    // holds for the export's token below.
    std::optional<CancellationToken> mask;
    std::optional<CancellationToken> exporting;
    // To be asked again after each await, since the store or the runner may have gone while the
    // coroutine was suspended.
    bool open() const { return store && !life.isCancelled(); }
};

RemoveBackgroundRunner::RemoveBackgroundRunner(RemoveBackgroundStore &store) : RemoveBackgroundRunner(store, BlockingExecutor::shared()) {}

RemoveBackgroundRunner::RemoveBackgroundRunner(RemoveBackgroundStore &store, BlockingExecutor &executor)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->store = &store;
    m_shared->executor = &executor;
}

RemoveBackgroundRunner::~RemoveBackgroundRunner()
{
    // Cancelled first, so coroutines that resume later find open() false. It also stops a running
    // seek, which is registered on it; the mask and export tokens are not, so they are cancelled
    // by name.
    m_shared->life.cancel();
    cancelMask();
    cancelExport();
}

QCoro::Task<bool> RemoveBackgroundRunner::openInput(QString path)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<std::optional<InputFacts>> probing = shared->executor->runBlocking([path] { return probeInput(path); });
    const std::optional<InputFacts> facts = co_await std::move(probing);
    if (!shared->open())
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    // The check for a regular file matters for images, which were judged by extension alone: a
    // folder named "x.png" or a missing file is caught here. The store's previous input stays in
    // place.
    if (!facts || FileOps::itemKind(path) != FileOps::ItemKind::regularFile) {
        store.setErrorMessage(QStringLiteral("The file could not be opened."));
        co_return false;
    }
    // These come before showFrame(), which reads the input, the image mode and the generator back
    // from the store.
    store.setInputURL(path);
    store.setAsset(facts->asset);
    store.imageGenerator = facts->imageGenerator;
    store.setIsImageMode(facts->isImage);
    store.setDuration(facts->duration);
    store.setFrameRate(facts->frameRate);
    // Calling a member after an await is sound here because open() was true just above, and it is
    // false once the destructor has run. If this frame fails, the new input stays set and the
    // result is false.
    QCoro::Task<bool> showing = showFrame(0);
    co_return co_await std::move(showing);
}

QCoro::Task<bool> RemoveBackgroundRunner::showFrame(double time)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || !shared->store->inputURL())
        co_return false;
    const QString input = *shared->store->inputURL();
    const bool isImage = shared->store->isImageMode();
    const std::shared_ptr<MediaImageGenerator> generator = shared->store->imageGenerator;
    // The store's seek task: a newer seek or the store's reset stops this one, and a stopped seek
    // leaves the store alone, so a reset store never shows a frame of the input it had before.
    CancellationToken seek;
    // Copies of a token share one state, so cancelling the store's copy stops the older seek's
    // work on the executor as well.
    if (shared->store->seekTask)
        shared->store->seekTask->cancel();
    shared->store->seekTask = seek;
    const CancellationRegistration endsWithRunner(shared->life, [seek]() mutable { seek.cancel(); });
    QCoro::Task<QImage> loading = shared->executor->runBlocking([=] { return loadFrame(input, isImage, generator, time, seek); });
    QImage frame;
    try {
        frame = co_await std::move(loading);
    } catch (const CancelledError &) {
        co_return false;
    }
    // A stopped seek must leave before the reset below: the store's seekTask may by then belong to
    // a newer seek, which would lose its token.
    if (!shared->open() || seek.isCancelled())
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    store.seekTask.reset();
    if (frame.isNull()) {
        store.setErrorMessage(QStringLiteral("The frame could not be read."));
        co_return false;
    }
    store.setCurrentFrameTime(time);
    store.setCurrentFrame(frame);
    // The handler is bound to this frame, and the old mask and masked picture belong to the frame
    // before, so all are replaced together. computeMask() compares the handler to notice that the
    // frame has changed under it.
    store.currentFrameHandler = std::make_shared<const ForegroundMaskRequestHandler>(frame);
    store.observation = QImage();
    store.setMaskedFrame(QImage());
    co_return true;
}

QCoro::Task<bool> RemoveBackgroundRunner::computeMask(Progress progress)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || shared->store->currentFrame().isNull() || shared->store->isProcessing())
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    const QImage frame = store.currentFrame();
    // A frame put on show by a caller of the store's own comes without its handler.
    if (!store.currentFrameHandler || store.currentFrameHandler->frame().cacheKey() != frame.cacheKey())
        store.currentFrameHandler = std::make_shared<const ForegroundMaskRequestHandler>(frame);
    const std::shared_ptr<const ForegroundMaskRequestHandler> handler = store.currentFrameHandler;
    const std::shared_ptr<const MaskCompositingContext> context = store.ciContext;
    const bool guided = store.mode() == RemoveBackgroundMode::guided;
    const qint64 index = store.currentSegmentIndex();
    // The segment selected in the store wins, even when the frame's time lies outside it. An index
    // of -1, or one past the end, falls back to the lookup by time. The points are copied here,
    // before the await, because the list itself belongs to the store.
    const QList<VideoSegmentGuide> &segments = store.segments();
    const QList<RemoveBGGuidePoint> points =
        index >= 0 && index < segments.size() ? segments[index].guidePoints : guidesAt(segments, store.currentFrameTime());
    const CancellationToken token;
    shared->mask = token;
    store.setErrorMessage(std::nullopt);
    store.setIsProcessing(true);
    // Progress is computed on the executor thread and delivered on this one.
    QPointer<RemoveBackgroundStore> receiver = shared->store;
    QObject *target = &shared->progressTarget;
    // Called on the executor thread, so it only posts to the main thread. A report delivered after
    // the store is gone is dropped.
    auto report = [target, receiver, progress](double fraction) {
        if (progress)
            QMetaObject::invokeMethod(target, [receiver, progress, fraction] { if (receiver) progress(fraction); }, Qt::QueuedConnection);
    };
    QElapsedTimer clock;
    clock.start();
    std::pair<QImage, QImage> maskAndMasked;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::pair<QImage, QImage>> computing = shared->executor->runBlocking([=] {
            QImage mask = handler->perform(points, guided, token, report);
            QImage masked = context->maskedImage(handler->frame(), mask);
            return std::pair(std::move(mask), std::move(masked));
        });
        maskAndMasked = co_await std::move(computing);
    } catch (...) {
        // Kept rather than handled at once: whether the store is still open and still shows this
        // frame has to be settled before a failure may be written to it.
        failure = std::current_exception();
    }
    if (!shared->open())
        co_return false;
    // The frame on show changed meanwhile (the store was reset, or another frame was brought on
    // show): this mask is of a frame no longer there.
    if (store.currentFrameHandler != handler || store.currentFrame().cacheKey() != frame.cacheKey())
        co_return false;
    shared->mask.reset();
    bool cancelled = false;
    // Thrown again to tell a cancel from a real failure. A cancel ends the processing state
    // without an error message.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
        }
    }
    store.setIsProcessing(false);
    if (failure) {
        if (!cancelled)
            store.setErrorMessage(errorText(failure));
        co_return false;
    }
    // Counted from before the work was queued, so it includes waiting for an executor thread and
    // compositing the masked picture.
    store.setInferenceTimeMs(double(clock.elapsed()));
    store.observation = maskAndMasked.first;
    store.setMaskedFrame(maskAndMasked.second);
    co_return true;
}

// Only asks for the stop: the computation ends with CancelledError, and computeMask() then clears
// the processing state itself. Without a running mask nothing happens.
void RemoveBackgroundRunner::cancelMask()
{
    if (m_shared->mask)
        m_shared->mask->cancel();
}

QCoro::Task<std::optional<QString>> RemoveBackgroundRunner::exportResult()
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || !shared->store->inputURL() || shared->store->isExporting())
        co_return std::nullopt;
    RemoveBackgroundStore &store = *shared->store;
    // Filled by position, so the order must follow the fields of ExportJob. Swapping the frame
    // rate and the duration would still compile, both being doubles.
    const ExportJob job{*store.inputURL(), store.isImageMode(), store.frameRate(), store.duration(), store.mode() == RemoveBackgroundMode::guided,
                        store.segments(), store.ciContext};
    const CancellationToken token;
    shared->exporting = token;
    store.setIsExporting(true);
    store.setExportProgress(0);
    store.setExportStatusMessage(QStringLiteral("Exporting…"));
    QPointer<RemoveBackgroundStore> receiver = shared->store;
    QObject *target = &shared->progressTarget;
    auto report = [target, receiver](double fraction) {
        QMetaObject::invokeMethod(target, [receiver, fraction] {
            if (receiver)
                receiver->setExportProgress(fraction);
        }, Qt::QueuedConnection);
    };
    std::optional<QString> written;
    QString status;
    try {
        QCoro::Task<QString> running = shared->executor->runBlocking([=] { return runExport(job, token, report); });
        written = co_await std::move(running);
        status = QStringLiteral("Exported ") + QFileInfo(*written).fileName();
    } catch (const CancelledError &) {
        status = QStringLiteral("Export cancelled.");
    } catch (...) {
        status = QStringLiteral("Export failed: ") + errorText(std::current_exception());
    }
    // The file is on disk by now if the export succeeded, so its path is returned even though the
    // store can no longer be told.
    if (!shared->open())
        co_return written;
    shared->exporting.reset();
    store.setIsExporting(false);
    // On failure or cancel the progress stays where it stopped and the last exported file remains
    // the earlier one.
    if (written) {
        store.setExportProgress(1);
        store.setLastExportedURL(written);
    }
    store.setExportStatusMessage(status);
    co_return written;
}

// For a video the token also kills both ffmpeg processes, so a blocked read or write returns. Once
// the encoder has finished successfully the token is not asked again, and a later cancel still
// leaves the finished file.
void RemoveBackgroundRunner::cancelExport()
{
    if (m_shared->exporting)
        m_shared->exporting->cancel();
}

} // namespace quorvel
