/*
 * Checks how chat text is cut into blocks and how those blocks are grouped into runs. parseBlocks
 * yields text, code, tables and asset chips; renderPlan joins neighbouring text and chips into one
 * run, while a table or code block is a run of its own. The structure cases go through outline,
 * which flattens blocks to short strings, and the style cases read the text's spans directly.
 * Results for non-empty text are cached and shared, so the same pointer means no second parse and
 * a different one a fresh parse. The closing test feeds in very long and deeply nested input.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownHelper.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace quorvel {
namespace {

using MarkdownHelper::parseBlocks;
using MarkdownHelper::renderPlan;

// A readable outline of blocks: "text:<chars>", "code:<language>:<code>", "table:<headers>/<rows>",
// "chip:<path>".
QStringList outline(const QList<MarkdownBlock> &blocks)
{
    QStringList parts;
    for (const MarkdownBlock &block : blocks) {
        if (const auto *text = std::get_if<AttributedText>(&block)) {
            parts.append(QStringLiteral("text:") + text->plainText());
        } else if (const auto *code = std::get_if<MarkdownCodeBlock>(&block)) {
            // A fence without a language is written as "-", so two bare fences in a row read
            // "code:-:".
            parts.append(QStringLiteral("code:") + code->language.value_or(QStringLiteral("-")) + QLatin1Char(':') + code->code);
        } else if (const auto *table = std::get_if<MarkdownTable>(&block)) {
            QStringList rows;
            for (const QStringList &row : table->rows)
                rows.append(row.join(QLatin1Char(',')));
            parts.append(QStringLiteral("table:") + table->headers.join(QLatin1Char(',')) + QLatin1Char('/')
                         + rows.join(QLatin1Char(';')));
        } else {
            // What remains has to be an asset path; std::get throws on another alternative, so a
            // new kind of block would fail here loudly.
            parts.append(QStringLiteral("chip:") + std::get<AssetPathReference>(block).path);
        }
    }
    return parts;
}

QStringList outlineOf(const QString &text) { return outline(*parseBlocks(text)); }

TEST(MarkdownBlockParser, BlockStructureFollowsTheFenceTableAndLineRules)
{
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    // CR and LF each end a line, so CR LF leaves an empty line behind: it doubles the breaks in
    // text and code and keeps a table's header and separator apart. Rows follow the header's
    // width: under a and b, the row with 1 becomes "1," and the row with 1, 2 and 3 becomes "1,2".
    // A closing fence needs at least as many backticks as the opening one and no word after them.
    const QList<Case> cases{
        {"unterminated fence is text, its table still a table", "```swift\n| a | b |\n|---|---|\n| 1 | 2 |",
         {"text:```swift", "table:a,b/1,2"}},
        {"fence on the last line is text", "intro\n```", {"text:intro\n```"}},
        {"longer closing fence closes", "````\ncode\n``````\nafter", {"code:-:code", "text:after"}},
        {"shorter fence and a worded fence are content", "````py extra\na\n```\n```js\n````",
         {"code:py:a\n```\n```js"}},
        {"fence right after fence gives empty code", "```\n```", {"code:-:"}},
        {"indented fence interrupts text", "text\n   ```Bash\n  x  \n```", {"text:text", "code:Bash:  x  "}},
        {"tildes do not fence", "~~~\nx\n~~~", {"text:~~~\nx\n~~~"}},
        {"header and separator alone form a table", "| h |\n|---|", {"table:h/"}},
        {"rows padded and cut", "| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |", {"table:a,b/1,;1,2"}},
        {"escaped bar still splits", "| a | b |\n|---|---|\n| x\\| y |", {"table:a,b/x\\,y"}},
        {"second separator dropped, blank ends the table", "|a|\n|-|\n|1|\n|:-:|\n|2|\n\nafter",
         {"table:a/1;2", "text:after"}},
        {"line not starting with a bar ends the table", "|a|\n|-|\nplain", {"table:a/", "text:plain"}},
        {"separator without a hyphen is no table", "| a |\n| : |", {"text:| a |\n| : |"}},
        {"blank lines stay inside one text block", "one\n\n\ntwo", {"text:one\n\n\ntwo"}},
        {"a code block splits text", "one\n```\nc\n```\ntwo", {"text:one", "code:-:c", "text:two"}},
        {"CR LF gives empty lines", "one\r\ntwo", {"text:one\n\ntwo"}},
        {"CR LF code gets empty lines", "```\r\na\r\nb\r\n```", {"code:-:\na\n\nb\n"}},
        {"CR LF never makes a table", "| a |\r\n|---|\r\n| 1 |", {"text:| a |\n\n|---|\n\n| 1 |"}},
        {"only blank lines give nothing", "  \n\t\n   ", {}},
        {"asset path in a code block stays text", "```\nassets/video/a.mp4\n```", {"code:-:assets/video/a.mp4"}},
        {"asset path in a table cell stays text", "| f |\n|---|\n| assets/a.mp4 |", {"table:f/assets/a.mp4"}},
        {"a path alone is one chip", "assets/video/clip.mp4", {"chip:assets/video/clip.mp4"}},
        {"a path splits its text", "See assets/a.mp4.", {"text:See ", "chip:assets/a.mp4", "text:."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outlineOf(c.text), c.expected);
    }
}

TEST(MarkdownBlockParser, TableAlignmentsComeFromTheSeparatorCells)
{
    // Colons set the alignment: one on the left, on both sides or on the right; a cell without any
    // means left.
    const auto table = std::get<MarkdownTable>(parseBlocks("| a | b | c | d |\n|:--|:-:|--:|---|---|")->first());
    EXPECT_EQ(table.alignments, (QList<TableAlignment>{TableAlignment::left, TableAlignment::center,
                                                       TableAlignment::right, TableAlignment::left}));
    // One separator cell for two headers: the missing alignment is filled in as left, so the list
    // stays as long as the headers.
    const auto padded = std::get<MarkdownTable>(parseBlocks("| a | b |\n|--:|")->first());
    EXPECT_EQ(padded.alignments, (QList<TableAlignment>{TableAlignment::right, TableAlignment::left}));
}

TEST(MarkdownBlockParser, HeadingsAndListItemsByTheLineRules)
{
    struct Case {
        const char *name;
        QString line;
        QString text;
        int headingLevel;
    };
    // A heading takes one to six hashes, a space and a body. List items keep their indent, with a
    // tab written as two spaces, and a bullet becomes U+2022. U+1E951 takes two UTF-16 units, so
    // digits have to be read as code points; the two blanks after its dot shrinking to one shows
    // that the item was recognised.
    const QList<Case> cases{
        {"level 1", "# Title", "Title", 1},
        {"level 3 keeps trailing hashes", "### Notes ##", "Notes ##", 3},
        {"indented heading drops its indent", "  ## Sub", "Sub", 2},
        {"hash and tab is no heading", "#\tTitle", "#\tTitle", 0},
        {"hash and word is no heading", "#Title", "#Title", 0},
        {"seven hashes are no heading", "####### Seven", "####### Seven", 0},
        {"hash alone is no heading", "# ", "# ", 0},
        {"dash bullet with two spaces of indent", "  - item", "  \u2022 item", 0},
        {"plus and star and dot bullets", "+ a", "\u2022 a", 0},
        {"tab-indented number", "\t3. third", "  3. third", 0},
        {"a year and a parenthesis", "1999) party", "1999) party", 0},
        {"non-ASCII digits number an item", "\u0663. three", "\u0663. three", 0},
        {"digits beyond the Basic Multilingual Plane number an item", QString::fromUtf8("  \U0001E951.  item"),
         QString::fromUtf8("  \U0001E951. item"), 0},
        {"strong text is no bullet", "**bold** start", "bold start", 0},
        {"bullet without body is text", "- ", "- ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto blocks = parseBlocks(c.line);
        // first() must not be called on an empty list, so the count is asserted before it.
        ASSERT_EQ(blocks->size(), 1);
        const auto &text = std::get<AttributedText>(blocks->first());
        EXPECT_EQ(text.plainText(), c.text);
        for (const AttributedText::Span &span : text.spans())
            EXPECT_EQ(span.style.headingLevel, c.headingLevel);
    }
}

TEST(MarkdownBlockParser, InlineStylesAreParsedPerLineAndNeverCarryMarkupOrUnsafeLinks)
{
    const auto &text = std::get<AttributedText>(
        parseBlocks("Some *em* and **strong** and `code` and [web](https://example.com/x)\n"
                    "<script>alert(1)</script> [js](javascript:alert(1)) [file](file:///etc/passwd) ![img](https://e.com/i.png)")
            ->first());
    // Lists the styled spans in reading order, so a link kept for the javascript, file or image
    // address would appear as an extra entry.
    QStringList styled;
    for (const AttributedText::Span &span : text.spans()) {
        if (span.style.emphasis)
            styled.append(QStringLiteral("em:") + span.text);
        if (span.style.strong)
            styled.append(QStringLiteral("strong:") + span.text);
        if (span.style.code)
            styled.append(QStringLiteral("code:") + span.text);
        if (span.style.link)
            styled.append(QStringLiteral("link:") + span.style.link->toString());
    }
    EXPECT_EQ(styled, (QStringList{"em:em", "strong:strong", "code:code", "link:https://example.com/x"}));
    // Raw HTML is shown as the characters it was written with; the other links are plain text.
    EXPECT_TRUE(text.plainText().contains(QStringLiteral("<script>alert(1)</script>")));
    EXPECT_TRUE(text.plainText().contains(QStringLiteral("js")));
    // An image leaves just its alternative text behind; its address is dropped.
    EXPECT_TRUE(text.plainText().endsWith(QStringLiteral("img")));
}

TEST(MarkdownBlockParser, AssetPathsTakeTheFormattingOfTheirBlockAway)
{
    // The chip splits the heading, and the whole block turns plain with it: even "bold" on the
    // second line, which holds no path, loses its style. The markers are still removed from the
    // text.
    const auto blocks = parseBlocks("# Look at assets/image/a.png now\n**bold**");
    EXPECT_EQ(outline(*blocks), (QStringList{"text:Look at ", "chip:assets/image/a.png", "text: now\nbold"}));
    for (const MarkdownBlock &block : *blocks) {
        if (const auto *text = std::get_if<AttributedText>(&block)) {
            for (const AttributedText::Span &span : text->spans())
                EXPECT_EQ(span.style, InlineStyle{});
        }
    }
}

TEST(MarkdownRenderPlan, RunsGroupTextAndChipsBetweenTablesAndCode)
{
    // The first run holds "intro ", the chip and " end"; the table and the code are runs of their
    // own, and "middle", lying between them, forms a run with one block.
    const auto plan = renderPlan("intro assets/a.mp4 end\n| a |\n|---|\n| 1 |\nmiddle\n```\nc\n```");
    ASSERT_EQ(plan->runs.size(), 4);
    EXPECT_TRUE(plan->containsAssetChip);
    EXPECT_EQ(std::get<MarkdownInlineRun>(plan->runs.at(0)).blocks.size(), 3);
    EXPECT_TRUE(std::holds_alternative<MarkdownTable>(plan->runs.at(1)));
    EXPECT_EQ(std::get<MarkdownInlineRun>(plan->runs.at(2)).blocks.size(), 1);
    EXPECT_EQ(std::get<MarkdownCodeBlock>(plan->runs.at(3)).code, QStringLiteral("c"));

    const auto single = renderPlan("Just *one* line.");
    EXPECT_EQ(single->blocks.size(), 1);
    EXPECT_EQ(single->runs.size(), 1);
    EXPECT_FALSE(single->containsAssetChip);
}

TEST(MarkdownRenderPlan, AnUnchangedTextIsServedFromTheCacheAndAnEmptyOneNever)
{
    // The UUID makes the text new to the cache, so the first call has to parse it.
    const QString text = QStringLiteral("A message that stays the same: %1").arg(QUuid::createUuid().toString());
    const auto first = renderPlan(text);
    EXPECT_EQ(renderPlan(text).get(), first.get()); // the same object: not parsed again
    EXPECT_EQ(parseBlocks(text).get(), parseBlocks(text).get());

    // Holding the first empty plan keeps its address in use, so a second one made afresh cannot
    // land on it and look cached.
    const auto empty = renderPlan(QString());
    EXPECT_TRUE(empty->blocks.isEmpty());
    EXPECT_TRUE(empty->runs.isEmpty());
    EXPECT_NE(renderPlan(QString()).get(), empty.get()); // made afresh, not cached
}

TEST(MarkdownRenderPlan, TheCachesStayWithinTheirCountLimit)
{
    // Eviction drops the cache's entry but not this object, which is still held here; its address
    // cannot be reused, and its content is there for the comparison.
    const auto kept = renderPlan(QStringLiteral("the first of many"));
    // 450 newer texts must be enough to push the first one out; raising the cache's limit past
    // that means raising this count.
    for (int i = 0; i < 450; ++i)
        renderPlan(QStringLiteral("message number %1").arg(i));
    // The first entry was evicted: asking again parses it anew, with an equal result.
    const auto again = renderPlan(QStringLiteral("the first of many"));
    EXPECT_NE(again.get(), kept.get());
    EXPECT_EQ(*again, *kept);
}

TEST(MarkdownBlockParser, HostileMessagesParseCompletelyInBoundedWork)
{
    // A long single line of words and a long paragraph with a path at its end.
    QString longLine;
    while (longLine.size() < 200000)
        longLine += QStringLiteral("word <b>x</b> ");
    EXPECT_EQ(outlineOf(longLine).size(), 1);
    // The path closes the line, so there is one text and one chip, and no third, empty text block.
    const auto withPath = parseBlocks(longLine + QStringLiteral("assets/video/end.mp4"));
    EXPECT_EQ(withPath->size(), 2);

    // Many fences that no later line closes: each is turned down without a scan to the end.
    QStringList fences;
    // A line with a word after its backticks cannot close a fence, so none of the 20,000 closes
    // another and the whole stays one text block.
    for (int i = 0; i < 20000; ++i)
        fences.append(QStringLiteral("````x"));
    const auto unclosed = parseBlocks(fences.join(QLatin1Char('\n')));
    ASSERT_EQ(unclosed->size(), 1);
    EXPECT_TRUE(std::holds_alternative<AttributedText>(unclosed->first()));

    // A table of a thousand rows and deeply nested list items.
    QStringList table{QStringLiteral("| n | square |"), QStringLiteral("|--:|---|")};
    for (int i = 0; i < 1000; ++i)
        table.append(QStringLiteral("| %1 | %2 |").arg(i).arg(i * i));
    EXPECT_EQ(std::get<MarkdownTable>(parseBlocks(table.join(QLatin1Char('\n')))->first()).rows.size(), 1000);
    QStringList nested;
    // The item at depth n is indented by 2n blanks, up to 3,998, so the joined text runs to about
    // four million characters, nearly all of it indentation.
    for (int depth = 0; depth < 2000; ++depth)
        nested.append(QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("- level"));
    // However deep, each item keeps its whole indentation and its own line.
    const auto &list = std::get<AttributedText>(parseBlocks(nested.join(QLatin1Char('\n')))->first());
    const QStringList shownLines = list.plainText().split(QLatin1Char('\n'));
    ASSERT_EQ(shownLines.size(), 2000);
    EXPECT_EQ(shownLines.at(10), QString(20, QLatin1Char(' ')) + QStringLiteral("\u2022 level"));
    EXPECT_EQ(shownLines.last(), QString(1999 * 2, QLatin1Char(' ')) + QStringLiteral("\u2022 level"));

    // A path search on a hostile line: "assets/" again and again, never an extension.
    QString paths;
    // 28,572 repeats make 200,004 characters; with no extension to end a path, the line stays one
    // block.
    while (paths.size() < 200000)
        paths += QStringLiteral("assets/");
    EXPECT_EQ(outlineOf(paths).size(), 1);
}

} // namespace
} // namespace quorvel
