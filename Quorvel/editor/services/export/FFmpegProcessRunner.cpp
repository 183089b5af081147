/*
 * Runs one program to its end and gathers its exit status and output, blocking the caller
 * meanwhile.
 */
#include "Quorvel/editor/services/export/FFmpegProcessRunner.h"

#include "Quorvel/editor/services/export/ExportCleanup.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"

namespace quorvel {

FFmpegProcessResult runFFmpegProcess(const QString &executable, const QStringList &arguments, const QString &currentDirectory)
{
    SpawnOptions options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = currentDirectory;
    // FFmpeg reads key commands from its standard input, so it must not share the parent's.
    options.standardInput = StdioMode::null;
    ExportCleanup::endWithParent(options);
    const auto child = ChildProcess::spawn(options);
    // The deadline of 8760 hours sets no practical limit on a long export.
    const ChildProcess::Output output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::hours(24 * 365));
    const ExitStatus exit = child->waitForExit();
    FFmpegProcessResult result;
    // A run ended by signal 9 gives 137.
    result.status = exit.isExit() ? exit.code : 128 + exit.code;
    result.standardOutput = Text::strictUtf8(output.standardOutput).value_or(QString());
    result.standardError = Text::strictUtf8(output.standardError).value_or(QString::fromLatin1(output.standardError));
    // The raw bytes stay available even when the text above fell back to Latin-1.
    result.standardErrorData = output.standardError;
    return result;
}

} // namespace quorvel
