/*
 * Drives the prompt, queue, cancel and abort intents end to end: a test sends an intent as JSON
 * through a PanelCall, then checks the reply, the events streamed on that call, the stored
 * transcript and the runtime snapshot. A submitPrompt call replies only when its turn and the
 * follow-ups run behind it are over. Tests that act during a turn therefore keep the call from
 * start() open, wait for the held agent, send other intents on calls of their own and take the
 * first reply last, with replyOf(). The runtime store behind the service is process-wide, so SetUp
 * resets it before anything is sent. The closing test skips the socket and the agent and calls
 * discardQueuedPrompts on a store of its own.
 */
#include "final-cut-agent/turns/FCPTurnIntents.h"

#include "ClaudeCodeTurnFixture.h"
#include "LibraryBoundWorkspace.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPIntentChannel.h"
#include "final-cut-agent/intents/FCPIntentServices.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"
#include "final-cut-agent/turns/FCPClaudeCodeDriver.h"
#include "final-cut-agent/workspace/QuorvelFCPChatThreadsStore.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceMetadata.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/xpc/XpcListener.h"
#include "shared/protocol/FCPClientEvent.h"
#include "tests/final-cut-agent/intents/PanelCall.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>

namespace quorvel {
namespace {

using testing::PanelCall;
using json = nlohmann::json;

// The prompt intents over the agent's real socket. The workspace's library is exported by the
// stand-in `quorvel`; the agent is the real Claude Code driver running the fake `claude`, whose
// first run waits for a file the test writes, so the test decides when the first turn may end.
class TurnIntentsTest : public testing::ClaudeCodeTurnFixture {
protected:
    // The order matters: the base fixture comes first because the scratch directory is used below,
    // and createThread comes last because it sends an intent itself and needs the listener
    // running.
    void SetUp() override
    {
        ClaudeCodeTurnFixture::SetUp();
        // The store is a singleton, so a row or queue left by an earlier test in this process
        // would otherwise show up in runtime() and break the checks for empty ones.
        FCPBrokerRuntimeDataStore::shared().resetForTesting();
        const testing::LibraryBoundWorkspace bound(scratch);
        workspacePath = bound.workspacePath;
        library = bound.library;
        // Set through setVariable so that TearDown removes them again.
        for (const auto &[name, value] : bound.variables(testing::sourceDir() + QStringLiteral("/resources/final-cut-agent")))
            setVariable(name, value);
        // Only the path is made here. The file itself must not exist until a held run may go on.
        release = scratch.filePath(QStringLiteral("release"));

        FCPIntentServices services;
        services.installers.append([](FCPIntentHandler &handler, const std::shared_ptr<const FCPViewReader> &reader,
                                      FCPBrokerRuntimeDataStore &store) {
            // The factory ignores its argument, so whatever it is asked for it makes a new Claude
            // Code driver that starts the fake claude.
            installTurnIntents(handler, reader, store, [](const QString &) -> std::shared_ptr<FCPAgentTurnDriver> {
                FCPClaudeCodeDriver::Configuration configuration;
                // The .test domain is reserved, so this address cannot name a real backend.
                configuration.backendURL = QUrl(QStringLiteral("https://backend.example.test"));
                configuration.prepareWorkspace = [](const QString &) {};
                configuration.locateClaude = [] { return std::optional<QString>(testing::fakePath(QStringLiteral("claude"))); };
                return FCPClaudeCodeDriver::create(std::move(configuration));
            });
        });
        channel = makeFCPIntentChannel(std::move(services));
        // A new UUID for each test keeps the name unique, so tests running in parallel processes
        // cannot answer each other's calls. Id128 gives 32 hex digits without braces or dashes.
        serviceName = QStringLiteral("test.turns.") + QUuid::createUuid().toString(QUuid::Id128);
        QuorvelFinalCutAgentBrokerService::Parts parts;
        // The fixture keeps its own pointer to the channel, so a test can still wait for the work
        // to end after its connection is gone.
        parts.intents = channel;
        service = std::make_unique<QuorvelFinalCutAgentBrokerService>(parts, std::make_unique<XpcListener>(serviceName));
        service->resumeListener();

        claudeThread = createThread(QStringLiteral("claudecodePTY"));
    }
    void TearDown() override
    {
        QFile(release).open(QIODevice::WriteOnly); // a test that failed early leaves no claude waiting
        // New calls are stopped first and the running ones waited for. Only then are the variables
        // unset and the base fixture torn down, since work still in flight could read the
        // variables or the scratch files.
        service->stopListening();
        channel->waitForIdle();
        for (const QByteArray &name : m_set)
            qunsetenv(name.constData());
        ClaudeCodeTurnFixture::TearDown();
    }
    // The name is copied into m_set, so the caller's string need not outlive the call. Setting a
    // name twice does no harm: TearDown just unsets it twice.
    void setVariable(const char *name, const QString &value)
    {
        qputenv(name, value.toUtf8());
        m_set.append(name);
    }

