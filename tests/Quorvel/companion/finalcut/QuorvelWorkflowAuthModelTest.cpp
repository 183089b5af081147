/*
 * Runs the sign-in model against a fake hosted service and a scripted browser, while the session
 * file and its lock on disk are real. A test usually puts a session in the file with store(),
 * builds a model, starts an action and pumps the event loop until the state settles. Results are
 * then read from three sides: the model's state and snapshot, the session file, and the requests
 * the service received. Two tests hold the file lock themselves to freeze the model in the middle
 * of an action and destroy it there. Because store() takes that same lock, it has to run before
 * the test holds it.
 */
#include "shared/workflow-auth/QuorvelWorkflowAuthClient.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/WebAuthenticationSession.h"
#include "platform/foundation/FileLock.h"
#include "platform/foundation/FileSystemError.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using State = QuorvelWorkflowAuthModel::State;
namespace Store = quorvel::QuorvelWorkflowAuthStore;

namespace {

const QString kAda = QStringLiteral("6F1D6C4E-2B0A-4C55-9E3B-1B2C3D4E5F60");

// The browser of the tests: it follows the provider's page to its redirect and hands the
// callback back, as the desktop's scheme handler does; or it closes the page unanswered.
QuorvelWorkflowAuthModel::Environment browserEnvironment(bool userCancels)
{
    QuorvelWorkflowAuthModel::Environment environment;
    environment.makeClient = [] { return makeWorkflowAuthClient(); };
    environment.makeSession = [userCancels](QUrl url, QString scheme, auto done) {
        // The page opener is handed to the session's constructor, before there is a session to
        // point to, so it gets this holder, which is filled in afterwards. The pointer inside is
        // weak because the session keeps the opener: a strong one would make a cycle and the
        // session would never be freed.
        auto holder = std::make_shared<std::weak_ptr<WebAuthenticationSession>>();
        auto session = std::make_shared<WebAuthenticationSession>(
            url, scheme, std::move(done), [holder, userCancels](const QUrl &page) {
                // Queued, so the page is dealt with on a later turn of the event loop, when the
                // holder has been filled and the caller has its session. Nothing happens until the
                // test pumps events.
                QMetaObject::invokeMethod(qApp, [holder, userCancels, page] {
                    const auto session = holder->lock();
                    // The session may have gone with its model before this turn came, and then
                    // nobody is left to answer.
                    if (!session)
                        return;
                    if (userCancels) {
                        session->cancel();
                        return;
                    }
                    auto *network = new QNetworkAccessManager;
                    QNetworkRequest request(page);
                    // With redirects left to the caller, the reply finishes at the redirect itself
                    // and its Location header still holds the callback address. Following it would
                    // lose that header.
                    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
                    QNetworkReply *reply = network->get(request);
                    // The session is looked up again here, since it can end while the request is
                    // under way. The reply and its manager are released through deleteLater()
                    // because this runs inside the reply's own signal.
                    QObject::connect(reply, &QNetworkReply::finished, [reply, network, holder] {
                        if (const auto live = holder->lock())
                            live->deliver(QUrl(QString::fromUtf8(reply->rawHeader("Location"))));
                        reply->deleteLater();
                        network->deleteLater();
                    });
                }, Qt::QueuedConnection);
                return true;
            });
        *holder = session;
        return session;
    };
    return environment;
}

// A browser that shows the provider's page and never comes back.
QuorvelWorkflowAuthModel::Environment silentBrowserEnvironment()
{
    QuorvelWorkflowAuthModel::Environment environment = browserEnvironment(false);
    // Replaces just the session maker and keeps the client of browserEnvironment(). The opener
    // reports success but neither delivers nor cancels, so the sign-in stays pending for as long
    // as the model lives.
    environment.makeSession = [](QUrl url, QString scheme, auto done) {
        return std::make_shared<WebAuthenticationSession>(url, scheme, std::move(done), [](const QUrl &) { return true; });
    };
    return environment;
}

bool sessionLockIsFree()
{
    // The zero timeout makes this a probe that fails at once when the lock is held, so it can
    // serve as a condition polled between events. A probe that succeeds gives the lock back on
    // return.
    try {
        const FileLock probe(Store::sessionFileURL(), std::chrono::milliseconds(0));
        return true;
    } catch (const FileSystemError &) {
        return false;
    }
}

class WorkflowAuthModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.addUser(kAda, "ada@example.com", "Ada Lovelace");
        WorkflowAuthConfiguration::set(WorkflowAuthConfiguration{fake.baseURL(), FakeHostedServices::publicKey});
        QFile::remove(Store::sessionFileURL());
    }
    void TearDown() override
    {
        // Both the file and the configuration outlive the fixture, so they are reset here.
        // Otherwise the next user of the configuration would find the address of a service that
        // ended with this test.
        QFile::remove(Store::sessionFileURL());
        WorkflowAuthConfiguration::set(std::nullopt);
    }

    // Stores a session the fake service really issued, so its refresh token works until revoked.
    // The two arguments are independent: store(3600, 46800) gives a token valid for another hour
    // in a snapshot that claims to be thirteen hours old.
    QuorvelWorkflowAuthSnapshot store(double lifetime, double age = 0)
    {
        const auto tokens = fake.issueSession(kAda, lifetime);
        QuorvelWorkflowAuthSnapshot snapshot;
        snapshot.userId = kAda;
        snapshot.email = "ada@example.com";
        snapshot.accessToken = tokens.accessToken;
        snapshot.refreshToken = tokens.refreshToken;
        snapshot.expiresAt = tokens.expiresAt;
        snapshot.writtenAt = double(QDateTime::currentMSecsSinceEpoch()) / 1000 - age;
        // The closure is a named local that lives until runTask() returns, because a coroutine
        // lambda reads its captures from the closure and not from its own frame.
        auto write = [snapshot]() -> QCoro::Task<void> {
            Store::write(snapshot);
            co_return;
        };
        runTask(QuorvelWorkflowSessionFileLock::withLock(write));
        return snapshot;
    }

    // Counts every request to the token endpoint, which includes the code exchange of a sign-in.
    // The count runs on through a test, so callers compare it with one taken earlier.
    size_t refreshes() const { return fake.requestsTo("/auth/v1/token").size(); }

    FakeHostedServices fake;
};

} // namespace

