#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLHistoryService.h"
#include "Quorvel/editor/store/EditorOwnedDraftProjection.h"
#include "Quorvel/editor/store/state/AudioRecordingError.h"
#include "Quorvel/editor/store/state/AudioRecordingTypes.h"
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "Quorvel/editor/store/state/EditorHistoryManager.h"
#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "Quorvel/editor/store/state/EditorTransaction.h"
#include "Quorvel/editor/store/timeline-rules/TimelineTrimEdge.h"
#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/OneShot.h"
#include "shared/toolkit/CanvasAspectRatio.h"
#include "shared/workspace/AssetSortOrder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class TabCompletePredictionService;
namespace YAMLSerialization {
struct StepTextCache;
}
class FramePrewarmQueue;

// The standalone editor's single owner of editing state. Lives on the UI thread. Every write of
// an observed field is announced through observedWrite(), equal values too; the publisher signals
// carry the values the timeline host and the playback controller follow. Edits go through
// perform(), which commits them in one batch and records real changes for undo.
class EditorStore : public QObject {
    Q_OBJECT

public:
    enum class DragMode { clip, speed };
    enum class CanvasMode { edit, playback, audioRecording };
    static QString canvasModeName(CanvasMode mode);
    enum class InspectorTab { inspector, assets, files };

    explicit EditorStore(std::shared_ptr<TabCompletePredictionService> tabCompletePredictionService = {},
                         QObject *parent = nullptr);
    ~EditorStore() override;

    // ---- State --------------------------------------------------------------------------
    const QList<TrackRowModel> &tracks() const { return m_tracks; }
    void setTracks(const QList<TrackRowModel> &tracks);
    const std::optional<TimelineSelection> &selectedTimelineElement() const { return m_selectedTimelineElement; }
    void setSelectedTimelineElement(const std::optional<TimelineSelection> &selection);
    const QSet<QUuid> &selectedSegmentIDs() const { return m_selectedSegmentIDs; }
    void setSelectedSegmentIDs(const QSet<QUuid> &ids);
    double playhead() const { return m_playhead; }
    void setPlayhead(double seconds);
    double zoomLevel() const { return m_zoomLevel; }
    void setZoomLevel(double zoom);
    double pixelsPerSecond() const { return m_pixelsPerSecond; }
    void setPixelsPerSecond(double pixels);
    double effectivePixelsPerSecond() const { return m_effectivePixelsPerSecond; }
    double trackHeight() const { return m_trackHeight; }
    void setTrackHeight(double points);
    double rulerHeight() const { return m_rulerHeight; }
    void setRulerHeight(double points);
    double timelineScrollOffsetX() const { return m_timelineScrollOffsetX; }
    void setTimelineScrollOffsetX(double points);
    bool isPlaying() const { return m_isPlaying; }
    void setIsPlaying(bool playing);
    const std::optional<ClipboardPayload> &clipboard() const { return m_clipboard; }
    void setClipboard(const std::optional<ClipboardPayload> &payload);
    const QHash<QUuid, DragMode> &segmentDragModes() const { return m_segmentDragModes; }
    void setSegmentDragMode(const QUuid &segmentID, DragMode mode);
    const std::optional<TimelineToastRequest> &timelineToastRequest() const { return m_timelineToastRequest; }
    const std::optional<QString> &lastPerformedActionLabel() const { return m_lastPerformedActionLabel; }
    qint64 draftWidth() const { return m_draftWidth; }
    qint64 draftHeight() const { return m_draftHeight; }
    qint64 draftFPS() const { return m_draftFPS; }
    void setDraftSize(qint64 width, qint64 height, qint64 fps);
    bool isApplyingYAML() const { return m_isApplyingYAML; }
    // Lowering it (also when it was down) admits pending assets and shows "Timeline synchronized".
    void setApplyingYAML(bool applying);
    bool tabCompletePredictionEnabled() const { return m_tabCompletePredictionEnabled; }
    void setTabCompletePredictionEnabled(bool enabled);
    TabCompletePredictionService &tabCompletePredictionService() { return *m_tabCompletePredictionService; }
    double fps() const { return m_fps; }
    CanvasMode canvasMode() const { return m_canvasMode; }
    void setCanvasMode(CanvasMode mode);
    InspectorTab inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(InspectorTab tab);
    bool isPrerending() const { return m_isPrerending; }
    void setIsPrerending(bool prerendering);

