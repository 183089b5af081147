/*
 * Tests the two halves of reading a session's JSONL file: a translator that turns single lines
 * into agent events, and a tailer that follows a growing file and hands over its lines. The
 * translator is driven directly and its events are compared with a full expected list. The tailer
 * reports through callbacks, so its tests collect lines and the stop reason in a probe and wait on
 * that with time limits. They cover a file that grows and is deleted, one that never appears, and
 * an explicit stop.
 */
#include "shared/agents/SessionJSONLEventTranslator.h"
#include "shared/agents/SessionJSONLTailer.h"

#include "platform/foundation/OneShot.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <mutex>

using namespace quorvel;
using namespace std::chrono_literals;

// The lines share state, so their order matters. The second assistant line repeats id M and starts
// no new message, and the tool name remembered for T gives "Using Bash" in place of the real
// output. Z was never started and falls back to "Using tool". The blank title and the empty text
// yield nothing. The turn_duration line closes the message with the 3 and 4 tokens seen earlier,
// after which the same id M starts a message again.
TEST(SessionJSONLEventTranslator, TranslatesOneTurn)
{
    QList<AgentEvent> events;
    SessionJSONLEventTranslator translator([&](const AgentEvent &e) { events.append(e); });
    EXPECT_FALSE(translator.ingest(R"({"type":"user","message":{"content":"typed"}})"));
    EXPECT_TRUE(translator.ingest(R"({"type":"assistant","message":{"id":"M","usage":{"input_tokens":3,"output_tokens":4},"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":""}]}})"));
    translator.ingest(R"({"type":"assistant","message":{"id":"M","content":[{"type":"tool_use","id":"T","name":"Bash","input":{"a":1}}]}})");
    translator.ingest(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"T","content":"secret"},{"type":"tool_result","tool_use_id":"Z"}]}})");
    translator.ingest(R"({"type":"ai-title","aiTitle":"  ","sessionId":"S"})");
    translator.ingest(R"({"type":"ai-title","aiTitle":"Intro cut","sessionId":"S"})");
    translator.ingest(R"({"type":"system","subtype":"turn_duration"})");
    translator.ingest(R"({"type":"assistant","message":{"id":"M"}})");
    const QList<AgentEvent> expected = {
        AgentEvents::MessageStart{"M"},
        AgentEvents::Thinking{"hm"},
        AgentEvents::ToolStart{"T", "Bash", nlohmann::json{{"a", 1}}},
        AgentEvents::ToolOutput{"T", "Using Bash"},
        AgentEvents::ToolStop{"T"},
        AgentEvents::ToolOutput{"Z", "Using tool"},
        AgentEvents::ToolStop{"Z"},
        AgentEvents::SessionTitleUpdated{"S", "Intro cut"},
        AgentEvents::MessageStop{3, 4},
        AgentEvents::MessageStart{"M"},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(events[i], expected[i]) << describeAgentEvent(events[i]).toStdString();
}

namespace {

// Collects what a tailer reports. The callbacks capture this object, so a probe must be declared
// before its tailer and outlive it. The lock guards the lines between the callback and the waiting
// test.
struct TailerProbe {
    std::mutex lock;
    QStringList lines;
    OneShot<SessionJSONLTailer::StopReason> stopped;
    SessionJSONLTailer::LineCallback onLine()
    {
        return [this](const QString &line) {
            std::lock_guard guard(lock);
            lines.append(line);
        };
    }
    SessionJSONLTailer::StopCallback onStop()
    {
        return [this](SessionJSONLTailer::StopReason reason, int) { stopped.resume(reason); };
    }
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return lines;
    }
    // Polls up to 500 times with 10 ms between tries, so it gives up after about five seconds and
    // returns whether the count was reached.
    bool waitForLines(qsizetype count)
    {
        for (int i = 0; i < 500 && snapshot().size() < count; ++i)
            std::this_thread::sleep_for(10ms);
        return snapshot().size() >= count;
    }
};

// Creates the file if needed and closes it on return, so each call reaches the file as a separate
// write. A failed open ends only this helper, not the calling test.
void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

} // namespace

TEST(SessionJSONLTailer, FollowsLinesAndDeliversThePartialLineWhenTheFileIsDeleted)
{
    quorvel::testing::ScratchDir scratch;
    const QString path = scratch.filePath("S.jsonl");
    append(path, "old\n");
    TailerProbe probe;
    SessionJSONLTailer tailer(path, {}, probe.onLine(), probe.onStop());
    // Starting with true also delivers what the file already holds, here "old".
    tailer.start(true);
    ASSERT_TRUE(probe.waitForLines(1));
    append(path, "first half ");
    // Completes the line begun by the previous write. The carriage return is stripped, the blank
    // lines are dropped, and so is the line with the byte 0xFF, which is not valid UTF-8.
    append(path, "and rest\r\n\n\r\nbad\xFF\n");
    ASSERT_TRUE(probe.waitForLines(2));
    append(path, "pending");
    // Gives the tailer time to read the unfinished line, since its text can't be read by path once
    // the file is removed.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(QFile::remove(path));
    auto reason = probe.stopped.waitBlocking(Deadline::after(5s));
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, SessionJSONLTailer::StopReason::fileDisappeared);
    EXPECT_EQ(probe.snapshot(), (QStringList{"old", "first half and rest", "pending"}));
}

TEST(SessionJSONLTailer, EndsWhenTheFileNeverAppearsAndStopsOnce)
{
    quorvel::testing::ScratchDir scratch;
    TailerProbe probe;
    // The first setting limits the wait for the file: 0.2 seconds here, and 0.6 in the next
    // tailer, which matches the 600 ms checked there.
    SessionJSONLTailer tailer(scratch.filePath("absent.jsonl"), {0.2, 0.05, 1048576}, probe.onLine(), probe.onStop());
    tailer.start(false);
    auto reason = probe.stopped.waitBlocking(Deadline::after(5s));
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, SessionJSONLTailer::StopReason::fileNeverAppeared);

    // A stop asked for while the attach still waits for the file takes effect once the wait is
    // over: the file that never came is what the owner hears.
    TailerProbe waiting;
    SessionJSONLTailer waitingTailer(scratch.filePath("late.jsonl"), {0.6, 0.05, 1048576}, waiting.onLine(),
                                     waiting.onStop());
    const auto asked = std::chrono::steady_clock::now();
    waitingTailer.start(true);
    waitingTailer.stop();
    auto waitedReason = waiting.stopped.waitBlocking(Deadline::after(5s));
    ASSERT_TRUE(waitedReason.has_value());
    EXPECT_EQ(*waitedReason, SessionJSONLTailer::StopReason::fileNeverAppeared);
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 600ms);

    const QString path = scratch.filePath("present.jsonl");
    append(path, "before\n");
    TailerProbe second;
    int stops = 0;
    SessionJSONLTailer explicitTailer(path, {}, second.onLine(), [&](SessionJSONLTailer::StopReason reason, int) {
        ++stops;
        second.stopped.resume(reason);
    });
    // Starting with false skips existing content, so "before" must not show up in the probe.
    explicitTailer.start(false);
    explicitTailer.stop();
    explicitTailer.stop();
    auto explicitReason = second.stopped.waitBlocking(Deadline::after(5s));
    ASSERT_TRUE(explicitReason.has_value());
    EXPECT_EQ(*explicitReason, SessionJSONLTailer::StopReason::explicitStop);
    // Leaves time for a second stop callback to arrive, so that the count of one means something.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(second.snapshot().isEmpty());
}
