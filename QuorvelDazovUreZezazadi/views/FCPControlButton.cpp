/*
 * Paints a compact button as a symbol alone or as a symbol with text. Whether a label exists
 * decides the style given to the base class, the size and the way of painting, and it is fixed at
 * construction. The base class draws its own look first and this class paints the glyph and text
 * on top, so no label widget is passed down.
 */
#include "QuorvelDazovUreZezazadi/views/FCPControlButton.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace quorvel {

namespace {

// The symbol and its text stand side by side this far apart.
constexpr double labelSpacing = 5;

} // namespace

FCPButtonStyle controlButtonStyle(bool hasLabel)
{
    return hasLabel ? FCPButtonStyle::action() : FCPButtonStyle::icon(26, 8);
}

// label.has_value() is read for the base class before label is moved into m_label, because bases
// are initialised before members.
FCPControlButton::FCPControlButton(QString systemName, std::optional<QString> label, QString tooltip, bool isEnabled,
                                   std::function<void()> action, QWidget *parent)
    : FCPStyledButton(controlButtonStyle(label.has_value()), nullptr, std::move(action), parent)
    , m_systemName(std::move(systemName))
    , m_label(std::move(label))
    , m_tooltip(std::move(tooltip))
{
    setEnabled(isEnabled);
    setDisabledOpacity(0.45);
    // A labelled button is fixed to its measured size. This has to wait for the constructor body,
    // as sizeHint reads m_systemName and m_label.
    if (m_label)
        setFixedSize(sizeHint());
    hoverTooltip(this, m_tooltip);
}

// The 18 leaves 9 on each side of the content. A glyph 12 wide and text 40.3 wide give 57.3,
// rounded up to 58, so the button is 76 by 26.
QSize FCPControlButton::sizeHint() const
{
    if (!m_label)
        return QSize(26, 26);
    const QFontMetricsF metrics(panelFont(11, QFont::DemiBold));
    const double width =
        metrics.horizontalAdvance(symbolGlyph(m_systemName)) + labelSpacing + metrics.horizontalAdvance(*m_label);
    return QSize(int(std::ceil(width)) + 18, 26);
}

void FCPControlButton::paintEvent(QPaintEvent *event)
{
    FCPStyledButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplying the two opacities lets the dimming of a disabled button and the label opacity of
    // the current look act together.
    painter.setOpacity(drawnOpacity() * paintedLook().labelOpacity);
    const QRectF face = body();
    painter.setPen(panelPrimary());
    const QString glyph = symbolGlyph(m_systemName);
    if (!m_label) {
        painter.setFont(panelFont(13, QFont::DemiBold));
        painter.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, glyph);
        return;
    }
    painter.fillPath(roundedRectPath(face, 7), whiteAt(0.07));
    const QFont font = panelFont(11, QFont::DemiBold);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // In a face centred at x = 38, a glyph of 12 and a text of 40 make a row of 57, which starts
    // at 9.5; the text then starts at 26.5.
    const double glyphWidth = metrics.horizontalAdvance(glyph);
    const double textWidth = metrics.horizontalAdvance(*m_label);
    // Centred as one row: the symbol, the spacing, the text.
    const double left = face.center().x() - (glyphWidth + labelSpacing + textWidth) / 2;
    const int align = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(QRectF(left, face.top(), glyphWidth, face.height()), align, glyph);
    // The extra unit of width is slack, so that rounding does not cut the end of the text.
    painter.drawText(QRectF(left + glyphWidth + labelSpacing, face.top(), textWidth + 1, face.height()), align, *m_label);
}

} // namespace quorvel