    // The project's asset list, or the fallback list when no project is bound (tests).
    QList<AssetModel> assets() const;
    void setFallbackAssets(const QList<AssetModel> &assets) { m_fallbackAssets = assets; }
    // Kept only while no project is open (the project's own list stays the truth); every write
    // tells the readers of assets() to read again.
    void setAssets(const QList<AssetModel> &assets);
    quint64 assetInvalidationToken() const { return m_assetInvalidationToken; }
    // The project's assets whose files are not on disk (kept by the project view model): their
    // clips keep the reference and are drawn as missing until the file is back.
    const QSet<QUuid> &missingAssetKeys() const { return m_missingAssetKeys; }
    void setMissingAssetKeys(const QSet<QUuid> &keys);
    // Sent by the project view model once it has admitted new assets into the project; the
    // playback controller reloads what it holds of them.
    void publishAssetInvalidation() { emit assetInvalidationPublished(); }
    // Raised by the project view model after every change of its project, so that the readers
    // of assets() read the list again.
    void invalidateAssets() { incrementAssetInvalidationToken(); }

    // The tracks playback draws and hears: muted audio and hidden tracks of other types left out.
    QList<TrackRowModel> playbackTracks() const;
    // Replaces the track with the same id (or appends it), then sorts in display order; two writes.
    void upsertTrack(const TrackRowModel &track);
    // Audio tracks mute, other typed tracks hide; untyped ones are written back unchanged.
    void toggleTrackVisibility(const QUuid &trackID);
    void sortTracksInDisplayOrder();

    // ---- Loading ----------------------------------------------------------------------------
    // A project load rebuilds the tracks and restarts the history from them; a labelled load is
    // one undoable edit; any other load rebuilds without history.
    void load(const QList<SegmentModel> &segments, const std::optional<QString> &actionLabel,
              const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey,
              bool isProjectLoad);
    void loadFromStepsInternal(const QList<SegmentModel> &segments, const QHash<QString, double> &zIndexByTrackKey,
                               const QHash<QString, double> &volumeByTrackKey);
    // Replaces the tracks of `type`, unless they already hold exactly these segments.
    void setSegments(const QList<SegmentModel> &segments, AssetModelType type,
                     const QHash<QString, double> &zIndexByTrackKey, const QHash<QString, double> &volumeByTrackKey);
    // The draft's tracks and size, with the user's mute and hide kept by track key.
    void applyTimeline(const Draft &draft, const std::optional<QString> &actionLabel);
    static bool hasSameContent(const TrackRowModel &a, const TrackRowModel &b);

    // ---- Hosts (held weakly) --------------------------------------------------------------
    // Binds the store to the view model's open project; a different host rebinds.
    void setProjectHost(const std::shared_ptr<EditorProjectHost> &host);
    // The bound host while it lives.
    std::shared_ptr<EditorProjectHost> projectHost() const { return m_projectHost.lock(); }
    // The view model's current project as it announces it; handled from the event loop, and only
    // when its id or draft modification time differs from the one last taken over.
    void deliverCurrentProject(const std::optional<Project> &project);
    const std::optional<Project> &currentProject() const { return m_currentProject; }
    AssetSortOrder assetSortOrder() const { return m_assetSortOrder; }
    // Remembered per project while the store lives.
    void setAssetSortOrder(AssetSortOrder order);
    // The history's snapshot files go to the project's "yaml-history" folder, else nowhere.
    void configureYAMLHistoryPersistence(const std::optional<Project> &project);
    void setTimelineCoordinator(const std::shared_ptr<TimelineHostCoordinator> &coordinator)
    {
        m_timelineCoordinator = coordinator;
    }
    // Ends the timeline's drag in progress, if a coordinator is registered (before agent YAML applies).
    void abortActiveDrag();
    // The duration stored in the open project's draft, never below 0; 0 without a project.
    double draftDuration() const;
    // Whether the stored draft duration counts beside a timeline ending at `contentEnd`: it is above
    // 0 and the draft's own saved tracks end no later than that end (plus 0.0001 s).
    bool draftDurationFloorApplies(double contentEnd) const;
    // The asset's snapshot file when the project has one, else its own file.
    QString assetSnapshotOrFilePath(const AssetModel &asset) const;

    // ---- Selection ------------------------------------------------------------------------
    void select(const QSet<QUuid> &ids);
    void selectAllSegments();
    void toggleSegmentSelection(const QUuid &segmentID);
    void selectStorylineEdge(const TimelineStorylineEdge &edge);
    void clearSelection();

    // Subscribers of the three batch-aware publishers see only the state at the end of `body`.
    void withShimPublisherBatch(const std::function<void()> &body);

    void showTimelineToast(const QString &message, double autoHideAfter);
    // Takes a shown toast away at once.
    void clearTimelineToast();
    // While agent YAML is being applied, shows the syncing toast and answers false.
    bool guardAgainstYAMLSync();
    QString diagnosticStateSummary() const;

