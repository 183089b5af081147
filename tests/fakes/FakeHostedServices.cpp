/*
 * Plays sign-in, session, backend and analytics endpoints from in-memory tables on one loopback
 * server. Each request enters handle(), which records it, lets a scripted answer win, checks the
 * key and then dispatches by path. newSession() makes the sessions for both the token endpoint and
 * the test's issueSession(), and userOfBearer() finds them again from an access token. One mutex
 * guards the tables: handle() and the public methods that use them take it, while the inner
 * helpers rely on it being held. A watchdog thread stops the server when it idles too long or the
 * object is destroyed.
 */
#include "tests/fakes/FakeHostedServices.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUuid>

#include "tests/fakes/LoopbackHttpServing.h"
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel::testing {

using nlohmann::json;

namespace {

double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Gives unpadded base64url, the form that both JWT segments and an S256 code challenge take.
std::string base64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// Id128 is 32 hex digits without braces or dashes, so the text needs no escaping in a URL or in
// JSON.
std::string randomText()
{
    return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

json errorBody(int status, const std::string &code, const std::string &message)
{
    return json{{"code", status}, {"error_code", code}, {"msg", message}};
}

} // namespace

struct FakeHostedServices::State {
    struct User {
        std::string email;
        std::string fullName;
    };
    // A spent or revoked session stays in the table with its flag set, so that token() can tell a
    // reused refresh token from an unknown one.
    struct Session {
        std::string userId;
        std::string refreshToken;
        bool refreshUsed = false;
        bool revoked = false;
    };
    struct Code {
        std::string userId;
        std::string challenge;
    };

    // Not recursive: a helper called from handle() must not lock it again. It also guards stopped
    // and lastActivity, which the watchdog reads.
    mutable std::mutex mutex;
    std::map<std::string, User> users;
    // Empty until the first addUser(); authorize() refuses requests until then.
    std::string authorizeUser;
    std::map<std::string, Session> byRefresh; // refresh token -> session
    // An access token leads to its refresh token and from there to the session, so revoking the
    // session cuts off the access token at once.
    std::map<std::string, std::string> accessToRefresh;
    std::map<std::string, Code> codes;
    std::map<std::string, std::pair<int, std::string>> scripts;
    std::vector<Request> requests;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();

    httplib::Server server;
    int port = 0;
    std::thread serving;
    std::thread watchdog;
    std::condition_variable stopping;
    bool stopped = false;

    // An id that was never added still gets an answer, with empty user_metadata and no email.
    json userJson(const std::string &id) const
    {
        const auto found = users.find(id);
        json user{{"id", id}, {"aud", "authenticated"}, {"user_metadata", json::object()}};
        if (found != users.end()) {
            user["email"] = found->second.email;
            user["user_metadata"] = json{{"full_name", found->second.fullName}};
        }
        return user;
    }

    // Caller holds mutex.
    json newSession(const std::string &userId, double lifetime)
    {
        // Rounded down to a whole second: a time of 1000.7 and a lifetime of 3600 give 4600. A
        // negative lifetime gives a moment already past.
        const double expiresAt = std::floor(nowSeconds() + lifetime);
        // The random jti keeps two tokens made for one user in the same second from being equal,
        // which would make them share one entry in accessToRefresh.
        const json claims{{"sub", userId}, {"exp", expiresAt}, {"jti", randomText()}};
        // Header, claims and a random third part joined by dots. The lookup compares the whole
        // string, so the third part is not computed from the first two.
        const std::string access = base64url(R"({"alg":"HS256","typ":"JWT"})") + '.'
            + base64url(QByteArray::fromStdString(claims.dump())) + '.' + base64url(QByteArray::fromStdString(randomText()));
        const std::string refresh = randomText().substr(0, 22);
        byRefresh[refresh] = Session{userId, refresh};
        accessToRefresh[access] = refresh;
        return json{{"access_token", access},     {"token_type", "bearer"}, {"expires_in", int(lifetime)},
                    {"expires_at", expiresAt},    {"refresh_token", refresh}, {"user", userJson(userId)}};
    }

    // Caller holds mutex. The user of a live access token, or empty.
    std::string userOfBearer(const std::string &authorization) const
    {
        const std::string prefix = "Bearer ";
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        if (authorization.rfind(prefix, 0) != 0)
            return {};
        const auto found = accessToRefresh.find(authorization.substr(prefix.size()));
        if (found == accessToRefresh.end())
            return {};
        const auto session = byRefresh.find(found->second);
        // A spent refresh token does not matter here: its access token keeps naming the user until
        // the session is revoked.
        if (session == byRefresh.end() || session->second.revoked)
            return {};
        return session->second.userId;
    }

    void reply(httplib::Response &response, int status, const json &body)
    {
        response.status = status;
        response.set_content(body.dump(), "application/json");
    }

    void handle(const httplib::Request &request, httplib::Response &response)
    {
        // Held for the whole answer, so requests are handled one at a time and a token exchange
        // cannot interleave with another.
        std::lock_guard guard(mutex);
        lastActivity = std::chrono::steady_clock::now();
        std::string query;
        // Joined from the parsed parameters: a=1 and b=2 give "a=1&b=2".
        for (const auto &[key, value] : request.params)
            query += (query.empty() ? "" : "&") + key + '=' + value;
        requests.push_back({request.method, request.path, query, request.get_header_value("Authorization"), request.body});

        // Comes after the recording and before the key check, so a scripted request is still
        // recorded and needs no key. The match is on the exact path, without the query.
        if (const auto scripted = scripts.find(request.path); scripted != scripts.end()) {
            response.status = scripted->second.first;
            response.set_content(scripted->second.second, "application/json");
            return;
        }
        const std::string &path = request.path;
        // The sign-in page is a browser navigation: it carries no key.
        if (path.rfind("/auth/v1/", 0) == 0 && path != "/auth/v1/authorize" && request.get_header_value("apikey") != publicKey)
            return reply(response, 401, json{{"message", "No API key found in request"}});
        if (path == "/auth/v1/token")
            return token(request, response);
        if (path == "/auth/v1/authorize")
            return authorize(request, response);
        if (path == "/auth/v1/user") {
            const std::string user = userOfBearer(request.get_header_value("Authorization"));
            if (user.empty())
                return reply(response, 401, errorBody(401, "bad_jwt", "invalid JWT: unable to parse or verify signature"));
            return reply(response, 200, userJson(user));
        }
        if (path == "/auth/v1/logout")
            return logout(request, response);
        if (path == "/auth/tiktok/status") {
            if (userOfBearer(request.get_header_value("Authorization")).empty())
                return reply(response, 401, json{{"detail", "Not authenticated"}});
            return reply(response, 200, json{{"linked", false}});
        }
        if (path == "/analytics/client-context")
            return reply(response, 200, json{{"client_ip", "127.0.0.1"}, {"client_ip_hash", "hash-of-127.0.0.1"}});
        if (path == "/i/v0/e/")
            return reply(response, 200, json{{"status", "Ok"}});
        reply(response, 404, json{{"message", "not found"}});
    }

    // Trades a refresh token or a sign-in code for a new session. Refresh tokens rotate: R1
    // returns R2 and is marked used, R1 again gets refresh_token_already_used, and R2 still works.
    void token(const httplib::Request &request, httplib::Response &response)
    {
        // With exceptions off, malformed JSON gives a discarded value that is no object. The
        // fields below then become empty strings and end in a not-found answer.
        const json body = json::parse(request.body, nullptr, false);
        const std::string grant = request.get_param_value("grant_type");
        if (grant == "refresh_token") {
            const std::string refresh = body.is_object() ? body.value("refresh_token", "") : "";
            const auto found = byRefresh.find(refresh);
            // Tested before refreshUsed, so a token that is both spent and revoked is reported as
            // not found.
            if (found == byRefresh.end() || found->second.revoked)
                return reply(response, 400, errorBody(400, "refresh_token_not_found",
                                                      "Invalid Refresh Token: Refresh Token Not Found"));
            if (found->second.refreshUsed)
                return reply(response, 400, errorBody(400, "refresh_token_already_used",
                                                      "Invalid Refresh Token: Already Used"));
            found->second.refreshUsed = true;
            // newSession() inserts into the map that holds this userId. The reference stays valid
            // because inserting into a std::map moves no existing element.
            return reply(response, 200, newSession(found->second.userId, 3600));
        }
        if (grant == "pkce") {
            const std::string code = body.is_object() ? body.value("auth_code", "") : "";
            const std::string verifier = body.is_object() ? body.value("code_verifier", "") : "";
            const auto found = codes.find(code);
            if (found == codes.end())
                return reply(response, 404, errorBody(404, "flow_state_not_found", "invalid flow state, no valid flow state found"));
            // The S256 rule of PKCE: the challenge sent to authorize must equal the base64url
            // SHA-256 of the verifier sent now.
            const std::string challenge =
                base64url(QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256));
            if (challenge != found->second.challenge)
                return reply(response, 400, errorBody(400, "bad_code_verifier",
                                                      "code challenge does not match previously saved code verifier"));
            // Copied first because erase() destroys the entry. Erasing makes the code good for one
            // exchange; a wrong verifier returns earlier and leaves the code in place.
            const std::string user = found->second.userId;
            codes.erase(found);
            return reply(response, 200, newSession(user, 3600));
        }
        reply(response, 400, errorBody(400, "validation_failed", "unsupported_grant_type"));
    }

    void authorize(const httplib::Request &request, httplib::Response &response)
    {
        const std::string redirect = request.get_param_value("redirect_to");
        // The method is compared exactly, so an upper-case "S256" is refused.
        if (redirect.empty() || request.get_param_value("code_challenge_method") != "s256" || authorizeUser.empty())
            return reply(response, 400, errorBody(400, "validation_failed", "bad authorize request"));
        const std::string code = randomText();
        codes[code] = Code{authorizeUser, request.get_param_value("code_challenge")};
        response.status = 302;
        // A redirect without a query gets "?code=", and one that already has "?x=1" gets "&code=".
        response.set_header("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") + "code=" + code);
    }

    void logout(const httplib::Request &request, httplib::Response &response)
    {
        const std::string authorization = request.get_header_value("Authorization");
        const std::string user = userOfBearer(authorization);
        if (user.empty())
            return reply(response, 401, errorBody(401, "bad_jwt", "invalid JWT"));
        const std::string scope = request.get_param_value("scope");
        // Skips the seven characters of "Bearer ". userOfBearer() has already found this token, so
        // operator[] reads an existing entry and does not add one.
        const std::string own = accessToRefresh[authorization.substr(7)];
        for (auto &[refresh, session] : byRefresh) {
            // With scope=local just the caller's session ends; any other scope, or none, ends
            // every session of the user.
            if (refresh == own || (scope != "local" && session.userId == user))
                session.revoked = true;
        }
        response.status = 204;
    }
};

