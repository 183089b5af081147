/*
 * Turns the readiness of the Final Cut integration into a JSON diagnostic and posts it to support.
 * makeDiagnostic() takes the snapshot with a new id, encoded() writes it as JSON, and send()
 * checks the endpoint, posts the body and returns the reference from the reply. A refused
 * endpoint, a status outside 200 to 299 or an unusable reply throws SupportError, while a timeout
 * or a transport failure throws std::runtime_error with its text.
 */
#include "Quorvel/companion/finalcut/ManagerContactSupportService.h"

#include "platform/foundation/ClockSingleShot.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/ReplyFinished.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/NetworkSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSysInfo>
#include <QUuid>

#include <nlohmann/json.hpp>

namespace quorvel {

QString rawValue(CheckState state)
{
    switch (state) {
    case CheckState::checking:
        return QStringLiteral("checking");
    case CheckState::pass:
        return QStringLiteral("pass");
    case CheckState::warn:
        return QStringLiteral("warn");
    case CheckState::fail:
        return QStringLiteral("fail");
    case CheckState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// Compares against rawValue() so the words live in one place; a new state must also join this
// list, or its word will not be recognised.
std::optional<CheckState> checkStateFromRaw(const QString &raw)
{
    for (CheckState state : {CheckState::unknown, CheckState::checking, CheckState::pass, CheckState::warn, CheckState::fail}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

namespace ManagerContactSupportService {

namespace {

// Serves both as the transfer timeout for a silent connection and as the limit for the whole
// exchange in send().
constexpr int kTimeoutMs = 10000;

nlohmann::json object(const QMap<QString, QString> &map)
{
    // Starting from an explicit object makes an empty map encode as {} and not as null.
    nlohmann::json result = nlohmann::json::object();
    for (auto it = map.begin(); it != map.end(); ++it)
        result[it.key().toStdString()] = it.value().toStdString();
    return result;
}

} // namespace

QByteArray Diagnostic::encoded() const
{
    const nlohmann::json body{{"diagnostic_version", diagnosticVersion},
                              {"diagnostic_id", diagnosticID.toStdString()},
                              {"captured_at", capturedAt.toStdString()},
                              {"manager_version", managerVersion.toStdString()},
                              {"manager_build", managerBuild.toStdString()},
                              {"os_version", osVersion.toStdString()},
                              {"checks", object(checks)},
                              {"details", object(details)}};
    return QByteArray::fromStdString(body.dump());
}

// The message is built once, so what() can return a pointer that lives as long as the error.
// description() reads the kind and the status code, so both must be declared before m_what in the
// class.
SupportError::SupportError(Kind kind, int statusCode)
    : m_kind(kind)
    , m_statusCode(statusCode)
    , m_what(description().toUtf8())
{
}

QString SupportError::description() const
{
    switch (m_kind) {
    case Kind::rejected:
        return QStringLiteral("Support rejected the diagnostic (HTTP %1). Please try again.").arg(m_statusCode);
    case Kind::insecureEndpoint:
        return QStringLiteral("The configured support server is not secure. No diagnostic was sent.");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("Support returned an unreadable response. Please try again.");
}

// Each call creates a new id and time, so a retry that should keep its reference must send the
// same Diagnostic again. Without application info, details stays empty and the checks are still
// filled.
Diagnostic makeDiagnostic(const FinalCutReadiness &readiness)
{
    Diagnostic diagnostic;
    if (readiness.finalCutAppInfo) {
        diagnostic.details.insert(QStringLiteral("final_cut_edition"), displayName(readiness.finalCutAppInfo->edition));
        diagnostic.details.insert(QStringLiteral("final_cut_version"),
                                  readiness.finalCutAppInfo->shortVersion.value_or(QStringLiteral("unknown")));
    }
    // send() repeats this id in the X-Request-Id header, which ties the request to its body.
    diagnostic.diagnosticID = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    diagnostic.capturedAt = iso8601Text(QDateTime::currentDateTimeUtc());
    diagnostic.managerVersion = readiness.managerVersion;
    diagnostic.managerBuild = readiness.managerBuild;
    diagnostic.osVersion = QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelVersion() + QLatin1Char(')');
    diagnostic.checks = {
        {QStringLiteral("final_cut_installed"), rawValue(readiness.finalCutInstalled)},
        {QStringLiteral("macos_supported"), rawValue(readiness.macOSSupported)},
        {QStringLiteral("extension_packaged"), rawValue(readiness.extensionPackaged)},
        {QStringLiteral("extension_elected"), rawValue(readiness.extensionElected)},
        {QStringLiteral("agent_registered"), rawValue(readiness.brokerRegistration)},
        {QStringLiteral("agent_reachable"), rawValue(readiness.brokerReachable)},
        {QStringLiteral("accessibility_permission"), rawValue(readiness.accessibilityTrusted)},
    };
    return diagnostic;
}

bool isAllowedEndpoint(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

QCoro::Task<QString> send(Diagnostic diagnostic)
{
    auto sending = send(std::move(diagnostic), FeatureFlags::backendBaseURL());
    co_return co_await std::move(sending);
}

// Both parameters are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<QString> send(Diagnostic diagnostic, QUrl backendBaseURL)
{
    // A base that is not secure never sees the diagnostic: the check comes before encoding.
    if (!isAllowedEndpoint(backendBaseURL))
        throw SupportError(SupportError::Kind::insecureEndpoint);
    QNetworkRequest request(appendingPathComponent(backendBaseURL, QStringLiteral("support/diagnostics")));
    request.setTransferTimeout(kTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Request-Id", ("manager_support_" + diagnostic.diagnosticID).toUtf8());
    // A fresh manager per call: no cookies, no cache, no stored credentials carried over. It goes
    // with deleteLater(), as the reply does: this coroutine ends inside the reply's finished signal.
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);
    OwnedReply reply(network->post(request, diagnostic.encoded()));
    // The transfer timeout ends a server that falls silent; this ends one that keeps sending a
    // byte now and then, so no exchange outlasts its 10 s.
    bool overTime = false;
    ClockSingleShot deadline(reply.get(), [reply = QPointer<QNetworkReply>(reply.get()), &overTime] {
        // The flag must be set before abort(), because abort() emits finished and can resume the
        // coroutine that reads it.
        overTime = true;
        if (reply)
            reply->abort();
    });
    deadline.start(std::chrono::milliseconds(kTimeoutMs));
    co_await ReplyFinished(reply.get());
    deadline.stop();
    // Comes before the reply is examined, since an aborted reply also carries an error and would
    // otherwise be reported as a cancelled operation.
    if (overTime)
        throw std::runtime_error("The request timed out.");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived, so the network error is the useful text. Qt
    // also sets an error for answers such as 503, but those have a status and go on to the
    // rejected case with their code.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
        throw SupportError(SupportError::Kind::invalidResponse);
    }
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw SupportError(SupportError::Kind::rejected, code);
    const QByteArray body = reply->readAll();
    // With exceptions off, malformed text gives a discarded value, which fails the is_object()
    // test below.
    const nlohmann::json payload = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    // The tests run left to right: each member is looked up only in an object that contains it,
    // and request_id is known to be a string before it is extracted.
    if (!payload.is_object() || !payload.contains("status") || !payload["status"].is_string() ||
        !payload.contains("request_id") || !payload["request_id"].is_string() || payload["status"] != "accepted")
        throw SupportError(SupportError::Kind::invalidResponse);
    co_return QString::fromStdString(payload["request_id"].get<std::string>());
}

} // namespace ManagerContactSupportService

} // namespace quorvel
