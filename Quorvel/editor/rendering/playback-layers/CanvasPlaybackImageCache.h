#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel::canvas {

// One still image to decode before playback starts.
struct PlaybackImagePrewarmRequest {
    QString filePath;
    QString contentHash; // may be empty: then the image is decoded and dropped
    std::optional<SegmentCropRect> cropRect;
    bool flipHorizontal = false;
    bool flipVertical = false;
};

// Whether a lookup may decode on the calling thread.
enum class PlaybackImageLoadingMode { cacheOnly, synchronousFallback };
// Where a lookup's image came from.
enum class PlaybackImageLoadSource { cacheHit, syncLoad, miss };
QString loadModeName(PlaybackImageLoadingMode mode);
QString loadSourceName(PlaybackImageLoadSource source);

// The still images the canvas plays and frame-rendered export draws, in two levels: the decoded
// source image of each asset file (by content hash) and the final image of each asset, crop and
// flips. Decodes in the background ahead of need, decodes a batch and waits for it before playback,
// and answers a lookup from memory or, when allowed, by decoding on the spot. An empty content hash
// switches both levels off for that request.
//
// Unlike the platform cache it stands in for, one mutex guards both levels, each level is bound by
// bytes beside its count (least recently used first out), and every decode is refused above a file
// size and a pixel count, since workspace files may come from an agent. No file is read under the
// mutex. Background work holds the cache weakly: a cache destroyed meanwhile stores nothing.
class PlaybackImageCache final {
public:
    struct Limits {
        int rawCount = 256;
        int processedCount = 512;
        qint64 rawBytes = 768LL * 1024 * 1024;
        qint64 processedBytes = 768LL * 1024 * 1024;
        qint64 maxFileBytes = 256LL * 1024 * 1024;
        // Pictures of more pixels are decoded at this many where their format allows, else left
        // out with a warning, as are larger files.
        qint64 maxPixels = qint64(1) << 27; // 134 megapixels, 512 MiB of RGBA
    };

    // The one instance the canvas and the export share; created on first use, never released.
    static PlaybackImageCache &shared();

    PlaybackImageCache();
    explicit PlaybackImageCache(Limits limits);
    ~PlaybackImageCache();
    PlaybackImageCache(const PlaybackImageCache &) = delete;
    PlaybackImageCache &operator=(const PlaybackImageCache &) = delete;

    // "hash|nocrop|h0v0", or the crop as "%.4f-%.4f-%.4f-%.4f" (C locale) and the flips h1/v1.
    static QString cacheKey(const QString &contentHash, const std::optional<SegmentCropRect> &cropRect,
                            bool flipHorizontal, bool flipVertical);
    // The first image of a file through the raw level; none for a file that cannot be decoded.
    std::optional<QImage> rawImage(const QString &contentHash, const QString &filePath);
    // A plain premultiplied ARGB copy; the input itself for an empty image.
    static QImage rasterizedImage(const QImage &image);

    // Makes sure a background decode of the request is scheduled, unless its image is cached or
    // already being decoded. Never blocks on decoding.
    void scheduleDecodeIfNeeded(const QString &contentHash, const QString &filePath,
                                const std::optional<SegmentCropRect> &cropRect, bool flipHorizontal, bool flipVertical);
    // The processed image from memory or, when allowed, decoded now on the calling thread.
    std::pair<std::optional<QImage>, PlaybackImageLoadSource> image(const QString &contentHash, const QString &filePath,
                                                                    const std::optional<SegmentCropRect> &cropRect,
                                                                    bool flipHorizontal, bool flipVertical,
                                                                    bool allowSynchronousLoad);
    // Decodes every request into the processed level, one after another on a background thread,
    // and completes when the whole batch is done. A file that cannot be read logs one line.
    QCoro::Task<> prewarmImagesAndWait(QList<PlaybackImagePrewarmRequest> requests);

    // The in-place refresh of changed workspace files.
    void removeRawImage(const QString &contentHash);
    void removeAllProcessedImages();

    int rawImageCount() const;
    int processedImageCount() const;
    bool isDecodeInFlight(const QString &processedKey) const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace quorvel::canvas
