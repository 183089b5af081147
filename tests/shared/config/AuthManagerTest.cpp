/*
 * Drives AuthManager through sign-in, restore, refresh and sign-out with a real
 * HostedAuthHttpClient talking to a fake hosted service. A sign-in goes from the manager to
 * openURL, on to a simulated browser, and returns through URLSchemeRelay to handleIncomingURL.
 * Session state lives in the client's session file, the shared snapshot file and a user entry in
 * the defaults, and the tests check that these change together. The work runs on Qt's event loop,
 * which runTask and processEventsUntil keep turning; some tests hold a file lock meanwhile to show
 * who waits. Two table tests cover the recognition of invalid sessions and the OAuth diagnostics
 * on their own.
 */
#include "platform/defaults/UserDefaults.h"
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/ManualClock.h"
#include "shared/config/AnalyticsService.h"
#include "shared/config/AuthManager.h"
#include "shared/config/HostedAuthHttpClient.h"
#include "shared/config/HostedAuthWire.h"
#include "shared/config/InvalidStoredSession.h"
#include "shared/config/NetworkSupport.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/shared/config/AuthTestSupport.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

const QString kAdaId = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");
const QString kGraceId = QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666");
// The manager gets this key through its settings. The tests for expiry and sign-out check that the
// entry under it has gone.
const QString kUserKey = QStringLiteral("quorvel.editor.user");

// One diagnostic step as the manager reported it. The fixture keeps the steps in the order of the
// calls, so a test can check the sequence as well as the details.
struct RecordedStep {
    OAuthDiagnostics::Level level;
    QString step;
    QMap<QString, QString> details;
};

// The user's browser: loads the sign-in page, which (at the fake service) answers with the
// provider's redirect to "quorvel://auth/callback?...", and hands that address to the desktop,
// which starts the application's scheme handler; that forwards it to the running application.
QCoro::Task<void> browse(QUrl signInPage)
{
    // Locals of a coroutine live in its frame, so the network manager and the reply last across
    // the wait below. The address is taken by value for the same reason.
    QNetworkAccessManager network;
    QNetworkRequest request(signInPage);
    // The redirect leads to the application's own scheme, which the network manager cannot load.
    // It must therefore stop at the first answer, where the Location header can be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    OwnedReply reply(network.get(request));
    co_await reply.get();
    const QUrl callback(QString::fromUtf8(reply->rawHeader("Location")));
    URLSchemeRelay::forward(callback);
}

class AuthManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The snapshot's path does not depend on this fixture, so the file is removed before as
        // well as after each test. One left by an aborted run would look like a session from
        // another process.
        removeSnapshotFile();
        fake.addUser(kAdaId, "ada@example.com", "Ada Lovelace");
        defaults = std::make_shared<UserDefaults>(QStringLiteral("auth-test"), scratch.path());
        // A placeholder entry, so that a test can tell an entry the manager removed from one that
        // was never there.
        defaults->set(kUserKey, QStringLiteral("{\"id\":\"x\"}"));
        client = std::make_shared<HostedAuthHttpClient>(
            HostedAuthHttpClient::Settings{fake.baseURL(), FakeHostedServices::publicKey, sessionFile(), 5000, 30});
        analytics = std::make_unique<AnalyticsService>(AnalyticsService::Settings{
            "project-key", appendingPathComponent(fake.baseURL(), "i/v0/e/"), fake.baseURL(), "1.0", "1", defaults});
        // The relay must be listening before a browser forwards a callback. If it cannot, the
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(relay.listen());
        // The window the user starts the sign-in from.
        editorWindow.resize(320, 200);
        editorWindow.show();
    }
    void TearDown() override { removeSnapshotFile(); }

    QString sessionFile() const { return scratch.filePath("hosted-session.json"); }

    AuthManager::Settings settings()
    {
        AuthManager::Settings s;
        s.authClient = client;
        s.userDefaults = defaults;
        s.userKey = kUserKey;
        s.backendBaseURL = fake.baseURL();
        s.analytics = analytics.get();
        // browserOpens is the answer the manager gets, and browserWorks decides whether the page
        // is really loaded. The address is recorded in either case. The callback uses the fixture,
        // so a manager must not outlive it; the tests hold theirs in local variables.
        s.openURL = [this](const QUrl &url) {
            opened.append(url);
            // The page load is put off to a later turn of the event loop, so the callback cannot
            // arrive while the manager is still inside openURL. The address is captured by copy
            // because the reference ends with this call.
            if (browserWorks)
                QTimer::singleShot(0, [url] { (void)browse(url); });
            return browserOpens;
        };
        s.defaultHttpsApplication = [] { return std::optional<QString>(QStringLiteral("firefox-esr")); };
        s.recordStep = [this](OAuthDiagnostics::Level level, const QString &step, const QMap<QString, QString> &details) {
            steps.append({level, step, details});
        };
        return s;
    }

    std::unique_ptr<AuthManager> makeManager(AuthManager::Settings s)
    {
        auto manager = std::make_unique<AuthManager>(std::move(s));
        // The manager is the context object of the connection, so the connection ends with it and
        // the raw pointer is not used after that. The task may be dropped, since a QCoro task runs
        // on without being awaited.
        QObject::connect(&relay, &URLSchemeRelay::urlReceived, manager.get(),
                         [m = manager.get()](const QUrl &url) { (void)m->handleIncomingURL(url); });
        return manager;
    }
    std::unique_ptr<AuthManager> makeManager() { return makeManager(settings()); }

    // The client's own stored session, as an earlier run left it.
    FakeHostedServices::Tokens seedCachedSession(const QString &userId, double lifetime)
    {
        // The lifetime is in seconds, and a negative one gives a session that has already expired.
        // Its refresh token is still known to the fake, so a refresh succeeds unless a test
        // scripts a failure or revokes the token.
        const auto tokens = fake.issueSession(userId, lifetime);
        SharedQuorvelAuthStorage::writePrivateFile(
            HostedAuthWire::encodeStoredSession(makeSession(userId, tokens.accessToken, tokens.refreshToken, tokens.expiresAt)),
            sessionFile());
        return tokens;
    }
    // Publishes the tokens as the shared snapshot, the way another process would, and leaves the
    // client's own session file as it is.
    void seedSnapshot(const QString &userId, const FakeHostedServices::Tokens &tokens)
    {
        publishSharedSession(makeSession(userId, tokens.accessToken, tokens.refreshToken, tokens.expiresAt), "seed");
    }
    QStringList stepNames() const
    {
        QStringList names;
        for (const auto &s : steps)
            names.append(s.step);
        return names;
    }
    // Joins the log text, the values of the diagnostic details and the analytics bodies, so one
    // search for a secret covers these three ways out.
    QString everythingSentOrLogged() const
    {
        QString all = log.text();
        for (const auto &s : steps)
            for (auto it = s.details.begin(); it != s.details.end(); ++it)
                all += it.value();
        for (const auto &request : fake.requestsTo("/i/v0/e/"))
            all += QString::fromStdString(request.body);
        return all;
    }

    // Members are destroyed from the bottom up: analytics and the client go before the fake
    // service they talk to, and the log capture outlasts them.
    QWindow editorWindow;
    LogCapture log;
    ScratchDir scratch;
    FakeHostedServices fake;
    URLSchemeRelay relay;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<HostedAuthHttpClient> client;
    std::unique_ptr<AnalyticsService> analytics;
    QList<QUrl> opened;
    bool browserOpens = true;
    bool browserWorks = true;
    QList<RecordedStep> steps;
};

} // namespace

TEST(InvalidStoredSessionTest, RecognisesTheCodesAndTexts)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        bool invalid;
    };
    // make_exception_ptr builds the errors without throwing them, so they can sit in a table.
    const auto service = [](const char *code, const char *message = "x") {
        return std::make_exception_ptr(HostedAuthError::service(400, code, message));
    };
    const auto other = [](const char *text) { return std::make_exception_ptr(std::runtime_error(text)); };
    // Errors from the service are judged by their code alone, compared exactly: "bad_jwt" stays
    // valid even though its text would match. Other exceptions are judged by their text, where
    // case does not matter and the phrase may stand inside a longer sentence. A null pointer means
    // no error and so no invalid session.
    const Case cases[] = {
        {"refresh_token_not_found", service("refresh_token_not_found"), true},
        {"refresh_token_already_used", service("refresh_token_already_used"), true},
        {"session_not_found", service("session_not_found"), true},
        {"session_expired", service("session_expired"), true},
        {"codes compare exactly", service("Session_Expired"), false},
        {"another service code, even with a matching text", service("bad_jwt", "Invalid Refresh Token"), false},
        {"network failure", std::make_exception_ptr(HostedAuthError::network("Connection refused")), false},
        {"the client's missing session", std::make_exception_ptr(HostedAuthError::sessionMissing()), true},
        {"other error: invalid refresh token", other("Invalid Refresh Token: Refresh Token Not Found"), true},
        {"other error: refresh token not found", other("refresh token NOT FOUND"), true},
        {"other error: refresh token already used", other("The Refresh Token Already Used."), true},
        {"other error: auth session missing", other("Auth session missing!"), true},
        {"other error: unrelated", other("The request timed out."), false},
        {"no error", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInvalidStoredSessionError(c.error), c.invalid);
    }
}

