#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"
#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"
#include "Quorvel/editor/rendering/frame-export/HeadlessAssetChecks.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceError.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceService.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "shared/config/FeatureFlags.h"
#include "shared/media/GifConversionService.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <cmath>
#include <limits>

namespace quorvel::ImageRendererExport {

namespace {

// How far below a whole frame a slice bound may fall by rounding and still start that frame.
constexpr double sliceFrameTolerance = 1e-9;

std::optional<qint64> wholeNumber(double value)
{
    if (!std::isfinite(value) || value < double(std::numeric_limits<qint64>::min())
        || value >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(value);
}

[[noreturn]] void throwSliceError(const QString &text)
{
    throw ImageRendererExportError(text);
}

// Frame `index` of a run's frames folder.
QString frameFilePath(const ExportScratchFolder &folder, qint64 index)
{
    return folder.filePath(QStringLiteral("frame_%1.png").arg(index, 5, 10, QLatin1Char('0')));
}

double rendererScaleForScreen()
{
    double scale = 2;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            scale = screen->devicePixelRatio();
    }
    return std::max(scale, 2.0);
}

ImageRendererExportResult noAudioResult(const Draft &draft, const QUrl &outputURL)
{
    ImageRendererExportResult result;
    result.success = true;
    result.outputPath = outputURL;
    result.duration = draft.duration;
    result.errorMessage = QStringLiteral("No audio segments found");
    return result;
}

struct AudioInputList {
    QList<FFmpegInput> inputs;
    int nextIndex = 0;
};

ExportAudioProcessingHelper::AudioGraph buildAudioGraph(const Draft &draft, const QList<AssetModel> &assets,
                                                        const SnapshotBatch *batch, bool videoSource, AudioInputList &list)
{
    return ExportAudioProcessingHelper::buildExportAudioFilterGraph(
        TrackRowModel::allSegmentsSorted(draft.timeline.tracks),
        TrackRowModel::trackLayerMetadata(draft.timeline.tracks).volumeByLayer,
        [&](const QUuid &key) -> std::optional<QString> {
            for (const AssetModel &asset : assets) {
                if (asset.assetKey == key)
                    return videoSource ? videoSourceFile(asset, batch) : audioSourceFile(asset, batch);
            }
            return std::nullopt;
        },
        [](const QUuid &, const QString &path) { return ExportMediaProbe::hasAudioTrack(path); },
        [&](const FFmpegInput &input, int count) {
            const int index = list.nextIndex;
            list.inputs.append(input);
            list.nextIndex += count;
            return index;
        });
}

} // namespace

ExportAudio prepareExportAudio(const Draft &draft, const QList<AssetModel> &assets, const SnapshotBatch *batch, bool noAudio)
{
    if (noAudio) {
        logRun(QStringLiteral("Audio processing: skipped (noAudio mode)"));
        return {};
    }
    AudioInputList list{{}, 1};
    const auto graph = buildAudioGraph(draft, assets, batch, true, list);
    logRun(QStringLiteral("Audio processing: hasAudio=%1, inputs=%2")
               .arg(graph.hasAudio ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(list.inputs.size()));
    return ExportAudio{graph.graph, graph.hasAudio, list.inputs};
}

QCoro::Task<ImageRendererExportResult> exportAudioOnly(Draft draft, QUrl outputURL, ImageRendererExportConfig config,
                                                       QString ffmpegPath, std::shared_ptr<AssetSnapshotManager> snapshotManager,
                                                       CancellationToken token)
{
    if (FeatureFlags::Developer::avFoundationAudioEnabled()) {
        logRun(QStringLiteral("Using AVFoundation audio bounce path"));
        QString written;
        try {
            auto bounce = AVFoundationAudioBounceService::bounce(draft, outputURL.toLocalFile(), snapshotManager);
            written = co_await bounce;
        } catch (const AVFoundationAudioBounceError &error) {
            if (error.errorCase() != AVFoundationAudioBounceError::Case::noAudioTracks)
                throw;
            logRun(QStringLiteral("AVFoundation bounce: no audio tracks found"));
            co_return noAudioResult(draft, outputURL);
        }
        ImageRendererExportResult result;
        result.success = true;
        result.outputPath = QUrl::fromLocalFile(written);
        result.duration = draft.duration;
        result.fileSize = qint64(fileSize(written).value_or(0));
        co_return result;
    }
    logRun(QStringLiteral("Starting audio-only export"));
    logRun(QStringLiteral("Duration: %1s").arg(decimal(draft.duration)));
    const std::shared_ptr<SnapshotBatch> batch = snapshotManager ? snapshotManager->makeBatch(draft.timeline.assets) : nullptr;
    AudioInputList list;
    const auto graph = buildAudioGraph(draft, draft.timeline.assets, batch.get(), false, list);
    if (!graph.hasAudio) {
        logRun(QStringLiteral("No audio segments found"));
        co_return noAudioResult(draft, outputURL);
    }
    logRun(QStringLiteral("Audio processing: %1 inputs").arg(list.inputs.size()));
    const QStringList arguments = audioOnlyArguments(ffmpegPath, list.inputs, graph.graph, config, outputURL.toLocalFile());
    logRun(QStringLiteral("Running FFmpeg (audio-only): ") + arguments.join(QLatin1Char(' ')));
    auto run = runProcess(ffmpegPath, arguments.mid(1), QString(), token);
    const ImageRendererProcessOutput output = co_await run;
    if (output.terminationStatus != 0)
        LoggingService::log(QStringList{ffmpegErrorLine(output.standardError)}, QStringLiteral(" "),
                            QStringLiteral("ImageRendererExportService"));
    ImageRendererExportResult result;
    result.success = output.terminationStatus == 0;
    result.outputPath = outputURL;
    result.duration = draft.duration;
    result.fileSize = qint64(fileSize(outputURL.toLocalFile()).value_or(0));
    if (!result.success)
        result.errorMessage = QStringLiteral("FFmpeg audio encoding failed");
    co_return result;
}

QCoro::Task<ImageRendererExportResult> exportToVideoViaImageRenderer(Draft draft, QUrl outputURL, SingleRunOptions options)
{
    ImageRendererExportConfig config = options.config.value_or(ImageRendererExportConfig(outputURL));
    config.width = int(draft.width);
    config.height = int(draft.height);
    config.fps = int(draft.fps);
    config.outputPath = outputURL;

    const std::optional<QUrl> ffmpeg = options.ffmpegURL ? options.ffmpegURL : FFmpegService::executableURL();
    if (!ffmpeg)
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    const QString ffmpegPath = ffmpeg->isLocalFile() ? ffmpeg->toLocalFile() : ffmpeg->toString();

    if (config.onlyAudio) {
        auto audio = exportAudioOnly(draft, outputURL, config, ffmpegPath, options.snapshotManager, options.token);
        co_return co_await audio;
    }
    if (config.fps <= 0)
        throw ImageRendererExportError(QStringLiteral("The draft's frame rate (%1) must be above 0").arg(config.fps));

    const auto renderWidth = wholeNumber(config.draftMode ? double(config.width) * config.draftScale : double(config.width));
    const auto renderHeight = wholeNumber(config.draftMode ? double(config.height) * config.draftScale : double(config.height));
    if (!renderWidth || !renderHeight || *renderWidth <= 0 || *renderHeight <= 0 || *renderWidth > 16384 || *renderHeight > 16384)
        throw ImageRendererExportError(QStringLiteral("The export size (%1 x %2 at scale %3) cannot be rendered").arg(config.width).arg(config.height).arg(decimal(config.draftScale)));
    const double rendererScale = config.draftMode ? config.draftRendererScale : rendererScaleForScreen();
    if (!std::isfinite(rendererScale) || !(rendererScale > 0) || rendererScale > 8)
        throw ImageRendererExportError(QStringLiteral("The renderer scale (%1) cannot be used").arg(decimal(rendererScale)));
    const QString videoBitrate = config.draftMode ? config.draftBitrate : config.videoBitrate;
    const int fps = config.fps;

    logRun(QStringLiteral("Starting export"));
    logRun(QStringLiteral("Resolution: %1x%2").arg(*renderWidth).arg(*renderHeight));
    if (config.draftMode) {
        logRun(QStringLiteral("Draft mode enabled (source: %1x%2, scale: %3, renderer scale: %4)")
                   .arg(config.width)
                   .arg(config.height)
                   .arg(decimal(config.draftScale), decimal(config.draftRendererScale)));
        logRun(QStringLiteral("Draft bitrate: ") + config.draftBitrate);
    }
    logRun(QStringLiteral("FPS: %1").arg(fps));
    logRun(QStringLiteral("Duration: %1s").arg(decimal(draft.duration)));
    if (config.noAudio)
        logRun(QStringLiteral("Mode: video-only (no audio)"));

    double startTime = 0;
    double endTime = draft.duration;
    if (config.timeSlice) {
        startTime = config.timeSlice->first;
        endTime = config.timeSlice->second;
        logRun(QStringLiteral("Time slice: %1s - %2s").arg(decimal(startTime), decimal(endTime)));
        if (startTime < 0)
            throwSliceError(QStringLiteral("Time slice start time (%1s) cannot be negative").arg(decimal(startTime)));
        if (startTime >= draft.duration)
            throwSliceError(QStringLiteral("Time slice start time (%1s) is beyond draft duration (%2s)")
                                .arg(decimal(startTime), decimal(draft.duration)));
        if (startTime >= endTime)
            throwSliceError(QStringLiteral("Time slice end time (%1s) must be greater than start time (%2s)")
                                .arg(decimal(endTime), decimal(startTime)));
        if (endTime > draft.duration)
            throwSliceError(QStringLiteral("Time slice end time (%1s) is beyond draft duration (%2s)")
                                .arg(decimal(endTime), decimal(draft.duration)));
    }
    // A slice draws the frames whose time lies in [start, end): slices that meet between two
    // frames share none, and their chunks joined last exactly as long as the timeline.
    const auto firstFrame = wholeNumber(config.timeSlice ? std::ceil(startTime * fps - sliceFrameTolerance) : 0.0);
    const auto frameCount = config.timeSlice
        ? wholeNumber(std::ceil(endTime * fps - sliceFrameTolerance) - std::ceil(startTime * fps - sliceFrameTolerance))
        : wholeNumber(std::ceil(endTime * fps));
    if (!firstFrame || !frameCount || *frameCount < 0)
        throw ImageRendererExportError(QStringLiteral("The export's frame range cannot be rendered"));
    const double exportedDuration = config.timeSlice ? endTime - startTime : draft.duration;
    logRun(QStringLiteral("Frame range: %1 to %2").arg(*firstFrame).arg(*firstFrame + *frameCount - 1));
    logRun(QStringLiteral("Total frames to render: %1").arg(*frameCount));

    const ExportScratchFolder frames(QStringLiteral("image_renderer_export_"));
    const FrameSources sources =
        prepareFrameSources(draft, config.draftMode, int(*renderWidth), int(*renderHeight), frames.path() + QStringLiteral("/media"));
    QList<AssetModel> assets = draft.timeline.assets;
    if (FeatureFlags::isHeadless()) {
        validateHeadlessWorkspaceAssets(sources.preparedTracks, assets);
        assets = normalizeStickersForHeadlessExport(sources.preparedTracks, assets, frames.path(), GifConversionService());
    }
    const std::shared_ptr<SnapshotBatch> batch = options.snapshotManager ? options.snapshotManager->makeBatch(assets) : nullptr;
    const QHash<QUuid, QSizeF> sourceSizes = videoSourceSizes(sources.preparedTracks, assets, *sources.frameLoader, batch.get());
    const QHash<QUuid, double> adjustments = TimelineHelpers::transitionTimeAdjustments(sources.preparedTracks, {AssetModelType::video});

    const FrameRenderer render = options.renderFrame ? options.renderFrame : [](const ExportPlaybackView &view) { return view.render(); };
    const QSizeF draftSize(config.width, config.height);
    const QSizeF canvasSize{double(*renderWidth), double(*renderHeight)};
    ImageRendererExportResult result;
    result.outputPath = outputURL;
    result.duration = exportedDuration;
    result.width = int(*renderWidth);
    result.height = int(*renderHeight);
    result.fps = fps;

    for (qint64 i = 0; i < *frameCount; ++i) {
        if (i % 30 == 0)
            options.token.throwIfCancelled();
        const qint64 global = *firstFrame + i;
        const double playhead = (1.0 / fps) * double(global);
        auto gather = gatherVideoFrames(playhead, fps, draftSize, canvasSize, assets, batch, sources, adjustments);
        QHash<QUuid, VideoFrameSurface> videoFrames = co_await gather;
        ExportPlaybackView view{sources.preparedTracks, assets, draftSize, canvasSize, playhead, std::move(videoFrames),
                                sourceSizes, rendererScale, options.snapshotManager};
        const QString framePath = frameFilePath(frames, i);
        // Painting and PNG encoding are the long part of a frame: off the caller's thread.
        auto frameWork = BlockingExecutor::shared().runBlocking([&render, view, framePath, i, global, playhead] {
            const QImage image = render(view);
            if (image.isNull())
                return std::optional<QString>(QStringLiteral("Failed to render frame %1 (global: %2) at playhead %3s")
                                                  .arg(i)
                                                  .arg(global)
                                                  .arg(QString::asprintf("%.3f", playhead)));
            std::optional<QString> written;
            writeFramePNG(image, image.width(), image.height(), i, global, framePath, playhead, written);
            return written;
        });
        const std::optional<QString> failure = co_await frameWork;
        if (failure) {
            logRun(*failure);
            result.success = false;
            result.frameCount = i;
            result.errorMessage = failure;
            co_return result;
        }
    }
    logRun(QStringLiteral("Successfully rendered all %1 frames").arg(*frameCount));
    result.frameCount = *frameCount;

    if (config.pngOnly) {
        const QString folder = config.pngOutputDirectory ? *config.pngOutputDirectory : QFileInfo(outputURL.toLocalFile()).absolutePath();
        if (!QDir().mkpath(folder))
            throw FileSystemError(FileSystemError::Kind::ioFailed, folder);
        QStringList paths;
        QList<double> timestamps;
        quint64 total = 0;
        for (qint64 i = 0; i < *frameCount; ++i) {
            const QString destination = folder + QStringLiteral("/frame_%1.png").arg(i, 5, 10, QLatin1Char('0'));
            // QFile::copy never replaces: an existing frame file of the user's stays as it is.
            if (QFileInfo::exists(destination))
                throw FileSystemError(FileSystemError::Kind::itemExists, destination);
            if (!QFile::copy(frameFilePath(frames, i), destination))
                throw FileSystemError(FileSystemError::Kind::ioFailed, destination);
            paths.append(destination);
            timestamps.append((1.0 / fps) * double(*firstFrame + i));
        }
        for (const QString &path : paths)
            total += fileSize(path).value_or(0);
        logRun(QStringLiteral("PNG-only mode: wrote %1 frames to %2").arg(paths.size()).arg(folder));
        result.success = true;
        result.outputPath = QUrl::fromLocalFile(folder);
        result.fileSize = qint64(total);
        result.framePaths = paths;
        result.frameTimestamps = timestamps;
        co_return result;
    }

    const ExportAudio audio = prepareExportAudio(draft, assets, batch.get(), config.noAudio);
    ImageRendererExportConfig encodeConfig = config;
    encodeConfig.width = int(*renderWidth);
    encodeConfig.height = int(*renderHeight);
    encodeConfig.videoBitrate = videoBitrate;
    auto encode = encodeFrames(frames.path(), outputURL.toLocalFile(), encodeConfig, audio.filterGraph, audio.hasAudio,
                               audio.inputs, ffmpegPath, options.token);
    const bool encoded = co_await encode;
    const QFileInfo output(outputURL.toLocalFile());
    if (!output.isFile())
        throw FileSystemError(FileSystemError::Kind::ioFailed, output.filePath(), ENOENT);
    result.success = encoded;
    result.fileSize = output.size();
    if (!encoded)
        result.errorMessage = QStringLiteral("FFmpeg encoding failed");
    co_return result;
}

} // namespace quorvel::ImageRendererExport
