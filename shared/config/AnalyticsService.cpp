/*
 * Turns an event into one JSON POST to the capture address and logs a failure instead of reporting
 * or retrying it. capture() picks the distinct id, awaits fetchClientContext() for the backend's
 * address data, then runs everything through mergedProperties() and encodePayload() before
 * posting. The first good context stays in m_cachedContext for the life of the object, so later
 * events skip that request; without a context the event still goes out. Both coroutines touch
 * members after their waits, so the destructor has to settle them while those members still exist.
 */
#include "shared/config/AnalyticsService.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/VariantJson.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

void logLine(const QString &message)
{
    LogSink::info(QStringLiteral("AnalyticsService"), message);
}

QString orUnknown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("unknown") : value;
}

// Returns the stored id, trimmed, or makes a new UUID and stores it so that later launches report
// the same one. Without a defaults store the id lasts only as long as this service.
QString resolveAnonymousDistinctID(const std::shared_ptr<UserDefaults> &defaults)
{
    const QString key = QString::fromLatin1(AnalyticsService::anonymousDistinctIDKey);
    if (defaults) {
        if (const auto stored = defaults->string(key)) {
            // A stored value of nothing but whitespace counts as missing and is replaced below.
            const QString trimmed = Text::trimmingWhitespaceAndNewlines(*stored);
            if (!trimmed.isEmpty())
                return trimmed;
        }
    }
    const QString generated = uuidText(QUuid::createUuid());
    if (defaults) {
        // A failed write does not stop the service: the new id is used for this run, and the next
        // start finds nothing stored and makes another.
        try {
            defaults->set(key, generated);
        } catch (const FileSystemError &error) {
            logLine(QStringLiteral("[Analytics] could not store the anonymous id: ") + error.description());
        }
    }
    return generated;
}

// Gives a context only when both fields are JSON strings, so callers never see a half-filled one;
// other fields in the body are ignored.
std::optional<AnalyticsService::ClientContextResponse> decodeClientContext(const QByteArray &body)
{
    // The last argument turns parse exceptions off: bad JSON comes back as a discarded value,
    // which the next check catches.
    const auto parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    const auto ip = parsed.find("client_ip");
    const auto hash = parsed.find("client_ip_hash");
    if (ip == parsed.end() || hash == parsed.end() || !ip->is_string() || !hash->is_string())
        return std::nullopt;
    return AnalyticsService::ClientContextResponse{QString::fromStdString(ip->get<std::string>()),
                                                   QString::fromStdString(hash->get<std::string>())};
}

} // namespace

// The id is resolved from m_settings, not from the parameter, which has been moved from by then.
// This relies on m_settings being declared before m_anonymousDistinctID in the class.
AnalyticsService::AnalyticsService(Settings settings)
    : m_settings(std::move(settings))
    , m_anonymousDistinctID(resolveAnonymousDistinctID(m_settings.defaults))
{
}

AnalyticsService::~AnalyticsService()
{
    // Set before the abort, because a capture() waiting for its context resumes through it and
    // must not start a POST on a network manager that is about to go away.
    m_closing = true;
    abortRepliesInFlight(m_network);
}

AnalyticsService::Settings AnalyticsService::standardSettings()
{
    Settings settings;
    // An absent variable gives an empty key, which makes isEnabled() false.
    settings.postHogAPIKey = LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_POSTHOG_API_KEY")).value_or(QString());
    const QUrl host(LaunchEnvironment::environmentValue(QStringLiteral("QUORVEL_POSTHOG_HOST"))
                        .value_or(QStringLiteral("https://us.i.posthog.com")));
    settings.postHogCaptureURL = appendingPathComponent(host, QStringLiteral("i/v0/e/"));
    settings.backendBaseURL = FeatureFlags::backendBaseURL();
    settings.appVersion = BuildVersion::shortVersion();
    settings.appBuild = BuildVersion::bundleVersion();
    settings.defaults = UserDefaults::standard();
    return settings;
}

AnalyticsService &AnalyticsService::shared()
{
    // Never deleted, so its network manager is not torn down during static destruction, when the
    // Qt application object may already be gone.
    static AnalyticsService *service = new AnalyticsService(standardSettings());
    return *service;
}

