/*
 * Relays a fixed set of local routes to the backend and answers through the responder. route()
 * picks a handler, the handler validates the input and describes the outgoing request as a Call,
 * and proxyBackendRequest() adds the token, sends it and answers when the reply finishes. Refusals
 * found on the way are answered at once with a JSON error, and nothing is sent after them. The
 * passthrough routes swap a local prefix for a backend one, while the others use fixed backend
 * paths. No state changes between calls; what a call needs later is held by its callbacks.
 */
#include "shared/local-api/BackendProxy.h"

#include "shared/config/FileDownload.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel {

namespace {

// Neither prefix ends in a slash, so cutting it off a path leaves a rest that starts with one and
// can be appended directly to the backend prefix.
const QString openRouterPrefix = QStringLiteral("/proxy/openrouter/v1");
const QString elevenLabsPrefix = QStringLiteral("/proxy/elevenlabs/v1");
constexpr int sharedIdleTimeoutSeconds = 60;

void sendError(const std::shared_ptr<LocalHTTPResponder> &responder, int status, const std::string &message)
{
    responder->sendJSON(status, ToolAPIJSON::compact({{"error", message}}));
}

// The value must already be known to be a JSON string; get() throws for any other type.
QString trimmedText(const nlohmann::json &value)
{
    return Text::trimmingWhitespaceAndNewlines(QString::fromStdString(value.get<std::string>()));
}

// Missing or non-numeric values give 10, and numbers are forced into 1 to 100: 500 gives 100, -5
// gives 1, 12.9 gives 12, and the string "20" gives 10.
int pageSize(const nlohmann::json &object)
{
    const auto found = object.find("page_size");
    if (found == object.end() || !found->is_number())
        return 10;
    // Signed and unsigned integers are clamped in their own 64-bit type before narrowing to int.
    // Read as signed, a huge unsigned value could turn negative and end up as 1 instead of 100.
    if (found->is_number_integer())
        return found->is_number_unsigned() ? int(std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, 100))
                                           : int(std::clamp<std::int64_t>(found->get<std::int64_t>(), 1, 100));
    // Clamping happens before the cast because converting an out-of-range double to int is
    // undefined. NaN would pass through the clamp, so it is handled separately.
    const double value = std::trunc(found->get<double>());
    return std::isnan(value) ? 10 : int(std::clamp(value, 1.0, 100.0));
}

QString contentTypeOr(const HTTPRequest &request, const QString &fallback)
{
    return request.header(QStringLiteral("content-type")).value_or(fallback);
}

// Decoding first makes "%2e%2E" count as "..", just like the plain spelling.
bool isDotSegment(const QString &piece)
{
    const QString decoded = QUrl::fromPercentEncoding(piece.toUtf8());
    return decoded == u"." || decoded == u"..";
}

// The errors of the connection itself, as opposed to those Qt derives from an HTTP status the
// backend sent (404, 500, ...), which are relayed as the backend's answer.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // Relies on the order of Qt's enum, where connection and proxy errors come before
    // ContentAccessDenied. The two protocol errors are named singly because Qt reports an HTTP 400
    // as ProtocolInvalidOperationError, which must still be relayed as an answer.
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

} // namespace

BackendProxy::BackendProxy(QUrl backendBaseURL, TokenProvider accessToken)
    : m_backendBaseURL(std::move(backendBaseURL))
    , m_accessToken(std::move(accessToken))
{
}

// On false nothing has been sent, so the caller still owes the client an answer. The passthrough
// tests include the slash after the prefix, so "/proxy/openrouter/v10/x" does not match, and
// neither does the bare prefix. The fixed routes do not forward the request's query string.
bool BackendProxy::route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const QString &method = request.method;
    const QString &path = request.path;
    if (method == u"POST" && path == u"/proxy/gcs/signed-url") {
        proxyBackendRequest({QStringLiteral("/gcs/signed-url"), method, request.body,
                             contentTypeOr(request, QStringLiteral("application/json")), QStringLiteral("application/json")},
                            responder);
    } else if (method == u"GET" && path == u"/proxy/voices") {
        proxyBackendRequest({QStringLiteral("/audio/voices"), method, std::nullopt, {}, QStringLiteral("application/json")}, responder);
    } else if (method == u"POST" && path == u"/proxy/social-videos/download") {
        handleSocialVideoDownload(request, responder);
    } else if (method == u"POST" && path == u"/proxy/voice-library/search") {
        handleVoiceLibrarySearch(request, responder);
    } else if (method == u"POST" && path == u"/proxy/voice-library/add") {
        handleVoiceLibraryAdd(request, responder);
    } else if ((method == u"GET" || method == u"POST") && path.startsWith(openRouterPrefix + u'/')) {
        handleOpenRouterProxy(request, responder);
    } else if ((method == u"GET" || method == u"POST") && path.startsWith(elevenLabsPrefix + u'/')) {
        handleElevenLabsProxy(request, responder);
    } else {
        return false;
    }
    return true;
}

