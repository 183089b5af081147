/*
 * Checks how two coordinators turn broker replies into what the panel shows, one for ChatGPT
 * sign-in and one for Claude Code availability. Tests script a reply or hold a call on the fake
 * broker, drive the coordinator, let the event loop run until the effect lands and then read its
 * state. A held call stays pending until the test answers it by its position in the broker's call
 * list, which is how overlaps, late replies and destruction during a call are staged. Scripts and
 * holds have to be in place before the coordinator makes the call.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPChatGPTAuthCoordinator.h"
#include "QuorvelDazovUreZezazadi/chat/FCPClaudeCodeAvailabilityCoordinator.h"
#include "platform/foundation/CancelledError.h"

#include "tests/QuorvelDazovUreZezazadi/model/PanelModelTestSupport.h"

#include <QDir>
#include <QFile>

namespace quorvel {
namespace {

using testing::FakePanelBroker;

// A plain success becomes a status answer only through the chatGPTAuth sidecar; without it the
// coordinator reports a decoding error.
FCPIntentReply authReply(bool isSignedIn, std::optional<QString> accountLabel)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.chatGPTAuth = FCPChatGPTAuthStatusReply{isSignedIn, std::move(accountLabel)};
    return reply;
}

FCPIntentReply availabilityReply(bool isAvailable, const QString &statusText)
{
    FCPIntentReply reply = FakePanelBroker::success();
    reply.claudeCodeAvailability = FCPClaudeCodeAvailabilityReply{isAvailable, statusText};
    return reply;
}

// An absent text is not the same as an empty one: the sign-in test sends events without text and
// expects them to act differently by kind.
FCPClientEvent event(const QUuid &jobID, FCPClientEvent::Kind kind, std::optional<QString> text)
{
    FCPClientEvent event;
    event.jobID = jobID;
    event.kind = kind;
    event.text = std::move(text);
    return event;
}

class ChatGPTAuthCoordinatorTest : public testing::PanelModelTest {
protected:
    // Initialised before the fixture's SetUp could run, so the base class must have its broker
    // ready by the end of its constructor.
    FCPChatGPTAuthCoordinator coordinator{std::make_shared<FCPClientBrokerClient>(broker)};

    // Returns a position in the full call list, which is what streamEvent and answer take; a
    // position in the list filtered by name would address the wrong call. With calls A, B, A,
    // asking for A with nth 1 gives 2. The result is -1 when there are too few matches, so callers
    // wait for the call first.
    qsizetype callIndex(const QString &caseName, qsizetype nth = 0) const
    {
        qsizetype seen = 0;
        // The name is tested first, so seen counts matching calls only.
        for (qsizetype index = 0; index < broker->calls().size(); ++index)
            if (broker->calls()[index].envelope.intent.caseName() == caseName && seen++ == nth)
                return index;
        return -1;
    }
    // Reads the newest sign-in call, so it needs at least one, and after a restart it names the
    // new run and no longer the old one.
    QUuid signInJobID() const
    {
        const auto calls = broker->calls(QStringLiteral("authenticateChatGPT"));
        return std::get<FCPIntent::AuthenticateChatGPT>(calls.last().envelope.intent.value).value.jobID;
    }
};

TEST_F(ChatGPTAuthCoordinatorTest, StartsUncheckedAndSendsNothing)
{
    EXPECT_FALSE(coordinator.isAuthenticated());
    EXPECT_EQ(coordinator.authStatusText(), "ChatGPT subscription auth status has not been checked.");
    EXPECT_FALSE(coordinator.isAuthenticating());
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_FALSE(coordinator.errorMessage());
    EXPECT_TRUE(broker->calls().isEmpty());
}

TEST_F(ChatGPTAuthCoordinatorTest, RefreshWordsTheStatusWithoutAnAccessToken)
{
    const struct {
        bool isSignedIn;
        std::optional<QString> label;
        const char *text;
    } cases[] = {
        {true, QStringLiteral("  ada@example.com\n"), "Signed in as ada@example.com"},
        {true, QStringLiteral("  "), "ChatGPT subscription connected."},
        {true, std::nullopt, "ChatGPT subscription connected."},
        {false, QStringLiteral("ada@example.com"), "ChatGPT subscription not connected."},
    };
    for (const auto &row : cases) {
        broker->script(QStringLiteral("chatGPTAuthStatus"), authReply(row.isSignedIn, row.label));
        testing::runTask(coordinator.refreshStatus());
        EXPECT_EQ(coordinator.isAuthenticated(), row.isSignedIn) << row.text;
        EXPECT_EQ(coordinator.authStatusText(), row.text);
        EXPECT_FALSE(coordinator.statusMessage());
    }
    // Checked over the calls of all four rounds: the status request carries no access token
    // although it goes through the shared broker client.
    for (const auto &call : broker->calls(QStringLiteral("chatGPTAuthStatus")))
        EXPECT_FALSE(call.envelope.accessToken);
}

TEST_F(ChatGPTAuthCoordinatorTest, AFailedRefreshKeepsTheLastKnownStateAndShowsTheError)
{
    // A successful refresh comes first so that there is a known state for the failure to leave
    // untouched.
    broker->script(QStringLiteral("chatGPTAuthStatus"), authReply(true, QStringLiteral("ada")));
    testing::runTask(coordinator.refreshStatus());
    broker->script(QStringLiteral("chatGPTAuthStatus"), FakePanelBroker::refusal(QStringLiteral("Agent is busy.")));
    testing::runTask(coordinator.refreshStatus());
    EXPECT_TRUE(coordinator.isAuthenticated());
    EXPECT_EQ(coordinator.authStatusText(), "Signed in as ada");
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Agent is busy."));
    // A reply without the sidecar is an error too.
    broker->script(QStringLiteral("chatGPTAuthStatus"), FakePanelBroker::success());
    testing::runTask(coordinator.refreshStatus());
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Final Cut broker reply could not be decoded: chatGPTAuthStatus reply "
                                                        "carried no chatGPTAuth sidecar."));
}

TEST_F(ChatGPTAuthCoordinatorTest, ASignInRunShowsItsEventsAndEndsWithTheAgentsVerdict)
{
    // Holding the reply keeps the run open, which leaves room to stream events into it.
    broker->hold(QStringLiteral("authenticateChatGPT"));
    coordinator.startSignIn();
    EXPECT_TRUE(coordinator.isAuthenticating());
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("Preparing OpenCode sign-in..."));
    coordinator.startSignIn(); // a second start while one runs changes nothing
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("authenticateChatGPT")).size() == 1; }));
    // The wait above ends as soon as one call exists. Draining gives a wrongly started second call
    // time to arrive before the count is checked again.
    drain();
    ASSERT_EQ(broker->calls(QStringLiteral("authenticateChatGPT")).size(), 1);
    const qsizetype call = callIndex(QStringLiteral("authenticateChatGPT"));
    EXPECT_TRUE(broker->calls()[call].isStreaming);
    EXPECT_FALSE(broker->calls()[call].envelope.accessToken);
    const QUuid job = signInJobID();
    EXPECT_EQ(coordinator.activeJobID(), job);

    using Kind = FCPClientEvent::Kind;
    // The steps build on each other, and each expectation is the state left after that event.
    // Status, thinking and transient texts replace the status and clear the error. A status
    // without text leaves the old one standing, whereas an error without text still clears the
    // status and leaves both empty. A viewPatch changes nothing, even with a text.
    const struct {
        Kind kind;
        std::optional<QString> text;
        std::optional<QString> status;
        std::optional<QString> error;
    } steps[] = {
        {Kind::status, QStringLiteral("Opening the browser"), QStringLiteral("Opening the browser"), std::nullopt},
        {Kind::status, std::nullopt, QStringLiteral("Opening the browser"), std::nullopt},
        {Kind::error, QStringLiteral("Port in use"), std::nullopt, QStringLiteral("Port in use")},
        {Kind::thinking, QStringLiteral("Waiting for the browser"), QStringLiteral("Waiting for the browser"), std::nullopt},
        {Kind::viewPatch, QStringLiteral("ignored"), QStringLiteral("Waiting for the browser"), std::nullopt},
        {Kind::transient, QStringLiteral("Almost there"), QStringLiteral("Almost there"), std::nullopt},
        {Kind::error, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &step : steps) {
        // Both events travel over the same call and differ in job id, so it is the id that has to
        // keep the second one out. It is sent last, because otherwise the genuine event could
        // cover up its effect.
        broker->streamEvent(call, event(job, step.kind, step.text));
        // Another job's events never reach the run.
        broker->streamEvent(call, event(QUuid::createUuid(), Kind::status, QStringLiteral("someone else")));
        drain();
        EXPECT_EQ(coordinator.statusMessage(), step.status);
        EXPECT_EQ(coordinator.errorMessage(), step.error);
    }

    // The blank label leads to the general wording, which then serves as both the lasting auth
    // status and the closing message of the run.
    broker->answer(call, authReply(true, QStringLiteral("   ")));
    ASSERT_TRUE(settle([&] { return !coordinator.isAuthenticating(); }));
    EXPECT_TRUE(coordinator.isAuthenticated());
    EXPECT_EQ(coordinator.authStatusText(), "ChatGPT subscription connected.");
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("ChatGPT subscription connected."));
    EXPECT_FALSE(coordinator.errorMessage());
    EXPECT_FALSE(coordinator.activeJobID());
}

TEST_F(ChatGPTAuthCoordinatorTest, ARunThatEndsSignedOutOrFailsSaysSo)
{
    // The reply is scripted and not held, so the run finishes without further help. A signed-out
    // verdict is a valid reply, yet its wording goes to the error and not to the status.
    broker->script(QStringLiteral("authenticateChatGPT"), authReply(false, std::nullopt));
    coordinator.startSignIn();
    ASSERT_TRUE(settle([&] { return !coordinator.isAuthenticating(); }));
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("ChatGPT subscription not connected."));

    // A failed run shows the error, then what the agent knows afterwards.
    broker->script(QStringLiteral("authenticateChatGPT"), FakePanelBroker::refusal(QStringLiteral("Sign-in timed out.")));
    // The failed run is followed by a status request. Holding that request freezes the moment in
    // between, where the sign-in error is still visible; a successful refresh clears it, as the
    // end of the test shows.
    broker->hold(QStringLiteral("chatGPTAuthStatus"));
    coordinator.startSignIn();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("chatGPTAuthStatus")).size() == 1; }));
    EXPECT_FALSE(coordinator.isAuthenticating());
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Sign-in timed out."));
    // The refreshed status may contradict the failed run: the agent reports a signed-in account,
    // and that replaces the error.
    broker->answer(callIndex(QStringLiteral("chatGPTAuthStatus")), authReply(true, QStringLiteral("ada")));
    ASSERT_TRUE(settle([&] { return coordinator.isAuthenticated(); }));
    EXPECT_EQ(coordinator.authStatusText(), "Signed in as ada");
    EXPECT_FALSE(coordinator.errorMessage());
}

TEST_F(ChatGPTAuthCoordinatorTest, CancelStopsFollowingTheRunAtOnce)
{
    coordinator.cancelSignIn(); // idle: nothing happens
    EXPECT_EQ(coordinator.statusMessage(), std::nullopt);
    EXPECT_TRUE(broker->calls().isEmpty());

    // With both calls held, the old run and its cancel are still pending when the next run starts.
    broker->hold(QStringLiteral("authenticateChatGPT"));
    broker->hold(QStringLiteral("cancelChatGPTAuthentication"));
    coordinator.startSignIn();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("authenticateChatGPT")).size() == 1; }));
    // Position and job id are saved now, because signInJobID would return the second run's id
    // after the restart.
    const qsizetype run = callIndex(QStringLiteral("authenticateChatGPT"));
    const QUuid job = signInJobID();
    coordinator.cancelSignIn();
    // Nothing is drained after cancelSignIn, so these checks require the local state to change
    // within the call itself, before the agent has heard of the cancel.
    EXPECT_FALSE(coordinator.isAuthenticating());
    EXPECT_FALSE(coordinator.activeJobID());
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("OpenCode sign-in canceled."));
    EXPECT_FALSE(coordinator.errorMessage());
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("cancelChatGPTAuthentication")).size() == 1; }));
    const auto cancel = broker->calls(QStringLiteral("cancelChatGPTAuthentication")).first();
    // The coordinator has already dropped its active job here, so the cancel request must have
    // taken the id beforehand.
    EXPECT_EQ(std::get<FCPIntent::CancelChatGPTAuthentication>(cancel.envelope.intent.value).jobID, job);
    EXPECT_FALSE(cancel.envelope.accessToken);

    // A new run may start before the cancelled call returns; the old call's events and reply
    // leave it alone.
    coordinator.startSignIn();
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("authenticateChatGPT")).size() == 2; }));
    broker->streamEvent(run, event(job, FCPClientEvent::Kind::error, QStringLiteral("late")));
    // If the old reply were accepted, it would sign the user in as "ghost" and end the new run;
    // the checks below rule out both.
    broker->answer(run, authReply(true, QStringLiteral("ghost")));
    drain();
    EXPECT_TRUE(coordinator.isAuthenticating());
    EXPECT_FALSE(coordinator.isAuthenticated());
    EXPECT_EQ(coordinator.statusMessage(), QStringLiteral("Preparing OpenCode sign-in..."));
    EXPECT_FALSE(coordinator.errorMessage());

    // The cancel that fails is not reported; the status is read again.
    broker->answer(callIndex(QStringLiteral("cancelChatGPTAuthentication")),
                   BrokerWireError::connectionFailed(QStringLiteral("gone")));
    // No status call was made earlier in this test, so the one awaited here follows from the
    // failed cancel.
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("chatGPTAuthStatus")).size() == 1; }));
}

class ClaudeCodeAvailabilityCoordinatorTest : public testing::PanelModelTest {
protected:
    // Has to stay above defaults, whose initialiser uses the scratch path; members are built in
    // the order of their declaration.
    testing::ScratchDir scratch;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(QStringLiteral("panel-test"), scratch.path());

    // The coordinator is a QObject and can be neither copied nor moved. Returning the unnamed
    // object builds it directly in the caller's variable, which a named local would not allow.
    FCPClaudeCodeAvailabilityCoordinator make()
    {
        return FCPClaudeCodeAvailabilityCoordinator(std::make_shared<FCPClientBrokerClient>(broker), defaults);
    }
    // Writes a small script and returns its path. The permissions are set last because one test
    // asks for a file without owner write, which must already have its content by then. The open
    // is checked with EXPECT because ASSERT needs a function that returns void.
    QString file(const QString &name, QFileDevice::Permissions permissions)
    {
        const QString path = scratch.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/sh\n");
        out.close();
        out.setPermissions(permissions);
        return path;
    }
};

TEST_F(ClaudeCodeAvailabilityCoordinatorTest, TheOverrideCountsOnlyForAnExecutableFile)
{
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QString tool = file(QStringLiteral("claude"), executable);
    const QString plain = file(QStringLiteral("notes"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A folder usually carries execute permission too, so this case shows that the permission
    // alone is not enough and the path has to be a file.
    QDir(scratch.path()).mkdir(QStringLiteral("folder"));
    const struct {
        std::optional<QString> stored;
        bool installed;
    } cases[] = {
        {std::nullopt, false},
        {scratch.filePath(QStringLiteral("missing")), false},
        {plain, false},
        {scratch.filePath(QStringLiteral("folder")), false},
        {QStringLiteral(" ") + tool, false}, // taken exactly as stored
        {tool, true},
    };
    for (const auto &row : cases) {
        // The defaults are shared by all rows, so a row without a path stores a JSON null to
        // replace the previous row's value instead of skipping the write.
        defaults->set(QString::fromLatin1(FCPClaudeCodeAvailabilityCoordinator::binaryPathOverrideKey),
                      row.stored ? nlohmann::json(row.stored->toStdString()) : nlohmann::json());
        const auto coordinator = make();
        EXPECT_EQ(coordinator.isInstalled(), row.installed) << row.stored.value_or("none").toStdString();
        // A rejected override is not offered as a path either: binaryPath is empty unless the file
        // counted.
        EXPECT_EQ(coordinator.binaryPath(), row.installed ? row.stored : std::nullopt);
        EXPECT_FALSE(coordinator.statusMessage());
        EXPECT_FALSE(coordinator.errorMessage());
    }
    // The whole verdict so far comes from the stored path and the file system; building a
    // coordinator asks the agent nothing.
    EXPECT_TRUE(broker->calls().isEmpty());
}

TEST_F(ClaudeCodeAvailabilityCoordinatorTest, TheAgentsVerdictWinsOverTheOverride)
{
    const QString tool = file(QStringLiteral("claude"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    defaults->set(QString::fromLatin1(FCPClaudeCodeAvailabilityCoordinator::binaryPathOverrideKey), tool);
    auto coordinator = make();
    // The override alone makes it installed, so the change after the refresh can come only from
    // the agent's reply.
    ASSERT_TRUE(coordinator.isInstalled());

    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"),
                   availabilityReply(false, QStringLiteral("Claude Code was not found on PATH.")));
    testing::runTask(coordinator.refresh());
    EXPECT_FALSE(coordinator.isInstalled());
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Claude Code was not found on PATH."));
    // The agent's refusal changes the verdict but not the path, which still names the override.
    EXPECT_EQ(coordinator.binaryPath(), tool);

    // Available with an empty text: an empty status, not none.
    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), availabilityReply(true, QString()));
    testing::runTask(coordinator.refresh());
    EXPECT_TRUE(coordinator.isInstalled());
    // An optional without a value never equals a QString, so this passes only if a status is
    // present and empty.
    EXPECT_EQ(coordinator.statusMessage(), QString());
    EXPECT_FALSE(coordinator.errorMessage());

    broker->script(QStringLiteral("claudeCodeAvailabilityStatus"), FakePanelBroker::success());
    testing::runTask(coordinator.refresh());
    // A reply that cannot be decoded takes back the earlier positive verdict, and the executable
    // override does not step in for it.
    EXPECT_FALSE(coordinator.isInstalled());
    EXPECT_FALSE(coordinator.statusMessage());
    EXPECT_EQ(coordinator.errorMessage(), QStringLiteral("Final Cut broker reply could not be decoded: "
                                                        "claudeCodeAvailabilityStatus reply carried no "
                                                        "claudeCodeAvailability sidecar."));
    for (const auto &call : broker->calls(QStringLiteral("claudeCodeAvailabilityStatus")))
        EXPECT_FALSE(call.envelope.accessToken);
}

TEST_F(ClaudeCodeAvailabilityCoordinatorTest, OverlappingRefreshesEndWithTheLastToFinish)
{
    auto coordinator = make();
    broker->hold(QStringLiteral("claudeCodeAvailabilityStatus"));
    // Neither refresh is awaited and the second does not join the first: both requests have to be
    // pending before any answer is given.
    coordinator.refresh();
    coordinator.refresh();
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    // The answers are given in reverse order, with a drain between them so that the second request
    // is finished first. The older request then completes last, and its "not available" replaces
    // the newer result.
    broker->answer(1, availabilityReply(true, QStringLiteral("second")));
    drain();
    broker->answer(0, availabilityReply(false, QStringLiteral("first")));
    ASSERT_TRUE(settle([&] { return coordinator.errorMessage() == QStringLiteral("first"); }));
    EXPECT_FALSE(coordinator.isInstalled());
}

TEST_F(ClaudeCodeAvailabilityCoordinatorTest, ACoordinatorDestroyedWhileTheAgentIsAskedIsLeftAloneByTheReply)
{
    // Held by a unique_ptr so that the test can destroy it while both requests are pending.
    auto coordinator = std::make_unique<FCPClaudeCodeAvailabilityCoordinator>(
        std::make_shared<FCPClientBrokerClient>(broker), defaults);
    broker->hold(QStringLiteral("claudeCodeAvailabilityStatus"));
    QCoro::Task<> awaited = coordinator->refresh();
    coordinator->refresh(); // a refresh nobody awaits belongs to the coordinator as well
    ASSERT_TRUE(settle([&] { return broker->pendingCount() == 2; }));
    int changedAfterTeardownBegan = 0;
    bool tearingDown = false;
    // The flag adds 0 or 1 to the counter, so signals from before the teardown do not count. It is
    // raised before reset, which means that a signal sent from the destructor counts as well.
    QObject::connect(coordinator.get(), &FCPClaudeCodeAvailabilityCoordinator::changed,
                     [&] { changedAfterTeardownBegan += tearingDown; });
    tearingDown = true;
    coordinator.reset();
    // Destroying the coordinator ends the awaited task with CancelledError, so its caller is not
    // left waiting for a reply.
    EXPECT_TRUE(testing::taskError<CancelledError>(std::move(awaited))) << "the awaiting caller learns it ended";
    // Both replies arrive after the coordinator is gone. They must neither raise its signal nor
    // leave a log line about an ignored cancellation.
    broker->answer(0, availabilityReply(true, QStringLiteral("late")));
    broker->answer(1, availabilityReply(true, QStringLiteral("later")));
    drain();
    EXPECT_EQ(changedAfterTeardownBegan, 0);
    EXPECT_FALSE(std::any_of(logLines.begin(), logLines.end(),
                             [](const QString &line) { return line.contains(QStringLiteral("ignored cancellation")); }));
}

} // namespace
} // namespace quorvel
