#pragma once

#include <QHashFunctions>
#include <QString>

namespace quorvel {

// How close and how large a preview frame is.
enum class FrameQuality {
    exact, // the frame nearest the time within ±1/30 s, at most the loader's maximum frame size
    skim,  // a fast approximate frame within ±0.15 s, at most 1024 × 576
};

// "exact" or "skim".
QString toRaw(FrameQuality quality);

// The key of the frame cache: frames are kept per content, tenth of a second and quality.
// Equality and hashing use the time's tenth-second bucket (truncated toward zero), so 1.21 s and
// 1.29 s share an entry and 1.30 s does not.
struct FrameCacheKey {
    QString contentHash;
    double timeSeconds = 0;
    FrameQuality quality = FrameQuality::exact;

    // Whether the time forms a bucket: finite, and its bucket fits a signed 64-bit integer.
    static bool isUsableTime(double seconds);
    qint64 bucket() const;
    bool operator==(const FrameCacheKey &other) const;
};

size_t qHash(const FrameCacheKey &key, size_t seed = 0);

} // namespace quorvel
