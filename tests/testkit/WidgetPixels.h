#pragma once

// Reading a grabbed widget's pixels: where a child lies in the grab, and how much of a region is
// near a colour or stands out from the background.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <QList>

#include <cstdlib>
#include <utility>

namespace quorvel::testing {

// The widget's rectangle in the coordinates of its ancestor (a grab of that ancestor).
inline QRect rectIn(const QWidget *ancestor, const QWidget *widget)
{
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

inline int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Pixels of image within rect closer to colour than tolerance (summed over the channels).
inline int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance = 60)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += colourDistance(image.pixelColor(x, y), colour) < tolerance ? 1 : 0;
    return count;
}

// Pixels within rect that stand out from the background colour: something is drawn there.
inline int inkIn(const QImage &image, const QRect &rect, const QColor &background)
{
    const QRect area = rect.intersected(image.rect());
    return area.width() * area.height() - pixelsNear(image, area, background, 120);
}

// The runs of rows (first and last, inclusive) within rect that hold a pixel whose every channel
// is at least `lightest`: where light ink (white text, a white plate) lies, top to bottom.
inline QList<std::pair<int, int>> lightRowRuns(const QImage &image, const QRect &rect, int lightest)
{
    QList<std::pair<int, int>> runs;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        bool light = false;
        for (int x = area.left(); x <= area.right() && !light; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            light = pixel.red() >= lightest && pixel.green() >= lightest && pixel.blue() >= lightest;
        }
        if (!light)
            continue;
        if (!runs.isEmpty() && runs.last().second == y - 1)
            runs.last().second = y;
        else
            runs.append({y, y});
    }
    return runs;
}

} // namespace quorvel::testing
