#include "Quorvel/editor/ui/segment-inspector/controls/InspectorLinkText.h"

#include "shared/ui-kit/LineLimitedText.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>

#include <algorithm>

namespace quorvel {

InspectorLinkText::InspectorLinkText(int maximumLines, QWidget *parent)
    : QLabel(parent)
    , m_maximumLines(std::max(1, maximumLines))
    , m_restingColour(SystemColors::primaryText())
{
    setTextFormat(Qt::PlainText); // file names come from outside
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    refreshLook();
}

void InspectorLinkText::setFullText(const QString &text)
{
    if (text == m_fullText)
        return;
    m_fullText = text;
    // Whole until the row has laid the new text out: the width it gets then sets the lines.
    setText(m_fullText);
    updateGeometry();
    QMetaObject::invokeMethod(this, [this] { refreshShownText(); }, Qt::QueuedConnection);
}

void InspectorLinkText::setRestingColour(const QColor &colour)
{
    m_restingColour = colour;
    refreshLook();
}

QSize InspectorLinkText::sizeHint() const
{
    // As wide as the text on one line; narrower rows wrap it onto its lines.
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(m_fullText) + 2;
    return {width, heightForWidth(width)};
}

QSize InspectorLinkText::minimumSizeHint() const
{
    // A file name without spaces breaks anywhere, so the row may hold it at any width.
    return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("W…")), fontMetrics().height()};
}

int InspectorLinkText::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    if (m_fullText.isEmpty() || width <= 0)
        return metrics.height();
    const auto lines = std::min<qsizetype>(wrappedTextLines(m_fullText, font(), width, m_maximumLines).size(), m_maximumLines);
    return metrics.height() + int(std::max<qsizetype>(lines - 1, 0)) * metrics.lineSpacing();
}

void InspectorLinkText::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    setHovering(true);
}

void InspectorLinkText::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    setHovering(false);
}

void InspectorLinkText::hideEvent(QHideEvent *event)
{
    // A hidden link gets no leave: it shows at rest when it comes back.
    QLabel::hideEvent(event);
    m_pressed = false;
    setHovering(false);
}

void InspectorLinkText::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    m_pressed = event->button() == Qt::LeftButton;
}

void InspectorLinkText::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    const bool wasPressed = m_pressed;
    m_pressed = false;
    // A drag that selected part of the name is a selection, not a click.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && !hasSelectedText())
        emit clicked();
}

void InspectorLinkText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refreshShownText();
}

void InspectorLinkText::setHovering(bool hovering)
{
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    refreshLook();
}

void InspectorLinkText::refreshLook()
{
    const QColor ink = m_isHovering ? SystemColors::accent() : m_restingColour;
    QPalette colours = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::WindowText, ink);
    setPalette(colours);
    QFont look = font();
    look.setUnderline(m_isHovering);
    setFont(look);
}

QString InspectorLinkText::cappedText(int width) const
{
    if (width <= 0 || m_fullText.isEmpty())
        return m_fullText;
    const LineLimitedText capped = lineLimitedText(m_fullText, font(), width, m_maximumLines);
    // Lines broken here, so a name without spaces wraps where it must too.
    return capped.lines.join(QLatin1Char('\n'));
}

void InspectorLinkText::refreshShownText()
{
    const QString shown = cappedText(contentsRect().width());
    if (shown != text())
        setText(shown);
}

} // namespace quorvel
