#pragma once

#include "Quorvel/editor/services/export/ImageRendererExportService.h"

namespace quorvel {

// The frame-rendered export behind the runner's video modes: a single export is the YAML export
// entry, a parallel one starts worker processes of the runner, a merge joins chunks. Each writes
// beside its output and puts the file in place only once it is complete.
class FrameRenderedExportService final : public ImageRendererExportService {
public:
    QCoro::Task<ExportResult> exportToVideoViaImageRenderer(SingleExport request) override;
    QCoro::Task<ImageRendererExportResult> exportInParallel(ParallelExport request) override;
    QCoro::Task<bool> mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                  ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio) override;
    VideoCompositionEngine::TitlePainter titlePainter() const override;
};

} // namespace quorvel
