#include "Quorvel/editor/services/backend/GCSFileUploadService.h"

#include "Quorvel/editor/services/backend/AssetFingerprint.h"
#include "Quorvel/editor/services/backend/SharedUploadStartGate.h"
#include "Quorvel/editor/services/backend/UploadEvents.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/ErrorText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/FIFOPermitLimiter.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/AssetModel.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quorvel {

namespace {

using FeatureFlags::Developer::Logging::Category;

bool debugEnabled(Category category)
{
    return FeatureFlags::Developer::isDebugLoggingEnabled(category, false);
}

void debugLine(bool enabled, const QString &message)
{
    if (enabled)
        LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("GCSFileUploadService"), message);
}

QString shortKey(const QUuid &assetKey)
{
    return assetKey.toString(QUuid::WithoutBraces).toUpper().left(8);
}

QString uuidString(const QUuid &assetKey)
{
    return assetKey.toString(QUuid::WithoutBraces).toUpper();
}

// A workspace file is uploaded only as itself: never through a final symbolic link, whose target
// may lie anywhere on the machine, and never from a FIFO, socket or device, whose read need never
// end. A missing file or a folder is the resolver's to refuse, with its own error.
bool isRefusedUploadSource(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

} // namespace

// ---- Errors ----------------------------------------------------------------------------------

UploadError::UploadError(Case errorCase, QString value, QString reason)
    : m_case(errorCase), m_value(std::move(value)), m_reason(std::move(reason))
{
    m_what = description().toUtf8();
}

UploadError UploadError::unsupportedFileType(const QString &value) { return {Case::unsupportedFileType, value}; }
UploadError UploadError::heicConversionFailed(const QString &path, const QString &reason)
{
    return {Case::heicConversionFailed, path, reason};
}
UploadError UploadError::missingContentFingerprint(const QString &path) { return {Case::missingContentFingerprint, path}; }
UploadError UploadError::missingProjectContext() { return {Case::missingProjectContext, {}}; }
UploadError UploadError::missingSignedURLResponse() { return {Case::missingSignedURLResponse, {}}; }

QString UploadError::description() const
{
    switch (m_case) {
    case Case::unsupportedFileType:
        return QStringLiteral("Unsupported file type: %1. Only image/video/audio files are supported.").arg(m_value);
    case Case::heicConversionFailed:
        return QStringLiteral("Failed to convert HEIC/HEIF before upload for %1: %2").arg(m_value, m_reason);
    case Case::missingContentFingerprint: return QStringLiteral("Failed to compute content fingerprint for %1.").arg(m_value);
    case Case::missingProjectContext: return QStringLiteral("No active project available for GCS upload.");
    case Case::missingSignedURLResponse: return QStringLiteral("Failed to obtain signed URL for GCS upload.");
    }
    return {};
}

// ---- Shared uploads --------------------------------------------------------------------------

struct GCSFileUploadService::SharedUpload {
    OneShot<CloudUploadResolvedMedia> outcome;
    CancellationToken cancellation;
};

