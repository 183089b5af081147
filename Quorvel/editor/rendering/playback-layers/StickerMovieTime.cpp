/*
 * Recognises stickers that are movie files and maps the playhead to a looping position inside
 * them.
 */
#include "Quorvel/editor/rendering/playback-layers/StickerMovieTime.h"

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

double stickerMovieTime(const SegmentModel &segment, double assetDuration, double playhead)
{
    const double local = (playhead - segment.targetStart) * segment.speed;
    // Seven seconds into a 3-second asset gives 1, plus the source start. fmod keeps the sign, so
    // a negative local time is held at 0.
    if (assetDuration > 0)
        return std::max(std::fmod(local, assetDuration), 0.0) + segment.sourceStart;
    if (segment.sourceEnd && *segment.sourceEnd > segment.sourceStart)
        return segment.sourceStart + std::max(std::fmod(local, *segment.sourceEnd - segment.sourceStart), 0.0);
    return std::max(local, 0.0) + segment.sourceStart;
}

double stickerMovieReadTime(const SegmentModel &segment, double assetDuration, double playhead)
{
    double time = stickerMovieTime(segment, assetDuration, playhead);
    // The source start is added after looping and can pass the end: 2.5 + 1 in a 3-second asset is
    // read at 2.999.
    if (assetDuration > 0)
        time = std::min(time, std::max(assetDuration - 0.001, 0.0));
    return std::max(time, 0.0);
}

std::optional<QString> stickerMovieFile(const AssetModel &asset)
{
    // A sticker with an animation file is not treated as a movie, whatever its playback file.
    if (asset.type != AssetModelType::sticker || asset.stickerAnimationFileURL())
        return std::nullopt;
    const QString path = asset.playbackFileURL().toLocalFile();
    return isStickerMovieFile(path) ? std::optional(path) : std::nullopt;
}

} // namespace quorvel
