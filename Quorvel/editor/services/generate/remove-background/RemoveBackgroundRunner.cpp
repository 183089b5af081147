#include "Quorvel/editor/services/generate/remove-background/RemoveBackgroundRunner.h"

#include "Quorvel/editor/services/generate/RemoveBackgroundStore.h"
#include "Quorvel/editor/services/generate/remove-background/ForegroundMask.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/media/BoundedImage.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/FileExtensionClassifier.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>

#include <cmath>

namespace quorvel {

namespace {

constexpr int removeBackgroundImageAllocationMiB = 512;
constexpr double removeBackgroundToolTimeout = 600;

QImage readFrameImage(const QString &path)
{
    QImageReader reader(path);
    if (!BoundedImage::admitsDecode(reader, removeBackgroundImageAllocationMiB))
        return {};
    return reader.read();
}

// The frame of the video at `time`, or the image itself.
QImage loadFrame(const QString &input, bool isImage, double time, const CancellationToken &cancellation)
{
    if (isImage)
        return readFrameImage(input);
    QTemporaryDir folder;
    const QString frame = QDir(folder.path()).filePath(QStringLiteral("frame.png"));
    MediaToolRunOptions options;
    options.timeout = removeBackgroundToolTimeout;
    options.cancellation = cancellation;
    const TerminalProcessResult result = FFmpegService::run(
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-ss"),
         formatFixed(std::max(0.0, time), 3), QStringLiteral("-i"), input, QStringLiteral("-frames:v"), QStringLiteral("1"), frame},
        options);
    if (result.exitCode != 0)
        return {};
    return readFrameImage(frame);
}

struct InputFacts {
    bool isImage = false;
    double duration = 0;
    double frameRate = 30;
};

double rateOf(const QString &text)
{
    const QStringList parts = text.split(u'/');
    const double numerator = parts.value(0).toDouble();
    const double denominator = parts.size() > 1 ? parts[1].toDouble() : 1;
    const double rate = denominator > 0 ? numerator / denominator : 0;
    return std::isfinite(rate) && rate > 0 && rate <= 240 ? rate : 30;
}

std::optional<InputFacts> probeInput(const QString &path)
{
    InputFacts facts;
    facts.isImage = FileExtensionClassifier::isImageExtension(QFileInfo(path).suffix().toLower());
    if (facts.isImage)
        return facts;
    MediaToolRunOptions options;
    options.timeout = 60;
    const TerminalProcessResult result = FFprobeService::run(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=avg_frame_rate:format=duration"), QStringLiteral("-of"), QStringLiteral("json"), path},
        options);
    if (result.exitCode != 0)
        return std::nullopt;
    const QJsonObject probe = QJsonDocument::fromJson(result.stdout.toUtf8()).object();
    const QJsonArray streams = probe.value(QStringLiteral("streams")).toArray();
    if (streams.isEmpty())
        return std::nullopt;
    facts.frameRate = rateOf(streams.first().toObject().value(QStringLiteral("avg_frame_rate")).toString());
    const double duration = probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    facts.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    return facts;
}

// The first "<base>-no-background[-n].<ext>" beside the input that nothing takes.
QString freeOutputPath(const QString &input, const QString &extension)
{
    const QFileInfo info(input);
    const QString base = info.completeBaseName() + QStringLiteral("-no-background");
    for (int n = 0;; ++n) {
        const QString name = base + (n ? QStringLiteral("-%1").arg(n) : QString()) + u'.' + extension;
        const QString path = info.dir().filePath(name);
        if (FileOps::itemKind(path) == FileOps::ItemKind::absent)
            return path;
    }
}

QList<RemoveBGGuidePoint> guidesAt(const QList<VideoSegmentGuide> &segments, double time)
{
    for (const VideoSegmentGuide &segment : segments)
        if (time >= segment.startTime && time <= segment.endTime)
            return segment.guidePoints;
    return segments.isEmpty() ? QList<RemoveBGGuidePoint>{} : segments.first().guidePoints;
}

struct ExportJob {
    QString input;
    bool isImage = false;
    double frameRate = 30;
    bool guided = false;
    QList<VideoSegmentGuide> segments;
};

// Runs on an executor thread. Each frame is masked on its own; the frames are encoded at the end.
QString runExport(const ExportJob &job, const CancellationToken &cancellation, const std::function<void(double)> &progress)
{
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("Cannot create a working folder for the export: " + work.errorString().toStdString());
    const QDir folder(work.path());
    if (job.isImage) {
        const QImage frame = readFrameImage(job.input);
        if (frame.isNull())
            throw std::runtime_error("The image could not be read.");
        const QImage mask = ForegroundMask::compute(frame, guidesAt(job.segments, 0), job.guided, cancellation, progress);
        const QString staged = folder.filePath(QStringLiteral("masked.png"));
        if (!ForegroundMask::applied(frame, mask).save(staged, "PNG"))
            throw std::runtime_error("The masked image could not be written.");
        const QString output = freeOutputPath(job.input, QStringLiteral("png"));
        FileOps::moveItemNoReplace(staged, output);
        return output;
    }
    MediaToolRunOptions options;
    options.timeout = removeBackgroundToolTimeout;
    options.cancellation = cancellation;
    const QString rate = formatFixed(job.frameRate, 6);
    const TerminalProcessResult frames = FFmpegService::run(
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), job.input,
         QStringLiteral("-vf"), QStringLiteral("fps=") + rate, QStringLiteral("-frames:v"), QString::number(RemoveBackgroundRunner::maxExportFrames),
         folder.filePath(QStringLiteral("in_%06d.png"))},
        options);
    if (frames.exitCode != 0)
        throw std::runtime_error("The video's frames could not be read: " + frames.stderr.left(500).toStdString());
    const QStringList names = folder.entryList({QStringLiteral("in_*.png")}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        throw std::runtime_error("The video has no frames.");
    for (int i = 0; i < names.size(); ++i) {
        cancellation.throwIfCancelled();
        const QImage frame = readFrameImage(folder.filePath(names[i]));
        const QImage mask = ForegroundMask::compute(frame, guidesAt(job.segments, i / job.frameRate), job.guided, cancellation);
        if (!ForegroundMask::applied(frame, mask).save(folder.filePath(QStringLiteral("out_%1.png").arg(i + 1, 6, 10, QLatin1Char('0'))), "PNG"))
            throw std::runtime_error("A masked frame could not be written.");
        if (progress)
            progress(0.9 * (i + 1) / names.size());
    }
    const QString staged = folder.filePath(QStringLiteral("masked.mov"));
    const TerminalProcessResult encoded = FFmpegService::run(
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-n"), QStringLiteral("-framerate"), rate,
         QStringLiteral("-i"), folder.filePath(QStringLiteral("out_%06d.png")), QStringLiteral("-c:v"), QStringLiteral("prores_ks"),
         QStringLiteral("-profile:v"), QStringLiteral("4444"), QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p10le"), staged},
        options);
    if (encoded.exitCode != 0)
        throw std::runtime_error("The masked video could not be encoded: " + encoded.stderr.left(500).toStdString());
    const QString output = freeOutputPath(job.input, QStringLiteral("mov"));
    FileOps::moveItemNoReplace(staged, output);
    if (progress)
        progress(1);
    return output;
}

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