// Returns an empty URL when the path is refused, which the caller turns into a 500. A path with a
// leading slash replaces any path in the base URL instead of extending it.
QUrl BackendProxy::resolvedBackendURL(const QString &path) const
{
    const QUrl reference(path, QUrl::StrictMode);
    // A reference such as "//other/x" names a host of its own and would replace the backend's when
    // resolved.
    if (!reference.isValid() || path.startsWith(QStringLiteral("//")))
        return {};
    const QUrl url = m_backendBaseURL.resolved(reference);
    // Only ever the configured backend, whatever the path holds.
    if (!url.isValid() || url.scheme() != m_backendBaseURL.scheme() || url.host() != m_backendBaseURL.host()
        || url.port() != m_backendBaseURL.port())
        return {};
    return url;
}

void BackendProxy::proxyBackendRequest(const Call &call, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    // Asked anew for each call, so a sign-in or sign-out takes effect with the next request.
    const std::optional<QString> token = m_accessToken();
    if (!token)
        return sendError(responder, 401, "Sign in to Quorvel to use this feature.");
    const QUrl url = resolvedBackendURL(call.path);
    if (url.isEmpty())
        return sendError(responder, 500, "Invalid backend URL");

    QNetworkRequest request(url);
    // A redirect would carry the token to wherever it points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // An empty body is treated like an absent one: no Content-Type is set and empty data is sent.
    const bool hasBody = call.body && !call.body->isEmpty();
    if (hasBody)
        request.setRawHeader("Content-Type", call.contentType.toUtf8());
    request.setRawHeader("Accept", call.accept.toUtf8());
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());
    // With the shared setting the call's own timeoutSeconds is ignored and the idle limit is 60
    // seconds.
    const int timeout = call.useSharedSession ? sharedIdleTimeoutSeconds : call.timeoutSeconds;
    request.setTransferTimeout(timeout * 1000);

    // Each call has its own manager, removed with its reply; an own session also has an overall limit.
    auto *session = new QNetworkAccessManager;
    QNetworkReply *reply = session->sendCustomRequest(request, call.method.toUpper().toLatin1(), hasBody ? *call.body : QByteArray());
    // The transfer timeout only limits silence, so this timer also bounds the total: a 300-second
    // call is aborted after 300,000 ms even while bytes still arrive. The reply is the timer's
    // context, so nothing fires once it is destroyed. The abort ends in the finished handler as a
    // 502.
    if (!call.useSharedSession)
        QTimer::singleShot(timeout * 1000, reply, &QNetworkReply::abort);

    // A download is staged in the private temporary folder, every write checked, and relayed
    // whatever its status; the staging file goes with the sink unless it was handed on.
    std::shared_ptr<DownloadSink> staged;
    const QString stagedPath = Paths::temporaryItemPath(QStringLiteral("openrouter"));
    if (call.asDownload) {
        try {
            staged = std::make_shared<DownloadSink>(stagedPath, 0, shownDownloadURL(url));
        } catch (const DownloadError &error) {
            // The finished handler is not connected yet, so this abort cannot produce a second
            // answer besides the error below.
            reply->abort();
            session->deleteLater();
            return sendError(responder, 502, "Could not stage proxy download: " + error.detail().toStdString());
        }
        // Writing chunks as they arrive keeps a large download out of memory. A failed write
        // aborts the reply, and the finished handler then answers with a 502.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, staged] {
            if (!staged->append(reply->readAll()))
                reply->abort();
        });
    }
    // The lambda's shared pointers keep the responder and the sink alive after
    // proxyBackendRequest() has returned.
    QObject::connect(reply, &QNetworkReply::finished, session, [reply, session, staged, stagedPath, responder] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        const QString prefix = staged ? QStringLiteral("Proxy download failed: ") : QStringLiteral("Proxy request failed: ");
        // A connection that drops or stalls after the backend's status line has still failed:
        // what arrived of the body is not the backend's answer.
        // Qt reads a 407 as a proxy asking for credentials; with its status line it is the
        // backend's answer, passed back as any other 4xx.
        const bool answeredWith407 = reply->error() == QNetworkReply::ProxyAuthenticationRequiredError && status.isValid();
        // Failures are sorted out before any body is relayed. The second condition catches errors
        // outside the transport range that came without a status line.
        if ((isTransportFailure(reply->error()) && !answeredWith407)
            || (!status.isValid() && reply->error() != QNetworkReply::NoError)) {
            sendError(responder, 502, (prefix + reply->errorString()).toStdString());
        } else if (!status.isValid()) {
            sendError(responder, 502, staged ? "Invalid backend download response" : "Invalid backend response");
        } else if (staged) {
            try {
                // Bytes that arrived since the last readyRead are still in the reply. They must be
                // appended before publishing, and publishing must precede handing the path to the
                // responder.
                staged->append(reply->readAll());
                staged->publish(DownloadOptions::Existing::keep);
                responder->sendFile(status.toInt(), stagedPath,
                                    contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType, true);
            } catch (const DownloadError &error) {
                sendError(responder, 502, "Could not stage proxy download: " + error.detail().toStdString());
            }
        } else {
            // Redirects arrive here as plain 3xx answers. Only status, body and content type are
            // passed on, so the client does not see the Location header.
            responder->send(status.toInt(), reply->readAll(), contentType.isEmpty() ? QStringLiteral("application/json") : contentType);
        }
        // This code runs inside a signal of the reply, so both objects are left for the event loop
        // to delete.
        reply->deleteLater();
        session->deleteLater();
    });
}