// Later inserts replace earlier ones, so the order of the steps sets the priority: a caller's
// "platform" wins over the fixed entry, and a caller's "email" over the user's.
QVariantMap AnalyticsService::mergedProperties(const QString &distinctID, const QString &appVersion,
                                               const QString &appBuild,
                                               const std::optional<ClientContextResponse> &context,
                                               const std::optional<User> &user, const QVariantMap &callerProperties)
{
    QVariantMap properties{{QStringLiteral("$lib"), QStringLiteral("quorvel-macos-direct")},
                           {QStringLiteral("distinct_id"), distinctID},
                           {QStringLiteral("event_source"), QStringLiteral("macos_app")},
                           {QStringLiteral("app_version"), orUnknown(appVersion)},
                           {QStringLiteral("app_build"), orUnknown(appBuild)},
                           {QStringLiteral("platform"), QStringLiteral("macos")}};
    if (context) {
        properties.insert(QStringLiteral("client_ip"), context->clientIP);
        properties.insert(QStringLiteral("client_ip_hash"), context->clientIPHash);
    }
    if (user) {
        properties.insert(QStringLiteral("supabase_user_id"), user->id);
        if (!user->email.isEmpty())
            properties.insert(QStringLiteral("email"), user->email);
    }
    for (auto it = callerProperties.begin(); it != callerProperties.end(); ++it) {
        if (VariantJson::scalar(it.value()))
            properties.insert(it.key(), it.value());
    }
    return properties;
}

// The top-level distinct_id comes from the parameter, not from the map, so a caller's property of
// that name cannot change it. Values are filtered here too, since this can be called with a map
// that never went through mergedProperties().
QByteArray AnalyticsService::encodePayload(const QString &apiKey, const QString &event, const QString &distinctID,
                                           const QVariantMap &properties, const QString &timestamp)
{
    nlohmann::json values = nlohmann::json::object();
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (auto value = VariantJson::scalar(it.value()))
            values[it.key().toStdString()] = std::move(*value);
    }
    // Each inner list is a pair starting with a string, which is what makes nlohmann build an
    // object here and not an array.
    const nlohmann::json payload{{"api_key", apiKey.toStdString()},
                                 {"event", event.toStdString()},
                                 {"distinct_id", distinctID.toStdString()},
                                 {"properties", std::move(values)},
                                 {"timestamp", timestamp.toStdString()}};
    return QByteArray::fromStdString(payload.dump());
}

// Only a decoded 2xx answer is cached, so after a failure the next event tries again. Captures
// that overlap before the first answer each send their own request.
QCoro::Task<std::optional<AnalyticsService::ClientContextResponse>> AnalyticsService::fetchClientContext()
{
    // A copy: a coroutine's co_return moves from a member it names, which would empty the cache
    // for every later event.
    if (m_cachedContext)
        co_return std::optional<ClientContextResponse>(m_cachedContext);
    QNetworkRequest request(appendingPathComponent(m_settings.backendBaseURL, QStringLiteral("analytics/client-context")));
    request.setTransferTimeout(m_settings.requestTimeoutMs);
    OwnedReply reply(m_network.get(request));
    co_await ReplyFinished(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP response arrived, as after a refused connection; the reason is
    // then in errorString().
    if (!status.isValid()) {
        logLine(QStringLiteral("[Analytics] client context fetch failed: ") + reply->errorString());
        co_return std::nullopt;
    }
    if (status.toInt() < 200 || status.toInt() > 299)
        co_return std::nullopt;
    auto context = decodeClientContext(reply->readAll());
    if (!context) {
        logLine(QStringLiteral("[Analytics] client context fetch failed: The data couldn't be read because it isn't "
                               "in the correct format."));
        co_return std::nullopt;
    }
    m_cachedContext = context;
    co_return context;
}

// The parameters are taken by value so that the coroutine frame owns them: the caller may be gone
// before the first wait ends.
QCoro::Task<void> AnalyticsService::capture(QString event, QVariantMap properties, std::optional<User> user)
{
    if (!isEnabled())
        co_return;
    const QString distinctID = user ? user->id : m_anonymousDistinctID;
    const auto context = co_await fetchClientContext();
    if (m_closing)
        co_return;
    const QVariantMap merged =
        mergedProperties(distinctID, m_settings.appVersion, m_settings.appBuild, context, user, properties);
    // The time is taken after the context fetch, so it marks the sending of the event rather than
    // the call to capture().
    const QByteArray body = encodePayload(m_settings.postHogAPIKey, event, distinctID, merged,
                                          iso8601MillisecondsText(QDateTime::currentDateTimeUtc()));

    QNetworkRequest request(m_settings.postHogCaptureURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(m_settings.requestTimeoutMs);
    OwnedReply reply(m_network.post(request, body));
    co_await ReplyFinished(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the event name is
        // not expanded.
        logLine(QStringLiteral("[Analytics] PostHog capture failed event=%1 error=%2").arg(event, reply->errorString()));
    } else if (status.toInt() < 200 || status.toInt() > 299) {
        logLine(QStringLiteral("[Analytics] PostHog capture failed status=%1 event=%2").arg(status.toInt()).arg(event));
    }
}

} // namespace quorvel
