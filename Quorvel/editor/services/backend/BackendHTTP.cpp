/*
 * Runs one HTTP exchange from request to checked result, and builds on it a small client for JSON
 * POSTs. The free function send starts the reply, arms its three ways of being aborted (size,
 * deadline, cancellation), waits, and then sorts the outcome into an exception or a Result.
 * Statuses such as 404 or 503 are results, not exceptions, so callers must test the status
 * themselves. TableClient does that in post, after prepare has built the request and fetched the
 * token.
 */
#include "Quorvel/editor/services/backend/BackendHTTP.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/APIError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace quorvel::BackendHTTP {

namespace {

// The abort waits for the event loop: the canceller's own call returns first, whatever it then
// lets go of.
std::unique_ptr<CancellationRegistration> abortOnCancel(const CancellationToken &cancellation, QNetworkReply *reply)
{
    // The guarded pointer turns null once the reply is destroyed. It is tested when the
    // cancellation arrives and again when the queued call runs, as the reply may go away in
    // between.
    const QPointer<QNetworkReply> guarded(reply);
    return std::make_unique<CancellationRegistration>(cancellation, [guarded] {
        if (guarded)
            QMetaObject::invokeMethod(guarded.data(), [guarded] { if (guarded) guarded->abort(); }, Qt::QueuedConnection);
    });
}

// Whether an answer whose headers came in failed on the way: the network layer's own errors
// (below 100: the connection cut, a silence past the limit, TLS), or any error beside a success
// status (a body that did not decode). Qt derives the other errors from an error status.
bool failedInTransfer(QNetworkReply::NetworkError error, int statusCode)
{
    // Code 2, the remote host closing, is a failure beside any status. Code 203, content not
    // found, beside status 404 is not: that is a complete answer whose body the caller may read.
    const int code = int(error);
    return (code > 0 && code < 100) || (error != QNetworkReply::NoError && isSuccess(statusCode));
}

} // namespace

// One sixteenth of physical memory: 16 GiB allows a reply of 1 GiB.
qsizetype maxReplyBytes()
{
    return qsizetype(MachineMemory::physicalBytes() / 16);
}

// The request and texts are taken by value because the coroutine outlives the call expression. The
// network is a reference and must stay alive until the task ends.
QCoro::Task<Result> send(QNetworkAccessManager &network, QNetworkRequest request, QByteArray verb, QByteArray body,
                         int totalTimeoutMs, CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    // A redirect would carry the bearer token (and the body) to wherever it points: it is
    // reported instead of followed, unless the caller chose otherwise.
    if (!request.attribute(QNetworkRequest::RedirectPolicyAttribute).isValid())
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const qsizetype replyCap = maxReplyBytes();
    // A GET goes out without the body argument; any other verb sends it.
    OwnedReply reply(verb == "GET" ? network.get(request) : network.sendCustomRequest(request, verb, body));
    QNetworkReply *raw = reply.get();
    // Shared with the progress handler, which belongs to the reply and not to this coroutine's
    // frame.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, replyCap](qint64 received, qint64) {
        if (received > replyCap && !*tooLarge) {
            *tooLarge = true;
            // The flag is set before the abort, because abort can finish the reply at once and the
            // code after the wait relies on the flag.
            raw->abort();
        }
    });
    QTimer deadline;
    if (totalTimeoutMs > 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, raw, &QNetworkReply::abort);
        deadline.start(totalTimeoutMs);
    }
    // Must stay a named local: the registration has to last through the wait below.
    const std::unique_ptr<CancellationRegistration> stopOnCancel = abortOnCancel(cancellation, raw);
    co_await ReplyFinished(raw);
    deadline.stop();
    // Checked first, since a cancelled exchange also looks like a failed transfer and would
    // otherwise be reported as one. The size flag follows for the same reason.
    cancellation.throwIfCancelled();
    if (*tooLarge) {
        throw NetworkTransferError(int(QNetworkReply::OperationCanceledError),
                                   QStringLiteral("The backend's reply is larger than %1 bytes.").arg(replyCap));
    }
    // Without a status no HTTP answer arrived: either the network layer names an error, or the
    // reply was not HTTP.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (raw->error() != QNetworkReply::NoError)
            throw NetworkTransferError(int(raw->error()), raw->errorString());
        throw APIError::invalidHTTPResponse();
    }
    const int statusCode = status.toInt();
    if (statusCode >= 300 && statusCode <= 399) {
        throw NetworkTransferError(int(QNetworkReply::InsecureRedirectError),
                                   QStringLiteral("The backend answered with a redirect (%1); nothing was sent elsewhere.")
                                       .arg(statusCode));
    }
    // A transfer that failed once the headers were in left part of the body: that is no answer.
    if (failedInTransfer(raw->error(), statusCode))
        throw NetworkTransferError(int(raw->error()), raw->errorString());
    co_return Result{statusCode, raw->readAll(), raw->rawHeader("Content-Type")};
}

QString bodyText(const QByteArray &body, const QString &otherwise)
{
    return Text::strictUtf8(body).value_or(otherwise);
}

nlohmann::json readReply(const QByteArray &body)
{
    return coding::readJson(body, {maxReplyBytes(), maxReplyDepth});
}

TableError::TableError(QString subject, Case errorCase, int statusCode, QString body)
    : m_subject(std::move(subject)), m_case(errorCase), m_statusCode(statusCode), m_body(std::move(body))
{
    // The text is stored once so that what(), which is noexcept, can return a pointer that lives
    // as long as the exception. It is built last because description() reads the other members.
    m_what = description().toUtf8();
}

QString TableError::description() const
{
    if (m_case == Case::invalidRequestURL)
        return QStringLiteral("Failed to build %1 request URL.").arg(m_subject);
    // Raises only the first letter and leaves the rest of the subject as given.
    const QString subject = m_subject.left(1).toUpper() + m_subject.mid(1);
    return QStringLiteral("%1 request failed (HTTP %2): ").arg(subject).arg(m_statusCode) + m_body;
}

TableClient::TableClient(std::optional<QUrl> baseURL, std::unique_ptr<QNetworkAccessManager> network)
    : m_baseURL(std::move(baseURL)), m_network(network ? std::move(network) : std::make_unique<QNetworkAccessManager>())
{
}

TableClient::~TableClient()
{
    // Runs while m_network still exists; members are destroyed after this body.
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
        // A copy keeps the callable alive while its task is suspended, even if the member is
        // reassigned meanwhile.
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
        // Gives callers one exception type for exchanges without a usable HTTP answer; the
        // NetworkTransferError that send throws passes through as it is.
        throw NetworkTransferError(int(QNetworkReply::ProtocolFailure), QStringLiteral("Bad server response"));
    }
    // The callback is expected to throw. If it returned, the error body would be handed back as a
    // normal result.
    if (result.statusCode < 200 || result.statusCode > 299)
        throwHttpError(result.statusCode, bodyText(result.body, QString()));
    co_return result.body;
}

} // namespace quorvel::BackendHTTP
