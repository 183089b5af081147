/*
 * Turns a press on a clip's edge into a trim: it records the clip's original look and the limits
 * of its edge, previews each pointer move on the layers alone, and hands the result to the lane
 * editor on release. Clip mode changes how much source is shown, while speed mode fits the same
 * source span into a new length. Both modes share one state record, which exists only between a
 * successful begin and the commit or abort. On the spine track, neighbours move along with the
 * edge instead of blocking it. Release commits the values of the last move, and an abort puts the
 * layer back without calling the editor.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrimGesture.h"

#include "Quorvel/editor/store/timeline-rules/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <cmath>
#include <limits>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

// Stands for "no limit" as a finite number, so it can go through min, max and subtraction like a
// real time.
constexpr double trimUnlimited = std::numeric_limits<double>::max();
constexpr double trimEpsilon = 0.000001;

// Only these types run out of source material. Any other type can be stretched without limit, so
// its extensions stay at trimUnlimited.
bool trimHasSourceBounds(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::caption;
}

// The edge as the trim log names it.
QString trimEdgeName(SegmentHitZone edge)
{
    return edge == SegmentHitZone::trimLeft ? QStringLiteral("trimLeft") : QStringLiteral("trimRight");
}

} // namespace

void TrimGesture::move(const QPointF &point)
{
    updateTrim(point);
}

// The point serves only to refresh the cursor. The trim itself ends with the values the last move
// stored, so the release position is not evaluated again.
void TrimGesture::release(const QPointF &point)
{
    commitSegmentTrim(point);
}

void TrimGesture::abort()
{
    if (!m_state)
        return;
    // Copied first because endSegmentTrim() clears the state the ID is read from, and the log line
    // needs it afterwards.
    const QUuid segmentID = m_state->segmentID;
    endSegmentTrim();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][trim-abort] segment"), segmentID.toString(QUuid::WithoutBraces).toUpper(),
                       QStringLiteral("aborted during YAML sync")});
}

// Starts a trim from an edge hit. The state is stored only near the end, so each early return
// leaves no new trim behind, and later moves or a release then find nothing to do.
void TrimGesture::beginTrim(const SegmentHit &hit, bool wasSelected, const QPointF &point)
{
    if (hit.zone == SegmentHitZone::body || !hit.segmentLayer)
        return;
    // An edge press takes over from a clip drag. This happens before the type and lookup checks,
    // so the drag is dropped even if one of them then refuses the trim.
    view().gestures().dropSegmentDrag();

    const std::optional<AssetModelType> type = assetModelTypeFromRaw(hit.segment.type);
    if (!type)
        return;
    const TimelineSegmentSnapshot &segment = hit.segment;
    const LaneEditor *editor = view().laneEditor();
    // Speed mode needs a video or audio clip, wasSelected set by the caller, and an editor that
    // trims this clip by speed. In all other cases the edge changes the visible source range.
    const bool speedMode = (*type == AssetModelType::video || *type == AssetModelType::audio) && wasSelected && editor
                           && editor->trimsBySpeed(segment.id);
    // The floor keeps the divisions below finite for a speed of zero. Without a stored source end,
    // one is derived: source start 1, duration 4 and speed 2 give 1 + 4 * 2 = 9.
    const double speed = std::max(segment.speed, trimEpsilon);
    const double sourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * speed);
    double rightExtension = trimUnlimited;
    double leftExtension = trimUnlimited;
    double assetEndLimit = sourceEnd;
    if (trimHasSourceBounds(*type)) {
        // A missing or non-positive asset duration counts as no spare media, so the clip cannot
        // grow to the right.
        const double mediaEnd = segment.assetDuration && *segment.assetDuration > 0 ? *segment.assetDuration : sourceEnd;
        // Source time left over is divided by speed to get timeline time. With source 1 to 9, a 15
        // second asset and speed 2, the right edge can gain (15 - 9) / 2 = 3 seconds and the left
        // edge 1 / 2 = 0.5. Taking the larger end keeps the right extension from going negative
        // when the source end lies past the asset duration.
        assetEndLimit = std::max(sourceEnd, mediaEnd);
        rightExtension = std::max((assetEndLimit - sourceEnd) / speed, 0.0);
        leftExtension = segment.sourceStart / speed;
    }
    const QList<TimelineSegmentSnapshot> &segments = hit.track.segments;
    // An index equal to the list size means the hit's track does not hold the clip, and without
    // its place there are no neighbours to limit the trim.
    const qsizetype index = std::find_if(segments.cbegin(), segments.cend(),
                                         [&](const auto &s) { return s.id == segment.id; }) - segments.cbegin();
    if (index >= segments.size())
        return;
    // Neighbours are taken by list position, so the limits rely on the track's segments being in
    // time order. The first clip may reach back to 0, and the last has no neighbour on its right.
    const double previousEnd = index > 0 ? segments[index - 1].start + segments[index - 1].duration : 0;
    const double nextStart = index + 1 < segments.size() ? segments[index + 1].start : trimUnlimited;
    const bool spine = view().hits().isSpineTrack(hit.track.id);
    // On the spine the next clip is no barrier to the right edge, because updateRipplePreview()
    // moves the later clips along with it.
    const bool rightOnSpine = hit.zone == SegmentHitZone::trimRight && spine;
    const double end = segment.start + segment.duration;
    // An unlimited extension stays unlimited rather than overflowing to infinity.
    const double extendedEnd = rightExtension >= trimUnlimited - end ? trimUnlimited : end + rightExtension;

    SegmentTrimState trim;
    trim.segmentID = segment.id;
    trim.edge = hit.zone;
    trim.interactionMode = speedMode ? SegmentTrimInteractionMode::speed : SegmentTrimInteractionMode::clip;
    trim.segmentLayer = hit.segmentLayer;
    trim.trackID = hit.track.id;
    trim.trackFrame = hit.trackFrame;
    // The original frame, z position, opacity and colour are kept because the preview overwrites
    // them, and both commit and abort restore from here.
    trim.originalFrame = hit.segmentLayer->frame();
    trim.originalZPosition = hit.segmentLayer->zPosition();
    trim.originalOpacity = hit.segmentLayer->opacity();
    trim.originalBackgroundColor = hit.segmentLayer->backgroundColor();
    trim.originalStart = segment.start;
    trim.originalDuration = segment.duration;
    trim.originalSourceStart = segment.sourceStart;
    trim.originalSourceEnd = sourceEnd;
    trim.originalSpeed = speed;
    // Source seconds the clip plays. In speed mode this stays fixed and the new speed is the span
    // divided by the new duration.
    trim.clipSpan = std::max(sourceEnd - segment.sourceStart, 0.0);
    trim.initialLocation = point;
    // Retiming uses no extra media, so speed mode is limited by the neighbour alone. In clip mode
    // a start of 10 with 0.5 seconds of spare source gives 9.5, unless the previous clip ends
    // later than that.
    trim.minStart = speedMode ? previousEnd : std::max(previousEnd, segment.start - leftExtension);
    if (speedMode)
        trim.maxEnd = rightOnSpine ? trimUnlimited : nextStart;
    else
        trim.maxEnd = rightOnSpine ? extendedEnd : std::min(extendedEnd, nextStart);
    // The shortest clip is the one drawn at the minimum width, but no shorter than the frame
    // tolerance, which takes over at high zoom. A minimum width of 8 at 50 points per second gives
    // 0.16 seconds.
    trim.minDuration = std::max(snapshot().minSegmentWidth / std::max(snapshot().pixelsPerSecond, 1.0),
                                frameTolerance(snapshot().framesPerSecond));
    trim.assetEndLimit = assetEndLimit;
    trim.assetDuration = segment.assetDuration;
    trim.segmentType = segment.type;
    trim.frameHeight = trim.originalFrame.height();
    trim.originalWaveformOffsetX = hit.segmentLayer->isAudioWaveform ? hit.segmentLayer->audioSourceStartOffset : 0;
    trim.currentStart = segment.start;
    trim.currentDuration = segment.duration;
    trim.currentSpeed = speed;

    // Adds 1.5 seconds of room past the clip's end, so the right edge has space to move into from
    // the start.
    if (trim.edge == SegmentHitZone::trimRight)
        view().extendInteractionDuration(std::max(snapshot().projectDuration, end + 1.5));
    {
        const LayerTransaction transaction;
        // Raised above its neighbours while it is resized. The commit and the abort both set the
        // original z position again.
        hit.segmentLayer->setZPosition(trim.originalZPosition + Layout::draggedSegmentZBoost);
    }
    if (speedMode) {
        // The readout gets its text and place before it is shown.
        updateSpeedTrimHUD(trim);
        m_readout.showSpeedTrimHUD();
    } else {
        // Only clip mode freezes the filmstrip. Both ways of ending the trim unfreeze it,
        // whichever mode ran.
        hit.segmentLayer->freezeVideoFilmstrip();
        if (TimelineLaneStyle::isMagneticTimelineReskinEnabled()) {
            updateTrimHUD(trim);
            m_readout.showSpeedTrimHUD();
            updateTrimLimitIndicator(trim);
        }
    }
    {
        // The same dimming a dragged clip gets.
        const LayerTransaction transaction;
        // Moves each colour channel 55 percent of the way to a mid grey of 0.45 and keeps the
        // alpha. A full channel of 1.0 becomes 1.0 - 0.55 * 0.55 = 0.6975. A layer without a
        // background colour is left as it is.
        if (trim.originalBackgroundColor) {
            const QColor base = trim.originalBackgroundColor->toRgb();
            QColor dimmed = QColor::fromRgbF(base.redF() + (0.45f - base.redF()) * 0.55f,
                                             base.greenF() + (0.45f - base.greenF()) * 0.55f,
                                             base.blueF() + (0.45f - base.blueF()) * 0.55f, base.alphaF());
            hit.segmentLayer->setBackgroundColor(dimmed);
        }
        // Opacity drops to 80 percent but not below 0.45: 1.0 becomes 0.8, while 0.5 would give
        // 0.4 and is held at 0.45.
        hit.segmentLayer->setOpacity(float(std::max(0.45, trim.originalOpacity * 0.8)));
        trim.didApplyAppearance = true;
    }
    TimelineHelpers::appendTrimDebugLog([&] {
        return TimelineHelpers::beginTrimLine({segment.id, trimEdgeName(trim.edge),
                                               speedMode ? QStringLiteral("speed") : QStringLiteral("clip"),
                                               trim.originalStart, trim.originalDuration, trim.originalSourceStart,
                                               trim.originalSpeed, trim.minStart, trim.maxEnd, spine});
    });
    m_state = trim;
    view().gestures().publishInteractionState();
    // Runs with the trim state already stored and published. The whole clip is selected only if
    // the overlays did not take the edge as their selection.
    const bool selectedEdge = view().storyOverlays().selectStorylineEdge(segment.id, trim.edge == SegmentHitZone::trimRight);
    if (!selectedEdge && view().laneEditor())
        view().laneEditor()->selectSegment(segment.id);
    view().setCurrentCursorZone(trim.edge);
    view().setCursor(Qt::SizeHorCursor);
}

void TrimGesture::updateTrim(const QPointF &pointer)
{
    if (!m_state)
        return;
    // Works on a copy that is written back at the end, so m_state keeps the previous move's values
    // until the new preview has been drawn.
    SegmentTrimState trim = *m_state;
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return; // no scale: no time under the pointer
    // Only a right edge drag scrolls the lanes. The returned point already includes the scrolled
    // distance, so the time below matches what is now under the pointer.
    const QPointF point = trim.edge == SegmentHitZone::trimRight ? autoscrollIfNeeded(pointer) : pointer;
    // Converts a content position to timeline time. With no left inset, a sidebar of 100 and 50
    // points per second, x = 300 is 4 seconds. A pointer over the sidebar counts as time 0.
    const double time = std::max(std::max(point.x() - view().contentInsets().left() - snapshot().sidebarWidth, 0.0) / pps, 0.0);
    const double tolerance = frameTolerance(snapshot().framesPerSecond);
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    const bool spine = view().hits().isSpineTrack(trim.trackID);
    std::optional<double> snapped;
    double t = time;
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        // Snapping waits until the pointer has left the dead zone, the same test applySpeedTrim()
        // uses before it changes the length.
        const bool moved = std::abs(point.x() - trim.initialLocation.x()) > Layout::trimDeadZone;
        if (moved)
            snapped = m_snapping.nearestSnapTime(trim.trackID, t);
        applySpeedTrim(trim, point.x(), snapped.value_or(t));
        if (!left)
            view().extendInteractionDuration(trim.currentStart + trim.currentDuration + 1.5);
    } else {
        // Clip trims on the spine do not snap; the edge follows the pointer within its limits.
        if (!spine)
            snapped = m_snapping.nearestSnapTime(trim.trackID, t);
        t = snapped.value_or(t);
        if (!left) {
            // The start stays fixed and the end is held between the minimum length and maxEnd.
            // With start 10, maxEnd 17 and the pointer at 18, the end is 17 and the duration 7.
            const double end = std::min(trim.maxEnd, std::max(t, trim.originalStart + trim.minDuration));
            trim.currentStart = trim.originalStart;
            trim.currentDuration = std::max(trim.minDuration, std::min(trim.maxEnd - trim.originalStart,
                                                                       std::max(trim.minDuration, end - trim.originalStart)));
            // Pinned means a limit kept the edge from the requested time by more than the
            // tolerance. The minimum length counts as a limit too, not just running out of media
            // or room.
            trim.isPinnedAtLimit = std::abs(end - t) > tolerance;
            view().extendInteractionDuration(trim.originalStart + trim.currentDuration + 1.5);
        } else if (spine) {
            // Here the previous clip does not limit the edge, only the spare source and the
            // minimum length do. With start 10, duration 4, a limit of 0.5 and the pointer at 9,
            // delta is -0.5, the start 9.5 and the duration 4.5, and the edge counts as pinned.
            const double limit = leftExtensionLimit(trim);
            const double delta = std::min(trim.originalDuration - trim.minDuration, std::max(t - trim.originalStart, -limit));
            trim.currentStart = trim.originalStart + delta;
            trim.currentDuration = std::max(trim.minDuration, trim.originalDuration - delta);
            trim.isPinnedAtLimit = std::abs(t - trim.originalStart - delta) > tolerance;
            TimelineHelpers::appendTrimDebugLog([&] {
                return TimelineHelpers::magneticLeftTrimUpdateLine(t, delta, limit, trim.currentStart,
                                                                   trim.currentDuration, trim.isPinnedAtLimit);
            });
        } else {
            // The old end stays fixed and the start moves between minStart and the minimum length.
            // The inner max keeps the range from inverting when the clip is already shorter than
            // that minimum.
            const double start = std::min(std::max(t, trim.minStart), std::max(trim.minStart, originalEnd - trim.minDuration));
            trim.currentStart = start;
            trim.currentDuration = std::max(trim.minDuration, std::min(trim.maxEnd - start,
                                                                       std::max(trim.minDuration, originalEnd - start)));
            trim.isPinnedAtLimit = std::abs(start - t) > tolerance;
            TimelineHelpers::appendTrimDebugLog([&] {
                return TimelineHelpers::legacyLeftTrimUpdateLine(t, trim.currentStart, trim.currentDuration,
                                                                 trim.isPinnedAtLimit);
            });
        }
    }
    // The trimmed clip's layer is set first, then the others around it, so the story overlays
    // update once the layers have their new places.
    applyTrimPreview(trim);
    updateRipplePreview(trim);
    {
        const LayerTransaction transaction;
        view().storyOverlays().update();
    }
    // The guide appears only if the edge really ended on the snapped time. When a limit held the
    // edge back, the snap is not shown.
    const double movedEdge = left ? trim.currentStart
                                  : (trim.interactionMode == SegmentTrimInteractionMode::clip ? trim.originalStart
                                                                                              : trim.currentStart)
                                        + trim.currentDuration;
    if (snapped && std::abs(*snapped - movedEdge) <= trimEpsilon)
        m_snapping.showSnapGuide(*snapped);
    else
        m_snapping.clearSnapGuide();
    m_state = trim;
    view().gestures().publishInteractionState();
    view().setCurrentCursorZone(trim.edge);
}

// Derives the new length from the pointer time and the speed from that length. pointerX is used
// only for the dead zone.
void TrimGesture::applySpeedTrim(SegmentTrimState &trim, double pointerX, double time) const
{
    const auto resetToOriginal = [&trim] {
        trim.currentStart = trim.originalStart;
        trim.currentDuration = trim.originalDuration;
        trim.currentSpeed = trim.originalSpeed;
    };
    // A clip with no source span has no speed to derive, and movement inside the dead zone counts
    // as a click. Coming back into the zone during a drag also restores the original length.
    if (trim.clipSpan <= trimEpsilon || std::abs(pointerX - trim.initialLocation.x()) <= Layout::trimDeadZone) {
        resetToOriginal();
        trim.wasClampedByNeighbor = false;
        return;
    }
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    const double wanted = left ? std::max(originalEnd - time, 0.0) : std::max(time - trim.originalStart, 0.0);
    // A left edge on the spine is not held by the previous clip, since the ripple moves the
    // earlier clips. Otherwise the room runs from the fixed end back to minStart, or from the
    // fixed start up to maxEnd.
    const double limit = left ? (view().hits().isSpineTrack(trim.trackID) ? trimUnlimited : std::max(originalEnd - trim.minStart, 0.0))
                              : std::max(trim.maxEnd - trim.originalStart, 0.0);
    // The speed stays within 0.1 … 20.
    const double bounded = std::min(trim.clipSpan / 0.1, std::max(wanted, trim.clipSpan / 20));
    // With a span of 8, a wanted length of 5 and only 3 seconds of room, the duration is 3 and the
    // speed 8 / 3, about 2.67.
    const double duration = std::min(limit, bounded);
    // Set only when the neighbour allows less than the speed range did. The commit uses it to call
    // the editor even if the length did not change.
    trim.wasClampedByNeighbor = limit + trimEpsilon < bounded;
    if (duration > trimEpsilon) {
        trim.currentSpeed = trim.clipSpan / duration;
        trim.currentDuration = duration;
        trim.currentStart = left ? originalEnd - duration : trim.originalStart;
        TimelineHelpers::appendTrimDebugLog([&] {
            return TimelineHelpers::speedTrimUpdateLine(trimEdgeName(trim.edge), time, trim.currentStart, trim.currentDuration,
                                                        trim.currentSpeed);
        });
    } else {
        // A neighbour that leaves practically no room would make the speed explode, so the clip
        // goes back to its original length.
        resetToOriginal();
    }
}

// How far a left edge on the spine may extend, in timeline seconds. The clip and its type are
// looked up in the current snapshot, while source start and speed come from the trim state. A clip
// that is gone or has an unknown type yields 0, so the edge can then only move inward.
double TrimGesture::leftExtensionLimit(const SegmentTrimState &trim) const
{
    for (const TimelineTrackSnapshot &track : snapshot().tracks) {
        if (track.id != trim.trackID)
            continue;
        for (const TimelineSegmentSnapshot &segment : track.segments) {
            if (segment.id != trim.segmentID)
                continue;
            const std::optional<AssetModelType> type = assetModelTypeFromRaw(segment.type);
            if (!type)
                return 0;
            return trimHasSourceBounds(*type) ? trim.originalSourceStart / std::max(trim.originalSpeed, trimEpsilon)
                                              : trimUnlimited;
        }
    }
    return 0;
}

void TrimGesture::commitSegmentTrim(const QPointF &point)
{
    if (!m_state)
        return;
    // A copy, because m_state is cleared before the editor is called and the values are still
    // needed for that call.
    const SegmentTrimState trim = *m_state;
    const double pps = snapshot().pixelsPerSecond;
    // Any one of the three differing counts as a change. A press and release that leaves them
    // equal restores the frame and, unless a neighbour clamped the drag, does not reach the
    // editor.
    const bool changed = std::abs(trim.currentStart - trim.originalStart) > trimEpsilon
                         || std::abs(trim.currentDuration - trim.originalDuration) > trimEpsilon
                         || std::abs(trim.currentSpeed - trim.originalSpeed) > trimEpsilon;
    m_snapping.clearSnapGuide();
    {
        const LayerTransaction transaction;
        if (changed && pps > 0) {
            QRectF frame = trim.segmentLayer->frame();
            frame.moveLeft(trim.currentStart * pps);
            frame.setWidth(std::max(snapshot().minSegmentWidth, trim.currentDuration * pps));
            trim.segmentLayer->setFrame(frame);
        } else {
            trim.segmentLayer->setFrame(trim.originalFrame);
        }
        trim.segmentLayer->setZPosition(trim.originalZPosition);
    }
    trim.segmentLayer->unfreezeVideoFilmstrip();
    {
        const LayerTransaction transaction;
        if (trim.originalBackgroundColor)
            trim.segmentLayer->setBackgroundColor(trim.originalBackgroundColor);
        trim.segmentLayer->setOpacity(trim.originalOpacity);
    }
    m_readout.hideSpeedTrimHUD();
    if (m_limitIndicatorLayer) {
        m_limitIndicatorLayer->removeFromSuperlayer();
        m_limitIndicatorLayer.reset();
    }
    // Cleared before the editor runs, so whatever the edit sets off finds no trim in progress.
    m_state.reset();
    view().gestures().publishInteractionState();
    view().setCurrentCursorZone(SegmentHitZone::body);

    // A left trim on the spine changes how long the content before the old end is, so the scroller
    // is told the shift in points. Growing from 4 to 4.5 seconds at 50 points per second adds 25.
    // Called only after an accepted edit.
    const auto compensate = [&](double committedDuration) {
        if (trim.edge == SegmentHitZone::trimLeft && view().hits().isSpineTrack(trim.trackID))
            m_scroller.addPendingCommitScrollCompensation((committedDuration - trim.originalDuration) * pps);
    };
    const TimelineTrimEdge edge = trim.edge == SegmentHitZone::trimLeft ? TimelineTrimEdge::left : TimelineTrimEdge::right;
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        TimelineTrimCommitResult result;
        // A clip touching its neighbour cannot get longer, so dragging towards it leaves all
        // values unchanged. The editor is still asked in that case, because the clamp was
        // recorded.
        if ((changed || trim.wasClampedByNeighbor) && view().laneEditor())
            result = view().laneEditor()->retimeSegment(trim.segmentID, edge, trim.currentStart, trim.currentDuration);
        if (result.didChange) {
            // After an accepted edit the duration override is left to be cleared with the next
            // snapshot. Without a change it is reset right away.
            view().setClearInteractionDurationOverrideOnNextSnapshot(true);
            compensate(trim.currentDuration);
        } else {
            view().resetInteractionDurationOverride();
        }
    } else if (changed && view().laneEditor()) {
        TimelineHelpers::appendTrimDebugLog([&] {
            return TimelineHelpers::clipTrimCommitLine(trimEdgeName(trim.edge), trim.currentStart, trim.currentDuration);
        });
        const bool committed = view().laneEditor()->resizeSegment(trim.segmentID, trim.currentStart, trim.currentDuration);
        TimelineHelpers::appendTrimDebugLog([&] { return TimelineHelpers::clipTrimCommitResultLine(committed); });
        if (committed) {
            view().setClearInteractionDurationOverrideOnNextSnapshot(true);
            compensate(trim.currentDuration);
        } else {
            // A refused trim: everything back where the snapshot has it.
            const LayerTransaction transaction;
            trim.segmentLayer->setFrame(trim.originalFrame);
            view().storyOverlays().refresh();
            view().resetInteractionDurationOverride();
            m_snapping.clearSnapGuide();
        }
    } else {
        // Reached by a click on an edge, a drag that returned to its start, or a trim with no lane
        // editor.
        view().resetInteractionDurationOverride();
    }
    view().gestures().updateCursor(point);
    // The end of a trim drops the held inspector request, whatever became of the edit.
    m_inspectorIntent.forget();
}

void TrimGesture::applyTrimPreview(const SegmentTrimState &trim)
{
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0) || !trim.segmentLayer)
        return;
    SegmentLayer &layer = *trim.segmentLayer;
    const LayerTransaction transaction;
    // Layer positions count from time 0 without the sidebar, which is why the readouts add the
    // sidebar width themselves.
    const double x = pps * trim.currentStart;
    QRectF frame = layer.frame();
    frame.moveLeft(x);
    frame.setWidth(std::max(snapshot().minSegmentWidth, pps * trim.currentDuration));
    layer.setFrame(frame);
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        layer.layoutSublayers();
        // Placed after the frame is set, because the readout centres itself on the layer's current
        // frame.
        updateSpeedTrimHUD(trim);
        return;
    }
    if (trim.segmentType == QLatin1String("audio") && layer.isAudioWaveform) {
        // The waveform stays put in timeline space while the clip's edge moves over it.
        layer.audioSourceStartOffset = x - trim.originalFrame.left() + trim.originalWaveformOffsetX;
        if (const layers::Layer::Ptr strip = layer.sublayerNamed(QStringLiteral("SegmentFilmstripLayer"))) {
            QRectF stripFrame = strip->frame();
            strip->setFrame(QRectF(-layer.audioSourceStartOffset, stripFrame.top(), stripFrame.width(), trim.frameHeight));
        }
    } else {
        layer.layoutFilmstripLayer();
    }
    // A resized layer lays out its sublayers again (tint, bands, strip, cues), which keep the
    // strip's place set above: they cover the clip at its new length, not its old one.
    layer.layoutSublayers();
    if (TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        updateTrimHUD(trim);
    updateTrimLimitIndicator(trim);
}

// Shows how the other clips would close or open the gap while a spine clip is trimmed. On other
// tracks the neighbours stay where they are.
void TrimGesture::updateRipplePreview(const SegmentTrimState &trim)
{
    if (!view().hits().isSpineTrack(trim.trackID))
        return;
    const double pps = snapshot().pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    // Right edge: what starts at or after the old end follows it. Left edge: anchored at the old
    // end, everything before it moves with the edge.
    const double delta = left ? trim.originalDuration - trim.currentDuration
                              : trim.currentStart + trim.currentDuration - originalEnd;
    const auto shifted = [&](double start) {
        // The tolerance lets a clip that starts exactly at the old end count as after it. Trimming
        // an end from 14 to 13 moves a clip at 14 to 13. A left edge moved in by 0.5 shifts a clip
        // at 6 to 6.5 and leaves the one at 14 alone.
        const bool after = originalEnd <= start + trimEpsilon;
        const bool moves = std::abs(delta) > trimEpsilon && (left ? !after : after);
        return start + (moves ? delta : 0);
    };
    {
        const LayerTransaction transaction;
        view().layers().forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
            if (segment.id == trim.segmentID)
                return;
            QRectF frame = layer.frame();
            // Computed from the snapshot's start rather than the layer's present position, so
            // repeated moves do not add up.
            frame.moveLeft(pps * shifted(segment.start));
            layer.setFrame(frame);
        });
    }
    // The trimmed clip is left out of the search because its snapshot length is out of date; its
    // current end is compared separately.
    const double farthest = std::max(trim.currentStart + trim.currentDuration,
                                     view().layers().latestDrawnEnd([&](const TimelineSegmentSnapshot &segment) {
                                         return segment.id == trim.segmentID ? std::nullopt
                                                                             : std::optional(shifted(segment.start));
                                     }));
    view().extendInteractionDuration(std::max(snapshot().projectDuration, farthest + 1.5));
}

// Shows a signed change in time. For a left edge on the spine this is the change in length,
// elsewhere the shift of the start, so pulling outward by 0.5 seconds reads positive on the spine
// and negative off it.
void TrimGesture::updateTrimHUD(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::clip)
        return;
    double value = 0;
    if (trim.edge == SegmentHitZone::trimLeft)
        value = view().hits().isSpineTrack(trim.trackID) ? trim.currentDuration - trim.originalDuration
                                           : trim.currentStart - trim.originalStart;
    else
        value = (trim.currentStart + trim.currentDuration) - (trim.originalStart + trim.originalDuration);
    m_readout.placeHUD(m_readout.timecodeString(value), trim.isPinnedAtLimit ? Layout::trimLimitPinnedColor : QColor(Qt::white),
             trim.trackFrame.left() + snapshot().sidebarWidth + trim.segmentLayer->frame().center().x(),
             trim.trackFrame.top(), true);
}

void TrimGesture::updateSpeedTrimHUD(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::speed)
        return;
    // Formatted without the locale, like every number the lanes show.
    m_readout.placeHUD(formatFixed(trim.currentSpeed, 2) + QLatin1Char('x'), Qt::white,
             trim.trackFrame.left() + snapshot().sidebarWidth + trim.segmentLayer->frame().center().x(),
             trim.trackFrame.top(), false);
}

// Draws the bracket on the edge being trimmed, creating its layer on first use and reusing it on
// later moves. In speed mode, or without the reskin, an existing bracket is removed.
void TrimGesture::updateTrimLimitIndicator(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::clip || !TimelineLaneStyle::isMagneticTimelineReskinEnabled()
        || !trim.segmentLayer) {
        if (m_limitIndicatorLayer) {
            m_limitIndicatorLayer->removeFromSuperlayer();
            m_limitIndicatorLayer.reset();
        }
        return;
    }
    if (!m_limitIndicatorLayer) {
        m_limitIndicatorLayer = layers::ShapeLayer::make();
        m_limitIndicatorLayer->setName(QStringLiteral("TrimLimitIndicator"));
        m_limitIndicatorLayer->setZPosition(Layout::trimIndicatorZPosition);
        m_limitIndicatorLayer->setContentsScale(view().backingScale());
    }
    const QRectF bounds = trim.segmentLayer->bounds();
    // Half the clip's width, but at least 3 and at most the standard width, so brackets on narrow
    // clips shrink. A clip 4 wide still gets 3.
    const double c = std::min(std::max(3.0, bounds.width() / 2), Layout::trimIndicatorWidth);
    const bool leading = trim.edge == SegmentHitZone::trimLeft;
    const LayerTransaction transaction;
    m_limitIndicatorLayer->setFillColor(trim.isPinnedAtLimit ? Layout::trimLimitPinnedColor : Layout::trimLimitColor);
    // In the clip layer's own coordinates, since the bracket is its sublayer. With c at 6 on a
    // clip 100 wide, the right bracket starts at 94.
    m_limitIndicatorLayer->setFrame(QRectF(leading ? 0 : std::max(bounds.width() - c, 0.0), 0, c, bounds.height()));
    m_limitIndicatorLayer->setPath(m_readout.trimBracketPath(leading, bounds.height(), c));
    if (m_limitIndicatorLayer->superlayer() != trim.segmentLayer.get())
        trim.segmentLayer->addSublayer(m_limitIndicatorLayer);
    m_limitIndicatorLayer->setHidden(false);
}

// Scrolls when the pointer is near the visible right edge or past it, and returns the pointer's
// new content position. It takes one step per call, so scrolling goes on only as move events
// arrive.
QPointF TrimGesture::autoscrollIfNeeded(const QPointF &point)
{
    if (!m_scroller.enclosingScrollArea())
        return point;
    const QRectF visible = m_scroller.visibleRect();
    const double zone = visible.right() - Layout::trimAutoScrollEdge;
    if (point.x() < zone)
        return point;
    // The deeper the pointer is in the edge zone, the larger the step, up to the maximum.
    const double step = std::min(std::max((point.x() - zone) * Layout::trimAutoScrollGain + Layout::trimAutoScrollBaseStep, 0.0),
                                 Layout::trimAutoScrollMaxStep);
    if (!(step > 0))
        return point;
    const double pps = snapshot().pixelsPerSecond;
    double target = visible.left() + step;
    // The farthest scroll offset less half a point. If the view is narrower than the visible area
    // this is -0.5, so the content is grown first.
    const double largest = view().width() >= visible.width() ? view().width() - visible.width() - 0.5 : -0.5;
    if (target >= largest) {
        // At the content's end: grow it first so the scroll has somewhere to go.
        const double extra = std::max(step / std::max(pps, 1.0), 1.25);
        double spanned = 0;
        if (pps > 0)
            spanned = std::max(view().width() - view().contentInsets().left() - view().contentInsets().right() - snapshot().sidebarWidth
                                   - view().laneTailPadding(),
                               0.0)
                      / pps;
        // Starts from the longest of the project, the present override and the time the view's
        // width already covers. Extending from a shorter base might not widen the view at all.
        const double base = std::max({snapshot().projectDuration, view().interactionDurationOverride(), spanned, 0.0});
        view().extendInteractionDuration(base + extra);
        // The width is read again because the extension may have changed it, and the target is
        // held to what can now be scrolled.
        target = std::min(std::max(double(view().width()) - visible.width(), 0.0), visible.left() + step);
    }
    if (!(target - visible.left() > 0.0001))
        return point;
    m_scroller.scrollClipTo(target);
    if (view().laneEditor())
        view().laneEditor()->observeScrollOffset(target);
    // The pointer has not moved on screen, but the content under it has. A scroll of 12 puts it 12
    // points further along the timeline.
    return {point.x() + (target - visible.left()), point.y()};
}

// Undoes the preview without committing anything. The layer gets back its frame, stacking, colour
// and opacity before the state is dropped, since the originals are kept only there.
void TrimGesture::endSegmentTrim()
{
    if (!m_state)
        return;
    const SegmentTrimState trim = *m_state;
    {
        const LayerTransaction transaction;
        if (trim.segmentLayer) {
            trim.segmentLayer->setFrame(trim.originalFrame);
            trim.segmentLayer->setZPosition(trim.originalZPosition);
            if (trim.originalBackgroundColor)
                trim.segmentLayer->setBackgroundColor(trim.originalBackgroundColor);
            trim.segmentLayer->setOpacity(trim.originalOpacity);
        }
        if (m_limitIndicatorLayer) {
            m_limitIndicatorLayer->removeFromSuperlayer();
            m_limitIndicatorLayer.reset();
        }
    }
    if (trim.segmentLayer)
        trim.segmentLayer->unfreezeVideoFilmstrip();
    m_readout.hideSpeedTrimHUD();
    view().storyOverlays().refresh();
    m_state.reset();
    view().gestures().publishInteractionState();
}

} // namespace quorvel
