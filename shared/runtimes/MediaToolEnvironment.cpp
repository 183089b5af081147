/*
 * Checks the application's candidate paths for each media tool and records either where it was
 * found or which variable to clear.
 */
#include "shared/runtimes/MediaToolEnvironment.h"

#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/TerminalService.h"

#include <QFileInfo>

namespace quorvel {

namespace {

// The first executable candidate wins and ends the search. Reaching the end of the loop means none
// qualified.
void addTool(MediaToolEnvironment &result, const TerminalService::ExecutableDescriptor &descriptor)
{
    const QStringList candidates = TerminalService::resolveExecutable(descriptor).applicationCandidatePaths();
    for (const QString &candidate : candidates) {
        if (!TerminalService::isExecutableFile(candidate))
            continue;
        result.environment.insert(descriptor.environmentVariable, candidate);
        // The folder, not the file, since PATH lists folders.
        result.pathEntries.append(QFileInfo(candidate).path());
        return;
    }
    result.unsetKeys.append(descriptor.environmentVariable);
    result.warnings.append(QStringLiteral("Bundled ") + descriptor.executableName
                           + QStringLiteral(" was not found; cleared any inherited ") + descriptor.environmentVariable
                           + QStringLiteral(" so the agent fails loudly instead of using a system build."));
}

} // namespace

MediaToolEnvironment mediaToolEnvironment()
{
    MediaToolEnvironment result;
    // ffmpeg goes first, so its folder precedes ffprobe's; a shared folder is listed twice.
    addTool(result, FFmpegService::descriptor());
    addTool(result, FFprobeService::descriptor());
    return result;
}

} // namespace quorvel