    // Without a token the accessToken key is left out rather than sent as null. A blank token is
    // sent as it is, which lets a test tell the two cases apart.
    QByteArray envelope(const json &intent, const std::optional<QString> &accessToken = {}) const
    {
        json body{{"intent", intent}};
        if (accessToken)
            body["accessToken"] = accessToken->toStdString();
        return QByteArray::fromStdString(body.dump());
    }
    // Returns without waiting for the reply. The caller must keep the PanelCall for as long as it
    // needs the connection, the events or the reply.
    std::unique_ptr<PanelCall> start(const json &intent, const std::optional<QString> &accessToken = {}) const
    {
        return std::make_unique<PanelCall>(serviceName, envelope(intent, accessToken));
    }
    // Use it once for each call: a promise hands out its future a single time, and a second
    // get_future throws. The two-minute limit turns a hang into an exception, which fails the test
    // instead of blocking the run.
    static FCPIntentReply replyOf(PanelCall &call)
    {
        auto replied = call.state->replied.get_future();
        if (replied.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            throw std::runtime_error("no reply");
        return coding::decodeJson<FCPIntentReply>(replied.get());
    }
    FCPIntentReply send(const json &intent, const std::optional<QString> &accessToken = {}) const
    {
        // The temporary PanelCall lives until the end of this full expression, so the connection
        // stays open until the reply has been decoded.
        return replyOf(*start(intent, accessToken));
    }

    // The caller's side picks the thread's id. An empty backend leaves backendIdentifier out of
    // the request, which gives a thread that needs an access token for its prompts. The check is
    // an EXPECT because an ASSERT cannot be used in a function that returns a value, so the id
    // comes back even after a failure.
    QUuid createThread(const QString &backend)
    {
        const QUuid thread = QUuid::createUuid();
        json request{{"workspacePath", workspacePath.toStdString()}, {"threadID", testing::uuidJson(thread)}};
        if (!backend.isEmpty())
            request["backendIdentifier"] = backend.toStdString();
        const FCPIntentReply reply = send(testing::intent("createThread", request));
        EXPECT_TRUE(reply.success) << reply.errorText.value_or(QString()).toStdString();
        return thread;
    }
    // The text goes out untouched, so any trimming a test sees was done behind the socket. The
    // fields end up under ["submitPrompt"]["_0"], the path the tests use to remove or add one.
    json prompt(const QUuid &job, const QUuid &thread, const QString &text) const
    {
        return testing::intent("submitPrompt", {{"jobID", testing::uuidJson(job)},
                                                {"threadID", testing::uuidJson(thread)},
                                                {"workspacePath", workspacePath.toStdString()},
                                                {"libraryPath", library.toStdString()},
                                                {"prompt", text.toStdString()}});
    }
    json queue(const QUuid &thread, const QString &text) const
    {
        return testing::intent("queueMessage", {{"workspacePath", workspacePath.toStdString()},
                                                {"threadID", testing::uuidJson(thread)},
                                                {"text", text.toStdString()}});
    }
    // Written out by hand because this intent has no "_0" level: jobID sits directly under
    // cancelTurn. abortAnalysis has the same flat shape.
    json cancel(const QUuid &job) const { return {{"cancelTurn", {{"jobID", testing::uuidJson(job)}}}}; }

    // The first run waits for the release file, every later one answers at once.
    void scriptHeldFirstTurn(const QString &firstTurnEnd)
    {
        // The number 1 ties this script to the first run, and the script set without a number
        // serves the later ones. The run prints its init line, blocks in waitfor, and plays
        // firstTurnEnd only once the release file exists. A cancelled run never gets that far.
        script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S1\"}\nwaitfor ") + release
                   + QLatin1Char('\n') + firstTurnEnd,
               1);
        script(testing::claudeTurnScript);
    }
    // Waits until the held first run has spoken its first line, which the panel sees as
    // "Thinking…". The driver's "Running Claude Code turn." comes before its child is even
    // spawned: a cancel sent then stops a claude that never took its run number, and the next
    // run would play the held script.
    static bool waitForHeldAgent(PanelCall &call) { return call.waitForEvent("Thinking…"); }

