#include "Quorvel/editor/rendering/frame-export/FrameRenderedExportService.h"

#include "Quorvel/editor/rendering/frame-export/ChunkMerge.h"
#include "Quorvel/editor/rendering/frame-export/ParallelExport.h"
#include "Quorvel/editor/rendering/frame-export/YAMLExport.h"

namespace quorvel {

QCoro::Task<ExportResult> FrameRenderedExportService::exportToVideoViaImageRenderer(SingleExport request)
{
    ImageRendererExport::YAMLExportRequest yaml;
    yaml.yamlData = std::move(request.yamlData);
    yaml.outputURL = request.outputURL;
    yaml.videoConfig = request.config;
    yaml.noAudio = request.noAudio;
    yaml.onlyAudio = request.onlyAudio;
    yaml.timeSlice = request.timeSlice;
    yaml.draftMode = request.draft;
    yaml.workingDirectory = request.workingDirectory;
    auto exporting = ImageRendererExport::exportFromYAML(std::move(yaml));
    co_return co_await exporting;
}

QCoro::Task<ImageRendererExportResult> FrameRenderedExportService::exportInParallel(ParallelExport request)
{
    auto exporting = ImageRendererExport::exportWithWorkerProcesses({std::move(request.draft), request.outputURL, request.config,
                                                                     request.workerCount, request.executablePath,
                                                                     request.yamlPath, request.workingDirectory});
    co_return co_await exporting;
}

QCoro::Task<bool> FrameRenderedExportService::mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                                          ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio)
{
    auto merging = ImageRendererExport::mergeVideoChunks(std::move(chunks), std::move(audioURL), std::move(outputURL),
                                                         std::move(config), std::move(ffmpegURL), copyAudio);
    co_return co_await merging;
}

} // namespace quorvel
