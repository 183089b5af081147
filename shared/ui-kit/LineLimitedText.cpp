/*
 * Breaks a text into lines with QTextLayout and, when there are more than a limit allows, cuts the
 * last shown one to an ellipsis. wrappedTextLines() reports positions in the whole text, which
 * lineLimitedText() and cutLastLine() use to take their pieces from it.
 */
#include "shared/ui-kit/LineLimitedText.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace quorvel {

QList<WrappedTextLine> wrappedTextLines(const QString &text, const QFont &font, qreal width, qsizetype stopAfter,
                                        QTextOption::WrapMode wrapMode)
{
    QList<WrappedTextLine> lines;
    qsizetype offset = 0; // where the paragraph being laid out begins in `text`
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(wrapMode);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Checked before a line is added, so the early return means more text follows and the
            // last line keeps endsParagraph false if its paragraph goes on.
            if (stopAfter >= 0 && lines.size() == stopAfter) {
                layout.endLayout();
                return lines;
            }
            line.setLineWidth(width);
            lines.append({offset + line.textStart(), line.textLength(), line.naturalTextWidth(), false});
        }
        layout.endLayout();
        if (!lines.isEmpty())
            lines.last().endsParagraph = true;
        // The extra 1 is the line feed that split() removed: in "ab\ncd" the second paragraph
        // starts at 3.
        offset += paragraph.size() + 1;
    }
    return lines;
}

namespace {

// The last line shown when more follow: the rest of its paragraph cut to an ellipsis at `width`, or
// the whole line with an ellipsis after it when the paragraph ends there.
QString cutLastLine(const QString &text, const WrappedTextLine &line, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    const qsizetype paragraphEnd = [&] {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), line.start);
        return feed < 0 ? text.size() : feed;
    }();
    QString cut = text.mid(line.start, paragraphEnd - line.start);
    // elidedText() returns the text without an ellipsis if it fits, so the step below adds one
    // where it is lacking.
    if (!line.endsParagraph)
        cut = metrics.elidedText(cut, Qt::ElideRight, width);
    if (!cut.endsWith(QChar(0x2026))) {
        cut = cut.trimmed();
        // Makes room for the ellipsis; at a very small width only the ellipsis is left.
        while (!cut.isEmpty() && metrics.horizontalAdvance(cut + QChar(0x2026)) > width)
            cut.chop(1);
        cut += QChar(0x2026);
    }
    return cut;
}

} // namespace

LineLimitedText lineLimitedText(const QString &text, const QFont &font, qreal width, int limit,
                                QTextOption::WrapMode wrapMode)
{
    const int shown = std::max(1, limit);
    // One line beyond the limit is enough to tell whether text is cut: with a limit of 2, three
    // lines back mean cut.
    const QList<WrappedTextLine> lines = wrappedTextLines(text, font, width, shown + 1, wrapMode);
    LineLimitedText result;
    result.cut = lines.size() > shown;
    for (qsizetype index = 0; index < std::min<qsizetype>(shown, lines.size()); ++index) {
        const WrappedTextLine &line = lines[index];
        result.lines.append(result.cut && index == shown - 1 ? cutLastLine(text, line, font, width)
                                                             : text.mid(line.start, line.length).trimmed());
    }
    return result;
}

} // namespace quorvel
