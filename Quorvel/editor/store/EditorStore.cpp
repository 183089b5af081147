/*
 * Holds the central setters, mode changes and guards of the editor's state, and builds the units
 * that do the rest of the work. A setter stores its value before announcing the field by name, so
 * a listener that reads it back finds the new one; units that follow the field are told after
 * that. A screen's seek passes through interact(), which ends playback mode before the playhead
 * moves. Tracks written inside a publisher batch reach `tracksPublished` subscribers once, when
 * the batch ends.
 */
#include "Quorvel/editor/store/EditorStore.h"

#include "Quorvel/editor/store/tab-complete/TabCompletePredictionService.h"
#include "Quorvel/editor/store/timeline-rules/TrackNormalization.h"
#include "shared/config/FeatureFlags.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/StandardDefaults.h"
#include "shared/process/LoggingService.h"


#include <exception>

namespace quorvel {

namespace {

const QString kCategory = QStringLiteral("EditorStore");
const QString kInspectorFreezeCategory = QStringLiteral("InspectorFreezeDiag");

QString inspectorTabName(EditorStore::InspectorTab tab)
{
    switch (tab) {
    case EditorStore::InspectorTab::inspector:
        return QStringLiteral("inspector");
    case EditorStore::InspectorTab::assets:
        return QStringLiteral("assets");
    case EditorStore::InspectorTab::files:
        return QStringLiteral("files");
    }
    // Reached only by a value outside the enumeration; without a default case the compiler can
    // warn when a new tab has no name here.
    return {};
}

} // namespace

QString EditorStore::canvasModeName(CanvasMode mode)
{
    switch (mode) {
    case CanvasMode::edit:
        return QStringLiteral("edit");
    case CanvasMode::playback:
        return QStringLiteral("playback");
    case CanvasMode::audioRecording:
        return QStringLiteral("audioRecording");
    }
    return {};
}

// Each unit receives a reference to a store that is still being built. Members are initialised in
// the header's order, so a unit's constructor must not use a unit declared after it, nor fields
// such as `m_playhead` and `m_draftFPS`, which get their defaults after all the units.
EditorStore::EditorStore(std::shared_ptr<TabCompletePredictionService> tabCompletePredictionService, QObject *parent)
    : QObject(parent), m_tabCompletePredictionService(std::move(tabCompletePredictionService)),
      m_playback(std::make_unique<PlaybackState>(*this)), m_recording(std::make_unique<AudioRecordingSession>(*this)),
      m_captionRenders(std::make_unique<CaptionRenders>(*this)),
      m_captionTracks(std::make_unique<CaptionTrackEdits>(*this)), m_space(std::make_unique<SpaceEdits>(*this)),
      m_clipboard(std::make_unique<ClipboardEdits>(*this)), m_trackEdits(std::make_unique<TrackEdits>(*this)),
      m_moves(std::make_unique<SegmentMoves>(*this)), m_timing(std::make_unique<TimingEdits>(*this)),
      m_creation(std::make_unique<SegmentCreation>(*this)), m_segmentEdits(std::make_unique<SegmentEdits>(*this)),
      m_viewport(std::make_unique<TimelineViewport>(*this)), m_history(std::make_unique<EditHistory>(*this)),
      m_draft(std::make_unique<DraftWriter>(*this)), m_project(std::make_unique<ProjectBinding>(*this)),
      m_dragModes(std::make_unique<SegmentDragModes>(*this)), m_loading(std::make_unique<TimelineLoading>(*this)),
      m_assetList(std::make_unique<AssetList>(*this)), m_selection(std::make_unique<SelectionState>(*this)),
      m_toasts(std::make_unique<TimelineToasts>(*this))
{
    // One service for the store's whole life; a test may hand in its own.
    if (!m_tabCompletePredictionService)
        m_tabCompletePredictionService = std::make_shared<TabCompletePredictionService>();
}

// Units are destroyed in reverse header order, toasts first and playback last, so a unit's
// destructor must not reach for one declared after it.
EditorStore::~EditorStore() = default;

// ---- Observed fields ------------------------------------------------------------------------

void EditorStore::setTracks(const QList<TrackRowModel> &tracks)
{
    m_tracks = tracks;
    // The memo learns the rows before anyone hears of them, at the frame rate held now; a caller
    // changing both rate and tracks should know that the order matters.
    m_rowMemo.learn(m_tracks, static_cast<double>(m_draftFPS));
    announce("tracks");
    m_dragModes->pruneSegmentDragModes();
    // Only this signal waits for the batch; the announcement above goes out for every write.
    if (!m_shimPublisherBatchActive)
        emit tracksPublished(m_tracks);
}

void EditorStore::setPlayhead(double seconds)
{
    m_playhead = seconds;
    announce("playhead");
    // From here on the member is read, not `seconds`, so if a follower moves the playhead again,
    // the later calls carry the newer position.
    m_recording->playheadDidChange(m_playhead);
    m_playback->playheadDidChange();
    emit playheadPublished(m_playhead);
}

void EditorStore::setDraftSize(qint64 width, qint64 height, qint64 fps)
{
    m_draftWidth = width;
    announce("draftWidth");
    m_draftHeight = height;
    announce("draftHeight");
    // Compared before the new rate is stored. Going from 30 to 24 drops a known "1001/30000s",
    // while a resize at 30 keeps it.
    if (fps != m_draftFPS)
        m_draftFrameDuration.reset();
    m_draftFPS = fps;
    announce("draftFPS");
}

void EditorStore::setDraftSize(qint64 width, qint64 height, qint64 fps, const std::optional<QString> &frameDuration)
{
    setDraftSize(width, height, fps);
    // Set after the call above, which may have reset it. An empty `frameDuration` still fills the
    // outer optional: it is known that there is none, unlike the reset state, where nothing is
    // known.
    m_draftFrameDuration = frameDuration;
}

void EditorStore::setTabCompletePredictionEnabled(bool enabled)
{
    m_tabCompletePredictionEnabled = enabled;
    announce("tabCompletePredictionEnabled");
    StandardDefaults::setBool(QStringLiteral("FeatureFlags.UserSettings.tabCompletePredictionEnabled"), enabled);
    // Turning the setting off resets the service, even if it was off already; turning it on leaves
    // the service as it is.
    if (!enabled && m_tabCompletePredictionService)
        m_tabCompletePredictionService->reset();
}

void EditorStore::setCanvasMode(CanvasMode mode)
{
    // The old mode is kept for the comparison after the announcement, by which time the member
    // holds the new one.
    const CanvasMode old = std::exchange(m_canvasMode, mode);
    announce("canvasMode");
    canvasModeDidChange(old, mode);
}

void EditorStore::setInspectorTab(InspectorTab tab)
{
    m_inspectorTab = tab;
    announce("inspectorTab");
}

void EditorStore::setIsPrerending(bool prerendering)
{
    const bool old = std::exchange(m_isPrerending, prerendering);
    announce("isPrerending");
    // Called for equal values too, with both given, so the playback unit can tell a real change
    // from a repeated write.
    m_playback->isPrerendingDidChange(old, prerendering);
}

// ---- Playback mode --------------------------------------------------------------------------

void EditorStore::canvasModeDidChange(CanvasMode old, CanvasMode mode)
{
    // Setting the same mode again is announced but logs nothing. Nothing below changes state; it
    // only writes diagnostics.
    if (old == mode)
        return;
    if (mode != CanvasMode::edit) {
        const std::optional<TimelineSelection> &selected = m_selection->selectedTimelineElement();
        if (m_inspectorTab == InspectorTab::inspector && selected && selected->kind == TimelineSelection::Kind::segment)
            LoggingService::write(LoggingService::LogLevel::debug, kInspectorFreezeCategory,
                                  QStringLiteral("Canvas mode switched away from edit while segment inspector is active from=")
                                      + canvasModeName(old) + QStringLiteral(" to=") + canvasModeName(mode) + QLatin1Char(' ')
                                      + diagnosticStateSummary());
        return;
    }
    if (m_isPrerending)
        LoggingService::write(LoggingService::LogLevel::debug, kInspectorFreezeCategory,
                              QStringLiteral("Canvas mode returned to edit while prerender is still active ")
                                  + diagnosticStateSummary());
}

bool EditorStore::exitPlaybackModeIfNeeded()
{
    if (m_canvasMode != CanvasMode::playback)
        return false;
    // The mode changes last, once the prerender is cancelled and the playing, prerendering and
    // output flags are down. Were it set earlier, the change to edit would be logged as happening
    // with a prerender still active.
    m_playback->cancelPlaybackPrerender();
    m_playback->setIsPlaying(false);
    setIsPrerending(false);
    m_playback->setIsPlaybackOutputReady(false);
    setCanvasMode(CanvasMode::edit);
    return true;
}

void EditorStore::interact(const std::function<void(EditorStore &)> &touch)
{
    exitPlaybackModeIfNeeded();
    touch(*this);
}

void EditorStore::seek(double seconds)
{
    // setPlayhead() alone leaves the canvas mode as it is, so a screen's seek needs interact()
    // around it.
    interact([seconds](EditorStore &store) { store.setPlayhead(seconds); });
}

std::optional<SegmentModel> EditorStore::segment(const QUuid &segmentID) const
{
    // The test is on the optional, not on the index, so a segment at index 0 is found. The result
    // is a copy, which later track writes do not alter.
    for (const TrackRowModel &track : m_tracks)
        if (const std::optional<qsizetype> index = track.indexOfSegment(segmentID))
            return track.segments[*index];
    return std::nullopt;
}

void EditorStore::withShimPublisherBatch(const std::function<void()> &body)
{
    m_shimPublisherBatchActive = true;
    body();
    // Lowered before the signals, so a subscriber that writes tracks in response has them
    // published at once. All three signals go out even if `body` changed nothing; three track
    // writes inside it give one `tracksPublished`.
    m_shimPublisherBatchActive = false;
    emit tracksPublished(m_tracks);
    emit selectedTimelineElementPublished(m_selection->selectedTimelineElement());
    emit selectedSegmentIDsPublished(m_selection->selectedSegmentIDs());
}

// ---- Guards ----------------------------------------------------------------------------------

bool EditorStore::guardAgainstYAMLSync()
{
    if (!m_isApplyingYAML)
        return true;
    m_toasts->show(TimelineToasts::syncingMessage, TimelineToasts::syncingDuration);
    return false;
}

QString EditorStore::diagnosticStateSummary() const
{
    qsizetype segments = 0;
    for (const TrackRowModel &track : m_tracks)
        segments += track.segments.size();
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // The first arg() call fills %1 to %5 in one pass; the chained ones then take the lowest
    // marker left, so the track count must come before the segment count. Two tracks with 3 and 4
    // segments end in "tracks=2 segments=7".
    return QStringLiteral("selection=%1 canvasMode=%2 inspectorTab=%3 isApplyingYAML=%4 isPrerending=%5 tracks=%6 segments=%7")
        .arg(SelectionState::identityKey(m_selection->selectedTimelineElement()), canvasModeName(m_canvasMode), inspectorTabName(m_inspectorTab),
             flag(m_isApplyingYAML), flag(m_isPrerending))
        .arg(m_tracks.size())
        .arg(segments);
}

} // namespace quorvel
