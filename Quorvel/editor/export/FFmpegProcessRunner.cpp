/*
 * Runs one program to its end with no standard input and returns its exit status and both output
 * streams as text, plus the raw error bytes. The call blocks its thread until the child has
 * finished.
 */
#include "Quorvel/editor/export/FFmpegProcessRunner.h"

#include "platform/process/ChildProcess.h"

#include <QStringDecoder>

namespace quorvel {

namespace {

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInvalidToNull);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

FFmpegProcessResult runFFmpegProcess(const QString &executable, const QStringList &arguments, const QString &currentDirectory)
{
    SpawnOptions options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = currentDirectory;
    options.standardInput = StdioMode::null;
    const auto child = ChildProcess::spawn(options);
    // The deadline is 365 days off, so a long run is in effect not timed out.
    const ChildProcess::Output output = child->communicate({}, ChildProcess::Clock::now() + std::chrono::hours(24 * 365));
    const ExitStatus exit = child->waitForExit();
    FFmpegProcessResult result;
    // An end other than a normal exit is moved above 128, as shells do: code 9 becomes 137.
    result.status = exit.isExit() ? exit.code : 128 + exit.code;
    // Invalid UTF-8 empties standard output, while standard error falls back to Latin-1, which can
    // decode any byte, so diagnostics are kept.
    result.standardOutput = strictUtf8(output.standardOutput).value_or(QString());
    result.standardError = strictUtf8(output.standardError).value_or(QString::fromLatin1(output.standardError));
    result.standardErrorData = output.standardError;
    return result;
}

} // namespace quorvel
