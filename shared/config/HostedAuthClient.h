#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/config/AuthUser.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace quorvel {

// One session of the hosted authentication service. expiresAt is in seconds since 1970.
struct HostedSession {
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0;
    HostedUser user;
};

// The hosted client's one error. `service` carries the service's HTTP status, its error code
// (for example "refresh_token_not_found") and its message; the description never holds a token.
class HostedAuthError : public QuorvelError {
public:
    enum class Kind {
        service,         // the service answered with an error
        network,         // the request never got an HTTP answer
        sessionMissing,  // no stored session to use
        invalidResponse, // an answer that is not the expected JSON
        callbackRefused, // a sign-in callback without a pending attempt, or with the wrong state
    };

    static HostedAuthError service(int status, QString errorCode, QString message);
    static HostedAuthError network(QString message);
    static HostedAuthError sessionMissing();
    static HostedAuthError invalidResponse(QString message);
    static HostedAuthError callbackRefused(QString reason);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const QString &errorCode() const { return m_errorCode; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    HostedAuthError(Kind kind, int status, QString errorCode, QString message);

    Kind m_kind;
    int m_status = 0;
    QString m_errorCode;
    QString m_message;
    QByteArray m_what;
};

enum class SignOutScope { global, local };

// The hosted authentication client as the editor's sign-in uses it. Its storage, protocol and
// server are its own; AuthManager only decides when to ask what. All calls run on the thread
// that owns the client (the main thread).
class HostedAuthClient {
public:
    // Shows the provider's sign-in page and gives the callback URL that the provider redirected
    // to, or throws.
    using OAuthLaunch = std::function<QCoro::Task<QUrl>(QUrl authURL)>;

    virtual ~HostedAuthClient() = default;

    // The stored session, without network and without refreshing.
    virtual std::optional<HostedSession> cachedSession() = 0;
    // A session the service accepts: the stored one, refreshed and stored again when expired.
    virtual QCoro::Task<HostedSession> validSession() = 0;
    // Validates (refreshing when needed), stores and returns the session of these tokens.
    virtual QCoro::Task<HostedSession> setSession(QString accessToken, QString refreshToken) = 0;
    // The stored session is gone afterwards.
    virtual QCoro::Task<void> signOut(SignOutScope scope) = 0;
    // Builds the provider's sign-in URL, calls launch once with it, and turns the callback URL
    // into a stored session. Errors thrown by launch come back unchanged.
    virtual QCoro::Task<HostedSession> signInWithOAuth(QString provider, QUrl redirectURL, OAuthLaunch launch) = 0;

    // Whether a callback URL belongs to the sign-in attempt in progress: an attempt is
    // pending, the URL is its redirect and carries its state. Nothing is changed.
    virtual bool acceptsOAuthCallback(const QUrl &callbackURL) const = 0;
    // Finishes the pending attempt with a callback that arrived outside the launch operation
    // (the sign-in finished in the external browser); throws callbackRefused when the callback
    // is not accepted.
    virtual QCoro::Task<HostedSession> completeOAuthCallback(QUrl callbackURL) = 0;
};

// The same URL without query and fragment, for logs: both carry the authorisation result.
QString urlWithoutQuery(const QUrl &url);

} // namespace quorvel
