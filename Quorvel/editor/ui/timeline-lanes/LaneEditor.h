#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorvel {

// What the lanes ask of the editor they show: a selection, an edit, the playhead moved, what they
// report of their scroll position and visible rows. The lanes never edit the timeline themselves;
// the edited timeline comes back to them as a new snapshot. Edits answer whether they went
// through (the store refuses them while the agent's YAML applies). Main thread only.
class LaneEditor {
public:
    virtual ~LaneEditor() = default;

    // ---- Selection ----------------------------------------------------------------------------
    virtual void selectSegment(std::optional<QUuid> segmentID) = 0;
    virtual void toggleSegmentSelection(const QUuid &segmentID) = 0;
    virtual void selectAllSegments() = 0;
    // What a marquee closed around.
    virtual void selectSegments(const QSet<QUuid> &segmentIDs) = 0;
    virtual void clearSelection() = 0;
    virtual void selectTrack(std::optional<QUuid> trackID) = 0;
    virtual void selectStorylineEdge(const TimelineStorylineEdge &edge) = 0;
    // A double click on a clip or a row: the inspector comes forward.
    virtual void showInspector() = 0;

    // ---- Edits --------------------------------------------------------------------------------
    virtual bool moveSegment(const QUuid &segmentID, double start, const QUuid &trackID) = 0;
    virtual bool moveSegmentToNewTrack(const QUuid &segmentID, double start, int trackIndex) = 0;
    virtual bool resizeSegment(const QUuid &segmentID, double start, double duration) = 0;
    // A speed trim: the clip's speed follows its new length.
    virtual TimelineTrimCommitResult retimeSegment(const QUuid &segmentID, TimelineTrimEdge edge, double start,
                                                   double duration) = 0;
    virtual void reorderTrack(const QUuid &trackID, int index) = 0;
    virtual void toggleTrackVisibility(const QUuid &trackID) = 0;
    virtual void deleteSelection() = 0;
    // What the menus, drops and gap trims do.
    virtual bool deleteSegment(const QUuid &segmentID) = 0;
    virtual bool splitSegment(const QUuid &segmentID, double time) = 0;
    // Room made on every track at `time`.
    virtual bool insertSpace(double time, double length) = 0;
    // The storyline gap between two clips (none on the left: before the first) set to `length`.
    virtual bool resizeStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                                double length, const QString &actionLabel) = 0;
    virtual bool compressEmptySpace() = 0;
    virtual bool createSegment(const AssetModel &asset, const QUuid &trackID, double duration, double time) = 0;
    virtual bool createDefaultSegment(AssetModelType type, const QUuid &trackID, double duration, double time) = 0;
    // The copied track pasted after `trackID`.
    virtual bool pasteTrack(const QUuid &trackID) = 0;
    virtual void copySegment(const QUuid &segmentID) = 0;
    virtual void copyTrack(const QUuid &trackID) = 0;
    virtual void showToast(const QString &message) = 0;

    // ---- Playhead -----------------------------------------------------------------------------
    virtual void seekTo(double seconds) = 0;
    virtual void setScrubbing(bool scrubbing) = 0;
    // The playhead came onto a clip's edge or left it.
    virtual void playheadEdgeSnapChanged(bool snapped) = 0;

    // ---- What the lanes read ------------------------------------------------------------------
    virtual bool isApplyingAgentYAML() const = 0;
    virtual QList<AssetModel> assets() const = 0;
    virtual bool canPaste(const QUuid &trackID, std::optional<AssetModelType> trackType) const = 0;
    virtual bool canPasteTrack() const = 0;
    virtual bool canCompressEmptySpace() const = 0;
    virtual bool isMainStorylineTrack(const QUuid &trackID) const = 0;
    // Whether a trim of the clip changes its speed rather than its source range.
    virtual bool trimsBySpeed(const QUuid &segmentID) const = 0;
    virtual double zoomLevel() const = 0;
    // The scale at zoom level 1.
    virtual double basePixelsPerSecond() const = 0;
    virtual void setZoomLevel(double zoom) = 0;

    // ---- What the lanes report ----------------------------------------------------------------
    virtual void observeScrollOffset(double x) = 0;
    virtual void observeVisibleTracks(const QList<QUuid> &trackIDs, std::optional<QUuid> top,
                                      std::optional<QUuid> bottom) = 0;

    // ---- Tab-complete predictions -------------------------------------------------------------
    virtual bool isTabCompletePredictionEnabled() const = 0;
    virtual void acceptPrediction() = 0;
    virtual void dismissPrediction() = 0;
    // Whether a dismissed prediction came back.
    virtual bool restorePrediction() = 0;
};

} // namespace quorvel
