/*
 * Feeds OpenCode server lines to an event-stream reader and checks which agent events come out.
 * Lines go into readLine, the reader sends events into an AgentEventStream, and the tests drain
 * that channel and compare the result, along with the reader's state. Input comes from stored
 * scripts or from JSON written in the tests. Order matters: promptSent precedes the events that
 * repeat the prompt, and the waiting tests advance a manual clock before letting Qt process
 * events. The last test examines the written log instead of the channel.
 */
#include "shared/opencode/OpenCodeEventStreamReader.h"

#include "platform/foundation/ManualClock.h"
#include "tests/fakes/FakeOpenCodeServer.h"
#include "tests/shared/agents/AgentRunTesting.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace AgentEvents;

// Couples one reader with the channel it writes to, so a test feeds lines on one side and drains
// events on the other. Reader state builds up from line to line, which is why table rows and drain
// scenarios each make a new instance.
struct Harness {
    // The defaults describe a lone stream on the shared clock. A test about waiting passes a
    // ManualClock, so that time moves when the test says so.
    explicit Harness(qint64 activeStreams = 1, bool routeReasoning = false,
                     std::shared_ptr<Clock> clock = Clock::shared())
        : reader(QStringLiteral("ses_A"), channel.sender(), options(activeStreams, routeReasoning), std::move(clock))
    {
    }

    // Being static, it can run in the constructor's initialiser list without touching unbuilt
    // members, and a test with its own session ID can reuse it.
    static OpenCodeStreamOptions options(qint64 activeStreams, bool routeReasoning)
    {
        OpenCodeStreamOptions options;
        options.writesLog = false;
        // The count is supplied as a callback rather than a number; here it captures a fixed value
        // for the life of the reader.
        options.activeStreamCount = [activeStreams] { return activeStreams; };
        options.routeReasoningPartsToThoughts = routeReasoning;
        return options;
    }

    // Feeds lines until the reader says the answer is over; gives how many it read.
    int feed(const QByteArray &script)
    {
        int read = 0;
        // Splitting keeps empty pieces, including blank lines between events and the piece after a
        // final newline, so the returned count covers those too.
        for (const QByteArray &line : script.split('\n')) {
            ++read;
            // The line that ends the answer is already counted: an end on the third line returns
            // 3.
            if (!reader.readLine(line))
                return read;
        }
        return read;
    }
    // Adds the field name that marks a data line in a server-sent event stream. The reader's
    // verdict is ignored, so the caller has to look at its state to learn whether the answer
    // ended.
    void feedEvent(const char *json) { reader.readLine(QByteArray("data: ") + json); }

    // A zero deadline takes what is queued without waiting for more. Draining removes the events,
    // so a later call gives just those sent since.
    QList<AgentEvent> drained()
    {
        QList<AgentEvent> events;
        while (auto event = channel.nextBlocking(Deadline::after(std::chrono::milliseconds(0))))
            events.append(*event);
        return events;
    }

    // Must stay declared before reader: members are built in declaration order, and the reader's
    // constructor takes this channel's sender.
    AgentEventStream channel;
    OpenCodeEventStreamReader reader;
};

TEST(OpenCodeEventStreamReaderTest, ScriptedPromptMapsToOneAnswer)
{
    Harness h;
    const QByteArray script = testing::FakeOpenCodeServer::sseScript(QStringLiteral("two-deltas-then-idle.sse"));
    const int total = int(script.split('\n').size());
    EXPECT_LT(h.feed(script), total); // stops at the session's idle, before the last line
    const QList<AgentEvent> expected{MessageStart{QStringLiteral("msg_1")}, MessageContent{QStringLiteral("Trimmed the")},
                                     MessageContent{QStringLiteral(" first 3 seconds.")}, MessageStop{0, 0}};
    EXPECT_EQ(h.drained(), expected) << testing::described(h.drained()).toStdString();
    EXPECT_TRUE(h.reader.state().messageComplete);
    // Counts are kept by type as events are read, not as they are shown: three deltas are counted
    // though two pieces of text come out.
    EXPECT_EQ(h.reader.state().eventTypeCounts.at(QStringLiteral("message.part.delta")), 3);
}

