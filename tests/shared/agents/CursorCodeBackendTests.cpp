/*
 * Runs the Cursor backend end to end, minting keys over HTTP and starting a tool process for its
 * turns. A test builds an agent with backend(), calls start() and then sends messages, whose
 * streams it drains with collect and runTask. Environment variables hand the tool a step file and
 * a record folder, where it leaves its arguments as argv.1, argv.2 and so on. They belong to the
 * whole process, so TearDown clears them.
 */
#include "shared/agents/CursorCodeBackend.h"

#include "shared/config/StandardDefaults.h"
#include "tests/fakes/FakeHostedServices.h"
#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/testkit/LoggedText.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvel;
using quorvel::testing::attempt;
using quorvel::testing::collect;
using quorvel::testing::RunOutcome;

namespace {

const char *mintedBody = R"({"api_key":"qvpk_minted","expires_at":"2099-01-01T00:00:00.250Z"})";

// Wraps a fixed answer as a provider, where nullopt stands for no token. The coroutine reads value
// through the lambda object, so the provider must outlive a task it returned.
CursorCodeBackend::AccessTokenProvider token(std::optional<QString> value)
{
    return [value]() -> QCoro::Task<std::optional<QString>> { co_return value; };
}

// Reads back the arguments that one run of the tool received. They are separated by NUL, which an
// argument cannot contain, unlike a space or a line feed. A file that cannot be opened gives an
// empty list.
QStringList recordedArguments(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments << QString::fromUtf8(argument);
    // A NUL follows the last argument too, so two arguments split into three pieces, the third
    // empty. Dropping it keeps positions counted from the end right.
    arguments.removeLast();
    return arguments;
}

// The backend's key route is the loopback fake of the hosted services; the tool is the fake
// cursor-agent, started for real.
class CursorCodeBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services.script("/api/llm-proxy/key", 200, mintedBody);
        m_project = QDir(m_scratch.path()).filePath(QStringLiteral("project"));
        m_record = QDir(m_scratch.path()).filePath(QStringLiteral("record"));
        QDir().mkpath(m_project);
        qputenv("FAKE_CURSOR_RECORD_DIR", QFile::encodeName(m_record));
    }
    void TearDown() override
    {
        qunsetenv("FAKE_CURSOR_RECORD_DIR");
        qunsetenv("FAKE_CURSOR_SCRIPT");
    }

    QString backendURL() const { return m_services.baseURL().toString(QUrl::StripTrailingSlash); }

    // The managed install at `managed` (the fake tool unless given).
    std::unique_ptr<CursorCodeBackend> backend(std::optional<QString> key = std::nullopt, QString managed = {})
    {
        auto result = std::make_unique<CursorCodeBackend>(backendURL(), QStringLiteral("http://127.0.0.1:9/cursor"), key,
                                                          QStringLiteral("cursor/composer-2.5"), std::nullopt);
        CursorCodeBackend::Provisioning provisioning;
        provisioning.awaitOnboardingComplete = []() -> QCoro::Task<> { co_return; };
        // The repair throws on purpose, so a start from this fixture takes the failed-repair path.
        // The co_return after the throw is not reached but makes the lambda a coroutine: the error
        // then sits in the task and surfaces when it is awaited, not when the lambda is called.
        provisioning.repairCursorAgentInstallationIfNeeded = []() -> QCoro::Task<> {
            throw OpenCodeError::configurationError(QStringLiteral("download refused"));
            co_return;
        };
        if (managed.isEmpty())
            managed = quorvel::testing::fakePath(QStringLiteral("cursor-agent"));
        provisioning.managedExecutable = [managed] { return managed; };
        result->setProvisioning(provisioning);
        // The blanks around the token are there to be trimmed: the key request must carry "Bearer
        // user-token".
        result->setAccessTokenProvider(token(QStringLiteral(" user-token ")));
        return result;
    }

    // Gives the next runs of the tool their steps, one per line; a later call replaces the earlier
    // file. A failed assertion ends just this helper, not the calling test. The data is flushed
    // when file goes out of scope, so the tool must be started after the return.
    void script(const QByteArray &steps)
    {
        const QString path = QDir(m_scratch.path()).filePath(QStringLiteral("script"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(steps);
        qputenv("FAKE_CURSOR_SCRIPT", QFile::encodeName(path));
    }

    quorvel::testing::FakeHostedServices m_services;
    quorvel::testing::ScratchDir m_scratch;
    QString m_project;
    QString m_record;
};

} // namespace

