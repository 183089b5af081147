#pragma once

#include "platform/imagefilters/CIImage.h"

#include <functional>
#include <optional>

namespace quorvel {

// The grey grid of a mask wipe: min(w, 256) × min(h, 256) values (row 0 at the top) from
// `value(row, column, rows, columns)` in 0…1, stretched over (0, 0, w, h). None when the grid
// would be empty; the renderer then falls back to a hard cut.
using MaskWipeValue = std::function<double(int row, int column, int rows, int columns)>;
std::optional<CIImage> maskWipeMask(double w, double h, const MaskWipeValue &value);

// The incoming picture through `mask` over the outgoing one, cropped to (0, 0, w, h).
CIImage maskWipe(const CIImage &outgoing, const CIImage &incoming, const CIImage &mask, double w, double h);
// The incoming picture from p = 0.5 on, else the outgoing one, cropped.
CIImage hardCut(const CIImage &outgoing, const CIImage &incoming, double p, double w, double h);

// The same wipe on two 8-bit pictures of one size (PremultipliedPictures.h) at progress `p`: the
// mask drawn as above over the pictures' size, the incoming picture mixed in by its level; the
// hard cut where no mask can be made.
QImage maskWipePremultiplied(const QImage &outgoing, const QImage &incoming, double p, const MaskWipeValue &value);

} // namespace quorvel
