/*
 * Keeps the whole text apart from the text QLabel shows, and derives the shown text again whenever
 * the full text, the width or the font changes. Size hints are limited to the height of the
 * allowed lines, and heightForWidth() measures the full text itself.
 */
#include "shared/ui-kit/LineCappedLabel.h"

#include "shared/ui-kit/LineLimitedText.h"

#include <QEvent>

#include <algorithm>

namespace quorvel {

LineCappedLabel::LineCappedLabel(const QString &text, int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_fullText(text)
    , m_maximumLines(std::max(1, maximumLines))
{
    // Plain text, so that markup characters in the text are shown as they are and match what was
    // measured.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Ignored lets a layout shrink the single line below its hint.
    if (m_maximumLines == 1)
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    refreshShownText();
}

int LineCappedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lineWidth = width - margins.left() - margins.right();
    if (lineWidth <= 0 || m_fullText.isEmpty())
        return std::min(QLabel::heightForWidth(width), cappedHeight());
    // Measured from the full text, since the shown text was cut for the current width and not for
    // `width`. Three lines of text under a cap of two count as two.
    const qsizetype lines = lineLimitedText(m_fullText, font(), lineWidth, m_maximumLines).lines.size();
    return int(std::max<qsizetype>(lines, 1)) * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void LineCappedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    refreshShownText();
}

void LineCappedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refreshShownText();
}

int LineCappedLabel::cappedHeight() const
{
    const QMargins margins = contentsMargins();
    return m_maximumLines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

QSize LineCappedLabel::sizeHint() const
{
    const QSize natural = QLabel::sizeHint();
    return {natural.width(), std::min(natural.height(), cappedHeight())};
}

QSize LineCappedLabel::minimumSizeHint() const
{
    const QSize natural = QLabel::minimumSizeHint();
    return {natural.width(), std::min(natural.height(), cappedHeight())};
}

void LineCappedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font lays the text out anew.
    if (event->type() == QEvent::FontChange)
        refreshShownText();
}

QString LineCappedLabel::cappedText(int width) const
{
    if (width <= 0 || m_fullText.isEmpty())
        return m_fullText;
    const LineLimitedText capped = lineLimitedText(m_fullText, font(), width, m_maximumLines);
    return capped.cut ? capped.lines.join(QLatin1Char('\n')) : m_fullText;
}

void LineCappedLabel::refreshShownText()
{
    const QString shown = cappedText(contentsRect().width());
    // setText() can trigger a new layout and so another resize; skipping equal text ends that
    // round.
    if (shown != text())
        setText(shown);
}

} // namespace quorvel
