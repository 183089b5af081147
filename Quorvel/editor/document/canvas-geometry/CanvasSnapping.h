#pragma once

#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>
#include <utility>

namespace quorvel {

struct SegmentModel;

// The guide lines to draw after a snap, in canvas points; an absent side drew no line.
struct CanvasSnapGuide {
    std::optional<double> x;
    std::optional<double> y;

    bool operator==(const CanvasSnapGuide &) const = default;
};

// Pulls a dragged layer's edges or centre onto the edges and centres of the other layers.
namespace CanvasSnapping {

enum class LineKind { min, mid, max };

struct Match {
    LineKind kind;
    double line;
    double target;
    double distance;
};

// The layout slot of the segment, or the whole canvas when it has none.
QRectF slotRect(const SegmentModel &segment, QSizeF canvasSize);

// The closest (line, target) pair within `threshold`, lines tried min, mid, max and targets in
// order; a later pair wins only when strictly closer.
std::optional<Match> bestMatch(const std::array<std::pair<LineKind, double>, 3> &lines, const QList<double> &targets,
                               double threshold);

// The transform to show for a drag proposing `proposed`, and the guides when an axis snapped.
// Sizes, rectangles and threshold are canvas points; `draftSize` is the pixel size the transform
// is measured in. Positions are clamped to −1…1; an axis whose clamped position no longer lines up
// returns to its proposed value without a guide.
std::pair<SegmentTransformModel, std::optional<CanvasSnapGuide>>
snap(const SegmentModel &segment, const SegmentTransformModel &proposed, const QList<QRectF> &otherLayers,
     QSizeF layerSize, QSizeF canvasSize, QSizeF draftSize, double threshold);

} // namespace CanvasSnapping

} // namespace quorvel
