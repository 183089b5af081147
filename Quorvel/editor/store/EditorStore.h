#pragma once

#include "Quorvel/editor/store/AssetList.h"
#include "Quorvel/editor/store/AudioRecordingSession.h"
#include "Quorvel/editor/store/CaptionRenders.h"
#include "Quorvel/editor/store/CaptionTrackEdits.h"
#include "Quorvel/editor/store/DraftWriter.h"
#include "Quorvel/editor/store/EditHistory.h"
#include "Quorvel/editor/store/ClipboardEdits.h"
#include "Quorvel/editor/store/EditorOwnedDraftProjection.h"
#include "Quorvel/editor/store/PlaybackState.h"
#include "Quorvel/editor/store/ProjectBinding.h"
#include "Quorvel/editor/store/SegmentEdits.h"
#include "Quorvel/editor/store/SegmentCreation.h"
#include "Quorvel/editor/store/SegmentDragModes.h"
#include "Quorvel/editor/store/TimelineLoading.h"
#include "Quorvel/editor/store/TimelineToasts.h"
#include "Quorvel/editor/store/TimelineViewport.h"
#include "Quorvel/editor/store/TimingEdits.h"
#include "Quorvel/editor/store/SegmentMoves.h"
#include "Quorvel/editor/store/SelectionState.h"
#include "Quorvel/editor/store/TrackEdits.h"
#include "Quorvel/editor/store/SpaceEdits.h"
#include "Quorvel/editor/store/state/AudioRecordingError.h"
#include "Quorvel/editor/store/state/AudioRecordingTypes.h"
#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "Quorvel/editor/store/state/EditorStoreHosts.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "Quorvel/editor/store/state/EditorTransaction.h"
#include "Quorvel/editor/store/timeline-rules/TimelineTrimEdge.h"
#include "Quorvel/editor/store/timeline-rules/TrackRowMemo.h"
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

// The standalone editor's single owner of editing state. Lives on the UI thread. Every write of
// an observed field is announced through observedWrite(), equal values too; the publisher signals
// carry the values the timeline host and the playback controller follow. Edits go through
// perform(), which commits them in one batch and records real changes for undo.
class EditorStore : public QObject {
    Q_OBJECT

public:
    using DragMode = SegmentDragModes::DragMode;
    enum class CanvasMode { edit, playback, audioRecording };
    static QString canvasModeName(CanvasMode mode);
    enum class InspectorTab { inspector, assets, files };

    explicit EditorStore(std::shared_ptr<TabCompletePredictionService> tabCompletePredictionService = {},
                         QObject *parent = nullptr);
    ~EditorStore() override;

    // ---- State --------------------------------------------------------------------------
    const QList<TrackRowModel> &tracks() const { return m_tracks; }
    void setTracks(const QList<TrackRowModel> &tracks);
    double playhead() const { return m_playhead; }
    void setPlayhead(double seconds);
    const std::optional<QString> &lastPerformedActionLabel() const { return m_lastPerformedActionLabel; }
    qint64 draftWidth() const { return m_draftWidth; }
    qint64 draftHeight() const { return m_draftHeight; }
    qint64 draftFPS() const { return m_draftFPS; }
    // A new rate forgets the frame duration known for the old one.
    void setDraftSize(qint64 width, qint64 height, qint64 fps);
    // The size and rate with the frame duration they came with (a loaded draft, an undone state).
    void setDraftSize(qint64 width, qint64 height, qint64 fps, const std::optional<QString> &frameDuration);
    // The frame duration of the store's rate where the store knows it; a whole `fps` only rounds
    // a rate such as 29.97, which an undo must bring back with it.
    const std::optional<std::optional<QString>> &knownDraftFrameDuration() const { return m_draftFrameDuration; }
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

    // ---- Timeline host (held weakly) --------------------------------------------------------
    void setTimelineCoordinator(const std::shared_ptr<TimelineHostCoordinator> &coordinator)
    {
        m_timelineCoordinator = coordinator;
    }
    std::shared_ptr<TimelineHostCoordinator> timelineCoordinator() const { return m_timelineCoordinator.lock(); }
    // Ends the timeline's drag in progress, if a coordinator is registered (before agent YAML applies).
    void abortActiveDrag();

