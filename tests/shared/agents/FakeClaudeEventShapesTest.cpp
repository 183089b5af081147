// The fake `claude` speaks the real tool's stream-json: its init, status, assistant and result
// events carry the same keys as a transcript recorded from Claude Code 2.1.328 when it is not
// signed in (tests/fixtures/claude-code/signed-out.stream.jsonl).
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QProcess>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Reads one JSON value per line. The piece after a final newline is blank and is skipped, while a
// line that isn't valid JSON throws out of parse and fails the test.
std::vector<nlohmann::json> eventsOf(const QByteArray &text)
{
    std::vector<nlohmann::json> events;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.trimmed().isEmpty())
            events.push_back(nlohmann::json::parse(line.toStdString()));
    }
    return events;
}

// Takes the top-level keys only, so nested objects need a call of their own. The set is sorted,
// which makes two events compare equal whatever order their keys were written in.
std::set<std::string> keysOf(const nlohmann::json &object)
{
    std::set<std::string> keys;
    for (const auto &item : object.items())
        keys.insert(item.key());
    return keys;
}

TEST(FakeClaudeEventShapesTest, TheFakesEventsCarryTheKeysOfTheRealOnes)
{
    QFile recorded(testing::sourceDir() + QStringLiteral("/tests/fixtures/claude-code/signed-out.stream.jsonl"));
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const std::vector<nlohmann::json> real = eventsOf(recorded.readAll());

    testing::ScratchDir scratch;
    QFile script(scratch.filePath(QStringLiteral("script")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("signedout S1\n");
    // Closing flushes the script to disk before the child process starts and reads it.
    script.close();
    QProcess fake;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_CLAUDE_SCRIPT"), script.fileName());
    // The environment is a copy of the test run's own, so a record directory set there would
    // otherwise reach the fake.
    environment.remove(QStringLiteral("FAKE_CLAUDE_RECORD_DIR"));
    fake.setProcessEnvironment(environment);
    fake.setWorkingDirectory(scratch.path());
    fake.start(testing::fakePath(QStringLiteral("claude")), {QStringLiteral("--print")});
    ASSERT_TRUE(fake.waitForFinished(60000));
    EXPECT_EQ(fake.exitCode(), 1);
    const std::vector<nlohmann::json> played = eventsOf(fake.readAllStandardOutput());

    // A fatal check, because the loop below uses the recording's indices on both lists.
    ASSERT_EQ(played.size(), real.size());
    for (size_t i = 0; i < real.size(); ++i) {
        SCOPED_TRACE(real[i].value("type", "") + "/" + real[i].value("subtype", ""));
        EXPECT_EQ(keysOf(played[i]), keysOf(real[i]));
        EXPECT_EQ(played[i].value("type", ""), real[i].value("type", ""));
        EXPECT_EQ(played[i].value("subtype", ""), real[i].value("subtype", ""));
        if (real[i].contains("message")) {
            EXPECT_EQ(keysOf(played[i]["message"]), keysOf(real[i]["message"]));
        }
    }
    // Values differ between runs, so the loop compares keys, type and subtype. The closing event's
    // text and error flag must match exactly.
    EXPECT_EQ(played.back()["result"], real.back()["result"]);
    EXPECT_EQ(played.back()["is_error"], real.back()["is_error"]);
}

} // namespace
} // namespace quorvel
