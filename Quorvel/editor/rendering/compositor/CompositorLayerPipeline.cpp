/*
 * Draws one moment of a composition onto an output picture, either a single layer at a time or a
 * transition between two tracks. Both routes meet in drawSource, which paints a plain source
 * directly and sends one with filters, chroma key, beauty or clip effects through prepareSource.
 * Sources are placed by a layer transform into composition space and then by m_outputTransform
 * onto the output, while clip windows are resolved in output pixels. Time, sizes and output
 * transform are read from the request once, in the constructor, so an object serves one request.
 * Debug lines are spaced out per track by the throttle passed in.
 */
#include "Quorvel/editor/rendering/compositor/CompositorLayerPipeline.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/rendering/compositor/transitions/CIImageTransitionRenderer.h"
#include "Quorvel/editor/rendering/compositor/ChromaKey.h"
#include "Quorvel/editor/rendering/compositor/CompositorFrameDiagnostics.h"
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/VideoFilterPipeline.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

bool isIdentityTransform(const QTransform &transform)
{
    return transform.isIdentity();
}

// The vertical flip by a height: y' = h − y.
QTransform verticalFlip(double height)
{
    return QTransform(1, 0, 0, -1, 0, height);
}

// Both sides must be strictly positive, so flat rectangles fail, and so do those with a NaN size,
// as comparisons with NaN are false.
bool hasPositiveArea(const QRectF &rect)
{
    return rect.width() > 0 && rect.height() > 0;
}

// The rectangle with each edge rounded to the nearest pixel edge, as a crop of the image layer has it.
QRect wholePixels(const QRectF &rect)
{
    // Edges are rounded rather than the size, so rectangles that share an edge still meet. A left
    // edge of 0.4 with a width of 10.2 ends at 10.6 and becomes 0 to 11, eleven pixels wide, where
    // rounding the width would give ten.
    const QRectF r = rect.normalized();
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    return QRect(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
}

} // namespace

void compositorLog(const QString &line)
{
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("AlphaVideoCompositor"), line);
}

QString compositorSeconds(double seconds)
{
    return formatFixed(seconds, 3);
}

QString compositorRectText(const QRectF &rect)
{
    // Fractions are kept, unlike in the crop line, so a clip that is thin or just off the frame
    // can still be told from an empty one.
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(QString::number(rect.x()), QString::number(rect.y()), QString::number(rect.width()),
             QString::number(rect.height()));
}

// Asking also records: an allowed call stores its time, so callers test their other conditions
// first. A refused call leaves the stored time alone, which measures the gap from the last line
// written and not from the last attempt. The absolute difference lets a jump backwards through the
// timeline write again.
bool CompositorDiagnosticThrottle::allows(QHash<std::int32_t, double> &times, std::int32_t track, double seconds)
{
    const auto found = times.constFind(track);
    if (found != times.constEnd() && std::abs(seconds - *found) < throttleSeconds)
        return false;
    times.insert(track, seconds);
    return true;
}

// The same rule for a line that has one time for all tracks; an empty time allows the first call.
bool CompositorDiagnosticThrottle::allows(std::optional<double> &time, double seconds)
{
    if (time && std::abs(seconds - *time) < throttleSeconds)
        return false;
    time = seconds;
    return true;
}

// The composition size is the output rectangle taken back through the output transform: a 960x540
// output at a scale of 0.5 gives 1920x1080. A transform that cannot be inverted falls back to the
// output size. Members are initialised in the order of their declaration, so the transform and the
// render rectangle must be declared before the composition size that reads them.
CompositorLayerPipeline::CompositorLayerPipeline(const AlphaVideoCompositionInstruction &instruction,
                                                 const AsynchronousVideoCompositionRequest &request, bool debugLogging,
                                                 CompositorDiagnosticThrottle &throttle)
    : m_instruction(instruction)
    , m_request(request)
    , m_debug(debugLogging)
    , m_throttle(throttle)
    , m_time(request.compositionTime())
    , m_seconds(request.compositionTime().seconds())
    , m_width(request.renderContext().size().width())
    , m_height(request.renderContext().size().height())
    , m_renderRect(0, 0, m_width, m_height)
    , m_outputTransform(request.renderContext().renderTransform())
    , m_compositionSize(m_outputTransform.isInvertible()
                            ? m_outputTransform.inverted().mapRect(m_renderRect).size()
                            : m_renderRect.size())
    , m_pictureSize(int(std::lround(m_width)), int(std::lround(m_height)))
{
}

