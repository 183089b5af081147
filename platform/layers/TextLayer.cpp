/*
 * Measures and paints one string inside the layer's bounds. The setters here store a value and
 * call changed(), setString() only when the text differs. contentExtent() and drawContent() each
 * build the font from m_font and m_fontSize in the same way, and must stay in step or the measured
 * extent no longer fits the drawn text.
 */
#include "platform/layers/TextLayer.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace quorvel::layers {

void TextLayer::setString(const std::optional<QString> &text)
{
    if (text == m_string)
        return;
    m_string = text;
    changed();
}

void TextLayer::setFont(const QFont &font)
{
    m_font = font;
    changed();
}

void TextLayer::setFontSize(double size)
{
    m_fontSize = size;
    changed();
}

void TextLayer::setForegroundColor(const QColor &color)
{
    m_foregroundColor = color;
    changed();
}

QRectF TextLayer::contentExtent() const
{
    // Cut text stays inside its width; one line fits the heights the lanes give their labels.
    if (!m_string || m_string->isEmpty() || bounds().isEmpty() || (!m_wrapped && m_truncation == Truncation::end))
        return bounds();
    QFont font = m_font;
    if (m_fontSize > 0)
        font.setPixelSize(std::max(1, qRound(m_fontSize)));
    const QRectF text = QFontMetricsF(font).boundingRect(bounds(), m_wrapped ? Qt::TextWordWrap : 0, *m_string);
    return bounds() | text;
}

void TextLayer::drawContent(QPainter &painter) const
{
    if (!m_string || m_string->isEmpty() || bounds().isEmpty())
        return;
    QFont font = m_font;
    // A size of 0 or less leaves the size set in m_font. A size such as 0.3 rounds to 0, which
    // setPixelSize() does not accept, so it is raised to 1.
    if (m_fontSize > 0)
        font.setPixelSize(std::max(1, qRound(m_fontSize))); // layer points are logical pixels
    const QFontMetricsF metrics(font);
    QString text = *m_string;
    int flags = Qt::AlignTop;
    flags |= m_alignment == Alignment::center ? Qt::AlignHCenter
             : m_alignment == Alignment::right ? Qt::AlignRight
                                               : Qt::AlignLeft;
    // Wrapping wins over truncation: a wrapped text is not shortened with an ellipsis, even when
    // m_truncation is end.
    if (m_wrapped)
        flags |= Qt::TextWordWrap;
    else if (m_truncation == Truncation::end)
        text = metrics.elidedText(text, Qt::ElideRight, bounds().width());
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(m_foregroundColor);
    painter.drawText(bounds(), flags, text);
    painter.restore();
}

} // namespace quorvel::layers
