#include "Quorvel/editor/services/backend/GCSUploader.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace quorvel {

using nlohmann::json;

template <class C>
void GCSSignedURLInfo::code(C &c)
{
    c.required("bucket", bucket);
    c.required("object_path", object_path);
    c.required("method", method);
    c.required("gs_uri", gs_uri);
    c.required("signed_url", signed_url);
    c.required("expires_at", expires_at);
    c.optional("headers_to_send", headers_to_send);
    c.optional("signer", signer);
}

} // namespace quorvel

QUORVEL_DEFINE_IN_ORDER_WRITTEN_RECORD_CODEC(quorvel::GCSSignedURLInfo)

namespace quorvel {

GCSUploadError::GCSUploadError(Case errorCase, int status, QString body)
    : m_case(errorCase), m_status(status), m_body(std::move(body))
{
    m_what = description().toUtf8();
}

GCSUploadError GCSUploadError::httpError(int status, const QString &body) { return {Case::httpError, status, body}; }
GCSUploadError GCSUploadError::missingAccessToken() { return {Case::missingAccessToken, 0, {}}; }
GCSUploadError GCSUploadError::invalidResponse() { return {Case::invalidResponse, 0, {}}; }

QString GCSUploadError::description() const
{
    switch (m_case) {
    case Case::httpError: return QStringLiteral("GCS HTTP error (%1): ").arg(m_status) + m_body;
    case Case::missingAccessToken: return QStringLiteral("Missing access token for GCS request");
    case Case::invalidResponse: return QStringLiteral("Invalid response from GCS JSON API");
    }
    return {};
}

GCSUploaderStatusError::GCSUploaderStatusError(int code, QString description)
    : m_code(code), m_description(std::move(description))
{
    m_what = m_description.toUtf8();
}

namespace GCSUploader {

QString uploadEventName()
{
    return QStringLiteral("AssetUploader.Event");
}

QCoro::Task<GCSSignedURLInfo> requestSignedURL(QUrl serverBaseURL, QString method, std::optional<QString> contentType,
                                               std::optional<QString> objectPath, std::optional<QString> bucket,
                                               std::optional<QString> authToken, QNetworkAccessManager &session)
{
    using FeatureFlags::Developer::Logging::Category;
    const bool debug = FeatureFlags::Developer::isDebugLoggingEnabled(Category::network, false);
    const auto line = [debug](const QString &message) {
        if (debug)
            LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("GCSUploader"), message);
    };
    const QString token = Text::trimmingWhitespaceAndNewlines(authToken.value_or(QString()));
    if (token.isEmpty()) {
        line(QStringLiteral("[GCSUploader.requestSignedURL] ❌ ERROR: Missing auth token; skipping signed URL request"));
        throw GCSUploadError::missingAccessToken();
    }
    const QUrl url = appendingPathComponent(serverBaseURL, QStringLiteral("/gcs/signed-url"));
    QNetworkRequest request(url);
    request.setTransferTimeout(60 * 1000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    json body = {{"method", method.toStdString()}, {"duration_seconds", signedURLDurationSeconds}};
    if (contentType)
        body["content_type"] = contentType->toStdString();
    if (objectPath && !objectPath->isEmpty())
        body["object_path"] = objectPath->toStdString();
    if (bucket && !bucket->isEmpty())
        body["bucket"] = bucket->toStdString();
    line(QStringLiteral("[GCSUploader.requestSignedURL] Making request to: ") + url.toString());
    line(QStringLiteral("  - Method: ") + method);
    line(QStringLiteral("  - Content-Type: ") + contentType.value_or(QStringLiteral("nil")));
    line(QStringLiteral("  - Has auth token: true"));
    BackendHTTP::Result result;
    try {
        result = co_await BackendHTTP::send(session, request, "POST", coding::writeJson(body, coding::JsonStyle::wire));
    } catch (const APIError &) {
        line(QStringLiteral("[GCSUploader.requestSignedURL] ❌ ERROR: Bad server response (not HTTPURLResponse)"));
        throw NetworkTransferError(int(QNetworkReply::ProtocolFailure), QStringLiteral("Bad server response"));
    }
    line(QStringLiteral("[GCSUploader.requestSignedURL] Response status: %1").arg(result.statusCode));
    if (result.statusCode < 200 || result.statusCode > 299) {
        const QString text = BackendHTTP::bodyText(result.body, QString());
        line(QStringLiteral("[GCSUploader.requestSignedURL] ❌ ERROR: HTTP %1").arg(result.statusCode));
        // Cut at a character a reader sees, never inside a flag or an accented letter.
        line(QStringLiteral("  - Response body: ") + Text::graphemePrefix(text, 500));
        throw GCSUploaderStatusError(result.statusCode, text);
    }
    line(QStringLiteral("[GCSUploader.requestSignedURL] ✅ Successfully received signed URL response"));
    co_return coding::decodeValue<GCSSignedURLInfo>(
        BackendHTTP::readReply(result.body));
}

} // namespace GCSUploader

} // namespace quorvel
