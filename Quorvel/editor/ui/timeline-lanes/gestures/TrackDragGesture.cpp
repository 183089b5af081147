/*
 * Lets the user reorder track rows by dragging one up or down. Beginning a drag records the order,
 * frames and layer values of the rows; moves shift the lifted row, work out its slot from the row
 * centres, limit that slot to the track's band and slide the other rows; the release either
 * selects the track or also asks the lane editor to reorder it. Slots throughout are positions in
 * the order without the dragged row. The snapshot is not changed here, so abort and the no-change
 * release need only put the recorded layer values back.
 */
#include "Quorvel/editor/ui/timeline-lanes/gestures/TrackDragGesture.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/layers/LayerTransaction.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

QString trackDragIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One "[Timeline][drop-debug]" line: the reorder's geometry, step by step.
void logDropDebug(const QString &text)
{
    logTimelineUI({QStringLiteral("[Timeline][drop-debug] ") + text});
}

// The largest index a row can take: the row count minus one, 0 with fewer than two rows.
int trackDragMaxIndex(const TimelineSnapshot &snapshot)
{
    return snapshot.tracks.size() < 2 ? 0 : int(snapshot.tracks.size()) - 1;
}

// The order with the dragged row taken out and put back at `index`.
QList<QUuid> trackDragOrder(const TrackDragState &state, int index)
{
    // The index counts places after removal: in A B C D, moving A to index 2 leaves B C D and
    // yields B C A D. Removing and inserting at the same index gives the original order back,
    // which is what lets a target equal to the original index mean no change.
    QList<QUuid> order = state.originalTrackOrder;
    if (state.originalIndex >= 0 && state.originalIndex < order.size())
        order.removeAt(state.originalIndex);
    order.insert(std::clamp(index, 0, int(order.size())), state.trackID);
    return order;
}

// Rows stacked from `top` in `order`, each at its original height; rows without a frame take no room.
QHash<QUuid, QRectF> trackDragStackedFrames(const TrackDragState &state, const QList<QUuid> &order, double top)
{
    QHash<QUuid, QRectF> frames;
    double y = top;
    // The gap follows each placed row: from top 10 with a gap of 4, rows of height 40 and 60 start
    // at 10 and 54.
    const double gap = TimelineLaneStyle::trackRowSpacing();
    for (const QUuid &id : order) {
        const auto original = state.allOriginalFrames.constFind(id);
        if (original == state.allOriginalFrames.cend())
            continue;
        frames.insert(id, QRectF(original->left(), y, original->width(), original->height()));
        y += original->height() + gap;
    }
    return frames;
}

} // namespace

void TrackDragGesture::move(const QPointF &point)
{
    if (!m_state)
        return;
    // The update works on a copy that is stored back before publishing, so whoever reads the
    // interaction state sees the finished step.
    TrackDragState state = *m_state;
    updateTrackDrag(state, point);
    m_state = state;
    view().gestures().publishInteractionState();
}

void TrackDragGesture::release(const QPointF &point)
{
    if (!m_state)
        return;
    const TrackDragState state = *m_state;
    // The sidebar hit is taken before finalizing, which may move rows and call the editor, so it
    // reflects the layout the user released on.
    std::optional<TimelineInspectorActivationTarget> releaseTarget;
    if (const std::optional<QUuid> sidebar = view().trackSidebar().trackSidebarHit(point))
        releaseTarget = TimelineInspectorActivationTarget::trackSidebar(*sidebar);
    finalizeTrackDrag(state, point);
    m_state.reset();
    view().gestures().publishInteractionState();
    // Comes last, with the activity flag telling the inspector intent whether this was a drag or a
    // click.
    m_inspectorIntent.resolve(releaseTarget, state.isActive);
}

void TrackDragGesture::abort()
{
    if (!m_state)
        return;
    const TrackDragState drag = *m_state;
    // The preview layer is optional; when there is one, it is hidden and its path emptied, so no
    // old shape remains for a later showing.
    if (m_dropPreviewLayer) {
        const LayerTransaction transaction;
        m_dropPreviewLayer->setHidden(true);
        m_dropPreviewLayer->setPath({});
    }
    // Uses the recorded frames and makes no editor call, so an aborted drag neither selects nor
    // reorders.
    restoreTrackDragLayers(drag);
    m_state.reset();
    view().gestures().publishInteractionState();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][track-drag-abort] seq"), QString::number(drag.sequenceID),
                       QStringLiteral("track"), drag.trackID.toString(QUuid::WithoutBraces).toUpper(),
                       QStringLiteral("aborted during YAML sync")});
}

