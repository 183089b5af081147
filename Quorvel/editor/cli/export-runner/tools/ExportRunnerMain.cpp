// export_to_video_impl: turns a draft into a video, or inspects it. Its report goes to the
// application log; a failed export's FFmpeg output goes to standard error.
#include "Quorvel/editor/cli/export-runner/UnavailableFrameExport.h"
#include "Quorvel/editor/services/export/ExportRunner.h"
#include "shared/process/LoggingService.h"

#include <QGuiApplication>

#include <QCoroTask>

int main(int argc, char **argv)
{
    // Text steps measure their fonts, which needs a GUI application; without a display it draws
    // on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    quorvel::UnavailableFrameExport frames;
    const int status = QCoro::waitFor(quorvel::export_to_video_impl(QCoreApplication::arguments(), frames));
    quorvel::LoggingService::drain();
    return status;
}
