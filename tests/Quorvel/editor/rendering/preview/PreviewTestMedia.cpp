/*
 * Makes the shared clips on the first call of get() and gives later callers the same paths, while
 * showsColour judges a decoded picture by its centre pixel.
 */
#include "tests/Quorvel/editor/rendering/preview/PreviewTestMedia.h"

#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QColor>

#include <cstdlib>

namespace quorvel::testing {

const PreviewTestMedia &PreviewTestMedia::get()
{
    static const PreviewTestMedia media = [] {
        // Static, so that the directory outlives the lambda: the paths stored in `made` point into
        // it long after the lambda returns.
        static ScratchDir scratch;
        PreviewTestMedia made;
        made.folder = scratch.path();
        made.colourClip = makeColourClip(made.folder, QStringLiteral("colours.mp4"));
        made.reversedColourClip = makeColourClip(made.folder, QStringLiteral("reversed.mp4"), 1920, 1080, 10, 30, true);
        made.rotatedClip = makeRotatedClip(made.folder);
        made.alphaClip = makeAlphaClip(made.folder);
        made.tone = makeTone(made.folder);
        return made;
    }();
    return media;
}

bool showsColour(const QImage &image, unsigned rgb)
{
    if (image.isNull())
        return false;
    const QColor seen = image.pixelColor(image.width() / 2, image.height() / 2);
    const int r = int((rgb >> 16) & 0xFF), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    // Each channel may be off by 8 either way: for 0xFF0000 a red of 247 passes and 246 fails.
    return std::abs(seen.red() - r) <= 8 && std::abs(seen.green() - g) <= 8 && std::abs(seen.blue() - b) <= 8;
}

} // namespace quorvel::testing
