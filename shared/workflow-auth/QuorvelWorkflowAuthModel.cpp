/*
 * Runs the workflow sign-in as one coroutine per operation and publishes the outcome as a State
 * and a snapshot. Sign-in and sign-out raise m_generation, and a token read, refresh or sign-in
 * that finds another value after an await drops its result; m_refreshSerial does the same between
 * refreshes. Access to the shared session goes through the store under the session file lock. The
 * browser step waits in launchOAuthBrowserSession(), and deliverCallback() hands the returned
 * address to the session held there. CancelledError means that the model is gone, so no member may
 * be touched after it.
 */
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"

#include "shared/workflow-auth/QuorvelWorkflowAuthClient.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/OneShot.h"
#include "shared/config/ErrorText.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/config/WebAuthenticationSession.h"

#include <QPointer>

#include <cerrno>

namespace quorvel {

namespace {

using Case = QuorvelWorkflowAuthModel::State::Case;

double nowSeconds()
{
    return std::chrono::duration<double>(Clock::shared()->wallNow().time_since_epoch()).count();
}

bool isUsable(const QuorvelWorkflowAuthSnapshot &snapshot)
{
    // The 60 seconds keep a token from running out just after it is handed over: at time 1000 one
    // that expires at 1060 is refused and one that expires at 1061 passes. readSession() applies
    // the same margin, so a token refused here is renewed there.
    return !snapshot.accessToken.isEmpty() && snapshot.expiresAt > nowSeconds() + 60;
}

std::optional<QString> nonEmpty(const QString &email)
{
    return email.isEmpty() ? std::nullopt : std::optional<QString>(email);
}

// The system log, never the application's; no line carries a token.
void systemLog(const QString &line)
{
    // The line is passed as an argument, not as the format, so a percent sign inside an error text
    // is printed as it is.
    qWarning("%s", qUtf8Printable(QStringLiteral("[QuorvelWorkflowAuth] ") + line));
}

// True when the service had already issued new tokens but both attempts to write them failed. The
// pointer must not be null, since rethrowing is how its type is found.
bool isRotationFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QuorvelWorkflowAuthError &failure) {
        return failure.kind() == QuorvelWorkflowAuthError::Kind::rotatedSessionPersistenceFailed;
    } catch (...) {
    }
    return false;
}

// updateSession() gives no value when it finds no file, but a file that vanishes between its
// existence check and the read still arrives as ENOENT.
bool isMissingFile(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError &failure) {
        return failure.errorNumber() == ENOENT;
    } catch (...) {
    }
    return false;
}

// The hosted sign-in with its client held for as long as it runs.
QCoro::Task<HostedSession> signInHolding(std::shared_ptr<HostedAuthClient> client, QString provider, QUrl redirect,
                                         HostedAuthClient::OAuthLaunch launch)
{
    auto signingIn = client->signInWithOAuth(std::move(provider), std::move(redirect), std::move(launch));
    co_return co_await std::move(signingIn);
}

QCoro::Task<void> saveSession(QuorvelWorkflowAuthSnapshot snapshot)
{
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. withLock()
    // holds the closure as its by-value parameter until the body has finished, so the snapshot
    // outlives the write.
    auto write = [snapshot]() -> QCoro::Task<void> {
        QuorvelWorkflowAuthStore::write(snapshot);
        co_return;
    };
    auto saving = QuorvelWorkflowSessionFileLock::withLock(write);
    co_await std::move(saving);
}

// Removes the shared session, settles `removed`, then ends the session at the hosted service.
// It holds only its copy of the session, so it lands whether or not the model that asked is
// still there. Nobody waits for the revocation: it only logs its failure, and the local
// sign-out is complete without it.
QCoro::Task<void> removeThenRevoke(std::optional<QuorvelWorkflowAuthSnapshot> captured, OneShot<void> removed)
{
    try {
        auto clearing = QuorvelWorkflowAuthStore::clear();
        co_await std::move(clearing);
    } catch (...) {
        // When the file cannot be removed the revocation is skipped too: the session is still
        // shared, and other processes may go on using it.
        removed.fail(std::current_exception());
        co_return;
    }
    removed.resume();
    // Without a captured snapshot there are no tokens to revoke with, and the work ends at the
    // file removal.
    if (captured) {
        auto revoking = revokeWorkflowSession(*captured);
        co_await std::move(revoking);
    }
}

