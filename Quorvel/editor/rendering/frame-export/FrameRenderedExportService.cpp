/*
 * Runs the three export jobs through one pattern: each coroutine makes a PartialOutput for the
 * requested path, gives the job the partial's URL in place of that path, awaits it, and commits
 * only on success. The partial is a local of the coroutine, so it outlives the awaited work.
 */
#include "Quorvel/editor/rendering/frame-export/FrameRenderedExportService.h"

#include "Quorvel/editor/rendering/frame-export/ChunkMerge.h"
#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/rendering/frame-export/PartialOutput.h"
#include "Quorvel/editor/rendering/frame-export/YAMLExport.h"

namespace quorvel {

QCoro::Task<ExportResult> FrameRenderedExportService::exportToVideoViaImageRenderer(SingleExport request)
{
    ImageRendererExport::PartialOutput partial(request.outputURL.toLocalFile());
    ImageRendererExport::YAMLExportRequest yaml;
    yaml.yamlData = std::move(request.yamlData);
    yaml.outputURL = partial.url();
    yaml.videoConfig = request.config;
    yaml.noAudio = request.noAudio;
    yaml.onlyAudio = request.onlyAudio;
    yaml.timeSlice = request.timeSlice;
    yaml.draftMode = request.draft;
    yaml.workingDirectory = request.workingDirectory;
    auto exporting = ImageRendererExport::exportFromYAML(std::move(yaml));
    ExportResult result = co_await exporting;
    if (result.success) {
        partial.commit();
        // The exporter was only told the partial's URL, so the requested one is reported after the
        // commit; a failed result keeps the path it came with.
        result.outputPath = request.outputURL;
    }
    co_return result;
}

QCoro::Task<ImageRendererExportResult> FrameRenderedExportService::exportInParallel(ParallelExport request)
{
    ImageRendererExport::PartialOutput partial(request.outputURL.toLocalFile());
    // The fields are matched by position. Only the draft is moved out, as the output URL is read
    // again after the await.
    auto exporting = ImageRendererExport::exportWithWorkerProcesses({std::move(request.draft), partial.url(), request.config,
                                                                     request.workerCount, request.executablePath,
                                                                     request.yamlPath, request.workingDirectory});
    ImageRendererExportResult result = co_await exporting;
    if (result.success)
        partial.commit();
    // Set on failure too, unlike in the single export, so a path here does not mean a file was put
    // in place.
    result.outputPath = request.outputURL;
    co_return result;
}

QCoro::Task<bool> FrameRenderedExportService::mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                                          ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio)
{
    ImageRendererExport::PartialOutput partial(outputURL.toLocalFile());
    auto merging = ImageRendererExport::mergeVideoChunks(std::move(chunks), std::move(audioURL), partial.url(), std::move(config),
                                                         std::move(ffmpegURL), copyAudio);
    const bool merged = co_await merging;
    if (merged)
        partial.commit();
    co_return merged;
}

VideoCompositionEngine::TitlePainter FrameRenderedExportService::titlePainter() const
{
    // A bare function address, bound to no object, so the painter does not depend on this
    // service's lifetime.
    return &ExportPlaybackView::titleAlone;
}

} // namespace quorvel