double CompositorLayerPipeline::rampOpacity(const VideoCompositionLayerInstruction &layer) const
{
    return layer.opacityAt(m_time);
}

QTransform CompositorLayerPipeline::rampTransform(const VideoCompositionLayerInstruction &layer) const
{
    return layer.transformAt(m_time);
}

std::optional<QRectF> CompositorLayerPipeline::rampCropRectangle(const VideoCompositionLayerInstruction &layer) const
{
    return layer.cropRectangleAt(m_time);
}

// Works on a copy, so the instruction's segment keeps its own transform. The zoom is asked for the
// time since the segment's start: at 12.5 s a segment that starts at 12 s is zoomed for 0.5 s.
// Without a zoom configuration the copy comes back unchanged.
SegmentModel CompositorLayerPipeline::zoomedNow(const SegmentModel &source) const
{
    SegmentModel segment = source;
    if (const auto zoom = SegmentFeatureZoomConfiguration::make(segment))
        segment.transform = zoom->applied(segment.transform, m_seconds - segment.targetStart);
    return segment;
}

SegmentGeometry CompositorLayerPipeline::geometryOf(const SegmentModel &segment) const
{
    const double start = segment.targetStart;
    return SegmentGeometry::make(segment, nullptr, std::nullopt, std::nullopt,
                                 SegmentTimelineWindow{start, start + segment.clampedDuration()}, m_instruction.draftSize());
}

// Rebuilds the placement from the segment zoomed for this moment, fitted to the composition size.
// The output transform is not part of the result, so callers multiply it in. An entry whose source
// size is empty counts as no zoom, and layerTransformOf then falls back to its other transforms.
std::optional<QTransform> CompositorLayerPipeline::featureZoomTransform(TrackID track) const
{
    const auto entry = m_instruction.featureZoomEntry(track, m_time);
    if (!entry || entry->sourceSize.width() <= 0 || entry->sourceSize.height() <= 0)
        return std::nullopt;
    const SegmentModel segment = zoomedNow(entry->segment);
    const SegmentGeometry geometry = geometryOf(segment);
    return geometry.affineTransform(entry->trackPreferredTransform, segment.effectiveFitMode(), segment.cropRect,
                                    std::nullopt, entry->sourceSize, m_compositionSize);
}

void CompositorLayerPipeline::logInvalidClip(TrackID track, const QRectF &rect)
{
    // The debug flag is tested first, so no time is recorded while logging is off.
    if (m_debug && CompositorDiagnosticThrottle::allows(m_throttle.lastInvalidClipRect, track, m_seconds))
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ⚠️ Invalid clip rect time=%1s trackID=%2 clip=%3")
                     .arg(compositorSeconds(m_seconds), QString::number(track), compositorRectText(rect)));
}

// Takes a rectangle in output pixels and returns the part inside the frame: on a 1920x1080 output,
// x from -100 to 200 becomes 0 to 200. An empty result, before or after the cut, is logged and
// gives no clip, which the drawing methods take as "draw unclipped" and not as "hide the layer".
std::optional<QRectF> CompositorLayerPipeline::acceptedClip(const QRectF &candidate, TrackID track)
{
    const QRectF r = candidate.normalized();
    if (!hasPositiveArea(r)) {
        logInvalidClip(track, r);
        return std::nullopt;
    }
    const QRectF inside = r.intersected(m_renderRect);
    if (!hasPositiveArea(inside)) {
        logInvalidClip(track, inside);
        return std::nullopt;
    }
    return inside;
}

std::optional<QRectF> CompositorLayerPipeline::liveClipRect(const SegmentModel &source, TrackID track)
{
    // The zoom is applied before the geometry is built, so that the clip window follows a zooming
    // picture instead of staying where the segment was at rest.
    const SegmentGeometry geometry = geometryOf(zoomedNow(source));
    return acceptedClip(m_outputTransform.mapRect(geometry.convertedRect(std::nullopt, m_compositionSize)), track);
}

