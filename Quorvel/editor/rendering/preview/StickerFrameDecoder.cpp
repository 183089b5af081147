#include "Quorvel/editor/rendering/preview/StickerFrameDecoder.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/media/BoundedImage.h"
#include "shared/media/GifImageBlocks.h"
#include "shared/process/LoggingService.h"
#include "shared/process/MemoryPressureSource.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>

#include <cmath>

namespace quorvel {

namespace {

constexpr double kStickerDefaultDelay = 0.1;
constexpr double kStickerMinimumDelay = 0.02;

void logSticker(const QString &message)
{
    LoggingService::log(QStringList{QStringLiteral("[StickerFrameDecoder] ") + message}, QStringLiteral(" "),
                        QStringLiteral("StickerFrameDecoder"));
}

// The delay of each whole image of a GIF in hundredths of a second, from the graphic control
// extension before it; none for an image without one.
QList<std::optional<int>> gifImageDelays(const QByteArray &bytes)
{
    QList<std::optional<int>> delays;
    if (const std::optional<GifImageBlocks> blocks = readGifImageBlocks(bytes)) {
        for (const GifImageBlocks::Image &image : blocks->images)
            if (image.complete)
                delays.append(image.delayCentiseconds);
    }
    return delays;
}

} // namespace

const QString StickerFrameDecoder::memoryPressureNotification = QStringLiteral("QuorvelMemoryPressure");

std::optional<QImage> DecodedSticker::frame(double seconds) const
{
    if (frames.isEmpty())
        return std::nullopt;
    if (totalDuration > 0 && frames.size() >= 2) {
        const double u = std::fmod(seconds, totalDuration);
        double sum = frameDelays.value(0);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            // A picture shows from the very time it starts: the running sum of the delays
            // carries their binary rounding (three delays of 0.1 s add up past 0.3 s), which a
            // nanosecond absorbs.
            if (u < sum - 1e-9)
                return frames[i];
            sum += frameDelays.value(i + 1);
        }
        return frames.last();
    }
    return frames.first();
}

StickerFrameDecoder &StickerFrameDecoder::shared()
{
    static StickerFrameDecoder *instance = [] {
        auto *decoder = new StickerFrameDecoder;
        // No other part of the system announces memory pressure; the shared decoder's watch
        // posts the notice for every cache that observes it.
        decoder->m_pressureQueue = std::make_unique<SerialQueue>(QStringLiteral("quorvel.memory-pressure-notice"));
        decoder->m_pressureSource = std::make_unique<MemoryPressureSource>(*decoder->m_pressureQueue, [] {
            NotificationCenter::defaultCenter().post(memoryPressureNotification);
        });
        return decoder;
    }();
    return *instance;
}

StickerFrameDecoder::StickerFrameDecoder(qint64 maxCacheBytes, NotificationCenter &center)
    : m_center(center), m_maxCacheBytes(maxCacheBytes)
{
    m_memoryPressureObserver = m_center.addObserver(memoryPressureNotification, [this](const QString &, const QVariantMap &) {
        clearCache();
    });
}

StickerFrameDecoder::~StickerFrameDecoder()
{
    if (m_pressureSource)
        m_pressureSource->cancel();
    m_center.removeObserver(m_memoryPressureObserver);
}

std::optional<QImage> StickerFrameDecoder::frame(const QString &path, double seconds)
{
    const std::shared_ptr<const DecodedSticker> sticker = decodedSticker(path);
    if (!sticker)
        return std::nullopt;
    return sticker->frame(seconds);
}

std::shared_ptr<const DecodedSticker> StickerFrameDecoder::decodedSticker(const QString &path)
{
    if (std::shared_ptr<const DecodedSticker> cached = cachedSticker(path))
        return cached;
    std::shared_ptr<const DecodedSticker> decoded = decode(path);
    if (!decoded) {
        rememberFailure(path);
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    // Another caller decoded the same file meanwhile: the first one stored wins.
    if (const auto it = m_cache.constFind(path); it != m_cache.cend())
        return *it;
    // The cache is bounded by the decoded pixels' bytes (issue 122): a sticker larger than the
    // whole budget is handed out but not kept, and the oldest leave first to make room.
    if (decoded->byteSize > m_maxCacheBytes)
        return decoded;
    m_cache.insert(path, decoded);
    m_order.push_back(path);
    m_cachedBytes += decoded->byteSize;
    while (m_cachedBytes > m_maxCacheBytes && !m_order.empty()) {
        const QString oldest = m_order.front();
        m_order.pop_front();
        if (const auto it = m_cache.constFind(oldest); it != m_cache.cend()) {
            m_cachedBytes -= (*it)->byteSize;
            m_cache.remove(oldest);
        }
    }
    return decoded;
}

std::shared_ptr<const DecodedSticker> StickerFrameDecoder::cachedSticker(const QString &path) const
{
    const std::lock_guard lock(m_mutex);
    return m_cache.value(path);
}

void StickerFrameDecoder::clearCache()
{
    qsizetype count = 0;
    {
        const std::lock_guard lock(m_mutex);
        count = m_cache.size();
        m_cache.clear();
        m_order.clear();
        m_cachedBytes = 0;
    }
    if (count > 0)
        logSticker(QStringLiteral("Cleared cache (") + QString::number(count) + QStringLiteral(" stickers)"));
}

bool StickerFrameDecoder::failedToDecode(const QString &path) const
{
    const std::lock_guard lock(m_mutex);
    return m_failed.contains(path);
}

void StickerFrameDecoder::rememberFailure(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    m_failed.insert(path);
}

void StickerFrameDecoder::forgetFailures()
{
    const std::lock_guard lock(m_mutex);
    m_failed.clear();
}

int StickerFrameDecoder::cachedStickerCount() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_cache.size());
}

