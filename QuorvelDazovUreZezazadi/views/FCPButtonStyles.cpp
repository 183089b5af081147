/*
 * Computes the colours, font and button looks the panel is painted with. Each look function starts
 * from a default FCPButtonLook, which is transparent, unscaled and without shadow, and changes
 * just what its style needs. Where several input flags are set at once, the order of the tests
 * decides which one wins. Nothing is remembered between calls except the fixed palette colours.
 */
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"

#include <QGuiApplication>
#include <QPalette>

namespace quorvel {

QColor whiteAt(double opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(float(opacity));
    return color;
}

namespace {

QColor srgb(double red, double green, double blue, double opacity = 1)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

// Replaces the alpha instead of multiplying it: an accent at 0.5 asked for 0.6 comes back at 0.6,
// not 0.3. The colour is a copy, so the caller's own is untouched.
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

} // namespace

namespace FCPPanelPalette {

// The fixed colours are built on first use and live until the program ends, so the returned
// references stay valid.
const QColor &background() { static const QColor c = srgb(0.075, 0.078, 0.088); return c; }
const QColor &chipFill() { static const QColor c = srgb(0.13, 0.135, 0.15); return c; }
const QColor &menuFill() { static const QColor c = srgb(0.12, 0.125, 0.145); return c; }
const QColor &hairline() { static const QColor c = whiteAt(0.06); return c; }
const QColor &amberFill() { static const QColor c = srgb(0.16, 0.125, 0.09, 0.72); return c; }
const QColor &surfaceFill() { static const QColor c = srgb(0.105, 0.105, 0.12, 0.985); return c; }
QColor controlFill() { return withOpacity(QGuiApplication::palette().color(QPalette::Button), 0.9); }
QColor controlFillSoft() { return withOpacity(QGuiApplication::palette().color(QPalette::Button), 0.52); }

} // namespace FCPPanelPalette

QFont panelFont(int pixelSize, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

FCPButtonLook iconHoverLook(const FCPButtonInput &input)
{
    FCPButtonLook look;
    // Disabled wins over pressed, and pressed over hover: a pressed button under the pointer gets
    // 0.14, a disabled one 0.04 wherever the pointer is.
    double fill = 0.07;
    if (!input.isEnabled)
        fill = 0.04;
    else if (input.isPressed)
        fill = 0.14;
    else if (input.isHovering)
        fill = 0.11;
    look.fill = whiteAt(fill);
    if (input.activeHover())
        look.shadow = {0.1, 2, 1};
    look.scale = input.isPressed ? 0.97 : 1;
    return look;
}

FCPButtonLook actionHoverLook(const FCPButtonInput &input)
{
    FCPButtonLook look;
    // No fill is set here, so this style reacts through its label, shadow and scale alone.
    look.labelOpacity = input.activeHover() ? 1.0 : 0.92;
    if (input.activeHover())
        look.shadow = {0.08, 2, 1};
    look.scale = input.isPressed ? 0.97 : 1;
    return look;
}

FCPButtonLook libraryChipLook(const FCPButtonInput &input, const QColor &accent)
{
    FCPButtonLook look;
    if (input.isPressed) {
        look.fill = whiteAt(0.1);
        look.outline = withOpacity(accent, 0.6);
    } else if (input.isHovering) {
        look.fill = whiteAt(0.06);
        look.outline = withOpacity(accent, 0.4);
    }
    look.scale = input.isPressed ? 0.96 : 1;
    look.pushesPointingCursor = true;
    return look;
}

FCPButtonLook libraryPickerRowLook(const FCPButtonInput &input, bool isCurrentlyBound, const QColor &accent)
{
    FCPButtonLook look;
    // The bound tint comes last, so hovering the bound row swaps its accent for plain white at
    // 0.07.
    if (input.isPressed)
        look.fill = whiteAt(0.12);
    else if (input.isHovering)
        look.fill = whiteAt(0.07);
    else if (isCurrentlyBound)
        look.fill = withOpacity(accent, 0.1);
    look.timings = {0.1, 0.08};
    look.pushesPointingCursor = true;
    return look;
}

FCPButtonLook popoverRowLook(const FCPButtonInput &input)
{
    FCPButtonLook look;
    look.labelOpacity = input.activeHover() ? 1.0 : 0.9;
    // Tested first so that a disabled row under the pointer does not reach the hover fill.
    if (!input.isEnabled)
        look.fill = Qt::transparent;
    else if (input.isPressed)
        look.fill = whiteAt(0.12);
    else if (input.isHovering)
        look.fill = whiteAt(0.075);
    look.timings = {0.12, 0.08};
    return look;
}

FCPButtonLook menuHoverChromeLook(double baseFillOpacity, bool isEnabled, bool isHovering)
{
    FCPButtonLook look;
    const bool hovered = isHovering && isEnabled;
    // With a base of 0.05, an enabled chip under the pointer gets 0.12, and a disabled or
    // unhovered one stays at 0.05.
    look.fill = whiteAt(hovered ? 0.12 : baseFillOpacity);
    look.outline = whiteAt(hovered ? 0.14 : 0);
    look.pushesPointingCursor = hovered;
    return look;
}

} // namespace quorvel
