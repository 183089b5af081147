#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QRgb>

#include <array>

class QApplication;

// The companion's design tokens: one dark theme of named constants. Views take every length,
// corner radius, colour, font and animation from here and use the semantic colours rather than
// the palette. Lengths are in points (device-independent pixels). Opacity variants are applied
// where a token is used, never stored as tokens of their own.
namespace quorvel::Theme {

namespace Spacing {
inline constexpr double xxs = 2;
inline constexpr double xs = 4;
inline constexpr double sm = 8;
inline constexpr double md = 12;
inline constexpr double lg = 16;
inline constexpr double xl = 20;
inline constexpr double xxl = 24;
inline constexpr double xxxl = 40;
inline constexpr double column = 18;
inline constexpr double page = 28;
} // namespace Spacing

namespace Radius {
inline constexpr double sm = 6;
inline constexpr double md = 10;
inline constexpr double lg = 14;
} // namespace Radius

namespace Layout {
inline constexpr double windowMinWidth = 1060;
inline constexpr double windowMinHeight = 680;
inline constexpr double hairline = 1;
} // namespace Layout

// An animation: an ease-out curve of a duration, or a spring of a response and damping
// fraction (blend duration 0).
struct Animation {
    enum class Curve { easeOut, spring };
    Curve curve;
    double seconds;         // duration (ease-out) or response (spring)
    double dampingFraction; // springs only
    bool operator==(const Animation &) const = default;
};

namespace Motion {
inline constexpr Animation quick{Animation::Curve::easeOut, 0.11, 0};
inline constexpr Animation hover{Animation::Curve::spring, 0.26, 0.85};
inline constexpr Animation press{Animation::Curve::spring, 0.2, 0.62};
inline constexpr Animation standard{Animation::Curve::spring, 0.34, 0.85};
inline constexpr Animation gentle{Animation::Curve::spring, 0.45, 0.9};
} // namespace Motion

namespace Palette {
inline constexpr QRgb ink0 = qRgb(20, 21, 28);
inline constexpr QRgb ink1 = qRgb(28, 29, 39);
inline constexpr QRgb ink2 = qRgb(35, 37, 51);
inline constexpr QRgb ink3 = qRgb(42, 44, 61);
inline constexpr QRgb ink4 = qRgb(49, 52, 80);
inline constexpr QRgb line0 = qRgb(46, 48, 66);
inline constexpr QRgb line1 = qRgb(67, 71, 101);
inline constexpr QRgb fg0 = qRgb(248, 248, 242);
inline constexpr QRgb fg1 = qRgb(195, 198, 220);
inline constexpr QRgb fg2 = qRgb(136, 140, 170);
inline constexpr QRgb fg3 = qRgb(89, 93, 120);
inline constexpr QRgb purple = qRgb(155, 123, 255);
inline constexpr QRgb pink = qRgb(255, 121, 198);
inline constexpr QRgb red = qRgb(255, 92, 87);
inline constexpr QRgb orange = qRgb(255, 184, 108);
inline constexpr QRgb green = qRgb(80, 250, 123);
inline constexpr QRgb cyan = qRgb(139, 233, 253);
inline constexpr QRgb blue = qRgb(122, 162, 247);
inline constexpr QRgb teal = qRgb(66, 230, 195);
} // namespace Palette

namespace Colors {
inline constexpr QRgb background = Palette::ink0;
inline constexpr QRgb backgroundRaised = Palette::ink1;
inline constexpr QRgb surface = Palette::ink2;
inline constexpr QRgb surfaceElevated = Palette::ink3;
inline constexpr QRgb surfaceHover = Palette::ink4;
inline constexpr QRgb border = Palette::line0;
inline constexpr QRgb borderStrong = Palette::line1;
inline constexpr QRgb textPrimary = Palette::fg0;
inline constexpr QRgb textSecondary = Palette::fg1;
inline constexpr QRgb textTertiary = Palette::fg2;
inline constexpr QRgb textMuted = Palette::fg3;
inline constexpr QRgb textOnAccent = qRgb(22, 18, 31);
inline constexpr QRgb accent = Palette::purple;
inline constexpr QRgb accentSecondary = Palette::cyan;
inline constexpr QRgb success = Palette::green;
inline constexpr QRgb warning = Palette::orange;
inline constexpr QRgb danger = Palette::red;
inline constexpr QRgb info = Palette::cyan;
} // namespace Colors

namespace Gradients {
// Purple to pink, top-leading to bottom-trailing corner of rect.
QLinearGradient accent(const QRectF &rect);
inline constexpr std::array<QRgb, 8> avatarColors{Palette::purple, Palette::cyan,  qRgb(111, 217, 138), Palette::orange,
                                                  Palette::pink,   Palette::blue, qRgb(228, 220, 142), Palette::teal};
} // namespace Gradients

struct FontToken {
    double size;
    QFont::Weight weight;
    bool operator==(const FontToken &) const = default;
};

namespace Fonts {
inline constexpr FontToken pageTitle{30, QFont::DemiBold};
inline constexpr FontToken title{19, QFont::DemiBold};
inline constexpr FontToken headline{15, QFont::DemiBold};
inline constexpr FontToken subheadline{13.5, QFont::DemiBold};
inline constexpr FontToken body{13, QFont::Normal};
inline constexpr FontToken bodyMedium{13, QFont::Medium};
inline constexpr FontToken caption{11.5, QFont::Medium};
inline constexpr FontToken footnote{10.5, QFont::Medium};
inline constexpr FontToken overline{10.5, QFont::DemiBold}; // shown upper-cased, tracking 1.1
} // namespace Fonts

// The system font at a token's size (in pixels, as points are here) and weight.
QFont font(const FontToken &token);
// A colour token at an opacity.
QColor color(QRgb token, double opacity = 1.0);

// The applications have one appearance, dark, whatever the desktop's theme: the Fusion style
// with a dark palette on `window`.
void useDarkAppearance(QApplication &application, const QColor &window = QColor(0x16, 0x17, 0x1a));
// That palette, for a page that draws in the applications' appearance whatever palette its
// caller gave the widgets around it.
QPalette darkPalette(const QColor &window = QColor(0x16, 0x17, 0x1a));

} // namespace quorvel::Theme
