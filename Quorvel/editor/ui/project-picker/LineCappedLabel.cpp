/*
 * Keeps the full text apart from the text QLabel displays, and works out the displayed one again
 * whenever the text or the width changes.
 */
#include "Quorvel/editor/ui/project-picker/LineCappedLabel.h"

#include "shared/ui-kit/LineLimitedText.h"

#include <algorithm>

namespace quorvel {

LineCappedLabel::LineCappedLabel(const QString &text, int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_fullText(text)
    , m_maximumLines(std::max(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    refreshShownText();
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

QString LineCappedLabel::cappedText(int width) const
{
    // Before a layout gives it a width, the label holds the whole text.
    if (width <= 0 || m_fullText.isEmpty())
        return m_fullText;
    const LineLimitedText capped = lineLimitedText(m_fullText, font(), width, m_maximumLines);
    return capped.cut ? capped.lines.join(QLatin1Char('\n')) : m_fullText;
}

void LineCappedLabel::refreshShownText()
{
    const QString shown = cappedText(contentsRect().width());
    // Setting the same text again would ask for a new layout on every resize.
    if (shown != text())
        setText(shown);
}

} // namespace quorvel
