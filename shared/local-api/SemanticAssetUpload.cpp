/*
 * Stores a media file under a path derived from its MD5 and returns the object's URI.
 * uploadSemanticSource runs the steps in order: contentAddressedObjectPath names the object,
 * requestSemanticSignedURL trades that name for a bucket, path and URL, and putSemanticSource
 * sends the bytes and builds the URI from that reply. The same MIME type goes into the signing
 * request and the PUT. The MD5 is taken from the caller as given; uploadSourceMD5 obtains it when
 * the uploaded file may differ from the asset.
 */
#include "shared/local-api/SemanticAssetUpload.h"

#include "shared/local-api/AssetFingerprints.h"
#include "shared/local-api/BackendHTTPRequest.h"
#include "shared/local-api/FCPMediaError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonMemberText.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QHash>

#include <nlohmann/json.hpp>

namespace quorvel::SemanticPreflight {

namespace {

constexpr const char *objectPathPrefix = "uploads/quorvel/content-addressed/fcp-semantic-v1/";
// Seven days (7 * 86400), sent to the backend as the wanted life of the URL; the time limit of the
// exchanges themselves is requestTimeoutSeconds.
constexpr int signedURLLifetimeSeconds = 604800;
constexpr int requestTimeoutSeconds = 60;

// Only the part after the last dot counts: "Take.1.MOV" gives "mov", and a name without a dot
// gives an empty string.
QString lowerExtension(const QString &filePath)
{
    return QFileInfo(filePath).suffix().toLower();
}

// The reply's text for a refused request, else the fallback for a body that is not UTF-8.
FCPMediaError refused(const BackendHTTP::Reply &reply, const char *fallback)
{
    return FCPMediaError::preflight(reply.status, BackendHTTP::utf8Body(reply.body).value_or(QString::fromLatin1(fallback)));
}

QString requiredText(const nlohmann::json &object, const char *key)
{
    return coding::requiredJsonText(object, key, {}, QStringLiteral("Expected to decode String."));
}

FCPSignedURLInfo decodeSignedURLInfo(const QByteArray &body)
{
    // With exceptions off, malformed JSON yields a discarded value, which is not an object, so it
    // fails the same check as a valid array or number.
    const nlohmann::json object = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!object.is_object())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    return {requiredText(object, "bucket"), requiredText(object, "object_path"), requiredText(object, "signed_url")};
}

} // namespace

// A listed extension wins over the kind: "a.wav" of kind "video" is audio/wav. The kind decides
// only for unlisted extensions, so "a.mkv" of kind "video" becomes video/quicktime.
QString semanticMimeType(const QString &filePath, const QString &kind)
{
    static const QHash<QString, QString> byExtension{
        {"mov", "video/quicktime"}, {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},      {"m4a", "audio/mp4"}, {"wav", "audio/wav"}, {"aiff", "audio/aiff"},
        {"aif", "audio/aiff"},      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
    };
    if (const auto found = byExtension.constFind(lowerExtension(filePath)); found != byExtension.constEnd())
        return *found;
    if (kind == u"video")
        return QStringLiteral("video/quicktime");
    if (kind == u"audio")
        return QStringLiteral("audio/mpeg");
    if (kind == u"image" || kind == u"sticker")
        return QStringLiteral("image/png");
    return QStringLiteral("application/octet-stream");
}

// Not the full inverse of semanticMimeType: audio/mp4, audio/aiff and image/gif have no entry here
// and give "bin".
QString fileExtensionForMimeType(const QString &mimeType)
{
    static const QHash<QString, QString> extensions{
        {"video/mp4", "mp4"}, {"video/webm", "webm"}, {"video/quicktime", "mov"}, {"audio/mpeg", "mp3"},
        {"audio/wav", "wav"}, {"image/jpeg", "jpg"},  {"image/png", "png"},
    };
    return extensions.value(mimeType, QStringLiteral("bin"));
}

QString contentAddressedObjectPath(const QString &filePath, const QString &sourceMD5, const QString &mimeType)
{
    QString extension = lowerExtension(filePath);
    if (extension.isEmpty())
        extension = fileExtensionForMimeType(mimeType);
    // For "Clip.MOV" with an MD5 starting "ab12", the path goes on with "ab/ab12", the rest of the
    // MD5 and ".mov". Equal bytes under another extension get another path.
    return QString::fromLatin1(objectPathPrefix) + sourceMD5.left(2) + u'/' + sourceMD5 + u'.' + extension;
}

