/*
 * Runs turns of the driver against a fake OpenCode server, over the real client, and checks the
 * items, the error and what the driver asked of its manager. A test sets the members that script
 * the server, then starts a turn; the driver gets a manager from the injected factory, has it
 * start or resume a session, sends the prompt and turns the events into items. The managers write
 * to one shared record that outlives them, so their settings, stops and lifetimes can be checked
 * afterwards. The last test uses the shipped manager without starting it.
 */
#include "final-cut-agent/turns/FCPOpenCodeDriver.h"

#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "shared/config/ErrorText.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/process/LoggingService.h"
#include "shared/opencode/OpenCodeClient.h"
#include "tests/fakes/FakeOpenCodeServer.h"
#include "tests/final-cut-agent/turns/CapturedLog.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

namespace Items = FCPOpenCodeStreamItems;
using quorvel::testing::FakeOpenCodeServer;

// What the driver asked of its OpenCode side.
struct ManagerRecord {
    // Empty until a manager is made, which is how a test proves that a refused turn made none. A
    // later manager overwrites it, so it describes the newest one.
    std::optional<FCPOpenCodeTurnManager::Settings> settings;
    // Two levels: the outer is empty while no start has run, the inner is empty when a start had
    // no session to resume.
    std::optional<std::optional<QString>> resumed;
    int stops = 0;
    int alive = 0; // managers made and not yet gone
};

// The OpenCode side on the real client, against the fake server's scripted event stream.
class ClientTurnManager final : public FCPOpenCodeTurnManager {
public:
    // boundsItsStart is set when the server holds back its reply to the session request. Without a
    // time limit on that request, start could stay suspended and the manager would not be let go.
    ClientTurnManager(const QString &baseURL, const Settings &settings, std::shared_ptr<ManagerRecord> record,
                      bool boundsItsStart = false)
        : m_client(QUrl(baseURL), settings.modelId, std::nullopt, quietOptions(boundsItsStart)), m_record(std::move(record))
    {
        // The parameter has been moved from by now, so the body goes through the member.
        m_record->settings = settings;
        ++m_record->alive;
    }
    // Lets a test see when the manager is really gone, which may be later than the end of the
    // driver itself.
    ~ClientTurnManager() override { --m_record->alive; }

    // Resuming takes the given id as it is and sends the server nothing; a new session takes its
    // id from the server's reply. If that request throws, the exception leaves before m_session is
    // set.
    QCoro::Task<> start(QString, std::optional<QString> resumeSessionId) override
    {
        m_record->resumed = resumeSessionId;
        if (resumeSessionId) {
            m_session = *resumeSessionId;
            co_return;
        }
        const OpenCodeCreateSessionResponse created = co_await m_client.createSession();
        m_session = created.id;
    }
    std::optional<QString> currentSessionId() const override { return m_session; }
    AgentEventStream sendMessage(const QString &prompt) override { return m_client.sendMessage(m_session, prompt); }
    // Counts the call and ends nothing; the client lives until the manager is destroyed.
    QCoro::Task<> stop() override
    {
        ++m_record->stops;
        co_return;
    }

private:
    // Static because it supplies a constructor argument for m_client, before the object is
    // complete. The client's own logging is turned off, which keeps it out of the log a test
    // captures.
    static OpenCodeClient::Options quietOptions(bool boundsItsStart)
    {
        OpenCodeClient::Options options;
        options.writesLog = false;
        // A start the server never answers ends on its own, as the shipped manager's does.
        if (boundsItsStart)
            options.requestTimeoutEnvironment = QStringLiteral("2");
        return options;
    }

    OpenCodeClient m_client;
    std::shared_ptr<ManagerRecord> m_record;
    QString m_session;
};

struct Turn {
    QList<FCPOpenCodeStreamItem> items;
    QString error;
};