// Drops the drag without touching layers or publishing, unlike abort: a lifted row keeps its
// offset, z position and opacity until something else sets them.
void TrackDragGesture::forget()
{
    m_state.reset();
}

// The overlay list is asked first, then the exact text "audio"; every other type, an unknown one
// included, counts as video.
TrackDragGesture::TrackOrderBand TrackDragGesture::trackOrderBand(const QString &type)
{
    if (Layout::overlayTrackTypes.contains(type))
        return TrackOrderBand::overlay;
    if (type == QLatin1String("audio"))
        return TrackOrderBand::audio;
    return TrackOrderBand::video;
}

void TrackDragGesture::beginTrackDrag(const QUuid &trackID, const QPointF &point)
{
    // Done before the checks below, so a segment drag or trim ends even when the row turns out not
    // to be draggable.
    view().gestures().dropSegmentDrag();
    view().gestures().endSegmentTrim();

    int index = -1;
    for (qsizetype i = 0; i < snapshot().tracks.size(); ++i)
        if (snapshot().tracks[i].id == trackID) {
            index = int(i);
            break;
        }
    const auto context = view().layers().trackContexts().constFind(trackID);
    const auto frame = trackFrames().constFind(trackID);
    // A drag needs the row in the snapshot, a laid-out frame and a container layer. If one is
    // missing no state is stored, and later moves and the release do nothing.
    if (index < 0 || context == view().layers().trackContexts().cend() || frame == trackFrames().cend() || !context->container)
        return;

    TrackDragState state;
    state.trackID = trackID;
    state.originalIndex = index;
    state.currentTimelineIndex = index;
    state.trackContainer = context->container;
    // Later positions are computed from this frame plus the total travel rather than step by step,
    // so no error builds up over many moves.
    state.originalFrame = *frame;
    state.originalZPosition = context->container->zPosition();
    state.initialLocation = point;
    for (const TimelineTrackSnapshot &track : snapshot().tracks)
        state.originalTrackOrder.append(track.id);
    // Holds the frames of all rows, not just the dragged one, because the preview slides the
    // others and a restore has to bring them back.
    state.allOriginalFrames = trackFrames();
    // Ties the log lines of one drag together.
    state.sequenceID = view().nextDragSequenceID();
    if (timelineUIDebugEnabled()) {
        logDropDebug(QStringLiteral("beginTrackDrag seq %1 track %2 initialIndex %3 pointer=%4 trackFrame=%5 containerFrame=%6")
                         .arg(QString::number(state.sequenceID), trackDragIDText(trackID), QString::number(index),
                              timelineDebugPointText(point), timelineDebugRectText(state.originalFrame),
                              timelineDebugRectText(state.trackContainer->frame())));
        logTimelineUI({QStringLiteral("[Timeline][track-drag-begin] seq"), QString::number(state.sequenceID),
                       QStringLiteral("track"), trackDragIDText(trackID), QStringLiteral("originalIndex"),
                       QString::number(index)});
    }
    m_state = state;
    view().gestures().publishInteractionState();
}

