/*
 * Checks how the provider states and notices follow answers whose order the test decides. A broker
 * double records each call and answers it from a script or holds it, while the hosted session
 * check goes through a token source outside the broker. The usual path is to hold a call, start an
 * action, run events until the call is pending, answer it, and run events until the result shows.
 * Much of the file concerns answers that come too late: those of a replaced refresh, a cancelled
 * sign-in or a destroyed state must change nothing and signal nothing.
 */
#include "Quorvel/companion/state/AgentConfigurationState.h"
#include "shared/broker-client/FCPClientBrokerClient.h"
#include "shared/broker-client/FCPClientBrokerCalls.h"
#include "shared/agents/ClaudeCodeInstaller.h"
#include "shared/agents/ClaudeCodeLoginTerminalPresenter.h"
#include "tests/fakes/FakePanelBroker.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/foundation/LogSink.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The reply counts as a success even when available is false: "not found" is an answer from the
// agent, unlike a refusal or a failed call.
FCPIntentReply claudeReply(bool available, QString text)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{available, std::move(text)};
    return reply;
}

// As above, signed out is a successful reply. Without a label the optional stays empty, which the
// state shows differently from a named account.
FCPIntentReply chatGPTReply(bool signedIn, std::optional<QString> label = std::nullopt)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.chatGPTAuth = FCPChatGPTAuthStatusReply{signedIn, std::move(label)};
    return reply;
}

// The job ties the event to one sign-in run. The text may be absent, and the sign-in test relies
// on that to send events with nothing to show.
FCPClientEvent event(const QUuid &job, FCPClientEvent::Kind kind, std::optional<QString> text)
{
    FCPClientEvent result;
    result.jobID = job;
    result.kind = kind;
    result.text = std::move(text);
    return result;
}

// The handle is taken by value so that the coroutine frame holds its own copy; the caller's lambda
// may be gone before the answer comes.
QCoro::Task<std::optional<QString>> awaitToken(OneShot<std::optional<QString>> answer)
{
    auto wait = answer.wait();
    co_return co_await std::move(wait);
}

// A session check the test answers later: a token, or nothing.
struct PendingToken {
    // Copies share one answer: source() captures a copy, and resuming this one wakes whoever waits
    // on it.
    OneShot<std::optional<QString>> answer;
    AgentConfigurationState::AccessTokenSource source()
    {
        return [answer = answer] { return awaitToken(answer); };
    }
};

// The answer is set before anyone waits, so this check needs no later step from the test. An empty
// value means that there is no session.
AgentConfigurationState::AccessTokenSource token(std::optional<QString> value)
{
    OneShot<std::optional<QString>> ready;
    ready.resume(std::move(value));
    return [ready] { return awaitToken(ready); };
}

// The broker is declared before the state because the state's initialiser uses it. TearDown runs
// while both still exist and answers whatever a test left held, so no call stays suspended when
// the members go.
class AgentConfigurationStateTest : public ::testing::Test {
protected:
    std::shared_ptr<FakePanelBroker> broker = std::make_shared<FakePanelBroker>();
    AgentConfigurationState state{std::make_shared<const FCPClientBrokerClient>(broker)};

    // The index is a position in the broker's record of calls. It has to be that of a sign-in: for
    // another intent std::get throws.
    QUuid jobOf(qsizetype index) const
    {
        const FCPIntentEnvelope &envelope = broker->calls().at(index).envelope;
        return std::get<FCPIntent::AuthenticateChatGPT>(envelope.intent.value).value.jobID;
    }
    // Counts from zero among the calls of this name. With the calls A, B, A, asking for A with nth
    // 1 passes over position 0 while raising seen to 1, skips B, and returns 2. The result is -1
    // when there are too few such calls, which the waits below use to mean "not called yet".
    qsizetype indexOf(const QString &caseName, qsizetype nth = 0) const
    {
        qsizetype seen = 0;
        for (qsizetype i = 0; i < broker->calls().size(); ++i) {
            if (broker->calls().at(i).envelope.intent.caseName() == caseName && seen++ == nth)
                return i;
        }
        return -1;
    }
    bool settle(const std::function<bool()> &condition) { return processEventsUntil(condition); }

    void TearDown() override { broker->answerAllPending(BrokerWireError::connectionFailed("test ended")); }
};

} // namespace

