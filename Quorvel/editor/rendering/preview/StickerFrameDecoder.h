#pragma once

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AnimatedImageFrames.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

class MemoryPressureSource;
class SerialQueue;

// Every frame of a sticker image with the delay of each.
struct DecodedSticker {
    QList<QImage> frames;
    QList<double> frameDelays; // seconds, one per frame
    double totalDuration = 0;
    qint64 byteSize = 0;       // the decoded pixels

    // The frame shown at `seconds`, looping over the total duration; the first frame of a
    // still sticker or one without duration, none without frames.
    std::optional<QImage> frame(double seconds) const;
};

// Decodes sticker files (animated GIFs and WebPs, still images) with QImageReader, animated PNGs
// with FFmpeg, and a GIF that Qt cannot read to its end with FFmpeg too (in every format a frame
// that fails to decode is left out, the others kept), and answers
// which frame shows at a time. Decoded stickers stay in memory by path, a file changed on disk
// keeping its frames, within a byte budget (oldest first out), until the notice
// "QuorvelMemoryPressure" clears them. Files are read through the bounded reader; each image's
// allocation and each sticker's pixels are capped.
class StickerFrameDecoder {
public:
    static constexpr qint64 kDefaultCacheBytes = 256LL * 1024 * 1024;
    static constexpr qint64 kMaxStickerBytes = 256LL * 1024 * 1024;
    static constexpr int kAllocationLimitMegabytes = 128;
    static constexpr int kMaxFrames = 100000;
    static const QString memoryPressureNotification;

    // The one decoder; it also starts the system's memory-pressure watch, which posts the notice.
    static StickerFrameDecoder &shared();

    explicit StickerFrameDecoder(qint64 maxCacheBytes = kDefaultCacheBytes,
                                 NotificationCenter &center = NotificationCenter::defaultCenter());
    ~StickerFrameDecoder();
    StickerFrameDecoder(const StickerFrameDecoder &) = delete;
    StickerFrameDecoder &operator=(const StickerFrameDecoder &) = delete;

    std::optional<QImage> frame(const QString &path, double seconds);
    std::shared_ptr<const DecodedSticker> decodedSticker(const QString &path);
    // The sticker when memory holds the file's frames; never reads the file.
    std::shared_ptr<const DecodedSticker> cachedSticker(const QString &path) const;
    void clearCache();
    // Paths whose pictures could not be made (every failed decodedSticker() is one), kept so a
    // drawing repeated at every frame does not read and decode a broken workspace file again;
    // forgotten once the workspace's files are known to have changed.
    bool failedToDecode(const QString &path) const;
    void rememberFailure(const QString &path);
    void forgetFailures();

    int cachedStickerCount() const;
    qint64 cachedBytes() const;

    // The delay of a frame: a GIF's own delay (0.02 s for one below 1 ms, 0.1 s for a frame
    // that declares none), 0.1 s for every frame of any other format.
    static double frameDelay(bool isGif, std::optional<int> delayCentiseconds);

private:
    // Where a decode ended: at the file's end, or at one of the caps, with frames left out.
    enum class Stop { atEnd, atPixelCap, atFrameCap };
    static std::shared_ptr<const DecodedSticker> decode(const QString &path);
    // Each fills `sticker` (`stop` saying where it ended) and answers false, adding nothing, when
    // it cannot open the bytes.
    static bool decodeAnimatedPng(const QByteArray &bytes, DecodedSticker &sticker, Stop &stop);
    static bool decodeWithReader(const QByteArray &bytes, bool isGif, DecodedSticker &sticker, Stop &stop);
    // FFmpeg's frames, each at the delay of its place in the file; false without frames.
    static bool appendFramesOf(const std::optional<AnimatedImageFrames::Frames> &frames,
                               const QList<std::optional<int>> &gifDelays, bool isGif, DecodedSticker &sticker, Stop &stop);
    static void appendFrame(DecodedSticker &sticker, const QImage &image, double delay);

    NotificationCenter &m_center;
    NotificationCenter::Token m_memoryPressureObserver = 0;
    qint64 m_maxCacheBytes;
    mutable std::mutex m_mutex; // guards the cache, its order and bytes, and the failures
    QHash<QString, std::shared_ptr<const DecodedSticker>> m_cache; // by path, until cleared
    std::deque<QString> m_order;
    qint64 m_cachedBytes = 0;
    QSet<QString> m_failed; // by path, until forgotten
    // Only the shared decoder watches the system.
    std::unique_ptr<SerialQueue> m_pressureQueue;
    std::unique_ptr<MemoryPressureSource> m_pressureSource;
};

} // namespace quorvel
