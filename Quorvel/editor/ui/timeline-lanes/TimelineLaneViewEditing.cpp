/*
 * Carries the lane view's gestures and queries to the EditorStore behind m_boundCoordinator, and
 * wires a few coordinator callbacks back into the content view. Timeline changes mostly pass
 * through commitEdit, which runs them inside the store's edit and refreshes the snapshot when that
 * reports success. Selection, clipboard, viewport and toast requests mostly use withStore, which
 * never refreshes the snapshot itself, and most queries use readStore with a fallback value.
 * Requests that touch the coordinator's own state, such as scrubbing or visible tracks, call it
 * directly.
 */
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

namespace quorvel {

// ---- The lanes' editor: each request reaches the bound coordinator and its store, and does
// nothing (or answers false) once the coordinator is gone. --------------------------------------

bool TimelineLaneView::commitEdit(const std::function<bool(EditorStore &)> &edit)
{
    TimelineHost *coordinator = m_boundCoordinator.data();
    // The null test has to come first, because the same condition goes on to use the coordinator.
    // A refused edit leaves here with no refresh, so a caller that has already drawn a preview
    // must put it back itself, as resizeStoryGap does.
    if (!coordinator || !coordinator->store().edit(edit))
        return false;
    // The refresh follows the edit so that the new snapshot contains the change.
    coordinator->refreshSnapshot();
    return true;
}

// With leavesPlayback set, the action is handed to the store's interact; otherwise it runs
// directly on the store. Either way nothing is returned and no snapshot is rebuilt here, so an
// action that alters segments or tracks and must be redrawn at once belongs in commitEdit.
void TimelineLaneView::withStore(bool leavesPlayback, const std::function<void(EditorStore &)> &action)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data()) {
        if (leavesPlayback)
            coordinator->store().interact(action);
        else
            action(coordinator->store());
    }
}

void TimelineLaneView::selectSegment(std::optional<QUuid> segmentID)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->selectSegment(segmentID);
}

void TimelineLaneView::toggleSegmentSelection(const QUuid &segmentID)
{
    withStore(true, [&](EditorStore &store) { store.selection().toggleSegmentSelection(segmentID); });
}

void TimelineLaneView::selectAllSegments()
{
    withStore(true, [](EditorStore &store) { store.selection().selectAllSegments(); });
}

void TimelineLaneView::selectSegments(const QSet<QUuid> &segmentIDs)
{
    withStore(true, [&](EditorStore &store) { store.selection().select(segmentIDs); });
}

// Clearing runs directly on the store, whereas the requests above that build a selection go
// through interact.
void TimelineLaneView::clearSelection()
{
    withStore(false, [](EditorStore &store) { store.selection().clearSelection(); });
}

void TimelineLaneView::selectTrack(std::optional<QUuid> trackID)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->selectTrack(trackID);
}

void TimelineLaneView::selectStorylineEdge(const TimelineStorylineEdge &edge)
{
    withStore(true, [&](EditorStore &store) { store.selection().selectStorylineEdge(edge); });
}

void TimelineLaneView::showInspector()
{
    withStore(false, [](EditorStore &store) { store.setInspectorTab(EditorStore::InspectorTab::inspector); });
}

// The store takes the track before the start time, the reverse of this signature.
bool TimelineLaneView::moveSegment(const QUuid &segmentID, double start, const QUuid &trackID)
{
    return commitEdit([&](EditorStore &store) { return store.moves().moveSegment(segmentID, trackID, start); });
}

// The store wants the index before the start time, the reverse of the order here. Both are numbers
// that convert into each other, so swapping them would still compile and would cut the start down
// to a whole number.
bool TimelineLaneView::moveSegmentToNewTrack(const QUuid &segmentID, double start, int trackIndex)
{
    return commitEdit([&](EditorStore &store) { return store.moves().moveSegmentToNewTrack(segmentID, trackIndex, start); });
}

bool TimelineLaneView::resizeSegment(const QUuid &segmentID, double start, double duration)
{
    return commitEdit([&](EditorStore &store) { return store.timing().resizeSegment(segmentID, start, duration); });
}

// Does the work of commitEdit by hand because the caller needs two answers, performed and limited,
// where commitEdit can give back only one bool.
TimelineTrimCommitResult TimelineLaneView::retimeSegment(const QUuid &segmentID, TimelineTrimEdge edge, double start,
                                                         double duration)
{
    TimelineHost *coordinator = m_boundCoordinator.data();
    if (!coordinator)
        return {};
    EditorStore &store = coordinator->store();
    TimingEdits::RetimeResult result;
    // The lambda fills the local result by reference, so this relies on edit running it before
    // returning. Only performed is reported to edit; limited travels out through the captured
    // variable.
    store.edit([&](EditorStore &editing) {
        result = editing.timing().retimeSegment(segmentID, edge, start, duration);
        return result.performed;
    });
    if (result.performed)
        coordinator->refreshSnapshot();
    // Tested apart from performed, since a trim can be limited without changing anything. With
    // performed false and limited true, the snapshot stays as it is but the toast still appears.
    if (result.limited)
        store.toasts().show(EditorStore::clipLimitedToastMessage, EditorStore::timelineToastDuration);
    return {result.performed, result.limited};
}