QuorvelWorkflowAuthModel::Environment defaultEnvironment()
{
    QuorvelWorkflowAuthModel::Environment environment;
    environment.makeClient = [] { return makeWorkflowAuthClient(); };
    environment.makeSession = [](QUrl url, QString scheme, std::function<void(std::optional<QUrl>, std::exception_ptr)> done) {
        return std::make_shared<WebAuthenticationSession>(std::move(url), std::move(scheme), std::move(done),
                                                          [](const QUrl &page) { return DesktopWorkspace::openURL(page); });
    };
    return environment;
}

} // namespace

QString QuorvelWorkflowAuthModel::State::statusMessage() const
{
    // There is no default label, so a compiler can warn about a new Case without a text. The
    // missing case leaves the switch and shares the final return.
    switch (kind) {
    case Case::authenticated:
        return QStringLiteral("Ready.");
    case Case::expired:
        return QStringLiteral("Your Quorvel workflow session has expired.");
    case Case::signingIn:
        return QStringLiteral("Opening ") + value.value_or(QString()) + QStringLiteral(" sign-in.");
    case Case::signingOut:
        return QStringLiteral("Removing your Quorvel session.");
    case Case::failed:
        return value.value_or(QString());
    case Case::checking:
        return QStringLiteral("Checking your Quorvel session.");
    case Case::missing:
        break;
    }
    return QStringLiteral("Sign in to start editing with Quorvel.");
}

QString QuorvelWorkflowAuthModel::State::shortStatus() const
{
    switch (kind) {
    case Case::authenticated:
        // The state can carry an empty e-mail, because a session without one is still
        // authenticated; the fixed text then stands in for it.
        return value && !value->isEmpty() ? *value : QStringLiteral("Signed in");
    case Case::expired:
        return QStringLiteral("Session expired");
    case Case::signingIn:
        return QStringLiteral("Signing in with ") + value.value_or(QString());
    case Case::signingOut:
        return QStringLiteral("Signing out");
    case Case::failed:
        return QStringLiteral("Auth needs attention");
    case Case::checking:
        return QStringLiteral("Checking session");
    case Case::missing:
        break;
    }
    return QStringLiteral("Sign in");
}

QuorvelWorkflowAuthModel::QuorvelWorkflowAuthModel(QObject *parent) : QuorvelWorkflowAuthModel(defaultEnvironment(), parent) {}

QuorvelWorkflowAuthModel::QuorvelWorkflowAuthModel(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
}

QuorvelWorkflowAuthModel::~QuorvelWorkflowAuthModel()
{
    // This belongs in the destructor body: should cancel() run the session's callback, that
    // callback still reaches m_currentAuthSession, as a QPointer is cleared only in the QObject
    // destructor.
    cancelAuthSession();
}