TEST(OpenCodeEventStreamReaderTest, RecordedRealServerStreamIsReadAsItCame)
{
    // The real server repeats each event in a "sync" envelope of its own shape; those are counted
    // and left unmapped, so nothing is shown twice. A retry status is shown and ends nothing.
    AgentEventStream channel;
    // Harness is fixed to ses_A, so this reader is built by hand with the recording's own session
    // ID; events that name a different session would be ignored.
    OpenCodeEventStreamReader realReader(QStringLiteral("ses_d7d34d91fffegRV4nwfggAxJ7H"), channel.sender(),
                                         Harness::options(1, false));
    for (const QByteArray &line :
         testing::FakeOpenCodeServer::sseScript(QStringLiteral("real-1.18.33-provider-unreachable.sse")).split('\n'))
        ASSERT_TRUE(realReader.readLine(line));
    QList<AgentEvent> events;
    while (auto event = channel.nextBlocking(Deadline::after(std::chrono::milliseconds(0))))
        events.append(*event);
    const SessionTitleUpdated title{QStringLiteral("ses_d7d34d91fffegRV4nwfggAxJ7H"),
                                    QStringLiteral("New session - 2026-12-17T06:58:01.569Z")};
    const Status retry{QStringLiteral("Retrying (attempt 1): Cannot connect to API: Was there a typo in the url or port?"),
                       QStringLiteral("retry")};
    // Repeated titles are passed on as they come, so the same title appears three times, once
    // between the message's start and the retry.
    const QList<AgentEvent> expected{title, title, MessageStart{QStringLiteral("msg_282cb370f0017ko5QQzO9LxeBT")}, title, retry};
    EXPECT_EQ(events, expected) << testing::described(events).toStdString();
    EXPECT_EQ(realReader.state().eventTypeCounts.at(QStringLiteral("sync")), 7);
    EXPECT_FALSE(realReader.state().messageComplete);
}

