// Cloud projects and the user's configuration: the project list, a project's metadata file and
// the differences between two of its versions, and one configuration value.

#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "platform/foundation/JsonCoding.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include <QNetworkRequest>
#include <QUrlQuery>

namespace quorvel {

namespace {

// A 2xx reply decoded as T; a reply that does not decode is a serialization error.
template <class T>
T decodeReply(const BackendAPIService::HTTPResult &result, coding::DateStrategy dates = coding::DateStrategy::iso8601)
{
    if (!BackendAPIService::isSuccess(result.statusCode))
        throw APIError::httpError(result.statusCode, BackendAPIService::bodyText(result.body));
    try {
        return coding::decodeValue<T>(
            BackendHTTP::readReply(result.body), dates);
    } catch (const coding::DecodingError &error) {
        throw APIError::serializationError(error.description());
    }
}

} // namespace

QCoro::Task<QList<CloudProjectRecord>> BackendAPIService::listCloudProjects(int limit, int offset)
{
    QUrl url = makeURL(QStringLiteral("/api/cloud/projects"));
    if (!url.isValid())
        throw APIError::invalidBaseURL();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("limit"), QString::number(std::clamp(limit, 1, 200)));
    query.addQueryItem(QStringLiteral("offset"), QString::number(std::max(offset, 0)));
    url.setQuery(query);
    const HTTPResult result = co_await perform(makeRequest(url, Body::none), "GET");
    co_return decodeReply<ListCloudProjectsResponse>(result).projects;
}

QCoro::Task<std::optional<QString>> BackendAPIService::fetchUserConfig(QString key, CancellationToken cancellation)
{
    // The key is one path segment: "../x" or "a/b" cannot reach another endpoint.
    const QString segment = encodedPathSegment(key, QStringLiteral("The configuration key"));
    const std::optional<QUrl> url = withPathAfterBase(m_serverBaseURL, QStringLiteral("/user/config/") + segment);
    if (!url)
        throw APIError::invalidBaseURL();
    QCoro::Task<HTTPResult> asking = perform(makeRequest(*url, Body::none), "GET", {}, 0, std::move(cancellation));
    const HTTPResult result = co_await std::move(asking);
    if (result.statusCode == 404)
        co_return std::nullopt;
    if (!isSuccess(result.statusCode))
        throw APIError::httpError(result.statusCode, QStringLiteral("Failed to get config"));
    // A reply that does not decode is passed on as the reader's own error.
    co_return coding::decodeValue<ConfigResponse>(BackendHTTP::readReply(result.body)).value;
}

QCoro::Task<ProjectWorkspaceMetadata> BackendAPIService::fetchCloudProjectFile(QString projectId, QString ref)
{
    const QUrl url = cloudProjectURL(projectId, QStringLiteral("/file"),
                                     {{QStringLiteral("ref"), ref}, {QStringLiteral("path"), ProjectWorkspaceMetadata::fileName()}});
    const HTTPResult result = co_await perform(makeRequest(url, Body::none), "GET");
    co_return decodeReply<ProjectWorkspaceMetadata>(result, coding::DateStrategy::iso8601);
}

QCoro::Task<CloudProjectDiffResponse> BackendAPIService::fetchCloudProjectDiff(QString projectId, QString leftRef,
                                                                               QString rightRef,
                                                                               std::optional<QString> type)
{
    QList<std::pair<QString, std::optional<QString>>> query{{QStringLiteral("left_ref"), leftRef},
                                                            {QStringLiteral("right_ref"), rightRef}};
    if (type && !type->isEmpty())
        query.append({QStringLiteral("type"), *type});
    const QUrl url = cloudProjectURL(projectId, QStringLiteral("/diff"), query);
    const HTTPResult result = co_await perform(makeRequest(url, Body::none), "GET");
    co_return decodeReply<CloudProjectDiffResponse>(result);
}

} // namespace quorvel