    // The thread's transcript as "role: text" lines, an interrupted or failed turn marked.
    QStringList transcript(const QUuid &thread) const
    {
        // The same standardized path names both the lock and the directory to load. The lock is
        // held for the whole read because the service runs in this process and may be storing
        // messages at that moment.
        const QString directory = standardizedWorkspacePath(workspacePath);
        std::lock_guard guard(QuorvelFCPChatThreadsStore::lock(directory));
        QStringList lines;
        for (const FCPChatThreadRecord &record : QuorvelFCPChatThreadsStore::load(directory).threads) {
            // A thread that is not in the store gives an empty list, just like a thread without
            // messages.
            if (record.thread.id != thread)
                continue;
            for (const ChatMessageModel &message : record.thread.messages) {
                // A role other than user is printed as assistant, and below, a status that is
                // neither healthy nor interrupted as failed. A healthy answer reads "assistant:
                // Cut ready." with no mark after it.
                QString line = (message.role == ChatRoleModel::user ? QStringLiteral("user: ") : QStringLiteral("assistant: "))
                    + message.text;
                if (message.interruptionStatus != ChatInterruptionStatus::healthy)
                    line += message.interruptionStatus == ChatInterruptionStatus::interrupted ? QStringLiteral(" [interrupted]")
                                                                                                : QStringLiteral(" [failed]");
                lines.append(line);
            }
        }
        return lines;
    }
    // Takes a new snapshot at each call. A test that compares several fields as of one moment
    // keeps a single result and reads them all from it.
    static FCPBrokerRuntimeSnapshot runtime() { return FCPBrokerRuntimeDataStore::shared().snapshot(); }
    // Keeps the order in which the events arrived. An event of the kind without text adds an empty
    // string, so the size of the list is still the number of such events.
    static QStringList texts(PanelCall &call, FCPClientEvent::Kind kind)
    {
        QStringList found;
        for (const QByteArray &data : call.events()) {
            const auto event = coding::decodeJson<FCPClientEvent>(data);
            if (event.kind == kind)
                found.append(event.text.value_or(QString()));
        }
        return found;
    }

