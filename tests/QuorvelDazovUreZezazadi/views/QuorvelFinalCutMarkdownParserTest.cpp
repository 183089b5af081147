/*
 * Feeds Markdown strings to the parser and compares the blocks, styled runs, table text and cache
 * state that come back. Grammar cases are flattened by `outline` into short strings that can be
 * compared at once, while the style cases go through `onlyText`, which expects a single text
 * block. Parsed texts stay in a cache shared by the whole process, so the cache test empties it
 * before counting, and the tests with huge inputs empty it when they end.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownParser.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
namespace Parser = QuorvelFinalCutMarkdownParser;
namespace Block = QuorvelFinalCutMarkdownBlock;
using MarkdownRun = QuorvelFinalCutMarkdownRun;

namespace {

// Each block as one short line: "text:<plain>", "code:<lang>:<code>", "table:<text>", "rule".
QStringList outline(const QList<QuorvelFinalCutMarkdownBlockValue> &blocks)
{
    // A missing language is written as "-", and whatever is not text, code or table counts as a
    // rule. A new kind of block would need its own branch here, or it would pass for a rule.
    QStringList out;
    for (const auto &block : blocks) {
        if (const auto *text = std::get_if<Block::Text>(&block))
            out.append(QStringLiteral("text:") + text->text.plainText());
        else if (const auto *code = std::get_if<Block::CodeBlock>(&block))
            out.append(QStringLiteral("code:") + code->language.value_or(QStringLiteral("-")) + QLatin1Char(':') + code->code);
        else if (const auto *table = std::get_if<Block::Table>(&block))
            out.append(QStringLiteral("table:") + table->table.renderedText);
        else
            out.append(QStringLiteral("rule"));
    }
    return out;
}

QuorvelFinalCutStyledText onlyText(const QString &markdown)
{
    // gtest's fatal ASSERT macros work only in functions returning void, so a wrong block count is
    // recorded with EXPECT and an empty text is returned in place of a bad access.
    const auto blocks = Parser::blocks(markdown);
    EXPECT_EQ(blocks.size(), 1) << markdown.toStdString();
    if (blocks.size() != 1 || !std::holds_alternative<Block::Text>(blocks[0]))
        return {};
    return std::get<Block::Text>(blocks[0]).text;
}

TEST(QuorvelFinalCutMarkdownParserTest, BlockGrammar)
{
    struct Case {
        const char *name;
        QString markdown;
        QStringList blocks;
    };
    // A fence is closed by at least as many backticks as opened it, with no word after them:
    // "````" runs past "```", and "``` x" closes nothing. A fence that is never closed stays in
    // the text. Table rows are cut to the header's columns, so "| 1 | 2 | 3 |" loses its 3, and
    // the one-cell row "| x |" ends the table and starts a text block.
    const Case cases[] = {
        {"only blank lines", "\n  \n\t", {}},
        {"line endings", "one\r\ntwo\rthree", {"text:one\ntwo\nthree"}},
        {"blank lines do not split text", "# Title\n\nword", {"text:Title\n\nword"}},
        {"fenced code with a language", "```json extra\n{\"a\": 1}\n```", {"code:json:{\"a\": 1}"}},
        {"empty fence", "```\n```", {"code:-:"}},
        {"fence on the last line", "text\n```", {"text:text\n```"}},
        {"fence never closed", "```\ncode", {"text:```\ncode"}},
        {"longer fence closes shorter", "````\nA\n```\nB\n````", {"code:-:A\n```\nB"}},
        {"fence followed by a word closes nothing", "```\nA\n``` x\n````", {"code:-:A\n``` x"}},
        {"rule between words", "word\n---\nmore", {"text:word", "rule", "text:more"}},
        {"spaced asterisks and underscores", "* * *\n__ _", {"rule", "rule"}},
        {"not rules", "-*-\n--", {"text:-*-\n--"}},
        {"table then a one-cell row as text", "| a | b |\n|:-:|-:|\n| 1 | 2 | 3 |\n| x |",
         {"table:|  a  |   b |\n| :-: | --: |\n|  1  |   2 |", "text:| x |"}},
        {"one-column header is no table", "| a |\n| - |", {"text:| a |\n| - |"}},
        {"header without a leading bar is no table", "a | b\n|---|---|", {"text:a | b\n|---|---|"}},
        {"separator rows in the body are skipped", "| a | b |\n|---|---|\n|---|---|\n| 1 | 2 |",
         {"table:| a   | b   |\n| :-- | :-- |\n| 1   | 2   |"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outline(Parser::blocks(c.markdown)), c.blocks);
    }
}

// Column widths come from the longest cell, and a column with no alignment given is aligned left,
// as "b" is in the second call.
TEST(QuorvelFinalCutMarkdownParserTest, TheWorkedTableExample)
{
    // "Apple" makes the first column 5 wide and "Qty" the second 3. Each line is then 2 + 5 + 3 +
    // 3 + 2 = 15 characters, counting the bars and their spaces.
    const QString text = Parser::renderTable({"Name", "Qty"}, {Parser::TableAlignment::left, Parser::TableAlignment::right},
                                             {{"Apple", "3"}});
    EXPECT_EQ(text, QStringLiteral("| Name  | Qty |\n| :---- | --: |\n| Apple |   3 |"));
    for (const QString &line : text.split('\n'))
        EXPECT_EQ(line.size(), 15);
    // Cells lose their line breaks and tabs; short rows are completed; "*" stays literal.
    EXPECT_EQ(Parser::renderTable({"a", "b"}, {Parser::TableAlignment::center}, {{"*x*\ty"}}),
              QStringLiteral("|   a   | b   |\n| :---: | :-- |\n| *x* y |     |"));
}

TEST(QuorvelFinalCutMarkdownParserTest, LineStyles)
{
    struct Case {
        const char *name;
        QString line;
        QString plain;
    };
    // Bullet markers become U+2022, a leading tab becomes two spaces, and the spaces after an
    // ordered marker shrink to one. The digit above the Basic Multilingual Plane takes two QChars
    // in a QString, so testing single QChars would miss it.
    const Case cases[] = {
        {"hyphen bullet", "- word", QStringLiteral("\u2022 word")},
        {"asterisk bullet", "* word", QStringLiteral("\u2022 word")},
        {"plus and tab bullet", "+\tword", QStringLiteral("\u2022 word")},
        {"hyphen glued to a word", "-word", "-word"},
        {"indented bullet", "  - word", QStringLiteral("  \u2022 word")},
        {"tab-indented bullet", "\t- word", QStringLiteral("  \u2022 word")},
        {"ordered item keeps its numerals", "12) step", "12) step"},
        {"digits beyond the Basic Multilingual Plane order an item", "  \U0001E951.  step", QString::fromUtf8("  \U0001E951. step")},
        {"an ideograph with a numeric value orders an item", "\u4E94.  step", QString::fromUtf8("\u4E94. step")},
        {"decimal number is plain", "1.5 cups", "1.5 cups"},
        {"seven hashes are plain", "####### word", "####### word"},
        {"hash glued to a word is plain", "#word", "#word"},
        {"quote drops its marker", "> said *so*", "said so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onlyText(c.line).plainText(), c.plain);
    }

    // Blank lines do not split a text, so heading and plain line arrive as runs of one block: the
    // first with a font of its own, the last with none.
    const QuorvelFinalCutStyledText heading = onlyText("# Title\n\nword");
    ASSERT_GE(heading.runs.size(), 1);
    EXPECT_EQ(heading.runs[0].font, (MarkdownRun::Font{16, QFont::DemiBold}));
    EXPECT_EQ(heading.runs[0].foreground, MarkdownRun::Foreground::primary);
    EXPECT_FALSE(heading.runs.last().font.has_value()) << "plain lines take the view's font";

    const QuorvelFinalCutStyledText quote = onlyText("> said *so*");
    ASSERT_GE(quote.runs.size(), 2);
    // The quote's colour must reach every run, including the one split off by the emphasis.
    for (const MarkdownRun &run : quote.runs)
        EXPECT_EQ(run.foreground, MarkdownRun::Foreground::secondary);
    EXPECT_TRUE(quote.runs.last().inlineRun.emphasis);

    const QuorvelFinalCutStyledText bullet = onlyText("- see [docs](https://example.com) <b>now</b>");
    // A bullet line carries an explicit size of 13 without a weight, unlike a plain line, which
    // has no font at all.
    EXPECT_EQ(bullet.runs[0].font, (MarkdownRun::Font{13, std::nullopt}));
    const QUrl docs(QStringLiteral("https://example.com"));
    // Searched among all runs, so the check does not depend on how the line is divided around the
    // link.
    const bool linked = std::any_of(bullet.runs.begin(), bullet.runs.end(),
                                    [&docs](const MarkdownRun &run) { return run.inlineRun.link == docs; });
    EXPECT_TRUE(linked);
    EXPECT_TRUE(bullet.plainText().contains(QStringLiteral("<b>now</b>"))) << "raw HTML stays text";
}

TEST(QuorvelFinalCutMarkdownParserTest, CacheKeepsTextsUnderItsLimits)
{
    // Other tests in the same process may have filled the cache; the count of 0 below holds only
    // from an empty start.
    Parser::clearCache();
    EXPECT_TRUE(Parser::blocks(QString()).isEmpty());
    EXPECT_EQ(Parser::cachedCount(), 0) << "the empty text is never cached";
    // Unlike the empty text, a text of nothing but line breaks does take a place in the cache.
    Parser::blocks(QStringLiteral("\n\n"));
    EXPECT_TRUE(Parser::isCached(QStringLiteral("\n\n")));
    Parser::blocks(QStringLiteral("a\r\nb"));
    EXPECT_TRUE(Parser::isCached(QStringLiteral("a\r\nb"))) << "keyed by the text before normalising";

    // More texts than the limit allows: the count must stop at the limit, with the first text
    // pushed out and the latest kept.
    for (int i = 0; i < 200; ++i)
        Parser::blocks(QStringLiteral("answer %1").arg(i));
    EXPECT_EQ(Parser::cachedCount(), Parser::cacheCountLimit);
    EXPECT_FALSE(Parser::isCached(QStringLiteral("answer 0")));
    EXPECT_TRUE(Parser::isCached(QStringLiteral("answer 199")));

    // Were the limit 100, the two texts would have 51 and 52 characters, 103 together. Each fits
    // alone, but adding the second must push out the first.
    const QString big(Parser::cacheCostLimit / 2 + 1, QLatin1Char('x'));
    Parser::blocks(big);
    Parser::blocks(big + QLatin1Char('y'));
    EXPECT_FALSE(Parser::isCached(big)) << "two texts over half the cost limit cannot both stay";
    // Drops the large text so that it does not take up memory during later tests.
    Parser::clearCache();
}

TEST(QuorvelFinalCutMarkdownParserTest, PathologicalDocumentsStayLinearOrPlain)
{
    // Thousands of fences that never close: each is known unclosed at once.
    QString fences;
    // Every line has a word after its backticks, so it can open a fence but not close one.
    // Searching the rest of the document from each of the 20,000 openers would visit about 200
    // million lines.
    for (int i = 0; i < 20000; ++i)
        fences += QStringLiteral("````` %1\n").arg(i);
    const auto blocks = Parser::blocks(fences);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_TRUE(std::holds_alternative<Block::Text>(blocks[0]));

    // A long answer is parsed whole: its code and its heading after 300,000 characters of text.
    const QString longText = QString(300000, QLatin1Char('a')) + QStringLiteral("\n```\ncode\n```\n# Head");
    const auto whole = Parser::blocks(longText);
    // Must hold before the blocks are read by index.
    ASSERT_EQ(whole.size(), 3);
    // Exactly the 300,000 letters: the line break before the fence belongs to neither block.
    EXPECT_EQ(std::get<Block::Text>(whole[0]).text.plainText().size(), 300000);
    ASSERT_TRUE(std::holds_alternative<Block::CodeBlock>(whole[1]));
    EXPECT_EQ(std::get<Block::CodeBlock>(whole[1]).code, "code");
    EXPECT_EQ(std::get<Block::Text>(whole[2]).text.plainText(), "Head");
    Parser::clearCache();
}

} // namespace