    // ---- Draft and YAML -------------------------------------------------------------------
    // The editor's own fields of the project's draft, with the draft's identity.
    EditorOwnedDraftProjection makeDraftProjection() const;
    // The projection as a whole draft over the store's assets; it is what the YAML is made from.
    Draft makeDraft() const;
    std::optional<QByteArray> generateYAMLData() const;
    std::optional<EditorSnapshot> captureSnapshot() const;
    // The current state with an already generated YAML text.
    EditorSnapshot snapshotWithYAML(const QString &yaml) const;

    // ---- Collaborators ----------------------------------------------------------------------
    void setAudioRecorder(std::shared_ptr<AudioRecorderService> recorder) { m_audioRecorder = std::move(recorder); }
    // Held weakly: the canvas owns it.
    void setPlaybackController(const std::shared_ptr<MultisourceVideoPlayerController> &controller)
    {
        m_playbackController = controller;
    }
    void setFrameLoader(std::shared_ptr<VideoFrameLoader> loader) { m_frameLoader = std::move(loader); }
    const std::shared_ptr<VideoFrameLoader> &frameLoader() const { return m_frameLoader; }
    void setBeautyFilterPipeline(std::shared_ptr<BeautyFilterPipeline> pipeline) { m_beautyFilterPipeline = std::move(pipeline); }

    // ---- Playback side ------------------------------------------------------------------------
    bool isPlaybackOutputReady() const { return m_isPlaybackOutputReady; }
    void setIsPlaybackOutputReady(bool ready);
    bool isScrubbing() const { return m_isScrubbing; }
    void setIsScrubbing(bool scrubbing);
    const std::optional<QUuid> &activePlaybackPrerenderRequestID() const { return m_activePlaybackPrerenderRequestID; }
    void setActivePlaybackPrerenderRequestID(const std::optional<QUuid> &requestID);
    // The prerender in flight, represented by what cancels it.
    bool hasActivePlaybackPrerenderTask() const { return bool(m_activePlaybackPrerenderTask); }
    void setActivePlaybackPrerenderTask(std::function<void()> cancel) { m_activePlaybackPrerenderTask = std::move(cancel); }
    // Cancels the prerender in flight and forgets it; the flags and the request id stay.
    void cancelActivePlaybackPrerenderTask()
    {
        if (const std::function<void()> cancel = std::exchange(m_activePlaybackPrerenderTask, {}))
            cancel();
    }
    bool hasPrerenderWatchdog() const { return m_prerenderWatchdog.isPending(); }
    // Loads the frames around the playhead of every video clip under it, off the UI thread.
    void prewarmFramesAtPlayhead();
    // What that loads: per video clip under the playhead whose asset has a content hash, the
    // source time at the playhead and the file (the asset's snapshot when it has one).
    struct FramePrewarmRequest {
        double sourceTime = 0;
        QString contentHash;
        QString path;
        bool operator==(const FramePrewarmRequest &) const = default;
    };
    QList<FramePrewarmRequest> framePrewarmRequests() const;
    // Whether anything was pending.
    bool cancelPlaybackPrerender();
    // Whether the store was in playback mode; leaves it without touching the player.
    bool exitPlaybackModeIfNeeded();
    // The way in for a screen's touch that is no edit (a seek, a selection, a zoom, a copy): it
    // leaves playback mode first.
    void interact(const std::function<void(EditorStore &)> &touch);
    // A screen's seek: playback mode left, the playhead at `seconds`.
    void seek(double seconds);
    // Stops the player, frees the playback caches and leaves playback mode.
    void stopPlayback();

    // ---- Segment and canvas edits ------------------------------------------------------------
    DragMode dragMode(const QUuid &segmentID) const;
    // Speed is kept for a video or audio clip, clip is the default; published only on a change.
    void setDragMode(DragMode mode, const QUuid &segmentID);
    void updateCaption(const QUuid &segmentID, const std::optional<QString> &text,
                       const std::optional<CaptionTranscriptModel> &caption);
    void updateBeautyFilters(const QUuid &segmentID, const QList<BeautyFilterModel> &filters);
    // Refused with the syncing toast while agent YAML is being applied.
    void setCanvasAspectRatio(CanvasAspectRatio ratio);
    QCoro::Task<std::optional<CaptionOverlayAsset>> resolveCaptionOverlay(SegmentModel segment);

    // The clip takes the asset and, for video and audio, grows up to the next clip on its track or
    // the asset's end; the toast tells when it was held short. An unknown asset or one of another
    // type than the track changes nothing.
    void replaceSegmentAsset(const std::optional<QUuid> &assetKey, const QUuid &segmentID, EditorTransaction &tx);
    static inline const QString clipLimitedToastMessage = QStringLiteral("Clip limited by timeline or asset length");

