#include "final-cut-agent/turns/FCPClaudeCodeDriver.h"

#include "CapturedLog.h"
#include "ClaudeCodeTurnFixture.h"
#include "final-cut-agent/turns/FCPSessionBridge.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "shared/agents/ClaudeCodeSessionStore.h"
#include "shared/config/ErrorText.h"

#include <QRegularExpression>

namespace quorvel {
namespace {

namespace Items = FCPOpenCodeStreamItems;
using quorvel::testing::drain;

class FCPClaudeCodeDriverTest : public quorvel::testing::ClaudeCodeTurnFixture {
protected:
    FCPOpenCodeTurnInput makeInput(const QString &prompt = QStringLiteral("-trim the intro"))
    {
        FCPOpenCodeTurnInput input;
        input.jobID = QUuid::createUuid();
        input.threadID = QUuid::fromString(QStringLiteral("{A1B2C3D4-0000-4000-8000-00000000ABCD}"));
        input.workspacePath = workspace;
        input.prompt = QStringLiteral("  ") + prompt + QStringLiteral("\n");
        input.agentBinding.backendIdentifier = QStringLiteral("claudecodePTY");
        input.agentBinding.backendDisplayName = QStringLiteral("Claude Code");
        input.agentBinding.modelId = QStringLiteral(" anthropic/claude-opus-4-7 ");
        input.agentBinding.reasoningEffort = QStringLiteral("Deep");
        input.finalCutEnvironment = {{QStringLiteral("QUORVEL_FCP_LIBRARY"), QStringLiteral("/L.fcpbundle")},
                                     {QStringLiteral("QUORVEL_FCP_THREAD_ID"), QStringLiteral("stale")},
                                     {QStringLiteral("QUORVEL_FCP_EMPTY"), QString()}};
        return input;
    }

    std::shared_ptr<FCPClaudeCodeDriver> makeDriver()
    {
        FCPClaudeCodeDriver::Configuration configuration;
        configuration.backendURL = QUrl(QStringLiteral("https://backend.example.test"));
        configuration.prepareWorkspace = [this](const QString &path) { prepared.append(path); };
        configuration.locateClaude = [] { return std::optional<QString>(quorvel::testing::fakePath(QStringLiteral("claude"))); };
        return FCPClaudeCodeDriver::create(std::move(configuration));
    }

    quorvel::testing::Drained<FCPOpenCodeStreamItem> run(const std::shared_ptr<FCPClaudeCodeDriver> &driver,
                                                         FCPOpenCodeTurnInput input)
    {
        return drain(driver->startTurn(std::move(input)));
    }

    static QStringList describe(const QList<FCPOpenCodeStreamItem> &items)
    {
        QStringList lines;
        for (const auto &item : items)
            std::visit(
                [&](const auto &value) {
                    using T = std::decay_t<decltype(value)>;
                    if constexpr (std::is_same_v<T, Items::Status>)
                        lines.append(QStringLiteral("status: ") + value.text);
                    else if constexpr (std::is_same_v<T, Items::Thinking>)
                        lines.append(QStringLiteral("thinking: ") + value.text);
                    else if constexpr (std::is_same_v<T, Items::Error>)
                        lines.append(QStringLiteral("error: ") + value.text);
                    else
                        lines.append(QStringLiteral("finished: ") + value.output.assistantText + QStringLiteral(" @")
                                     + value.output.openCodeSessionId);
                },
                item);
        return lines;
    }