// The outgoing JSON is built from the trimmed url alone, so other fields of the request are
// dropped. A url of only whitespace passes the type check but is refused by the second one. The
// 300 seconds serve as both the idle and the overall limit.
void BackendProxy::handleSocialVideoDownload(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const nlohmann::json object = ToolAPIJSON::objectOrEmpty(request);
    const auto found = object.find("url");
    if (found == object.end() || !found->is_string())
        return sendError(responder, 400, "url is required and must be a string");
    const QString url = trimmedText(*found);
    if (url.isEmpty())
        return sendError(responder, 400, "url must be non-empty");
    proxyBackendRequest({QStringLiteral("/api/social-videos/download"), QStringLiteral("POST"),
                         ToolAPIJSON::compact({{"url", url.toStdString()}}), QStringLiteral("application/json"),
                         QStringLiteral("application/json"), 300, false},
                        responder);
}

// Turns a JSON body into a GET query. For {"search": " deep ", "page_size": 500} the backend path
// becomes "/audio/voice-library/search?search=deep&page_size=100". Filters that are blank or not
// strings are skipped without an error, and page_size is always sent.
void BackendProxy::handleVoiceLibrarySearch(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const nlohmann::json object = ToolAPIJSON::objectOrEmpty(request);
    QUrlQuery query;
    for (const char *key : {"search", "gender", "age", "accent", "language", "category", "use_cases"}) {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            continue;
        // QUrlQuery expects delimiters in values to be encoded already and leaves "+" alone.
        // Encoding here turns "R&B" into "R%26B", so the value cannot split into another
        // parameter.
        if (const QString value = trimmedText(*found); !value.isEmpty())
            query.addQueryItem(QString::fromLatin1(key), QString::fromUtf8(QUrl::toPercentEncoding(value)));
    }
    query.addQueryItem(QStringLiteral("page_size"), QString::number(pageSize(object)));
    proxyBackendRequest({QStringLiteral("/audio/voice-library/search?") + query.query(QUrl::FullyEncoded), QStringLiteral("GET"),
                         std::nullopt, {}, QStringLiteral("application/json")},
                        responder);
}

void BackendProxy::handleVoiceLibraryAdd(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    // Only a missing body is refused. The contents are relayed without being parsed, so judging
    // the JSON is left to the backend.
    if (!request.body)
        return sendError(responder, 400, "Invalid JSON body");
    proxyBackendRequest({QStringLiteral("/audio/voice-library/add"), QStringLiteral("POST"), request.body,
                         contentTypeOr(request, QStringLiteral("application/json")), QStringLiteral("application/json")},
                        responder);
}

// Returns the rest still percent-encoded, with its leading slash. An empty rest is a valid result
// distinct from nothing, which lets the caller report a missing path differently from a forbidden
// one.
std::optional<QString> BackendProxy::passthroughRest(const QString &path, const QString &prefix)
{
    if (!path.startsWith(prefix))
        return std::nullopt;
    const QString rest = path.mid(prefix.size());
    for (const QString &piece : rest.split(u'/'))
        if (isDotSegment(piece))
            return std::nullopt;
    // The loop above splits only on literal slashes, so encoded ones need this second check.
    // "/a%2F..%2F..%2Fx" is a single piece that is no dot segment, but decoded below "/base" it
    // resolves to "/x" and is refused.
    const QString decoded = QUrl::fromPercentEncoding(rest.toUtf8());
    if (!rest.isEmpty() && !Paths::standardized(QStringLiteral("/base") + decoded).startsWith(QStringLiteral("/base")))
        return std::nullopt;
    return rest;
}

