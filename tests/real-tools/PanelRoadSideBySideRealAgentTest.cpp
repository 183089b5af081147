// Turns of the real OpenCode on several threads of one project at once, sent as the panel sends
// them: each thread's turn starts a server of its own on the workspace's one data folder.
#include "PanelRoadFixture.h"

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

} // namespace
} // namespace quorvel::testing
