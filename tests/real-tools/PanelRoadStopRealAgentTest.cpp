// How a turn of the real Claude Code and OpenCode ends when the user stops it, or the panel gives
// up on its call, sent as the panel sends them.
#include "PanelRoadFixture.h"

#include <iostream>

namespace quorvel::testing {
namespace {

enum class Moment { whileAToolRuns, whileTheAgentStarts, whileItsServerComesUp, panelGivesUpWhileAToolRuns };

struct StopCase {
    const char *name;
    Moment moment;
};

// A Stop ends the turn and nothing else: the background agent lives on and serves the next turn,
// nothing the agent started is left working in the workspace, and the thread keeps the turn as
// interrupted.
class PanelRoadStopRealAgentTest : public PanelRoadFixture {
protected:
    void stopsCleanly(const QString &backend, const QString &modelID, const QString &shellTool, const StopCase &c)
    {
        SCOPED_TRACE(c.name);
        const QUuid thread = createThread(backend, modelID);
        const QString marker = standardizedWorkspacePath(workspacePath) + QStringLiteral("/tool-started");
        QFile::remove(marker);
        model.script({Reply::tool(shellTool, {{"command", "touch tool-started && sleep 97"}, {"description", "Wait a while"}}),
                      Reply::answered(QStringLiteral("Waited."))});
        const QUuid job = QUuid::createUuid();
        std::unique_ptr<PanelCall> call = startPrompt(thread, QStringLiteral("Wait a while"), job);
        const bool reached = runUntil([&] {
            if (c.moment == Moment::whileItsServerComesUp)
                return !processesInWorkspace().filter(QStringLiteral(" serve ")).isEmpty();
            if (c.moment != Moment::whileTheAgentStarts)
                return QFile::exists(marker);
            for (const QByteArray &event : call->events())
                if (event.contains("for the Final Cut workspace."))
                    return true;
            return false;
        });
        ASSERT_TRUE(reached);
        if (c.moment == Moment::panelGivesUpWhileAToolRuns) {
            call.reset();
        } else {
            const auto stopped = std::chrono::steady_clock::now();
            EXPECT_TRUE(stop(job).reply.success);
            answer(*call);
            // The start ends with the server that the Stop ended, not at the end of its wait for the
            // server to answer (25 s).
            const auto took = std::chrono::steady_clock::now() - stopped;
            std::cout << c.name << ": the turn ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                      << " ms after the Stop\n";
            if (c.moment == Moment::whileItsServerComesUp) {
                EXPECT_LT(took, std::chrono::seconds(12));
            }
        }
        EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
        EXPECT_TRUE(runUntil([&] { return transcript(thread).size() == 2; }));
        const QStringList stopped = transcript(thread);
        ASSERT_EQ(stopped.size(), 2);
        EXPECT_TRUE(stopped.last().endsWith(QStringLiteral(" [interrupted]"))) << stopped.last().toStdString();

        model.script({Reply::answered(QStringLiteral("Still here."))});
        const Sent next = prompt(thread, QStringLiteral("Are you there?"));
        EXPECT_TRUE(next.reply.success) << next.reply.errorText.value_or(QString()).toStdString();
        EXPECT_EQ(transcript(thread).last(), QStringLiteral("assistant: Still here."));
        EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
    }
};

TEST_F(PanelRoadStopRealAgentTest, OpenCode)
{
    const StopCase cases[] = {
        {"a Stop while a tool runs", Moment::whileAToolRuns},
        {"a Stop while its server starts", Moment::whileTheAgentStarts},
        {"a Stop while its server comes up", Moment::whileItsServerComesUp},
        {"the panel gives up while a tool runs", Moment::panelGivesUpWhileAToolRuns},
    };
    for (const StopCase &c : cases)
        stopsCleanly(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick"), QStringLiteral("bash"), c);
}

TEST_F(PanelRoadStopRealAgentTest, ClaudeCode)
{
    const StopCase cases[] = {
        {"a Stop while a tool runs", Moment::whileAToolRuns},
        {"a Stop while it starts", Moment::whileTheAgentStarts},
    };
    for (const StopCase &c : cases)
        stopsCleanly(QStringLiteral("claudecodePTY"), QStringLiteral("anthropic/claude-sonnet-4-6"), QStringLiteral("Bash"), c);
}

} // namespace
} // namespace quorvel::testing
