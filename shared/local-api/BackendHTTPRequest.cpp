/*
 * Runs one request on a network session of its own and turns Qt's outcome into a Reply or an
 * exception. send() fixes the redirect and timeout policy, picks a streamed or in-memory body,
 * arms cancellation and the optional deadline, then suspends until the reply finishes.
 * Cancellation and deadline both stop the exchange by aborting the same reply, so after resuming
 * it asks which of them fired before it looks at Qt's own error.
 */
#include "shared/local-api/BackendHTTPRequest.h"

#include "platform/foundation/ReplyFinished.h"
#include "shared/local-api/FCPMediaError.h"
#include "shared/local-api/FramedFileBody.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/TextUtilities.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>


#include <memory>

namespace quorvel::BackendHTTP {

namespace {

FCPMediaError transportError(int code, const QString &description)
{
    return {QString::fromLatin1(transportDomain), code, description};
}

// Consulted only when no HTTP status arrived, so the errors Qt derives from a status such as 404
// do not reach this mapping.
int transportCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: return cancelledCode;
    case QNetworkReply::TimeoutError: return timedOutCode;
    default: return transportFailureCode;
    }
}

// Cancelling aborts the exchange on the reply's own thread. A plain function: the lambda stays
// out of the coroutine.
std::unique_ptr<CancellationRegistration> abortOnCancel(const CancellationToken &cancellation, QNetworkReply *reply)
{
    const QPointer<QNetworkReply> guarded(reply);
    // The callback may run on whichever thread cancels, so it only posts the abort to the reply's
    // event loop instead of touching the reply directly.
    return std::make_unique<CancellationRegistration>(cancellation, [guarded] {
        if (guarded)
            QMetaObject::invokeMethod(guarded.data(), [guarded] { if (guarded) guarded->abort(); }, Qt::QueuedConnection);
    });
}

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

} // namespace

QCoro::Task<Reply> send(Exchange exchange, CancellationToken cancellation)
{
    // Checked before any network object exists, so a token that is already cancelled opens no
    // connection.
    cancellation.throwIfCancelled();
    if (!exchange.request.url().isValid())
        throw transportError(badURLCode, QStringLiteral("unsupported URL"));
    exchange.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    exchange.request.setTransferTimeout(exchange.timeoutSeconds * 1000);

    // The session, the reply and the streamed file go with the event loop, never at once: a
    // cancellation resumes this coroutine from inside the reply's own abort().
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> session(new QNetworkAccessManager);
    QNetworkReply *sent = nullptr;
    if (exchange.bodyFilePath) {
        auto *file = new FramedFileBody(*exchange.bodyFilePath, std::move(exchange.bodyFileHead),
                                        std::move(exchange.bodyFileTail), exchange.maxBodyFileBytes, session.get());
        exchange.request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        sent = session->sendCustomRequest(exchange.request, exchange.method, file);
    } else {
        sent = session->sendCustomRequest(exchange.request, exchange.method, exchange.body);
    }
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(sent);
    const std::unique_ptr<CancellationRegistration> registration = abortOnCancel(cancellation, sent);
    // The transfer timeout ends a server that falls silent; the deadline ends one that keeps
    // sending a byte now and then.
    bool overTime = false;
    // The callback writes overTime through a reference into the coroutine's frame. The flag is
    // declared before the timer, so it outlives it.
    ClockSingleShot deadline(sent, [guarded = QPointer<QNetworkReply>(sent), &overTime] {
        overTime = true;
        if (guarded)
            guarded->abort();
    });
    if (exchange.deadlineSeconds)
        deadline.start(std::chrono::seconds(*exchange.deadlineSeconds));
    co_await ReplyFinished(reply.get());
    deadline.stop();
    registration->unregister();
    // The order decides which error the caller sees: an aborted reply carries Qt's cancelled error
    // in both cases, so the token and the flag are tested first, and cancellation wins when both
    // happened.
    if (cancellation.isCancelled())
        throw CancelledError();
    if (overTime)
        throw transportError(timedOutCode, QStringLiteral("The request timed out."));
    // Qt also reports an error for statuses such as 404 or 500. Testing for a status first lets
    // those return as an ordinary Reply, and the caller must check its status.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw transportError(transportCode(reply->error()), reply->errorString());
        throw transportError(badServerResponseCode, QStringLiteral("The server returned a bad response."));
    }
    co_return Reply{status.toInt(), reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString()};
}

// Slashes are trimmed on both sides before joining: a base path "/api/" and "/v1/x" give
// "/api/v1/x". An empty path still leaves a trailing slash, "/api/". A "?" in the path is encoded
// as part of it and does not start a query.
QUrl appendingPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString joined = url.path();
    while (joined.endsWith(u'/'))
        joined.chop(1);
    QString tail = path;
    while (tail.startsWith(u'/'))
        tail.remove(0, 1);
    url.setPath(joined + u'/' + tail);
    return url;
}

// Domain and code must both match, so a -999 from another domain is not taken for a cancelled
// exchange.
bool isCancelledTransportError(const std::exception &error)
{
    const auto *media = dynamic_cast<const FCPMediaError *>(&error);
    return media && media->domain() == QLatin1String(transportDomain) && media->code() == cancelledCode;
}

std::optional<QString> utf8Body(const QByteArray &body)
{
    return Text::strictUtf8(body);
}

} // namespace quorvel::BackendHTTP
