#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "Quorvel/editor/ui/timeline-lanes/LaneClipWindow.h"
#include "platform/foundation/TimerHandle.h"
#include "platform/layers/Layer.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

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
    // Decoded thumbnails: the file read at most, the pixels a decode may allocate.
    static constexpr qint64 imageMaxFileBytes = 64LL * 1024 * 1024;
    static constexpr int imageAllocationLimitMB = 128;
    // The widest bitmap of a whole-asset waveform, in pixels: the waveform is cut into bitmaps of
    // this width side by side, each a sublayer of the filmstrip, and only those in or next to the
    // lanes' window over the clip are drawn and held, so a long asset zoomed in costs what is seen.
    static constexpr int waveformMaxPixelWidth = 16384;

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
    // The stretch of the lanes whose clips get layers, in this clip's own x: a waveform holds the
    // bitmaps in or next to it and draws those that come into it.
    void followClipWindow(const LaneClipWindow &window);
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
    struct WaveformDrawing;
    using WaveformTiles = std::vector<std::pair<int, QImage>>;
    void applyAudio(const std::shared_ptr<const WaveformDrawing> &drawing, const WaveformTiles &tiles,
                    const QUuid &requestID, const TimelineSegmentSnapshot &segment, double pixelsPerSecond, double height);
    // The first and last bitmap of `drawing` in or next to the window over the clip (its start
    // while the lanes give no window), for a waveform starting `sourceOffset` points before the
    // clip; first > last when none is.
    std::pair<int, int> wantedWaveformTiles(const WaveformDrawing &drawing, double sourceOffset) const;
    // Drops the bitmaps out of the wanted ones and draws those missing.
    void followWaveformWindow();
    void drawWaveformTiles(std::vector<int> indices);
    // The bitmaps `indices` of the drawing, off the main thread.
    static WaveformTiles renderWaveformTiles(const WaveformDrawing &drawing, const std::vector<int> &indices);
    void showWaveformTile(int index, const QImage &image);
    void dropWaveform();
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
    double m_audioClipWidth = 0;
    LaneClipWindow m_clipWindow; // in the clip's own x
    std::shared_ptr<const WaveformDrawing> m_waveform;
    std::map<int, layers::Layer::Ptr> m_waveformTiles;
    std::set<int> m_waveformTilesDrawing;
    double m_videoFullWidth = 0;
    double m_videoOffsetX = 0;
    std::unique_ptr<Records> m_records;
    TimerHandle m_debounceTimer;
    quint64 m_debounceGeneration = 0;
    // The providers' delivery context: results for a destroyed preview are dropped with it.
    std::unique_ptr<QObject> m_liveness = std::make_unique<QObject>();
};

} // namespace quorvel