    // Subscribers of the three batch-aware publishers see only the state at the end of `body`.
    void withShimPublisherBatch(const std::function<void()> &body);
    bool isPublisherBatchActive() const { return m_shimPublisherBatchActive; }

    // While agent YAML is being applied, shows the syncing toast and answers false.
    bool guardAgainstYAMLSync();
    QString diagnosticStateSummary() const;

    // ---- Units the store owns -------------------------------------------------------------
    // Each holds one group of the store's work and its state; callers reach them through here.
    PlaybackState &playback() { return *m_playback; }
    const PlaybackState &playback() const { return *m_playback; }
    AudioRecordingSession &recording() { return *m_recording; }
    const AudioRecordingSession &recording() const { return *m_recording; }
    CaptionRenders &captionRenders() { return *m_captionRenders; }
    const CaptionRenders &captionRenders() const { return *m_captionRenders; }
    CaptionTrackEdits &captionTracks() { return *m_captionTracks; }
    const CaptionTrackEdits &captionTracks() const { return *m_captionTracks; }
    SpaceEdits &space() { return *m_space; }
    const SpaceEdits &space() const { return *m_space; }
    ClipboardEdits &clipboard() { return *m_clipboard; }
    const ClipboardEdits &clipboard() const { return *m_clipboard; }
    TrackEdits &trackEdits() { return *m_trackEdits; }
    const TrackEdits &trackEdits() const { return *m_trackEdits; }
    SegmentMoves &moves() { return *m_moves; }
    const SegmentMoves &moves() const { return *m_moves; }
    TimingEdits &timing() { return *m_timing; }
    const TimingEdits &timing() const { return *m_timing; }
    SegmentCreation &creation() { return *m_creation; }
    const SegmentCreation &creation() const { return *m_creation; }
    SegmentEdits &segmentEdits() { return *m_segmentEdits; }
    const SegmentEdits &segmentEdits() const { return *m_segmentEdits; }
    EditHistory &history() { return *m_history; }
    const EditHistory &history() const { return *m_history; }
    TimelineViewport &viewport() { return *m_viewport; }
    const TimelineViewport &viewport() const { return *m_viewport; }
    const DraftWriter &draft() const { return *m_draft; }
    ProjectBinding &project() { return *m_project; }
    const ProjectBinding &project() const { return *m_project; }
    SegmentDragModes &dragModes() { return *m_dragModes; }
    const SegmentDragModes &dragModes() const { return *m_dragModes; }
    TimelineLoading &loading() { return *m_loading; }
    SelectionState &selection() { return *m_selection; }
    const SelectionState &selection() const { return *m_selection; }
    TimelineToasts &toasts() { return *m_toasts; }
    const TimelineToasts &toasts() const { return *m_toasts; }
    AssetList &assetList() { return *m_assetList; }
    const AssetList &assetList() const { return *m_assetList; }

    // Whether the store was in playback mode; leaves it without touching the player.
    bool exitPlaybackModeIfNeeded();
    // The way in for a screen's touch that is no edit (a seek, a selection, a zoom, a copy): it
    // leaves playback mode first.
    void interact(const std::function<void(EditorStore &)> &touch);
    // A screen's seek: playback mode left, the playhead at `seconds`.
    void seek(double seconds);

    static inline const QString clipLimitedToastMessage = QStringLiteral("Clip limited by timeline or asset length");