class FCPOpenCodeDriverTest : public ::testing::Test {
protected:
    // The handler reads the members when a request comes in, so a test can set eventBody or
    // holdsSessionReply after construction. Both are declared ahead of server, so they are
    // destroyed after it and stay valid for as long as the handler can run.
    FCPOpenCodeDriverTest()
        : server([this](const FakeOpenCodeServer::Request &request) {
              // The last argument keeps the connection open after the body, so a turn has to end
              // on an event and not on the end of the stream.
              if (request.path == QLatin1String("/global/event")) {
                  if (!eventBody.isEmpty())
                      return FakeOpenCodeServer::Reply{200, eventBody, "text/event-stream", true};
                  return FakeOpenCodeServer::eventStream(QStringLiteral("two-deltas-then-idle.sse"), true);
              }
              if (request.method == QLatin1String("POST") && request.path == QLatin1String("/session"))
                  return FakeOpenCodeServer::Reply{200, FakeOpenCodeServer::sessionJSON(QStringLiteral("ses_A")),
                                                   "application/json", holdsSessionReply};
              // Other requests, the prompt among them, get an empty success; the answer comes over
              // the event stream.
              return FakeOpenCodeServer::Reply{204, {}};
          })
    {
        workspace = scratch.filePath(QStringLiteral("ws"));
        QDir().mkpath(workspace);
    }

    // Several values are untidy so that the tests can check the cleaning: " token " has to arrive
    // as "token", the blank user id as none, the blank environment entry not at all, and the model
    // without its quorvel- prefix. The thread id is new on each call, so a test that continues a
    // thread copies the input.
    FCPOpenCodeTurnInput makeInput()
    {
        FCPOpenCodeTurnInput input;
        input.jobID = QUuid::fromString(QStringLiteral("{0BADF00D-0000-4000-8000-00000000BEEF}"));
        input.threadID = QUuid::createUuid();
        input.workspacePath = workspace;
        input.prompt = QStringLiteral(" Cut the intro ");
        input.accessToken = QStringLiteral(" token ");
        input.userId = QStringLiteral("  ");
        input.agentBinding.backendIdentifier = QStringLiteral("chatgpt");
        input.agentBinding.backendDisplayName = QStringLiteral("ChatGPT");
        input.agentBinding.modelId = QStringLiteral("openrouter/quorvel-pomrick");
        input.finalCutEnvironment = {{QStringLiteral("QUORVEL_FCP_LIBRARY"), QStringLiteral("/L")},
                                     {QStringLiteral("QUORVEL_FCP_BLANK"), QStringLiteral(" ")}};
        return input;
    }

    // The address is copied now, so a test changes backendURL before this call; holdsSessionReply
    // is read later, when the driver asks for a manager.
    std::shared_ptr<FCPOpenCodeDriver> makeDriver()
    {
        FCPOpenCodeDriver::Configuration configuration;
        configuration.backendURL = backendURL;
        configuration.makeManager = [this](const FCPOpenCodeTurnManager::Settings &settings) {
            return std::make_unique<ClientTurnManager>(server.baseURL(), settings, record, holdsSessionReply);
        };
        return FCPOpenCodeDriver::create(std::move(configuration));
    }

    // Keeps the items that came before a failure, so a test can check both. The driver is held
    // until the stream has ended, because destroying it earlier ends the turn.
    Turn run(FCPOpenCodeTurnInput input, std::shared_ptr<FCPOpenCodeDriver> driver = {})
    {
        if (!driver)
            driver = makeDriver();
        FCPTurnItemStream stream = driver->startTurn(std::move(input));
        Turn turn;
        quorvel::testing::runTask([](FCPTurnItemStream &items, Turn &out) -> QCoro::Task<> {
            try {
                while (auto item = co_await items.next())
                    out.items.append(*item);
            } catch (...) {
                out.error = errorText(std::current_exception());
            }
        }(stream, turn));
        return turn;
    }

    quorvel::testing::ScratchDir scratch;
    QString workspace;
    QByteArray eventBody; // the global event stream's body when set
    QUrl backendURL{QStringLiteral("https://backend.example.test")};
    std::atomic<bool> holdsSessionReply = false; // the session's creation then never completes
    FakeOpenCodeServer server;
    std::shared_ptr<ManagerRecord> record = std::make_shared<ManagerRecord>();
};

