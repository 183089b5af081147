#pragma once

#include "platform/foundation/CancellationToken.h"
#include "shared/media/MediaError.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/media/VideoChunkDescriptionAggregator.h"
#include "shared/media/VideoChunkPlanner.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class Sandbox;

class FIFOPermitLimiter;

struct ClientKeyframe {
    double timestampSeconds = 0;
    QString description; // always empty here
    QByteArray imageData; // the JPEG file's bytes
    int width = 0;
    int height = 0;
};

struct ClientVideoPreprocessingResult {
    QString summary;
    QList<ClientKeyframe> keyframes;
    int chunkCount = 0;
    std::optional<QString> model; // of the lowest-indexed chunk's answer
};

class ClientVideoPreprocessingError : public MediaError {
public:
    enum class Case { keyframeBytesUnreadable, missingChunkResponse, chunkDescribeFailed };

    static ClientVideoPreprocessingError keyframeBytesUnreadable(int index, const QString &path, const QString &underlying);
    static ClientVideoPreprocessingError missingChunkResponse(int index);
    static ClientVideoPreprocessingError chunkDescribeFailed(int index, double startSeconds, double endSeconds,
                                                             const QString &underlying);

    Case errorCase() const { return m_case; }
    int index() const { return m_index; }

private:
    ClientVideoPreprocessingError(Case errorCase, int index, QString description)
        : MediaError(std::move(description)), m_case(errorCase), m_index(index)
    {
    }
    Case m_case;
    int m_index;
};

// One video's summary and keyframes, as the editor's asset preprocessing asks for them. The
// orchestrator below is the real one; a test may script its own.
class ClientVideoPreprocessing {
public:
    virtual ~ClientVideoPreprocessing() = default;
    virtual QCoro::Task<ClientVideoPreprocessingResult> preprocessVideo(QString videoPath, QString scratchDirectory,
                                                                        CancellationToken cancellation = {}) = 0;
};

// Turns one video (in practice an asset's small web proxy) into its analysis: the video is cut
// into chunks, every chunk is described by the backend with bounded concurrency and retries,
// the answers are joined in time order, and four keyframes are taken from the whole video.
// Everything it writes lives in UUID-named folders under the caller's scratch folder and is
// removed before it returns; the scratch folder itself belongs to the caller.
class ClientVideoPreprocessingOrchestrator : public ClientVideoPreprocessing {
public:
    using DescribedChunk = VideoChunkDescriptionAggregator::DescribedChunk;
    using PlannedChunk = VideoChunkPlanner::PlannedChunk;
    // Pauses between attempts; tests put in one that only records.
    using Sleeper = std::function<QCoro::Task<>(double seconds, CancellationToken cancellation)>;

    struct Configuration {
        std::shared_ptr<VideoChunkDescribing> describeClient;
        std::shared_ptr<FIFOPermitLimiter> chunkConcurrencyLimiter;
        int chunkAttemptLimit = 1;
        // Shared by several orchestrators; taken inside the chunk permit.
        std::shared_ptr<FIFOPermitLimiter> describePermitLimiter;
        // Entry k is the pause after failed attempt k + 1.
        QList<double> chunkRetryDelaysSeconds;
        Sleeper sleep; // empty: the process clock's sleep
        // The kernel sandbox its ffmpeg and ffprobe runs enter (the describe route's, for an
        // agent's file); none runs them plain.
        std::shared_ptr<const Sandbox> toolSandbox;
    };

    // The semantic preflight's set-up: 4 chunks at once, 3 attempts 1 s and 2 s apart, and one
    // process-wide limit of 16 describes across all its orchestrators.
    static Configuration semanticPreflightConfiguration(std::shared_ptr<VideoChunkDescribing> client);
    // The loopback describe route's: the same without the shared limit.
    static Configuration describeRouteConfiguration(std::shared_ptr<VideoChunkDescribing> client);
    static std::shared_ptr<FIFOPermitLimiter> sharedPreflightDescribeLimiter();

    explicit ClientVideoPreprocessingOrchestrator(Configuration configuration);

    QCoro::Task<ClientVideoPreprocessingResult> preprocess(QString proxyPath, QString scratchDirectory,
                                                           CancellationToken cancellation = {});
    QCoro::Task<ClientVideoPreprocessingResult> preprocessVideo(QString videoPath, QString scratchDirectory,
                                                                CancellationToken cancellation = {}) override
    {
        return preprocess(std::move(videoPath), std::move(scratchDirectory), std::move(cancellation));
    }

    // Describes a whole file (or the part between start and end, cut first by stream copy)
    // with the caller's prompt; no keyframes.
    QCoro::Task<QString> describeMedia(QString mediaPath, QString mediaKind, std::optional<QString> prompt,
                                       std::optional<double> startSeconds, std::optional<double> endSeconds,
                                       QString scratchDirectory, CancellationToken cancellation = {});

    QCoro::Task<ChunkDescribeResponse> describeChunkWithRetries(PlannedChunk chunk, QString mediaKind,
                                                                std::optional<QString> prompt,
                                                                CancellationToken cancellation = {});

    static QList<DescribedChunk> describedChunks(const QList<PlannedChunk> &chunks,
                                                 const QHash<int, ChunkDescribeResponse> &responses);
    // Never throws; a failure is logged.
    static void removeScratchDirectory(const QString &path);

private:
    QCoro::Task<ChunkDescribeResponse> describeChunkOnce(const PlannedChunk &chunk, const QString &mediaKind,
                                                         const std::optional<QString> &prompt,
                                                         CancellationToken cancellation);
    QCoro::Task<QHash<int, ChunkDescribeResponse>> describeAll(QList<PlannedChunk> chunks, QString mediaKind,
                                                              std::optional<QString> prompt,
                                                              CancellationToken cancellation);

    Configuration m_configuration;
};

} // namespace quorvel