void TrackDragGesture::updateTrackDrag(TrackDragState &state, const QPointF &point)
{
    // Only vertical travel counts; moving sideways neither activates the drag nor shifts the row.
    const double deltaY = point.y() - state.initialLocation.y();
    const bool logs = timelineUIDebugEnabled();
    const QString seq = QString::number(state.sequenceID);
    if (logs) {
        const QString container = state.trackContainer ? timelineDebugRectText(state.trackContainer->frame()) : QString();
        logDropDebug(QStringLiteral("updateTrackDrag seq %1 deltaY=%2 verticalTranslation=%3 location=%4 isActive=%5 "
                                    "currentIndex=%6 containerFrame=%7 dragTop=%8 dragCenter=%9")
                         .arg(seq, formatFixed(deltaY, 3), formatFixed(std::abs(deltaY), 3), timelineDebugPointText(point),
                              boolText(state.isActive), QString::number(state.currentTimelineIndex), container,
                              formatFixed(state.originalFrame.top() + deltaY, 3),
                              formatFixed(state.originalFrame.center().y() + deltaY, 3)));
    }
    if (!state.isActive) {
        // Below the threshold nothing has changed yet, so a release here is handled as a click.
        // Once active, the drag stays active even if the pointer returns to its start.
        if (std::abs(deltaY) < Layout::trackDragActivationThreshold)
            return;
        state.isActive = true;
        if (!state.didApplyDraggingAppearance && state.trackContainer) {
            const LayerTransaction transaction;
            state.trackContainer->setZPosition(Layout::draggedTrackZPosition);
            state.trackContainer->setOpacity(Layout::draggedTrackOpacity);
            state.didApplyDraggingAppearance = true;
        }
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][track-drag-activate] seq"), QString::number(state.sequenceID),
                           QStringLiteral("track"), trackDragIDText(state.trackID)});
    }
    // Must be set before the slot is computed, since proposedTrackInsertionIndex derives the
    // dragged row's centre from it.
    state.visualOffsetY = deltaY;
    if (state.trackContainer) {
        const LayerTransaction transaction;
        state.trackContainer->setFrame(state.originalFrame.translated(0, deltaY));
    }
    // The geometric slot is found first and then limited to the track's band, so a row dragged
    // beyond its band rests at the nearest slot allowed.
    const int raw = proposedTrackInsertionIndex(state, state.currentTimelineIndex, point);
    const int proposed = constrainedTrackInsertionIndex(raw, state.trackID);
    if (logs)
        logDropDebug(QStringLiteral("updateTrackDrag seq %1 proposedIndex=%2 rawProposedIndex=%3")
                         .arg(seq, QString::number(proposed), QString::number(raw)));
    // While the slot stays the same, only the lifted row moves; the other rows are laid out again
    // just when it changes.
    if (proposed == state.currentTimelineIndex)
        return;
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][track-drag-update] seq"), QString::number(state.sequenceID),
                       QStringLiteral("track"), trackDragIDText(state.trackID), QStringLiteral("targetIndex"),
                       QString::number(proposed)});
    state.currentTimelineIndex = proposed;
    applyTrackDragPreviewLayout(state);
}

int TrackDragGesture::proposedTrackInsertionIndex(const TrackDragState &state, int fallback, const QPointF &point) const
{
    const bool logs = timelineUIDebugEnabled();
    if (logs)
        logDropDebug(QStringLiteral("proposedTrackInsertionIndex start location=%1 fallback=%2 trackCount=%3 "
                                    "draggedTrackID=%4 visualOffset=%5")
                         .arg(timelineDebugPointText(point), QString::number(fallback),
                              QString::number(snapshot().tracks.size()), trackDragIDText(state.trackID),
                              formatFixed(state.visualOffsetY, 3)));
    // The laid-out frames of the other rows, with their places in the snapshot: the preview slide
    // does not change them.
    struct Row {
        int originalIndex;
        QRectF frame;
    };
    QList<Row> rows;
    for (qsizetype i = 0; i < snapshot().tracks.size(); ++i) {
        const QUuid &id = snapshot().tracks[i].id;
        // The dragged row is left out, which makes the result a position among the remaining rows,
        // as trackDragOrder expects.
        if (id == state.trackID)
            continue;
        const auto frame = trackFrames().constFind(id);
        if (frame != trackFrames().cend())
            rows.append({int(i), *frame});
    }
    if (rows.isEmpty()) {
        if (logs)
            logDropDebug(QStringLiteral("proposedTrackInsertionIndex fallback because no other frames were available"));
        // With no other row to compare against, the slot stays where it was.
        return fallback;
    }
    // Slots follow the vertical position on screen; the stable sort keeps snapshot order for rows
    // with equal centres.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.frame.center().y() < b.frame.center().y(); });
    if (logs) {
        QStringList pairs;
        for (qsizetype slot = 0; slot < rows.size(); ++slot)
            pairs.append(QStringLiteral("slot=%1 originalIndex=%2 midY=%3 frame=%4")
                             .arg(QString::number(slot), QString::number(rows[slot].originalIndex),
                                  formatFixed(rows[slot].frame.center().y(), 3), timelineDebugRectText(rows[slot].frame)));
        logDropDebug(QStringLiteral("proposedTrackInsertionIndex orderedFrames ") + pairs.join(QStringLiteral(" | ")));
    }
    // The row's own centre decides, not the pointer, so it makes no difference where on the row it
    // was grabbed.
    const double dragCentre = state.originalFrame.center().y() + state.visualOffsetY;
    int insertion = 0;
    // The slot equals the number of rows whose centre lies above the dragged centre. With centres
    // 20, 110 and 160, a dragged centre of 120 gives 2, one of 15 gives 0 and one of 200 gives 3;
    // an exact tie goes before the row it meets.
    if (dragCentre > rows.first().frame.center().y()) {
        insertion = int(rows.size());
        for (qsizetype k = 1; k < rows.size(); ++k)
            if (rows[k].frame.center().y() >= dragCentre) {
                insertion = int(k);
                break;
            }
    }
    const int maxIndex = trackDragMaxIndex(snapshot());
    // The limit takes effect when the dragged track has left the snapshot: then each remaining row
    // may be counted, one more than the largest index.
    const int result = std::min(insertion, maxIndex);
    if (logs)
        logDropDebug(QStringLiteral("proposedTrackInsertionIndex computed insertionIndex=%1 clamped=%2 maxIndex=%3 dragCenter=%4")
                         .arg(QString::number(insertion), QString::number(result), QString::number(maxIndex),
                              formatFixed(dragCentre, 3)));
    return result;
}

