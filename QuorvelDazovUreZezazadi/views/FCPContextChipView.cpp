/*
 * Draws a capsule holding a symbol and a value, and shortens the value to fit. The size hint, the
 * value's rectangle and the painting all measure with the same two fonts and the same paddings, so
 * a change to one of these constants moves them together. A chip that does not stretch is capped
 * in width, while a stretching one uses all the room it gets.
 */
#include "QuorvelDazovUreZezazadi/views/FCPContextChipView.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPChipPresentations.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr double kHorizontalPadding = 9;
constexpr double kVerticalPadding = 6;
constexpr double kSpacing = 5;

QFont iconFont() { return panelFont(10, QFont::DemiBold); }
QFont valueFont() { return panelFont(12, QFont::Medium); }

} // namespace

void paintChipCapsule(QPainter &painter, const QRect &rect)
{
    // The half-pixel inset keeps the one-pixel outline, which is centred on the path, inside the
    // rectangle. A height of 30 gives a body of 29 and end radius of 14.5.
    const QRectF body = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = roundedRectPath(body, body.height() / 2);
    painter.fillPath(capsule, FCPPanelPalette::chipFill());
    painter.setPen(QPen(FCPPanelPalette::hairline(), 1));
    painter.drawPath(capsule);
}

FCPContextChipView::FCPContextChipView(QString iconName, QString value, bool isPlaceholder, bool fillWidth,
                                       QWidget *parent)
    : QWidget(parent)
    , m_iconName(std::move(iconName))
    , m_value(std::move(value))
    , m_isPlaceholder(isPlaceholder)
    , m_fillWidth(fillWidth)
{
    // Without stretching, the widest chip is 180 of content plus 9 of padding on each side, 198 in
    // all.
    setSizePolicy(fillWidth ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!fillWidth)
        setMaximumWidth(contextChipMaxWidth + int(2 * kHorizontalPadding));
}

QSize FCPContextChipView::sizeHint() const
{
    const double icon = QFontMetricsF(iconFont()).horizontalAdvance(symbolGlyph(m_iconName));
    const double value = QFontMetricsF(valueFont()).horizontalAdvance(m_value);
    // With a symbol 12 wide and a value 200 wide, content is 12 + 5 + 200 = 217. A stretching chip
    // asks for 235; any other is capped at 180 and asks for 198.
    double content = icon + kSpacing + value;
    if (!m_fillWidth)
        content = std::min<double>(content, contextChipMaxWidth);
    const double height = QFontMetricsF(valueFont()).height() + 2 * kVerticalPadding;
    return QSizeF(std::ceil(content + 2 * kHorizontalPadding), std::ceil(height)).toSize();
}

// Asks for 18 of padding and 40 for the content.
QSize FCPContextChipView::minimumSizeHint() const
{
    // The value shortens rather than pushing the panel wider.
    return QSize(int(2 * kHorizontalPadding + 40), sizeHint().height());
}

// Applies the same cap as sizeHint. A chip 198 wide has 180 of content, so a 12-wide symbol leaves
// the value 163, starting at x = 26.
QRectF FCPContextChipView::valueRect() const
{
    const double icon = QFontMetricsF(iconFont()).horizontalAdvance(symbolGlyph(m_iconName));
    QRectF content = QRectF(rect()).adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    if (!m_fillWidth)
        content.setWidth(std::min<double>(content.width(), contextChipMaxWidth));
    return content.adjusted(icon + kSpacing, 0, 0, 0);
}

QString FCPContextChipView::shownValue() const
{
    return QFontMetricsF(valueFont()).elidedText(m_value, Qt::ElideMiddle, valueRect().width());
}

void FCPContextChipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintChipCapsule(painter, rect());

    QColor iconColor = panelAccent();
    iconColor.setAlphaF(0.9f);
    // This rectangle keeps the full height so the symbol is centred vertically. The value is drawn
    // the same way, taking only its left edge and width from valueRect.
    const QRectF content = QRectF(rect()).adjusted(kHorizontalPadding, 0, -kHorizontalPadding, 0);
    painter.setFont(iconFont());
    painter.setPen(m_isPlaceholder ? panelSecondary() : iconColor);
    painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, symbolGlyph(m_iconName));
    painter.setFont(valueFont());
    painter.setPen(m_isPlaceholder ? panelSecondary() : panelPrimary());
    // Drawn as plain text: painter text is never read as markup.
    painter.drawText(QRectF(valueRect().left(), 0, valueRect().width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shownValue());
}

} // namespace quorvel
