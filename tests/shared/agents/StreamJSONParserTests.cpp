/*
 * Feeds stream-json lines to StreamJSONParser and checks both the agent events it emits and the
 * counters it keeps. The fixture gathers events and session ids through the parser's two
 * callbacks, and each test uses a fresh one because the parser carries state from line to line.
 * That state decides, for instance, whether the text of a finished message was already streamed.
 * The remaining tests cover malformed input, provider retries, missing fields and the choice of
 * error text.
 */
#include "shared/agents/StreamJSONParser.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace quorvel;

namespace {

// The parser is declared last, so the lists its callbacks append to are built before it and
// destroyed after it.
struct ParserFixture {
    QList<AgentEvent> events;
    QStringList sessionIds;
    StreamJSONParser parser{[this](const AgentEvent &e) { events.append(e); },
                            [this](const QString &id) { sessionIds.append(id); }};

    void feed(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines)
            parser.parse(QString::fromUtf8(line));
    }
};

} // namespace

// A line that is valid JSON but not an object, such as 42, counts as malformed just like broken
// text. Its text is still passed on as thinking, and even an empty line yields an event.
TEST(StreamJSONParser, NonObjectLinesAreMalformedThinking)
{
    ParserFixture f;
    f.feed({"", "[1,2]", "42", "not json"});
    ASSERT_EQ(f.events.size(), 4);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::Thinking{QString()}));
    EXPECT_EQ(f.events[1], AgentEvent(AgentEvents::Thinking{QStringLiteral("[1,2]")}));
    EXPECT_EQ(f.parser.malformedLineCount, 4);
    EXPECT_EQ(f.parser.eventCount, 4);
    EXPECT_EQ(f.parser.unknownEnvelopeCount, 0);
}

// An object without a type is well formed, so it raises the unknown count and not the malformed
// one.
TEST(StreamJSONParser, EmptyObjectIsUnknownType)
{
    ParserFixture f;
    f.feed({"{}"});
    ASSERT_EQ(f.events.size(), 1);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::Thinking{QStringLiteral("{}")}));
    EXPECT_EQ(f.parser.unknownEnvelopeCount, 1);
    EXPECT_EQ(f.parser.malformedLineCount, 0);
}

TEST(StreamJSONParser, SystemLinesCountOnceAndReportEverySessionId)
{
    ParserFixture f;
    f.feed({R"({"type":"system","session_id":"A"})", R"({"type":"system","session_id":"B","subtype":"init"})"});
    EXPECT_EQ(f.sessionIds, (QStringList{"A", "B"}));
    ASSERT_EQ(f.events.size(), 1);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::Status{"system", QStringLiteral("init")}));
    // eventCount counts the lines parsed, not the events emitted: two lines came in, but only the
    // one with a subtype produced a status.
    EXPECT_EQ(f.parser.eventCount, 2);
    EXPECT_EQ(f.parser.capturedSessionIdCount, 2);
}

// Claude Code's retry line, as 2.1.328 writes it while its provider answers 500 or 429 or cuts its
// stream, is the status the user sees: the attempt, the wait and why.
TEST(StreamJSONParser, AProviderRetryIsAStatusSayingWhichAttemptWhenAndWhy)
{
    ParserFixture f;
    // The wait is rounded up to whole seconds, so 1150 ms reads as 2 s. The second line has a
    // delay of 0 and no max_retries, and the text leaves out both the wait and the "of 10".
    f.feed({R"({"type":"system","subtype":"api_retry","attempt":2,"max_retries":10,"retry_delay_ms":1150,"error_status":500,"error":"server_error","session_id":"S"})",
            R"({"type":"system","subtype":"api_retry","attempt":1,"retry_delay_ms":0,"error_status":null,"error":"unknown"})"});
    ASSERT_EQ(f.events.size(), 2);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::Status{QStringLiteral("Retrying (attempt 2 of 10) in 2 s: server_error (HTTP 500)"),
                                                          QStringLiteral("retry")}));
    // Its "unknown" is a failure with no HTTP answer at all: a stream cut or a connection refused.
    EXPECT_EQ(f.events[1], AgentEvent(AgentEvents::Status{QStringLiteral("Retrying (attempt 1): the connection to the model provider failed"),
                                                          QStringLiteral("retry")}));
}

