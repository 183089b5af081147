/*
 * Decides how the kit's buttons look from plain state flags, without touching a widget. The look
 * functions give the end states, and the blend functions mix two of them by a fraction. AppButton
 * and IconButton chain these blends to draw hover and press in motion, so each end state has to be
 * complete in itself.
 */
#include "shared/ui-kit/AppButtonStyle.h"

namespace quorvel {

using namespace Theme;

// The values fill AppButtonMetrics in its declared order: label font, glyph size, horizontal
// padding, vertical padding, corner radius. Swapping the two paddings would still compile.
AppButtonMetrics AppButtonStyle::metrics(AppButtonSize size)
{
    switch (size) {
    case AppButtonSize::small:
        return {Fonts::caption, 10.5, 10, 5, Radius::sm};
    case AppButtonSize::medium:
        return {Fonts::subheadline, 12, 14, 8, Radius::md};
    case AppButtonSize::large:
        return {Fonts::headline, 13.5, 18, 11, Radius::md};
    }
    // Reached only by a value outside the enumeration, which gets the medium metrics.
    return {Fonts::subheadline, 12, 14, 8, Radius::md};
}

AppButtonLook AppButtonStyle::look(AppButtonKind kind, bool hovering, bool pressed, bool enabled)
{
    const bool hot = hovering && enabled;
    AppButtonLook look;
    const QColor clear(Qt::transparent);
    switch (kind) {
    case AppButtonKind::primary:
        look.gradientFill = true;
        look.border = clear;
        look.foreground = QColor(Colors::textOnAccent);
        // Pressed wins over hot here, while the shadow below follows hot alone: a button pressed
        // under the pointer darkens to -0.05 but keeps the radius of 12.
        look.brightness = pressed ? -0.05 : hot ? 0.06 : 0;
        look.shadow = color(Colors::accent, hot ? 0.28 : 0.18);
        look.shadowRadius = hot ? 12 : 7;
        break;
    case AppButtonKind::secondary:
        look.fill = QColor(hot ? Colors::surfaceHover : Colors::surface);
        look.border = QColor(hot ? Colors::borderStrong : Colors::border);
        look.foreground = QColor(hot ? Colors::textPrimary : Colors::textSecondary);
        break;
    case AppButtonKind::ghost:
        look.fill = hot ? QColor(Colors::surfaceHover) : clear;
        look.border = clear;
        look.foreground = QColor(hot ? Colors::textPrimary : Colors::textSecondary);
        break;
    case AppButtonKind::soft:
        look.fill = color(Colors::accent, hot ? 0.24 : 0.16);
        look.border = color(Colors::accent, 0.3);
        look.foreground = QColor(Colors::accent);
        break;
    case AppButtonKind::danger:
        look.fill = color(Colors::danger, hot ? 0.24 : 0.15);
        look.border = color(Colors::danger, 0.32);
        look.foreground = QColor(Colors::danger);
        break;
    }
    if (kind != AppButtonKind::primary) {
        // Set to a valid transparent colour, since a default QColor is invalid and would not be
        // interpolated in blended().
        look.shadow = clear;
        look.shadowRadius = 0;
    }
    // Applies to a disabled button as well if pressed is passed as true; only the hover is masked
    // by enabled.
    look.scale = pressed ? 0.97 : 1;
    look.opacity = enabled ? 1 : 0.45;
    return look;
}

// Hovering counts only while inactive, and pressing changes nothing but the scale.
IconButtonLook iconButtonLook(QRgb tone, bool active, bool hovering, bool pressed)
{
    IconButtonLook look;
    look.symbol = QColor(active ? Colors::accent : hovering ? Colors::textPrimary : tone);
    look.fill = active ? color(Colors::accent, 0.16) : hovering ? QColor(Colors::surfaceHover) : QColor(Qt::transparent);
    look.border = active ? color(Colors::accent, 0.3) : QColor(Qt::transparent);
    look.scale = pressed ? 0.93 : 1;
    return look;
}

namespace {

double between(double from, double to, double fraction) { return from + (to - from) * fraction; }

QColor between(const QColor &from, const QColor &to, double fraction)
{
    // An invalid colour has no channels to mix: QColor() would be read as black and come out
    // valid. A primary look leaves its fill invalid, and this keeps it so. Otherwise the nearer
    // end is taken.
    if (!from.isValid() || !to.isValid())
        return fraction < 0.5 ? from : to;
    return QColor::fromRgbF(float(between(from.redF(), to.redF(), fraction)),
                            float(between(from.greenF(), to.greenF(), fraction)),
                            float(between(from.blueF(), to.blueF(), fraction)),
                            float(between(from.alphaF(), to.alphaF(), fraction)));
}

} // namespace

// Fractions at or beyond the ends return that look unchanged, so values never pass either end.
// Halfway from resting to hot, a primary shadow has radius 7 + (12 - 7) * 0.5 = 9.5 and alpha
// 0.23.
AppButtonLook AppButtonStyle::blended(const AppButtonLook &from, const AppButtonLook &to, double fraction)
{
    if (fraction <= 0)
        return from;
    if (fraction >= 1)
        return to;
    AppButtonLook look;
    look.gradientFill = fraction < 0.5 ? from.gradientFill : to.gradientFill;
    look.fill = between(from.fill, to.fill, fraction);
    look.border = between(from.border, to.border, fraction);
    look.foreground = between(from.foreground, to.foreground, fraction);
    look.brightness = between(from.brightness, to.brightness, fraction);
    look.shadow = between(from.shadow, to.shadow, fraction);
    look.shadowRadius = between(from.shadowRadius, to.shadowRadius, fraction);
    look.scale = between(from.scale, to.scale, fraction);
    look.opacity = between(from.opacity, to.opacity, fraction);
    return look;
}

IconButtonLook blendedIconButtonLook(const IconButtonLook &from, const IconButtonLook &to, double fraction)
{
    if (fraction <= 0)
        return from;
    if (fraction >= 1)
        return to;
    // Follows the member order of IconButtonLook: symbol, fill, border, scale.
    return {between(from.symbol, to.symbol, fraction), between(from.fill, to.fill, fraction),
            between(from.border, to.border, fraction), between(from.scale, to.scale, fraction)};
}

} // namespace quorvel