TEST_F(FCPOpenCodeDriverTest, ATurnStreamsTheServersAnswerAndRemembersTheSession)
{
    const FCPOpenCodeTurnInput input = makeInput();
    const Turn turn = run(input);
    ASSERT_TRUE(turn.error.isEmpty()) << qPrintable(turn.error);
    ASSERT_GE(turn.items.size(), 4);
    EXPECT_EQ(turn.items[0], FCPOpenCodeStreamItem(Items::Status{QStringLiteral("Starting ChatGPT for the Final Cut workspace.")}));
    EXPECT_EQ(turn.items[1], FCPOpenCodeStreamItem(Items::Status{QStringLiteral("Running agent turn.")}));
    EXPECT_EQ(turn.items.last(),
              FCPOpenCodeStreamItem(Items::Finished{{QStringLiteral("Trimmed the first 3 seconds."), QStringLiteral("ses_A")}}));

    ASSERT_TRUE(record->settings);
    const auto &settings = *record->settings;
    EXPECT_EQ(settings.modelId, QStringLiteral("openrouter/pomrick"));
    EXPECT_TRUE(settings.forceDirectOpenAIAuth);
    EXPECT_EQ(settings.accessToken, QStringLiteral("token"));
    EXPECT_FALSE(settings.userId);
    EXPECT_EQ(settings.agentTurnCorrelationId, QStringLiteral("0badf00d-0000-4000-8000-00000000beef"));
    EXPECT_EQ(settings.finalCutRuntimeEnvironment.value(QStringLiteral("QUORVEL_FCP_THREAD_ID")),
              input.threadID.toString(QUuid::WithoutBraces).toLower());
    EXPECT_FALSE(settings.finalCutRuntimeEnvironment.contains(QStringLiteral("QUORVEL_FCP_BLANK")));
    // The input carries no secret, so the driver supplies one; the test can predict its length but
    // not its value.
    EXPECT_EQ(settings.localAPISecret.size(), 32);
    EXPECT_GE(record->stops, 1);

    const FCPSessionBridge::Loaded loaded = FCPOpenCodeDriver::loadSessionBridge(workspace, input);
    EXPECT_EQ(loaded.sessionId, QStringLiteral("ses_A"));

    // The next turn of the thread, now bound to the hosted backend, resumes it.
    FCPOpenCodeTurnInput next = input;
    // The copy keeps the thread id, so the stored session is still found although the backend has
    // changed.
    next.agentBinding.backendIdentifier = QStringLiteral("opencode");
    const Turn second = run(next);
    ASSERT_TRUE(second.error.isEmpty()) << qPrintable(second.error);
    EXPECT_EQ(second.items[0], FCPOpenCodeStreamItem(Items::Status{QStringLiteral("Resuming Final Cut chat context.")}));
    EXPECT_EQ(record->resumed, std::optional<QString>(QStringLiteral("ses_A")));
    // The record now holds the second manager's settings: direct authentication goes with the
    // chatgpt binding and not with opencode.
    EXPECT_FALSE(record->settings->forceDirectOpenAIAuth);
}

