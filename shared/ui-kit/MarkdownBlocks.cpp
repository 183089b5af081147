/*
 * Splits a text into a flat list of typed blocks in one pass over its lines. All that carries over
 * from line to line is whether a code fence is open and the code lines gathered so far. Outside a
 * fence a line is trimmed and tried against the markers in a fixed order, then as a numbered item,
 * and what is left becomes a paragraph.
 */
#include "shared/ui-kit/MarkdownBlocks.h"

#include "platform/foundation/TextUtilities.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace quorvel::MarkdownBlocks {

namespace {

// Whether the character that begins at `position` of `text` begins there whole: a space followed
// by a combining accent is one character, not a space.
bool isCharacterBoundary(const QString &text, qsizetype position)
{
    // Both ends of the text count as boundaries, so a prefix that is the whole line matches.
    if (position <= 0 || position >= text.size())
        return true;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    characters.setPosition(position);
    return characters.isAtBoundary();
}

// Whether `line` begins with the characters of `prefix`, compared as whole characters.
bool startsWithCharacters(const QString &line, QLatin1String prefix)
{
    // "- " followed by a combining accent fails here: the accent belongs to the space, so the line
    // is no bullet.
    return line.startsWith(prefix) && isCharacterBoundary(line, prefix.size());
}

} // namespace

QString trimmedWhitespace(const QString &line)
{
    return Text::trimmingWhitespace(line);
}

std::optional<std::pair<qint64, QString>> parseNumberedItem(const QString &trimmedLine)
{
    // The first space that is a character of its own (one pass over the line's characters,
    // however many spaces carry an accent).
    qsizetype space = trimmedLine.indexOf(QLatin1Char(' '));
    // The character walk is needed only when the first space carries an accent; otherwise the
    // index found above already stands.
    if (space >= 0 && !isCharacterBoundary(trimmedLine, space + 1)) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmedLine);
        space = -1;
        // toNextBoundary() gives -1 past the end, which stops the walk with `space` still -1 if no
        // plain space was found.
        for (qsizetype start = 0, end = characters.toNextBoundary(); end >= 0; start = end, end = characters.toNextBoundary()) {
            if (end - start == 1 && trimmedLine.at(start) == QLatin1Char(' ')) {
                space = start;
                break;
            }
        }
    }
    // Without a space the whole line is the number part, so "-3." gives an empty text. Just one
    // space is dropped: "12.  a" keeps " a".
    const QString first = space < 0 ? trimmedLine : trimmedLine.left(space);
    const QString rest = space < 0 ? QString() : trimmedLine.mid(space + 1);
    if (!first.endsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString digits = first.chopped(1);
    // Stricter than toLongLong(), which also accepts white space around the digits.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(digits).hasMatch())
        return std::nullopt;
    // Stays false for a number outside the 64-bit range, such as 9223372036854775808; the line
    // then becomes a paragraph.
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return std::pair{number, rest};
}

QList<Block> parseBlocks(const QString &text)
{
    QList<Block> blocks;
    bool inCode = false;
    QStringList codeLines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = trimmedWhitespace(line);
        // Tested before the code branch, or a closing fence would be gathered as code. Whatever
        // follows the backticks, such as a language name, is dropped.
        if (startsWithCharacters(trimmed, QLatin1String("```"))) {
            if (inCode) {
                // A closed fence gives a block even when it holds no lines.
                blocks.append(Code{codeLines.join(QLatin1Char('\n'))});
                codeLines.clear();
            }
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            // The untrimmed line is kept, so code keeps its indentation.
            codeLines.append(line);
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        const auto after = [&](qsizetype count) { return trimmed.mid(count); };
        // Check items must come before bullets: "- [x] a" also begins with "- " and would become
        // the bullet "[x] a". Each count passed to after() is the length of its prefix. Trimming
        // has removed trailing blanks, so a lone "# " arrives as "#" and becomes a paragraph.
        if (startsWithCharacters(trimmed, QLatin1String("### ")))
            blocks.append(H3{after(4)});
        else if (startsWithCharacters(trimmed, QLatin1String("## ")))
            blocks.append(H2{after(3)});
        else if (startsWithCharacters(trimmed, QLatin1String("# ")))
            blocks.append(H1{after(2)});
        else if (trimmed == QLatin1String("---") || trimmed == QLatin1String("***"))
            blocks.append(Rule{});
        else if (startsWithCharacters(trimmed, QLatin1String("- [x] ")) || startsWithCharacters(trimmed, QLatin1String("- [X] ")))
            blocks.append(Check{true, after(6)});
        else if (startsWithCharacters(trimmed, QLatin1String("- [ ] ")))
            blocks.append(Check{false, after(6)});
        else if (startsWithCharacters(trimmed, QLatin1String("- ")) || startsWithCharacters(trimmed, QLatin1String("* ")))
            blocks.append(Bullet{after(2)});
        else if (startsWithCharacters(trimmed, QLatin1String("> ")))
            blocks.append(Quote{after(2)});
        else if (const auto numbered = parseNumberedItem(trimmed))
            blocks.append(Number{numbered->first, numbered->second});
        else
            blocks.append(Paragraph{trimmed});
    }
    // A fence left open at the end still gives its lines, but no block when there are none.
    if (inCode && !codeLines.isEmpty())
        blocks.append(Code{codeLines.join(QLatin1Char('\n'))});
    return blocks;
}

} // namespace quorvel::MarkdownBlocks
