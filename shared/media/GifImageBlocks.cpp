#include "shared/media/GifImageBlocks.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// Forward-only reading of the pieces: a byte at a time, a run of bytes, or a run skipped.
class PieceCursor {
public:
    explicit PieceCursor(const std::function<QByteArrayView()> &nextPiece) : m_nextPiece(nextPiece) {}

    // The next byte, or -1 at the end.
    int get()
    {
        if (!fill())
            return -1;
        return static_cast<unsigned char>(m_piece[m_at++]);
    }

    // The next `count` bytes into `into`; false when the bytes end first.
    bool read(unsigned char *into, qsizetype count)
    {
        while (count > 0) {
            if (!fill())
                return false;
            const qsizetype take = std::min(count, m_piece.size() - m_at);
            std::copy_n(reinterpret_cast<const unsigned char *>(m_piece.data()) + m_at, take, into);
            into += take;
            m_at += take;
            count -= take;
        }
        return true;
    }

    // Passes over `count` bytes; false when the bytes end first.
    bool skip(qsizetype count)
    {
        while (count > 0) {
            if (!fill())
                return false;
            const qsizetype take = std::min(count, m_piece.size() - m_at);
            m_at += take;
            count -= take;
        }
        return true;
    }

private:
    bool fill()
    {
        while (!m_ended && m_at == m_piece.size()) {
            m_piece = m_nextPiece();
            m_at = 0;
            m_ended = m_piece.isEmpty();
        }
        return !m_ended;
    }

    const std::function<QByteArrayView()> &m_nextPiece;
    QByteArrayView m_piece;
    qsizetype m_at = 0;
    bool m_ended = false;
};

qsizetype colorTableBytes(unsigned char packed)
{
    return 3 * (qsizetype(1) << ((packed & 0x07) + 1));
}

} // namespace

std::optional<GifImageBlocks> readGifImageBlocks(const QByteArray &bytes)
{
    bool handed = false;
    return readGifImageBlocks([&] {
        if (std::exchange(handed, true))
            return QByteArrayView();
        return QByteArrayView(bytes);
    });
}

std::optional<GifImageBlocks> readGifImageBlocks(const std::function<QByteArrayView()> &nextPiece)
{
    PieceCursor cursor(nextPiece);
    unsigned char header[13];
    if (!cursor.read(header, 13) || header[0] != 'G' || header[1] != 'I' || header[2] != 'F')
        return std::nullopt;
    GifImageBlocks blocks;
    blocks.version = QByteArray(reinterpret_cast<const char *>(header) + 3, 3);
    blocks.screenWidth = header[6] | (header[7] << 8);
    blocks.screenHeight = header[8] | (header[9] << 8);
    if ((header[10] & 0x80) && !cursor.skip(colorTableBytes(header[10])))
        return blocks;
    // Passes over a chain of data sub-blocks; false when it runs past the end.
    const auto skipSubBlocks = [&] {
        for (;;) {
            const int length = cursor.get();
            if (length <= 0)
                return length == 0;
            if (!cursor.skip(length))
                return false;
        }
    };
    std::optional<int> pending;
    for (;;) {
        const int introducer = cursor.get();
        if (introducer < 0 || introducer == 0x3B)
            break;
        if (introducer == 0x21) {
            const int label = cursor.get();
            if (label < 0)
                break;
            if (label == 0xF9) {
                // The graphic control extension: its first sub-block holds the delay.
                const int length = cursor.get();
                unsigned char control[255];
                if (length < 0 || !cursor.read(control, length))
                    break;
                if (length >= 4)
                    pending = int(control[1]) | (int(control[2]) << 8);
                if (length == 0)
                    continue;
            }
            if (!skipSubBlocks())
                break;
        } else if (introducer == 0x2C) {
            unsigned char descriptor[9];
            if (!cursor.read(descriptor, 9))
                break;
            const bool tableRead = !(descriptor[8] & 0x80) || cursor.skip(colorTableBytes(descriptor[8]));
            // After the table, the LZW minimum code size, then the image data.
            const bool complete = tableRead && cursor.skip(1) && skipSubBlocks();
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