TEST_F(FCPOpenCodeDriverTest, RefusalsComeBeforeAnyItem)
{
    struct Case {
        const char *name;
        QString prompt;
        std::optional<QString> token;
        QString error;
    };
    // The first case also lacks a token, which fixes the order: the prompt is checked first. The
    // second token is two spaces and counts as missing.
    const Case cases[] = {
        {"empty prompt wins", QStringLiteral(" \n"), std::nullopt, QStringLiteral("The agent prompt was empty.")},
        {"no token", QStringLiteral("go"), QStringLiteral("  "),
         QStringLiteral("Sign in to Quorvel before sending a Final Cut agent turn (the thin-client path requires an "
                        "access token on the intent envelope).")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FCPOpenCodeTurnInput input = makeInput();
        input.prompt = c.prompt;
        input.accessToken = c.token;
        const Turn turn = run(input);
        EXPECT_TRUE(turn.items.isEmpty());
        EXPECT_EQ(turn.error, c.error);
    }
    // OpenCode's model proxy lies below the backend address: one that is missing or relative
    // reaches no model, and the turn says so before anything starts.
    for (const QString &address : {QString(), QStringLiteral("/llm"), QStringLiteral("backend.example.test")}) {
        SCOPED_TRACE(address.toStdString());
        backendURL = QUrl(address);
        const Turn turn = run(makeInput());
        EXPECT_TRUE(turn.items.isEmpty());
        EXPECT_EQ(turn.error, QStringLiteral("The Quorvel backend address \"") + address
                                  + QStringLiteral("\" is missing or not absolute: set --backend-base-url or "
                                                   "QUORVEL_BACKEND_BASE_URL to an address such as https://backend.quorvel.app."));
    }
    // The driver every user gets takes the agent's setting, and one given as a bare host is
    // refused with what was given rather than passed over for the production backend.
    {
        // By URL syntax the part before the colon can be read as a scheme, so this address isn't
        // simply relative like the ones above and puts the refusal to a different test.
        const LaunchEnvironment::ScopedOverride given(
            {}, QHash<QString, QString>{{QStringLiteral("QUORVEL_BACKEND_BASE_URL"), QStringLiteral("backend.example.test:5000")}});
        const Turn turn = run(makeInput(), FCPOpenCodeDriver::create());
        EXPECT_TRUE(turn.items.isEmpty());
        EXPECT_TRUE(turn.error.startsWith(QStringLiteral("The Quorvel backend address \"backend.example.test:5000\" is missing")))
            << turn.error.toStdString();
    }
    // The refused turns that use makeDriver made no manager. The default driver doesn't use the
    // fixture's factory, so it doesn't write to this record.
    EXPECT_FALSE(record->settings);
}

// A provider that fails the turn (here a model proxy the server cannot reach) ends it as a
// failure with the server's words, not as an answer "Error: …".
TEST_F(FCPOpenCodeDriverTest, AProviderErrorFailsTheTurnWithItsWords)
{
    const QByteArray session = "\"sessionID\":\"ses_A\"";
    // No idle event follows and the stream stays open, so the error alone has to end the turn. The
    // retry before it is reported as a status and doesn't end anything.
    eventBody = "data: {\"payload\":{\"type\":\"server.connected\",\"properties\":{}}}\n\n"
                "data: {\"payload\":{\"type\":\"session.status\",\"properties\":{" + session
        + ",\"status\":{\"type\":\"retry\",\"attempt\":2,\"message\":\"Internal Server Error\",\"next\":1}}}}\n\n"
          "data: {\"payload\":{\"type\":\"session.error\",\"properties\":{" + session
        + ",\"error\":{\"name\":\"UnknownError\",\"data\":{\"message\":\"fetch() URL is invalid\"}}}}}\n\n";
    const Turn turn = run(makeInput());
    EXPECT_EQ(turn.error, QStringLiteral("fetch() URL is invalid"));
    EXPECT_TRUE(turn.items.contains(FCPOpenCodeStreamItem(Items::Status{QStringLiteral("Retrying (attempt 2): Internal Server Error")})));
    EXPECT_TRUE(turn.items.contains(FCPOpenCodeStreamItem(Items::Error{QStringLiteral("fetch() URL is invalid")})));
    for (const FCPOpenCodeStreamItem &item : turn.items)
        EXPECT_FALSE(std::holds_alternative<Items::Finished>(item));
    EXPECT_GE(record->stops, 1);
}

// An error the server goes on from (here a message that failed) leaves the turn to the answer the
// next assistant message gives.
TEST_F(FCPOpenCodeDriverTest, AnAnswerAfterAnErrorIsTheTurnsAnswer)
{
    const auto assistant = [](const char *id) {
        return "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"message.updated\",\"properties\":{\"info\":"
               "{\"id\":\"" + QByteArray(id) + "\",\"sessionID\":\"ses_A\",\"role\":\"assistant\",\"time\":{\"created\":2}}}}}\n\n";
    };
    // The error belongs to msg_1 and arrives by message.updated, not by session.error as in the
    // test before. The turn therefore goes on: msg_2 brings the text " ok ", which is trimmed, and
    // session.idle ends the turn.
    eventBody = "data: {\"payload\":{\"type\":\"server.connected\",\"properties\":{}}}\n\n" + assistant("msg_1")
        + "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"message.updated\",\"properties\":{\"info\":{\"id\":\"msg_1\","
          "\"sessionID\":\"ses_A\",\"role\":\"assistant\",\"error\":{\"name\":\"APIError\",\"data\":{\"message\":\"Boom\"}}}}}}\n\n"
        + assistant("msg_2")
        + "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"message.part.updated\",\"properties\":{\"part\":{\"id\":\"prt_2\","
          "\"messageID\":\"msg_2\",\"sessionID\":\"ses_A\",\"type\":\"text\",\"text\":\" ok \"}}}}\n\n"
          "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"ses_A\"}}}\n\n";
    const Turn turn = run(makeInput());
    ASSERT_TRUE(turn.error.isEmpty()) << qPrintable(turn.error);
    EXPECT_TRUE(turn.items.contains(FCPOpenCodeStreamItem(Items::Error{QStringLiteral("Boom")})));
    EXPECT_EQ(turn.items.last(), FCPOpenCodeStreamItem(Items::Finished{{QStringLiteral("ok"), QStringLiteral("ses_A")}}));
}

TEST_F(FCPOpenCodeDriverTest, TheToolStepBudgetStopsARunawayTurn)
{
    eventBody = "data: {\"payload\":{\"type\":\"server.connected\",\"properties\":{}}}\n\n"
                "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"message.updated\",\"properties\":{\"info\":"
                "{\"id\":\"msg_1\",\"sessionID\":\"ses_A\",\"role\":\"assistant\",\"time\":{\"created\":2}}}}}\n\n";
    for (const char *tool : {"bash", "read", "rg"})
        eventBody += "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"message.part.updated\",\"properties\":{\"part\":"
                     "{\"type\":\"tool\",\"id\":\"call_" + QByteArray(tool) + "\",\"tool\":\"" + QByteArray(tool)
            + "\",\"state\":\"pending\",\"sessionID\":\"ses_A\",\"messageID\":\"msg_1\",\"input\":{}}}}}\n\n";
    eventBody += "data: {\"directory\":\"/ws\",\"payload\":{\"type\":\"session.idle\",\"properties\":{\"sessionID\":\"ses_A\"}}}\n\n";

    FCPOpenCodeTurnInput input = makeInput();
    // With a budget of 2, bash and read pass and rg is the third step, which gives the 3/2 in the
    // message.
    input.maxToolSteps = 2;
    const Turn turn = run(input);
    ASSERT_TRUE(turn.error.isEmpty()) << qPrintable(turn.error);
    const QString budget = QStringLiteral("Final Cut agent exceeded the max tool-step budget (3/2).");
    QList<FCPOpenCodeStreamItem> tail = turn.items.mid(turn.items.size() - 4);
    ASSERT_EQ(tail.size(), 4);
    // The step that goes over the budget is still announced; then come the error, a thinking item
    // and the end.
    EXPECT_EQ(tail[0], FCPOpenCodeStreamItem(Items::Status{QStringLiteral("Searching files…")}));
    EXPECT_EQ(tail[1], FCPOpenCodeStreamItem(Items::Error{budget}));
    EXPECT_TRUE(std::holds_alternative<Items::Thinking>(tail[2]));
    // Unlike a provider error, this ends in a Finished item, so the turn raises no exception and
    // the session id is still handed on.
    EXPECT_EQ(tail[3], FCPOpenCodeStreamItem(Items::Finished{{QStringLiteral("Error: ") + budget, QStringLiteral("ses_A")}}));
    // The other turns are held to at least one stop; going over the budget has to add another.
    EXPECT_GE(record->stops, 2);
}

TEST_F(FCPOpenCodeDriverTest, ADriverDestroyedMidTurnEndsTheTurnAndItsServer)
{
    struct Case {
        const char *name;
        bool holdsSession;    // else the event stream stays open and silent
        QString waitingAfter; // the last status before the wait
        bool lastLetGoElsewhere; // the last holder lets go on another thread, as the turn run does
    };
    const Case cases[] = {
        {"waiting for the server's session", true, QStringLiteral("Starting ChatGPT for the Final Cut workspace."), false},
        {"waiting for the agent's next event", false, QStringLiteral("Running agent turn."), false},
        {"let go of on another thread while waiting for the session", true,
         QStringLiteral("Starting ChatGPT for the Final Cut workspace."), true},
        {"let go of on another thread while waiting for an event", false, QStringLiteral("Running agent turn."), true},
    };
    const quorvel::testing::CapturedLog log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        holdsSessionReply = c.holdsSession;
        eventBody = c.holdsSession ? QByteArray() : FakeOpenCodeServer::sseScript(QStringLiteral("connected-only.sse"));
        auto driver = makeDriver();
        struct Reading {
            QList<FCPOpenCodeStreamItem> items;
            bool ended = false;
            QString error;
        };
        auto reading = std::make_shared<Reading>();
        FCPTurnItemStream stream = driver->startTurn(makeInput());
        QCoro::Task<> reader = [](FCPTurnItemStream &items, std::shared_ptr<Reading> out) -> QCoro::Task<> {
            try {
                while (auto item = co_await items.next())
                    out->items.append(*item);
            } catch (...) {
                out->error = errorText(std::current_exception());
            }
            out->ended = true;
        }(stream, reading);
        // The driver has to be destroyed at a known point of waiting, so the test goes on only
        // once that status is the latest item.
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] {
            return !reading->items.isEmpty() && reading->items.last() == FCPOpenCodeStreamItem(Items::Status{c.waitingAfter});
        }));
        const std::weak_ptr<FCPOpenCodeDriver> watched = driver;
        const qsizetype itemsBefore = reading->items.size();
        // Moving the pointer into the thread makes that thread the last holder, and the join means
        // the release has finished before the checks begin.
        if (c.lastLetGoElsewhere)
            std::thread([held = std::move(driver)]() mutable { held.reset(); }).join();
        else
            driver.reset();
        // Fails if the running turn still owns the driver, which would then stay alive after its
        // last outside holder let go.
        EXPECT_TRUE(watched.expired());
        // The reader learns at once that the turn ended without an answer; nothing more comes.
        EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return reading->ended; }));
        EXPECT_FALSE(reading->error.isEmpty());
        EXPECT_EQ(reading->items.size(), itemsBefore);
        // The OpenCode side goes once what it was doing has ended.
        EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return record->alive == 0; }));
        EXPECT_FALSE(log.text().contains(QStringLiteral("ignored cancellation")))
            << qPrintable(log.text());
        quorvel::testing::runTask(std::move(reader));
    }
}

