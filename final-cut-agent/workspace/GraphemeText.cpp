/*
 * Walks grapheme boundaries to count characters, and to find the code-unit offset at which a
 * prefix can be cut.
 */
#include "final-cut-agent/workspace/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace quorvel::GraphemeText {

namespace {

// The code-unit offset after the first `characters` graphemes, or -1 when the text is shorter.
qsizetype offsetAfter(const QString &text, qsizetype characters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    // Zero or a negative count skips the loop and gives offset 0, hence an empty prefix.
    while (seen < characters) {
        position = finder.toNextBoundary();
        if (position < 0)
            return -1;
        ++seen;
    }
    return position;
}

} // namespace

qsizetype count(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype total = 0;
    while (finder.toNextBoundary() >= 0)
        ++total;
    return total;
}

QString prefix(const QString &text, qsizetype characters)
{
    const qsizetype offset = offsetAfter(text, characters);
    // For "e", a combining accent and "x", one character gives offset 2, keeping the accent.
    return offset < 0 ? text : text.left(offset);
}

} // namespace quorvel::GraphemeText