qint64 StickerFrameDecoder::cachedBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_cachedBytes;
}

double StickerFrameDecoder::frameDelay(bool isGif, std::optional<int> delayCentiseconds)
{
    if (!isGif || !delayCentiseconds)
        return kStickerDefaultDelay;
    const double seconds = *delayCentiseconds / 100.0;
    return seconds < 0.001 ? kStickerMinimumDelay : seconds;
}

std::shared_ptr<const DecodedSticker> StickerFrameDecoder::decode(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    std::optional<QByteArray> bytes;
    try {
        // A workspace file may be anything: it is read whole while the machine's memory holds it
        // several times over (the bytes, then the pictures, which the sticker's cap bounds).
        bytes = BoundedFile::read(path, MachineMemory::physicalBytes() / 16);
    } catch (const FileSystemError &) {
        logSticker(QStringLiteral("Failed to create CGImageSource for ") + name);
        return nullptr;
    }
    const bool isGif = QFileInfo(path).suffix().toLower() == QLatin1String("gif");
    auto sticker = std::make_shared<DecodedSticker>();
    Stop stop = Stop::atEnd;
    // Qt reads an animated PNG as its first frame alone; FFmpeg gives all of them. A file FFmpeg
    // cannot open is left to Qt.
    if (!decodeAnimatedPng(*bytes, *sticker, stop) && !decodeWithReader(*bytes, isGif, *sticker, stop)) {
        logSticker(QStringLiteral("Failed to create CGImageSource for ") + name);
        return nullptr;
    }
    if (stop != Stop::atEnd)
        logSticker(QStringLiteral("Stopped decoding ") + name
                   + (stop == Stop::atPixelCap ? QStringLiteral(" at its pixel cap after ") : QStringLiteral(" at its frame cap after "))
                   + QString::number(sticker->frames.size()) + QStringLiteral(" frames"));
    if (sticker->frames.isEmpty())
        return nullptr;
    logSticker(QStringLiteral("Decoded ") + name + QStringLiteral(": ") + QString::number(sticker->frames.size())
               + QStringLiteral(" frames, ") + formatFixed(sticker->totalDuration, 2) + QStringLiteral("s"));
    return sticker;
}

bool StickerFrameDecoder::appendFramesOf(const std::optional<AnimatedImageFrames::Frames> &frames,
                                         const QList<std::optional<int>> &gifDelays, bool isGif, DecodedSticker &sticker,
                                         Stop &stop)
{
    if (!frames)
        return false;
    for (qsizetype i = 0; i < frames->images.size(); ++i)
        appendFrame(sticker, frames->images[i], frameDelay(isGif, gifDelays.value(frames->fileIndices[i])));
    stop = frames->stoppedAtTotalBytes ? Stop::atPixelCap : frames->stoppedAtMaxFrames ? Stop::atFrameCap : Stop::atEnd;
    return true;
}

bool StickerFrameDecoder::decodeAnimatedPng(const QByteArray &bytes, DecodedSticker &sticker, Stop &stop)
{
    if (!AnimatedImageFrames::isAnimatedPng(bytes))
        return false;
    // A PNG holds no GIF delays, whatever its name: every frame shows for the default delay.
    return appendFramesOf(AnimatedImageFrames::decodeFrames(bytes, AnimatedImageFrames::Container::apng,
                                                            {kMaxFrames, kAllocationLimitMegabytes, kMaxStickerBytes}),
                          {}, false, sticker, stop);
}

bool StickerFrameDecoder::decodeWithReader(const QByteArray &bytes, bool isGif, DecodedSticker &sticker, Stop &stop)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead() || !BoundedImage::admitsDecode(reader, kAllocationLimitMegabytes))
        return false;
    const QList<std::optional<int>> gifDelays = isGif ? gifImageDelays(bytes) : QList<std::optional<int>>();
    // A frame that fails to decode is left out and the reader goes on to the next; a file naming
    // more frames than it holds ends where the reader can go no further.
    int index = 0;
    for (; reader.canRead() && index < kMaxFrames; ++index) {
        const int before = reader.currentImageNumber();
        const QImage image = reader.read();
        if (image.isNull()) {
            if (!reader.supportsAnimation() || reader.currentImageNumber() == before)
                break;
            continue;
        }
        if (sticker.byteSize + image.sizeInBytes() > kMaxStickerBytes) {
            stop = Stop::atPixelCap;
            return true;
        }
        appendFrame(sticker, image, frameDelay(isGif, gifDelays.value(index)));
        if (!reader.supportsAnimation())
            return true;
    }
    if (index == kMaxFrames && reader.canRead()) {
        stop = Stop::atFrameCap;
        return true;
    }
    // Qt's GIF reader stops for good at a frame it cannot decode; FFmpeg's leaves that frame out
    // and goes on with the rest, each frame at its own delay.
    if (isGif && index < gifDelays.size()) {
        DecodedSticker rest;
        Stop restStop = Stop::atEnd;
        if (appendFramesOf(AnimatedImageFrames::decodeFrames(bytes, AnimatedImageFrames::Container::gif,
                                                             {kMaxFrames, kAllocationLimitMegabytes, kMaxStickerBytes}),
                           gifDelays, true, rest, restStop)
            && rest.frames.size() > sticker.frames.size()) {
            sticker = std::move(rest);
            stop = restStop;
        }
    }
    return true;
}

void StickerFrameDecoder::appendFrame(DecodedSticker &sticker, const QImage &image, double delay)
{
    sticker.frames.append(image);
    sticker.frameDelays.append(delay);
    sticker.totalDuration += delay;
    sticker.byteSize += image.sizeInBytes();
}

} // namespace quorvel
