/*
 * Runs whole agent turns against a scripted driver and checks what comes out on each side: events
 * for the panel, transcript records, the error the turn ends with and the turn's row in the
 * registry. The driver hands over a prepared stream, the run turns its items into sink events and
 * transcript calls, and the fixture collects both as plain strings for comparison. The sink can
 * call back during delivery, which lets a test cancel a turn at an exact point in the stream.
 * Whether a started turn succeeds, is cancelled or breaks, the tests expect a single closing
 * turnFinished and no row left behind.
 */
#include "final-cut-agent/turns/FCPTurnRun.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"
#include "final-cut-agent/intents/FCPPrepChainError.h"
#include "final-cut-agent/intents/FCPTurnRegistryCoordinator.h"
#include "final-cut-agent/intents/FCPTurnRegistryError.h"
#include "final-cut-agent/intents/FCPViewReader.h"
#include "final-cut-agent/intents/WorkspaceViewSources.h"
#include "shared/config/ErrorText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>

namespace quorvel {
namespace {

namespace Items = FCPOpenCodeStreamItems;

// A driver that plays a fixed list of items; a null item ends the stream with an error.
class ScriptedDriver final : public FCPAgentTurnDriver {
public:
    explicit ScriptedDriver(QList<std::optional<FCPOpenCodeStreamItem>> script) : m_script(std::move(script)) {}

    // The whole script is put into the stream before it is returned, so the run finds every item
    // already waiting. A null item finishes the stream with an error, and whatever follows it in
    // the script is not sent.
    FCPTurnItemStream startTurn(FCPOpenCodeTurnInput input) override
    {
        received = std::move(input);
        FCPTurnItemStream stream;
        for (const auto &item : m_script) {
            if (!item) {
                stream.sender().finish(std::make_exception_ptr(std::runtime_error("agent stream broke")));
                return stream;
            }
            stream.sender().send(*item);
        }
        stream.sender().finish();
        return stream;
    }
    // Just counts. It does not end the stream or withdraw queued items, so after a cancel it is up
    // to the run to stop passing them on.
    void cancel() override { ++cancels; }

    // Stays empty until startTurn is called, which is how a test sees that a refused turn did not
    // reach the driver.
    std::optional<FCPOpenCodeTurnInput> received;
    int cancels = 0;

private:
    QList<std::optional<FCPOpenCodeStreamItem>> m_script;
};

// Reduces each event to "kind" or "kind: text", in order of arrival. An event without a kind makes
// at() throw, so malformed events do not slip by unnoticed.
class RecordingSink final : public FCPClientEventSink {
public:
    void receiveEvent(const QByteArray &eventData) override
    {
        const auto event = nlohmann::json::parse(eventData.toStdString());
        QString line = QString::fromStdString(event.at("kind").get<std::string>());
        if (event.contains("text"))
            line += QStringLiteral(": ") + QString::fromStdString(event.at("text").get<std::string>());
        log.append(line);
        // Called after the line is logged and while the run is still delivering the event, so a
        // cancel made here takes effect between two items.
        if (onEvent)
            onEvent(line);
    }
    void turnFinished(const QString &jobID) override { log.append(QStringLiteral("turnFinished ") + jobID); }

    QStringList log;
    std::function<void(const QString &)> onEvent;
};

class FCPTurnRunTest : public ::testing::Test {
protected:
    FCPTurnRunTest()
    {
        workspace = scratch.filePath(QStringLiteral("ws"));
        QDir().mkpath(workspace);
        context.workspacePath = workspace;
        // Fixed rather than random, because the expected lines and errors below spell the id out.
        context.jobID = QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
        context.threadID = QUuid::createUuid();
        context.agentBinding = FCPThreadAgentBinding{QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("m"),
                                                     QStringLiteral("M"), QStringLiteral("M"), std::nullopt, std::nullopt};
        // The two prompts differ so that the tests can tell them apart: the driver has to get the
        // first, the transcript the second.
        context.prompt = QStringLiteral("cut it");
        context.displayPrompt = QStringLiteral("Cut it, please");
        context.eventSink = sink;
        // Throws before it appends, so a failed write leaves nothing in the list.
        transcripts.recordTurn = [this](const QString &, const QUuid &, const QString &user, const QString &answer,
                                        const FCPThreadAgentBinding &, const QString &session) {
            if (failTranscript)
                throw std::runtime_error("disk full");
            written.append(QStringLiteral("turn ") + user + QStringLiteral(" -> ") + answer + QStringLiteral(" @") + session);
        };
        // The reason is recorded for failures alone. An interrupted turn shows just its status.
        transcripts.recordInterrupted = [this](const QString &, const QUuid &, const QString &user,
                                               ChatInterruptionStatus status, const QString &reason,
                                               const FCPThreadAgentBinding &) {
            written.append(QStringLiteral("interrupted ") + user
                           + (status == ChatInterruptionStatus::interrupted ? QStringLiteral(" (interrupted)")
                                                                            : QStringLiteral(" (failed: ") + reason + u')'));
        };
    }

