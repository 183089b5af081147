/*
 * Starts an FFmpeg child and turns its end into an FFmpegProcessResult. runFFmpegProcess does both
 * in one call, while startFFmpegProcess hands the running child to the caller, who can pass it to
 * finishFFmpegProcess with the input to write. Both ways spawn through one helper, so they differ
 * only in the input mode and the report descriptor.
 */
#include "Quorvel/editor/document/draft-document/FFmpegProcessRunner.h"

#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"

#include <csignal>

namespace quorvel {

namespace {

std::unique_ptr<ChildProcess> spawnFFmpeg(const QString &executable, const QStringList &arguments, const QString &currentDirectory,
                                          StdioMode input, int reportDescriptor)
{
    SpawnOptions options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = currentDirectory;
    options.standardInput = input;
    if (reportDescriptor >= 0) {
        // Nothing reads this run's pipes, so none is left to fill and stall it.
        options.standardOutput = StdioMode::null;
        options.standardError = StdioMode::descriptor;
        options.standardErrorDescriptor = reportDescriptor;
    }
    // A run this process leaves behind (its thread ended) stops instead of encoding on alone.
    options.parentDeathSignal = SIGTERM;
    return ChildProcess::spawn(options);
}

} // namespace

FFmpegProcessResult runFFmpegProcess(const QString &executable, const QStringList &arguments, const QString &currentDirectory)
{
    // The temporary pointer lives until the whole expression ends, so the child outlasts the call
    // that drains it.
    return finishFFmpegProcess(*spawnFFmpeg(executable, arguments, currentDirectory, StdioMode::null, -1), {});
}

std::unique_ptr<ChildProcess> startFFmpegProcess(const QString &executable, const QStringList &arguments, const QString &currentDirectory,
                                                 int reportDescriptor)
{
    return spawnFFmpeg(executable, arguments, currentDirectory, StdioMode::pipe, reportDescriptor);
}

FFmpegProcessResult finishFFmpegProcess(ChildProcess &child, const QByteArray &input)
{
    // communicate takes a deadline; one 8760 hours ahead leaves a long encode the time to finish.
    const ChildProcess::Output output = child.communicate(input, ChildProcess::Clock::now() + std::chrono::hours(24 * 365));
    const ExitStatus exit = child.waitForExit();
    FFmpegProcessResult result;
    // A child ended by SIGTERM (15) gives 143, one that exits with 1 gives 1.
    result.status = exit.isExit() ? exit.code : 128 + exit.code;
    result.standardOutput = Text::strictUtf8(output.standardOutput).value_or(QString());
    // Latin-1 maps every byte to one character, so a log that is not strict UTF-8 still gives
    // text; the raw bytes are kept beside it.
    result.standardError = Text::strictUtf8(output.standardError).value_or(QString::fromLatin1(output.standardError));
    result.standardErrorData = output.standardError;
    return result;
}

} // namespace quorvel