    // The release path names the file that lets a held run go on. It stays absent in tests that
    // end the run by a cancel or a lost connection.
    QString workspacePath, library, release, serviceName;
    QUuid claudeThread;
    std::shared_ptr<FCPIntentChannel> channel;
    std::unique_ptr<QuorvelFinalCutAgentBrokerService> service;

private:
    QList<QByteArray> m_set;
};

// The prompt goes out as "  Trim the intro \n", and both the transcript and the agent's last
// argument must hold "Trim the intro".
TEST_F(TurnIntentsTest, APromptRunsItsTurnToTheTranscriptAndRepliesWithTheThread)
{
    script(testing::claudeTurnScript);
    const QUuid job = QUuid::createUuid();
    auto call = start(prompt(job, claudeThread, QStringLiteral("  Trim the intro \n")));
    const FCPIntentReply reply = replyOf(*call);
    ASSERT_TRUE(reply.success) << reply.errorText.value_or(QString()).toStdString();
    ASSERT_TRUE(reply.patch && reply.patch->chat && reply.patch->workspace && reply.patch->assets);
    // The reply is built after the turn has ended, so its chat has no active turn, while the first
    // event of the same call still had one.
    EXPECT_FALSE(reply.patch->chat->activeTurn);

    EXPECT_EQ(transcript(claudeThread), (QStringList{QStringLiteral("user: Trim the intro"),
                                                     QStringLiteral("assistant: Cut ready.")}));
    // The agent was given the prompt as sent.
    EXPECT_EQ(recorded(QStringLiteral("argv"), 1).last(), QStringLiteral("Trim the intro"));
    EXPECT_EQ(call->finishedJobs(), QStringList{testing::uuidJson(job).c_str()});
    // The live turn was announced first, before any preparation step.
    ASSERT_FALSE(call->events().isEmpty());
    const auto first = coding::decodeJson<FCPClientEvent>(call->events().first());
    EXPECT_EQ(first.kind, FCPClientEvent::Kind::viewPatch);
    ASSERT_TRUE(first.patch && first.patch->chat && first.patch->chat->activeTurn);
    EXPECT_EQ(first.patch->chat->activeTurn->jobID, job);
    EXPECT_TRUE(runtime().turnRegistry.records.isEmpty());
}

// Calls that are refused before a turn exists leave no row, no queue and no message behind.
TEST_F(TurnIntentsTest, RefusalsBeforeAdmissionChangeNothing)
{
    // Created without a backend, so its prompts need a token. Prompts on claudeThread are accepted
    // without one in the other tests.
    const QUuid openCodeThread = createThread(QString());
    const QUuid job = QUuid::createUuid();
    json missingPrompt = prompt(job, claudeThread, QStringLiteral("cut"));
    // The key is removed, not emptied. This case only requires that the call fails, so its
    // expected text is left empty and is not compared.
    missingPrompt["submitPrompt"]["_0"].erase("prompt");

    struct Case {
        const char *name;
        json intent;
        std::optional<QString> token;
        QString errorStart;
    };
    // A token of " \n" counts as no token and gives the same error as a missing one. The abort
    // case adds a slash to the path, and the error must quote the path as it was sent, slash
    // included.
    const QList<Case> cases{
        {"missing prompt", missingPrompt, std::nullopt, QString()},
        {"opencode thread without token", prompt(job, openCodeThread, QStringLiteral("cut")), std::nullopt,
         FCPPrepChainError::signInRequired().description()},
        {"opencode thread with a blank token", prompt(job, openCodeThread, QStringLiteral("cut")), QStringLiteral(" \n"),
         FCPPrepChainError::signInRequired().description()},
        {"queue without a turn", queue(claudeThread, QStringLiteral("later")), std::nullopt,
         QStringLiteral("fcp.queue.no_active_turn: no running turn on this thread to queue behind.")},
        {"cancel of an unknown job", cancel(job), std::nullopt,
         QStringLiteral("No live Final Cut agent turn found for jobID ") + QString::fromStdString(testing::uuidJson(job))
             + QLatin1Char('.')},
        {"abort with nothing in flight", {{"abortAnalysis", {{"workspacePath", workspacePath.toStdString() + "/"}}}},
         std::nullopt, QStringLiteral("No Final Cut asset analysis is in flight for workspace '") + workspacePath
             + QStringLiteral("/'.")},
    };
    // The cases share one service and one store with no reset between them, so whatever one of
    // them left behind would also fail those after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FCPIntentReply reply = send(c.intent, c.token);
        EXPECT_FALSE(reply.success);
        // An expected text is compared with the whole error, not just with its beginning.
        if (!c.errorStart.isEmpty()) {
            EXPECT_EQ(reply.errorText, c.errorStart);
        }
        const FCPBrokerRuntimeSnapshot after = runtime();
        EXPECT_TRUE(after.turnRegistry.records.isEmpty());
        EXPECT_TRUE(after.queuedPromptsByThreadID.isEmpty());
        EXPECT_TRUE(after.heldTurnRequests.isEmpty());
        EXPECT_TRUE(transcript(claudeThread).isEmpty());
        EXPECT_TRUE(transcript(openCodeThread).isEmpty());
    }
    // Checked once after the loop: none of the cases may have started a claude run.
    EXPECT_FALSE(ran(1));
}

