/*
 * Checks rendered images by counting pixels near a colour and by a round trip through a PNG file.
 */
#include "Quorvel/editor/harness/diagnostics/RenderPixels.h"

#include <cstdlib>

namespace quorvel::RenderPixels {

int countNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance)
{
    int count = 0;
    // Clipping keeps pixelColor() inside the image; with no overlap the loops do not run and the
    // count is 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                                 + std::abs(pixel.blue() - colour.blue());
            // The limit is exclusive: (10, 10, 10) against (30, 30, 30) differs by 60 and is not
            // counted at the default tolerance.
            count += distance < tolerance ? 1 : 0;
        }
    }
    return count;
}

QImage throughPNG(const QImage &image, const QString &path)
{
    if (image.isNull() || !image.save(path, "PNG"))
        return {};
    return QImage(path, "PNG");
}

} // namespace quorvel::RenderPixels