    // ---- Audio recording ----------------------------------------------------------------------
    const std::optional<AudioRecordingState> &audioRecordingState() const { return m_audioRecordingState; }
    const std::optional<RecordingOverlay> &recordingOverlay() const { return m_recordingOverlay; }
    bool isRecordingFallbackTimerRunning() const { return m_recordingFallbackTimerRunning; }
    // None on success; else why the recorder could not start (the placeholder is gone again).
    std::optional<AudioRecordingError> beginAudioRecording(const AudioRecordingPreparation &preparation);
    void abandonAudioRecordingPreparation(const AudioRecordingPreparation &preparation);
    void pauseAudioRecording();
    void resumeAudioRecording();
    void updateRecordingProgress(double playhead);
    // Puts the timeline back as it was before the recording; nothing enters the history.
    void cancelAudioRecording(const AudioRecordingState &state);
    std::optional<std::pair<qsizetype, qsizetype>> locateRecordingSegment(const AudioRecordingState &state) const;
    void startRecordingFallbackTimer();
    void stopRecordingFallbackTimer();
    void recordingFallbackTick();
    // Commits the recording as one undoable "Record Audio" (or "Record Audio (Auto Stop)") with a
    // new asset, or discards one shorter than 0.1 s together with its file.
    void stopAudioRecording(bool automatic);
    void clearAudioRecordingState();

    // ---- Edits ----------------------------------------------------------------------------
    // The one way in for an edit from a screen: it leaves playback mode, is refused while the
    // agent's YAML applies (the syncing toast says why) and commits `body` as one undo step.
    // Answers whether anything changed.
    bool edit(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
              const std::function<void(EditorTransaction &)> &body);
    // The same way in for a store operation that names its own undo step (a move, a trim, a
    // paste, an undo); answers what the operation answers, false when refused.
    bool edit(const std::function<bool(EditorStore &)> &operation);
    // Answers whether the edit changed anything (and so became an undo step).
    bool perform(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                 const QMap<QString, QString> &metadata, const std::function<void(EditorTransaction &)> &body);
    void removeEmptiedTracks(const QList<TrackRowModel> &before, EditorTransaction &transaction) const;

