/*
 * Refuses the three export calls with an unsupported-feature error whose text names the mode asked
 * for and the option to use instead.
 */
#include "Quorvel/editor/cli/export-runner/UnavailableFrameExport.h"

namespace quorvel {

namespace {

ExportError frameExportUnavailable(const QString &mode)
{
    return ExportError::unsupportedFeature(
        QStringLiteral("The frame-rendered export (%1) is not available in this build; export with --use-ffmpeg").arg(mode));
}

} // namespace

QCoro::Task<ExportResult> UnavailableFrameExport::exportToVideoViaImageRenderer(SingleExport)
{
    throw frameExportUnavailable(QStringLiteral("single export"));
    // Never reached, but co_return is what makes this function a coroutine: the error is kept in
    // the task and surfaces when that is awaited, not at the call.
    co_return ExportResult{};
}

QCoro::Task<ImageRendererExportResult> UnavailableFrameExport::exportInParallel(ParallelExport)
{
    throw frameExportUnavailable(QStringLiteral("--parallel"));
    co_return ImageRendererExportResult{};
}

QCoro::Task<bool> UnavailableFrameExport::mergeChunks(QList<QUrl>, std::optional<QUrl>, QUrl, ImageRendererExportConfig, QUrl,
                                                      bool)
{
    throw frameExportUnavailable(QStringLiteral("--merge"));
    co_return false;
}

} // namespace quorvel
