// Where FFmpegService finds ffmpeg.

#include "shared/process/FFmpegService.h"

#include "shared/process/FIFOPermitLimiter.h"

namespace quorvel {

namespace {

const QString kCategory = QStringLiteral("FFmpegService");

void lookupLine(const QString &text)
{
    logLookupLine(kCategory, QStringLiteral("[FFmpegService.executableURL] ") + text);
}

} // namespace

const TerminalService::ExecutableDescriptor &FFmpegService::descriptor()
{
    // The values are matched to the descriptor's members by position, so swapping two strings
    // would still compile. The static is built on the first call, and the managed runtime paths
    // computed then serve every later lookup.
    static const TerminalService::ExecutableDescriptor ffmpeg{
        QStringLiteral("ffmpeg"),
        QStringLiteral("FFMPEG_PATH"),
        QStringLiteral("FFmpeg"),
        TerminalService::managedRuntimeCandidatePaths(QStringLiteral("FFmpeg"), QStringLiteral("ffmpeg")),
        {},
        QStringLiteral("ffmpeg"),
    };
    return ffmpeg;
}

FIFOPermitLimiter &FFmpegService::permitLimiter()
{
    // Allocated once and never deleted, so a run that still holds a permit while static objects
    // are destroyed at exit finds the limiter alive.
    static FIFOPermitLimiter *limiter = new FIFOPermitLimiter(permitLimit);
    return *limiter;
}

std::optional<QUrl> FFmpegService::executableURL(const std::optional<QString> &customPath)
{
    lookupLine(QStringLiteral("🔍 Searching for FFmpeg binary..."));
    const TerminalService::ExecutableResolution resolution = TerminalService::resolveExecutable(descriptor(), customPath);
    const QStringList candidates = resolution.candidatePaths();
    // These lines only report which sources supplied a path. No file is tested until the loop
    // below, which goes by the order of candidatePaths().
    if (resolution.customPath)
        lookupLine(QStringLiteral("  Checking custom path: ") + *resolution.customPath);
    if (resolution.environmentPath)
        lookupLine(QStringLiteral("  Checking environment override: ") + *resolution.environmentPath);
    if (resolution.appResourcesPath)
        lookupLine(QStringLiteral("  Checking app resources override: ") + *resolution.appResourcesPath);
    if (resolution.bundlePath)
        lookupLine(QStringLiteral("  Checking bundled executable: ") + *resolution.bundlePath);
    lookupLine(QStringLiteral("  Checking %1 candidate path(s)...").arg(candidates.size()));

    // The first executable candidate wins and the rest stay untested: with the first missing and
    // the second executable, one "missing" line is logged and the second is returned.
    for (const QString &path : candidates) {
        if (TerminalService::isExecutableFile(path)) {
            lookupLine(QStringLiteral("✅ Found executable at: ") + path);
            return QUrl::fromLocalFile(path);
        }
        lookupLine(QStringLiteral("  ❌ Not executable or missing: ") + path);
    }
    lookupLine(QStringLiteral("❌ FFmpeg binary not found in any candidate location"));
    return std::nullopt;
}

QUrl FFmpegService::missingBinaryHintURL(const std::optional<QString> &customPath)
{
    const QStringList candidates = TerminalService::resolveExecutable(descriptor(), customPath).candidatePaths();
    if (!candidates.isEmpty() && !candidates.first().isEmpty())
        return QUrl::fromLocalFile(candidates.first());
    // Reached when there is no candidate or the first is empty, so the message still has a name to
    // show.
    return QUrl::fromLocalFile(QStringLiteral("ffmpeg"));
}

std::optional<QUrl> FFmpegService::resolveExecutableURL(const std::optional<QUrl> &override)
{
    // A wrong override is not noticed here; it shows up only when the runner tries to start it.
    if (override)
        return override;
    return executableURL();
}

std::optional<QUrl> FFmpegService::appControlledExecutableURL()
{
    // No custom path is passed on, and only the application's part of the candidates is searched.
    return firstExecutableURL(TerminalService::resolveExecutable(descriptor()).applicationCandidatePaths());
}

} // namespace quorvel
