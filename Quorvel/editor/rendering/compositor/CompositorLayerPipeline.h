#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/imagefilters/CIImage.h"

#include <QHash>
#include <QImage>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <optional>

namespace quorvel {

class SegmentGeometry;

// The compositor's diagnostic lines: INFO lines of the category "AlphaVideoCompositor", times
// with three decimals, rectangles in the platform's default form "(x, y, w, h)".
void compositorLog(const QString &line);
QString compositorSeconds(double seconds);
QString compositorRectText(const QRectF &rect);

// When each throttled diagnostic of a compositor was last written, per track, in composition
// seconds: a line of a kind is written again once the time has moved at least half a second
// either way (so a seek back opens the throttle too).
struct CompositorDiagnosticThrottle {
    static constexpr double throttleSeconds = 0.5;
    QHash<std::int32_t, double> lastMissingFrame;
    QHash<std::int32_t, double> lastClipWindowMiss;
    QHash<std::int32_t, double> lastInvalidClipRect;
    QHash<std::int32_t, double> lastOpacity;
    QHash<std::int32_t, double> lastBeauty;
    std::optional<double> lastEmptyFrame;

    // Whether a line may be written now; records the time when it may.
    static bool allows(QHash<std::int32_t, double> &times, std::int32_t track, double seconds);
    static bool allows(std::optional<double> &time, double seconds);
};

// How one output frame's layers are drawn: each source frame placed, cropped, filtered, keyed,
// retouched, clipped, given its clip effects and opacity, and laid over what lies below; a
// transition's two tracks drawn as one pair. Works in a space with the origin at the top left of
// the frame, y downwards, in render pixels; the images are flipped into it and back. Layers are
// placed in the composition's own space (its full render size); the render context's transform
// then maps that onto the output, so a player composing at a preview scale places every layer
// as at full size, on fewer pixels.
class CompositorLayerPipeline {
public:
    using TrackID = std::int32_t;
    // A layer's opacity below this draws nothing.
    static constexpr double visibleOpacity = 0.001;

    CompositorLayerPipeline(const AlphaVideoCompositionInstruction &instruction,
                            const AsynchronousVideoCompositionRequest &request, bool debugLogging,
                            CompositorDiagnosticThrottle &throttle);

    QRectF renderRect() const { return m_renderRect; }

    // The layer over `accumulator`; unchanged when the layer is (nearly) invisible.
    void compositeLayer(const VideoCompositionLayerInstruction &layer, TrackID track, const QImage &frame,
                        std::optional<CIImage> &accumulator);
    // Both sides of the transition through its renderer, over `accumulator`.
    void renderTransition(const AlphaVideoCompositionInstruction::ActiveTransition &transition,
                          std::optional<CIImage> &accumulator);

    // The layer instruction's value at the time (ramps interpolated, otherwise the value in
    // force; opacity 1, identity and no crop where nothing is set).
    double rampOpacity(const VideoCompositionLayerInstruction &layer) const;
    QTransform rampTransform(const VideoCompositionLayerInstruction &layer) const;
    std::optional<QRectF> rampCropRectangle(const VideoCompositionLayerInstruction &layer) const;

private:
    struct PreparedSource {
        CIImage image;
        QRectF prePlacementExtent;
        QTransform layerTransform;
        bool clipApplied = false;
    };

    // Steps shared by a plain layer and a transition side, up to the clip effects.
    PreparedSource prepareSource(const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                                 const std::optional<QTransform> &baseTransform,
                                 const VideoCompositionLayerInstruction *layer, const char *beautyContext);
    CIImage prepareTransitionLayer(const QImage &frame, TrackID track, const QTransform &baseTransform);
    std::optional<QTransform> featureZoomTransform(TrackID track) const;
    // The segment with its feature zoom applied at this time, and its placement in the draft.
    SegmentModel zoomedNow(const SegmentModel &segment) const;
    SegmentGeometry geometryOf(const SegmentModel &segment) const;
    std::optional<QRectF> resolveClipRect(const AlphaVideoCompositionInstruction::ClipSegmentEntry &entry,
                                          const QTransform &layerTransform, TrackID track);
    std::optional<QRectF> liveClipRect(const SegmentModel &segment, TrackID track);
    std::optional<QRectF> acceptedClip(const QRectF &candidate, TrackID track);
    CIImage applyClipMask(const CIImage &image, const QTransform &layerTransform, const QRectF &clip,
                          const QRectF &prePlacementExtent) const;
    CIImage padToRenderRect(const CIImage &image) const;
    CIImage scaledByOpacity(const CIImage &image, double opacity) const;
    CIImage overAccumulator(const CIImage &image, const std::optional<CIImage> &accumulator) const;
    void logInvalidClip(TrackID track, const QRectF &rect);

    const AlphaVideoCompositionInstruction &m_instruction;
    const AsynchronousVideoCompositionRequest &m_request;
    const bool m_debug;
    CompositorDiagnosticThrottle &m_throttle;
    const CompositionTime m_time;
    const double m_seconds;
    const double m_width;  // output pixels
    const double m_height;
    const QRectF m_renderRect;
    const QTransform m_outputTransform; // composition space onto the output
    const QSizeF m_compositionSize;     // the output size in composition space
};

} // namespace quorvel