TEST_F(CursorCodeBackendTest, keysAreKeptWhileFreshAndMintedOtherwise)
{
    // A prefixed key is kept while its expiry is far enough off: 2 days passes, 23 hours does not.
    // With no expiry, or with another prefix, the provider decides: if there is one a new key is
    // minted, and if not the present key stays.
    struct Case {
        const char *name;
        std::optional<QString> key;
        std::optional<QDateTime> expiry;
        bool provider;
        bool mints;
    } cases[] = {
        {"prefixed, two days left", QStringLiteral("qvpk_old"), QDateTime::currentDateTimeUtc().addDays(2), true, false},
        {"prefixed, 23 hours left", QStringLiteral("qvpk_old"), QDateTime::currentDateTimeUtc().addSecs(23 * 3600), true, true},
        {"prefixed, no expiry, provider", QStringLiteral("qvpk_old"), std::nullopt, true, true},
        {"prefixed, no expiry, no provider", QStringLiteral("qvpk_old"), std::nullopt, false, false},
        {"foreign key, no provider", QStringLiteral("sk-other"), std::nullopt, false, false},
        {"foreign key, provider", QStringLiteral("sk-other"), std::nullopt, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto agent = backend();
        agent->setApiKey(c.key, c.expiry);
        if (!c.provider)
            agent->setAccessTokenProvider({});
        // The fake keeps its requests across the cases, so a case is judged by the difference, not
        // by the total.
        const size_t before = m_services.requestsTo("/api/llm-proxy/key").size();
        ASSERT_EQ(attempt(agent->ensureLLMProxyAPIKey()), std::nullopt);
        EXPECT_EQ(m_services.requestsTo("/api/llm-proxy/key").size() - before, c.mints ? 1u : 0u);
        EXPECT_EQ(agent->apiKey(), c.mints ? QStringLiteral("qvpk_minted") : *c.key);
    }
    const auto request = m_services.requestsTo("/api/llm-proxy/key").back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.authorization, "Bearer user-token");
}