TEST_F(WorkflowAuthModelTest, TokenPolicy)
{
    struct Case {
        const char *name;
        double lifetime;
        // Without a value the fake service answers in its normal way.
        std::optional<std::pair<int, std::string>> tokenAnswer; // a scripted refresh answer
        bool revoked;
        // When false while a token is expected, the row does not compare the token; the refresh
        // count shows that the service was asked.
        bool returnsStored;
        bool returnsToken;
        State::Case state;
        size_t refreshCalls;
    };
    // The first row uses 75 s and not 61 s, so a slow run has 15 s to spare before the token drops
    // to the 60 s limit. The second needs no margin, as time only takes it further below. The last
    // two both start with 30 s left: a failing service leaves the old token in use, while a
    // refused refresh token ends the session.
    const Case cases[] = {
        {"well over 60 s left: as is", 75, std::nullopt, false, true, true, State::Case::authenticated, 0},
        {"60 s left: refreshed", 60, std::nullopt, false, false, true, State::Case::authenticated, 1},
        {"refresh fails, 30 s left: kept", 30, std::make_pair(503, std::string(R"({"msg":"down"})")), false, true, true,
         State::Case::authenticated, 1},
        {"refresh token gone: expired", 30, std::nullopt, true, false, false, State::Case::expired, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QuorvelWorkflowAuthSnapshot stored = store(c.lifetime);
        if (c.revoked)
            fake.revokeRefreshToken(stored.refreshToken);
        if (c.tokenAnswer)
            fake.script("/auth/v1/token", c.tokenAnswer->first, c.tokenAnswer->second);
        // A new model is asked for a token without a refresh() first, so validAccessToken() has to
        // read the file itself and also bring the state up to date.
        QuorvelWorkflowAuthModel model(browserEnvironment(false));
        const size_t before = refreshes();
        const std::optional<QString> token = runTask(model.validAccessToken());
        // The service is shared by the rows, so a scripted 503 left in place would also answer the
        // next one.
        fake.clearScript("/auth/v1/token");
        EXPECT_EQ(refreshes() - before, c.refreshCalls);
        EXPECT_EQ(token.has_value(), c.returnsToken);
        if (c.returnsStored) {
            EXPECT_EQ(token, stored.accessToken);
        }
        EXPECT_EQ(model.state().kind, c.state);
    }
}

TEST_F(WorkflowAuthModelTest, RefreshStates)
{
    QuorvelWorkflowAuthModel model(browserEnvironment(false));
    EXPECT_EQ(model.state(), State::checking());
    model.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRefreshing(); }));
    EXPECT_EQ(model.state(), State::missing()) << "no session file";

    // Thirteen hours old but valid: authenticated at once, renewed in the background.
    const QuorvelWorkflowAuthSnapshot old = store(3600, 13 * 3600);
    model.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return model.state().kind == State::Case::authenticated; }));
    // A second wait is needed because the state turns authenticated before the background renewal
    // is done. Without it the snapshot below could still carry the old refresh token.
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRefreshing(); }));
    ASSERT_TRUE(model.snapshot());
    EXPECT_NE(model.snapshot()->refreshToken, old.refreshToken);
    EXPECT_EQ(model.state(), State::authenticated("ada@example.com"));

    // 30 s left and the service down: the proactive path keeps no token under 60 s.
    store(30);
    fake.script("/auth/v1/token", 503, R"({"msg":"down"})");
    // A second model starts with no snapshot of the earlier session. The setup matches the 30 s
    // row of TokenPolicy, but there validAccessToken() keeps the old token, while refresh() here
    // ends in the expired state.
    QuorvelWorkflowAuthModel fresh(browserEnvironment(false));
    fresh.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !fresh.isRefreshing(); }));
    fake.clearScript("/auth/v1/token");
    EXPECT_EQ(fresh.state(), State::expired("ada@example.com"));
}

