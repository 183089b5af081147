#pragma once

#include <QString>

namespace quorvel {

// The canvas's memory caches of the still images it plays: raw images by content hash and the
// images processed from them. The refresh of changed workspace files evicts what they showed.
class PlaybackImageCache {
public:
    virtual ~PlaybackImageCache() = default;
    virtual void removeRawImage(const QString &contentHash) = 0;
    virtual void removeAllProcessedImages() = 0;
};

} // namespace quorvel