TEST_F(AgentConfigurationStateTest, ARefreshShowsEachProvidersAnswerWithoutAnAccessToken)
{
    broker->hold("claudeCodeAvailabilityStatus");
    broker->hold("chatGPTAuthStatus");
    EXPECT_FALSE(state.hasReadyProvider());
    PendingToken session;
    state.refresh(session.source());
    // These checks come before any event has run: refresh() itself switches to the checking texts,
    // so the user sees them at once.
    EXPECT_TRUE(state.isRefreshing);
    EXPECT_EQ(state.claudeCodeDetail, "Looking for the Claude Code tool…");
    EXPECT_EQ(state.chatGPTCodexDetail, "Checking ChatGPT sign-in…");
    // Two and not three, because the session check does not go through the broker.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    EXPECT_FALSE(state.hasReadyProvider()) << "all three checking";
    broker->answer(indexOf("claudeCodeAvailabilityStatus"), claudeReply(true, "Claude Code 2.1 found"));
    // The padding and the newline are deliberate; the expected detail holds the trimmed label.
    broker->answer(indexOf("chatGPTAuthStatus"), chatGPTReply(true, QStringLiteral("  ada@example.com \n")));
    session.answer.resume(QStringLiteral("tok"));
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.quorvel, CheckState::pass);
    EXPECT_EQ(state.claudeCode, CheckState::pass);
    EXPECT_EQ(state.claudeCodeDetail, "Claude Code 2.1 found");
    EXPECT_EQ(state.chatGPTCodex, CheckState::pass);
    EXPECT_EQ(state.chatGPTCodexDetail, "Connected as ada@example.com");
    EXPECT_TRUE(state.hasReadyProvider());
    // The session check did yield "tok", so this shows that the token stays out of the broker
    // calls.
    for (const auto &call : broker->calls())
        EXPECT_FALSE(call.envelope.accessToken.has_value()) << call.envelope.intent.caseName().toStdString();
}

TEST_F(AgentConfigurationStateTest, ChatGPTStatusTexts)
{
    // A label of spaces trims to nothing and falls back to the same text as no label. A label that
    // comes with signed out is ignored, so the account is not shown as connected.
    struct Case {
        const char *name;
        bool signedIn;
        std::optional<QString> label;
        bool available;
        QString detail;
    } cases[] = {
        {"label trimmed", true, QStringLiteral("  Ada  "), true, "Connected as Ada"},
        {"label only spaces", true, QStringLiteral("   "), true, "ChatGPT subscription connected"},
        {"no label", true, std::nullopt, true, "ChatGPT subscription connected"},
        {"signed out with a label", false, QStringLiteral("Ada"), false, "ChatGPT subscription not connected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AvailabilityResult result = AgentConfigurationState::chatGPTAvailability(c.signedIn, c.label);
        EXPECT_EQ(result.isAvailable, c.available);
        EXPECT_EQ(result.detail, c.detail);
        EXPECT_FALSE(result.error);
    }
}

TEST_F(AgentConfigurationStateTest, BrokerFailuresShowTheirOwnText)
{
    // The number is in seconds and appears with one decimal, as "30.0s".
    broker->script("claudeCodeAvailabilityStatus", BrokerWireError::timedOut(30));
    // A success without its chatGPTAuth part is treated as a reply that cannot be decoded, not as
    // signed out, and the text names the call it belongs to.
    broker->script("chatGPTAuthStatus", FakePanelBroker::success());
    state.refresh(token(std::nullopt));
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.claudeCode, CheckState::fail);
    EXPECT_EQ(state.claudeCodeDetail, "Final Cut agent broker call timed out after 30.0s (the other side did not respond "
                                      "within its deadline).");
    EXPECT_EQ(state.chatGPTCodex, CheckState::fail);
    EXPECT_EQ(state.chatGPTCodexDetail, "Final Cut broker reply could not be decoded: chatGPTAuthStatus reply carried no "
                                        "chatGPTAuth sidecar.");
    EXPECT_EQ(state.quorvel, CheckState::fail) << "no token is no session";

    broker->script("claudeCodeAvailabilityStatus", FCPIntentReply{}); // refused, no text
    broker->script("chatGPTAuthStatus", FakePanelBroker::refusal("Busy."));
    state.refresh(token(std::nullopt));
    // refresh() has already set isRefreshing again, so this wait cannot end on the first round's
    // result.
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.claudeCodeDetail, "Final Cut broker refused the intent without an error message.");
    EXPECT_EQ(state.chatGPTCodexDetail, "Busy.");
}

