#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/process/MediaToolError.h"
#include "shared/process/MediaToolRun.h"
#include "shared/process/TerminalProcessResult.h"
#include "shared/process/TerminalService.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace quorvel {

class FIFOPermitLimiter;

// The one way the system runs ffmpeg: finds the executable, runs it through TerminalService with
// the caller's arguments unchanged, maps the runner's failures to FFmpegServiceError, and lets
// at most 4 asynchronous runs execute at once (each also holding one of the runner's 16
// permits). Blocking runs take no permit. Beside the runs: pure builders of ffmpeg arguments.
class FFmpegService {
public:
    FFmpegService() = delete;

    static const TerminalService::ExecutableDescriptor &descriptor();
    static FIFOPermitLimiter &permitLimiter();
    static constexpr qint64 permitLimit = 4;

    // ---- Lookup ----------------------------------------------------------------------------
    // The first executable candidate, logging the search on every call (nothing is cached).
    static std::optional<QUrl> executableURL(const std::optional<QString> &customPath = std::nullopt);
    // The candidate to name in a "missing ffmpeg" message; tests no file and logs nothing.
    static QUrl missingBinaryHintURL(const std::optional<QString> &customPath = std::nullopt);
    // The override unchanged (untested) when given, else executableURL().
    static std::optional<QUrl> resolveExecutableURL(const std::optional<QUrl> &override);
    // The application's own copies only (never a custom path or FFMPEG_PATH); logs nothing.
    static std::optional<QUrl> appControlledExecutableURL();

    // ---- Runs ------------------------------------------------------------------------------
    // Arguments without the executable. The runs never rewrite arguments themselves.
    static TerminalProcessResult run(const QStringList &arguments, const MediaToolRunOptions &options = {});
    // A cancelled token makes a run that waits for a permit leave with CancelledError, holding
    // nothing; once the child has started it runs to its end (or its time-out) and its result or
    // error comes back as usual. Only options.cancellation, where a caller sets it, ends the child.
    static QCoro::Task<TerminalProcessResult> runAsync(QStringList arguments, MediaToolRunOptions options = {},
                                                       CancellationToken cancellation = CancellationToken());
    // One command text, split like a shell would; a first word naming ffmpeg is dropped.
    static TerminalProcessResult runCommandString(const QString &commandString,
                                                  const MediaToolRunOptions &options = {});
    static QCoro::Task<TerminalProcessResult> runCommandStringAsync(QString commandString,
                                                                    MediaToolRunOptions options = {},
                                                                    CancellationToken cancellation = CancellationToken());

    // ---- Hardware acceleration ---------------------------------------------------------------
    // The VideoToolbox rewrite: "-hwaccel videotoolbox" in front unless a -hwaccel is given,
    // software video encoders replaced by their VideoToolbox equivalents (dropping -preset,
    // -tune and -crf when one was), and h264_videotoolbox inserted before the output file when
    // no video codec is named. Pure.
    static QStringList applyHardwareAcceleration(const QStringList &arguments);
    static QStringList applyHardwareAccelerationToCommandString(const QString &commandString);
    static bool isHardwareAcceleratedCodec(const QString &encoder);
    static std::optional<QString> hardwareEquivalent(const QString &encoderOrCodec);
    // Whether this platform's ffmpeg has VideoToolbox. Linux has none: there callers must not
    // apply the rewrite, or ffmpeg fails on the unknown hwaccel and encoders.
    static bool isHardwareAccelerationAvailable();
    // The rewrite where the platform has VideoToolbox, the arguments unchanged elsewhere.
    static QStringList applyHardwareAccelerationWhereAvailable(const QStringList &arguments);

    // ---- Argument builders -----------------------------------------------------------------
    // "scale=...", then "fps=F" when F is below the source rate (or forced with an unknown
    // source rate), then "format=<pixelFormat>", joined by ",".
    static QString scaleFilter(int maxDimension, int maxFrameRate, bool forceFrameRate,
                               const std::optional<QString> &pixelFormat, double sourceFrameRate);
    // The output side of a proxy transcode: H.264 veryfast/crf 28, AAC 96k when audio is kept,
    // metadata dropped, a keyframe every 30 s, the output path last.
    static QStringList proxyTranscodeArguments(const QString &outputPath, const QString &videoLabel, bool includeAudio,
                                               const QString &audioMap, const std::optional<QString> &creationTime);
};

} // namespace quorvel
