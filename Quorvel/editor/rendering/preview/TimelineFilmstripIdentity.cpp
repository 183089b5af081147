/*
 * Supplies the rules by which filmstrips are named, sized, compared and drawn. The functions keep
 * no state except a process-wide set of paths already warned about, which has its own mutex. The
 * key decides which cached strips may be compared at all, and the score then ranks them.
 */
#include "Quorvel/editor/rendering/preview/TimelineFilmstripIdentity.h"

#include "shared/process/LoggingService.h"

#include <QSet>

#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

struct WarnedFilmstripPaths {
    std::mutex mutex;
    QSet<QString> paths;
};

WarnedFilmstripPaths &warnedFilmstripPaths()
{
    // Never deleted, so it stays usable while other static objects are destroyed at exit.
    static auto *warned = new WarnedFilmstripPaths;
    return *warned;
}

} // namespace

QString TimelineFilmstripIdentity::key(const QString &path, const std::optional<QString> &contentHash)
{
    if (contentHash && !contentHash->isEmpty())
        return path + QLatin1Char('|') + *contentHash;
    warnMissingContentHash(path);
    return path + QStringLiteral("|no-content-hash");
}

void TimelineFilmstripIdentity::warnMissingContentHash(const QString &path)
{
    WarnedFilmstripPaths &warned = warnedFilmstripPaths();
    bool first = false;
    {
        const std::lock_guard lock(warned.mutex);
        const qsizetype before = warned.paths.size();
        warned.paths.insert(path);
        // The set grows only for a new path. The result is kept so that the log is written after
        // the lock is released.
        first = warned.paths.size() != before;
    }
    if (first)
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("TimelineFilmstrip"),
                              QStringLiteral("Missing asset content hash for filmstrip request; falling back to URL-only "
                                             "identity for ")
                                  + path);
}

int TimelineFilmstripIdentity::thumbnailCount(double width, double height)
{
    if (!(width >= 32) || !(height >= 18))
        return 0;
    // 320 × 60 gives a ratio of 5.33, rounded up to 6, so 18 tiles; 1000 × 50 would give 60 and is
    // held at 20.
    const double n = 3 * std::ceil(width / height);
    return int(std::max(std::min(n, 20.0), 6.0));
}

double TimelineFilmstripIdentity::matchScore(const TimelineFilmstripProvider::CacheKey &key,
                                             const TimelineFilmstripProvider::CacheEntry &entry)
{
    const auto atLeastOne = [](qint64 value) { return double(std::max<qint64>(value, 1)); };
    const double scale = atLeastOne(key.scaleBucket) * 0.05;
    // Turns buckets back into pixels: width bucket 80 and scale bucket 40 give 80 × 4 × 2 = 640.
    const double expectedWidth = std::round(std::max(atLeastOne(key.widthBucket) * 4 * scale, 1.0));
    const double expectedHeight = std::round(std::max(atLeastOne(key.heightBucket) * 4 * scale, 1.0));
    const double sizeError = std::abs(entry.image.width() - expectedWidth) / expectedWidth
        + std::abs(entry.image.height() - expectedHeight) / expectedHeight;
    // With 12 tiles asked for, a strip of 15 adds 3 / 12 × 0.35 = 0.0875, while one start bucket
    // of difference adds 0.2.
    return sizeError + double(std::abs(entry.actualFrameCount - key.frameCount)) / atLeastOne(key.frameCount) * 0.35
        + double(std::abs(entry.actualScaleBucket - key.scaleBucket)) * 0.05
        + double(std::abs(entry.actualStartBucket - key.startBucket)) * 0.2
        + double(std::abs(entry.actualDurationBucket - key.durationBucket)) * 0.2;
}

void TimelineFilmstripIdentity::drawAspectFill(const QImage &image, const QRectF &rect, QPainter &painter)
{
    if (image.width() < 1 || image.height() < 1)
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    // The larger factor covers both sides. A 400 × 200 image in a 100 × 100 tile is drawn 200 ×
    // 100, and the clip cuts 50 from the left and the right.
    const double factor = std::max(rect.width() / image.width(), rect.height() / image.height());
    const QSizeF drawn(image.width() * factor, image.height() * factor);
    const QRectF target(rect.center().x() - drawn.width() / 2, rect.center().y() - drawn.height() / 2, drawn.width(), drawn.height());
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace quorvel
