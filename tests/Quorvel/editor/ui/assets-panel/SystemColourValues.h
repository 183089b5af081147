#pragma once

// The system colours of the dark appearance as a user's screen shows them, written out so that
// the panel's views are checked against the values and not against the constants they use.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>

namespace quorvel::testing {

inline const QColor kSystemAccent(10, 132, 255);
inline const QColor kSystemYellow(255, 214, 10);
inline const QColor kSystemOrange(255, 159, 10);
inline const QColor kSystemGreen(48, 209, 88);

// A colour brought to full strength: its largest channel at 255. A thin glyph drawn over a dark
// plate never covers a whole pixel, so its pixels keep the glyph's tint but not its brightness.
inline QColor tintOf(const QColor &colour)
{
    const double peak = std::max({colour.red(), colour.green(), colour.blue(), 1});
    return QColor(int(colour.red() * 255 / peak), int(colour.green() * 255 / peak), int(colour.blue() * 255 / peak));
}

// The tint of the brightest pixel within rect: the colour a small glyph there is drawn in.
inline QColor glyphTint(const QImage &image, const QRect &rect)
{
    QColor brightest(Qt::black);
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.red() + pixel.green() + pixel.blue() > brightest.red() + brightest.green() + brightest.blue())
                brightest = pixel;
        }
    return tintOf(brightest);
}

} // namespace quorvel::testing
