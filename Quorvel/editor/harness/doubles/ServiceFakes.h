#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessingServicing.h"
#include "Quorvel/editor/services/audio/TranscriptionResult.h"
#include "Quorvel/editor/services/backend/GCSFileUploadService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/TaskScope.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <exception>
#include <functional>

namespace quorvel {

// A fixed transcript for any audio file.
class MockTranscriptionService : public TranscriptionServiceProtocol {
public:
    explicit MockTranscriptionService(TranscriptionResult result) : result(std::move(result)) {}
    QCoro::Task<TranscriptionResult> transcribe(QUrl, CancellationToken) override { co_return result; }

    const TranscriptionResult result;
};

// Cloud sync without lakectl or the backend: every operation records its branch (before any
// scripted error) and reports `syncCloudProjectID` with empty tool output.
class FakeCloudProjectSyncService : public CloudProjectSyncing {
public:
    QCoro::Task<CloudProjectSyncOutcome> push(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> pull(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> bootstrap(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> status(Project project, QString branch) override;
    QCoro::Task<CloudProjectSyncOutcome> restore(Project project, QString branch) override;

    QStringList syncBranches;
    QStringList pullBranches;
    QList<bool> pullForceFlags;
    QStringList bootstrapBranches;
    QStringList restoreBranches;
    QString syncCloudProjectID = QStringLiteral("cloud-project-test");
    std::exception_ptr pullError;
    std::exception_ptr bootstrapError;
    std::function<void(const Project &)> bootstrapHook;
    std::exception_ptr restoreError;
    bool statusNoChanges = false;

private:
    CloudProjectSyncOutcome outcome(const QString &branch, bool noChanges, const char *operation) const;
};

// Uploads whose every asset waits at a gate of its own (unless `passthrough`) until the suite
// releases it; the cloud URIs come from the table function. Never fails; a gate still shut
// when the service goes ends its call with CancelledError.
class GatedUploadService : public GCSFileUploading {
public:
    explicit GatedUploadService(std::function<QString(const QUuid &)> gcsUriForAssetKey, bool passthrough = false);
    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets, std::function<void(double)> progressHandler) override;
    // Lets the held asset go on; answers whether one was held.
    bool release(const QUuid &assetKey);
    bool isHeld(const QUuid &assetKey) const { return gates.contains(assetKey); }
    // Ends every held call with CancelledError, and every later one at its gate: a pipeline still
    // running a held call keeps the service alive, so its owner ends the calls before it lets go.
    void cancelInFlight() { m_tasks.cancelAll(); }

    qint64 callCount = 0;
    QHash<QUuid, qint64> callCountByAssetKey;
    QSet<QUuid> completedAssetKeys;
    QHash<QUuid, OneShot<>> gates;
    const std::function<QString(const QUuid &)> gcsUriForAssetKey;
    bool passthrough;

private:
    TaskScope m_tasks; // last: ends the held calls before the records go
};

// Preprocessing whose every call waits at a gate keyed by its call number (unless
// `passthrough`); each asset then gets the summary "Pipeline test summary".
class GatedPreprocessingService : public AssetPreprocessingServicing {
public:
    explicit GatedPreprocessingService(bool passthrough = false) : passthrough(passthrough) {}
    QCoro::Task<QList<AssetPreprocessingResult>> preprocess(QList<AssetModel> assets, bool) override;
    bool release(qint64 callNumber);
    void cancelInFlight() { m_tasks.cancelAll(); }

    qint64 callCount = 0;
    QHash<qint64, OneShot<>> gates;
    bool passthrough;

private:
    TaskScope m_tasks; // last
};

} // namespace quorvel
