#include "Quorvel/editor/cli/export-runner/ExportRunnerProgram.h"

#include "Quorvel/editor/cli/export-runner/ExportRunEnding.h"
#include "Quorvel/editor/rendering/frame-export/FrameRenderedExportService.h"
#include "Quorvel/editor/services/export/ExportRunner.h"
#include "shared/process/LoggingService.h"

#include <QGuiApplication>

#include <QCoroTask>

namespace quorvel {

int runExportRunnerProgram(int argc, char **argv)
{
    endRunOnSignals();
    endWorkerWithParent();
    // Frames and text steps are painted with QPainter and measure their fonts, which needs a GUI
    // application; without a display it draws on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    sweepStaleExportFolders();
    FrameRenderedExportService frames;
    const int status = QCoro::waitFor(export_to_video_impl(QCoreApplication::arguments(), frames));
    awaitSignalEnding();
    LoggingService::drain();
    return status;
}

} // namespace quorvel
