#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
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
    // The three bytes after "GIF" ("87a", "89a"), as written.
    QByteArray version;
    int screenWidth = 0;
    int screenHeight = 0;
    QList<Image> images;
};

// The blocks of `bytes`, or nothing when they do not start with "GIF". Walks the bytes and never
// past their end; a truncated or damaged file gives the images seen up to the damage.
std::optional<GifImageBlocks> readGifImageBlocks(const QByteArray &bytes);

// The same walk over bytes handed over in pieces, in order (an empty piece ends them), so a file
// of any size is walked holding one piece at a time.
std::optional<GifImageBlocks> readGifImageBlocks(const std::function<QByteArrayView()> &nextPiece);

} // namespace quorvel
