/*
 * Signs a user in to the hosted service and keeps the resulting session. Calls build an address
 * with endpoint, pass it to send, and hand the answer to HostedAuthWire; token exchanges go
 * through grant, which stores the new session before returning it. The session lives in the given
 * storage or else in a locked file, and is read afresh when needed instead of being held in
 * memory. An OAuth sign-in has a fixed order: signInWithOAuth records m_pending, launch yields a
 * callback address, and completeOAuthCallback checks it against m_pending and redeems its code.
 */
#include "shared/config/HostedAuthHttpClient.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/ReplyFinished.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/HostedAuthWire.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace quorvel {

namespace {

// bytes must be a multiple of 4, because the buffer starts uninitialized and is filled in whole
// 32-bit words. The 24 bytes of a state become 32 characters, and the 48 of a verifier become 64,
// within the 43 to 128 that PKCE allows.
QString randomURLSafeText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The hash is taken over the verifier's text, not over the random bytes behind it. The 32-byte
// digest encodes to 43 characters without padding.
QString codeChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Unix time in seconds with a millisecond fraction, the same scale as HostedSession::expiresAt, so
// the two can be subtracted directly.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The query is left out because the callback brings parameters of its own, such as state and code;
// acceptsOAuthCallback checks the state separately.
bool sameRedirect(const QUrl &callback, const QUrl &redirect)
{
    return callback.scheme() == redirect.scheme() && callback.host() == redirect.host()
        && callback.path() == redirect.path();
}

} // namespace

HostedAuthHttpClient::HostedAuthHttpClient(Settings settings) : m_settings(std::move(settings)) {}

HostedAuthHttpClient::~HostedAuthHttpClient() = default;

