/*
 * Asks a backend to analyse one uploaded asset and turns its answer into a result struct or an
 * exception. requestBackendPreprocess drives the exchange: preprocessRequestBody writes the JSON,
 * BackendHTTP carries it, and preprocessResult judges the status before it reads the body. Those
 * two helpers touch neither the network nor shared state, so each can be exercised with plain
 * values. A bad status, an empty result list or a failed summary becomes FCPMediaError, while a
 * reply of the wrong shape becomes DecodingError.
 */
#include "final-cut-agent/media/SemanticPreprocessRequest.h"

#include "shared/local-api/BackendHTTPRequest.h"
#include "shared/local-api/FCPMediaError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/TextUtilities.h"

#include <nlohmann/json.hpp>

namespace quorvel::SemanticPreflight {

namespace {

// The reply's analyses can take minutes.
constexpr int preprocessTimeoutSeconds = 600;

// Absent for a missing key or null; a value of another type cannot be read.
template <class T>
std::optional<T> optionalValue(const nlohmann::json &object, const char *key, const coding::CodingPath &path)
{
    // The value passed in must already be a JSON object, which preprocessResult checks per entry:
    // on an array, find would just report the key as missing.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    // T is either bool or QString here, and whatever is not bool takes the string branch. No
    // conversion is tried, so "summary_success": "true" in the first entry fails as a mismatch at
    // assets, 0, summary_success.
    const bool fits = std::is_same_v<T, bool> ? found->is_boolean() : found->is_string();
    if (!fits)
        throw coding::DecodingError::typeMismatch(std::is_same_v<T, bool> ? QStringLiteral("Bool") : QStringLiteral("String"),
                                                  path + coding::CodingPath{coding::CodingKey::key(QString::fromLatin1(key))},
                                                  QStringLiteral("Expected a different type."));
    if constexpr (std::is_same_v<T, bool>)
        return found->get<bool>();
    else
        return QString::fromStdString(found->get<std::string>());
}

} // namespace

QByteArray preprocessRequestBody(const QString &assetKey, const QString &frontendFilePath, const QString &gcsURI,
                                 const QString &mimeType)
{
    // lastIndexOf gives -1 without a slash, so mid(0) keeps the whole text; "/a/b/clip.png" has
    // its last slash at 4 and yields "clip.png".
    const QString fileName = frontendFilePath.mid(frontendFilePath.lastIndexOf(u'/') + 1);
    const nlohmann::json asset = {{"assetKey", assetKey.toStdString()},
                                  {"frontend_file_path", frontendFilePath.toStdString()},
                                  {"gcs_uri", gcsURI.toStdString()},
                                  {"human_readable_file_name", fileName.toStdString()},
                                  {"skip_filename_suggestion", true},
                                  {"mime_type", mimeType.toStdString()}};
    return QByteArray::fromStdString(nlohmann::json{{"attached_assets", nlohmann::json::array({asset})}}.dump());
}

FCPSemanticPreprocessResult preprocessResult(int status, const QByteArray &body)
{
    // The status is judged before any parsing, so a 502 with an HTML page is still reported as 502
    // and not as a JSON error.
    if (status < 200 || status > 299)
        throw FCPMediaError::preflight(status, BackendHTTP::utf8Body(body).value_or(QStringLiteral("Unknown backend error")));
    // The last argument turns parse exceptions off: broken JSON yields a discarded value, which
    // fails is_object just as an array or a number would.
    const nlohmann::json root = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!root.is_object())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The given data was not valid JSON."));
    const auto assets = root.find("assets");
    if (assets == root.end())
        throw coding::DecodingError::keyNotFound(QStringLiteral("assets"), {});
    if (!assets->is_array())
        throw coding::DecodingError::typeMismatch(QStringLiteral("Array"), {coding::CodingKey::key(QStringLiteral("assets"))},
                                                  QStringLiteral("Expected to decode Array."));
    // Leaving here on an empty list also guarantees that the loop runs and that first holds a
    // value when it is dereferenced below.
    if (assets->empty())
        throw FCPMediaError::preflight(2, QStringLiteral("Backend returned no preprocessing result."));
    // Only the first result counts, but every one must decode.
    std::optional<FCPSemanticPreprocessResult> first;
    for (size_t index = 0; index < assets->size(); ++index) {
        const nlohmann::json &entry = (*assets)[index];
        const coding::CodingPath path{coding::CodingKey::key(QStringLiteral("assets")), coding::CodingKey::index(int(index))};
        if (!entry.is_object())
            throw coding::DecodingError::typeMismatch(QStringLiteral("Dictionary"), path, QStringLiteral("Expected to decode Dictionary."));
        FCPSemanticPreprocessResult result{optionalValue<QString>(entry, "assetKey", path),
                                           optionalValue<QString>(entry, "frontend_file_path", path),
                                           optionalValue<QString>(entry, "summary", path),
                                           optionalValue<bool>(entry, "summary_success", path),
                                           optionalValue<QString>(entry, "summary_error", path)};
        if (!first)
            first = std::move(result);
    }
    // This compares an optional with false: a missing or null summary_success passes, and only an
    // explicit false raises code 3.
    if (first->summarySuccess == false)
        throw FCPMediaError::preflight(3, first->summaryError.value_or(QStringLiteral("Backend semantic summary failed.")));
    return *first;
}

// The parameters are taken by value because the coroutine frame must own them across co_await; a
// reference could dangle once the caller's argument is gone.
QCoro::Task<FCPSemanticPreprocessResult> requestBackendPreprocess(QString assetKey, QString frontendFilePath, QString gcsURI,
                                                                  QString mimeType, QUrl backendBaseURL,
                                                                  std::optional<QString> accessToken,
                                                                  CancellationToken cancellation)
{
    BackendHTTP::Exchange exchange;
    exchange.request = QNetworkRequest(BackendHTTP::appendingPath(backendBaseURL, QStringLiteral("/assets/preprocess")));
    exchange.request.setRawHeader("Content-Type", "application/json");
    // A missing token and one of only whitespace both end up empty here, and then no Authorization
    // header is set.
    const QString token = Text::trimmingWhitespaceAndNewlines(accessToken.value_or(QString()));
    if (!token.isEmpty())
        exchange.request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    exchange.method = "POST";
    exchange.body = preprocessRequestBody(assetKey, frontendFilePath, gcsURI, mimeType);
    exchange.timeoutSeconds = preprocessTimeoutSeconds;
    exchange.deadlineSeconds = preprocessTimeoutSeconds; // the whole exchange, too
    const BackendHTTP::Reply reply = co_await BackendHTTP::send(std::move(exchange), cancellation);
    co_return preprocessResult(reply.status, reply.body);
}

} // namespace quorvel::SemanticPreflight
