/*
 * Keeps the timeline's selected element and its set of selected segments in step, and announces
 * each write through the store's signals. Changes go through two setters: the element setter may
 * call the set setter, but not the reverse, so they cannot recurse. Methods that select segments
 * write the set first and the element second, because the element setter keeps a set that already
 * holds its segment and replaces one that does not.
 */
#include "Quorvel/editor/store/SelectionState.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

namespace {

// The first of `ids` in track order: the selection's primary segment.
std::optional<QUuid> primarySegmentOf(const QList<TrackRowModel> &tracks, const QSet<QUuid> &ids)
{
    for (const TrackRowModel &track : tracks)
        for (const SegmentModel &segment : track.segments)
            if (ids.contains(segment.id))
                return segment.id;
    return std::nullopt;
}

} // namespace

QString SelectionState::identityKey(const std::optional<TimelineSelection> &selection)
{
    return selection ? selection->identityKey() : QStringLiteral("none");
}

void SelectionState::setSelectedTimelineElement(const std::optional<TimelineSelection> &selection)
{
    // The previous value is kept for the warning below, which reports a selection that changes
    // while YAML is being applied.
    const std::optional<TimelineSelection> old = m_selectedTimelineElement;
    m_selectedTimelineElement = selection;
    emit m_store.observedWrite(QStringLiteral("selectedTimelineElement"));
    if (m_store.isApplyingYAML() && old != selection)
        LoggingService::warn(QStringLiteral("InspectorFreezeDiag"),
                             QStringLiteral("Selection changed during YAML apply old=") + identityKey(old)
                                 + QStringLiteral(" new=") + identityKey(selection) + QStringLiteral(" ")
                                 + m_store.diagnosticStateSummary());
    if (selection && selection->kind == TimelineSelection::Kind::segment) {
        // With A and B selected, making B the element leaves both selected, while making C the
        // element reduces the set to C alone.
        if (!m_selectedSegmentIDs.contains(selection->id))
            setSelectedSegmentIDs({selection->id});
    } else if (!m_selectedSegmentIDs.isEmpty()) {
        setSelectedSegmentIDs({});
    }
    if (!m_store.isPublisherBatchActive())
        emit m_store.selectedTimelineElementPublished(m_selectedTimelineElement);
}

void SelectionState::setSelectedSegmentIDs(const QSet<QUuid> &ids)
{
    const bool changed = ids != m_selectedSegmentIDs;
    m_selectedSegmentIDs = ids;
    emit m_store.observedWrite(QStringLiteral("selectedSegmentIDs"));
    // The observed write above goes out even for an equal set; this publisher fires only for a
    // real change outside a batch.
    if (changed && !m_store.isPublisherBatchActive())
        emit m_store.selectedSegmentIDsPublished(m_selectedSegmentIDs);
}

void SelectionState::select(const QSet<QUuid> &ids)
{
    if (ids.isEmpty()) {
        clearSelection();
        return;
    }
    setSelectedSegmentIDs(ids);
    if (const auto primary = primarySegmentOf(m_store.tracks(), ids))
        setSelectedTimelineElement(TimelineSelection::segment(*primary));
}

void SelectionState::selectAllSegments()
{
    QSet<QUuid> ids;
    std::optional<QUuid> first;
    for (const TrackRowModel &track : m_store.tracks())
        for (const SegmentModel &segment : track.segments) {
            // The first segment met here is what primarySegmentOf would find for the full set, so
            // one pass yields both.
            if (!first)
                first = segment.id;
            ids.insert(segment.id);
        }
    if (!first) {
        clearSelection();
        return;
    }
    setSelectedSegmentIDs(ids);
    setSelectedTimelineElement(TimelineSelection::segment(*first));
}

void SelectionState::toggleSegmentSelection(const QUuid &segmentID)
{
    QSet<QUuid> ids = m_selectedSegmentIDs;
    if (!ids.contains(segmentID)) {
        ids.insert(segmentID);
        setSelectedSegmentIDs(ids);
        setSelectedTimelineElement(TimelineSelection::segment(segmentID));
        return;
    }
    ids.remove(segmentID);
    if (ids.isEmpty()) {
        clearSelection();
        return;
    }
    setSelectedSegmentIDs(ids);
    // Toggling off a segment that is not the element leaves the element alone; toggling off the
    // element hands its place to the first remaining segment in track order.
    if (m_selectedTimelineElement != TimelineSelection::segment(segmentID))
        return;
    if (const auto primary = primarySegmentOf(m_store.tracks(), ids))
        setSelectedTimelineElement(TimelineSelection::segment(*primary));
    else
        setSelectedTimelineElement(std::nullopt);
}

void SelectionState::selectStorylineEdge(const TimelineStorylineEdge &edge)
{
    const TimelineSelection selection = TimelineSelection::storylineEdge(edge);
    // Selecting the same edge again writes nothing, so no signals go out.
    if (m_selectedTimelineElement != selection)
        setSelectedTimelineElement(selection);
}

void SelectionState::clearSelection()
{
    // Clearing the element already empties the set through its setter; the second test covers a
    // set that was filled while there was no element.
    if (m_selectedTimelineElement)
        setSelectedTimelineElement(std::nullopt);
    if (!m_selectedSegmentIDs.isEmpty())
        setSelectedSegmentIDs({});
}

} // namespace quorvel