TEST_F(AuthManagerTest, SignInThroughTheBrowserAndTheSchemeHandler)
{
    auto manager = makeManager();
    // runTask returns after the whole round trip: sign-in page, redirect, relay, token request and
    // snapshot.
    runTask(manager->signInWithOAuthProvider("google", "google"));

    ASSERT_TRUE(manager->isAuthenticated()) << manager->error().value_or("").toStdString() << log.text().toStdString();
    EXPECT_EQ(manager->user()->id, kAdaId);
    EXPECT_EQ(manager->user()->email, "ada@example.com");
    EXPECT_EQ(manager->user()->name, QStringLiteral("Ada Lovelace"));
    EXPECT_FALSE(manager->isLoading());
    EXPECT_FALSE(manager->error().has_value());
    EXPECT_FALSE(manager->currentOAuthProviderName().has_value());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].path(), "/auth/v1/authorize");

    const auto snapshot = readSharedSessionSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->userId, kAdaId);
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot updated for oauth_google. user_id=" + kAdaId));
    // contains() on the list of lines compares whole lines, so the logged address has to end
    // before the query, which is where the authorisation code stands.
    EXPECT_TRUE(log.lines().contains("[AuthManager] [Auth] google OAuth browser callback received: quorvel://auth/callback"));
    // A signed-in user has a link state with default values. After sign-out the optional is empty,
    // which the sign-out test checks.
    EXPECT_EQ(manager->tiktokLinkState(), TikTokLinkState{});
    EXPECT_TRUE(manager->tiktokLinkState().has_value());

    const QStringList expected{"oauth_start", "oauth_presentation_anchor_checked", "oauth_session_start_requested",
                               "oauth_session_start_result", "oauth_session_callback_received", "oauth_sign_in_complete"};
    // The whole list is compared, so an added, missing or reordered step fails the test. The
    // indexes 0 and 4 below rely on this order.
    EXPECT_EQ(stepNames(), expected);
    EXPECT_EQ(steps[0].details.value("provider"), "google");
    EXPECT_EQ(steps[0].details.value("default_https_app"), "firefox-esr");
    EXPECT_EQ(steps[0].details.value("redirect_scheme"), "quorvel");
    EXPECT_EQ(steps[4].details.value("callback_has_query"), "true");

    // The sign-in does not wait for its analytics events, so they may still be on their way.
    // Searching before both have arrived could miss a leaked secret.
    ASSERT_TRUE(processEventsUntil([&] { return fake.requestsTo("/i/v0/e/").size() == 2; }));
    const QString events = everythingSentOrLogged();
    EXPECT_TRUE(events.contains("\"event\":\"sign_in_clicked\""));
    EXPECT_TRUE(events.contains("\"event\":\"sign_in_succeeded\""));
    // Neither tokens nor the authorisation result reach a log line, a diagnostic or an event.
    for (const QString &secret : {snapshot->accessToken, snapshot->refreshToken, QStringLiteral("code=")})
        EXPECT_FALSE(events.contains(secret)) << secret.toStdString();
}

TEST_F(AuthManagerTest, CallbacksWithoutAPendingAttemptOrWithAnotherStateAreDropped)
{
    // The simulated browser is off, so the test decides which callbacks arrive and when.
    browserWorks = false;
    auto manager = makeManager();
    // No sign-in has started, so there is nothing this callback could belong to. It is dropped,
    // and the log shows the address without its query.
    runTask(manager->handleIncomingURL(QUrl("quorvel://auth/callback?code=stolen-code&state=guess")));
    EXPECT_TRUE(log.contains("[Auth] Dropped a sign-in callback that matches no pending sign-in attempt: "
                             "quorvel://auth/callback"));
    EXPECT_FALSE(log.contains("stolen-code"));

    // The task is kept and not run to its end, so the attempt is still pending when the forged
    // callback comes in through the relay.
    auto signIn = manager->signInWithOAuthProvider("google", "google");
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1; }));
    URLSchemeRelay::forward(QUrl("quorvel://auth/callback?state=forged&code=stolen-code"));
    ASSERT_TRUE(processEventsUntil([&] { return log.lines().filter("Dropped a sign-in callback").size() == 2; }));
    // The forged callback must not end the attempt: the manager is still loading, and the code it
    // carried was not sent to the token endpoint.
    EXPECT_TRUE(manager->isLoading());
    EXPECT_TRUE(fake.requestsTo("/auth/v1/token").empty());
    EXPECT_FALSE(log.contains("stolen-code"));

    // The real redirect still completes the attempt.
    (void)browse(opened[0]);
    runTask(std::move(signIn));
    EXPECT_TRUE(manager->isAuthenticated());
}