void QuorvelWorkflowAuthModel::setState(State state)
{
    // Kind and value are both compared, so the same case with another e-mail still notifies. The
    // signal follows the assignment, and listeners read the new state.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void QuorvelWorkflowAuthModel::setSnapshot(std::optional<QuorvelWorkflowAuthSnapshot> snapshot)
{
    // Callers set the snapshot before the state, so a listener of stateChanged already finds the
    // session that belongs to the state.
    if (m_snapshot == snapshot)
        return;
    m_snapshot = std::move(snapshot);
    emit snapshotChanged();
}

void QuorvelWorkflowAuthModel::cancelAuthSession()
{
    // The member is emptied before cancel() runs, so a callback that resets it finds nothing to
    // release, and the local pointer keeps the session alive until cancel() returns.
    if (auto session = std::exchange(m_currentAuthSession, nullptr))
        session->cancel();
}

QCoro::Task<std::optional<QString>> QuorvelWorkflowAuthModel::validAccessToken()
{
    // The read runs in the model's task scope while the caller waits outside it, which is why a
    // cancellation becomes an empty result here instead of an exception.
    QCoro::Task<std::optional<QString>> reading = m_tasks.run([this] { return readValidAccessToken(); });
    std::optional<QString> token;
    try {
        token = co_await std::move(reading);
    } catch (const CancelledError &) {
        co_return std::nullopt; // the model went: nothing of it is touched
    }
    co_return token;
}

QCoro::Task<std::optional<QString>> QuorvelWorkflowAuthModel::readValidAccessToken()
{
    // While the file is being removed a read could still find the old session and bring the
    // signed-in state back.
    if (m_state.kind == Case::signingOut)
        co_return std::nullopt;
    QPointer<QuorvelWorkflowAuthModel> self(this);
    const qint64 g = m_generation;
    std::optional<QuorvelWorkflowAuthSnapshot> stored;
    std::exception_ptr readError;
    try {
        auto reading = QuorvelWorkflowAuthStore::updateSession(m_tasks.token());
        stored = co_await std::move(reading);
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        // The error is kept for later so that the one check below covers failure and success
        // alike.
        readError = std::current_exception();
    }
    // The pointer is tested first, because m_generation is read through a model that may have been
    // destroyed during the await.
    if (!self || m_generation != g)
        co_return std::nullopt;
    if (readError) {
        setSnapshot(std::nullopt);
        if (isRotationFailure(readError)) {
            setState(State::failed(errorText(readError)));
        } else {
            setState(State::missing());
            systemLog(QStringLiteral("Could not obtain a valid turn token: ") + errorText(readError));
        }
        co_return std::nullopt;
    }
    if (!stored) {
        setSnapshot(std::nullopt);
        setState(State::missing());
        co_return std::nullopt;
    }
    if (isUsable(*stored)) {
        setSnapshot(stored);
        setState(State::authenticated(stored->email));
        co_return stored->accessToken;
    }
    std::exception_ptr refreshError;
    QuorvelWorkflowAuthSnapshot refreshed;
    try {
        // With onlyWhenExpiring set, the maximum age of 0 is not consulted. The file is read again
        // under the lock, so if another process has renewed the session meanwhile, its token comes
        // back without a second request to the service.
        auto reading = QuorvelWorkflowAuthStore::readSession(0, true, m_tasks.token());
        refreshed = co_await std::move(reading);
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        refreshError = std::current_exception();
    }
    if (!self || m_generation != g)
        co_return std::nullopt;
    if (!refreshError) {
        setSnapshot(refreshed);
        setState(State::authenticated(refreshed.email));
        co_return refreshed.accessToken;
    }
    // The stored session is kept after a failed renewal, so a later signOut() still has tokens to
    // revoke and an e-mail to show.
    setSnapshot(stored);
    // This comes before the fallback below: the service has replaced the stored tokens, so the old
    // access token is not offered even when it has time left.
    if (isRotationFailure(refreshError)) {
        setState(State::failed(errorText(refreshError)));
        co_return std::nullopt;
    }
    // A token with 30 seconds left fails isUsable() but is still returned when, say, the network
    // was down. Once the refresh token itself is refused, the session counts as expired.
    if (stored->expiresAt > nowSeconds() && !isRefreshTokenFailure(refreshError)) {
        setState(State::authenticated(stored->email));
        systemLog(QStringLiteral("Refresh failed; retaining the unexpired access token: ") + errorText(refreshError));
        co_return stored->accessToken;
    }
    setState(State::expired(nonEmpty(stored->email)));
    systemLog(QStringLiteral("Could not obtain a valid turn token: ") + errorText(refreshError));
    co_return std::nullopt;
}

void QuorvelWorkflowAuthModel::refresh()
{
    if (m_state.kind == Case::signingOut)
        return;
    const quint64 serial = ++m_refreshSerial;
    // An authenticated state stays visible while the session is read again, so a routine refresh
    // does not pass through the checking state.
    if (m_state.kind != Case::authenticated)
        setState(State::checking());
    m_tasks.start([this, serial, generation = m_generation] { return runRefresh(serial, generation); });
}

QCoro::Task<void> QuorvelWorkflowAuthModel::runRefresh(quint64 serial, qint64 g)
{
    QPointer<QuorvelWorkflowAuthModel> self(this);
    m_refreshRunning = true;
    // A run owns m_refreshRunning only while its serial is the current one. If run 4 is waiting
    // when refresh() starts run 5, run 4 must leave the flag set for run 5; signIn() and signOut()
    // clear it themselves.
    const auto cancelled = [&] { return !self || m_refreshSerial != serial; };
    const auto finish = [&] {
        if (self && m_refreshSerial == serial)
            m_refreshRunning = false;
    };
    std::optional<QuorvelWorkflowAuthSnapshot> stored;
    try {
        auto reading = QuorvelWorkflowAuthStore::updateSession(m_tasks.token());
        stored = co_await std::move(reading);
    } catch (const CancelledError &) {
        throw; // the model went away: nothing of it is touched
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (cancelled())
            co_return;
        if (m_generation == g) {
            setSnapshot(std::nullopt);
            setState(isMissingFile(error)
                         ? State::missing()
                         : State::failed(QStringLiteral("Could not read the shared Quorvel session: ") + errorText(error)));
        }
        finish();
        co_return;
    }
    // Another refresh raises only the serial, a sign-in or sign-out raises both counters; either
    // way the session read here is out of date.
    if (cancelled() || m_generation != g) {
        finish();
        co_return;
    }
    if (!stored) {
        setSnapshot(std::nullopt);
        setState(State::missing());
        finish();
        co_return;
    }
    // The stored session is published before the slower renewal. An unusable one sets only the
    // snapshot, and the state waits for the outcome below.
    setSnapshot(stored);
    if (isUsable(*stored))
        setState(State::authenticated(stored->email));
    try {
        // Here age counts as well as expiry: a session written 50000 seconds ago is renewed even
        // if its token is usable, one written 40000 seconds ago is returned unchanged unless its
        // token is about to expire.
        auto reading = QuorvelWorkflowAuthStore::readSession(43200, false, m_tasks.token());
        const QuorvelWorkflowAuthSnapshot refreshed = co_await std::move(reading);
        if (!cancelled() && m_generation == g) {
            setSnapshot(refreshed);
            setState(State::authenticated(refreshed.email));
        }
    } catch (const CancelledError &) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!cancelled() && m_generation == g) {
            // The rotation failure is tested first, since a stored token that still looks usable
            // would otherwise hide it. isUsable() is asked again because time passed during the
            // await.
            if (isRotationFailure(error)) {
                setState(State::failed(errorText(error)));
            } else if (isUsable(*stored)) {
                setState(State::authenticated(stored->email));
                systemLog(QStringLiteral("Proactive refresh failed; retaining usable token: ") + errorText(error));
            } else {
                // The state is expired whether or not the refresh token was refused; the terminal
                // value in the log tells the two apart.
                setState(State::expired(nonEmpty(stored->email)));
                systemLog(QStringLiteral("Expired session refresh failed; terminal=%1: %2")
                              .arg(isRefreshTokenFailure(error) ? QStringLiteral("true") : QStringLiteral("false"),
                                   errorText(error)));
            }
        }
    }
    finish();
}