    QStringList prepared;
};

TEST_F(FCPClaudeCodeDriverTest, ATurnRunsClaudeWithItsArgumentsAndEnvironmentAndRemembersTheSession)
{
    script(quorvel::testing::claudeTurnScript);
    const auto driver = makeDriver();
    const auto result = run(driver, makeInput());
    ASSERT_FALSE(result.error) << qPrintable(errorText(result.error));

    const QStringList lines = describe(result.elements);
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 3), (QStringList{QStringLiteral("status: Preparing Claude Code workspace tools."),
                                            QStringLiteral("status: Starting Claude Code for the Final Cut workspace."),
                                            QStringLiteral("status: Running Claude Code turn.")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("status: Using Bash…"))) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("status: a.mov")));
    EXPECT_EQ(lines.last(), QStringLiteral("finished: Cut ready. @S1"));
    EXPECT_EQ(prepared, QStringList{workspace});

    EXPECT_EQ(recorded(QStringLiteral("argv"), 1),
              (QStringList{"--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                           "--dangerously-skip-permissions", "--permission-mode", "bypassPermissions",
                           "--disallowedTools", "AskUserQuestion", "--model", "claude-opus-4-7", "--effort", "high",
                           "--", "-trim the intro"}));
    const QString secret = recordedVariable(QStringLiteral("QUORVEL_LOCAL_SECRET"), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(secret).hasMatch()) << qPrintable(secret);
    EXPECT_EQ(secret, driver->localAPISecret());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://localhost:\\d+$"))
                    .match(recordedVariable(QStringLiteral("QUORVEL_LOCAL_API"), 1))
                    .hasMatch());
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_FCP_THREAD_ID"), 1), QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd"));
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_FCP_LIBRARY"), 1), QStringLiteral("/L.fcpbundle"));
    EXPECT_TRUE(recorded(QStringLiteral("env"), 1).contains(QStringLiteral("QUORVEL_FCP_EMPTY=")));
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_BACKEND_URL"), 1), QStringLiteral("https://backend.example.test"));
    EXPECT_TRUE(recordedVariable(QStringLiteral("QUORVEL_DRAFT_SESSION_ID"), 1).startsWith(QStringLiteral("fcp-claude-")));
    EXPECT_EQ(recordedVariable(QStringLiteral("QUORVEL_PROJECT_DIR"), 1), workspace);

    const FCPSessionBridge::Loaded loaded = FCPClaudeCodeDriver::loadSessionBridge(workspace, makeInput());
    EXPECT_EQ(loaded.sessionId, QStringLiteral("S1"));
}

TEST_F(FCPClaudeCodeDriverTest, TheSecondTurnResumesTheSessionOfTheFirst)
{
    script(quorvel::testing::claudeTurnScript);
    ASSERT_FALSE(run(makeDriver(), makeInput()).error);
    // Claude Code keeps the session's transcript where a resume finds it.
    const QString projects = ClaudeCodeSessionStore::projectsDirectory(workspace);
    QDir().mkpath(projects);
    QFile transcript(projects + QStringLiteral("/S1.jsonl"));
    ASSERT_TRUE(transcript.open(QIODevice::WriteOnly));
    transcript.close();

    const auto second = run(makeDriver(), makeInput(QStringLiteral("and the outro")));
    ASSERT_FALSE(second.error);
    EXPECT_TRUE(describe(second.elements).contains(QStringLiteral("status: Resuming Final Cut Claude Code context.")));
    const QStringList argv = recorded(QStringLiteral("argv"), 2);
    const auto resume = argv.indexOf(QStringLiteral("--resume"));
    ASSERT_GE(resume, 0) << qPrintable(argv.join(' '));
    EXPECT_EQ(argv.value(resume + 1), QStringLiteral("S1"));
    EXPECT_EQ(argv.mid(argv.size() - 2), (QStringList{"--", "and the outro"}));
}