QUrl HostedAuthHttpClient::endpoint(const QString &path, const QList<std::pair<QString, QString>> &query) const
{
    QUrl url = m_settings.serviceURL;
    QString base = url.path();
    // Trailing slashes go first so that the join gives a single one: a base path of "/api/"
    // becomes "/api" and then "/api/auth/v1/token".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QStringLiteral("/auth/v1/") + path);
    QStringList items;
    for (const auto &[key, value] : query)
        items.append(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // StrictMode takes the string as already encoded, so an "&" inside a value, written as %26,
    // stays part of that value. Keys are not encoded and must be plain text.
    if (!items.isEmpty())
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Returns the session as stored, even when it has expired; validSession is what compares the
// expiry. Content that cannot be decoded counts as no session.
std::optional<HostedSession> HostedAuthHttpClient::cachedSession()
{
    if (m_settings.storage) {
        const auto bytes = m_settings.storage->retrieve(m_settings.storageKey);
        try {
            return bytes ? std::optional<HostedSession>(HostedAuthWire::decodeStoredSession(*bytes)) : std::nullopt;
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    try {
        // Another process signed in as the same user holds the lock only while it reads or
        // writes the file: waited for as long as it takes, so a busy moment never reads as
        // signed out.
        const FileLock lock(m_settings.sessionFilePath, FileLock::untilReleased);
        // The user's metadata rides in the file: it is read whole while the machine's memory
        // holds it several times over (the bytes, then the parsed document).
        const auto bytes = PrivateFiles::read(m_settings.sessionFilePath, MachineMemory::physicalBytes() / 16);
        if (!bytes)
            return std::nullopt;
        return HostedAuthWire::decodeStoredSession(*bytes);
    } catch (const std::exception &error) {
        LogSink::warning(QStringLiteral("HostedAuthClient"),
                         QStringLiteral("Stored session could not be read: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// A failed file write is logged and not thrown, so the caller still gets a session it can use,
// though a later cachedSession may not find it.
void HostedAuthHttpClient::store(const HostedSession &session)
{
    if (m_settings.storage) {
        m_settings.storage->store(m_settings.storageKey, HostedAuthWire::encodeStoredSession(session));
        return;
    }
    try {
        PrivateFiles::prepareDirectory(QFileInfo(m_settings.sessionFilePath).absolutePath());
        AtomicFile::writeLocked(m_settings.sessionFilePath, HostedAuthWire::encodeStoredSession(session),
                                AtomicFile::secretMode, FileLock::untilReleased);
    } catch (const FileSystemError &error) {
        LogSink::warning(QStringLiteral("HostedAuthClient"),
                         QStringLiteral("Session could not be stored: ") + error.description());
    }
}

void HostedAuthHttpClient::removeStored()
{
    if (m_settings.storage) {
        m_settings.storage->remove(m_settings.storageKey);
        return;
    }
    try {
        const FileLock lock(m_settings.sessionFilePath, FileLock::untilReleased);
        QFile::remove(m_settings.sessionFilePath);
    } catch (const FileSystemError &) {
        // The lock file cannot be made (its folder is gone or read-only): the session goes all
        // the same, as a sign-out asks.
        QFile::remove(m_settings.sessionFilePath);
    }
}

// Returns the body of a 2xx answer; other outcomes become a HostedAuthError. By-value parameters
// live in the coroutine frame, so they last across the suspension whatever becomes of the caller's
// arguments.
QCoro::Task<QByteArray> HostedAuthHttpClient::send(QString method, QUrl url, QByteArray body,
                                                    std::optional<QString> bearer)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_settings.requestTimeoutMs);
    request.setRawHeader("apikey", m_settings.publicKey.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    OwnedReply reply(method == QLatin1String("GET") ? m_network.get(request)
                                                    : m_network.sendCustomRequest(request, method.toLatin1(), body));
    co_await ReplyFinished(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status means no HTTP answer arrived, as with a refused connection. The status is
    // tested instead of the reply's error because Qt reports 4xx and 5xx answers as errors too,
    // and their bodies hold the service's own code and text.
    if (!status.isValid())
        throw HostedAuthError::network(reply->errorString());
    const QByteArray answer = reply->readAll();
    const int code = status.toInt();
    if (code < 200 || code > 299)
        throw HostedAuthWire::serviceError(code, answer);
    co_return answer;
}

// Refresh and PKCE exchanges both end here. Decoding with the current time turns a relative expiry
// into an absolute one before it is stored. If sending or decoding throws, store is not reached
// and the previous session stays in place.
QCoro::Task<HostedSession> HostedAuthHttpClient::grant(QString grantType, QByteArray body)
{
    const QUrl url = endpoint(QStringLiteral("token"), {{QStringLiteral("grant_type"), grantType}});
    auto request = send(QStringLiteral("POST"), url, body, std::nullopt);
    const QByteArray answer = co_await std::move(request);
    HostedSession session = HostedAuthWire::decodeSession(answer, nowSeconds());
    store(session);
    co_return session;
}

QCoro::Task<HostedUser> HostedAuthHttpClient::fetchUser(QString accessToken)
{
    const QUrl url = endpoint(QStringLiteral("user"));
    auto request = send(QStringLiteral("GET"), url, QByteArray(), accessToken);
    const QByteArray answer = co_await std::move(request);
    co_return HostedAuthWire::decodeUser(answer);
}

QCoro::Task<HostedSession> HostedAuthHttpClient::validSession()
{
    const auto cached = cachedSession();
    if (!cached)
        throw HostedAuthError::sessionMissing();
    // With the default margin of 30 seconds, a session with 31 seconds left is returned as it is,
    // and one with exactly 30 is refreshed.
    if (cached->expiresAt - nowSeconds() > m_settings.expiryMarginSeconds)
        co_return *cached;
    auto refresh = grant(QStringLiteral("refresh_token"), HostedAuthWire::refreshBody(cached->refreshToken));
    co_return co_await std::move(refresh);
}

QCoro::Task<HostedSession> HostedAuthHttpClient::setSession(QString accessToken, QString refreshToken)
{
    const auto expiry = HostedAuthWire::accessTokenExpiry(accessToken);
    // A token whose expiry cannot be read is treated like one about to expire: the refresh token
    // is exchanged and accessToken goes unused.
    if (!expiry || *expiry - nowSeconds() <= m_settings.expiryMarginSeconds) {
        auto refresh = grant(QStringLiteral("refresh_token"), HostedAuthWire::refreshBody(refreshToken));
        co_return co_await std::move(refresh);
    }
    // Asking for the user fills in the session and also makes the service judge the token, so a
    // rejected token throws before store can save it.
    auto userRequest = fetchUser(accessToken);
    HostedUser user = co_await std::move(userRequest);
    HostedSession session{accessToken, refreshToken, *expiry, std::move(user)};
    store(session);
    co_return session;
}

// The service is told before the local copy goes, because the request needs the stored access
// token. With no readable session the request is skipped, yet the removal still runs and clears a
// file that could not be decoded.
QCoro::Task<void> HostedAuthHttpClient::signOut(SignOutScope scope)
{
    const auto cached = cachedSession();
    if (cached) {
        const QString scopeText = scope == SignOutScope::global ? QStringLiteral("global") : QStringLiteral("local");
        const QUrl url = endpoint(QStringLiteral("logout"), {{QStringLiteral("scope"), scopeText}});
        try {
            auto request = send(QStringLiteral("POST"), url, QByteArray(), cached->accessToken);
            co_await std::move(request);
        } catch (const HostedAuthError &error) {
            // A session the service no longer knows is signed out already.
            const bool gone = error.kind() == HostedAuthError::Kind::service
                && (error.status() == 401 || error.status() == 403 || error.status() == 404);
            // A network failure or another status, such as 500, leaves the stored session in
            // place, so the sign-out can be tried again.
            if (!gone)
                throw;
        }
    }
    removeStored();
}

QCoro::Task<HostedSession> HostedAuthHttpClient::signInWithOAuth(QString provider, QUrl redirectURL, OAuthLaunch launch)
{
    PendingAttempt attempt;
    attempt.state = randomURLSafeText(24);
    attempt.codeVerifier = randomURLSafeText(48);
    attempt.redirectURL = redirectURL;
    QUrl redirectWithState = redirectURL;
    // setQuery replaces whatever query redirectURL had. The state is Base64url text and needs no
    // escaping here; endpoint escapes the whole address when it becomes the value of redirect_to.
    redirectWithState.setQuery(QStringLiteral("state=") + attempt.state, QUrl::StrictMode);
    attempt.authorizationURL = endpoint(QStringLiteral("authorize"),
                                        {{QStringLiteral("provider"), provider},
                                         {QStringLiteral("redirect_to"), redirectWithState.toString(QUrl::FullyEncoded)},
                                         {QStringLiteral("code_challenge"), codeChallenge(attempt.codeVerifier)},
                                         {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}});
    // Recorded before launch, so that acceptsOAuthCallback can recognise a callback while the
    // launch is under way. A second sign-in overwrites it, after which a callback with the first
    // one's state is refused.
    m_pending = attempt;
    auto launched = launch(attempt.authorizationURL);
    const QUrl callback = co_await std::move(launched);
    auto completion = completeOAuthCallback(callback);
    co_return co_await std::move(completion);
}

bool HostedAuthHttpClient::acceptsOAuthCallback(const QUrl &callbackURL) const
{
    if (!m_pending || m_pending->codeVerifier.isEmpty() || !sameRedirect(callbackURL, m_pending->redirectURL))
        return false;
    return QUrlQuery(callbackURL).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == m_pending->state;
}

QCoro::Task<HostedSession> HostedAuthHttpClient::completeOAuthCallback(QUrl callbackURL)
{
    if (!acceptsOAuthCallback(callbackURL))
        throw HostedAuthError::callbackRefused(m_pending ? QStringLiteral("The sign-in callback does not match the "
                                                                          "sign-in in progress.")
                                                         : QStringLiteral("No sign-in is in progress."));
    const QUrlQuery query(callbackURL);
    // An error is looked for before the code. Status 0 marks it as read from the callback and not
    // from an HTTP answer, and the attempt stays pending because m_pending has not been cleared
    // yet.
    if (query.hasQueryItem(QStringLiteral("error"))) {
        QString text = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        if (text.isEmpty())
            text = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        throw HostedAuthError::service(0, query.queryItemValue(QStringLiteral("error_code"), QUrl::FullyDecoded), text);
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw HostedAuthError::invalidResponse(QStringLiteral("The sign-in callback carries no authorization code."));
    // The attempt is used up before the exchange: a code is redeemed at most once.
    const QString verifier = std::exchange(m_pending, std::nullopt)->codeVerifier;
    // If this exchange fails the verifier is already gone, so a repeat of the callback is refused
    // and a new sign-in has to begin.
    auto exchange = grant(QStringLiteral("pkce"), HostedAuthWire::pkceBody(code, verifier));
    co_return co_await std::move(exchange);
}

std::optional<QUrl> HostedAuthHttpClient::pendingAuthorizationURL() const
{
    if (!m_pending)
        return std::nullopt;
    return m_pending->authorizationURL;
}

} // namespace quorvel
