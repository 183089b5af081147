#include "Quorvel/editor/ui/timeline-lanes/gestures/TrackDragGesture.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLogging.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <algorithm>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

namespace {

QString trackDragIDText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The largest index a row can take: the row count minus one, 0 with fewer than two rows.
int trackDragMaxIndex(const TimelineSnapshot &snapshot)
{
    return snapshot.tracks.size() < 2 ? 0 : int(snapshot.tracks.size()) - 1;
}

// The order with the dragged row taken out and put back at `index`.
QList<QUuid> trackDragOrder(const TrackDragState &state, int index)
{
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
    TrackDragState state = *m_state;
    updateTrackDrag(state, point);
    m_state = state;
    view().publishInteractionState();
}

void TrackDragGesture::release(const QPointF &point)
{
    if (!m_state)
        return;
    const TrackDragState state = *m_state;
    std::optional<TimelineInspectorActivationTarget> releaseTarget;
    if (const std::optional<QUuid> sidebar = view().trackSidebar().trackSidebarHit(point))
        releaseTarget = TimelineInspectorActivationTarget::trackSidebar(*sidebar);
    finalizeTrackDrag(state, point);
    m_state.reset();
    view().publishInteractionState();
    m_inspectorIntent.resolve(releaseTarget, state.isActive);
}

void TrackDragGesture::abort()
{
    if (!m_state)
        return;
    const TrackDragState drag = *m_state;
    if (m_dropPreviewLayer) {
        const LayerTransaction transaction;
        m_dropPreviewLayer->setHidden(true);
        m_dropPreviewLayer->setPath({});
    }
    restoreTrackDragLayers(drag);
    m_state.reset();
    view().publishInteractionState();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][track-drag-abort] seq"), QString::number(drag.sequenceID),
                       QStringLiteral("track"), drag.trackID.toString(QUuid::WithoutBraces).toUpper(),
                       QStringLiteral("aborted during YAML sync")});
}

void TrackDragGesture::forget()
{
    m_state.reset();
}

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
    view().dropSegmentDrag();
    view().endSegmentTrim();

    int index = -1;
    for (qsizetype i = 0; i < snapshot().tracks.size(); ++i)
        if (snapshot().tracks[i].id == trackID) {
            index = int(i);
            break;
        }
    const auto context = view().trackContexts().constFind(trackID);
    const auto frame = trackFrames().constFind(trackID);
    if (index < 0 || context == view().trackContexts().cend() || frame == trackFrames().cend() || !context->container)
        return;

    TrackDragState state;
    state.trackID = trackID;
    state.originalIndex = index;
    state.currentTimelineIndex = index;
    state.trackContainer = context->container;
    state.originalFrame = *frame;
    state.originalZPosition = context->container->zPosition();
    state.initialLocation = point;
    for (const TimelineTrackSnapshot &track : snapshot().tracks)
        state.originalTrackOrder.append(track.id);
    state.allOriginalFrames = trackFrames();
    state.sequenceID = view().nextDragSequenceID();
    if (timelineUIDebugEnabled())
        logTimelineUI({QStringLiteral("[Timeline][track-drag-begin] seq"), QString::number(state.sequenceID),
                       QStringLiteral("track"), trackDragIDText(trackID), QStringLiteral("originalIndex"),
                       QString::number(index)});
    m_state = state;
    view().publishInteractionState();
}

void TrackDragGesture::updateTrackDrag(TrackDragState &state, const QPointF &point)
{
    const double deltaY = point.y() - state.initialLocation.y();
    const bool logs = timelineUIDebugEnabled();
    if (!state.isActive) {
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
    state.visualOffsetY = deltaY;
    if (state.trackContainer) {
        const LayerTransaction transaction;
        state.trackContainer->setFrame(state.originalFrame.translated(0, deltaY));
    }
    const int raw = proposedTrackInsertionIndex(state, state.currentTimelineIndex, point);
    const int proposed = constrainedTrackInsertionIndex(raw, state.trackID);
    if (proposed == state.currentTimelineIndex)
        return;
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][track-drag-update] seq"), QString::number(state.sequenceID),
                       QStringLiteral("track"), trackDragIDText(state.trackID), QStringLiteral("targetIndex"),
                       QString::number(proposed)});
    state.currentTimelineIndex = proposed;
    applyTrackDragPreviewLayout(state);
}

