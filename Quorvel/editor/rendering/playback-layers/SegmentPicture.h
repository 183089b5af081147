#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QImage>

namespace quorvel {

// Whether the filter engine has work for a video segment `localTime` seconds after its start:
// colour filters, a chroma key, a beauty filter that is not neutral or an active clip effect.
bool needsFilterEngine(const SegmentModel &segment, double localTime);

// A decoded picture of a video segment as the canvas, the player's canvas and the export draw it:
// cropped, graded (colour filters, chroma key, beauty filters, clip effects at `localTime`) and
// mirrored, the same on either side of a transition as outside it. The engine runs on the calling
// thread, so callers on the UI thread hand this to a worker.
QImage segmentPicture(const QImage &decoded, const SegmentModel &segment, double localTime);

} // namespace quorvel