// The prompt "cut" is valid, so the turn is admitted. The blank display prompt fails only
// afterwards, when the user's message is to be stored. That is why this failure, unlike a plain
// refusal, is also announced as an error event.
TEST_F(TurnIntentsTest, ABlankDisplayPromptFailsTheStartAndClearsTheRow)
{
    json request = prompt(QUuid::createUuid(), claudeThread, QStringLiteral("cut"));
    request["submitPrompt"]["_0"]["displayPrompt"] = " \n ";
    auto call = start(request);
    const FCPIntentReply reply = replyOf(*call);
    EXPECT_FALSE(reply.success);
    EXPECT_TRUE(reply.errorText.value_or(QString()).contains(QStringLiteral("empty user message")));
    const QStringList errors = texts(*call, FCPClientEvent::Kind::error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Turn admitted but start-persist failed; registry row cleared: ")));
    // The turn never got as far as a stored message, so no turn-finished notice is due. A failure
    // later in the preparation does send one.
    EXPECT_TRUE(call->finishedJobs().isEmpty());
}

// A user's cancel ends the running turn and lets the follow-ups queued behind it run, oldest
// first, on the same call; meanwhile the thread refuses a second prompt and its deletion.
TEST_F(TurnIntentsTest, ACancelledTurnRunsItsQueuedFollowUpsInOrder)
{
    // The release file is not created while this test waits, so the first run can end only through
    // the cancel, and this result line is never played.
    scriptHeldFirstTurn(QStringLiteral("out {\"type\":\"result\",\"is_error\":false}"));
    const QUuid job = QUuid::createUuid();
    auto call = start(prompt(job, claudeThread, QStringLiteral("first")));
    ASSERT_TRUE(waitForHeldAgent(*call));

    // The prompt carries a new job id, which shows that it is the thread that is busy and not the
    // job.
    const FCPIntentReply busy = send(prompt(QUuid::createUuid(), claudeThread, QStringLiteral("again")));
    EXPECT_EQ(busy.errorText, QStringLiteral("A Final Cut agent turn is already running on thread ")
                                  + QString::fromStdString(testing::uuidJson(claudeThread))
                                  + QStringLiteral(". Wait for it to finish or cancel it first."));
    const FCPIntentReply deleted = send(testing::intent(
        "deleteThread", {{"workspacePath", workspacePath.toStdString()}, {"threadID", testing::uuidJson(claudeThread)}}));
    EXPECT_FALSE(deleted.success);

    // A thread's queue has no bound; then a cleared queue and two follow-ups.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("filler"))).success) << i;
    // If clearing left any filler behind, it would run ahead of "follow one" and the argument
    // check on run 2 would fail.
    const FCPIntentReply cleared = send(testing::intent(
        "clearQueuedMessages", {{"workspacePath", workspacePath.toStdString()}, {"threadID", testing::uuidJson(claudeThread)}}));
    ASSERT_TRUE(cleared.success && cleared.patch && cleared.patch->chat);
    EXPECT_TRUE(cleared.patch->chat->queuedMessages.isEmpty());
    // A text of line breaks alone is empty once trimmed and is refused. "  follow one  " is queued
    // as "follow one", as the patch below shows.
    EXPECT_EQ(send(queue(claudeThread, QStringLiteral("\n\n"))).errorText, QStringLiteral("Cannot queue an empty message."));
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("  follow one  "))).success);
    const FCPIntentReply queued = send(queue(claudeThread, QStringLiteral("follow two")));
    ASSERT_TRUE(queued.patch && queued.patch->chat);
    EXPECT_EQ(queued.patch->chat->queuedMessages, (QList<QString>{QStringLiteral("follow one"), QStringLiteral("follow two")}));

    // A turn's own preparation is not an analysis the user can abort; the turn goes on.
    EXPECT_EQ(send({{"abortAnalysis", {{"workspacePath", workspacePath.toStdString()}}}}).errorText,
              QStringLiteral("No Final Cut asset analysis is in flight for workspace '") + workspacePath
                  + QStringLiteral("'."));
    EXPECT_TRUE(runtime().turnRegistry.records.contains(job));

    EXPECT_TRUE(send(cancel(job)).success);
    const FCPIntentReply reply = replyOf(*call);
    // The call succeeds although its first turn was cancelled, because the follow-ups after it ran
    // to their end.
    ASSERT_TRUE(reply.success) << reply.errorText.value_or(QString()).toStdString();

    // Run numbers count the agent's starts: 1 is the held prompt, 2 and 3 are the follow-ups in
    // the order they were queued. The prompt is the last argument.
    EXPECT_EQ(recorded(QStringLiteral("argv"), 2).last(), QStringLiteral("follow one"));
    EXPECT_EQ(recorded(QStringLiteral("argv"), 3).last(), QStringLiteral("follow two"));
    EXPECT_FALSE(ran(4));
    const QStringList lines = transcript(claudeThread);
    // How the cancelled turn's answer is recorded is left open, so only both ends are compared:
    // the first prompt, then the last four lines, two for each follow-up. That needs at least 1 +
    // 4 = 5 lines.
    ASSERT_GE(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), QStringLiteral("user: first"));
    EXPECT_EQ(lines.mid(lines.size() - 4),
              (QStringList{QStringLiteral("user: follow one"), QStringLiteral("assistant: Cut ready."),
                           QStringLiteral("user: follow two"), QStringLiteral("assistant: Cut ready.")}));
    // The follow-ups run on the first prompt's call, and their turn-finished notices carry its job
    // id, so the same id comes three times.
    const QString jobText = QString::fromStdString(testing::uuidJson(job));
    EXPECT_EQ(call->finishedJobs(), (QStringList{jobText, jobText, jobText}));
    const FCPBrokerRuntimeSnapshot after = runtime();
    EXPECT_TRUE(after.turnRegistry.records.isEmpty());
    EXPECT_TRUE(after.queuedPromptsByThreadID.isEmpty());
}

