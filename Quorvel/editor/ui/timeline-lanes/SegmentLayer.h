#pragma once

#include "Quorvel/editor/rendering/preview/TimelineClipEffectCueRenderer.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/MissingMediaMarkLayer.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentFilmBand.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentLabelBand.h"
#include "Quorvel/editor/ui/timeline-lanes/SegmentMediaPreview.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentVideoAudioStrip.h"
#include "Quorvel/editor/ui/timeline-lanes/bands/SegmentZoomCueBand.h"
#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>

namespace quorvel {

class TimelineAudioVisualizerProvider;
class TimelineFilmstripProvider;

// The layer of one clip in a lane (y-down, masking its sublayers), drawn in bands of their own
// classes over its media preview (SegmentMediaPreview: a filmstrip with film bands, a thumbnail
// or a waveform): its name or text label, with the magnetic look an asset-name plate (or the
// retime read-out while speed-trimming), a thin audio strip over a video clip, the feature-zoom
// cue, the clip-effect cues, the selection tint and the missing-media mark.
// The lane view keeps these in a pool; prepareForReuse() returns one to its first state.
// Main thread only.
class SegmentLayer : public layers::Layer {
public:
    using PreviewMode = SegmentMediaPreview::Mode;
    using FrozenVideoFilmstripState = SegmentMediaPreview::FrozenVideoFilmstripState;

    static constexpr double previewMinimumWidth = SegmentMediaPreview::minimumWidth;
    static constexpr double previewMinimumHeight = SegmentMediaPreview::minimumHeight;
    static constexpr double previewDebounceSeconds = SegmentMediaPreview::debounceSeconds;
    static constexpr double videoAudioStripHeight = SegmentVideoAudioStrip::stripHeight;
    static constexpr qint64 imagePreviewMaxFileBytes = SegmentMediaPreview::imageMaxFileBytes;
    static constexpr int imagePreviewAllocationLimitMB = SegmentMediaPreview::imageAllocationLimitMB;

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
    void freezeVideoFilmstrip() { m_preview.freeze(); }
    void unfreezeVideoFilmstrip() { m_preview.unfreeze(); }
    void layoutFilmstripLayer() { m_preview.layoutFrozen(); }
    void layoutLiveFilmstrip() { m_preview.layoutLive(); }
    void clearFilmstrip() { m_preview.clear(); }
    static VideoFilmstripRequest videoFilmstripRequest(const QString &assetPath, const TimelineSegmentSnapshot &segment,
                                                       double width, double height)
    {
        return SegmentMediaPreview::videoFilmstripRequest(assetPath, segment, width, height);
    }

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
    layers::Layer::Ptr filmstripLayer(bool create = false) { return m_preview.filmstripLayer(create); }
    PreviewMode previewMode() const { return m_preview.mode(); }
    const std::optional<QUuid> &currentPreviewRequestID() const { return m_preview.currentRequestID(); }
    const std::optional<QUuid> &videoAudioStripRequestID() const { return m_videoAudioStrip.requestID(); }
    bool hasPendingPreviewRequest() const { return m_preview.hasPendingRequest(); }
    const std::optional<FrozenVideoFilmstripState> &frozenVideoFilmstripState() const { return m_preview.frozenState(); }
    double videoFilmstripFullWidth() const { return m_preview.videoFullWidth(); }
    double videoFilmstripOffsetX() const { return m_preview.videoOffsetX(); }
    double audioWaveformFullWidth() const { return m_preview.audioWaveformFullWidth(); }

    // Content state the lanes' trims read and write.
    bool isAudioWaveform = false;
    double audioSourceStartOffset = 0;
    std::optional<double> zoomCueNormalizedEnd;

private:
    friend class SegmentMediaPreview;
    class LookScope;

    // The text label's room: the larger of the layer's bounds and frame (a pass may set either first).
    QSizeF labelSize() const;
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
    SegmentMediaPreview m_preview;
    std::optional<bool> m_lookOfThisPass;
};

} // namespace quorvel
