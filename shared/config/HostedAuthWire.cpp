/*
 * Turns the service's JSON into sessions, users and errors, and writes the request bodies and the
 * stored session. Incoming bytes pass through parse, which bounds size and depth, and then through
 * sessionFrom or userFrom, which check the fields before copying them. Malformed input leaves as
 * HostedAuthError::invalidResponse, except in serviceError and accessTokenExpiry, which catch it
 * and fall back. The HostedAuthError factories at the end fix which kinds carry a status and a
 * code.
 */
#include "shared/config/HostedAuthWire.h"

#include "platform/foundation/UuidText.h"
#include "shared/config/VariantJson.h"

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using nlohmann::json;

// Shared by parse and the metadata conversion, so both work to the same nesting limit.
constexpr int kMaxDepth = 32;

QString text(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The service's answers are small; anything larger (over maxBytes) or deeper is not one of them.
json parse(const QByteArray &body, qsizetype maxBytes = 1024 * 1024)
{
    if (body.size() > maxBytes)
        throw HostedAuthError::invalidResponse(QStringLiteral("The authentication service's answer is too large."));
    int depth = 0;
    bool tooDeep = false;
    // The last argument turns parser exceptions off, so bad or empty input comes back as a
    // discarded value.
    json parsed = json::parse(body.constBegin(), body.constEnd(),
                              [&](int level, json::parse_event_t, json &) {
                                  depth = std::max(depth, level);
                                  tooDeep = tooDeep || depth > kMaxDepth;
                                  return !tooDeep;
                              },
                              false);
    // tooDeep needs its own test: a callback that returns false drops just that value, and the
    // rest could still form a valid document.
    if (parsed.is_discarded() || tooDeep)
        throw HostedAuthError::invalidResponse(QStringLiteral("The authentication service's answer is not valid JSON."));
    return parsed;
}

// The pointer leads into object and lasts only as long as it does. A key holding JSON null gives a
// non-null pointer, so callers still test the type.
const json *member(const json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Missing, non-string and empty values fail alike; the error names the key and not the value.
QString requiredString(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value || !value->is_string() || value->get<std::string>().empty())
        throw HostedAuthError::invalidResponse(
            QStringLiteral("The authentication service's answer lacks \"%1\".").arg(QLatin1String(key)));
    return text(*value);
}

// The id is the one mandatory field. An email that is null, empty or not a string leaves
// user.email unset, and metadata that is not an object is ignored.
HostedUser userFrom(const json &object)
{
    const auto id = parseUuid(requiredString(object, "id"));
    if (!id)
        throw HostedAuthError::invalidResponse(QStringLiteral("The authentication service sent a user without a valid id."));
    HostedUser user;
    user.id = *id;
    if (const json *email = member(object, "email"); email && email->is_string() && !email->get<std::string>().empty())
        user.email = text(*email);
    if (const json *metadata = member(object, "user_metadata"); metadata && metadata->is_object())
        user.userMetadata = VariantJson::fromJson(*metadata, kMaxDepth).toMap();
    return user;
}

HostedSession sessionFrom(const json &object, double now)
{
    HostedSession session;
    session.accessToken = requiredString(object, "access_token");
    session.refreshToken = requiredString(object, "refresh_token");
    // The absolute time wins when both are present. Otherwise, with now at 1000 and expires_in at
    // 3600, the session expires at 4600.
    if (const json *expiresAt = member(object, "expires_at"); expiresAt && expiresAt->is_number())
        session.expiresAt = expiresAt->get<double>();
    else if (const json *expiresIn = member(object, "expires_in"); expiresIn && expiresIn->is_number())
        session.expiresAt = now + expiresIn->get<double>();
    else
        throw HostedAuthError::invalidResponse(QStringLiteral("The authentication service's answer lacks an expiry."));
    const json *user = member(object, "user");
    if (!user)
        throw HostedAuthError::invalidResponse(QStringLiteral("The authentication service's answer lacks \"user\"."));
    session.user = userFrom(*user);
    return session;
}

} // namespace

HostedSession HostedAuthWire::decodeSession(const QByteArray &body, double now)
{
    return sessionFrom(parse(body), now);
}

HostedUser HostedAuthWire::decodeUser(const QByteArray &body)
{
    return userFrom(parse(body));
}