// A row's events go to one reader in order, and both the drained list and the completion flag must
// match. The rows mix several event shapes. A sync envelope is mapped when its name holds an event
// type and a sequence number: "message.part.delta.7" with its data becomes an ordinary text delta.
TEST(OpenCodeEventStreamReaderTest, MappingTable)
{
    // Reasoning snapshots are passed on whole ("Look", then "Looking"). The first answer text
    // sends an empty Thinking before it, and reasoning that arrives later is dropped. Text
    // snapshots instead add what has not been shown: after "Hello", the snapshot "Hello there"
    // gives " there", even under a new message ID. The skipped length is counted in characters as
    // read: "Cafe" with a combining accent is four, so "Café ok" gives " ok". Text without a
    // message ID starts under a substitute such as "_legacy_delta_ses_A".
    const struct {
        const char *name;
        // For tools, "pending" gives the start, "running" adds nothing, and "completed" gives the
        // output and then the stop; the step's finish sends a further stop for c1. Input beside
        // the state reaches ToolStart, while input inside a state object does not, as c2 shows. A
        // call whose first event is already an error still gets its start. In the older shape, a
        // stop for a tool that was not started is dropped, but output for one is passed on.
        QList<QByteArray> events;
        // Error words are looked for in a fixed order: the message in the properties, then the
        // error's own message or the error itself if it is a string, then the message inside the
        // error's data. An empty message counts as none. When nothing is found, session.error
        // shows the properties as compact JSON and a status error says "Unknown error".
        QList<AgentEvent> expected;
        // True when the row must leave the answer finished. session.error, a status of type error
        // and message.stop do that; a retry or an error inside message.updated gives an event but
        // leaves the answer open.
        bool complete = false;
        // Many events here carry no session ID. With one open stream they are taken as its own;
        // with two, the reader cannot tell whose a part is and drops it.
        qint64 activeStreams = 1;
        bool routeReasoning = false;
    } cases[] = {
        {"reasoning then text",
         {R"({"type":"message.part.updated","properties":{"part":{"id":"r1","messageID":"m","type":"reasoning","text":"Look"}}})",
          R"({"type":"message.part.updated","properties":{"part":{"id":"r1","messageID":"m","type":"reasoning","text":"Looking"}}})",
          R"({"type":"message.part.updated","properties":{"part":{"id":"t1","messageID":"m","type":"text"},"delta":"Done"}})",
          R"({"type":"message.part.updated","properties":{"part":{"id":"r1","messageID":"m","type":"reasoning"},"delta":" more"}})"},
         {MessageStart{"m"}, Thinking{"Look"}, Thinking{"Looking"}, Thinking{""}, MessageContent{"Done"}}},
        {"tool lifecycle and step end",
         {R"({"type":"message.part.updated","properties":{"part":{"type":"step-start","messageID":"m"}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","state":"pending","messageID":"m","input":{"cmd":"ls"}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","state":"running","messageID":"m"}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","state":"completed","output":"a b","messageID":"m"}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"step-finish","messageID":"m"}}})"},
         {MessageStart{"m"}, ToolStart{"c1", "bash", nlohmann::json{{"cmd", "ls"}}}, ToolOutput{"c1", "a b"}, ToolStop{"c1"},
          ToolStop{"c1"}}},
        // The real server's calls keep their progress in a state object. One refused unread (its
        // arguments broke off) says so once; one its tool failed does not.
        {"tool calls refused unread or failed by their tool, as the real server sends them",
         {R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","messageID":"m","state":{"status":"pending","input":{},"raw":""}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","messageID":"m","state":{"status":"running","input":{}}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","messageID":"m","state":{"status":"error","input":{},"error":"The bash tool was called with invalid arguments: SchemaError(Missing key)."}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c1","tool":"bash","messageID":"m","state":{"status":"error","input":{},"error":"The bash tool was called with invalid arguments: SchemaError(Missing key)."}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c2","tool":"list_fcpxml_projects","messageID":"m","state":{"status":"error","input":{"library":"/x"},"error":"Unknown option --library."}}}})",
          R"({"type":"message.part.updated","properties":{"part":{"type":"tool","id":"c3","tool":"get_draft","messageID":"m","state":{"status":"error","input":{},"error":"No draft in this workspace."}}}})"},
         {MessageStart{"m"}, ToolStart{"c1", "bash", std::nullopt},
          Status{"The model's call of bash could not be read; OpenCode asks the model again.", "tool_call_unreadable"},
          ToolStart{"c2", "list_fcpxml_projects", std::nullopt}, ToolStart{"c3", "get_draft", std::nullopt}}},
        {"sync envelope with a sequence number",
         {R"({"type":"sync","name":"message.part.delta.7","data":{"sessionID":"ses_A","messageID":"m","partID":"p","field":"text","delta":"Hi"}})"},
         {MessageStart{"m"}, MessageContent{"Hi"}}},
        {"session.next text before a message id, then the real message",
         {R"({"type":"session.next.text.delta","properties":{"delta":"Hello"}})",
          R"({"type":"message.updated","properties":{"info":{"id":"m","sessionID":"ses_A","role":"assistant","parts":[{"type":"text","text":"Hello there"}]}}})"},
         {MessageStart{"_session_next_text_ses_A"}, MessageContent{"Hello"}, MessageContent{" there"}}},
        {"a snapshot longer than the deltas shows its missing characters, counted as the user reads them",
         {R"({"type":"message.part.delta","properties":{"messageID":"m","partID":"p","field":"text","delta":"Cafe\u0301"}})",
          R"({"type":"message.updated","properties":{"info":{"id":"m","sessionID":"ses_A","role":"assistant","parts":[{"type":"text","text":"Caf\u00e9 ok"}]}}})"},
         {MessageStart{"m"}, MessageContent{QStringLiteral("Cafe\u0301")}, MessageContent{" ok"}}},
        {"title found, numeric patch value ignored",
         {R"({"type":"session.updated","properties":{"info":{"id":"ses_A","title":"Trim intro"}}})",
          R"({"type":"session.updated","properties":{"sessionID":"ses_A","path":"/title","value":3}})"},
         {SessionTitleUpdated{"ses_A", "Trim intro"}}},
        {"older dialect: deltas, tools and token counts",
         {R"({"type":"content_block_delta","properties":{"text":"Hi"}})",
          R"({"type":"tool.stop","properties":{"toolId":"never"}})",
          R"({"type":"tool.output","properties":{"toolId":"t9","output":"ok"}})",
          R"({"type":"message.stop","properties":{"inputTokens":12,"output":3}})"},
         {MessageStart{"_legacy_delta_ses_A"}, MessageContent{"Hi"}, ToolOutput{"t9", "ok"}, MessageStop{12, 3}},
         true},
        {"session.error as the real server sends it: the words, never the JSON",
         {R"({"type":"session.error","properties":{"sessionID":"ses_A","error":{"name":"APIError","data":{"message":"Cannot connect to API: Unable to connect.","isRetryable":true}}}})"},
         {Error{"Cannot connect to API: Unable to connect.", std::nullopt}},
         true},
        {"session.error with a message of its own",
         {R"({"type":"session.error","properties":{"error":{"name":"UnknownError","message":"Model overloaded"}}})"},
         {Error{"Model overloaded", std::nullopt}},
         true},
        {"session.error: the properties' own message before the error's words",
         {R"({"type":"session.error","properties":{"message":"Session aborted","code":"E_ABORT","error":{"data":{"message":"inner"}}}})"},
         {Error{"Session aborted", QStringLiteral("E_ABORT")}},
         true},
        {"session.error with an error string",
         {R"({"type":"session.error","properties":{"error":"Quota exceeded"}})"},
         {Error{"Quota exceeded", std::nullopt}},
         true},
        {"session.error without words: the properties' preview",
         {R"({"type":"session.error","properties":{"error":{"name":"ProviderAuthError"}}})"},
         {Error{R"(OpenCode session error: {"error":{"name":"ProviderAuthError"}})", std::nullopt}},
         true},
        {"session.error with nothing readable",
         {R"({"type":"session.error","properties":{"error":{"data":{"message":""}}}})"},
         {Error{R"(OpenCode session error: {"error":{"data":{"message":""}}})", std::nullopt}},
         true},
        {"retries are shown as they come and end nothing",
         {R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"retry","attempt":2,"message":"Cannot connect to API","next":1797548428358}}})",
          R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"retry"}}})",
          R"({"type":"session.status","properties":{"sessionID":"ses_B","status":{"type":"retry","attempt":9}}})"},
         {Status{"Retrying (attempt 2): Cannot connect to API", QStringLiteral("retry")}, Status{"Retrying", QStringLiteral("retry")}}},
        {"a message error in the server's shape",
         {R"({"type":"message.updated","properties":{"sessionID":"ses_A","info":{"id":"m","role":"assistant","error":{"name":"APIError","data":{"message":"Rate limited"}}}}})"},
         {Error{"Rate limited", std::nullopt}}},
        {"a message error's own words come before those of its data",
         {R"({"type":"message.updated","properties":{"info":{"id":"m","role":"assistant","error":{"message":"Overloaded","data":{"message":"Rate limited"}}}}})"},
         {Error{"Overloaded", std::nullopt}}},
        {"busy, unknown and foreign events change nothing",
         {R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"busy"}}})",
          R"({"type":"brand.new","properties":{}})",
          R"({"type":"message.part.delta","properties":{"sessionID":"ses_B","messageID":"x","field":"text","delta":"no"}})",
          R"([1,2])", R"({"no":"type"})", "not json"},
         {}},
        {"status error without message ends the answer",
         {R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"error"}}})"},
         {Error{"Unknown error", std::nullopt}},
         true},
        {"unverified parts are dropped while another stream is open",
         {R"({"type":"message.part.updated","properties":{"part":{"id":"p","messageID":"m2","type":"text","text":"other"}}})"},
         {},
         false,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A reader kept from the previous row would carry over its message ID, shown text and
        // completion flag.
        Harness h(c.activeStreams, c.routeReasoning);
        for (const QByteArray &event : c.events)
            h.reader.readLine("data: " + event);
        const QList<AgentEvent> events = h.drained();
        EXPECT_EQ(events, c.expected) << testing::described(events).toStdString();
        EXPECT_EQ(h.reader.state().messageComplete, c.complete);
    }
}