    // Runs the turn; the error text it ended with, or empty.
    QString run(const std::shared_ptr<ScriptedDriver> &driver)
    {
        // The factory ignores its argument and hands out the test's own driver, which can then be
        // inspected after the run.
        FCPTurnRun turnRun(store, reader, transcripts, [driver](const QString &) { return driver; });
        QString failure;
        FCPTurnRunEnvironment environment;
        environment.finalCutEnvironment.insert(QStringLiteral("QUORVEL_FCP_X"), QStringLiteral("1"));
        environment.librarySnapshotPath = QStringLiteral("/snap.fcpxml");
        // The context and environment are parameters by value, so the coroutine keeps its own
        // copies. The run and the failure text are references to locals here, which works because
        // runTask finishes before this function returns.
        quorvel::testing::runTask([](const FCPTurnRun &r, FCPTurnRunContext c, FCPTurnRunEnvironment e,
                                     QString &out) -> QCoro::Task<> {
            try {
                co_await r.runTurn(c, e);
            } catch (...) {
                out = errorText(std::current_exception());
            }
        }(turnRun, context, environment, failure));
        return failure;
    }

    QString finishedLine() const { return QStringLiteral("turnFinished 11111111-2222-4333-8444-555555555555"); }
    bool rowGone() { return !store.snapshot().turnRegistry.records.contains(context.jobID); }

