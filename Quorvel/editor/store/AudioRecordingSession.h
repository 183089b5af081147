#pragma once

#include "Quorvel/editor/store/state/AudioRecordingError.h"
#include "Quorvel/editor/store/state/AudioRecordingTypes.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/foundation/Clock.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace quorvel {

class EditorStore;

// A microphone recording onto the timeline: its placeholder clip grows with the playhead (driven
// by real playback, else by a fallback clock), and a stop commits it as one undoable edit with a
// new asset. Owned by the store; its state is announced through the store's observed fields.
class AudioRecordingSession {
public:
    explicit AudioRecordingSession(EditorStore &store);
    ~AudioRecordingSession();

    void setAudioRecorder(std::shared_ptr<AudioRecorderService> recorder) { m_audioRecorder = std::move(recorder); }
    bool hasAudioRecorder() const { return m_audioRecorder != nullptr; }
    const std::optional<AudioRecordingState> &audioRecordingState() const { return m_audioRecordingState; }
    const std::optional<RecordingOverlay> &recordingOverlay() const { return m_recordingOverlay; }
    bool isRecordingFallbackTimerRunning() const { return m_recordingFallbackTimerRunning; }
    // Makes a recording ready on the selected audio track, or on the audio track of the selected
    // clip: an empty placeholder clip at the playhead, written outside the history, and a file
    // of its own for the microphone. Refuses, changing nothing, while a recording runs or agent
    // YAML is applied, without such a selection, and where the track holds a clip at the playhead.
    std::variant<AudioRecordingPreparation, AudioRecordingError> prepareAudioRecording();
    // None on success; else why the recorder could not start (the placeholder is gone again).
    std::optional<AudioRecordingError> beginAudioRecording(const AudioRecordingPreparation &preparation);
    void abandonAudioRecordingPreparation(const AudioRecordingPreparation &preparation);
    void pauseAudioRecording();
    void resumeAudioRecording();
    // Follows a moved playhead, except while a stop commits (its own playhead writes).
    void playheadDidChange(double playhead);
    // Puts the timeline back as it was before the recording; nothing enters the history.
    void cancelAudioRecording(const AudioRecordingState &state);
    void startRecordingFallbackTimer();
    void recordingFallbackTick();
    // Commits the recording as one undoable "Record Audio" (or "Record Audio (Auto Stop)") with a
    // new asset, or discards one shorter than 0.1 s together with its file.
    void stopAudioRecording(bool automatic);

private:
    void updateRecordingProgress(double playhead);
    std::optional<std::pair<qsizetype, qsizetype>> locateRecordingSegment(const AudioRecordingState &state) const;
    void stopRecordingFallbackTimer();
    void clearAudioRecordingState();
    void setAudioRecordingState(const std::optional<AudioRecordingState> &state);
    void setRecordingOverlay(const std::optional<RecordingOverlay> &overlay);
    void removeRecordingPlaceholder(const AudioRecordingPreparation &preparation);
    void scheduleRecordingFallbackTick();

    EditorStore &m_store;
    std::shared_ptr<AudioRecorderService> m_audioRecorder;
    std::optional<AudioRecordingState> m_audioRecordingState;
    std::optional<RecordingOverlay> m_recordingOverlay;
    TimerHandle m_recordingFallbackTimer;
    bool m_recordingFallbackTimerRunning = false;
    quint64 m_recordingFallbackGeneration = 0;
    // While a stop commits, playhead writes of perform() must not drive the recording again.
    bool m_isCommittingAudioRecording = false;
    std::optional<Clock::TimePoint> m_recordingFallbackLastTick;
};

} // namespace quorvel
