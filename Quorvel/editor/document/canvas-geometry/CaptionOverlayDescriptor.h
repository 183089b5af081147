#pragma once

#include "Quorvel/editor/document/canvas-geometry/SegmentGeometrySnapshot.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QUuid>

namespace quorvel {

// One caption segment the playback composition renders as an overlay, and where it is drawn.
struct CaptionOverlayDescriptor {
    QUuid id;
    SegmentModel segment;
    QUuid trackID;
    double trackZIndex = 0;
    SegmentGeometrySnapshot geometry;

    bool operator==(const CaptionOverlayDescriptor &) const = default;
};

} // namespace quorvel