FakeHostedServices::FakeHostedServices() : m_state(std::make_shared<State>())
{
    State &state = *m_state;
    // The handler and the watchdog keep a reference to the State, so it must outlive both threads;
    // the destructor joins them before letting go of it.
    const auto handler = [&state](const httplib::Request &request, httplib::Response &response) {
        state.handle(request, response);
    };
    // The pattern takes every path, so an unknown one also reaches handle(), is recorded and gets
    // the 404 from there.
    state.server.Get(".*", handler);
    state.server.Post(".*", handler);
    state.port = startLoopbackServing(state.server, state.serving);
    state.watchdog = std::thread([&state] {
        std::unique_lock guard(state.mutex);
        while (!state.stopped) {
            // Waiting releases the mutex, so requests go on meanwhile. Each wake-up, whatever its
            // cause, checks the idle time, so the stop comes up to about five seconds after the
            // ten minutes.
            state.stopping.wait_for(guard, std::chrono::seconds(5));
            if (std::chrono::steady_clock::now() - state.lastActivity > std::chrono::minutes(10))
                break;
        }
        state.server.stop();
    });
}

FakeHostedServices::~FakeHostedServices()
{
    {
        // The flag changes under the mutex so that the watchdog cannot miss the notification
        // between testing it and waiting. The lock must end before the joins, since the watchdog
        // and running handlers need the mutex to finish.
        std::lock_guard guard(m_state->mutex);
        m_state->stopped = true;
    }
    m_state->stopping.notify_all();
    m_state->server.stop();
    m_state->watchdog.join();
    m_state->serving.join();
}

