#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace quorvel {

// A GIF's block structure, read without decoding any pixels.
struct GifImageBlocks {
    struct Image {
        // Hundredths of a second, from the graphic control extension before the image (as
        // written, unclamped); none for an image without one.
        std::optional<int> delayCentiseconds;
        // False for a last image whose data runs past the end of a truncated file.
        bool complete = true;
    };
    int screenWidth = 0;
    int screenHeight = 0;
    QList<Image> images;
};

// The blocks of `bytes`, or nothing when they do not start with "GIF". Walks the bytes and never
// past their end; a truncated or damaged file gives the images seen up to the damage.
std::optional<GifImageBlocks> readGifImageBlocks(const QByteArray &bytes);

} // namespace quorvel
