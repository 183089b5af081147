#pragma once

#include "Quorvel/editor/rendering/preview/TimelineFilmstripProvider.h"

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <optional>

namespace quorvel {

// The small pure pieces that the filmstrip provider and the timeline's segment layers share: the
// identity of a source, the one-time warning for a source without a content hash, the tile count
// of a strip, the score of a cached strip against a request and the drawing of a frame into its
// tile.
struct TimelineFilmstripIdentity {
    // "<path>|<hash>", or "<path>|no-content-hash" (warning once per path) without a hash.
    static QString key(const QString &path, const std::optional<QString> &contentHash);
    // Logs the missing-hash warning the first time a path is seen in the process.
    static void warnMissingContentHash(const QString &path);
    // 0 below 32 × 18 points; else 3 × ceil(width ÷ height), at most 20 and at least 6.
    static int thumbnailCount(double width, double height);
    // Lower is closer; an exact match of size, tile count, scale and buckets scores 0.
    static double matchScore(const TimelineFilmstripProvider::CacheKey &key, const TimelineFilmstripProvider::CacheEntry &entry);
    // Draws the image centred, scaled to cover the rectangle and clipped to it; nothing for an
    // image without pixels.
    static void drawAspectFill(const QImage &image, const QRectF &rect, QPainter &painter);
};

} // namespace quorvel
