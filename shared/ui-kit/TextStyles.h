#pragma once

// The platform's named text styles at the sizes the desktop applications draw them (points are
// pixels here), so that views naming a style share its size: a footnote stays smaller than a
// subheadline, a sheet's title is the same in every sheet.

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include <optional>

namespace quorvel {

enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

inline int textStylePixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    return 13;
}

// Sets `font` to `pixels` (points are pixels here), a fraction included: a size of 13.5 is
// measured and drawn at 13.5, which a whole pixel size cannot say, so it goes through the
// screen's points.
inline void setFontPixelSize(QFont &font, double pixels)
{
    pixels = std::max(pixels, 1.0);
    if (pixels == std::floor(pixels)) {
        font.setPixelSize(int(pixels));
        return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    font.setPointSizeF(pixels * 72.0 / dpi);
}

// `base` at the style's size; the headline is semibold unless a weight is given.
inline QFont textStyleFont(QFont base, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt)
{
    base.setPixelSize(textStylePixelSize(style));
    base.setWeight(weight.value_or(style == TextStyle::headline ? QFont::DemiBold : QFont::Normal));
    return base;
}

} // namespace quorvel