namespace {

// The outer optional tells whether an answer has come at all, the inner one whether it holds a
// token. The caller drops the returned task and the coroutine runs on, so both references must
// stay good until it ends.
QCoro::Task<> askForToken(QuorvelWorkflowAuthModel &model, std::optional<std::optional<QString>> &answer)
{
    auto asking = model.validAccessToken();
    answer = co_await std::move(asking);
}

} // namespace

TEST_F(WorkflowAuthModelTest, AModelDestroyedWhileItsSessionReadsWaitForTheLockEndsThemWithIt)
{
    struct Case {
        const char *name;
        bool asksForToken; // else a refresh
    };
    for (const Case c : {Case{"a refresh", false}, Case{"a request for a turn token", true}}) {
        SCOPED_TRACE(c.name);
        store(3600);
        // Taken after store(), which needs the lock itself, and before the model starts, so that
        // the model's read has to queue behind it.
        auto held = std::make_unique<FileLock>(Store::sessionFileURL());
        auto model = std::make_unique<QuorvelWorkflowAuthModel>(browserEnvironment(false));
        std::optional<std::optional<QString>> answer;
        if (c.asksForToken)
            (void)askForToken(*model, answer);
        else
            model->refresh();
        // The condition is never true, so this simply runs the event loop for 50 ms, giving the
        // read time to reach the lock.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        ASSERT_TRUE(c.asksForToken ? !answer.has_value() : model->isRefreshing()) << "it waits for the lock the test holds";
        const QPointer<QuorvelWorkflowAuthModel> gone(model.get());

        // The teardown does not wait for the lock: the wait ends with the model at once.
        model.reset();
        EXPECT_TRUE(gone.isNull());
        if (c.asksForToken) {
            // No events are processed between the reset and this check, so the answer must have
            // been given during the destruction itself.
            ASSERT_TRUE(answer.has_value()) << "the caller is answered as the model goes";
            EXPECT_FALSE(answer->has_value()) << "with no token";
        }
        // The read behind the lock still ends on its worker, which lets the lock go after it.
        held.reset();
        // Events keep running while the worker finishes. The lock has to be free again before the
        // next case, whose store() takes it.
        EXPECT_TRUE(processEventsUntil([&] {
            try {
                const FileLock probe(Store::sessionFileURL(), std::chrono::milliseconds(0));
                return true;
            } catch (const FileSystemError &) {
                return false;
            }
        }));
    }
}