TEST_F(CursorCodeBackendTest, mintingFailuresLeaveTheKeyAsItWas)
{
    // The first case scripts a good answer, so its failure has to come from the blank token. The
    // others fail in turn on the status, the key prefix, the expiry's missing zone and the shape
    // of the body.
    struct Case {
        const char *name;
        int status;
        std::string body;
        std::optional<QString> token;
        QString message;
    } cases[] = {
        {"no usable token", 200, mintedBody, QStringLiteral("  "), "No valid user access token is available for Cursor proxy key minting."},
        {"refused", 401, "token expired", QStringLiteral("t"), "Cursor proxy key minting failed with HTTP 401: token expired"},
        {"foreign key format", 200, R"({"api_key":"sk_x","expires_at":"2099-01-01T00:00:00Z"})", QStringLiteral("t"),
         "Backend returned an unexpected Cursor proxy key format."},
        {"expiry without a zone", 200, R"({"api_key":"qvpk_x","expires_at":"2099-01-01T00:00:00"})", QStringLiteral("t"),
         "Backend returned an invalid Cursor proxy key expiration timestamp."},
        // A body that is not the response object fails with the decoder's own words.
        {"not JSON", 200, "not json at all", QStringLiteral("t"), "dataCorrupted: The given data was not valid JSON."},
        {"no expiry", 200, R"({"api_key":"qvpk_x"})", QStringLiteral("t"), "keyNotFound: No value associated with key \"expires_at\"."},
        {"a number for the key", 200, R"({"api_key":7,"expires_at":"2099-01-01T00:00:00Z"})", QStringLiteral("t"),
         "typeMismatch: Expected to decode String but found another type instead. (coding path: api_key)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_services.script("/api/llm-proxy/key", c.status, c.body);
        auto agent = backend();
        // With 60 seconds left the key is due for renewal, which forces the minting attempt.
        agent->setApiKey(QStringLiteral("qvpk_old"), QDateTime::currentDateTimeUtc().addSecs(60));
        agent->setAccessTokenProvider(token(c.token));
        const auto error = attempt(agent->ensureLLMProxyAPIKey());
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(agent->apiKey(), QStringLiteral("qvpk_old"));
    }
    // With neither a key nor a provider there is nothing to fall back on, so this is an error,
    // whereas a present key without a provider is kept.
    auto agent = backend();
    agent->setAccessTokenProvider({});
    EXPECT_EQ(attempt(agent->ensureLLMProxyAPIKey())->message(),
              QStringLiteral("No access-token provider is configured for Cursor proxy key minting."));
}

TEST_F(CursorCodeBackendTest, turnsRunTheToolAndContinueTheSessionItReports)
{
    auto agent = backend();
    // A blank session id counts as none, so start makes up a placeholder. The minted key is in
    // place by the time start returns, before a turn needs it.
    ASSERT_EQ(attempt(agent->start(m_project, QStringLiteral(" "))), std::nullopt) << "a failed repair only warns";
    const QString placeholder = *agent->currentSessionId();
    EXPECT_TRUE(placeholder.startsWith(CursorCodeBackend::placeholderPrefix));
    EXPECT_EQ(agent->apiKey(), QStringLiteral("qvpk_minted"));

    const RunOutcome first = quorvel::testing::runTask(collect(agent->sendMessage(QStringLiteral("-trim the intro"), placeholder)));
    ASSERT_FALSE(first.error.has_value()) << first.error->description().toStdString();
    QStringList texts;
    for (const AgentEvent &event : first.events) {
        if (const auto *content = std::get_if<AgentEvents::MessageContent>(&event))
            texts << content->content;
    }
    EXPECT_EQ(texts, (QStringList{"Hel", "lo"}));
    EXPECT_EQ(first.events.last(), AgentEvent(AgentEvents::MessageStop{10, 5}));
    const QString real = *agent->currentSessionId();
    EXPECT_FALSE(real.startsWith(CursorCodeBackend::placeholderPrefix));
    EXPECT_FALSE(agent->isBound(m_project)) << "not running once the turn is over";
    const QStringList firstArguments = recordedArguments(m_record + QStringLiteral("/argv.1"));
    // The placeholder is the backend's own invention, so the tool must not be asked to resume it.
    EXPECT_FALSE(firstArguments.contains(QStringLiteral("--resume")));
    EXPECT_EQ(firstArguments.mid(firstArguments.size() - 2), (QStringList{"--", "-trim the intro"}));

    // The caller still uses the placeholder. The backend must map it to the id the tool reported,
    // which shows in the second run's --resume argument and again when messages are asked for
    // below.
    ASSERT_FALSE(quorvel::testing::runTask(collect(agent->sendMessage(QStringLiteral("again"), placeholder))).error.has_value());
    const QStringList second = recordedArguments(m_record + QStringLiteral("/argv.2"));
    EXPECT_EQ(second.mid(second.indexOf(QStringLiteral("--resume")), 2), (QStringList{"--resume", real}));
    // Two turns of one question and one answer make four messages, and both turns belong to one
    // session.
    EXPECT_EQ(quorvel::testing::runTask(agent->messages(placeholder)).size(), 4);
    EXPECT_EQ(quorvel::testing::runTask(agent->listSessions()).size(), 1);
    EXPECT_EQ(quorvel::testing::runTask(agent->sessionInfo(QStringLiteral("unknown")))->title, QStringLiteral("Cursor Composer"));

    quorvel::testing::runTask(agent->deleteSession(real));
    EXPECT_EQ(agent->currentSessionId(), std::nullopt);
    EXPECT_TRUE(quorvel::testing::runTask(agent->listSessions()).isEmpty());
}

TEST_F(CursorCodeBackendTest, aFailedRunReportsItsStatusAndStandardErrorButACancelledOneEndsQuietly)
{
    auto agent = backend(QStringLiteral("qvpk_given"));
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    // The line feeds end the steps of the script. The two error lines come back in order, joined
    // by " | ", after the exit status.
    script("err first problem\nerr second problem\nexit 1\n");
    const RunOutcome failed = quorvel::testing::runTask(collect(agent->sendMessage(QStringLiteral("x"), QString())));
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->message(), QStringLiteral("cursor-agent exited with status 1. first problem | second problem"));

    script("out {\"type\":\"system\",\"session_id\":\"S\"}\nsleep 30\n");
    AgentEventStream stream = agent->sendMessage(QStringLiteral("x"), QString());
    // The timer needs a running event loop, so it fires while the stream is being drained below,
    // with the turn under way. The tool would sleep for 30 seconds, so ending within 10 shows that
    // the cancel ended the run and not the sleep.
    QTimer::singleShot(300, [&] { quorvel::testing::runTask(agent->cancel(QString())); });
    const auto started = std::chrono::steady_clock::now();
    const RunOutcome cancelled = quorvel::testing::runTask(collect(std::move(stream)));
    EXPECT_FALSE(cancelled.error.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

    const RunOutcome resumed = quorvel::testing::runTask(collect(agent->resumeMessageStream(QStringLiteral("S"))));
    EXPECT_EQ(resumed.error->kind(), OpenCodeError::Case::invalidResponse);
    EXPECT_FALSE(agent->updateModelConfig(QStringLiteral("anthropic/claude-opus-4"), std::nullopt));
    EXPECT_FALSE(agent->updateModelConfig(QStringLiteral("cursor/composer-2.5"), std::nullopt));
    EXPECT_TRUE(agent->updateModelConfig(QStringLiteral("composer-2.5"), QStringLiteral("high")));
}

// The tool's lines end at line feeds, carriage returns or both; blank lines carry nothing, on
// either stream.
TEST_F(CursorCodeBackendTest, linesEndAtEveryLineEndAndBlankOnesAreDropped)
{
    auto agent = backend(QStringLiteral("qvpk_given"));
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    // A doubled backslash leaves an escape in the script for outraw and errraw to turn into the
    // byte itself, while a single one makes a real line feed that ends the step. The output thus
    // holds two JSON lines, one closed by a carriage return and one by both characters, and then a
    // blank line.
    script("outraw {\"type\":\"system\",\"session_id\":\"S9\"}\\r{\"type\":\"system\",\"subtype\":\"init\"}\\r\\n\\n\n"
           "errraw first problem\\rsecond problem\\r\\n\\n\n"
           "err\n"
           "err third problem\n"
           "exit 1\n");
    const RunOutcome failed =
        quorvel::testing::runTask(collect(agent->sendMessage(QStringLiteral("x"), agent->currentSessionId().value_or(QString()))));
    // The first line has a session id but no subtype, so it sets the current session and yields no
    // event. The single Status from the second is enough for the failure to say "after partial
    // response".
    EXPECT_EQ(failed.events, (QList<AgentEvent>{AgentEvents::Status{QStringLiteral("system"), QStringLiteral("init")}}));
    EXPECT_EQ(agent->currentSessionId(), QStringLiteral("S9"));
    ASSERT_TRUE(failed.error.has_value());
    EXPECT_EQ(failed.error->message(),
              QStringLiteral("cursor-agent exited with status 1 after partial response. first problem | second problem | third problem"));
    // The readers log under the Cursor backend's own category, and closing the pipes says nothing.
    const QString logged = quorvel::testing::loggedText();
    EXPECT_TRUE(logged.contains(QStringLiteral("[INFO] [CursorCodeBackend] [CursorCodeBackend] stderr: third problem")))
        << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("[ClaudeCodeProcessPipes]"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("forcePipeCloseAfterExit"))) << logged.toStdString();
}

