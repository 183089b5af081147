#pragma once

#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace quorvel::testing {

// Lays a page out at the window's size, draws it offscreen and keeps the picture beside the
// test's build folder for a look by eye. Gives the picture.
inline QImage grabScreen(QWidget &page, const QString &name, QSize size = QSize(1060, 900))
{
    page.resize(size);
    page.show();
    QApplication::processEvents();
    QImage image = page.grab().toImage();
    image.save(binaryDir() + "/tests/Quorvel/companion/screens/" + name + ".png");
    return image;
}

// How many pixels of `area` in `drawn` stray by more than `tolerance` of coverage from `outside`
// and `inside` blended by how much of each pixel `shape` covers, smoothly: a corner cut to whole
// pixels or rounded the circular way strays along its edge. The coverage a pixel shows is read on
// the channel where `outside` and `inside` differ most; pixels where they hardly differ tell
// nothing and are passed over. The three pictures share one place and size.
inline int pixelsOffShape(const QImage &drawn, const QImage &outside, const QImage &inside, const QPainterPath &shape,
                          const QRect &area, double tolerance = 0.1)
{
    QImage coverage(drawn.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, Qt::black);
    }
    int stray = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor out = outside.pixelColor(x, y);
            const QColor in = inside.pixelColor(x, y);
            const QColor got = drawn.pixelColor(x, y);
            const int channels[3][3] = {{out.red(), in.red(), got.red()},
                                        {out.green(), in.green(), got.green()},
                                        {out.blue(), in.blue(), got.blue()}};
            const int *widest = channels[0];
            for (const auto &channel : channels)
                if (std::abs(channel[1] - channel[0]) > std::abs(widest[1] - widest[0]))
                    widest = channel;
            if (std::abs(widest[1] - widest[0]) < 16)
                continue;
            const double shown = double(widest[2] - widest[0]) / (widest[1] - widest[0]);
            if (std::abs(shown - qAlpha(coverage.pixel(x, y)) / 255.0) > tolerance)
                ++stray;
        }
    }
    return stray;
}

// A picture of `size` in one colour.
inline QImage solidImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace quorvel::testing
