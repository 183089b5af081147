#pragma once

#include "Quorvel/editor/services/export/ImageRendererExportService.h"

namespace quorvel {

// The frame-rendered export as this build has it: none. Each call fails with an error that says
// so and names the FFmpeg path that does export here.
class UnavailableFrameExport final : public ImageRendererExportService {
public:
    QCoro::Task<ExportResult> exportToVideoViaImageRenderer(SingleExport request) override;
    QCoro::Task<ImageRendererExportResult> exportInParallel(ParallelExport request) override;
    QCoro::Task<bool> mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                  ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio) override;
};

} // namespace quorvel