    // ---- History --------------------------------------------------------------------------
    const std::optional<QString> &currentYAML() const { return m_currentYAML; }
    const QList<YAMLHistoryEntry> &yamlHistory() const { return m_yamlHistory; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    const EditorHistoryManager &editorHistory() const { return m_editorHistory; }
    YAMLHistoryService &yamlHistoryService() { return m_yamlHistoryService; }
    const std::optional<EditorSnapshot> &lastCommittedSnapshot() const { return m_lastCommittedSnapshot; }
    bool isRestoringFromHistory() const { return m_isRestoringFromHistory; }

    // Receives the record of each committed edit; held strongly.
    void setSnapshotDelegate(std::shared_ptr<EditorSnapshotDelegate> delegate) { m_snapshotDelegate = std::move(delegate); }
    // The new text itself without a previous one; "[YAMLStatus] no changes"; or one line per
    // changed line of a minimal line difference: removals by descending line, then insertions.
    static QString yamlStatusDiff(const std::optional<QString> &previous, const QString &next);

    void recordYAMLHistory(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                           const QMap<QString, QString> &metadata, const QString &yaml);
    void resetYAMLHistory();
    void updateUndoRedoState();
    // Both return at once; the restore runs from the event loop, one restore after another.
    void undo();
    void redo();
    // Undoing an asset deletion brings back the assets the restored tracks show, their files out
    // of the tombstone folder; redoing it tombstones the assets the snapshot lacks again.
    void restoreDeletedAssetsFromSnapshot(const QList<TrackRowModel> &tracks);
    void deleteAssetsFromSnapshot(const QList<AssetModel> &assets);

    static double timelineEndTime(const QList<TrackRowModel> &tracks);

    // ---- Timeline editing ---------------------------------------------------------------------
    // The complete outcome of a ripple move, computed before anything changes.
    struct RippleSegmentMoveProposal {
        QList<TrackRowModel> tracks;
        QList<QUuid> affectedSegmentIDs; // the moved segment first
        std::optional<TrackAutoReorderAnimationRequest> autoReorderAnimationRequest;
    };
    // A gap of the main storyline, resolved from the clips on its two sides.
    struct StoryGapResolution {
        QUuid trackID;
        double gapStart = 0;
        double gapDuration = 0;
        double rightClipStart = 0;
    };

    // Every refusal of a timeline edit shows its toast this long.
    static constexpr double timelineToastDuration = 2.5;
    static inline const QString connectedClipsToastMessage =
        QStringLiteral("Clip has connected clips and can't leave the main storyline.");

    // The spine of the magnetic timeline; none while the magnetic timeline is off.
    bool isMainStorylineTrack(const QUuid &trackID) const;
    // Whether a clip of another track starts inside `segment` on the main storyline.
    bool hasConnectedClips(const SegmentModel &segment, const QUuid &trackID) const;

    // Tracks: a new empty track of `type` inside its band of `tracks`; the list ends in display order.
    static QUuid insertTrack(AssetModelType type, std::optional<qsizetype> position, QList<TrackRowModel> &tracks);
    bool deleteTrackIfEmpty(const QUuid &trackID);
    void addTrack(bool atTop, std::optional<double> zIndex);
    std::optional<double> newTrackZIndex(bool atTop) const;
    void updateVisibleTracks(const QList<QUuid> &ids, const std::optional<QUuid> &top, const std::optional<QUuid> &bottom);
    const QList<QUuid> &visibleTrackIDs() const { return m_visibleTrackIDs; }
    const std::optional<QUuid> &topVisibleTrackID() const { return m_topVisibleTrackID; }
    const std::optional<QUuid> &bottomVisibleTrackID() const { return m_bottomVisibleTrackID; }
    bool deleteTrack(const TrackRowModel &track, const QString &actionLabel);
    bool deleteTrack(const QUuid &trackID);
    bool deleteSelectedTrackIfEmpty();
    void reorderTrack(const QUuid &trackID, qsizetype index);

    // Which track a new segment goes to, creating one when none fits. The created track is part of
    // the next recorded edit (the "Add Segment" that asked for it): undoing that edit takes the
    // track away too and gives the other tracks their layers back.
    QUuid resolveAudioTrack(double time);
    QUuid resolveTrack(AssetModelType type, double time);
    static bool isTrackOccupied(const TrackRowModel &track, double time);
    QUuid autoCreateTrack(AssetModelType type, std::optional<qsizetype> position = std::nullopt);

    // Segment edits; a ripple variant is validated on a working copy and refused with a toast.
    void deleteSegments(const QList<QUuid> &ids, const QString &actionLabel);
    bool commitSegmentEdit(const QUuid &segmentID, const QUuid &trackID, const SegmentModel &edited,
                           const QString &plainLabel, const QString &rippleLabel, double oldEnd);
    void rippleAddSegment(const SegmentModel &segment, const QUuid &trackID, const QString &actionLabel);
    bool moveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, double start);
    bool rippleMoveSegment(const QUuid &segmentID, const QUuid &destinationTrackID, bool sourceIsMainStoryline,
                           bool destinationIsMainStoryline, double start);
    bool moveSegmentToNewTrack(const QUuid &segmentID, qsizetype position, double time);
    std::optional<TrackAutoReorderAnimationRequest> relocateSegment(const QUuid &segmentID, const QUuid &targetTrackID,
                                                                    double start, QList<TrackRowModel> &tracks) const;
    std::optional<RippleSegmentMoveProposal> makeRippleMoveProposal(const QUuid &segmentID, const QUuid &targetTrackID,
                                                                    const QList<TrackRowModel> &tracks,
                                                                    bool rippleSource, bool rippleTarget, double start);

    // Story gaps of the main storyline.
    std::optional<StoryGapResolution> storyGapResolution(const std::optional<QUuid> &leftSegmentID,
                                                         const std::optional<QUuid> &rightSegmentID) const;
    bool resolveStoryGap(const std::optional<QUuid> &leftSegmentID, const std::optional<QUuid> &rightSegmentID,
                         double duration, const QString &actionLabel);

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

    // Empty time: opened at a time on one or every track (straddling clips split), or closed on the
    // visual timeline or one track. Refusals show their toast and answer false.
    bool insertSpace(const std::optional<QUuid> &trackID, double time, double duration);
    bool compressEmptySpace(const std::optional<QUuid> &trackID);
    bool compressEmptySpaceOnTrack(const QUuid &trackID);
    bool canCompressEmptySpace(const std::optional<QUuid> &trackID) const;

    // The first segment with the id, tracks in order and each track's segments in stored order.
    std::optional<SegmentModel> segment(const QUuid &segmentID) const;

    // Clipboard: copies write only the clipboard; pastes make new ids and never change it.
    bool copyTrack(const QUuid &trackID);
    bool copySegment(const QUuid &segmentID);
    bool copySegments(const QSet<QUuid> &segmentIDs);
    bool canPasteTrack() const;
    bool canPaste(const std::optional<QUuid> &trackID, const std::optional<AssetModelType> &trackType) const;
    std::optional<TrackRowModel> pasteClipboard(const std::optional<QUuid> &trackID);
    std::optional<SegmentModel> pasteSegment(const QUuid &trackID, double time, bool atPlayhead);
    // The clipboard's segments on the magnetic timeline: into the main storyline, which opens room,
    // or as connected clips; at the playhead when no time is given. None when refused.
    std::optional<QList<SegmentModel>> pasteClipboardSegmentsMagnetic(std::optional<double> time = std::nullopt);