// The first source present decides: a fixed rectangle, then a live segment, then a rectangle in
// source coordinates. A fixed rectangle without area ends the search with no clip and does not
// fall through to the others.
std::optional<QRectF> CompositorLayerPipeline::resolveClipRect(const AlphaVideoCompositionInstruction::ClipSegmentEntry &entry,
                                                               const QTransform &layerTransform, TrackID track)
{
    if (entry.clipRect) {
        // The fixed rectangle is in composition space, so just the output transform applies. It is
        // not cut to the frame, unlike the two below that pass through acceptedClip.
        if (entry.clipRect->width() > 0 && entry.clipRect->height() > 0)
            return m_outputTransform.mapRect(*entry.clipRect);
        logInvalidClip(track, *entry.clipRect);
        return std::nullopt;
    }
    if (entry.renderFrameSegment)
        return liveClipRect(*entry.renderFrameSegment, track);
    if (entry.sourceRect) {
        // In Qt the left factor of a product applies first, so the rectangle goes through the
        // layer transform and then onto the output. For a rotated layer mapRect gives the upright
        // bounding box.
        return acceptedClip((layerTransform * m_outputTransform).mapRect(*entry.sourceRect), track);
    }
    return std::nullopt;
}

// Builds an opaque white mask the size of the source before placement, moves it by the same
// transforms as the image and cuts it to the clip. Source-in compositing then keeps the image
// where the mask has alpha, which limits it to both its own placed footprint and the window. If
// the filter gives no result, the image is returned unmasked.
CIImage CompositorLayerPipeline::applyClipMask(const CIImage &image, const QTransform &layerTransform, const QRectF &clip,
                                               const QRectF &prePlacementExtent) const
{
    CIImage mask = CIImage::color(1, 1, 1, 1).cropped(prePlacementExtent);
    if (!isIdentityTransform(layerTransform))
        mask = mask.transformed(layerTransform);
    if (!isIdentityTransform(m_outputTransform))
        mask = mask.transformed(m_outputTransform);
    mask = mask.cropped(clip);
    const auto masked = coreimage::filtered(QStringLiteral("CISourceInCompositing"),
                                            {{QStringLiteral("inputImage"), image}, {QStringLiteral("inputBackgroundImage"), mask}});
    return masked ? *masked : image;
}

CIImage CompositorLayerPipeline::padToRenderRect(const CIImage &image) const
{
    return coreimage::over(image, coreimage::clearImage(m_renderRect), m_renderRect);
}

// Sets the order of precedence: a running feature zoom, then the base transform a transition
// supplies, then the layer's own ramp, and identity if there is none. The drawing, clip and log
// code ask here, so they agree on the placement.
QTransform CompositorLayerPipeline::layerTransformOf(TrackID track, const std::optional<QTransform> &baseTransform,
                                                     const VideoCompositionLayerInstruction *layer) const
{
    if (const std::optional<QTransform> zoom = featureZoomTransform(track))
        return *zoom;
    return baseTransform ? *baseTransform : layer ? rampTransform(*layer) : QTransform();
}

// Finds the clip window for the current time and returns it in output pixels. The layer transform
// must be the one the source is drawn with, since a window given in source coordinates is placed
// by it.
std::optional<QRectF> CompositorLayerPipeline::clipFor(TrackID track, const QTransform &layerTransform)
{
    if (const auto entry = m_instruction.clipEntry(track, m_time))
        return resolveClipRect(*entry, layerTransform, track);
    // A track with no clip windows at all is a normal case and stays silent; the line is for a
    // track that has windows, none of which covers this time. It lists their ranges, such as
    // "0.000-2.500".
    if (m_debug && m_instruction.contents().clipSegmentsByTrackID.contains(track)
        && CompositorDiagnosticThrottle::allows(m_throttle.lastClipWindowMiss, track, m_seconds)) {
        QStringList ranges;
        for (const auto &window : m_instruction.contents().clipSegmentsByTrackID.value(track))
            ranges << compositorSeconds(window.timeRange.start.seconds()) + QLatin1Char('-') + compositorSeconds(window.timeRange.end().seconds());
        compositorLog(QStringLiteral("[AlphaVideoCompositor] ⚠️ No clip window matched time=%1s trackID=%2 ranges=[%3]")
                     .arg(compositorSeconds(m_seconds), QString::number(track), ranges.join(QLatin1Char(','))));
    }
    return std::nullopt;
}

