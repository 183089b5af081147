#pragma once

#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "Quorvel/editor/store/tab-complete/TabCompletePrediction.h"
#include "Quorvel/editor/ui/timeline/AssetPickerCoordinator.h"
#include "Quorvel/editor/ui/timeline/TimelineSnapshot.h"

#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

class EditorStore;

// The timeline host coordinator: the bridge between the editor store and the timeline lanes. The
// lanes never read the store; they draw the snapshots built here and send every edit, selection,
// zoom, scroll and clipboard request back through here, which hands each to the store's editing
// actions. The store reaches back through its weak TimelineHostCoordinator reference to refresh
// the lanes, read whether an interaction runs, count reorders to animate and abort a drag.
//
// One per editor screen, made and kept by the editor page around its store, which must outlive it;
// held by a shared pointer (the store and the lanes hold it weakly). Main thread only.
//
// Every edit leaves playback mode first and refreshes the snapshot after the store changed; while
// the store applies agent YAML, deletion, accepting a prediction and the picker are refused here
// and the other edits by the store's own actions (with its "Timeline is syncing" toast).
class TimelineHost : public QObject, public TimelineHostCoordinator, public AssetPickerCoordinator {
    Q_OBJECT

public:
    // Builds the asset picker shown in the "Select Asset" window; it reports to `coordinator`.
    using AssetPickerContentFactory =
        std::function<QWidget *(EditorStore &store, AssetPickerCoordinator *coordinator, std::optional<AssetModelType> type)>;
    using AssetPickerCompletion = std::function<void(const std::optional<AssetModel> &)>;

    static constexpr double minimumZoomLevel = 0.005;
    static constexpr double maximumZoomLevel = 5;
    static constexpr int snapshotDebounceInterval = 16; // milliseconds on the main event loop
    static constexpr QSize assetPickerSize{900, 600};
    static inline const QString assetPickerTitle = QStringLiteral("Select Asset");
    static inline const QString pasteNeedsTrackMessage = QStringLiteral("Select a track to paste into.");

    explicit TimelineHost(EditorStore &store, AssetPickerContentFactory assetPickerContent = {}, QObject *parent = nullptr);
    ~TimelineHost() override;

    EditorStore &store() const { return m_store; }

    // ---- Published state ------------------------------------------------------------------
    const QList<TimelineTrackSnapshot> &trackSnapshots() const { return m_trackSnapshots; }
    void setTrackSnapshots(const QList<TimelineTrackSnapshot> &tracks);
    const TimelineSnapshot &latestSnapshot() const { return m_latestSnapshot; }
    void setLatestSnapshot(const TimelineSnapshot &snapshot);
    double playheadState() const { return m_playheadState; }
    void setPlayheadState(double seconds);
    bool isPlayheadSnappedToBoundary() const { return m_isPlayheadSnappedToBoundary; }
    void setIsPlayheadSnappedToBoundary(bool snapped);
    bool isPlaybackActive() const { return m_isPlaybackActive; }
    void setIsPlaybackActive(bool active);
    const QList<QUuid> &visibleTrackIDs() const { return m_visibleTrackIDs; }
    const std::optional<QUuid> &topVisibleTrackID() const { return m_topVisibleTrackID; }
    const std::optional<QUuid> &bottomVisibleTrackID() const { return m_bottomVisibleTrackID; }
    bool hasActiveTimelineInteraction() const override { return m_hasActiveTimelineInteraction; }
    void setHasActiveTimelineInteraction(bool active);
    double timelineScrollOffsetObservedX() const { return m_timelineScrollOffsetObservedX; }
    double latestObservedTimelineScrollOffsetX() const { return m_latestObservedTimelineScrollOffsetX; }
    // Raised by the store for its own track reorders, lowered by the lanes as they animate them.
    int pendingTrackAutoReorderAnimationCount() const { return m_pendingTrackAutoReorderAnimationCount; }
    void setPendingTrackAutoReorderAnimationCount(int count) { m_pendingTrackAutoReorderAnimationCount = count; }
    void incrementPendingTrackAutoReorderAnimationCount() override { ++m_pendingTrackAutoReorderAnimationCount; }

    // ---- Handler slots, filled by the lanes -------------------------------------------------
    std::function<void()> abortDragHandler;
    std::function<void(double)> visibleCenterZoomHandler;
    std::function<void(double)> playheadAnchoredZoomHandler;
    std::function<bool()> fitToFullTimelineHandler;
    std::function<void(const std::optional<TabCompletePrediction> &)> tabCompletePredictionHandler;
    // Plays a named feedback sound; the application's sound feedback unless replaced.
    std::function<void(const QString &)> playSound;

    // ---- Snapshots ------------------------------------------------------------------------
    void refreshSnapshot() override;
    // Whether a store change has asked for a refresh that the debounce has not run yet.
    bool isRefreshScheduled() const { return m_snapshotDebounce.isActive(); }
    // The snapshot of `tracks` with the store's metrics (the given scale and track height win);
    // changes nothing. The project duration always follows the store's own tracks.
    TimelineSnapshot buildSnapshot(const QList<TimelineTrackSnapshot> &tracks,
                                   std::optional<double> pixelsPerSecond = std::nullopt,
                                   std::optional<double> trackHeight = std::nullopt) const;
    // The lanes of the store's tracks, before the main-track name is normalised. A track whose
    // clips are the list mapped last time (shared storage), read with the same assets, marks and
    // drag modes, keeps the lane clips mapped then; in a track that changed, each clip equal to
    // the one mapped before keeps its mapping; so a refresh costs what changed in the store.
    QList<TimelineTrackSnapshot> mapStoreTracks() const;