void QuorvelWorkflowAuthModel::signIn(QString provider, QString providerName)
{
    // A sign-in starts only from a settled state, so a second request during a check, a sign-in or
    // a sign-out does nothing.
    switch (m_state.kind) {
    case Case::authenticated:
    case Case::expired:
    case Case::failed:
    case Case::missing:
        break;
    default:
        return;
    }
    // Raising both counters makes running token reads and refreshes drop their answers. An
    // overtaken refresh no longer clears its flag, so that happens here.
    const qint64 g = ++m_generation;
    ++m_refreshSerial;
    m_refreshRunning = false;
    setState(State::signingIn(providerName));
    m_tasks.start([this, provider = std::move(provider), providerName = std::move(providerName), g]() mutable {
        return runSignIn(std::move(provider), std::move(providerName), g);
    });
}

QCoro::Task<void> QuorvelWorkflowAuthModel::runSignIn(QString provider, QString providerName, qint64 g)
{
    std::optional<HostedSession> session;
    std::exception_ptr failure;
    try {
        const QUrl redirect(QString::fromLatin1(redirectAddress));
        if (!redirect.isValid() || redirect.scheme().isEmpty())
            throw QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::missingCallbackScheme);
        // The page opens through the model only while it lives; the browser wait ends with it.
        HostedAuthClient::OAuthLaunch launch = [self = QPointer<QuorvelWorkflowAuthModel>(this)](QUrl authURL) -> QCoro::Task<QUrl> {
            if (!self)
                throw QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::sessionDidNotStart);
            auto opening = self->launchOAuthBrowserSession(std::move(authURL), QString::fromLatin1(callbackScheme));
            co_return co_await std::move(opening);
        };
        auto signingIn = unlessCancelled(signInHolding(m_environment.makeClient(), std::move(provider), redirect, std::move(launch)),
                                         m_tasks.token());
        session = co_await std::move(signingIn);
    } catch (const CancelledError &) {
        throw; // the model went away: nothing of it is touched
    } catch (...) {
        failure = std::current_exception();
    }
    // An answer whose wake was already queued when the model went is dropped too.
    if (m_tasks.token().isCancelled())
        co_return;
    if (failure) {
        if (m_generation == g) {
            setState(State::failed(providerName + QStringLiteral(" sign-in failed: ") + errorText(failure)));
            systemLog(QStringLiteral("OAuth failed for %1: %2").arg(providerName, errorText(failure)));
        }
        co_return;
    }
    // A sign-in overtaken by a later sign-in or sign-out is dropped unsaved.
    if (m_generation != g)
        co_return;
    // No earlier snapshot is passed, unlike a renewal in readSession(), which fills a missing name
    // or picture from the stored one.
    const QuorvelWorkflowAuthSnapshot snapshot = makeWorkflowSnapshot(*session);
    try {
        // The user signed in: the session is saved for the extension even when the model goes
        // while the write waits for the lock. The write holds only its copy of the session.
        auto saving = unlessCancelled(saveSession(snapshot), m_tasks.token());
        co_await std::move(saving);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        if (!m_tasks.token().isCancelled())
            setState(State::failed(QStringLiteral("Signed in, but could not save the shared session: ") + errorText(error)));
        co_return;
    }
    if (m_tasks.token().isCancelled() || m_generation != g)
        co_return;
    setSnapshot(snapshot);
    setState(State::authenticated(snapshot.email));
    // Called last, when snapshot and state already show the finished sign-in.
    if (didCompleteSignIn)
        didCompleteSignIn();
}