TEST_F(AuthManagerTest, AnExpiredCachedSessionIsRefreshedAndRepublished)
{
    // This session ran out a minute ago, so its access token cannot be handed out and the manager
    // has to ask the service for a new one.
    const auto old = seedCachedSession(kAdaId, -60);
    auto manager = makeManager();
    const auto token = runTask(manager->getValidAccessToken());
    ASSERT_TRUE(token.has_value());
    EXPECT_NE(*token, old.accessToken);
    ASSERT_EQ(fake.requestsTo("/auth/v1/token").size(), 1u);
    EXPECT_EQ(fake.requestsTo("/auth/v1/token")[0].query, "grant_type=refresh_token");
    const auto snapshot = readSharedSessionSnapshot();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->accessToken, *token);
    // The refresh replaces the refresh token as well. The snapshot must carry the new pair and not
    // merely the new access token, since other processes read their session from it.
    EXPECT_NE(snapshot->refreshToken, old.refreshToken);
    // The getter that does not wait has to give the refreshed token too.
    EXPECT_EQ(manager->getAccessToken(), token);
}

TEST_F(AuthManagerTest, AnInvalidStoredSessionExpiresTheUserAndClearsTheSnapshot)
{
    const std::pair<const char *, const char *> rejections[] = {
        {"refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found"},
        {"refresh_token_already_used", "Invalid Refresh Token: Already Used"},
        {"session_not_found", "Session from session_id claim in JWT does not exist"},
        {"session_expired", "Session expired"},
    };
    for (const auto &[code, message] : rejections) {
        SCOPED_TRACE(code);
        // An expired session forces a refresh, which is what reaches the scripted rejection below.
        const auto cached = seedCachedSession(kAdaId, -60);
        seedSnapshot(kAdaId, cached); // the snapshot holds the same, rejected session
        fake.script("/auth/v1/token", 400, QStringLiteral(R"({"code":400,"error_code":"%1","msg":"%2"})")
                                               .arg(code, message).toStdString());
        auto manager = makeManager();
        EXPECT_FALSE(runTask(manager->getValidAccessToken()).has_value());

        // A rejected session has to leave every place it was kept: the snapshot, the user entry in
        // the defaults and the client's cached session. If one stayed, a later start could pick it
        // up again.
        EXPECT_FALSE(QFile::exists(snapshotFile()));
        EXPECT_FALSE(manager->isAuthenticated());
        EXPECT_EQ(manager->error(), QStringLiteral("Your sign-in expired. Please sign in again."));
        EXPECT_FALSE(defaults->object(kUserKey).has_value());
        EXPECT_TRUE(log.contains(QStringLiteral("[Auth] Clearing invalid stored session for sharedSnapshotImport: ") + message));
        EXPECT_TRUE(log.contains("[Auth] Shared session snapshot cleared for sharedSnapshotImport."));
        EXPECT_FALSE(client->cachedSession().has_value());
        // Prepares the next row: the script is lifted, and the user entry is written again so that
        // there is something to clear.
        fake.clearScript("/auth/v1/token");
        defaults->set(kUserKey, QStringLiteral("{}"));
    }
}

TEST_F(AuthManagerTest, RestoreUsesTheCachedSessionWhenTheServiceFailsOtherwise)
{
    const auto cached = seedCachedSession(kAdaId, -60);
    // A server error says nothing about whether the stored session is valid, so it must not sign
    // the user out.
    fake.script("/auth/v1/token", 500, R"({"code":500,"msg":"upstream unavailable"})");
    auto manager = makeManager();
    runTask(manager->checkExistingSession(false));
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_TRUE(log.contains("[Auth] WARN: Failed to validate existing session: upstream unavailable"));
    // No refresh took place, so the snapshot still carries the old refresh token.
    EXPECT_EQ(readSharedSessionSnapshot()->refreshToken, cached.refreshToken);

    // The same expired session is treated in two ways. The restore keeps the user signed in, but
    // no token is handed out for a backend call, because the only one at hand has expired. Neither
    // call clears the user or the snapshot.
    EXPECT_FALSE(runTask(manager->getValidAccessToken()).has_value());
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_TRUE(QFile::exists(snapshotFile()));
}

