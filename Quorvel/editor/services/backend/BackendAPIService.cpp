/*
 * Turns an endpoint path into a URL on one of three servers, wraps it in a request with the common
 * headers, and sends it through BackendHTTP. The path chooses the base URL, is percent-encoded,
 * and is joined to the base's own path. makeRequest then adds the timeout and the current token,
 * and perform sends the result. All requests share m_network, so its replies are aborted before it
 * is replaced or destroyed.
 */
#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"

#include "platform/foundation/TextUtilities.h"
#include "shared/config/AuthManager.h"
#include "shared/config/NetworkSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace quorvel {

namespace {

// RFC 3986's characters allowed in a path besides the unreserved ones, which are never encoded.
const QByteArray kPathAllowed = QByteArrayLiteral("!$&'()*+,;=:@/");
// Leaves out "/", unlike the set above, so "a/b" becomes "a%2Fb" and stays one segment.
const QByteArray kSegmentAllowed = QByteArrayLiteral("!$&'()*+,;=:@");

} // namespace

// `encodedPath` must be encoded already and start with "/", because nothing is put between the two
// parts. A base path "/v1/" and "/cancel" give "/v1/cancel"; an empty base path gives "/cancel".
std::optional<QUrl> BackendAPIService::withPathAfterBase(QUrl base, const QString &encodedPath)
{
    if (!base.isValid())
        return std::nullopt;
    const QString basePath = Text::trimmingCharacter(base.path(QUrl::FullyEncoded), QLatin1Char('/'));
    const QString newPath = basePath.isEmpty() ? encodedPath : QLatin1Char('/') + basePath + encodedPath;
    // TolerantMode keeps existing escapes such as "%2F". The default mode would take the percent
    // sign literally and encode it again as "%252F".
    base.setPath(newPath, QUrl::TolerantMode);
    if (!base.isValid())
        return std::nullopt;
    return base;
}

QString BackendAPIService::encodedPathSegment(const QString &text, const QString &what)
{
    // Percent-encoding leaves dots as they are, so "." and ".." have to be refused here rather
    // than encoded.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        throw APIError::invalidArgument(what + QStringLiteral(" must not be empty, \".\" or \"..\"."));
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kSegmentAllowed));
}

BackendAPIService::BackendAPIService(QUrl serverBaseURL, QUrl apiServerBaseURL, QUrl sseServerBaseURL,
                                     AuthTokenProvider authTokenProvider, AsyncAuthTokenProvider asyncAuthTokenProvider)
    : authTokenProvider(std::move(authTokenProvider)),
      asyncAuthTokenProvider(std::move(asyncAuthTokenProvider)),
      m_serverBaseURL(std::move(serverBaseURL)),
      m_apiServerBaseURL(std::move(apiServerBaseURL)),
      m_sseServerBaseURL(std::move(sseServerBaseURL)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
}

BackendAPIService::~BackendAPIService()
{
    // Must happen in the body, while m_network still exists; the members are destroyed after it.
    abortRepliesInFlight(*m_network);
}

// `network` must not be null: perform and the destructor dereference m_network without a test.
void BackendAPIService::useNetworkAccess(std::unique_ptr<QNetworkAccessManager> network)
{
    abortRepliesInFlight(*m_network);
    m_network = std::move(network);
}

BackendAPIService::AuthTokenProvider BackendAPIService::tokenProviderOf(AuthManager *authManager)
{
    // The QPointer turns null when the AuthManager is destroyed, so the returned function may
    // outlive it. A null `authManager` also gives no token.
    return [manager = QPointer<AuthManager>(authManager)]() -> std::optional<QString> {
        if (!manager)
            return std::nullopt;
        return manager->getAccessToken();
    };
}

// Expects the leading "/", which makeURL adds first. "/api/x" goes to the API server, but
// "/apiary" goes to the main server.
QUrl BackendAPIService::baseURL(const QString &path) const
{
    if (path == QLatin1String("/events/stream"))
        return m_sseServerBaseURL;
    if (path == QLatin1String("/api") || path.startsWith(QLatin1String("/api/")))
        return m_apiServerBaseURL;
    return m_serverBaseURL;
}

