#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include "Quorvel/editor/store/timeline-rules/TimelineTrimEdge.h"
#include <utility>

namespace quorvel {

class EditorStore;

// Timing edits in place: bounded by the neighbours, the source media and the narrowest drawable
// clip, committed through the store's segment edits. False (or not performed) changes nothing.
class TimingEdits {
public:
    explicit TimingEdits(EditorStore &store) : m_store(store) {}

    // Timing edits in place: bounded by the neighbours, the source media and the narrowest drawable
    // clip, committed through commitSegmentEdit. False (or not performed) changes nothing.
    double minSegmentWidth() const { return m_minSegmentWidth; }
    void setMinSegmentWidth(double points);
    bool resizeSegment(const QUuid &segmentID, double start, double duration);
    bool trimSegmentHead(const QUuid &segmentID, const TrackRowModel &track, const SegmentModel &segment,
                         double headChange, double minimumDuration);
    struct RetimeResult {
        bool performed = false;
        bool limited = false; // a neighbour, not the speed range, bounded the new length
    };
    RetimeResult retimeSegment(const QUuid &segmentID, TimelineTrimEdge edge, double start, double duration);
    void updateSegmentTiming(const QUuid &segmentID, double sourceStart, double sourceEnd, double speed);
    // The two halves of a cut at `time`, left first, under new ids; none within 1 ms of an end or
    // where the source cannot be divided there.
    std::optional<std::pair<SegmentModel, SegmentModel>> splitHalves(const SegmentModel &segment, double time) const;
    void splitSegment(const QUuid &segmentID, double time);

private:

    EditorStore &m_store;
    double m_minSegmentWidth = 8;
};

} // namespace quorvel
