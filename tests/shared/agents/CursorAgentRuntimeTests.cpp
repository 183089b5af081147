/*
 * Checks the steps around a cursor-agent turn, from finding the binary to parsing its output. The
 * locator picks a binary, the version probe runs it, the proxy check compares origins and the
 * argument builder lays out the command line. Settings and the FAKE_CURSOR_* variables that steer
 * the fake tool belong to the whole process, so a test clears what it sets before the next one
 * runs.
 */
#include "shared/agents/CursorAgentRuntime.h"

#include "shared/agents/CursorStreamJSONParser.h"
#include "shared/config/StandardDefaults.h"
#include "tests/shared/agents/AgentRunTesting.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;
namespace Runtime = quorvel::CursorAgentRuntime;

namespace {

// Turns a thrown OpenCodeError into a value, so a test can check what a step said. An empty result
// means the step returned normally; an exception of another type passes through and fails the
// test.
std::optional<OpenCodeError> failureOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const OpenCodeError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST(CursorAgentRuntime, theSearchSkipsBlankAndUnusableOverridesAndNamesThePinWhenNothingIsFound)
{
    const QString fake = quorvel::testing::fakePath(QStringLiteral("cursor-agent"));
    StandardDefaults::setString(QStringLiteral("dev.cursorAgentBinaryPath"), QStringLiteral("  \n"));
    // An override of blanks and a line feed counts as unset, so the search moves on to the path
    // passed in, which it reports as the managed install.
    EXPECT_EQ(Runtime::locateCursorAgentBinary(fake).source, Runtime::BinarySource::managedInstall);
    quorvel::testing::ScratchDir scratch;
    const QString plain = scratch.path() + QStringLiteral("/cursor-agent");
    QFile file(plain);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    StandardDefaults::setString(QStringLiteral("dev.cursorAgentBinaryPath"), plain);
    EXPECT_EQ(Runtime::locateCursorAgentBinary(fake).path, fake) << "a file that is not executable is skipped";
    // The spaces around the path must be trimmed before use. The path passed in does not exist
    // this time, so the result has to come from the override.
    StandardDefaults::setString(QStringLiteral("dev.cursorAgentBinaryPath"), QStringLiteral(" ") + fake + QStringLiteral(" "));
    EXPECT_EQ(Runtime::locateCursorAgentBinary(QStringLiteral("/nonexistent")).source, Runtime::BinarySource::developerOverride);
    StandardDefaults::remove(QStringLiteral("dev.cursorAgentBinaryPath"));
    const auto missing = failureOf([] { Runtime::locateCursorAgentBinary(QStringLiteral("/nonexistent")); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->message(), QStringLiteral("Cursor agent binary not found. Expected bundled cursor-agent 2026.05.20-2b5dd59."));
}

TEST(CursorAgentRuntime, onlyThePinnedVersionPasses)
{
    const Runtime::LocatedBinary fake{quorvel::testing::fakePath(QStringLiteral("cursor-agent")), Runtime::BinarySource::userLocalBin};
    // An empty version leaves the fake on its default output, which is the pin. The reported
    // version is compared whole, so the pin followed by " (beta)" is a mismatch. For a probe that
    // exits with 1, the message carries the tool's error text, line feed included.
    struct Case {
        const char *name;
        QByteArray version;
        QByteArray status;
        QString failure;
    } cases[] = {
        {"the pin", "", "0", QString()},
        {"the pin with more words", "2026.05.20-2b5dd59 (beta)", "0",
         "cursor-agent version mismatch (binary source: userLocalBin). Expected 2026.05.20-2b5dd59, found 2026.05.20-2b5dd59 (beta)."},
        {"a failing probe", "", "1", "cursor-agent --version failed: cursor-agent: cannot start\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.version.isEmpty())
            qunsetenv("FAKE_CURSOR_VERSION");
        else
            qputenv("FAKE_CURSOR_VERSION", c.version);
        qputenv("FAKE_CURSOR_VERSION_STATUS", c.status);
        const auto error = quorvel::testing::attempt(Runtime::verifyPinnedRuntime(fake));
        EXPECT_EQ(error ? error->message() : QString(), c.failure);
    }
    qunsetenv("FAKE_CURSOR_VERSION");
    qunsetenv("FAKE_CURSOR_VERSION_STATUS");
    // The fake would sleep for 30 seconds, but the probe is given 300 ms. Ending within 8 seconds
    // shows that the wait was cut short and leaves a slow machine ample room.
    qputenv("FAKE_CURSOR_VERSION_SLEEP", "30");
    const auto started = std::chrono::steady_clock::now();
    const auto hung = quorvel::testing::attempt(Runtime::verifyPinnedRuntime(fake, std::chrono::milliseconds(300)));
    // Unset before the assertion, because a fatal failure returns from the test at once and would
    // leave later probes sleeping.
    qunsetenv("FAKE_CURSOR_VERSION_SLEEP");
    ASSERT_TRUE(hung.has_value());
    EXPECT_EQ(hung->kind(), OpenCodeError::Case::configurationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
}

TEST(CursorAgentRuntime, theProxyMustNotBeTheBackend)
{
    // Origins are compared by scheme, host and port, ignoring letter case and path, with a missing
    // port filled in: 443 for https, 80 for http. Ports 8765 and 8000 on one host therefore
    // differ. A backend text that does not parse has no origin to match, so the proxy is accepted.
    struct Case {
        const char *name;
        QString proxy;
        QString backend;
        bool refused;
    } cases[] = {
        {"same origin, other path", "https://api.quorvel.test/cursor", "https://api.quorvel.test/", true},
        {"letter case", "HTTPS://API.Quorvel.test", "https://api.quorvel.test", true},
        {"default port stated", "https://api.quorvel.test:443", "https://api.quorvel.test", true},
        {"plain http default port", "http://127.0.0.1", "http://127.0.0.1:80/x", true},
        {"another port", "http://127.0.0.1:8765", "http://127.0.0.1:8000", false},
        {"backend text that does not parse", "http://127.0.0.1:8765", "http://exa mple.com", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { Runtime::validateProxyBaseURL(c.proxy, c.backend); }).has_value(), c.refused);
    }
    EXPECT_EQ(Runtime::endpointOrigin(QStringLiteral("HTTPS://Host.test/path?q")), QStringLiteral("https://host.test:443"));
}

TEST(CursorAgentRuntime, aTurnsArgumentsEndWithTheMessageAfterTheSeparator)
{
    const QStringList arguments = Runtime::cursorAgentArguments(QStringLiteral("https://proxy.test"), QStringLiteral("qvpk_key"),
                                                                QStringLiteral("/w"), QStringLiteral("S"), QStringLiteral("-rf please"));
    // A session id adds two arguments, --resume and its value, so the last call below, without
    // one, gives 27 - 2 = 25.
    ASSERT_EQ(arguments.size(), 27);
    EXPECT_EQ(arguments.mid(0, 2), (QStringList{"--endpoint", "https://proxy.test"}));
    EXPECT_EQ(arguments.mid(10, 2), (QStringList{"--auth-token", "qvpk_key"}));
    EXPECT_EQ(arguments.mid(16, 2), (QStringList{"--model", "composer-2.5"}));
    // The separator keeps "-rf please" from being read as options, so it must come right before
    // the message, and the message must be last.
    EXPECT_EQ(arguments.mid(21, 6), (QStringList{"--workspace", "/w", "--resume", "S", "--", "-rf please"}));
    EXPECT_EQ(Runtime::cursorAgentArguments("p", "k", "/w", std::nullopt, "m").size(), 25);
}

TEST(CursorStreamJSONParser, linesBecomeEventsWithPartialTextDeliveredOnce)
{
    QList<AgentEvent> events;
    QStringList sessions;
    CursorStreamJSONParser parser([&](const AgentEvent &event) { events.append(event); },
                                  [&](const QString &id) { sessions.append(id); });
    parser.parseLine(QStringLiteral("not json"));
    EXPECT_EQ(parser.eventCount(), 1);
    parser.parseLine(QStringLiteral(R"({"type":"system","subtype":"init","session_id":"S1"})"));
    parser.parseLine(QStringLiteral(R"({"type":"user","message":{"content":"typed"}})"));
    // The pieces "A" and "B" are delivered as they come. The later line with the whole text "AB"
    // then adds nothing, and "ABC" adds just "C".
    parser.parseLine(QStringLiteral(R"({"type":"assistant","timestamp_ms":1,"message":{"id":"M","content":[{"type":"text","text":"A"}]}})"));
    parser.parseLine(QStringLiteral(R"({"type":"assistant","timestamp_ms":2,"message":{"content":[{"type":"text","text":"B"}]}})"));
    parser.parseLine(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"AB"}]}})"));
    // One line can hold several parts, which become events in their order. The tool part has no
    // name, no id and an input that is not an object, so the parser supplies "unknown" and a fresh
    // UUID and leaves the input empty.
    parser.parseLine(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"ABC"},{"type":"thinking","thinking":"hm"},{"type":"tool_use","input":[1]}]}})"));
    parser.parseLine(QStringLiteral(R"({"type":"assistant","message":{"content":[{"type":"text","text":"other"}]}})"));
    // The error text is looked for in turn: a blank error is passed over for message, which is
    // trimmed, then comes the subtype, and last a fixed sentence. A failed result still sends
    // MessageStop before its Error, with token counts of 0 when usage is absent.
    parser.parseLine(QStringLiteral(R"({"type":"result","is_error":true,"error":"  ","message":" quota exceeded ","usage":{"inputTokens":10,"output_tokens":5}})"));
    parser.parseLine(QStringLiteral(R"({"type":"result","is_error":true,"subtype":"error_max_turns"})"));
    parser.parseLine(QStringLiteral(R"({"type":"result","is_error":true})"));
    // A content array that holds anything but objects is not walked at all.
    parser.parseLine(QStringLiteral(R"({"type":"assistant","message":{"content":["junk",{"type":"text","text":"Z"}]}})"));

    EXPECT_EQ(sessions, QStringList{"S1"});
    ASSERT_EQ(events.size(), 15);
    EXPECT_EQ(events[0], AgentEvent(AgentEvents::Thinking{"not json"}));
    EXPECT_EQ(events[1], AgentEvent(AgentEvents::Status{"system", QStringLiteral("init")}));
    EXPECT_EQ(events[2], AgentEvent(AgentEvents::MessageStart{"M"}));
    EXPECT_EQ(events[3], AgentEvent(AgentEvents::MessageContent{"A"}));
    EXPECT_EQ(events[4], AgentEvent(AgentEvents::MessageContent{"B"}));
    EXPECT_EQ(events[5], AgentEvent(AgentEvents::MessageContent{"C"}));
    EXPECT_EQ(events[6], AgentEvent(AgentEvents::Thinking{"hm"}));
    const auto &tool = std::get<AgentEvents::ToolStart>(events[7]);
    EXPECT_EQ(tool.toolName, QStringLiteral("unknown"));
    EXPECT_FALSE(QUuid::fromString(tool.toolId).isNull());
    EXPECT_FALSE(tool.input.has_value());
    EXPECT_EQ(events[8], AgentEvent(AgentEvents::MessageContent{"other"})) << "text that does not continue is delivered whole";
    EXPECT_EQ(events[9], AgentEvent(AgentEvents::MessageStop{10, 5}));
    EXPECT_EQ(events[10], AgentEvent(AgentEvents::Error{"quota exceeded", std::nullopt}));
    EXPECT_EQ(events[12], AgentEvent(AgentEvents::Error{"Cursor result error: error_max_turns", std::nullopt}));
    EXPECT_EQ(events[13], AgentEvent(AgentEvents::MessageStop{0, 0}));
    EXPECT_EQ(events[14], AgentEvent(AgentEvents::Error{"Cursor reported is_error=true", std::nullopt}));
    EXPECT_EQ(parser.eventCount(), 16);
}
