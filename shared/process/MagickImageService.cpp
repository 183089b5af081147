/*
 * Finds an ImageMagick program and runs it through TerminalService, either blocking or as a
 * coroutine. The command-text forms split their text and call the input/operations/output forms,
 * which build one argument list and call the plain-argument forms, where the process is started.
 * Those look the executable up anew on each run and turn the runner's TerminalServiceError into
 * MagickImageServiceError.
 */
#include "shared/process/MagickImageService.h"

#include "shared/process/MediaToolRun.h"

namespace quorvel {

namespace {

// Never any standard input: the child's is closed at once.
TerminalRunOptions terminalOptions(const QStringList &arguments, const MagickImageService::RunOptions &options)
{
    return MediaToolRunOptions{options.environment, options.workingDirectory, std::nullopt, options.timeout}
        .terminalOptions(arguments);
}

// Looks up without a custom path, so a path that a caller gives to executableURL() has no effect
// on the runs.
QUrl requireExecutable()
{
    const std::optional<QUrl> executable = MagickImageService::executableURL();
    if (!executable)
        throw MagickImageServiceError::binaryNotFound();
    return *executable;
}

} // namespace

const TerminalService::ExecutableDescriptor &MagickImageService::descriptor()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const TerminalService::ExecutableDescriptor magick{
        QStringLiteral("magick"),
        QStringLiteral("MAGICK_PATH"),
        QStringLiteral("Tools"),
        {},
        {QStringLiteral("/opt/homebrew/bin/magick"), QStringLiteral("/usr/local/bin/magick"),
         QStringLiteral("/usr/bin/magick")},
        QStringLiteral("convert"),
    };
    return magick;
}

std::optional<QUrl> MagickImageService::executableURL(const std::optional<QString> &customPath)
{
    return firstExecutableURL(TerminalService::resolveExecutable(descriptor(), customPath).candidatePaths());
}

TerminalProcessResult MagickImageService::run(const QStringList &arguments, const RunOptions &options)
{
    // Stays outside the try block: binaryNotFound is already this service's error type and needs
    // no mapping.
    const QUrl executable = requireExecutable();
    try {
        return TerminalService::runExecutableURL(executable, terminalOptions(arguments, options));
    } catch (const TerminalServiceError &error) {
        throw MagickImageServiceError::fromTerminalError(error);
    }
}

// The parameters are taken by value because the coroutine outlives the call: its frame must own
// them across the suspension. A missing executable is reported when the task is awaited, not at
// the call.
QCoro::Task<TerminalProcessResult> MagickImageService::runAsync(QStringList arguments, RunOptions options,
                                                                CancellationToken cancellation)
{
    const QUrl executable = requireExecutable();
    std::optional<TerminalProcessResult> result;
    std::optional<MagickImageServiceError> mapped;
    try {
        QCoro::Task<TerminalProcessResult> running =
            TerminalService::runExecutableURLAsync(executable, terminalOptions(arguments, options), cancellation);
        result = co_await std::move(running);
    } catch (const TerminalServiceError &error) {
        mapped = MagickImageServiceError::fromTerminalError(error);
    }
    // Past this check the result is set: the await either filled it, filled the mapped error, or
    // left the coroutine with another exception. That makes the dereference below valid.
    if (mapped)
        throw *mapped;
    co_return std::move(*result);
}

namespace {

// File names come from projects and agents: one that begins with "-" would be read as an option.
QString asFileArgument(const QString &path)
{
    // Only the first character counts: "-a.png" becomes "./-a.png", while "/tmp/-a.png" stays as
    // it is.
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

} // namespace

QStringList MagickImageService::fileArguments(const QString &inputPath, const QStringList &operations,
                                              const QString &outputPath)
{
    // The operations pass unchanged, since their leading "-" must still mark options: "in.png",
    // {"-resize", "50%"} and "-out.png" give in.png -resize 50% ./-out.png.
    return QStringList{asFileArgument(inputPath)} + operations + QStringList{asFileArgument(outputPath)};
}

TerminalProcessResult MagickImageService::run(const QString &inputPath, const QStringList &operations,
                                              const QString &outputPath, const RunOptions &options)
{
    return run(fileArguments(inputPath, operations, outputPath), options);
}

QCoro::Task<TerminalProcessResult> MagickImageService::runAsync(QString inputPath, QStringList operations,
                                                                QString outputPath, RunOptions options,
                                                                CancellationToken cancellation)
{
    // Not a coroutine itself: the list is built during the call and moves into the task of the
    // plain-argument form.
    return runAsync(fileArguments(inputPath, operations, outputPath), std::move(options), std::move(cancellation));
}

TerminalProcessResult MagickImageService::runCommandString(const QString &inputPath, const QString &commandString,
                                                           const QString &outputPath, const RunOptions &options)
{
    // Only the operations are split; the paths travel separately, so a space in a file name cannot
    // break it in two.
    return run(inputPath, TerminalService::splitArguments(commandString), outputPath, options);
}

QCoro::Task<TerminalProcessResult> MagickImageService::runCommandStringAsync(QString inputPath, QString commandString,
                                                                             QString outputPath, RunOptions options,
                                                                             CancellationToken cancellation)
{
    return runAsync(std::move(inputPath), TerminalService::splitArguments(commandString), std::move(outputPath),
                    std::move(options), std::move(cancellation));
}

} // namespace quorvel
