#pragma once

#include "Quorvel/editor/services/asset-ingest/AssetPreprocessing.h"
#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "Quorvel/editor/services/backend/BackendRecords.h"
#include "Quorvel/editor/services/backend/DynamicJSON.h"
#include "shared/process/APIError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkRequest;

namespace quorvel {

class AuthManager;
struct AssetModel;
struct ProjectWorkspaceMetadata;
enum class ChatFeedbackSentimentModel;

// The editor's client of the backend's REST interface. It holds the three base URLs (main server,
// API server, event-stream server) and the bearer-token source, and follows one set of rules for
// every endpoint: 60 s timeouts, a JSON body, "Authorization: Bearer <token>" whenever the
// provider gives a token (the request goes out without one otherwise), success for 200 to 299.
// Lives on the thread that made it (the user-interface thread); several calls may be in flight.
// No log line ever holds any part of a token.
class BackendAPIService : public AssetPreprocessingBackend {
public:
    using AuthTokenProvider = std::function<std::optional<QString>()>;
    using AsyncAuthTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    BackendAPIService(QUrl serverBaseURL, QUrl apiServerBaseURL, QUrl sseServerBaseURL,
                      AuthTokenProvider authTokenProvider = {}, AsyncAuthTokenProvider asyncAuthTokenProvider = {});
    ~BackendAPIService() override;
    BackendAPIService(const BackendAPIService &) = delete;
    BackendAPIService &operator=(const BackendAPIService &) = delete;

    // The cached access token of the sign-in, without refreshing; no token once it is gone.
    static AuthTokenProvider tokenProviderOf(AuthManager *authManager);

    const QUrl &serverBaseURL() const { return m_serverBaseURL; }
    const QUrl &apiServerBaseURL() const { return m_apiServerBaseURL; }
    const QUrl &sseServerBaseURL() const { return m_sseServerBaseURL; }
    // Callers may replace the providers at any time; each request reads them as it is built.
    AuthTokenProvider authTokenProvider;
    AsyncAuthTokenProvider asyncAuthTokenProvider;

    // "/events/stream" exactly goes to the event-stream server, "/api" and "/api/..." to the API
    // server, everything else to the main server. Case-sensitive, whole-path comparisons.
    QUrl baseURL(const QString &path) const;
    // The request URL: the path (with a leading "/" added) percent-encoded after the base's own
    // path; never fails.
    QUrl makeURL(const QString &path) const;
    // A freshly refreshed token, or httpError 401 naming the operation.
    QCoro::Task<QString> requireRefreshedAuthToken(QString operationName);

    // ---- Chat -----------------------------------------------------------------------------
    QCoro::Task<> cancelChatRequest(QString requestId);
    QCoro::Task<> submitChatFeedback(QUuid messageId, std::optional<QUuid> threadId,
                                     ChatFeedbackSentimentModel sentiment, bool isActive);

    // ---- Asset analysis -------------------------------------------------------------------
    // Sends only assets with a cloud URI; no request (and an empty list) when none has one.
    QCoro::Task<QList<AssetPreprocessingResult>> preprocessAssets(QList<AssetModel> assets,
                                                                  bool namesAreAuthoritative) override;
    QCoro::Task<QString> suggestFilename(QString summaryText, QString originalFilename, QString mimeType) override;
    static constexpr int preprocessTimeoutMs = 600 * 1000;

    // ---- Voices ---------------------------------------------------------------------------
    QCoro::Task<VoiceOptionsResponse> fetchVoiceOptions();
    QCoro::Task<VoiceCleanResult> cleanVoice(QString fileURL, bool isVideo, std::optional<DynamicJSONObject> config,
                                             bool waitForResult, std::optional<double> pollIntervalSeconds,
                                             std::optional<double> timeoutSeconds);

    // ---- Cloud projects and user configuration --------------------------------------------
    // One page; limit clamped to 1...200, a negative offset raised to 0.
    QCoro::Task<QList<CloudProjectRecord>> listCloudProjects(int limit, int offset);
    // No value when the backend answers 404 (the key is not set).
    QCoro::Task<std::optional<QString>> fetchUserConfig(QString key, CancellationToken cancellation = {});
    QCoro::Task<ProjectWorkspaceMetadata> fetchCloudProjectFile(QString projectId, QString ref);
    QCoro::Task<CloudProjectDiffResponse> fetchCloudProjectDiff(QString projectId, QString leftRef, QString rightRef,
                                                                std::optional<QString> type);
    // "/api/cloud/projects/<id, one encoded path segment><suffix>" on the API server, with the
    // query items in order; invalidArgument for an empty, "." or ".." id, invalidBaseURL when
    // no URL results.
    QUrl cloudProjectURL(const QString &projectID, const QString &suffix,
                         const QList<std::pair<QString, std::optional<QString>>> &queryItems) const;

    // ---- Feedback report ------------------------------------------------------------------
    QCoro::Task<> submitFeedbackReport(QString message, QString category, std::optional<QString> activeProjectName,
                                       std::optional<QUuid> activeThreadId,
                                       std::optional<QMap<QString, QString>> extraContext);

    // ---- Plumbing shared by the endpoints -------------------------------------------------
    using HTTPResult = BackendHTTP::Result;
    enum class Body { none, json };
    // A request with the common headers; the bearer token when the provider gives one.
    QNetworkRequest makeRequest(const QUrl &url, Body body, int timeoutMs = defaultTimeoutMs) const;
    // Every later request goes through `network` (a self-test suite's stand-in for the network);
    // the replies of the network access it replaces are aborted.
    void useNetworkAccess(std::unique_ptr<QNetworkAccessManager> network);
    // BackendHTTP::send through this service's network access.
    QCoro::Task<HTTPResult> perform(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                                    int totalTimeoutMs = 0, CancellationToken cancellation = {});
    // The body as UTF-8 text, or "Unknown error" when it is not valid UTF-8.
    static QString bodyText(const QByteArray &body);
    static bool isSuccess(int statusCode) { return BackendHTTP::isSuccess(statusCode); }

    static constexpr int defaultTimeoutMs = 60 * 1000;

private:
    std::optional<QString> currentToken() const;
    // The base URL with `encodedPath` after its own path (slashes between them collapsed).
    static std::optional<QUrl> withPathAfterBase(QUrl base, const QString &encodedPath);
    // The text percent-encoded as one path segment: a "/" in it is "%2F". An empty text, "." and
    // ".." would name another resource (the folder, or the one above), so they throw
    // invalidArgument naming `what` before anything is sent.
    static QString encodedPathSegment(const QString &text, const QString &what);

    const QUrl m_serverBaseURL;
    const QUrl m_apiServerBaseURL;
    const QUrl m_sseServerBaseURL;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quorvel
