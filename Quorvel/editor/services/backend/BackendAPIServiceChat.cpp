// The chat's endpoints: cancelling a running request and recording feedback on a message.

#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "Quorvel/editor/services/backend/BackendAPILog.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/protocol/ChatModels.h"

#include <QNetworkRequest>

namespace quorvel {

namespace {

const QString kCancel = QStringLiteral("[BackendAPIService.cancelChatRequest]");

// Does the whole exchange and reports failure by throwing, which lets cancelChatRequest handle
// errors in one place. `service` is held by reference across the wait, so it must stay alive until
// the task ends.
QCoro::Task<> sendCancel(BackendAPIService &service, QString requestId)
{
    BackendAPILog::info(kCancel + QStringLiteral(" 🔴 ENTRY: Cancelling request_id: ") + requestId);
    const QUrl url = service.makeURL(QStringLiteral("/cancel"));
    BackendAPILog::info(kCancel + QStringLiteral(" 🔴 URL: ") + url.toString());
    BackendAPILog::networkDebug(kCancel + QStringLiteral(" Cancelling request: ") + requestId);
    const QNetworkRequest request = service.makeRequest(url, BackendAPIService::Body::json);
    // A missing token is only logged and the request is still sent. The log tells whether the
    // header exists, not what it holds.
    if (request.hasRawHeader("Authorization"))
        BackendAPILog::info(kCancel + QStringLiteral(" 🔑 Auth token present"));
    else
        BackendAPILog::error(QStringLiteral("cancelChatRequest: No auth token available"));
    // The nested braces make a JSON object, because the inner pair starts with a string:
    // {"request_id": "..."}. The log line below is put together by hand and is not the text that
    // is sent.
    const nlohmann::json body = {{"request_id", requestId.toStdString()}};
    BackendAPILog::info(kCancel + QStringLiteral(" 📤 Request body: [\"request_id\": \"") + requestId + QStringLiteral("\"]"));
    BackendAPILog::info(kCancel + QStringLiteral(" 📤 Sending HTTP POST request..."));
    BackendAPIService::HTTPResult result;
    try {
        result = co_await service.perform(request, "POST", coding::writeJson(body, coding::JsonStyle::wire));
    } catch (const APIError &) {
        // An APIError is logged here and again in cancelChatRequest. A NetworkTransferError passes
        // this handler and is converted there.
        BackendAPILog::error(QStringLiteral("cancelChatRequest: Invalid HTTP response type"));
        throw;
    }
    const QString status = QString::number(result.statusCode);
    BackendAPILog::info(kCancel + QStringLiteral(" 📥 Received HTTP ") + status);
    BackendAPILog::networkDebug(kCancel + QStringLiteral(" Received HTTP ") + status);
    if (BackendAPIService::isSuccess(result.statusCode)) {
        // The reply is used for the log only; success depends on the status code alone, and a body
        // that is not valid UTF-8 changes nothing.
        const std::optional<QString> text = Text::strictUtf8(result.body);
        BackendAPILog::info(kCancel + QStringLiteral(" ✅ SUCCESS: Response: ")
                            + text.value_or(QStringLiteral("No response body")));
        BackendAPILog::networkDebug(kCancel + QStringLiteral(" Cancellation request sent successfully"));
        co_return;
    }
    const QString message = BackendAPIService::bodyText(result.body);
    BackendAPILog::error(QStringLiteral("cancelChatRequest: HTTP ") + status + QStringLiteral(": ") + message);
    throw APIError::httpError(result.statusCode, message);
}

} // namespace

QCoro::Task<> BackendAPIService::cancelChatRequest(QString requestId)
{
    try {
        co_await sendCancel(*this, requestId);
    } catch (const APIError &error) {
        BackendAPILog::error(QStringLiteral("cancelChatRequest APIError: ") + error.caseDescription());
        throw;
    } catch (const NetworkTransferError &error) {
        // Gives callers one error type: a failed transfer reaches them as an APIError, like a bad
        // HTTP status.
        throw APIError::networkError(error.description());
    }
}

// Unlike cancelChatRequest, this does not convert a NetworkTransferError, so callers must expect
// it beside APIError.
QCoro::Task<> BackendAPIService::submitChatFeedback(QUuid messageId, std::optional<QUuid> threadId,
                                                    ChatFeedbackSentimentModel sentiment, bool isActive)
{
    const QNetworkRequest request = makeRequest(makeURL(QStringLiteral("/feedback")), Body::json);
    nlohmann::json body = {{"message_id", uuidText(messageId).toStdString()},
                           {"sentiment", coding::toRaw(sentiment).toStdString()},
                           {"is_active", isActive}};
    // Without a thread the key is left out of the object rather than sent as null.
    if (threadId)
        body["thread_id"] = uuidText(*threadId).toStdString();
    const HTTPResult result = co_await perform(request, "POST", coding::writeJson(body, coding::JsonStyle::wire));
    if (isSuccess(result.statusCode)) {
        BackendAPILog::networkDebug(QStringLiteral("[BackendAPIService.submitChatFeedback] ✅ Feedback recorded for message ")
                                    + uuidText(messageId));
        co_return;
    }
    const QString message = bodyText(result.body);
    // The status is filled in before the message is appended, so a "%1" in the server's text is
    // not taken for a placeholder.
    BackendAPILog::error(QStringLiteral("submitChatFeedback HTTP %1: ").arg(result.statusCode) + message);
    throw APIError::httpError(result.statusCode, message);
}

} // namespace quorvel