// An unreadable body is no obstacle: a 502 with an HTML page gives an empty code and the text that
// names status 502. In each list of keys the first string value wins.
HostedAuthError HostedAuthWire::serviceError(int status, const QByteArray &body)
{
    QString code;
    QString message;
    try {
        const json object = parse(body);
        for (const char *key : {"error_code", "error"}) {
            if (const json *value = member(object, key); value && value->is_string()) {
                code = text(*value);
                break;
            }
        }
        for (const char *key : {"msg", "message", "error_description"}) {
            if (const json *value = member(object, key); value && value->is_string()) {
                message = text(*value);
                break;
            }
        }
    } catch (const HostedAuthError &) {
    }
    if (message.isEmpty())
        message = QStringLiteral("The authentication service answered with status %1.").arg(status);
    return HostedAuthError::service(status, code, message);
}

QByteArray HostedAuthWire::refreshBody(const QString &refreshToken)
{
    return QByteArray::fromStdString(json{{"refresh_token", refreshToken.toStdString()}}.dump());
}

QByteArray HostedAuthWire::pkceBody(const QString &authCode, const QString &codeVerifier)
{
    return QByteArray::fromStdString(
        json{{"auth_code", authCode.toStdString()}, {"code_verifier", codeVerifier.toStdString()}}.dump());
}

// Returns nothing instead of throwing on a bad token, and setSession then falls back to a refresh.
std::optional<double> HostedAuthWire::accessTokenExpiry(const QString &accessToken)
{
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    // The middle of the three parts holds the claims, as unpadded Base64url. Aborting on errors
    // makes a stray character fail the decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        const json claims = parse(*decoded);
        if (const json *exp = member(claims, "exp"); exp && exp->is_number())
            return exp->get<double>();
    } catch (const HostedAuthError &) {
    }
    return std::nullopt;
}

// Writes the expiry as an absolute expires_at, so the file means the same whenever it is read. An
// unset email is left out, which userFrom reads back as unset.
QByteArray HostedAuthWire::encodeStoredSession(const HostedSession &session)
{
    json user{{"id", uuidTextLowercase(session.user.id).toStdString()},
              {"user_metadata", VariantJson::toJson(session.user.userMetadata)}};
    if (session.user.email)
        user["email"] = session.user.email->toStdString();
    const json stored{{"access_token", session.accessToken.toStdString()},
                      {"refresh_token", session.refreshToken.toStdString()},
                      {"expires_at", session.expiresAt},
                      {"user", user}};
    return QByteArray::fromStdString(stored.dump());
}

// The 0 is passed as the current time, which goes unused for files from encodeStoredSession
// because they hold expires_at. A file with just an expires_in of 3600 would get expiry 3600, long
// past, and validSession would refresh it.
HostedSession HostedAuthWire::decodeStoredSession(const QByteArray &bytes)
{
    // The stored session is our own file, its bytes already bounded by the reader.
    return sessionFrom(parse(bytes, bytes.size()), 0);
}

// The one factory that takes a status and a code; the others set 0 and an empty code, so test the
// kind before the status, as signOut does.
HostedAuthError HostedAuthError::service(int status, QString errorCode, QString message)
{
    return {Kind::service, status, std::move(errorCode), std::move(message)};
}

HostedAuthError HostedAuthError::network(QString message)
{
    return {Kind::network, 0, {}, std::move(message)};
}

HostedAuthError HostedAuthError::sessionMissing()
{
    return {Kind::sessionMissing, 0, {}, QStringLiteral("Auth session missing!")};
}

HostedAuthError HostedAuthError::invalidResponse(QString message)
{
    return {Kind::invalidResponse, 0, {}, std::move(message)};
}

HostedAuthError HostedAuthError::callbackRefused(QString reason)
{
    return {Kind::callbackRefused, 0, {}, std::move(reason)};
}

// m_what is built from m_message, since message has been moved from by then; m_message therefore
// has to be declared before m_what.
HostedAuthError::HostedAuthError(Kind kind, int status, QString errorCode, QString message)
    : m_kind(kind)
    , m_status(status)
    , m_errorCode(std::move(errorCode))
    , m_message(std::move(message))
    , m_what(m_message.toUtf8())
{
}

QString HostedAuthError::description() const
{
    return m_message;
}

// For a sign-in callback this drops the code and state parameters along with any user info.
QString urlWithoutQuery(const QUrl &url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

} // namespace quorvel
