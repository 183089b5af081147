/*
 * Fits a text to a label's width by trying ever smaller pixel sizes, then cutting the text if even
 * the smallest does not fit. The fitting itself changes nothing, so the size hints and the
 * displayed result share it. It starts from the stored full text each time, so a label that grows
 * again recovers its words and size.
 */
#include "QuorvelDazovUreZezazadi/views/FCPShrinkingLabel.h"

#include "shared/ui-kit/LineLimitedText.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <optional>

namespace quorvel {

namespace {

QTextOption::WrapMode wrapModeOf(const FCPShrinkingLabelFit &fit)
{
    return fit.breaksWords ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WordWrap;
}

// The lines of `text` at `room` when they are no more than `limit` and none is wider than the room
// (a word broken where it must never is).
std::optional<QStringList> wholeLines(const QString &text, const QFont &font, int room, int limit,
                                      QTextOption::WrapMode mode)
{
    QStringList lines;
    // One line beyond the limit is requested so that overflow shows: with a limit of 2, a third
    // line fails the size check below.
    for (const WrappedTextLine &line : wrappedTextLines(text, font, room, limit + 1, mode)) {
        // Plain word wrapping leaves an overlong word whole on its line, so only its width reveals
        // that it does not fit.
        if (mode == QTextOption::WordWrap && line.naturalWidth > room)
            return std::nullopt;
        lines.append(text.mid(line.start, line.length).trimmed());
    }
    if (lines.size() > limit)
        return std::nullopt;
    return lines;
}

bool hasWordWiderThan(const QString &text, const QFont &font, int room)
{
    const QList<WrappedTextLine> lines = wrappedTextLines(text, font, room, -1, QTextOption::WordWrap);
    return std::any_of(lines.begin(), lines.end(), [room](const WrappedTextLine &line) { return line.naturalWidth > room; });
}

} // namespace

FCPShrinkingLabel::FCPShrinkingLabel(QString text, FCPShrinkingLabelFit fit) : m_full(std::move(text)), m_fit(fit)
{
    setTextFormat(Qt::PlainText);
    setText(m_full);
}

void FCPShrinkingLabel::setFullText(const QString &text)
{
    m_full = text;
    fit();
}

int FCPShrinkingLabel::heightForWidth(int width) const
{
    const Fitted fitted = fitAt(width);
    // Two lines with a spacing of 16 give 2 * 16 + 2 = 34 pixels.
    return int(fitted.lines.size()) * QFontMetrics(fitted.font).lineSpacing() + 2;
}

QSize FCPShrinkingLabel::sizeHint() const
{
    const int width = std::min(maximumWidth(), fitAt(QWIDGETSIZE_MAX).naturalWidth);
    return {width, heightForWidth(width)};
}

// The zero width lets a layout squeeze the label freely, while the height is the one needed at its
// maximum width.
QSize FCPShrinkingLabel::minimumSizeHint() const { return {0, heightForWidth(maximumWidth())}; }

void FCPShrinkingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

FCPShrinkingLabel::Fitted FCPShrinkingLabel::fitAt(int width) const
{
    const int room = std::max(1, width);
    // Rounding up keeps the size from falling below the allowed scale: 13 pixels at 0.8 give 10.4,
    // so 13, 12 and 11 are tried.
    const int smallest = int(std::ceil(m_fit.fullPixelSize * m_fit.smallestScale));
    const QTextOption::WrapMode mode = wrapModeOf(m_fit);
    QFont font = this->font();
    std::optional<QStringList> shown;
    // The first size that fits is the largest one. When none fits, the font is left at the last
    // size tried, which the cutting below relies on.
    for (int size = m_fit.fullPixelSize; size >= smallest && !shown; --size) {
        font.setPixelSize(size);
        shown = wholeLines(m_full, font, room, m_fit.maximumLines, mode);
    }
    if (!shown) {
        // At the smallest size: cut the last line, or the whole text on one line when a word
        // that may not break is wider than the room.
        if (!m_fit.breaksWords && hasWordWiderThan(m_full, font, room))
            shown = QStringList{QFontMetrics(font).elidedText(m_full, Qt::ElideRight, room)};
        else
            shown = lineLimitedText(m_full, font, room, m_fit.maximumLines, mode).lines;
    }
    int natural = 0;
    const QFontMetrics metrics(font);
    for (const QString &line : *shown)
        natural = std::max(natural, metrics.horizontalAdvance(line) + 1);
    return {font, *shown, natural};
}

void FCPShrinkingLabel::fit()
{
    const Fitted fitted = fitAt(width());
    // Setting a font or text can trigger a new layout and another resize, so unchanged values are
    // skipped to let that cycle settle.
    if (font() != fitted.font)
        setFont(fitted.font);
    const QString shown = fitted.lines.join(QLatin1Char('\n'));
    if (text() != shown)
        setText(shown);
}

} // namespace quorvel