    // New clips from an asset, or an empty text clip, committed as "Add Segment" (rippled into the
    // main storyline). Refusals end silently.
    void createSegment(const AssetModel &asset, const QUuid &trackID, std::optional<double> duration, double time);
    void createDefaultSegment(AssetModelType type, const QUuid &trackID, std::optional<double> duration, double time);
    // The length of a clip that has none of its own: a frame, the narrowest clip, or 120 points.
    double defaultSegmentLength() const;
    bool prefersNativeSize(const AssetModel &asset) const;
    SegmentTransformModel defaultVisualTransform(const AssetModel &asset, bool nativeSize) const;
    SegmentTransformModel nativeSizeTransform(double width, double height) const;
    // Pixel sizes: the stored intrinsic size, else the image file's header (its snapshot first).
    std::optional<QSizeF> imageSize(const AssetModel &asset) const;
    std::optional<QSizeF> intrinsicSize(const AssetModel &asset) const;
    // The picture's file: its snapshot when the project keeps one, else the asset's own file.
    QUrl pictureFile(const AssetModel &asset) const;

    // ---- Caption overlays --------------------------------------------------------------------
    // One background render per caption segment; a newer request supersedes a running one, and
    // only the current job's completion records its token and evicts the one it replaced.
    struct CaptionRenderJob {
        quint64 requestID = 0;
        OneShot<> done; // settled once the job has ended; fails with its error
        CancellationToken cancellation;
    };
    void setCaptionOverlayCache(std::shared_ptr<CaptionOverlayCache> cache) { m_captionOverlayCache = std::move(cache); }
    const std::shared_ptr<CaptionOverlayCache> &captionOverlayCache() const { return m_captionOverlayCache; }
    const QHash<QUuid, CaptionRenderJob> &captionRenderJobs() const { return m_captionRenderJobs; }
    quint64 captionRenderSequence() const { return m_captionRenderSequence; }
    const QHash<QUuid, QString> &latestCaptionRenderTokens() const { return m_latestCaptionRenderTokens; }
    // The job's completion, or none for a segment with nothing to render (or no cache).
    std::optional<OneShot<>> scheduleCaptionRender(const SegmentModel &segment,
                                                   const std::optional<CaptionOverlayDraftSpec> &spec = std::nullopt);
    // Joins the segment's running job whatever spec it was made with, else starts one; rethrows
    // the job's error (CancelledError for a superseded job).
    QCoro::Task<> renderCaptionOverlay(SegmentModel segment, CaptionOverlayDraftSpec spec);

    // ---- Caption tracks ----------------------------------------------------------------------
    void addCaptionSegment(const SegmentModel &caption, int preferredTrackNumber);
    QList<QUuid> anchoredCaptionSegments(const QUuid &segmentID) const;
    int deleteSegmentWithAnchoredCaptions(const QUuid &segmentID);
    // Deletes every caption anchored to the segment, and the caption tracks that leaves empty, in
    // one edit "Delete Anchored Captions"; the segment itself stays. The number deleted (0: nothing
    // changed).
    int deleteAnchoredCaptions(const QUuid &segmentID);
    // Adds a caption made from its anchor in place of the captions anchored there before: one edit
    // "Add Caption" that removes them (and the caption tracks left empty) and places the new one,
    // so one undo brings the old captions back. Without an anchor it is addCaptionSegment.
    void replaceAnchoredCaptions(const SegmentModel &caption, int preferredTrackNumber);
    int nextCaptionTrackIndex(const QString &baseName) const;
    static std::optional<int> captionTrackIndex(const QString &trackName, const QString &baseName);
    static QString captionTrackName(int index, const std::optional<QString> &baseName, const QString &fallback);

signals:
    // Announces every write of an observed field by its name, also when the value did not change.
    void observedWrite(const QString &field);
    void tracksPublished(const QList<TrackRowModel> &tracks);
    void selectedTimelineElementPublished(const std::optional<TimelineSelection> &selection);
    void selectedSegmentIDsPublished(const QSet<QUuid> &ids);
    void playheadPublished(double seconds);
    void zoomLevelPublished(double zoom);
    void effectivePixelsPerSecondPublished(double pixels);
    void trackHeightPublished(double points);
    void assetInvalidationPublished();
    void isPlayingPublished(bool playing);
    void segmentDragModesPublished(const QHash<QUuid, EditorStore::DragMode> &modes);
    void audioRecordingStatePublished(const std::optional<AudioRecordingState> &state);
    void recordingOverlayPublished(const std::optional<RecordingOverlay> &overlay);

private:
    struct PendingRestore {
        EditorSnapshot snapshot;
        bool restoringDeletedAssets = false;
        bool deletingAssets = false;
    };