TEST_F(TurnIntentsTest, AFailedTurnDiscardsItsFollowUpsAndFails)
{
    scriptHeldFirstTurn(QStringLiteral("err claude broke\nexit 3"));
    const QUuid job = QUuid::createUuid();
    auto call = start(prompt(job, claudeThread, QStringLiteral("first")));
    ASSERT_TRUE(waitForHeldAgent(*call));
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("never runs"))).success);
    // Opening the file for writing creates it, and the temporary closes it at the end of the
    // statement. The held run then leaves waitfor and fails with exit code 3. The follow-up has to
    // be queued before this, while the turn is still running.
    QFile(release).open(QIODevice::WriteOnly);

    const FCPIntentReply reply = replyOf(*call);
    EXPECT_FALSE(reply.success);
    const QStringList errors = texts(*call, FCPClientEvent::Kind::error);
    // The notice is searched for among all error events, so the test does not depend on which
    // others the failure sends or in what order.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QString &text) {
        return text.startsWith(QStringLiteral("1 queued follow-up discarded after turn failure: "));
    })) << errors.join('\n').toStdString();
    EXPECT_FALSE(ran(2));
    // One notice for the turn that failed and none for the follow-up that was dropped before it
    // started.
    EXPECT_EQ(call->finishedJobs().size(), 1);
    // The thread keeps why the turn failed, for a panel that opens it later.
    EXPECT_EQ(transcript(claudeThread),
              (QStringList{QStringLiteral("user: first"),
                           QStringLiteral("assistant: ") + reply.errorText.value_or(QString()) + QStringLiteral(" [failed]")}));
    EXPECT_TRUE(reply.errorText.value_or(QString()).contains(QStringLiteral("claude broke")));
    EXPECT_TRUE(runtime().queuedPromptsByThreadID.isEmpty());
    EXPECT_TRUE(runtime().turnRegistry.records.isEmpty());
}

