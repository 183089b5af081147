#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

class EditorStore;

// What is selected on the timeline: the element the inspector shows (a segment, a track or a
// storyline edge) and the set of selected segments, whose first in track order is the primary
// one. Owned by the store; every write is announced through the store's observed fields, and the
// two publishers wait for the end of the store's publisher batch.
class SelectionState {
public:
    explicit SelectionState(EditorStore &store) : m_store(store) {}

    // The selection's identity for diagnostics lines; "none" without one.
    static QString identityKey(const std::optional<TimelineSelection> &selection);

    const std::optional<TimelineSelection> &selectedTimelineElement() const { return m_selectedTimelineElement; }
    // A segment element is also among the selected segments; any other element leaves none selected.
    void setSelectedTimelineElement(const std::optional<TimelineSelection> &selection);
    const QSet<QUuid> &selectedSegmentIDs() const { return m_selectedSegmentIDs; }
    void setSelectedSegmentIDs(const QSet<QUuid> &ids);

    void select(const QSet<QUuid> &ids);
    void selectAllSegments();
    void toggleSegmentSelection(const QUuid &segmentID);
    void selectStorylineEdge(const TimelineStorylineEdge &edge);
    void clearSelection();

private:
    EditorStore &m_store;
    std::optional<TimelineSelection> m_selectedTimelineElement;
    QSet<QUuid> m_selectedSegmentIDs;
};

} // namespace quorvel