// Keeps overlay tracks first, audio tracks last and video between them. The bounds come from the
// other tracks in snapshot order, so they are in the same numbering as the proposed slot.
int TrackDragGesture::constrainedTrackInsertionIndex(int proposed, const QUuid &trackID) const
{
    const auto found = std::find_if(snapshot().tracks.cbegin(), snapshot().tracks.cend(),
                                    [&](const TimelineTrackSnapshot &track) { return track.id == trackID; });
    // Without the track its band is unknown, so the proposal passes through unlimited.
    if (found == snapshot().tracks.cend())
        return proposed;
    QList<QString> others;
    for (const TimelineTrackSnapshot &track : snapshot().tracks)
        if (track.id != trackID)
            others.append(track.type);
    const int count = int(others.size());
    // The count stands for "none found", which makes the bound the end of the list.
    int firstNonOverlay = count, firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (firstNonOverlay == count && !Layout::overlayTrackTypes.contains(others[i]))
            firstNonOverlay = i;
        if (firstAudio == count && others[i] == QLatin1String("audio"))
            firstAudio = i;
    }
    const int v = std::clamp(proposed, 0, count);
    // With overlay, video and audio as the other tracks, the first non-overlay is 1 and the first
    // audio is 2: an overlay may take 0 to 1, a video 1 to 2 and an audio track 2 to 3.
    switch (trackOrderBand(found->type)) {
    case TrackOrderBand::overlay:
        return std::min(firstNonOverlay, v);
    case TrackOrderBand::audio:
        return std::max(firstAudio, v);
    case TrackOrderBand::video:
        break;
    }
    return std::min(std::max(v, firstNonOverlay), firstAudio);
}

void TrackDragGesture::applyTrackDragPreviewLayout(const TrackDragState &state)
{
    // The dragged row is part of the stacked order, so its slot stays open as a gap in the preview
    // although its own layer is not placed there.
    const QHash<QUuid, QRectF> frames =
        trackDragStackedFrames(state, trackDragOrder(state, state.currentTimelineIndex), view().contentInsets().top());
    // Unlike the plain transactions used for the lifted row, this one is given a duration and an
    // ease-out curve, so the other rows slide to their places.
    const LayerTransaction transaction(false, Layout::trackRowPreviewSlideDuration, layers::TimingFunction::easeOut);
    for (const QUuid &id : state.originalTrackOrder) {
        if (id == state.trackID)
            continue; // the lifted row stays under the pointer
        const auto context = view().layers().trackContexts().constFind(id);
        const auto frame = frames.constFind(id);
        if (context != view().layers().trackContexts().cend() && frame != frames.cend() && context->container)
            context->container->setFrame(*frame);
    }
}

