// Turns of the real OpenCode on several threads of one project at once, sent as the panel sends
// them: each thread's turn starts a server of its own on the workspace's one data folder, one
// start at a time.
#include "PanelRoadFixture.h"

#include "final-cut-agent/turns/FCPSessionBridge.h"

#include <iostream>

namespace quorvel::testing {
namespace {

using PanelRoadSideBySideRealAgentTest = PanelRoadFixture;

// Five threads sent at the same moment, round after round: every turn answers.
TEST_F(PanelRoadSideBySideRealAgentTest, OpenCodeThreadsOfOneProjectSentTogetherAllAnswer)
{
    constexpr int threadCount = 5;
    constexpr int rounds = 8;
    QList<QUuid> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.append(createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick")));
    model.script({Reply::answered(QStringLiteral("Answered."))});
    int answered = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::unique_ptr<PanelCall>> calls;
        for (const QUuid &thread : threads)
            calls.push_back(startPrompt(thread, QStringLiteral("Round %1").arg(round + 1), QUuid::createUuid()));
        for (int i = 0; i < threadCount; ++i) {
            SCOPED_TRACE(QStringLiteral("round %1, thread %2").arg(round + 1).arg(i + 1).toStdString());
            const Sent sent = answer(*calls[i]);
            EXPECT_TRUE(sent.reply.success) << sent.reply.errorText.value_or(QString()).toStdString();
            const QStringList lines = transcript(threads[i]);
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_EQ(lines.last(), QStringLiteral("assistant: Answered."));
            answered += sent.reply.success ? 1 : 0;
        }
    }
    std::cout << answered << " of " << threadCount * rounds << " turns answered\n";
    EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
}

// Eight threads sent together start their servers one at a time: a Stop on the last of them,
// while it waits for the starts ahead, ends it at once, before its own start's turn comes, so
// it starts no server and makes no session.
TEST_F(PanelRoadSideBySideRealAgentTest, AStopEndsAnOpenCodeTurnWaitingForTheStartsAheadOfIt)
{
    constexpr int threadCount = 8;
    QList<QUuid> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.append(createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick")));
    model.script({Reply::answered(QStringLiteral("Answered."))});
    std::vector<std::unique_ptr<PanelCall>> calls;
    for (int i = 0; i < threadCount - 1; ++i)
        calls.push_back(startPrompt(threads[i], QStringLiteral("Go"), QUuid::createUuid()));
    const QUuid lastJob = QUuid::createUuid();
    std::unique_ptr<PanelCall> last = startPrompt(threads.last(), QStringLiteral("Go"), lastJob);
    ASSERT_TRUE(runUntil([&] {
        for (const QByteArray &event : last->events())
            if (event.contains("for the Final Cut workspace."))
                return true;
        return false;
    }));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(stop(lastJob).reply.success);
    answer(*last);
    const auto ended = std::chrono::steady_clock::now();
    const auto answeredAhead = std::count_if(calls.begin(), calls.end(),
                                             [](const std::unique_ptr<PanelCall> &call) { return !call->finishedJobs().isEmpty(); });
    std::cout << "the waiting turn ended " << std::chrono::duration_cast<std::chrono::milliseconds>(ended - stopped).count()
              << " ms after the Stop, with " << answeredAhead << " of the " << threadCount - 1 << " turns ahead answered\n";
    // A start that went on after the Stop would have made the thread a session to resume.
    EXPECT_FALSE(QFileInfo::exists(FCPSessionBridge::sessionBridgeStatePath(standardizedWorkspacePath(workspacePath), threads.last())));
    EXPECT_TRUE(runUntil([&] { return transcript(threads.last()).size() == 2; }));
    EXPECT_TRUE(transcript(threads.last()).last().endsWith(QStringLiteral(" [interrupted]")));
    for (int i = 0; i < threadCount - 1; ++i) {
        SCOPED_TRACE(QStringLiteral("thread %1").arg(i + 1).toStdString());
        const Sent sent = answer(*calls[i]);
        EXPECT_TRUE(sent.reply.success) << sent.reply.errorText.value_or(QString()).toStdString();
    }
    EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
}

} // namespace
} // namespace quorvel::testing
