#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"
#include "shared/media/VideoChunkPlanner.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quorvel {

class Sandbox;

// Cuts a video proxy into chunks the describe client can send inline: a proxy of at most
// 20 MiB is one chunk (the proxy itself), a larger one is cut by stream copy into 30-second
// pieces inside the caller's work folder.
namespace VideoProxyChunkSplitter {

struct SplitResult {
    QList<VideoChunkPlanner::PlannedChunk> chunks;
    // Always the folder the caller passed; it exists only when the proxy was segmented.
    QString workDirectory;
};

inline constexpr qint64 singleChunkLimit = 20 * 1024 * 1024;
inline constexpr double segmentationTimeoutSeconds = 120;
inline constexpr double durationProbeTimeoutSeconds = 60;

class SplitError : public MediaError {
public:
    enum class Case { cannotStatSource, cannotProbeDuration, segmentListMissing, segmentListEmpty, cannotStatChunk };

    static SplitError cannotStatSource(const QString &path, const QString &detail);
    static SplitError cannotProbeDuration(const QString &path, const QString &detail);
    static SplitError segmentListMissing(const QString &path);
    static SplitError segmentListEmpty(const QString &path);
    static SplitError cannotStatChunk(const QString &path, const QString &detail);

    Case errorCase() const { return m_case; }
    const QString &path() const { return m_path; }

private:
    SplitError(Case errorCase, QString path, QString description)
        : MediaError(std::move(description)), m_case(errorCase), m_path(std::move(path))
    {
    }
    Case m_case;
    QString m_path;
};

// A split that fails after segmenting began removes its work folder before the error leaves.
// Its ffprobe and ffmpeg enter `sandbox` when given.
QCoro::Task<SplitResult> split(QString proxyPath, QString workDirectory, CancellationToken cancellation = {},
                               std::shared_ptr<const Sandbox> sandbox = {});

// Never throws; a failed removal is logged.
void removeWorkDirectory(const SplitResult &result);

QCoro::Task<double> probeDurationSeconds(QString path, CancellationToken cancellation = {},
                                        std::shared_ptr<const Sandbox> sandbox = {});

qint64 fileSizeBytes(const QString &path, const std::function<SplitError(const QString &, const QString &)> &makeError);

} // namespace VideoProxyChunkSplitter
} // namespace quorvel
