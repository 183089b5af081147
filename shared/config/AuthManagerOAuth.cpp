// AuthManager: the interactive OAuth sign-in with its browser fallback, and the callbacks that
// reach the application through the "quorvel" scheme.

#include "shared/config/AuthManager.h"

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/OneShot.h"
#include "platform/foundation/Sleep.h"
#include "shared/config/ErrorText.h"
#include "shared/config/OAuthLaunchError.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "shared/config/WebAuthenticationSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSysInfo>

namespace quorvel {

using OAuthDiagnostics::Level;

namespace {

// Starts with a space because it is appended directly to a finished message: "It failed." becomes
// "It failed. Use your browser to finish signing in."
const QString kBrowserSuggestion = QStringLiteral(" Use your browser to finish signing in.");
const QString kWaitingForBrowser = QStringLiteral("Your browser is opening. Finish signing in there, then return to Quorvel.");
// How long a started session waits for its callback before the browser is offered instead.
constexpr std::chrono::seconds kOAuthCallbackTimeout{30};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// One per launched session: whichever of completion, time-out or failed start comes first
// settles the wait; every later arrival is ignored.
struct AuthManager::OAuthLaunchState {
    // Checked and set without a lock, which works only as long as each path that settles the wait
    // runs on the main thread. Whoever sets it must also settle result, or the launch would wait
    // for ever.
    bool didFinish = false;
    // Cancelled as soon as a completion arrives, so the time-out coroutine ends then and does not
    // sleep out its full time.
    CancellationToken timeoutTask;
    OneShot<QUrl> result;
};

// Adds the common details to those of the step. The map is taken by value since it is extended
// here, and insert() replaces an entry of the same name, so a "provider" set by the caller gives
// way to providerName. The browser entry is left out when no default is known.
void AuthManager::recordOAuthStep(Level level, const QString &stepName, const QString &providerName,
                                  QMap<QString, QString> details)
{
    details.insert(QStringLiteral("provider"), providerName);
    details.insert(QStringLiteral("os_version"), QSysInfo::prettyProductName());
    if (const auto browser = m_settings.defaultHttpsApplication())
        details.insert(QStringLiteral("default_https_app"), *browser);
    m_settings.recordStep(level, stepName, details);
}

// Runs one interactive attempt. The client builds the sign-in address and calls back with it;
// launchOAuthBrowserSession() opens it and yields the callback address, from which the client
// obtains the session. Success ends in completeOAuthSignIn(), and everything else ends in
// handleOAuthSignInFailure().
QCoro::Task<void> AuthManager::signInWithOAuthProvider(QString provider, QString providerName)
{
    const QString operation = QStringLiteral("signInWithOAuthProvider(%1)").arg(providerName);
    const auto client = m_settings.authClient;
    if (!client) {
        logAuthDisabled(operation);
        applyAuthDisabledState(operation);
        co_return;
    }
    captureDetached(QStringLiteral("sign_in_clicked"), {{QStringLiteral("provider"), providerName}}, std::nullopt);
    // Clears what an earlier attempt left behind. A fallback flag that was still set would make a
    // failure of this attempt look like waiting for the browser, and an old address could be
    // opened by the fallback.
    step([&] {
        m_isLoading = true;
        m_error.reset();
        m_oauthBrowserFallbackAvailable = false;
        m_currentOAuthBrowserURL.reset();
        m_currentOAuthProviderName.reset();
        m_isUsingOAuthBrowserFallback = false;
    });

    const QUrl redirectURL = OAuthDiagnostics::oauthRedirectURL();
    // Checked before the client is asked, so no attempt is begun whose callback could not find its
    // way back to the application.
    if (!redirectURL.isValid()) {
        handleOAuthSignInFailure(OAuthLaunchError(OAuthLaunchError::Case::missingCallbackScheme).description(),
                                 providerName);
        co_return;
    }
    log(QStringLiteral("[Auth] Starting %1 OAuth with redirect: %2").arg(providerName, redirectURL.toString()));
    recordOAuthStep(Level::info, QStringLiteral("oauth_start"), providerName,
                    OAuthDiagnostics::oauthURLDiagnostics(redirectURL, QStringLiteral("redirect")));

    std::optional<HostedSession> session;
    std::exception_ptr failure;
    try {
        // The client keeps this callback and may call it later, so the manager is held weakly. If
        // it has been destroyed by then, the launch is refused with an error instead of being
        // called on a dead object.
        const QPointer<AuthManager> self(this);
        auto request = client->signInWithOAuth(provider, redirectURL, [self, redirectURL, providerName](QUrl authURL) {
            if (!self)
                throw OAuthLaunchError(OAuthLaunchError::Case::sessionDidNotStart);
            return self->launchOAuthBrowserSession(authURL, redirectURL, providerName);
        });
        session = co_await std::move(request);
    } catch (...) {
        // A time-out, a cancelled session and a failed exchange all arrive here as exceptions. The
        // handler below tells them apart by the fallback flags, not by the type of the error.
        failure = std::current_exception();
    }
    if (session) {
        auto complete = completeOAuthSignIn(*session, providerName);
        co_await std::move(complete);
    } else {
        handleOAuthSignInFailure(errorText(failure), providerName);
    }
}

// The wait for the callback. It holds the manager weakly; a manager that is gone is neither
// touched nor recorded, but the waiting launch is still resumed.
QCoro::Task<void> AuthManager::runOAuthTimeout(QPointer<AuthManager> self, std::shared_ptr<OAuthLaunchState> state,
                                               QString providerName)
{
    try {
        // The token ends this sleep early by throwing CancelledError, which is the normal course
        // when a callback arrives in time. There is nothing left to settle then.
        co_await sleep(kOAuthCallbackTimeout, state->timeoutTask);
    } catch (const CancelledError &) {
        co_return;
    }
    // Cancelling alone does not decide the race: the sleep may already have run out when the
    // completion cancels it. The flag makes sure that only the first of the two settles the wait.
    if (state->didFinish)
        co_return;
    // Set before the session is cancelled. Cancelling makes the session report its end through the
    // completion, which then finds the flag set and returns, so the launch ends with
    // sessionTimedOut and not with a cancellation error.
    state->didFinish = true;
    if (self) {
        // The member is emptied before cancel() is called, so code reached from inside the call no
        // longer finds the session as the current one.
        if (auto timedOut = std::exchange(self->m_currentAuthSession, nullptr))
            timedOut->cancel();
        // m_currentOAuthBrowserURL is kept on purpose, since the fallback offered here opens that
        // address. This text is provisional: once the failure below reaches
        // signInWithOAuthProvider(), it is replaced by that error's text plus the browser
        // suggestion.
        self->step([&] {
            self->m_oauthBrowserFallbackAvailable = true;
            self->m_isLoading = false;
            self->m_error = QStringLiteral("The sign-in window has not appeared yet. Use your browser to finish signing in.");
        });
    }
    LogSink::info(QStringLiteral("AuthManager"),
                  QStringLiteral("[Auth] %1 OAuth browser session timed out before callback.").arg(providerName));
    if (self) {
        self->recordOAuthStep(Level::warn, QStringLiteral("oauth_session_callback_timeout"), providerName,
                              {{QStringLiteral("timeout_seconds"), QString::number(kOAuthCallbackTimeout.count())}});
    }
    // Comes last, because it wakes the waiting launch, whose failure handling reads the fallback
    // flag set above.
    state->result.fail(OAuthLaunchError(OAuthLaunchError::Case::sessionTimedOut));
}

// Opens the sign-in address in a web authentication session and waits for the callback address.
// The wait is settled by the completion, by runOAuthTimeout() or by a failed start. Each early
// exit is an exception, which travels through the client back to signInWithOAuthProvider().
QCoro::Task<QUrl> AuthManager::launchOAuthBrowserSession(QUrl authURL, QUrl redirectURL, QString providerName)
{
    // The session recognises its callback by this scheme, so without one it could not end in
    // success.
    const QString scheme = redirectURL.scheme();
    if (scheme.isEmpty())
        throw OAuthLaunchError(OAuthLaunchError::Case::missingCallbackScheme);

    const bool hasAnchor = m_settings.hasPresentationAnchor();
    recordOAuthStep(hasAnchor ? Level::info : Level::error, QStringLiteral("oauth_presentation_anchor_checked"),
                    providerName, {{QStringLiteral("has_presentation_anchor"), boolText(hasAnchor)}});
    if (!hasAnchor) {
        log(QStringLiteral("[Auth] %1 OAuth failed before launch: no visible presentation anchor.").arg(providerName));
        // Address and provider are stored even though no session is made, because
        // openOAuthBrowserFallback() needs them. They are set before the step, so a listener that
        // sees the fallback offered also finds an address to open.
        m_currentOAuthBrowserURL = authURL;
        m_currentOAuthProviderName = providerName;
        step([&] { m_oauthBrowserFallbackAvailable = true; });
        throw OAuthLaunchError(OAuthLaunchError::Case::missingPresentationAnchor);
    }

    // Owned jointly by this frame, the completion and the time-out, since either of the latter can
    // outlast the launch.
    auto state = std::make_shared<OAuthLaunchState>();
    const QPointer<AuthManager> self(this);
    // Completion may come on any thread and from inside cancel(); it is handled in its own
    // main-thread turn.
    auto completion = [self, state, providerName](std::optional<QUrl> url, std::exception_ptr error) {
        // With the manager gone, the turn is posted to the application object, so the launch is
        // still woken. The queued connection defers the work even when the completion is called on
        // the main thread, which keeps it from running inside cancel().
        QMetaObject::invokeMethod(self.data() ? static_cast<QObject *>(self.data()) : qApp, [self, state, providerName,
                                                                                           url, error] {
            if (state->didFinish)
                return;
            state->didFinish = true;
            state->timeoutTask.cancel();
            if (self)
                self->m_currentAuthSession.reset();
            // An error takes precedence over an address. With neither, the session ended without a
            // result, and this counts as one that did not start.
            if (error) {
                const QString description = errorText(error);
                if (self) {
                    self->log(QStringLiteral("[Auth] %1 OAuth browser session failed: %2").arg(providerName, description));
                    self->recordOAuthStep(Level::warn, QStringLiteral("oauth_session_callback_error"), providerName,
                                          {{QStringLiteral("error"), description}});
                }
                // The original exception is passed on, so its type and text survive up to the
                // failure handler.
                state->result.fail(error);
            } else if (!url) {
                if (self)
                    self->recordOAuthStep(Level::error, QStringLiteral("oauth_session_callback_missing_url"), providerName);
                state->result.fail(OAuthLaunchError(OAuthLaunchError::Case::sessionDidNotStart));
            } else {
                if (self) {
                    // Only the part before the query is logged, because the query of an OAuth
                    // callback carries the authorization code.
                    self->log(QStringLiteral("[Auth] %1 OAuth browser callback received: %2")
                                  .arg(providerName, urlWithoutQuery(*url)));
                    self->recordOAuthStep(Level::info, QStringLiteral("oauth_session_callback_received"), providerName,
                                          OAuthDiagnostics::oauthURLDiagnostics(*url, QStringLiteral("callback")));
                }
                state->result.resume(*url);
            }
        }, Qt::QueuedConnection);
    };

    std::shared_ptr<WebAuthenticationSession> session = m_settings.makeSession(authURL, scheme, completion);
    if (auto previous = std::exchange(m_currentAuthSession, nullptr))
        previous->cancel();
    // Stored before start(), so a callback that comes in very early already finds the session in
    // handleIncomingURL(), and the fallback already has its address.
    m_currentAuthSession = session;
    m_currentOAuthBrowserURL = authURL;
    m_currentOAuthProviderName = providerName;

    log(QStringLiteral("[Auth] %1 OAuth browser session start requested. callbackScheme=%2").arg(providerName, scheme));
    auto requested = OAuthDiagnostics::oauthURLDiagnostics(authURL, QStringLiteral("auth"));
    requested.insert(QStringLiteral("callback_scheme"), scheme);
    recordOAuthStep(Level::info, QStringLiteral("oauth_session_start_requested"), providerName, requested);

    const bool started = session->start();
    log(QStringLiteral("[Auth] %1 OAuth browser session start() -> %2").arg(providerName, boolText(started)));
    recordOAuthStep(started ? Level::info : Level::error, QStringLiteral("oauth_session_start_result"), providerName,
                    {{QStringLiteral("did_start"), boolText(started)}});

    // A callback that comes after the time-out still finishes the sign-in: it arrives as one
    // from the external browser.
    if (started) {
        (void)runOAuthTimeout(self, state, providerName);
    } else {
        // Set first, so a completion that the session may still deliver is ignored. m_isLoading is
        // not reset here; handleOAuthSignInFailure() does that when the error gets there.
        state->didFinish = true;
        m_currentAuthSession.reset();
        step([&] { m_oauthBrowserFallbackAvailable = true; });
        state->result.fail(OAuthLaunchError(OAuthLaunchError::Case::sessionDidNotStart));
    }
    // After a failed start the result is already settled at this point, so the code relies on
    // OneShot keeping an outcome that came before the wait.
    auto wait = state->result.wait();
    co_return co_await std::move(wait);
}

// Common end of a sign-in through the session and of one finished in the external browser. All
// traces of the attempt are cleared in one step together with the new user, so observers do not
// see a signed-in user beside a leftover error or fallback offer.
QCoro::Task<void> AuthManager::completeOAuthSignIn(HostedSession session, QString providerName)
{
    const User user = User::fromHostedUser(session.user);
    step([&] {
        m_user = user;
        m_isAuthenticated = true;
        m_isLoading = false;
        m_error.reset();
        m_oauthBrowserFallbackAvailable = false;
        m_currentOAuthBrowserURL.reset();
        m_currentOAuthProviderName.reset();
        m_isUsingOAuthBrowserFallback = false;
    });
    // The worker gets copies of the session and the name. The user already appears as signed in,
    // so a snapshot lock held by another process delays only the records and the TikTok status
    // below.
    auto publish = runFileWork(
        [session, providerName] { publishSharedSession(session, QStringLiteral("oauth_") + providerName); });
    co_await std::move(publish);
    recordOAuthStep(Level::info, QStringLiteral("oauth_sign_in_complete"), providerName,
                    {{QStringLiteral("user_id"), user.id}});
    captureDetached(QStringLiteral("sign_in_succeeded"), {{QStringLiteral("provider"), providerName}}, user);
    auto refresh = refreshTikTokStatus();
    co_await std::move(refresh);
}

// Decides whether a failed launch really ends the attempt. When the user has moved to the external
// browser, the launch fails because its session was cancelled, but the sign-in is still open and
// handleIncomingURL() may yet complete it.
void AuthManager::handleOAuthSignInFailure(const QString &message, const QString &providerName)
{
    // Read once before the step, since listeners of its signals could change the flag and the code
    // after the step must follow the same branch.
    const bool waitingForBrowser = m_isUsingOAuthBrowserFallback;
    step([&] {
        if (waitingForBrowser) {
            recordOAuthStep(Level::info, QStringLiteral("oauth_sign_in_waiting_for_external_browser_callback"),
                            providerName, {{QStringLiteral("error"), message}});
            m_error = kWaitingForBrowser;
        } else {
            // The suggestion is added only while a fallback is on offer. After a time-out the user
            // reads the error followed by the browser hint; after a missing callback scheme, the
            // error alone.
            m_error = m_oauthBrowserFallbackAvailable ? message + kBrowserSuggestion : message;
        }
        m_isLoading = false;
    });
    // An attempt that is still open must not be counted as failed, so no sign_in_failed event is
    // sent.
    if (waitingForBrowser)
        return;
    recordOAuthStep(Level::warn, QStringLiteral("oauth_sign_in_failed"), providerName, {{QStringLiteral("error"), message}});
    captureDetached(QStringLiteral("sign_in_failed"),
                    {{QStringLiteral("provider"), providerName}, {QStringLiteral("error"), message}}, std::nullopt);
}

// Moves the current attempt to the default browser. The same address is opened again, so the
// callback still belongs to the pending attempt and is accepted by handleIncomingURL().
void AuthManager::openOAuthBrowserFallback()
{
    const QString name = m_currentOAuthProviderName.value_or(QStringLiteral("unknown"));
    const QString hint = OAuthDiagnostics::oauthRetryHint(m_currentOAuthProviderName);
    // Without an address there is nothing to open. The offer is withdrawn as well, so the user is
    // pointed to a new sign-in and not to the same button again.
    if (!m_currentOAuthBrowserURL) {
        recordOAuthStep(Level::warn, QStringLiteral("oauth_browser_fallback_missing_url"), name);
        step([&] {
            m_error = QStringLiteral("No sign-in URL is available. ") + hint;
            m_oauthBrowserFallbackAvailable = false;
        });
        return;
    }
    const QUrl url = *m_currentOAuthBrowserURL;
    // The sign-in address carries no secret (the attempt's state and the PKCE challenge; the
    // verifier never leaves this process), so it is logged whole.
    log(QStringLiteral("[Auth] Opening OAuth URL in external browser fallback: ") + url.toString(QUrl::FullyEncoded));
    recordOAuthStep(Level::info, QStringLiteral("oauth_browser_fallback_requested"), name,
                    OAuthDiagnostics::oauthURLDiagnostics(url, QStringLiteral("auth")));

    // The order matters: the session is detached, the fallback flag is set, and only then is the
    // session cancelled. The cancellation makes the waiting launch fail, and
    // handleOAuthSignInFailure() must find the flag set to keep the waiting message instead of
    // reporting a failed sign-in.
    auto session = std::exchange(m_currentAuthSession, nullptr);
    step([&] {
        m_isUsingOAuthBrowserFallback = true;
        m_isLoading = false;
        m_error = kWaitingForBrowser;
    });
    if (session)
        session->cancel();

    const bool opened = m_settings.openURL(url);
    recordOAuthStep(opened ? Level::info : Level::error, QStringLiteral("oauth_browser_fallback_open_result"), name,
                    {{QStringLiteral("did_open"), boolText(opened)}});
    // Clearing the flag makes a later failure count as an ordinary one, as no browser is being
    // waited for. The stored address and the fallback offer stay, so the user can try to open it
    // again.
    if (!opened) {
        step([&] {
            m_error = QStringLiteral("macOS could not open the browser. ") + hint;
            m_isUsingOAuthBrowserFallback = false;
        });
    }
}

// Entry for callbacks through the application's scheme. A live session gets the address first;
// otherwise the client completes the attempt here, without the launch operation.
QCoro::Task<void> AuthManager::handleIncomingURL(QUrl url)
{
    const auto client = m_settings.authClient;
    // The client compares the address with its pending attempt, so a stale or foreign callback
    // changes neither the state nor the error text. Without a client there can be no pending
    // attempt.
    if (!client || !client->acceptsOAuthCallback(url)) {
        log(QStringLiteral("[Auth] Dropped a sign-in callback that matches no pending sign-in attempt: ")
            + urlWithoutQuery(url));
        co_return;
    }
    // A session that takes the address wakes the launch through its completion. Returning here
    // keeps the same callback from being exchanged a second time below.
    if (m_currentAuthSession && m_currentAuthSession->deliver(url))
        co_return; // the launch operation takes it from here

    // The attempt goes on outside its session: finished in the external browser, or after the
    // session's wait ran out while the browser stayed open.
    const QString providerName = m_currentOAuthProviderName.value_or(QStringLiteral("unknown"));
    log(QStringLiteral("[Auth] %1 OAuth callback received from the external browser: %2")
            .arg(providerName, urlWithoutQuery(url)));
    recordOAuthStep(Level::info, QStringLiteral("oauth_session_callback_received"), providerName,
                    OAuthDiagnostics::oauthURLDiagnostics(url, QStringLiteral("callback")));
    // After the try exactly one of the two holds a value, which is why failure can be dereferenced
    // at the end without a check.
    std::optional<HostedSession> session;
    std::optional<QString> failure;
    try {
        auto exchange = client->completeOAuthCallback(url);
        session = co_await std::move(exchange);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (session) {
        auto complete = completeOAuthSignIn(*session, providerName);
        co_await std::move(complete);
        co_return;
    }
    // Must be cleared before the handler is called. Left set, it would make the handler show the
    // waiting message again, although the browser has already answered and no further callback is
    // due.
    m_isUsingOAuthBrowserFallback = false;
    handleOAuthSignInFailure(*failure, providerName);
}

} // namespace quorvel
