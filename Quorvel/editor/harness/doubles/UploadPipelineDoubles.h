#pragma once

#include "Quorvel/editor/harness/doubles/ScriptedWorkProbe.h"
#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingServicing.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/TaskScope.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/timeline-model/AssetModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <mutex>
#include <variant>

namespace quorvel {

// A failure a double was scripted to give; what() is its message.
class AssetUploadTestSupportError : public QuorvelError {
public:
    static AssetUploadTestSupportError syntheticFailure(QString message) { return AssetUploadTestSupportError(std::move(message)); }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit AssetUploadTestSupportError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}
    QString m_message;
    std::string m_what;
};

// The fields a test copy of an asset may replace; an absent one keeps the asset's.
struct TestAssetCopyOverrides {
    std::optional<QUrl> fileURL;
    std::optional<QString> gcsUri;
    std::optional<QString> mimeType;
    std::optional<QMap<QString, QString>> metadata;
    std::optional<quint64> fileSize;
    std::optional<double> duration;
    std::optional<bool> containsFace;
    std::optional<QString> humanReadableFileName;
    std::optional<bool> preprocessingCompleted;
    std::optional<qint64> intrinsicWidth;
    std::optional<qint64> intrinsicHeight;
    std::optional<QString> workspaceContentMD5;
    std::optional<QUrl> runtimeVideoRepresentationWebFileURL;
    std::optional<QUrl> runtimeVideoRepresentationFullResolutionFileURL;
};

// A copy of `asset` as a pipeline stage would hand it back: representations kept only while the
// file stays the same (and looked up again on disk then), the checkpoints recomputed.
AssetModel makeTestAssetCopy(const AssetModel &asset, const TestAssetCopyOverrides &overrides = {});
// The backend's answer for `asset` with `summary`, as the preprocessing route gives it.
AssetPreprocessingResult makeTestPreprocessingResult(const AssetModel &asset, const QString &summary);
// Writes `summary` as the asset's workspace summary in the project's workspace folder.
void persistTestWorkspaceSummary(const QUuid &projectID, const AssetModel &asset, const QString &summary);

// The cloud URI every upload double hands out: "gs://quorvel-tests/<KEY>.bin".
QString testCloudURI(const QUuid &assetKey);

// Upload stand-ins: each call counts itself, every asset counts its attempt (across calls),
// copies come back with the scripted cloud URI and a MIME type, and the progress handler is
// told 1.0 once. Delays wait on the double's own scope: cancelInFlight() (or destroying the
// double) ends them with CancelledError.
class ScriptedUploadService : public GCSFileUploading {
public:
    using URIForAssetKey = std::function<QString(const QUuid &)>;

    // Attempts up to the key's number fail with "Injected upload failure <attempt> for asset <KEY>".
    explicit ScriptedUploadService(QHash<QUuid, qint64> failuresBeforeSuccessByAssetKey = {},
                                   URIForAssetKey gcsUriForAssetKey = testCloudURI);
    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets, std::function<void(double)> progressHandler) override;

    qint64 callCount = 0;
    QHash<QUuid, qint64> callCountByAssetKey;
    const QHash<QUuid, qint64> failuresBeforeSuccessByAssetKey;
    const URIForAssetKey gcsUriForAssetKey;
};

// An asset of `cancelledAssetKeys` ends the whole call with CancelledError.
class SelectiveCancellationUploadService : public GCSFileUploading {
public:
    explicit SelectiveCancellationUploadService(QSet<QUuid> cancelledAssetKeys,
                                                ScriptedUploadService::URIForAssetKey gcsUriForAssetKey = testCloudURI);
    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets, std::function<void(double)> progressHandler) override;

    qint64 callCount = 0;
    QHash<QUuid, qint64> callCountByAssetKey;
    const QSet<QUuid> cancelledAssetKeys;
    const ScriptedUploadService::URIForAssetKey gcsUriForAssetKey;
};

// Every asset waits `delayNanoseconds` after its attempt is counted, one after another.
class DelayedUploadService : public GCSFileUploading {
public:
    explicit DelayedUploadService(quint64 delayNanoseconds,
                                  ScriptedUploadService::URIForAssetKey gcsUriForAssetKey = testCloudURI);
    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets, std::function<void(double)> progressHandler) override;
    void cancelInFlight() { m_tasks.cancelAll(); }

    qint64 callCount = 0;
    QHash<QUuid, qint64> callCountByAssetKey;
    const quint64 delayNanoseconds;
    const ScriptedUploadService::URIForAssetKey gcsUriForAssetKey;

