// AuthManager: construction, session restore, access tokens, recovery through the shared
// session snapshot, sign-out and expiry.

#include "shared/config/AuthManager.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AnalyticsService.h"
#include "shared/config/ErrorText.h"
#include "shared/config/InvalidStoredSession.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/SharedQuorvelAuthStorage.h"
#include "shared/config/TikTokLoopbackOAuthListener.h"
#include "shared/config/WebAuthenticationSession.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace quorvel {

namespace {

// Shared by all managers in the process. exchange(true) hands back the former value, so the first
// caller gets false and logs, and later callers get true and stay quiet, even when two threads
// call at once.
std::atomic<bool> g_getAccessTokenWarned{false};

// How the manager's operations end when the manager was destroyed while their file work ran:
// each frame unwinds without touching the manager, and whoever awaited the operation sees it
// cancelled. The manager's own handlers let it through.
class ManagerGone : public CancelledError {};

// The window the sign-in is started from: the focused window, else the first visible one. A
// process without a graphical application has none.
bool findPresentationAnchorWindow()
{
    // The window queries below need a QGuiApplication. The cast yields null both for a plain
    // QCoreApplication and when no application object exists yet.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    if (QGuiApplication::focusWindow())
        return true;
    const auto windows = QGuiApplication::topLevelWindows();
    // A hidden top-level window does not count, and an empty window list gives false.
    return std::any_of(windows.begin(), windows.end(), [](const QWindow *window) { return window->isVisible(); });
}

} // namespace

// Fills in each platform function the caller left empty, so the rest of the class can call these
// members without a check. A function that the caller did supply is kept.
AuthManager::AuthManager(Settings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings))
{
    if (!m_settings.hasPresentationAnchor)
        m_settings.hasPresentationAnchor = findPresentationAnchorWindow;
    if (!m_settings.openURL)
        m_settings.openURL = [](const QUrl &url) { return DesktopWorkspace::openURL(url); };
    if (!m_settings.defaultHttpsApplication)
        m_settings.defaultHttpsApplication = [] { return DesktopWorkspace::defaultApplicationName(QStringLiteral("https")); };
    if (!m_settings.recordStep)
        m_settings.recordStep = OAuthDiagnostics::deliverStep;
    // This comes after the openURL default has been filled in, because the factory copies openURL
    // here. Moved further up, it could capture an empty function. A later change to
    // m_settings.openURL would not reach sessions made by this factory.
    if (!m_settings.makeSession) {
        m_settings.makeSession = [opener = m_settings.openURL](const QUrl &authURL, const QString &scheme, auto completion) {
            return std::make_unique<WebAuthenticationSession>(authURL, scheme, std::move(completion), opener);
        };
    }
}

// Both flags are set before the replies are aborted: aborting a QNetworkReply emits finished(),
// which can resume a waiting operation while this destructor is still running. The members still
// exist at that point.
AuthManager::~AuthManager()
{
    *m_alive = false;
    m_closing = true;
    abortRepliesInFlight(m_network);
    // The listener is held through a QPointer, which reads as null once the listener has been
    // deleted elsewhere, so it is not deleted twice.
    if (m_currentListener)
        delete m_currentListener.data();
}

// Runs apply synchronously between the two signals, so callers may capture locals by reference.
// Nothing here catches: an exception from apply would leave willChange() without its changed(), so
// the callbacks have to deal with their own errors.
void AuthManager::step(const std::function<void()> &apply)
{
    emit willChange();
    apply();
    emit changed();
}

// Runs work on the blocking executor and resumes here with its outcome. The callable runs on
// another thread, so callers capture copies of what it needs rather than the manager or its
// members.
QCoro::Task<void> AuthManager::runFileWork(std::function<void()> work)
{
    // The flag is copied into the coroutine frame because the member itself is gone once the
    // manager is destroyed. The destructor writes through the same shared object, so this copy
    // sees the change.
    const std::shared_ptr<const bool> alive = m_alive;
    std::exception_ptr failure;
    try {
        auto job = BlockingExecutor::shared().runBlocking(std::move(work));
        co_await std::move(job);
    } catch (...) {
        // The error is kept instead of being passed on at once, so that the check for a destroyed
        // manager comes first. If the work failed and the manager is gone as well, the caller gets
        // ManagerGone and not the work's error.
        failure = std::current_exception();
    }
    // A manager destroyed while the work ran is not touched again.
    if (!*alive)
        throw ManagerGone();
    if (failure)
        std::rethrow_exception(failure);
}

void AuthManager::log(const QString &message) const
{
    LogSink::info(QStringLiteral("AuthManager"), message);
}