QCoro::Task<QUrl> QuorvelWorkflowAuthModel::launchOAuthBrowserSession(QUrl authURL, QString scheme)
{
    // The function itself is tested first, because calling an empty std::function throws
    // std::bad_function_call.
    if (!presentationAnchorProvider || !presentationAnchorProvider())
        throw QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::missingPresentationAnchor);
    OneShot<QUrl> outcome;
    QPointer<QuorvelWorkflowAuthModel> self(this);
    auto session = m_environment.makeSession(authURL, scheme, [outcome, self](std::optional<QUrl> callback, std::exception_ptr error) {
        // Only the first answer counts. A late one returns before the reset below, which could
        // otherwise drop a newer session.
        if (outcome.isSettled())
            return;
        if (self)
            self->m_currentAuthSession.reset();
        if (callback)
            outcome.resume(*callback);
        else if (error)
            outcome.fail(error);
        else
            outcome.fail(QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::sessionDidNotStart));
    });
    // The earlier session is cancelled before the new one is stored, so a reset made by its
    // callback during cancel() cannot clear the new one.
    cancelAuthSession();
    // Stored before start(), so a callback address that arrives during the start finds its
    // session. The local pointer keeps the object alive if the callback resets the member
    // meanwhile.
    m_currentAuthSession = session;
    if (!session->start()) {
        outcome.fail(QuorvelWorkflowAuthError(QuorvelWorkflowAuthError::Kind::sessionDidNotStart));
        m_currentAuthSession.reset();
    }
    auto waiting = outcome.wait(m_tasks.token());
    co_return co_await std::move(waiting);
}

bool QuorvelWorkflowAuthModel::deliverCallback(const QUrl &callbackURL)
{
    // The copy matters: deliver() can lead to the callback that resets the member, which would
    // otherwise destroy the session inside its own call.
    const auto session = m_currentAuthSession;
    return session && session->deliver(callbackURL);
}

void QuorvelWorkflowAuthModel::signOut()
{
    if (m_signOutRunning)
        return;
    // The generation rises before the browser session is cancelled, so the failure this causes in
    // a running sign-in is dropped and does not replace the signing-out state.
    ++m_generation;
    ++m_refreshSerial;
    m_refreshRunning = false;
    cancelAuthSession();
    setState(State::signingOut(m_snapshot ? nonEmpty(m_snapshot->email) : std::nullopt));
    // A flag apart from the state is needed because setState() is public and may replace
    // signingOut while the removal is still running.
    m_signOutRunning = true;
    m_tasks.start([this, captured = m_snapshot] { return runSignOut(captured); });
}

QCoro::Task<void> QuorvelWorkflowAuthModel::runSignOut(std::optional<QuorvelWorkflowAuthSnapshot> captured)
{
    // The sign-out goes on by itself (removeThenRevoke); the model waits only for the removal,
    // and a model that goes meanwhile stops waiting.
    OneShot<void> removed;
    // A QCoro task starts at once and goes on after its Task object is destroyed, so leaving this
    // coroutine does not stop the removal.
    [[maybe_unused]] QCoro::Task<void> signingOut = removeThenRevoke(std::move(captured), removed);
    try {
        auto waiting = removed.wait(m_tasks.token());
        co_await std::move(waiting);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        if (m_tasks.token().isCancelled())
            co_return;
        // The snapshot stays in place after a failed removal, so another signOut() can capture the
        // same session and try again.
        m_signOutRunning = false;
        setState(State::failed(QStringLiteral("Could not delete the shared Quorvel session: ") + errorText(error)));
        co_return;
    }
    if (m_tasks.token().isCancelled())
        co_return;
    setSnapshot(std::nullopt);
    setState(State::missing());
    m_signOutRunning = false;
}

} // namespace quorvel