TEST_F(AuthManagerTest, RestoreImportsTheSharedSnapshotOfTheSameUserOnly)
{
    // No cached session and no snapshot: signed out, snapshot untouched.
    auto manager = makeManager();
    runTask(manager->checkExistingSession(true));
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_TRUE(log.contains("[Auth] No existing session."));
    EXPECT_TRUE(log.contains("[Auth] Preserving shared session snapshot until explicit sign-out."));

    // A snapshot another process wrote is imported into the client.
    seedSnapshot(kAdaId, fake.issueSession(kAdaId));
    runTask(manager->checkExistingSession(true));
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot updated for sharedSnapshotImport."));
    EXPECT_TRUE(client->cachedSession().has_value());
    ASSERT_TRUE(processEventsUntil([&] { return !fake.requestsTo("/i/v0/e/").empty(); }));
    EXPECT_TRUE(QString::fromStdString(fake.requestsTo("/i/v0/e/")[0].body).contains("\"session_restored\""));

    // A rejected cached session of Ada and a snapshot of Grace: nothing is imported.
    fake.addUser(kGraceId, "grace@example.com", "Grace Hopper");
    // The session has expired and its refresh token is revoked as well, so the refresh is refused
    // and the manager turns to the snapshot.
    const auto ada = seedCachedSession(kAdaId, -60);
    fake.revokeRefreshToken(ada.refreshToken);
    // Removes the snapshot left by the import above, so the one written next belongs to the other
    // user and to nobody else.
    removeSnapshotFile();
    seedSnapshot(kGraceId, fake.issueSession(kGraceId));
    runTask(manager->checkExistingSession(false));
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_EQ(manager->error(), QStringLiteral("Your sign-in expired. Please sign in again."));
    EXPECT_TRUE(log.contains(QStringLiteral("[Auth] Shared auth snapshot belongs to a different user (%1) than the failed "
                                            "session (%2); not importing.")
                                 .arg(kGraceId, kAdaId)));
    // The other user's snapshot has to survive. In the rejection test the snapshot was cleared,
    // but there it held the very session that had been refused.
    EXPECT_EQ(readSharedSessionSnapshot()->userId, kGraceId);
}

// The service's user metadata rides in the stored session: a session whose metadata grew past a
// megabyte is restored as it is, not taken for no session.
TEST_F(AuthManagerTest, AStoredSessionWithLargeUserMetadataIsRestored)
{
    const auto tokens = fake.issueSession(kAdaId, 3600);
    HostedSession session = makeSession(kAdaId, tokens.accessToken, tokens.refreshToken, tokens.expiresAt);
    // 2 * 1024 * 1024 is 2097152 characters, and they end up inside the encoded session file.
    session.user.userMetadata.insert(QStringLiteral("notes"), QString(2 * 1024 * 1024, QLatin1Char('n')));
    SharedQuorvelAuthStorage::writePrivateFile(HostedAuthWire::encodeStoredSession(session), sessionFile());

    auto manager = makeManager();
    runTask(manager->checkExistingSession(false));
    EXPECT_TRUE(manager->isAuthenticated());
    // The session is good for an hour, so the same access token has to come back.
    EXPECT_EQ(manager->getAccessToken(), tokens.accessToken);
    EXPECT_FALSE(log.contains("Stored session could not be read"));
}

// Another holder of the client's session file (a second editor signed in as the same user)
// keeps its lock for longer than a few seconds: the restore waits for it and finds the session
// instead of taking the user for signed out.
TEST_F(AuthManagerTest, ARestoreWaitsForTheSessionFileAsLongAsAnotherHolderKeepsItsLock)
{
    const auto tokens = seedCachedSession(kAdaId, 3600);
    auto manager = makeManager();
    // The promise holds the test back until the lock has really been taken. Without it the restore
    // could reach the file first and pass without having waited.
    std::promise<void> locked;
    std::future<void> lockTaken = locked.get_future();
    std::thread elsewhere([&] {
        // The lock belongs to this block and is released when the thread function ends, after the
        // sleep.
        const FileLock lock(sessionFile(), std::chrono::milliseconds(0));
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::seconds(7));
    });
    lockTaken.wait();
    runTask(manager->checkExistingSession(false));
    // A std::thread has to be joined before it is destroyed, or the process ends.
    elsewhere.join();
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->getAccessToken(), tokens.accessToken);
    EXPECT_FALSE(log.contains("Stored session could not be read"));
}