// A stream that connects just as the prompt goes out can miss the server's announcement of the
// user's message and see only its text part: that part is the user's own words, not the answer,
// so the idle that follows waits for the session's error instead of ending on the echo.
TEST(OpenCodeEventStreamReaderTest, ThePromptsOwnTextIsNeverTheAnswer)
{
    // The part carries no role, so taken alone it looks just like a piece of the answer.
    const QByteArray prompt = R"({"type":"message.part.updated","properties":{"sessionID":"ses_A","part":{"id":"prt_u",)"
                              R"("sessionID":"ses_A","messageID":"msg_u","type":"text","text":"Which projects are there?"}}})";
    // Announces the answer's message and names msg_u as its parent, which is the one link to the
    // user's message in these events.
    const QByteArray assistant = R"({"type":"message.updated","properties":{"sessionID":"ses_A","info":{"id":"msg_a",)"
                                 R"("sessionID":"ses_A","role":"assistant","parentID":"msg_u"}}})";
    // Has the same words as the prompt but belongs to msg_a, so comparing text alone cannot decide
    // whose they are.
    const QByteArray echo = R"({"type":"message.part.updated","properties":{"sessionID":"ses_A","part":{"id":"prt_a",)"
                            R"("sessionID":"ses_A","messageID":"msg_a","type":"text","text":"Which projects are there?"}}})";
    const QByteArray idle = R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"idle"}}})";
    const QByteArray failure = R"({"type":"session.error","properties":{"sessionID":"ses_A","error":{"name":"UnknownError",)"
                               R"("data":{"message":"Cannot find module"}}}})";
    // In the first row the prompt's part gives no content, so idle finds no answer text and the
    // later failure still arrives and ends the answer. In the second, the assistant's identical
    // words are shown and the same idle ends the answer with MessageStop.
    const struct {
        const char *name;
        QList<QByteArray> events;
        QList<AgentEvent> expected;
        bool complete;
    } cases[] = {
        {"missed announcement", {prompt, assistant, idle, failure},
         {MessageStart{"msg_a"}, Error{"Cannot find module", std::nullopt}}, true},
        {"an answer that repeats the prompt", {prompt, assistant, echo, idle},
         {MessageStart{"msg_a"}, MessageContent{"Which projects are there?"}, MessageStop{0, 0}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        // Has to come before the events, so that the reader already knows the prompt's words when
        // the matching part arrives.
        h.reader.promptSent(QStringLiteral("Which projects are there?"));
        for (const QByteArray &event : c.events)
            h.reader.readLine("data: " + event);
        const QList<AgentEvent> events = h.drained();
        EXPECT_EQ(events, c.expected) << testing::described(events).toStdString();
        EXPECT_EQ(h.reader.state().messageComplete, c.complete);
        // Holds for both rows: msg_u is recorded as the user's even though no event gave it that
        // role.
        EXPECT_TRUE(h.reader.state().userMessageIds.contains(QStringLiteral("msg_u")));
    }
}

// A session error without words shows the first 1200 characters of its properties as the user
// reads them: an emoji on the last of them stays whole.
TEST(OpenCodeEventStreamReaderTest, ALongWordlessSessionErrorIsCutBetweenCharacters)
{
    Harness h;
    // The name is sized to put the emoji on the limit: the JSON before it, {"error":{"name":",
    // takes 18 characters, 18 + 1181 makes 1199, and the emoji is number 1200. The "b" is the
    // first character cut. In UTF-16 units the emoji would span 1200 and 1201 and be split.
    const QString name = QString(1181, QLatin1Char('a')) + QStringLiteral("\U0001F600b");
    h.reader.readLine(QByteArray(R"(data: {"type":"session.error","properties":{"error":{"name":")") + name.toUtf8()
                      + R"("}}})");
    // The leading "OpenCode session error: " does not count towards the 1200, and the dots are
    // added after the cut.
    const QList<AgentEvent> expected{Error{QStringLiteral("OpenCode session error: {\"error\":{\"name\":\"")
                                               + QString(1181, QLatin1Char('a')) + QStringLiteral("\U0001F600..."),
                                           std::nullopt}};
    EXPECT_EQ(h.drained(), expected);
}