// A preparation that fails before the agent starts still ends the turn in the thread: the
// prompt and a failed answer carrying why, one turn-finished notice, no row left behind.
TEST_F(TurnIntentsTest, APreparationFailureEndsTheTurnInTheTranscript)
{
    // The agent is given a script that would succeed, so only the failed export can make this turn
    // fail.
    script(testing::claudeTurnScript);
    setVariable("FAKE_QUORVEL_EXIT", QStringLiteral("1"));
    setVariable("FAKE_QUORVEL_STDERR", QStringLiteral("library is locked by Final Cut"));
    const QUuid job = QUuid::createUuid();
    auto call = start(prompt(job, claudeThread, QStringLiteral("cut")));

    const FCPIntentReply reply = replyOf(*call);
    ASSERT_FALSE(reply.success);
    const QString why = reply.errorText.value_or(QString());
    EXPECT_TRUE(why.contains(QStringLiteral("library is locked by Final Cut"))) << why.toStdString();
    EXPECT_FALSE(ran(1));
    EXPECT_EQ(transcript(claudeThread),
              (QStringList{QStringLiteral("user: cut"), QStringLiteral("assistant: ") + why + QStringLiteral(" [failed]")}));
    EXPECT_EQ(call->finishedJobs(), QStringList{QString::fromStdString(testing::uuidJson(job))});
    EXPECT_TRUE(runtime().turnRegistry.records.isEmpty());
    EXPECT_TRUE(runtime().heldTurnRequests.isEmpty());
}

// A follow-up that fails, after the user stopped the turn ahead of it, ends the call: the
// follow-ups behind it are dropped, the panel is told why, and the call fails with the run's words.
TEST_F(TurnIntentsTest, AFailedFollowUpDropsTheRestAndFailsTheCall)
{
    scriptHeldFirstTurn(QStringLiteral("out {\"type\":\"result\",\"is_error\":false}"));
    // A script for run 2 takes precedence over the unnumbered one, so the first follow-up fails. A
    // third run would have succeeded, which makes the check on ran(3) meaningful.
    script(QStringLiteral("err claude broke on the follow-up\nexit 3"), 2);
    const QUuid job = QUuid::createUuid();
    auto call = start(prompt(job, claudeThread, QStringLiteral("first")));
    ASSERT_TRUE(waitForHeldAgent(*call));
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("follow one"))).success);
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("follow two"))).success);
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("follow three"))).success);
    // The cancel is what lets the queue move on. Had the first turn failed instead, all three
    // follow-ups would have been dropped with it.
    EXPECT_TRUE(send(cancel(job)).success);

    const FCPIntentReply reply = replyOf(*call);
    ASSERT_FALSE(reply.success);
    const QString why = reply.errorText.value_or(QString());
    EXPECT_TRUE(why.contains(QStringLiteral("claude broke on the follow-up"))) << why.toStdString();
    EXPECT_EQ(recorded(QStringLiteral("argv"), 2).last(), QStringLiteral("follow one"));
    EXPECT_FALSE(ran(3));

    const QStringList errors = texts(*call, FCPClientEvent::Kind::error);
    // Three were queued and "follow one" left the queue when it started, so two are reported as
    // discarded. Only the last two events are compared, since the cancelled turn may have sent
    // errors of its own before them.
    EXPECT_EQ(errors.mid(errors.size() - 2),
              (QStringList{QStringLiteral("2 queued follow-ups discarded after turn failure: ") + why,
                           QStringLiteral("Queued follow-up could not start and was discarded: ") + why}))
        << errors.join('\n').toStdString();
    const QStringList lines = transcript(claudeThread);
    ASSERT_GE(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("user: follow one"), QStringLiteral("assistant: ") + why + QStringLiteral(" [failed]")}));
    const QString jobText = QString::fromStdString(testing::uuidJson(job));
    // One notice for the cancelled turn and one for the failed follow-up. The two that were
    // dropped get none.
    EXPECT_EQ(call->finishedJobs(), (QStringList{jobText, jobText}));
    const FCPBrokerRuntimeSnapshot after = runtime();
    EXPECT_TRUE(after.queuedPromptsByThreadID.isEmpty());
    EXPECT_TRUE(after.turnRegistry.records.isEmpty());
}

