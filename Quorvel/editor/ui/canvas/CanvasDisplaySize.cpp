#include "Quorvel/editor/ui/canvas/CanvasDisplaySize.h"

#include <algorithm>

namespace quorvel {

double canvasDraftAspectRatio(qint64 draftWidth, qint64 draftHeight, QSizeF fallbackDraftSize)
{
    if (draftWidth > 0 && draftHeight > 0)
        return double(draftWidth) / double(draftHeight);
    if (fallbackDraftSize.width() > 0 && fallbackDraftSize.height() > 0)
        return fallbackDraftSize.width() / fallbackDraftSize.height();
    return 9.0 / 16.0;
}

QSizeF canvasDisplaySize(QSizeF available, double aspectRatio)
{
    const double width = std::max(available.width() - 40.0, 0.0);
    const double height = std::max(available.height() * 0.8, 0.0);
    if (!(width > 0) || !(height > 0))
        return {0, 0};
    const double ratio = aspectRatio > 0.0001 ? aspectRatio : 0.0001;
    if (height * ratio <= width)
        return {height * ratio, height};
    return {width, std::min(width / ratio, height)};
}

} // namespace quorvel