struct RemoveBackgroundRunner::Shared {
    QPointer<RemoveBackgroundStore> store;
    // Progress computed on an executor thread is posted to this main-thread object; the awaiting
    // coroutine holds the shared state, so it outlives the work.
    QObject progressTarget;
    CancellationToken life;
    std::optional<CancellationToken> mask;
    std::optional<CancellationToken> exporting;
    bool open() const { return store && !life.isCancelled(); }
};

RemoveBackgroundRunner::RemoveBackgroundRunner(RemoveBackgroundStore &store) : m_shared(std::make_shared<Shared>())
{
    m_shared->store = &store;
}

RemoveBackgroundRunner::~RemoveBackgroundRunner()
{
    m_shared->life.cancel();
    cancelMask();
    cancelExport();
}

QCoro::Task<bool> RemoveBackgroundRunner::openInput(QString path)
{
    const std::shared_ptr<Shared> shared = m_shared;
    QCoro::Task<std::optional<InputFacts>> probing = BlockingExecutor::shared().runBlocking([path] { return probeInput(path); });
    const std::optional<InputFacts> facts = co_await std::move(probing);
    if (!shared->open())
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    if (!facts || FileOps::itemKind(path) != FileOps::ItemKind::regularFile) {
        store.set(&RemoveBackgroundStore::errorMessage, std::optional<QString>(QStringLiteral("The file could not be opened.")),
                  RemoveBackgroundStore::Field::errorMessage);
        co_return false;
    }
    store.set(&RemoveBackgroundStore::inputURL, std::optional<QString>(path), RemoveBackgroundStore::Field::inputURL);
    store.set(&RemoveBackgroundStore::isImageMode, facts->isImage, RemoveBackgroundStore::Field::isImageMode);
    store.set(&RemoveBackgroundStore::duration, facts->duration, RemoveBackgroundStore::Field::duration);
    store.set(&RemoveBackgroundStore::frameRate, facts->frameRate, RemoveBackgroundStore::Field::frameRate);
    QCoro::Task<bool> showing = showFrame(0);
    co_return co_await std::move(showing);
}