void TimelineLaneView::reorderTrack(const QUuid &trackID, int index)
{
    // The lambda reports success whatever the reorder did, so a track dropped back on its own
    // index still counts as an edit for commitEdit.
    commitEdit([&](EditorStore &store) {
        store.trackEdits().reorderTrack(trackID, index);
        return true;
    });
}

void TimelineLaneView::toggleTrackVisibility(const QUuid &trackID)
{
    withStore(false, [&](EditorStore &store) { store.trackEdits().toggleTrackVisibility(trackID); });
}

void TimelineLaneView::deleteSelection()
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->deleteSelection();
}

// True means that the edit went through, not that a segment with this id was found, because the
// lambda ignores what the deletion did. splitSegment, insertSpace and the two create methods
// answer in the same way.
bool TimelineLaneView::deleteSegment(const QUuid &segmentID)
{
    return commitEdit([&](EditorStore &store) {
        store.segmentEdits().deleteSegments({segmentID}, QStringLiteral("Delete Segment"));
        return true;
    });
}

bool TimelineLaneView::splitSegment(const QUuid &segmentID, double time)
{
    return commitEdit([&](EditorStore &store) {
        store.timing().splitSegment(segmentID, time);
        return true;
    });
}

bool TimelineLaneView::insertSpace(double time, double length)
{
    return commitEdit([&](EditorStore &store) {
        store.space().insertSpace(std::nullopt, time, length);
        return true;
    });
}

bool TimelineLaneView::resizeStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                                      double length, const QString &actionLabel)
{
    // commitEdit has already refreshed when this is true, so the refresh below is only for the
    // refused case and the two never add up. The coordinator is looked up again because its
    // absence is one of the reasons for a false answer.
    const bool resized =
        commitEdit([&](EditorStore &store) { return store.space().resolveStoryGap(leftSegmentID, rightSegmentID, length, actionLabel); });
    // A gap trim the store refused is drawn back from a new snapshot too.
    if (!resized)
        if (TimelineHost *coordinator = m_boundCoordinator.data())
            coordinator->refreshSnapshot();
    return resized;
}

// Passes the same empty argument as canCompressEmptySpace. Change the two together, or the query
// will no longer answer for the action it guards.
bool TimelineLaneView::compressEmptySpace()
{
    return commitEdit([](EditorStore &store) { return store.space().compressEmptySpace(std::nullopt); });
}

bool TimelineLaneView::createSegment(const AssetModel &asset, const QUuid &trackID, double duration, double time)
{
    return commitEdit([&](EditorStore &store) {
        store.creation().createSegment(asset, trackID, duration, time);
        return true;
    });
}

bool TimelineLaneView::createDefaultSegment(AssetModelType type, const QUuid &trackID, double duration, double time)
{
    return commitEdit([&](EditorStore &store) {
        store.creation().createDefaultSegment(type, trackID, duration, time);
        return true;
    });
}

// An empty optional from the clipboard becomes false, so a paste that yields nothing brings no
// refresh through commitEdit.
bool TimelineLaneView::pasteTrack(const QUuid &trackID)
{
    return commitEdit([&](EditorStore &store) { return store.clipboard().pasteClipboard(trackID).has_value(); });
}

// Copies only write the clipboard: no sync guard and no refresh.
void TimelineLaneView::copySegment(const QUuid &segmentID)
{
    withStore(true, [&](EditorStore &store) { store.clipboard().copySegment(segmentID); });
}

void TimelineLaneView::copyTrack(const QUuid &trackID)
{
    withStore(true, [&](EditorStore &store) { store.clipboard().copyTrack(trackID); });
}

void TimelineLaneView::showToast(const QString &message)
{
    withStore(false, [&](EditorStore &store) { store.toasts().show(message, EditorStore::timelineToastDuration); });
}

// Callers spell out Value, as in readStore<bool>, because the compiler can't deduce it from a
// lambda passed as std::function. The body sits in this source file, so a caller elsewhere would
// need an explicit instantiation.
template <typename Value>
Value TimelineLaneView::readStore(Value fallback, const std::function<Value(const EditorStore &)> &read) const
{
    const TimelineHost *coordinator = m_boundCoordinator.data();
    return coordinator ? read(coordinator->store()) : fallback;
}

bool TimelineLaneView::isApplyingAgentYAML() const
{
    return readStore<bool>(false, [](const EditorStore &store) { return store.isApplyingYAML(); });
}

QList<AssetModel> TimelineLaneView::assets() const
{
    return readStore<QList<AssetModel>>({}, [](const EditorStore &store) { return store.assetList().assets(); });
}

bool TimelineLaneView::canPaste(const QUuid &trackID, std::optional<AssetModelType> trackType) const
{
    return readStore<bool>(false, [&](const EditorStore &store) { return store.clipboard().canPaste(trackID, trackType); });
}