namespace {

// Everything one shared upload needs, captured when it is registered; never the service.
struct SharedUploadJob {
    std::shared_ptr<SharedUploadStartGate> gate;
    qint64 ticket = 0;
    QString uploadKey;
    AssetModel asset;
    std::shared_ptr<FIFOPermitLimiter> limiter;
    CloudUploadResolver resolver;
    QUrl serverBaseURL;
    GCSFileUploadService::AuthTokenProvider authTokenProvider;
};

CloudUploadRequest requestFor(const SharedUploadJob &job)
{
    CloudUploadRequest request;
    if (const std::optional<QUrl> web = job.asset.webRepresentationURL()) {
        request.sourceFileURL = *web;
        request.mimeType = FileExtensionClassifier::mimeType(web->toLocalFile());
        request.usedProxy = true;
    } else {
        request.sourceFileURL = job.asset.fileURL;
        request.mimeType = job.asset.mimeType ? job.asset.mimeType : FileExtensionClassifier::mimeType(job.asset.filePath());
    }
    request.uploadKey = job.uploadKey;
    request.gcsUri = job.asset.gcsUri;
    request.assetMimeType = job.asset.mimeType;
    request.containsFace = job.asset.containsFace;
    request.serverBaseURL = job.serverBaseURL;
    return request;
}

QCoro::Task<CloudUploadResolvedMedia> attemptUpload(const SharedUploadJob &job, const CancellationToken &cancellation)
{
    CloudUploadRequest request = requestFor(job);
    const QString source = request.sourceFileURL.toLocalFile();
    if (isRefusedUploadSource(source))
        throw UploadError::unsupportedFileType(source);
    co_await job.limiter->acquire(cancellation);
    PermitGuard permit(*job.limiter);
    cancellation.throwIfCancelled();
    job.gate->markStarted(job.ticket);
    request.authToken = job.authTokenProvider ? job.authTokenProvider() : std::nullopt;
    CloudUploadResolvedMedia media = co_await job.resolver(request);
    co_return media;
}

QCoro::Task<> runSharedUpload(SharedUploadJob job, std::shared_ptr<GCSFileUploadService::SharedUpload> shared)
{
    const bool debug = debugEnabled(Category::network);
    co_await job.gate->waitUntilReady(job.ticket);
    for (int attempt = 1;; ++attempt) {
        const bool lastAttempt = attempt == 2;
        std::exception_ptr failure;
        try {
            const CloudUploadResolvedMedia media = co_await attemptUpload(job, shared->cancellation);
            debugLine(debug, QStringLiteral("[GCSFileUploadService] ✅ Upload resolved for key ") + job.uploadKey);
            debugLine(debug, QStringLiteral("  - GCS URI: ") + media.gcsURI);
            debugLine(debug, QStringLiteral("  - Variant: ") + media.variantKey);
            shared->outcome.resume(media);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        job.gate->markStarted(job.ticket);
        const QString text = errorText(failure);
        LoggingService::warn(QStringLiteral("GCSUpload"),
                             QStringLiteral("Shared upload attempt %1 failed for MD5 %2: %3").arg(attempt).arg(job.uploadKey, text));
        debugLine(debug, QStringLiteral("[GCSFileUploadService] ⚠️ Shared upload attempt %1 failed for key %2").arg(attempt).arg(job.uploadKey));
        debugLine(debug, QStringLiteral("  - Error: ") + text);
        if (lastAttempt) {
            shared->outcome.fail(failure);
            co_return;
        }
        try {
            co_await sleep(std::chrono::milliseconds(GCSFileUploadService::retryDelayMs), shared->cancellation);
        } catch (...) {
            shared->outcome.fail(std::current_exception());
            co_return;
        }
        debugLine(debug, QStringLiteral("[GCSFileUploadService] 🔄 Retry attempt 1 for upload key: ") + job.uploadKey);
    }
}

// Waits for the shared outcome, reports it for this asset, then lets the service forget it.
QCoro::Task<> runConsumer(std::shared_ptr<GCSFileUploadService::SharedUpload> shared, OneShot<CloudUploadResolvedMedia> consumer,
                          AssetModel asset, std::function<void()> finished)
{
    const bool debug = debugEnabled(Category::network);
    try {
        const CloudUploadResolvedMedia media = co_await shared->outcome.wait();
        UploadEvents::post(asset.fileURL, QStringLiteral("success"), media.gcsURI);
        consumer.resume(media);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString text = errorText(failure);
        LoggingService::error(QStringLiteral("GCSUpload"),
                              QStringLiteral("Upload failed for asset %1: %2").arg(uuidString(asset.assetKey), text));
        debugLine(debug, QStringLiteral("[GCSFileUploadService] ❌ Upload failed for asset %1: %2").arg(uuidString(asset.assetKey), text));
        UploadEvents::post(asset.fileURL, QStringLiteral("failure"), std::nullopt, text);
        consumer.fail(failure);
    }
    finished();
}

} // namespace

// ---- The service -----------------------------------------------------------------------------

std::shared_ptr<GCSFileUploadService> GCSFileUploadService::create(QUrl serverBaseURL,
                                                                   std::shared_ptr<FIFOPermitLimiter> limiter,
                                                                   CloudUploadResolver resolver,
                                                                   CurrentProjectProvider currentProject,
                                                                   AuthTokenProvider authTokenProvider)
{
    return std::shared_ptr<GCSFileUploadService>(new GCSFileUploadService(
        std::move(serverBaseURL), std::move(limiter), std::move(resolver), std::move(currentProject),
        std::move(authTokenProvider)));
}

GCSFileUploadService::GCSFileUploadService(QUrl serverBaseURL, std::shared_ptr<FIFOPermitLimiter> limiter,
                                           CloudUploadResolver resolver, CurrentProjectProvider currentProject,
                                           AuthTokenProvider authTokenProvider)
    : m_serverBaseURL(std::move(serverBaseURL)),
      m_cloudUploadResolver(std::move(resolver)),
      m_currentProject(std::move(currentProject)),
      m_authTokenProvider(std::move(authTokenProvider)),
      m_sharedUploadStartGate(std::make_shared<SharedUploadStartGate>(0)),
      m_uploadPermitLimiter(std::move(limiter))
{
}

GCSFileUploadService::~GCSFileUploadService() = default;

void GCSFileUploadService::setUploadPermitLimiter(std::shared_ptr<FIFOPermitLimiter> limiter)
{
    const std::lock_guard lock(m_stateLock);
    m_uploadPermitLimiter = std::move(limiter);
}

bool GCSFileUploadService::hasCloudCopy(const AssetModel &asset)
{
    return asset.hasGCSURI();
}

QCoro::Task<QString> GCSFileUploadService::contentMD5(AssetModel asset)
{
    // An empty recorded MD5 is no fingerprint: as a key it would join unrelated files.
    if (asset.workspaceContentMD5 && !asset.workspaceContentMD5->isEmpty())
        co_return *asset.workspaceContentMD5;
    const QString path = asset.filePath();
    // The wait ends with the service; the hash, which reads only the file, ends on its own.
    auto hashing = BlockingExecutor::shared().runBlocking([path] { return AssetFingerprint::contentMD5(path); },
                                                          m_tasks.token());
    const std::optional<QString> md5 = co_await std::move(hashing);
    if (!md5)
        throw UploadError::missingContentFingerprint(path);
    co_return *md5;
}

QCoro::Task<UploadTask> GCSFileUploadService::startUploadIfNeeded(AssetModel asset)
{
    const bool debug = debugEnabled(Category::network);
    const QString fileName = QFileInfo(asset.filePath()).fileName();
    {
        std::optional<UploadTask> existing;
        bool newlyStarted = false;
        {
            const std::lock_guard lock(m_stateLock);
            if (const auto it = m_activeUploads.constFind(asset.assetKey); it != m_activeUploads.cend()) {
                existing = *it;
                newlyStarted = !m_startedUploadAssetKeys.contains(asset.assetKey);
                m_startedUploadAssetKeys.insert(asset.assetKey);
            }
        }
        if (existing) {
            if (newlyStarted)
                UploadEvents::post(asset.fileURL, QStringLiteral("uploading"));
            debugLine(debug, QStringLiteral("[GCSFileUploadService.startUploadIfNeeded] Reusing existing upload task for: ") + fileName);
            co_return *existing;
        }
    }
    const QString uploadKey = co_await contentMD5(asset);
    debugLine(debug, QStringLiteral("[GCSFileUploadService.startUploadIfNeeded] Starting NEW upload for: ") + fileName);
    debugLine(debug, QStringLiteral("  - Asset key: ") + shortKey(asset.assetKey) + QStringLiteral("..."));
    debugLine(debug, QStringLiteral("  - File URL: ") + asset.filePath());
    debugLine(debug, QStringLiteral("  - Content MD5: ") + uploadKey);
    debugLine(debug, QStringLiteral("  - Shared upload key: ") + uploadKey);
    Registration registration;
    {
        const std::lock_guard lock(m_stateLock);
        registration = registerSharedUpload(asset, uploadKey);
    }
    if (registration.newlyStarted)
        UploadEvents::post(asset.fileURL, QStringLiteral("uploading"));
    if (registration.launch)
        registration.launch();
    co_return registration.consumer;
}

GCSFileUploadService::Registration GCSFileUploadService::registerSharedUpload(const AssetModel &asset, const QString &uploadKey)
{
    if (const auto it = m_activeUploads.constFind(asset.assetKey); it != m_activeUploads.cend()) {
        const bool added = !m_startedUploadAssetKeys.contains(asset.assetKey);
        m_startedUploadAssetKeys.insert(asset.assetKey);
        return {*it, m_uploadKeyByAssetKey.value(asset.assetKey, uploadKey), added, {}};
    }
    std::function<void()> launchShared;
    std::shared_ptr<SharedUpload> shared = m_sharedUploadsByUploadKey.value(uploadKey);
    if (shared) {
        debugLine(debugEnabled(Category::network),
                  QStringLiteral("[GCSFileUploadService.startUploadIfNeeded] Reusing shared upload for key: ") + uploadKey);
    } else {
        shared = std::make_shared<SharedUpload>();
        m_sharedUploadsByUploadKey.insert(uploadKey, shared);
        SharedUploadJob job{m_sharedUploadStartGate, m_nextSharedUploadAdmissionTicket++, uploadKey, asset,
                            m_uploadPermitLimiter, m_cloudUploadResolver, m_serverBaseURL, m_authTokenProvider};
        launchShared = [job = std::move(job), shared] { runSharedUpload(job, shared); };
    }
    m_uploadKeyByAssetKey.insert(asset.assetKey, uploadKey);
    m_consumerAssetKeysByUploadKey[uploadKey].insert(asset.assetKey);
    const bool added = !m_startedUploadAssetKeys.contains(asset.assetKey);
    m_startedUploadAssetKeys.insert(asset.assetKey);
    UploadTask consumer;
    consumer.m_id = m_nextConsumerID++;
    m_activeUploads.insert(asset.assetKey, consumer);
    std::weak_ptr<GCSFileUploadService> service = weak_from_this();
    const QUuid assetKey = asset.assetKey;
    // Both tasks start once the lock is released: either may finish at once and call back in.
    auto launch = [launchShared, shared, outcome = consumer.m_outcome, asset, service, assetKey, uploadKey,
                   consumerID = consumer.m_id] {
        if (launchShared)
            launchShared();
        runConsumer(shared, outcome, asset, [service, assetKey, uploadKey, consumerID] {
            if (auto alive = service.lock())
                alive->finishUpload(assetKey, uploadKey, consumerID);
        });
    };
    return {consumer, uploadKey, added, std::move(launch)};
}

std::shared_ptr<GCSFileUploadService::SharedUpload> GCSFileUploadService::releaseConsumer(const QUuid &assetKey,
                                                                                         const QString &uploadKey)
{
    auto consumers = m_consumerAssetKeysByUploadKey.find(uploadKey);
    if (consumers != m_consumerAssetKeysByUploadKey.end()) {
        consumers->remove(assetKey);
        if (!consumers->isEmpty())
            return nullptr;
        m_consumerAssetKeysByUploadKey.erase(consumers);
    }
    return m_sharedUploadsByUploadKey.take(uploadKey);
}

void GCSFileUploadService::finishUpload(const QUuid &assetKey, const QString &uploadKey, quint64 consumerID)
{
    std::shared_ptr<SharedUpload> orphan;
    {
        const std::lock_guard lock(m_stateLock);
        // A consumer that was cancelled and then outlived a new registration of its asset leaves
        // that registration alone: releasing it would cancel the asset's new upload.
        if (const auto it = m_activeUploads.constFind(assetKey); it != m_activeUploads.cend() && it->m_id != consumerID)
            return;
        m_activeUploads.remove(assetKey);
        m_uploadKeyByAssetKey.remove(assetKey);
        m_startedUploadAssetKeys.remove(assetKey);
        orphan = releaseConsumer(assetKey, uploadKey);
    }
    if (orphan)
        orphan->cancellation.cancel();
}

void GCSFileUploadService::forgetActiveUpload(const QUuid &assetKey)
{
    const std::lock_guard lock(m_stateLock);
    m_activeUploads.remove(assetKey);
}

void GCSFileUploadService::cancelUploads(const QList<QUuid> &assetKeys)
{
    const bool debug = debugEnabled(Category::assets);
    if (debug) {
        QStringList shown;
        for (const QUuid &key : assetKeys.mid(0, 50))
            shown.append(shortKey(key));
        debugLine(true, QStringLiteral("[UserAssetUpload][GCSFileUploadService] cancelUploads requested assetKeys=%1 [%2%3]")
                            .arg(assetKeys.size())
                            .arg(shown.join(QStringLiteral(", ")), assetKeys.size() > 50 ? QStringLiteral(", ...") : QString()));
    }
    std::vector<std::shared_ptr<SharedUpload>> cancelled;
    qsizetype found = 0;
    {
        const std::lock_guard lock(m_stateLock);
        for (const QUuid &key : assetKeys) {
            // A consumer's own wait is not cut short: it reports its shared upload's outcome.
            if (m_activeUploads.remove(key) > 0)
                ++found;
            if (const auto it = m_uploadKeyByAssetKey.constFind(key); it != m_uploadKeyByAssetKey.cend()) {
                const QString uploadKey = *it;
                m_uploadKeyByAssetKey.erase(it);
                if (auto orphan = releaseConsumer(key, uploadKey))
                    cancelled.push_back(std::move(orphan));
            }
            m_startedUploadAssetKeys.remove(key);
        }
    }
    if (debug) {
        debugLine(true, QStringLiteral("[UserAssetUpload][GCSFileUploadService] cancelUploads foundTasks=%1 missingTasks=%2")
                            .arg(found)
                            .arg(assetKeys.size() - found));
    }
    for (const auto &shared : cancelled)
        shared->cancellation.cancel();
}

QCoro::Task<> GCSFileUploadService::cancelAllUploads()
{
    QList<std::shared_ptr<SharedUpload>> shared;
    qint64 nextTicket = 0;
    {
        const std::lock_guard lock(m_stateLock);
        shared = m_sharedUploadsByUploadKey.values();
        m_activeUploads.clear();
        m_sharedUploadsByUploadKey.clear();
        m_uploadKeyByAssetKey.clear();
        m_consumerAssetKeysByUploadKey.clear();
        m_startedUploadAssetKeys.clear();
        nextTicket = m_nextSharedUploadAdmissionTicket;
    }
    for (const auto &upload : shared)
        upload->cancellation.cancel();
    m_sharedUploadStartGate->reset(nextTicket);
    co_return;
}

} // namespace quorvel
