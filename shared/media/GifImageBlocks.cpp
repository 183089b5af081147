#include "shared/media/GifImageBlocks.h"

#include <utility>

namespace quorvel {

std::optional<GifImageBlocks> readGifImageBlocks(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 13 || !bytes.startsWith("GIF"))
        return std::nullopt;
    GifImageBlocks blocks;
    blocks.screenWidth = data[6] | (data[7] << 8);
    blocks.screenHeight = data[8] | (data[9] << 8);
    qsizetype at = 13;
    if (data[10] & 0x80)
        at += 3 * (qsizetype(1) << ((data[10] & 0x07) + 1));
    // Skips a chain of data sub-blocks; false when it runs past the end.
    const auto skipSubBlocks = [&] {
        while (at < size) {
            const int length = data[at++];
            if (length == 0)
                return true;
            at += length;
        }
        return false;
    };
    std::optional<int> pending;
    while (at < size) {
        const unsigned char introducer = data[at++];
        if (introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            if (at >= size)
                break;
            const unsigned char label = data[at++];
            if (label == 0xF9 && at + 5 < size && data[at] >= 4)
                pending = int(data[at + 2]) | (int(data[at + 3]) << 8);
            if (!skipSubBlocks())
                break;
        } else if (introducer == 0x2C) {
            if (at + 9 > size)
                break;
            const unsigned char packed = data[at + 8];
            at += 9;
            if (packed & 0x80)
                at += 3 * (qsizetype(1) << ((packed & 0x07) + 1));
            ++at; // the LZW minimum code size
            const bool complete = skipSubBlocks();
            blocks.images.append({std::exchange(pending, std::nullopt), complete});
            if (!complete)
                break;
        } else {
            break;
        }
    }
    return blocks;
}

} // namespace quorvel
