/*
 * Maps a playhead position to a time inside a movie sticker's file. The loop is settled first,
 * from a known asset duration or else from the segment's source range; the shown time wraps the
 * segment's local time over it, and the read time then caps that result where the loop has a held
 * end. A separate check picks the assets that are drawn this way.
 */
#include "shared/timeline-model/StickerMovieTime.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace quorvel {

bool isStickerMovieFile(const QString &path)
{
    QString suffix = QFileInfo(path).suffix().toLower();
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix == QLatin1String("mov") || suffix == QLatin1String("mp4");
}

StickerMovieLoop stickerMovieLoop(const SegmentModel &segment, double assetDuration)
{
    StickerMovieLoop loop{segment.sourceStart, std::nullopt, std::nullopt};
    if (assetDuration > 0) {
        loop.period = assetDuration;
        loop.heldAt = std::max(assetDuration - 0.001, 0.0);
    } else if (segment.sourceEnd && *segment.sourceEnd > segment.sourceStart) {
        loop.period = *segment.sourceEnd - segment.sourceStart;
    }
    return loop;
}

double stickerMovieTime(const SegmentModel &segment, double assetDuration, double playhead)
{
    const StickerMovieLoop loop = stickerMovieLoop(segment, assetDuration);
    const double local = (playhead - segment.targetStart) * segment.speed;
    // With a start of 0, a period of 2 and a local time of 5, fmod gives 1. It keeps the sign of a
    // negative local time, so the max holds a playhead before the segment at the loop's start.
    return loop.from + std::max(loop.period ? std::fmod(local, *loop.period) : local, 0.0);
}

double stickerMovieReadTime(const SegmentModel &segment, double assetDuration, double playhead)
{
    double time = stickerMovieTime(segment, assetDuration, playhead);
    // The start is added after wrapping, so the time can pass the file's end: start 1.5, duration
    // 2 and local time 1 give 2.5, held here at 1.999.
    if (const auto heldAt = stickerMovieLoop(segment, assetDuration).heldAt)
        time = std::min(time, *heldAt);
    return std::max(time, 0.0);
}

std::optional<QString> stickerMovieFile(const AssetModel &asset)
{
    if (asset.type != AssetModelType::sticker || asset.stickerAnimationFileURL())
        return std::nullopt;
    const QString path = asset.playbackFileURL().toLocalFile();
    return isStickerMovieFile(path) ? std::optional(path) : std::nullopt;
}

} // namespace quorvel