// Uses the analytics service from the settings if there is one, and the shared instance otherwise.
// Callers go on at once, so a slow capture does not hold up a sign-in or a restore.
void AuthManager::captureDetached(const QString &event, const QVariantMap &properties, const std::optional<User> &user)
{
    AnalyticsService &analytics = m_settings.analytics ? *m_settings.analytics : AnalyticsService::shared();
    // Not awaited: the capture finishes on its own and never reports back.
    (void)analytics.capture(event, properties, user);
}

// ---- Disabled mode --------------------------------------------------------------------------

void AuthManager::logAuthDisabled(const QString &operation) const
{
    // Logs only when sign-in was turned off for a test run. With a client missing for another
    // reason the caller still stops, but without this line in the log.
    if (m_settings.authDisabledForTestRuns)
        log(QStringLiteral("[Auth] Authentication is disabled in --run-tests mode. Skipping %1.").arg(operation));
}

// Puts the refusal into the error text and ends the three progress states, so no screen is left
// showing work in progress. The signed-in flag and the user stay as they were.
void AuthManager::applyAuthDisabledState(const QString &operation)
{
    step([&] {
        m_error = QStringLiteral("Authentication is disabled in --run-tests mode. Operation: %1.").arg(operation);
        m_isLoading = false;
        m_isLinkingTikTok = false;
        m_isUploadingTikTokDraft = false;
    });
}

// ---- Access tokens --------------------------------------------------------------------------

std::optional<QString> AuthManager::getAccessToken()
{
    if (!g_getAccessTokenWarned.exchange(true))
        log(QStringLiteral("[Auth] WARNING: using getAccessToken() (cached token only, no refresh). Are you sure you do "
                           "not want getValidAccessToken() instead?"));
    if (!m_settings.authClient) {
        logAuthDisabled(QStringLiteral("getAccessToken"));
        return std::nullopt;
    }
    // The cached token is returned as it stands, without a check of its expiry here. Backend calls
    // that need a usable token go through getValidAccessToken().
    const auto cached = m_settings.authClient->cachedSession();
    if (!cached)
        return std::nullopt;
    return cached->accessToken;
}