TEST_F(AuthManagerTest, SignOutEndsEverySessionOrKeepsTheUserWithItsError)
{
    seedCachedSession(kAdaId, 3600);
    auto manager = makeManager();
    runTask(manager->checkExistingSession(false));
    ASSERT_TRUE(manager->isAuthenticated());

    // The service refuses the sign-out, so nothing local may be dropped. Otherwise the user would
    // look signed out while the session at the service lives on.
    fake.script("/auth/v1/logout", 500, R"({"code":500,"msg":"Database error"})");
    runTask(manager->signOut());
    EXPECT_TRUE(manager->isAuthenticated());
    EXPECT_EQ(manager->error(), QStringLiteral("Failed to sign out: Database error"));
    EXPECT_TRUE(QFile::exists(snapshotFile()));

    fake.clearScript("/auth/v1/logout");
    // The second attempt succeeds. It clears the error of the first along with the user, the
    // snapshot, the cached session and the defaults entry.
    runTask(manager->signOut());
    EXPECT_FALSE(manager->isAuthenticated());
    EXPECT_FALSE(manager->error().has_value());
    EXPECT_FALSE(manager->tiktokLinkState().has_value());
    EXPECT_FALSE(QFile::exists(snapshotFile()));
    EXPECT_FALSE(client->cachedSession().has_value());
    EXPECT_FALSE(defaults->object(kUserKey).has_value());
    // back() is the request of the second attempt. The global scope ends the user's sessions on
    // all devices, not just this one.
    EXPECT_EQ(fake.requestsTo("/auth/v1/logout").back().query, "scope=global");
}

// Another process of the user holds the snapshot's lock while the manager needs the file: the
// screens' event loop keeps turning meanwhile (it is what lets the other holder go here), and the
// work then completes under the lock, neither failed nor done without it.
TEST_F(AuthManagerTest, ASnapshotLockHeldElsewhereNeverStallsTheScreens)
{
    seedCachedSession(kAdaId, 3600);
    auto manager = makeManager();
    struct Row {
        const char *name;
        std::function<QCoro::Task<void>()> operation;
        // The operation reaches the file first after a step of the state (sign-out goes to the
        // service before), else at once.
        bool fileWorkFollowsAStep;
    };
    // The rows share one manager and build on each other: the first publishes a snapshot, the
    // second signs the user in and the third signs out. That is why the checks after the loop
    // expect no snapshot and no user. The first lambda is itself a coroutine that reaches the
    // manager through its capture, so it must outlive its task; the array keeps it alive.
    const Row rows[] = {
        {"a token for a backend call", [&]() -> QCoro::Task<void> { co_await manager->getValidAccessToken(); }, false},
        {"a restored session", [&] { return manager->checkExistingSession(false); }, true},
        {"a sign-out", [&] { return manager->signOut(); }, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A separate FileLock object in this process plays the other process, because it blocks
        // the manager's lock in the same way.
        auto elsewhere = std::make_unique<FileLock>(snapshotFile(), std::chrono::milliseconds(0));
        // The release is queued as an event and not done on the spot. It can run only if the event
        // loop keeps turning, so a manager that blocked this thread on the lock would prevent its
        // own rescue.
        const auto letGo = [&] { QTimer::singleShot(0, [&] { elsewhere.reset(); }); };
        QMetaObject::Connection afterStep;
        if (row.fileWorkFollowsAStep)
            afterStep = QObject::connect(manager.get(), &AuthManager::changed, [&] {
                // The signal may come more than once, and the first change is enough to let the
                // lock go.
                QObject::disconnect(afterStep);
                letGo();
            });
        // The operation starts before the release is queued, so a row that goes straight to the
        // file meets a lock that is still held.
        auto running = row.operation();
        if (!row.fileWorkFollowsAStep)
            letGo();
        runTask(std::move(running));
        // Needed when the signal never came: the handler refers to locals of this turn of the loop
        // and must not stay connected beyond it.
        QObject::disconnect(afterStep);
        EXPECT_FALSE(elsewhere) << "the other holder never got to let go";
    }
    // Neither warning may appear. One would mean that the snapshot was not written, the other that
    // the work went on without the lock.
    EXPECT_FALSE(log.contains("[Auth] WARN: Could not update shared session snapshot"));
    EXPECT_FALSE(log.contains("[Auth] WARN: Could not take shared auth lock"));
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot updated for getValidAccessToken."));
    EXPECT_TRUE(log.contains("[Auth] Shared session snapshot updated for checkExistingSession."));
    EXPECT_FALSE(QFile::exists(snapshotFile()));
    EXPECT_FALSE(manager->isAuthenticated());
}

// A manager destroyed while its snapshot work waits on another process's lock: once the work
// ends, the operation ends cancelled, and nothing of it is left waiting for ever.
TEST_F(AuthManagerTest, AManagerDestroyedDuringItsFileWorkEndsTheOperationCancelled)
{
    seedCachedSession(kAdaId, 3600);
    auto manager = makeManager();
    auto elsewhere = std::make_unique<FileLock>(snapshotFile(), std::chrono::milliseconds(0));
    std::optional<QCoro::Task<std::optional<QString>>> asking(manager->getValidAccessToken());
    // The snapshot's write waits on the lock off the screens' thread.
    ASSERT_TRUE(processEventsUntil([] { return !BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)); }));
    // The order is the point of the test: the manager goes while the file work is still blocked,
    // and just then is the lock released so that the work can end.
    manager.reset();
    elsewhere.reset();
    // This check comes before runTask, so an operation that hangs is reported here and is not
    // waited for below.
    ASSERT_TRUE(processEventsUntil([&] { return asking->isReady(); })) << "the operation was left waiting";
    EXPECT_THROW(runTask(std::move(*asking)), CancelledError);
}

