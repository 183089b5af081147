#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneClipWindow.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"
#include "platform/layers/ShapeLayer.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class LaneContentView;

// What a layout pass left of a row's clips, which the overlays drawn over them read: the list it
// laid out and which pass that was, what it compared the list with and found, and which clips it
// drew in the row's runs.
struct LaneRowLayout {
    QList<TimelineSegmentSnapshot> segments;
    quint64 stamp = 0;
    // Which of the clips equal those at their places in `comparedWith` (the row's list before),
    // when the pass compared them.
    QList<TimelineSegmentSnapshot> comparedWith;
    QList<bool> equalAt;
    QList<bool> inRun;
};

// The storyline gap under a point between two clips of the primary track (magnetic look).
struct StoryGapHit {
    TimelineStoryGap gap;
    QRectF rect;        // lane coordinates of the primary track
    QPointF localPoint; // lane coordinates of the primary track
};

// What the lanes draw over the clips in the magnetic look: the connection line of each connected
// clip to the storyline, the storyline's gap blocks, the selected edge's bar, and which connected
// clips sit over a selected storyline clip. Each is drawn from the clip layers' current frames and
// drawn again only where what it was drawn from changed. Owned by the lane view; main thread only.
class LaneStoryOverlays {
public:
    explicit LaneStoryOverlays(LaneContentView &view) : m_view(view) {}
    LaneStoryOverlays(const LaneStoryOverlays &) = delete;
    LaneStoryOverlays &operator=(const LaneStoryOverlays &) = delete;

    // Which connected clips sit over a selected storyline clip (drawn stronger); a layout pass
    // reads it before it styles the clips.
    void updateConnectedEmphasis();
    const QSet<QUuid> &connectedEmphasisSegmentIDs() const { return m_connectedEmphasisSegmentIDs; }
    // The connection lines, the gap blocks and the selected edge's bar, in that order, from the
    // clip layers where they are now.
    void update();
    // Every clip layer back at the time the projected timeline gives it (a preview moved it in
    // x only), then the overlays drawn from there.
    void refresh();
    // Takes every overlay away; the next pass draws them again.
    void removeAll();

    // The storyline's gaps as the projected timeline has them; none in the classic look.
    QList<TimelineStoryGap> currentStoryGaps() const;
    // The block of a storyline gap in the primary row's lane, between its clips' layers; none for
    // the open end, a gap outside the clip window or one without room.
    std::optional<QRectF> storyGapLaneRect(const TimelineStoryGap &gap, const TrackRenderContext &row) const;
    // The gap block under a point in view coordinates; the sticky sidebar is never hit.
    std::optional<StoryGapHit> storyGapHit(const QPointF &point) const;
    // Reports the edge a click on a gap selects to the editor.
    void handleStorylineEdgeClick(const TimelineStoryGap &gap);
    // Reports the storyline edge at a clip's start or end; false when none was reported.
    bool selectStorylineEdge(const QUuid &segmentID, bool trailing);
    // The lane x of a storyline edge on a row; none without the row or the clip's layer.
    std::optional<double> storylineEdgeX(const TimelineStorylineEdge &edge, const TrackRenderContext *context) const;

    const QHash<QUuid, std::shared_ptr<layers::ShapeLayer>> &storyAnchorLayers() const { return m_storyAnchorLayers; }
    const QHash<StoryGapLayerKey, layers::Layer::Ptr> &storyGapLayers() const { return m_storyGapLayers; }
    const std::shared_ptr<layers::ShapeLayer> &selectedEdgeHighlightLayer() const { return m_selectedEdgeHighlightLayer; }

private:
    // A row's connection lines as last drawn, and from what.
    struct AnchorPass {
        QList<TimelineStoryAnchor> anchors;
        QList<TimelineSegmentSnapshot> rowSegments; // the row's clips the anchors were read from
        std::optional<QUuid> primaryTrackID;
        QRectF connectedFrame;
        QRectF primaryFrame;
        double sidebarWidth = 0;
        double pixelsPerSecond = 0;
        QSet<QUuid> emphasis;
        LaneClipWindow window;
        QList<bool> drawnAt; // whether each anchor has its line
        // Everything but the anchors.
        bool hasSameMeasures(const AnchorPass &other) const;
    };
    // The storyline's gap blocks as last drawn, and from what.
    struct GapPass {
        QList<TimelineStoryGap> gaps;
        std::optional<TimelineStorylineEdge> selectedEdge;
        double cornerRadius = 0;
        double laneHeight = 0;
        quint64 trackStamp = 0;
        bool isSameAs(const GapPass &other) const;
    };
    // The lines one update drew and the clips whose lines their rows gave up. The lines are
    // kept by clip, not by row: a clip moved to another row keeps the line that row drew for
    // it, whichever of the two rows is drawn first, so the lines given up go at the end.
    struct AnchorLineChanges {
        QSet<QUuid> drawn;
        QSet<QUuid> leaving;
    };

    void updateStoryAnchorLayers();
    void updateStoryGapLayers();
    void updateSelectedEdgeHighlight();
    // The story of the liveshot's projected tracks, where moving clips are drawn.
    TimelineStoryProjection liveStoryProjection() const;
    // The anchor's line, laid out from its clip layer; false when it has none.
    bool drawStoryAnchor(const TimelineStoryAnchor &anchor);
    void drawStoryAnchors(AnchorPass &pass, const AnchorPass *before, AnchorLineChanges &changes);
    // Takes away the lines given up that no row drew again.
    void removeStoryAnchors(const AnchorLineChanges &changes);

    LaneContentView &m_view;
    QSet<QUuid> m_connectedEmphasisSegmentIDs;
    QHash<QUuid, std::shared_ptr<layers::ShapeLayer>> m_storyAnchorLayers;
    QHash<StoryGapLayerKey, layers::Layer::Ptr> m_storyGapLayers;
    std::shared_ptr<layers::ShapeLayer> m_selectedEdgeHighlightLayer;
    QHash<QUuid, AnchorPass> m_anchorPasses;
    std::optional<GapPass> m_gapPass;
    // The layers' change count when the last connection-line pass and gap-block pass ended: a
    // row, clip layer or storyline lane whose mark is later was changed by someone else since.
    quint64 m_anchorPassEndChange = 0;
    quint64 m_gapPassEndChange = 0;
    // Where the clip of each of a row's layers stands in the row's list (its last clip of that id,
    // as a walk of the row ends on it; -1 for none), kept with the list it was read from: a refresh
    // finds the row's few layers' clips among its many, and an edit replaces one row's list.
    struct RowPlaces {
        QList<TimelineSegmentSnapshot> segments;
        QHash<QUuid, qsizetype> places;
    };
    QHash<QUuid, RowPlaces> m_rowPlaces;
};

} // namespace quorvel
