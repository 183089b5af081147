/*
 * Turns Markdown text into a list of blocks: styled text, code, tables and rules. Parser::blocks
 * looks the text up in a shared cache and on a miss calls parse, which cuts it into lines and
 * tries at each position a code block, then a rule, then a table. Lines that match none gather in
 * a pending list, which flush passes to textBlock before the next block is added, so blocks keep
 * the order of the text. textBlock reads each line by itself and leaves the inline syntax to
 * MarkdownInline; tables are laid out as aligned plain text straight away.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFinalCutMarkdownParser.h"

#include "shared/ui-kit/MarkdownBlocks.h"
#include "platform/foundation/TextUtilities.h"

#include <QHash>
#include <QRegularExpression>

#include <list>
#include <mutex>

namespace quorvel {

namespace Parser = QuorvelFinalCutMarkdownParser;
using Run = QuorvelFinalCutMarkdownRun;
namespace Block = QuorvelFinalCutMarkdownBlock;

// Joins the runs with nothing between them, because textBlock stores line breaks as runs of their
// own.
QString QuorvelFinalCutStyledText::plainText() const
{
    QString text;
    for (const Run &run : runs)
        text += run.inlineRun.text;
    return text;
}

namespace {

// The no-break space U+00A0 is a space separator and so counts here; line feed and carriage return
// do not.
bool isSpaceOrTab(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Spaces and tabs: the Unicode space separators and the tab.
QString trimmedSpaces(const QString &text) { return MarkdownBlocks::trimmedWhitespace(text); }

QString trimmedWhitespace(const QString &text) { return Text::trimmingWhitespaceAndNewlines(text); }

bool isBlankLine(const QString &line) { return Text::isBlank(line); }

// The leading run of a character.
qsizetype leadingRun(const QString &text, QChar c)
{
    qsizetype n = 0;
    while (n < text.size() && text[n] == c)
        ++n;
    return n;
}

bool onlySpacesAndTabs(QStringView text)
{
    for (QChar c : text)
        if (!isSpaceOrTab(c))
            return false;
    return true;
}

// A closing fence: backticks, then only spaces and tabs. Its length, else 0.
qsizetype closingFenceLength(const QString &line)
{
    const QString trimmed = trimmedWhitespace(line);
    const qsizetype run = leadingRun(trimmed, QLatin1Char('`'));
    // Whatever follows the backticks must be blank, so three backticks followed by "cpp" can open
    // a block but give 0 here and cannot close one. An empty rest passes.
    if (run < 3 || !onlySpacesAndTabs(QStringView(trimmed).mid(run)))
        return 0;
    return run;
}

// Needs at least three of one marker with only spaces or tabs between them: "- - -" and "***" are
// rules, "--" and "-*-" are not. Since parse asks this before a line reaches textBlock, "* * *"
// becomes a rule and not a bullet item.
bool isHorizontalRule(const QString &line)
{
    const QString trimmed = trimmedWhitespace(line);
    if (trimmed.isEmpty())
        return false;
    const QChar marker = trimmed[0];
    if (marker != QLatin1Char('-') && marker != QLatin1Char('*') && marker != QLatin1Char('_'))
        return false;
    int count = 0;
    for (QChar c : trimmed) {
        if (c == marker)
            ++count;
        else if (!isSpaceOrTab(c))
            return false;
    }
    return count >= 3;
}

// Splitting a table row: one leading and one trailing "|" removed, split at every "|".
QStringList rowPieces(const QString &line)
{
    QString trimmed = trimmedSpaces(line);
    if (trimmed.startsWith(QLatin1Char('|')))
        trimmed.remove(0, 1);
    if (trimmed.endsWith(QLatin1Char('|')))
        trimmed.chop(1);
    // Empty pieces are kept so that later cells stay in their columns: "| a || b |" gives "a", ""
    // and "b".
    QStringList pieces = trimmed.split(QLatin1Char('|'));
    for (QString &piece : pieces)
        piece = trimmedSpaces(piece);
    return pieces;
}

// The row under a table's header: it starts with "|", has two or more cells, and each cell holds a
// dash and nothing but dashes and colons. "|:--|--:|" passes; "|---|" has one cell and does not.
bool isSeparatorRow(const QString &line)
{
    if (!trimmedSpaces(line).startsWith(QLatin1Char('|')))
        return false;
    const QStringList pieces = rowPieces(line);
    if (pieces.size() < 2)
        return false;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || !piece.contains(QLatin1Char('-')))
            return false;
        for (QChar c : piece)
            if (c != QLatin1Char('-') && c != QLatin1Char(':'))
                return false;
    }
    return true;
}

bool isTableRow(const QString &line)
{
    return trimmedSpaces(line).startsWith(QLatin1Char('|')) && rowPieces(line).size() >= 2;
}

Parser::TableAlignment alignmentOf(const QString &piece)
{
    const bool leading = piece.startsWith(QLatin1Char(':'));
    const bool trailing = piece.endsWith(QLatin1Char(':'));
    if (leading && trailing)
        return Parser::TableAlignment::center;
    return trailing ? Parser::TableAlignment::right : Parser::TableAlignment::left;
}

// Brings a row to exactly `count` cells: missing ones are added empty, surplus ones dropped.
// renderTable indexes body rows by column and relies on this.
QStringList fitted(QStringList cells, qsizetype count)
{
    while (cells.size() < count)
        cells.append(QString());
    return cells.mid(0, count);
}

// `nextLine` is the first line after the match. It lies at least two past the start, so the loop
// in parse moves forward.
struct TableMatch {
    QuorvelFinalCutMarkdownTable table;
    qsizetype nextLine = 0;
};

std::optional<TableMatch> tableAt(const QStringList &lines, qsizetype i)
{
    // A row alone is not a table: the separator must stand directly below it, otherwise the line
    // goes on to the ordinary text.
    if (i + 1 >= lines.size() || !isTableRow(lines[i]) || !isSeparatorRow(lines[i + 1]))
        return std::nullopt;
    const QStringList header = rowPieces(lines[i]);
    const qsizetype columns = header.size();
    QList<Parser::TableAlignment> alignments;
    for (const QString &piece : rowPieces(lines[i + 1]))
        alignments.append(alignmentOf(piece));
    // The header decides the number of columns. With three header cells and a two-cell separator
    // the third column is left-aligned; extra separator cells are cut off below.
    while (alignments.size() < columns)
        alignments.append(Parser::TableAlignment::left);
    alignments = alignments.mid(0, columns);
    QList<QStringList> rows;
    qsizetype next = i + 2;
    // The table ends at the first line that is not a row. Further separator rows are passed over
    // without ending it or adding to it.
    for (; next < lines.size() && isTableRow(lines[next]); ++next)
        if (!isSeparatorRow(lines[next]))
            rows.append(fitted(rowPieces(lines[next]), columns));
    return TableMatch{{Parser::renderTable(header, alignments, rows)}, next};
}

struct CodeMatch {
    Block::CodeBlock block;
    qsizetype nextLine = 0;
};

// `longestFenceAfter[i]`: the longest closing fence on any line from i on, so an unclosed fence
// is known at once and a document of many open fences stays linear.
std::optional<CodeMatch> codeBlockAt(const QStringList &lines, qsizetype i, const QList<qsizetype> &closingFences,
                                     const QList<qsizetype> &longestFenceAfter)
{
    const QString trimmed = trimmedWhitespace(lines[i]);
    const qsizetype fence = leadingRun(trimmed, QLatin1Char('`'));
    // This check also guarantees that the search below finds a line: some line from i + 1 on
    // closes with at least `fence` backticks, so `close` cannot run past the list.
    if (fence < 3 || i + 1 >= lines.size() || longestFenceAfter[i + 1] < fence)
        return std::nullopt;
    qsizetype close = i + 1;
    // A shorter fence does not close a longer one: in a block opened with four backticks, a line
    // of three stays part of the code.
    while (closingFences[close] < fence)
        ++close;
    const QString info = trimmedWhitespace(trimmed.mid(fence));
    std::optional<QString> language;
    static const QRegularExpression spacesAndTabs(QStringLiteral("[\\t\\p{Zs}]"));
    // Only the first word after the fence is the language, so "cpp title" gives "cpp"; with no
    // word it stays unset.
    const QStringList words = info.split(spacesAndTabs, Qt::SkipEmptyParts);
    if (!words.isEmpty())
        language = words.first();
    // When the closing fence directly follows the opening one, the middle is empty and the code is
    // an empty string.
    return CodeMatch{{language, lines.mid(i + 1, close - i - 1).join(QLatin1Char('\n'))}, close + 1};
}

// Ends the current stretch of text: cuts blank lines at both ends, keeps those inside, and adds a
// text block if anything is left. `pending` is emptied in either case, so the next stretch starts
// fresh.
void flush(QStringList &pending, QList<QuorvelFinalCutMarkdownBlockValue> &blocks)
{
    qsizetype first = 0;
    qsizetype last = pending.size();
    while (first < last && isBlankLine(pending[first]))
        ++first;
    while (last > first && isBlankLine(pending[last - 1]))
        --last;
    if (first < last)
        if (auto text = Parser::textBlock(pending.mid(first, last - first)))
            blocks.append(Block::Text{*text});
    pending.clear();
}

QList<QuorvelFinalCutMarkdownBlockValue> parse(const QString &text)
{
    QString normalised = text;
    // The pair goes first; replacing single carriage returns first would turn each "\r\n" into two
    // line breaks.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    QList<qsizetype> closingFences(lines.size());
    // One entry longer than the lines, so the backward pass can read i + 1 at the last line.
    // Closing fences of 0, 3, 0, 4 give 4, 4, 4, 4, 0.
    QList<qsizetype> longestFenceAfter(lines.size() + 1, 0);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        closingFences[i] = closingFenceLength(lines[i]);
        longestFenceAfter[i] = std::max(closingFences[i], longestFenceAfter[i + 1]);
    }
    QList<QuorvelFinalCutMarkdownBlockValue> blocks;
    QStringList pending;
    for (qsizetype i = 0; i < lines.size();) {
        // Tried first, and a match skips to the line after the closing fence, so rules and table
        // rows inside code stay code.
        if (auto code = codeBlockAt(lines, i, closingFences, longestFenceAfter)) {
            flush(pending, blocks);
            blocks.append(code->block);
            i = code->nextLine;
        } else if (isHorizontalRule(lines[i])) {
            flush(pending, blocks);
            blocks.append(Block::HorizontalRule{});
            ++i;
        } else if (auto table = tableAt(lines, i)) {
            flush(pending, blocks);
            blocks.append(Block::Table{table->table});
            i = table->nextLine;
        } else {
            pending.append(lines[i]);
            ++i;
        }
    }
    flush(pending, blocks);
    return blocks;
}

// Inline conversion of one piece; a piece md4c does not read as one paragraph shows as it is.
QList<Run> converted(const QString &piece)
{
    QList<Run> runs;
    if (const auto inlineRuns = MarkdownInline::parse(piece)) {
        for (const MarkdownInline::Run &run : *inlineRuns)
            runs.append(Run{run, std::nullopt, std::nullopt});
    } else {
        runs.append(Run{{piece}, std::nullopt, std::nullopt});
    }
    return runs;
}

// Sets only what is passed: headings give both font and colour, quotes a colour alone, which
// leaves their font unset.
QList<Run> styled(QList<Run> runs, std::optional<Run::Font> font, std::optional<Run::Foreground> foreground)
{
    for (Run &run : runs) {
        if (font)
            run.font = font;
        if (foreground)
            run.foreground = foreground;
    }
    return runs;
}

Run::Font headingFont(int level)
{
    switch (level) {
    case 1: return {16, QFont::DemiBold};
    case 2: return {15, QFont::DemiBold};
    case 3: return {13.5, QFont::DemiBold};
    case 4: return {13, QFont::DemiBold};
    default: return {12, QFont::Medium};
    }
}

std::optional<std::pair<int, QString>> heading(const QString &content)
{
    const qsizetype level = leadingRun(content, QLatin1Char('#'));
    // The size check comes before the index, so "#" alone is rejected without reading past its
    // end. Seven signs, or "#a" without a space, are ordinary text too.
    if (level < 1 || level > 6 || level >= content.size() || content[level] != QLatin1Char(' '))
        return std::nullopt;
    const QString text = trimmedSpaces(content.mid(level + 1));
    if (text.isEmpty())
        return std::nullopt;
    return std::pair{int(level), text};
}

// The marker must be followed by a space or tab, which keeps "**bold**" and "-5" out of the lists.
// A marker with no text after it is not an item.
std::optional<QString> bulletText(const QString &content)
{
    if (content.size() < 2 || !QStringLiteral("-*+").contains(content[0]) ||
        (content[1] != QLatin1Char(' ') && content[1] != QLatin1Char('\t')))
        return std::nullopt;
    const QString text = trimmedSpaces(content.mid(1));
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// "12) text": the numerals and delimiter as written, and the item text.
std::optional<std::pair<QString, QString>> orderedItem(const QString &content)
{
    const qsizetype n = Text::leadingNumericLength(content);
    // For "12) text" n is 2, the delimiter is at 2 and the space at 3; the text starts at 4 and
    // "12)" is kept, so items are not renumbered.
    if (n == 0 || n + 1 >= content.size() || (content[n] != QLatin1Char('.') && content[n] != QLatin1Char(')')) ||
        (content[n + 1] != QLatin1Char(' ') && content[n + 1] != QLatin1Char('\t')))
        return std::nullopt;
    const QString text = trimmedSpaces(content.mid(n + 2));
    if (text.isEmpty())
        return std::nullopt;
    return std::pair{content.left(n + 1), text};
}

// The cache: least recently used out first once either limit is passed.
class BlockCache {
public:
    std::optional<QList<QuorvelFinalCutMarkdownBlockValue>> find(const QString &text)
    {
        std::lock_guard guard(m_mutex);
        const auto found = m_entries.find(text);
        if (found == m_entries.end())
            return std::nullopt;
        // Moves the entry to the recently used end. Splicing keeps list iterators valid, so the
        // stored `position` still points at it.
        m_order.splice(m_order.end(), m_order, found->position);
        return found->blocks;
    }
    void insert(const QString &text, QList<QuorvelFinalCutMarkdownBlockValue> blocks)
    {
        std::lock_guard guard(m_mutex);
        // An entry for the same text is taken out first; otherwise its cost would be counted twice
        // and its place in the order left behind.
        removeLocked(text);
        const qsizetype cost = std::max<qsizetype>(1, text.size());
        m_order.push_back(text);
        m_entries.insert(text, Entry{std::move(blocks), cost, std::prev(m_order.end())});
        m_cost += cost;
        // Both limits may be reached but not passed. A text that alone costs more than the limit
        // drives out everything, itself last, and the empty list ends the loop.
        while (!m_order.empty() && (m_entries.size() > Parser::cacheCountLimit || m_cost > Parser::cacheCostLimit))
            removeLocked(m_order.front());
    }
    bool contains(const QString &text)
    {
        std::lock_guard guard(m_mutex);
        return m_entries.contains(text);
    }
    qsizetype count()
    {
        std::lock_guard guard(m_mutex);
        return m_entries.size();
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_entries.clear();
        m_order.clear();
        m_cost = 0;
    }

private:
    // `position` is the entry's own node in `m_order`; map and list must change together under the
    // mutex.
    struct Entry {
        QList<QuorvelFinalCutMarkdownBlockValue> blocks;
        qsizetype cost = 1;
        std::list<QString>::iterator position;
    };
    // The caller holds the mutex, which is not recursive and must not be locked again here. `text`
    // may refer to the list node itself, so it is not used after that node is erased.
    void removeLocked(const QString &text)
    {
        const auto found = m_entries.find(text);
        if (found == m_entries.end())
            return;
        m_cost -= found->cost;
        m_order.erase(found->position);
        m_entries.erase(found);
    }

    std::mutex m_mutex;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order;
    qsizetype m_cost = 0;
};

BlockCache &blockCache()
{
    static BlockCache cache;
    return cache;
}

// A cell padded to a width: spaces after (left), before (right) or split (centre).
QString padded(const QString &cell, qsizetype width, Parser::TableAlignment alignment)
{
    const qsizetype room = std::max<qsizetype>(0, width - Text::graphemeCount(cell));
    switch (alignment) {
    case Parser::TableAlignment::left: return cell + QString(room, QLatin1Char(' '));
    case Parser::TableAlignment::right: return QString(room, QLatin1Char(' ')) + cell;
    // An odd space goes to the right: a room of 3 puts 1 before the cell and 2 after.
    case Parser::TableAlignment::center:
        return QString(room / 2, QLatin1Char(' ')) + cell + QString(room - room / 2, QLatin1Char(' '));
    }
    return cell;
}

// Needs a width of at least 2 for the centred form with its two colons; renderTable gives no less
// than 3.
QString separatorCell(qsizetype width, Parser::TableAlignment alignment)
{
    switch (alignment) {
    case Parser::TableAlignment::left: return QLatin1Char(':') + QString(width - 1, QLatin1Char('-'));
    case Parser::TableAlignment::center:
        return QLatin1Char(':') + QString(width - 2, QLatin1Char('-')) + QLatin1Char(':');
    case Parser::TableAlignment::right: return QString(width - 1, QLatin1Char('-')) + QLatin1Char(':');
    }
    return QString(width, QLatin1Char('-'));
}

// A line break inside a cell would split its row in the output, and a tab would upset the column
// widths, so each becomes one space.
QString cleanedCell(QString cell)
{
    cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return trimmedWhitespace(cell);
}

QString framed(const QStringList &cells) { return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |"); }

} // namespace

// Lays the table out as text with equal column widths. Header "a", "b" with left and centre
// alignment and a row "long", "x" gives widths 4 and 3, and the separator "| :--- | :-: |".
QString Parser::renderTable(const QStringList &header, const QList<TableAlignment> &alignments, const QList<QStringList> &rows)
{
    const qsizetype columns = header.size();
    QStringList head;
    for (const QString &cell : header)
        head.append(cleanedCell(cell));
    QList<QStringList> body;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (const QString &cell : fitted(row, columns))
            cells.append(cleanedCell(cell));
        body.append(cells);
    }
    QList<qsizetype> widths(columns, 3);
    for (qsizetype j = 0; j < columns; ++j) {
        // Widths are measured on the cleaned cells and with the same count that `padded` uses; a
        // different measure would put the bars out of line.
        widths[j] = std::max(widths[j], Text::graphemeCount(head[j]));
        for (const QStringList &row : body)
            widths[j] = std::max(widths[j], Text::graphemeCount(row[j]));
    }
    const auto alignment = [&alignments](qsizetype j) { return j < alignments.size() ? alignments[j] : TableAlignment::left; };
    const auto line = [&](const QStringList &cells) {
        QStringList out;
        for (qsizetype j = 0; j < columns; ++j)
            out.append(padded(cells[j], widths[j], alignment(j)));
        return framed(out);
    };
    QStringList separator;
    for (qsizetype j = 0; j < columns; ++j)
        separator.append(separatorCell(widths[j], alignment(j)));
    QStringList text{line(head), framed(separator)};
    for (const QStringList &row : body)
        text.append(line(row));
    return text.join(QLatin1Char('\n'));
}

// Each line is a heading, bullet, numbered item, quote or plain text, tested in that order.
// Headings and quotes lose their indentation; list items keep it in the marker's run, with two
// spaces for each tab.
std::optional<QuorvelFinalCutStyledText> Parser::textBlock(const QStringList &lines)
{
    QuorvelFinalCutStyledText text;
    bool hasContent = false;
    const Run::Font listFont{13, std::nullopt};
    for (qsizetype p = 0; p < lines.size(); ++p) {
        // Added before the blank check, so a blank line inside the block still gives its break:
        // "a", "" and "b" become "a\n\nb".
        if (p > 0)
            text.runs.append(Run{{QStringLiteral("\n")}, std::nullopt, std::nullopt});
        const QString &line = lines[p];
        if (isBlankLine(line))
            continue;
        qsizetype indentLength = 0;
        while (indentLength < line.size() && isSpaceOrTab(line[indentLength]))
            ++indentLength;
        QString indentation = line.left(indentLength);
        const QString content = line.mid(indentLength);
        indentation.replace(QLatin1Char('\t'), QStringLiteral("  "));
        if (const auto head = heading(content)) {
            text.runs += styled(converted(head->second), headingFont(head->first), Run::Foreground::primary);
        } else if (const auto bullet = bulletText(content)) {
            text.runs.append(Run{{indentation + QStringLiteral("\u2022 ")}, listFont, std::nullopt});
            text.runs += converted(*bullet);
        } else if (const auto item = orderedItem(content)) {
            text.runs.append(Run{{indentation + item->first + QLatin1Char(' ')}, listFont, std::nullopt});
            text.runs += converted(item->second);
        } else if (content.startsWith(QLatin1Char('>'))) {
            text.runs += styled(converted(trimmedSpaces(content.mid(1))), std::nullopt, Run::Foreground::secondary);
        } else {
            text.runs += converted(line);
        }
        hasContent = true;
    }
    // Blank lines alone have produced only line breaks, which do not make a block.
    if (!hasContent)
        return std::nullopt;
    return text;
}

QList<QuorvelFinalCutMarkdownBlockValue> Parser::blocks(const QString &text)
{
    if (text.isEmpty())
        return {};
    if (auto cached = blockCache().find(text))
        return *cached;
    // Parsed without holding the cache's lock, so other threads are not held up. Two threads may
    // parse the same text at once; the later insert replaces the earlier. An empty result is
    // stored as well and counts as a hit.
    const QList<QuorvelFinalCutMarkdownBlockValue> result = parse(text);
    blockCache().insert(text, result);
    return result;
}

// Looks without marking the text as recently used, so asking does not change what is dropped next.
bool Parser::isCached(const QString &text) { return blockCache().contains(text); }

qsizetype Parser::cachedCount() { return blockCache().count(); }

void Parser::clearCache() { blockCache().clear(); }

} // namespace quorvel
