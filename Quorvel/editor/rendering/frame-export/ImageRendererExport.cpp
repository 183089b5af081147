#include "Quorvel/editor/rendering/frame-export/ImageRendererExport.h"

#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/rendering/frame-export/ExportRunText.h"
#include "Quorvel/editor/rendering/frame-export/ExportScratchFolder.h"
#include "Quorvel/editor/rendering/frame-export/FrameEncoding.h"
#include "Quorvel/editor/rendering/frame-export/FrameLayerSources.h"
#include "Quorvel/editor/rendering/frame-export/FrameStreamEncoder.h"
#include "Quorvel/editor/rendering/frame-export/HeadlessAssetChecks.h"
#include "Quorvel/editor/rendering/frame-export/SupersampledLayerCache.h"
#include "Quorvel/editor/services/asset-ingest/AssetSnapshotManager.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceError.h"
#include "Quorvel/editor/services/audio/AVFoundationAudioBounceService.h"
#include "Quorvel/editor/services/export/ExportAudioProcessingHelper.h"
#include "Quorvel/editor/services/export/VideoCompositionEngine.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/media/LibavHandles.h"
#include "shared/config/FeatureFlags.h"
#include "shared/media/GifConversionService.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvel::ImageRendererExport {

namespace {


std::optional<qint64> wholeNumber(double value)
{
    if (!std::isfinite(value) || value < double(std::numeric_limits<qint64>::min())
        || value >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(value);
}

// A side of the frames an encoded run draws: even, since the encoder's 4:2:0 pictures take a
// chroma sample for each two pixels and refuse an odd side (an odd draft, draft mode's share of
// 854 pixels), so the draft is drawn a pixel narrower or lower there, as the FFmpeg export's file
// is; PNG frames keep every pixel.
std::optional<qint64> drawnSide(std::optional<qint64> side, bool encoded)
{
    return side && encoded ? std::optional<qint64>(*side / 2 * 2) : side;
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
    // A clip whose transition showed its first half window sounds as its picture plays: the rest
    // of its source over its slot.
    const QHash<QUuid, double> leads = TimelineHelpers::transitionTimeAdjustments(draft.timeline.tracks, {AssetModelType::video});
    QList<SegmentModel> segments = TrackRowModel::allSegmentsSorted(draft.timeline.tracks);
    for (SegmentModel &segment : segments) {
        if (const double lead = leads.value(segment.id, 0); lead > 0) {
            const auto asset = std::find_if(assets.begin(), assets.end(),
                                            [&](const AssetModel &candidate) { return segment.assetKey == candidate.assetKey; });
            segment = TimelineHelpers::playedAfterLead(segment, lead, asset != assets.end() ? asset->duration : 0);
        }
    }
    return ExportAudioProcessingHelper::buildExportAudioFilterGraph(
        segments,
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
        },
        // The sound ends with its last sound.
        0);
}

} // namespace