// Server housekeeping and other sessions' events arrive on the same stream, so counting them would
// make a stalled answer look alive.
TEST(OpenCodeEventStreamReaderTest, OnlyTheAnswersOwnEventsCountAsProgress)
{
    Harness h;
    // The first two events are wrapped in a payload object, so the reader has to unwrap them
    // before it can judge their type.
    for (const char *idle : {R"({"payload":{"type":"server.connected","properties":{}}})",
                             R"({"payload":{"type":"server.heartbeat","properties":{}}})", R"({"type":"ping"})",
                             R"({"type":"plugin.added","properties":{"name":"x"}})",
                             R"({"type":"session.status","properties":{"sessionID":"ses_B","status":{"type":"busy"}}})"})
        h.feedEvent(idle);
    EXPECT_EQ(h.reader.progressEvents(), 0);
    // Progress is wider than what is shown: a busy status of this session counts, although the
    // mapping table expects no event from it.
    h.feedEvent(R"({"type":"session.status","properties":{"sessionID":"ses_A","status":{"type":"busy"}}})");
    // Carries no session ID, yet it counts, because this is the one open stream.
    h.feedEvent(R"({"type":"tool.start","properties":{"toolId":"t","toolName":"bash"}})");
    EXPECT_EQ(h.reader.progressEvents(), 2);
}

