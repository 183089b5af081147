#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneEditor.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineDebugOverlayView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QLabel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace quorvel {


class EditorStore;

// The editor's timeline lanes: a scroll area around the lane content view, the metrics overlay
// and the empty-state placeholder, bound to one timeline host coordinator. It is the lanes' editor:
// what they ask reaches the coordinator and its store, every edit by the store's edit route. The
// coordinator's handlers reach back into the lanes; each side holds the other weakly, so whichever
// goes first leaves the other doing nothing (or answering false). Main thread only.
class TimelineLaneView : public QWidget, public LaneEditor {
    Q_OBJECT

public:
    explicit TimelineLaneView(QWidget *parent = nullptr);
    ~TimelineLaneView() override;

    // Binding the coordinator already bound changes nothing; another one is bound after an unbind.
    void bind(TimelineHost *coordinator);
    void unbind();
    TimelineHost *boundCoordinator() const { return m_boundCoordinator.data(); }

    // What the editor page does on every update of the lanes: bind, the metrics switch and
    // overlay, and the playhead edge-snap observer.
    void configure(TimelineHost *coordinator, bool showsDebugOverlay, std::function<void(bool)> onPlayheadEdgeSnapChange);

    // A published snapshot: animated while the coordinator counts reorders to animate.
    void apply(const TimelineSnapshot &snapshot);
    void render(const TimelineSnapshot &snapshot, bool animated);
    void updateContentSize();

    // ---- The lanes' editor ----------------------------------------------------------------------
    void selectSegment(std::optional<QUuid> segmentID) override;
    void toggleSegmentSelection(const QUuid &segmentID) override;
    void selectAllSegments() override;
    void selectSegments(const QSet<QUuid> &segmentIDs) override;
    void clearSelection() override;
    void selectTrack(std::optional<QUuid> trackID) override;
    void selectStorylineEdge(const TimelineStorylineEdge &edge) override;
    void showInspector() override;
    bool moveSegment(const QUuid &segmentID, double start, const QUuid &trackID) override;
    bool moveSegmentToNewTrack(const QUuid &segmentID, double start, int trackIndex) override;
    bool resizeSegment(const QUuid &segmentID, double start, double duration) override;
    // The store's retime; a clip held short by a neighbour or its asset says so in a toast.
    TimelineTrimCommitResult retimeSegment(const QUuid &segmentID, TimelineTrimEdge edge, double start,
                                           double duration) override;
    void reorderTrack(const QUuid &trackID, int index) override;
    void toggleTrackVisibility(const QUuid &trackID) override;
    void deleteSelection() override;
    bool deleteSegment(const QUuid &segmentID) override;
    bool splitSegment(const QUuid &segmentID, double time) override;
    bool insertSpace(double time, double length) override;
    bool resizeStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                        double length, const QString &actionLabel) override;
    bool compressEmptySpace() override;
    bool createSegment(const AssetModel &asset, const QUuid &trackID, double duration, double time) override;
    bool createDefaultSegment(AssetModelType type, const QUuid &trackID, double duration, double time) override;
    bool pasteTrack(const QUuid &trackID) override;
    void copySegment(const QUuid &segmentID) override;
    void copyTrack(const QUuid &trackID) override;
    void showToast(const QString &message) override;
    bool isApplyingAgentYAML() const override;
    QList<AssetModel> assets() const override;
    bool canPaste(const QUuid &trackID, std::optional<AssetModelType> trackType) const override;
    bool canPasteTrack() const override;
    bool canCompressEmptySpace() const override;
    bool isMainStorylineTrack(const QUuid &trackID) const override;
    bool trimsBySpeed(const QUuid &segmentID) const override;
    double zoomLevel() const override;
    double basePixelsPerSecond() const override;
    void setZoomLevel(double zoom) override;
    void seekTo(double seconds) override;
    void setScrubbing(bool scrubbing) override;
    void playheadEdgeSnapChanged(bool snapped) override;
    void observeScrollOffset(double x) override;
    void observeVisibleTracks(const QList<QUuid> &trackIDs, std::optional<QUuid> top,
                              std::optional<QUuid> bottom) override;
    bool isTabCompletePredictionEnabled() const override;
    void acceptPrediction() override;
    void dismissPrediction() override;
    bool restorePrediction() override;

    LaneContentView *contentView() const { return m_contentView; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QLabel *placeholderLabel() const { return m_placeholderLabel; }
    TimelineDebugOverlayView *debugOverlay() const { return m_debugOverlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installCoordinatorHandlers(TimelineHost &coordinator);
    // An edit by the store's edit route; the lanes get a new snapshot after one that went through.
    bool commitEdit(const std::function<bool(EditorStore &)> &edit);
    // A request that is no edit; some leave playback mode first.
    void withStore(bool leavesPlayback, const std::function<void(EditorStore &)> &action);
    // A read of the bound store; `fallback` without one.
    template <typename Value>
    Value readStore(Value fallback, const std::function<Value(const EditorStore &)> &read) const;
    void placeOverlays();
    void placeDebugOverlay();

    QScrollArea *m_scrollView;
    LaneContentView *m_contentView;
    TimelineDebugOverlayView *m_debugOverlay;
    QPointer<TimelineHost> m_boundCoordinator;
    QList<QMetaObject::Connection> m_cancellables;
    QMetaObject::Connection m_metricsCancellable;
    QLabel *m_placeholderLabel;
    std::optional<bool> m_lastPlaybackActive;
    std::function<void(bool)> m_playheadEdgeSnapObserver;
};

} // namespace quorvel
