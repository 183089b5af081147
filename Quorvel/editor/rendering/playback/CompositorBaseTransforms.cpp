/*
 * Builds the alpha compositor's transition records from the ramp plans, giving each side of a
 * transition the matrix that places its source in the render frame. For each side, the build's
 * entries are searched by track and segment id for the source geometry, the orientation is chosen
 * from the source or from the composition track, and SegmentGeometry turns the result into a
 * matrix and a content rectangle. A side that can't be found or placed falls back to the identity,
 * so a plan still yields its record. Nothing is kept between calls.
 */
#include "Quorvel/editor/rendering/playback/CompositorBaseTransforms.h"

#include "Quorvel/editor/document/canvas-geometry/CanvasRects.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/rendering/playback/PlaybackDiagnostics.h"
#include "platform/composition/MutableComposition.h"

namespace quorvel::CompositionBuilder {

namespace {

namespace diag = PlaybackDiagnostics;

SegmentTimelineWindow targetWindowOf(const SegmentModel &segment)
{
    const auto [start, end] = segment.targetTimeRange();
    return {start, end};
}

// The slot comes from the effective preset, while the preset and fit names are printed as the
// segment stores them, so the two can differ in one line.
void logTransitionGeometry(const SegmentModel &segment, const QString &label, const VideoSourceGeometry &source,
                           const QRectF &content, QSizeF draft, QSizeF render)
{
    // A draft side under 1 leaves the slot empty instead of asking for a layout in a degenerate
    // frame.
    const QRectF slot = draft.width() < 1 || draft.height() < 1 ? QRectF()
                                                                 : layoutPresetSlot(segment.effectiveLayoutPreset(), draft);
    // The first arg call fills %1 to %9 and the second fills what remains, %10 and %11, so render
    // and draft must stay last.
    diag::playbackDebugLog(QStringLiteral("segment=%1 context=%2 preset=%3 fit=%4 source=%5 %6 renderRect=%7 crop=%8 transform=%9 render=%10 draft=%11")
                               .arg(diag::shortID(segment.id), label, diag::presetName(segment.layoutPreset),
                                    diag::fitName(segment.fitMode), diag::size(source.displaySize),
                                    diag::slotGeometryDescription(slot, draft, render, content), diag::rect(content),
                                    diag::cropDescription(segment.cropRect), diag::transformDescription(segment.transform))
                               .arg(diag::size(render), diag::size(draft)),
                           diag::geometryPrefix);
}

} // namespace

// The matrix and the content rectangle are asked for with the same fit, crop, display size and
// render size. Keep those arguments in step, or the zoom pivot would no longer belong to the
// picture that the matrix draws.
std::optional<SegmentPlacementTransform> transitionBaseTransform(const SegmentModel &segment, const VideoSourceGeometry &source,
                                                                 int draftWidth, int draftHeight,
                                                                 const std::optional<QString> &label, QSizeF renderSize)
{
    const QSizeF draft(draftWidth, draftHeight);
    const SegmentGeometry geometry = SegmentGeometry::make(segment, nullptr, std::nullopt, std::nullopt, targetWindowOf(segment), draft);
    const VideoFitMode fit = segment.effectiveFitMode();
    const auto transform = geometry.affineTransform(source.preferredTransform, fit, segment.cropRect, std::nullopt,
                                                    source.displaySize, renderSize);
    if (!transform)
        return std::nullopt;
    const QRectF content = geometry.contentRect(fit, segment.cropRect, std::nullopt, source.displaySize, renderSize);
    if (diag::isEnabled() && segment.effectiveLayoutPreset() != VideoLayoutPreset::full)
        logTransitionGeometry(segment, label.value_or(QStringLiteral("transition")), source, content, draft, renderSize);
    // Content with no area has no useful middle, so the pivot falls back to the middle of the
    // frame: (960, 540) for a 1920x1080 render. Content at x 960, 960 wide and 1080 high, gives
    // (1440, 540).
    const QPointF center = content.width() > 0 && content.height() > 0
        ? content.center()
        : QPointF(renderSize.width() * 0.5, renderSize.height() * 0.5);
    return SegmentPlacementTransform{*transform, center};
}

// The entry supplies the source geometry alone; crop, fit and layout are read from the segment
// passed in, which for a transition is the plan's own copy.
QTransform compositorBaseTransform(const SegmentModel &segment, TrackID trackID, const EntriesByTrack &entries,
                                   const MutableComposition &composition, bool useSourcePreferredTransform, int draftWidth,
                                   int draftHeight, QSizeF renderSize)
{
    // Points into the caller's entries, so it holds for this call and must not be stored.
    const VideoTrackSegmentEntry *found = nullptr;
    if (const auto list = entries.constFind(trackID); list != entries.constEnd()) {
        for (const auto &entry : *list) {
            if (entry.segment.id == segment.id) {
                found = &entry;
                break;
            }
        }
    }
    if (!found) {
        diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] ⚠️ compositorBaseTransform: no entry for segment=%1 trackID=%2")
                            .arg(diag::shortID(segment.id))
                            .arg(trackID));
        return QTransform();
    }
    if (found->source.displaySize.width() <= 0 || found->source.displaySize.height() <= 0)
        return QTransform();
    // A copy, because the orientation may be replaced below and the entries are shared by the
    // other lookups of the build.
    VideoSourceGeometry source = found->source;
    // With the flag off, the orientation set on the composition track replaces the source's own; a
    // track the composition doesn't have counts as unrotated.
    if (!useSourcePreferredTransform) {
        const MutableCompositionTrack *track = composition.track(trackID);
        source.preferredTransform = track ? track->preferredTransform() : QTransform();
    }
    if (const auto placement = transitionBaseTransform(segment, source, draftWidth, draftHeight,
                                                       QStringLiteral("compositorBase"), renderSize))
        return placement->transform;
    diag::alwaysLog(QStringLiteral("[MultisourceVideoPlayer] ⚠️ compositorBaseTransform: transitionBaseTransform returned nil for segment=%1 trackID=%2")
                        .arg(diag::shortID(segment.id))
                        .arg(trackID));
    return QTransform();
}

QList<AlphaVideoCompositionInstruction::TransitionSegmentEntry>
makeTransitionSegmentEntries(const QList<TransitionRampPlan> &plans, const EntriesByTrack &entries,
                             const MutableComposition &composition, bool useSourcePreferredTransform, int draftWidth,
                             int draftHeight, QSizeF renderSize)
{
    QList<AlphaVideoCompositionInstruction::TransitionSegmentEntry> made;
    made.reserve(plans.size());
    for (const auto &plan : plans) {
        // Filled by position: window, type, outgoing track, incoming track, outgoing matrix,
        // incoming matrix. Both matrices have the same type, so swapping the sides would still
        // compile and would place each picture with the other's geometry.
        made.append({CompositionTimeRange::fromStartEnd(CompositionTime::fromSeconds(plan.windowStart),
                                                        CompositionTime::fromSeconds(plan.windowEnd)),
                     plan.type, plan.outgoingTrackID, plan.incomingTrackID,
                     compositorBaseTransform(plan.outgoing, plan.outgoingTrackID, entries, composition,
                                             useSourcePreferredTransform, draftWidth, draftHeight, renderSize),
                     compositorBaseTransform(plan.incoming, plan.incomingTrackID, entries, composition,
                                             useSourcePreferredTransform, draftWidth, draftHeight, renderSize)});
    }
    return made;
}

} // namespace quorvel::CompositionBuilder