TEST_F(AgentConfigurationStateTest, ALaterRefreshRetiresTheEarlierOne)
{
    broker->hold("claudeCodeAvailabilityStatus");
    broker->hold("chatGPTAuthStatus");
    PendingToken first;
    PendingToken second;
    state.refresh(first.source());
    state.refresh(second.source());
    // Two runs with two broker calls each. Starting the second run does not withdraw the first
    // one's calls; it is their answers that are dropped. In the lookups below, 0 is therefore the
    // first run's call and 1 the second's.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 4; }));
    // The first run's answers arrive after the second started: none of them shows.
    broker->answer(indexOf("claudeCodeAvailabilityStatus", 0), claudeReply(true, "old"));
    broker->answer(indexOf("chatGPTAuthStatus", 0), chatGPTReply(true, QStringLiteral("old")));
    first.answer.resume(QStringLiteral("tok"));
    QCoreApplication::processEvents();
    // All three answers of the first run were positive, so any of them slipping through would show
    // here as a pass. Nor may the end of that run clear isRefreshing, which now belongs to the
    // second.
    EXPECT_EQ(state.claudeCode, CheckState::checking);
    EXPECT_EQ(state.chatGPTCodex, CheckState::checking);
    EXPECT_EQ(state.quorvel, CheckState::checking);
    EXPECT_TRUE(state.isRefreshing);

    broker->answer(indexOf("claudeCodeAvailabilityStatus", 1), claudeReply(false, "not found"));
    broker->answer(indexOf("chatGPTAuthStatus", 1), chatGPTReply(false));
    ASSERT_TRUE(settle([&] { return state.claudeCode == CheckState::fail; }));
    EXPECT_TRUE(state.isRefreshing) << "the session check of the second run is still out";
    // The refresh ends when the slowest of its three checks does, here the session check.
    second.answer.resume(std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.claudeCodeDetail, "not found");
    EXPECT_EQ(state.chatGPTCodexDetail, "ChatGPT subscription not connected");
    EXPECT_EQ(state.quorvel, CheckState::fail);
}

TEST_F(AgentConfigurationStateTest, ASignOutWinsOverAPendingSessionCheck)
{
    PendingToken pending;
    state.refresh(pending.source());
    // The sign-out arrives while the session check is still out. The "tok" that follows would
    // otherwise turn the provider back to pass; the refresh still has to finish normally.
    state.markHostedAgentSignedOut();
    pending.answer.resume(QStringLiteral("tok"));
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.quorvel, CheckState::fail);
    EXPECT_EQ(state.quorvelDetail, AgentConfigurationState::signedOutText);

    state.markHostedAgentSignInFailed("The sign-in page was closed.");
    // A failed sign-in attempt is a warning with the caller's text, while being signed out is a
    // failure.
    EXPECT_EQ(state.quorvel, CheckState::warn);
    EXPECT_EQ(state.quorvelDetail, "The sign-in page was closed.");
}

