/*
 * Turns the theme's tokens into Qt gradients, fonts and colours.
 */
#include "Quorvel/companion/ui/Theme.h"

#include <QApplication>

namespace quorvel::Theme {

QLinearGradient Gradients::accent(const QRectF &rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, QColor(Palette::purple));
    gradient.setColorAt(1, QColor(Palette::pink));
    return gradient;
}

QFont font(const FontToken &token)
{
    QFont font = QApplication::font();
    // Whole pixels are needed here, so a token size of 12.6 becomes 13.
    font.setPixelSize(qRound(token.size));
    font.setWeight(token.weight);
    return font;
}

QColor color(QRgb token, double opacity)
{
    // This constructor ignores any alpha in the token; opacity alone sets it.
    QColor value(token);
    value.setAlphaF(float(opacity));
    return value;
}

} // namespace quorvel::Theme
