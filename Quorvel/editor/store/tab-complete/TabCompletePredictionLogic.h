#pragma once

#include "Quorvel/editor/store/tab-complete/TabCompletePrediction.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

// Pure analysis of one committed timeline edit, on value snapshots of the tracks before and after
// it, and the predictors that turn it into proposed next edits. Nothing here reads the store.
namespace quorvel::TabCompletePredictionLogic {

// Two times within this are aligned; an edge, a duration or a gap counts only beyond it.
inline constexpr double frameTolerance = 1.0 / 30;
// A retime proposal keeps the speed within 0.1x ... 20x, widened by one frame's slack.
inline constexpr double slowestPredictedSpeed = 0.1 - frameTolerance;
inline constexpr double fastestPredictedSpeed = 20 + frameTolerance;

enum class EdgeKind { start, end };

struct SegmentEdge {
    QUuid segmentID;
    QUuid trackID; // the track holding the segment in the snapshot the edge came from
    EdgeKind kind = EdgeKind::start;
    double time = 0;
    bool operator==(const SegmentEdge &) const = default;
};

struct MovedEdge {
    SegmentEdge before;
    SegmentEdge after;
    double delta = 0;
};

// How a partner lined up with an edited segment; earlier cases rank first.
enum class AlignmentRelationship { stacked, anchored, seam };
// How two segments share the canvas; earlier cases rank first.
enum class SpatialAffinity { complementaryLayout, textOnVideo, overlayOnBase, neutral, fullOnFull };

// Every segment's start edge, then its end edge, tracks and segments in stored order.
QList<SegmentEdge> segmentEdges(const QList<TrackRowModel> &tracks);
// The edges of the moved segments that shifted by more than frameTolerance.
QList<MovedEdge> movedEdges(const QList<SegmentEdge> &before, const QSet<QUuid> &movedSegmentIDs,
                            const QList<SegmentEdge> &after);
QList<SegmentEdge> edges(const QList<SegmentEdge> &edges, const QSet<QUuid> &belongingTo);
AlignmentRelationship alignmentRelationship(const QUuid &partnerSegmentID, const SegmentEdge &partnerEdge,
                                            const SegmentEdge &movedEdge, const QList<SegmentEdge> &edges,
                                            const QSet<QUuid> &movedSegmentIDs);
// The same from the partner's own edges and the moved segments' edges, each gathered once, so a
// long timeline with many partners is not read again for each of them.
AlignmentRelationship alignmentBetween(const QList<SegmentEdge> &partnerEdges, const SegmentEdge &partnerEdge,
                                       const SegmentEdge &movedEdge, const QList<SegmentEdge> &movingEdges);

bool isFullFrame(const SegmentModel &segment);
bool isOverlayLayout(const SegmentModel &segment);
bool isComplementaryLayout(VideoLayoutPreset a, VideoLayoutPreset b);
SpatialAffinity spatialAffinity(const SegmentModel &a, const SegmentModel &b);

// A clip as the predictions read it: a long timeline's clips are read several times for one edit,
// and read from their models they lie far apart in memory.
struct ClipEdges {
    QUuid id;
    double start = 0;
    double end = 0; // start plus the stored duration
};

// The clips of each list of clips read, gathered side by side once per list. A list is held while
// its row is kept, so its storage is never another list's: the rows of the timeline an edit left
// serve the next edit, which changes a few tracks' lists.
class ClipEdgeRows
{
public:
    QList<ClipEdges> of(const QList<SegmentModel> &segments);
    // Keeps the rows of `tracks`' lists alone.
    void keepOnly(const QList<TrackRowModel> &tracks);

private:
    struct Row {
        QList<SegmentModel> segments;
        QList<ClipEdges> clips;
    };
    using Key = std::pair<const SegmentModel *, qsizetype>;
    static Key keyOf(const QList<SegmentModel> &segments) { return {segments.constData(), segments.size()}; }
    QHash<Key, Row> m_rows;
};

// The segment may lie at start...start + duration on the track: not before 0, longer than a
// frame, and overlapping no other segment (touching is fine).
bool isPlacementValid(const QUuid &segmentID, double start, double duration, const TrackRowModel &track);
// The same on a track's clips as ClipEdgeRows gathers them.
bool isPlacementValid(const QUuid &segmentID, double start, double duration, const QList<ClipEdges> &clips);
// Whether the gap between two neighbours of the edited track was already there before the edit.
bool gapExistedBefore(const QUuid &previousID, const QUuid &nextID, const QList<SegmentModel> &oldSegments);

struct FoundSegment {
    const TrackRowModel *track = nullptr;
    const SegmentModel *segment = nullptr;
};
// Pointers into `tracks`, valid while it lives.
std::optional<FoundSegment> findSegment(const QUuid &segmentID, const QList<TrackRowModel> &tracks);
std::optional<SegmentModel> firstAffectedSegment(const QList<QUuid> &segmentIDs, const QList<TrackRowModel> &tracks);

// ---- Predictors -----------------------------------------------------------------------------------

// The ranked proposals for the edit just committed under `actionLabel`, best first.
// `rows`, when given, holds the clips of lists read before and keeps those read now.
QList<TabCompletePrediction> predict(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                     const QList<TrackRowModel> &tracksBefore, const QList<TrackRowModel> &tracksAfter,
                                     ClipEdgeRows *rows = nullptr);
// After a deletion: move the next segment of the track back onto the material before the gap.
std::optional<TabCompletePrediction> predictGapClose(const QList<QUuid> &affectedSegmentIDs,
                                                     const QList<TrackRowModel> &tracksBefore,
                                                     const QList<TrackRowModel> &tracksAfter);
// After "Retime Segment": the same new speed for the video and audio lined up with the dragged edge.
QList<TabCompletePrediction> predictRetime(const QList<QUuid> &affectedSegmentIDs,
                                           const QList<TrackRowModel> &tracksBefore,
                                           const QList<TrackRowModel> &tracksAfter, const QString &actionLabel,
                                           ClipEdgeRows *rows = nullptr);
// After any other edit: move or trim the segments lined up with the edges that moved.
QList<TabCompletePrediction> predictPartnerEdits(const QList<QUuid> &affectedSegmentIDs,
                                                 const QList<TrackRowModel> &tracksBefore,
                                                 const QList<TrackRowModel> &tracksAfter, const QString &actionLabel,
                                           ClipEdgeRows *rows = nullptr);
// The follow-up for `partner` (its clip and track after the edit, as findSegment() gives them).
std::optional<TabCompletePrediction> makePartnerPrediction(const FoundSegment &partner, const SegmentEdge &partnerEdge,
                                                           const SegmentEdge &movedEdge, bool isMove,
                                                           AlignmentRelationship relationship,
                                                           const QString &actionLabel, double delta,
                                                           ClipEdgeRows *rows = nullptr);
std::optional<TabCompletePrediction> makeRetimePrediction(const QUuid &segmentID, TimelineTrimEdge edge,
                                                          const QList<TrackRowModel> &tracksAfter,
                                                          const QString &actionLabel, double speed);

} // namespace quorvel::TabCompletePredictionLogic
