#include "Quorvel/editor/store/AudioRecordingSession.h"

#include "Quorvel/editor/store/EditorStore.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/ThreadHop.h"
#include "platform/foundation/UuidText.h"
#include "platform/systemlog/SystemLog.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/DeveloperSwitches.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QUrl>

#include <algorithm>

namespace quorvel {

namespace {

using OverlapMode = FeatureFlags::Developer::AudioRecordingOverlapMode;

constexpr auto kFallbackTickInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
constexpr double kMinimumRecordingDuration = 0.1;

QString overlapModeName(OverlapMode mode)
{
    switch (mode) {
    case OverlapMode::push:
        return QStringLiteral("push");
    case OverlapMode::overwrite:
        return QStringLiteral("overwrite");
    case OverlapMode::autoStop:
        return QStringLiteral("autoStop");
    }
    return {};
}

// A failure leaves a stray file behind and nothing else.
void deleteRecordingFile(const QString &path)
{
    try {
        FileOps::removeItem(path, true);
    } catch (const FileSystemError &) {
    }
}

AudioRecordingError::Case errorCaseFor(AudioRecorderService::RecorderError::Case recorderCase)
{
    switch (recorderCase) {
    case AudioRecorderService::RecorderError::Case::permissionDenied:
        return AudioRecordingError::Case::microphonePermissionDenied;
    case AudioRecorderService::RecorderError::Case::alreadyRecording:
        return AudioRecordingError::Case::alreadyRecording;
    default:
        return AudioRecordingError::Case::recorderSetupFailed;
    }
}

double secondsBetween(Clock::TimePoint earlier, Clock::TimePoint later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

AssetModel recordedAsset(const QString &filePath, double duration)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(filePath);
    fields.isInternal = false;
    fields.sourceURL = fields.fileURL;
    fields.type = AssetModelType::audio;
    fields.mimeType = QStringLiteral("audio/mp4");
    fields.importedAt = Clock::shared()->wallNowDateTime();
    fields.importMethod = AssetModel::ImportMethod::microphone;
    fields.duration = duration;
    fields.metadata = QMap<QString, QString>{
        {QStringLiteral("generatedBy"), QStringLiteral("AudioRecording")},
        {QStringLiteral("recordingPlaceholder"), QStringLiteral("false")},
        {QStringLiteral("recordedAt"), iso8601Text(Clock::shared()->wallNowDateTime())},
    };
    return AssetModel::make(fields);
}

// A new file for the microphone: in the project's staging folder, which no watcher imports from
// (the stop adds the asset itself), else in the private temporary folder; never a taken name.
std::optional<QString> newRecordingFilePath(const std::optional<Project> &project)
{
    QString folder;
    try {
        folder = project ? Paths::joined(AppDataPaths::assetStagingDirectory(project->id), QStringLiteral("audio-recordings"))
                         : Paths::privateTemporaryRoot();
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    for (;;) {
        const QString path = Paths::joined(folder, QStringLiteral("recording_") + uuidText(QUuid::createUuid()).left(8)
                                                       + QStringLiteral(".m4a"));
        if (!FileOps::itemExists(path))
            return path;
    }
}

// Whether a clip of the track lies under `time`, one starting there included: the recording
// needs room after its start.
bool holdsClipAt(const TrackRowModel &track, double time)
{
    return std::any_of(track.segments.cbegin(), track.segments.cend(), [time](const SegmentModel &segment) {
        return segment.targetStart - 1e-9 <= time && time < segment.targetEnd() - 1e-9;
    });
}

// Where the clip after `segment` on its track starts, if one follows it.
std::optional<double> nextSegmentStart(const SegmentModel &segment, const TrackRowModel &track)
{
    QList<SegmentModel> ordered = track.segments;
    sortSegmentsForTimeline(ordered);
    for (qsizetype index = 1; index < ordered.size(); ++index)
        if (ordered[index - 1].id == segment.id && ordered[index].id != segment.id)
            return ordered[index].targetStart;
    return std::nullopt;
}

} // namespace

QString AudioRecorderService::RecorderError::caseName() const
{
    switch (m_case) {
    case Case::failedToConfigure:
        return QStringLiteral("failedToConfigure");
    case Case::permissionDenied:
        return QStringLiteral("permissionDenied");
    case Case::alreadyRecording:
        return QStringLiteral("alreadyRecording");
    case Case::notRecording:
        return QStringLiteral("notRecording");
    case Case::failedToStart:
        return QStringLiteral("failedToStart");
    }
    return {};
}

AudioRecordingSession::AudioRecordingSession(EditorStore &store) : m_store(store) {}

AudioRecordingSession::~AudioRecordingSession()
{
    m_recordingFallbackTimer.cancel();
}

// ---- Observed fields ------------------------------------------------------------------------

void AudioRecordingSession::setAudioRecordingState(const std::optional<AudioRecordingState> &state)
{
    m_audioRecordingState = state;
    emit m_store.observedWrite(QStringLiteral("audioRecordingState"));
    emit m_store.audioRecordingStatePublished(m_audioRecordingState);
}

void AudioRecordingSession::setRecordingOverlay(const std::optional<RecordingOverlay> &overlay)
{
    m_recordingOverlay = overlay;
    emit m_store.observedWrite(QStringLiteral("recordingOverlay"));
    emit m_store.recordingOverlayPublished(m_recordingOverlay);
}

// ---- Preparing, beginning and abandoning ----------------------------------------------------

std::variant<AudioRecordingPreparation, AudioRecordingError> AudioRecordingSession::prepareAudioRecording()
{
    using Case = AudioRecordingError::Case;
    if (m_audioRecordingState)
        return AudioRecordingError(Case::alreadyRecording);
    if (m_store.isApplyingYAML())
        return AudioRecordingError(Case::yamlSyncActive);
    const std::optional<TimelineSelection> &selected = m_store.selection().selectedTimelineElement();
    if (!selected)
        return AudioRecordingError(Case::missingSelection);
    if (selected->kind == TimelineSelection::Kind::edge)
        return AudioRecordingError(Case::selectionNotAudio);
    const QList<TrackRowModel> tracksBefore = m_store.tracks();
    const bool viaSegment = selected->kind == TimelineSelection::Kind::segment;
    const auto found = std::find_if(tracksBefore.cbegin(), tracksBefore.cend(), [&](const TrackRowModel &track) {
        return viaSegment ? track.indexOfSegment(selected->id).has_value() : track.id == selected->id;
    });
    // A selection whose track or clip is gone selects nothing any more.
    if (found == tracksBefore.cend())
        return AudioRecordingError(Case::missingSelection);
    if (found->type != AssetModelType::audio)
        return AudioRecordingError(Case::selectionNotAudio);
    const double start = std::max(m_store.playhead(), 0.0);
    if (holdsClipAt(*found, start))
        return AudioRecordingError(Case::occupiedAtPlayhead);
    const std::optional<QString> filePath = newRecordingFilePath(m_store.project().currentProject());
    if (!filePath)
        return AudioRecordingError(Case::recorderSetupFailed);

    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::audio;
    fields.trackName = found->trackName;
    fields.targetStart = start;
    fields.duration = 0;
    const SegmentModel placeholder = SegmentModel::make(fields);

    AudioRecordingPreparation preparation;
    preparation.trackID = found->id;
    preparation.segmentID = placeholder.id;
    preparation.filePath = *filePath;
    preparation.startPlayhead = start;
    // The one mode that records; the others would cancel the take at its first moment.
    preparation.overlapMode = OverlapMode::autoStop;
    preparation.tracksBeforeRecording = tracksBefore;
    preparation.assetsBeforeRecording = m_store.assetList().assets();
    preparation.trackIndex = found - tracksBefore.cbegin();
    preparation.viaSegmentSelection = viaSegment;

    TrackRowModel target = *found;
    target.segments.append(placeholder);
    sortSegmentsForTimeline(target.segments);
    m_store.trackEdits().upsertTrack(target);
    return preparation;
}

void AudioRecordingSession::removeRecordingPlaceholder(const AudioRecordingPreparation &preparation)
{
    if (preparation.createdNewTrack && preparation.createdTrackID) {
        QList<TrackRowModel> kept = m_store.tracks();
        kept.removeIf([&](const TrackRowModel &track) { return track.id == *preparation.createdTrackID; });
        m_store.setTracks(kept);
    }
    for (const TrackRowModel &track : m_store.tracks()) {
        if (track.id != preparation.trackID)
            continue;
        TrackRowModel changed = track;
        changed.segments.removeIf([&](const SegmentModel &segment) { return segment.id == preparation.segmentID; });
        m_store.trackEdits().upsertTrack(changed);
        return;
    }
}

std::optional<AudioRecordingError> AudioRecordingSession::beginAudioRecording(const AudioRecordingPreparation &preparation)
{
    QString trackName = QStringLiteral("Audio");
    for (const TrackRowModel &track : m_store.tracks())
        if (track.id == preparation.trackID) {
            trackName = track.trackName;
            break;
        }
    setRecordingOverlay(RecordingOverlay{preparation.segmentID, preparation.trackID, trackName, AssetModelType::audio,
                                         preparation.startPlayhead, 0});
    m_store.selection().setSelectedTimelineElement(TimelineSelection::segment(preparation.segmentID));
    setAudioRecordingState(AudioRecordingState{preparation.trackID, preparation.segmentID, preparation.filePath,
                                               preparation.startPlayhead, preparation.overlapMode,
                                               preparation.tracksBeforeRecording, preparation.assetsBeforeRecording, 0,
                                               AudioRecordingState::Phase::capturing});
    m_store.setCanvasMode(EditorStore::CanvasMode::audioRecording);
    m_store.playback().setIsPlaying(true);
    if (const auto controller = m_store.playback().playbackController())
        controller->releasePlaybackGate();

    std::optional<AudioRecordingError::Case> failure;
    if (!m_audioRecorder) {
        failure = AudioRecordingError::Case::recorderSetupFailed;
    } else {
        try {
            m_audioRecorder->startRecording(preparation.filePath);
        } catch (const AudioRecorderService::RecorderError &error) {
            failure = errorCaseFor(error.errorCase());
        }
    }
    if (!failure) {
        startRecordingFallbackTimer();
        return std::nullopt;
    }
    deleteRecordingFile(preparation.filePath);
    removeRecordingPlaceholder(preparation);
    m_store.playback().setIsPlaying(false);
    m_store.setCanvasMode(EditorStore::CanvasMode::edit);
    setAudioRecordingState(std::nullopt);
    setRecordingOverlay(std::nullopt);
    return AudioRecordingError(*failure);
}

void AudioRecordingSession::abandonAudioRecordingPreparation(const AudioRecordingPreparation &preparation)
{
    if (const auto controller = m_store.playback().playbackController())
        controller->releasePlaybackGate();
    m_store.playback().setIsPlaying(false);
    m_store.setCanvasMode(EditorStore::CanvasMode::edit);
    removeRecordingPlaceholder(preparation);
    deleteRecordingFile(preparation.filePath);
}

// ---- Pause and resume -----------------------------------------------------------------------

void AudioRecordingSession::pauseAudioRecording()
{
    if (!m_audioRecordingState || !m_audioRecorder)
        return;
    try {
        m_audioRecorder->pauseRecording();
    } catch (const AudioRecorderService::RecorderError &error) {
        SystemLog::write(QStringLiteral("AudioRecorderService pause error: ") + error.caseName());
        return;
    }
    AudioRecordingState state = *m_audioRecordingState;
    state.phase = AudioRecordingState::Phase::paused;
    setAudioRecordingState(state);
    stopRecordingFallbackTimer();
    m_store.playback().setIsPlaying(false);
}

void AudioRecordingSession::resumeAudioRecording()
{
    if (!m_audioRecordingState || !m_audioRecorder)
        return;
    try {
        m_audioRecorder->resumeRecording();
    } catch (const AudioRecorderService::RecorderError &error) {
        SystemLog::write(QStringLiteral("AudioRecorderService resume error: ") + error.caseName());
        return;
    }
    AudioRecordingState state = *m_audioRecordingState;
    state.phase = AudioRecordingState::Phase::capturing;
    setAudioRecordingState(state);
    startRecordingFallbackTimer();
    m_store.playback().setIsPlaying(true);
}

// ---- Progress -------------------------------------------------------------------------------

std::optional<std::pair<qsizetype, qsizetype>> AudioRecordingSession::locateRecordingSegment(const AudioRecordingState &state) const
{
    for (qsizetype trackIndex = 0; trackIndex < m_store.tracks().size(); ++trackIndex) {
        if (m_store.tracks()[trackIndex].id != state.trackID)
            continue;
        const std::optional<qsizetype> segmentIndex = m_store.tracks()[trackIndex].indexOfSegment(state.segmentID);
        if (!segmentIndex)
            return std::nullopt;
        return std::pair(trackIndex, *segmentIndex);
    }
    return std::nullopt;
}

void AudioRecordingSession::playheadDidChange(double playhead)
{
    if (m_audioRecordingState && !m_isCommittingAudioRecording)
        updateRecordingProgress(playhead);
}

void AudioRecordingSession::updateRecordingProgress(double playhead)
{
    if (!m_audioRecordingState)
        return;
    AudioRecordingState state = *m_audioRecordingState;
    const auto located = locateRecordingSegment(state);
    if (!located) {
        cancelAudioRecording(state);
        return;
    }
    const TrackRowModel track = m_store.tracks()[located->first];
    const SegmentModel placeholder = track.segments[located->second];
    if (state.startPlayhead > playhead)
        return;
    const double elapsed = std::max(playhead - state.startPlayhead, 0.0);
    if (state.overlapMode != OverlapMode::autoStop) {
        SystemLog::write(QStringLiteral("Audio recording: unsupported overlap mode %1. Cancelling recording.")
                      .arg(overlapModeName(state.overlapMode)));
        cancelAudioRecording(state);
        return;
    }
    const std::optional<double> next = nextSegmentStart(placeholder, track);
    const bool reachedNext = next && state.startPlayhead + elapsed >= *next;
    const double duration = reachedNext ? std::max(*next - state.startPlayhead, 0.0) : elapsed;
    if (m_recordingOverlay && m_recordingOverlay->id == placeholder.id) {
        RecordingOverlay overlay = *m_recordingOverlay;
        overlay.duration = duration;
        setRecordingOverlay(overlay);
    }
    state.lastKnownDuration = duration;
    setAudioRecordingState(state);
    if (reachedNext)
        stopAudioRecording(true);
}

// ---- Fallback clock -------------------------------------------------------------------------

void AudioRecordingSession::startRecordingFallbackTimer()
{
    m_recordingFallbackLastTick = Clock::shared()->now();
    if (m_recordingFallbackTimerRunning)
        return;
    m_recordingFallbackTimerRunning = true;
    ++m_recordingFallbackGeneration;
    scheduleRecordingFallbackTick();
}

void AudioRecordingSession::stopRecordingFallbackTimer()
{
    m_recordingFallbackTimerRunning = false;
    m_recordingFallbackTimer.cancel();
    m_recordingFallbackTimer = {};
    m_recordingFallbackLastTick.reset();
}

// Repeats by scheduling the next firing from each tick; a tick of a stopped (or restarted) timer
// that was already on its way is recognised by its generation and dropped.
void AudioRecordingSession::scheduleRecordingFallbackTick()
{
    const QPointer<EditorStore> weakStore(&m_store);
    const ThreadHop home = ThreadHop::current();
    const quint64 generation = m_recordingFallbackGeneration;
    m_recordingFallbackTimer = Clock::shared()->scheduleAfter(kFallbackTickInterval, [weakStore, home, generation] {
        home.post([weakStore, generation] {
            if (!weakStore)
                return;
            AudioRecordingSession &session = weakStore->recording();
            if (!session.m_recordingFallbackTimerRunning || session.m_recordingFallbackGeneration != generation)
                return;
            session.scheduleRecordingFallbackTick();
            session.recordingFallbackTick();
        });
    });
}

void AudioRecordingSession::recordingFallbackTick()
{
    if (!m_audioRecordingState || m_audioRecordingState->phase == AudioRecordingState::Phase::paused)
        return;
    const Clock::TimePoint now = Clock::shared()->now();
    if (const auto controller = m_store.playback().playbackController(); controller && controller->playerRate() > 0) {
        m_recordingFallbackLastTick = now;
        return;
    }
    if (!m_recordingFallbackLastTick) {
        m_recordingFallbackLastTick = now;
        return;
    }
    const double elapsed = secondsBetween(*m_recordingFallbackLastTick, now);
    // Taken before the playhead moves: the move may end the recording and clear the clock.
    m_recordingFallbackLastTick = now;
    if (elapsed > 0)
        m_store.setPlayhead(m_store.playhead() + elapsed);
}

// ---- Cancel and stop ------------------------------------------------------------------------

void AudioRecordingSession::cancelAudioRecording(const AudioRecordingState &state)
{
    if (m_audioRecorder) {
        if (m_audioRecorder->hasRecorder())
            m_audioRecorder->stopRecorder();
        m_audioRecorder->cancelRecording(true);
    }
    m_store.setTracks(state.tracksBeforeRecording);
    m_store.assetList().invalidateAssets();
    setAudioRecordingState(std::nullopt);
    setRecordingOverlay(std::nullopt);
    m_store.setCanvasMode(EditorStore::CanvasMode::edit);
    m_store.playback().setIsPlaying(false);
    stopRecordingFallbackTimer();
    m_store.selection().setSelectedTimelineElement(TimelineSelection::track(state.trackID));
}

void AudioRecordingSession::stopAudioRecording(bool automatic)
{
    if (!m_audioRecordingState)
        return;
    const AudioRecordingState state = *m_audioRecordingState;
    const auto located = locateRecordingSegment(state);
    if (!located) {
        cancelAudioRecording(state);
        return;
    }
    TrackRowModel track = m_store.tracks()[located->first];
    const SegmentModel placeholder = track.segments[located->second];
    if (m_audioRecorder) {
        try {
            m_audioRecorder->stopRecording();
        } catch (const AudioRecorderService::RecorderError &error) {
            SystemLog::write(QStringLiteral("AudioRecorderService stop error: ") + error.caseName());
        }
    }
    const double finalDuration = std::max({placeholder.duration, state.lastKnownDuration,
                                           std::max(m_store.playhead() - state.startPlayhead, 0.0)});
    if (finalDuration < kMinimumRecordingDuration) {
        SystemLog::write(QStringLiteral("[EditorStore.stopAudioRecording] Recording too short: %1s (minimum: 0.1s)")
                      .arg(formatShortest(finalDuration)));
        // The recorder has already let go of the file by now, so its cancel deletes nothing: the
        // short take stays where the user can still find it.
        cancelAudioRecording(state);
        clearAudioRecordingState();
        return;
    }
    SystemLog::write(QStringLiteral("[EditorStore.stopAudioRecording] Final duration: %1s, playhead: %2, start: %3")
                  .arg(formatShortest(finalDuration), formatShortest(m_store.playhead()), formatShortest(state.startPlayhead)));

    track.segments[located->second].duration = finalDuration;
    m_store.trackEdits().upsertTrack(track);
    const AssetModel asset = recordedAsset(state.filePath, finalDuration);
    // The project that owns the clip gets the asset, even when its view model is let go meanwhile.
    if (const std::shared_ptr<EditorProjectHost> host = m_store.project().projectHost())
        ThreadHop::current().post([host, asset] { (void)host->addAsset(asset); });
    for (const TrackRowModel &current : m_store.tracks()) {
        if (current.id != track.id)
            continue;
        if (const std::optional<qsizetype> index = current.indexOfSegment(placeholder.id)) {
            TrackRowModel linked = current;
            linked.segments[*index].assetKey = asset.assetKey;
            m_store.trackEdits().upsertTrack(linked);
        }
        break;
    }
    const QList<TrackRowModel> finalTracks = m_store.tracks();
    m_store.setTracks(state.tracksBeforeRecording);
    m_store.assetList().invalidateAssets();
    const QScopedValueRollback committing(m_isCommittingAudioRecording, true);
    m_store.perform(automatic ? QStringLiteral("Record Audio (Auto Stop)") : QStringLiteral("Record Audio"), {placeholder.id},
            {}, [&](EditorTransaction &tx) {
                tx.tracks = finalTracks;
                tx.selection = TimelineSelection::segment(placeholder.id);
            });
    clearAudioRecordingState();
}

void AudioRecordingSession::clearAudioRecordingState()
{
    stopRecordingFallbackTimer();
    setAudioRecordingState(std::nullopt);
    m_store.setCanvasMode(EditorStore::CanvasMode::edit);
    m_store.playback().setIsPlaying(false);
    setRecordingOverlay(std::nullopt);
}

} // namespace quorvel
