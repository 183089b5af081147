#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/TimelineTransitionType.h"

#include <QImage>
#include <QSizeF>

#include <optional>

namespace quorvel {

// The picture fitted into a canvas of `size` pixels by a segment's fit mode ("fit" inside, "fill"
// covering, "stretch" and "native" exactly), centred on a transparent canvas.
QImage fittedPicture(const QImage &image, VideoFitMode fitMode, QSize size);

// The blend of a transition at `progress` (0…1) between two pictures, each first fitted into the
// output size by its own fit mode: the type's pairwise renderer, else a crossfade. None for an
// empty size or a null picture.
std::optional<QImage> renderTransitionFrame(const QImage &outgoing, VideoFitMode outgoingFit, const QImage &incoming,
                                            VideoFitMode incomingFit, TimelineTransitionType type, QSizeF size,
                                            double progress);

// The blend of two still pictures at the outgoing picture's size, both filling it.
std::optional<QImage> renderTransitionPreview(const QImage &outgoing, const QImage &incoming, TimelineTransitionType type,
                                              double progress);

} // namespace quorvel
