#pragma once

#include "Quorvel/editor/rendering/preview/TimelineClipEffectCueRenderer.h"
#include "Quorvel/editor/ui/timeline-lanes/MissingMediaMarkLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentFilmBand.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentLabelBand.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentVideoAudioStrip.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentZoomCueBand.h"
#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/foundation/TimerHandle.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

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

// The layer of one clip in a lane (y-down, masking its sublayers), drawn in bands of their own
// classes over its media preview: its name or text label, with
// the magnetic look an asset-name plate (or the retime read-out while speed-trimming), the media
// preview of its kind (a filmstrip with film bands, a thumbnail, a waveform, a thin audio strip
// over a video clip), the feature-zoom cue, the clip-effect cues, the selection tint and the
// missing-media mark.
// Previews come asynchronously: each request carries an id kept on the layer, and a result lands
// only while the layer still holds that id, so a newer request, a clear or a reuse voids it.
// Video and waveform requests wait 0.15 s on the shared clock so a burst of updates asks once.
// The lane view keeps these in a pool; prepareForReuse() returns one to its first state.
// Main thread only.
class SegmentLayer : public layers::Layer {
public:
    enum class PreviewMode { none, videoFilmstrip, image, audioWaveform };
    struct FrozenVideoFilmstripState {
        QRectF originalSegmentFrame;
        QRectF originalFilmstripFrame;
    };

    static constexpr double previewMinimumWidth = 32;
    static constexpr double previewMinimumHeight = 18;
    static constexpr double previewDebounceSeconds = 0.15;
    static constexpr double videoAudioStripHeight = SegmentVideoAudioStrip::stripHeight;
    // Decoded thumbnails: the file read at most, the pixels a decode may allocate.
    static constexpr qint64 imagePreviewMaxFileBytes = 64LL * 1024 * 1024;
    static constexpr int imagePreviewAllocationLimitMB = 128;
    // The widest whole-asset waveform bitmap, in pixels; a wider waveform is drawn stretched.
    static constexpr int waveformMaxPixelWidth = 16384;

    explicit SegmentLayer(double deviceScale);
    ~SegmentLayer() override;

    // ---- The lane view's entries -------------------------------------------------------------
    // Shows the clip's content for its type in the layer's current size. Either provider may be
    // absent (no preview of that kind).
    void update(const TimelineSegmentSnapshot &segment, double pixelsPerSecond, TimelineFilmstripProvider *filmstrips,
                TimelineAudioVisualizerProvider *audio);
    // Frames every sublayer for the layer's bounds.
    void layoutSublayers();
    // Cancels pending work and returns every sublayer and field to its first state.
    void prepareForReuse();
    void applyZoomCueStyle(bool selected);

    // ---- Parts -------------------------------------------------------------------------------
    void updateTextLabel(const QString &name, const std::optional<SegmentMetadata> &metadata, bool showsMetadataLabel);
    void updateAssetNameLabel(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                              bool showsMetadataLabel);
    void layoutAssetNameLabel();
    void updateZoomCue(const TimelineSegmentSnapshot &segment);
    void layoutZoomCue();
    double filmstripBandHeight() const;
    void showFilmDecorations(const layers::Layer::Ptr &above, bool hidden);
    // Trims in clip mode pin the video strip in the lane while the clip's edges move over it.
    void freezeVideoFilmstrip();
    void unfreezeVideoFilmstrip();
    void layoutFilmstripLayer();
    void layoutLiveFilmstrip();
    void clearFilmstrip();
    static VideoFilmstripRequest videoFilmstripRequest(const QString &assetPath, const TimelineSegmentSnapshot &segment,
                                                       double width, double height);

    // ---- Reading -----------------------------------------------------------------------------
    double deviceScale() const { return m_deviceScale; }
    const std::shared_ptr<layers::TextLayer> &textLayer() const { return m_labels.textLayer(); }
    const layers::Layer::Ptr &assetNameBackgroundLayer() const { return m_labels.assetNameBackgroundLayer(); }
    const std::shared_ptr<layers::TextLayer> &assetNameLayer() const { return m_labels.assetNameLayer(); }
    const layers::Layer::Ptr &videoAudioStripLayer() const { return m_videoAudioStrip.layer(); }
    const layers::Layer::Ptr &selectionOverlay() const { return m_selectionOverlay; }
    const layers::Layer::Ptr &zoomCueLineLayer() const { return m_zoomCue.lineLayer(); }
    const std::shared_ptr<layers::ShapeLayer> &zoomCueIconLayer() const { return m_zoomCue.iconLayer(); }
    const std::shared_ptr<MissingMediaMarkLayer> &missingMediaMark() const { return m_missingMediaMark; }
    TimelineClipEffectCueRenderer &effectCueRenderer() { return m_effectCueRenderer; }
    const TimelineClipEffectCueRenderer &effectCueRenderer() const { return m_effectCueRenderer; }
    // The first sublayer of that name ("SegmentFilmstripLayer", the bands and decorations).
    layers::Layer::Ptr sublayerNamed(const QString &name) const;
    layers::Layer::Ptr filmstripLayer(bool create = false);
    PreviewMode previewMode() const { return m_previewMode; }
    const std::optional<QUuid> &currentPreviewRequestID() const { return m_currentPreviewRequestID; }
    const std::optional<QUuid> &videoAudioStripRequestID() const { return m_videoAudioStrip.requestID(); }
    bool hasPendingPreviewRequest() const { return m_debounceTimer.isPending(); }
    const std::optional<FrozenVideoFilmstripState> &frozenVideoFilmstripState() const { return m_frozen; }
    double videoFilmstripFullWidth() const { return m_videoFilmstripFullWidth; }
    double videoFilmstripOffsetX() const { return m_videoFilmstripOffsetX; }
    double audioWaveformFullWidth() const { return m_audioWaveformFullWidth; }