TEST_F(AgentConfigurationStateTest, SignInShowsTheAgentsProgressAndItsReply)
{
    broker->hold("authenticateChatGPT");
    state.startChatGPTSignIn();
    EXPECT_TRUE(state.isAuthenticatingChatGPT);
    EXPECT_EQ(state.chatGPTCodex, CheckState::checking);
    EXPECT_EQ(state.actionMessage, "Preparing ChatGPT sign-in…");
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const qsizetype call = indexOf("authenticateChatGPT");
    // The call streams because progress arrives as events before the final reply. Like the status
    // calls, it carries no access token.
    EXPECT_TRUE(broker->calls().at(call).isStreaming);
    EXPECT_FALSE(broker->calls().at(call).envelope.accessToken);
    // The state publishes the same job id that it sent, and a cancel later has to name this id.
    EXPECT_EQ(state.activeChatGPTAuthJobID(), jobOf(call));
    const QUuid job = jobOf(call);

    state.startChatGPTSignIn();
    EXPECT_EQ(broker->calls().size(), 1) << "a second start while one runs does nothing";

    // A refresh during the run leaves ChatGPT and the notices to the run and asks nothing of it.
    state.refresh(token(std::nullopt));
    EXPECT_EQ(indexOf("chatGPTAuthStatus"), -1);
    EXPECT_EQ(state.actionMessage, "Preparing ChatGPT sign-in…");

    broker->streamEvent(call, event(job, FCPClientEvent::Kind::status, QStringLiteral("Opening your browser…")));
    ASSERT_TRUE(settle([&] { return state.actionMessage == "Opening your browser…"; }));
    // Neither the status without text nor the viewPatch event may leave anything behind: after the
    // error that follows them, its text stands alone. A message and an error replace each other,
    // so one of them is empty at each step here.
    broker->streamEvent(call, event(job, FCPClientEvent::Kind::status, std::nullopt));
    broker->streamEvent(call, event(job, FCPClientEvent::Kind::viewPatch, QStringLiteral("ignored")));
    broker->streamEvent(call, event(job, FCPClientEvent::Kind::error, QStringLiteral("Slow network")));
    ASSERT_TRUE(settle([&] { return state.actionError == "Slow network"; }));
    EXPECT_FALSE(state.actionMessage);
    broker->streamEvent(call, event(job, FCPClientEvent::Kind::thinking, QStringLiteral("Waiting for authorization")));
    ASSERT_TRUE(settle([&] { return state.actionMessage == "Waiting for authorization"; }));
    EXPECT_FALSE(state.actionError);
    // An error without text clears the message and sets no error, which leaves both notices empty.
    broker->streamEvent(call, event(job, FCPClientEvent::Kind::error, std::nullopt));
    ASSERT_TRUE(settle([&] { return !state.actionMessage; }));
    EXPECT_FALSE(state.actionError);
    // Even after error events the check is still open: events change the notices, and the outcome
    // waits for the reply.
    EXPECT_EQ(state.chatGPTCodex, CheckState::checking);

    broker->answer(call, chatGPTReply(true, QStringLiteral(" Ada Lovelace ")));
    ASSERT_TRUE(settle([&] { return !state.isAuthenticatingChatGPT; }));
    EXPECT_EQ(state.chatGPTCodex, CheckState::pass);
    EXPECT_EQ(state.chatGPTCodexDetail, "Connected as Ada Lovelace");
    // The reply's text goes both to the provider's detail and to the notice, which replaces the
    // last progress text.
    EXPECT_EQ(state.actionMessage, "Connected as Ada Lovelace");
    EXPECT_FALSE(state.actionError);
    EXPECT_FALSE(state.activeChatGPTAuthRunID());
}