    std::optional<QString> generateYAMLText() const;
    std::optional<QByteArray> generateYAMLData(bool canonical) const;
    // What the project YAML is made from (the clips, the assets, the draft's size and rate, the
    // canonical and coordinate switches), with the text made from them last: the same again is
    // the same text.
    struct GeneratedYAML {
        QList<TrackRowModel> tracks;
        QList<AssetModel> assets;
        qint64 width = 0;
        qint64 height = 0;
        qint64 fps = 0;
        std::optional<YAMLOrderMetadata> yamlOrder;
        bool canonical = false;
        bool legacyCoordinates = false;
        QString text;
        bool isMadeFrom(const GeneratedYAML &inputs) const;
    };
    mutable std::optional<GeneratedYAML> m_generatedYAML;
    mutable std::shared_ptr<YAMLSerialization::StepTextCache> m_stepTexts;
    void announce(const char *field) { emit observedWrite(QString::fromLatin1(field)); }
    void setEffectivePixelsPerSecond(double pixels);
    void pruneSegmentDragModes();
    void setSegmentDragModes(const QHash<QUuid, DragMode> &modes);
    void countReorderAnimation(const QList<TrackRowModel> &incoming);
    void clearClipboardWhenAssetsLeft();
    void pullPlayheadBack();
    void emitEditEvent(const QString &actionLabel, const QMap<QString, QString> &metadata,
                       const QList<QUuid> &affectedSegmentIDs, const std::optional<QString> &previous, const QString &next);
    void enqueueRestore(PendingRestore restore);
    void drainRestores();
    void restore(const PendingRestore &pending);
    void applyRestoredTimeline(const QList<TrackRowModel> &tracks, qint64 draftWidth, qint64 draftHeight, qint64 draftFPS);
    void finishRestore();
    // The spine chosen among `tracks`, whether or not the magnetic timeline is on.
    static std::optional<QUuid> spineTrackID(const QList<TrackRowModel> &tracks);
    std::optional<double> zIndexBetween(const TrackRowModel &outer, const TrackRowModel &inner, bool upward,
                                        double minimumDifference, double largestNudge) const;
    double zIndexBeyond(const TrackRowModel &track, bool upward, double distance, double nudge) const;
    // Opens `length` of empty time at `time` on one track: later clips slide, a clip straddling the
    // time is cut in two. None, and the track unchanged, when such a clip cannot be cut there.
    struct SpanOpening {
        QList<QUuid> shiftedIDs;
        QList<QUuid> splitIDs; // each cut clip's id, then the ids of its two halves
        int splitCount = 0;
        bool changed() const { return !shiftedIDs.isEmpty() || splitCount > 0; }
    };
    std::optional<SpanOpening> openSpineSpan(TrackRowModel &track, double time, double length) const;
    QSet<QUuid> moveOverlappingClipsToNewTrack(const QUuid &trackID, const QSet<QUuid> &placedIDs,
                                               QList<TrackRowModel> &tracks) const;