// This list must match the steps prepareSource applies. A feature added there but not here would
// be skipped whenever it is the only one on a track, because drawSource would choose the direct
// path.
bool CompositorLayerPipeline::needsImageFilters(TrackID track) const
{
    return m_instruction.filters(track, m_time) || m_instruction.chromaKeyConfig(track, m_time)
           || m_instruction.beautyFilterEntry(track, m_time) || m_instruction.clipEffects(track, m_time);
}

CompositorLayerPipeline::PreparedSource
CompositorLayerPipeline::prepareSource(const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                                       const std::optional<QTransform> &baseTransform,
                                       const VideoCompositionLayerInstruction *layer)
{
    CIImage image = CIImage::fromQImage(frame);
    // Brings the image to the source's own units, in which crop and layer transform are given. A
    // frame 960 pixels wide with a ratio of 0.5 becomes 1920 wide.
    if (frame.devicePixelRatio() != 1)
        image = image.transformed(QTransform::fromScale(1 / frame.devicePixelRatio(), 1 / frame.devicePixelRatio()));
    // Turns the rows over so that the crop and the layer transform, which paintPlaced uses in
    // top-down picture coordinates, fit here as well. The flip near the end of the method undoes
    // it.
    image = image.transformed(verticalFlip(image.extentF().height()));
    if (crop)
        image = image.cropped(*crop);
    // The colour filters, the key and the beauty step run before placement, so they work on the
    // cropped source and not on its scaled or rotated copy. The key sees colours already changed
    // by the filters, so swapping the two would change what it removes.
    if (const auto filters = m_instruction.filters(track, m_time))
        image = VideoFilterPipeline::shared().apply(*filters, image, image.extentF());
    if (const auto key = m_instruction.chromaKeyConfig(track, m_time))
        image = applyChromaKey(*key, image);
    if (const auto beauty = m_instruction.beautyFilterEntry(track, m_time))
        image = FaceBeautyPipeline::shared()->apply(beauty->beautyFilters, image, beauty->segmentID);

    PreparedSource prepared;
    // Must be read here, after crop and filters but before placement: applyClipMask moves this
    // extent itself, and an extent already placed would be transformed twice.
    prepared.prePlacementExtent = image.extentF();
    prepared.layerTransform = layerTransformOf(track, baseTransform, layer);
    // Placed in composition space, then onto the output in one resampling.
    const QTransform placement = prepared.layerTransform * m_outputTransform;
    if (!isIdentityTransform(placement))
        image = image.transformed(placement);

    if (const auto clip = clipFor(track, prepared.layerTransform)) {
        image = applyClipMask(image, prepared.layerTransform, *clip, prepared.prePlacementExtent);
        prepared.clipApplied = true;
    }

    const QRectF extent = image.extentF();
    // Pads with transparent pixels when an edge falls short of the frame by more than half a
    // pixel. On a 1920 wide output a right edge at 1919.6 is left alone and one at 1919.4 is
    // padded.
    if (extent.left() > 0.5 || extent.top() > 0.5 || extent.right() < m_width - 0.5 || extent.bottom() < m_height - 0.5)
        image = padToRenderRect(image);

    // The flip now uses the output height, since the image lies on the output and no longer has
    // its source size.
    image = image.transformed(verticalFlip(m_height)).cropped(m_renderRect);
    // Clip effects come last and receive the whole frame, with the placed and clipped layer inside
    // it, together with the time local to the clip.
    if (const auto effects = m_instruction.clipEffects(track, m_time))
        image = ClipEffectPipeline::render(effects->clipEffects, image, m_renderRect, effects->clipLocalTime);
    prepared.image = image;
    return prepared;
}