TEST_F(AgentConfigurationStateTest, SignInEndings)
{
    // The detail is the same in all three endings, while the error notice carries the particular
    // reason: the plain status, the agent's refusal, or the missing part of the reply.
    struct Case {
        const char *name;
        FakePanelBroker::Answer answer;
        CheckState check;
        QString detail;
        std::optional<QString> message;
        std::optional<QString> error;
    } cases[] = {
        {"not signed in", chatGPTReply(false), CheckState::fail, "ChatGPT subscription not connected", std::nullopt,
         QStringLiteral("ChatGPT subscription not connected")},
        {"refused", FakePanelBroker::refusal("A ChatGPT authentication flow is already running."), CheckState::fail,
         "ChatGPT subscription not connected", std::nullopt,
         QStringLiteral("A ChatGPT authentication flow is already running.")},
        {"no sidecar", FakePanelBroker::success(), CheckState::fail, "ChatGPT subscription not connected", std::nullopt,
         QStringLiteral("Final Cut broker reply could not be decoded: authenticateChatGPT reply carried no chatGPTAuth "
                        "sidecar.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        broker->script("authenticateChatGPT", c.answer);
        state.startChatGPTSignIn();
        // startChatGPTSignIn() sets the flag before it returns, so each round waits for its own
        // end although the state is shared between rounds.
        ASSERT_TRUE(settle([&] { return !state.isAuthenticatingChatGPT; }));
        EXPECT_EQ(state.chatGPTCodex, c.check);
        EXPECT_EQ(state.chatGPTCodexDetail, c.detail);
        EXPECT_EQ(state.actionMessage, c.message);
        EXPECT_EQ(state.actionError, c.error);
    }
}

TEST_F(AgentConfigurationStateTest, CancelChecksTheStatusAndIgnoresTheCancelledRun)
{
    // The status reply decides the check and, after an accepted cancel, the message. Signed in
    // means that the sign-in finished before the cancel took hold, so it passes and says so. If
    // the cancel is refused, the status still sets the check, but the notice reports the refusal.
    struct Case {
        const char *name;
        FakePanelBroker::Answer cancel;
        FCPIntentReply status;
        CheckState check;
        std::optional<QString> message;
        std::optional<QString> error;
    } cases[] = {
        {"cancelled", FakePanelBroker::success(), chatGPTReply(false), CheckState::fail,
         QStringLiteral("ChatGPT sign-in canceled."), std::nullopt},
        {"finished first", FakePanelBroker::success(), chatGPTReply(true), CheckState::pass,
         QStringLiteral("ChatGPT sign-in completed before cancellation."), std::nullopt},
        {"cancel failed", FakePanelBroker::refusal("No such job."), chatGPTReply(false), CheckState::fail, std::nullopt,
         QStringLiteral("Could not cancel ChatGPT sign-in: No such job.")},
    };
    // Doubles as the nth argument below, because the broker keeps the calls of earlier rounds and
    // every round adds one cancel and one status check.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = broker->calls().size();
        broker->hold("authenticateChatGPT");
        state.startChatGPTSignIn();
        ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
        // The sign-in is the next call recorded, so its index is the count from before it. With
        // three calls a round, that gives 0, 3 and 6.
        const qsizetype call = before;
        const QUuid job = jobOf(call);
        // Holding the status check keeps the state between cancel and result, which is the time in
        // which the late event and reply must be shown to have no effect.
        broker->hold("chatGPTAuthStatus");
        broker->script("cancelChatGPTAuthentication", c.cancel);
        state.cancelChatGPTSignIn();
        // The run still counts as busy after the cancel; it ends with the status check.
        EXPECT_TRUE(state.isAuthenticatingChatGPT);
        EXPECT_EQ(state.chatGPTCodexDetail, "Checking ChatGPT sign-in…");
        // Both are ignored while the cancel is under way. The count of three calls at the end of
        // the round would reveal an extra start or cancel.
        state.startChatGPTSignIn();
        state.cancelChatGPTSignIn();
        ASSERT_TRUE(settle([&] { return indexOf("chatGPTAuthStatus", round) >= 0; })) << "the status check follows the cancel";
        EXPECT_EQ(broker->pendingCount(), 2) << "the cancelled run and the status check wait";
        const auto &cancelCall = broker->calls().at(indexOf("cancelChatGPTAuthentication", round));
        EXPECT_EQ(std::get<FCPIntent::CancelChatGPTAuthentication>(cancelCall.envelope.intent.value).jobID, job);

        // The cancelled run's events and reply arrive now: nothing of them shows.
        broker->streamEvent(call, event(job, FCPClientEvent::Kind::status, QStringLiteral("late")));
        broker->answer(call, chatGPTReply(true, QStringLiteral("late")));
        QCoreApplication::processEvents();
        EXPECT_EQ(state.chatGPTCodex, CheckState::checking);
        EXPECT_FALSE(state.actionMessage);

        broker->answer(indexOf("chatGPTAuthStatus", round), c.status);
        ASSERT_TRUE(settle([&] { return !state.isAuthenticatingChatGPT; }));
        EXPECT_EQ(state.chatGPTCodex, c.check);
        EXPECT_EQ(state.actionMessage, c.message);
        EXPECT_EQ(state.actionError, c.error);
        EXPECT_EQ(broker->calls().size(), before + 3) << "start, cancel and one status check";
        ++round;
    }
}

TEST_F(AgentConfigurationStateTest, AStatusResultFromBeforeASignInIsDropped)
{
    broker->hold("chatGPTAuthStatus");
    broker->script("claudeCodeAvailabilityStatus", claudeReply(true, "ok"));
    state.refresh(token(std::nullopt));
    // The Claude answer is scripted and the token is ready, so the one call left waiting is the
    // ChatGPT status.
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    broker->script("authenticateChatGPT", chatGPTReply(false));
    // This sign-in starts and ends while the older status call is still out, which makes that
    // call's answer outdated.
    state.startChatGPTSignIn();
    ASSERT_TRUE(settle([&] { return !state.isAuthenticatingChatGPT; }));
    // The old answer says signed in, the opposite of what the sign-in found, so using it would
    // show. It is dropped, yet it still completes the refresh that asked for it.
    broker->answer(indexOf("chatGPTAuthStatus"), chatGPTReply(true, QStringLiteral("stale")));
    ASSERT_TRUE(settle([&] { return !state.isRefreshing; }));
    EXPECT_EQ(state.chatGPTCodex, CheckState::fail);
    EXPECT_EQ(state.chatGPTCodexDetail, "ChatGPT subscription not connected");
}

TEST_F(AgentConfigurationStateTest, AStateDestroyedDuringASignInEndsItsEventPumpWithIt)
{
    QStringList warnings;
    // The sink refers to a local list, so it has to be taken out again before the test returns.
    LogSink::install([&](LogSink::Level level, const QString &, const QString &message) {
        if (level == LogSink::Level::warning)
            warnings.append(message);
    });
    auto signingIn = std::make_unique<AgentConfigurationState>(std::make_shared<const FCPClientBrokerClient>(broker));
    broker->hold("authenticateChatGPT");
    signingIn->startChatGPTSignIn();
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const qsizetype call = indexOf("authenticateChatGPT");
    int changedAfterTeardownBegan = 0;
    bool tearingDown = false;
    // Adding the flag counts a signal as one once teardown has begun and as nothing before. It is
    // raised before reset(), so signals sent from the destructor count too.
    QObject::connect(signingIn.get(), &AgentConfigurationState::changed, [&] { changedAfterTeardownBegan += tearingDown; });
    // An event on its way to the pump when the state goes.
    broker->streamEvent(call, event(jobOf(call), FCPClientEvent::Kind::status, QStringLiteral("Opening your browser…")));
    tearingDown = true;
    signingIn.reset();
    // The reply comes when the state is already gone, so whatever still waits for it must not
    // touch the state.
    broker->answer(call, chatGPTReply(true, QStringLiteral("Ada")));
    // One turn may not be enough, as a resumed coroutine can post further events. The turns run
    // before the sink is removed, so that warnings logged in them are caught.
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    LogSink::install({});
    EXPECT_EQ(changedAfterTeardownBegan, 0);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(AgentConfigurationStateTest, AStateDestroyedWhileItsCancelWaitsStillCancelsAndHearsNothing)
{
    auto cancelling = std::make_unique<AgentConfigurationState>(std::make_shared<const FCPClientBrokerClient>(broker));
    broker->hold("authenticateChatGPT");
    cancelling->startChatGPTSignIn();
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 1; }));
    const QUuid job = jobOf(indexOf("authenticateChatGPT"));
    // Both calls are held so that the state can be destroyed after the cancel was sent and before
    // it is answered.
    broker->hold("cancelChatGPTAuthentication");
    broker->hold("chatGPTAuthStatus");
    cancelling->cancelChatGPTSignIn();
    ASSERT_TRUE(settle([&] { return indexOf("cancelChatGPTAuthentication") >= 0; }));
    const QPointer<AgentConfigurationState> gone(cancelling.get());
    int changedAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(cancelling.get(), &AgentConfigurationState::changed, [&] { changedAfterTeardown += tornDown; });

    tornDown = true;
    cancelling.reset(); // the cancel is still waiting for the agent's answer
    // The pending cancel does not keep the state alive; what goes on afterwards runs without it.
    EXPECT_TRUE(gone.isNull());
    broker->answer(indexOf("cancelChatGPTAuthentication"), FakePanelBroker::success());
    // The cancel is the agent's to finish: its status check still follows.
    ASSERT_TRUE(settle([&] { return indexOf("chatGPTAuthStatus") >= 0; }));
    broker->answer(indexOf("chatGPTAuthStatus"), chatGPTReply(false));
    // The cancelled sign-in's own call ends too; its late reply reaches no one.
    broker->answer(indexOf("authenticateChatGPT"), chatGPTReply(false));
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    // Fetched by index after the last call was recorded, as a reference into the list might not
    // survive its growth. The cancel must name the job of the sign-in that the destroyed state had
    // started.
    const auto &cancelCall = broker->calls().at(indexOf("cancelChatGPTAuthentication"));
    EXPECT_EQ(std::get<FCPIntent::CancelChatGPTAuthentication>(cancelCall.envelope.intent.value).jobID, job);
    EXPECT_EQ(changedAfterTeardown, 0);
}