QCoro::Task<bool> RemoveBackgroundRunner::showFrame(double time)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || !shared->store->inputURL)
        co_return false;
    const QString input = *shared->store->inputURL;
    const bool isImage = shared->store->isImageMode;
    // The store's seek task: a newer seek or the store's reset stops this one, and a stopped seek
    // leaves the store alone, so a reset store never shows a frame of the input it had before.
    CancellationToken seek;
    if (shared->store->seekTask)
        shared->store->seekTask->cancel();
    shared->store->seekTask = seek;
    const CancellationRegistration endsWithRunner(shared->life, [seek]() mutable { seek.cancel(); });
    QCoro::Task<QImage> loading = BlockingExecutor::shared().runBlocking([=] { return loadFrame(input, isImage, time, seek); });
    QImage frame;
    try {
        frame = co_await std::move(loading);
    } catch (const CancelledError &) {
        co_return false;
    }
    if (!shared->open() || seek.isCancelled())
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    store.seekTask.reset();
    if (frame.isNull()) {
        store.set(&RemoveBackgroundStore::errorMessage, std::optional<QString>(QStringLiteral("The frame could not be read.")),
                  RemoveBackgroundStore::Field::errorMessage);
        co_return false;
    }
    store.set(&RemoveBackgroundStore::currentFrameTime, time, RemoveBackgroundStore::Field::currentFrameTime);
    store.set(&RemoveBackgroundStore::currentFrame, frame, RemoveBackgroundStore::Field::currentFrame);
    store.set(&RemoveBackgroundStore::maskedFrame, QImage(), RemoveBackgroundStore::Field::maskedFrame);
    co_return true;
}

QCoro::Task<bool> RemoveBackgroundRunner::computeMask(Progress progress)
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || shared->store->currentFrame.isNull() || shared->store->isProcessing)
        co_return false;
    RemoveBackgroundStore &store = *shared->store;
    const QImage frame = store.currentFrame;
    const bool guided = store.mode == RemoveBackgroundMode::guided;
    const qint64 index = store.currentSegmentIndex;
    const QList<RemoveBGGuidePoint> points =
        index >= 0 && index < store.segments.size() ? store.segments[index].guidePoints : guidesAt(store.segments, store.currentFrameTime);
    const CancellationToken token;
    shared->mask = token;
    store.set(&RemoveBackgroundStore::errorMessage, std::optional<QString>(), RemoveBackgroundStore::Field::errorMessage);
    store.set(&RemoveBackgroundStore::isProcessing, true, RemoveBackgroundStore::Field::isProcessing);
    // Progress is computed on the executor thread and delivered on this one.
    QPointer<RemoveBackgroundStore> receiver = shared->store;
    QObject *target = &shared->progressTarget;
    auto report = [target, receiver, progress](double fraction) {
        if (progress)
            QMetaObject::invokeMethod(target, [receiver, progress, fraction] { if (receiver) progress(fraction); }, Qt::QueuedConnection);
    };
    QElapsedTimer clock;
    clock.start();
    QImage masked;
    std::exception_ptr failure;
    try {
        QCoro::Task<QImage> computing = BlockingExecutor::shared().runBlocking([=] {
            return ForegroundMask::applied(frame, ForegroundMask::compute(frame, points, guided, token, report));
        });
        masked = co_await std::move(computing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!shared->open())
        co_return false;
    // The frame on show changed meanwhile (the store was reset, or another frame was brought on
    // show): this mask is of a frame no longer there.
    if (store.currentFrame.cacheKey() != frame.cacheKey())
        co_return false;
    shared->mask.reset();
    bool cancelled = false;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            cancelled = true;
        } catch (...) {
        }
    }
    store.set(&RemoveBackgroundStore::isProcessing, false, RemoveBackgroundStore::Field::isProcessing);
    if (failure) {
        if (!cancelled)
            store.set(&RemoveBackgroundStore::errorMessage, std::optional<QString>(errorText(failure)), RemoveBackgroundStore::Field::errorMessage);
        co_return false;
    }
    store.set(&RemoveBackgroundStore::inferenceTimeMs, double(clock.elapsed()), RemoveBackgroundStore::Field::inferenceTimeMs);
    store.set(&RemoveBackgroundStore::maskedFrame, masked, RemoveBackgroundStore::Field::maskedFrame);
    co_return true;
}

