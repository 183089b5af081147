/*
 * Runs the interactive trims of clip edges and storyline gaps, plus the readouts and edge marks
 * that go with them. Each trim is begun, updated from the pointer and committed, with its state
 * held in m_segmentTrimState or m_gapTrimState. Updates compute from the values stored at the
 * start and move only layers; the edit itself goes out on commit, through a handler for clips and
 * the store for gaps. Both kinds share one HUD and both may widen the content through the
 * interaction duration override. A refused gap or clip resize puts the layers back.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/TimelineSnapping.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPalette>

#include <cmath>
#include <limits>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

// Stands for "no limit" as a finite number, so that subtracting a clip's end from it still gives a
// usable value, which infinity would not do in every sum.
constexpr double trimUnlimited = std::numeric_limits<double>::max();
// Serves both as the smallest speed used as a divisor and as the difference in seconds or speed
// below which two values count as equal.
constexpr double trimEpsilon = 0.000001;

// One frame in seconds, about 0.033 at 30 frames per second. Rates of 1 or less, and NaN, give a
// full second, so there is no division by zero.
double trimFrameTolerance(double framesPerSecond)
{
    return framesPerSecond > 1 ? 1 / framesPerSecond : 1;
}

// For these types the source range limits how far a clip can be extended. Other types get
// trimUnlimited and are held only by neighbours and the minimum duration.
bool trimHasSourceBounds(AssetModelType type)
{
    return type == AssetModelType::video || type == AssetModelType::audio || type == AssetModelType::caption;
}

QFont trimHUDFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(Layout::hudFontSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Stops a fade-out still under way before fading in. The layer must exist already, so callers
// place the HUD text first. The nonzero opacity also keeps a pending delayed hide from taking
// effect.
void trimShowHUD(const layers::Layer::Ptr &hud)
{
    hud->removeAllAnimations();
    hud->setHidden(false);
    const LayerTransaction fade(false, 0.15);
    hud->setOpacity(1);
}

} // namespace

// False without a coordinator or with the reskin off, in which case trims use the ordinary rules:
// neighbours block the edge and no other clip moves along.
bool LaneContentView::isSpineTrack(const QUuid &trackID) const
{
    const TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    return coordinator && TimelineLaneStyle::isMagneticTimelineReskinEnabled()
           && coordinator->store().isMainStorylineTrack(trackID);
}

// ---- Start, follow, finish -----------------------------------------------------------------------

void LaneContentView::beginTrim(const SegmentHit &hit, bool wasSelected, const QPointF &point)
{
    if (hit.zone == SegmentHitZone::body || !hit.segmentLayer)
        return;
    // Any segment drag is dropped before the type is checked, so it ends even when the unknown
    // type then stops the trim.
    dropSegmentDrag();

    const std::optional<AssetModelType> type = assetModelTypeFromRaw(hit.segment.type);
    if (!type)
        return;
    const TimelineSegmentSnapshot &segment = hit.segment;
    const TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    // Speed mode needs a video or audio clip that was selected before this press and whose drag
    // mode in the store is speed. Anything else is a clip trim.
    const bool speedMode = (*type == AssetModelType::video || *type == AssetModelType::audio) && wasSelected
                           && coordinator && coordinator->store().dragMode(segment.id) == EditorStore::DragMode::speed;
    const double speed = std::max(segment.speed, trimEpsilon);
    // A missing source end is derived from the timeline length: source start 2, duration 3 and
    // speed 2 give 2 + 3 * 2 = 8.
    const double sourceEnd = segment.sourceEnd.value_or(segment.sourceStart + segment.duration * speed);
    double rightExtension = trimUnlimited;
    double leftExtension = trimUnlimited;
    double assetEndLimit = sourceEnd;
    if (trimHasSourceBounds(*type)) {
        // With no usable asset duration the media is taken to end at the clip's own source end,
        // which leaves nothing to extend to the right.
        const double mediaEnd = segment.assetDuration && *segment.assetDuration > 0 ? *segment.assetDuration : sourceEnd;
        assetEndLimit = std::max(sourceEnd, mediaEnd);
        // Spare source seconds become timeline seconds by dividing by speed. With 20 s of media, a
        // source end of 8 and speed 2, the right edge can gain 6 s; a source start of 2 lets the
        // left edge gain 1 s.
        rightExtension = std::max((assetEndLimit - sourceEnd) / speed, 0.0);
        leftExtension = segment.sourceStart / speed;
    }
    const QList<TimelineSegmentSnapshot> &segments = hit.track.segments;
    // The neighbours are taken by position in the list, which relies on the segments being in
    // timeline order. A segment not found gives an index equal to the size and ends the trim here.
    const qsizetype index = std::find_if(segments.cbegin(), segments.cend(),
                                         [&](const auto &s) { return s.id == segment.id; }) - segments.cbegin();
    if (index >= segments.size())
        return;
    // The first clip has 0 as its left bound, so off the spine it cannot be pulled before the
    // timeline's start. The last clip has no right bound.
    const double previousEnd = index > 0 ? segments[index - 1].start + segments[index - 1].duration : 0;
    const double nextStart = index + 1 < segments.size() ? segments[index + 1].start : trimUnlimited;
    const bool spine = isSpineTrack(hit.track.id);
    // On the spine the next clip does not block the right edge, because updateRipplePreview pushes
    // the later clips along.
    const bool rightOnSpine = hit.zone == SegmentHitZone::trimRight && spine;
    const double end = segment.start + segment.duration;
    // An unlimited extension stays unlimited rather than overflowing to infinity.
    const double extendedEnd = rightExtension >= trimUnlimited - end ? trimUnlimited : end + rightExtension;

    // The original values stay untouched for the whole trim. Updates are computed from them, so
    // rounding does not build up, and the commit uses them to detect a change and restore the
    // layer's look.
    SegmentTrimState trim;
    trim.segmentID = segment.id;
    trim.edge = hit.zone;
    trim.interactionMode = speedMode ? SegmentTrimInteractionMode::speed : SegmentTrimInteractionMode::clip;
    trim.segmentLayer = hit.segmentLayer;
    trim.trackID = hit.track.id;
    trim.trackFrame = hit.trackFrame;
    trim.originalFrame = hit.segmentLayer->frame();
    trim.originalZPosition = hit.segmentLayer->zPosition();
    trim.originalOpacity = hit.segmentLayer->opacity();
    trim.originalBackgroundColor = hit.segmentLayer->backgroundColor();
    trim.originalStart = segment.start;
    trim.originalDuration = segment.duration;
    trim.originalSourceStart = segment.sourceStart;
    trim.originalSourceEnd = sourceEnd;
    trim.originalSpeed = speed;
    trim.clipSpan = std::max(sourceEnd - segment.sourceStart, 0.0);
    trim.initialLocation = point;
    // Speed mode ignores the spare media, since it plays the same source span over a different
    // length. For clip trims on the spine the left edge does not use this bound;
    // leftExtensionLimit supplies it instead.
    trim.minStart = speedMode ? previousEnd : std::max(previousEnd, segment.start - leftExtension);
    // With the clip ending at 10, 6 s of spare media and the next clip at 12, an ordinary clip
    // trim stops at 12 and one on the spine at 16.
    if (speedMode)
        trim.maxEnd = rightOnSpine ? trimUnlimited : nextStart;
    else
        trim.maxEnd = rightOnSpine ? extendedEnd : std::min(extendedEnd, nextStart);
    // The larger of the smallest drawable width and one frame. A minimum width of 4 at 100 pixels
    // per second is 0.04 s, which beats 0.033 s at 30 frames per second.
    trim.minDuration = std::max(m_snapshot.minSegmentWidth / std::max(m_snapshot.pixelsPerSecond, 1.0),
                                trimFrameTolerance(m_snapshot.framesPerSecond));
    trim.assetEndLimit = assetEndLimit;
    trim.assetDuration = segment.assetDuration;
    trim.segmentType = segment.type;
    trim.frameHeight = trim.originalFrame.height();
    trim.originalWaveformOffsetX = hit.segmentLayer->isAudioWaveform ? hit.segmentLayer->audioSourceStartOffset : 0;
    trim.currentStart = segment.start;
    trim.currentDuration = segment.duration;
    trim.currentSpeed = speed;

    // Gives the right edge at least 1.5 s of lane beyond the clip's end before the first move.
    if (trim.edge == SegmentHitZone::trimRight)
        extendInteractionDuration(std::max(m_snapshot.projectDuration, end + 1.5));
    {
        const LayerTransaction transaction;
        hit.segmentLayer->setZPosition(trim.originalZPosition + Layout::draggedSegmentZBoost);
    }
    if (speedMode) {
        // The text is placed before the fade because placing it creates the HUD layer that
        // trimShowHUD dereferences.
        updateSpeedTrimHUD(trim);
        trimShowHUD(m_speedTrimHUDLayer);
    } else {
        // The filmstrip stays frozen for the length of a clip trim; commitSegmentTrim unfreezes
        // it.
        hit.segmentLayer->freezeVideoFilmstrip();
        if (TimelineLaneStyle::isMagneticTimelineReskinEnabled()) {
            updateTrimHUD(trim);
            trimShowHUD(m_speedTrimHUDLayer);
            updateTrimLimitIndicator(trim);
        }
    }
    {
        // The same dimming a dragged clip gets.
        const LayerTransaction transaction;
        if (trim.originalBackgroundColor) {
            const QColor base = trim.originalBackgroundColor->toRgb();
            // Each channel moves 55 percent of the way to 0.45: 1.0 becomes 0.6975 and 0.2 becomes
            // 0.3375. Alpha is kept.
            QColor dimmed = QColor::fromRgbF(base.redF() + (0.45f - base.redF()) * 0.55f,
                                             base.greenF() + (0.45f - base.greenF()) * 0.55f,
                                             base.blueF() + (0.45f - base.blueF()) * 0.55f, base.alphaF());
            hit.segmentLayer->setBackgroundColor(dimmed);
        }
        // Opacity drops by a fifth but not below 0.45: 1 becomes 0.8, and 0.5 becomes 0.45 rather
        // than 0.4.
        hit.segmentLayer->setOpacity(float(std::max(0.45, trim.originalOpacity * 0.8)));
        trim.didApplyAppearance = true;
    }
    // The spine flag fills both places numbered 10, so the two last fields of the line show the
    // same value.
    TimelineHelpers::appendTrimDebugLog([&] {
        const auto number = [](double v) { return QString::number(v, 'g', 17); };
        return QStringLiteral("beginTrim seg=%1 zone=%2 mode=%3 origStart=%4 origDur=%5 srcStart=%6 speed=%7 "
                              "minStart=%8 maxEnd=%9 preserveSpans=%10 rippleActive=%10")
            .arg(segment.id.toString(QUuid::WithoutBraces).toUpper().left(6),
                 trim.edge == SegmentHitZone::trimLeft ? QStringLiteral("trimLeft") : QStringLiteral("trimRight"),
                 speedMode ? QStringLiteral("speed") : QStringLiteral("clip"), number(trim.originalStart),
                 number(trim.originalDuration), number(trim.originalSourceStart), number(speed),
                 number(trim.minStart), number(trim.maxEnd))
            .arg(spine ? QStringLiteral("true") : QStringLiteral("false"));
    });
    m_segmentTrimState = trim;
    publishInteractionState();
    // The plain selection is only the fallback for when the storyline edge could not be selected.
    if (!selectStorylineEdge(segment.id, trim.edge == SegmentHitZone::trimRight) && selectionHandler)
        selectionHandler(segment.id);
    m_currentCursorZone = trim.edge;
    setCursor(Qt::SizeHorCursor);
}

// Works on a copy of the state and stores it back at the end, after the layers have been moved. An
// update without a running trim or without a scale changes nothing.
void LaneContentView::updateTrim(const QPointF &pointer)
{
    if (!m_segmentTrimState)
        return;
    SegmentTrimState trim = *m_segmentTrimState;
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return; // no scale: no time under the pointer
    // Only the right edge scrolls the view. The returned point already includes the scrolled
    // distance, so the edge follows the content that moved under a still pointer.
    const QPointF point = trim.edge == SegmentHitZone::trimRight ? autoscrollIfNeeded(pointer) : pointer;
    const double time = std::max(std::max(point.x() - m_contentInsets.left() - m_snapshot.sidebarWidth, 0.0) / pps, 0.0);
    const double tolerance = trimFrameTolerance(m_snapshot.framesPerSecond);
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    const bool spine = isSpineTrack(trim.trackID);
    std::optional<double> snapped;
    double t = time;
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        // Snapping waits for the pointer to leave the dead zone, the same distance within which
        // applySpeedTrim keeps the original values.
        const bool moved = std::abs(point.x() - trim.initialLocation.x()) > Layout::trimDeadZone;
        if (moved)
            snapped = nearestSnapTime(trim.trackID, t);
        applySpeedTrim(trim, point.x(), snapped.value_or(t));
        if (!left)
            extendInteractionDuration(trim.currentStart + trim.currentDuration + 1.5);
    } else {
        // Clip trims on the spine do not snap; the other tracks take a target from outside their
        // own track.
        if (!spine)
            snapped = nearestSnapTime(trim.trackID, t);
        t = snapped.value_or(t);
        if (!left) {
            // The end is held between the minimum duration and maxEnd. For a clip starting at 4
            // with maxEnd 12, a pointer at 13 gives an end of 12 and a duration of 8, and the edge
            // counts as pinned because it lies 1 s from the pointer.
            const double end = std::min(trim.maxEnd, std::max(t, trim.originalStart + trim.minDuration));
            trim.currentStart = trim.originalStart;
            trim.currentDuration = std::max(trim.minDuration, std::min(trim.maxEnd - trim.originalStart,
                                                                       std::max(trim.minDuration, end - trim.originalStart)));
            trim.isPinnedAtLimit = std::abs(end - t) > tolerance;
            extendInteractionDuration(trim.originalStart + trim.currentDuration + 1.5);
        } else if (spine) {
            const double limit = leftExtensionLimit(trim);
            // The delta is how far the left edge moves. With start 10, duration 5 and a limit of
            // 1, a pointer at 8 gives -1: start 9, duration 6, pinned. A move to the right stops
            // where the minimum duration is left.
            const double delta = std::min(trim.originalDuration - trim.minDuration, std::max(t - trim.originalStart, -limit));
            trim.currentStart = trim.originalStart + delta;
            trim.currentDuration = std::max(trim.minDuration, trim.originalDuration - delta);
            trim.isPinnedAtLimit = std::abs(t - trim.originalStart - delta) > tolerance;
            TimelineHelpers::appendTrimDebugLog([&] {
                return TimelineHelpers::magneticLeftTrimUpdateLine(t, delta, limit, trim.currentStart,
                                                                   trim.currentDuration, trim.isPinnedAtLimit);
            });
        } else {
            // The inner max keeps the upper bound from falling below minStart when the clip is
            // already shorter than the minimum duration.
            const double start = std::min(std::max(t, trim.minStart), std::max(trim.minStart, originalEnd - trim.minDuration));
            trim.currentStart = start;
            // Measured back from the original end, so off the spine the right edge stays put while
            // the left one moves.
            trim.currentDuration = std::max(trim.minDuration, std::min(trim.maxEnd - start,
                                                                       std::max(trim.minDuration, originalEnd - start)));
            trim.isPinnedAtLimit = std::abs(start - t) > tolerance;
            TimelineHelpers::appendTrimDebugLog([&] {
                return TimelineHelpers::legacyLeftTrimUpdateLine(t, trim.currentStart, trim.currentDuration,
                                                                 trim.isPinnedAtLimit);
            });
        }
    }
    applyTrimPreview(trim);
    updateRipplePreview(trim);
    {
        const LayerTransaction transaction;
        updateStoryAnchorLayers();
        updateStoryGapLayers();
        updateSelectedEdgeHighlight();
    }
    const double movedEdge = left ? trim.currentStart
                                  : (trim.interactionMode == SegmentTrimInteractionMode::clip ? trim.originalStart
                                                                                              : trim.currentStart)
                                        + trim.currentDuration;
    // The guide appears only if the edge really landed on the target. A snap to 12.5 that was held
    // back at 12 shows none.
    if (snapped && std::abs(*snapped - movedEdge) <= trimEpsilon)
        showSnapGuide(*snapped);
    else
        clearSnapGuide();
    m_segmentTrimState = trim;
    publishInteractionState();
    m_currentCursorZone = trim.edge;
}

// Changes the speed by fitting the fixed source span into a new length, since speed is clipSpan
// divided by duration. Only the passed state is written; the caller draws and stores it.
void LaneContentView::applySpeedTrim(SegmentTrimState &trim, double pointerX, double time) const
{
    const auto resetToOriginal = [&trim] {
        trim.currentStart = trim.originalStart;
        trim.currentDuration = trim.originalDuration;
        trim.currentSpeed = trim.originalSpeed;
    };
    // A clip with no source span has no speed to derive, and a pointer back inside the dead zone
    // returns the clip to its original length and speed.
    if (trim.clipSpan <= trimEpsilon || std::abs(pointerX - trim.initialLocation.x()) <= Layout::trimDeadZone) {
        resetToOriginal();
        trim.wasClampedByNeighbor = false;
        return;
    }
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    // The edge opposite the dragged one is the anchor: the original end for a left trim, the
    // original start for a right one.
    const double wanted = left ? std::max(originalEnd - time, 0.0) : std::max(time - trim.originalStart, 0.0);
    // On the spine the left edge has no neighbour limit. The right edge needs no such case here,
    // because beginTrim already set its maxEnd to unlimited.
    const double limit = left ? (isSpineTrack(trim.trackID) ? trimUnlimited : std::max(originalEnd - trim.minStart, 0.0))
                              : std::max(trim.maxEnd - trim.originalStart, 0.0);
    // The speed stays within 0.1 … 20.
    const double bounded = std::min(trim.clipSpan / 0.1, std::max(wanted, trim.clipSpan / 20));
    // A span of 6 s allows 0.3 to 60 s. If a neighbour leaves only 4 s and the pointer asks for
    // 10, the duration is 4, the speed 1.5, and the clamp is recorded for the commit.
    const double duration = std::min(limit, bounded);
    trim.wasClampedByNeighbor = limit + trimEpsilon < bounded;
    if (duration > trimEpsilon) {
        trim.currentSpeed = trim.clipSpan / duration;
        trim.currentDuration = duration;
        trim.currentStart = left ? originalEnd - duration : trim.originalStart;
        TimelineHelpers::appendTrimDebugLog([&] {
            return TimelineHelpers::speedTrimUpdateLine(left ? QStringLiteral("trimLeft") : QStringLiteral("trimRight"),
                                                        pointerX, trim.currentStart, trim.currentDuration,
                                                        trim.currentSpeed);
        });
    } else {
        // Reached when a neighbour leaves no room at all; keeping the original values avoids
        // dividing by a zero duration.
        resetToOriginal();
    }
}

// Gives the timeline seconds the left edge may gain on the spine. A segment that is gone from the
// snapshot or has an unknown type gives 0, so its edge can still move inward but not outward.
double LaneContentView::leftExtensionLimit(const SegmentTrimState &trim) const
{
    for (const TimelineTrackSnapshot &track : m_snapshot.tracks) {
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

// Takes down the preview first, then hands the result to the handler. The trim state is reset and
// published before that call, so a handler that calls back into the view finds no trim running.
void LaneContentView::commitSegmentTrim(const QPointF &point)
{
    if (!m_segmentTrimState)
        return;
    const SegmentTrimState trim = *m_segmentTrimState;
    const double pps = m_snapshot.pixelsPerSecond;
    // Speed is compared as well as start and duration, all against the values from beginTrim.
    const bool changed = std::abs(trim.currentStart - trim.originalStart) > trimEpsilon
                         || std::abs(trim.currentDuration - trim.originalDuration) > trimEpsilon
                         || std::abs(trim.currentSpeed - trim.originalSpeed) > trimEpsilon;
    clearSnapGuide();
    {
        const LayerTransaction transaction;
        // A changed trim leaves the layer at its new place until the edit is answered; an
        // unchanged one goes back to its exact original frame.
        if (changed && pps > 0) {
            QRectF frame = trim.segmentLayer->frame();
            frame.moveLeft(trim.currentStart * pps);
            frame.setWidth(std::max(m_snapshot.minSegmentWidth, trim.currentDuration * pps));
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
    hideSpeedTrimHUD();
    if (m_trimLimitIndicatorLayer) {
        m_trimLimitIndicatorLayer->removeFromSuperlayer();
        m_trimLimitIndicatorLayer.reset();
    }
    m_segmentTrimState.reset();
    publishInteractionState();
    m_currentCursorZone = SegmentHitZone::body;

    // A left trim on the spine keeps the old end in place in the preview and shifts what lies
    // before it. The length gained or lost is added up here in pixels for the scroll offset: from
    // 5 to 6 s at 50 pixels per second adds 50.
    const auto compensate = [&](double committedDuration) {
        if (trim.edge == SegmentHitZone::trimLeft && isSpineTrack(trim.trackID))
            m_pendingCommitScrollCompensationPx += (committedDuration - trim.originalDuration) * pps;
    };
    const TimelineTrimEdge edge = trim.edge == SegmentHitZone::trimLeft ? TimelineTrimEdge::left : TimelineTrimEdge::right;
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        TimelineTrimCommitResult result;
        // A stretch blocked by a neighbour is reported even if the values did not change, so the
        // handler still learns of the attempt.
        if ((changed || trim.wasClampedByNeighbor) && segmentSpeedTrimHandler)
            result = segmentSpeedTrimHandler(trim.segmentID, edge, trim.currentStart, trim.currentDuration);
        if (result.didChange) {
            // After an accepted edit the extended duration is not reset at once but flagged for
            // clearing; the other branch resets it directly.
            m_clearInteractionDurationOverrideOnNextSnapshot = true;
            compensate(trim.currentDuration);
        } else {
            resetInteractionDurationOverride();
        }
    } else if (changed && segmentResizeHandler) {
        TimelineHelpers::appendTrimDebugLog([&] {
            return TimelineHelpers::clipTrimCommitLine(edge == TimelineTrimEdge::left ? QStringLiteral("trimLeft")
                                                                                      : QStringLiteral("trimRight"),
                                                       trim.currentStart, trim.currentDuration);
        });
        const bool committed = segmentResizeHandler(trim.segmentID, trim.currentStart, trim.currentDuration);
        TimelineHelpers::appendTrimDebugLog([committed] {
            return QStringLiteral("commit CLIP didCommit=%1\n").arg(committed ? QStringLiteral("true") : QStringLiteral("false"));
        });
        if (committed) {
            m_clearInteractionDurationOverrideOnNextSnapshot = true;
            compensate(trim.currentDuration);
        } else {
            // A refused trim: everything back where the snapshot has it.
            const LayerTransaction transaction;
            trim.segmentLayer->setFrame(trim.originalFrame);
            refreshStoryLayers();
            resetInteractionDurationOverride();
            clearSnapGuide();
        }
    } else {
        resetInteractionDurationOverride();
    }
    // Comes after the state is cleared, so the cursor is chosen for a pointer that is no longer
    // trimming.
    updateCursor(point);
    m_inspectorActivationPolicy.pendingIntent.reset();
}

// ---- Preview -------------------------------------------------------------------------------------

void LaneContentView::applyTrimPreview(const SegmentTrimState &trim)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0) || !trim.segmentLayer)
        return;
    SegmentLayer &layer = *trim.segmentLayer;
    const LayerTransaction transaction;
    const double x = pps * trim.currentStart;
    QRectF frame = layer.frame();
    frame.moveLeft(x);
    // The width does not go below the minimum segment width, so a very short clip is drawn wider
    // than its duration.
    frame.setWidth(std::max(m_snapshot.minSegmentWidth, pps * trim.currentDuration));
    layer.setFrame(frame);
    if (trim.interactionMode == SegmentTrimInteractionMode::speed) {
        layer.layoutFilmstripLayer();
        updateSpeedTrimHUD(trim);
        // Speed trims stop here: the waveform offset, the clip readout and the limit mark belong
        // to clip trims.
        return;
    }
    if (trim.segmentType == QLatin1String("audio") && layer.isAudioWaveform) {
        // The waveform stays put in timeline space while the clip's edge moves over it.
        layer.audioSourceStartOffset = x - trim.originalFrame.left() + trim.originalWaveformOffsetX;
        if (const layers::Layer::Ptr strip = layer.sublayerNamed(QStringLiteral("SegmentFilmstripLayer"))) {
            QRectF stripFrame = strip->frame();
            // The strip moves against the layer. With the clip's left going from 200 to 230 and an
            // offset of 10, the offset becomes 40 and the strip lies at 230 - 40 = 190, the same
            // place as 200 - 10 before.
            strip->setFrame(QRectF(-layer.audioSourceStartOffset, stripFrame.top(), stripFrame.width(), trim.frameHeight));
        }
    } else {
        layer.layoutFilmstripLayer();
    }
    if (TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        updateTrimHUD(trim);
    updateTrimLimitIndicator(trim);
}

// Shifts the other clips' layers while a spine clip is trimmed, without touching the snapshot. It
// covers the segment layers of the other tracks as well as the spine.
void LaneContentView::updateRipplePreview(const SegmentTrimState &trim)
{
    if (!isSpineTrack(trim.trackID))
        return;
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double originalEnd = trim.originalStart + trim.originalDuration;
    const bool left = trim.edge == SegmentHitZone::trimLeft;
    // Right edge: what starts at or after the old end follows it. Left edge: anchored at the old
    // end, everything before it moves with the edge.
    const double delta = left ? trim.originalDuration - trim.currentDuration
                              : trim.currentStart + trim.currentDuration - originalEnd;
    double farthest = trim.currentStart + trim.currentDuration;
    {
        const LayerTransaction transaction;
        forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
            if (segment.id == trim.segmentID)
                return;
            const bool after = originalEnd <= segment.start + trimEpsilon;
            // A right edge 2 s later moves a clip that began at the old end from 5 to 7. A left
            // edge that gains 1 s has a delta of -1, so a clip at 3 before it is drawn at 2.
            const bool moves = std::abs(delta) > trimEpsilon && (left ? !after : after);
            // Positions start from the snapshot each time, and clips that do not move are set as
            // well, so dragging back to the original edge returns the others to their places.
            const double start = segment.start + (moves ? delta : 0);
            QRectF frame = layer.frame();
            frame.moveLeft(pps * start);
            layer.setFrame(frame);
            farthest = std::max(farthest, start + segment.duration);
        });
    }
    // Reserves room for whichever clip now ends last, which may be a shifted one rather than the
    // trimmed one.
    extendInteractionDuration(std::max(m_snapshot.projectDuration, farthest + 1.5));
}

// ---- HUD and limit indicator -------------------------------------------------------------------------

void LaneContentView::makeHUDLayers(layers::Layer::Ptr &layer, std::shared_ptr<layers::TextLayer> &textLayer)
{
    if (layer && textLayer)
        return;
    layer = layers::Layer::make();
    layer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.82f));
    layer->setCornerRadius(Layout::hudCornerRadius);
    layer->setZPosition(Layout::hudZPosition);
    layer->setOpacity(0);
    layer->setHidden(true);
    layer->setGeometryFlipped(true);
    textLayer = layers::TextLayer::make();
    textLayer->setAlignment(layers::TextLayer::Alignment::center);
    textLayer->setWrapped(false);
    textLayer->setTruncation(layers::TextLayer::Truncation::none);
    textLayer->setContentsScale(backingScale());
    layer->addSublayer(textLayer);
    m_layerStack.interactionOverlayLayer->addSublayer(layer);
}

// Creates the HUD on first use, sizes it to the text and sets it above the track. It does not make
// it visible; trimShowHUD does that.
void LaneContentView::placeHUD(const QString &text, const QColor &color, double centre, double trackTop, bool clampRight)
{
    makeHUDLayers(m_speedTrimHUDLayer, m_speedTrimHUDTextLayer);
    const QFont font = trimHUDFont();
    const QFontMetricsF metrics(font);
    const double w = std::ceil(metrics.horizontalAdvance(text) + 2 * Layout::hudHorizontalPadding);
    const double h = std::ceil(metrics.height() + 2 * Layout::hudVerticalPadding);
    const double lower = m_contentInsets.left();
    // The left bound wins over the right: the box is first pushed right to the inset, and the
    // right clamp cannot go below that. A box 80 wide centred at 50 with an inset of 20 starts at
    // 20, not 10.
    double x = std::max(lower, centre - w / 2);
    if (clampRight)
        x = std::min(x, std::max(lower, width() - w - m_contentInsets.right()));
    // Sits above the track by the gap, but not higher than 2 from the top, so for the uppermost
    // row it may overlap the track.
    const double y = std::max(trackTop - h - Layout::hudGap, 2.0);
    const LayerTransaction transaction;
    m_speedTrimHUDTextLayer->setFont(font);
    m_speedTrimHUDTextLayer->setFontSize(Layout::hudFontSize);
    m_speedTrimHUDTextLayer->setForegroundColor(color);
    m_speedTrimHUDTextLayer->setString(text);
    m_speedTrimHUDLayer->setFrame(QRectF(x, y, w, h));
    m_speedTrimHUDTextLayer->setFrame(QRectF(Layout::hudHorizontalPadding, Layout::hudVerticalPadding - 1,
                                             std::max(w - 2 * Layout::hudHorizontalPadding, 0.0),
                                             std::max(h - 2 * Layout::hudVerticalPadding, 0.0)));
}

void LaneContentView::updateTrimHUD(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::clip)
        return;
    double value = 0;
    // On the spine a left trim shows the change in length, so gaining 1 s reads as plus. Elsewhere
    // it shows how far the start moved, and the same gain reads as minus.
    if (trim.edge == SegmentHitZone::trimLeft)
        value = isSpineTrack(trim.trackID) ? trim.currentDuration - trim.originalDuration
                                           : trim.currentStart - trim.originalStart;
    else
        value = (trim.currentStart + trim.currentDuration) - (trim.originalStart + trim.originalDuration);
    // The segment's frame is relative to its lane, so the track's left and the sidebar width are
    // added. Because the centre is read from the layer, the preview frame has to be set first.
    placeHUD(timecodeString(value), trim.isPinnedAtLimit ? QColor(Qt::red) : QColor(Qt::white),
             trim.trackFrame.left() + m_snapshot.sidebarWidth + trim.segmentLayer->frame().center().x(),
             trim.trackFrame.top(), true);
}

void LaneContentView::updateSpeedTrimHUD(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::speed)
        return;
    // Formatted without the locale, like every number the lanes show.
    placeHUD(QString::number(trim.currentSpeed, 'f', 2) + QLatin1Char('x'), Qt::white,
             trim.trackFrame.left() + m_snapshot.sidebarWidth + trim.segmentLayer->frame().center().x(),
             trim.trackFrame.top(), false);
}

// Fades the HUD out and hides it later. The first test avoids a second fade and timer when it is
// already hidden and transparent.
void LaneContentView::hideSpeedTrimHUD()
{
    if (!m_speedTrimHUDLayer || (m_speedTrimHUDLayer->isHidden() && !(m_speedTrimHUDLayer->opacity() > 0)))
        return;
    m_speedTrimHUDLayer->removeAllAnimations();
    {
        const LayerTransaction fade(false, speedTrimHUDFade.count() / 1000.0);
        m_speedTrimHUDLayer->setOpacity(0);
    }
    // Hidden once faded, unless shown again meanwhile.
    QTimer::singleShot(speedTrimHUDFade, this, [this] {
        // Opacity tells whether the HUD was shown again: trimShowHUD sets it to 1, and this then
        // leaves the layer visible.
        if (m_speedTrimHUDLayer && !(m_speedTrimHUDLayer->opacity() > 0))
            m_speedTrimHUDLayer->setHidden(true);
    });
}

// Takes the HUD away at once, with no fade and no timer.
void LaneContentView::dropSpeedTrimHUD()
{
    if (!m_speedTrimHUDLayer)
        return;
    m_speedTrimHUDLayer->removeAllAnimations();
    const LayerTransaction transaction;
    m_speedTrimHUDLayer->setOpacity(0);
    m_speedTrimHUDLayer->setHidden(true);
}

// Writes a signed hours, minutes, seconds and frames value. At 30 frames per second 3.5 s is 105
// frames, which reads +00:00:03:15.
QString LaneContentView::timecodeString(double seconds) const
{
    // The rate is rounded to a whole number, so 29.97 counts as 30. Rates below 2 or not finite
    // count as 1, which keeps the divisions below valid.
    const double fps = std::isfinite(m_snapshot.framesPerSecond) ? std::round(m_snapshot.framesPerSecond) : 0;
    const qint64 rate = fps >= 2 ? qint64(fps) : 1;
    // A value that is no number reads as zero rather than as an undefined conversion.
    const double frames = std::isfinite(seconds) ? std::round(seconds * double(rate)) : 0;
    // The clamp keeps the value within what qint64 can hold. The sign is taken from the rounded
    // count, so a shift too small for one frame reads as plus zero.
    const qint64 n = qint64(std::clamp(frames, -9e15, 9e15));
    const qint64 a = std::abs(n);
    const qint64 s = a / rate;
    return QStringLiteral("%1%2:%3:%4:%5")
        .arg(n >= 0 ? QStringLiteral("+") : QStringLiteral("-"))
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .arg(a % rate, 2, 10, QLatin1Char('0'));
}

// Builds a bracket from an upright bar on the clip's outer side and an arm along the top and
// bottom. With a width of 8 and a bar of 2, the trailing bar starts at 6. An arm takes at most
// half the height.
QPainterPath LaneContentView::trimBracketPath(bool isLeading, double height, double width)
{
    const double bar = Layout::trimIndicatorBarThickness;
    const double arm = std::min(bar, height / 2);
    QPainterPath path;
    path.addRect(QRectF(isLeading ? 0 : std::max(width - bar, 0.0), 0, bar, height));
    path.addRect(QRectF(0, 0, width, arm));
    path.addRect(QRectF(0, std::max(height - arm, 0.0), width, arm));
    return path;
}

void LaneContentView::updateTrimLimitIndicator(const SegmentTrimState &trim)
{
    if (trim.interactionMode != SegmentTrimInteractionMode::clip || !TimelineLaneStyle::isMagneticTimelineReskinEnabled()
        || !trim.segmentLayer) {
        // Outside a clip trim, with the reskin off or without a segment layer, an indicator left
        // from before is removed rather than hidden.
        if (m_trimLimitIndicatorLayer) {
            m_trimLimitIndicatorLayer->removeFromSuperlayer();
            m_trimLimitIndicatorLayer.reset();
        }
        return;
    }
    if (!m_trimLimitIndicatorLayer) {
        m_trimLimitIndicatorLayer = layers::ShapeLayer::make();
        m_trimLimitIndicatorLayer->setName(QStringLiteral("TrimLimitIndicator"));
        m_trimLimitIndicatorLayer->setZPosition(Layout::trimIndicatorZPosition);
        m_trimLimitIndicatorLayer->setContentsScale(backingScale());
    }
    const QRectF bounds = trim.segmentLayer->bounds();
    // Half the clip's width, at least 3, but capped by trimIndicatorWidth, so the bracket shrinks
    // along with a narrow clip.
    const double c = std::min(std::max(3.0, bounds.width() / 2), Layout::trimIndicatorWidth);
    const bool leading = trim.edge == SegmentHitZone::trimLeft;
    const LayerTransaction transaction;
    m_trimLimitIndicatorLayer->setFillColor(trim.isPinnedAtLimit ? QColor(Qt::red) : QColor(Qt::yellow));
    m_trimLimitIndicatorLayer->setFrame(QRectF(leading ? 0 : std::max(bounds.width() - c, 0.0), 0, c, bounds.height()));
    m_trimLimitIndicatorLayer->setPath(trimBracketPath(leading, bounds.height(), c));
    // The indicator is a child of the trimmed layer and so moves with it. It is attached again
    // only if it belongs to another layer.
    if (m_trimLimitIndicatorLayer->superlayer() != trim.segmentLayer.get())
        trim.segmentLayer->addSublayer(m_trimLimitIndicatorLayer);
    m_trimLimitIndicatorLayer->setHidden(false);
}

// ---- Hover highlight and trim scrolling --------------------------------------------------------------

void LaneContentView::updateHoverEdgeHighlight(const QPointF &point)
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return;
    // During a trim or an active drag no hover mark is looked for, and control falls through to
    // hiding the existing one.
    const bool busy = m_segmentTrimState || m_gapTrimState || (m_segmentDragState && m_segmentDragState->isActive);
    if (!busy) {
        // A clip edge is tried before a gap edge, so where both could match the clip wins. The
        // body of a clip leads on to the gap test.
        if (const std::optional<SegmentHit> hit = segmentHit(point); hit && hit->zone != SegmentHitZone::body) {
            const bool leading = hit->zone == SegmentHitZone::trimLeft;
            const QRectF frame = hit->segmentLayer->frame();
            return showHoverEdgeHighlight(leading, hit->trackFrame.left() + m_snapshot.sidebarWidth
                                                        + (leading ? frame.left() : frame.right()),
                                          hit->trackFrame);
        }
        if (const std::optional<StoryGapHit> gap = storyGapHit(point)) {
            const SegmentHitZone zone = edgeZone(gap->rect, gap->localPoint.x());
            const auto row = m_trackFrames.constFind(gap->gap.primaryTrackID);
            // The gap needs a known row to be drawn in. Without one, or in the middle of the gap,
            // the mark is hidden below.
            if (zone != SegmentHitZone::body && row != m_trackFrames.cend()) {
                const bool leading = zone == SegmentHitZone::trimLeft;
                return showHoverEdgeHighlight(leading, row->left() + m_snapshot.sidebarWidth
                                                           + (leading ? gap->rect.left() : gap->rect.right()),
                                              *row);
            }
        }
    }
    if (m_hoverEdgeHighlightLayer) {
        const LayerTransaction transaction;
        m_hoverEdgeHighlightLayer->setHidden(true);
    }
}

void LaneContentView::showHoverEdgeHighlight(bool isLeading, double x, const QRectF &trackFrame)
{
    if (!m_hoverEdgeHighlightLayer) {
        QColor accent = palette().color(QPalette::Highlight);
        accent.setAlphaF(0.55f);
        m_hoverEdgeHighlightLayer = layers::ShapeLayer::make();
        m_hoverEdgeHighlightLayer->setName(QStringLiteral("HoverEdgeHighlight"));
        m_hoverEdgeHighlightLayer->setFillColor(accent);
        m_hoverEdgeHighlightLayer->setZPosition(Layout::hoverEdgeZPosition);
        m_hoverEdgeHighlightLayer->setContentsScale(backingScale());
    }
    const double half = Layout::trimIndicatorBarThickness / 2;
    // Centres the bar on the edge while the arms point inward. For an edge at 100 with a bar of 2
    // and a width of 8, the frame starts at 99 on the leading side and at 93 on the trailing side,
    // and both bars cover 99 to 101.
    const double left = isLeading ? x - half : x + half - Layout::trimIndicatorWidth;
    const LayerTransaction transaction;
    m_hoverEdgeHighlightLayer->setFrame(QRectF(left, trackFrame.top(), Layout::trimIndicatorWidth, trackFrame.height()));
    m_hoverEdgeHighlightLayer->setPath(trimBracketPath(isLeading, trackFrame.height(), Layout::trimIndicatorWidth));
    if (m_hoverEdgeHighlightLayer->superlayer() != m_layerStack.interactionOverlayLayer.get())
        m_layerStack.interactionOverlayLayer->addSublayer(m_hoverEdgeHighlightLayer);
    m_hoverEdgeHighlightLayer->setHidden(false);
}

// Scrolls right by at most one step per call once the pointer enters the zone at the visible right
// edge, and returns the point moved by the same distance. Away from that zone, or without a scroll
// area, the point comes back unchanged.
QPointF LaneContentView::autoscrollIfNeeded(const QPointF &point)
{
    if (!m_scrollArea)
        return point;
    const QRectF visible = visibleRect();
    const double zone = visible.right() - Layout::trimAutoScrollEdge;
    if (point.x() < zone)
        return point;
    // The step grows with the distance into the zone, starting from the base step and capped at
    // the maximum.
    const double step = std::min(std::max((point.x() - zone) * Layout::trimAutoScrollGain + Layout::trimAutoScrollBaseStep, 0.0),
                                 Layout::trimAutoScrollMaxStep);
    if (!(step > 0))
        return point;
    const double pps = m_snapshot.pixelsPerSecond;
    double target = visible.left() + step;
    // The last offset that still has content to show, less half a pixel: 1000 wide with 400
    // visible gives 599.5. Content narrower than the visible area gives -0.5, so it is made to
    // grow.
    const double largest = width() >= visible.width() ? width() - visible.width() - 0.5 : -0.5;
    if (target >= largest) {
        // At the content's end: grow it first so the scroll has somewhere to go.
        const double extra = std::max(step / std::max(pps, 1.0), 1.25);
        // The time the current width already covers. Without it in the base, the extension could
        // ask for less than is already laid out and add no width.
        double spanned = 0;
        if (pps > 0)
            spanned = std::max(width() - m_contentInsets.left() - m_contentInsets.right() - m_snapshot.sidebarWidth
                                   - m_laneTailPadding,
                               0.0)
                      / pps;
        const double base = std::max({m_snapshot.projectDuration, m_interactionDurationOverride, spanned, 0.0});
        extendInteractionDuration(base + extra);
        // The width is read again because the extension may have resized the view, and the target
        // is then held to the new end.
        target = std::min(std::max(double(width()) - visible.width(), 0.0), visible.left() + step);
    }
    if (!(target - visible.left() > 0.0001))
        return point;
    scrollClipTo(target);
    if (scrollOffsetObserver)
        scrollOffsetObserver(target);
    return {point.x() + (target - visible.left()), point.y()};
}

// ---- Storyline gap trims ---------------------------------------------------------------------------

void LaneContentView::beginGapTrim(const TimelineStoryGap &gap, SegmentHitZone zone, const QPointF &point)
{
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled())
        return;
    GapTrimState gapTrim;
    gapTrim.leftSegmentID = gap.leftSegmentID;
    gapTrim.rightSegmentID = gap.rightSegmentID;
    gapTrim.primaryTrackID = gap.primaryTrackID;
    gapTrim.edge = zone;
    gapTrim.originalGapDuration = gap.duration;
    // The right clip's start is the fixed reference for the gap trim: layoutSegmentFrames uses it
    // to divide the clips into those before and those after the gap.
    gapTrim.rightClipStart = gap.startTime + gap.duration;
    gapTrim.initialLocation = point;
    gapTrim.currentDuration = gap.duration;
    m_gapTrimState = gapTrim;
    publishInteractionState();
    m_currentCursorZone = zone;
    setCursor(Qt::SizeHorCursor);
    updateGapTrimHUD(gapTrim);
    // The HUD may not exist yet, since updateGapTrimHUD returns early when the track has no frame
    // or there is no scale.
    if (m_speedTrimHUDLayer)
        trimShowHUD(m_speedTrimHUDLayer);
    updateGapTrimEdgeIndicator(gapTrim);
}

// Writes to the state passed in and updates the layers, without storing or publishing
// m_gapTrimState itself. The delta is the whole distance from the press, so missed moves do no
// harm.
void LaneContentView::updateGapTrim(GapTrimState &gapTrim, double x)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0) || gapTrim.edge == SegmentHitZone::body)
        return;
    const double delta = (x - gapTrim.initialLocation.x()) / pps;
    // The two edges work in opposite directions. With a gap of 2 s, moving right by 50 pixels at
    // 100 per second gives 1.5 s on the left edge and 2.5 s on the right edge.
    const double raw = gapTrim.edge == SegmentHitZone::trimLeft ? gapTrim.originalGapDuration - delta
                                                                : gapTrim.originalGapDuration + delta;
    gapTrim.currentDuration = std::max(raw, 0.0);
    // The gap stops at zero, and the edge turns pinned once the pointer asks for more than a frame
    // beyond that: at 30 frames per second -0.2 s does, -0.02 s does not.
    gapTrim.isPinnedAtLimit = raw < -trimFrameTolerance(m_snapshot.framesPerSecond);
    layoutSegmentFrames(gapTrim, gapTrim.currentDuration - gapTrim.originalGapDuration);
    updateGapTrimHUD(gapTrim);
    updateGapTrimEdgeIndicator(gapTrim);
    m_currentCursorZone = gapTrim.edge;
    setCursor(Qt::SizeHorCursor);
}

void LaneContentView::updateGapTrimHUD(const GapTrimState &gapTrim)
{
    const auto frame = m_trackFrames.constFind(gapTrim.primaryTrackID);
    const double pps = m_snapshot.pixelsPerSecond;
    if (frame == m_trackFrames.cend() || !(pps > 0))
        return;
    // When the left edge moves, the gap still ends at the right clip, so its start follows the
    // current length. When the right edge moves, the start stays where it was.
    const double start = gapTrim.rightClipStart
                         - (gapTrim.edge == SegmentHitZone::trimLeft ? gapTrim.currentDuration : gapTrim.originalGapDuration);
    const double centre = frame->left() + m_snapshot.sidebarWidth + pps * (start + gapTrim.currentDuration / 2);
    placeHUD(QStringLiteral("Gap ") + timecodeString(gapTrim.currentDuration - gapTrim.originalGapDuration), Qt::white,
             centre, frame->top(), true);
}

// Places the clips for a gap changed by delta. A left edge trim moves those before the right clip
// back by delta, a right edge trim moves the others on. A delta of 0 returns them all to the
// snapshot, which is how the commit undoes the preview.
void LaneContentView::layoutSegmentFrames(const GapTrimState &gapTrim, double delta)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return;
    double end = 0;
    {
        const LayerTransaction transaction;
        forEachSegmentLayer([&](const TimelineSegmentSnapshot &segment, SegmentLayer &layer) {
            double start = segment.start;
            // The small tolerance keeps the right clip on the later side if its start differs from
            // the stored sum by rounding. With that clip at 8 and a delta of 0.5, a clip at 3 goes
            // to 2.5.
            if (gapTrim.edge == SegmentHitZone::trimLeft && start + 1e-6 < gapTrim.rightClipStart)
                start -= delta;
            else if (gapTrim.edge == SegmentHitZone::trimRight && start + 1e-6 >= gapTrim.rightClipStart)
                start += delta;
            QRectF frame = layer.frame();
            frame.moveLeft(start * pps);
            layer.setFrame(frame);
            end = std::max(end, start + segment.duration);
        });
    }
    // Extra room is needed only when the gap grows; shrinking it does not take back room already
    // given.
    if (delta > 0 && end > 0 && std::isfinite(end + 1.5))
        extendInteractionDuration(end + 1.5);
    const LayerTransaction transaction;
    updateStoryAnchorLayers();
    updateStoryGapLayers();
    updateSelectedEdgeHighlight();
}

void LaneContentView::updateGapTrimEdgeIndicator(const GapTrimState &gapTrim)
{
    const auto frame = m_trackFrames.constFind(gapTrim.primaryTrackID);
    if (!TimelineLaneStyle::isMagneticTimelineReskinEnabled() || frame == m_trackFrames.cend()) {
        if (m_gapTrimEdgeIndicatorLayer) {
            m_gapTrimEdgeIndicatorLayer->removeFromSuperlayer();
            m_gapTrimEdgeIndicatorLayer.reset();
        }
        return;
    }
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0) || gapTrim.edge == SegmentHitZone::body)
        return;
    const bool leading = gapTrim.edge == SegmentHitZone::trimLeft;
    // The time of the moving edge. For a right clip at 8 and a gap going from 2 to 1.5 s, the left
    // edge is drawn at 6.5 and the right edge at 7.5.
    const double time = leading ? gapTrim.rightClipStart - gapTrim.currentDuration
                                : gapTrim.rightClipStart - gapTrim.originalGapDuration + gapTrim.currentDuration;
    if (!m_gapTrimEdgeIndicatorLayer) {
        m_gapTrimEdgeIndicatorLayer = layers::ShapeLayer::make();
        m_gapTrimEdgeIndicatorLayer->setName(QStringLiteral("GapTrimEdgeIndicator"));
        m_gapTrimEdgeIndicatorLayer->setZPosition(Layout::trimIndicatorZPosition);
        m_gapTrimEdgeIndicatorLayer->setContentsScale(backingScale());
    }
    m_gapTrimEdgeIndicatorLayer->setFillColor(gapTrim.isPinnedAtLimit ? QColor(Qt::red) : QColor(Qt::yellow));
    const double x = frame->left() + m_snapshot.sidebarWidth + pps * time;
    const double half = Layout::trimIndicatorBarThickness / 2;
    const double left = leading ? x - half : x + half - Layout::trimIndicatorWidth;
    const LayerTransaction transaction;
    m_gapTrimEdgeIndicatorLayer->setFrame(QRectF(left, frame->top(), Layout::trimIndicatorWidth, frame->height()));
    m_gapTrimEdgeIndicatorLayer->setPath(trimBracketPath(leading, frame->height(), Layout::trimIndicatorWidth));
    if (m_gapTrimEdgeIndicatorLayer->superlayer() != m_layerStack.interactionOverlayLayer.get())
        m_layerStack.interactionOverlayLayer->addSublayer(m_gapTrimEdgeIndicatorLayer);
    m_gapTrimEdgeIndicatorLayer->setHidden(false);
}

// Ends the gap trim and sends the new length to the store. The state is cleared and published
// first, because refreshing the snapshot can reach this view while the commit is still running.
void LaneContentView::commitGapTrim(const QPointF &point)
{
    if (!m_gapTrimState)
        return;
    const GapTrimState gapTrim = *m_gapTrimState;
    m_gapTrimState.reset();
    publishInteractionState();
    m_currentCursorZone = SegmentHitZone::body;
    hideSpeedTrimHUD();
    if (m_gapTrimEdgeIndicatorLayer) {
        m_gapTrimEdgeIndicatorLayer->removeFromSuperlayer();
        m_gapTrimEdgeIndicatorLayer.reset();
    }
    TimelineHost *coordinator = m_boundCoordinatorForBlocking.data();
    if (std::abs(gapTrim.currentDuration - gapTrim.originalGapDuration) > 0.0001 && coordinator) {
        EditorStore &store = coordinator->store();
        bool applied = false;
        // While the store is applying YAML the gap is not resolved, so the edit counts as not
        // applied and the preview is undone.
        if (!store.isApplyingYAML()) {
            applied = store.resolveStoryGap(gapTrim.leftSegmentID, gapTrim.rightSegmentID, gapTrim.currentDuration,
                                            QStringLiteral("Resize Gap"));
            // Runs whether or not the store accepted the new length.
            coordinator->refreshSnapshot();
        }
        if (applied) {
            m_clearInteractionDurationOverrideOnNextSnapshot = true;
            // A left edge trim was drawn by moving the earlier clips, so the change in length is
            // added to the pending scroll offset: 0.5 s more at 100 pixels per second adds 50.
            if (gapTrim.edge == SegmentHitZone::trimLeft)
                m_pendingCommitScrollCompensationPx +=
                    (gapTrim.currentDuration - gapTrim.originalGapDuration) * m_snapshot.pixelsPerSecond;
        } else {
            layoutSegmentFrames(gapTrim, 0);
            resetInteractionDurationOverride();
        }
    } else {
        // A change of 0.0001 s or less, or a missing coordinator, is treated as no edit and the
        // clips go back.
        layoutSegmentFrames(gapTrim, 0);
        resetInteractionDurationOverride();
    }
    updateCursor(point);
    m_inspectorActivationPolicy.pendingIntent.reset();
}

} // namespace quorvel