TEST_F(WorkflowAuthModelTest, SignInSavesTheSessionAndSignOutRemovesIt)
{
    QObject window;
    QuorvelWorkflowAuthModel model(browserEnvironment(false));
    int completed = 0;
    model.didCompleteSignIn = [&] { ++completed; };

    // No refresh has run yet, so the state is still checking and the call is ignored instead of
    // failing.
    model.signIn("google", "Google");
    EXPECT_EQ(model.state(), State::checking()) << "no sign-in while checking";

    model.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRefreshing(); }));
    // No anchor provider has been set at this point, which is what makes this attempt fail. The
    // next one starts from the failed state and shows that a retry is possible.
    model.signIn("google", "Google");
    ASSERT_TRUE(processEventsUntil([&] { return model.state().kind == State::Case::failed; }));
    EXPECT_EQ(model.state().statusMessage(), "Google sign-in failed: Sign-in needs a visible Quorvel window.");

    model.presentationAnchorProvider = [&] { return &window; };
    model.signIn("google", "Google");
    // Checked before any events run: signIn() changes the state before it returns, and that is how
    // the second call can be turned away.
    EXPECT_EQ(model.state(), State::signingIn("Google"));
    EXPECT_EQ(model.state().statusMessage(), "Opening Google sign-in.");
    model.signIn("google", "Google"); // a second tap does nothing
    ASSERT_TRUE(processEventsUntil([&] { return model.state().kind == State::Case::authenticated; }));
    EXPECT_EQ(model.state(), State::authenticated("ada@example.com"));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(runTask(Store::updateSession()), model.snapshot()) << "the session was saved for the extension";
    EXPECT_EQ(runTask(model.validAccessToken()), model.snapshot()->accessToken);

    model.signOut();
    // The shared file may already be gone when signOut() returns: its removal can finish before
    // the sign-out ever waits.
    if (model.state().kind != State::Case::missing) {
        EXPECT_EQ(model.state(), State::signingOut("ada@example.com"));
    }
    EXPECT_EQ(runTask(model.validAccessToken()), std::nullopt) << "no token while signing out";
    ASSERT_TRUE(processEventsUntil([&] { return model.state().kind == State::Case::missing; }));
    EXPECT_FALSE(QFileInfo::exists(Store::sessionFileURL()));
    EXPECT_FALSE(model.snapshot());
    // The revocation follows the local removal, so reaching the missing state does not mean the
    // request has arrived yet. It needs a wait of its own.
    ASSERT_TRUE(processEventsUntil([&] { return !fake.requestsTo("/auth/v1/logout").empty(); })) << "revoked afterwards";
}

TEST_F(WorkflowAuthModelTest, ClosingThePageFailsTheSignIn)
{
    QObject window;
    QuorvelWorkflowAuthModel model(browserEnvironment(true));
    model.presentationAnchorProvider = [&] { return &window; };
    model.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRefreshing(); }));
    model.signIn("discord", "Discord");
    ASSERT_TRUE(processEventsUntil([&] { return model.state().kind == State::Case::failed; }));
    // The display name given to signIn() opens the message, and the session's reason for ending
    // follows it.
    EXPECT_EQ(model.state().statusMessage(), "Discord sign-in failed: The sign-in in the browser was cancelled.");
    EXPECT_EQ(model.state().shortStatus(), "Auth needs attention");
}