// An idle that arrives before any answer text does not end the answer at once; it starts a
// fifteen-second wait for late text. The three blocks let the wait run out, end it with an error,
// and cancel it with text.
TEST(OpenCodeEventStreamReaderTest, ZeroTextDrainWaitsFifteenSecondsAndAnErrorEndsItEarly)
{
    // Shared by the three blocks and not reset between them. Waits are therefore measured from the
    // moment a block feeds its script, not from zero.
    auto clock = std::make_shared<ManualClock>();
    {
        Harness h(1, false, clock);
        h.feed(testing::FakeOpenCodeServer::sseScript(QStringLiteral("idle-before-text.sse")));
        EXPECT_FALSE(h.reader.state().messageComplete);
        clock->advance(std::chrono::seconds(14));
        // Gives a timer that fired too soon the chance to act; without this the checks below could
        // pass merely because nothing had run yet.
        QCoreApplication::processEvents();
        EXPECT_TRUE(h.drained().isEmpty());
        EXPECT_FALSE(h.channel.isEnded());
        // 14 + 1 reaches the fifteen seconds exactly, so the limit itself must be enough to end
        // the wait.
        clock->advance(std::chrono::seconds(1));
        // The end arrives through the event loop rather than from a readLine call, so the test has
        // to process events until the flag is set.
        ASSERT_TRUE(testing::processEventsUntil([&] { return h.reader.state().messageComplete; }));
        EXPECT_EQ(h.drained(), (QList<AgentEvent>{MessageStop{0, 0}}));
        EXPECT_TRUE(h.channel.isEnded());
    }
    {
        Harness h(1, false, clock);
        h.feed(testing::FakeOpenCodeServer::sseScript(QStringLiteral("idle-before-text.sse")));
        clock->advance(std::chrono::seconds(5));
        h.feedEvent(R"({"type":"error","properties":{"message":"rate limited","code":"429"}})");
        // The error takes effect inside readLine, so no event processing is needed before this
        // check.
        EXPECT_TRUE(h.reader.state().messageComplete);
        EXPECT_FALSE(h.reader.state().zeroTextDrainTask.has_value());
        // Brings the total to 25 seconds since the idle, well past fifteen. A wait that was still
        // alive would add a MessageStop after the error.
        clock->advance(std::chrono::seconds(20));
        QCoreApplication::processEvents();
        EXPECT_EQ(h.drained(), (QList<AgentEvent>{Error{"rate limited", QStringLiteral("429")}}));
    }
    {
        // Text within the drain cancels it and is shown.
        Harness h(1, false, clock);
        h.feed(testing::FakeOpenCodeServer::sseScript(QStringLiteral("idle-before-text.sse")));
        h.feedEvent(R"({"type":"message.part.delta","properties":{"sessionID":"ses_A","messageID":"m","field":"text","delta":"Late"}})");
        // Passes the fifteen seconds as well: the missing MessageStop shows that the wait was
        // cancelled, and the answer stays open after the late text.
        clock->advance(std::chrono::seconds(20));
        QCoreApplication::processEvents();
        EXPECT_EQ(h.drained(), (QList<AgentEvent>{MessageStart{"m"}, MessageContent{"Late"}}));
        EXPECT_FALSE(h.reader.state().messageComplete);
    }
}

// The GPT trace lines count a text's characters as the user reads them: a thumb with its skin
// tone is one character, not four units.
TEST(OpenCodeEventStreamReaderTest, GPTTraceLinesCountCharactersAsTheUserReadsThem)
{
    // The sink has to be in place before the reader logs, or the lines would not be in the text
    // read back below.
    LoggingService::installAsLogSink();
    AgentEventStream channel;
    // Built by hand because Harness::options turns the log off, and the log is what this test
    // reads.
    OpenCodeStreamOptions options;
    options.activeStreamCount = [] { return qint64(1); };
    options.verboseGPTBackendLogging = true;
    OpenCodeEventStreamReader reader(QStringLiteral("ses_A"), channel.sender(), options);
    // The JSON escapes spell the thumb and its skin tone as two surrogate pairs. Together they
    // count as one character, and " ok" adds three, which gives the 4 in the log line; counting
    // UTF-16 units would give 7.
    reader.readLine(QByteArray(R"(data: {"type":"message.part.delta","properties":{"sessionID":"ses_A","messageID":"msg_1",)"
                               R"("partID":"prt_1","field":"text","delta":"\ud83d\udc4d\ud83c\udffd ok"}})"));
    const QString written = testing::loggedText();
    // The closing newline is part of the match, so nothing may follow the count on its line. The
    // next check does the same for the text and also shows that the emoji is logged whole.
    EXPECT_TRUE(written.contains(QStringLiteral("[OpenCodeClient][GPT] 💬 assistant delta [msg_1] (4 chars)\n")))
        << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("[OpenCodeClient][GPT] 👍🏽 ok\n")));
}

} // namespace
} // namespace quorvel
