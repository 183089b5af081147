#pragma once

// Finding the dividers of a grabbed view and reading whether they are drawn as the platform's
// separator.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace quorvel::testing {

// The one-pixel dividers shown in `root` that are drawn in the separator colour (white at 0.1
// over what lies beside them), as seen in `grab` of `root`.
inline int separatorHairlines(const QWidget &root, const QImage &grab)
{
    int matching = 0;
    for (const QWidget *child : root.findChildren<QWidget *>()) {
        const bool across = child->height() == 1 && child->width() > 20;
        const bool upright = child->width() == 1 && child->height() >= 12;
        if (!child->isVisible() || !(across || upright))
            continue;
        const QPoint middle = child->mapTo(&root, QPoint(child->width() / 2, child->height() / 2));
        const QColor drawn = grab.pixelColor(middle);
        const QColor beside = grab.pixelColor(across ? middle + QPoint(0, -2) : middle + QPoint(-2, 0));
        const auto lifted = [](int ground) { return ground + (255 - ground) / 10; };
        const int off = std::abs(drawn.red() - lifted(beside.red())) + std::abs(drawn.green() - lifted(beside.green()))
                        + std::abs(drawn.blue() - lifted(beside.blue()));
        matching += off <= 9 ? 1 : 0;
    }
    return matching;
}

} // namespace quorvel::testing