TEST(StreamJSONParser, TextAfterPartialMessageEventsIsNotRepeated)
{
    ParserFixture f;
    // M0 arrives whole, so its text blocks are emitted, even the empty one. M1 is streamed first:
    // its deltas give "Hel" and "lo", and the empty delta and the thinking delta give nothing.
    // When the full M1 follows, its start and its "Hello" are not repeated, but its thinking and
    // its tool call, which were not emitted before, are. The tool result joins its text blocks
    // with a newline and skips the image.
    f.feed({
        R"({"type":"assistant","message":{"id":"M0","content":[{"type":"text","text":""},{"type":"text","text":"whole"}]}})",
        R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"M1"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_start"}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":""}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","text":"x"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}}})",
        R"({"type":"assistant","message":{"id":"M1","content":[{"type":"thinking","thinking":"hmm"},{"type":"text","text":"Hello"},{"type":"tool_use","id":"T1","name":"Bash","input":{"command":"ls"}}]}})",
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"T1","content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})",
        R"({"type":"rate_limit_event"})",
        R"({"type":"result","usage":{"input_tokens":12,"output_tokens":34},"is_error":false})",
    });
    const QList<AgentEvent> expected = {
        AgentEvents::MessageStart{"M0"},
        AgentEvents::MessageContent{""},
        AgentEvents::MessageContent{"whole"},
        AgentEvents::MessageStart{"M1"},
        AgentEvents::MessageContent{"Hel"},
        AgentEvents::MessageContent{"lo"},
        AgentEvents::Thinking{"hmm"},
        AgentEvents::ToolStart{"T1", "Bash", nlohmann::json{{"command", "ls"}}},
        AgentEvents::ToolOutput{"T1", "a\nb"},
        AgentEvents::ToolStop{"T1"},
        AgentEvents::MessageStop{12, 34},
    };
    ASSERT_EQ(f.events.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(f.events[i], expected[i]) << i << " " << describeAgentEvent(f.events[i]).toStdString();
    EXPECT_EQ(f.parser.rateLimitEventCount, 1);
    // The characters add up over the four content events: 0 for the empty text, 5 for "whole", 3
    // for "Hel" and 2 for "lo".
    EXPECT_EQ(f.parser.messageContentCharacters, 10);
    // The 11 here is the number of lines, which happens to equal the number of emitted events: 2
    // assistant, 1 user, 6 stream, 1 rate limit and 1 result.
    EXPECT_EQ(f.parser.diagnosticsSummary(),
              QStringLiteral("events=11,malformed=0,unknown=0,system=0,assistant=2,user=1,stream_event=6,result=1,"
                             "result_error=0,rate_limit=1,message_start=2,message_content=4,message_chars=10,"
                             "tool_start=1,tool_output=1,tool_stop=1,thinking=1,session_ids=0"));
}

TEST(StreamJSONParser, ToolUseDefaultsAndOtherBlocks)
{
    ParserFixture f;
    f.feed({R"({"type":"assistant","message":{"content":[{"type":"tool_use","input":[1]},{"type":"image","x":1}]}})"});
    ASSERT_EQ(f.events.size(), 2);
    const auto &tool = std::get<AgentEvents::ToolStart>(f.events[0]);
    // A missing tool id is filled in with one of 36 characters, so the test can check its length
    // but not its value.
    EXPECT_EQ(tool.toolId.size(), 36);
    EXPECT_EQ(tool.toolName, "unknown");
    // An input that is not an object, here an array, is treated as absent.
    EXPECT_FALSE(tool.input.has_value());
    // A block of an unhandled type is passed on as thinking that holds its JSON. The message has
    // no id, so no start event comes first.
    EXPECT_EQ(f.events[1], AgentEvent(AgentEvents::Thinking{R"({"type":"image","x":1})"}));
}

TEST(StreamJSONParser, ResultErrorTextPrecedence)
{
    struct Case {
        const char *line;
        const char *message;
    };
    // Texts are trimmed, and blank ones give way to the next source. Errors are joined by newlines
    // without their blank entries, so " one ", "" and "two" become "one\ntwo". The denials come
    // before the result, but a list with a non-string entry is skipped entirely, which is why the
    // fifth case gives "R". A subtype, or else a fixed sentence, serves when no text is left.
    const Case cases[] = {
        {R"({"type":"result","is_error":true,"error":"  E  ","message":"M","result":"R"})", "E"},
        {R"({"type":"result","is_error":true,"error":" ","message":"M","result":"R"})", "M"},
        {R"({"type":"result","is_error":true,"errors":[" one ","", "two"],"result":"R"})", "one\ntwo"},
        {R"({"type":"result","is_error":true,"errors":[" "],"permission_denials":["p"],"result":"R"})", "p"},
        {R"({"type":"result","is_error":true,"permission_denials":["p",{"x":1}],"result":"R"})", "R"},
        {R"({"type":"result","is_error":true,"subtype":"error_max_turns"})", "Claude result error: error_max_turns"},
        {R"({"type":"result","is_error":true,"result":"   "})", "Claude reported is_error=true"},
    };
    for (const Case &c : cases) {
        ParserFixture f;
        f.feed({c.line});
        ASSERT_EQ(f.events.size(), 2) << c.line;
        // The message is closed before the error is reported, with zero tokens because these lines
        // carry no usage.
        EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::MessageStop{0, 0}));
        EXPECT_EQ(f.events[1], AgentEvent(AgentEvents::Error{QString::fromUtf8(c.message), std::nullopt})) << c.line;
        EXPECT_EQ(f.parser.resultErrorEnvelopeCount, 1);
    }
}

TEST(StreamJSONParser, FractionalTokenCountReadsAsZero)
{
    ParserFixture f;
    // The fraction zeroes only its own count, and the 7 survives. The is_error value is a string,
    // not a boolean, so no error event follows.
    f.feed({R"({"type":"result","usage":{"input_tokens":12.5,"output_tokens":7},"is_error":"true"})"});
    ASSERT_EQ(f.events.size(), 1);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::MessageStop{0, 7}));
}

TEST(StreamJSONParser, ToolResultWithoutIdOrWithStringContent)
{
    ParserFixture f;
    // The result without an id is dropped, since no tool could be matched to it. The two events
    // both belong to T: its output and its stop. A prompt given as a plain string emits nothing,
    // yet its line is still counted.
    f.feed({R"({"type":"user","message":{"content":[{"type":"tool_result","content":"x"},{"type":"tool_result","tool_use_id":"T","content":"plain"}]}})",
            R"({"type":"user","message":{"content":"typed prompt"}})"});
    ASSERT_EQ(f.events.size(), 2);
    EXPECT_EQ(f.events[0], AgentEvent(AgentEvents::ToolOutput{"T", "plain"}));
    EXPECT_EQ(f.parser.userEnvelopeCount, 2);
}
