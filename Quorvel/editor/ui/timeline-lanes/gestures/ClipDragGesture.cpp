/*
 * Carries a clip drag from press to drop. The begin step records the clip's layer, look, row and
 * grab offset in m_state; each move finds the row and start under the pointer and shifts layers
 * only, while the snapshot stays as it is. The state keeps two places apart: the visual one, where
 * the clip is drawn, and the latest valid one, where a drop would put it. The release settles the
 * layer, asks the lane editor for the move, and then commits or releases the claim that tells the
 * liveshot where the clip is.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/ClipDragGesture.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentOrder.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// In seconds: the first absorbs rounding when clip edges are compared, the second decides whether
// a drop counts as a move at all, and the third is used only to pick the clips that travel along.
constexpr double segmentDragTimeTolerance = 0.000001;
constexpr double segmentDragNoMoveTolerance = 0.0001;
constexpr double segmentDragPassengerTolerance = 0.000000001;

QString segmentDragIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The right and bottom edges are left out, so a point on the border of two touching rows belongs
// to the lower one only; QRectF::contains would accept it in both.
bool segmentDragContains(const QRectF &rect, const QPointF &point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

// The dragged clip's look: its colour 55 % of the way to a mid grey, its opacity lowered.
QColor segmentDragDimmedColor(const QColor &base)
{
    // A channel of 1.0 becomes 0.6975 and one of 0 becomes 0.2475; alpha is kept, since the
    // opacity is lowered on the layer.
    const QColor rgb = base.toRgb();
    const double grey = 0.45, mix = 0.55;
    return QColor::fromRgbF(float(rgb.redF() + (grey - rgb.redF()) * mix), float(rgb.greenF() + (grey - rgb.greenF()) * mix),
                            float(rgb.blueF() + (grey - rgb.blueF()) * mix), rgb.alphaF());
}

// The result points into the snapshot's own list, so it must not be kept beyond that snapshot. It
// is null for an unknown row.
const TimelineTrackSnapshot *segmentDragTrack(const TimelineSnapshot &snapshot, const QUuid &id)
{
    for (const TimelineTrackSnapshot &track : snapshot.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

} // namespace

void ClipDragGesture::move(const QPointF &point)
{
    if (!m_state)
        return;
    // The move works on a copy, so whatever reads m_state meanwhile, as liveshotOver does, sees
    // the previous move complete and not one half done.
    SegmentDragState state = *m_state;
    updateSegmentDrag(state, point);
    m_state = state;
    view().gestures().publishInteractionState();
}

void ClipDragGesture::release(const QPointF &point)
{
    finishSegmentDrag(point);
}

// Ends the drag without asking the editor for a move and gives the clip's layer back its recorded
// frame and look. The local copy of the state outlives the reset and still serves the log line.
void ClipDragGesture::abort()
{
    if (!m_state)
        return;
    const SegmentDragState drag = *m_state;
    if (drag.segmentLayer) {
        const LayerTransaction transaction;
        drag.segmentLayer->setFrame(drag.originalFrame);
        drag.segmentLayer->setZPosition(drag.originalZPosition);
        if (drag.originalBackgroundColor)
            drag.segmentLayer->setBackgroundColor(drag.originalBackgroundColor);
        drag.segmentLayer->setOpacity(drag.originalOpacity);
    }
    view().liveshot().releaseClaim(drag.segmentID);
    // With the claim gone the projection is the snapshot: the clips the drag moved aside go back.
    view().storyOverlays().refresh();
    // Cleared before publishing, so that the published state no longer contains a drag.
    m_state.reset();
    view().gestures().publishInteractionState();
    m_tracklessDragInterpreter.reset();
    m_seam.setSeam(std::nullopt, 0);
    m_seam.setGapRowHeight(std::nullopt);
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][drag-abort] seq"), QString::number(drag.sequenceID),
                       QStringLiteral("segment"), drag.segmentID.toString(QUuid::WithoutBraces).toUpper(),
                       QStringLiteral("aborted during YAML sync")});
}

void ClipDragGesture::beginSegmentDrag(const SegmentHit &hit, const QPointF &point)
{
    // A clip without a layer cannot be dragged; the check comes first, so a running trim is left
    // alone in that case.
    if (!hit.segmentLayer)
        return;
    // A trim and an old drop preview end before the layer's frame, opacity and colour are recorded
    // as the originals to go back to.
    view().gestures().endSegmentTrim();
    m_dropTarget.hideDropPreview();

    const SegmentLayer &layer = *hit.segmentLayer;
    SegmentDragState state;
    state.segmentID = hit.segment.id;
    state.originalTrackID = hit.track.id;
    state.trackID = hit.track.id;
    state.latestValidTrackID = hit.track.id;
    state.segmentLayer = hit.segmentLayer;
    state.originalFrame = layer.frame();
    state.trackFrame = hit.trackFrame;
    state.latestValidTrackFrame = trackFrames().value(hit.track.id, hit.trackFrame);
    // The distance from the clip's corner to the pointer, in lane coordinates, which start after
    // the sidebar. With the row at 0, a sidebar of 100 and the clip at 200, a press at 350 gives
    // 50.
    state.grabOffsetX = std::max(0.0, point.x() - (hit.trackFrame.left() + snapshot().sidebarWidth)) - layer.frame().left();
    state.grabOffsetY = std::max(0.0, point.y() - hit.trackFrame.top()) - layer.frame().top();
    state.segmentType = hit.segment.type;
    state.segmentDuration = hit.segment.duration;
    state.originalZPosition = layer.zPosition();
    state.originalOpacity = layer.opacity();
    state.originalBackgroundColor = layer.backgroundColor();
    state.initialLocation = point;
    // All starts begin equal, so a drag that never finds another valid place is recognised as no
    // move on release.
    state.originalStart = hit.segment.start;
    state.latestValidStart = hit.segment.start;
    state.visualStart = hit.segment.start;

    const bool magnetic = Style::isMagneticTimelineReskinEnabled();
    if (magnetic && snapshot().storyProjection.primaryTrackID == hit.track.id) {
        // Clips of other rows that start inside a storyline clip travel with it.
        const double start = hit.segment.start, end = hit.segment.start + hit.segment.duration;
        // For a clip from 10 to 15, others starting at 10 or 14 travel along and one starting at
        // 15 does not. Their original starts are stored, so each move computes from them and no
        // rounding adds up.
        for (const TimelineTrackSnapshot &track : snapshot().tracks) {
            if (track.id == hit.track.id)
                continue;
            for (const TimelineSegmentSnapshot &other : track.segments)
                if (start <= other.start + segmentDragPassengerTolerance
                    && other.start + segmentDragPassengerTolerance < end)
                    state.passengerOriginalStarts.insert(other.id, other.start);
        }
    }
    state.sequenceID = view().nextDragSequenceID();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][drag-begin] seq"), QString::number(state.sequenceID),
                       QStringLiteral("segment"), segmentDragIDText(state.segmentID), QStringLiteral("track"),
                       segmentDragIDText(state.trackID)});
    // Stored before publishing and before the calls below, so that they already find the drag in
    // m_state.
    m_state = state;
    view().gestures().publishInteractionState();
    // A snap held from an earlier drag must not pull on this one.
    m_snapping.snapHysteresis().clear();
    if (magnetic) {
        m_tracklessDragInterpreter = TracklessDragInterpreter(snapshot().trackHeight);
        // Compact types open half a row, rounded down, but not less than the compact minimum: a
        // track height of 55 gives 27 before that limit.
        const bool compact = Layout::compactTrackTypes.contains(state.segmentType);
        m_seam.setGapRowHeight(compact ? std::max(std::floor(snapshot().trackHeight / 2), Layout::compactRowMinimumHeight)
                                       : snapshot().trackHeight);
    } else {
        m_tracklessDragInterpreter.reset();
        m_seam.setGapRowHeight(std::nullopt);
    }
    // The drag is not active yet, so both calls name the original place; later moves change only
    // the claimed one.
    view().liveshot().recordClaim(state.segmentID, state.originalTrackID, state.originalStart);
    syncLiveshotClaim(view().liveshot(), state);
    if (view().laneEditor())
        view().laneEditor()->selectSegment(state.segmentID);
}

// Works in a fixed order: activation, then the row under the pointer, the start in that row, the
// vertical position, and at last the other clips and the claim. The row must be settled before the
// start, because resolveDragPlacement measures from the state's row and frame.
void ClipDragGesture::updateSegmentDrag(SegmentDragState &state, const QPointF &point)
{
    // Row frames can change while the drag lasts, so the frame used for the drop preview is read
    // anew on each move.
    if (const auto frame = trackFrames().constFind(state.latestValidTrackID); frame != trackFrames().cend())
        state.latestValidTrackFrame = *frame;
    if (!state.isActive) {
        // Until the pointer has moved this far the press may still be a click and the clip stays
        // put. Once active, the drag stays active even if the pointer comes back.
        if (std::hypot(point.x() - state.initialLocation.x(), point.y() - state.initialLocation.y())
            < Layout::segmentDragActivationThreshold)
            return;
        state.isActive = true;
        {
            const LayerTransaction transaction;
            if (state.segmentLayer)
                state.segmentLayer->setZPosition(state.originalZPosition + Layout::draggedSegmentZBoost);
        }
        // Done only on activation, so a plain click does not dim the clip.
        applyDraggingAppearance(state);
        showSegmentDropPreview(state, state.latestValidStart);
        view().setCursor(Qt::ClosedHandCursor);
    }

    const bool magnetic = Style::isMagneticTimelineReskinEnabled();
    const bool hasPassengers = !state.passengerOriginalStarts.isEmpty();
    bool newLaneStep = false;
    // A storyline clip with passengers is never offered a new lane, so its resolution stays empty
    // and the release takes the ordinary path.
    if (magnetic && !hasPassengers && m_tracklessDragInterpreter) {
        state.tracklessResolution = m_tracklessDragInterpreter->resolve(state.segmentType, tracklessLanes(), point.y());
        if (state.tracklessResolution && std::holds_alternative<TracklessInsertNewLane>(*state.tracklessResolution)) {
            const int seam = m_seam.clampedNewLaneIndex(std::get<TracklessInsertNewLane>(*state.tracklessResolution).seamIndex,
                                                 state.segmentType);
            // The limited index is written back because the release passes this value to the
            // editor as the place of the new lane.
            state.tracklessResolution = TracklessInsertNewLane{seam};
            m_seam.setSeam(seam, seam == 0 ? m_seam.topSeamExtraGapHeight(point.y()) : 0);
            newLaneStep = true;
        }
    }

    std::optional<std::pair<TimelineTrackSnapshot, QRectF>> target;
    if (!newLaneStep) {
        // No new lane is wanted on this move, so a seam opened by an earlier one closes.
        m_seam.setSeam(std::nullopt, 0);
        for (const TimelineTrackSnapshot &track : snapshot().tracks) {
            const auto frame = trackFrames().constFind(track.id);
            // A row counts only if it also has a layer context, since retargeting has to move the
            // clip's layer there.
            if (frame != trackFrames().cend() && segmentDragContains(*frame, point) && view().layers().trackContexts().contains(track.id)) {
                target = std::pair(track, *frame);
                break;
            }
        }
        if (magnetic && hasPassengers && target && target->first.id != state.originalTrackID) {
            // A storyline clip that carries connected clips keeps to its row.
            const TimelineTrackSnapshot *original = segmentDragTrack(snapshot(), state.originalTrackID);
            const auto frame = trackFrames().constFind(state.originalTrackID);
            target.reset();
            if (original && frame != trackFrames().cend())
                target = std::pair(*original, *frame);
            // The flag keeps the message to one per drag, although the condition can hold on many
            // moves.
            if (!state.didNotifySpineConnectedLock) {
                state.didNotifySpineConnectedLock = true;
                if (LaneEditor *editor = view().laneEditor())
                    editor->showToast(EditorStore::connectedClipsToastMessage);
            }
        }
    }

    // Over no row, or over a seam, the clip stays in the row that holds it, and only that row's
    // frame is refreshed.
    if (!target) {
        if (const auto frame = trackFrames().constFind(state.trackID); frame != trackFrames().cend())
            state.trackFrame = *frame;
    } else if (target->first.id != state.trackID) {
        // Rows of another type are entered too, so the clip visibly follows the pointer.
        // compatibleTargetTrack then refuses them, and the latest valid place stays unchanged.
        retargetSegmentDrag(target->first.id, target->second, state);
    } else {
        state.trackFrame = target->second;
    }

    const std::optional<TimelineTrackSnapshot> receiving =
        compatibleTargetTrack(target ? std::optional(target->first) : std::nullopt, state);
    const std::optional<SegmentDragPlacement> placement = resolveDragPlacement(state, receiving, point.x());
    // There is no placement when the clip's row has no layer context or the scale is not positive.
    if (!placement) {
        m_snapping.clearSnapGuide();
        if (newLaneStep)
            m_dropTarget.hideDropPreview();
        else
            showSegmentDropPreview(state, state.latestValidStart);
    } else {
        state.visualStart = placement->visualStart;
        if (placement->snapGuideTime)
            m_snapping.showSnapGuide(*placement->snapGuideTime);
        else
            m_snapping.clearSnapGuide();
        if (newLaneStep) {
            // A new lane has no valid start of its own to test, so the shown place becomes the
            // valid one. The clip then settles where it is seen while the editor is asked for the
            // lane.
            state.latestValidStart = state.visualStart;
            state.latestValidTrackID = state.trackID;
            if (const auto frame = trackFrames().constFind(state.trackID); frame != trackFrames().cend())
                state.latestValidTrackFrame = *frame;
            m_dropTarget.hideDropPreview(); // the opened seam marks the target
        } else if (placement->validStart && receiving) {
            // Apart from the new-lane case, only a start that fits moves the latest valid place; a
            // release elsewhere falls back to it.
            state.latestValidStart = *placement->validStart;
            state.latestValidTrackID = receiving->id;
            state.latestValidTrackFrame = trackFrames().value(receiving->id, state.trackFrame);
            showSegmentDropPreview(state, *placement->validStart);
            logTimelineUI({QStringLiteral("[Timeline][drag-update] seq"), QString::number(state.sequenceID),
                           QStringLiteral("segment"), segmentDragIDText(state.segmentID), QStringLiteral("hover track"),
                           segmentDragIDText(receiving->id), QStringLiteral("visual"), formatDouble(state.visualStart),
                           QStringLiteral("valid"), formatDouble(*placement->validStart)});
        } else {
            showSegmentDropPreview(state, state.latestValidStart); // the last valid place stays marked
        }
    }

    if (magnetic) {
        // The lift: once the pointer left the clip's own row the clip follows it vertically.
        const auto laneFrame = trackFrames().constFind(state.trackID);
        const bool hasLane = laneFrame != trackFrames().cend();
        if (!state.hasLiftedVertically && !hasPassengers) {
            const auto original = trackFrames().constFind(state.originalTrackID);
            // Stays set for the rest of the drag, so the clip keeps following the pointer
            // vertically even after returning to its row.
            if (original != trackFrames().cend() && (point.y() < original->top() || point.y() > original->bottom()))
                state.hasLiftedVertically = true;
        }
        // Zero is the top of the row. It remains the target for a clip with passengers and for one
        // not lifted yet, and the way back there is animated.
        double targetY = 0;
        bool animated = true;
        if (hasPassengers) {
        } else if (newLaneStep && m_seam.rect() && hasLane && state.segmentLayer) {
            const double desired = (point.y() - laneFrame->top()) - state.grabOffsetY;
            const double h = std::max(0.0, state.segmentLayer->frame().height());
            const double a = m_seam.rect()->top() - laneFrame->top(), b = m_seam.rect()->bottom() - laneFrame->top() - h;
            // Holds the clip within the opened seam. A clip taller than the seam turns the limits
            // round: a seam from -30 to 0 and a height of 60 give -30 and -60. They are therefore
            // sorted, as std::clamp needs the lower one first.
            targetY = std::clamp(desired, std::min(a, b), std::max(a, b));
            animated = false;
        } else if (state.hasLiftedVertically && hasLane) {
            targetY = (point.y() - laneFrame->top()) - state.grabOffsetY;
            animated = false;
        }
        // Differences up to half a point are ignored, so small moves do not start the animation
        // again.
        if (state.segmentLayer && std::abs(state.segmentLayer->frame().top() - targetY) > 0.5) {
            const LayerTransaction transaction(!animated, animated ? Layout::segmentSettleAnimationDuration : 0,
                                               layers::TimingFunction::easeOut);
            QRectF frame = state.segmentLayer->frame();
            frame.moveTop(targetY);
            state.segmentLayer->setFrame(frame);
        }
    }
    // Comes after the vertical step because it reads the final visual and valid starts. The claim
    // follows, so that it names the same place the layers show when the overlays update.
    updateMagneticDragPreview(state);
    syncLiveshotClaim(view().liveshot(), state);
    const LayerTransaction transaction;
    view().storyOverlays().update();
}

// Hands the clip's layer to another row and puts it at that row's top; its horizontal position is
// kept. The state changes only after the layer has moved, so trackID goes on naming the row that
// really holds it if the move is refused.
void ClipDragGesture::retargetSegmentDrag(const QUuid &trackID, const QRectF &trackFrame, SegmentDragState &state)
{
    if (!state.segmentLayer || !view().layers().moveSegmentLayer(state.segmentID, state.segmentLayer, state.trackID, trackID))
        return;
    logTimelineUI({QStringLiteral("[Timeline][drag-retarget] segment"), segmentDragIDText(state.segmentID),
                   QStringLiteral("from"), segmentDragIDText(state.trackID), QStringLiteral("to"), segmentDragIDText(trackID)});
    {
        const LayerTransaction transaction;
        QRectF frame = state.segmentLayer->frame();
        frame.moveTop(0);
        state.segmentLayer->setFrame(frame);
    }
    logTimelineUI({QStringLiteral("[Timeline][drag-retarget] seq"), QString::number(state.sequenceID),
                   QStringLiteral("segment"), segmentDragIDText(state.segmentID), QStringLiteral("from"),
                   segmentDragIDText(state.trackID), QStringLiteral("to"), segmentDragIDText(trackID)});
    state.trackID = trackID;
    state.trackFrame = trackFrame;
}

std::optional<TimelineTrackSnapshot>
ClipDragGesture::compatibleTargetTrack(const std::optional<TimelineTrackSnapshot> &target, const SegmentDragState &state)
{
    if (!target)
        return std::nullopt;
    // A row with an empty type takes clips of any type; otherwise the types must be equal.
    if (target->type.isEmpty() || target->type == state.segmentType)
        return target;
    return std::nullopt;
}

// Turns the pointer's x into a start time and also moves the layer there. A result without a valid
// start means the clip may be shown at that place but not dropped; the vertical position is left
// to the caller.
std::optional<ClipDragGesture::SegmentDragPlacement>
ClipDragGesture::resolveDragPlacement(SegmentDragState &state, const std::optional<TimelineTrackSnapshot> &target, double x)
{
    const auto context = view().layers().trackContexts().constFind(state.trackID);
    const double pps = snapshot().pixelsPerSecond;
    if (context == view().layers().trackContexts().cend() || !(pps > 0))
        return std::nullopt;
    // Without a lane the width is 0, which leaves 0 as the only possible start.
    const double laneWidth = context->lane ? context->lane->bounds().width() : 0;
    const double local = std::max(0.0, x - (state.trackFrame.left() + snapshot().sidebarWidth));
    const double width = std::max(state.segmentDuration * pps, snapshot().minSegmentWidth);
    const double maxLeft = std::max(0.0, laneWidth - width);
    const double grab = std::clamp(state.grabOffsetX, 0.0, width);
    // At 50 pixels per second, a pointer at 300 with a grab offset of 50 proposes 5 seconds. If
    // the lane is 400 wide and the clip 200, the left edge stops at 200 and the result is 4
    // seconds.
    const double proposed = std::min(std::max(0.0, local - grab), maxLeft) / pps;
    const std::optional<TimelineSnapHysteresis::Snap> snap =
        m_snapping.applySnap(target ? target->id : state.trackID, proposed, state.segmentDuration);

    SegmentDragPlacement placement;
    // No row accepts the clip, so the snap only affects where it is drawn.
    if (!target) {
        placement.visualStart = snap ? snap->start : proposed;
        if (snap)
            placement.snapGuideTime = snap->guideTime;
    } else if (view().hits().isSpineTrack(target->id)) {
        // The slot rule of the storyline: a start in the second half of a clip moves to its end.
        double start = std::max(snap ? snap->start : proposed, 0.0);
        std::optional<double> guide = snap ? std::optional(snap->guideTime) : std::nullopt;
        for (const TimelineSegmentSnapshot &segment : target->segments) {
            if (sameId(segment.id, state.segmentID))
                continue;
            const double s = segment.start, e = segment.start + segment.duration;
            // With a clip from 10 to 14, a start of 12 moves to 14 and a start of 11 stays. The
            // tolerance leaves out a start that already lies at the end.
            if (s < start && start + segmentDragTimeTolerance < e && (s + e) / 2 <= start) {
                start = e;
                // The start is no longer the snapped one, so its guide would mark the wrong time.
                guide.reset();
                break;
            }
        }
        placement.visualStart = start;
        placement.validStart = start;
        placement.snapGuideTime = guide;
    } else {
        // Returns the start pulled exactly into the free range if it misses it by rounding only,
        // and nothing if it lies in an occupied part.
        const auto fits = [&](double start) -> std::optional<double> {
            const auto range = validStartRange(state.segmentDuration, start, state.segmentID, *target);
            if (range && range->first - segmentDragTimeTolerance <= start && start <= range->second + segmentDragTimeTolerance)
                return std::clamp(start, range->first, range->second);
            return std::nullopt;
        };
        // The snapped start is tried first, then the plain one, so a snap into an occupied place
        // does not block a free place under the pointer.
        if (const std::optional<double> snapped = snap ? fits(snap->start) : std::nullopt) {
            placement.visualStart = *snapped;
            placement.validStart = *snapped;
            placement.snapGuideTime = snap->guideTime;
        } else if (const std::optional<double> free = fits(proposed)) {
            placement.visualStart = *free;
            placement.validStart = *free;
        } else {
            // Neither fits: the clip still follows the pointer, but without a valid start the drop
            // preview stays at the last good place.
            placement.visualStart = proposed;
        }
    }
    if (state.segmentLayer) {
        const LayerTransaction transaction;
        QRectF frame = state.segmentLayer->frame();
        frame.moveLeft(placement.visualStart * pps);
        // The width is set as well, because a very short clip is drawn at the minimum segment
        // width.
        frame.setWidth(width);
        state.segmentLayer->setFrame(frame);
    }
    return placement;
}

// Finds the gap around `time` and returns the earliest and latest start for a clip of this
// duration. The dragged clip is skipped, so its own old place counts as free.
std::optional<std::pair<double, double>> ClipDragGesture::validStartRange(double duration, double time,
                                                                          const QUuid &excluding,
                                                                          const TimelineTrackSnapshot &track)
{
    constexpr double unlimited = std::numeric_limits<double>::max();
    // The room between the clips that end by `time` and the first that does not, in start order.
    const auto roomAmong = [&](const auto &clips) -> std::optional<std::pair<double, double>> {
        double lo = 0;
        // With clips at 0 to 4 and 10 to 12, a duration of 3 and a time of 5, the first sets the
        // lower limit 4 and the second the upper limit 10 - 3 = 7. At time 3 the first clip itself
        // closes the gap, its upper limit is negative, and there is no range.
        for (const auto &clip : clips) {
            const TimelineSegmentSnapshot &segment = clipOf(clip);
            if (sameId(segment.id, excluding))
                continue;
            const double end = segment.start + segment.duration;
            if (end <= time) {
                lo = std::max(lo, end);
                continue;
            }
            const double hi = segment.start - duration;
            if (hi < lo - segmentDragTimeTolerance)
                return std::nullopt; // the gap is too short
            return std::pair(lo, std::max(lo, hi));
        }
        // After the last clip, or in an empty row, there is no upper limit.
        return std::pair(lo, unlimited);
    };
    const auto earlier = [](const TimelineSegmentSnapshot &a, const TimelineSegmentSnapshot &b) { return a.start < b.start; };
    return visitInOrder(track.segments, earlier, roomAmong);
}

void ClipDragGesture::showSegmentDropPreview(const SegmentDragState &state, double start)
{
    // Uses the latest valid row and not the row the clip hovers in, so the preview stays where a
    // drop would land.
    m_dropTarget.updateDropPreview(state.latestValidTrackFrame, start, state.segmentDuration);
}

void ClipDragGesture::applyDraggingAppearance(SegmentDragState &state)
{
    if (state.didApplyDraggingAppearance || !state.segmentLayer)
        return;
    const std::optional<QColor> base =
        state.originalBackgroundColor ? state.originalBackgroundColor : state.segmentLayer->backgroundColor();
    // Recorded before the dimming, because settling and aborting restore the colour from here.
    state.originalBackgroundColor = base;
    const LayerTransaction transaction;
    if (base && base->isValid())
        state.segmentLayer->setBackgroundColor(segmentDragDimmedColor(*base));
    // An opacity of 1.0 goes to 0.8 and one of 0.5 stops at 0.45, so a faint clip stays visible
    // under the pointer.
    state.segmentLayer->setOpacity(float(std::max(0.45, state.originalOpacity * 0.8)));
    state.didApplyDraggingAppearance = true;
}

// Puts the layer at the latest valid place with its normal look, before the editor is asked. If
// the editor refuses, restoreDraggedSegment takes it from there to the original place.
void ClipDragGesture::settleDraggedSegment(SegmentDragState &state)
{
    m_snapping.clearSnapGuide();
    if (state.segmentLayer) {
        const LayerTransaction transaction;
        state.segmentLayer->setZPosition(state.originalZPosition);
        // A press that never became a drag has no new place, so the recorded frame returns.
        if (!state.isActive) {
            state.segmentLayer->setFrame(state.originalFrame);
        } else {
            const auto validFrame = trackFrames().constFind(state.latestValidTrackID);
            // The clip may hover in a row that refused it; its layer then goes back to the row of
            // the latest valid place, provided that row still exists and has a frame.
            if (state.trackID != state.latestValidTrackID && segmentDragTrack(snapshot(), state.latestValidTrackID)
                && validFrame != trackFrames().cend()) {
                retargetSegmentDrag(state.latestValidTrackID, *validFrame, state);
                state.latestValidTrackFrame = *validFrame;
            } else if (const auto frame = trackFrames().constFind(state.trackID); frame != trackFrames().cend()) {
                state.trackFrame = *frame;
                if (state.trackID == state.latestValidTrackID)
                    state.latestValidTrackFrame = *frame;
            }
            QRectF frame = state.segmentLayer->frame();
            frame.moveTo(state.latestValidStart * snapshot().pixelsPerSecond, 0); // back onto the lane
            state.segmentLayer->setFrame(frame);
        }
    }
    // For an active drag the visual start must change before the sync below, since the claim is
    // taken from it. An inactive one is claimed at its original place.
    if (!state.isActive)
        view().storyOverlays().refresh();
    else
        state.visualStart = state.latestValidStart;
    syncLiveshotClaim(view().liveshot(), state);
    if (state.segmentLayer) {
        const LayerTransaction transaction;
        if (state.originalBackgroundColor)
            state.segmentLayer->setBackgroundColor(state.originalBackgroundColor);
        state.segmentLayer->setOpacity(state.originalOpacity);
    }
}

// Serves a refused move and also a drop that changed nothing, because both leave finishSegmentDrag
// with `accepted` false.
void ClipDragGesture::restoreDraggedSegment(const SegmentDragState &state)
{
    if (state.segmentLayer) {
        const LayerTransaction transaction;
        state.segmentLayer->setFrame(state.originalFrame);
        const auto frame = trackFrames().constFind(state.originalTrackID);
        if (state.trackID != state.originalTrackID && segmentDragTrack(snapshot(), state.originalTrackID)
            && frame != trackFrames().cend()) {
            // Retargeting writes the new row into the state, which is constant here, so it gets a
            // throwaway copy. The layer keeps the original left edge set above; only its top is
            // reset.
            SegmentDragState copy = state;
            retargetSegmentDrag(state.originalTrackID, *frame, copy);
        }
    }
    view().storyOverlays().refresh();
    m_dropTarget.hideDropPreview();
    m_snapping.clearSnapGuide();
}

void ClipDragGesture::finishSegmentDrag(const QPointF &point)
{
    if (!m_state)
        return;
    SegmentDragState state = *m_state;
    const bool wasActive = state.isActive;
    // Read before settling, which overwrites the visual start with the latest valid one.
    const std::optional<double> newLaneStart = tracklessNewLaneStart(state);
    const std::optional<TimelineInspectorActivationTarget> releaseTarget = m_inspectorIntent.releaseTarget(point);
    settleDraggedSegment(state);
    // The state stays set during the editor call below, so liveshotOver goes on claiming the clip
    // at its settled place until the outcome is known.
    m_state = state;
    m_dropTarget.hideDropPreview();
    // Only the interpreter goes; the resolution it gave is kept in the state and still decides
    // between a new lane and an ordinary move.
    m_tracklessDragInterpreter.reset();
    m_seam.setSeam(std::nullopt, 0);
    m_seam.setGapRowHeight(std::nullopt);

    if (wasActive) {
        const bool logs = timelineUIDebugEnabled();
        const QString seq = QString::number(state.sequenceID), segment = segmentDragIDText(state.segmentID);
        bool accepted = false;
        const bool toNewLane = Style::isMagneticTimelineReskinEnabled() && state.tracklessResolution
                               && std::holds_alternative<TracklessInsertNewLane>(*state.tracklessResolution);
        // Three outcomes are possible: a new lane at the seam, no move when the clip stays in its
        // row within 0.0001 seconds of its old start, or a move to the latest valid place.
        if (toNewLane) {
            const int seam = std::get<TracklessInsertNewLane>(*state.tracklessResolution).seamIndex;
            const double start = std::max(0.0, newLaneStart.value_or(state.visualStart));
            if (logs)
                logTimelineUI({QStringLiteral("[Timeline][drag-finalize] seq"), seq, QStringLiteral("segment"), segment,
                               QStringLiteral("start"), formatDouble(start), QStringLiteral("new lane at seam"),
                               QString::number(seam)});
            if (view().laneEditor())
                accepted = view().laneEditor()->moveSegmentToNewTrack(state.segmentID, start, seam);
        } else if (state.latestValidTrackID == state.originalTrackID
                   && std::abs(state.latestValidStart - state.originalStart) <= segmentDragNoMoveTolerance) {
            if (logs)
                logTimelineUI({QStringLiteral("[Timeline][drag-cancel] seq"), seq, QStringLiteral("segment"), segment});
        } else {
            if (logs)
                logTimelineUI({QStringLiteral("[Timeline][drag-finalize] seq"), seq, QStringLiteral("segment"), segment,
                               QStringLiteral("start"), formatDouble(state.latestValidStart), QStringLiteral("track"),
                               segmentDragIDText(state.latestValidTrackID)});
            if (view().laneEditor())
                accepted = view().laneEditor()->moveSegment(state.segmentID, state.latestValidStart, state.latestValidTrackID);
        }
        // Without an editor nothing is accepted, so the claim is released and the clip returns to
        // its original place.
        if (accepted) {
            view().liveshot().commitClaim(state.segmentID);
            view().storyOverlays().refresh();
        } else {
            view().liveshot().releaseClaim(state.segmentID);
            restoreDraggedSegment(state);
        }
    } else {
        view().liveshot().releaseClaim(state.segmentID);
    }
    m_state.reset();
    view().gestures().publishInteractionState();
    // The longer lane duration set by the preview is not reset here, only marked for clearing with
    // the next snapshot.
    if (view().interactionDurationOverride() > 0)
        view().setClearInteractionDurationOverrideOnNextSnapshot(true);
    view().gestures().updateCursor(point);
    // Called last, when the drag has been published as over, with the target found before the
    // layer was settled.
    m_inspectorIntent.resolve(releaseTarget, wasActive);
}

QList<TracklessLane> ClipDragGesture::tracklessLanes() const
{
    QList<TracklessLane> lanes;
    // Rows are taken from the liveshot's projection; one without a frame is left out, as the
    // pointer's height cannot be compared with it.
    for (const TimelineTrackSnapshot &track : view().liveshot().projectedSnapshot())
        if (const auto frame = trackFrames().constFind(track.id); frame != trackFrames().cend())
            lanes.append(TracklessLane{track.id, *frame, track.type});
    return lanes;
}

std::optional<double> ClipDragGesture::tracklessNewLaneStart(const SegmentDragState &state) const
{
    if (Style::isMagneticTimelineReskinEnabled() && state.tracklessResolution
        && std::holds_alternative<TracklessInsertNewLane>(*state.tracklessResolution))
        return state.visualStart;
    return std::nullopt;
}

// Shows how the other clips would lie after a drop by moving their layers. Positions are computed
// from the snapshot's starts and not from the current frames, so repeated moves do not add up and
// clips return when the drop point does.
void ClipDragGesture::updateMagneticDragPreview(SegmentDragState &state)
{
    const double pps = snapshot().pixelsPerSecond;
    if (!state.isActive || !(pps > 0))
        return;
    const bool newLane = Style::isMagneticTimelineReskinEnabled() && state.tracklessResolution
                         && std::holds_alternative<TracklessInsertNewLane>(*state.tracklessResolution);
    // A new lane is not the storyline, so the drop makes no room there; only the gap the clip
    // leaves can close.
    const std::optional<QUuid> destination = newLane ? std::nullopt : std::optional(state.latestValidTrackID);
    const double dropStart = newLane ? state.visualStart : state.latestValidStart;
    const double d = state.segmentDuration;
    const bool originPrimary = view().hits().isSpineTrack(state.originalTrackID);
    const bool destinationPrimary = destination && view().hits().isSpineTrack(*destination);
    // A drag that neither leaves nor enters the storyline shifts no other clip.
    if (!originPrimary && !destinationPrimary)
        return;

    // Where the drop opens room on the storyline: the first clip at or after the drop point.
    std::optional<double> insertionPoint;
    double shift = 0;
    if (destinationPrimary)
        if (const TimelineTrackSnapshot *track = segmentDragTrack(snapshot(), *destination)) {
            const bool sameTrack = *destination == state.originalTrackID;
            for (const TimelineSegmentSnapshot &segment : track->segments) {
                if (sameId(segment.id, state.segmentID))
                    continue;
                // Within the same row the clips behind the dragged one are counted as if its gap
                // had closed: with the dragged clip at 0 to 4, one starting at 4 counts as
                // starting at 0.
                const double s = sameTrack && segment.start + segmentDragTimeTolerance >= state.originalStart + d
                                     ? segment.start - d
                                     : segment.start;
                const bool after = s >= dropStart - segmentDragTimeTolerance;
                // A clip across the drop point makes room only if its middle lies behind that
                // point. For a drop at 6, one from 5 to 9 does and one from 2 to 7 does not.
                const bool straddles = s < dropStart - segmentDragTimeTolerance
                                       && s + segment.duration > dropStart + segmentDragTimeTolerance
                                       && s + segment.duration / 2 > dropStart;
                if ((after || straddles) && (!insertionPoint || s < *insertionPoint))
                    insertionPoint = s;
            }
            // Only the missing room is added: a drop at 6 with duration 4 before a clip at 5
            // shifts it by 5, while a clip already starting at 12 gives a shift of 0.
            if (insertionPoint)
                shift = std::max(0.0, dropStart + d - *insertionPoint);
        }

    double runningEnd = dropStart + d;
    {
        const LayerTransaction transaction;
        for (const TimelineTrackSnapshot &track : snapshot().tracks) {
            const auto context = view().layers().trackContexts().constFind(track.id);
            if (context == view().layers().trackContexts().cend())
                continue;
            for (const TimelineSegmentSnapshot &segment : track.segments) {
                if (sameId(segment.id, state.segmentID))
                    continue;
                const std::shared_ptr<SegmentLayer> layer = context->segmentLayers.value(segment.id);
                if (!layer)
                    continue;
                double s = segment.start;
                if (const auto passenger = state.passengerOriginalStarts.constFind(segment.id);
                    passenger != state.passengerOriginalStarts.cend()) {
                    // Passengers keep their distance to the dragged clip: one from 12 goes to 17
                    // when that clip moves from 10 to 15. The closing gap and the made room do not
                    // apply to them.
                    s = *passenger + (state.visualStart - state.originalStart);
                } else {
                    // This comes before the shift, because within the storyline the insertion
                    // point was also found with the gap closed.
                    if (originPrimary && segment.start + segmentDragTimeTolerance >= state.originalStart + d)
                        s = segment.start - d; // the gap the clip leaves closes, on every row
                    if (insertionPoint && shift > segmentDragTimeTolerance && *insertionPoint <= s + segmentDragTimeTolerance)
                        s += shift; // and the drop makes room
                }
                QRectF frame = layer->frame();
                frame.moveLeft(pps * s);
                layer->setFrame(frame);
                runningEnd = std::max(runningEnd, s + segment.duration);
            }
        }
    }
    // Leaves 1.5 seconds free behind the last clip and never goes below the project's own
    // duration.
    const double extent = std::max(runningEnd + 1.5, snapshot().projectDuration);
    // The override only grows here, so the lanes do not shrink and stretch under the pointer, and
    // the layout runs only when more length is needed.
    if (std::isfinite(extent) && view().interactionDurationOverride() + segmentDragTimeTolerance < std::max(extent, 0.0)) {
        view().setInteractionDurationOverride(std::max(extent, 0.0));
        view().layoutPass().layoutTrackLayers(view().interactionDurationOverride());
    }
}

// Forgets the drag and its claim but leaves the clip's layer as it is; abort is the way out that
// also restores the frame and look. The seam and the interpreter are cleared even when no drag is
// running.
void ClipDragGesture::dropSegmentDrag()
{
    if (m_state)
        view().liveshot().releaseClaim(m_state->segmentID);
    m_state.reset();
    view().gestures().publishInteractionState();
    m_tracklessDragInterpreter.reset();
    m_seam.setSeam(std::nullopt, 0);
    m_seam.setGapRowHeight(std::nullopt);
}

// ---- The drag's claim -------------------------------------------------------------------------------

namespace {

// Where a drag's claimed clip is drawn now: its place under the pointer once the drag is active.
std::pair<QUuid, double> currentClaimPlace(const SegmentDragState &drag)
{
    return drag.isActive ? std::pair(drag.trackID, drag.visualStart) : std::pair(drag.originalTrackID, drag.originalStart);
}

} // namespace

// Carries a running drag over to a liveshot built on the given snapshot. The original place comes
// from the drag's state, so it stays the one from the press even if the snapshot differs.
TimelineLiveshot ClipDragGesture::liveshotOver(const TimelineSnapshot &snapshot) const
{
    TimelineLiveshot liveshot(snapshot);
    if (m_state) {
        liveshot.recordClaim(m_state->segmentID, m_state->originalTrackID, m_state->originalStart);
        const auto [trackID, start] = currentClaimPlace(*m_state);
        liveshot.claim(m_state->segmentID, trackID, start);
    }
    return liveshot;
}

void ClipDragGesture::syncLiveshotClaim(TimelineLiveshot &liveshot, const SegmentDragState &drag)
{
    // The original place is recorded only when no claim exists, so repeated moves update the
    // claimed place without recording the original again.
    if (!liveshot.claimedSegments.contains(drag.segmentID))
        liveshot.recordClaim(drag.segmentID, drag.originalTrackID, drag.originalStart);
    const auto [trackID, start] = currentClaimPlace(drag);
    liveshot.claim(drag.segmentID, trackID, start);
}

} // namespace quorvel