QUrl BackendAPIService::makeURL(const QString &path) const
{
    const QString prefixed = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QUrl base = baseURL(prefixed);
    // The argument is a plain path, not an encoded one and without a query: "?" becomes "%3F", and
    // an existing "%20" would become "%2520".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(prefixed, kPathAllowed));
    if (auto url = withPathAfterBase(base, encoded))
        return *url;
    return appendingPathComponent(base, prefixed);
}

QUrl BackendAPIService::cloudProjectURL(const QString &projectID, const QString &suffix,
                                        const QList<std::pair<QString, std::optional<QString>>> &queryItems) const
{
    // The identifier is one path segment whatever it holds: "../x" or "a/b" cannot reach
    // another resource.
    const QString identifier = encodedPathSegment(projectID, QStringLiteral("The project identifier"));
    QString tail = suffix;
    if (!tail.isEmpty() && !tail.startsWith(QLatin1Char('/')))
        tail.prepend(QLatin1Char('/'));
    // The suffix is inserted without percent-encoding, unlike the identifier and the query items.
    // With an empty base path, the id "a/b" and the suffix "diff" give
    // "/api/cloud/projects/a%2Fb/diff".
    auto url = withPathAfterBase(baseURL(QStringLiteral("/api/cloud/projects")),
                                 QStringLiteral("/api/cloud/projects/") + identifier + tail);
    if (!url)
        throw APIError::invalidBaseURL();
    QStringList parts;
    for (const auto &[name, value] : queryItems) {
        const QString encodedName = QString::fromLatin1(QUrl::toPercentEncoding(name));
        // An absent value gives the bare name, an empty one gives "name=". Any "&" or "=" inside a
        // name or value is encoded, so it cannot split the query.
        parts.append(value ? encodedName + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*value))
                           : encodedName);
    }
    if (parts.isEmpty())
        url->setQuery(QString());
    else
        url->setQuery(parts.join(QLatin1Char('&')), QUrl::TolerantMode);
    if (!url->isValid())
        throw APIError::invalidBaseURL();
    return *url;
}

QCoro::Task<QString> BackendAPIService::requireRefreshedAuthToken(QString operationName)
{
    if (!asyncAuthTokenProvider)
        throw APIError::httpError(401, operationName + QStringLiteral(" requires a refreshed auth token provider."));
    // The copy lives in the coroutine's frame, so replacing the public provider while this waits
    // does not destroy the function being run.
    auto provider = asyncAuthTokenProvider;
    const std::optional<QString> token = co_await provider();
    if (!token) {
        throw APIError::httpError(401, QStringLiteral("Could not refresh the hosted authentication access token for ")
                                           + operationName + QLatin1Char('.'));
    }
    co_return *token;
}

std::optional<QString> BackendAPIService::currentToken() const
{
    // Calling an empty std::function would throw, so a missing provider is treated as no token.
    return authTokenProvider ? authTokenProvider() : std::nullopt;
}

QNetworkRequest BackendAPIService::makeRequest(const QUrl &url, Body body, int timeoutMs) const
{
    QNetworkRequest request(url);
    // This limit restarts whenever bytes are transferred; a limit on the whole exchange is the
    // separate `totalTimeoutMs` of perform.
    request.setTransferTimeout(timeoutMs);
    if (body == Body::json)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (const std::optional<QString> token = currentToken())
        request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());
    return request;
}

QCoro::Task<BackendAPIService::HTTPResult> BackendAPIService::perform(QNetworkRequest request, QByteArray verb,
                                                                       QByteArray body, int totalTimeoutMs,
                                                                       CancellationToken cancellation)
{
    co_return co_await BackendHTTP::send(*m_network, std::move(request), std::move(verb), std::move(body),
                                         totalTimeoutMs, std::move(cancellation));
}

QString BackendAPIService::bodyText(const QByteArray &body)
{
    return BackendHTTP::bodyText(body, QStringLiteral("Unknown error"));
}

} // namespace quorvel
