/*
 * Posts thumbs and written reports to a backend and turns the outcome into a normal return or a
 * thrown error. sendThumb() and sendReport() build their JSON body and hand it to post(), which
 * checks the token, then the address, then sends and waits. A report also carries a version text,
 * taken from the Info.plist of the extension and of the application around it. The functions are
 * static and share no state; a request's manager, reply and deadline live in the coroutine frame
 * of post().
 */
#include "QuorvelDazovUreZezazadi/model/QuorvelFCPFeedbackClient.h"

#include "platform/foundation/ReplyFinished.h"
#include "shared/config/NetworkSupport.h"

#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace quorvel {

using Client = QuorvelFCPFeedbackClient;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The response body as text for an error: UTF-8, or nothing when it is not.
QString responseText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts when its result is turned into a QString, so hasError() has a meaning
    // after this line and not before it.
    QString text = decoder(body);
    if (decoder.hasError())
        return {};
    return text;
}

QString infoPlistPath(const QString &bundlePath) { return QDir(bundlePath).filePath(QStringLiteral("Contents/Info.plist")); }

// A program run outside a bundle (a build folder's) has the version it was built with.
// The process's own version, unset when empty.
std::optional<QString> setOrNone(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

QString processVersionText()
{
    // An empty version becomes unset so that versionText() writes "unknown" in its place: "2.1"
    // with an empty build gives "2.1 (unknown)".
    return Client::versionText(setOrNone(QCoreApplication::applicationVersion()), setOrNone(BuildVersion::bundleVersion()));
}

} // namespace

// description() runs while the object is still being built, so m_what has to stay declared after
// the three members it reads; members are initialised in declaration order.
Client::FeedbackClientError::FeedbackClientError(Case kind, int statusCode, QString responseText)
    : m_case(kind), m_statusCode(statusCode), m_responseText(std::move(responseText)),
      m_what(description().toStdString())
{
}

Client::FeedbackClientError Client::FeedbackClientError::badStatus(int statusCode, QString responseText)
{
    return {Case::badStatus, statusCode, std::move(responseText)};
}

Client::FeedbackClientError Client::FeedbackClientError::missingAccessToken()
{
    return {Case::missingAccessToken, 0, {}};
}

Client::FeedbackClientError Client::FeedbackClientError::insecureBackend()
{
    return {Case::insecureBackend, 0, {}};
}

QString Client::FeedbackClientError::description() const
{
    switch (m_case) {
    case Case::badStatus:
        return QStringLiteral("Feedback backend returned ") + QString::number(m_statusCode) + QStringLiteral(": ")
            + m_responseText;
    case Case::missingAccessToken:
        return QStringLiteral("Sign in to send feedback.");
    case Case::insecureBackend:
        break;
    }
    return QStringLiteral("Feedback is sent only to an https backend.");
}

QByteArray Client::thumbPayload(const QUuid &messageID, Sentiment sentiment, bool isActive,
                                const std::optional<QUuid> &threadID, const std::optional<QUuid> &requestID)
{
    // An id that is not given leaves its key out instead of writing null. request_id goes through
    // uuidTextLowercase(), the other two ids through uuidText(), so the helpers have to stay
    // paired with their keys.
    nlohmann::json body = {{"message_id", utf8(uuidText(messageID))},
                           {"sentiment", utf8(toRaw(sentiment))},
                           {"is_active", isActive}};
    if (threadID)
        body["thread_id"] = utf8(uuidText(*threadID));
    if (requestID)
        body["request_id"] = utf8(uuidTextLowercase(*requestID));
    return QByteArray::fromStdString(body.dump());
}

QByteArray Client::reportPayload(const QString &message, ReportCategory category, const QUuid &messageID,
                                 const std::optional<QUuid> &activeThreadID, const std::optional<QUuid> &jobID,
                                 const QString &appVersion, const QString &osVersion)
{
    nlohmann::json extra = {{"source", "fcp_extension"}, {"message_id", utf8(uuidText(messageID))}};
    if (jobID)
        extra["job_id"] = utf8(uuidTextLowercase(*jobID));
    nlohmann::json body = {{"message", utf8(message)},
                           {"category", utf8(toRaw(category))},
                           {"app_version", utf8(appVersion)},
                           {"os_version", utf8(osVersion)},
                           {"extra_context", extra}};
    if (activeThreadID)
        body["active_thread_id"] = utf8(uuidText(*activeThreadID));
    return QByteArray::fromStdString(body.dump());
}

// The parameters are taken by value because a coroutine may resume after its caller's arguments
// are gone; the copies live in its frame. An error thrown in post() comes out of the co_await and
// reaches whoever awaits this task.
QCoro::Task<> Client::sendThumb(QUuid messageID, Sentiment sentiment, bool isActive, std::optional<QUuid> threadID,
                                std::optional<QUuid> requestID, QUrl baseURL, std::optional<QString> accessToken)
{
    QCoro::Task<> posting = post(thumbPayload(messageID, sentiment, isActive, threadID, requestID),
                                 QStringLiteral("feedback"), std::move(baseURL), std::move(accessToken));
    co_await std::move(posting);
}

