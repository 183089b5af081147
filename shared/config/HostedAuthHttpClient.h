#pragma once

#include "shared/config/HostedAuthClient.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorvel {

// The hosted authentication client over Qt Network. It speaks the hosted service's REST
// interface: token grants ("refresh_token" and "pkce") on "/auth/v1/token", the user on
// "/auth/v1/user", sign-out on "/auth/v1/logout?scope=", and the provider sign-in page on
// "/auth/v1/authorize" with a PKCE challenge (S256). Every request carries the public client
// key as "apikey". The session is kept in one JSON file (mode 0600, written atomically under
// its sibling ".lock"). Lives on the thread that created it.
//
// An OAuth attempt holds a random state and a PKCE verifier; the state rides in the redirect
// address, so a callback is taken only while the attempt is pending and only with that state,
// and its code is redeemed with the attempt's verifier. Tokens never enter an error text.
class HostedAuthHttpClient final : public HostedAuthClient {
public:
    // Where the client keeps its session when not in sessionFilePath: bytes under one key.
    class SessionStorage {
    public:
        virtual ~SessionStorage() = default;
        virtual void store(const QString &key, const QByteArray &bytes) = 0;
        virtual std::optional<QByteArray> retrieve(const QString &key) = 0;
        virtual void remove(const QString &key) = 0;
    };

    struct Settings {
        QUrl serviceURL;   // the service's origin, e.g. https://project.example.co
        QString publicKey; // the public client key ("apikey")
        QString sessionFilePath;
        int requestTimeoutMs = 30000;
        // A session this close to its expiry is refreshed before use.
        int expiryMarginSeconds = 30;
        // When given, the session lives here under storageKey instead of in sessionFilePath.
        std::shared_ptr<SessionStorage> storage;
        QString storageKey;
    };

    explicit HostedAuthHttpClient(Settings settings);
    ~HostedAuthHttpClient() override;

    std::optional<HostedSession> cachedSession() override;
    QCoro::Task<HostedSession> validSession() override;
    QCoro::Task<HostedSession> setSession(QString accessToken, QString refreshToken) override;
    QCoro::Task<void> signOut(SignOutScope scope) override;
    QCoro::Task<HostedSession> signInWithOAuth(QString provider, QUrl redirectURL, OAuthLaunch launch) override;
    bool acceptsOAuthCallback(const QUrl &callbackURL) const override;
    QCoro::Task<HostedSession> completeOAuthCallback(QUrl callbackURL) override;

    // The sign-in page of the pending attempt (tests and diagnostics).
    std::optional<QUrl> pendingAuthorizationURL() const;

private:
    struct PendingAttempt {
        QUrl redirectURL;
        QString state;
        QString codeVerifier;
        QUrl authorizationURL;
    };

    QUrl endpoint(const QString &path, const QList<std::pair<QString, QString>> &query = {}) const;
    QCoro::Task<QByteArray> send(QString method, QUrl url, QByteArray body, std::optional<QString> bearer);
    QCoro::Task<HostedSession> grant(QString grantType, QByteArray body);
    QCoro::Task<HostedUser> fetchUser(QString accessToken);
    void store(const HostedSession &session);
    void removeStored();

    Settings m_settings;
    QNetworkAccessManager m_network;
    std::optional<PendingAttempt> m_pending;
};

} // namespace quorvel
