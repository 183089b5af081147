#pragma once

#include "Quorvel/editor/rendering/compositor/AlphaVideoCompositionInstruction.h"
#include "platform/composition/VideoCompositing.h"
#include "platform/imagefilters/CIImage.h"

#include <QHash>
#include <QImage>
#include <QPainter>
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
    QHash<std::int32_t, double> lastBufferDiag;
    QHash<std::int32_t, double> lastCropTransform;
    std::optional<double> lastEmptyFrame;
    std::optional<double> lastTransitionDiag;

    // Whether a line may be written now; records the time when it may.
    static bool allows(QHash<std::int32_t, double> &times, std::int32_t track, double seconds);
    static bool allows(std::optional<double> &time, double seconds);
};

// How one output frame's layers are drawn: each source frame placed, cropped, filtered, keyed,
// retouched, clipped, given its clip effects and opacity, and laid over what lies below; a
// transition's two tracks drawn as one pair. The output is an 8-bit premultiplied picture drawn
// by Qt's raster painter: a layer with no step of the image filter layer (filters, chroma key,
// beauty, clip effects) is placed and blended in 8 bits; only a layer with one goes through the
// float layer, at the output size, and is then laid over in 8 bits. A transition blends in 8 bits
// where its renderer can, otherwise on the float layer at the output size. Works in a space with
// the origin at the top left of the frame, y downwards, in render pixels. Layers are placed in
// the composition's own space (its full render size); the render context's transform then maps
// that onto the output, so a player composing at a preview scale places every layer as at full
// size, on fewer pixels.
class CompositorLayerPipeline {
public:
    using TrackID = std::int32_t;
    // A layer's opacity below this draws nothing.
    static constexpr double visibleOpacity = 0.001;

    CompositorLayerPipeline(const AlphaVideoCompositionInstruction &instruction,
                            const AsynchronousVideoCompositionRequest &request, bool debugLogging,
                            CompositorDiagnosticThrottle &throttle);

    QRectF renderRect() const { return m_renderRect; }

    // The layer over `output` (the render size, premultiplied 8-bit); unchanged when the layer is
    // (nearly) invisible.
    void compositeLayer(const VideoCompositionLayerInstruction &layer, TrackID track, const QImage &frame, QImage &output);
    // Both sides of the transition through its blend, over `output`.
    void renderTransition(const AlphaVideoCompositionInstruction::ActiveTransition &transition, QImage &output);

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

    // Whether the track takes a step of the image filter layer at this time.
    bool needsImageFilters(TrackID track) const;
    // The source as the output shows it, at `opacity`, drawn by `painter` on a picture of the
    // render size; whether a clip window cut it.
    bool drawSource(QPainter &painter, const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                    const std::optional<QTransform> &baseTransform, const VideoCompositionLayerInstruction *layer,
                    double opacity);
    bool paintPlaced(QPainter &painter, const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                     const QTransform &layerTransform, double opacity);
    // A transition side alone on a transparent picture of the render size.
    std::optional<QImage> wholeFrameSide(const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                                         const QTransform &baseTransform, double opacity);
    QImage transitionSide(const QImage &frame, TrackID track, const QTransform &baseTransform);
    QTransform layerTransformOf(TrackID track, const std::optional<QTransform> &baseTransform,
                                const VideoCompositionLayerInstruction *layer) const;
    // The clip window's rectangle in output pixels, if one cuts the track now.
    std::optional<QRectF> clipFor(TrackID track, const QTransform &layerTransform);
    // Steps shared by a plain layer and a transition side on the float layer, up to the clip effects.
    PreparedSource prepareSource(const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                                 const std::optional<QTransform> &baseTransform,
                                 const VideoCompositionLayerInstruction *layer);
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
    void logInvalidClip(TrackID track, const QRectF &rect);
    // The debug line of the beauty filters the track takes now ("layer" or "transition").
    void logBeauty(TrackID track, const char *context);
    // The debug line of how a layer's source is cut and placed, as drawn now.
    void logCropTransform(const VideoCompositionLayerInstruction &layer, TrackID track, const QImage &frame);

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
    const QSize m_pictureSize;          // the output picture's pixels
};

} // namespace quorvel
