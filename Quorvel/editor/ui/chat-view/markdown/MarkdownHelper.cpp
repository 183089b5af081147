/*
 * Turns message text into blocks (styled text, tables, fenced code, asset references) and groups
 * them into the runs that the views draw. renderPlan drives the work: parseBlocks splits the text
 * into lines, a BlockScanner cuts out fences and tables and gathers the lines between them,
 * attributedText styles those lines, and expandingAssetReferences then splits text around asset
 * paths. renderRuns joins neighbouring text and chips so that they flow together. Blocks and plans
 * sit in two separate caches looked up by text, and an empty text bypasses both.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownHelper.h"

#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextCache.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/ui-kit/MarkdownInline.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvel {

namespace {

// Besides line feed and carriage return this accepts vertical tab, form feed, next line and the
// Unicode line and paragraph separators, so none of them is left inside a line for the scanner.
bool isLineEnd(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The platform's whitespace set: tab and the Unicode space separators.
bool isHelperWhitespace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedWhitespace(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHelperWhitespace(text.at(start)))
        ++start;
    while (end > start && isHelperWhitespace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Counts how often `c` repeats at the very start: "##a#" gives 2 for '#', and an empty text gives
// 0.
qsizetype leadingRun(const QString &text, QChar c)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == c)
        ++n;
    return n;
}

// Length of the backtick run that makes up a whole trimmed line, or 0: the only lines that can
// close a fence.
qsizetype closingFenceLength(const QString &line)
{
    // A line such as "```cpp" has a run of 3 but a length of 6 and gives 0, so an opening fence
    // with a language cannot close another. A blank line gives 0 as well.
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(line);
    const qsizetype run = leadingRun(trimmed, QLatin1Char('`'));
    return run == trimmed.size() ? run : 0;
}

// One pass over the lines of a message. It holds the line list by reference, so that list must
// outlive the scanner.
struct BlockScanner {
    const QStringList &lines;
    // The longest closing run at or after each line, so that a fence no later line can close is
    // turned down at once: each line is then looked at a bounded number of times.
    std::vector<qsizetype> longestCloserFrom;
    // Lines that belong to no fence or table yet, waiting for flush() to turn them into one text
    // block.
    QStringList pending;
    QList<MarkdownBlock> blocks;

    explicit BlockScanner(const QStringList &input)
        : lines(input)
        , longestCloserFrom(size_t(input.size()) + 1, 0)
    {
        // Filled from the end backwards, so each entry is the larger of its own line's run and the
        // entry after it. The extra last entry stays 0 and stands for "no lines left".
        for (qsizetype j = input.size() - 1; j >= 0; --j)
            longestCloserFrom[size_t(j)] = std::max(longestCloserFrom[size_t(j) + 1], closingFenceLength(input.at(j)));
    }

    // Blank lines at both ends of the group are dropped, while those between text lines stay as
    // empty lines. A group with only blank lines adds no block.
    void flush()
    {
        qsizetype first = 0;
        qsizetype last = pending.size();
        while (first < last && Text::isBlank(pending.at(first)))
            ++first;
        while (last > first && Text::isBlank(pending.at(last - 1)))
            --last;
        if (first < last) {
            const AttributedText text = MarkdownHelper::attributedText(pending.mid(first, last - first));
            if (!text.isEmpty())
                blocks.append(text);
        }
        pending.clear();
    }

    struct Found {
        MarkdownBlock block;
        qsizetype next; // the first line after it
    };

    // The fenced code block that starts at `i`, if any.
    std::optional<Found> fencedCodeBlock(qsizetype i) const
    {
        const QString opening = Text::trimmingWhitespaceAndNewlines(lines.at(i));
        const qsizetype n = leadingRun(opening, QLatin1Char('`'));
        // A closer needs at least as many backticks as the opener: a fence opened with four is
        // refused when the longest run below it is three. The opening line is then treated like
        // any other line.
        if (n < 3 || i + 1 >= lines.size() || longestCloserFrom[size_t(i) + 1] < n)
            return std::nullopt;
        qsizetype j = i + 1;
        // No bounds check is needed here: the test above has established that some line from i + 1
        // on has a run of at least `n`.
        while (closingFenceLength(lines.at(j)) < n)
            ++j;
        const QString info = Text::trimmingWhitespaceAndNewlines(opening.mid(n));
        std::optional<QString> language;
        static const QRegularExpression spaceOrTab(QStringLiteral("[ \\t]"));
        const QStringList words = info.split(spaceOrTab, Qt::SkipEmptyParts);
        // Only the first word after the backticks counts: "```cpp title" gives "cpp", and a bare
        // fence leaves the language unset.
        if (!words.isEmpty())
            language = words.first();
        // The lines strictly between the fences are joined with line feeds, untrimmed. A closing
        // fence directly below the opener gives empty code, and scanning resumes after the closer.
        return Found{MarkdownCodeBlock{language, lines.mid(i + 1, j - i - 1).join(QLatin1Char('\n'))}, j + 1};
    }

    // Each cell must hold at least one '-' and otherwise only '-' and ':'. "|---|:-:|" passes,
    // while "|:|" and "||" do not.
    static bool isSeparatorLine(const QString &trimmed)
    {
        if (!trimmed.startsWith(QLatin1Char('|')))
            return false;
        const QStringList cells = MarkdownHelper::tableCells(trimmed);
        return std::all_of(cells.begin(), cells.end(), [](const QString &cell) {
            return !cell.isEmpty() && cell.contains(QLatin1Char('-'))
                && std::all_of(cell.begin(), cell.end(), [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char(':'); });
        });
    }

    // Gives a row exactly `count` cells. With two headers, "| 1 |" becomes "1" and an empty cell,
    // and "| 1 | 2 | 3 |" loses its third.
    static QStringList fitted(QStringList cells, qsizetype count)
    {
        while (cells.size() < count)
            cells.append(QString());
        return cells.mid(0, count);
    }

    // The table that starts at `i`, if any.
    std::optional<Found> table(qsizetype i) const
    {
        // A table needs two lines, a header and a separator directly below it. Body rows are
        // optional.
        if (i + 1 >= lines.size())
            return std::nullopt;
        const QString header = trimmedWhitespace(lines.at(i));
        if (!header.startsWith(QLatin1Char('|')) || !isSeparatorLine(trimmedWhitespace(lines.at(i + 1))))
            return std::nullopt;
        MarkdownTable result;
        result.headers = MarkdownHelper::tableCells(header);
        // The separator may have more or fewer cells than the header. Extra ones are ignored here
        // and lacking ones become left below, so there is one alignment for each header. For
        // example, "|:-:|--:|---|" reads as center, right, left.
        for (const QString &cell : MarkdownHelper::tableCells(trimmedWhitespace(lines.at(i + 1)))) {
            if (result.alignments.size() == result.headers.size())
                break;
            if (cell.endsWith(QLatin1Char(':')))
                result.alignments.append(cell.startsWith(QLatin1Char(':')) ? TableAlignment::center : TableAlignment::right);
            else
                result.alignments.append(TableAlignment::left);
        }
        while (result.alignments.size() < result.headers.size())
            result.alignments.append(TableAlignment::left);
        qsizetype j = i + 2;
        for (; j < lines.size(); ++j) {
            const QString row = trimmedWhitespace(lines.at(j));
            if (!row.startsWith(QLatin1Char('|')))
                break;
            // A further separator line inside the body is skipped instead of being shown as a row
            // of dashes, and it does not end the table.
            if (isSeparatorLine(row))
                continue;
            result.rows.append(fitted(MarkdownHelper::tableCells(row), result.headers.size()));
        }
        return Found{result, j};
    }

    // A fence is tried before a table at each line, and a found block moves `i` past its last
    // line, so its content is not scanned for other blocks.
    QList<MarkdownBlock> scan()
    {
        qsizetype i = 0;
        while (i < lines.size()) {
            std::optional<Found> found = fencedCodeBlock(i);
            if (!found)
                found = table(i);
            if (found) {
                // The text gathered so far comes before the found block in the message, so it has
                // to be added first to keep the order.
                flush();
                blocks.append(found->block);
                i = found->next;
                continue;
            }
            pending.append(lines.at(i));
            ++i;
        }
        // Text after the last fence or table has no later block to trigger its flush.
        flush();
        // Asset paths are looked for only once the blocks are complete, so paths inside code
        // blocks and tables stay as they are.
        return MarkdownHelper::expandingAssetReferences(blocks);
    }
};

MarkdownInline::Run plainRun(const QString &text) { return MarkdownInline::Run{text}; }

void appendRuns(AttributedText &into, const QList<MarkdownInline::Run> &runs)
{
    for (const MarkdownInline::Run &run : runs) {
        InlineStyle style;
        style.emphasis = run.emphasis;
        style.strong = run.strong;
        style.code = run.code;
        style.link = run.link;
        into.append(run.text, style);
    }
}

// A quoted line's text without its markers ("> ", "> > ", up to three spaces before each), as a
// Markdown reader shows a quote; the line itself when it is not quoted.
QString withoutQuoteMarkers(const QString &line)
{
    // `at` moves past one marker per round, and `bodyStart` remembers where the last one ended.
    // For "> > x" it becomes 2, then 4, leaving "x". Only one space or tab after each marker is
    // removed, so further indentation survives for list nesting.
    qsizetype at = 0;
    qsizetype bodyStart = 0;
    while (true) {
        qsizetype marker = at;
        while (marker < line.size() && marker - at < 3 && line.at(marker) == QLatin1Char(' '))
            ++marker;
        if (marker >= line.size() || line.at(marker) != QLatin1Char('>'))
            break;
        at = marker + 1;
        if (at < line.size() && isSpaceOrTab(line.at(at)))
            ++at;
        bodyStart = at;
    }
    return bodyStart == 0 ? line : line.mid(bodyStart);
}

bool isMarkdownChip(const MarkdownBlock &block) { return std::holds_alternative<AssetPathReference>(block); }

} // namespace

QStringList MarkdownHelper::lines(const QString &text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text.at(i))) {
            result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last line end is added even when empty: "a\n" gives "a" and "", and an
    // empty text gives one empty line.
    result.append(text.mid(start));
    return result;
}

// One outer pipe is removed from each end before splitting, so "| a | b |" gives "a" and "b"
// without empty cells around them, while "| a || b |" keeps the empty middle cell.
QStringList MarkdownHelper::tableCells(const QString &line)
{
    QString row = trimmedWhitespace(line);
    if (row.startsWith(QLatin1Char('|')))
        row.remove(0, 1);
    if (row.endsWith(QLatin1Char('|')))
        row.chop(1);
    QStringList cells = row.split(QLatin1Char('|'));
    for (QString &cell : cells)
        cell = trimmedWhitespace(cell);
    return cells;
}

std::optional<int> MarkdownHelper::heading(const QString &rest, QString *headingText)
{
    const qsizetype level = leadingRun(rest, QLatin1Char('#'));
    // The size test comes before the character access, since a line of only '#' has nothing at
    // `level`. "## Title" gives 2, while seven '#' or "#Title" give no heading.
    if (level < 1 || level > 6 || level >= rest.size() || rest.at(level) != QLatin1Char(' '))
        return std::nullopt;
    const QString text = trimmedWhitespace(rest.mid(level + 1));
    if (text.isEmpty())
        return std::nullopt;
    if (headingText)
        *headingText = text;
    return int(level);
}

std::optional<MarkdownHelper::ListItemInfo> MarkdownHelper::listItemInfo(const QString &rest, const QString &indent)
{
    // Nesting shows as the line's own indentation, tabs as two spaces, however deep: it is never
    // more than twice the line's length, and a long reply is laid out only as it scrolls in.
    const QString shownIndent = QString(indent).replace(QLatin1Char('\t'), QStringLiteral("  "));
    static const QString bullets = QStringLiteral("*-+\u2022");
    // A bullet needs a space or tab after it, so "*bold*" and "-5" are not taken for list items.
    if (rest.size() >= 2 && bullets.contains(rest.at(0)) && isSpaceOrTab(rest.at(1))) {
        const QString body = trimmedWhitespace(rest.mid(2));
        if (!body.isEmpty())
            return ListItemInfo{QStringLiteral("\u2022 "), body, shownIndent};
    }
    const qsizetype digits = Text::leadingNumericLength(rest);
    // Guarantees that both the delimiter and the character after it exist before they are read:
    // "3." has one digit and a length of 2, so it stops here.
    if (digits == 0 || digits + 1 >= rest.size())
        return std::nullopt;
    const QChar delimiter = rest.at(digits);
    if ((delimiter != QLatin1Char('.') && delimiter != QLatin1Char(')')) || !isSpaceOrTab(rest.at(digits + 1)))
        return std::nullopt;
    const QString body = trimmedWhitespace(rest.mid(digits + 2));
    if (body.isEmpty())
        return std::nullopt;
    // The number and its delimiter are kept as written, so "7) x" shows "7) " and the list is not
    // renumbered.
    return ListItemInfo{rest.left(digits) + delimiter + QLatin1Char(' '), body, shownIndent};
}

AttributedText MarkdownHelper::inlineMarkdown(const QString &text)
{
    AttributedText result;
    const std::optional<QList<MarkdownInline::Run>> runs = MarkdownInline::parse(text);
    appendRuns(result, runs ? *runs : QList<MarkdownInline::Run>{});
    // A line that parses to nothing (an image without description, say) keeps its characters.
    if (result.isEmpty())
        appendRuns(result, {plainRun(text)});
    return result;
}

// The line feed is added before a blank line is skipped, so "a", "", "b" becomes "a\n\nb" and the
// gap between paragraphs is kept.
AttributedText MarkdownHelper::attributedText(const QStringList &group)
{
    AttributedText result;
    for (qsizetype k = 0; k < group.size(); ++k) {
        if (k > 0)
            result.append(QStringLiteral("\n"));
        // Markers come off before the heading and list tests, so "> # Title" is still styled as a
        // heading.
        const QString line = withoutQuoteMarkers(group.at(k));
        if (Text::isBlank(line))
            continue;
        qsizetype indentLength = 0;
        while (indentLength < line.size() && isSpaceOrTab(line.at(indentLength)))
            ++indentLength;
        const QString indent = line.left(indentLength);
        const QString rest = line.mid(indentLength);
        QString headingText;
        if (const std::optional<int> level = heading(rest, &headingText)) {
            AttributedText text = inlineMarkdown(headingText);
            text.setHeadingLevel(*level);
            result.append(text);
        } else if (const std::optional<ListItemInfo> item = listItemInfo(rest, indent)) {
            result.append(item->indent + item->prefix);
            result.append(inlineMarkdown(item->body));
        } else {
            result.append(inlineMarkdown(line));
        }
    }
    return result;
}

QList<MarkdownBlock> MarkdownHelper::expandingAssetReferences(const QList<MarkdownBlock> &blocks)
{
    QList<MarkdownBlock> result;
    for (const MarkdownBlock &block : blocks) {
        const auto *text = std::get_if<AttributedText>(&block);
        if (!text) {
            result.append(block);
            continue;
        }
        // Paths are searched in the text without its styling. A block with no reference passes
        // through whole, styles included, but one with a reference is rebuilt from plain strings,
        // so the pieces around its chips carry none of the earlier styles.
        const QList<AssetPathSegment> segments = assetPathSegments(text->plainText());
        const bool hasReference = std::any_of(segments.begin(), segments.end(), [](const AssetPathSegment &segment) {
            return std::holds_alternative<AssetPathReference>(segment);
        });
        if (!hasReference) {
            result.append(block);
            continue;
        }
        for (const AssetPathSegment &segment : segments) {
            if (const auto *reference = std::get_if<AssetPathReference>(&segment))
                result.append(*reference);
            else if (const QString &plain = std::get<QString>(segment); !plain.isEmpty())
                result.append(AttributedText(plain));
        }
    }
    return result;
}

// Tables and code blocks each form a run of their own, and everything between them shares one.
// Text, chip, text, table, text gives three runs: an inline run of three blocks, the table, and an
// inline run of one.
QList<MarkdownRenderRun> MarkdownHelper::renderRuns(const QList<MarkdownBlock> &blocks)
{
    QList<MarkdownRenderRun> runs;
    MarkdownInlineRun pending;
    const auto flushInline = [&] {
        if (!pending.blocks.isEmpty())
            runs.append(pending);
        pending.blocks.clear();
    };
    for (const MarkdownBlock &block : blocks) {
        if (const auto *table = std::get_if<MarkdownTable>(&block)) {
            flushInline();
            runs.append(*table);
        } else if (const auto *code = std::get_if<MarkdownCodeBlock>(&block)) {
            flushInline();
            runs.append(*code);
        } else {
            pending.blocks.append(block);
        }
    }
    flushInline();
    return runs;
}

std::shared_ptr<const QList<MarkdownBlock>> MarkdownHelper::parseBlocks(const QString &text)
{
    if (text.isEmpty())
        return std::make_shared<const QList<MarkdownBlock>>();
    static MarkdownTextCache<QList<MarkdownBlock>> cache(cacheCountLimit, cacheTotalCostLimit);
    if (auto hit = cache.find(text))
        return hit;
    const QStringList all = lines(text);
    // `all` is a named local because the scanner keeps only a reference to it.
    auto blocks = std::make_shared<const QList<MarkdownBlock>>(BlockScanner(all).scan());
    cache.store(text, blocks);
    return blocks;
}

namespace {
// Shared by cachedRenderPlan and renderPlan, so that a plan stored by one is found by the other.
// The function-local static is built on first use, and C++ makes that initialisation happen once
// even when threads race for it.
MarkdownTextCache<MarkdownHelper::MarkdownRenderPlan> &renderPlanCache()
{
    static MarkdownTextCache<MarkdownHelper::MarkdownRenderPlan> cache(MarkdownHelper::cacheCountLimit,
                                                                       MarkdownHelper::cacheTotalCostLimit);
    return cache;
}
} // namespace

std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> MarkdownHelper::cachedRenderPlan(const QString &text)
{
    // An empty text gets an empty plan, not null, so a caller that checks for null does not take
    // it for a text still to be parsed.
    if (text.isEmpty())
        return std::make_shared<const MarkdownRenderPlan>();
    return renderPlanCache().find(text);
}

std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> MarkdownHelper::renderPlan(const QString &text)
{
    if (text.isEmpty())
        return std::make_shared<const MarkdownRenderPlan>();
    MarkdownTextCache<MarkdownRenderPlan> &cache = renderPlanCache();
    // lazyBlocksFor recognises a plan by its pointer, not its content, so returning the cached
    // plan lets a view made again find the blocks already cut for it.
    if (auto hit = cache.find(text))
        return hit;
    auto plan = std::make_shared<MarkdownRenderPlan>();
    plan->blocks = *parseBlocks(text);
    plan->containsAssetChip = std::any_of(plan->blocks.begin(), plan->blocks.end(), isMarkdownChip);
    plan->runs = renderRuns(plan->blocks);
    // The plan is filled while it is still mutable and becomes const before it is stored, so views
    // and threads that share it cannot change it through this pointer.
    std::shared_ptr<const MarkdownRenderPlan> stored = std::move(plan);
    cache.store(text, stored);
    return stored;
}

} // namespace quorvel
