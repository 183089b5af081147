// The voice endpoints: the voices a speech tool may use, and voice cleaning by the backend.

#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "Quorvel/editor/services/backend/BackendAPILog.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/NetworkSupport.h"

#include <QNetworkRequest>

namespace quorvel {

using nlohmann::json;

namespace {

// Does the exchange for fetchVoiceOptions and lets transfer and decoding errors out unconverted,
// since that method translates them in one place. The service is held by reference across the
// await, so it must outlive this task.
QCoro::Task<VoiceOptionsResponse> requestVoiceOptions(BackendAPIService &service)
{
    const QUrl url = appendingPathComponent(service.serverBaseURL(), QStringLiteral("audio/voice-clones"));
    const QNetworkRequest request = service.makeRequest(url, BackendAPIService::Body::none);
    // The log tells whether a token is attached, never the token itself.
    const bool hasToken = request.hasRawHeader("Authorization");
    BackendAPILog::info(QStringLiteral("[BackendAPIService.fetchVoiceOptions] GET %1 (hasToken: %2)")
                            .arg(url.toString(), hasToken ? QStringLiteral("true") : QStringLiteral("false")));
    const BackendAPIService::HTTPResult result = co_await service.perform(request, "GET");
    BackendAPILog::info(QStringLiteral("[BackendAPIService.fetchVoiceOptions] Response status: %1").arg(result.statusCode));
    if (!BackendAPIService::isSuccess(result.statusCode)) {
        const QString text = BackendAPIService::bodyText(result.body);
        BackendAPILog::error(QStringLiteral("fetchVoiceOptions HTTP error: ") + text);
        throw APIError::httpError(result.statusCode, text);
    }
    co_return coding::decodeValue<VoiceOptionsResponse>(
        BackendHTTP::readReply(result.body));
}

// Needs an object. A missing key, null or a number gives nullopt, but an empty string counts as
// present and is returned as "".
std::optional<QString> stringAt(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Turns a successful reply of the cleaning endpoint into a VoiceCleanResult. "edit_id" and
// "status" must be strings; "download_url" and "result" may be missing.
VoiceCleanResult cleanResult(const BackendAPIService::HTTPResult &result)
{
    json reply;
    try {
        reply = BackendHTTP::readReply(result.body);
    } catch (const coding::DecodingError &error) {
        // A body that is not JSON at all is the transfer's failure, as the platform's reader sees it.
        throw APIError::networkError(error.description());
    }
    // An array or a bare value is replaced by an empty object, so the lookups below work on it and
    // it ends in the same malformed-response error as an object without the keys.
    if (!reply.is_object())
        reply = json::object();
    const std::optional<QString> editId = stringAt(reply, "edit_id");
    const std::optional<QString> status = stringAt(reply, "status");
    if (!editId || !status)
        throw APIError::httpError(result.statusCode, QStringLiteral("Malformed Cleanvoice response"));
    VoiceCleanResult clean{*editId, *status, stringAt(reply, "download_url"), std::nullopt};
    // A "result" that is null or not an object is ignored and the field stays empty; only an
    // object that fails to decode is an error.
    if (const auto it = reply.find("result"); it != reply.end() && it->is_object()) {
        coding::CodingContext context;
        try {
            clean.result = DynamicJSON::decodeObject(*it, context);
        } catch (const coding::DecodingError &error) {
            // A serialization error here, unlike the network error above: the body was valid JSON
            // and only this part could not be decoded.
            throw APIError::serializationError(error.description());
        }
    }
    return clean;
}

} // namespace

QCoro::Task<VoiceOptionsResponse> BackendAPIService::fetchVoiceOptions()
{
    // The helper is awaited inside the try because its exceptions surface at the await. Handing
    // its task back without awaiting it would bypass these handlers.
    try {
        co_return co_await requestVoiceOptions(*this);
    } catch (const APIError &error) {
        BackendAPILog::error(QStringLiteral("fetchVoiceOptions APIError: ") + error.description());
        throw;
    } catch (const coding::DecodingError &error) {
        BackendAPILog::error(QStringLiteral("fetchVoiceOptions DecodingError: ") + error.description());
        throw APIError::serializationError(error.description());
    } catch (const NetworkTransferError &error) {
        // The numeric code is kept only in this log line; the APIError thrown below carries the
        // description alone.
        BackendAPILog::error(QStringLiteral("fetchVoiceOptions URLError code: %1, description: ").arg(error.code())
                             + error.description());
        throw APIError::networkError(error.description());
    }
}

// Checks and builds the request locally, posts it, and leaves the reading of the reply to
// cleanResult. The optional settings are sent only when given.
QCoro::Task<VoiceCleanResult> BackendAPIService::cleanVoice(QString fileURL, bool isVideo,
                                                            std::optional<DynamicJSONObject> config, bool waitForResult,
                                                            std::optional<double> pollIntervalSeconds,
                                                            std::optional<double> timeoutSeconds)
{
    // The trimmed address is both tested and sent. A blank one fails with status 400 before any
    // request is made, so that status does not always come from the backend.
    const QString trimmedURL = Text::trimmingWhitespaceAndNewlines(fileURL);
    if (trimmedURL.isEmpty())
        throw APIError::httpError(400, QStringLiteral("file_url is required"));
    const QUrl url = appendingPathComponent(m_serverBaseURL, QStringLiteral("/audio/voice-clean"));
    json body = {{"file_url", trimmedURL.toStdString()}, {"wait_for_result", waitForResult}};
    if (isVideo)
        body["video"] = true;
    if (pollIntervalSeconds)
        body["poll_interval_seconds"] = *pollIntervalSeconds;
    // This limit travels in the body only. The perform call below gets no timeout argument, so a
    // larger value here does not lengthen the wait of the HTTP exchange.
    if (timeoutSeconds)
        body["timeout_seconds"] = *timeoutSeconds;
    // An empty configuration is treated like none, and the key is left out.
    if (config && !config->empty())
        body["config"] = DynamicJSON::encodeObject(*config);
    QByteArray bytes;
    // Any failure to write the JSON becomes one fixed message, and the cause is not passed on.
    try {
        bytes = coding::writeJson(body, coding::JsonStyle::wire);
    } catch (const std::exception &) {
        throw APIError::serializationError(QStringLiteral("Invalid Cleanvoice payload"));
    }
    HTTPResult result;
    // Only transfer errors are converted; an APIError from perform passes through unchanged.
    try {
        result = co_await perform(makeRequest(url, Body::json), "POST", bytes);
    } catch (const NetworkTransferError &error) {
        throw APIError::networkError(error.description());
    }
    BackendAPILog::networkDebug(QStringLiteral("[BackendAPIService.cleanVoice] Received HTTP %1").arg(result.statusCode));
    if (!isSuccess(result.statusCode))
        throw APIError::httpError(result.statusCode, bodyText(result.body));
    co_return cleanResult(result);
}

} // namespace quorvel