TEST_F(AgentConfigurationStateTest, ARefreshOnItsWayWhenTheStateAndTheAgentGoEndsWithThem)
{
    auto refreshing = std::make_unique<AgentConfigurationState>(std::make_shared<const FCPClientBrokerClient>(broker));
    int changedAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(refreshing.get(), &AgentConfigurationState::changed, [&] { changedAfterTeardown += tornDown; });
    // No events run between this and the reset below, so the refresh is still at its very start
    // when its owner goes.
    refreshing->refresh(token(QStringLiteral("t")));
    // A call of the state's kind, still waiting for the agent's answer when the agent goes.
    QCoro::Task<FCPClaudeCodeAvailabilityReply> call = FCPClientBrokerCalls::claudeCodeAvailabilityStatus(
        std::make_shared<const FCPClientBrokerClient>(broker));
    // Makes sure that the call is really waiting, so that its end below can be put down to the
    // closing and not to an earlier answer.
    ASSERT_FALSE(call.isReady());
    tornDown = true;
    refreshing.reset();
    broker->closeAll();
    // No event turn lies in between: closeAll() itself has to end the waiting call and leave
    // nothing pending.
    EXPECT_TRUE(call.isReady()) << "the call ends with the agent's connection";
    EXPECT_EQ(broker->pendingCount(), 0);
    for (int turn = 0; turn < 8; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(changedAfterTeardown, 0);
}

namespace {

// Keeps the path it is given and opens no terminal. The number of paths is the number of windows
// that would have opened.
struct RecordingClaudeLogin : ClaudeCodeLoginTerminalPresenter {
    QStringList claudePaths;
    void presentLogin(const QString &claudePath, const std::optional<QString> &, const QString &, const QString &,
                      const QString &, bool) override
    {
        claudePaths.append(claudePath);
    }
};

} // namespace

TEST_F(AgentConfigurationStateTest, ClaudeCodeSignInOpensTheTerminalAndGoesOnWithoutAClosedState)
{
    // The user's own claude, where the search ends when the login shell finds none.
    const QString claude = ClaudeCodeInstaller::userLocalClaudePath();
    QDir().mkpath(QFileInfo(claude).path());
    QFile script(claude);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    // A newly written file is not executable, so the owner's run permission is added to make the
    // script pass for an installed tool.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    auto presenter = std::make_shared<RecordingClaudeLogin>();
    ClaudeCodeLoginTerminalPresenter::setShared(presenter);

    state.startClaudeCodeSignIn();
    // Waiting for either notice lets a failed search end the wait at once, and the checks after it
    // then show the error text.
    ASSERT_TRUE(settle([&] { return state.actionMessage.has_value() || state.actionError.has_value(); }));
    EXPECT_EQ(state.actionMessage, std::optional<QString>(QStringLiteral("Sign in to Claude Code in the terminal window, then check again.")));
    EXPECT_EQ(state.actionError, std::nullopt);
    ASSERT_EQ(presenter->claudePaths.size(), 1);

    // Closed while the search runs: the window still opens, and the closed state hears nothing.
    auto closing = std::make_unique<AgentConfigurationState>(std::make_shared<const FCPClientBrokerClient>(broker));
    int changedAfterTeardown = 0;
    bool tornDown = false;
    QObject::connect(closing.get(), &AgentConfigurationState::changed, [&] { changedAfterTeardown += tornDown; });
    closing->startClaudeCodeSignIn();
    // The state goes right after the start, before any events have run, so the search has to
    // finish and reach the presenter without it.
    tornDown = true;
    closing.reset();
    // The result is kept instead of asserted here: a failed ASSERT would return before the next
    // line and leave the shared presenter in place for later tests.
    const bool opened = settle([&] { return presenter->claudePaths.size() == 2; });
    ClaudeCodeLoginTerminalPresenter::setShared(nullptr);
    EXPECT_TRUE(opened);
    EXPECT_EQ(changedAfterTeardown, 0);

    // Without a presenter the notice says why.
    state.startClaudeCodeSignIn();
    // The message from the first sign-in may still be set, so the wait looks at the error alone.
    // The last check then shows that the error has replaced that message.
    ASSERT_TRUE(settle([&] { return state.actionError.has_value(); }));
    EXPECT_EQ(state.actionError, std::optional<QString>(QStringLiteral("This program cannot open the Claude Code sign-in.")));
    EXPECT_EQ(state.actionMessage, std::nullopt);
}