ExportAudio prepareExportAudio(const Draft &draft, const QList<AssetModel> &assets, const SnapshotBatch *batch, bool noAudio,
                               std::optional<std::pair<double, double>> heard)
{
    if (noAudio) {
        logRun(QStringLiteral("Audio processing: skipped (noAudio mode)"));
        return {};
    }
    AudioInputList list{{}, 1};
    auto graph = buildAudioGraph(draft, assets, batch, true, list);
    const QString finalLabel = QStringLiteral("[final_audio]");
    if (graph.hasAudio && heard && graph.graph.endsWith(finalLabel)) {
        // The whole timeline's sound, cut to the slice's frames so that it starts with the first
        // and runs no further than the last: the slice's pictures are heard, not the draft's
        // opening. It still ends with its last sound, as the whole draft's does.
        graph.graph = graph.graph.chopped(finalLabel.size())
                      + QStringLiteral("[timeline_audio]; [timeline_audio]atrim=start=%1:end=%2,asetpts=PTS-STARTPTS")
                            .arg(ExportAudioProcessingHelper::formatAudioFilterNumber(heard->first),
                                 ExportAudioProcessingHelper::formatAudioFilterNumber(heard->second))
                      + finalLabel;
    }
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

namespace {

// What every frame of one run is composed from, fixed before the first frame.
struct FrameRun {
    const Draft &draft;
    const ImageRendererExportConfig &config;
    const SingleRunOptions &options;
    const FrameSources &sources;
    const QList<AssetModel> &assets;
    std::shared_ptr<SnapshotBatch> batch;
    const QHash<QUuid, QSizeF> &sourceSizes;
    const QHash<QUuid, double> &adjustments;
    double rendererScale = 1;
    int width = 0;
    int height = 0;
    qint64 firstFrame = 0;
    qint64 frameCount = 0;
    // The run's frames are drawn one after another: each keeps of the last what still stands.
    std::shared_ptr<SupersampledLayerCache> supersampledLayers = std::make_shared<SupersampledLayerCache>();

    double playhead(qint64 local) const { return (1.0 / config.fps) * double(firstFrame + local); }
    FrameRenderer renderer() const
    {
        return options.renderFrame ? options.renderFrame : [](const ExportPlaybackView &view) { return view.render(); };
    }
    QString renderFailure(qint64 local) const
    {
        return QStringLiteral("Failed to render frame %1 (global: %2) at playhead %3s")
            .arg(local)
            .arg(firstFrame + local)
            .arg(formatFixed(playhead(local), 3));
    }
};

// Frame `local` composed: the video pictures gathered for its time, then the view that draws it.
QCoro::Task<ExportPlaybackView> composeFrame(const FrameRun &run, qint64 local)
{
    const double time = run.playhead(local);
    const QSizeF draftSize(run.config.width, run.config.height);
    const QSizeF canvasSize{double(run.width), double(run.height)};
    auto gather = gatherVideoFrames(time, run.config.fps, draftSize, canvasSize, run.assets, run.batch, run.sources, run.adjustments);
    QHash<QUuid, VideoFrameSurface> videoFrames = co_await gather;
    co_return ExportPlaybackView{run.sources.preparedTracks, run.assets, draftSize, canvasSize, time, std::move(videoFrames),
                                 run.sourceSizes, run.rendererScale, run.options.snapshotManager, run.supersampledLayers};
}

// How many frames ahead a run looks for the sources it has yet to read: opening a clip and
// decoding its first picture takes about as long as drawing ten frames of another.
constexpr qint64 sourceLookAhead = 10;

// The sources frames `local` + 2 to `local` + sourceLookAhead read first, each asked for its
// first picture on its own queue while frames `local` and `local` + 1 are read: once for each
// picture, which the frame that reads it then finds decoded.
void warmUpComingSources(const FrameRun &run, qint64 local, QHash<QString, double> &warmed, std::vector<QCoro::Task<void>> &warming)
{
    QList<double> times;
    for (qint64 frame = local; frame <= std::min(local + sourceLookAhead, run.frameCount - 1); ++frame)
        times.append(run.playhead(frame));
    const QSizeF draftSize(run.config.width, run.config.height);
    const QSizeF canvasSize{double(run.width), double(run.height)};
    for (SourceWarmUp &source : sourcesComingUp(times, draftSize, canvasSize, run.assets, run.batch.get(), run.sources, run.adjustments)) {
        if (const auto found = warmed.constFind(source.key); found != warmed.constEnd() && *found == source.sourceTime)
            continue;
        warmed.insert(source.key, source.sourceTime);
        warming.push_back(warmUpSource(run.sources.frameLoader, std::move(source)));
    }
}

void failAtFrame(ImageRendererExportResult &result, qint64 local, const QString &failure)
{
    logRun(failure);
    result.success = false;
    result.frameCount = local;
    result.errorMessage = failure;
}

// PNG-only mode: every frame written into the run's frames folder, then copied to the PNG folder.
QCoro::Task<void> renderPNGFrames(const FrameRun &run, const ExportScratchFolder &frames, ImageRendererExportResult &result)
{
    const FrameRenderer render = run.renderer();
    for (qint64 i = 0; i < run.frameCount; ++i) {
        if (i % 30 == 0)
            run.options.token.throwIfCancelled();
        auto compose = composeFrame(run, i);
        const ExportPlaybackView view = co_await compose;
        const QString framePath = frameFilePath(frames, i);
        const QString renderFailure = run.renderFailure(i);
        const qint64 global = run.firstFrame + i;
        const double playhead = run.playhead(i);
        // Painting and PNG encoding are the long part of a frame: off the caller's thread.
        // A custom renderer may draw more pixels than the frame has: the file is the render size.
        auto frameWork = BlockingExecutor::shared().runBlocking([&render, view, framePath, i, global, playhead, renderFailure,
                                                                 width = run.width, height = run.height] {
            const QImage image = render(view);
            if (image.isNull())
                return std::optional<QString>(renderFailure);
            std::optional<QString> written;
            writeFramePNG(image, width, height, i, global, framePath, playhead, written);
            return written;
        });
        if (const std::optional<QString> failure = co_await frameWork) {
            failAtFrame(result, i, *failure);
            co_return;
        }
    }
    logRun(QStringLiteral("Successfully rendered all %1 frames").arg(run.frameCount));
    result.frameCount = run.frameCount;
    const ImageRendererExportConfig &config = run.config;
    const QString folder = config.pngOutputDirectory ? *config.pngOutputDirectory : QFileInfo(config.outputPath.toLocalFile()).absolutePath();
    FileOps::makeFolders(folder);
    QStringList paths;
    QList<double> timestamps;
    quint64 total = 0;
    for (qint64 i = 0; i < run.frameCount; ++i) {
        const QString destination = folder + QStringLiteral("/frame_%1.png").arg(i, 5, 10, QLatin1Char('0'));
        // QFile::copy never replaces: an existing frame file of the user's stays as it is.
        if (QFileInfo::exists(destination))
            throw FileSystemError(FileSystemError::Kind::itemExists, destination);
        if (!QFile::copy(frameFilePath(frames, i), destination))
            throw FileSystemError(FileSystemError::Kind::ioFailed, destination);
        paths.append(destination);
        timestamps.append(run.playhead(i));
    }
    for (const QString &path : paths)
        total += fileSize(path).value_or(0);
    logRun(QStringLiteral("PNG-only mode: wrote %1 frames to %2").arg(paths.size()).arg(folder));
    result.success = true;
    result.outputPath = QUrl::fromLocalFile(folder);
    result.fileSize = qint64(total);
    result.framePaths = paths;
    result.frameTimestamps = timestamps;
}

// Frame `view` as the encoder reads it: drawn into `buffer` (a frame the encoder is done with, or
// null), or by the options' renderer and then put into the encoder's form; null when it fails.
QImage drawStreamedFrame(const FrameRenderer &custom, const ExportPlaybackView &view, const FrameStreamEncoder &encoder,
                         QImage buffer)
{
    if (custom)
        return encoder.pipeFrame(custom(view));
    if (!view.renderInto(buffer))
        return {};
    return encoder.pipeFrame(buffer);
}

// A frame drawn and handed to the encoder, whose buffer the next frame is drawn into. Moved,
// never copied: a copy left behind in the finished job would share the buffer, and the next frame
// would make itself a fresh copy of all its megabytes before drawing over them.
struct SentFrame {
    SentFrame() = default;
    SentFrame(SentFrame &&) = default;
    SentFrame &operator=(SentFrame &&) = default;
    SentFrame(const SentFrame &) = delete;
    SentFrame &operator=(const SentFrame &) = delete;

    bool drawn = false;
    bool sent = false;
    QImage frame;
};

// The encoder of a run that streams `frameCount` frames from `firstFrame` at `drawn` size, with
// the export's audio, started at once: ffmpeg loads and sets x264 up while the run opens its
// sources and decodes its first frame, on the core those leave free.
std::shared_ptr<FrameStreamEncoder> startEncoder(const Draft &draft, const QList<AssetModel> &assets, const SnapshotBatch *batch,
                                                 const ImageRendererExportConfig &encodeConfig, const QString &ffmpegPath,
                                                 qint64 firstFrame, qint64 frameCount, QSize drawn)
{
    std::optional<std::pair<double, double>> heard;
    if (encodeConfig.timeSlice)
        heard = std::pair(double(firstFrame) / encodeConfig.fps, double(firstFrame + frameCount) / encodeConfig.fps);
    const ExportAudio audio = prepareExportAudio(draft, assets, batch, encodeConfig.noAudio, heard);
    const QStringList arguments = streamEncodeArguments(ffmpegPath, encodeConfig.outputPath.toLocalFile(), encodeConfig, drawn,
                                                        audio.filterGraph, audio.hasAudio, audio.inputs);
    LoggingService::log(QStringList{QStringLiteral("[ImageRendererExport] Running FFmpeg: ") + arguments.join(QLatin1Char(' '))},
                        QStringLiteral(" "), QStringLiteral("ImageRendererExportService"));
    return std::make_shared<FrameStreamEncoder>(ffmpegPath, arguments.mid(1), drawn.width(), drawn.height());
}

// Encode mode: the run's encoder (startEncoder) reads every frame raw from a pipe as it is drawn.
// Frame N + 1 decodes while frame N is drawn on an executor thread and handed to the encoder's
// queue, whose pictures go to ffmpeg on a thread of their own; ffmpeg encodes on cores of its own.
// The frames are drawn into the same buffer, and nothing of a frame touches the disk.
QCoro::Task<void> streamFrames(const FrameRun &run, std::shared_ptr<FrameStreamEncoder> encoder, QString outputPath,
                               ImageRendererExportResult &result)
{
    const FrameRenderer custom = run.options.renderFrame;
    std::optional<QCoro::Task<ExportPlaybackView>> composing;
    QHash<QString, double> warmed;
    std::vector<QCoro::Task<void>> warming;
    QImage buffer;
    std::optional<QString> failure;
    qint64 handed = 0;
    std::exception_ptr error;
    try {
        if (run.frameCount > 0)
            composing = composeFrame(run, 0);
        for (qint64 i = 0; i < run.frameCount; ++i) {
            if (i % 30 == 0)
                run.options.token.throwIfCancelled();
            QCoro::Task<ExportPlaybackView> current = std::move(*composing);
            composing.reset();
            const ExportPlaybackView view = co_await std::move(current);
            if (i + 1 < run.frameCount)
                composing = composeFrame(run, i + 1);
            warmUpComingSources(run, i, warmed, warming);
            auto painting = BlockingExecutor::shared().runBlocking([custom, view, encoder, buffer = std::move(buffer)]() mutable {
                SentFrame made;
                made.frame = drawStreamedFrame(custom, view, *encoder, std::move(buffer));
                made.drawn = !made.frame.isNull();
                made.sent = made.drawn && encoder->write(made.frame);
                return made;
            });
            SentFrame made = co_await painting;
            if (!made.drawn) {
                failure = run.renderFailure(i);
                break;
            }
            if (!made.sent)
                break; // ffmpeg has gone: its status and error output tell why
            ++handed;
            buffer = std::move(made.frame);
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error || failure)
        encoder->abort(); // a write still on its way ends at once
    // The frame decoding ahead reads the run: it ends before the run does.
    if (composing) {
        try {
            co_await std::move(*composing);
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }
    // So do the pictures asked for ahead; what they found is the frames' to say.
    for (QCoro::Task<void> &warm : warming) {
        try {
            co_await std::move(warm);
        } catch (...) {
        }
    }
    auto finishing = BlockingExecutor::shared().runBlocking([encoder] { return encoder->finish(); });
    const int status = co_await finishing;
    if (error)
        std::rethrow_exception(error);
    if (failure) {
        failAtFrame(result, handed, *failure);
        co_return;
    }
    const qint64 written = encoder->framesWritten();
    // Every frame drawn and handed over is a finished render, whatever ffmpeg then makes of it: its
    // failure is a line of its own after this one.
    if (written == run.frameCount)
        logRun(QStringLiteral("Successfully rendered all %1 frames").arg(run.frameCount));
    const bool encoded = status == 0 && written == run.frameCount;
    if (!encoded)
        LoggingService::log(QStringList{ffmpegErrorLine(encoder->standardError())}, QStringLiteral(" "),
                            QStringLiteral("ImageRendererExportService"));
    const QFileInfo output(outputPath);
    if (!output.isFile())
        throw FileSystemError(FileSystemError::Kind::ioFailed, output.filePath(), ENOENT);
    result.success = encoded;
    result.frameCount = written;
    result.fileSize = output.size();
    if (!encoded)
        result.errorMessage = QStringLiteral("FFmpeg encoding failed");
}

} // namespace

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

    const auto renderWidth =
        drawnSide(wholeNumber(config.draftMode ? double(config.width) * config.draftScale : double(config.width)), !config.pngOnly);
    const auto renderHeight =
        drawnSide(wholeNumber(config.draftMode ? double(config.height) * config.draftScale : double(config.height)), !config.pngOnly);
    const QString sizeText = config.draftMode ? QStringLiteral("%1 x %2 at scale %3").arg(config.width).arg(config.height).arg(decimal(config.draftScale))
                                              : QStringLiteral("%1 x %2").arg(config.width).arg(config.height);
    if (!renderWidth || !renderHeight || *renderWidth <= 0 || *renderHeight <= 0)
        throw ImageRendererExportError(QStringLiteral("The export size (%1) cannot be rendered").arg(sizeText));
    const double rendererScale = config.draftMode ? config.draftRendererScale : ExportPlaybackView::fullRendererScale();
    if (!std::isfinite(rendererScale) || !(rendererScale > 0))
        throw ImageRendererExportError(QStringLiteral("The renderer scale (%1) cannot be used").arg(decimal(rendererScale)));
    // A frame is drawn while the machine's memory holds the few of its size the pipeline keeps at
    // once (the one drawn, the one encoding, a picture's layers at the renderer scale). Past that
    // the image renderer gives no image, and a frame's pictures are not decoded at its size.
    const double frameBytes = double(*renderWidth) * double(*renderHeight) * 4 * std::max(1.0, rendererScale * rendererScale);
    const bool framesFit = frameBytes * 8 <= double(MachineMemory::physicalBytes());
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
    const auto firstFrame = wholeNumber(firstFrameAtOrAfter(startTime, fps));
    const auto frameCount = wholeNumber(firstFrameAtOrAfter(endTime, fps) - firstFrameAtOrAfter(startTime, fps));
    if (!firstFrame || !frameCount || *frameCount < 0)
        throw ImageRendererExportError(QStringLiteral("The export's frame range cannot be rendered"));
    const double exportedDuration = config.timeSlice ? endTime - startTime : draft.duration;
    logRun(QStringLiteral("Frame range: %1 to %2").arg(*firstFrame).arg(*firstFrame + *frameCount - 1));
    logRun(QStringLiteral("Total frames to render: %1").arg(*frameCount));

    // Every frame decodes megabytes of pictures and draws a frame of as many, on several threads:
    // freed ones are kept for the next frame rather than handed back and faulted in again.
    libav::keepFrameMemory();
    const ExportScratchFolder frames(QStringLiteral("image_renderer_export_"));
    const FrameSources sources =
        prepareFrameSources(draft, config.draftMode, int(*renderWidth), int(*renderHeight), frames.path() + QStringLiteral("/media"));
    QList<AssetModel> assets = draft.timeline.assets;
    if (FeatureFlags::isHeadless()) {
        validateHeadlessWorkspaceAssets(sources.preparedTracks, assets);
        assets = normalizeStickersForHeadlessExport(sources.preparedTracks, assets, frames.path(), GifConversionService());
    }
    const std::shared_ptr<SnapshotBatch> batch = options.snapshotManager ? options.snapshotManager->makeBatch(assets) : nullptr;
    ImageRendererExportConfig encodeConfig = config;
    encodeConfig.width = int(*renderWidth);
    encodeConfig.height = int(*renderHeight);
    encodeConfig.videoBitrate = videoBitrate;
    // The pixels of a drawn frame are the render size's: the renderer scale draws the layers whose
    // edges show on finer pixels inside the frame's.
    // A run of no frame asks no memory of a frame's size and ends as any run of no frame does.
    std::shared_ptr<FrameStreamEncoder> encoder;
    if (!config.pngOnly && (framesFit || *frameCount == 0))
        encoder = startEncoder(draft, assets, batch.get(), encodeConfig, ffmpegPath, *firstFrame, *frameCount,
                               QSize(int(*renderWidth), int(*renderHeight)));
    // Only a picture shown at its own size (native fit) is placed by its source's size: the others
    // fill their frame whatever it is, and opening their files for it would only probe each again
    // before its decoder does.
    QList<TrackRowModel> nativeTracks = sources.preparedTracks;
    for (TrackRowModel &track : nativeTracks)
        track.segments.removeIf([](const SegmentModel &segment) { return segment.effectiveFitMode() != VideoFitMode::native; });
    const QHash<QUuid, QSizeF> sourceSizes = videoSourceSizes(nativeTracks, assets, *sources.frameLoader, batch.get());
    const QHash<QUuid, double> adjustments = TimelineHelpers::transitionTimeAdjustments(sources.preparedTracks, {AssetModelType::video});

    FrameRun run{draft, config, options, sources, assets, batch, sourceSizes, adjustments, rendererScale, int(*renderWidth),
                 int(*renderHeight), *firstFrame, *frameCount};
    ImageRendererExportResult result;
    result.outputPath = outputURL;
    result.duration = exportedDuration;
    result.width = run.width;
    result.height = run.height;
    result.fps = fps;
    if (!framesFit && run.frameCount > 0) {
        failAtFrame(result, 0, run.renderFailure(0));
        co_return result;
    }
    if (config.pngOnly) {
        auto pngs = renderPNGFrames(run, frames, result);
        co_await pngs;
        co_return result;
    }
    auto streamed = streamFrames(run, std::move(encoder), outputURL.toLocalFile(), result);
    co_await streamed;
    co_return result;
}

} // namespace quorvel::ImageRendererExport
