#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneClipWindow.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneReorderAnimation.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneStoryOverlays.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <optional>
#include <utility>

namespace quorvel {

class LaneContentView;

// What a row's clips were last laid out from: a pass leaves a row whose clips are the same list
// (shared storage) under the same measures as it is, without looking at its clips, so a snapshot
// in which one clip changed lays out that clip's row alone. A row whose layers were changed since
// the last pass has every clip looked at again.
struct LaneRowPass : LaneRowLayout {
    QRectF laneBounds;
    double laneWidth = 0;
    double pixelsPerSecond = 0;
    double minSegmentWidth = 0;
    double cornerRadius = 0;
    double backingScale = 1;
    bool reskin = false;
    QSet<QUuid> emphasis;
    const void *filmstrips = nullptr;
    const void *audio = nullptr;
    LaneClipWindow window;
    QHash<QUuid, bool> badgeFlags;
    // Everything but the clips.
    bool hasSameMeasures(const LaneRowPass &other) const;
};

// The lanes' layout pass: one row of layers per track of the shown snapshot, stacked top down
// (in the magnetic look around the storyline, centred in the view), each row's clips placed by
// the lanes' layers, the view grown to the rows and the timeline, and what the pass leaves for
// the next one: each row's pass, the stretch of lane x whose clips have layers, the rows' frames
// and the rows in view. Between passes the rows may be moved or widened without a pass (a seam,
// a gesture that widens the lanes), and the hand-over of a new snapshot asks here whether it
// shows what is shown. Owned by the lane view; main thread only.
class LaneLayoutPass {
public:
    explicit LaneLayoutPass(LaneContentView &view) : m_view(view) {}
    LaneLayoutPass(const LaneLayoutPass &) = delete;
    LaneLayoutPass &operator=(const LaneLayoutPass &) = delete;

    // ---- Scheduling ------------------------------------------------------------------------
    // Marks the view for a pass, which the event loop runs (or the next paint, whichever first).
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Runs the pass now when one is due.
    void layoutIfNeeded();
    // While a pass runs: a resize inside it asks for no second pass.
    bool isLayingOut() const { return m_isLayingOut; }

    // ---- The pass ----------------------------------------------------------------------------
    // The whole pass: rows, clips, playhead, metrics, reorder animation, scroll compensation.
    void layout();
    // (tracks of the snapshot, rows laid out).
    std::pair<int, int> layoutTracks();
    int layoutPassID() const { return m_layoutPassID; }
    // The rows' move to their new order, prepared from the snapshot before and played by the pass.
    LaneReorderAnimation &reorderAnimation() { return m_reorderAnimation; }
    // The latest of the interaction override, the last clip end and the project duration.
    double contentDuration() const;
    // (row height, compact minimum) of a track type.
    std::pair<double, double> trackRowHeight(const QString &type) const;
    // What the last pass laid out in a row, which the overlays over its clips read; none for a
    // row the next pass lays out afresh.
    const LaneRowLayout *rowLayout(const QUuid &trackID) const
    {
        const auto pass = m_trackPasses.constFind(trackID);
        return pass != m_trackPasses.cend() ? &*pass : nullptr;
    }
    // The next pass lays every row out afresh, or the row of `trackID`.
    void forgetRowPasses() { m_trackPasses.clear(); }
    void forgetRowPass(const QUuid &trackID) { m_trackPasses.remove(trackID); }
    // The stretch of lane x whose clips have layers after the last pass.
    const LaneClipWindow &clipWindow() const { return m_clipWindow; }
    // Whether each clip of `to` equals the one at its place in `from`, as the last hand-over
    // found for the row where it compared the same lists.
    QList<bool> equalPositions(const QUuid &trackID, const QList<TimelineSegmentSnapshot> &from,
                               const QList<TimelineSegmentSnapshot> &to) const;
    // The snapshot's equality with `shown`, with shared parts taken as equal, noting the rows it
    // compared for the next pass.
    bool showsTheSameAs(const TimelineSnapshot &shown, const TimelineSnapshot &snapshot);

    // ---- Rows ----------------------------------------------------------------------------------
    // Where the last pass, or a move outside one, put each row (view coordinates).
    const QHash<QUuid, QRectF> &trackFrames() const { return m_trackFrames; }
    // The rows were moved to `frames` outside a pass (a seam opened or closed): hits follow them,
    // and the view keeps room down to `contentBottom`, at least the visible height.
    void moveTrackRows(const QHash<QUuid, QRectF> &frames, double contentBottom);
    // Grows the view and lays every existing row out for `duration`, touching frames only.
    void layoutTrackLayers(double duration);
    // The rows in view, told to the editor when the list changes.
    const QList<QUuid> &lastVisibleTrackIDs() const { return m_lastVisibleTrackIDs; }
    void publishVisibleTrackIDs(const QList<QUuid> &trackIDs);
    void forgetVisibleTrackIDs() { m_lastVisibleTrackIDs.clear(); }

private:
    void setFrameSize(double width, double height);
    // The window for what the view shows now, kept while it still reaches past the view.
    void followVisibleRectWithClipWindow();
    double latestSegmentEnd() const;

    LaneContentView &m_view;
    bool m_needsLayout = false;
    bool m_isLayingOut = false;
    int m_layoutPassID = 0;
    int m_currentLayoutPassID = 0;
    QHash<QUuid, QRectF> m_trackFrames;
    QList<QUuid> m_lastVisibleTrackIDs;
    // The layers' change count when the last layout pass ended: a row or clip layer whose mark is
    // later was changed by someone else since (an event that changes no layer, a hover, leaves
    // every mark as it was).
    quint64 m_layoutEndChange = 0;
    QHash<QUuid, LaneRowPass> m_trackPasses;
    quint64 m_trackPassStamp = 0;
    LaneClipWindow m_clipWindow;
    double m_clipWindowScale = 0; // the pixels per second the window was taken at
    // The rows whose clips the last hand-over compared with the list before, or took the host's
    // comparison of, and what was found, so that each clip is compared once.
    QHash<QUuid, TimelineSegmentsDiff> m_segmentDiffs;
    // Each row's latest clip end, with the clips it was read from.
    mutable QHash<QUuid, std::pair<QList<TimelineSegmentSnapshot>, double>> m_trackEnds;
    LaneReorderAnimation m_reorderAnimation{m_view};
};

} // namespace quorvel