bool TimelineLaneView::canPasteTrack() const
{
    return readStore<bool>(false, [](const EditorStore &store) { return store.clipboard().canPasteTrack(); });
}

bool TimelineLaneView::canCompressEmptySpace() const
{
    return readStore<bool>(false, [](const EditorStore &store) { return store.space().canCompressEmptySpace(std::nullopt); });
}

bool TimelineLaneView::isMainStorylineTrack(const QUuid &trackID) const
{
    return readStore<bool>(false, [&](const EditorStore &store) { return store.trackEdits().isMainStorylineTrack(trackID); });
}

// Only the speed drag mode gives true; another mode and a missing coordinator both give false.
bool TimelineLaneView::trimsBySpeed(const QUuid &segmentID) const
{
    return readStore<bool>(false, [&](const EditorStore &store) {
        return store.dragModes().dragMode(segmentID) == EditorStore::DragMode::speed;
    });
}

// Falls back to 1, a neutral factor, so scaling by it stays harmless without a coordinator.
double TimelineLaneView::zoomLevel() const
{
    return readStore<double>(1, [](const EditorStore &store) { return store.viewport().zoomLevel(); });
}

// Falls back to 0, unlike zoomLevel, so a caller that divides by this must handle zero first.
double TimelineLaneView::basePixelsPerSecond() const
{
    return readStore<double>(0, [](const EditorStore &store) { return store.viewport().pixelsPerSecond(); });
}

void TimelineLaneView::setZoomLevel(double zoom)
{
    withStore(true, [&](EditorStore &store) { store.viewport().setZoomLevel(zoom); });
}

// The store is sought first, then the coordinator's playhead state is set to the same unaltered
// number of seconds. Dropping either call would leave the two with different positions.
void TimelineLaneView::seekTo(double seconds)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data()) {
        coordinator->store().seek(seconds);
        coordinator->setPlayheadState(seconds);
    }
}

void TimelineLaneView::setScrubbing(bool scrubbing)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->setScrubbing(scrubbing);
}

// Goes to the view's own observer and not to the coordinator; with no observer set, the change is
// dropped.
void TimelineLaneView::playheadEdgeSnapChanged(bool snapped)
{
    if (m_playheadEdgeSnapObserver)
        m_playheadEdgeSnapObserver(snapped);
}

void TimelineLaneView::observeScrollOffset(double x)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->observeScrollOffset(x);
}

void TimelineLaneView::observeVisibleTracks(const QList<QUuid> &trackIDs, std::optional<QUuid> top,
                                            std::optional<QUuid> bottom)
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->updateVisibleTracks(trackIDs, top, bottom);
}

bool TimelineLaneView::isTabCompletePredictionEnabled() const
{
    const TimelineHost *coordinator = m_boundCoordinator.data();
    return coordinator && coordinator->store().tabCompletePredictionEnabled();
}

void TimelineLaneView::acceptPrediction()
{
    if (TimelineHost *coordinator = m_boundCoordinator.data())
        coordinator->acceptTabCompletePrediction();
}

void TimelineLaneView::dismissPrediction()
{
    withStore(false, [](EditorStore &store) { store.tabCompletePredictionService().dismissCurrentPrediction(); });
}

// False covers both a missing coordinator and one that had nothing to restore.
bool TimelineLaneView::restorePrediction()
{
    TimelineHost *coordinator = m_boundCoordinator.data();
    return coordinator && coordinator->restoreDismissedTabCompletePrediction();
}

// ---- The coordinator's handlers that reach back into the lanes ------------------------------------

void TimelineLaneView::installCoordinatorHandlers(TimelineHost &coordinator)
{
    // The handlers are stored in the coordinator and can outlive this view, so they capture a
    // QPointer, which turns null when the view is destroyed, and test it on every call. Capturing
    // this would leave a dangling pointer. Each assignment replaces the handler set before, so a
    // coordinator serves the view that was installed last.
    const QPointer<TimelineLaneView> host(this);
    coordinator.tabCompletePredictionHandler = [host](const std::optional<TabCompletePrediction> &prediction) {
        if (host)
            host->m_contentView->tabCompletePreview().setPrediction(prediction);
    };
    coordinator.abortDragHandler = [host] {
        if (host)
            host->m_contentView->abortActiveInteractions();
    };
    // Passes no anchor, whereas the playhead handler below supplies one.
    coordinator.visibleCenterZoomHandler = [host](double zoom) {
        if (host)
            host->m_contentView->scroller().setZoomLevel(zoom, std::nullopt);
    };
    // The anchor is the playhead's x, worked out when the handler runs and before setZoomLevel is
    // entered, so it is measured at the old zoom.
    coordinator.playheadAnchoredZoomHandler = [host](double zoom) {
        if (host)
            host->m_contentView->scroller().setZoomLevel(zoom, host->m_contentView->xForTime(host->m_contentView->playhead().seconds()));
    };
    // Answers false once the view is gone, so the caller can tell that no fit took place.
    coordinator.fitToFullTimelineHandler = [host] { return host && host->m_contentView->fitToFullTimeline(); };
}

} // namespace quorvel
