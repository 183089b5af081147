// LoggingService::authDiagnostic: the log line and the fire-and-forget upload to the backend.

#include "platform/foundation/TextUtilities.h"
#include "shared/process/APIError.h"
#include "shared/process/LoggingService.h"

#include "platform/foundation/SerialQueue.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/BackendLogUpload.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <cstdio>

namespace quorvel {

namespace {

// In milliseconds. A transfer without progress for that long is aborted, and its finished signal
// still settles the pending count.
constexpr int kTransferTimeoutMs = 6000;

// Uploads queued or in flight. Atomic, because callers raise it on their own threads while the
// delivery queue lowers it.
std::atomic<int> g_pendingDeliveries{0};

// The deliveries' own thread with an event loop: replies finish there while callers go on.
SerialQueue &deliveryQueue()
{
    // Allocated once and not deleted, so no static destructor takes the queue away from a delivery
    // at process exit.
    static SerialQueue *queue = new SerialQueue(QStringLiteral("com.quorvel.auth-diagnostics"));
    return *queue;
}

// The process's one session for these uploads; created and used only on the delivery queue.
QNetworkAccessManager &sharedSession()
{
    static QNetworkAccessManager *session = new QNetworkAccessManager();
    return *session;
}

QString lowerLevelWord(LoggingService::LogLevel level)
{
    return LoggingService::levelWord(level).toLower();
}

// Extends the base's path instead of replacing it, so a prefix survives: "/api" and "/api/" both
// give "/api/auth/diagnostics".
QUrl diagnosticsURL(QUrl base)
{
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + QStringLiteral("auth/diagnostics"));
    return base;
}

// Every delivery has to end here exactly once, failed or not, or the pending count stays wrong. A
// failure is only printed to stdout and starts no further upload.
void finishDelivery(const std::optional<APIError> &failure)
{
    if (failure) {
        const QByteArray line = "[LoggingService] ERROR: Auth diagnostic delivery failed: "
            + failure->caseDescription().toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    g_pendingDeliveries.fetch_sub(1);
}

// The HTTP status is checked before the reply's error, because Qt also sets an error for answers
// such as 404. Those become httpError with the server's body, a refused connection has no status
// and becomes networkError, and 200 to 299 gives none.
std::optional<APIError> classify(QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const int code = status.toInt();
        if (code >= 200 && code <= 299)
            return std::nullopt;
        const QString body = Text::strictUtf8(reply.readAll()).value_or(QStringLiteral("Unknown error"));
        return APIError::httpError(code, body);
    }
    if (reply.error() != QNetworkReply::NoError)
        return APIError::networkError(reply.errorString());
    return APIError::invalidHTTPResponse();
}

// Runs on the delivery queue.
void deliver(const BackendLogEvent &event)
{
    // Filled by position, so the order must follow the struct's fields; swapping two strings would
    // still compile.
    BackendEmitLogRequest upload{LoggingService::bundleIdentifier(), LoggingService::platformName(),
                                 LoggingService::appVersion(),       LoggingService::isReleaseBuild(),
                                 LoggingService::deviceID(),         LoggingService::sessionID(),
                                 {event}};
    QByteArray body;
    try {
        body = coding::encodeJson(upload, coding::JsonStyle::wire);
    } catch (const std::exception &error) {
        // No reply will exist to settle this delivery, so it is settled here before returning.
        finishDelivery(APIError::serializationError(QString::fromUtf8(error.what())));
        return;
    }

    QNetworkRequest request(diagnosticsURL(FeatureFlags::backendBaseURL()));
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("X-Client-Log-Source"), QByteArrayLiteral("QuorvelAuthDiagnostics"));
    QNetworkReply *reply = sharedSession().post(request, body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        finishDelivery(classify(*reply));
        // The reply is still emitting its signal at this point, so its deletion waits for the
        // event loop.
        reply->deleteLater();
    });
}

} // namespace

// The dot counts: "AuthOAuth.Token" stays as it is, "Token" becomes "AuthOAuth.Token", and
// "AuthOAuthToken" becomes "AuthOAuth.AuthOAuthToken".
QString LoggingService::normalizedAuthDiagnosticCategory(const QString &category)
{
    if (category == QLatin1String("AuthOAuth") || category.startsWith(QLatin1String("AuthOAuth.")))
        return category;
    return QStringLiteral("AuthOAuth.") + category;
}

int LoggingService::pendingAuthDiagnosticDeliveries()
{
    return g_pendingDeliveries.load();
}

void LoggingService::authDiagnostic(LogLevel level, const QString &message, const QMap<QString, QString> &extra,
                                    const std::optional<QString> &context, const QString &category)
{
    const QString tag = normalizedAuthDiagnosticCategory(category);
    // Taken once, so the local line and the uploaded event carry the same time and can be matched.
    const QString time = timestampNow();
    BackendLogEvent event{time, lowerLevelWord(level), tag, message, context,
                          extra.isEmpty() ? std::nullopt : std::optional<QMap<QString, QString>>(extra)};

    // Details and context stay out of the line; unlike write(), any level is kept.
    appendLine(QLatin1Char('[') + time + QStringLiteral("] [AUTH_DIAGNOSTIC/") + levelWord(level)
               + QStringLiteral("] [") + tag + QStringLiteral("] ") + message);

    // Counted before posting: the delivery could otherwise finish first and bring the count below
    // zero.
    g_pendingDeliveries.fetch_add(1);
    deliveryQueue().post([event = std::move(event)] { deliver(event); });
}

} // namespace quorvel
