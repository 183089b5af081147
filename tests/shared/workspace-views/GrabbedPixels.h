#pragma once

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QRect>
#include <QWidget>

#include <cstdlib>

namespace quorvel::testing {

// A widget as it draws offscreen, laid out at its size first.
inline QImage grabbedImage(QWidget *widget)
{
    widget->ensurePolished();
    if (widget->layout())
        widget->layout()->activate();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where `child` lies inside `top`, in `top`'s pixels.
inline QRect areaIn(const QWidget *top, const QWidget *child)
{
    return QRect(child->mapTo(top, QPoint(0, 0)), child->size());
}

inline bool closeTo(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the area within `tolerance` of `colour`.
inline int pixelsNear(const QImage &image, QRect area, QColor colour, int tolerance = 24)
{
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (closeTo(image.pixelColor(x, y), colour, tolerance))
                ++count;
    return count;
}

// Pixels of the area that are not the area's most common colour: the ink drawn on it.
inline int inkPixels(const QImage &image, QRect area)
{
    area = area.intersected(image.rect());
    if (area.isEmpty())
        return 0;
    const QColor ground = image.pixelColor(area.topLeft());
    return area.width() * area.height() - pixelsNear(image, area, ground, 12);
}

} // namespace quorvel::testing
