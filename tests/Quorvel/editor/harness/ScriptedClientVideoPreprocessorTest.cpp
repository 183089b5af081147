/*
 * Checks the canned answer of the scripted preprocessor and its record of received paths, first
 * with a single awaited call and then with calls from several threads at once.
 */
#include "Quorvel/editor/harness/doubles/ScriptedClientVideoPreprocessor.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <thread>

using namespace quorvel;

TEST(ScriptedClientVideoPreprocessorTest, AnswersTheCannedResultWithAChunkCountOfAtLeastOne)
{
    struct Row {
        const char *name;
        int keyframes;
        int expectedCount;
    };
    // The chunk count follows the number of keyframes but never drops below one: 0 frames give 1,
    // 3 frames give 3.
    for (const Row &row : std::vector<Row>{{"no keyframes", 0, 1}, {"three keyframes", 3, 3}}) {
        SCOPED_TRACE(row.name);
        QList<ClientKeyframe> keyframes;
        for (int index = 0; index < row.keyframes; ++index)
            keyframes.append({index * 1.5, {}, QByteArray("jpeg") + QByteArray::number(index), 64, 36});
        ScriptedClientVideoPreprocessor preprocessor("canned summary", keyframes);
        const auto result = QCoro::waitFor(preprocessor.preprocessVideo("/proxies/a.mp4", "/scratch"));
        EXPECT_EQ(result.summary, "canned summary");
        EXPECT_EQ(result.keyframes.size(), row.keyframes);
        EXPECT_EQ(result.chunkCount, row.expectedCount);
        EXPECT_EQ(result.model, "scripted-model");
        EXPECT_EQ(preprocessor.receivedProxyPaths(), QStringList{"/proxies/a.mp4"});
    }
}

TEST(ScriptedClientVideoPreprocessorTest, CallsFromSeveralThreadsAreAllRecorded)
{
    ScriptedClientVideoPreprocessor preprocessor("summary", {});
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&preprocessor, caller] {
            for (int call = 0; call < 50; ++call) {
                // The task is dropped unawaited on a thread without an event loop, so the path has
                // to be recorded before the call returns.
                auto running = preprocessor.preprocessVideo(QString("/proxies/%1-%2.mp4").arg(caller).arg(call), {});
                (void)running;
            }
        });
    }
    // Joining comes before the read, so no append is still under way, and a std::thread destroyed
    // while joinable would terminate the process. 8 callers times 50 calls make the 400 paths.
    for (auto &caller : callers)
        caller.join();
    const QStringList paths = preprocessor.receivedProxyPaths();
    EXPECT_EQ(paths.size(), 400);
    EXPECT_TRUE(paths.contains("/proxies/7-49.mp4"));
}
