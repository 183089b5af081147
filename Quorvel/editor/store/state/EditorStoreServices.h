#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>
#include <QUuid>

#include <exception>
#include <optional>

// The editor store's collaborators from other subsystems (recording, playback, preview frames and
// retouching), as the store uses them. Each is given to the store; the store owns none of their work.
namespace quorvel {

// The microphone recorder. Blocking calls on the UI thread, as the platform recorder is.
class AudioRecorderService {
public:
    enum class State { idle, recording, paused };

    class RecorderError : public QuorvelError {
    public:
        enum class Case { failedToConfigure, permissionDenied, alreadyRecording, notRecording, failedToStart };
        explicit RecorderError(Case errorCase, std::optional<QString> underlyingError = std::nullopt)
            : m_case(errorCase), m_underlyingError(std::move(underlyingError))
        {
        }
        Case errorCase() const { return m_case; }
        // The platform's own reason, where it gave one (a folder or recorder that could not be made).
        const std::optional<QString> &underlyingError() const { return m_underlyingError; }
        // Equal by case alone, whatever reason they carry.
        bool operator==(const RecorderError &other) const { return m_case == other.m_case; }
        // The case's name, as diagnostics print it ("notRecording").
        QString caseName() const;
        const char *what() const noexcept override { return "audio recorder error"; }

    private:
        Case m_case;
        std::optional<QString> m_underlyingError;
    };

    virtual ~AudioRecorderService() = default;
    virtual State state() const = 0;
    // Whether the service holds a platform recorder.
    virtual bool hasRecorder() const = 0;
    // Each throws RecorderError as its name says.
    virtual void startRecording(const QString &filePath) = 0;
    virtual void stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;
    // Stops the held platform recorder without giving the service up (cancelling does that).
    virtual void stopRecorder() = 0;
    // Forgets the recording, deleting its file when asked; never fails.
    virtual void cancelRecording(bool deleteFile) = 0;
};

// The playback controller of the canvas.
class MultisourceVideoPlayerController {
public:
    virtual ~MultisourceVideoPlayerController() = default;
    // Opens the gate a start waits behind; a start asked for meanwhile begins.
    virtual void releasePlaybackGate() = 0;
    // Cancels a pending start, pauses and unloads the player.
    virtual void pause() = 0;
    // Above 0 while real playback moves the playhead.
    virtual double playerRate() const = 0;
};

// The scaled-down frames the timeline shows while the user skims a clip, per content.
class SkimProxyStore {
public:
    virtual ~SkimProxyStore() = default;
    // Forgets the content's proxies and cancels the frame generation still pending for them;
    // runs on the store's access queue and returns once it has.
    virtual void removeProxies(const QString &contentHash) = 0;
};

// The preview frame source and its caches. Called from worker threads except where noted.
class VideoFrameLoader {
public:
    virtual ~VideoFrameLoader() = default;
    // Forgets everything cached for the content (its asset, alpha flag, frames, generators and
    // supersede tokens); runs on the loader's cache queue and returns once it has.
    virtual void invalidate(const QString &contentHash) = 0;
    // The loader's skim proxies; none when it keeps no such store.
    virtual SkimProxyStore *skimProxies() { return nullptr; }
    // Loads one frame into the caches (from them when already there); blocking. Background
    // work: a frame under way is left while a player plays.
    virtual void loadFrame(const QString &contentHash, const QString &path, double time) = 0;
    // Drops the oldest `fraction` of the cached frames; runs on the loader's cache queue and
    // returns once it has.
    virtual void evictOldestFrames(double fraction) = 0;

    // Loads the frames at around + k × 0.1 s for k = −radius … radius, in that order, skipping
    // negative times; the frames are only cached. Each waits while a player plays.
    void prewarmFrames(double around, int radius, const QString &contentHash, const QString &path);
};

// The retouch pipeline's smoothed face landmarks, kept per segment.
class BeautyFilterPipeline {
public:
    virtual ~BeautyFilterPipeline() = default;
    virtual void resetLandmarkHistory(const QUuid &segmentID) = 0;
    virtual void clearLandmarkHistory() = 0;
};

} // namespace quorvel
