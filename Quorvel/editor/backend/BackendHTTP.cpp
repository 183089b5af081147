/*
 * Sends requests to the backend and hands back a status with its body, or throws.
 * TableClient::prepare builds the request, asking the token provider first, and post passes it to
 * send, which waits for the reply under a size cap and an optional deadline. Only then does post
 * look at the status, so send itself treats a 404 as a normal result.
 */
#include "Quorvel/editor/backend/BackendHTTP.h"

#include "Quorvel/editor/backend/APIError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/NetworkSupport.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quorvel::BackendHTTP {

// Request, verb and body are taken by value because a coroutine may run on after its caller's
// arguments are gone. The network manager is a reference and must outlive the reply.
QCoro::Task<Result> send(QNetworkAccessManager &network, QNetworkRequest request, QByteArray verb, QByteArray body,
                         int totalTimeoutMs)
{
    // A GET goes out without a body, so one passed with it is dropped.
    OwnedReply reply(verb == "GET" ? network.get(request) : network.sendCustomRequest(request, verb, body));
    QNetworkReply *raw = reply.get();
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge](qint64 received, qint64) {
        // The flag is set before abort(), which can finish the reply and resume the wait below at
        // once; the check there would otherwise miss the reason.
        if (received > maxReplyBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    QTimer deadline;
    // Zero or less means no overall deadline.
    if (totalTimeoutMs > 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
        deadline.start(totalTimeoutMs);
    }
    co_await raw;
    deadline.stop();
    if (*tooLarge) {
        throw NetworkTransferError(int(QNetworkReply::OperationCanceledError),
                                   QStringLiteral("The backend's reply is larger than %1 bytes.").arg(maxReplyBytes));
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP status wins over Qt's own error, which is also set for replies such as 404. Without
    // a status the transfer error is thrown.
    if (!status.isValid()) {
        if (raw->error() != QNetworkReply::NoError)
            throw NetworkTransferError(int(raw->error()), raw->errorString());
        throw APIError::invalidHTTPResponse();
    }
    co_return Result{status.toInt(), raw->readAll()};
}

QString bodyText(const QByteArray &body, const QString &otherwise)
{
    return Text::strictUtf8(body).value_or(otherwise);
}

TableClient::TableClient(std::optional<QUrl> baseURL)
    : m_baseURL(std::move(baseURL)), m_network(std::make_unique<QNetworkAccessManager>())
{
}

TableClient::~TableClient()
{
    // Must run here, while the manager still exists: members are destroyed after this body.
    abortRepliesInFlight(*m_network);
}

QCoro::Task<QNetworkRequest> TableClient::prepare(QString path)
{
    const QUrl url = appendingPathComponent(m_baseURL.value_or(QUrl()), path);
    QNetworkRequest request(url);
    request.setTransferTimeout(60 * 1000);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (authTokenProvider) {
        // The copy keeps the callable alive across the wait, even if the member is replaced
        // meanwhile.
        auto provider = authTokenProvider;
        if (const std::optional<QString> token = co_await provider())
            request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token->toUtf8());
    }
    co_return request;
}

QCoro::Task<QByteArray> TableClient::post(QNetworkRequest request, QByteArray body, HttpErrorThrower throwHttpError)
{
    Result result;
    try {
        result = co_await send(*m_network, request, "POST", body);
    } catch (const APIError &) {
        throw NetworkTransferError(int(QNetworkReply::ProtocolFailure), QStringLiteral("Bad server response"));
    }
    // The callback is expected to throw; if it returned, the body would go back as a success.
    if (result.statusCode < 200 || result.statusCode > 299)
        throwHttpError(result.statusCode, bodyText(result.body, QString()));
    co_return result.body;
}

} // namespace quorvel::BackendHTTP