void RemoveBackgroundRunner::cancelMask()
{
    if (m_shared->mask)
        m_shared->mask->cancel();
}

QCoro::Task<std::optional<QString>> RemoveBackgroundRunner::exportResult()
{
    const std::shared_ptr<Shared> shared = m_shared;
    if (!shared->open() || !shared->store->inputURL || shared->store->isExporting)
        co_return std::nullopt;
    RemoveBackgroundStore &store = *shared->store;
    const ExportJob job{*store.inputURL, store.isImageMode, store.frameRate, store.mode == RemoveBackgroundMode::guided, store.segments};
    const CancellationToken token;
    shared->exporting = token;
    store.set(&RemoveBackgroundStore::isExporting, true, RemoveBackgroundStore::Field::isExporting);
    store.set(&RemoveBackgroundStore::exportProgress, 0.0, RemoveBackgroundStore::Field::exportProgress);
    store.set(&RemoveBackgroundStore::exportStatusMessage, std::optional<QString>(QStringLiteral("Exporting…")),
              RemoveBackgroundStore::Field::exportStatusMessage);
    QPointer<RemoveBackgroundStore> receiver = shared->store;
    QObject *target = &shared->progressTarget;
    auto report = [target, receiver](double fraction) {
        QMetaObject::invokeMethod(target, [receiver, fraction] {
            if (receiver)
                receiver->set(&RemoveBackgroundStore::exportProgress, fraction, RemoveBackgroundStore::Field::exportProgress);
        }, Qt::QueuedConnection);
    };
    std::optional<QString> written;
    QString status;
    try {
        QCoro::Task<QString> running = BlockingExecutor::shared().runBlocking([=] { return runExport(job, token, report); });
        written = co_await std::move(running);
        status = QStringLiteral("Exported ") + QFileInfo(*written).fileName();
    } catch (const CancelledError &) {
        status = QStringLiteral("Export cancelled.");
    } catch (...) {
        status = QStringLiteral("Export failed: ") + errorText(std::current_exception());
    }
    if (!shared->open())
        co_return written;
    shared->exporting.reset();
    store.set(&RemoveBackgroundStore::isExporting, false, RemoveBackgroundStore::Field::isExporting);
    if (written) {
        store.set(&RemoveBackgroundStore::exportProgress, 1.0, RemoveBackgroundStore::Field::exportProgress);
        store.set(&RemoveBackgroundStore::lastExportedURL, written, RemoveBackgroundStore::Field::lastExportedURL);
    }
    store.set(&RemoveBackgroundStore::exportStatusMessage, std::optional<QString>(status), RemoveBackgroundStore::Field::exportStatusMessage);
    co_return written;
}

void RemoveBackgroundRunner::cancelExport()
{
    if (m_shared->exporting)
        m_shared->exporting->cancel();
}

} // namespace quorvel
