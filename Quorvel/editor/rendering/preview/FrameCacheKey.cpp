/*
 * Decides when two frame requests share one cache entry.
 */
#include "Quorvel/editor/rendering/preview/FrameCacheKey.h"

#include <cmath>

namespace quorvel {

QString toRaw(FrameQuality quality)
{
    return quality == FrameQuality::exact ? QStringLiteral("exact") : QStringLiteral("skim");
}

bool FrameCacheKey::isUsableTime(double seconds)
{
    // 9.2e17 tenths stay well inside a signed 64-bit integer.
    return std::isfinite(seconds) && std::abs(seconds) < 9.2e17;
}

qint64 FrameCacheKey::bucket() const
{
    // Unusable times all land in bucket 0, together with 0.05 s, which is why insertFrameLocked()
    // refuses to store them.
    return isUsableTime(timeSeconds) ? qint64(timeSeconds * 10) : 0;
}

bool FrameCacheKey::operator==(const FrameCacheKey &other) const
{
    return contentHash == other.contentHash && bucket() == other.bucket() && quality == other.quality;
}

// Hashes the same three parts that equality compares, so equal keys hash alike.
size_t qHash(const FrameCacheKey &key, size_t seed)
{
    return qHashMulti(seed, key.contentHash, key.bucket(), toRaw(key.quality));
}

} // namespace quorvel