// Draws the source with QPainter in a single resampling. The result tells whether a clip window
// was found, even when nothing is left to draw.
bool CompositorLayerPipeline::paintPlaced(QPainter &painter, const QImage &frame, TrackID track,
                                          const std::optional<QRectF> &crop, const QTransform &layerTransform,
                                          double opacity)
{
    // A source converted at a preview scale is measured in its own pixels (its device pixel ratio).
    const double ratio = frame.devicePixelRatio();
    QRect source(QPoint(0, 0), frame.deviceIndependentSize().toSize());
    // The crop is in device-independent units like the source rectangle, so the two can be
    // intersected before the pixel ratio comes in.
    if (crop)
        source = source.intersected(wholePixels(*crop));
    // Resolved before the empty check, so that a source cropped away still reports its window and
    // writes the clip lines.
    const std::optional<QRectF> clip = clipFor(track, layerTransform);
    if (source.isEmpty())
        return clip.has_value();
    painter.save();
    // The clip is in output pixels and so must be set before the transform. QPainter reads a clip
    // rectangle in the coordinates current at that moment, and setting it later would move and
    // scale it with the layer.
    if (clip)
        painter.setClipRect(wholePixels(*clip));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(layerTransform * m_outputTransform);
    painter.setOpacity(opacity);
    // The image is read in real pixels while the target stays in source units. At a ratio of 0.5,
    // a crop starting at 100 and 400 wide reads pixels from 50, 200 wide.
    const QRectF pixels(source.x() * ratio, source.y() * ratio, source.width() * ratio, source.height() * ratio);
    painter.drawImage(QRectF(source), frame, pixels);
    painter.restore();
    return clip.has_value();
}

bool CompositorLayerPipeline::drawSource(QPainter &painter, const QImage &frame, TrackID track,
                                         const std::optional<QRectF> &crop, const std::optional<QTransform> &baseTransform,
                                         const VideoCompositionLayerInstruction *layer, double opacity)
{
    // As on the float layer, an opacity from 0.999 draws the source unscaled.
    if (opacity >= 0.999)
        opacity = 1;
    if (!needsImageFilters(track))
        return paintPlaced(painter, frame, track, crop, layerTransformOf(track, baseTransform, layer), opacity);
    const PreparedSource prepared = prepareSource(frame, track, crop, baseTransform, layer);
    painter.save();
    painter.setOpacity(opacity);
    // The prepared image already lies on the output, so it is drawn at the origin with just the
    // opacity left to apply. The painter must arrive without a transform of its own, or the layer
    // would be placed twice.
    painter.drawImage(QPointF(0, 0), prepared.image.toQImage(m_renderRect));
    painter.restore();
    return prepared.clipApplied;
}

void CompositorLayerPipeline::logCropTransform(const VideoCompositionLayerInstruction &layer, TrackID track,
                                               const QImage &frame)
{
    const QSizeF source = frame.deviceIndependentSize();
    const std::optional<QRectF> crop = rampCropRectangle(layer);
    const QTransform layerTransform = layerTransformOf(track, std::nullopt, &layer);
    const std::optional<QRectF> clip = clipFor(track, layerTransform);
    // What the placed source covers: its cropped footprint moved onto the output, cut by the clip
    // window, and the whole frame once it falls short of it and is padded.
    QRectF extent = (layerTransform * m_outputTransform).mapRect(crop ? QRectF(QPointF(0, 0), source).intersected(*crop)
                                                                      : QRectF(QPointF(0, 0), source));
    if (clip)
        extent = extent.intersected(*clip);
    // Uses the same half-pixel tolerance as prepareSource, so the two must be changed together.
    if (extent.left() > 0.5 || extent.top() > 0.5 || extent.right() < m_width - 0.5 || extent.bottom() < m_height - 0.5)
        extent = m_renderRect;
    compositorLog(CompositorFrameDiagnostics::cropLine(m_seconds, track, source, crop, layerTransform, clip, extent));
}

