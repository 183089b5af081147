#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/foundation/TimerHandle.h"
#include "platform/layers/Layer.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class SegmentFilmBand;
class SegmentLayer;
class TimelineAudioVisualizerProvider;
class TimelineFilmstripProvider;
struct EnvelopeData;

// The strip a video clip asks the filmstrip provider for: the clip plus up to 20 s (and 2400
// points) of source on either side, so that trims and moves show real frames by re-framing alone.
struct VideoFilmstripRequest {
    QString assetPath;
    std::optional<QString> assetContentHash;
    QString sourceIdentity;
    double sourceStart = 0;
    double sourceDuration = 0;
    double fullWidth = 0;
    double height = 0;
    double offsetX = 0; // the context before the clip's first frame
};

// The media preview of one clip's layer: the filmstrip layer under its bands, showing a video's
// frames, an image's thumbnail or an audio clip's whole-asset waveform, and the film bands around
// a picture. Previews come asynchronously: each request carries an id kept here, and a result
// lands only while the preview still holds that id, so a newer request, a clear or a reuse voids
// it. Video and waveform requests wait 0.15 s on the shared clock so a burst of updates asks
// once. The clip's layer owns its preview and outlives every request it makes. Main thread only.
class SegmentMediaPreview {
public:
    enum class Mode { none, videoFilmstrip, image, audioWaveform };
    struct FrozenVideoFilmstripState {
        QRectF originalSegmentFrame;
        QRectF originalFilmstripFrame;
    };

    static constexpr double minimumWidth = 32;
    static constexpr double minimumHeight = 18;
    static constexpr double debounceSeconds = 0.15;
    // Decoded thumbnails: the file read at most. The pixels a decoded thumbnail or a drawn
    // waveform may allocate: a long recording zoomed far in would otherwise draw a bitmap of
    // gigabytes.
    static constexpr qint64 imageMaxFileBytes = 64LL * 1024 * 1024;
    static constexpr int imageAllocationLimitMB = 128;

    SegmentMediaPreview(SegmentLayer &layer, SegmentFilmBand &filmBand, double deviceScale);
    ~SegmentMediaPreview();
    SegmentMediaPreview(const SegmentMediaPreview &) = delete;
    SegmentMediaPreview &operator=(const SegmentMediaPreview &) = delete;

    // ---- One kind each, for the clip's current size -----------------------------------------
    // False when the clip shows no frames (no provider, no asset, too small): its name shows.
    bool updateVideo(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                     TimelineFilmstripProvider *filmstrips, double width, double height);
    void updateImage(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                     double width, double height);
    void updateAudio(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio, double width,
                     double height, double pixelsPerSecond);
    // Cancels pending work and hides the preview and its bands.
    void clear();
    // Returns the preview to its first state.
    void reset();
    static VideoFilmstripRequest videoFilmstripRequest(const QString &assetPath, const TimelineSegmentSnapshot &segment,
                                                       double width, double height);

    // ---- Layout ------------------------------------------------------------------------------
    layers::Layer::Ptr filmstripLayer(bool create = false);
    // The filmstrip's frame by the first rule that applies: waveform, frozen, unfrozen.
    QRectF liveFrame() const;
    // Trims in clip mode pin the video strip in the lane while the clip's edges move over it.
    void freeze();
    void unfreeze();
    void layoutLive();
    void layoutFrozen();

    // ---- Reading -----------------------------------------------------------------------------
    Mode mode() const { return m_mode; }
    const std::optional<QUuid> &currentRequestID() const { return m_currentRequestID; }
    bool hasPendingRequest() const { return m_debounceTimer.isPending(); }
    const std::optional<FrozenVideoFilmstripState> &frozenState() const { return m_frozen; }
    double videoFullWidth() const { return m_videoFullWidth; }
    double videoOffsetX() const { return m_videoOffsetX; }
    double audioWaveformFullWidth() const { return m_audioWaveformFullWidth; }

private:
    struct Records;

    void requestVideo(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                      TimelineFilmstripProvider *filmstrips, const VideoFilmstripRequest &request);
    void applyVideo(const std::optional<QImage> &image, const QUuid &requestID, const VideoFilmstripRequest &request,
                    bool hadContents, const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata);
    void applyImage(const std::optional<QImage> &image, const QUuid &requestID, double width, double height,
                    const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata);
    void requestAudio(TimelineAudioVisualizerProvider *audio, const TimelineSegmentSnapshot &segment,
                      double pixelsPerSecond, double height);
    void handleEnvelope(const std::optional<EnvelopeData> &envelope, const QUuid &requestID,
                        const TimelineSegmentSnapshot &segment, double pixelsPerSecond, double height);
    void applyAudio(const std::optional<QImage> &image, const QUuid &requestID, const TimelineSegmentSnapshot &segment,
                    double assetDuration, double pixelsPerSecond, double height);
    // The bars of the whole asset, `fullWidth` x `height` points; none when there is nothing to
    // draw or the bitmap cannot be made. Off the main thread.
    static std::optional<QImage> renderWaveformImage(const QList<double> &amplitudes, double fullWidth, double height,
                                                     double scale);
    // No picture after all: the clip shows its name.
    void showNameInstead(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata);
    // The picture's bands and decorations shown over the filmstrip once its contents landed.
    void showBandsOver(const layers::Layer::Ptr &filmstrip);
    QRectF unfrozenFrame() const;
    QRectF frozenFrame() const;
    void forgetVideoFraming();
    // Runs `work` on the main thread 0.15 s after the last call, unless called again first.
    void debounce(std::function<void()> work);
    void cancelPendingRequest();

    SegmentLayer &m_layer;
    SegmentFilmBand &m_filmBand;
    double m_deviceScale;
    std::optional<QUuid> m_currentRequestID;
    Mode m_mode = Mode::none;
    std::optional<FrozenVideoFilmstripState> m_frozen;
    double m_audioWaveformFullWidth = 0;
    double m_videoFullWidth = 0;
    double m_videoOffsetX = 0;
    std::unique_ptr<Records> m_records;
    TimerHandle m_debounceTimer;
    quint64 m_debounceGeneration = 0;
    // The providers' delivery context: results for a destroyed preview are dropped with it.
    std::unique_ptr<QObject> m_liveness = std::make_unique<QObject>();
};

} // namespace quorvel