    // Content state the lanes' trims read and write.
    bool isAudioWaveform = false;
    double audioSourceStartOffset = 0;
    std::optional<double> zoomCueNormalizedEnd;

private:
    struct PreviewRecords;
    class LookScope;
    using Weak = std::weak_ptr<layers::Layer>;

    void updateVideoFilmstrip(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                              TimelineFilmstripProvider *filmstrips, TimelineAudioVisualizerProvider *audio, double width,
                              double height, double pixelsPerSecond);
    void requestVideoFilmstrip(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                               TimelineFilmstripProvider *filmstrips, const VideoFilmstripRequest &request);
    void applyVideoFilmstrip(const std::optional<QImage> &image, const QUuid &requestID, const VideoFilmstripRequest &request,
                             bool hadContents, const TimelineSegmentSnapshot &segment,
                             const std::optional<SegmentMetadata> &metadata);
    void updatePreviewContent(const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata,
                              double width, double height);
    void applyImagePreview(const std::optional<QImage> &image, const QUuid &requestID, double width, double height,
                           const TimelineSegmentSnapshot &segment, const std::optional<SegmentMetadata> &metadata);
    void updateAudioWaveform(const TimelineSegmentSnapshot &segment, TimelineAudioVisualizerProvider *audio, double width,
                             double height, double pixelsPerSecond);
    void requestAudioWaveform(TimelineAudioVisualizerProvider *audio, const TimelineSegmentSnapshot &segment,
                              double pixelsPerSecond, double height);
    void handleWaveformEnvelope(const std::optional<EnvelopeData> &envelope, const QUuid &requestID,
                                const TimelineSegmentSnapshot &segment, double pixelsPerSecond, double height);
    void applyAudioWaveform(const std::optional<QImage> &image, const QUuid &requestID, const TimelineSegmentSnapshot &segment,
                            double assetDuration, double pixelsPerSecond, double height);
    // The text label's room: the larger of the layer's bounds and frame (a pass may set either first).
    QSizeF labelSize() const;
    // The filmstrip's frame by the first rule that applies: waveform, frozen, unfrozen.
    QRectF liveFilmstripFrame() const;
    QRectF unfrozenFilmstripFrame() const;
    QRectF frozenFilmstripFrame() const;
    // Runs `work` on the main thread 0.15 s after the last call, unless called again first.
    void debounce(std::function<void(SegmentLayer &)> work);
    void cancelPendingRequest();
    // The magnetic look: as read for the pass in progress, else afresh.
    bool reskin() const;

    double m_deviceScale;
    // The bands, in their drawing order where their depths are equal.
    SegmentLabelBand m_labels;
    SegmentVideoAudioStrip m_videoAudioStrip;
    SegmentZoomCueBand m_zoomCue;
    SegmentFilmBand m_filmBand;
    layers::Layer::Ptr m_selectionOverlay = layers::Layer::make();
    std::shared_ptr<MissingMediaMarkLayer> m_missingMediaMark;
    bool m_isMediaMissing = false;
    TimelineClipEffectCueRenderer m_effectCueRenderer;
    std::optional<QUuid> m_currentPreviewRequestID;
    PreviewMode m_previewMode = PreviewMode::none;
    std::optional<FrozenVideoFilmstripState> m_frozen;
    double m_audioWaveformFullWidth = 0;
    double m_videoFilmstripFullWidth = 0;
    double m_videoFilmstripOffsetX = 0;
    std::unique_ptr<PreviewRecords> m_records;
    std::optional<bool> m_lookOfThisPass;
    TimerHandle m_debounceTimer;
    quint64 m_debounceGeneration = 0;
    // The providers' delivery context: results for a destroyed layer are dropped with it.
    std::unique_ptr<QObject> m_liveness = std::make_unique<QObject>();
};

} // namespace quorvel