QUrl FakeHostedServices::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

// The id is lower-cased here and in issueSession(), so "ABC" and "abc" are one user. Adding an id
// again replaces its email and name.
void FakeHostedServices::addUser(const QString &id, const QString &email, const QString &fullName)
{
    std::lock_guard guard(m_state->mutex);
    m_state->users[id.toLower().toStdString()] = {email.toStdString(), fullName.toStdString()};
    m_state->authorizeUser = id.toLower().toStdString();
}

// The user need not have been added. The session goes into the same tables as those from the token
// endpoint, so its tokens work there too.
FakeHostedServices::Tokens FakeHostedServices::issueSession(const QString &userId, double lifetimeSeconds)
{
    std::lock_guard guard(m_state->mutex);
    const json session = m_state->newSession(userId.toLower().toStdString(), lifetimeSeconds);
    return {QString::fromStdString(session["access_token"].get<std::string>()),
            QString::fromStdString(session["refresh_token"].get<std::string>()), session["expires_at"].get<double>()};
}

// An unknown token is ignored. A known one takes its access token down with it.
void FakeHostedServices::revokeRefreshToken(const QString &refreshToken)
{
    std::lock_guard guard(m_state->mutex);
    if (auto found = m_state->byRefresh.find(refreshToken.toStdString()); found != m_state->byRefresh.end())
        found->second.revoked = true;
}

void FakeHostedServices::script(const std::string &path, int status, const std::string &body)
{
    std::lock_guard guard(m_state->mutex);
    m_state->scripts[path] = {status, body};
}

void FakeHostedServices::clearScript(const std::string &path)
{
    std::lock_guard guard(m_state->mutex);
    m_state->scripts.erase(path);
}

std::vector<FakeHostedServices::Request> FakeHostedServices::requests() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->requests;
}

// Filters the copy that requests() returns, so the mutex is not held during the search. The path
// must match exactly.
std::vector<FakeHostedServices::Request> FakeHostedServices::requestsTo(const std::string &path) const
{
    std::vector<Request> matching;
    for (auto &request : requests()) {
        if (request.path == path)
            matching.push_back(request);
    }
    return matching;
}

} // namespace quorvel::testing
