#pragma once

#include "platform/foundation/OneShot.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/TaskScope.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

struct AssetModel;
struct Project;
class FIFOPermitLimiter;
class SharedUploadStartGate;

// The result of giving one file a cloud copy.
struct CloudUploadResolvedMedia {
    QString sourceContentMD5;
    std::optional<QString> cloudContentMD5;
    QString gcsURI;
    QString mimeType;
    QString variantKey;
    bool usedProxy = false;
    bool hasAlpha = false;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<double> fps;
    std::optional<qint64> fileSizeBytes;
};

// What the cloud upload resolver is given for one upload.
struct CloudUploadRequest {
    QUrl sourceFileURL; // the asset's file, or its cached web representation
    std::optional<QString> mimeType;
    QString uploadKey; // content MD5
    std::optional<QString> gcsUri;
    std::optional<QString> assetMimeType;
    std::optional<bool> containsFace;
    QUrl serverBaseURL;
    std::optional<QString> authToken;
    bool usedProxy = false;
};

// Turns one local file into a cloud copy; may run on any thread.
using CloudUploadResolver = std::function<QCoro::Task<CloudUploadResolvedMedia>(CloudUploadRequest)>;

class UploadError : public QuorvelError {
public:
    enum class Case { unsupportedFileType, heicConversionFailed, missingContentFingerprint, missingProjectContext,
                      missingSignedURLResponse };

    static UploadError unsupportedFileType(const QString &value);
    static UploadError heicConversionFailed(const QString &path, const QString &reason);
    static UploadError missingContentFingerprint(const QString &path);
    static UploadError missingProjectContext();
    static UploadError missingSignedURLResponse();

    Case errorCase() const { return m_case; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    UploadError(Case errorCase, QString value, QString reason = {});
    Case m_case;
    QString m_value;
    QString m_reason;
    QByteArray m_what;
};

// How the asset upload pipeline holds the upload service.
class GCSFileUploading {
public:
    virtual ~GCSFileUploading() = default;
    // The assets in the same order, each with a cloud URI: those that had one unchanged, the
    // others uploaded. Throws the first failure, in input order.
    virtual QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets,
                                                     std::function<void(double)> progressHandler) = 0;
};

// One asset's upload; its result is the shared upload's. Copies share one upload.
class UploadTask {
public:
    QCoro::Task<CloudUploadResolvedMedia> result() const { return m_outcome.wait(); }
    bool isFinished() const { return m_outcome.isSettled(); }

private:
    friend class GCSFileUploadService;
    OneShot<CloudUploadResolvedMedia> m_outcome;
    quint64 m_id = 0; // tells a registration from a later one of the same asset
};

// Gives the assets of a project cloud copies through an injected resolver: one shared upload per
// distinct content (keyed by content MD5, never by an empty key), admitted in registration order,
// each resolver call under one permit of the limiter, one retry after a second. Status changes
// are posted as "AssetUploader.Event" on the user-interface thread. Uploads belong to the service,
// not to their callers: only cancelUploads() and cancelAllUploads() stop them.
//
// Lock rules: m_stateLock guards the limiter reference and every bookkeeping field below it. It
// is held only for sections that never suspend; tasks are cancelled, events posted and the gate
// called after it is released. The service lives on the thread that made it.
class GCSFileUploadService : public GCSFileUploading, public std::enable_shared_from_this<GCSFileUploadService> {
public:
    using AuthTokenProvider = std::function<std::optional<QString>()>;
    // The project the editor has open, if any (the project view model's current project).
    using CurrentProjectProvider = std::function<std::optional<Project>()>;

    static std::shared_ptr<GCSFileUploadService> create(QUrl serverBaseURL, std::shared_ptr<FIFOPermitLimiter> limiter,
                                                        CloudUploadResolver resolver,
                                                        CurrentProjectProvider currentProject = {},
                                                        AuthTokenProvider authTokenProvider = {});
    ~GCSFileUploadService() override;

    // Registers the asset's upload (joining the shared upload of its content) and returns at once.
    QCoro::Task<UploadTask> startUploadIfNeeded(AssetModel asset);
    void cancelUploads(const QList<QUuid> &assetKeys);
    QCoro::Task<> cancelAllUploads();
    // New shared uploads use the new limiter; running ones keep theirs.
    void setUploadPermitLimiter(std::shared_ptr<FIFOPermitLimiter> limiter);

    QCoro::Task<QList<AssetModel>> awaitUris(QList<AssetModel> assets,
                                             std::function<void(double)> progressHandler) override;
    // Background uploads for the assets without a cloud copy; failures only as upload events.
    void startUploadsIfNeeded(const QList<AssetModel> &assets);
    // The same for the open project's internal and timeline assets, later, on this thread.
    void startUploadsForCurrentProject();

    // Whether an asset has a cloud copy: a cloud URI that is not blank, the rule the upload
    // pipeline's checkpoints use, so that every asset it hands over is uploaded.
    static bool hasCloudCopy(const AssetModel &asset);

    static constexpr int retryDelayMs = 1000;

public:
    struct SharedUpload; // one running upload of one content

private:
    struct Registration {
        UploadTask consumer;
        QString uploadKey;
        bool newlyStarted = false;
        std::function<void()> launch; // starts the new tasks; called without the lock
    };

    GCSFileUploadService(QUrl serverBaseURL, std::shared_ptr<FIFOPermitLimiter> limiter, CloudUploadResolver resolver,
                         CurrentProjectProvider currentProject, AuthTokenProvider authTokenProvider);

    QCoro::Task<QString> contentMD5(AssetModel asset);
    // One start of startUploadsIfNeeded: its failure becomes an upload event.
    QCoro::Task<> startInBackground(AssetModel asset);
    Registration registerSharedUpload(const AssetModel &asset, const QString &uploadKey); // lock held
    std::shared_ptr<SharedUpload> releaseConsumer(const QUuid &assetKey, const QString &uploadKey); // lock held
    void finishUpload(const QUuid &assetKey, const QString &uploadKey, quint64 consumerID);
    void forgetActiveUpload(const QUuid &assetKey);

    const QUrl m_serverBaseURL;
    const CloudUploadResolver m_cloudUploadResolver;
    const CurrentProjectProvider m_currentProject;
    const AuthTokenProvider m_authTokenProvider;
    const std::shared_ptr<SharedUploadStartGate> m_sharedUploadStartGate;

    std::mutex m_stateLock;
    std::shared_ptr<FIFOPermitLimiter> m_uploadPermitLimiter;
    QHash<QUuid, UploadTask> m_activeUploads;
    QHash<QString, std::shared_ptr<SharedUpload>> m_sharedUploadsByUploadKey;
    QHash<QUuid, QString> m_uploadKeyByAssetKey;
    QHash<QString, QSet<QUuid>> m_consumerAssetKeysByUploadKey;
    QSet<QUuid> m_startedUploadAssetKeys;
    qint64 m_nextSharedUploadAdmissionTicket = 0;
    quint64 m_nextConsumerID = 1;
    // Last: the background starts and the content hashes they wait for end with the service.
    TaskScope m_tasks{QStringLiteral("GCSFileUploadService")};
};

} // namespace quorvel