int TrackDragGesture::proposedTrackInsertionIndex(const TrackDragState &state, int fallback, const QPointF &) const
{
    // The laid-out frames: the preview slide does not change them.
    QList<double> centres;
    for (const TimelineTrackSnapshot &track : snapshot().tracks) {
        if (track.id == state.trackID)
            continue;
        const auto frame = trackFrames().constFind(track.id);
        if (frame != trackFrames().cend())
            centres.append(frame->center().y());
    }
    if (centres.isEmpty())
        return fallback;
    std::stable_sort(centres.begin(), centres.end());
    const double dragCentre = state.originalFrame.center().y() + state.visualOffsetY;
    int insertion = 0;
    if (dragCentre > centres.first()) {
        insertion = int(centres.size());
        for (qsizetype k = 1; k < centres.size(); ++k)
            if (centres[k] >= dragCentre) {
                insertion = int(k);
                break;
            }
    }
    return std::min(insertion, trackDragMaxIndex(snapshot()));
}

int TrackDragGesture::constrainedTrackInsertionIndex(int proposed, const QUuid &trackID) const
{
    const auto found = std::find_if(snapshot().tracks.cbegin(), snapshot().tracks.cend(),
                                    [&](const TimelineTrackSnapshot &track) { return track.id == trackID; });
    if (found == snapshot().tracks.cend())
        return proposed;
    QList<QString> others;
    for (const TimelineTrackSnapshot &track : snapshot().tracks)
        if (track.id != trackID)
            others.append(track.type);
    const int count = int(others.size());
    int firstNonOverlay = count, firstAudio = count;
    for (int i = 0; i < count; ++i) {
        if (firstNonOverlay == count && !Layout::overlayTrackTypes.contains(others[i]))
            firstNonOverlay = i;
        if (firstAudio == count && others[i] == QLatin1String("audio"))
            firstAudio = i;
    }
    const int v = std::clamp(proposed, 0, count);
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
    const QHash<QUuid, QRectF> frames =
        trackDragStackedFrames(state, trackDragOrder(state, state.currentTimelineIndex), view().contentInsets().top());
    const LayerTransaction transaction(false, Layout::trackRowPreviewSlideDuration, layers::TimingFunction::easeOut);
    for (const QUuid &id : state.originalTrackOrder) {
        if (id == state.trackID)
            continue; // the lifted row stays under the pointer
        const auto context = view().trackContexts().constFind(id);
        const auto frame = frames.constFind(id);
        if (context != view().trackContexts().cend() && frame != frames.cend() && context->container)
            context->container->setFrame(*frame);
    }
}

void TrackDragGesture::finalizeTrackDrag(const TrackDragState &state, const QPointF &)
{
    const bool logs = timelineUIDebugEnabled();
    const QString seq = QString::number(state.sequenceID);
    const auto select = [&] {
        if (view().laneEditor())
            view().laneEditor()->selectTrack(state.trackID);
    };
    if (!state.isActive) {
        restoreTrackDragLayers(state);
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][track-drag-cancel] seq"), seq, QStringLiteral("track"),
                           trackDragIDText(state.trackID), QStringLiteral("inactive (treated as click)")});
        return select();
    }
    const int clamped = std::clamp(state.currentTimelineIndex, 0, trackDragMaxIndex(snapshot()));
    const int target = constrainedTrackInsertionIndex(clamped, state.trackID);
    if (target == state.originalIndex) {
        restoreTrackDragLayers(state);
        if (logs)
            logTimelineUI({QStringLiteral("[Timeline][track-drag-noop] seq"), seq, QStringLiteral("track"),
                           trackDragIDText(state.trackID)});
        return select();
    }
    {
        const LayerTransaction transaction;
        const QHash<QUuid, QRectF> frames = trackDragStackedFrames(state, trackDragOrder(state, target), view().contentInsets().top());
        const auto context = view().trackContexts().constFind(state.trackID);
        const auto slot = frames.constFind(state.trackID);
        if (context != view().trackContexts().cend() && slot != frames.cend() && context->container) {
            context->container->setFrame(*slot);
            context->container->setZPosition(state.originalZPosition);
            context->container->setOpacity(1);
        }
    }
    if (logs)
        logTimelineUI({QStringLiteral("[Timeline][track-drag-finalize] seq"), seq, QStringLiteral("track"),
                       trackDragIDText(state.trackID), QStringLiteral("from"), QString::number(state.originalIndex),
                       QStringLiteral("to"), QString::number(target)});
    if (view().laneEditor())
        view().laneEditor()->reorderTrack(state.trackID, target);
    select();
}

void TrackDragGesture::restoreTrackDragLayers(const TrackDragState &state)
{
    const LayerTransaction transaction;
    for (const QUuid &id : state.originalTrackOrder) {
        const auto context = view().trackContexts().constFind(id);
        const auto frame = state.allOriginalFrames.constFind(id);
        if (context == view().trackContexts().constEnd() || frame == state.allOriginalFrames.constEnd())
            continue;
        context->container->setFrame(*frame);
        if (id == state.trackID) {
            context->container->setZPosition(state.originalZPosition);
            context->container->setOpacity(1);
        }
    }
}

} // namespace quorvel