TEST_F(AuthManagerTest, TestRunsDisableEveryOperation)
{
    AuthManager::Settings s = settings();
    // No client is given at all, so a manager with authentication disabled must manage without
    // one.
    s.authClient.reset();
    s.authDisabledForTestRuns = true;
    auto manager = makeManager(std::move(s));
    runTask(manager->signOut());
    EXPECT_EQ(manager->error(), QStringLiteral("Authentication is disabled in --run-tests mode. Operation: signOut."));
    runTask(manager->signInWithOAuthProvider("google", "google"));
    EXPECT_EQ(manager->error(),
              QStringLiteral("Authentication is disabled in --run-tests mode. Operation: signInWithOAuthProvider(google)."));
    // A token request is refused more quietly than sign-in and sign-out: the caller gets no value
    // and the log a line.
    EXPECT_FALSE(runTask(manager->getValidAccessToken()).has_value());
    EXPECT_TRUE(log.contains("[Auth] Authentication is disabled in --run-tests mode. Skipping getValidAccessToken."));
    // This covers analytics as well: the refused sign-in may not send its events.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AuthManagerTest, WithoutAWindowTheBrowserFallbackFinishesTheSignIn)
{
    editorWindow.hide();
    browserWorks = false;
    auto manager = makeManager();
    // The task ends although no callback came, because the attempt is given up at the window
    // check, before a browser is opened.
    runTask(manager->signInWithOAuthProvider("google", "google"));
    EXPECT_EQ(manager->error(), QStringLiteral("Quorvel could not find a visible app window for the sign-in sheet. Use "
                                               "your browser to finish signing in."));
    // Guards the access to steps[1] below; the step before it is the start of the attempt.
    ASSERT_GE(steps.size(), 2);
    EXPECT_EQ(steps[1].step, "oauth_presentation_anchor_checked");
    EXPECT_EQ(steps[1].level, OAuthDiagnostics::Level::error);
    EXPECT_EQ(steps[1].details.value("has_presentation_anchor"), "false");
    EXPECT_TRUE(manager->oauthBrowserFallbackAvailable());
    EXPECT_TRUE(opened.isEmpty());

    browserWorks = true;
    // This call returns at once and the page load is queued for later, so the state between
    // opening the browser and receiving the callback can be checked here.
    manager->openOAuthBrowserFallback();
    EXPECT_TRUE(manager->isUsingOAuthBrowserFallback());
    // At this point error() carries a notice of progress and not a failure.
    EXPECT_EQ(manager->error(),
              QStringLiteral("Your browser is opening. Finish signing in there, then return to Quorvel."));
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(opened[0].hasQuery());
    EXPECT_TRUE(log.contains("[Auth] Opening OAuth URL in external browser fallback: "
                             + opened[0].toString(QUrl::FullyEncoded)));
    // There is no task to wait for in the fallback, so the test waits for the state the callback
    // brings about.
    ASSERT_TRUE(processEventsUntil([&] { return manager->isAuthenticated(); }));
    EXPECT_FALSE(manager->isUsingOAuthBrowserFallback());
    // The snapshot follows the signed-in state, written off the screens' thread.
    EXPECT_TRUE(
        processEventsUntil([&] { return log.contains("[Auth] Shared session snapshot updated for oauth_google."); }));
    EXPECT_TRUE(stepNames().contains("oauth_browser_fallback_open_result"));
}

// Thirty seconds without a callback: the session is given up and the browser is offered; a
// callback that comes later still finishes the sign-in, as one from the external browser.
TEST_F(AuthManagerTest, ACallbackLaterThanThirtySecondsOffersTheBrowserAndStillSignsIn)
{
    // The manual clock replaces the shared one before the manager is made, so the thirty seconds
    // pass without real waiting.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock sharedClock(clock);
    browserWorks = false;
    auto manager = makeManager();
    auto signIn = manager->signInWithOAuthProvider("discord", "discord");
    // The attempt must have reached the browser before the clock moves, or its time limit might
    // begin after the jump.
    ASSERT_TRUE(processEventsUntil([&] { return opened.size() == 1 && fake.requestsTo("/i/v0/e/").size() == 1; }));
    // Tests the edge of the limit: after 29 seconds the attempt is still pending, and one more
    // second, 30 in all, ends it.
    clock->advance(std::chrono::seconds(29));
    runEventsPostedSoFar();
    EXPECT_TRUE(manager->isLoading());
    EXPECT_FALSE(manager->oauthBrowserFallbackAvailable());
    EXPECT_TRUE(manager->hasCurrentAuthSession());

    clock->advance(std::chrono::seconds(1));
    // Moving the clock does not run the waiting work by itself; the events it posted need a turn
    // of the loop.
    runEventsPostedSoFar();
    EXPECT_FALSE(manager->hasCurrentAuthSession());
    EXPECT_TRUE(manager->oauthBrowserFallbackAvailable());
    EXPECT_FALSE(manager->isLoading());
    EXPECT_TRUE(log.contains("[Auth] discord OAuth browser session timed out before callback."));
    const auto timeout = std::find_if(steps.begin(), steps.end(),
                                      [](const auto &step) { return step.step == "oauth_session_callback_timeout"; });
    ASSERT_NE(timeout, steps.end());
    EXPECT_EQ(timeout->level, OAuthDiagnostics::Level::warn);
    EXPECT_EQ(timeout->details.value("timeout_seconds"), "30");
    // The task finishes normally, without an exception. The outcome is found in error().
    runTask(std::move(signIn));
    EXPECT_EQ(manager->error(),
              QStringLiteral("The sign-in window did not appear in time. Use your browser to finish signing in."));
    EXPECT_TRUE(stepNames().contains("oauth_sign_in_failed"));
    ASSERT_TRUE(processEventsUntil([&] { return everythingSentOrLogged().contains("\"event\":\"sign_in_failed\""); }));

    (void)browse(opened[0]);
    // The address opened before the time ran out is used again, so the state it carries has to be
    // accepted even after the attempt was given up.
    ASSERT_TRUE(processEventsUntil([&] { return manager->isAuthenticated(); }));
    // The late success also removes the message about the window that did not appear.
    EXPECT_FALSE(manager->error().has_value());
    EXPECT_TRUE(
        processEventsUntil([&] { return log.contains("[Auth] Shared session snapshot updated for oauth_discord."); }));
}

TEST_F(AuthManagerTest, ABrowserThatCannotOpenEndsWithTheRetryHint)
{
    // openURL now reports failure, and no page is loaded behind the manager's back either.
    browserOpens = false;
    browserWorks = false;
    auto manager = makeManager();
    runTask(manager->signInWithOAuthProvider("google", "google"));
    EXPECT_EQ(manager->error(), QStringLiteral("Quorvel could not open the sign-in window. Use your browser to finish "
                                               "signing in."));
    // The fallback asks for the browser again and is refused too. The message then ends with the
    // retry hint for the provider of the attempt.
    manager->openOAuthBrowserFallback();
    EXPECT_EQ(manager->error(), QStringLiteral("macOS could not open the browser. Please try Continue with Google again."));
    // A failed opening must not leave the manager in fallback mode, since no callback can be
    // expected.
    EXPECT_FALSE(manager->isUsingOAuthBrowserFallback());
}

TEST(OAuthDiagnosticsTest, HintsAndURLFactsWithoutQueryText)
{
    struct Case {
        const char *name;
        std::optional<QString> provider;
        const char *hint;
    };
    // Provider names are compared exactly: "Google" with a capital gets the general hint, the same
    // as no name at all.
    const Case cases[] = {
        {"google", QStringLiteral("google"), "Please try Continue with Google again."},
        {"discord", QStringLiteral("discord"), "Please try Continue with Discord again."},
        {"apple", QStringLiteral("apple"), "Please try Continue with Apple again."},
        {"capitalised name", QStringLiteral("Google"), "Please try signing in again."},
        {"no name", std::nullopt, "Please try signing in again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OAuthDiagnostics::oauthRetryHint(c.provider), c.hint);
    }
    EXPECT_EQ(OAuthDiagnostics::oauthRedirectURL(), QUrl("quorvel://auth/callback"));
    // The second argument becomes the prefix of the keys, as in "callback_scheme".
    const auto details =
        OAuthDiagnostics::oauthURLDiagnostics(QUrl("quorvel://auth/callback?code=secret#frag"), "callback");
    // The query and the fragment are reported as present and nothing more, so the code in the
    // address stays out of the diagnostics. Comparing the whole map makes an extra entry fail the
    // test.
    const QMap<QString, QString> expected{{"callback_scheme", "quorvel"},    {"callback_host", "auth"},
                                          {"callback_path", "/callback"},    {"callback_has_query", "true"},
                                          {"callback_has_fragment", "true"}};
    EXPECT_EQ(details, expected);
}
