#pragma once

#include "Quorvel/editor/services/export/ImageRendererExportService.h"

namespace quorvel {

// The frame-rendered export as the FFmpeg route's runner meets it: that runner never links the
// frame drawing and its decoders, so a run that turns out to need frames (a transition only they
// draw, a frame mode asked for) becomes a run of the full runner beside it, with the same
// arguments, in the same process. The titles are drawn here, as the frames draw them.
class FrameExportInFullRunner final : public ImageRendererExportService {
public:
    explicit FrameExportInFullRunner(int argc, char **argv);

    QCoro::Task<ExportResult> exportToVideoViaImageRenderer(SingleExport request) override;
    QCoro::Task<ImageRendererExportResult> exportInParallel(ParallelExport request) override;
    QCoro::Task<bool> mergeChunks(QList<QUrl> chunks, std::optional<QUrl> audioURL, QUrl outputURL,
                                  ImageRendererExportConfig config, QUrl ffmpegURL, bool copyAudio) override;
    VideoCompositionEngine::TitlePainter titlePainter() const override;

    // The full runner's file, beside this program's.
    static QString fullRunnerPath();

private:
    // Replaces this process with the full runner; returns only when that fails, with why.
    QString runInFullRunner() const;

    int m_argc;
    char **m_argv;
};

} // namespace quorvel
