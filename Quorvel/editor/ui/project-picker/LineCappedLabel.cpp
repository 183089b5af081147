#include "Quorvel/editor/ui/project-picker/LineCappedLabel.h"

#include <QTextLayout>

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
    if (width <= 0 || m_fullText.isEmpty())
        return m_fullText;
    QTextLayout layout(m_fullText, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = 0;
    bool longer = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (int(lines.size()) == m_maximumLines) {
            longer = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(m_fullText.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (!longer)
        return m_fullText;
    // The lines before the last as laid out, each ended where it broke; the rest on the last line.
    lines.removeLast();
    lines.append(fontMetrics().elidedText(m_fullText.mid(lastStart).simplified(), Qt::ElideRight, width));
    return lines.join(QLatin1Char('\n'));
}

void LineCappedLabel::refreshShownText()
{
    const QString shown = cappedText(contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace quorvel