    std::shared_ptr<TabCompletePredictionService> m_tabCompletePredictionService;
    QList<TrackRowModel> m_tracks;
    QList<AssetModel> m_fallbackAssets;
    QSet<QUuid> m_missingAssetKeys;
    mutable bool m_didLogUnexpectedFallbackAssetsAccess = false;
    CanvasMode m_canvasMode = CanvasMode::edit;
    InspectorTab m_inspectorTab = InspectorTab::inspector;
    bool m_isPrerending = false;
    // ---- Playback side and recording (EditorStorePlayback.cpp, EditorStoreRecording.cpp) ----
    void canvasModeDidChange(CanvasMode old, CanvasMode mode);
    void isPrerendingDidChange(bool old, bool prerendering);
    void playheadDidChange();
    void startPrerenderWatchdog();
    QString prerenderRequestKey() const;
    void setAudioRecordingState(const std::optional<AudioRecordingState> &state);
    void setRecordingOverlay(const std::optional<RecordingOverlay> &overlay);
    void removeRecordingPlaceholder(const AudioRecordingPreparation &preparation);
    void scheduleRecordingFallbackTick();
    void incrementAssetInvalidationToken();
    std::shared_ptr<AudioRecorderService> m_audioRecorder;
    std::weak_ptr<MultisourceVideoPlayerController> m_playbackController;
    std::shared_ptr<VideoFrameLoader> m_frameLoader;
    std::shared_ptr<BeautyFilterPipeline> m_beautyFilterPipeline;
    std::shared_ptr<FramePrewarmQueue> m_framePrewarmQueue;
    bool m_isPlaybackOutputReady = false;
    bool m_isScrubbing = false;
    std::optional<QUuid> m_activePlaybackPrerenderRequestID;
    std::function<void()> m_activePlaybackPrerenderTask;
    TimerHandle m_prerenderWatchdog;
    std::optional<AudioRecordingState> m_audioRecordingState;
    std::optional<RecordingOverlay> m_recordingOverlay;
    TimerHandle m_recordingFallbackTimer;
    bool m_recordingFallbackTimerRunning = false;
    quint64 m_recordingFallbackGeneration = 0;
    // While a stop commits, playhead writes of perform() must not drive the recording again.
    bool m_isCommittingAudioRecording = false;
    std::optional<Clock::TimePoint> m_recordingFallbackLastTick;
    quint64 m_assetInvalidationToken = 0;
    std::optional<TimelineSelection> m_selectedTimelineElement;
    QSet<QUuid> m_selectedSegmentIDs;
    std::optional<QString> m_lastPerformedActionLabel;
    double m_playhead = 0;
    double m_zoomLevel = 1;
    double m_pixelsPerSecond = 50;
    double m_effectivePixelsPerSecond = 50;
    double m_trackHeight = 56;
    double m_rulerHeight = 28;
    double m_timelineScrollOffsetX = 0;
    bool m_isPlaying = false;
    std::optional<TimelineToastRequest> m_timelineToastRequest;
    bool m_tabCompletePredictionEnabled = true;
    std::optional<ClipboardPayload> m_clipboard;
    QHash<QUuid, DragMode> m_segmentDragModes;
    qint64 m_draftWidth = 1080;
    qint64 m_draftHeight = 1920;
    qint64 m_draftFPS = 30;
    std::optional<QString> m_currentYAML;
    QList<YAMLHistoryEntry> m_yamlHistory;
    bool m_canUndo = false;
    bool m_canRedo = false;
    bool m_isApplyingYAML = false;
    const double m_fps = 30;

    YAMLHistoryService m_yamlHistoryService;
    EditorHistoryManager m_editorHistory;
    std::optional<EditorSnapshot> m_lastCommittedSnapshot;
    // The state before an automatically created track, which the next recorded edit starts from.
    std::optional<EditorSnapshot> m_trackCreationBaseline;
    bool m_isRestoringFromHistory = false;
    std::deque<PendingRestore> m_pendingRestores;
    bool m_isDrainingRestores = false;

    std::shared_ptr<EditorSnapshotDelegate> m_snapshotDelegate;
    void bindProjectViewModel();
    void handleDeliveredProject(const std::optional<Project> &project);
    void setCurrentProject(const std::optional<Project> &project);

    std::weak_ptr<EditorProjectHost> m_projectHost;
    std::optional<Project> m_currentProject;
    std::optional<Project::EditorSyncSignature> m_lastObservedProjectSyncSignature;
    AssetSortOrder m_assetSortOrder = AssetSortOrder::ingestion;
    QHash<QUuid, AssetSortOrder> m_assetSortOrderByProjectID;
    std::weak_ptr<TimelineHostCoordinator> m_timelineCoordinator;
    bool m_shimPublisherBatchActive = false;
    QList<QUuid> m_visibleTrackIDs;
    std::optional<QUuid> m_topVisibleTrackID;
    std::optional<QUuid> m_bottomVisibleTrackID;
    double m_minSegmentWidth = 8;

    void finishCaptionRender(const QUuid &segmentID, quint64 requestID, const QString &token,
                             const std::optional<QString> &previousToken, const std::optional<Project> &project,
                             const std::shared_ptr<EditorProjectHost> &host);
    void endCaptionRender(const QUuid &segmentID, quint64 requestID, std::exception_ptr error);
    // The body of the edit that places a caption on its caption track.
    std::function<void(EditorTransaction &)> captionPlacement(const SegmentModel &caption, int preferredTrackNumber) const;
    static QCoro::Task<> runCaptionRenderJob(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                             SegmentModel segment, CaptionOverlayDraftSpec spec,
                                             std::optional<Project> project, std::shared_ptr<EditorProjectHost> host,
                                             quint64 requestID, std::optional<QString> previousToken,
                                             CaptionRenderJob job);
    static QCoro::Task<> evictCaptionOverlay(QPointer<EditorStore> store, std::shared_ptr<CaptionOverlayCache> cache,
                                             QString token, QUuid segmentID, std::optional<Project> project,
                                             std::shared_ptr<EditorProjectHost> host);

    std::shared_ptr<CaptionOverlayCache> m_captionOverlayCache;
    QHash<QUuid, CaptionRenderJob> m_captionRenderJobs;
    quint64 m_captionRenderSequence = 0;
    QHash<QUuid, QString> m_latestCaptionRenderTokens;
};

} // namespace quorvel
