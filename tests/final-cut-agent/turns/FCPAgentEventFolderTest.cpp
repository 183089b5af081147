/*
 * Checks how agent events are folded into the items a chat turn streams: thinking text, status
 * lines, errors and the finished answer. The event tests feed a folder through handle, end the
 * turn with finish where the answer matters, and read the collected items. Status labels and the
 * joining of thinking text are checked by direct calls. Time is a nanosecond counter the test
 * advances, so throttling can be pinned to a single nanosecond.
 */
#include "final-cut-agent/turns/FCPAgentEventFolder.h"

#include "final-cut-agent/turns/FCPTurnDriverError.h"

#include <gtest/gtest.h>

#include <QList>

namespace quorvel {
namespace {

namespace Items = FCPOpenCodeStreamItems;

// A folder on a clock that the test moves by hand.
struct Folding {
    // The clock and the item list come before the folder, so they exist before its callbacks can
    // run and outlive it on destruction.
    std::uint64_t now = 1'000'000'000;
    QList<FCPOpenCodeStreamItem> items;
    FCPAgentEventFolder folder{[this](FCPOpenCodeStreamItem item) { items.append(std::move(item)); },
                               [this] { return now; }};

    // The answer, or "failed: " and the reason of a turn that ended as a failure.
    QString finish(const QString &sessionId = QStringLiteral("S"))
    {
        // The first argument is the reason used when the turn produced neither text nor an error;
        // the session id is passed as a callable.
        try {
            folder.finish(QStringLiteral("No response content received from agent."), [&] { return sessionId; });
        } catch (const FCPTurnDriverError &error) {
            // A failed turn must not also report Finished. Reading last() is possible because even
            // a turn without events gets an error item first.
            EXPECT_FALSE(std::holds_alternative<Items::Finished>(items.last()));
            return QStringLiteral("failed: ") + error.description();
        }
        return std::get<Items::Finished>(items.last()).output.assistantText;
    }
};

TEST(FCPAgentEventFolderTest, ToolStatusLabels)
{
    struct Case {
        const char *name;
        QString tool;
        QString label;
    };
    // Names are trimmed and then matched with their case. Doubling is no general rule:
    // edit_draft_edit_draft gets a friendly label, ffmpeg_edit_ffmpeg_edit is shown as it stands.
    // A name that is blank after trimming is shown raw, so two blanks give three after "Using".
    const Case cases[] = {
        {"plain", QStringLiteral("bash"), QStringLiteral("Using terminal…")},
        {"trimmed", QStringLiteral("  rg \n"), QStringLiteral("Searching files…")},
        {"doubled", QStringLiteral("edit_draft_edit_draft"), QStringLiteral("Editing draft…")},
        {"ffmpeg server", QStringLiteral("ffmpeg_ffmpeg_edit"), QStringLiteral("Processing media…")},
        {"not a repetition", QStringLiteral("ffmpeg_edit_ffmpeg_edit"), QStringLiteral("Using ffmpeg_edit_ffmpeg_edit…")},
        {"case-sensitive", QStringLiteral("Bash"), QStringLiteral("Using Bash…")},
        {"unknown", QStringLiteral(" mystery "), QStringLiteral("Using mystery…")},
        {"blank keeps untrimmed", QStringLiteral("  "), QStringLiteral("Using   …")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FCPAgentEventFolder::toolStatusLabel(c.tool), c.label);
    }
}

TEST(FCPAgentEventFolderTest, ThinkingIsThrottledToFortyMilliseconds)
{
    Folding f;
    f.folder.handle(AgentEvents::MessageContent{QStringLiteral("a")});
    ASSERT_EQ(f.items.size(), 1);
    EXPECT_EQ(std::get<Items::Thinking>(f.items[0]).text, QStringLiteral("a"));
    // One nanosecond short of 40 ms, so the next two events are stored but emit nothing.
    f.now += 39'999'999;
    f.folder.handle(AgentEvents::MessageContent{QStringLiteral("b")});
    f.folder.handle(AgentEvents::Thinking{QStringLiteral(" plan ")});
    EXPECT_EQ(f.items.size(), 1);
    // Now exactly 40 ms have passed since the first item, which is enough. The new item carries
    // what was held back: the trimmed reasoning, a blank line, then "a", "b" and "c" joined as one
    // message.
    f.now += 1;
    f.folder.handle(AgentEvents::MessageContent{QStringLiteral("c")});
    ASSERT_EQ(f.items.size(), 2);
    EXPECT_EQ(std::get<Items::Thinking>(f.items[1]).text, QStringLiteral("plan\n\nabc"));
}

TEST(FCPAgentEventFolderTest, AnswerIsTheLastMessageAndThinkingKeepsTheRest)
{
    Folding f;
    for (const char *text : {"one", "two", "three"}) {
        f.folder.handle(AgentEvents::MessageStart{});
        f.folder.handle(AgentEvents::MessageContent{QString::fromUtf8(text)});
    }
    f.folder.handle(AgentEvents::Thinking{QStringLiteral("idea")});
    EXPECT_EQ(f.finish(), QStringLiteral("three"));
    // The clock never moves in this test, yet the item before Finished holds the full text,
    // including the idea that came last. The closing thinking therefore does not wait for the
    // throttle.
    const auto &lastThinking = std::get<Items::Thinking>(f.items[f.items.size() - 2]);
    EXPECT_EQ(lastThinking.text, QStringLiteral("idea\n\none\n\ntwo\n\nthree"));
    EXPECT_EQ(std::get<Items::Finished>(f.items.last()).output.openCodeSessionId, QStringLiteral("S"));
}

TEST(FCPAgentEventFolderTest, ThinkingShowsOnlyTheLastThreeEarlierMessages)
{
    // Of the earlier messages "2", "3" and "4" remain; "1" and the blank one are gone. Empty
    // reasoning adds no leading gap, and the current message is trimmed.
    EXPECT_EQ(FCPAgentEventFolder::composeThinkingText({QStringLiteral("1"), QStringLiteral(" "), QStringLiteral("2"),
                                                        QStringLiteral("3"), QStringLiteral("4")},
                                                       QString(), QStringLiteral(" now ")),
              QStringLiteral("2\n\n3\n\n4\n\nnow"));
}

TEST(FCPAgentEventFolderTest, ToolOutputStatusIsCutToWholeCharacters)
{
    Folding f;
    f.folder.handle(AgentEvents::ToolOutput{QStringLiteral("T"), QString(1000, QLatin1Char('x'))});
    // Blank output produces no status, hence two items from three events.
    f.folder.handle(AgentEvents::ToolOutput{QStringLiteral("T"), QStringLiteral(" \n ")});
    QString flags;
    // A flag is one visible character but two code points and four UTF-16 units. The limit of 240
    // characters therefore keeps 960 units of the 1200; counting units would keep just 60 flags.
    for (int i = 0; i < 300; ++i)
        flags += QStringLiteral("🇫🇷");
    f.folder.handle(AgentEvents::ToolOutput{QStringLiteral("T"), flags});
    ASSERT_EQ(f.items.size(), 2);
    EXPECT_EQ(std::get<Items::Status>(f.items[0]).text, QString(240, QLatin1Char('x')));
    EXPECT_EQ(std::get<Items::Status>(f.items[1]).text, flags.left(240 * 4));
}

TEST(FCPAgentEventFolderTest, EndingWithoutText)
{
    struct Case {
        const char *name;
        QList<AgentEvent> events;
        QString answer;
        QStringList errors;
    };
    // An error without any text becomes the answer, prefixed with "Error: ", instead of failing
    // the turn. With text present the trimmed text is the answer, and the error remains visible as
    // its own item.
    const Case cases[] = {
        {"no content fails", {}, QStringLiteral("failed: No response content received from agent."),
         {QStringLiteral("No response content received from agent.")}},
        {"earlier error with code",
         {AgentEvents::Error{QStringLiteral("Boom"), QStringLiteral("E1")}},
         QStringLiteral("Error: Boom (code: E1)"),
         {QStringLiteral("Boom (code: E1)")}},
        {"text wins over an error",
         {AgentEvents::Error{QStringLiteral("Boom"), std::nullopt}, AgentEvents::MessageContent{QStringLiteral(" ok ")}},
         QStringLiteral("ok"),
         {QStringLiteral("Boom")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Folding f;
        for (const AgentEvent &event : c.events)
            f.folder.handle(event);
        // This has to run before the errors are collected, since in the first case finish itself
        // adds the error item. The exact list also shows that an earlier error is not repeated at
        // the end.
        EXPECT_EQ(f.finish(), c.answer);
        QStringList errors;
        for (const auto &item : f.items)
            if (const auto *error = std::get_if<Items::Error>(&item))
                errors.append(error->text);
        EXPECT_EQ(errors, c.errors);
    }
}

} // namespace
} // namespace quorvel