    quorvel::testing::ScratchDir scratch;
    QString workspace;
    FCPBrokerRuntimeDataStore store;
    // Built from the store, so it has to be declared after it: members are initialized in the
    // order of declaration.
    FCPViewReader reader{std::make_shared<WorkspaceViewSources>(), store};
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    FCPTurnRunContext context;
    FCPTurnRun::Transcripts transcripts;
    QStringList written;
    bool failTranscript = false;
};

TEST_F(FCPTurnRunTest, ItemsBecomePanelEventsAndTheExchangeIsWrittenOnce)
{
    const auto driver = std::make_shared<ScriptedDriver>(QList<std::optional<FCPOpenCodeStreamItem>>{
        Items::Status{QStringLiteral("Reading files…")}, Items::Thinking{QStringLiteral("plan")},
        Items::Error{QStringLiteral("shown")}, Items::Finished{{QStringLiteral("Done."), QStringLiteral("ses_1")}}});
    EXPECT_EQ(run(driver), QString());
    // The viewPatch at the start comes from the run itself, not from the script. The Finished item
    // adds no panel line of its own; its answer and session id go to the transcript instead.
    EXPECT_EQ(sink->log, (QStringList{QStringLiteral("viewPatch"), QStringLiteral("status: Reading files…"),
                                      QStringLiteral("thinking: plan"), QStringLiteral("error: shown"), finishedLine()}));
    EXPECT_EQ(written, QStringList{QStringLiteral("turn Cut it, please -> Done. @ses_1")});
    EXPECT_TRUE(rowGone());
    ASSERT_TRUE(driver->received);
    EXPECT_EQ(driver->received->prompt, QStringLiteral("cut it"));
    EXPECT_EQ(driver->received->finalCutEnvironment.value(QStringLiteral("QUORVEL_FCP_X")), QStringLiteral("1"));
    EXPECT_FALSE(driver->received->maxToolSteps);
}

// Each ending must report its error, leave exactly the expected transcript record and still close
// the turn once.
TEST_F(FCPTurnRunTest, EndingsThatAreNotSuccess)
{
    struct Case {
        const char *name;
        QList<std::optional<FCPOpenCodeStreamItem>> script;
        bool cancelOnFirstStatus;
        bool failTranscript;
        QString error;
        QStringList written;
        bool driverCancelled;
    };
    const QString cancelled = FCPTurnRegistryError::cancelled(QUuid::fromString(QStringLiteral("{11111111-2222-4333-8444-555555555555}"))).description();
    // In the first case the second status and the answer are already queued when the cancel comes,
    // and neither may get through. In the second the stream ends without an error, yet the turn
    // still counts as cancelled. In the last the answer was saved before the break, so the turn
    // reports the error but adds no interrupted record to the exchange.
    const Case cases[] = {
        {"cancel while streaming",
         {Items::Status{QStringLiteral("one")}, Items::Status{QStringLiteral("two")}, Items::Finished{{QStringLiteral("x"), {}}}},
         true, false, cancelled, {QStringLiteral("interrupted Cut it, please (interrupted)")}, true},
        {"clean end after a cancel", {Items::Status{QStringLiteral("one")}}, true, false, cancelled,
         {QStringLiteral("interrupted Cut it, please (interrupted)")}, true},
        {"stream breaks before an answer", {Items::Status{QStringLiteral("one")}, std::nullopt}, false, false,
         QStringLiteral("agent stream broke"), {QStringLiteral("interrupted Cut it, please (failed: agent stream broke)")}, true},
        {"stream breaks after the answer was saved",
         {Items::Finished{{QStringLiteral("Done."), QStringLiteral("s")}}, std::nullopt}, false, false,
         QStringLiteral("agent stream broke"), {QStringLiteral("turn Cut it, please -> Done. @s")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one job id, store and sink, so leftovers of one case would distort the
        // next.
        store.resetForTesting();
        written.clear();
        sink->log.clear();
        FCPTurnRegistryCoordinator registry(store);
        // Puts the job into the registry before the run starts, under the id that the callback
        // below cancels.
        registry.registerHeldRequest(context.jobID, workspace);
        // Set anew in each round, as it refers to the case and the registry of that round.
        sink->onEvent = [&](const QString &line) {
            if (c.cancelOnFirstStatus && line == QStringLiteral("status: one"))
                registry.cancelTurn(context.jobID, FCPTurnCancellationOrigin::userRequested);
        };
        const auto driver = std::make_shared<ScriptedDriver>(c.script);
        EXPECT_EQ(run(driver), c.error);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(sink->log.last(), finishedLine());
        EXPECT_EQ(sink->log.count(finishedLine()), 1);
        EXPECT_FALSE(sink->log.contains(QStringLiteral("status: two")));
        // A lower bound: cancelling the driver more than once is accepted. The broken streams
        // expect a cancel as well, not just the turns the user stopped.
        EXPECT_GE(driver->cancels, c.driverCancelled ? 1 : 0);
        EXPECT_TRUE(rowGone());
    }
}

// The answer arrived but could not be saved. The user sees the cause in the panel, while the
// caller gets an error that names the job.
TEST_F(FCPTurnRunTest, AFailedTranscriptWriteIsShownAndReported)
{
    failTranscript = true;
    const auto driver = std::make_shared<ScriptedDriver>(
        QList<std::optional<FCPOpenCodeStreamItem>>{Items::Finished{{QStringLiteral("Done."), QStringLiteral("s")}}});
    const QString error = run(driver);
    EXPECT_TRUE(error.contains(QStringLiteral("11111111-2222-4333-8444-555555555555"), Qt::CaseInsensitive)) << qPrintable(error);
    // Skips the first event, the opening viewPatch, which is not the point here.
    EXPECT_EQ(sink->log.mid(1), (QStringList{QStringLiteral("error: Failed to save the Final Cut chat transcript: disk full"),
                                             finishedLine()}));
    EXPECT_TRUE(written.isEmpty());
}

// Without an agent binding the turn is refused before anything starts. The sink stays silent, even
// without a turnFinished, the driver is not started and no registry row appears.
TEST_F(FCPTurnRunTest, RefusedTurnsChangeNothing)
{
    context.agentBinding.reset();
    const auto driver = std::make_shared<ScriptedDriver>(QList<std::optional<FCPOpenCodeStreamItem>>{});
    EXPECT_EQ(run(driver), FCPPrepChainError::missingTurnFields().description());
    EXPECT_TRUE(sink->log.isEmpty());
    EXPECT_FALSE(driver->received);
    EXPECT_TRUE(store.snapshot().turnRegistry.records.isEmpty());
}

TEST(FCPTurnRunDriverChoiceTest, OnlyClaudeCodePTYSelectsClaudeCode)
{
    struct Case {
        const char *name;
        QString identifier;
        bool claudeCode;
    };
    // Surrounding whitespace, here a space and a newline, is ignored. Beyond that the whole
    // identifier has to match: "claudecode" without the suffix does not count.
    const Case cases[] = {
        {"padded", QStringLiteral(" claudecodePTY\n"), true},
        {"other spelling", QStringLiteral("claudecode"), false},
        {"opencode", QStringLiteral("opencode"), false},
        {"chatgpt", QStringLiteral("chatgpt"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCPTurnRun::selectsClaudeCode(c.identifier), c.claudeCode);
    }
}

} // namespace
} // namespace quorvel
