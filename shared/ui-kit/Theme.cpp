#include "shared/ui-kit/Theme.h"

#include "shared/ui-kit/TextStyles.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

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
    setFontPixelSize(font, token.size); // 13.5 stays 13.5, not 14
    font.setWeight(token.weight);
    return font;
}

QColor color(QRgb token, double opacity)
{
    QColor value(token);
    value.setAlphaF(float(opacity));
    return value;
}

void useDarkAppearance(QApplication &application, const QColor &window)
{
    application.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    application.setPalette(darkPalette(window));
}

QPalette darkPalette(const QColor &window)
{
    QPalette dark;
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1f, 0x24));
    dark.setColor(QPalette::AlternateBase, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x24, 0x25, 0x2b));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    // Placeholders are a readable grey on the dark fields, not the light theme's dark grey.
    // Links in the accent, as every view draws them: the light theme's pure blue is unreadable on
    // the dark page (about 2:1), the accent well over 3:1.
    dark.setColor(QPalette::Link, QColor(Colors::accent));
    dark.setColor(QPalette::LinkVisited, QColor(Colors::accent));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9c, 0xa4));
    // Disabled text is dimmed, with no etched highlight under it (which reads as bold on dark).
    const QColor dimmed(0x6e, 0x70, 0x78);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        dark.setColor(QPalette::Disabled, role, dimmed);
    dark.setColor(QPalette::Disabled, QPalette::Light, QColor(Qt::transparent));
    return dark;
}

} // namespace quorvel::Theme