// After a failed repair, a start that finds no tool, or a tool of another version, names both
// failures: the tool's error as its description gives it, then the repair's.
TEST_F(CursorCodeBackendTest, startNamesTheRepairFailureBesideTheToolsOwn)
{
    // A null version leaves the fake on its default. The prefix shows twice because the tool's
    // error goes into a new configuration error by its description, which already starts with
    // "Configuration error: ".
    struct Case {
        const char *name;
        const char *version;
        bool toolFound;
        QString description;
    };
    const Case cases[] = {
        {"version differs", "2025.01.01-old", true,
         "Configuration error: Configuration error: cursor-agent version mismatch"},
        {"no tool", nullptr, false,
         "Configuration error: Configuration error: Cursor agent binary not found. Expected bundled cursor-agent "
         "2026.05.20-2b5dd59"},
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto agent = backend(std::nullopt, c.toolFound ? QString() : QDir(m_scratch.path()).filePath(QStringLiteral("missing/cursor-agent")));
        if (c.version)
            qputenv("FAKE_CURSOR_VERSION", c.version);
        // The managed path is missing in this case, but the search could still find a cursor-agent
        // through PATH, so that is cut off too.
        if (!c.toolFound)
            qputenv("PATH", "/nonexistent");
        const auto error = attempt(agent->start(m_project, std::nullopt));
        // Both variables are put back before the first assertion, which on failure would return
        // and leave them changed for other tests.
        qunsetenv("FAKE_CURSOR_VERSION");
        qputenv("PATH", path);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), OpenCodeError::Case::configurationError);
        EXPECT_TRUE(error->description().startsWith(c.description)) << error->description().toStdString();
        EXPECT_TRUE(error->message().endsWith(QStringLiteral(" Cursor Agent repair also failed: Configuration error: download refused")))
            << error->message().toStdString();
        EXPECT_FALSE(agent->isRunning());
    }
}

// Where "/dev/null" cannot be opened, the tool keeps this process's own standard input, and its
// turn runs.
TEST_F(CursorCodeBackendTest, withoutANullDeviceTheToolKeepsThisProcesssInput)
{
    if (!quorvel::testing::inProcessWithoutNullDevice())
        return;
    auto agent = backend(QStringLiteral("qvpk_given"));
    ASSERT_EQ(attempt(agent->start(m_project, std::nullopt)), std::nullopt);
    const RunOutcome outcome = quorvel::testing::runTask(collect(agent->sendMessage(QStringLiteral("x"), QString())));
    EXPECT_FALSE(outcome.error.has_value()) << outcome.error->description().toStdString();
    // readlink adds no terminating NUL. The array starts as zeros and one byte is held back, so
    // the text is ended even at the full 255 characters.
    char own[256] = {};
    ASSERT_GT(::readlink("/proc/self/fd/0", own, sizeof own - 1), 0);
    // The tool records where its own standard input points; equal targets mean that it inherited
    // this process's.
    QFile recorded(m_record + QStringLiteral("/stdin.1"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll().trimmed(), QByteArray(own));
}
