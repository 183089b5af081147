#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "Quorvel/editor/rendering/playback/CompositionRecords.h"

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

namespace quorvel {

class MutableComposition;

// The one transform that draws a segment's source into the render frame (orientation, crop
// origin, flips, fit scale, move into its content rectangle, rotation), and the transitions the
// alpha compositor draws with it.
namespace CompositionBuilder {

struct SegmentPlacementTransform {
    QTransform transform;
    QPointF center; // the pivot transition zooms scale about, render pixels
};

// None when no placement can be computed (a size that is not positive, an empty content or crop).
std::optional<SegmentPlacementTransform> transitionBaseTransform(const SegmentModel &segment, const VideoSourceGeometry &source,
                                                                 int draftWidth, int draftHeight,
                                                                 const std::optional<QString> &label, QSizeF renderSize);

// The segment's placement on a composition track, found through the build's entries; the
// identity (with a warning line) when there is no entry or no placement.
QTransform compositorBaseTransform(const SegmentModel &segment, TrackID trackID, const EntriesByTrack &entries,
                                   const MutableComposition &composition, bool useSourcePreferredTransform, int draftWidth,
                                   int draftHeight, QSizeF renderSize);

// One compositor transition per plan, in plan order.
QList<AlphaVideoCompositionInstruction::TransitionSegmentEntry>
makeTransitionSegmentEntries(const QList<TransitionRampPlan> &plans, const EntriesByTrack &entries,
                             const MutableComposition &composition, bool useSourcePreferredTransform, int draftWidth,
                             int draftHeight, QSizeF renderSize);

} // namespace CompositionBuilder

} // namespace quorvel
