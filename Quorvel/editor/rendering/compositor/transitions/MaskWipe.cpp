#include "Quorvel/editor/rendering/compositor/transitions/MaskWipe.h"

#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"

#include <cmath>

namespace quorvel {

std::optional<CIImage> maskWipeMask(double w, double h, const MaskWipeValue &value)
{
    const int columns = int(std::trunc(std::clamp(w, 0.0, 256.0)));
    const int rows = int(std::trunc(std::clamp(h, 0.0, 256.0)));
    if (columns <= 0 || rows <= 0)
        return std::nullopt;
    std::vector<unsigned char> grid(size_t(columns) * size_t(rows), 0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const double v = value(i, j, rows, columns);
            grid[size_t(i) * size_t(columns) + size_t(j)] = (unsigned char)std::trunc(std::clamp(v * 255, 0.0, 255.0));
        }
    }
    QTransform stretch;
    stretch.scale(w / columns, h / rows);
    return coreimage::greyImage(grid, columns, rows).transformed(stretch);
}

CIImage maskWipe(const CIImage &outgoing, const CIImage &incoming, const CIImage &mask, double w, double h)
{
    return coreimage::throughMask(incoming, mask, outgoing, QRectF(0, 0, w, h));
}

CIImage hardCut(const CIImage &outgoing, const CIImage &incoming, double p, double w, double h)
{
    return (p >= 0.5 ? incoming : outgoing).cropped(QRectF(0, 0, w, h));
}

QImage maskWipePremultiplied(const QImage &outgoing, const QImage &incoming, double p, const MaskWipeValue &value)
{
    const std::optional<CIImage> mask = maskWipeMask(outgoing.width(), outgoing.height(), value);
    if (!mask)
        return premultiplied::inPictureForm(p >= 0.5 ? incoming : outgoing);
    return premultiplied::mixedByMask(outgoing, incoming, *mask);
}

} // namespace quorvel