// The parameters are values, not references, because the coroutine can suspend and the caller's
// temporaries may be gone when it resumes.
QCoro::Task<QString> uploadSourceMD5(QString uploadSourcePath, QString assetFilePath, QString assetMD5,
                                     CancellationToken cancellation)
{
    // The known MD5 is reused only when both paths standardize to the same text; otherwise the
    // upload source is hashed afresh.
    if (Paths::standardized(uploadSourcePath) == Paths::standardized(assetFilePath))
        co_return assetMD5;
    co_return co_await AssetFingerprints::computeContentMD5Async(uploadSourcePath, cancellation);
}

QCoro::Task<QString> uploadSemanticSource(QString filePath, QString sourceMD5, QString mimeType, QUrl backendBaseURL,
                                          std::optional<QString> accessToken, CancellationToken cancellation, QString readFrom)
{
    // The object's extension comes from filePath even when the bytes are read from readFrom.
    const QString objectPath = contentAddressedObjectPath(filePath, sourceMD5, mimeType);
    const FCPSignedURLInfo info =
        co_await requestSemanticSignedURL(backendBaseURL, objectPath, mimeType, accessToken, cancellation);
    co_return co_await putSemanticSource(filePath, info, mimeType, cancellation, readFrom);
}

QCoro::Task<FCPSignedURLInfo> requestSemanticSignedURL(QUrl backendBaseURL, QString objectPath, QString mimeType,
                                                       std::optional<QString> accessToken, CancellationToken cancellation)
{
    // An absent token and one of nothing but whitespace both count as missing. Trimming also keeps
    // a trailing newline out of the Authorization header.
    const QString token = Text::trimmingWhitespaceAndNewlines(accessToken.value_or(QString()));
    if (token.isEmpty())
        throw FCPMediaError::preflight(4, QStringLiteral("Missing auth token for semantic asset upload."));
    BackendHTTP::Exchange exchange;
    exchange.request = QNetworkRequest(BackendHTTP::appendingPath(backendBaseURL, QStringLiteral("/gcs/signed-url")));
    exchange.request.setRawHeader("Content-Type", "application/json");
    exchange.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    exchange.method = "POST";
    exchange.body = QByteArray::fromStdString(nlohmann::json{{"method", "PUT"},
                                                             {"duration_seconds", signedURLLifetimeSeconds},
                                                             {"content_type", mimeType.toStdString()},
                                                             {"object_path", objectPath.toStdString()}}
                                                  .dump());
    exchange.timeoutSeconds = requestTimeoutSeconds;
    const BackendHTTP::Reply reply = co_await BackendHTTP::send(std::move(exchange), cancellation);
    // A redirect status that reaches this point counts as a refusal too, since only 200 to 299
    // passes.
    if (reply.status < 200 || reply.status > 299)
        throw refused(reply, "Unknown signed URL error");
    co_return decodeSignedURLInfo(reply.body);
}

QCoro::Task<QString> putSemanticSource(QString filePath, FCPSignedURLInfo info, QString mimeType,
                                       CancellationToken cancellation, QString readFrom)
{
    // The URL comes from the backend's reply, so it is checked before anything is sent. A relative
    // text such as "a/b" is a valid QUrl, hence the separate scheme and host checks.
    const QUrl url(info.signedURL, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw FCPMediaError(QString::fromLatin1(BackendHTTP::transportDomain), BackendHTTP::badURLCode,
                            QStringLiteral("unsupported URL"));
    BackendHTTP::Exchange exchange;
    exchange.request = QNetworkRequest(url);
    exchange.request.setRawHeader("Content-Type", mimeType.toUtf8());
    exchange.method = "PUT";
    exchange.bodyFilePath = readFrom.isEmpty() ? filePath : readFrom;
    exchange.timeoutSeconds = requestTimeoutSeconds;
    const BackendHTTP::Reply reply = co_await BackendHTTP::send(std::move(exchange), cancellation);
    if (reply.status < 200 || reply.status > 299)
        throw refused(reply, "Unknown GCS upload error");
    // Bucket and path are those of the signing reply, not the path that was asked for, so the URI
    // names the object the backend reported.
    co_return QStringLiteral("gs://") + info.bucket + u'/' + info.objectPath;
}

} // namespace quorvel::SemanticPreflight