TEST_F(FCPClaudeCodeDriverTest, RefusalsBeforeTheChildStarts)
{
    struct Case {
        const char *name;
        QString modelId;
        QString prompt;
        QString message;
    };
    const Case cases[] = {
        {"unsupported model", QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("go"),
         QStringLiteral("Claude Code cannot run the Final Cut thread model 'openrouter/quorvel-pomrick'.")},
        {"empty prompt", QStringLiteral("anthropic/claude-opus-4-7"), QStringLiteral(" \n "),
         QStringLiteral("The agent prompt was empty.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FCPOpenCodeTurnInput input = makeInput(c.prompt);
        input.agentBinding.modelId = c.modelId;
        const auto result = run(makeDriver(), input);
        EXPECT_TRUE(result.elements.isEmpty());
        ASSERT_TRUE(result.error);
        EXPECT_EQ(errorText(result.error), c.message);
    }
    EXPECT_FALSE(ran(1));
    EXPECT_TRUE(prepared.isEmpty());
}

TEST_F(FCPClaudeCodeDriverTest, AFailedRunEndsTheStreamWithTheExitStatusAndItsTail)
{
    const QString init = QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S9\"}\n");
    const QString toolStep = QStringLiteral(
        "out {\"type\":\"assistant\",\"message\":{\"id\":\"M1\",\"content\":[{\"type\":\"tool_use\",\"id\":\"T1\",\"name\":\"Bash\","
        "\"input\":{\"command\":\"ls\"}}]}}\n"
        "out {\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"tool_use_id\":\"T1\",\"content\":\"a.mov\"}]}}\n");
    const struct {
        const char *name;
        QString script;
        QString error;
    } cases[] = {
        {"before any tool", init + QStringLiteral("err boom happened\nexit 3\n"), QStringLiteral("claude exited with status 3. boom happened")},
        {"after a finished tool step", init + toolStep + QStringLiteral("err boom on stderr\nexit 1\n"),
         QStringLiteral("claude exited with status 1. boom on stderr")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        script(c.script);
        const auto result = run(makeDriver(), makeInput());
        ASSERT_TRUE(result.error);
        EXPECT_EQ(errorText(result.error), c.error);
        for (const QString &line : describe(result.elements))
            EXPECT_FALSE(line.startsWith(QStringLiteral("finished")));
    }
}

TEST_F(FCPClaudeCodeDriverTest, ATurnWhoseOnlyWordIsAnErrorFailsWithIt)
{
    script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S7\"}\n"
                          "out {\"type\":\"result\",\"is_error\":true,\"result\":\"Overloaded\",\"usage\":{}}\n"));
    const auto result = run(makeDriver(), makeInput());
    ASSERT_TRUE(result.error);
    EXPECT_EQ(errorText(result.error), QStringLiteral("Overloaded"));
    const QStringList lines = describe(result.elements);
    EXPECT_TRUE(lines.contains(QStringLiteral("error: Overloaded"))) << lines.join(QLatin1Char('\n')).toStdString();
    for (const QString &line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("finished"))) << line.toStdString();
}

TEST_F(FCPClaudeCodeDriverTest, ACancelStopsTheRunningChild)
{
    script(QStringLiteral("out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"S2\"}\nsleep 30\n"));
    const auto driver = makeDriver();
    FCPTurnItemStream stream = driver->startTurn(makeInput());
    ASSERT_TRUE(quorvel::testing::eventually([&] { return ran(1); }, std::chrono::seconds(20)));
    const auto started = std::chrono::steady_clock::now();
    driver->cancel();
    const auto result = drain(stream, std::chrono::seconds(20));
    EXPECT_FALSE(result.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    for (const QString &line : describe(result.elements))
        EXPECT_FALSE(line.startsWith(QStringLiteral("finished: Cut")));
}

TEST_F(FCPClaudeCodeDriverTest, ADriverDestroyedMidTurnEndsTheTurnAndStopsClaude)
{
    quorvel::testing::CapturedLog log;
    // Claude Code starts, says nothing and waits: whatever the reader gets after the driver has
    // gone would be the driver's own doing.
    const QString pidFile = scratch.filePath(QStringLiteral("claude.pid"));
    script(quorvel::testing::silentClaudeScript(pidFile));
    auto driver = makeDriver();
    FCPTurnItemStream stream = driver->startTurn(makeInput());
    const Deadline deadline = Deadline::after(std::chrono::seconds(20), Clock::system());
    const FCPOpenCodeStreamItem running = Items::Status{QStringLiteral("Running Claude Code turn.")};
    QList<FCPOpenCodeStreamItem> before;
    while (!before.contains(running)) {
        std::optional<FCPOpenCodeStreamItem> item = stream.nextBlocking(deadline);
        ASSERT_TRUE(item) << qPrintable(describe(before).join('\n'));
        before.append(std::move(*item));
    }
    const pid_t pid = quorvel::testing::awaitPidFile(pidFile);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(quorvel::testing::processHasEnded(pid));

    const std::weak_ptr<FCPClaudeCodeDriver> watched = driver;
    driver.reset();
    EXPECT_TRUE(watched.expired());
    // The reader learns at once that the turn ended without an answer; nothing more comes.
    const auto after = drain(stream, std::chrono::seconds(1));
    EXPECT_FALSE(after.timedOut);
    EXPECT_TRUE(after.error);
    EXPECT_TRUE(after.elements.isEmpty()) << qPrintable(describe(after.elements).join('\n'));
    // Claude Code is told to stop, well before its script would end.
    EXPECT_TRUE(quorvel::testing::eventually([&] { return quorvel::testing::processHasEnded(pid); }, std::chrono::seconds(15)));
    EXPECT_FALSE(log.text().contains(QStringLiteral("ignored cancellation"))) << qPrintable(log.text());
}

} // namespace
} // namespace quorvel