TEST(FCPOpenCodeDriverUsageLimitTest, UsageLimitMessages)
{
    struct Case {
        const char *name;
        QString message;
        QString expected;
    };
    // The expected sentence is what lies between the marker and the next quote, trimmed. In bare
    // only spaces lie there, so nothing is left and the whole message comes back unchanged, as it
    // does without a marker.
    const QString quoted = QStringLiteral(R"({"error":{"text":"[usage_limit_exceeded] You have used this week's quota." }})");
    const QString bare = QStringLiteral(R"(failed: [usage_limit_exceeded]  " rest)");
    const Case cases[] = {
        {"quoted JSON text", quoted, QStringLiteral("You have used this week's quota.")},
        {"nothing usable", bare, bare},
        {"no marker", QStringLiteral("plain"), QStringLiteral("plain")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCPOpenCodeDriver::usageLimitMessage(c.message), c.expected);
    }
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

// The shipped manager before its server runs: no session, no client.
TEST(FCPOpenCodeTurnManagerTest, ASendWithoutAServerEndsAtOnceWithProcessNotRunningAndLogsNothing)
{
    quorvel::testing::CapturedLog log;
    FCPOpenCodeTurnManager::Settings settings;
    settings.backendURL = QStringLiteral("https://backend.example.test");
    settings.modelId = QStringLiteral("openai/gpt-5");
    const auto manager = FCPOpenCodeTurnManager::openCodeManager(settings);
    AgentEventStream stream = manager->sendMessage(QStringLiteral("Trim the first clip"));
    int events = 0;
    std::exception_ptr failure;
    quorvel::testing::runTask([](AgentEventStream &items, int &count, std::exception_ptr &error) -> QCoro::Task<> {
        try {
            while (co_await items.next())
                ++count;
        } catch (...) {
            error = std::current_exception();
        }
    }(stream, events, failure));
    EXPECT_EQ(events, 0);
    ASSERT_TRUE(failure);
    // Two exception_ptr values are equal only when they refer to the same exception object, so the
    // texts are compared instead.
    EXPECT_EQ(errorText(failure), errorText(std::make_exception_ptr(OpenCodeError::processNotRunning())));
    EXPECT_EQ(log.text(), "");
    // Queued log lines have to reach the file before it is read, or a line still waiting would be
    // missed. A log file that can't be opened reads as empty text.
    LoggingService::drain();
    QFile appLog(LoggingService::logFilePath());
    const QString written = appLog.open(QIODevice::ReadOnly) ? QString::fromUtf8(appLog.readAll()) : QString();
    EXPECT_FALSE(written.contains("sendMessage")) << written.toStdString();
}

} // namespace
} // namespace quorvel