QCoro::Task<> Client::sendReport(QString message, ReportCategory category, QUuid messageID,
                                 std::optional<QUuid> activeThreadID, std::optional<QUuid> jobID, QUrl baseURL,
                                 std::optional<QString> accessToken)
{
    QByteArray body = reportPayload(message, category, messageID, activeThreadID, jobID, appVersionDescription(),
                                    QSysInfo::prettyProductName());
    QCoro::Task<> posting =
        post(std::move(body), QStringLiteral("feedback/report"), std::move(baseURL), std::move(accessToken));
    co_await std::move(posting);
}

QCoro::Task<> Client::post(QByteArray body, QString path, QUrl baseURL, std::optional<QString> accessToken)
{
    // An unset, empty or blank token counts as signed out. This is tested before the address, so a
    // signed-out user is told to sign in whatever the backend is. Trimming also keeps a trailing
    // line break out of the Authorization header.
    const QString token = accessToken ? Text::trimmingWhitespaceAndNewlines(*accessToken) : QString();
    if (token.isEmpty())
        throw FeedbackClientError::missingAccessToken();
    // The check gets the full address the request will use, and it comes before the token is put
    // into a header.
    const QUrl url = appendingPathComponent(baseURL, path);
    if (!bearerTokenMayTravelTo(url))
        throw FeedbackClientError::insecureBackend();

    QNetworkRequest request(url);
    request.setTransferTimeout(requestTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-Request-Id", "fcp_feedback_client_" + uuidText(QUuid::createUuid()).toUtf8());

    // One manager per request: nothing (cookies, credentials, connections) outlives it. Both go
    // with deleteLater(): this coroutine ends inside the reply's finished signal.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    // Locals are destroyed in reverse order: the deadline first, then the reply, then the manager
    // that made it.
    OwnedReply reply(network->post(request, body));
    // The transfer timeout ends a backend that falls silent; this ends one that keeps sending a
    // byte now and then, so no call outlasts its 6 s.
    bool overTime = false;
    ClockSingleShot deadline(reply.get(), [reply = QPointer<QNetworkReply>(reply.get()), &overTime] {
        // Set before abort(), which emits finished() and may resume the coroutine before it
        // returns. The callback touches nothing after that call, and overTime outlives the
        // deadline because it is declared earlier.
        overTime = true;
        if (reply)
            reply->abort();
    });
    deadline.start(std::chrono::milliseconds(requestTimeoutMs));
    co_await ReplyFinished(reply.get());
    deadline.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The transfer timeout also ends the reply as a cancelled operation, so a cancel without an
    // HTTP status is reported as a timeout too.
    if (overTime || (reply->error() == QNetworkReply::OperationCanceledError && !status.isValid()))
        throw FeedbackTransportError(QStringLiteral("The request timed out."));
    if (!status.isValid())
        throw FeedbackTransportError(reply->errorString());
    // A 204 returns normally; a 401 with the body "expired" throws "Feedback backend returned 401:
    // expired".
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw FeedbackClientError::badStatus(code, responseText(reply->readAll()));
}

QString Client::versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    const QString unknown = QStringLiteral("unknown");
    return shortVersion.value_or(unknown) + QStringLiteral(" (") + build.value_or(unknown) + QLatin1Char(')');
}

std::optional<QString> Client::containingAppBundle(const QString &extensionBundlePath)
{
    // For /Applications/A.app/Contents/PlugIns/B.appex the three steps give PlugIns, Contents and
    // A.app. cleanPath() drops a trailing slash, which would otherwise use up a step. An absolute
    // path that is too short stops at the root and gives no application.
    QString folder = QDir::cleanPath(extensionBundlePath);
    for (int level = 0; level < 3; ++level)
        folder = QFileInfo(folder).path();
    if (!folder.endsWith(QLatin1String(".app")))
        return std::nullopt;
    return folder;
}

QString Client::appVersionDescription(const QString &extensionVersion, const std::optional<QString> &appVersion)
{
    if (appVersion)
        return QStringLiteral("app ") + *appVersion + QStringLiteral("; extension ") + extensionVersion;
    return QStringLiteral("extension ") + extensionVersion;
}

QString Client::bundleVersionText(const QString &bundlePath)
{
    const QVariantMap info = PropertyList::readDictionary(infoPlistPath(bundlePath)).value_or(QVariantMap());
    // A value that is missing or no string is unknown; an empty string is written as it is.
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = info.value(QString::fromLatin1(key));
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    return versionText(text("CFBundleShortVersionString"), text("CFBundleVersion"));
}

QString Client::appVersionDescriptionOfBundle(const QString &extensionBundlePath)
{
    // The process's own version stands in when the plist file does not exist. A file that exists
    // but holds no usable versions gives "unknown (unknown)" without that fallback.
    const QString extension = QFileInfo::exists(infoPlistPath(extensionBundlePath)) ? bundleVersionText(extensionBundlePath)
                                                                                     : processVersionText();
    const std::optional<QString> app = containingAppBundle(extensionBundlePath);
    return appVersionDescription(extension, app ? std::optional(bundleVersionText(*app)) : std::nullopt);
}

// cleanPath() resolves the two ".." in the text of the path, so an executable folder
// /X.appex/Contents/MacOS becomes /X.appex.
QString Client::appVersionDescription()
{
    // The extension's bundle holds its executable in Contents/MacOS.
    return appVersionDescriptionOfBundle(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../..")));
}

} // namespace quorvel