// Ends the drag in one of three ways: a click, a return to the original slot, or a real move. Each
// of them selects the track. The release point is only logged; the target comes from the slot of
// the last move.
void TrackDragGesture::finalizeTrackDrag(const TrackDragState &state, const QPointF &point)
{
    const bool logs = timelineUIDebugEnabled();
    const QString seq = QString::number(state.sequenceID);
    if (logs)
        logDropDebug(QStringLiteral("finalizeTrackDrag seq %1 releasedAt=%2 wasActive=%3 originalIndex=%4 currentIndex=%5")
                         .arg(seq, timelineDebugPointText(point), boolText(state.isActive),
                              QString::number(state.originalIndex), QString::number(state.currentTimelineIndex)));
    const auto select = [&] {
        if (view().laneEditor())
            view().laneEditor()->selectTrack(state.trackID);
    };
    if (!state.isActive) {
        // An inactive drag has moved nothing, so this simply sets the recorded values again.
        restoreTrackDragLayers(state);
        if (logs) {
            logDropDebug(QStringLiteral("finalizeTrackDrag seq %1 treated as click because drag never activated").arg(seq));
            logTimelineUI({QStringLiteral("[Timeline][track-drag-cancel] seq"), seq, QStringLiteral("track"),
                           trackDragIDText(state.trackID), QStringLiteral("inactive (treated as click)")});
        }
        return select();
    }
    // Limited again against the current snapshot, because its tracks may have changed since the
    // last move.
    const int clamped = std::clamp(state.currentTimelineIndex, 0, trackDragMaxIndex(snapshot()));
    const int target = constrainedTrackInsertionIndex(clamped, state.trackID);
    if (logs)
        logDropDebug(QStringLiteral("finalizeTrackDrag seq %1 currentTimelineIndex=%2 clampedIndex=%3 snapshotCount=%4")
                         .arg(seq, QString::number(state.currentTimelineIndex), QString::number(target),
                              QString::number(snapshot().tracks.size())));
    if (target == state.originalIndex) {
        // Coming back to the original slot still leaves the lifted row offset, raised and at the
        // drag opacity, so the layers need restoring though the order is unchanged.
        restoreTrackDragLayers(state);
        if (logs) {
            logDropDebug(QStringLiteral("finalizeTrackDrag seq %1 no-op because clampedIndex == originalIndex").arg(seq));
            logTimelineUI({QStringLiteral("[Timeline][track-drag-noop] seq"), seq, QStringLiteral("track"),
                           trackDragIDText(state.trackID)});
        }
        return select();
    }
    {
        const LayerTransaction transaction;
        // Drops the lifted row into its slot at once, before the editor is told. The other rows
        // were already placed by the preview.
        const QHash<QUuid, QRectF> frames = trackDragStackedFrames(state, trackDragOrder(state, target), view().contentInsets().top());
        const auto context = view().layers().trackContexts().constFind(state.trackID);
        const auto slot = frames.constFind(state.trackID);
        if (context != view().layers().trackContexts().cend() && slot != frames.cend() && context->container) {
            context->container->setFrame(*slot);
            context->container->setZPosition(state.originalZPosition);
            context->container->setOpacity(1);
        }
    }
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][track-drag-finalize] seq"), seq, QStringLiteral("track"),
                       trackDragIDText(state.trackID), QStringLiteral("from"), QString::number(state.originalIndex),
                       QStringLiteral("to"), QString::number(target)});
    if (logs)
        logDropDebug(QStringLiteral("finalizeTrackDrag seq %1 issuing reorder from %2 to %3")
                         .arg(seq, QString::number(state.originalIndex), QString::number(target)));
    // The reorder goes out before the selection, so the editor receives the selection with the new
    // order already requested.
    if (view().laneEditor())
        view().laneEditor()->reorderTrack(state.trackID, target);
    select();
}

void TrackDragGesture::restoreTrackDragLayers(const TrackDragState &state)
{
    // All rows return in one transaction. Rows without a layer context or a recorded frame are
    // skipped.
    const LayerTransaction transaction;
    for (const QUuid &id : state.originalTrackOrder) {
        const auto context = view().layers().trackContexts().constFind(id);
        const auto frame = state.allOriginalFrames.constFind(id);
        if (context == view().layers().trackContexts().constEnd() || frame == state.allOriginalFrames.constEnd())
            continue;
        context->container->setFrame(*frame);
        // Only the dragged row had its z position and opacity changed; for the others the frame is
        // enough.
        if (id == state.trackID) {
            context->container->setZPosition(state.originalZPosition);
            context->container->setOpacity(1);
        }
    }
}

} // namespace quorvel