// Sends the refusal itself, so a caller that gets nothing must return without answering again. On
// success "/proxy/openrouter/v1/models" with the query "a=1" becomes "/openrouter/v1/models?a=1".
std::optional<QString> BackendProxy::passthroughBackendPath(const HTTPRequest &request, const QString &prefix,
                                                           const QString &backendPrefix, const char *serviceName,
                                                           const std::shared_ptr<LocalHTTPResponder> &responder)
{
    const QString method = request.method.toUpper();
    if (method != u"GET" && method != u"POST") {
        sendError(responder, 405, "Method not allowed");
        return std::nullopt;
    }
    const auto rest = passthroughRest(request.path, prefix);
    if (!rest) {
        sendError(responder, 400, std::string("Invalid ") + serviceName + " proxy path");
        return std::nullopt;
    }
    if (rest->isEmpty()) {
        sendError(responder, 400, std::string(serviceName) + " API path is required");
        return std::nullopt;
    }
    QString path = backendPrefix + *rest;
    if (request.queryString && !request.queryString->isEmpty())
        path += u'?' + *request.queryString;
    return path;
}

void BackendProxy::handleOpenRouterProxy(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const auto path = passthroughBackendPath(request, openRouterPrefix, QStringLiteral("/openrouter/v1"), "OpenRouter", responder);
    if (!path)
        return;
    const QString method = request.method.toUpper();
    // Empty parts are skipped, so "/videos/abc/content" gives three pieces and is staged as a
    // file, while "/videos/abc" gives two and is relayed from memory.
    const QStringList pieces = request.path.mid(openRouterPrefix.size()).split(u'/', Qt::SkipEmptyParts);
    const bool download = pieces.size() == 3 && pieces[0] == u"videos" && pieces[2] == u"content";
    proxyBackendRequest({*path, method, method == u"POST" ? request.body : std::nullopt,
                         contentTypeOr(request, QStringLiteral("application/json")), QStringLiteral("*/*"), 600, false, download},
                        responder);
}

void BackendProxy::handleElevenLabsProxy(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) const
{
    const auto path = passthroughBackendPath(request, elevenLabsPrefix, QStringLiteral("/elevenlabs/v1"), "ElevenLabs", responder);
    if (!path)
        return;
    const QString method = request.method.toUpper();
    // A GET passes no body, which comes back unwrapped and is not an error; only a failed envelope
    // yields nothing.
    const auto wrapped = wrapMultipartBodyForJSONHop(method == u"POST" ? request.body : std::nullopt,
                                                     contentTypeOr(request, QStringLiteral("application/octet-stream")));
    if (!wrapped)
        return sendError(responder, 400, "Could not wrap multipart ElevenLabs body for Cloud Run JSON proxy hop");
    proxyBackendRequest({*path, method, wrapped->body, wrapped->contentType, QStringLiteral("application/json"), 600, false}, responder);
}

// A result without a body means there is nothing to send, whereas no result at all means the
// envelope could not be built.
std::optional<BackendProxy::WrappedBody> BackendProxy::wrapMultipartBodyForJSONHop(const std::optional<QByteArray> &body,
                                                                                     const QString &contentType)
{
    // Lowercasing affects only this test. The envelope carries the original content type, because
    // a multipart boundary is case-sensitive and has to match the body.
    if (!contentType.toLower().contains(QStringLiteral("multipart/")) || !body || body->isEmpty())
        return WrappedBody{body, contentType};
    // Multipart data may hold arbitrary bytes, which a JSON string cannot carry, so it travels as
    // Base64. That makes it about a third larger: 3 MB become 4 MB.
    const QByteArray envelope = ToolAPIJSON::compact({{"quorvel_upstream_body_base64", base64Text(*body).toStdString()},
                                                      {"quorvel_upstream_content_type", contentType.toStdString()}});
    // An empty result or an empty object means the fields did not make it into the JSON, and the
    // handler answers 400 instead of sending it.
    if (envelope.isEmpty() || envelope == "{}")
        return std::nullopt;
    return WrappedBody{envelope, QStringLiteral("application/json")};
}

} // namespace quorvel
