#include "Quorvel/editor/cli/export-runner/ExportRunnerProgram.h"

#include "Quorvel/editor/cli/export-runner/ExportRunEnding.h"
#include "Quorvel/editor/services/export/ExportRunner.h"
#include "Quorvel/editor/services/export/ImageRendererExportService.h"
#include "platform/foundation/UsageRequest.h"
#include "shared/process/LoggingService.h"

#include <QGuiApplication>
#include <QUuid>

#include <QCoroTask>

#include <cstdlib>
#include <thread>

namespace quorvel {

namespace {

// Draws a small title on a thread of its own while the run reads its draft and probes its media:
// the font database, the font's file and its shaping are read once per process, and the run's
// first titles would otherwise wait for them.
std::thread readTitleFonts(const ImageRendererExportService &frames)
{
    return std::thread([painter = frames.titlePainter()] {
        SegmentModel title;
        title.id = QUuid::createUuid();
        title.type = AssetModelType::text;
        title.text = QStringLiteral("Ag");
        title.duration = 1;
        painter(SegmentModel::make(title), QSize(64, 64));
    });
}

// Qt's own words (a missing runtime folder, a font it cannot find) are lines of the log as well:
// the run's standard error is a failed export's FFmpeg output and nothing else.
void logQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    static const QString category = QStringLiteral("Qt");
    switch (type) {
    case QtDebugMsg: return;
    case QtInfoMsg: LoggingService::write(LoggingService::LogLevel::info, category, message); return;
    case QtWarningMsg: LoggingService::warn(category, message); return;
    case QtCriticalMsg: LoggingService::error(category, message); return;
    case QtFatalMsg:
        LoggingService::error(category, message);
        LoggingService::drain();
        std::abort();
    }
}

} // namespace

int runExportRunnerProgram(int argc, char **argv, const std::function<std::unique_ptr<ImageRendererExportService>()> &makeFrames)
{
    // A request for the usage is answered on the terminal, before the run's log and folders exist.
    if (UsageRequest::asksOnlyForUsage(argc, argv))
        return UsageRequest::printUsage(exportRunnerUsageLines().join(u'\n'));
    // The run's messages, its own and those of the services it drives, go to the application log;
    // standard error is left to a failed export's FFmpeg output, which callers read there.
    LoggingService::installAsLogSink();
    qInstallMessageHandler(logQtMessage);
    endRunOnSignals();
    endWorkerWithParent();
    // Frames and text steps are painted with QPainter and measure their fonts, which needs a GUI
    // application; without a display it draws on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const std::unique_ptr<ImageRendererExportService> frames = makeFrames();
    std::thread fonts = readTitleFonts(*frames);
    // What runs that are gone left behind is removed beside this run's work, which shares
    // nothing with it: their folders and journals name processes that have ended.
    std::thread sweep(sweepStaleExportFolders);
    const int status = QCoro::waitFor(export_to_video_impl(QCoreApplication::arguments(), *frames));
    sweep.join();
    fonts.join();
    awaitSignalEnding();
    LoggingService::drain();
    return status;
}

} // namespace quorvel
