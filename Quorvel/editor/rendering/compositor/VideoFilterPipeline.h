#pragma once

#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QList>
#include <QRectF>

namespace quorvel {

// A segment's colour filters as one chain of image filters, in a fixed order whatever the list
// order: colour controls, temperature and tint, highlights, shadows, sharpen, blur, vignette.
// Values are clamped to their ranges; a step whose values are all neutral is left out, so a
// list of neutral filters hands back the input. Stateless; safe on any thread.
class VideoFilterPipeline {
public:
    static const VideoFilterPipeline &shared();

    // `frameRect` is the frame's rectangle (origin (0, 0), its pixel size): the blur is cropped
    // to it and the vignette's radius measured on it.
    CIImage apply(const QList<VideoFilterModel> &filters, const CIImage &image, const QRectF &frameRect) const;

private:
    VideoFilterPipeline() = default;
};

} // namespace quorvel
