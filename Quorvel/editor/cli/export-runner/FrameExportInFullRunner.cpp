/*
 * Hands frame-rendered exports over to another program. Each export call goes through one helper
 * that writes out the log and replaces the process image, so code after the helper's call runs
 * only when the replacement has failed. What remains then is to report the reason, in the result
 * or in the log. Titles are the exception: their painter works in this process.
 */
#include "Quorvel/editor/cli/export-runner/FrameExportInFullRunner.h"

#include "Quorvel/editor/rendering/frame-export/ExportPlaybackView.h"
#include "Quorvel/editor/services/export/ExportLogging.h"
#include "shared/process/LoggingService.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorvel {

FrameExportInFullRunner::FrameExportInFullRunner(int argc, char **argv) : m_argc(argc), m_argv(argv) {}

QString FrameExportInFullRunner::fullRunnerPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/export_to_video_frames");
}

QString FrameExportInFullRunner::runInFullRunner() const
{
    const QByteArray path = QFile::encodeName(fullRunnerPath());
    // The command line stays the caller's, with the name it started first.
    std::vector<char *> arguments(m_argv, m_argv + m_argc);
    // execv finds the end of the arguments by a null pointer, so three arguments make an array of
    // four entries.
    arguments.push_back(nullptr);
    // What was logged so far is written before the process is replaced.
    LoggingService::drain();
    ::execv(path.constData(), arguments.data());
    // Reached only when execv has failed, since a successful call never returns. Both values go in
    // with one arg call, so a "%2" within the path stays as it is.
    return QStringLiteral("The frame-rendered export could not be started (%1): %2")
        .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
}

QCoro::Task<ExportResult> FrameExportInFullRunner::exportToVideoViaImageRenderer(SingleExport request)
{
    const QString failure = runInFullRunner();
    // The reason goes to the log here; the result carries only the output path.
    ExportLog::info(QStringLiteral("[Export] ") + failure);
    ExportResult result;
    result.outputPath = request.outputURL;
    co_return result;
}

QCoro::Task<ImageRendererExportResult> FrameExportInFullRunner::exportInParallel(ParallelExport request)
{
    ImageRendererExportResult result;
    result.outputPath = request.outputURL;
    // Here the reason travels in the result, for the caller to report.
    result.errorMessage = runInFullRunner();
    co_return result;
}

QCoro::Task<bool> FrameExportInFullRunner::mergeChunks(QList<QUrl>, std::optional<QUrl>, QUrl, ImageRendererExportConfig, QUrl, bool)
{
    ExportLog::info(QStringLiteral("[Export] ") + runInFullRunner());
    co_return false;
}

VideoCompositionEngine::TitlePainter FrameExportInFullRunner::titlePainter() const
{
    return &ExportPlaybackView::titleAlone;
}

} // namespace quorvel