    // ---- Clipboard and deletion -------------------------------------------------------------
    void copySelection();
    void paste(std::optional<QUuid> trackID = std::nullopt, std::optional<double> time = std::nullopt);
    // Whether anything was pasted.
    bool pasteSegments(const QUuid &trackID, std::optional<double> time);
    std::optional<double> clipboardSegmentDuration() const;
    QList<AssetModel> availableAssets(std::optional<AssetModelType> type) const;
    void deleteSelection();
    void deleteSelectedSegments();
    void deleteStoryGap(const TimelineStorylineEdge &edge);

    // ---- Selection, zoom, scroll, visibility, scrubbing ---------------------------------------
    void selectSegment(std::optional<QUuid> segmentID);
    void selectTrack(std::optional<QUuid> trackID);
    // Clamped into [0.005, 5]; within 1e-4 of the store's level nothing happens.
    void setZoomLevel(double level);
    // The store follows on the next event-loop turn, once per burst.
    void observeScrollOffset(double offset);
    void updateVisibleTracks(const QList<QUuid> &ids, const std::optional<QUuid> &top, const std::optional<QUuid> &bottom);
    void setScrubbing(bool scrubbing);

    // ---- Tab-complete predictions -------------------------------------------------------------
    void acceptTabCompletePrediction();
    bool restoreDismissedTabCompletePrediction();

    // ---- Drags -------------------------------------------------------------------------------
    // Called through the store before agent YAML applies: the lanes cancel their drag or trim.
    void abortActiveDrag() override;

    // ---- Asset picker ------------------------------------------------------------------------
    // Opens the "Select Asset" window; `completion` is answered exactly once, with no asset at once
    // while YAML applies or for a kind the picker does not offer (text, subtitle, caption).
    void presentAssetPicker(std::optional<AssetModelType> type, AssetPickerCompletion completion);
    void assetPickerDidSelect(const AssetModel &asset) override;
    void assetPickerDidCancel() override;
    // The window is closing; only the remembered window answers the completion.
    void windowWillClose(QDialog *panel);
    QDialog *assetPickerPanel() const { return m_assetPickerPanel; }

signals:
    void trackSnapshotsPublished(const QList<quorvel::TimelineTrackSnapshot> &tracks);
    void latestSnapshotPublished(const quorvel::TimelineSnapshot &snapshot);
    void playheadStatePublished(double seconds);
    void isPlayheadSnappedToBoundaryPublished(bool snapped);
    void isPlaybackActivePublished(bool active);
    void visibleTracksPublished();
    void hasActiveTimelineInteractionPublished(bool active);
    void timelineScrollOffsetObservedXPublished(double offset);

private:
    // A selection made from a screen: playback mode left, written only when it differs.
    void select(const std::optional<TimelineSelection> &selection);
    // What the clips of a lane are mapped with besides their own store values.
    struct MappingInputs {
        QHash<QUuid, AssetModel> assets; // the first asset of each key, as a scan of the list in order finds it
        QHash<QUuid, QString> assetPaths;
        QSet<QUuid> missingAssetKeys;
        QHash<QUuid, EditorStore::DragMode> dragModes;
        std::optional<RecordingOverlay> overlay;
        bool operator==(const MappingInputs &) const = default;
    };
    // A lane's clips as last mapped, with the store clips they came from.
    struct MappedTrack {
        QList<SegmentModel> source;
        QList<TimelineSegmentSnapshot> segments;
        double end = 0; // the latest end among the source clips, as the store measures it
    };
    // The end of the store's tracks, each read once per list of clips.
    double storeTracksEnd() const;
    MappingInputs mappingInputs() const;
    // Sets the lane's clips and, where it kept clips of the lane mapped before, how they compare.
    void mapTrackSegments(const TrackRowModel &track, const MappingInputs &inputs, const QSet<QUuid> &selected,
                          const MappedTrack *before, bool sameInputs, TimelineTrackSnapshot &lane) const;
    TimelineSegmentSnapshot mapSegment(const SegmentModel &segment, const MappingInputs &inputs,
                                       const QSet<QUuid> &selected, bool &standsForRecording) const;
    void closeAssetPicker(const std::optional<AssetModel> &asset);
    void scheduleDebouncedRefresh();
    void writeScrollOffsetToStore(double offset);
    void writeVisibleTracksToStore(const QList<QUuid> &ids, const std::optional<QUuid> &top,
                                   const std::optional<QUuid> &bottom);

    EditorStore &m_store;
    AssetPickerContentFactory m_assetPickerContent;
    QList<TimelineTrackSnapshot> m_trackSnapshots;
    TimelineSnapshot m_latestSnapshot = TimelineSnapshot::empty();
    double m_playheadState = 0;
    bool m_isPlayheadSnappedToBoundary = false;
    bool m_isPlaybackActive = false;
    QList<QUuid> m_visibleTrackIDs;
    std::optional<QUuid> m_topVisibleTrackID;
    std::optional<QUuid> m_bottomVisibleTrackID;
    bool m_hasActiveTimelineInteraction = false;
    int m_pendingTrackAutoReorderAnimationCount = 0;
    QPointer<QDialog> m_assetPickerPanel;
    AssetPickerCompletion m_assetPickerCompletion;
    double m_latestObservedTimelineScrollOffsetX = 0;
    double m_timelineScrollOffsetObservedX = 0;
    // Store changes that did not come through here reach the lanes after this short wait.
    QTimer m_snapshotDebounce;
    // The last mapping, for the next one to keep what did not change.
    mutable QList<AssetModel> m_mappedAssetList;
    mutable MappingInputs m_mappedInputs;
    mutable QSet<QUuid> m_mappedSelection;
    mutable QHash<QUuid, MappedTrack> m_mappedTracks;
};

} // namespace quorvel
