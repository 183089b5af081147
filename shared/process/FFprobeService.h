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

// The one way the system runs ffprobe. Like FFmpegService, but the executable found by a lookup
// without a custom path is remembered (and re-tested on every later lookup), up to 16
// asynchronous runs execute at once, and the narration is shorter.
class FFprobeService {
public:
    FFprobeService() = delete;

    static const TerminalService::ExecutableDescriptor &descriptor();
    static FIFOPermitLimiter &permitLimiter();
    static constexpr qint64 permitLimit = 16;

    // Without a custom path: the remembered executable while it is still executable, silently;
    // else a logged search whose result is remembered. With one (even empty): a logged search
    // that neither reads nor fills the cache.
    static std::optional<QUrl> executableURL(const std::optional<QString> &customPath = std::nullopt);
    // The application's own copies only; no cache, no log.
    static std::optional<QUrl> appControlledExecutableURL();

    static TerminalProcessResult run(const QStringList &arguments, const MediaToolRunOptions &options = {});
    // Holds an ffprobe permit, then a permit of the runner, given back in reverse order. A
    // cancelled token makes a waiting run leave with CancelledError, holding nothing.
    static QCoro::Task<TerminalProcessResult> runAsync(QStringList arguments, MediaToolRunOptions options = {},
                                                       CancellationToken cancellation = CancellationToken());
    // A first word naming ffprobe (any path, any letter case) is dropped.
    static TerminalProcessResult runCommandString(const QString &commandString,
                                                  const MediaToolRunOptions &options = {});
    static QCoro::Task<TerminalProcessResult> runCommandStringAsync(QString commandString,
                                                                    MediaToolRunOptions options = {},
                                                                    CancellationToken cancellation = CancellationToken());

    // Forgets the remembered executable (tests only).
    static void resetCacheForTesting();
};

} // namespace quorvel