void CompositorLayerPipeline::logBeauty(TrackID track, const char *context)
{
    if (!m_debug)
        return;
    const auto beauty = m_instruction.beautyFilterEntry(track, m_time);
    // The entry is looked up first, so a frame without beauty filters records no time and cannot
    // hold back the next real line. Layers and transitions share these times, so a track writes
    // one line per interval whichever path draws it.
    if (!beauty || !CompositorDiagnosticThrottle::allows(m_throttle.lastBeauty, track, m_seconds))
        return;
    QStringList effects;
    for (const BeautyFilterModel &filter : beauty->beautyFilters)
        effects << BeautyFilterModel::rawValue(filter.type) + QLatin1Char('=') + formatFixed(filter.intensity, 2);
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("BeautyDebug"),
                          QStringLiteral("PlaybackApply context=%1 time=%2 trackID=%3 segment=%4 effects=%5")
                              .arg(QLatin1String(context), compositorSeconds(m_seconds), QString::number(track),
                                   beauty->segmentID.toString(QUuid::WithoutBraces).toUpper().left(8),
                                   effects.join(QLatin1Char(','))));
}

void CompositorLayerPipeline::compositeLayer(const VideoCompositionLayerInstruction &layer, TrackID track,
                                             const QImage &frame, QImage &output)
{
    // The beauty line tells which segment's filters a frame was meant to take, so a layer too
    // faint to draw still writes it, and before the line of where the layer lands.
    logBeauty(track, "layer");
    if (m_debug && CompositorDiagnosticThrottle::allows(m_throttle.lastCropTransform, track, m_seconds))
        logCropTransform(layer, track, frame);
    // The layer's ramp and the segment's own opacity multiply: 0.5 and 0.5 draw the layer at 0.25.
    const double o = rampOpacity(layer) * m_instruction.segmentOpacity(track, m_time);
    bool clipApplied = false;
    if (o >= visibleOpacity) {
        // The painter lives just inside this block, so painting on the output has ended before
        // compositeLine samples it below.
        QPainter painter(&output);
        clipApplied = drawSource(painter, frame, track, rampCropRectangle(layer), std::nullopt, &layer, o);
    } else {
        // A layer too faint to draw still has its clip window resolved, as it is placed before
        // its opacity is read: its lines and its track state say what the window was.
        clipApplied = clipFor(track, layerTransformOf(track, std::nullopt, &layer)).has_value();
    }
    if (m_debug && CompositorDiagnosticThrottle::allows(m_throttle.lastOpacity, track, m_seconds))
        compositorLog(QStringLiteral("[AlphaVideoCompositor] Track state time=%1s trackID=%2 opacity=%3 clipApplied=%4")
                     .arg(compositorSeconds(m_seconds), QString::number(track), formatFixed(o, 3),
                          clipApplied ? QStringLiteral("true") : QStringLiteral("false")));
    // Not throttled: with debug logging on, a line is written for each layer drawn, so the
    // build-up of a frame can be followed from layer to layer.
    if (m_debug && o >= visibleOpacity) {
        if (const auto line = CompositorFrameDiagnostics::compositeLine(m_seconds, track, output, QColorSpace(QColorSpace::SRgb)))
            compositorLog(*line);
    }
}

// Returns nothing when the source needs any work, and transitionSide then draws it into a picture
// of its own.
std::optional<QImage> CompositorLayerPipeline::wholeFrameSide(const QImage &frame, TrackID track, const std::optional<QRectF> &crop,
                                                              const QTransform &baseTransform, double opacity)
{
    // A source decoded at the size it is drawn at, filling the frame as it is (no filter, crop,
    // opacity, move or clip), is its own side of the transition: its pixels are read by the mix
    // as they are, with no copy drawn first.
    if (frame.format() != premultiplied::pictureFormat || frame.size() != m_pictureSize || crop || opacity < 0.999
        || needsImageFilters(track))
        return std::nullopt;
    const QTransform placement = layerTransformOf(track, baseTransform, nullptr) * m_outputTransform;
    if (placement.type() > QTransform::TxScale
        || placement.mapRect(QRectF(QPointF(0, 0), frame.deviceIndependentSize())) != m_renderRect)
        return std::nullopt;
    // A clip window is accepted if it covers the frame once rounded to whole pixels, as
    // paintPlaced would round it: one from 0.3 to 1919.8 becomes 0 to 1920 and cuts nothing from a
    // 1920 wide frame.
    if (const std::optional<QRectF> clip = clipFor(track, layerTransformOf(track, baseTransform, nullptr));
        clip && !wholePixels(*clip).contains(m_renderRect.toRect()))
        return std::nullopt;
    // A view of the frame's pixels at a pixel ratio of one (the frame outlives the request).
    return QImage(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), frame.format());
}

