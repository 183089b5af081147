#pragma once

#include "shared/config/AuthUser.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace quorvel {

class UserDefaults;

// Product analytics of the editor's sign-in: one JSON POST per event to the capture service
// ({api_key, event, distinct_id, properties, timestamp} on "/i/v0/e/"), fire and forget.
// With an empty project key analytics is off and nothing at all goes out. Events carry no
// tokens: callers pass the provider and error texts only. Lives on the main thread.
class AnalyticsService {
public:
    struct ClientContextResponse {
        QString clientIP;
        QString clientIPHash;
    };

    struct Settings {
        QString postHogAPIKey;     // empty: analytics off
        QUrl postHogCaptureURL;    // the capture host with the path "/i/v0/e/"
        QUrl backendBaseURL;
        QString appVersion;        // "unknown" when empty
        QString appBuild;          // "unknown" when empty
        std::shared_ptr<UserDefaults> defaults; // holds the anonymous distinct id
        int requestTimeoutMs = 10000;
    };

    static constexpr const char *anonymousDistinctIDKey = "quorvel_posthog_anonymous_distinct_id";

    explicit AnalyticsService(Settings settings);
    // Aborts the requests still in flight, so every pending capture settles here instead of
    // waiting forever on a reply that dies with the service.
    ~AnalyticsService();
    AnalyticsService(const AnalyticsService &) = delete;
    AnalyticsService &operator=(const AnalyticsService &) = delete;

    // The process's instance: the project key from QUORVEL_POSTHOG_API_KEY and the capture
    // host from QUORVEL_POSTHOG_HOST (both settings of the build; no key means off).
    static AnalyticsService &shared();
    // The settings of that instance: the build's project key, capture host, backend, marketing
    // version and build number.
    static Settings standardSettings();

    // Never fails; returns when the one attempt has finished, or at once when the service is
    // destroyed first. A caller may drop the task: the capture then finishes on its own.
    QCoro::Task<void> capture(QString event, QVariantMap properties, std::optional<User> user);
    QCoro::Task<std::optional<ClientContextResponse>> fetchClientContext();

    const QString &anonymousDistinctID() const { return m_anonymousDistinctID; }
    bool isEnabled() const { return !m_settings.postHogAPIKey.isEmpty(); }

    // The merged properties of one event (pure): the fixed entries, the client context, the
    // user's entries, then the caller's values that are strings, booleans, integers or
    // floating-point numbers; other values are dropped.
    static QVariantMap mergedProperties(const QString &distinctID, const QString &appVersion, const QString &appBuild,
                                        const std::optional<ClientContextResponse> &context,
                                        const std::optional<User> &user, const QVariantMap &callerProperties);
    static QByteArray encodePayload(const QString &apiKey, const QString &event, const QString &distinctID,
                                    const QVariantMap &properties, const QString &timestamp);

private:
    Settings m_settings;
    QString m_anonymousDistinctID;
    std::optional<ClientContextResponse> m_cachedContext;
    bool m_closing = false;
    QNetworkAccessManager m_network;
};

} // namespace quorvel
