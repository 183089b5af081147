#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/process/TerminalProcessResult.h"
#include "shared/process/TerminalService.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel {

// Everything of an ffmpeg, ffprobe or ImageMagick run besides its arguments.
struct MediaToolRunOptions {
    // Laid over the calling process's environment; the one place for secrets.
    QMap<QString, QString> environment;
    std::optional<QString> workingDirectory;
    // Delivered on standard input followed by end of file; absent: end of file at once.
    std::optional<QString> input;
    // Seconds; absent waits without limit.
    std::optional<double> timeout;
    // Ends the running child's tree and makes the run throw CancelledError (see TerminalRunOptions).
    std::optional<CancellationToken> cancellation;
    // Standard output and standard error kept at most (see TerminalRunOptions).
    std::optional<qint64> outputLimitBytes;
    // Where standard output and standard error are written as they come (see TerminalRunOptions).
    int standardOutputSink = -1;
    int standardErrorSink = -1;
    // The kernel sandbox the tool runs in (see TerminalRunOptions).
    std::shared_ptr<const Sandbox> sandbox;
    // The tool to run where a caller names its own (tried as it is); absent: the one the service
    // looks up.
    std::optional<QUrl> executable;

    // The runner's options for one run: arguments and values unchanged, and a blocking call on
    // the main thread keeps the event loop turning.
    TerminalRunOptions terminalOptions(const QStringList &arguments) const;
};

using MonotonicTime = std::chrono::steady_clock::time_point;

double secondsSince(MonotonicTime start);

// Takes a permit of TerminalService::asyncExecutionLimiter(), checks the token, runs `operation`
// on a thread of its own and gives the permit back, whatever the outcome. `onSlotAcquired`, when
// given, first hears how long the caller has waited since `waitStartedAt` (its own permit
// included). Shared by the ffmpeg and ffprobe runs, which hold their own permit around it.
QCoro::Task<TerminalProcessResult> runOnSharedProcessSlot(QString label, MonotonicTime waitStartedAt,
                                                          std::function<void(double)> onSlotAcquired,
                                                          std::function<TerminalProcessResult()> operation,
                                                          CancellationToken cancellation = CancellationToken());

// Debug narration of one media-tool run: "<prefix><text>" info lines under `category`, written
// only while the "export" debug category is on, and never in the extension or the background
// agent. The switch is read once per object; while it is off no line is built.
class MediaToolTrace {
public:
    MediaToolTrace(QString prefix, QString category);

    bool enabled() const { return m_enabled; }
    void operator()(const QString &text) const;
    template <class Build>
    void lazy(Build build) const
    {
        if (m_enabled)
            (*this)(build());
    }

private:
    QString m_prefix;
    QString m_category;
    bool m_enabled;
};

// The file URL of the first candidate that is an executable file.
std::optional<QUrl> firstExecutableURL(const QStringList &candidatePaths);

// An info line of an executable lookup; the extension and the background agent write none.
void logLookupLine(const QString &category, const QString &line);

// The first token of a command text names the tool itself when, lower-cased, it ends with
// `toolName` ("ffmpeg", "/opt/bin/FFmpeg"): such a token is dropped and true returned.
bool dropLeadingToolToken(QStringList &tokens, const QString &toolName);

// The default description of any error, for traces (the media tools' own texts where they have one).
QString mediaToolErrorText(const std::exception &error);
QString dynamicTypeName(const std::exception &error);

} // namespace quorvel