// Produces one side of a transition as a full-frame picture, placed, clipped and filtered, ready
// to be mixed. The result may share the frame's pixels, so the frame must live for as long as the
// result is used.
QImage CompositorLayerPipeline::transitionSide(const QImage &frame, TrackID track, const QTransform &baseTransform)
{
    std::optional<QRectF> crop;
    const qsizetype index = m_instruction.instructionTrackIDs().indexOf(track);
    const LayerInstructionList &layers = m_instruction.layerInstructions();
    // Track IDs and layer instructions are matched by position. A track that is not listed, a
    // shorter layer list or a null entry leaves the side without a crop.
    if (index >= 0 && index < layers.size() && layers.at(index))
        crop = rampCropRectangle(*layers.at(index));
    // Just the segment's opacity is used here; the layer's opacity ramp, which compositeLayer
    // multiplies in, is not read for a transition side.
    const double opacity = m_instruction.segmentOpacity(track, m_time);
    logBeauty(track, "transition");
    if (const std::optional<QImage> whole = wholeFrameSide(frame, track, crop, baseTransform, opacity))
        return *whole;
    // Starts transparent, so whatever the source does not cover lets the layers below show through
    // once the mix is drawn.
    QImage picture = premultiplied::transparentPicture(m_pictureSize);
    QPainter painter(&picture);
    drawSource(painter, frame, track, crop, baseTransform, nullptr, opacity);
    painter.end();
    return picture;
}

void CompositorLayerPipeline::renderTransition(const AlphaVideoCompositionInstruction::ActiveTransition &transition,
                                               QImage &output)
{
    const auto &entry = transition.entry;
    // Both frames are held until the method ends, because the sides and the final picture may be
    // mere views of their pixels. Narrowing their scope would leave the last drawImage reading
    // freed memory.
    const std::optional<QImage> outgoing = m_request.sourceFrameByTrackID(entry.outgoingTrackID);
    const std::optional<QImage> incoming = m_request.sourceFrameByTrackID(entry.incomingTrackID);
    QImage picture;
    if (outgoing && incoming) {
        // Both sides are prepared (each writing its beauty line) before the renderer is known.
        const QImage from = transitionSide(*outgoing, entry.outgoingTrackID, entry.outgoingBaseTransform);
        const QImage to = transitionSide(*incoming, entry.incomingTrackID, entry.incomingBaseTransform);
        const TransitionDefinition definition = TransitionDefinition::definition(entry.type);
        if (definition.executionMode != TransitionExecutionMode::ciPairwiseRenderer || !definition.ciRenderer) {
            // Only pairwise transitions are handed to the compositor; any other shows its outgoing side.
            compositorLog(QStringLiteral("[AlphaVideoCompositor] ⚠️ Missing CI pairwise renderer for transition type ")
                          + transitionCaseName(entry.type));
            // The outgoing side is shown whole, whatever the progress.
            picture = from;
        } else if (std::optional<QImage> blended = blendTransitionPremultiplied(from, to, entry.type, transition.progress)) {
            // The premultiplied blend is tried first as it works on the pictures directly. When it
            // has no result for this type, the branch below wraps the same two sides as CIImage
            // and renders that blend to the frame.
            picture = std::move(*blended);
        } else {
            picture = blendTransition(CIImage::fromQImage(from), CIImage::fromQImage(to), entry.type, transition.progress,
                                      m_renderRect)
                          .toQImage(m_renderRect);
        }
    } else if (outgoing) {
        // With one frame missing there is nothing to mix, so the side that is there is drawn by
        // itself and the progress is not used.
        picture = transitionSide(*outgoing, entry.outgoingTrackID, entry.outgoingBaseTransform);
    } else if (incoming) {
        picture = transitionSide(*incoming, entry.incomingTrackID, entry.incomingBaseTransform);
    } else {
        // With neither frame the output stays as the earlier layers left it.
        return;
    }
    QPainter painter(&output);
    // The picture already has the size of the output, so it goes in at the origin, laid over what
    // is there by the painter's default source-over mode.
    painter.drawImage(QPointF(0, 0), picture);
}

} // namespace quorvel
