#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>

namespace quorvel::testing {

// One loopback HTTP server (127.0.0.1, a free port) that plays the hosted services the editor
// talks to, in their wire formats:
// - the authentication service under "/auth/v1/": "token" (grant_type=refresh_token with
//   rotation and reuse detection, grant_type=pkce with an S256 check), "user", "logout?scope=",
//   and "authorize", which answers like the provider round trip: a 302 to redirect_to with
//   "code" added. Access tokens are JWT-shaped with an "exp" claim; every call needs "apikey".
//   Errors are {"code", "error_code", "msg"}.
// - the backend: "/auth/tiktok/status" (Bearer access token) and "/analytics/client-context".
// - the analytics capture service "/i/v0/e/" and an update feed "/appcast.json".
// Scripted answers replace a path's answer. It serves on its own thread, records every
// request, and stops when destroyed or after ten idle minutes, whichever comes first.
class FakeHostedServices {
public:
    static constexpr const char *publicKey = "fake-public-key";

    struct Request {
        std::string method;
        std::string path;
        std::string query; // the raw query string
        std::string authorization;
        std::string body;
    };
    struct Tokens {
        QString accessToken;
        QString refreshToken;
        double expiresAt = 0;
    };

    FakeHostedServices();
    ~FakeHostedServices();

    QUrl baseURL() const;

    // A user the authorize step signs in (the last one added).
    void addUser(const QString &id, const QString &email, const QString &fullName);
    // A fresh session of a user: the access token expires lifetimeSeconds from now (negative:
    // already expired).
    Tokens issueSession(const QString &userId, double lifetimeSeconds = 3600);
    void revokeRefreshToken(const QString &refreshToken);

    // Answers every request to path with status and body until cleared.
    void script(const std::string &path, int status, const std::string &body);
    void clearScript(const std::string &path);

    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string &path) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel::testing