TEST_F(WorkflowAuthModelTest, AModelDestroyedMidSignInOrSignOutHearsNothingAndWhatTheUserDidStillLands)
{
    // The point at which the model is destroyed. Only the two later steps hold the file lock,
    // since the first one is stopped by a browser that never answers.
    enum class Step { browser, savingSignIn, signingOut };
    struct Case {
        const char *name;
        Step step;
    };
    const Case cases[] = {
        {"waiting for the browser", Step::browser},
        {"saving a finished sign-in behind the lock", Step::savingSignIn},
        {"removing the session behind the lock", Step::signingOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The savingSignIn case leaves a session behind, so the file is cleared for each case.
        // Signing out is the one step that needs a stored session to begin with.
        QFile::remove(Store::sessionFileURL());
        if (c.step == Step::signingOut)
            store(3600);
        // Declared before the model, so it is destroyed after it and the provider's pointer stays
        // good for the model's whole life.
        QObject window;
        auto model = std::make_unique<QuorvelWorkflowAuthModel>(c.step == Step::browser ? silentBrowserEnvironment()
                                                                                        : browserEnvironment(false));
        model->presentationAnchorProvider = [&] { return &window; };
        model->refresh();
        ASSERT_TRUE(processEventsUntil([&] { return !model->isRefreshing(); }));
        int completed = 0;
        int changedAfterTeardown = 0;
        bool tornDown = false;
        model->didCompleteSignIn = [&] { ++completed; };
        // Adding the flag counts a signal as 0 before the teardown and as 1 from then on, so the
        // normal changes on the way there leave the sum at 0.
        QObject::connect(model.get(), &QuorvelWorkflowAuthModel::stateChanged, [&] { changedAfterTeardown += tornDown; });
        const size_t logoutsBefore = fake.requestsTo("/auth/v1/logout").size();
        const size_t tokensBefore = refreshes();

        std::unique_ptr<FileLock> held;
        if (c.step != Step::browser)
            held = std::make_unique<FileLock>(Store::sessionFileURL());
        if (c.step == Step::signingOut) {
            model->signOut();
        } else {
            model->signIn("google", "Google");
            if (c.step == Step::savingSignIn) {
                // The rise in token requests shows that the browser step is over and the exchange
                // has reached the service.
                ASSERT_TRUE(processEventsUntil([&] { return refreshes() > tokensBefore; })) << "the code was exchanged";
            }
        }
        // Long enough for the exchange's answer to reach the model and its save to wait for the lock.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(c.step == Step::savingSignIn ? 300 : 50));
        ASSERT_NE(model->state().kind, State::Case::authenticated) << "it waits";
        ASSERT_NE(model->state().kind, State::Case::missing) << "it waits";

        const QPointer<QuorvelWorkflowAuthModel> gone(model.get());
        // Set before the reset, so that a signal sent from the destructor would be counted too.
        tornDown = true;
        model.reset();
        EXPECT_TRUE(gone.isNull());
        // The lock is let go after the model has been destroyed, so the save or removal that
        // follows has to finish without it.
        held.reset();
        ASSERT_TRUE(processEventsUntil(sessionLockIsFree));
        if (c.step == Step::savingSignIn) {
            // A free lock alone does not prove that the save has run, so the file is waited for as
            // well.
            ASSERT_TRUE(processEventsUntil([] { return QFileInfo::exists(Store::sessionFileURL()); }));
            const auto saved = runTask(Store::updateSession());
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->email, "ada@example.com") << "the user's sign-in is saved for the extension";
        }
        if (c.step == Step::signingOut) {
            EXPECT_TRUE(processEventsUntil([] { return !QFileInfo::exists(Store::sessionFileURL()); }));
            EXPECT_TRUE(processEventsUntil([&] { return fake.requestsTo("/auth/v1/logout").size() > logoutsBefore; }))
                << "the session is revoked too";
        }
        if (c.step == Step::browser) {
            EXPECT_FALSE(QFileInfo::exists(Store::sessionFileURL()));
        }
        // Gives a late callback another 50 ms to show itself before the counters are read. The
        // completion count stays 0 even where the sign-in was saved.
        processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(completed, 0);
        EXPECT_EQ(changedAfterTeardown, 0);
    }
}