    // ---- Edits ----------------------------------------------------------------------------
    // Whether an edit leaves playback mode first. An inspector's commits keep it: a field's
    // commit as it loses focus to Play must not stop the playback the user just started.
    enum class PlaybackOnEdit { leave, keep };
    // Whether an edit is refused while the agent's YAML applies. A canvas gesture's commit
    // passes: it cannot fail, and the YAML applies within one turn of the main thread, so no
    // gesture ends while it runs.
    enum class SyncOnEdit { refuse, pass };
    // The one way in for an edit from a screen: it leaves playback mode (unless told to keep
    // it), is refused while the agent's YAML applies (the syncing toast says why; unless told
    // to pass) and commits `body` as one undo step. Answers whether anything changed.
    bool edit(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
              const std::function<void(EditorTransaction &)> &body, PlaybackOnEdit playback = PlaybackOnEdit::leave,
              SyncOnEdit sync = SyncOnEdit::refuse);
    // The same way in for a store operation that names its own undo step (a move, a trim, a
    // paste, an undo); answers what the operation answers, false when refused.
    bool edit(const std::function<bool(EditorStore &)> &operation, PlaybackOnEdit playback = PlaybackOnEdit::leave,
              SyncOnEdit sync = SyncOnEdit::refuse);
    // Answers whether the edit changed anything (and so became an undo step).
    bool perform(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                 const QMap<QString, QString> &metadata, const std::function<void(EditorTransaction &)> &body);
    // Counts an automatic reorder of the tracks towards `incoming` for the timeline's animation.
    void countReorderAnimation(const QList<TrackRowModel> &incoming);

    // ---- Timeline editing ---------------------------------------------------------------------

    // Every refusal of a timeline edit shows its toast this long.
    static constexpr double timelineToastDuration = 2.5;
    static inline const QString connectedClipsToastMessage =
        QStringLiteral("Clip has connected clips and can't leave the main storyline.");

    // The first segment with the id, tracks in order and each track's segments in stored order.
    std::optional<SegmentModel> segment(const QUuid &segmentID) const;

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
    void announce(const char *field) { emit observedWrite(QString::fromLatin1(field)); }
    void pullPlayheadBack();
    void canvasModeDidChange(CanvasMode old, CanvasMode mode);

    std::shared_ptr<TabCompletePredictionService> m_tabCompletePredictionService;
    QList<TrackRowModel> m_tracks;
    // Each edit's end of timeline and settled starts, worked out again only for the rows it changed.
    TrackRowMemo m_rowMemo;
    CanvasMode m_canvasMode = CanvasMode::edit;
    InspectorTab m_inspectorTab = InspectorTab::inspector;
    bool m_isPrerending = false;
    std::unique_ptr<PlaybackState> m_playback;
    std::unique_ptr<AudioRecordingSession> m_recording;
    std::unique_ptr<CaptionRenders> m_captionRenders;
    std::unique_ptr<CaptionTrackEdits> m_captionTracks;
    std::unique_ptr<SpaceEdits> m_space;
    std::unique_ptr<ClipboardEdits> m_clipboard;
    std::unique_ptr<TrackEdits> m_trackEdits;
    std::unique_ptr<SegmentMoves> m_moves;
    std::unique_ptr<TimingEdits> m_timing;
    std::unique_ptr<SegmentCreation> m_creation;
    std::unique_ptr<SegmentEdits> m_segmentEdits;
    std::unique_ptr<TimelineViewport> m_viewport;
    std::unique_ptr<EditHistory> m_history;
    std::unique_ptr<DraftWriter> m_draft;
    std::unique_ptr<ProjectBinding> m_project;
    std::unique_ptr<SegmentDragModes> m_dragModes;
    std::unique_ptr<TimelineLoading> m_loading;
    std::unique_ptr<AssetList> m_assetList;
    std::unique_ptr<SelectionState> m_selection;
    std::unique_ptr<TimelineToasts> m_toasts;
    std::optional<QString> m_lastPerformedActionLabel;
    double m_playhead = 0;
    bool m_tabCompletePredictionEnabled = true;
    qint64 m_draftWidth = 1080;
    qint64 m_draftHeight = 1920;
    qint64 m_draftFPS = 30;
    std::optional<std::optional<QString>> m_draftFrameDuration;
    bool m_isApplyingYAML = false;
    const double m_fps = 30;

    std::weak_ptr<TimelineHostCoordinator> m_timelineCoordinator;
    bool m_shimPublisherBatchActive = false;

};

} // namespace quorvel