TEST_F(TurnIntentsTest, ALostConnectionCancelsTheTurnAndDiscardsTheQueue)
{
    scriptHeldFirstTurn(QStringLiteral("out {\"type\":\"result\",\"is_error\":false}"));
    auto call = start(prompt(QUuid::createUuid(), claudeThread, QStringLiteral("first")));
    ASSERT_TRUE(waitForHeldAgent(*call));
    ASSERT_TRUE(send(queue(claudeThread, QStringLiteral("never runs"))).success);

    // With the connection gone there is no reply to wait for, so the channel becoming idle is the
    // sign that the turn has been wound up and the store can be read.
    call->connection->invalidate();
    channel->waitForIdle();

    // A user's cancel lets the follow-ups run. A lost connection must not, as no panel is left on
    // the call to receive them.
    EXPECT_FALSE(ran(2));
    const FCPBrokerRuntimeSnapshot after = runtime();
    EXPECT_TRUE(after.queuedPromptsByThreadID.isEmpty());
    EXPECT_TRUE(after.turnRegistry.records.isEmpty());
    EXPECT_TRUE(after.heldTurnRequests.isEmpty());
}

// The error texts a sink received.
class ErrorTexts final : public FCPClientEventSink {
public:
    void receiveEvent(const QByteArray &eventData) override
    {
        const auto event = coding::decodeJson<FCPClientEvent>(eventData);
        if (event.kind == FCPClientEvent::Kind::error)
            texts.append(event.text.value_or(QString()));
    }
    // Ignored, because the test judges a discard only by its error text and the number returned.
    void turnFinished(const QString &) override {}
    QStringList texts;
};

// A failed turn drops its thread's follow-ups, except when a newer turn already owns the thread.
TEST(TurnIntentsDiscardTest, FollowUpsAreDroppedUnlessANewerTurnOwnsTheThread)
{
    const QUuid thread = QUuid::createUuid(), job = QUuid::createUuid(), newer = QUuid::createUuid();
    struct Case {
        const char *name;
        int queued;
        std::optional<QUuid> rowJob;
        qsizetype dropped;
        QString event;
    };
    // Only a row of another job on the thread protects the queue. With two queued and a newer
    // job's row nothing is dropped or announced. The failed job's own row, or no row at all, lets
    // everything go, with "follow-up" for one and "follow-ups" for three. An empty queue sends no
    // event.
    const QList<Case> cases{
        {"a newer turn owns the thread", 2, newer, 0, QString()},
        {"the failed turn's own row", 1, job, 1,
         QStringLiteral("1 queued follow-up discarded after turn failure: agent stream broke")},
        {"no row left", 3, std::nullopt, 3,
         QStringLiteral("3 queued follow-ups discarded after turn failure: agent stream broke")},
        {"nothing queued", 0, std::nullopt, 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a store of its own, so neither the other cases nor the process-wide store
        // can affect it.
        FCPBrokerRuntimeDataStore store;
        store.perform([&](FCPBrokerRuntimeData &data) {
            if (c.rowJob)
                data.turnRegistry.records.insert(
                    *c.rowJob, FCPTurnRecord{*c.rowJob, thread, QStringLiteral("/W"), FCPView::Chat::TurnPhase::running, {}});
            // With nothing to queue the loop never touches the map, so the thread has no entry at
            // all in that case.
            for (int i = 0; i < c.queued; ++i)
                data.queuedPromptsByThreadID[thread].append(QStringLiteral("later"));
        });
        const auto reader = std::make_shared<const FCPViewReader>(std::make_shared<WorkspaceViewSources>(), store);
        const FCPTurnIntents intents(store, reader, PrepChain(store));
        const auto sink = std::make_shared<ErrorTexts>();
        EXPECT_EQ(intents.discardQueuedPrompts(thread, job, QStringLiteral("agent stream broke"), sink), c.dropped);
        EXPECT_EQ(sink->texts, c.event.isEmpty() ? QStringList() : QStringList{c.event});
        // Discarding is all or nothing: with 2 queued and 0 dropped, 2 remain, and with 3 queued
        // and 3 dropped, none do. value() gives an empty list for a missing key, so it makes no
        // difference whether the entry was emptied or removed.
        EXPECT_EQ(store.snapshot().queuedPromptsByThreadID.value(thread).size(), c.dropped == 0 ? c.queued : 0);
    }
}

} // namespace
} // namespace quorvel
