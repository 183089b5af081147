/*
 * Crops, grades and mirrors a decoded picture in that order, calling the filter engine only when
 * the segment has work for it at that time.
 */
#include "Quorvel/editor/rendering/playback-layers/SegmentPicture.h"

#include "Quorvel/editor/rendering/playback-layers/PictureCropFlip.h"
#include "Quorvel/editor/rendering/preview/VideoFilterEngineService.h"

#include <cmath>

namespace quorvel {

bool needsFilterEngine(const SegmentModel &segment, double localTime)
{
    if (!segment.filters.isEmpty() || segment.chromaKeyConfig)
        return true;
    for (const BeautyFilterModel &beauty : segment.beautyFilters) {
        // The sign does not matter: -0.5 needs the engine, 0.00005 does not.
        if (std::abs(beauty.intensity) >= 1e-4)
            return true;
    }
    return segment.hasActiveClipEffect(localTime);
}

QImage segmentPicture(const QImage &decoded, const SegmentModel &segment, double localTime)
{
    QImage picture = cropped(decoded, segment.cropRect);
    if (needsFilterEngine(segment, localTime)) {
        const QImage graded = VideoFilterEngineService::shared().applyFilters(
            picture, segment.filters, segment.beautyFilters, segment.id, segment.chromaKeyConfig, segment.clipEffects,
            localTime);
        // A null result leaves the cropped, ungraded picture in place, so there is still something
        // to mirror and return.
        if (!graded.isNull())
            picture = graded;
    }
    return flipped(picture, segment.flipHorizontal, segment.flipVertical);
}

} // namespace quorvel
