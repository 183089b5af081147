// Free-text feedback reports from the editor's feedback sheet.

#include "Quorvel/editor/services/backend/BackendAPIService.h"

#include "Quorvel/editor/services/backend/BackendAPILog.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/UuidText.h"

#include <QNetworkRequest>
#include <QSysInfo>

namespace quorvel {

using nlohmann::json;

// Builds the report as one JSON object, posts it and waits for the answer. Success returns
// nothing; a status outside the success range is logged and thrown as an httpError. Nothing is
// caught here, so a failure inside perform reaches the caller as it was thrown.
QCoro::Task<> BackendAPIService::submitFeedbackReport(QString message, QString category,
                                                      std::optional<QString> activeProjectName,
                                                      std::optional<QUuid> activeThreadId,
                                                      std::optional<QMap<QString, QString>> extraContext)
{
    const QUrl url = makeURL(QStringLiteral("/feedback/report"));
    // These two keys are present in every report, and the texts go in exactly as passed, untrimmed
    // and possibly empty.
    json body = {{"message", message.toStdString()}, {"category", category.toStdString()}};
    // The marketing version and the build number, as the build was configured with them; one
    // the build lacks is left out rather than sent empty.
    if (const QString version = BuildVersion::shortVersion(); !version.isEmpty())
        body["app_version"] = version.toStdString();
    if (const QString build = BuildVersion::bundleVersion(); !build.isEmpty())
        body["build_number"] = build.toStdString();
    body["os_version"] = QSysInfo::prettyProductName().toStdString();
    body["device_model"] = "Mac"; // the value the backend knows desktop clients by
    // An absent project name leaves the key out, while a present but empty one is still sent as
    // "".
    if (activeProjectName)
        body["active_project_name"] = activeProjectName->toStdString();
    if (activeThreadId)
        body["active_thread_id"] = uuidText(*activeThreadId).toStdString();
    // A map that is present but empty still adds the key; only nullopt leaves it out.
    if (extraContext) {
        coding::CodingContext context;
        body["extra_context"] = coding::encodeAt(*extraContext, context);
    }
    const HTTPResult result = co_await perform(makeRequest(url, Body::json), "POST",
                                               coding::writeJson(body, coding::JsonStyle::wire));
    // The body of a successful reply is not read, so its content cannot turn a delivered report
    // into an error.
    if (isSuccess(result.statusCode)) {
        BackendAPILog::networkDebug(QStringLiteral("[BackendAPIService.submitFeedbackReport] Feedback report submitted successfully"));
        co_return;
    }
    const QString text = bodyText(result.body);
    BackendAPILog::error(QStringLiteral("submitFeedbackReport HTTP %1: ").arg(result.statusCode) + text);
    throw APIError::httpError(result.statusCode, text);
}

} // namespace quorvel
