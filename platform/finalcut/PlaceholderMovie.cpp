/*
 * Builds one ffmpeg command line from the options, runs it as a child process and blocks until it
 * ends. Picture and sound come from two generated inputs, so no source media is read. A process
 * error, a timeout and an unsuccessful exit all reach the caller as the same kind of
 * FinalCutError.
 */
#include "platform/finalcut/PlaceholderMovie.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProcessError.h"

namespace quorvel {

void PlaceholderMovie::render(const QString &path, const PlaceholderMovieOptions &options)
{
    // Both sources take this one text, so picture and sound are asked for the same length.
    const QString duration = formatFixed(options.seconds, 3);
    const QString video = QStringLiteral("%1=size=%2x%3:rate=%4:duration=%5")
                              .arg(QString::fromLatin1(options.pattern))
                              .arg(options.width)
                              .arg(options.height)
                              .arg(options.framesPerSecond)
                              .arg(duration);
    const QString audio = QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(options.toneHz).arg(duration);
    SpawnOptions spawn;
    spawn.program = options.ffmpeg;
    // The -y flag replaces a movie already at the path, and -nostdin keeps ffmpeg from reading the
    // terminal. The file: prefix stops a path with a colon in it from being taken for a protocol.
    spawn.arguments = {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                       QStringLiteral("-nostdin"), QStringLiteral("-y"),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), video,
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), audio,
                       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                       QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-shortest"),
                       QStringLiteral("-f"), QStringLiteral("mov"), QStringLiteral("file:") + path};
    spawn.standardOutput = StdioMode::null;
    try {
        auto child = ChildProcess::spawn(spawn);
        // Five minutes bound the encoding; the exit status then gets five seconds more, and a
        // status still missing after that counts as failure.
        auto output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::minutes(5));
        const auto status = child->waitForExit(std::chrono::seconds(5));
        if (output.timedOut || !status || !status->succeeded())
            throw FinalCutError(FinalCutError::Kind::mediaFailed,
                                QStringLiteral("ffmpeg failed for %1: %2").arg(path, QString::fromUtf8(output.standardError).trimmed()));
    } catch (const ProcessError &error) {
        throw FinalCutError(FinalCutError::Kind::mediaFailed, error.description());
    }
}

} // namespace quorvel
