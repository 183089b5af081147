/*
 * Implements the editing, slicing and hashing of styled text kept as an ordered list of spans.
 * Both append overloads and slice go through the same merging step, so text added in an equal
 * style extends the last span.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"

#include <QHash>

namespace quorvel {

void AttributedText::append(const QString &text, const InlineStyle &style)
{
    if (text.isEmpty())
        return;
    if (!m_spans.isEmpty() && m_spans.last().style == style) {
        m_spans.last().text += text;
        return;
    }
    m_spans.append({text, style});
}

// Appending span by span lets the first added span merge with the last existing one.
void AttributedText::append(const AttributedText &other)
{
    for (const Span &span : other.m_spans)
        append(span.text, span.style);
}

void AttributedText::setHeadingLevel(int level)
{
    for (Span &span : m_spans)
        span.style.headingLevel = level;
}

QString AttributedText::plainText() const
{
    QString text;
    text.reserve(length());
    for (const Span &span : m_spans)
        text += span.text;
    return text;
}

qsizetype AttributedText::length() const
{
    qsizetype total = 0;
    for (const Span &span : m_spans)
        total += span.text.size();
    return total;
}

// Clips each span to the requested range, so out-of-range ends are harmless and from >= to gives
// an empty result. For spans "abc" and "def", slice(2, 5) takes "c" from the first and "de" from
// the second.
AttributedText AttributedText::slice(qsizetype from, qsizetype to) const
{
    AttributedText result;
    qsizetype start = 0;
    for (const Span &span : m_spans) {
        const qsizetype end = start + span.text.size();
        const qsizetype a = qMax(from, start);
        const qsizetype b = qMin(to, end);
        if (a < b)
            result.append(span.text.mid(a - start, b - a), span.style);
        if (end >= to)
            break;
        start = end;
    }
    return result;
}

size_t AttributedText::hash() const
{
    size_t seed = 0;
    for (const Span &span : m_spans) {
        const InlineStyle &s = span.style;
        // The running seed feeds each step, making span order count. Hashing has_value separately
        // tells a missing link from an empty one.
        seed = qHashMulti(seed, span.text, s.emphasis, s.strong, s.code, s.link ? s.link->toString() : QString(),
                          s.link.has_value(), s.headingLevel);
    }
    return seed;
}

} // namespace quorvel