private:
    TaskScope m_tasks; // last: its token ends the delays before the records go
};

// One pause per call before anything (the progress is told first), no counters; a call made
// after cancelInFlight() fails at once.
class SlowCancellableUploadService : public GCSFileUploading {
public:
    explicit SlowCancellableUploadService(quint64 sleepNanoseconds) : sleepNanoseconds(sleepNanoseconds) {}
    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets, std::function<void(double)> progressHandler) override;
    void cancelInFlight() { m_tasks.cancelAll(); }

    const quint64 sleepNanoseconds;

private:
    TaskScope m_tasks; // last
};

// Preprocessing stand-ins; the flag of the call is ignored.
class ScriptedPreprocessingService : public AssetPreprocessingServicing {
public:
    using ResultBuilder = std::function<QList<AssetPreprocessingResult>(const QList<AssetModel> &)>;
    // Every asset's result with the summary "summary-<file name>".
    static QList<AssetPreprocessingResult> defaultResults(const QList<AssetModel> &assets);

    // The first calls up to the number fail with "Injected preprocessing failure <callCount>".
    explicit ScriptedPreprocessingService(qint64 failuresBeforeSuccess = 0, ResultBuilder resultBuilder = defaultResults);
    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets, bool) override;

    qint64 callCount = 0;
    const qint64 failuresBeforeSuccess;
    const ResultBuilder resultBuilder;
};

class DelayedPreprocessingService : public AssetPreprocessingServicing {
public:
    explicit DelayedPreprocessingService(quint64 delayNanoseconds, ScriptedPreprocessingService::ResultBuilder resultBuilder =
                                                                       ScriptedPreprocessingService::defaultResults);
    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets, bool) override;
    void cancelInFlight() { m_tasks.cancelAll(); }

    qint64 callCount = 0;
    const quint64 delayNanoseconds;
    const ScriptedPreprocessingService::ResultBuilder resultBuilder;

private:
    TaskScope m_tasks; // last
};

// Measures how a pipeline runs preprocessing calls: each call is labelled "<file name>#<attempt>",
// counted while inside, and plays the next scripted outcome for its file name. Lives on the
// main thread; its waits end when it is destroyed.
class PreprocessProbe : public ScriptedWorkProbe {
public:
    explicit PreprocessProbe(std::shared_ptr<Clock> clock = Clock::shared());
    QCoro::Task<QList<AssetPreprocessingResult>> process(QList<AssetModel> assets);

private:
    QHash<QString, qint64> m_attemptsByName;
};

class ProbedPreprocessingService : public AssetPreprocessingServicing {
public:
    explicit ProbedPreprocessingService(std::shared_ptr<PreprocessProbe> probe) : probe(std::move(probe)) {}
    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets, bool) override
    {
        co_return co_await probe->process(std::move(assets));
    }
    const std::shared_ptr<PreprocessProbe> probe;
};

// Describes chunks by index only, through a handler asked with the index and its attempt;
// counts calls, attempts per index and how many run at once. Usable from any thread.
class ScriptedVideoChunkDescriber : public VideoChunkDescribing {
public:
    struct Success {
        QString result;
        std::optional<QString> model;
    };
    using Outcome = std::variant<Success, std::exception_ptr>;
    using Handler = std::function<Outcome(int index, qint64 attempt)>;

    explicit ScriptedVideoChunkDescriber(Handler handler, quint64 perCallDelayNanos = 0);
    QCoro::Task<ChunkDescribeResponse> describeChunk(QString filePath, QString mediaKind, int chunkIndex,
                                                     double startSeconds, double endSeconds,
                                                     std::optional<QString> prompt) override;

    qint64 callCount() const;
    qint64 maxInFlight() const;
    qint64 attempts(int index) const;

private:
    mutable std::mutex lock;
    qint64 _callCount = 0;
    qint64 _inFlight = 0;
    qint64 _maxInFlight = 0;
    QHash<int, qint64> _attemptsByIndex;
    const Handler handler;
    const quint64 perCallDelayNanos;
};

} // namespace quorvel