// Asks the client for a valid session and publishes it to the shared snapshot before returning its
// token. If the stored session is refused, it tries the snapshot next, and only when that fails
// too does it expire the local sign-in. An empty result therefore does not by itself mean that the
// user was signed out.
QCoro::Task<std::optional<QString>> AuthManager::getValidAccessToken()
{
    const auto client = m_settings.authClient;
    if (!client) {
        logAuthDisabled(QStringLiteral("getValidAccessToken"));
        co_return std::nullopt;
    }
    // Read before the request, so that the recovery below works with the user id and refresh token
    // of the session that was tried, whatever the client holds afterwards.
    const auto cached = client->cachedSession();
    std::exception_ptr failure;
    try {
        auto request = client->validSession();
        const HostedSession session = co_await std::move(request);
        auto publish = runFileWork([session] { publishSharedSession(session, QStringLiteral("getValidAccessToken")); });
        co_await std::move(publish);
        co_return session.accessToken;
    } catch (const ManagerGone &) {
        // Must come before the catch-all: the code after the handlers logs and imports through
        // this manager, which no longer exists in this case.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString description = errorText(failure);
    log(QStringLiteral("[Auth] WARN: Failed to get valid access token: ") + description);
    // Only a refused session leads on to recovery. After another failure, such as a lost
    // connection, the caller gets no token but the user stays signed in and the next call can
    // succeed.
    if (!isInvalidStoredSessionError(failure))
        co_return std::nullopt;

    // With a cached session, only a snapshot of the same user is accepted. Without one there is no
    // user to compare with, and the owner check is skipped.
    auto import = importSharedSnapshot(cached ? std::optional(uuidText(cached->user.id)) : std::nullopt);
    const auto imported = co_await std::move(import);
    if (imported) {
        // Passing false keeps a recovery in the middle of a token request from being reported as a
        // session_restored event.
        auto apply = applyRestoredSession(*imported, false, QStringLiteral("getValidAccessToken_sharedSnapshotRecovery"));
        co_await std::move(apply);
        co_return imported->accessToken;
    }
    // The refresh token of the refused session goes along, so that the shared snapshot is cleared
    // by comparison with it and not unconditionally as in signOut().
    auto clear = clearInvalidStoredSession(QStringLiteral("getValidAccessToken"), description,
                                           cached ? std::optional(cached->refreshToken) : std::nullopt);
    co_await std::move(clear);
    co_return std::nullopt;
}

// ---- Restore --------------------------------------------------------------------------------

QCoro::Task<void> AuthManager::checkExistingSession(bool trackRestore)
{
    // The client is held by its own shared pointer for the whole coroutine, so it outlives each
    // suspension below.
    const auto client = m_settings.authClient;
    if (!client) {
        logAuthDisabled(QStringLiteral("checkExistingSession"));
        step([&] {
            m_isAuthenticated = false;
            m_user.reset();
        });
        co_return;
    }
    const auto cached = client->cachedSession();
    if (!cached) {
        // No session has failed here, so there is no user id to match and a snapshot of any user
        // may be imported.
        auto import = importSharedSnapshot(std::nullopt);
        const auto imported = co_await std::move(import);
        if (imported) {
            auto apply = applyRestoredSession(*imported, trackRestore, QStringLiteral("sharedSnapshotImport"));
            co_await std::move(apply);
            co_return;
        }
        log(QStringLiteral("[Auth] No existing session."));
        // The error text is left alone: having no stored session is an ordinary start, not an
        // expired sign-in, and needs no message.
        step([&] {
            m_isAuthenticated = false;
            m_user.reset();
        });
        log(QStringLiteral("[Auth] Preserving shared session snapshot until explicit sign-out."));
        co_return;
    }

    std::optional<HostedSession> valid;
    std::exception_ptr failure;
    // Only the validation stands inside the try. Applying the session happens after it, so an
    // error from the file work there is not mistaken for a refused session.
    try {
        auto request = client->validSession();
        valid = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    if (valid) {
        auto apply = applyRestoredSession(*valid, trackRestore, QStringLiteral("checkExistingSession"));
        co_await std::move(apply);
        co_return;
    }
    const QString description = errorText(failure);
    log(QStringLiteral("[Auth] WARN: Failed to validate existing session: ") + description);
    if (!isInvalidStoredSessionError(failure)) {
        // Offline or a passing service failure: the cached session is used unchanged.
        auto apply = applyRestoredSession(*cached, trackRestore, QStringLiteral("checkExistingSession"));
        co_await std::move(apply);
        co_return;
    }
    // The refused session's user id goes along, so that recovery cannot silently switch the
    // application to another account that signed in elsewhere.
    auto import = importSharedSnapshot(uuidText(cached->user.id));
    const auto imported = co_await std::move(import);
    if (imported) {
        auto apply = applyRestoredSession(*imported, trackRestore,
                                          QStringLiteral("checkExistingSession_sharedSnapshotRecovery"));
        co_await std::move(apply);
        co_return;
    }
    auto clear = clearInvalidStoredSession(QStringLiteral("checkExistingSession"), description, cached->refreshToken);
    co_await std::move(clear);
}

// Common end of the restore and recovery paths. The parameters are taken by value because the
// coroutine is suspended several times and references to a caller's locals might not last that
// long.
QCoro::Task<void> AuthManager::applyRestoredSession(HostedSession session, bool trackRestore, QString reason)
{
    const User user = User::fromHostedUser(session.user);
    log(QStringLiteral("[Auth] Existing session found. user_id=") + user.id);
    // The user is shown as signed in before the snapshot is published, since that file work may
    // wait on a lock held by another process.
    step([&] {
        m_user = user;
        m_isAuthenticated = true;
    });
    auto publish = runFileWork([session, reason] { publishSharedSession(session, reason); });
    co_await std::move(publish);
    if (trackRestore)
        captureDetached(QStringLiteral("session_restored"), {{QStringLiteral("provider"), QStringLiteral("existing_session")}},
                        user);
    auto refresh = refreshTikTokStatus();
    co_await std::move(refresh);
}

QCoro::Task<std::optional<HostedSession>> AuthManager::importSharedSnapshot(std::optional<QString> failedUserId)
{
    std::optional<SharedQuorvelAuthSnapshot> snapshot;
    std::optional<QString> unreadable;
    try {
        // The worker and this frame share ownership of the result holder, so the worker's write
        // does not depend on this frame's lifetime.
        const auto read = std::make_shared<std::optional<SharedQuorvelAuthSnapshot>>();
        auto reading = runFileWork([read] { *read = readSharedSessionSnapshot(); });
        co_await std::move(reading);
        snapshot = *read;
    } catch (const ManagerGone &) {
        // Has to precede the general handler, which would otherwise take the end of the manager
        // for an unreadable snapshot and go on to log and remove the file.
        throw;
    } catch (const std::exception &error) {
        // Only the text is stored here because C++ does not allow co_await inside a handler; the
        // removal follows below.
        unreadable = errorText(error);
    }
    if (unreadable) {
        log(QStringLiteral("[Auth] WARN: Could not read shared auth snapshot for migration: ") + *unreadable);
        auto remove = runFileWork([] { removeSharedSessionFile(); });
        co_await std::move(remove);
        co_return std::nullopt;
    }
    if (!snapshot)
        co_return std::nullopt;

    if (failedUserId) {
        const QString failed = Text::trimmingWhitespaceAndNewlines(*failedUserId);
        const QString owner = Text::trimmingWhitespaceAndNewlines(snapshot->userId);
        // Ids are compared trimmed and without regard to case: a failed id "3F2A" and an owner
        // "3f2a " with a trailing space match, while "3F2A" and "77B0" do not. A failed id that is
        // blank after trimming turns the check off.
        if (!failed.isEmpty() && owner.compare(failed, Qt::CaseInsensitive) != 0) {
            log(QStringLiteral("[Auth] Shared auth snapshot belongs to a different user (%1) than the failed session (%2); "
                               "not importing.")
                    .arg(owner, failed));
            co_return std::nullopt;
        }
    }
    log(QStringLiteral("[Auth] Importing shared auth snapshot into the auth client's file-backed session storage. user_id=")
        + snapshot->userId);

    std::exception_ptr failure;
    try {
        auto request = m_settings.authClient->setSession(snapshot->accessToken, snapshot->refreshToken);
        HostedSession session = co_await std::move(request);
        co_return session;
    } catch (...) {
        failure = std::current_exception();
    }
    const QString description = errorText(failure);
    log(QStringLiteral("[Auth] WARN: Failed to import shared auth snapshot: ") + description);
    // Only a refusal clears anything; after a passing failure the snapshot stays for a later
    // attempt. A caller with a refused session of its own clears again afterwards with that
    // session's refresh token, so the expiry can be announced twice.
    if (isInvalidStoredSessionError(failure)) {
        auto clear = clearInvalidStoredSession(QStringLiteral("sharedSnapshotImport"), description, snapshot->refreshToken);
        co_await std::move(clear);
    }
    co_return std::nullopt;
}

// ---- Expiry and sign-out --------------------------------------------------------------------

QCoro::Task<void> AuthManager::clearInvalidStoredSession(QString operation, QString errorDescription,
                                                         std::optional<QString> rejectedRefreshToken)
{
    log(QStringLiteral("[Auth] Clearing invalid stored session for %1: %2").arg(operation, errorDescription));
    try {
        // Local scope, unlike the global one in signOut(). A failure is only logged, because the
        // session is unusable either way and the steps below must still take place.
        auto request = m_settings.authClient->signOut(SignOutScope::local);
        co_await std::move(request);
    } catch (const std::exception &error) {
        log(QStringLiteral("[Auth] WARN: Local sign-out during %1 failed: %2").arg(operation, errorText(error)));
    }
    // Comes before the file work, so the screens show the expiry without waiting for the
    // snapshot's lock.
    expireLocalSession();
    auto clear = runFileWork([rejectedRefreshToken, operation] {
        clearSharedSessionIfRefreshTokenMatches(rejectedRefreshToken, operation);
    });
    co_await std::move(clear);
}

// Called from inside step(), which is why a file system error is logged here and not passed on: it
// would skip the remaining resets and the changed() signal.
void AuthManager::removeUserEntry()
{
    if (!m_settings.userDefaults || m_settings.userKey.isEmpty())
        return;
    try {
        m_settings.userDefaults->remove(m_settings.userKey);
    } catch (const FileSystemError &error) {
        log(QStringLiteral("[Auth] WARN: Could not remove the stored user: ") + error.description());
    }
}

// Differs from clearLocalSignInState() only in the error text: here the user is told why the
// sign-in ended, while a sign-out they asked for leaves no message.
void AuthManager::expireLocalSession()
{
    step([&] {
        removeUserEntry();
        m_isAuthenticated = false;
        m_user.reset();
        m_error = QStringLiteral("Your sign-in expired. Please sign in again.");
        m_tiktokLinkState.reset();
        m_tiktokDraftStatus.reset();
        m_tiktokError.reset();
    });
}

void AuthManager::clearLocalSignInState()
{
    step([&] {
        removeUserEntry();
        m_isAuthenticated = false;
        m_user.reset();
        m_error.reset();
        m_tiktokLinkState.reset();
        m_tiktokDraftStatus.reset();
        m_tiktokError.reset();
    });
}

// The client's sign-out comes first. If it fails, the user stays signed in with an error text and
// can try again, and neither the local state nor the shared snapshot has been touched.
QCoro::Task<void> AuthManager::signOut()
{
    const auto client = m_settings.authClient;
    if (!client) {
        logAuthDisabled(QStringLiteral("signOut"));
        applyAuthDisabledState(QStringLiteral("signOut"));
        co_return;
    }
    std::optional<QString> failure;
    try {
        auto request = client->signOut(SignOutScope::global);
        co_await std::move(request);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure) {
        step([&] { m_error = QStringLiteral("Failed to sign out: ") + *failure; });
        co_return;
    }
    // Reached only after the client confirmed the sign-out. The snapshot is then cleared whatever
    // refresh token it holds, so that a later start does not import it and sign the user in again.
    clearLocalSignInState();
    auto clear = runFileWork([] { clearSharedSession(QStringLiteral("signOut")); });
    co_await std::move(clear);
}

} // namespace quorvel
