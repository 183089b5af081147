/*
 * Builds the texts that tell canvas frame requests apart and keeps a short shared list of recent
 * frames to fall back on. The key functions turn crop, flips and times into fixed text, which
 * renderIdentity and taskIdentifier join with the clip, file, content and effects. A view stores a
 * frame under its render identity, scope and rectangle, and a later lookup must match all three,
 * the rectangle within a tolerance.
 */
#include "Quorvel/editor/ui/canvas/VideoFrameIdentity.h"

#include "platform/foundation/NumberFormat.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

QString fixedFour(double value)
{
    return formatFixed(value, 4);
}

QString identityHashPart(const QString &contentHash)
{
    return contentHash.isEmpty() ? QStringLiteral("no-content-hash") : contentHash;
}

QString identitySegmentID(const SegmentModel &segment)
{
    return segment.id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

namespace VideoFrameIdentity {

QString cropKey(const std::optional<SegmentCropRect> &cropRect)
{
    if (!cropRect)
        return QStringLiteral("nocrop");
    // A crop from (0, 0.1) to (0.5, 0.9) gives "0.0000-0.1000-0.5000-0.9000"; changes too small to
    // show in the fourth decimal keep the key.
    return QStringList{fixedFour(cropRect->minX), fixedFour(cropRect->minY), fixedFour(cropRect->maxX),
                       fixedFour(cropRect->maxY)}
        .join(QLatin1Char('-'));
}

QString flipKey(bool horizontal, bool vertical)
{
    return QStringLiteral("h%1v%2").arg(horizontal ? 1 : 0).arg(vertical ? 1 : 0);
}

QString timeKey(double seconds, bool skimming)
{
    if (!skimming)
        return fixedFour(seconds);
    // Far-off or non-finite times land in the outermost buckets instead of overflowing.
    const double bucket = std::isfinite(seconds) ? std::clamp(std::trunc(seconds * 10), -1e15, 1e15) : 0.0;
    return QStringLiteral("b") + QString::number(qint64(bucket));
}

QString renderIdentity(const SegmentModel &segment, const QString &assetURL, const QString &contentHash)
{
    return QStringList{identitySegmentID(segment), assetURL, identityHashPart(contentHash), segment.effectCacheKey(),
                       cropKey(segment.cropRect), flipKey(segment.flipHorizontal, segment.flipVertical)}
        .join(QLatin1Char('-'));
}

QString taskIdentifier(const SegmentModel &segment, const QString &assetURL, const QString &contentHash,
                       double timeSeconds, double playhead, bool scrubbing)
{
    // Clip time and playhead are separate parts, so a moved playhead makes a new request even if
    // the clip's own time is held still.
    return QStringList{identitySegmentID(segment),
                       assetURL,
                       identityHashPart(contentHash),
                       timeKey(timeSeconds, scrubbing),
                       timeKey(playhead, scrubbing),
                       scrubbing ? QStringLiteral("skim") : QStringLiteral("exact"),
                       segment.effectCacheKey(),
                       cropKey(segment.cropRect),
                       flipKey(segment.flipHorizontal, segment.flipVertical)}
        .join(QLatin1Char('-'));
}

} // namespace VideoFrameIdentity

VideoFrameFallbackStore &VideoFrameFallbackStore::shared()
{
    static VideoFrameFallbackStore store;
    return store;
}

std::optional<QImage> VideoFrameFallbackStore::image(VideoFrameFallbackScope scope, const QString &renderIdentity,
                                                     QRectF rect) const
{
    const Entry *best = nullptr;
    for (const Entry &entry : m_entries) {
        if (entry.scope != scope || entry.renderIdentity != renderIdentity)
            continue;
        // Each edge is compared by itself: against an asked span of 0 to 100, an entry from 1.5 to
        // 102 matches and one from 0 to 102.5 does not.
        const bool near = std::abs(entry.rect.left() - rect.left()) <= rectTolerance &&
                          std::abs(entry.rect.right() - rect.right()) <= rectTolerance &&
                          std::abs(entry.rect.top() - rect.top()) <= rectTolerance &&
                          std::abs(entry.rect.bottom() - rect.bottom()) <= rectTolerance;
        // Newest by time stamp; equal stamps keep the store's order (newest first).
        if (near && (!best || entry.timestamp > best->timestamp))
            best = &entry;
    }
    if (!best)
        return std::nullopt;
    return best->image;
}

void VideoFrameFallbackStore::store(const QImage &image, VideoFrameFallbackScope scope, const QString &renderIdentity,
                                    QRectF rect)
{
    // Nothing is replaced: storing the same picture again adds a second entry, and the older one
    // stays until newer frames push it out. The 25th entry drops the last in the list.
    m_entries.prepend({scope, renderIdentity, rect, image, QDateTime::currentDateTimeUtc()});
    while (m_entries.size() > capacity)
        m_entries.removeLast();
}

} // namespace quorvel
