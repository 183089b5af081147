#include "Quorvel/editor/services/captions/VoiceCleaningService.h"

#include "Quorvel/editor/services/asset-ingest/AssetPipelineService.h"
#include "Quorvel/editor/services/backend/BackendAPIService.h"
#include "Quorvel/editor/services/backend/GCSUploader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/Paths.h"
#include "shared/config/ErrorText.h"
#include "shared/config/NetworkSupport.h"

#include <QFileInfo>
#include <QNetworkAccessManager>

namespace quorvel {

namespace {

using VoiceCleanError = VoiceCleaningService::VoiceCleanError;

// Looks at the scheme alone. A relative or empty URL has an empty scheme and so gives false.
bool isHttpScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

void report(const VoiceCleaningService::ProgressHandler &progress, const QString &text)
{
    // Calling an empty std::function throws std::bad_function_call, and the handler defaults to
    // empty, so it is tested first.
    if (progress)
        progress(text);
}

// The result's download address when it is an http(s) URL; Cleanvoice's files are fetched from
// nowhere else.
std::optional<QUrl> downloadAddress(const VoiceCleanResult &result)
{
    if (!result.downloadUrl || result.downloadUrl->isEmpty())
        return std::nullopt;
    // Strict parsing turns malformed text into an invalid URL instead of repairing it, so a
    // damaged address ends as nullopt and cleanVoice reports noDownloadURL.
    const QUrl url(*result.downloadUrl, QUrl::StrictMode);
    if (!isHttpURL(url))
        return std::nullopt;
    return url;
}

// A name that stays one component of the private folder, whatever the asset's display name holds.
QString safeComponent(QString name)
{
    // A slash would make the name point into a subfolder and a NUL would cut it short in a C path,
    // so both become underscores.
    name.replace(u'/', u'_').replace(QChar(u'\0'), u'_');
    return name;
}

} // namespace

// ---- VoiceCleanError ------------------------------------------------------------------------------

VoiceCleanError::VoiceCleanError(Case errorCase, QString payload) : m_case(errorCase), m_payload(std::move(payload))
{
    // description() reads m_case and m_payload, so this runs after both are initialised. The bytes
    // are stored because what() hands out a pointer into them that must stay valid as long as the
    // error does.
    m_what = description().toUtf8();
}

VoiceCleanError VoiceCleanError::missingRemoteURL(const QString &assetName)
{
    return VoiceCleanError(Case::missingRemoteURL, assetName);
}

VoiceCleanError VoiceCleanError::invalidURLScheme(const QString &address)
{
    return VoiceCleanError(Case::invalidURLScheme, address);
}

VoiceCleanError VoiceCleanError::failedToGetSignedURL(const QString &detail)
{
    return VoiceCleanError(Case::failedToGetSignedURL, detail);
}

VoiceCleanError VoiceCleanError::noDownloadURL()
{
    return VoiceCleanError(Case::noDownloadURL, {});
}

VoiceCleanError VoiceCleanError::importFailed()
{
    return VoiceCleanError(Case::importFailed, {});
}

QString VoiceCleanError::description() const
{
    switch (m_case) {
    case Case::missingRemoteURL:
        return QStringLiteral("Unable to find a remote URL for asset ") + m_payload + QStringLiteral(". Upload to cloud storage first.");
    case Case::invalidURLScheme: return QStringLiteral("Cleanvoice requires an http(s) URL. Received: ") + m_payload;
    case Case::failedToGetSignedURL: return QStringLiteral("Failed to get signed URL for GCS object: ") + m_payload;
    case Case::noDownloadURL: return QStringLiteral("No download URL returned from Cleanvoice");
    case Case::importFailed: return QStringLiteral("Failed to import cleaned asset");
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enum.
    return {};
}

// ---- The service ----------------------------------------------------------------------------------

VoiceCleaningService::VoiceCleaningService(std::shared_ptr<BackendAPIService> apiService, QUrl serverBaseURL,
                                           AuthTokenProvider authTokenProvider)
    : m_apiService(std::move(apiService)), m_serverBaseURL(std::move(serverBaseURL)),
      m_authTokenProvider(std::move(authTokenProvider))
{
}

QString VoiceCleaningService::cleanedFileName(const QString &displayName, const QUrl &downloadURL)
{
    // The extension is what follows the last "." of the last path component, unless that "."
    // opens the component or ends it.
    const qsizetype slash = displayName.lastIndexOf(u'/');
    const qsizetype dot = displayName.lastIndexOf(u'.');
    // With no slash, lastIndexOf gives -1, so ".wav" has its dot at 0, which is not above 0, and
    // the whole name is the stem. "take." fails the second test (4 < 4), and in "v1.2/take" the
    // dot lies before the slash.
    const bool hasExtension = dot > slash + 1 && dot < displayName.size() - 1;
    const QString stem = hasExtension ? displayName.left(dot) : displayName;
    const QString downloaded = QFileInfo(downloadURL.path()).suffix();
    // The downloaded file's own suffix wins because the cleaned audio may have another format.
    // "Mix 1/2.wav" with a download path ending in ".mp3" gives "Mix 1/2_cleaned.mp3", which
    // safeComponent makes "Mix 1_2_cleaned.mp3".
    const QString extension = downloaded.isEmpty() && hasExtension ? displayName.mid(dot + 1) : downloaded;
    return safeComponent(stem + QStringLiteral("_cleaned.") + extension);
}

QCoro::Task<QUrl> VoiceCleaningService::signedURL(QString gcsURI)
{
    if (!gcsURI.startsWith(QStringLiteral("gs://")))
        throw VoiceCleanError::invalidURLScheme(gcsURI);
    const QString rest = gcsURI.mid(5);
    const qsizetype slash = rest.indexOf(u'/');
    if (slash < 0)
        throw VoiceCleanError::failedToGetSignedURL(QStringLiteral("Invalid gs:// URI format: ") + gcsURI);
    const QString objectPath = rest.mid(slash + 1);
    // With no provider the request goes out with an empty token; a provider is asked anew on each
    // call, so no token is kept here.
    const std::optional<QString> token = m_authTokenProvider ? m_authTokenProvider() : std::nullopt;
    GCSSignedURLInfo info;
    std::optional<QString> failure;
    try {
        // The manager must outlive the request made through it, so the await finishes inside the
        // same scope.
        QNetworkAccessManager session;
        QCoro::Task<GCSSignedURLInfo> signing = GCSUploader::requestSignedURL(
            m_serverBaseURL, QStringLiteral("GET"), std::nullopt, objectPath, std::nullopt, token, session);
        info = co_await std::move(signing);
    } catch (const std::exception &error) {
        // Any std::exception from the request is reduced to its text here and rethrown below as
        // failedToGetSignedURL, so callers see one error kind for signing.
        failure = errorText(error);
    }
    if (failure)
        throw VoiceCleanError::failedToGetSignedURL(*failure);
    const QUrl url(info.signed_url, QUrl::StrictMode);
    // Text without a scheme can still parse as a valid relative URL, so isValid() alone would let
    // it through.
    if (info.signed_url.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        throw VoiceCleanError::failedToGetSignedURL(QStringLiteral("Invalid signed URL format"));
    co_return url;
}

QCoro::Task<QUrl> VoiceCleaningService::resolveRemoteURL(AssetModel asset)
{
    if (asset.gcsUri) {
        const QUrl cloud(*asset.gcsUri, QUrl::StrictMode);
        if (cloud.isValid() && isHttpScheme(cloud))
            co_return cloud;
        if (asset.gcsUri->startsWith(QStringLiteral("gs://"))) {
            QCoro::Task<QUrl> signing = signedURL(*asset.gcsUri);
            co_return co_await std::move(signing);
        }
    }
    if (isHttpScheme(asset.fileURL))
        co_return asset.fileURL;
    throw VoiceCleanError::missingRemoteURL(asset.displayFileName());
}

QCoro::Task<VoiceCleanResult> VoiceCleaningService::requestCleaning(AssetModel asset, std::optional<DynamicJSONObject> config,
                                                                    bool waitForResult,
                                                                    std::optional<double> pollIntervalSeconds,
                                                                    std::optional<double> timeoutSeconds)
{
    QCoro::Task<QUrl> resolving = resolveRemoteURL(asset);
    const QUrl remote = co_await std::move(resolving);
    // The local shared_ptr keeps the backend service alive while the coroutine is suspended,
    // whatever happens to the member.
    const std::shared_ptr<BackendAPIService> api = m_apiService;
    // FullyEncoded keeps the address in percent-encoded form; the default form of toString decodes
    // some escapes for display.
    QCoro::Task<VoiceCleanResult> cleaning = api->cleanVoice(remote.toString(QUrl::FullyEncoded), asset.type == AssetModelType::video,
                                                             std::move(config), waitForResult, pollIntervalSeconds, timeoutSeconds);
    co_return co_await std::move(cleaning);
}

QCoro::Task<> VoiceCleaningService::cleanVoice(AssetModel asset, QUuid segmentID,
                                               std::shared_ptr<VoiceCleaningProjectHost> project,
                                               QPointer<EditorStore> editorStore, ProgressHandler progress)
{
    report(progress, QStringLiteral("Verifying upload..."));
    QCoro::Task<QList<AssetModel>> waiting = project->awaitUploadedAssets({asset});
    const QList<AssetModel> uploaded = co_await std::move(waiting);
    if (uploaded.isEmpty())
        throw VoiceCleanError::missingRemoteURL(asset.displayFileName());

    report(progress, QStringLiteral("Cleaning voice..."));
    // The address comes from the asset the host returned after the upload, not from the argument.
    // Waiting is requested because the download address is needed straight away.
    QCoro::Task<VoiceCleanResult> cleaning = requestCleaning(uploaded.first(), std::nullopt, true, std::nullopt, std::nullopt);
    const VoiceCleanResult result = co_await std::move(cleaning);
    const std::optional<QUrl> download = downloadAddress(result);
    if (!download)
        throw VoiceCleanError::noDownloadURL();

    report(progress, QStringLiteral("Downloading cleaned audio..."));
    // A folder of its own per call: two cleanings of assets with one name never share a file. Only
    // a whole 2xx answer becomes the file, so an error page never becomes the clip's audio.
    const QString folder = Paths::makeTemporaryDirectory(QStringLiteral("voice-clean"));
    const QString destination = Paths::joined(folder, cleanedFileName(asset.displayFileName(), *download));
    QCoro::Task<> downloading = AssetPipelineService::downloadFile(*download, destination);
    co_await std::move(downloading);

    report(progress, QStringLiteral("Importing cleaned asset..."));
    // The import is given the local path, so the download has to be complete before this point.
    QCoro::Task<QList<AssetModel>> importing = project->importGeneratedAssets({QUrl::fromLocalFile(destination)});
    const QList<AssetModel> finalised = co_await std::move(importing);
    if (finalised.isEmpty())
        throw VoiceCleanError::importFailed();

    const AssetModel cleaned = finalised.first();
    // The QPointer is null once the store has been destroyed. The cleaned asset then stays
    // imported, no segment is changed, and the call still ends without an error.
    if (EditorStore *store = editorStore.data()) {
        // The edit captures locals by reference, so it may only run before perform returns.
        store->perform(QStringLiteral("Update Asset"), {segmentID}, {}, [&](EditorTransaction &tx) {
            store->segmentEdits().replaceSegmentAsset(cleaned.assetKey, segmentID, tx);
        });
    }
}

} // namespace quorvel
