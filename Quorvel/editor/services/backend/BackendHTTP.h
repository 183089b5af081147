#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkRequest;

// The one exchange with the backend under every client of this folder.
namespace quorvel::BackendHTTP {

struct Result {
    int statusCode = 0;
    QByteArray body;
    QByteArray contentType; // the reply's "Content-Type", empty when it has none
};

// A reply is read whole while this machine's memory holds it several times over (its bytes, then
// what is decoded from them).
qsizetype maxReplyBytes();
inline constexpr int maxReplyDepth = 64;

// A status from 200 to 299.
inline bool isSuccess(int statusCode)
{
    return statusCode >= 200 && statusCode <= 299;
}

// Sends and waits. A reply that is not HTTP: APIError::invalidHTTPResponse; a failed transfer
// (also one cut off after its headers), a reply past maxReplyBytes(), or a redirect:
// NetworkTransferError. Redirects are not followed, so
// the token and the body stay with the backend, unless the request sets a redirect policy of its
// own (a download carrying neither). A totalTimeoutMs above zero bounds the whole exchange as
// well as its silences. Cancelling aborts the exchange, which then ends with CancelledError.
QCoro::Task<Result> send(QNetworkAccessManager &network, QNetworkRequest request, QByteArray verb, QByteArray body,
                         int totalTimeoutMs = 0, CancellationToken cancellation = {});

// The body as UTF-8 text, or `otherwise` when it is not valid UTF-8.
QString bodyText(const QByteArray &body, const QString &otherwise);

// A reply body parsed as JSON after the size and depth caps; throws coding::DecodingError.
nlohmann::json readReply(const QByteArray &body);

// The failures of a record-table client: a status outside 200 to 299, or no request URL. The
// subject names the table in the texts ("asset cache": "Asset cache request failed (HTTP 503):
// body", "Failed to build asset cache request URL.").
class TableError : public QuorvelError {
public:
    enum class Case { httpError, invalidRequestURL };

    Case errorCase() const { return m_case; }
    int statusCode() const { return m_statusCode; }
    const QString &body() const { return m_body; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

protected:
    TableError(QString subject, Case errorCase, int statusCode, QString body);

private:
    QString m_subject;
    Case m_case;
    int m_statusCode;
    QString m_body;
    QByteArray m_what;
};

// A client of one of the backend's record tables (the asset cache, the cloud variants): JSON
// POSTs below a base URL with "Accept" and "Content-Type" set to "application/json", 60 s
// timeouts and the bearer token when the provider gives one. A client without a base URL is
// disabled; its owner answers from its memo.
class TableClient {
public:
    using AsyncTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;
    using HttpErrorThrower = std::function<void(int statusCode, const QString &body)>;

    // Its requests go through `network` when one is given (a self-test suite's stand-in for the
    // network), else through a network access of its own.
    explicit TableClient(std::optional<QUrl> baseURL, std::unique_ptr<QNetworkAccessManager> network = nullptr);
    ~TableClient();

    const std::optional<QUrl> &baseURL() const { return m_baseURL; }
    AsyncTokenProvider authTokenProvider;

    // The request for a path below the base URL, the token asked for once.
    QCoro::Task<QNetworkRequest> prepare(QString path);
    // Sends a prepared request. A transfer failure, or a reply that is not HTTP, throws
    // NetworkTransferError; a status outside 200 to 299 goes to `throwHttpError` (body as UTF-8,
    // empty when it is not); otherwise the body.
    QCoro::Task<QByteArray> post(QNetworkRequest request, QByteArray body, HttpErrorThrower throwHttpError);

private:
    std::optional<QUrl> m_baseURL;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace quorvel::BackendHTTP
